// The scripting interface of the controller, published on a private bus and called from outside by gdbus
// (and dbus-send, busctl, qdbus where installed) while the test's event loop serves it: the lists and their
// elements, a movie added and found again, preset, destination and queue set by script, hostile calls
// refused without a change, and the introspection data matching what the object really answers.
#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "app/ScriptingInterface.h"
#include "app/UserInterface.h"
#include "model/CatalogueSeeder.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/SeparatorRow.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "BusClient.h"
#include "ImportedItem.h"
#include "SeededController.h"
#include "TestDestinations.h"
#include "TestSupport.h"

#include <QDBusMetaType>
#include <QFile>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <iostream>
#include <set>
#include <type_traits>
#include <unistd.h>
#include <vector>

using namespace tavlora;
using test::str;

namespace {

// Lists the items in an order of its own, holds the Option key down all the while and records the items
// it is told to make the sole selection.
class OptionKeyHeld : public UserInterface {
public:
    // The order arrangedMediaItems hands back, set by a test to differ from the store's order, so
    // a script answer that followed the window's order instead of the stored one would show.
    QList<MediaItem*> listed;
    // Every item passed to selectOnlyMediaItem is appended here; a list still empty after a script
    // call shows the call left the window's selection alone.
    QList<MediaItem*> selected;
    // Always reports the key as held, so any code the script calls that branches on the Option key
    // takes its key-held path; the tests then check that only the named item changed.
    bool optionKeyDown() override { return true; }
    QList<MediaItem*> arrangedMediaItems() override { return listed; }
    void selectOnlyMediaItem(MediaItem* item) override { selected << item; }
};

// Builds on the seeded controller: a private bus, the scripting object published on it, and
// helpers that call it from outside through command-line clients while the test's event loop
// answers.
class ScriptingOnBus : public test::SeededController {
protected:
    // Its address goes to every client and to the connection, so no call reaches the user's own
    // session bus.
    test::PrivateBus bus;
    OptionKeyHeld optionHeld; // installed by the tests that need it
    QList<QUrl> feedsLoaded;  // the podcast feeds items asked for, where a test records them
    // Owned here and reset in TearDown before the named connection is dropped, so the object goes
    // away while its connection still exists.
    std::unique_ptr<ScriptingInterface> scripting;
    // Only a placeholder until setUpSeeded replaces it with the connection to the private bus.
    QDBusConnection connection{QString()};
    // One name for both connectToBus and disconnectFromBus, so TearDown drops exactly the
    // connection SetUp made.
    const QString kConnectionName = QStringLiteral("tavlora-scripting-app");

    // Both checks run before the seeded setup, so a test that is skipped builds no controller and
    // no store.
    void SetUp() override
    {
        // A false return means no bus is running; SetUp returns before anything else is built.
        if (!bus.startOrSkip())
            return;
        // Every call the tests make goes through gdbus, so without it there is nothing to test.
        if (test::gdbusProgram().isEmpty())
            GTEST_SKIP() << test::kGdbusMissing;
        SeededController::SetUp();
    }
    void setUpSeeded() override
    {
        // Marked as launched before publishing, so calls arriving over the bus meet the controller
        // in its running state.
        d->setApplicationHasFinishedLaunching(true);
        d->movieImporter(); // what media items need of the running program

        // A named connection to the private bus address; the assertion stops the setup if the bus
        // refused it.
        connection = QDBusConnection::connectToBus(bus.address(), kConnectionName);
        ASSERT_TRUE(connection.isConnected());
        // The interface works on the controller it is given; a false return from publish fails the
        // setup, so no test runs against an unpublished object.
        scripting = std::make_unique<ScriptingInterface>(*d);
        ASSERT_TRUE(scripting->publish(connection));
    }
    void TearDown() override
    {
        // The scripting object goes first, then its connection, then the controller it refers to.
        scripting.reset();
        QDBusConnection::disconnectFromBus(kConnectionName);
        SeededController::TearDown();
    }

    StoreStack& stack() { return d->storeStack(); }

    // Builds the full member name from the interface name, a dot and the method, so "AddMediaItem"
    // becomes the interface name followed by ".AddMediaItem", and runs gdbus against the private
    // bus.
    test::BusReply call(const char* method, const QStringList& args = {})
    {
        return test::gdbusCall(bus.address(), kScriptingServiceName, kScriptingObjectPath,
                               kScriptingInterfaceName + QLatin1Char('.') + QLatin1String(method), args);
    }
    // The answer of a call that must succeed.
    QVariant answer(const char* method, const QStringList& args = {})
    {
        // Failures here are recorded with EXPECT rather than ASSERT, so the caller still gets a
        // value and its own checks still report.
        const test::BusReply r = call(method, args);
        EXPECT_TRUE(r.ok()) << method << ": " << str(r.err);
        bool parsed = false;
        // The printed reply must parse as GVariant text before replyValue turns it into a
        // QVariant; output that does not parse fails here, not in a later comparison.
        test::GVariantText::parse(r.out.trimmed(), &parsed);
        EXPECT_TRUE(parsed) << str(r.out);
        return test::replyValue(r);
    }
    // dbus-send takes each argument's type from the caller ("int32:7", "string:..."), so it can
    // send signatures the interface does not have, which gdbus is not used for here.
    test::BusReply dbusSend(const QStringList& args)
    {
        // --print-reply makes dbus-send wait for the answer and print it, so errors come back like
        // gdbus's; the caller's arguments follow the object path.
        return test::runWhileServing(QStandardPaths::findExecutable(QStringLiteral("dbus-send")),
                                     QStringList{QStringLiteral("--bus=") + bus.address(), QStringLiteral("--print-reply"),
                                                 QStringLiteral("--dest=") + kScriptingServiceName, kScriptingObjectPath}
                                         + args);
    }
    // One key of each element map, "uuid" unless told otherwise; an element lacking the key gives
    // an empty string rather than a failure, so the list comparison shows it.
    QStringList ids(const QVariantList& elements, const char* key = "uuid")
    {
        QStringList out;
        for (const QVariant& e : elements)
            out << e.toMap().value(QLatin1String(key)).toString();
        return out;
    }
    // T picks the fetch: Preset fetches a preset by identifier, any other T a destination.
    template <class T>
    T* row(const char* identifier)
    {
        store::ManagedObject* o = std::is_same_v<T, Preset> ? stack().fetchPresetWithIdentifier(QLatin1String(identifier))
                                                            : stack().fetchDestinationWithIdentifier(QLatin1String(identifier));
        // Null when no row has the identifier or the row is not a T, which the callers' ASSERT_NE
        // checks catch.
        return dynamic_cast<T*>(o);
    }
    // A short movie imported as the program imports files.
    MediaItem* importClip(const QString& name)
    {
        // A one-second 160x120 clip at frame rate 10 is written into the fixture's folder, then
        // imported through the program's own import path.
        const QString path = root.filePath(name);
        EXPECT_TRUE(test::makeClip(path, 1.0, true, true, QStringLiteral("160x120"), QStringLiteral("10")));
        return test::importedItem(*d, path);
    }
    int count(const char* entity)
    {
        // A failed fetch counts as -1, which never equals a real count, so it cannot pass for
        // "nothing changed".
        return context()->countForFetchRequest(store::FetchRequest(QLatin1String(entity))).valueOr(-1);
    }
};

} // namespace

// Each list must give the window's rows in the window's order without the separator and with an
// exact key set; single elements, unmatched lookups and the Version property follow.
TEST_F(ScriptingOnBus, ListsFollowTheWindowsAndElementsAreFoundByTheirIds)
{
    // A server destination of the user's, with a password no script may read.
    auto* custom = row<Destination>("custom");
    ASSERT_NE(custom, nullptr);
    // The password passed here is searched for in the raw replies below.
    Destination* server = test::testServerDestination(stack(), QStringLiteral("FTP"), 2121, QStringLiteral("anna"),
                                                      QStringLiteral("s3cret-word"), QStringLiteral("/upload"));
    // Put under the user's group, so it is a user row whose builtin field must read false.
    server->setParent(custom);
    // Saved before any call, so the new row is stored like the user's own rows when the lists are
    // read.
    ASSERT_TRUE(stack().save());

    // Each row names the method, the entity it lists, the sort order the window uses and the exact
    // keys every element must carry.
    const struct {
        const char* method;
        const char* entity;
        store::SortDescriptors order;
        std::set<QString> keys;
    } lists[] = {
        {"Presets", "Preset", StoreStack::sortDescriptorsPreset(), {"uuid", "name", "identifier", "builtin", "summary"}},
        {"Destinations", "Destination", StoreStack::sortDescriptorsDestination(),
         {"uuid", "name", "identifier", "builtin", "connectionType", "folder"}},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.method);
        // The raw text is searched for the password's prefix, so even a partial copy of it in any
        // element fails.
        const test::BusReply raw = call(list.method);
        EXPECT_FALSE(raw.out.contains(QStringLiteral("s3cret"))) << "no password leaves the program";
        const QVariantList elements = answer(list.method).toList();
        // The windows' rows in the windows' order, less the separator.
        QStringList expected;
        bool sawSeparator = false;
        // Fetched with the same sort descriptors as the window, so the comparison below checks
        // order, not only membership.
        const auto rows = context()->executeFetchRequest(store::FetchRequest(QLatin1String(list.entity), {}, list.order));
        ASSERT_TRUE(rows.ok());
        for (store::ManagedObject* o : rows.value()) {
            if (isSeparatorRow(o))
                sawSeparator = true;
            else
                expected << o->stringValue(QStringLiteral("uuid"));
        }
        // Proves the leaving-out was really exercised: a catalogue with no separator would pass
        // the comparison trivially.
        EXPECT_TRUE(sawSeparator) << "the catalogue has a separator to leave out";
        EXPECT_EQ(ids(elements), expected);
        for (const QVariant& e : elements) {
            const QStringList keys = e.toMap().keys();
            // The key set must match exactly: an extra key, such as one holding the password,
            // fails as much as a missing one.
            EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()), list.keys);
        }
    }

    // One element by uuid: the same dictionary the list has.
    Preset* apple = row<Preset>("apple_720p");
    ASSERT_NE(apple, nullptr);
    const QVariantMap preset = answer("Preset", {apple->uuid()}).toMap();
    EXPECT_EQ(str(preset.value("name").toString()), str(apple->name()));
    EXPECT_EQ(str(preset.value("identifier").toString()), "apple_720p");
    // Compared as a QVariant bool, so a string "true" would not pass.
    EXPECT_EQ(preset.value("builtin"), QVariant(true));
    // The summary is optional on a preset; this one must have it for the summary comparison to
    // mean anything.
    ASSERT_TRUE(apple->presetSummary().has_value());
    EXPECT_EQ(str(preset.value("summary").toString()), str(*apple->presetSummary()));

    const QVariantMap destination = answer("Destination", {server->uuid()}).toMap();
    // "Test FTP" is the name the helper gives a server destination made with the "FTP" type.
    EXPECT_EQ(str(destination.value("name").toString()), "Test FTP");
    EXPECT_EQ(str(destination.value("connectionType").toString()), "FTP");
    EXPECT_EQ(str(destination.value("folder").toString()), "/upload");
    // A row under the user's group is not built in.
    EXPECT_EQ(destination.value("builtin"), QVariant(false));

    // What matches nothing is the empty dictionary, not an error.
    auto* separator = dynamic_cast<Preset*>(
        context()->executeFetchRequest(store::FetchRequest(QStringLiteral("Preset"),
                                                           store::Predicate::withFormat("identifier == %@", {"z_separator"})))
            .value()
            .value(0));
    ASSERT_NE(separator, nullptr);
    // Lookups that must each give an empty dictionary: an unknown uuid, the empty string, the
    // separator (hidden by id as in the lists), a preset's uuid asked of destinations, a preset's
    // id and URI asked of media items, and text that is no URI.
    const struct {
        const char* method;
        QString id;
    } nothing[] = {
        {"Preset", QStringLiteral("0B1D0000-0000-0000-0000-000000000000")},
        {"Preset", QString()},
        {"Preset", separator->uuid()},
        {"Destination", apple->uuid()}, // a preset's uuid names no destination
        {"MediaItem", apple->uniqueID()},
        {"MediaItem", apple->uriRepresentation().toString()},
        {"MediaItem", QStringLiteral("no uri at all")},
    };
    for (const auto& n : nothing) {
        SCOPED_TRACE(std::string(n.method) + " " + str(n.id));
        const QVariant v = answer(n.method, {n.id});
        // The type is checked as well as the emptiness, so an empty string or an error converted
        // to nothing would not pass.
        EXPECT_EQ(v.typeId(), QMetaType::QVariantMap);
        EXPECT_TRUE(v.toMap().isEmpty());
    }

    // The version property: the empty string.
    const test::BusReply version = test::gdbusCall(
        bus.address(), kScriptingServiceName, kScriptingObjectPath, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
        {kScriptingInterfaceName, QStringLiteral("Version")});
    ASSERT_TRUE(version.ok()) << str(version.err);
    // gdbus prints the Get reply as a one-element tuple holding a variant, here a variant holding
    // the empty string.
    EXPECT_EQ(str(version.out.trimmed()), "(<''>,)");
}

TEST_F(ScriptingOnBus, AddMediaItemImportsTheMovieAndLogsTheCommand)
{
    const QString clip = root.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(test::makeClip(clip, 1.0, true, true, QStringLiteral("160x120"), QStringLiteral("10")));
    // Before any import the file names no item, and the answer is the empty string, not an error.
    EXPECT_EQ(str(answer("MediaItemForFile", {clip}).toString()), "");

    // Started before the call, so both log lines the command writes are captured.
    test::MessageLog log;
    const test::BusReply added = call("AddMediaItem", {clip});
    ASSERT_TRUE(added.ok()) << str(added.err);
    // AddMediaItem answers nothing; gdbus prints an empty reply as "()".
    EXPECT_EQ(str(added.out.trimmed()), "()");
    QString uri;
    // The import finishes after the reply, so the test polls MediaItemForFile for up to 60000 ms;
    // the assignment inside the lambda keeps the last URI for the checks below.
    ASSERT_TRUE(test::waitUntil([&] { return !(uri = answer("MediaItemForFile", {clip}).toString()).isEmpty(); }, 60000));

    // The command's two log lines, before and after the hand-over, the second with the path.
    const QStringList lines = log.lines();
    // The line number is matched by \d+, so only the file, the procedure and the text are pinned.
    const qsizetype begins = lines.indexOf(QRegularExpression(
        "^other: SLOG: File=ScriptingInterface\\.cpp line=\\d+ proc=AddMediaItem AddMediaItemCommand "
        "performDefaultImplementation$"));
    // The path is escaped because it holds regular expression characters such as the dot of
    // ".mp4".
    const qsizetype parameter = lines.indexOf(QRegularExpression(
        "^other: SLOG: File=ScriptingInterface\\.cpp line=\\d+ proc=AddMediaItem The direct parameter is: '"
        + QRegularExpression::escape(clip) + "'$"));
    EXPECT_GE(begins, 0) << str(lines.join('\n'));
    // The line with the path must come after the opening line, not merely exist.
    EXPECT_GT(parameter, begins) << str(lines.join('\n'));

    // The URI the script got resolves to a live item in the controller's context.
    auto* item = context()->liveObjectWithURI<MediaItem>(QUrl(uri));
    ASSERT_NE(item, nullptr);
    const QVariantMap element = answer("MediaItem", {uri}).toMap();
    EXPECT_EQ(str(element.value("id").toString()), str(uri));
    EXPECT_EQ(str(element.value("uuid").toString()), str(item->uuid()));
    EXPECT_EQ(str(element.value("infile").toString()), str(clip));
    EXPECT_EQ(str(element.value("outfile").toString()), str(item->outfile()));
    EXPECT_EQ(element.value("width").toInt(), 160);
    EXPECT_EQ(element.value("height").toInt(), 120);
    // The clip was made one second long; 0.1 s of slack allows for the container's rounding.
    EXPECT_NEAR(element.value("durationInSeconds").toDouble(), 1.0, 0.1);
    // A newly imported item carries the built-in preset and destination fetched here by
    // identifier.
    EXPECT_EQ(str(element.value("preset").toString()), str(row<Preset>("apple_720p")->uuid()));
    EXPECT_EQ(str(element.value("destination").toString()), str(row<Destination>("moviesfolder")->uuid()));
    EXPECT_EQ(element.value("isInQueue"), QVariant(false));
    // MediaItems elements are keyed by "id" here, the URI, not by uuid.
    EXPECT_EQ(ids(answer("MediaItems").toList(), "id"), QStringList{uri});

    // The same file again: the newest item is the one the file names now.
    ASSERT_TRUE(call("AddMediaItem", {clip}).ok());
    QString second;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (second = answer("MediaItemForFile", {clip}).toString()) != uri; }, 60000));
    // Both items stay, in the order they were added; the file now names the newer one.
    EXPECT_EQ(ids(answer("MediaItems").toList(), "id"), (QStringList{uri, second}));

    // A subtitle file is no movie: it is refused and nothing is added.
    const QString srt = root.filePath(QStringLiteral("clip.srt"));
    // One minimal subtitle cue, enough for the file to be recognised as subtitles.
    ASSERT_TRUE(test::writeFileBytes(srt, "1\n00:00:00,000 --> 00:00:00,500\nHello\n"));
    const test::BusReply subtitles = call("AddMediaItem", {srt});
    EXPECT_EQ(str(subtitles.errorName()), "org.tavlora.Tavlora.Error.InvalidArgument") << str(subtitles.err);
    EXPECT_TRUE(subtitles.err.contains(QStringLiteral("is a subtitle file, not a movie to import"))) << str(subtitles.err);
    // Five turns of the event loop give any import the call might have started time to show up in
    // the checks below.
    test::turnEventLoop(5);
    // No movie was opened, so nothing was started and then dropped.
    EXPECT_EQ(d->movieImporter().openMovieCount(), 0);
    EXPECT_EQ(str(answer("MediaItemForFile", {srt}).toString()), "");
    EXPECT_EQ(count("MediaItem"), 2);

    // A deleted item is no longer there for scripts.
    item->deleteItem();
    EXPECT_TRUE(answer("MediaItem", {uri}).toMap().isEmpty());
    EXPECT_EQ(ids(answer("MediaItems").toList(), "id"), QStringList{second});
}

TEST_F(ScriptingOnBus, PresetAndDestinationAreSetByUuidOrNameAndTheItemQueued)
{
    // Two items, so every change can be checked to touch only the one the script names.
    MediaItem* item = importClip(QStringLiteral("movie.mp4"));
    MediaItem* other = importClip(QStringLiteral("other.mp4"));
    ASSERT_TRUE(item && other);
    const QString uri = item->uniqueID();
    // The window lists the other item first, and the Option key is down: a script's choice is still for
    // the one item it names, and the window's selection is left alone.
    optionHeld.listed = {other, item};
    // With this interface installed, the window lists the other item first and reports the Option
    // key down.
    d->setUserInterface(&optionHeld);
    // The list is the stored one, in the order the items were added.
    EXPECT_EQ(ids(answer("MediaItems").toList(), "id"), (QStringList{uri, other->uniqueID()}));

    Preset* web = row<Preset>("web_480p");
    Preset* phone = row<Preset>("android_phone");
    Destination* desktop = row<Destination>("desktop");
    Destination* movies = row<Destination>("moviesfolder");
    ASSERT_TRUE(web && phone && desktop && movies);
    // The preset's settings must be non-empty for the settings comparison below to show they were
    // copied.
    ASSERT_FALSE(web->settingsData().isEmpty());
    // A row of the user's with a built-in row's name wins over it.
    auto* mine = context()->insertNewObject<Preset>(QStringLiteral("Preset"));
    mine->setName(phone->name());
    mine->setParent(row<Preset>("custom"));
    mine->setValueForKey(QByteArray("my settings"), QStringLiteral("settingsData"));
    // The item starts on the movies folder destination; the cases then move it to the desktop,
    // back to the movies folder by name, and to the podcast destination.
    item->setDestinationWithoutCheckingForAltKey(movies);
    // A podcast destination of the user's: choosing it loads its feed (recorded here instead).
    Destination* podcast = test::testDestination(stack(), QStringLiteral("File"), root.path(), row<Destination>("custom"));
    podcast->setValueForKey(true, QStringLiteral("publishPodcast"));
    podcast->setValueForKey(QStringLiteral("http://127.0.0.1:9/show"), QStringLiteral("podcastUrl"));
    // The item environment's feed loader is replaced by one that records the feed, so choosing the
    // destination loads nothing over the network.
    MediaItem::Environment environment = MediaItem::environment();
    environment.loadPodcastFeed = [this](const QUrl& feed, const QUrl&) { feedsLoaded << feed; };
    MediaItem::setEnvironment(std::move(environment));

    // The cases run in order on one item, each starting from the state the previous one left.
    const struct {
        const char* name;
        const char* method;
        QString argument;
        store::ManagedObject* expected;
        const char* key;
    } cases[] = {
        {"preset by uuid", "SetMediaItemPreset", web->uuid(), web, "preset"},
        {"preset by name, the user's row first", "SetMediaItemPreset", phone->name(), mine, "preset"},
        {"destination by uuid", "SetMediaItemDestination", desktop->uuid(), desktop, "destination"},
        {"destination by name", "SetMediaItemDestination", movies->name(), movies, "destination"},
        {"podcast destination", "SetMediaItemDestination", podcast->uuid(), podcast, "destination"},
    };
    // The other item's rows are remembered, so every case can check they stayed as they were.
    store::ManagedObject* otherPreset = other->preset();
    store::ManagedObject* otherDestination = other->destination();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::BusReply r = call(c.method, {uri, c.argument});
        ASSERT_TRUE(r.ok()) << str(r.err);
        // Checked on the relationship itself and in the script's answer, which gives the chosen
        // row's uuid.
        EXPECT_EQ(item->objectForRelationship(QLatin1String(c.key)), c.expected);
        EXPECT_EQ(str(answer("MediaItem", {uri}).toMap().value(QLatin1String(c.key)).toString()),
                  str(c.expected->stringValue(QStringLiteral("uuid"))));
        // As the menu's choice: the preset's settings come with it.
        if (QLatin1String(c.key) == QLatin1String("preset")) {
            // Only preset cases copy settings: the item's settingsData must equal the chosen
            // preset's.
            EXPECT_EQ(item->dataValue(QStringLiteral("settingsData")), c.expected->dataValue(QStringLiteral("settingsData")));
        }
        EXPECT_EQ(other->preset(), otherPreset);
        EXPECT_EQ(other->destination(), otherDestination);
        EXPECT_TRUE(optionHeld.selected.isEmpty()) << "the script moved the window's selection";
    }
    // Exactly one feed load happened, only for the podcast choice, with the channel URL without
    // its timestamp.
    EXPECT_EQ(feedsLoaded, QList<QUrl>{QUrl(podcast->channelUrlStringWithoutTimestamp())});

    // Queued as by the item's queue command; a second time is refused and changes nothing.
    ASSERT_TRUE(call("AddToExportQueue", {uri}).ok());
    ExportTask* task = item->exportTask();
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(item->isInQueue());
    EXPECT_EQ(answer("MediaItem", {uri}).toMap().value("isInQueue"), QVariant(true));
    // A second queue call is refused with InvalidArgument, and the item keeps the same task, with
    // one task in the store.
    const test::BusReply again = call("AddToExportQueue", {uri});
    EXPECT_EQ(str(again.errorName()), "org.tavlora.Tavlora.Error.InvalidArgument") << str(again.err);
    EXPECT_TRUE(again.err.contains(QStringLiteral("is already in the export queue"))) << str(again.err);
    EXPECT_EQ(item->exportTask(), task);
    EXPECT_EQ(count("ExportTask"), 1);
    EXPECT_FALSE(other->isInQueue());
}

TEST_F(ScriptingOnBus, HostileCallsAreRefusedWithAClearErrorAndChangeNothing)
{
    MediaItem* item = importClip(QStringLiteral("movie.mp4"));
    ASSERT_NE(item, nullptr);
    const QString uri = item->uniqueID();
    Preset* web = row<Preset>("web_480p");
    Preset* customGroup = row<Preset>("custom");
    Destination* desktop = row<Destination>("desktop");
    ASSERT_TRUE(web && customGroup && desktop);
    // The separator's uuid, for the cases that must refuse it as a preset.
    const QString separator = context()
                                  ->executeFetchRequest(store::FetchRequest(
                                      QStringLiteral("Preset"), store::Predicate::withFormat("identifier == %@", {"z_separator"})))
                                  .value()
                                  .value(0)
                                  ->stringValue(QStringLiteral("uuid"));
    // dbus-send is optional; without it the wrong-signature cases are left out.
    const bool haveDbusSend = test::installed(QStringLiteral("dbus-send"));

    // Ten values, including the context's pending insertions and deletions, so even a change a
    // call made without saving shows as a difference.
    const auto snapshot = [&] {
        return QStringList{item->preset()->stringValue("uuid"),
                           item->destination()->uuid(),
                           QString::number(item->isInQueue()),
                           QString::number(count("MediaItem")),
                           QString::number(count("ExportTask")),
                           QString::number(count("Preset")),
                           QString::number(count("Destination")),
                           QString::number(d->movieImporter().openMovieCount()),
                           QString::number(context()->insertedObjects().size()),
                           QString::number(context()->deletedObjects().size())};
    };
    const QStringList before = snapshot();

    const QString invalid = QStringLiteral("org.tavlora.Tavlora.Error.InvalidArgument");
    const QString noSuch = QStringLiteral("org.tavlora.Tavlora.Error.NoSuchObject");
    // 1025 characters, one over the 1024-character limit the messages name.
    const QString longName(1025, QLatin1Char('n'));
    struct Case {
        const char* name;
        std::function<test::BusReply()> send;
        QString error;
        QString message;
    };
    // Returns a closure that copies the method and arguments, so each case's call runs later,
    // inside the loop.
    const auto gdbus = [this](const char* method, const QStringList& args) {
        return [this, method, args] { return call(method, args); };
    };
    // Paths are built under the fixture's folder, so they are absolute and fail only for the
    // reason each case names; the long path is "/" plus 4096 letters, 4097 bytes, one over the
    // limit, and control characters are reported in lowercase hex, as U+000a.
    std::vector<Case> cases = {
        {"relative path", gdbus("AddMediaItem", {"movie.mp4"}), invalid,
         "The argument \"path\" is not an absolute path"},
        {"path over 4096 bytes", gdbus("AddMediaItem", {"/" + QString(4096, QLatin1Char('a'))}), invalid,
         "The argument \"path\" is longer than 4096 bytes"},
        {"control character in a path", gdbus("AddMediaItem", {root.filePath("a\x01.mp4")}), invalid,
         "contains the control character U+0001"},
        {"line break in a path", gdbus("AddMediaItem", {root.filePath("a\nb.mp4")}), invalid,
         "contains the control character U+000a"},
        {"a file that is not there", gdbus("AddMediaItem", {root.filePath("missing.mp4")}), noSuch,
         "There is no readable file \"" + root.filePath("missing.mp4") + "\"."},
        {"a folder", gdbus("AddMediaItem", {root.path()}), noSuch, "There is no readable file"},
        {"relative path to look up", gdbus("MediaItemForFile", {"movie.mp4"}), invalid, "is not an absolute path"},
        {"uuid over 1024 characters", gdbus("Preset", {longName}), invalid,
         "The argument \"uuid\" is longer than 1024 characters"},
        {"control character in a uuid", gdbus("Destination", {"a\x7f"}), invalid, "contains the control character U+007f"},
        {"uri over 1024 characters", gdbus("MediaItem", {longName}), invalid, "The argument \"uri\" is longer"},
        {"name over 1024 characters", gdbus("SetMediaItemPreset", {uri, longName}), invalid,
         "The argument \"preset\" is longer"},
        {"unknown preset", gdbus("SetMediaItemPreset", {uri, "No Such Preset"}), noSuch,
         "There is no preset with the uuid or name \"No Such Preset\"."},
        {"the separator by uuid", gdbus("SetMediaItemPreset", {uri, separator}), noSuch, "There is no preset"},
        {"the separator by name", gdbus("SetMediaItemPreset", {uri, "z_separator"}), noSuch, "There is no preset"},
        {"a group of presets", gdbus("SetMediaItemPreset", {uri, customGroup->uuid()}), invalid,
         "is a group of presets, not one to choose."},
        {"unknown destination", gdbus("SetMediaItemDestination", {uri, "0B1D0000-0000-0000-0000-000000000000"}), noSuch,
         "There is no destination with the uuid or name \"0B1D0000-0000-0000-0000-000000000000\"."},
        {"unknown item", gdbus("SetMediaItemDestination", {uri + "0", desktop->uuid()}), noSuch,
         "There is no media item \"" + uri + "0\"."},
        {"a preset's URI as the item", gdbus("SetMediaItemPreset", {web->uniqueID(), web->uuid()}), noSuch,
         "There is no media item"},
        {"queueing what is no URI", gdbus("AddToExportQueue", {"no uri"}), noSuch, "There is no media item \"no uri\"."},
        {"setting the version property",
         [this] {
             // The property is set through gdbus directly, as Properties.Set needs the interface
             // name as a GVariant string and the new value wrapped in a variant.
             return test::runWhileServing(
                 test::gdbusProgram(),
                 {"call", "--address", bus.address(), "--dest", kScriptingServiceName, "--object-path",
                  kScriptingObjectPath, "--method", "org.freedesktop.DBus.Properties.Set",
                  test::gvariantString(kScriptingInterfaceName), "'Version'", "<'1.0'>"});
         },
         "org.freedesktop.DBus.Error.PropertyReadOnly", "read-only"},
    };
    // The permission bits keep no file from the superuser.
    if (::geteuid() != 0) {
        const QString unreadable = root.filePath(QStringLiteral("unreadable.mp4"));
        EXPECT_TRUE(QFile::copy(root.filePath(QStringLiteral("movie.mp4")), unreadable));
        // Only the owner's write bit is left, so the copy cannot be read.
        EXPECT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
        cases.push_back({"an unreadable file", gdbus("AddMediaItem", {unreadable}), noSuch, "There is no readable file"});
    } else {
        std::cout << "running as root, who reads every file: the unreadable file is not tried\n";
    }
    if (haveDbusSend) {
        // A number where the path belongs; the error names the signature that was sent.
        cases.push_back({"a number for a path", [this] { return dbusSend({"org.tavlora.Tavlora.AddMediaItem", "int32:7"}); },
                         "org.freedesktop.DBus.Error.UnknownMethod", "(signature 'i')"});
        // SetMediaItemPreset needs two strings; one string leaves signature 's', which no method
        // of that name has.
        cases.push_back({"a missing argument",
                         [this, uri] { return dbusSend({"org.tavlora.Tavlora.SetMediaItemPreset", "string:" + uri}); },
                         "org.freedesktop.DBus.Error.UnknownMethod", "(signature 's')"});
        // AddToExportQueue takes one string; two make signature 'ss', which it does not have.
        cases.push_back({"an argument too many",
                         [this, uri] {
                             return dbusSend({"org.tavlora.Tavlora.AddToExportQueue", "string:" + uri, "string:again"});
                         },
                         "org.freedesktop.DBus.Error.UnknownMethod", "(signature 'ss')"});
    } else {
        std::cout << test::kDbusSendMissing << ": wrong signatures are not tried\n";
    }
    // Each case must fail with its error name and a message containing the expected text, and
    // after three turns of the event loop, room for any work it left queued, the snapshot must be
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::BusReply r = c.send();
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(str(r.errorName()), str(c.error)) << str(r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << str(r.err);
        test::turnEventLoop(3);
        EXPECT_EQ(snapshot(), before);
    }
    // After every refusal the original file still names the original item.
    EXPECT_EQ(str(answer("MediaItemForFile", {root.filePath("movie.mp4")}).toString()), str(uri));
}

// The introspection data is what tools list; it must describe the slots the object really has.
TEST_F(ScriptingOnBus, IntrospectionDescribesTheInterfaceAsItAnswers)
{
    // The XML tools read the interface from, as gdbus gets it from the live object.
    const test::BusReply xml = test::runWhileServing(
        test::gdbusProgram(), {"introspect", "--xml", "--address", bus.address(), "--dest", kScriptingServiceName,
                               "--object-path", kScriptingObjectPath});
    ASSERT_TRUE(xml.ok()) << str(xml.err);

    // "Name(in s path, out s)" for every method of our interface, and the property.
    QStringList introspected;
    // Walks the XML once: each interface start sets whether we are inside ours, so members of
    // standard interfaces are skipped.
    QXmlStreamReader reader(xml.out);
    bool inInterface = false;
    QString method;
    QStringList args;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto attr = [&](const char* name) { return reader.attributes().value(QLatin1String(name)).toString(); };
        if (reader.isStartElement() && reader.name() == QLatin1String("interface"))
            inInterface = attr("name") == kScriptingInterfaceName;
        else if (inInterface && reader.isStartElement() && reader.name() == QLatin1String("method")) {
            // A method start resets the argument list, which fills until the method's end element.
            method = attr("name");
            args.clear();
        } else if (inInterface && reader.isStartElement() && reader.name() == QLatin1String("arg"))
            args << (attr("direction") == QLatin1String("out") ? QStringLiteral("out ") + attr("type")
                                                              : QStringLiteral("in %1 %2").arg(attr("type"), attr("name")));
        else if (inInterface && reader.isEndElement() && reader.name() == QLatin1String("method"))
            introspected << method + '(' + args.join(", ") + ')';
        else if (inInterface && reader.isStartElement() && reader.name() == QLatin1String("property"))
            introspected << QStringLiteral("property %1 %2 %3").arg(attr("name"), attr("type"), attr("access"));
    }
    ASSERT_FALSE(reader.hasError()) << str(reader.errorString());

    // The same from the object's own scriptable slots and properties.
    QStringList actual;
    // methodOffset and propertyOffset start past the base classes' members, so only the
    // interface's own slots and properties are listed.
    const QMetaObject& meta = ScriptingInterface::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Only scriptable slots are taken, matching what the introspection data offers.
        if (m.methodType() != QMetaMethod::Slot || !(m.attributes() & QMetaMethod::Scriptable))
            continue;
        QStringList a;
        // Each parameter's D-Bus signature and name, in the order the slot declares them.
        for (int p = 0; p < m.parameterCount(); ++p)
            a << QStringLiteral("in %1 %2").arg(QLatin1String(QDBusMetaType::typeToSignature(m.parameterMetaType(p))),
                                                QString::fromLatin1(m.parameterNames().at(p)));
        // A non-void return becomes one "out" entry after the parameters; a void slot such as
        // AddMediaItem gives "AddMediaItem(in s path)".
        if (m.returnMetaType().id() != QMetaType::Void)
            a << QStringLiteral("out ") + QLatin1String(QDBusMetaType::typeToSignature(m.returnMetaType()));
        actual << QString::fromLatin1(m.name()) + '(' + a.join(", ") + ')';
    }
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty p = meta.property(i);
        // A writable property reads "readwrite", any other "read", as in the XML's access
        // attribute.
        actual << QStringLiteral("property %1 %2 %3")
                      .arg(QLatin1String(p.name()), QLatin1String(QDBusMetaType::typeToSignature(p.metaType())),
                           p.isWritable() ? QStringLiteral("readwrite") : QStringLiteral("read"));
    }
    // Both lists are sorted, so declaration order does not matter, only the entries.
    introspected.sort();
    actual.sort();
    EXPECT_EQ(introspected, actual);
    // Twelve entries in all, methods and the property together, so a member missing from both
    // lists also fails.
    EXPECT_EQ(actual.size(), 12);
    EXPECT_TRUE(actual.contains("AddMediaItem(in s path)")) << str(actual.join('\n'));
    EXPECT_TRUE(actual.contains("SetMediaItemPreset(in s item, in s preset)")) << str(actual.join('\n'));

    // Other tools list it too, where they are installed.
    const QString busctl = QStandardPaths::findExecutable(QStringLiteral("busctl"));
    // busctl is optional; its columns are name, kind, signature and result, "-" where there is
    // none, and a list of dictionaries shows as aa{sv}.
    if (!busctl.isEmpty()) {
        const test::BusReply listed = test::runWhileServing(
            busctl, {"--address=" + bus.address(), "introspect", kScriptingServiceName, kScriptingObjectPath});
        ASSERT_TRUE(listed.ok()) << str(listed.err);
        for (const char* line : {"\\.AddMediaItem +method +s +- ", "\\.Presets +method +- +aa\\{sv\\} ",
                                 "\\.MediaItemForFile +method +s +s ", "\\.Version +property +s "})
            EXPECT_TRUE(listed.out.contains(QRegularExpression(QLatin1String(line)))) << line << "\n" << str(listed.out);
    } else {
        std::cout << "busctl is not installed (Debian package systemd): not asked\n";
    }
    // qdbus is looked for first in a Qt 6 tool folder, then as qdbus6 on the search path.
    QString qdbus = QStandardPaths::findExecutable(QStringLiteral("qdbus"), {"/usr/lib/qt6/bin"});
    if (qdbus.isEmpty())
        qdbus = QStandardPaths::findExecutable(QStringLiteral("qdbus6"));
    if (!qdbus.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // qdbus takes its bus from DBUS_SESSION_BUS_ADDRESS, so the private bus's address is set
        // there for the child process.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        const test::BusReply listed =
            test::runWhileServing(qdbus, {kScriptingServiceName, kScriptingObjectPath}, 60000, {}, environment);
        ASSERT_TRUE(listed.ok()) << str(listed.err);
        // qdbus lists members with Qt type names, QString for a string and void for no result.
        EXPECT_TRUE(listed.out.contains("method void org.tavlora.Tavlora.AddMediaItem(QString path)")) << str(listed.out);
        EXPECT_TRUE(listed.out.contains("property read QString org.tavlora.Tavlora.Version")) << str(listed.out);
    } else {
        std::cout << "qdbus is not installed (Debian package qdbus-qt6): not asked\n";
    }
}
