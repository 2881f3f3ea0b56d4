#pragma once
// Presets and destinations as exchange files: an XML property list of the row's values, a link in the
// "tavlora" URL scheme that carries the same list, and a mail with the list attached. Also the two
// readers that turn such a list back into a row, and the reader of the built-in preset files.
//
// Exchange files come from other people. Their reader accepts only the known keys, each with its
// expected type, and rejects the whole file otherwise, before any row is made. An imported row is always
// a new user-made row under "custom": it never replaces or renames an existing row (a name already in use
// gets " 2", " 3"... appended), and the keys "identifier", "builtin", "uuid", "active", "bookmarkData",
// "folder" and "sortIndex" are read for their type and then left out. Passwords never appear in any
// exchange form.

#include "platform/core/Error.h"
#include "toolkit/StringUtilities.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tavlora {

namespace store {
class ManagedObject;
class ManagedObjectContext;
}
class Destination;
class Preset;

namespace exchange {

inline const QString kExchangeErrorDomain = QStringLiteral("Exchange");
enum ErrorCode {
    NotAPropertyList = 1, // the text does not parse, or its root is no dictionary
    UnknownKey = 2,
    WrongType = 3,
    ValueTooLarge = 4,
    FileTooLarge = 5,
    UnknownConnectionType = 6,
    MissingIdentifier = 7, // a built-in preset file without "identifier"
    NoContext = 8,
    WriteFailed = 9,
    NotAnExchangeLink = 10,
    MailFailed = 11,
    UnsafeFfmpegArguments = 12, // an imported template that reads or writes more than its two files
    UnsafeFolder = 13,          // a destination folder that is not a plain absolute path
};

inline constexpr qint64 kMaxFileSize = 4 << 20;

enum class Kind { Preset, Destination };
QString kindName(Kind kind); // "preset", "destination"

// --- writing ---
// The stored attributes of a row that have a value, but those excluded: the shape every exchange
// selection starts from.
QVariantMap exportSelection(const store::ManagedObject& row, const QStringList& excluded = {});
// The exchange selection of a preset: every attribute but "uuid", "builtin", "identifier" and "active",
// only where the row has a value; the component codes as four-character strings.
QVariantMap presetDictionaryForExport(const Preset& preset);
// The exchange selection of a destination: every attribute but "uuid", "builtin", "password",
// "passwordData" and "bookmarkData" (a folder grant of this machine), plus "connectionTypeName".
QVariantMap destinationDictionaryForExport(const Destination& destination);

// Writes the dictionary as an XML property list, atomically.
bool writeExchangeFile(const QString& path, const QVariantMap& dictionary, Error* error);

// The text of a link file: "tavlora://<bundle identifier>?action=new&<kind>=<list>". The list is
// escaped completely (an "&" or "=" of the XML cannot end the value early).
QString exchangeUrl(Kind kind, const QVariantMap& dictionary);
bool writeExchangeUrlFile(const QString& path, Kind kind, const QVariantMap& dictionary, Error* error);

// The file names the save panels propose: "<name>.xml" for either kind, "<name>.url" for a destination's
// link, "<identifier>.txt" for a preset's link; all made safe with safeFileName() (toolkit/StringUtilities.h).
QString proposedXmlFileName(const QString& rowName);
QString proposedLinkFileName(const Destination& destination);
QString proposedLinkFileName(const Preset& preset);

// Hands a mail to the desktop's mail program: subject, body and one file to attach.
using MailLauncher = std::function<bool(const QString& subject, const QString& body, const QString& attachment,
                                        Error* error)>;
// The default launcher: the desktop's mail hand-off (desktop::composeMail), its failure reported as
// MailFailed with the desktop's message.
bool launchXdgEmail(const QString& subject, const QString& body, const QString& attachment, Error* error);
// Writes the list as "<name>.xml" into the scratch folder's "Tavlora" folder and hands it to the mail
// launcher (the default one when none is given) with the texts for the kind. The written path is returned
// through attachmentPath.
bool shareUsingMail(Kind kind, const QVariantMap& dictionary, const QString& rowName, Error* error,
                    const MailLauncher& launcher = {}, QString* attachmentPath = nullptr);

// --- reading ---
// The dictionary of an exchange file (at most kMaxFileSize bytes) or of its text.
Result<QVariantMap> readExchangeFile(const QString& path);
Result<QVariantMap> readExchangeData(const QByteArray& xml);
// Where a link ("...?action=new&preset=<escaped list>") has its parts, found by position: the value of the
// second query part, up to the next "&" or the end, is the escaped list. The link carries a preset or
// destination (kind) when the first query value is "new" (its name is not looked at) and the second
// part's name is "preset" or "destination". The list itself is not read, so a link too large to read still
// tells its kind. No value when the text has no second query part with a value.
struct ExchangeLinkHeader {
    std::optional<Kind> kind; // none: shaped like a link, but it carries nothing this program reads
    qsizetype listStart;      // the list's first character in the text
    qsizetype listEnd;        // one past its last
};
std::optional<ExchangeLinkHeader> exchangeLinkHeader(const QString& url);
// The kind and dictionary of a link, its parts found by exchangeLinkHeader().
struct ExchangeLink {
    Kind kind;
    QVariantMap dictionary;
};
Result<ExchangeLink> readExchangeUrl(const QString& url);
// The same with the header exchangeLinkHeader(url) already gave, for a caller that looked at it first.
Result<ExchangeLink> readExchangeUrl(const QString& url, const ExchangeLinkHeader& header);

// Checks keys and types. builtinFile: the form of the built-in preset files ("identifier" required,
// "folder" and "sortIndex" meaningful).
bool validatePresetDictionary(const QVariantMap& dictionary, bool builtinFile, Error* error);
// An imported ffmpeg template may read "{INFILE}" and write "{OUTFILE}" and nothing else: the allow-list
// of FfmpegTemplate::validateImported (export/FfmpegTemplate.h), its refusal reported as
// UnsafeFfmpegArguments with a message that names the option.
bool validateImportedFfmpegArguments(const QString& arguments, Error* error);
// Also requires the destination's folder ("initialDirectory") to be empty or an absolute, normalised path
// ("/srv/movies"): no relative path, "..", "~" or address such as "file:///etc".
bool validateDestinationDictionary(const QVariantMap& dictionary, Error* error);
// What the confirmation of an import tells the user about a destination that came from elsewhere: its
// name and where it would put the user's movies (the folder, or the server and folder).
QString destinationImportSummary(const QVariantMap& dictionary);
// The same for a preset: its name and description, the export component it uses (its codes, and its name
// when this program has it), every export setting when it carries settings, the address of its
// information page, the hardware encoder's preset name and settings when it carries them, and for an
// ffmpeg preset the whole argument list, never shortened: that list is what will run on this machine.
QString presetImportSummary(const QVariantMap& dictionary);

// A name not yet used by any row of the entity: the name itself, else "name 2", "name 3", ...
QString unusedName(store::ManagedObjectContext* context, const QString& entity, const QString& name);
// The name the readers below give an imported row, so the confirmation can ask under it: the
// dictionary's "name" without surrounding blanks, or "Imported Preset" / "Imported Destination" when it
// has none, made unused (unusedName). A null context means the main context; with no store open, the
// name without a number.
QString importedRowName(Kind kind, const QVariantMap& dictionary, store::ManagedObjectContext* context = nullptr);

// Every check an imported dictionary must pass before anything is stored, made by the readers below and
// by the controller before it asks the user. Presets: validatePresetDictionary, the ffmpeg template
// (validateImportedFfmpegArguments) and settings the exporter can read (ExportSettings::fromData).
// Destinations: validateDestinationDictionary and a connection type that context has (a null context
// means the main context; with no store open that one check is left out, and the reader fails anyway).
bool checkImport(Kind kind, const QVariantMap& dictionary, store::ManagedObjectContext* context, Error* error);

// The two readers of imported rows. Anything from outside the program (a file, a link, a mail) goes
// through AppDelegate::importExchangeDictionary, which checks it, shows it to the user in full and calls
// these only once the user agreed; they check it again, so a direct caller cannot store a rejected one.
//
// Imports a preset from an exchange file: a new user-made row under "custom". Nothing is made when the
// dictionary is rejected (checkImport). A null context means the main context.
Result<Preset*> importPreset(const QVariantMap& dictionary, store::ManagedObjectContext* context = nullptr);
// Imports a destination: a new user-made row under "custom", with the connection type named in it.
// Likewise nothing is made when the dictionary is rejected (checkImport).
Result<Destination*> importDestination(const QVariantMap& dictionary, store::ManagedObjectContext* context = nullptr);

// Installs or refreshes one built-in preset from its bundle file: the row with the file's "identifier"
// (made when missing) takes the file's values and hangs under its "folder" (made when missing) or the
// group "builtin".
Result<Preset*> installBuiltinPreset(const QVariantMap& dictionary, store::ManagedObjectContext* context = nullptr);

// The presets' reader of the controller: builtin selects installBuiltinPreset, else importPreset.
Result<Preset*> createOrUpdatePresetFromDict(const QVariantMap& dictionary, bool builtin,
                                             store::ManagedObjectContext* context = nullptr);
Result<Destination*> createOrUpdateDestinationFromDict(const QVariantMap& dictionary,
                                                       store::ManagedObjectContext* context = nullptr);

} // namespace exchange
} // namespace tavlora
