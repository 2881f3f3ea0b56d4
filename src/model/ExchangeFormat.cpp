#include "model/ExchangeFormat.h"

#include "export/FfmpegTemplate.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/core/Localizable.h"
#include "platform/core/ShownText.h"
#include "platform/desktop/Desktop.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExportComponent.h"
#include "platform/plist/Plist.h"
#include "toolkit/FourCharCode.h"
#include "platform/core/Variants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>
#include <QtDebug>

namespace tavlora::exchange {

namespace {

// Every failure made here carries kExchangeErrorDomain, so callers can tell exchange errors apart
// by domain and ErrorCode.
Error exchangeError(ErrorCode code, const QString& message)
{
    return Error(kExchangeErrorDomain, code, message);
}

// The shape a file value must have. FourCharCode accepts either a text of up to four characters or
// a number.
enum class Type { String, Data, Bool, Integer, FourCharCode };

// One key a preset or destination file may hold, with the type its value must have.
struct KeyRule {
    const char* key;
    Type type;
    bool carriedIn; // false: read for its type, then left out of an imported row
};

// Caps on a single value: texts longer than 65536 characters and data larger than 2097152 bytes
// fail with ValueTooLarge.
constexpr qsizetype kMaxStringLength = 64 * 1024;
constexpr qsizetype kMaxDataLength = 2 * 1024 * 1024;

// Every key a preset file may hold; any other key fails validate. Keys marked false pass the type
// check, but importPreset drops them, so a shared file cannot set the new row's identifier, uuid,
// builtin, active, folder or sortIndex. installBuiltinPreset reads the whole dictionary and does
// use folder, identifier and sortIndex.
const std::vector<KeyRule>& presetRules()
{
    static const std::vector<KeyRule> rules = {
        {"name", Type::String, true},
        {"desc", Type::String, true},
        {"ffmpegArguments", Type::String, true},
        {"turboSettingsIdentifier", Type::String, true},
        {"moreInfoUrl", Type::String, true},
        {"settingsData", Type::Data, true},
        {"turboSettingsData", Type::Data, true},
        {"iconData", Type::Data, true},
        {"optimizeForWeb", Type::Bool, true},
        {"useSoftSubtitles", Type::Bool, true},
        {"cantUseSoftSubtitles", Type::Bool, true},
        {"cantUseHardcodedSubtitles", Type::Bool, true},
        {"keepExtension", Type::Bool, true},
        {"exportComponentSubtype", Type::FourCharCode, true},
        {"exportComponentManufacturer", Type::FourCharCode, true},
        {"identifier", Type::String, false},
        {"uuid", Type::String, false},
        {"builtin", Type::Bool, false},
        {"active", Type::Bool, false},
        {"folder", Type::String, false},
        {"sortIndex", Type::Integer, false},
    };
    return rules;
}

// Every key a destination file may hold. connectionTypeName is looked up as a ConnectionType row
// rather than copied, and bookmarkData is accepted for its type but never applied to a row.
const std::vector<KeyRule>& destinationRules()
{
    static const std::vector<KeyRule> rules = {
        {"name", Type::String, true},
        {"desc", Type::String, true},
        {"initialDirectory", Type::String, true},
        {"host", Type::String, true},
        {"port", Type::String, true},
        {"username", Type::String, true},
        {"rootUrl", Type::String, true},
        {"publishPodcast", Type::Bool, true},
        {"podcastUrl", Type::String, true},
        {"podcastTitle", Type::String, true},
        {"podcastDescription", Type::String, true},
        {"podcastAuthor", Type::String, true},
        {"podcastCopyright", Type::String, true},
        {"podcastLanguage", Type::String, true},
        {"podcastImageUrl", Type::String, true},
        {"podcastCategory", Type::String, true},
        {"connectionTypeName", Type::String, false}, // turned into the relationship
        {"identifier", Type::String, false},
        {"uuid", Type::String, false},
        {"builtin", Type::Bool, false},
        {"bookmarkData", Type::Data, false},
    };
    return rules;
}

// Linear search by exact key. The importers dereference the result unchecked, which relies on
// checkImport having already refused every unknown key.
const KeyRule* ruleFor(const std::vector<KeyRule>& rules, const QString& key)
{
    for (const KeyRule& r : rules)
        if (key == QLatin1String(r.key))
            return &r;
    return nullptr;
}

// Checks one value; a null error means it fits.
Error checkValue(const QString& key, const QVariant& v, Type type)
{
    // Built once up front because most failing branches below return this same error.
    const Error wrong = exchangeError(WrongType, QStringLiteral("The value of \"%1\" has the wrong type.").arg(key));
    const auto tooLarge = [&](const char* what) {
        return exchangeError(ValueTooLarge, QStringLiteral("The value of \"%1\" is too %2.").arg(key, QLatin1String(what)));
    };
    switch (type) {
    case Type::String:
        // The metatype must be exactly QString; a number is not converted to text.
        if (v.metaType().id() != QMetaType::QString)
            return wrong;
        if (v.toString().size() > kMaxStringLength)
            return tooLarge("long");
        return {};
    // Data must already be a QByteArray; text is refused rather than encoded.
    case Type::Data:
        if (v.metaType().id() != QMetaType::QByteArray)
            return wrong;
        if (v.toByteArray().size() > kMaxDataLength)
            return tooLarge("large");
        return {};
    case Type::Bool:
        // Accepts a real bool, or an integer that is exactly 0 or 1; 2 or -1 give WrongType.
        if (v.metaType().id() == QMetaType::Bool)
            return {};
        if (isIntegerVariant(v) && (v.toLongLong() == 0 || v.toLongLong() == 1))
            return {};
        return wrong;
    case Type::Integer:
        // Only integers from 0 to 2147483647 pass; for example, -1 and 3000000000 are both
        // refused.
        if (!isIntegerVariant(v) || v.toLongLong() < 0 || v.toLongLong() > 0x7fffffff)
            return wrong;
        return {};
    case Type::FourCharCode:
        // Text must hold 1 to 4 characters, and fourCharCode of it must not be 0.
        if (v.metaType().id() == QMetaType::QString) {
            const QString s = v.toString();
            if (s.isEmpty() || s.size() > 4 || (fourCharCode(s) == 0))
                return exchangeError(WrongType, QStringLiteral("The value of \"%1\" is not a four-character code.").arg(key));
            return {};
        }
        // Numbers must fit in 32 bits when read as either signed or unsigned. Both -1 and
        // 4294967295 pass, and codeNumber maps each of them to the same stored value.
        if (isIntegerVariant(v)) {
            if (v.metaType().id() == QMetaType::ULongLong && v.toULongLong() > 0xffffffffULL)
                return wrong;
            const qint64 n = v.toLongLong();
            if (v.metaType().id() != QMetaType::ULongLong && (n < -0x80000000LL || n > 0xffffffffLL))
                return wrong;
            return {};
        }
        return wrong;
    }
    // Reached only for a type value outside the enum.
    return wrong;
}

// Stops at the first unknown key or bad value and reports only that one. An unknown key is cut to
// 100 characters in the message. An empty dictionary passes.
bool validate(const QVariantMap& d, const std::vector<KeyRule>& rules, Error* error)
{
    for (auto it = d.constBegin(); it != d.constEnd(); ++it) {
        const KeyRule* rule = ruleFor(rules, it.key());
        if (!rule)
            return setError(error, exchangeError(UnknownKey, QStringLiteral("The file holds the unknown key \"%1\".")
                                                                 .arg(it.key().left(100))));
        Error problem = checkValue(it.key(), it.value(), rule->type);
        if (!problem.isNull())
            return setError(error, std::move(problem));
    }
    return true;
}

// A four-character code value as the 32-bit number the store keeps (signed, as QuickTime's OSType
// numbers are read back).
QVariant codeNumber(const QVariant& v)
{
    // A missing key stays an invalid QVariant, so the caller stores an invalid value for it.
    if (!v.isValid())
        return {};
    if (v.metaType().id() == QMetaType::QString)
        return qint64(fourCharCode(v.toString()));
    // Keeps the low 32 bits and reads them as signed. For example, 4294967295 and -1 both become
    // -1, while 0x61626364 stays positive.
    return qint64(qint32(quint32(v.toULongLong() & 0xffffffffULL)));
}

QVariant valueOrNil(const QVariantMap& d, const char* key)
{
    return d.value(QLatin1String(key));
}

bool boolValueOf(const QVariantMap& d, const char* key)
{
    // True when the value is a nonzero integer or converts to true; a missing key gives false.
    // Callers also check contains() before calling this.
    return d.value(QLatin1String(key)).toLongLong() != 0 || d.value(QLatin1String(key)).toBool();
}

// Uses the caller's context when given; otherwise it uses the shared StoreStack's context. It
// answers nullptr when neither exists, which the importers report as NoContext and checkImport
// treats as "skip the store checks".
store::ManagedObjectContext* resolve(store::ManagedObjectContext* context)
{
    if (context)
        return context;
    StoreStack* stack = StoreStack::shared();
    return stack ? stack->managedObjectContext() : nullptr;
}

// Answers the first fetched object that is a T. A failed fetch also answers nullptr, so callers
// cannot tell a store error from no match.
template <class T>
T* firstMatch(store::ManagedObjectContext* context, const QString& format, const QVariantList& args)
{
    auto r = context->executeFetchRequest(
        store::FetchRequest(QLatin1String(T::kEntityName), store::Predicate::withFormat(format, args)));
    if (!r.ok())
        return nullptr;
    for (store::ManagedObject* o : r.value())
        if (T* t = dynamic_cast<T*>(o))
            return t;
    return nullptr;
}

// The values of a preset file that both readers set (everything but the row, its identifier, flag and
// parent).
void applyPresetValues(Preset* row, const QVariantMap& d)
{
    // Copied as they stand; a key the dictionary lacks passes an invalid QVariant to the row.
    for (const char* key : {"name", "desc", "settingsData", "turboSettingsData", "turboSettingsIdentifier",
                            "moreInfoUrl", "iconData"})
        row->setValueForKey(valueOrNil(d, key), QLatin1String(key));
    // An absent flag is stored as false rather than left unset.
    for (const char* key : {"optimizeForWeb", "cantUseHardcodedSubtitles", "cantUseSoftSubtitles"})
        row->setValueForKey(d.contains(QLatin1String(key)) && boolValueOf(d, key), QLatin1String(key));
    // Only set when present. In importPreset it never is, because sortIndex is not carried in.
    if (d.contains(QStringLiteral("sortIndex")))
        row->setSortIndex(unsigned(d.value(QStringLiteral("sortIndex")).toLongLong()));
    // A row holds either an ffmpeg command line or export component codes, never both. Setting one
    // kind clears the other.
    if (d.contains(QStringLiteral("ffmpegArguments"))) {
        row->setFfmpegArguments(d.value(QStringLiteral("ffmpegArguments")).toString());
        row->setValueForKey(QVariant(), QStringLiteral("exportComponentSubtype"));
        row->setValueForKey(QVariant(), QStringLiteral("exportComponentManufacturer"));
    } else {
        row->setValueForKey(codeNumber(valueOrNil(d, "exportComponentSubtype")), QStringLiteral("exportComponentSubtype"));
        row->setValueForKey(codeNumber(valueOrNil(d, "exportComponentManufacturer")),
                            QStringLiteral("exportComponentManufacturer"));
        row->setFfmpegArguments(QString());
    }
}

} // namespace

// The text used as the query key in exchange links; exchangeLinkHeader reads it back.
QString kindName(Kind kind)
{
    return kind == Kind::Preset ? QStringLiteral("preset") : QStringLiteral("destination");
}

// ---------------------------------------------------------------------------------------------------
// Writing

QVariantMap exportSelection(const store::ManagedObject& row, const QStringList& excluded)
{
    // Walks the entity's attributes. Transient ones, excluded names, and invalid or null values
    // are left out, so an unset attribute is absent from the file rather than written as empty.
    QVariantMap d;
    for (const store::AttributeDescription& a : row.entity().attributes()) {
        if (a.transient || excluded.contains(a.name))
            continue;
        const QVariant v = row.valueForKey(a.name);
        if (v.isValid() && !v.isNull())
            d.insert(a.name, v);
    }
    return d;
}

QVariantMap presetDictionaryForExport(const Preset& preset)
{
    // Identity keys are stripped so that an import always makes a new row. Component codes go out
    // as four-character text; codeNumber turns them back into numbers on import.
    QVariantMap d = exportSelection(preset, {QStringLiteral("uuid"), QStringLiteral("builtin"),
                                             QStringLiteral("identifier"), QStringLiteral("active")});
    for (const QString& key : {QStringLiteral("exportComponentSubtype"), QStringLiteral("exportComponentManufacturer")})
        if (d.contains(key))
            d.insert(key, OSTypeString(d.value(key).toLongLong()));
    return d;
}

QVariantMap destinationDictionaryForExport(const Destination& destination)
{
    // Passwords and the bookmark never leave the machine. The connection type goes out by name,
    // because the relationship itself has no property-list form.
    QVariantMap d = exportSelection(destination, {QStringLiteral("uuid"), QStringLiteral("builtin"),
                                                  QStringLiteral("password"), QStringLiteral("passwordData"),
                                                  QStringLiteral("bookmarkData")});
    const QString type = destination.destinationTypeName();
    if (!type.isEmpty())
        d.insert(QStringLiteral("connectionTypeName"), type);
    return d;
}

bool writeExchangeFile(const QString& path, const QVariantMap& dictionary, Error* error)
{
    Error e;
    // On failure, the plist writer's own message becomes a WriteFailed error.
    if (!plist::writeFile(path, dictionary, &e)) {
        qWarning("Could not write document out...");
        return setError(error, exchangeError(WriteFailed, e.message));
    }
    return true;
}

QString exchangeUrl(Kind kind, const QVariantMap& dictionary)
{
    const QByteArray xml = plist::write(dictionary);
    return QStringLiteral("tavlora://%1?action=new&%2=%3")
        .arg(bundle::identifier(), kindName(kind), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(xml))));
}

bool writeExchangeUrlFile(const QString& path, Kind kind, const QVariantMap& dictionary, Error* error)
{
    // QSaveFile replaces the file at path only on commit, so a failed write leaves any earlier
    // file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(exchangeUrl(kind, dictionary).toUtf8()) < 0 || !file.commit()) {
        qWarning("Could not write document out...");
        return setError(error, exchangeError(WriteFailed, QStringLiteral("%1 could not be written: %2")
                                                              .arg(path, file.errorString())));
    }
    return true;
}

// Plain files take the row name with .xml. Link files use .url for a destination and .txt for a
// preset, named from the preset's identifier.
QString proposedXmlFileName(const QString& rowName)
{
    return safeFileName(rowName) + QStringLiteral(".xml");
}

QString proposedLinkFileName(const Destination& destination)
{
    return safeFileName(destination.name()) + QStringLiteral(".url");
}

QString proposedLinkFileName(const Preset& preset)
{
    return safeFileName(preset.identifier()) + QStringLiteral(".txt");
}

bool launchXdgEmail(const QString& subject, const QString& body, const QString& attachment, Error* error)
{
    // An error from desktop::composeMail is passed on as MailFailed, keeping its message.
    if (const Error e = desktop::composeMail(subject, body, attachment))
        return setError(error, exchangeError(MailFailed, e.message));
    return true;
}

bool shareUsingMail(Kind kind, const QVariantMap& dictionary, const QString& rowName, Error* error,
                    const MailLauncher& launcher, QString* attachmentPath)
{
    // The attachment is written to a "Tavlora" folder inside the private temporary directory,
    // named from the row name. attachmentPath is set only after the file has been written.
    Result<QString> temp = bundle::privateTempDir();
    if (!temp.ok())
        return setError(error, temp.error());
    Result<QString> folder = bundle::ensurePrivateDir(QDir(temp.value()).filePath(QStringLiteral("Tavlora")));
    if (!folder.ok())
        return setError(error, folder.error());
    const QString path = QDir(folder.value()).filePath(proposedXmlFileName(rowName));
    if (!writeExchangeFile(path, dictionary, error))
        return false;
    if (attachmentPath)
        *attachmentPath = path;
    const QString subject = kind == Kind::Destination ? Localizable::tr("Tavlora Destination") : Localizable::tr("Tavlora Preset");
    const QString body =
        kind == Kind::Destination
            ? Localizable::tr("Attached to this mail you will find an upload/save destination for Tavlora. Import it using the "
                 "action button in the Destinations window in Tavlora.\n\n")
            : Localizable::tr("Attached to this mail you will find an export preset for Tavlora. Import it using the action "
                 "button in the Presets window in Tavlora.\n\n");
    // A caller-supplied launcher replaces the desktop mail composer, for example so that it can be
    // swapped out in tests.
    return launcher ? launcher(subject, body, path, error) : launchXdgEmail(subject, body, path, error);
}

// ---------------------------------------------------------------------------------------------------
// Reading

Result<QVariantMap> readExchangeData(const QByteArray& xml)
{
    // The size is checked before parsing. The root must be a dictionary; a top-level array or
    // string gives NotAPropertyList.
    if (xml.size() > kMaxFileSize)
        return exchangeError(FileTooLarge, QStringLiteral("The file is too large for a preset or destination."));
    Result<QVariant> root = plist::read(xml);
    if (!root.ok())
        return exchangeError(NotAPropertyList, root.error().message);
    if (root.value().metaType().id() != QMetaType::QVariantMap)
        return exchangeError(NotAPropertyList, QStringLiteral("The file holds no dictionary."));
    return root.value().toMap();
}

Result<QVariantMap> readExchangeFile(const QString& path)
{
    // readRegularFile enforces the same kMaxFileSize. Its TooLarge becomes FileTooLarge, and every
    // other read failure is reported as NotAPropertyList with the reason attached.
    Result<QByteArray> data = files::readRegularFile(path, kMaxFileSize);
    if (!data.ok()) {
        if (data.error().code == files::TooLarge)
            return exchangeError(FileTooLarge, QStringLiteral("The file is too large for a preset or destination."));
        return exchangeError(NotAPropertyList, QStringLiteral("It cannot be read: %1").arg(data.error().message));
    }
    return readExchangeData(data.value());
}

// Finds where the dictionary sits in a link. For "x?action=new&preset=ABC&y", query is the '?' and
// second is the first '&'. partEnd is the next '&', or the end of the text. kindEnd is the '='
// after "preset", so the list spans "ABC". A link without that shape gives nullopt. A well-shaped
// link whose action is not "new", or whose kind is unknown, gives a header without a kind.
std::optional<ExchangeLinkHeader> exchangeLinkHeader(const QString& url)
{
    const QStringView text(url);
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    if (query < 0)
        return std::nullopt;
    const qsizetype second = text.indexOf(QLatin1Char('&'), query + 1);
    if (second < 0)
        return std::nullopt;
    qsizetype partEnd = text.indexOf(QLatin1Char('&'), second + 1);
    if (partEnd < 0)
        partEnd = text.size();
    const qsizetype kindEnd = text.indexOf(QLatin1Char('='), second + 1);
    // The '=' must lie inside the second part. In "?a=new&preset&x=1", the only later '=' belongs
    // to the third part, so the link is refused.
    if (kindEnd < 0 || kindEnd > partEnd)
        return std::nullopt;
    ExchangeLinkHeader header{std::nullopt, kindEnd + 1, partEnd};
    const QStringView first = text.mid(query + 1, second - query - 1);
    const qsizetype firstEquals = first.indexOf(QLatin1Char('='));
    // Only the value after the first part's '=' is compared; the key before it is not checked.
    if (firstEquals < 0 || first.mid(firstEquals + 1) != QLatin1String("new"))
        return header;
    const QStringView kind = text.mid(second + 1, kindEnd - second - 1);
    if (kind == QLatin1String("preset"))
        header.kind = Kind::Preset;
    else if (kind == QLatin1String("destination"))
        header.kind = Kind::Destination;
    return header;
}

// Parses the header and delegates. The two-argument form lets a caller look at the kind before
// decoding the body.
Result<ExchangeLink> readExchangeUrl(const QString& url)
{
    const std::optional<ExchangeLinkHeader> header = exchangeLinkHeader(url);
    if (!header)
        return exchangeError(NotAnExchangeLink, QStringLiteral("The link carries no preset or destination."));
    return readExchangeUrl(url, *header);
}

Result<ExchangeLink> readExchangeUrl(const QString& url, const ExchangeLinkHeader& header)
{
    if (!header.kind)
        return exchangeError(NotAnExchangeLink, QStringLiteral("The link carries no preset or destination."));
    const QStringView list = QStringView(url).mid(header.listStart, header.listEnd - header.listStart);
    // Percent-decoded straight into bytes and parsed like a file, under the same size cap and
    // dictionary rule.
    Result<QVariantMap> d = readExchangeData(QByteArray::fromPercentEncoding(list.toUtf8()));
    if (!d.ok())
        return d.error();
    return ExchangeLink{*header.kind, d.value()};
}

bool validatePresetDictionary(const QVariantMap& dictionary, bool builtinFile, Error* error)
{
    if (!validate(dictionary, presetRules(), error))
        return false;
    // Built-in files are matched to rows by identifier, so an empty one is refused.
    if (builtinFile && dictionary.value(QStringLiteral("identifier")).toString().isEmpty())
        return setError(error, exchangeError(MissingIdentifier, QStringLiteral("A built-in preset file needs an \"identifier\".")));
    return true;
}

bool validateImportedFfmpegArguments(const QString& arguments, Error* error)
{
    Error refused;
    // The template's own reason for refusing is appended to the message.
    if (FfmpegTemplate(arguments).validateImported(&refused))
        return true;
    return setError(error, exchangeError(UnsafeFfmpegArguments,
                                         QStringLiteral("The ffmpeg command line of the preset is not safe to run. %1")
                                             .arg(refused.message)));
}

// An empty folder passes. Any other folder must start with '/', contain no control characters, and
// already be in the form cleanPath produces. For example, "/Movies/" passes, while "/a//b",
// "/a/./b", "/a/../b" and "~/x" fail.
static bool isAbsoluteNormalisedFolder(const QString& folder)
{
    if (folder.isEmpty())
        return true; // no folder chosen yet
    if (!folder.startsWith(QLatin1Char('/')))
        return false; // relative, "~/...", "file:///..." and other addresses
    for (const QChar c : folder)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // Normalised: no "." or ".." parts and no doubled separators; one closing "/" may stay.
    QString bare = folder;
    // The root "/" is kept whole; only a longer path drops its closing '/'.
    if (bare.size() > 1 && bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    return QDir::cleanPath(bare) == bare && !bare.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

bool validateDestinationDictionary(const QVariantMap& dictionary, Error* error)
{
    if (!validate(dictionary, destinationRules(), error))
        return false;
    const QString folder = dictionary.value(QStringLiteral("initialDirectory")).toString();
    if (!isAbsoluteNormalisedFolder(folder))
        return setError(error, exchangeError(UnsafeFolder, QStringLiteral("The destination's folder \"%1\" is not "
                                                                          "a plain absolute path.")
                                                               .arg(folder.left(200))));
    return true;
}

namespace {

QString shownValue(const QVariantMap& dictionary, const char* key)
{
    return shownText(dictionary.value(QLatin1String(key)).toString());
}

} // namespace

// Builds the confirmation text shown before import. Every value passes through shownText first. An
// empty or "File" type reads as saving into a folder; any other type names the server as host or
// host:port.
QString destinationImportSummary(const QVariantMap& dictionary)
{
    const QString name = shownValue(dictionary, "name");
    const QString type = shownValue(dictionary, "connectionTypeName");
    const QString folder = shownValue(dictionary, "initialDirectory");
    const QString host = shownValue(dictionary, "host");
    const QString shownFolder = folder.isEmpty() ? Localizable::tr("(none chosen)") : folder;
    QStringList lines;
    if (type.isEmpty() || type == QLatin1String("File")) {
        lines << Localizable::tr("\"%1\" saves exported movies into the folder %2.").arg(name, shownFolder);
    } else {
        const QString port = shownValue(dictionary, "port");
        const QString server = port.isEmpty() ? host : QStringLiteral("%1:%2").arg(host, port);
        lines << Localizable::tr("\"%1\" uploads exported movies by %2 to %3, into the folder %4.")
                     .arg(name, type, server, shownFolder);
        const QString user = shownValue(dictionary, "username");
        if (!user.isEmpty())
            lines << Localizable::tr("It signs in as %1.").arg(user);
    }
    const QString root = shownValue(dictionary, "rootUrl");
    if (!root.isEmpty())
        lines << Localizable::tr("The uploaded movies are found at %1.").arg(root);
    // publishPodcast is read with toBool, so the integer 1 counts as true, just as checkValue
    // allows.
    if (dictionary.value(QStringLiteral("publishPodcast")).toBool()) {
        const QString feed = shownValue(dictionary, "podcastUrl");
        lines << Localizable::tr("It publishes a podcast feed at %1.")
                     .arg(feed.isEmpty() ? Localizable::tr("(no address given)") : feed);
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// A component code as the user can read it: its four characters, or the number in hex when one of them
// would not show (a file can hold any number).
QString shownCode(const QVariant& value)
{
    // When any character would be a control character, the code is shown as eight zero-padded hex
    // digits instead; for example, code 1 shows as 0x00000001.
    const auto code = quint32(qint64(codeNumber(value).toLongLong()) & 0xffffffff);
    const QString text = stringWithOSType(code);
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
    return QStringLiteral("'%1'").arg(text);
}

QString shownSetting(const QVariant& value)
{
    // Booleans are shown as a translated yes or no; anything else uses its text form.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? Localizable::tr("yes") : Localizable::tr("no");
    return value.toString();
}

} // namespace

// Summarises a preset for confirmation. An ffmpeg preset shows only its command line. Otherwise
// the summary shows the export component, looked up by its codes, and the decoded export settings
// one key per line. Unreadable settings are described here rather than failing, because
// checkImport refuses them separately.
QString presetImportSummary(const QVariantMap& dictionary)
{
    QStringList lines;
    lines << Localizable::tr("Name: %1").arg(shownValue(dictionary, "name"));
    const QString desc = shownValue(dictionary, "desc");
    if (!desc.isEmpty())
        lines << Localizable::tr("Description: %1").arg(desc);

    if (dictionary.contains(QStringLiteral("ffmpegArguments"))) {
        // The component codes mean nothing for such a preset (the reader drops them): what counts is the
        // command line, every word of it.
        lines << Localizable::tr("Runs ffmpeg with these arguments:");
        lines << shownValue(dictionary, "ffmpegArguments");
    } else {
        const QVariant subtype = dictionary.value(QStringLiteral("exportComponentSubtype"));
        const QVariant manufacturer = dictionary.value(QStringLiteral("exportComponentManufacturer"));
        // With both codes absent the component is "none"; with just one absent, that one shows as
        // "-".
        if (!subtype.isValid() && !manufacturer.isValid()) {
            lines << Localizable::tr("Export component: none");
        } else {
            const MovieExportComponent* known = ExportComponents::componentWith(
                OSType(codeNumber(subtype).toLongLong()), OSType(codeNumber(manufacturer).toLongLong()));
            const QString codes = Localizable::tr("%1 by %2").arg(subtype.isValid() ? shownCode(subtype) : QStringLiteral("-"),
                                                             manufacturer.isValid() ? shownCode(manufacturer)
                                                                                    : QStringLiteral("-"));
            // An unknown component is still listed by its codes, marked as not available on this
            // computer.
            lines << (known ? Localizable::tr("Export component: %1 (%2)").arg(known->name, codes)
                            : Localizable::tr("Export component: %1, not available on this computer").arg(codes));
        }
        if (!dictionary.contains(QStringLiteral("settingsData"))) {
            lines << Localizable::tr("Export settings: the component's defaults");
        } else {
            const Result<QVariantMap> settings =
                ExportSettings::fromData(dictionary.value(QStringLiteral("settingsData")).toByteArray());
            if (!settings.ok()) {
                lines << Localizable::tr("Export settings: not readable (%1)").arg(shownText(settings.error().message));
            } else if (settings.value().isEmpty()) {
                lines << Localizable::tr("Export settings: the component's defaults");
            } else {
                lines << Localizable::tr("Export settings:");
                for (auto it = settings.value().constBegin(); it != settings.value().constEnd(); ++it)
                    lines << QStringLiteral("    %1: %2").arg(shownText(it.key()), shownText(shownSetting(it.value())));
            }
        }
    }
    // Stored with the preset whatever its kind, and used by the hardware encoder's exports.
    if (dictionary.contains(QStringLiteral("turboSettingsIdentifier")))
        lines << Localizable::tr("Hardware encoder preset: %1").arg(shownValue(dictionary, "turboSettingsIdentifier"));
    // Only the size of the hardware encoder data is shown, since its bytes are not decoded here.
    if (dictionary.contains(QStringLiteral("turboSettingsData")))
        lines << Localizable::tr("Hardware encoder settings: present, %1 bytes")
                     .arg(dictionary.value(QStringLiteral("turboSettingsData")).toByteArray().size());
    const QString moreInfo = shownValue(dictionary, "moreInfoUrl");
    if (!moreInfo.isEmpty())
        lines << Localizable::tr("More information: %1").arg(moreInfo);
    return lines.join(QLatin1Char('\n'));
}

// Tries name, then "name 2" up to "name 9999", then name with 8 characters of a fresh UUID. Each
// try is one count fetch. A failed count is treated as "used", so a store error moves on to the
// next candidate.
QString unusedName(store::ManagedObjectContext* context, const QString& entity, const QString& name)
{
    auto used = [&](const QString& candidate) {
        auto r = context->countForFetchRequest(
            store::FetchRequest(entity, store::Predicate::withFormat("name == %@", {candidate})));
        return !r.ok() || r.value() > 0;
    };
    if (!used(name))
        return name;
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(name).arg(n);
        if (!used(candidate))
            return candidate;
    }
    return QStringLiteral("%1 %2").arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}

QString importedRowName(Kind kind, const QVariantMap& dictionary, store::ManagedObjectContext* context)
{
    const bool preset = kind == Kind::Preset;
    // Surrounding spaces are trimmed. An empty or missing name gets a default name for its kind.
    QString name = dictionary.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        name = preset ? Localizable::tr("Imported Preset") : Localizable::tr("Imported Destination");
    store::ManagedObjectContext* c = resolve(context);
    // Without a store the name cannot be checked for clashes and is answered as is.
    if (!c)
        return name;
    return unusedName(c, QLatin1String(preset ? Preset::kEntityName : Destination::kEntityName), name);
}

// Runs every check before any row exists, so a refused file leaves the store untouched. For a
// destination, the connection type is only checked when a store is available.
bool checkImport(Kind kind, const QVariantMap& dictionary, store::ManagedObjectContext* context, Error* error)
{
    if (kind == Kind::Destination) {
        if (!validateDestinationDictionary(dictionary, error))
            return false;
        // A server kind this program does not have could only fail once the user has said yes.
        store::ManagedObjectContext* c = resolve(context);
        if (!c || !dictionary.contains(QStringLiteral("connectionTypeName")))
            return true;
        const QString typeName = dictionary.value(QStringLiteral("connectionTypeName")).toString();
        if (!firstMatch<ConnectionType>(c, "name == %@", {typeName}))
            return setError(error, exchangeError(UnknownConnectionType,
                                                 Localizable::tr("The connection type \"%1\" is not known.")
                                                     .arg(typeName.left(100))));
        return true;
    }
    // Passing false means an identifier is not required, because importPreset clears it anyway.
    if (!validatePresetDictionary(dictionary, false, error))
        return false;
    // Someone else's template becomes a command line run on this machine.
    if (dictionary.contains(QStringLiteral("ffmpegArguments")) &&
        !validateImportedFfmpegArguments(dictionary.value(QStringLiteral("ffmpegArguments")).toString(), error))
        return false;
    // Settings the exporter cannot read would only fail the first export made with the preset.
    if (dictionary.contains(QStringLiteral("settingsData"))) {
        // Only checks that the settings decode; the decoded values are discarded here.
        const Result<QVariantMap> settings =
            ExportSettings::fromData(dictionary.value(QStringLiteral("settingsData")).toByteArray());
        if (!settings.ok())
            return setError(error, settings.error());
    }
    return true;
}

// Validates, keeps only carried-in keys, and replaces the name with an unused one. It then inserts
// a row and fills it. The identifier is cleared and builtin set to false, so the row is never
// taken for a built-in one, and it goes under the custom group.
Result<Preset*> importPreset(const QVariantMap& dictionary, store::ManagedObjectContext* context)
{
    Error e;
    if (!checkImport(Kind::Preset, dictionary, context, &e))
        return e;
    store::ManagedObjectContext* c = resolve(context);
    if (!c)
        return exchangeError(NoContext, QStringLiteral("The store is not open."));
    QVariantMap d;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it)
        if (ruleFor(presetRules(), it.key())->carriedIn)
            d.insert(it.key(), it.value());
    d.insert(QStringLiteral("name"), importedRowName(Kind::Preset, dictionary, c));

    auto* row = c->insertNewObject<Preset>(QLatin1String(Preset::kEntityName));
    if (!row)
        return exchangeError(NoContext, QStringLiteral("No preset row could be made."));
    // applyPresetValues does not set useSoftSubtitles, so each caller sets it itself; it is false
    // when absent.
    row->setValueForKey(d.contains(QStringLiteral("useSoftSubtitles")) && boolValueOf(d, "useSoftSubtitles"),
                        QStringLiteral("useSoftSubtitles"));
    applyPresetValues(row, d);
    row->setIdentifier(QString());
    row->setBuiltin(false);
    row->setParent(Preset::customGroup(c));
    return row;
}

// Validates first, then looks the connection type up by name, which checkImport has shown to exist
// when a store is open. It then copies every carried-in key straight onto the new row under the
// custom group.
Result<Destination*> importDestination(const QVariantMap& dictionary, store::ManagedObjectContext* context)
{
    Error e;
    if (!checkImport(Kind::Destination, dictionary, context, &e))
        return e;
    store::ManagedObjectContext* c = resolve(context);
    if (!c)
        return exchangeError(NoContext, QStringLiteral("The store is not open."));
    ConnectionType* type = nullptr; // checked above: a type the dictionary names is there
    if (dictionary.contains(QStringLiteral("connectionTypeName")))
        type = firstMatch<ConnectionType>(c, "name == %@", {dictionary.value(QStringLiteral("connectionTypeName")).toString()});
    const QString name = importedRowName(Kind::Destination, dictionary, c);

    auto* row = c->insertNewObject<Destination>(QLatin1String(Destination::kEntityName));
    if (!row)
        return exchangeError(NoContext, QStringLiteral("No destination row could be made."));
    row->setConnectionType(type);
    row->setBuiltin(false);
    row->setParent(Destination::customGroup(c));
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it)
        if (ruleFor(destinationRules(), it.key())->carriedIn)
            row->setValueForKey(it.value(), it.key());
    // Must come after the loop, which has copied the file's own name onto the row.
    row->setName(name);
    return row;
}

// Validates keys, types and the identifier only; ffmpeg arguments and settingsData are not checked
// on this path. A row whose identifier matches is updated in place; otherwise a new row is made.
Result<Preset*> installBuiltinPreset(const QVariantMap& dictionary, store::ManagedObjectContext* context)
{
    Error e;
    if (!validatePresetDictionary(dictionary, true, &e))
        return e;
    store::ManagedObjectContext* c = resolve(context);
    if (!c)
        return exchangeError(NoContext, QStringLiteral("The store is not open."));
    const QString identifier = dictionary.value(QStringLiteral("identifier")).toString();
    Preset* row = firstMatch<Preset>(c, "identifier == %@", {identifier});
    if (!row) {
        row = c->insertNewObject<Preset>(QLatin1String(Preset::kEntityName));
        if (!row)
            return exchangeError(NoContext, QStringLiteral("No preset row could be made."));
        // Set only on a newly made row, so an update keeps the existing row's useSoftSubtitles.
        row->setValueForKey(dictionary.contains(QStringLiteral("useSoftSubtitles")) &&
                                boolValueOf(dictionary, "useSoftSubtitles"),
                            QStringLiteral("useSoftSubtitles"));
    }
    applyPresetValues(row, dictionary);
    row->setIdentifier(identifier);
    row->setBuiltin(true);

    // With a folder name, the row goes into a built-in row of that name, created under the
    // "builtin" group when missing. Without one, it goes directly into the "builtin" group. If
    // that group or the new folder row cannot be found or made, the parent is null.
    Preset* parent = nullptr;
    const QString folder = dictionary.value(QStringLiteral("folder")).toString();
    Preset* builtinGroup = firstMatch<Preset>(c, "identifier == %@", {QStringLiteral("builtin")});
    if (!folder.isEmpty()) {
        parent = firstMatch<Preset>(c, "name == %@ AND builtin == %@", {folder, true});
        if (!parent) {
            parent = c->insertNewObject<Preset>(QLatin1String(Preset::kEntityName));
            if (parent) {
                parent->setIdentifier(QStringLiteral("folder"));
                parent->setBuiltin(true);
                parent->setName(folder);
                parent->setParent(builtinGroup);
            }
        }
    } else {
        parent = builtinGroup;
    }
    row->setParent(parent);
    return row;
}

// Dispatches on the builtin flag; despite the name, only the built-in path updates an existing
// row.
Result<Preset*> createOrUpdatePresetFromDict(const QVariantMap& dictionary, bool builtin,
                                             store::ManagedObjectContext* context)
{
    return builtin ? installBuiltinPreset(dictionary, context) : importPreset(dictionary, context);
}

// Always makes a new destination row; there is no update path for destinations.
Result<Destination*> createOrUpdateDestinationFromDict(const QVariantMap& dictionary,
                                                       store::ManagedObjectContext* context)
{
    return importDestination(dictionary, context);
}

} // namespace tavlora::exchange
