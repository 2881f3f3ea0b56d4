/*
 * Turns stored preset attributes into the texts the preset lists show, sort by and summarise, and
 * carries out duplication. The derived names are built from the parent row and the identifier or
 * name, with leadingIntegerValue pulling out the numbers they pad. valueForKey exposes two of
 * these names through key-value reads. duplicate relies on awakeFromInsert having given the new
 * row its own uuid and identifier, and then clears the identifier. Export components are looked up
 * by the preset's manufacturer and subtype codes, either in a StoreStack's store or among the
 * registered movie export components.
 */
#include "model/Preset.h"

#include "model/ExportComponent.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExportComponent.h"
#include "toolkit/StringUtilities.h"

#include <QCoreApplication>
#include <QFile>

namespace tavlora {

// Parses like strtoll: " -42abc" gives -42 and "abc" or "" gives 0. Parsing stops at the first
// character that is not a digit.
qint64 leadingIntegerValue(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 v = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Stops before v * 10 + 9 could pass the qint64 maximum. The result then saturates at the
        // maximum, or at the minimum when a "-" was read.
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        v = v * 10 + (text[i].unicode() - '0');
    }
    return negative ? -v : v;
}

bool Preset::isLeaf() const
{
    // The custom group is never a leaf, even while it has no children, so it always shows as a
    // group.
    if (identifier() == QLatin1String("custom"))
        return false;
    return objectsForRelationship("children").isEmpty();
}

QString Preset::builtinSortKey() const
{
    return isBuiltin() ? QStringLiteral("builtin") : QStringLiteral("custom");
}

bool Preset::isFFMPEGPreset() const
{
    // Both codes must be nil. A preset that has only one of the two is still treated as a
    // component preset.
    return isNilValue("exportComponentManufacturer") && isNilValue("exportComponentSubtype");
}

ExportComponent* Preset::exportComponent(StoreStack* stack) const
{
    // Takes the manufacturer first and then the subtype, both read as integers; a nil code reads
    // as 0.
    return stack ? stack->fetchExportComponentWithManufacturer(exportComponentManufacturer().toLongLong(),
                                                               exportComponentSubtype().toLongLong())
                 : nullptr;
}

bool Preset::canDuplicate() const
{
    if (isFFMPEGPreset())
        return false;
    // Looks in the shared stack's store, so the answer depends on what that store holds.
    ExportComponent* component = exportComponent(StoreStack::shared());
    return component && component->hasUserInterface();
}

QString Preset::identifierFirstWord() const
{
    const QString id = identifier();
    const qsizetype underscore = id.indexOf(QLatin1Char('_'));
    return underscore < 0 ? id : id.left(underscore);
}

QVariant Preset::valueForKey(const QString& key) const
{
    if (key == QLatin1String("nameWithFolderNameAndResolution"))
        return nameWithFolderNameAndResolution();
    if (key == QLatin1String("nameWithFolderName"))
        return nameWithFolderName();
    return store::ManagedObject::valueForKey(key);
}

QString Preset::nameWithFolderName() const
{
    const Preset* p = parent();
    if (p && p->isFolder())
        return QStringLiteral("%1_%2").arg(p->name(), name());
    return name();
}

QString Preset::nameWithFolderNameAndResolution() const
{
    const Preset* p = parent();
    if (p && p->isFolder()) {
        const QString folder = p->name();
        const QString id = identifier();
        // Identifier "apple_qt_720p" in folder "HD" gives leadingIntegerValue("720p") = 720, which
        // "%.4lld" zero-pads to "HD_0720". The "apple_qt_" test must come before the shorter
        // "apple_" test.
        if (id.startsWith(QLatin1String("apple_qt_")))
            return QString::asprintf("%s_%.4lld", qUtf8Printable(folder), leadingIntegerValue(id.mid(9)));
        if (id.startsWith(QLatin1String("apple_")))
            return QString::asprintf("%s_%.4lld", qUtf8Printable(folder), leadingIntegerValue(id.mid(6)));
        // Name "H.264, 720p, AAC" splits into three parts. "%4lld" pads the number with spaces,
        // giving "HD_H.264_ 720_AAC"; a name with no digits in its second part gets "   0".
        const QStringList parts = name().split(QStringLiteral(", "));
        if (parts.size() >= 3)
            return QStringLiteral("%1_%2_%3_%4")
                .arg(folder, parts.at(0), QString::asprintf("%4lld", leadingIntegerValue(parts.at(1))), parts.at(2));
        if (parts.size() == 2)
            return QStringLiteral("%1_%2_%3")
                .arg(folder, parts.at(0), QString::asprintf("%4lld", leadingIntegerValue(parts.at(1))));
        return QStringLiteral("%1_%2").arg(folder, name());
    }
    // Outside a folder, a parent with a name gives the plain name, and a row with no parent or an
    // unnamed parent falls back to its identifier.
    if (p && !p->isNilValue("name"))
        return name();
    return identifier();
}

std::optional<QString> Preset::presetSummary() const
{
    const QByteArray data = settingsData();
    if (data.isEmpty())
        return std::nullopt;
    Result<QVariantMap> parsed = ExportSettings::fromData(data);
    // Settings that fail to parse become an empty map, so both lines then read as automatic.
    const QVariantMap s = parsed.ok() ? parsed.value() : QVariantMap();
    using namespace ExportSettings;

    QString video;
    // When the enabled flag is missing it counts as on. Only the presence of the codec decides
    // between the detailed line and the automatic one.
    if (s.value(kVideoEnabled, true).toBool() && s.contains(kVideoCodec)) {
        // The settings hold bits per second; a kbps is a thousand of them, as the encoder counts.
        video = Localizable::tr("Video: %1, %2x%3, %4 kbps\n")
                    .arg(s.value(kVideoCodec).toString())
                    .arg(s.value(kWidth).toLongLong())
                    .arg(s.value(kHeight).toLongLong())
                    .arg(s.value(kVideoBitRate).toLongLong() / 1000);
    } else {
        video = Localizable::tr("Video: Automatic settings from export component\n");
    }

    QString audio;
    if (s.value(kAudioEnabled, true).toBool() && s.contains(kAudioCodec)) {
        const int channels = s.value(kChannels).toInt();
        // 44100 Hz becomes 44.1 and is printed with one decimal, "%.1f". A missing sample size
        // reads as 16.
        const double kHz = s.value(kSampleRate).toDouble() / 1000.0;
        const int sampleSize = s.value(kAudioSampleSize, 16).toInt();
        const QString codec = s.value(kAudioCodec).toString();
        if (channels == 1)
            audio = Localizable::tr("Audio: %1, Mono, %2, %3").arg(codec, QString::asprintf("%.1f", kHz)).arg(sampleSize);
        else if (channels == 2)
            audio = Localizable::tr("Audio: %1, Stereo, %2, %3").arg(codec, QString::asprintf("%.1f", kHz)).arg(sampleSize);
        else
            audio = Localizable::tr("Audio: %1, %2 ch, %3, %4")
                        .arg(codec)
                        .arg(channels)
                        .arg(QString::asprintf("%.1f", kHz))
                        .arg(sampleSize);
    } else {
        audio = Localizable::tr("Audio: Automatic settings from export component\n");
    }
    return video + audio;
}

QVariantMap Preset::componentDefaultSettings() const
{
    if (isNilValue(QStringLiteral("exportComponentManufacturer"))
        || isNilValue(QStringLiteral("exportComponentSubtype")))
        return {};
    // The exporter finds its component by the same codes (writeMovieToFile).
    const MovieExportComponent* component = ExportComponents::componentWith(
        OSType(exportComponentSubtype().toLongLong()), OSType(exportComponentManufacturer().toLongLong()));
    return component ? component->defaultSettings : QVariantMap();
}

Preset* Preset::duplicate()
{
    store::ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return nullptr;
    auto* copy = context->insertNewObject<Preset>(QLatin1String(kEntityName));
    if (!copy)
        return nullptr;
    static const QStringList skipped = {QStringLiteral("uuid"), QStringLiteral("builtin"),
                                        QStringLiteral("identifier"), QStringLiteral("active")};
    // Only attributes are copied, so relationships such as parent and children are not. Transient
    // values, the skipped keys, and values that are invalid or null are left as the new object has
    // them.
    for (const store::AttributeDescription& a : entity().attributes()) {
        if (a.transient || skipped.contains(a.name))
            continue;
        const QVariant v = valueForKey(a.name);
        if (v.isValid() && !v.isNull())
            copy->setValueForKey(v, a.name);
    }
    copy->setBuiltin(false);
    copy->setIdentifier(QString());
    copy->setName(Localizable::tr("%1 copy").arg(name()));
    // customGroup may return null, and the copy is then left without a parent.
    copy->setParent(customGroup(context));
    return copy;
}

Preset* Preset::customGroup(store::ManagedObjectContext* context)
{
    return fetchCustomGroup(context);
}

QByteArray Preset::defaultIconData()
{
    // The lambda runs once, on the first call. A missing or unreadable resource is cached as empty
    // bytes and never read again.
    static const QByteArray icon = [] {
        const QString path = bundle::pathForResource(QStringLiteral("equalizer_32"), QStringLiteral("png"));
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }();
    return icon;
}

void Preset::awakeFromInsert()
{
    // Each inserted preset gets a fresh uuid and identifier. duplicate clears the identifier again
    // right after inserting.
    setValueForKey(uniqueString(), QStringLiteral("uuid"));
    setValueForKey(uniqueString(), QStringLiteral("identifier"));
}

} // namespace tavlora
