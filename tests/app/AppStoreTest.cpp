// The controller with the real store: what a launch clears and keeps, what each road of the quit path
// leaves on disk, the preset switches, and the debounced save of what the user makes.
#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "app/TavloraApplication.h"
#include "model/ExportTask.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/encoder/ESTurbo264.h"
#include "platform/store/ManagedObjectContext.h"
#include "ProgramFolders.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;
using store::ManagedObject;
using store::ManagedObjectContext;

namespace {

struct Home {
    test::IsolatedHome home;
    QTemporaryDir root;
    AppPaths paths;
    Home()
    {
        UserDefaults::resetStandardUserDefaults();
        // No first-launch key is registered here, so whether a window is shown plays no part in
        // these tests.
        paths = test::programFoldersUnder(root);
    }
    ~Home() { UserDefaults::resetStandardUserDefaults(); }
    // The store file that StoreStack writes into the support folder.
    QString storeFile() const { return paths.supportDir + QStringLiteral("/Tavlora.xml"); }
};

ManagedObject* insert(ManagedObjectContext* c, const char* entity, const QVariantMap& values = {})
{
    // Creates a new object of the named entity and sets each given value on it by key.
    ManagedObject* o = c->insertNewObjectForEntityForName(QLatin1String(entity));
    EXPECT_NE(o, nullptr) << entity;
    for (auto it = values.begin(); it != values.end(); ++it)
        o->setValueForKey(it.value(), it.key());
    return o;
}

int count(ManagedObjectContext* c, const char* entity, const QString& format = {}, const QVariantList& args = {})
{
    // An empty format counts every object of the entity. A failed count is reported and returns
    // -1, a number no expectation below accepts.
    auto r = c->countForFetchRequest(store::FetchRequest(
        QLatin1String(entity), format.isEmpty() ? store::Predicate() : store::Predicate::withFormat(format, args)));
    EXPECT_TRUE(r.ok()) << r.error().toString().toStdString();
    return r.ok() ? r.value() : -1;
}

// What is on disk, read through a stack of its own.
struct OnDisk {
    StoreStack stack;
    // A second stack on the same support folder sees only what was saved, never the delegate's
    // unsaved changes.
    explicit OnDisk(const Home& h) : stack(h.paths.supportDir) {}
    ManagedObjectContext* c() { return stack.managedObjectContext(); }
};

// An earlier run left media items with tracks, a queue with one running and one waiting task, a
// user-made preset, two ffmpeg presets switched off and a log entry.
void seedEarlierRun(const Home& h)
{
    StoreStack stack(h.paths.supportDir);
    ManagedObjectContext* c = stack.managedObjectContext();
    ASSERT_NE(c, nullptr);
    ManagedObject* item = insert(c, "MediaItem");
    ManagedObject* track = insert(c, "Track");
    track->setValueForKey(QVariant::fromValue(item), QStringLiteral("mediaItem"));
    insert(c, "ExportTask", {{"dateAdded", QDateTime::currentDateTime()}, {"timeStarted", QDateTime::currentDateTime()},
                             {"complete", false}, {"status", qint64(ExportTask::Status::Running)}});
    insert(c, "ExportTask", {{"dateAdded", QDateTime::currentDateTime()}});
    insert(c, "Preset", {{"name", "My preset"}, {"identifier", ""}, {"builtin", false}});
    // Among the identifiers, the first two end in "_ffmpeg" in any letter case. The third only
    // starts with ffmpeg, so the launch is expected to leave it off.
    insert(c, "Preset", {{"name", "x264"}, {"identifier", "apple_tv_FFMPEG"}, {"active", false}});
    insert(c, "Preset", {{"name", "webm"}, {"identifier", "webm_ffmpeg"}, {"active", false}});
    insert(c, "Preset", {{"name", "qt"}, {"identifier", "ffmpeg_quicktime"}, {"active", false}});
    insert(c, "Log", {{"message", "exported"}, {"time", QDateTime::currentDateTime()}});
    Error err;
    // The seeded store is saved to disk before any delegate opens the folder.
    ASSERT_TRUE(stack.save(&err)) << err.toString().toStdString();
}

} // namespace

TEST(AppStore, LaunchClearsTheEarlierRunsItemsAndQueueAndKeepsTheRest)
{
    Home h;
    seedEarlierRun(h);
    AppDelegate d(h.paths);
    d.applicationDidFinishLaunching();
    ManagedObjectContext* c = d.storeStack().managedObjectContext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(count(c, "MediaItem"), 0);
    EXPECT_EQ(count(c, "Track"), 0);
    EXPECT_EQ(count(c, "ExportTask"), 0);
    // The launch keeps the log entry and the user-made preset.
    EXPECT_EQ(count(c, "Log"), 1);
    EXPECT_EQ(count(c, "Preset", QStringLiteral("name == %@"), {QStringLiteral("My preset")}), 1);
    // Presets whose identifier ends in "_ffmpeg", in any case, are switched on; others are not. (The
    // launch also seeds the built-in presets, so only the rows made above are counted.)
    EXPECT_EQ(count(c, "Preset", QStringLiteral("identifier IN %@ AND active == YES"),
                    {QStringList{QStringLiteral("apple_tv_FFMPEG"), QStringLiteral("webm_ffmpeg")}}),
              2);
    EXPECT_EQ(count(c, "Preset", QStringLiteral("identifier == %@ AND active == NO"),
                    {QStringLiteral("ffmpeg_quicktime")}),
              1);
    // Ends the run while the temporary home still exists.
    d.applicationWillTerminate();
}

TEST(AppStore, IdleQuitSavesWithoutTheQueue)
{
    Home h;
    seedEarlierRun(h);
    {
        AppDelegate d(h.paths);
        TavloraApplication app(d, [](int) {});
        ASSERT_NE(d.storeStack().managedObjectContext(), nullptr);
        // Take the running task out of the picture: an idle queue with one waiting task.
        for (ManagedObject* t : d.storeStack().fetchAll(QStringLiteral("ExportTask"))) {
            t->setValueForKey(QVariant(), QStringLiteral("timeStarted"));
            t->setValueForKey(qint64(ExportTask::Status::Waiting), QStringLiteral("status"));
        }
        // With no running task there is no question, so terminate quits and saves a store with no
        // queue and no items.
        EXPECT_TRUE(app.terminate());
    }
    OnDisk disk(h);
    EXPECT_EQ(count(disk.c(), "ExportTask"), 0);
    EXPECT_EQ(count(disk.c(), "MediaItem"), 0);
    EXPECT_EQ(count(disk.c(), "Track"), 0);
    // Exactly the 4 seeded presets remain: this delegate never launched, so no built-in presets
    // were added.
    EXPECT_EQ(count(disk.c(), "Preset"), 4);
    EXPECT_EQ(count(disk.c(), "Log"), 1);
}

TEST(AppStore, FreshHomeGetsAStoreFileAtQuit)
{
    Home h;
    {
        AppDelegate d(h.paths);
        TavloraApplication app(d, [](int) {});
        d.applicationDidFinishLaunching();
        EXPECT_TRUE(app.terminate());
    }
    EXPECT_TRUE(QFileInfo(h.storeFile()).isFile());
    // The mask 0x0077 covers Qt's group and other permission bits, so the store file must grant no
    // read, write or execute rights beyond its owner.
    EXPECT_EQ(QFileInfo(h.storeFile()).permissions() & 0x0077, 0);
}

TEST(AppStore, CancelledQuitKeepsTheQueueInMemoryAndOnDisk)
{
    Home h;
    seedEarlierRun(h);
    AppDelegate d(h.paths);
    int exits = 0;
    TavloraApplication app(d, [&](int) { ++exits; });
    std::function<void(AppDelegate::QuitAnswer)> answer;
    d.setQuitQuestion([&](auto a) { answer = std::move(a); });
    // The one seeded running task is what makes terminate ask.
    ASSERT_EQ(d.runningTasks().size(), 1);

    EXPECT_FALSE(app.terminate());
    ASSERT_TRUE(answer);
    answer(AppDelegate::QuitAnswer::DontQuit);
    EXPECT_EQ(exits, 0);
    ManagedObjectContext* c = d.storeStack().managedObjectContext();
    EXPECT_EQ(count(c, "ExportTask"), 2);
    EXPECT_EQ(count(c, "MediaItem"), 1);
    // Nothing was deleted in memory either, so the context holds no pending changes.
    EXPECT_FALSE(c->hasChanges());
    OnDisk disk(h);
    EXPECT_EQ(count(disk.c(), "ExportTask"), 2);
}

TEST(AppStore, QuitDuringAnExportSavesWhatTheUserMadeAndLeavesTheQueue)
{
    Home h;
    seedEarlierRun(h);
    {
        AppDelegate d(h.paths);
        int exits = 0;
        TavloraApplication app(d, [&](int) { ++exits; });
        // Answers Quit from inside the question, so terminate returns true at once.
        d.setQuitQuestion([](auto a) { a(AppDelegate::QuitAnswer::Quit); });
        ManagedObjectContext* c = d.storeStack().managedObjectContext();
        // An unsaved user-made object. It must reach disk even though the queue is left as it was.
        insert(c, "Destination", {{"name", "My server"}});
        EXPECT_TRUE(app.terminate());
        EXPECT_EQ(exits, 1);
    }
    OnDisk disk(h);
    EXPECT_EQ(count(disk.c(), "Destination", QStringLiteral("name == %@"), {QStringLiteral("My server")}), 1);
    EXPECT_EQ(count(disk.c(), "ExportTask"), 2) << "the next launch clears the queue";
}

TEST(AppStore, TurboPresetSwitchesAndComponentCheck)
{
    Home h;
    AppDelegate d(h.paths);
    QStringList alerts;
    d.setAlertPresenter([&](const QString& m, const QString&) { alerts << m; });
    ManagedObjectContext* c = d.storeStack().managedObjectContext();
    ASSERT_NE(c, nullptr);
    // A group preset with two children, plus one unrelated preset. Disabling switches off the
    // group and both of its children (3 in all) and leaves "Other" on.
    ManagedObject* group = insert(c, "Preset", {{"name", "Turbo 264"}});
    for (const char* name : {"iPod", "Apple TV"})
        insert(c, "Preset", {{"name", name}})->setValueForKey(QVariant::fromValue(group), QStringLiteral("parent"));
    insert(c, "Preset", {{"name", "Other"}});

    d.disableTurboPresets();
    EXPECT_EQ(count(c, "Preset", QStringLiteral("active == NO")), 3);
    EXPECT_EQ(count(c, "Preset", QStringLiteral("name == %@ AND active == YES"), {QStringLiteral("Other")}), 1);

    // With no export component in the store that matches the encoder's manufacturer and subtype,
    // the check fails and raises one alert. Once such a component exists, it passes without
    // another alert.
    EXPECT_FALSE(d.checkForTurbo264Components());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Elgato Turbo.264 component not installed")});
    insert(c, "ExportComponent", {{"manufacturer", qint64(kESTurbo264ComponentManufacturer)},
                                  {"subtype", qint64(kESTurbo264ComponentSubtype)}});
    EXPECT_TRUE(d.checkForTurbo264Components());
    EXPECT_EQ(alerts.size(), 1);
}

TEST(AppStore, UserMadeThingsAreSavedSoonAfterTheyChange)
{
    Home h;
    AppDelegate d(h.paths);
    // A short interval, so the debounced save happens well within the wait below.
    d.setAutosaveInterval(20);
    d.applicationDidFinishLaunching();
    ManagedObjectContext* c = d.storeStack().managedObjectContext();
    insert(c, "Log", {{"message", "uploaded"}, {"time", QDateTime::currentDateTime()}});
    // The log insert alone triggers the save, which leaves the context clean.
    ASSERT_TRUE(test::waitUntil([&] { return !c->hasChanges(); }));
    {
        OnDisk disk(h);
        EXPECT_EQ(count(disk.c(), "Log"), 1);
    }
    // A media item alone is not worth a save of its own.
    insert(c, "MediaItem");
    // Long enough for a debounced save to have fired, yet the media item keeps the context dirty.
    test::spin(200);
    EXPECT_TRUE(c->hasChanges());
    // Ends the run before the temporary home is removed.
    d.applicationWillTerminate();
}

TEST(AppStore, ConfirmingADestinationFolder)
{
    Home h;
    AppDelegate d(h.paths);
    ManagedObjectContext* c = d.storeStack().managedObjectContext();
    ManagedObject* dest = insert(c, "Destination", {{"name", "Movies"}});
    const QString start = h.root.filePath(QStringLiteral("start"));
    const QString good = h.root.filePath(QStringLiteral("good"));
    QDir().mkpath(start);
    QDir().mkpath(good);
    dest->setValueForKey(start, QStringLiteral("initialDirectory"));
    dest->setValueForKey(QByteArray("old"), QStringLiteral("bookmarkData"));
    QStringList alerts;
    d.setAlertPresenter([&](const QString& m, const QString&) { alerts << m; });

    std::optional<QString> answer;
    AppDelegate::FolderRequest asked;
    // Keeps the last request the chooser received, so its title and prompt can be checked
    // afterwards.
    d.setFolderChooser([&](const AppDelegate::FolderRequest& r) {
        asked = r;
        return answer;
    });

    struct Case {
        const char* name;
        std::optional<QString> chosen;
        bool changed;
        QByteArray bookmark;
    };
    // Cancelling and choosing a missing folder both keep the old bookmark. A good folder stores
    // its canonical path as UTF-8 bytes and also becomes the initial directory.
    const Case cases[] = {
        {"cancelled", std::nullopt, false, "old"},
        {"missing folder", h.root.filePath(QStringLiteral("gone")), false, "old"},
        {"good folder", good, true, QFileInfo(good).canonicalFilePath().toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.chosen;
        EXPECT_EQ(d.askForBookmarkDataForDestination(dest), c.changed);
        EXPECT_EQ(dest->valueForKey(QStringLiteral("bookmarkData")).toByteArray(), c.bookmark);
    }
    // The title is built from the destination's name, "Movies".
    EXPECT_EQ(asked.title, QStringLiteral("Confirm Destination Movies"));
    EXPECT_EQ(asked.prompt, QStringLiteral("Allow"));
    EXPECT_EQ(dest->stringValue(QStringLiteral("initialDirectory")), good);
    // Only the missing folder raised an alert; a cancel is silent.
    EXPECT_EQ(alerts.size(), 1) << "the unusable folder was reported";
}

// A movie with a subtitle file beside it arrives with that file read into a subtitle track: the
// controller sets up the import that media items use.
TEST(AppStore, ImportedMovieGetsTheSubtitleFileBesideIt)
{
    Home h;
    AppDelegate d(h.paths);
    const QString movie = h.root.filePath(QStringLiteral("film.mp4"));
    ASSERT_TRUE(test::makeClip(movie, 1.0));
    QFile srt(h.root.filePath(QStringLiteral("film.srt")));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,250 --> 00:00:00,900\nHello\n\n");
    srt.close();

    // Goes through the importer directly, with no launch, to show that the delegate alone sets up
    // the import.
    d.movieImporter().addFiles({movie});
    ManagedObjectContext* c = d.storeStack().managedObjectContext();
    // Up to 60 seconds for the import to read the subtitle file that sits beside the movie.
    ASSERT_TRUE(test::waitUntil([&] { return count(c, "Subtitle") == 1; }, 60000));
    ASSERT_EQ(count(c, "MediaItem"), 1);
    ManagedObject* subtitle = c->executeFetchRequest(store::FetchRequest(QStringLiteral("Subtitle"))).value().value(0);
    ASSERT_NE(subtitle, nullptr);
    // The subtitle records the path of the .srt file it was read from.
    EXPECT_EQ(subtitle->stringValue(QStringLiteral("path")), srt.fileName());
}
