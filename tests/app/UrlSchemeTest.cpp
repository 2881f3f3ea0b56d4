// "tavlora:" addresses: what the controller's handler does with each, through a recording interface over a
// seeded store (nothing changes before the user agrees, a link's row is shown in full and never replaces
// a row), how launch arguments are parted into files and addresses, and the program's desktop entry
// install with stand-ins for the desktop's tools.
#include "app/AppDelegate.h"
#include "app/LaunchArguments.h"
#include "app/ProgramDesktopEntry.h"
#include "app/UserInterface.h"
#include "model/CatalogueSeeder.h"
#include "model/Destination.h"
#include "model/ExchangeFormat.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "SeededController.h"
#include "StoredValues.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace tavlora;
using test::str;

namespace {

// Answers as the test sets it up and records, in order, what the user was shown.
class RecordingInterface : public UserInterface {
public:
    // An index into the question's buttons; with {"Reinstall", "Cancel"}, 1 cancels and 0
    // reinstalls.
    int questionAnswer = 1; // the cancelling button of a two-button question
    bool confirmAnswer = false;
    QList<AppDelegate::Question> questions;
    QList<ImportConfirmation> confirmations;
    QList<QPair<QString, QString>> alerts;
    // One entry per call in call order, so tests can compare the whole sequence a handler
    // produced.
    QStringList events;

    // The answer is given at once inside the call, so everything the handler does after the answer
    // has happened before handleOpenLocation returns.
    void askQuestion(const AppDelegate::Question& question, std::function<void(int)> answer) override
    {
        questions << question;
        events << QStringLiteral("question");
        answer(questionAnswer);
    }
    void confirmImport(const ImportConfirmation& confirmation, std::function<void(bool)> done) override
    {
        confirmations << confirmation;
        events << QStringLiteral("confirm");
        done(confirmAnswer);
    }
    void showAlert(const QString& message, const QString& informative) override
    {
        alerts.append({message, informative});
        events << QStringLiteral("alert");
    }
    // The row's name goes into the event, so a test can tell which row was selected.
    void selectPreset(Preset* p) override { events << QStringLiteral("select preset ") + p->name(); }
    void selectDestination(Destination* d) override { events << QStringLiteral("select destination ") + d->name(); }
    void showPresetsWindow() override { events << QStringLiteral("presets window"); }
    void showDestinationsWindow() override { events << QStringLiteral("destinations window"); }
};

using Snapshot = QMap<QString, QVariantMap>;

class UrlSchemeTest : public test::SeededController {
protected:
    RecordingInterface ui;

    // Launch is marked finished so addresses are handled at once. The save lets every test start
    // with hasChanges() false, which the tests check after a refusal.
    void setUpSeeded() override
    {
        d->catalogueSeeder().setupSearchTemplates();
        d->setApplicationHasFinishedLaunching(true);
        d->setUserInterface(&ui);
        ASSERT_TRUE(d->storeStack().save());
    }

    // Keyed by each row's URI, with its stored values and to-one relationships. Two equal
    // snapshots mean no Preset, Destination or SearchTemplate row was added, removed or changed.
    Snapshot snapshot()
    {
        Snapshot out;
        for (const char* entity : {"Preset", "Destination", "SearchTemplate"}) {
            auto rows = context()->executeFetchRequest(store::FetchRequest(QLatin1String(entity)));
            EXPECT_TRUE(rows.ok());
            for (store::ManagedObject* o : rows.value())
                out.insert(o->uriRepresentation().toString(), test::storedValues(o, test::Relationships::ToOne));
        }
        return out;
    }
    // Clears only what was recorded; the answers set up by a test stay as they are.
    void reset()
    {
        ui.questions.clear();
        ui.confirmations.clear();
        ui.alerts.clear();
        ui.events.clear();
    }
    // Exact-name matches among all rows of T, skipping null entries; used to count how many rows a
    // link made under a name.
    template <class T>
    QList<T*> rowsNamed(const QString& name)
    {
        QList<T*> out;
        for (T* row : T::fetchAllObjectsInContext(context()))
            if (row && row->name() == name)
                out << row;
        return out;
    }
};

// A minimal preset dictionary whose ffmpeg line keeps the {INFILE} and {OUTFILE} placeholders, so
// it passes the import checks.
QVariantMap ffmpegPreset(const QString& name)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("ffmpegArguments"), QStringLiteral("-i {INFILE} -vcodec libx264 -b:v 900k {OUTFILE}")}};
}

// exchangeUrl puts "?action=new&" first; this swaps that part for firstPart, e.g. "x=new" gives
// "...?x=new&preset=...". If the text is not found, the link is returned unchanged.
QString presetLink(const QVariantMap& dictionary, const QString& firstPart = QStringLiteral("action=new"))
{
    QString link = exchange::exchangeUrl(exchange::Kind::Preset, dictionary);
    link.replace(QStringLiteral("?action=new&"), QLatin1Char('?') + firstPart + QLatin1Char('&'));
    return link;
}

TEST_F(UrlSchemeTest, TheTemplateCommandAsksFirstAndReinstallsOnlyOnYes)
{
    const auto& defaults = CatalogueSeeder::defaultSearchTemplates();
    ASSERT_FALSE(defaults.isEmpty());
    const QString title = QString::fromUtf8(defaults.first().title);
    SearchTemplate* changed = d->storeStack().fetchSearchTemplateWithTitle(title);
    ASSERT_NE(changed, nullptr);
    // A default template given another URL, so reinstalling has something to put back and a
    // visible result.
    changed->setUrlString(QStringLiteral("https://example.org/changed?q=%@"));
    // A template the user made, which a reinstall has to leave alone.
    auto* own = context()->insertNewObject<SearchTemplate>(QStringLiteral("SearchTemplate"));
    own->setTitle(QStringLiteral("My own search"));
    own->setUrlString(QStringLiteral("https://example.org/mine?q=%@"));
    ASSERT_TRUE(d->storeStack().save());
    const Snapshot before = snapshot();

    // Cancel: asked, nothing changes.
    d->handleOpenLocation(QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates"));
    ASSERT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.questions.first().title, QStringLiteral("Reinstall the default subtitle search templates?"));
    EXPECT_FALSE(ui.questions.first().text.isEmpty());
    EXPECT_EQ(ui.questions.first().buttons, (QStringList{"Reinstall", "Cancel"}));
    // A cancelled question leaves every row as it was and nothing unsaved.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(context()->hasChanges());

    // Reinstall: the changed default is back, the user's own stays, and the store is saved.
    reset();
    ui.questionAnswer = 0;
    d->handleOpenLocation(QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates"));
    // Only the question, with no alert, shows that the reinstall succeeded.
    EXPECT_EQ(ui.events, QStringList{"question"});
    EXPECT_EQ(changed->urlString(), QString::fromUtf8(defaults.first().urlString));
    EXPECT_EQ(own->urlString(), QStringLiteral("https://example.org/mine?q=%@"));
    // No unsaved changes remain, which shows the reinstall was saved.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(UrlSchemeTest, AReinstallThatCannotBeSavedIsReported)
{
    // A changed template to put back, and a folder where the store file was: the file cannot be written
    // over it, whoever runs the test.
    const QString title = QString::fromUtf8(CatalogueSeeder::defaultSearchTemplates().first().title);
    d->storeStack().fetchSearchTemplateWithTitle(title)->setUrlString(QStringLiteral("https://example.org/changed?q=%@"));
    // A folder put at the store file's path makes the save fail whatever the file permissions are.
    const QString storeFile = d->storeStack().storePath();
    ASSERT_TRUE(QFile::remove(storeFile));
    ASSERT_TRUE(QDir().mkdir(storeFile));
    ui.questionAnswer = 0;
    d->handleOpenLocation(QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates"));
    EXPECT_EQ(ui.events, (QStringList{"question", "alert"}));
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(ui.alerts.first().first, QStringLiteral("The subtitle search templates could not be reinstalled"));
    // The alert's informative text names the store path that could not be written.
    EXPECT_TRUE(ui.alerts.first().second.contains(storeFile)) << str(ui.alerts.first().second);
}

TEST_F(UrlSchemeTest, AddressesThatCarryNothingAreIgnoredWithOneLineInTheLog)
{
    // A real list, so only the rest of the address makes these no links.
    const QString list = exchange::exchangeUrl(exchange::Kind::Preset, ffmpegPreset(QStringLiteral("x"))).section(QLatin1Char('='), 2);
    // One change each: text after the command, a trailing slash, no query, no list, action=edit,
    // an unknown or wrongly cased key, no '=' in the first part, another scheme, a raw '<', an
    // empty address.
    const char* const ignored[] = {
        "tavlora://installdefaultsubtitlesearchtemplatesX",
        "tavlora://installdefaultsubtitlesearchtemplates/",
        "tavlora://org.tavlora.Tavlora",
        "tavlora://org.tavlora.Tavlora?action=new",
        "tavlora://org.tavlora.Tavlora?action=edit&preset=LIST",
        "tavlora://org.tavlora.Tavlora?action=new&movie=LIST",
        "tavlora://org.tavlora.Tavlora?action=new&Preset=LIST",
        "tavlora://org.tavlora.Tavlora?new&preset=LIST",
        "https://example.org/?action=new&preset=LIST",
        "tavlora://org.tavlora.Tavlora?action=new&preset=<plist>", // no address: "<" is not allowed in one
        "",
    };
    const Snapshot before = snapshot();
    for (const char* address : ignored) {
        SCOPED_TRACE(address);
        const QString text = QString::fromUtf8(address).replace(QStringLiteral("LIST"), list);
        // A new log for each address, so the count of one line applies to that single call.
        test::MessageLog log;
        d->handleOpenLocation(text);
        // Neither a question, a confirmation nor an alert for any of these addresses.
        EXPECT_TRUE(ui.events.isEmpty()) << str(ui.events.join(", "));
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 1) << str(lines.join("\n"));
        EXPECT_TRUE(lines.first().contains(QStringLiteral("Ignored the address"))) << str(lines.first());
        // The log line may name the address but must never carry the list's contents.
        EXPECT_FALSE(lines.first().contains(QStringLiteral("ffmpegArguments"))) << "never the list itself";
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(UrlSchemeTest, APresetLinkIsShownInFullAndStoredOnlyOnYes)
{
    // With the "x=new" case this shows that the first part's value is checked but not its key,
    // while a first part without '=' is ignored.
    const struct {
        const char* road;
        QString firstPart;
        QVariantMap dictionary;
        QString expectedRow; // the stored row's name
    } cases[] = {
        {"action=new", QStringLiteral("action=new"), ffmpegPreset(QStringLiteral("Small H.264")), QStringLiteral("Small H.264")},
        {"the first name is not looked at", QStringLiteral("x=new"), ffmpegPreset(QStringLiteral("Other")), QStringLiteral("Other")},
        {"no name", QStringLiteral("action=new"),
         {{QStringLiteral("ffmpegArguments"), QStringLiteral("-i {INFILE} -vcodec libx264 {OUTFILE}")}},
         QStringLiteral("Imported Preset")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        const QString address = presetLink(c.dictionary, c.firstPart);

        // No: shown in full, nothing stored.
        reset();
        ui.confirmAnswer = false;
        const Snapshot before = snapshot();
        test::MessageLog log;
        d->handleOpenLocation(address);
        ASSERT_EQ(ui.confirmations.size(), 1);
        const UserInterface::ImportConfirmation& shown = ui.confirmations.first();
        EXPECT_TRUE(shown.isPreset);
        EXPECT_EQ(shown.origin, UserInterface::ImportConfirmation::Origin::Link);
        // The confirmation already shows the name the row will be stored under.
        EXPECT_EQ(shown.name, c.expectedRow) << "the name the row will get";
        EXPECT_TRUE(shown.summary.contains(c.dictionary.value(QStringLiteral("ffmpegArguments")).toString()))
            << str(shown.summary);
        EXPECT_EQ(ui.events, QStringList{"confirm"});
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(context()->hasChanges());
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 1) << str(lines.join("\n"));
        // One log line per link, naming the address's start and the kind, but not the list.
        EXPECT_TRUE(lines.first().contains(QStringLiteral("Opening the address \"tavlora://org.tavlora.Tavlora?"))) << str(lines.first());
        EXPECT_TRUE(lines.first().contains(QStringLiteral("(preset)"))) << str(lines.first());
        EXPECT_FALSE(lines.first().contains(QStringLiteral("plist"))) << "never the list itself: " << str(lines.first());

        // Yes: a user row under "custom", the presets window shown, the row selected in it.
        reset();
        ui.confirmAnswer = true;
        d->handleOpenLocation(address);
        // On yes, the confirmation comes first, then the presets window, then the new row is
        // selected in it.
        EXPECT_EQ(ui.events, (QStringList{"confirm", "presets window", "select preset " + c.expectedRow}));
        const QList<Preset*> made = rowsNamed<Preset>(c.expectedRow);
        ASSERT_EQ(made.size(), 1);
        EXPECT_FALSE(made.first()->isBuiltin());
        EXPECT_EQ(made.first()->parent(), Preset::customGroup(context()));
        // Saving here matters: without it the next case's refusal would find unsaved changes left
        // over from this one.
        ASSERT_TRUE(d->storeStack().save());
    }
}

TEST_F(UrlSchemeTest, ALinkNeverReplacesABuiltInPreset)
{
    auto* builtin = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QStringLiteral("apple_720p")));
    ASSERT_NE(builtin, nullptr);
    ASSERT_TRUE(builtin->isBuiltin());
    const QVariantMap builtinValues = test::storedValues(builtin, test::Relationships::ToOne);
    // The link claims to be the built-in row: its identifier, uuid, name and flag, with other settings.
    QVariantMap claim = exchange::presetDictionaryForExport(*builtin);
    claim.insert(QStringLiteral("identifier"), builtin->identifier());
    claim.insert(QStringLiteral("uuid"), builtin->uuid());
    claim.insert(QStringLiteral("builtin"), true);
    claim.insert(QStringLiteral("desc"), QStringLiteral("Taken over"));
    ui.confirmAnswer = true;
    d->handleOpenLocation(exchange::exchangeUrl(exchange::Kind::Preset, claim));
    ASSERT_EQ(ui.confirmations.size(), 1) << str(ui.events.join(", "));

    // The built-in row keeps every stored value and relationship.
    EXPECT_EQ(test::storedValues(builtin, test::Relationships::ToOne), builtinValues);
    // The name is taken by the built-in row, so the link's row gets " 2" added.
    const QList<Preset*> named = rowsNamed<Preset>(builtin->name() + QStringLiteral(" 2"));
    ASSERT_EQ(named.size(), 1);
    Preset* made = named.first();
    EXPECT_NE(made, builtin);
    EXPECT_FALSE(made->isBuiltin());
    EXPECT_NE(made->uuid(), builtin->uuid());
    // A new uuid and identifier, so the new row can never be mistaken for the built-in one.
    EXPECT_NE(made->identifier(), builtin->identifier());
    EXPECT_EQ(made->parent(), Preset::customGroup(context()));
}

TEST_F(UrlSchemeTest, ADestinationLinkOpenedTwiceMakesTwoRows)
{
    const QVariantMap nas{{QStringLiteral("name"), QStringLiteral("NAS")},
                          {QStringLiteral("initialDirectory"), QStringLiteral("/srv/movies")}};
    const QString address = exchange::exchangeUrl(exchange::Kind::Destination, nas);
    ui.confirmAnswer = true;
    d->handleOpenLocation(address);
    d->handleOpenLocation(address);
    // The second confirmation, window and selection use "NAS 2", since "NAS" exists after the
    // first link.
    EXPECT_EQ(ui.events, (QStringList{"confirm", "destinations window", "select destination NAS", "confirm",
                                      "destinations window", "select destination NAS 2"}));
    ASSERT_EQ(ui.confirmations.size(), 2);
    EXPECT_EQ(ui.confirmations.at(0).name, QStringLiteral("NAS"));
    EXPECT_EQ(ui.confirmations.at(1).name, QStringLiteral("NAS 2")) << "asked about under the name it will get";
    EXPECT_FALSE(ui.confirmations.first().isPreset);
    EXPECT_TRUE(ui.confirmations.first().summary.contains(QStringLiteral("/srv/movies")));
    EXPECT_EQ(rowsNamed<Destination>(QStringLiteral("NAS")).size(), 1);
    EXPECT_EQ(rowsNamed<Destination>(QStringLiteral("NAS 2")).size(), 1);
}

TEST_F(UrlSchemeTest, LinksThatCannotBeReadOrFailTheChecksAreReportedAndStoreNothing)
{
    const QString prefix = QStringLiteral("tavlora://org.tavlora.Tavlora?action=new&");
    // The list written with its "&" left as it is: the query split cuts it there.
    const QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>name</key>"
                             "<string>Salt &amp; Pepper</string></dict></plist>";
    // '&' and ';' are left unencoded, so "&amp;" reaches the address as it is and the query split
    // ends the list before "Pepper".
    QString cut = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(plist), "&;"));
    ASSERT_TRUE(cut.contains(QStringLiteral("&amp;")));
    const struct {
        const char* road;
        QString address;
        const char* title;
        QString mentions; // in the alert's text
    } cases[] = {
        {"an ampersand cuts the list", prefix + QStringLiteral("preset=") + cut, "Import Preset Failed", QString()},
        {"no property list", prefix + QStringLiteral("destination=just%20text"), "Import Destination Failed", QString()},
        {"an unsafe ffmpeg line", presetLink({{QStringLiteral("name"), QStringLiteral("x")},
                                              {QStringLiteral("ffmpegArguments"),
                                               QStringLiteral("-i {INFILE} {OUTFILE} /home/user/.profile")}}),
         "Import Preset Failed", QStringLiteral("ffmpeg")},
        {"an unknown key", presetLink({{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("shellHook"), 1}}),
         "Import Preset Failed", QStringLiteral("shellHook")},
        {"a relative folder", exchange::exchangeUrl(exchange::Kind::Destination,
                                                    {{QStringLiteral("name"), QStringLiteral("x")},
                                                     {QStringLiteral("initialDirectory"), QStringLiteral("../etc")}}),
         "Import Destination Failed", QStringLiteral("../etc")},
        {"larger than an exchange file", prefix + QStringLiteral("preset=") + QString(exchange::kMaxFileSize, QLatin1Char('a')),
         "Import Preset Failed", QString::number(exchange::kMaxFileSize)},
    };
    // Yes is set, so an alert alone shows that the checks stopped each link before the
    // confirmation.
    ui.confirmAnswer = true;
    const Snapshot before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        reset();
        d->handleOpenLocation(c.address);
        // For every case the only thing shown is one alert, and the store stays as it was.
        EXPECT_EQ(ui.events, QStringList{"alert"});
        ASSERT_EQ(ui.alerts.size(), 1);
        EXPECT_EQ(ui.alerts.first().first, QString::fromUtf8(c.title));
        EXPECT_FALSE(ui.alerts.first().second.isEmpty());
        if (!c.mentions.isEmpty()) {
            EXPECT_TRUE(ui.alerts.first().second.contains(c.mentions)) << str(ui.alerts.first().second);
        }
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(context()->hasChanges());
    }
    // A cut list is reported in the reader's own words.
    reset();
    d->handleOpenLocation(prefix + QStringLiteral("preset=") + cut);
    // The same address read directly gives the error the alert must repeat word for word.
    const Result<exchange::ExchangeLink> read = exchange::readExchangeUrl(prefix + QStringLiteral("preset=") + cut);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, exchange::NotAPropertyList);
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(ui.alerts.first().second, read.error().message);
}

TEST_F(UrlSchemeTest, AnAddressThatComesDuringTheLaunchWaitsForIt)
{
    // Before launch finishes the address is held: nothing is shown while the event loop runs.
    d->setApplicationHasFinishedLaunching(false);
    ui.confirmAnswer = true;
    d->handleOpenLocation(presetLink(ffmpegPreset(QStringLiteral("Early"))));
    test::spin(100);
    EXPECT_TRUE(ui.events.isEmpty());
    d->setApplicationHasFinishedLaunching(true);
    // Once launch is marked finished, the held link goes through the full yes path: confirm,
    // presets window, select preset.
    EXPECT_TRUE(test::waitUntil([&] { return ui.events.size() == 3; }));
    EXPECT_EQ(rowsNamed<Preset>(QStringLiteral("Early")).size(), 1);
}

TEST(LaunchArgumentsTest, FileUrisBecomePathsAndAddressesStayAsTheyAre)
{
    // An empty opened value means the argument is dropped; address tells whether isAddress holds.
    const struct {
        const char* argument;
        const char* opened; // empty: left out
        // From the cases: file URIs with no host or "localhost" are decoded into paths, in any
        // case of the scheme; another host, or "file:" alone, is dropped. Only "tavlora:" in any
        // case is an address, kept as given.
        bool address;
    } cases[] = {
        {"/movies/a.mov", "/movies/a.mov", false},
        {"relative.mov", "relative.mov", false},
        {"file:///movies/a%20b%25.mov", "/movies/a b%.mov", false},
        {"file://localhost/movies/c.mov", "/movies/c.mov", false},
        {"FILE:///movies/d.mov", "/movies/d.mov", false},
        {"file://otherhost/movies/e.mov", "", false},
        {"file:", "", false},
        {"tavlora://installdefaultsubtitlesearchtemplates", "tavlora://installdefaultsubtitlesearchtemplates", true},
        {"TAVLORA://x?action=new&preset=%3C", "TAVLORA://x?action=new&preset=%3C", true},
        {"tavlora:x", "tavlora:x", true},
        {"tavloraX://y", "tavloraX://y", false},
        {"./tavlora:x", "./tavlora:x", false},
    };
    QStringList all;
    arguments::OpenRequests expected;
    for (const auto& c : cases) {
        const QString argument = QString::fromUtf8(c.argument);
        EXPECT_EQ(arguments::fromLaunchArgument(argument), QString::fromUtf8(c.opened)) << c.argument;
        EXPECT_EQ(arguments::isAddress(argument), c.address) << c.argument;
        all << argument;
        // Non-empty results are sorted into addresses or files in argument order, which
        // openRequests must match.
        if (*c.opened)
            (c.address ? expected.addresses : expected.files) << QString::fromUtf8(c.opened);
    }
    const arguments::OpenRequests requests = arguments::openRequests(all);
    EXPECT_EQ(requests.files, expected.files);
    EXPECT_EQ(requests.addresses, expected.addresses);
}

TEST(ProgramDesktopEntryTest, InstallWritesTheEntryAndMakesItTheSchemesHandler)
{
    test::IsolatedHome home;
    // The script appends each of its arguments on its own line to tools.log, so the file records
    // what both tools were given, in order.
    const QByteArray recordedScript = QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '")
                                      + QFile::encodeName(home.path()) + "/tools.log'\n";
    test::StandInProgram update(QStringLiteral("update-desktop-database"), recordedScript);
    test::StandInProgram xdgMime(QStringLiteral("xdg-mime"), recordedScript);
    ASSERT_TRUE(update.isValid() && xdgMime.isValid());

    const Result<QString> installed = installProgramDesktopEntry(QStringLiteral("/opt/Tavlora Test/bin/tavlora"));
    ASSERT_TRUE(installed.ok()) << str(installed.error().message);
    const QString folder = home.path() + QStringLiteral("/.local/share/applications");
    EXPECT_EQ(installed.value(), folder + QStringLiteral("/tavlora.desktop"));
    const QString text = QString::fromUtf8(test::fileBytes(installed.value()));
    // The path is quoted because it holds a space, and %U follows it.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Tavlora Test/bin/tavlora\" %U\n"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/tavlora;video/mp4;"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Tavlora\n"))) << str(text);
    // The tools' arguments, one a line: the folder for the cache, then the handler for the scheme.
    EXPECT_EQ(QString::fromUtf8(test::fileBytes(home.path() + QStringLiteral("/tools.log"))),
              folder + QStringLiteral("\ndefault\ntavlora.desktop\nx-scheme-handler/tavlora\n"));
}

// "--install-desktop-entry [folder]": any folder gets its handler cache refreshed, and only the user's own
// applications folder is made the handler of "tavlora:" links (a prefix's entry leaves that to the user).
TEST(ProgramDesktopEntryTest, TheCommandWritesIntoTheFolderItIsGiven)
{
    test::IsolatedHome home;
    const QString log = home.path() + QStringLiteral("/tools.log");
    const QByteArray recordedScript = QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '") + QFile::encodeName(log) + "'\n";
    test::StandInProgram update(QStringLiteral("update-desktop-database"), recordedScript);
    test::StandInProgram xdgMime(QStringLiteral("xdg-mime"), recordedScript);
    ASSERT_TRUE(update.isValid() && xdgMime.isValid());
    const QString userFolder = home.path() + QStringLiteral("/.local/share/applications");
    const QString prefixFolder = home.path() + QStringLiteral("/prefix/share/applications");
    const QString handler = QStringLiteral("default\ntavlora.desktop\nx-scheme-handler/tavlora\n");
    const struct {
        const char* road;
        QStringList args;
        QString folder; // where the entry goes
        bool madeHandler;
    } cases[] = {
        {"no folder: the user's", {}, userFolder, true},
        {"the user's, spelled otherwise", {home.path() + QStringLiteral("/.local/share/../share/applications/")}, userFolder, true},
        {"a prefix's", {prefixFolder}, prefixFolder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        // Removing any entry and log left by an earlier case keeps each case's checks to its own
        // run.
        for (const QString& folder : {userFolder, prefixFolder})
            QFile::remove(folder + QStringLiteral("/tavlora.desktop"));
        QFile::remove(log);
        // 0 is the exit status for a completed install.
        EXPECT_EQ(installDesktopEntryCommand(QStringLiteral("/opt/tavlora/bin/tavlora"), c.args), 0);
        for (const QString& folder : {userFolder, prefixFolder})
            EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/tavlora.desktop")), folder == c.folder) << str(folder);
        EXPECT_EQ(QString::fromUtf8(test::fileBytes(log)),
                  c.args.value(0, userFolder) + QLatin1Char('\n') + (c.madeHandler ? handler : QString()));
    }

    // Arguments it does not take: nothing written, no tool run.
    const QList<QStringList> wrong = {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("--prefix")}, {QString()}};
    for (const QStringList& args : wrong) {
        SCOPED_TRACE(str(args.join(QLatin1Char(' '))));
        QFile::remove(userFolder + QStringLiteral("/tavlora.desktop"));
        QFile::remove(log);
        EXPECT_EQ(installDesktopEntryCommand(QStringLiteral("/opt/tavlora/bin/tavlora"), args), 2);
        EXPECT_FALSE(QFileInfo::exists(userFolder + QStringLiteral("/tavlora.desktop")));
        EXPECT_FALSE(QFileInfo::exists(log));
    }
}

TEST(ProgramDesktopEntryTest, MissingToolsAreWarningsAndTheEntryIsStillInstalled)
{
    test::IsolatedHome home;
    QTemporaryDir noTools;
    ASSERT_TRUE(noTools.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    // A PATH holding only an empty folder, so neither tool can be found.
    qputenv("PATH", QFile::encodeName(noTools.path()));
    QStringList warnings;
    const Result<QString> installed = installProgramDesktopEntry(QStringLiteral("/usr/bin/tavlora"), {}, &warnings);
    const int status = installDesktopEntryCommand(QStringLiteral("/usr/bin/tavlora"), {});
    // PATH is restored before any ASSERT, which would return early and leave it changed for later
    // tests.
    qputenv("PATH", savedPath);

    ASSERT_TRUE(installed.ok()) << str(installed.error().message);
    EXPECT_TRUE(QFileInfo::exists(installed.value()));
    EXPECT_EQ(status, 0);
    // One warning per missing tool, in order: each names the tool and the package it comes from.
    ASSERT_EQ(warnings.size(), 2) << str(warnings.join(QLatin1Char('\n')));
    EXPECT_TRUE(warnings.at(0).contains(QStringLiteral("update-desktop-database"))) << str(warnings.at(0));
    EXPECT_TRUE(warnings.at(0).contains(QStringLiteral("desktop-file-utils"))) << str(warnings.at(0));
    EXPECT_TRUE(warnings.at(1).contains(QStringLiteral("xdg-mime"))) << str(warnings.at(1));
    EXPECT_TRUE(warnings.at(1).contains(QStringLiteral("xdg-utils"))) << str(warnings.at(1));
}

TEST(ProgramDesktopEntryTest, AFailingToolIsReported)
{
    test::IsolatedHome home;
    test::StandInProgram update(QStringLiteral("update-desktop-database"), "#!/bin/sh\nexit 0\n");
    // xdg-mime writes to stderr and exits 4; update-desktop-database succeeds.
    test::StandInProgram xdgMime(QStringLiteral("xdg-mime"), "#!/bin/sh\necho 'no mimeapps.list for you' >&2\nexit 4\n");
    ASSERT_TRUE(update.isValid() && xdgMime.isValid());
    const Result<QString> installed = installProgramDesktopEntry(QStringLiteral("/usr/bin/tavlora"));
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().message.contains(QStringLiteral("xdg-mime"))) << str(installed.error().message);
    // The error names the tool that failed and repeats its stderr.
    EXPECT_TRUE(installed.error().message.contains(QStringLiteral("no mimeapps.list for you"))) << str(installed.error().message);
}

} // namespace
