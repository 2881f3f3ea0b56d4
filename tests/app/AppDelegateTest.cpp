// The controller's start, run and stop: launch steps in order, files opened early, the scratch
// folder, the hardware encoder state, the export helper, and every road of the quit path.
#include "app/AppDelegate.h"
#include "app/DeliveryJournal.h"
#include "app/HelperPidFile.h"
#include "app/TavloraApplication.h"
#include "app/MovieImporter.h"
#include "model/CatalogueSeeder.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/SubtitleObject.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/encoder/SimulatedTurbo264.h"
#include "platform/process/Task.h"
#include "ProgramFolders.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {
// The helper executable supplied by the build through FAKE_HELPER_PATH. A Fixture given it lets
// awakeFromNib start a real process, whose pid the tests then compare with the pid file.
const QString kFakeHelper = QStringLiteral(FAKE_HELPER_PATH);

// Records the hooks and plays the store: a queue of tasks, transient objects, saves.
class RecordingDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;

    // Names of the overridden hooks in the order they ran. Tests compare the whole list, so a hook
    // that is added, dropped or reordered makes them fail.
    QStringList calls;
    // One entry per addFiles call, holding that call's paths, so files handed over in several
    // requests but imported together show up as a single list.
    QList<QStringList> imported;
    // Returned by runningTaskCount. Any value above zero makes terminate ask the quit question
    // instead of quitting at once.
    int running = 0;
    bool contextOpen = true;
    // Set to 0 only by removeTransientObjects. A quit that keeps the queue leaves it at 3, which
    // is how the quit tests tell the two roads apart.
    int transientObjects = 3; // media items, tracks, tasks of a run
    int saves = 0;
    // When true, saveMainContext fills the error with a disk-full message. The quit path is
    // expected to go on and exit anyway.
    bool failSave = false;

    int runningTaskCount() override { return running; }
    // Recorded so the session-end test can check that the exports are stopped before anything is
    // removed or saved.
    void stopRunningExports() override { calls << "stopRunningExports"; }

protected:
    void seedCatalogue() override { calls << "seedCatalogue"; }
    void activateFfmpegPresets() override { calls << "activateFfmpegPresets"; }
    void seedRemainingCatalogue() override { calls << "seedRemainingCatalogue"; }
    void setupPodcastMenus() override { calls << "setupPodcastMenus"; }
    void showWelcomeWindow() override { calls << "showWelcomeWindow"; }
    void startExportQueueTimer() override { calls << "startExportQueueTimer"; }
    void setupInterface() override { calls << "setupInterface"; }
    void addFiles(const QStringList& paths) override
    {
        calls << "addFiles";
        imported << paths;
    }
    // When false, the quit path behaves as if there were no store: it exits without removing or
    // saving anything.
    bool hasMainContext() override { return contextOpen; }
    void removeTransientObjects() override
    {
        calls << "removeTransientObjects";
        transientObjects = 0;
    }
    bool saveMainContext(Error* error) override
    {
        calls << "save";
        ++saves;
        return failSave ? setError(error, {QStringLiteral("test"), 1, QStringLiteral("disk full")}) : true;
    }
};

// Settings go to an isolated home, which starts with "firstTimeLaunch_Tavlora2" at 1 like a first run.
struct Fixture {
    test::IsolatedHome home;
    QTemporaryDir root;
    AppPaths paths;
    Fixture(const QString& helper = {})
    {
        // The shared defaults are reset before the first-launch key is registered at 1, so a value
        // left by an earlier test cannot leak in. The destructor resets them again.
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::standardUserDefaults().registerDefaults({{AppDelegate::kFirstTimeLaunchKey, 1}});
        // Every program folder is placed under the temporary root, so the support, scratch and pid
        // files vanish with the fixture.
        paths = test::programFoldersUnder(root);
        // Empty by default, so delegates built without a helper path have no helper to launch.
        paths.helperExecutable = helper;
    }
    ~Fixture() { UserDefaults::resetStandardUserDefaults(); }
    static qint64 firstTimeLaunch()
    {
        // Reads the key as it stands now, after any launch has changed it.
        return UserDefaults::standardUserDefaults().integerForKey(AppDelegate::kFirstTimeLaunchKey);
    }
};

struct FrameworkGuard {
    // Runs even when a failed ASSERT returns early, so no later test finds the simulated framework
    // still installed.
    ~FrameworkGuard() { ESTurbo264::installFramework(nullptr); }
};
} // namespace

TEST(AppDelegate, SharedInstanceAndQueue)
{
    Fixture f;
    // Before any delegate is constructed there is no shared instance. The inner scope shows that
    // construction registers it and destruction clears it.
    EXPECT_EQ(AppDelegate::appDelegate(), nullptr);
    {
        RecordingDelegate d(f.paths);
        EXPECT_EQ(AppDelegate::appDelegate(), &d);
        EXPECT_EQ(&AppDelegate::operationQueue(), &OperationQueue::shared());
        EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    }
    EXPECT_EQ(AppDelegate::appDelegate(), nullptr);
}

TEST(AppDelegate, LaunchRunsItsStepsInOrderAndImportsEarlyFilesLast)
{
    Fixture f;
    RecordingDelegate d(f.paths);
    // The first launch's file, a plain second launch (no files) and a later one's files all wait.
    d.applicationOpenFiles({QStringLiteral("/a.mov")});
    // An empty request must neither import anything nor add to the waiting list.
    d.applicationOpenFiles({});
    d.applicationOpenFiles({QStringLiteral("/b.mov"), QStringLiteral("/c.mov")});
    EXPECT_TRUE(d.imported.isEmpty()) << "nothing is imported before launching has finished";
    EXPECT_EQ(d.filesToImport(), (QStringList{"/a.mov", "/b.mov", "/c.mov"}));

    // awakeFromNib runs setupInterface, which is why it heads the call list. The remaining steps
    // come from applicationDidFinishLaunching, with addFiles for the waiting files always last.
    d.awakeFromNib();
    d.applicationDidFinishLaunching();
    EXPECT_EQ(d.calls, (QStringList{"setupInterface", "removeTransientObjects", "seedCatalogue",
                                    "activateFfmpegPresets", "seedRemainingCatalogue", "setupPodcastMenus",
                                    "showWelcomeWindow", "startExportQueueTimer", "addFiles"}));
    // All three early files arrive in one addFiles call, in the order they were handed over. The
    // empty request contributed nothing.
    EXPECT_EQ(d.imported, (QList<QStringList>{{"/a.mov", "/b.mov", "/c.mov"}}));
    EXPECT_TRUE(d.applicationHasFinishedLaunching());
    EXPECT_TRUE(d.filesToImport().isEmpty());
    EXPECT_TRUE(QFileInfo(f.paths.supportDir).isDir()) << "the support folder is created";
    // Showing the welcome window moves the first-launch key from 1 to 0, so the window is not
    // shown again.
    EXPECT_EQ(Fixture::firstTimeLaunch(), 0);

    // After launch, files go straight to the import.
    d.applicationOpenFiles({QStringLiteral("/d.mov")});
    EXPECT_EQ(d.imported.last(), QStringList{QStringLiteral("/d.mov")});
    d.applicationOpenFiles({});
    EXPECT_EQ(d.imported.size(), 2) << "an empty list imports nothing";

    // The welcome window is shown once: the next launch does not show it.
    RecordingDelegate next(f.paths);
    // This delegate shares the same home and defaults, so it sees the key already at 0.
    next.applicationDidFinishLaunching();
    EXPECT_FALSE(next.calls.contains("showWelcomeWindow"));
}

// Files handed over at launch wait for the catalogue that the launch writes in the background: their
// items get the default preset and destination, and their subtitles the catalogue's language names.
TEST(AppDelegate, FilesArrivingAtLaunchWaitForTheCatalogue)
{
    Fixture f;
    const QString srt = f.root.filePath(QStringLiteral("cues.srt"));
    ASSERT_TRUE(test::writeFileBytes(srt, "1\n00:00:00,500 --> 00:00:01,000\nHello\n"));
    const QString movie = f.root.filePath(QStringLiteral("text.mp4"));
    ASSERT_TRUE(test::makeMovieWithTextTracks(movie, srt));
    // The real AppDelegate rather than the recording one, so the catalogue seeder and the movie
    // importer actually run.
    AppDelegate d(f.paths);
    d.applicationOpenFiles({movie});
    d.applicationDidFinishLaunching();
    // Straight after launch the seeder is still busy and the importer has opened nothing. The
    // early file waits for the seeder to finish.
    ASSERT_FALSE(d.catalogueSeeder().isIdle()) << "the catalogue is still being written";
    EXPECT_EQ(d.movieImporter().openMovieCount(), 0) << "so nothing is opened yet";

    // Allows up to 60 seconds for the seeder and the import to finish and the single item to
    // appear.
    ASSERT_TRUE(test::waitUntil([] { return MediaItem::fetchAllObjects().size() == 1; }, 60000));
    MediaItem* item = MediaItem::fetchAllObjects().first();
    EXPECT_TRUE(item->preset());
    EXPECT_TRUE(item->destination());
    ASSERT_EQ(item->subtitles().size(), 1);
    EXPECT_EQ(item->subtitles().first()->languageTwoCharCode(), QStringLiteral("de"));
}

TEST(AppDelegate, WelcomeWindowOnlyWhenFirstTimeLaunchIsOne)
{
    // Only exactly 1 shows the window and resets the key to 0. The values 0, 2 and -1 are left
    // unchanged. Each pass builds a fresh Fixture, so only this value is in play.
    for (int value : {1, 0, 2, -1}) {
        SCOPED_TRACE(value);
        Fixture f;
        UserDefaults::standardUserDefaults().setInteger(value, AppDelegate::kFirstTimeLaunchKey);
        RecordingDelegate d(f.paths);
        d.applicationDidFinishLaunching();
        EXPECT_EQ(d.calls.contains("showWelcomeWindow"), value == 1);
        EXPECT_EQ(Fixture::firstTimeLaunch(), value == 1 ? 0 : value);
        EXPECT_FALSE(d.calls.contains("addFiles")) << "no early files, no import";
    }
}

TEST(AppDelegate, ScratchFolderIsEmptiedOnlyByTheLockOwner)
{
    // A lock owner empties the scratch folder, including the leftover job file inside it. A
    // delegate that does not own the lock must leave that folder as it found it.
    for (bool owner : {true, false}) {
        SCOPED_TRACE(owner);
        Fixture f;
        // A nested job folder holding a file, so removing the scratch folder has to recurse.
        QDir().mkpath(f.paths.scratchDir + QStringLiteral("/job"));
        QFile leftover(f.paths.scratchDir + QStringLiteral("/job/out.m4v"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        RecordingDelegate d(f.paths);
        d.setScratchFolderOwner(owner);
        d.applicationDidFinishLaunching();
        EXPECT_EQ(QFileInfo::exists(f.paths.scratchDir), !owner);
    }
}

TEST(AppDelegate, ScratchFolderThatIsALinkIsRemovedWithoutFollowingIt)
{
    Fixture f;
    // A folder outside the program folders with one file. The scratch path is made into a symbolic
    // link that points to it.
    const QString elsewhere = f.root.filePath(QStringLiteral("precious"));
    QDir().mkpath(elsewhere);
    QFile keep(elsewhere + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Creates the scratch folder's parent so the link can be placed at the scratch path.
    QDir().mkpath(QFileInfo(f.paths.scratchDir).path());
    ASSERT_TRUE(QFile::link(elsewhere, f.paths.scratchDir));
    RecordingDelegate d(f.paths);
    d.setScratchFolderOwner(true);
    d.applicationDidFinishLaunching();
    // The link itself is gone, while the file in the folder it pointed to is still there.
    EXPECT_FALSE(QFileInfo(f.paths.scratchDir).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/keep.txt")));
}

// A delivery killed with the last run: the launch removes the partial copy its record names, and names
// in the log what an upload may have left on a server, without the login; the record is then struck.
TEST(AppDelegate, LaunchDealsWithWhatAKilledDeliveryLeft)
{
    Fixture f;
    const QString folder = f.root.filePath(QStringLiteral("Finished"));
    QDir().mkpath(folder);
    // The hidden partial copy, named after movie.mp4, that the journal entry below points to.
    const QString partial = folder + QStringLiteral("/.movie.mp4.partial-Ab12Cd");
    ASSERT_TRUE(test::writeFileBytes(partial, "half a movie"));
    RecordingDelegate d(f.paths);
    d.setScratchFolderOwner(true);
    // The journal path is taken from the delegate, so the killed run's records land where the
    // launch will look for them.
    const QString record = d.deliveryJournal().path();
    {
        DeliveryJournal killed(record); // as the killed run left it
        killed.recordLocalPartial(folder + QStringLiteral("/movie.mp4"));
        // The port is 0, and the log row below is expected to show port 21: an unset port is
        // written as the FTP default.
        const net::RemoteServer server{net::RemoteProtocol::Ftp, QStringLiteral("ftp.example.org"), 0,
                                       QStringLiteral("alice"), QStringLiteral("s3cret-never-shown")};
        killed.recordRemotePartial(QStringLiteral("Test FTP"), server, QStringLiteral("/pub/.movie.mp4.part"));
    }

    // The launch deletes the local partial, removes the journal file and writes one log row for
    // the remote leftover.
    d.applicationDidFinishLaunching();
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(record));
    QStringList rows;
    // Each log row is joined as message and path, so the filters below can match text in either
    // one.
    for (Log* l : Log::fetchAllObjectsInContext(d.storeStack().managedObjectContext()))
        rows << l->message() + QStringLiteral(" | ") + l->path();
    EXPECT_EQ(rows.filter(partial).size(), 1) << rows.join('\n').toStdString();
    const QStringList remote = rows.filter(QStringLiteral("ftp://ftp.example.org:21"));
    ASSERT_EQ(remote.size(), 1) << rows.join('\n').toStdString();
    for (const char* part : {"Test FTP", "/pub", ".movie.mp4.part"})
        EXPECT_TRUE(remote[0].contains(QLatin1String(part))) << part << ": " << remote[0].toStdString();
    // No row may contain the password or the login user name.
    for (const QString& row : rows)
        EXPECT_FALSE(row.contains(QStringLiteral("s3cret")) || row.contains(QStringLiteral("alice")))
            << row.toStdString();
}

TEST(AppDelegate, HDRuleByFrameworkVersion)
{
    struct Case {
        int version;
        std::optional<QVariantMap> info;
        bool hd;
    };
    // Builds a device dictionary holding a vendor ID and an HD flag.
    auto info = [](int vendor, bool isHD) {
        return std::optional<QVariantMap>(
            QVariantMap{{kESTurbo264DeviceVendorID, vendor}, {kESTurbo264DeviceIsHD, isHD}});
    };
    // Below version 7, the vendor alone decides: 34 and 35 count as HD whatever the flag says,
    // while 33 and 36 do not even when flagged. From version 7 on, the flag decides, so vendor 35
    // unflagged is not HD and vendors 1 or 0 flagged are. A missing or empty dictionary is never
    // HD, in either version 6 or 7.
    const Case cases[] = {
        {6, info(35, false), true},  {6, info(34, false), true}, {6, info(36, true), false},
        {6, info(33, true), false},  {7, info(35, false), false}, {7, info(1, true), true},
        {8, info(0, true), true},    {6, std::nullopt, false},   {7, std::nullopt, false},
        {6, QVariantMap{}, false},   {7, QVariantMap{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " info " << c.info.has_value());
        EXPECT_EQ(AppDelegate::isHDDevice(c.version, c.info), c.hd);
    }
}

TEST(AppDelegate, WithoutTheFrameworkNothingIsConnected)
{
    Fixture f;
    RecordingDelegate d(f.paths);
    // No framework has been installed in this test, so none is present.
    EXPECT_FALSE(AppDelegate::turboFrameworkPresent());
    SimulatedTurbo264 stray(7); // posts, but nobody observes it
    stray.connectDevice(35, true);
    QCoreApplication::processEvents();
    // Even a direct call with an HD dictionary leaves both flags off while no framework is
    // present.
    d.handleTurboDeviceCountChanged(QVariantMap{{kESTurbo264DeviceIsHD, true}});
    EXPECT_FALSE(d.turboConnected());
    EXPECT_FALSE(d.hdTurboConnected());
}

TEST(AppDelegate, DeviceNotificationsUpdateTheConnectionFlagsOnTheNextLoopPass)
{
    FrameworkGuard guard;
    auto sim = std::make_shared<SimulatedTurbo264>(6);
    // Installed before the delegate is constructed, and uninstalled by the guard when the test
    // ends.
    ESTurbo264::installFramework(sim);
    Fixture f;
    RecordingDelegate d(f.paths);
    ASSERT_TRUE(AppDelegate::turboFrameworkPresent());
    int changes = 0;
    // Counts every emission, so the check below can prove that each state change reaches the
    // interface exactly once.
    QObject::connect(&d, &AppDelegate::turboStateChanged, [&] { ++changes; });

    sim->connectDevice(35, false);
    EXPECT_FALSE(d.turboConnected()) << "handled one loop pass later";
    ASSERT_TRUE(test::waitUntil([&] { return d.turboConnected(); }));
    // On a version 6 framework, vendor 35 counts as HD even with its flag off.
    EXPECT_TRUE(d.hdTurboConnected()) << "vendor 35 on a version 6 framework";

    sim->disconnectDevice();
    ASSERT_TRUE(test::waitUntil([&] { return !d.turboConnected(); }));
    EXPECT_FALSE(d.hdTurboConnected());

    sim->connectDevice(36, true);
    ASSERT_TRUE(test::waitUntil([&] { return d.turboConnected(); }));
    EXPECT_FALSE(d.hdTurboConnected()) << "vendor 36 is not the HD model before version 7";
    // Three changes (connect, disconnect, reconnect), each emitted exactly once.
    EXPECT_EQ(changes, 3) << "the interface hears of every change";

    // At launch the state is read without a dictionary: connected, but not known to be HD.
    d.applicationDidFinishLaunching();
    // The launch reads that a device is still connected, but with no dictionary the HD flag falls
    // back to false.
    EXPECT_TRUE(d.turboConnected());
    EXPECT_FALSE(d.hdTurboConnected());
}

TEST(AppDelegate, HelperIsStartedRecordedAndEndedOnQuit)
{
    Fixture f(kFakeHelper);
    RecordingDelegate d(f.paths);
    d.awakeFromNib();
    // The helper task exists once awakeFromNib has run. Its pid is written to the pid file
    // together with the helper's path.
    Task* helper = d.exportHelperAppTask();
    ASSERT_TRUE(helper && helper->isRunning());
    HelperPidFile pidFile(d.helperPidFilePath(), kFakeHelper);
    ASSERT_TRUE(pidFile.read().has_value());
    EXPECT_EQ(pidFile.read()->pid, helper->processIdentifier());

    // Quitting ends the helper process and deletes its pid file.
    d.applicationWillTerminate();
    EXPECT_FALSE(helper->isRunning());
    EXPECT_FALSE(QFile::exists(d.helperPidFilePath()));
}

TEST(AppDelegate, NextLaunchEndsTheHelperOfACrashedRun)
{
    Fixture f(kFakeHelper);
    RecordingDelegate crashed(f.paths); // never quits: its helper stays behind
    crashed.awakeFromNib();
    Task* oldHelper = crashed.exportHelperAppTask();
    ASSERT_TRUE(oldHelper->isRunning());

    RecordingDelegate next(f.paths);
    next.awakeFromNib();
    // The second run finds the first run's pid file and signals that process. The wait gives it
    // time to exit.
    ASSERT_TRUE(test::waitUntil([&] { return !oldHelper->isRunning(); }));
    EXPECT_TRUE(oldHelper->crashed()) << "ended by SIGTERM";
    ASSERT_TRUE(next.exportHelperAppTask()->isRunning());
    // The pid file now names the new helper, not the one that was ended.
    EXPECT_EQ(HelperPidFile(next.helperPidFilePath(), kFakeHelper).read()->pid,
              next.exportHelperAppTask()->processIdentifier());
    next.applicationWillTerminate();
}

TEST(AppDelegate, MissingHelperSkipsTheLaunchAndStartGoesOn)
{
    // Covers both an empty helper path and one that does not exist. In each case the task is not
    // running, yet start-up still reaches setupInterface.
    for (const QString& helper : {QString(), QStringLiteral("/nonexistent/TavloraExportHelperApp")}) {
        Fixture f(helper);
        RecordingDelegate d(f.paths);
        d.awakeFromNib();
        EXPECT_FALSE(d.exportHelperAppTask()->isRunning());
        EXPECT_TRUE(d.calls.contains("setupInterface"));
        Error err;
        // A direct launch attempt fails and fills the error with a message.
        EXPECT_FALSE(d.launchExportHelperApp(&err));
        EXPECT_FALSE(err.message.isEmpty());
    }
}

// --- the quit path, through the application object's terminate protocol ---

namespace {
// The members are built in declaration order. The fixture comes before the delegate that uses its
// paths, the delegate before the application that takes it, and exits before the callback that
// counts into it.
struct QuitRig {
    Fixture f;
    RecordingDelegate d{f.paths};
    int exits = 0;
    // The exit function only counts its calls, so a quit can be seen without ending the test
    // process.
    TavloraApplication app{d, [this](int) { ++exits; }};
    std::function<void(AppDelegate::QuitAnswer)> pendingAnswer;
    int questions = 0;
    QuitRig()
    {
        // The question does not answer at once. It stores the reply callback so the test can
        // answer later, as a user would.
        d.setQuitQuestion([this](std::function<void(AppDelegate::QuitAnswer)> answer) {
            ++questions;
            pendingAnswer = std::move(answer);
        });
    }
};
} // namespace

TEST(QuitPath, IdleQuitClearsTheQueueSavesAndQuits)
{
    QuitRig r;
    // Nothing is running, so terminate quits at once: the transient objects are removed first,
    // then the store is saved, and no question is asked.
    EXPECT_TRUE(r.app.terminate());
    EXPECT_EQ(r.exits, 1);
    EXPECT_EQ(r.d.transientObjects, 0);
    EXPECT_EQ(r.d.calls, (QStringList{"removeTransientObjects", "save"}));
    EXPECT_EQ(r.questions, 0);
}

TEST(QuitPath, FailedSaveIsLoggedAndTheProgramStillQuits)
{
    QuitRig r;
    // The failed save does not hold up the quit.
    r.d.failSave = true;
    EXPECT_TRUE(r.app.terminate());
    EXPECT_EQ(r.exits, 1);
}

TEST(QuitPath, WithoutAStoreContextQuitsAtOnce)
{
    QuitRig r;
    r.d.contextOpen = false;
    EXPECT_TRUE(r.app.terminate());
    EXPECT_EQ(r.exits, 1);
    // Without a store context, neither removal nor save runs before the exit.
    EXPECT_TRUE(r.d.calls.isEmpty());
}

TEST(QuitPath, UncommittableEditingCancelsBeforeAnythingIsDeleted)
{
    QuitRig r;
    // Editing that cannot be committed stops the quit before removeTransientObjects, so all 3
    // transient objects survive and the application is not terminating.
    r.d.setCommitEditing([] { return false; });
    EXPECT_FALSE(r.app.terminate());
    EXPECT_EQ(r.exits, 0);
    EXPECT_EQ(r.d.transientObjects, 3);
    EXPECT_TRUE(r.d.calls.isEmpty());
    EXPECT_FALSE(r.app.isTerminating());
}

TEST(QuitPath, RunningExportAsksAndDontQuitKeepsEverything)
{
    QuitRig r;
    r.d.running = 1;
    EXPECT_FALSE(r.app.terminate());
    EXPECT_EQ(r.questions, 1);
    EXPECT_TRUE(r.app.isWaitingForReply());
    EXPECT_FALSE(r.app.terminate()) << "a second request while the question is up asks nothing more";
    EXPECT_EQ(r.questions, 1);

    // DontQuit clears the waiting state and leaves the store untouched.
    r.pendingAnswer(AppDelegate::QuitAnswer::DontQuit);
    EXPECT_EQ(r.exits, 0);
    EXPECT_FALSE(r.app.isWaitingForReply());
    EXPECT_EQ(r.d.transientObjects, 3);
    EXPECT_TRUE(r.d.calls.isEmpty()) << "a cancelled quit deletes and saves nothing";

    // The question can be asked again later.
    EXPECT_FALSE(r.app.terminate());
    EXPECT_EQ(r.questions, 2);
}

TEST(QuitPath, RunningExportQuitSavesTheStoreButKeepsTheQueue)
{
    QuitRig r;
    r.d.running = 1;
    EXPECT_FALSE(r.app.terminate());
    r.pendingAnswer(AppDelegate::QuitAnswer::Quit);
    EXPECT_EQ(r.exits, 1);
    EXPECT_TRUE(r.app.isTerminating());
    // Quitting while an export runs skips removeTransientObjects and saves straight away.
    EXPECT_EQ(r.d.transientObjects, 3) << "the queue is left for the next launch to clear";
    EXPECT_EQ(r.d.calls, QStringList{"save"});
    r.pendingAnswer(AppDelegate::QuitAnswer::Quit); // a stray second answer changes nothing
    EXPECT_EQ(r.exits, 1);
}

TEST(QuitPath, QuestionAnsweredAtOnceIsHonoured)
{
    for (auto answer : {AppDelegate::QuitAnswer::Quit, AppDelegate::QuitAnswer::DontQuit}) {
        QuitRig r;
        r.d.running = 2;
        // This question replies from inside itself, before terminate returns. terminate then
        // returns the answer directly and leaves nothing waiting.
        r.d.setQuitQuestion([answer](std::function<void(AppDelegate::QuitAnswer)> reply) { reply(answer); });
        const bool quit = answer == AppDelegate::QuitAnswer::Quit;
        EXPECT_EQ(r.app.terminate(), quit);
        EXPECT_EQ(r.exits, quit ? 1 : 0);
        EXPECT_FALSE(r.app.isWaitingForReply());
    }
}

// SIGTERM and SIGINT (the session ends) quit without asking, whatever runs and whatever question is up:
// the exports are stopped, the run's items cleared and the store saved, as at a quit with nothing running.
TEST(QuitPath, ASessionEndQuitsWithoutAskingStopsTheExportsAndSaves)
{
    struct Case {
        const char* name;
        int running;
        bool questionUp;      // a quit asked for before, its question still unanswered
        bool editCommits;
    };
    const Case cases[] = {
        {"nothing running", 0, false, true},
        {"an export running", 1, false, true},
        {"the quit question up", 1, true, true},
        {"an edit that cannot be committed", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRig r;
        r.d.running = c.running;
        r.d.setCommitEditing([&c] { return c.editCommits; });
        // Leaves an unanswered quit question up, so terminateWithoutAsking has to overtake it.
        if (c.questionUp) {
            ASSERT_FALSE(r.app.terminate());
        }
        r.app.terminateWithoutAsking();
        EXPECT_EQ(r.exits, 1);
        EXPECT_TRUE(r.app.isTerminating());
        EXPECT_EQ(r.questions, c.questionUp ? 1 : 0) << "nothing more is asked";
        // In every case the order is the same: the exports are stopped, then the transient objects
        // removed, then the store saved.
        EXPECT_EQ(r.d.calls, (QStringList{"stopRunningExports", "removeTransientObjects", "save"}));
        if (c.questionUp) {
            r.pendingAnswer(AppDelegate::QuitAnswer::Quit); // the overtaken question's late answer
            EXPECT_EQ(r.exits, 1);
        }
        r.app.terminateWithoutAsking();
        EXPECT_EQ(r.exits, 1) << "a second signal changes nothing";
    }
}

TEST(QuitPath, RunningExportWithNobodyToAskIsNotDropped)
{
    QuitRig r;
    // With no question set, terminate refuses while an export runs instead of quitting without
    // asking.
    r.d.setQuitQuestion({});
    r.d.running = 1;
    EXPECT_FALSE(r.app.terminate());
    EXPECT_EQ(r.exits, 0);
    EXPECT_TRUE(r.d.calls.isEmpty());
}
