// Exchange files, links and mail: round trips, and hostile files rejected whole with no row made.

#include "CatalogueFixture.h"

#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExchangeFormat.h"
#include "model/Preset.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/ShownText.h"
#include "platform/movie/ExportSettings.h"
#include "platform/plist/Plist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace tavlora;
using namespace tavlora::test;
using namespace tavlora::exchange;

namespace {

// Test fixture: on top of the catalogue store, it builds the group rows that imports and built-in
// installs attach to, and a temporary folder for the exchange files the tests write and read back.
class ExchangeFormatTest : public CatalogueStoreTest {
protected:
    // The rows are made in a fixed order: connection types first, since destinations look them up
    // by name; then the two preset groups; then the destination group.
    void SetUp() override
    {
        CatalogueStoreTest::SetUp();
        // These names are the only connection types the store knows. A file naming "SFTP"
        // resolves, while "Gopher" in the hostile destination cases gives UnknownConnectionType.
        for (const char* name : {"File", "FTP", "SFTP", "WebDAV", "Secure WebDAV"})
            insert<ConnectionType>()->setName(QLatin1String(name));
        // Imported presets are expected under the custom group and built-in folders under the
        // built-in group. Both groups are themselves marked built-in.
        m_builtinGroup = presetRow(QStringLiteral("builtin"), QStringLiteral("Built-in"), true);
        m_customGroup = presetRow(QStringLiteral("custom"), QStringLiteral("Custom"), true);
        // Imported destinations are expected to become children of this row (see the round trip
        // test). The tests tell it apart by its identifier "custom".
        auto* dgroup = insert<Destination>();
        dgroup->setIdentifier(QStringLiteral("custom"));
        dgroup->setName(QStringLiteral("Custom"));
        dgroup->setBuiltin(true);
        m_customDestinations = dgroup;
    }
    // Makes a bare preset row with only identifier, name and built-in flag set. Tests use it for
    // groups and for a built-in preset that an import must leave alone.
    Preset* presetRow(const QString& identifier, const QString& name, bool builtin)
    {
        auto* p = insert<Preset>();
        p->setIdentifier(identifier);
        p->setName(name);
        p->setBuiltin(builtin);
        return p;
    }
    // Joins a file name onto m_files. Files written here go away with the QTemporaryDir when the
    // fixture is destroyed.
    QString path(const QString& name) { return QDir(m_files.path()).filePath(name); }

    // A separate temporary folder for exchange, link and oversized files.
    QTemporaryDir m_files;
    Preset* m_builtinGroup = nullptr;
    Preset* m_customGroup = nullptr;
    Destination* m_customDestinations = nullptr;
};

// Settings the exporter can read, as a preset carries them.
QByteArray sampleSettings()
{
    // Serialized export settings holding only width 640 and height 360. The round trip expects
    // these exact bytes back in settingsData, and the exporter must accept them, because
    // unreadable settings are refused at import.
    return ExportSettings::toData({{ExportSettings::kWidth, 640}, {ExportSettings::kHeight, 360}});
}

// A complete preset in exchange form. The description holds an ampersand and angle brackets so
// that XML and link escaping is exercised. The mail test expects a written attachment to read back
// equal to this whole map, so every value must survive with its type.
QVariantMap samplePreset()
{
    return QVariantMap{
        {"name", "Phone, 640"},
        {"desc", "Small & light <for> phones"},
        {"exportComponentSubtype", "mpg4"},
        {"exportComponentManufacturer", "tvlr"},
        {"settingsData", sampleSettings()},
        {"optimizeForWeb", true},
        {"useSoftSubtitles", true},
        {"cantUseSoftSubtitles", false},
        {"moreInfoUrl", "https://example.org/phone"},
    };
}

// Import, export, write, read and import again. This shows what the export leaves out and what a
// second import turns the data into.
TEST_F(ExchangeFormatTest, PresetRoundTripThroughAFile)
{
    // The first import creates a row named "Phone, 640". The second import has to pick a different
    // name because of it.
    Result<Preset*> first = importPreset(samplePreset(), context());
    ASSERT_TRUE(first.ok()) << qPrintable(first.error().toString());
    // The export omits identity and state keys, so a file cannot carry a row's uuid, built-in
    // flag, identifier or active state anywhere else.
    const QVariantMap exported = presetDictionaryForExport(*first.value());
    for (const char* key : {"uuid", "builtin", "identifier", "active"})
        EXPECT_FALSE(exported.contains(QLatin1String(key))) << key;
    EXPECT_EQ(exported.value("exportComponentSubtype"), QVariant(QStringLiteral("mpg4")));
    EXPECT_EQ(exported.value("exportComponentManufacturer"), QVariant(QStringLiteral("tvlr")));
    EXPECT_FALSE(exported.contains("turboSettingsData")); // no value, no key

    // Written as an XML property list, then read back. Equality with the exported map means no key
    // was lost and no value changed type on the way.
    Error e;
    ASSERT_TRUE(writeExchangeFile(path("p.xml"), exported, &e)) << qPrintable(e.toString());
    Result<QVariantMap> read = readExchangeFile(path("p.xml"));
    ASSERT_TRUE(read.ok()) << qPrintable(read.error().toString());
    EXPECT_EQ(read.value(), exported);

    // Importing the file just read shows that what the export produces passes the import checks
    // unchanged.
    Result<Preset*> second = importPreset(read.value(), context());
    ASSERT_TRUE(second.ok());
    Preset* p = second.value();
    // Clashing names get a space and a counter. The first free suffix here is 2.
    EXPECT_EQ(p->name(), QStringLiteral("Phone, 640 2")); // the first import holds the name
    EXPECT_EQ(p->desc(), QStringLiteral("Small & light <for> phones"));
    // The four-character text code is stored as one integer, one byte per character with the first
    // character highest. So "mpg4" compares equal to 0x6d706734.
    EXPECT_EQ(p->exportComponentSubtype().toLongLong(), 0x6d706734);
    EXPECT_EQ(p->settingsData(), sampleSettings());
    EXPECT_TRUE(p->boolValue("optimizeForWeb"));
    EXPECT_TRUE(p->boolValue("useSoftSubtitles"));
    EXPECT_FALSE(p->isBuiltin());
    // Every import lands in the custom group, whatever the file says.
    EXPECT_EQ(p->parent(), m_customGroup);
}

// A file that copies a built-in preset's name, identifier, uuid and built-in flag must still
// produce a separate ordinary row.
TEST_F(ExchangeFormatTest, ImportNeverReplacesABuiltInPresetNorCarriesItsKeysIn)
{
    // The built-in row that the file imitates is placed in the built-in group with settings that
    // can be recognised, so any change to it would show.
    Preset* builtin = presetRow(QStringLiteral("apple_720p"), QStringLiteral("Apple TV"), true);
    builtin->setParent(m_builtinGroup);
    // These bytes differ from the file's settings, so the check at the end proves the built-in
    // row's settings were not overwritten.
    builtin->setValueForKey(QByteArray("original"), "settingsData");
    const QString uuid = builtin->uuid();

    // Starts from a valid preset and adds every identity key of the built-in row, plus a folder
    // and a sort index.
    QVariantMap d = samplePreset();
    d.insert("name", "Apple TV");
    d.insert("identifier", "apple_720p");
    d.insert("uuid", uuid);
    d.insert("builtin", true);
    d.insert("folder", "Apple");
    d.insert("sortIndex", 3);
    // The import accepts these keys without an error but does not apply them: the new row gets a
    // fresh uuid, no identifier and the custom parent.
    Result<Preset*> r = importPreset(d, context());
    ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
    Preset* p = r.value();
    EXPECT_NE(p, builtin);
    EXPECT_EQ(p->name(), QStringLiteral("Apple TV 2"));
    EXPECT_NE(p->uuid(), uuid);
    EXPECT_TRUE(p->isNilValue("identifier"));
    EXPECT_FALSE(p->isBuiltin());
    EXPECT_EQ(p->parent(), m_customGroup);
    // A "folder" key in an imported file creates no folder row named after it.
    EXPECT_EQ(count("Preset", "name == %@", {QStringLiteral("Apple")}), 0); // no folder made

    // The built-in row keeps its name, flag, settings and parent after the import.
    EXPECT_EQ(builtin->name(), QStringLiteral("Apple TV"));
    EXPECT_TRUE(builtin->isBuiltin());
    EXPECT_EQ(builtin->settingsData(), QByteArray("original"));
    EXPECT_EQ(builtin->parent(), m_builtinGroup);
}

// Each case changes one key of a valid preset. Every case must fail with the exchange error
// domain, the given code and a non-empty message, and no row may be added.
TEST_F(ExchangeFormatTest, HostilePresetFilesAreRejectedWholeAndMakeNoRow)
{
    // One table entry: a label for failure messages, the keys to overwrite or add, and the
    // expected error code.
    struct Case {
        const char* what;
        QVariantMap changes;
        ErrorCode code;
    };
    // The key checks: any key the import does not know is refused, including one that looks like
    // stored password data. Type checks refuse numbers for text, text for data or flags, 2 for a
    // flag, a five-character code, a value past 32 bits, lists and nested maps. Over-long text
    // fails as too large, and a negative sort index as a wrong type.
    const Case cases[] = {
        {"unknown key", {{"shellCommand", "rm -rf ~"}}, UnknownKey},
        {"password key", {{"passwordData", QByteArray("x")}}, UnknownKey},
        {"name as number", {{"name", 5}}, WrongType},
        {"settings as text", {{"settingsData", "AAAA"}}, WrongType},
        {"flag as text", {{"optimizeForWeb", "yes"}}, WrongType},
        {"flag as 2", {{"useSoftSubtitles", 2}}, WrongType},
        {"code too long", {{"exportComponentSubtype", "mpeg4"}}, WrongType},
        {"code out of range", {{"exportComponentSubtype", qint64(1) << 40}}, WrongType},
        {"identifier as list", {{"identifier", QVariantList{"a"}}}, WrongType},
        {"nested dictionary", {{"desc", QVariantMap{{"a", "b"}}}}, WrongType},
        {"huge text", {{"ffmpegArguments", QString(70000, QLatin1Char('a'))}}, ValueTooLarge},
        {"negative sort index", {{"sortIndex", -1}}, WrongType},
    };
    // Counting rows before and after every case shows that a refused file is refused as a whole
    // and never leaves a partial row.
    const int before = count("Preset");
    for (const Case& c : cases) {
        QVariantMap d = samplePreset();
        // Replaces or adds only the case's keys, so the rest of the map stays valid and the case's
        // key is the only reason to fail.
        for (auto it = c.changes.constBegin(); it != c.changes.constEnd(); ++it)
            d.insert(it.key(), it.value());
        Result<Preset*> r = importPreset(d, context());
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().domain, kExchangeErrorDomain) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what << ": " << qPrintable(r.error().message);
        EXPECT_FALSE(r.error().message.isEmpty());
        // Checked inside the loop, so a row left by one case is caught at that case and does not
        // build up across later ones.
        EXPECT_EQ(count("Preset"), before) << c.what;
    }
}

// The exporter reads a preset's settings only when a movie is exported with it: settings it cannot read
// are refused at the import, by the reader itself and not only by the controller that asks the user.
TEST_F(ExchangeFormatTest, PresetsWithSettingsTheExporterCannotReadAreRejected)
{
    // Each case replaces only settingsData, with bytes the exporter refuses: bytes that are not
    // the settings format, a later format version, a negative width, or a container the exporter
    // does not write.
    const struct {
        const char* what;
        QByteArray settings;
        // Cases that list no third value keep this default. For them the second containment check
        // below repeats the first, while the container cases must also name the container in
        // quotes.
        const char* named = "export setting"; // what the message must name besides
    } cases[] = {
        {"no settings format at all", QByteArray("\x01\x02settings", 10)},
        {"a format of a later version", QByteArray("{\"tavloraExportSettings\":99,\"width\":640}")},
        {"a value out of range", QByteArray("{\"tavloraExportSettings\":1,\"width\":-3}")},
        // Muxers the exporter does not write: nothing at all, a playlist beside its segments, no movie.
        {"the null muxer", QByteArray("{\"tavloraExportSettings\":1,\"container\":\"null\"}"), "\"null\""},
        {"a playlist muxer", QByteArray("{\"tavloraExportSettings\":1,\"container\":\"hls\"}"), "\"hls\""},
        {"a manifest muxer", QByteArray("{\"tavloraExportSettings\":1,\"container\":\"dash\"}"), "\"dash\""},
        {"a metadata muxer", QByteArray("{\"tavloraExportSettings\":1,\"container\":\"ffmetadata\"}"),
         "\"ffmetadata\""},
    };
    // No case may add a preset row.
    const int before = count("Preset");
    for (const auto& c : cases) {
        QVariantMap d = samplePreset();
        d.insert("settingsData", c.settings);
        Error e;
        // checkImport validates without creating a row. The later comparison expects importPreset
        // to fail with exactly the message this check produced.
        EXPECT_FALSE(checkImport(Kind::Preset, d, context(), &e)) << c.what;
        Result<Preset*> r = importPreset(d, context());
        ASSERT_FALSE(r.ok()) << c.what;
        // Both paths must report the same message, so the wording the user sees does not depend on
        // which path refused the file.
        EXPECT_EQ(r.error().message, e.message) << c.what;
        EXPECT_TRUE(r.error().message.contains("export setting")) << c.what << ": " << qPrintable(r.error().message);
        EXPECT_TRUE(r.error().message.contains(c.named)) << c.what << ": " << qPrintable(r.error().message);
    }
    EXPECT_EQ(count("Preset"), before);
}

// Every template listed here must be refused with UnsafeFfmpegArguments and the preset's own
// message prefix. A template with ordinary options and a suffix on the output must be imported.
TEST_F(ExchangeFormatTest, ImportedFfmpegTemplatesTouchOnlyTheirTwoFiles)
{
    // Each line either brings in a file, address, protocol, pipe or script beyond {INFILE} and
    // {OUTFILE}, or repeats {OUTFILE}, or extends it with a path. The last two lines lack
    // {OUTFILE}, or lack "-i" before {INFILE}.
    const char* refused[] = {
        "-i {INFILE} -i /home/me/.ssh/id_rsa -map 1 {OUTFILE}",
        "-i {INFILE} -f mpegts http://example.org/upload {OUTFILE}",
        "-i {INFILE} {OUTFILE} -f data ~/.bashrc",
        "-i {INFILE} -vf movie=/etc/passwd {OUTFILE}",
        "-i {INFILE} -i concat:a.mov|b.mov {OUTFILE}",
        "-i {INFILE} -passlogfile ../x {OUTFILE}",
        "-i {INFILE} -filter_script:v f.txt {OUTFILE}",
        "-i {INFILE} -c copy pipe:1 {OUTFILE}",
        "-i {INFILE} {OUTFILE} {OUTFILE}",
        "-i {INFILE} {OUTFILE}/../x.mp4",
        "-i {INFILE}",
        "{INFILE} {OUTFILE}",
    };
    // None of the refused templates may leave a preset row behind.
    const int before = count("Preset");
    for (const char* args : refused) {
        QVariantMap d = samplePreset();
        d.insert("ffmpegArguments", QString::fromUtf8(args));
        Result<Preset*> r = importPreset(d, context());
        ASSERT_FALSE(r.ok()) << args;
        EXPECT_EQ(r.error().code, UnsafeFfmpegArguments) << args;
        // All refusals share one message prefix that names the preset's command line, whichever
        // rule refused the template.
        EXPECT_TRUE(r.error().message.startsWith("The ffmpeg command line of the preset")) << args;
    }
    EXPECT_EQ(count("Preset"), before);
    // The message names what was refused (the whole allow-list is tested with the template itself).
    Error e;
    // The validator can be called on its own. Its message quotes the option it refused, here
    // "-passlogfile" with a harmless value.
    EXPECT_FALSE(validateImportedFfmpegArguments("-i {INFILE} -passlogfile x {OUTFILE}", &e));
    EXPECT_TRUE(e.message.contains("\"-passlogfile\"")) << qPrintable(e.message);

    // Filter values with colons and a minus, an audio bitrate, an aspect ratio, -y and a ".m4v"
    // suffix right after {OUTFILE} all pass. A "/../x.mp4" tail after {OUTFILE} does not.
    QVariantMap d = samplePreset();
    d.insert("ffmpegArguments", "-i {INFILE} -vf scale=640:-2 -b:a 96k -aspect 16:9 -y {OUTFILE}.m4v");
    EXPECT_TRUE(importPreset(d, context()).ok());
}

// Reading must refuse an array root, a cut-off dictionary, plain text and an oversized file. An
// external entity must never bring in the text it points to.
TEST_F(ExchangeFormatTest, FilesThatAreNoDictionaryAreRejected)
{
    // The first three bodies must fail with NotAPropertyList. The fourth declares an external
    // entity and is handled on its own below, because either outcome described there is allowed.
    const QByteArray bodies[] = {
        "<plist version=\"1.0\"><array><string>x</string></array></plist>",
        "<plist version=\"1.0\"><dict><key>name</key>",
        "not xml at all",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<plist version=\"1.0\"><dict><key>name</key><string>&x;</string></dict></plist>",
    };
    // Only the first three bodies are looped over here.
    for (const QByteArray& body : {bodies[0], bodies[1], bodies[2]}) {
        Result<QVariantMap> r = readExchangeData(body);
        ASSERT_FALSE(r.ok()) << body.constData();
        EXPECT_EQ(r.error().code, NotAPropertyList);
    }
    // An external entity is never fetched: the file fails or the value stays empty.
    Result<QVariantMap> entity = readExchangeData(bodies[3]);
    // Passes if parsing fails, or if the name holds none of the text the test looks for from the
    // referenced file.
    EXPECT_TRUE(!entity.ok() || !entity.value().value("name").toString().contains("root:"));

    // The file is one byte over kMaxFileSize. Since its spaces are not a property list either,
    // FileTooLarge shows that the size check runs before any parsing.
    QFile big(path("big.xml"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(kMaxFileSize + 1, ' '));
    big.close();
    Result<QVariantMap> r = readExchangeFile(path("big.xml"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, FileTooLarge);
}

// Builds a destination with every field that must not travel: a password, stored grant data, an
// identifier and a uuid. It then checks the export, the written bytes and two imports.
TEST_F(ExchangeFormatTest, DestinationRoundTripKeepsPortAndLeavesPasswordAndGrantsOut)
{
    auto* d = insert<Destination>();
    d->setName(QStringLiteral("My Server"));
    d->setConnectionType(stack().fetchConnectionTypeWithName(QStringLiteral("SFTP")));
    d->setPort(QStringLiteral("2222"));
    d->setHost(QStringLiteral("example.org"));
    d->setUsername(QStringLiteral("me"));
    d->setPassword(QStringLiteral("hunter2"));
    // Grant data is stored only so the test can see it left out of the export.
    d->setValueForKey(QByteArray("grant"), "bookmarkData");
    d->setIdentifier(QStringLiteral("youtube"));

    // The connection type is exported by its name, which the import later resolves against the
    // connection type rows.
    const QVariantMap exported = destinationDictionaryForExport(*d);
    for (const char* key : {"uuid", "builtin", "password", "passwordData", "bookmarkData"})
        EXPECT_FALSE(exported.contains(QLatin1String(key))) << key;
    EXPECT_EQ(exported.value("connectionTypeName"), QVariant(QStringLiteral("SFTP")));
    Error e;
    ASSERT_TRUE(writeExchangeFile(path("d.xml"), exported, &e));
    QFile f(path("d.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Checks the raw bytes of the written file, not just the exported map, so the password text
    // cannot appear anywhere in the file.
    EXPECT_FALSE(f.readAll().contains("hunter2"));

    // The file is then given grant data and the original row's uuid. The import takes both keys
    // without an error but must apply neither.
    QVariantMap incoming = readExchangeFile(path("d.xml")).value();
    incoming.insert("bookmarkData", QByteArray("someone else's grant"));
    incoming.insert("uuid", d->uuid());
    // Two imports of the same map show that each import makes a new row and that the name counter
    // keeps counting.
    for (int i = 0; i < 2; ++i) {
        Result<Destination*> r = importDestination(incoming, context());
        ASSERT_TRUE(r.ok()) << qPrintable(r.error().toString());
        Destination* row = r.value();
        // "My Server" is already taken by the original row, so the first import gets 2 and the
        // second gets 3.
        EXPECT_EQ(row->name(), i == 0 ? QStringLiteral("My Server 2") : QStringLiteral("My Server 3"));
        EXPECT_EQ(row->port(), QStringLiteral("2222"));
        EXPECT_EQ(row->destinationTypeName(), QStringLiteral("SFTP"));
        EXPECT_EQ(row->username(), QStringLiteral("me"));
        EXPECT_TRUE(row->password().isEmpty());
        EXPECT_TRUE(row->isNilValue("bookmarkData"));
        EXPECT_TRUE(row->identifier().isEmpty()); // no routing to YouTube
        EXPECT_NE(row->uuid(), d->uuid());
        EXPECT_FALSE(row->isBuiltin());
        EXPECT_EQ(row->parent(), m_customDestinations);
    }
}

// Each case adds or changes one key of a minimal valid destination. The import must fail with the
// expected code and add no row.
TEST_F(ExchangeFormatTest, HostileDestinationFilesAreRejectedWhole)
{
    // The smallest map that imports: a name, a known connection type and a host.
    const QVariantMap base{{"name", "Srv"}, {"connectionTypeName", "FTP"}, {"host", "example.org"}};
    struct Case {
        const char* what;
        QVariantMap changes;
        ErrorCode code;
    };
    // Password keys in either form and relationship keys are unknown keys. A port must be text and
    // a flag a boolean. The folder must be absolute and contain no ".." or "." part, doubled
    // separator, scheme, "~" or control character.
    const Case cases[] = {
        {"password in clear", {{"password", "x"}}, UnknownKey},
        {"enciphered password", {{"passwordData", QByteArray(48, 'x')}}, UnknownKey},
        {"relationship", {{"parent", "builtin"}}, UnknownKey},
        {"port as number", {{"port", 21}}, WrongType},
        {"podcast flag as text", {{"publishPodcast", "1"}}, WrongType},
        {"unknown connection type", {{"connectionTypeName", "Gopher"}}, UnknownConnectionType},
        // The folder must be a plain absolute path.
        {"relative folder", {{"initialDirectory", "../../x"}}, UnsafeFolder},
        {"parent part in an absolute folder", {{"initialDirectory", "/srv/../etc"}}, UnsafeFolder},
        {"address as folder", {{"initialDirectory", "file:///etc"}}, UnsafeFolder},
        {"home folder shorthand", {{"initialDirectory", "~/.config"}}, UnsafeFolder},
        {"doubled separator", {{"initialDirectory", "/srv//movies"}}, UnsafeFolder},
        {"dot part", {{"initialDirectory", "/srv/./movies"}}, UnsafeFolder},
        {"control character", {{"initialDirectory", "/srv/mo\nvies"}}, UnsafeFolder},
    };
    // No case may add a destination row.
    const int before = count("Destination");
    for (const Case& c : cases) {
        QVariantMap d = base;
        for (auto it = c.changes.constBegin(); it != c.changes.constEnd(); ++it)
            d.insert(it.key(), it.value());
        Result<Destination*> r = importDestination(d, context());
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
        EXPECT_EQ(count("Destination"), before) << c.what;
    }
}

// Shows which folders pass, and that the confirmation text names the place and the server the
// movies would go to.
TEST_F(ExchangeFormatTest, PlainAbsoluteFoldersAreImportedAndTheConfirmationNamesThem)
{
    // The empty string, the root, a trailing separator and a part that only contains a dot, such
    // as "cron.d", are all accepted and stored unchanged.
    for (const QString folder : {"", "/", "/srv/movies", "/srv/movies/", "/etc/cron.d"}) {
        QVariantMap d{{"name", "Folder"}, {"connectionTypeName", "File"}, {"initialDirectory", folder}};
        Result<Destination*> r = importDestination(d, context());
        ASSERT_TRUE(r.ok()) << folder.toStdString() << ": " << qPrintable(r.error().toString());
        EXPECT_EQ(r.value()->initialDirectory(), folder);
    }
    // What the user is asked to confirm says where the movies would go.
    const QString local = destinationImportSummary(
        {{"name", "Backup"}, {"connectionTypeName", "File"}, {"initialDirectory", "/etc/cron.d"}});
    // A local destination's summary names its folder and its name.
    EXPECT_TRUE(local.contains("/etc/cron.d")) << local.toStdString();
    EXPECT_TRUE(local.contains("Backup")) << local.toStdString();
    const QString remote = destinationImportSummary({{"name", "Srv"}, {"connectionTypeName", "SFTP"}, {"host", "example.org"},
                                                     {"port", "2222"}, {"initialDirectory", "/upload"}});
    // A remote summary joins host and port with a colon, here "example.org:2222", and also names
    // the folder and the connection type.
    EXPECT_TRUE(remote.contains("example.org:2222")) << remote.toStdString();
    EXPECT_TRUE(remote.contains("/upload")) << remote.toStdString();
    EXPECT_TRUE(remote.contains("SFTP")) << remote.toStdString();
}

// What the user confirms cannot be dressed up by the file: line breaks and direction marks in its texts
// show as visible escapes (a name cannot add a line of its own, a folder cannot read backwards), nothing is
// cut short, and a destination's user name and public podcast are told too.
TEST_F(ExchangeFormatTest, ImportSummariesShowEveryValueAsItIs)
{
    // The name hides a line break before text that looks like one of the summary's own lines. The
    // description holds a right-to-left override.
    const QString preset = presetImportSummary({{"name", "A\nExport settings: the component's defaults"},
                                                {"desc", QString::fromUtf8("left\u202Ethgir")},
                                                {"ffmpegArguments", "-i {INFILE} {OUTFILE}"}});
    // After splitting on real line breaks, no line may start with the forged text. The break in
    // the name must instead appear as a backslash followed by n.
    const QStringList lines = preset.split('\n');
    EXPECT_EQ(lines.filter(QRegularExpression("^Export settings")).size(), 0) << preset.toStdString();
    EXPECT_TRUE(preset.contains("A\\nExport settings")) << preset.toStdString();
    EXPECT_FALSE(preset.contains(QChar(0x202E)));
    // The override mark itself must not appear; its code point is shown as text instead.
    EXPECT_TRUE(preset.contains("U+202E")) << preset.toStdString();

    // A 1505-character folder. The summary must hold all of it, so nothing is shortened.
    const QString longFolder = "/srv/" + QString(1500, 'f');
    const QString destination = destinationImportSummary({{"name", "Srv"}, {"connectionTypeName", "FTP"},
                                                          {"host", "example.org"}, {"initialDirectory", longFolder},
                                                          {"username", "bob"}, {"publishPodcast", true},
                                                          {"podcastUrl", "https://example.org/feed/"}});
    // The user name and the podcast address must also appear in the summary.
    EXPECT_TRUE(destination.contains(longFolder)) << "the whole folder";
    EXPECT_TRUE(destination.contains("bob"));
    EXPECT_TRUE(destination.contains("https://example.org/feed/")) << destination.toStdString();
}

// Every character of the kinds that draw no glyph of their own or move text around (controls, format
// marks, line and paragraph separators) is written out, wherever the file puts it; what was written out
// before keeps its form.
TEST_F(ExchangeFormatTest, ImportSummariesWriteOutInvisibleAndLineBreakingCharacters)
{
    // Each character here is a line or paragraph separator, a direction or invisible format mark,
    // a next-line control, or a tag character outside the basic plane. That last one is why the
    // string is built from UCS-4.
    const QString hidden = QString::fromUcs4(U"a\u2028b\u2029c\u202Ed\u0085e\u200Bf\uFEFFg\U000E0041h");
    // The second preset puts the string only in the hardware encoder identifier, so that field of
    // the summary is exercised too.
    const QVariantMap presets[] = {
        {{"name", hidden}, {"desc", hidden}, {"moreInfoUrl", hidden}, {"ffmpegArguments", "-i {INFILE} {OUTFILE}"}},
        {{"name", "Turbo"}, {"turboSettingsIdentifier", hidden}},
    };
    QStringList summaries;
    for (const QVariantMap& d : presets)
        summaries << presetImportSummary(d);
    summaries << destinationImportSummary({{"name", hidden}, {"connectionTypeName", "FTP"}, {"host", hidden},
                                           {"initialDirectory", "/srv"}, {"username", hidden}});
    // Every summary must show the string with each character written as [U+XXXX] between the
    // untouched letters a to h.
    for (const QString& summary : summaries) {
        EXPECT_TRUE(summary.contains(QStringLiteral("a[U+2028]b[U+2029]c[U+202E]d[U+0085]e[U+200B]f[U+FEFF]g[U+E0041]h")))
            << summary.toStdString();
        // Scans every code point of each summary. Only the summary's own line breaks may be
        // controls; no format mark or separator may remain.
        for (const char32_t u : summary.toUcs4()) {
            const QChar::Category category = QChar::category(u);
            EXPECT_TRUE(u == U'\n' || (category != QChar::Other_Control && category != QChar::Other_Format &&
                                        category != QChar::Separator_Line && category != QChar::Separator_Paragraph))
                << "U+" << std::hex << unsigned(u) << " in " << summary.toStdString();
        }
    }
    // shownText writes a line feed, carriage return and tab as backslash escapes. Other controls
    // and marks are written as bracketed code points, for example U+0001 as [U+0001].
    EXPECT_EQ(shownText(QStringLiteral("x\ny\rz\tw\u0001\u061C\u2066")),
              QStringLiteral("x\\ny\\rz\\tw[U+0001][U+061C][U+2066]"));
    // Accented Latin letters, Hebrew letters and guillemets are not escaped.
    EXPECT_EQ(shownText(QStringLiteral("Caf\u00e9 \u00ab\u05e9\u05dc\u05d5\u05dd\u00bb")),
              QStringLiteral("Caf\u00e9 \u00ab\u05e9\u05dc\u05d5\u05dd\u00bb"))
        << "letters of every script stay";
}

// The hardware encoder's settings and preset name are stored by an import, so the confirmation tells them.
TEST_F(ExchangeFormatTest, PresetImportSummaryTellsTheHardwareEncoderSettings)
{
    // Adds a hardware encoder identifier and 1234 bytes of its settings to an otherwise valid
    // preset.
    QVariantMap d = samplePreset();
    d.insert("turboSettingsIdentifier", "com.example.turbo.1080p");
    d.insert("turboSettingsData", QByteArray(1234, 'x'));
    const QString summary = presetImportSummary(d);
    EXPECT_TRUE(summary.contains("com.example.turbo.1080p")) << summary.toStdString();
    // The data is described by its size, "1234 bytes", rather than by its content.
    EXPECT_TRUE(summary.contains("1234 bytes")) << summary.toStdString();

    // The encoder fields are still told when the preset also carries an FFmpeg command line.
    d.insert("ffmpegArguments", "-i {INFILE} {OUTFILE}");
    const QString ffmpeg = presetImportSummary(d);
    EXPECT_TRUE(ffmpeg.contains("com.example.turbo.1080p")) << ffmpeg.toStdString();
    EXPECT_TRUE(ffmpeg.contains("1234 bytes")) << ffmpeg.toStdString();

    d.remove("turboSettingsIdentifier");
    d.remove("turboSettingsData");
    // The map still holds settingsData from the sample, so a preset's export settings are not
    // described with a byte count.
    EXPECT_FALSE(presetImportSummary(d).contains("bytes")) << "nothing told that the file does not hold";
}

// Text a property list does not spell out in valid UTF-8 and known references is refused, in files and
// in links alike, and makes no row.
TEST_F(ExchangeFormatTest, UndeclaredEntitiesAndBrokenUtf8AreMalformed)
{
    // Three bodies: an undeclared entity in a value, a lone 0xE9 byte that is not valid UTF-8
    // before the tag that follows, and an entity inside a key.
    const QByteArray bodies[] = {
        "<plist version=\"1.0\"><dict><key>name</key><string>&x;</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>name</key><string>Caf\xe9</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>na&me;</key><string>x</string></dict></plist>",
    };
    // Each body is read three ways: from bytes, from a file and from a link. None of them may add
    // a destination.
    const int before = count("Destination");
    for (const QByteArray& body : bodies) {
        Result<QVariantMap> r = readExchangeData(body);
        ASSERT_FALSE(r.ok()) << body.constData();
        EXPECT_EQ(r.error().code, NotAPropertyList);

        QFile f(path("hostile.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
        f.close();
        // The same bytes read from a file must be refused too. Truncate makes each body replace
        // the previous one.
        EXPECT_FALSE(readExchangeFile(path("hostile.xml")).ok());

        // A link carries the same bytes, percent-escaped.
        QByteArray escaped = "tavlora://x?action=new&destination=";
        // Every byte is percent-escaped with two upper-case hex digits, "<" as %3C for example, so
        // the link decodes to exactly the body's bytes.
        for (char c : body)
            escaped += "%" + QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
        // Through a link the same bytes must be refused, so links parse no more loosely than
        // files.
        EXPECT_FALSE(readExchangeUrl(QString::fromLatin1(escaped)).ok()) << body.constData();
    }
    EXPECT_EQ(count("Destination"), before);
}

// A link must carry a preset whose command line holds quotes and an ampersand back unchanged. A
// link file must be readable as it is. The query is read by position.
TEST_F(ExchangeFormatTest, LinkRoundTripSurvivesAmpersandsAndAngleBrackets)
{
    QVariantMap d = samplePreset();
    d.insert("ffmpegArguments", "-i {INFILE} -vf scale=640:-2 -metadata title=\"A&B\" {OUTFILE}");
    // The link form is the scheme, the bundle identifier, "action=new" and then the kind's key
    // with the encoded map.
    const QString url = exchangeUrl(Kind::Preset, d);
    EXPECT_TRUE(url.startsWith(QStringLiteral("tavlora://") + bundle::identifier() + "?action=new&preset="));
    // The only literal ampersand is the one between the two query items. The one in the value must
    // be escaped, or the value would be cut short.
    EXPECT_EQ(url.count(QLatin1Char('&')), 1);
    Result<ExchangeLink> link = readExchangeUrl(url);
    ASSERT_TRUE(link.ok()) << qPrintable(link.error().toString());
    EXPECT_EQ(link.value().kind, Kind::Preset);
    // The decoded map equals the original, including the quotes and the ampersand in the command
    // line.
    EXPECT_EQ(link.value().dictionary, d);

    Error e;
    // A link file holds the link as UTF-8 text.
    ASSERT_TRUE(writeExchangeUrlFile(path("d.url"), Kind::Destination, {{"name", "x"}}, &e));
    QFile f(path("d.url"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // No trailing line break is written, so the file's whole text passes to readExchangeUrl as it
    // stands.
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    ASSERT_TRUE(readExchangeUrl(text).ok());
    EXPECT_EQ(readExchangeUrl(text).value().kind, Kind::Destination);

    // Read by position, like the URL handler: the name "action" is not checked, the value "new" is.
    EXPECT_TRUE(readExchangeUrl(QString(url).replace("?action=", "?x=")).ok());
    // The value "new" is checked, and so is the kind key: "macro" instead of "preset" is refused.
    // A link with no query is refused as well.
    EXPECT_FALSE(readExchangeUrl(QString(url).replace("action=new", "action=old")).ok());
    EXPECT_FALSE(readExchangeUrl(QString(url).replace("&preset=", "&macro=")).ok());
    EXPECT_FALSE(readExchangeUrl(QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates")).ok());
}

// Needs no store, so it is a plain test and not a fixture test.
TEST(ExchangeFileNameTest, RowNamesBecomeSafeFileNames)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // Separators and controls become underscores, and ".." becomes one underscore. Leading spaces
    // followed by a dot give one underscore. The empty name becomes "Untitled".
    const Case cases[] = {
        {"Apple TV", "Apple TV"},
        {"../../.bashrc", "____.bashrc"},
        {"..", "_"},
        {"a/b\\c", "a_b_c"},
        {"line\nbreak\ttab\x01", "line_break_tab_"},
        {"  .hidden", "_hidden"},
        {"", "Untitled"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
    // Long names are cut to 200 characters.
    EXPECT_EQ(safeFileName(QString(500, QLatin1Char('x'))).size(), 200);
}

// Link and XML file names proposed for rows follow the same rules. A preset with an identifier
// gets a link name made from that identifier with ".txt".
TEST_F(ExchangeFormatTest, ProposedFileNamesAreSafe)
{
    auto* d = insert<Destination>();
    d->setName(QStringLiteral("../etc/cron.d/x"));
    // Every "/" and the leading ".." become underscores; the dot in "cron.d" stays.
    EXPECT_EQ(proposedLinkFileName(*d), QStringLiteral("__etc_cron.d_x.url"));
    EXPECT_EQ(proposedXmlFileName(d->name()), QStringLiteral("__etc_cron.d_x.xml"));
    Preset* p = presetRow(QStringLiteral("apple_720p"), QStringLiteral("Apple/TV"), true);
    // The link file takes the identifier and ".txt", while the XML file takes the cleaned-up name.
    EXPECT_EQ(proposedLinkFileName(*p), QStringLiteral("apple_720p.txt"));
    EXPECT_EQ(proposedXmlFileName(p->name()), QStringLiteral("Apple_TV.xml"));
}

// Sharing by mail must call xdg-email with one mailto address that holds subject, body and
// attachment. A name with shell syntax must become only part of the file name.
TEST(ExchangeMailTest, HandsTheFileToXdgEmailInOneMailAddress)
{
    IsolatedHome home;
    StandInProgram xdgEmail(QStringLiteral("xdg-email"));
    ASSERT_TRUE(xdgEmail.isValid());

    // The name mixes shell command syntax with a parent path part.
    const QString name = QStringLiteral("$(touch pwned); ../Evil");
    QString attachment;
    Error e;
    // The empty argument is left at its default. The attachment path the call wrote is returned
    // through the last parameter.
    ASSERT_TRUE(shareUsingMail(Kind::Preset, samplePreset(), name, &e, {}, &attachment)) << qPrintable(e.toString());

    const QStringList args = xdgEmail.arguments();
    // Exactly one argument is passed: the subject, body and attachment all travel as query items
    // of a single strictly encoded address.
    ASSERT_EQ(args.size(), 1) << qPrintable(args.join('|'));
    const QUrl address = QUrl::fromEncoded(args.first().toUtf8(), QUrl::StrictMode);
    EXPECT_EQ(address.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(address);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tavlora Preset"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Attached to this mail you will find an export preset")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("attach"), QUrl::FullyDecoded), attachment);
    // The shell syntax is kept verbatim in the file name, and only "../" is changed, into two
    // underscores.
    EXPECT_EQ(QFileInfo(attachment).fileName(), QStringLiteral("$(touch pwned); __Evil.xml"));
    // The attachment is written into the "Tavlora" folder inside the bundle's private temporary
    // folder.
    EXPECT_EQ(QFileInfo(attachment).absolutePath(), bundle::privateTempDir().value() + "/Tavlora");
    // No file of that name appears in the working folder, so the name was never run as a command.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
    // The attachment reads back as the full sample preset.
    EXPECT_EQ(readExchangeFile(attachment).value(), samplePreset());
}

// With no xdg-email on the search path, sharing must fail with MailFailed in the exchange domain,
// and the message must name the program.
TEST(ExchangeMailTest, AMissingMailProgramIsAMailFailure)
{
    IsolatedHome home;
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // PATH points at an empty folder only for the call and is restored before any check, so later
    // tests see the old search path.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    Error e;
    const bool ok = shareUsingMail(Kind::Preset, samplePreset(), QStringLiteral("Phone"), &e);
    qputenv("PATH", oldPath);
    EXPECT_FALSE(ok);
    EXPECT_EQ(e.domain, kExchangeErrorDomain);
    EXPECT_EQ(e.code, MailFailed);
    EXPECT_TRUE(e.message.contains(QStringLiteral("xdg-email"))) << qPrintable(e.message);
}

// Built-in files must carry an identifier. Presets with the same folder share one folder row under
// the built-in group, and installing again updates the row with that identifier.
TEST_F(ExchangeFormatTest, BuiltinFilesReuseTheirFolderAndNeedAnIdentifier)
{
    // The built-in form gives the component code as a packed integer, where the sample import
    // gives text.
    QVariantMap a{{"identifier", "android_phone"}, {"name", "Phone, 640"}, {"folder", "Android"},
                  {"sortIndex", 2}, {"exportComponentSubtype", 0x6d706734}, {"exportComponentManufacturer", "tvlr"}};
    QVariantMap b{{"identifier", "android_tablet"}, {"name", "Tablet, 1280"}, {"folder", "Android"},
                  {"ffmpegArguments", "-i {INFILE} {OUTFILE}"}};
    // Both presets name the "Android" folder. The second install must reuse the folder row the
    // first one made.
    ASSERT_TRUE(installBuiltinPreset(a, context()).ok());
    Result<Preset*> rb = installBuiltinPreset(b, context());
    ASSERT_TRUE(rb.ok());
    // Folder rows carry the identifier "folder". Exactly one such row means both presets share it.
    EXPECT_EQ(count("Preset", "identifier == %@", {QStringLiteral("folder")}), 1);
    Preset* folder = rb.value()->parent();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name(), QStringLiteral("Android"));
    EXPECT_EQ(folder->parent(), m_builtinGroup);
    EXPECT_TRUE(rb.value()->isFFMPEGPreset());

    // Installing again updates the same row.
    a.insert("name", "Phone, 720");
    // Installing the same identifier again changes the name in place rather than adding a row.
    Result<Preset*> again = installBuiltinPreset(a, context());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->name(), QStringLiteral("Phone, 720"));
    // The sort index from the file is stored as an unsigned value, hence 2u.
    EXPECT_EQ(again.value()->sortIndex(), 2u);
    EXPECT_EQ(count("Preset", "identifier == %@", {QStringLiteral("android_phone")}), 1);

    QVariantMap noId = b;
    noId.remove("identifier");
    // Without an identifier, a built-in install fails with MissingIdentifier.
    Result<Preset*> r = installBuiltinPreset(noId, context());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, MissingIdentifier);
}

} // namespace
