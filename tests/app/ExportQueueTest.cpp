// The export queue with a real helper process: a queued media item goes through the helper and its
// progress and end come back into its task; a stop answer cancels; a helper that dies, starts slowly,
// never answers or stops showing signs of life ends in a clear failure and the queue goes on with a
// fresh helper.
#include "app/AppDelegate.h"
#include "app/ExportHelperClient.h"
#include "app/MovieImporter.h"
#include "model/ExportTask.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/launcher/LauncherEntry.h"
#include "platform/process/Task.h"
#include "QueueFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// The three helpers are the scripted one that follows a script file line by line, the helper that
// ships, and a silent one that never answers.
const QString kScriptedHelper = QStringLiteral(SCRIPTED_HELPER_PATH);
const QString kShippedHelper = QStringLiteral(REAL_HELPER_PATH);
const QString kSilentHelper = QStringLiteral(FAKE_HELPER_PATH);

class ExportQueue : public test::QueueFixture {
protected:
    // Every test starts with the scripted helper. Tests that need another one call TearDown and
    // then start with their own path.
    void SetUp() override { start(kScriptedHelper); }

    // A media item whose source is a script for the helper's exporter (see ScriptedExporterHelper.cpp).
    MediaItem* queueScript(const QString& name, const QStringList& lines)
    {
        // The script is written under root. Each entry in lines becomes one line, read by the
        // scripted helper as one step.
        const QString source = root.filePath(name + QStringLiteral(".script"));
        QFile f(source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
        f.close();
        auto* item = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
        item->setInfile(source);
        // The values 250 frames and 640x360 come back in the first test as framesToEncode and as
        // "size=640x360" in the helper's summary.
        item->setValueForKey(qint64(250), QStringLiteral("frames"));
        item->setValueForKey(qint64(640), QStringLiteral("width"));
        item->setValueForKey(qint64(360), QStringLiteral("height"));
        item->setValueForKey(name, QStringLiteral("mdName"));
        // movieIsLoading is cleared because an item whose movie is still loading is not queued, as
        // SubmitAllQueuesTheItemsWhoseMovieHasLoaded shows.
        item->movieIsLoading = false;
        EXPECT_NE(item->addToExportQueue(), nullptr);
        return item;
    }
    // This returns 0 while no helper task exists, so a pid can always be compared.
    qint64 helperPid() { return d->exportHelperAppTask() ? d->exportHelperAppTask()->processIdentifier() : 0; }
};

} // namespace

TEST_F(ExportQueue, QueuedItemsGoThroughTheHelperOneAtATime)
{
    // The 400 ms sleep holds the export at 50% long enough for the wait below to see that value.
    MediaItem* first = queueScript(QStringLiteral("first"), {"progress 0 0", "progress 1 0.25", "progress 1 0.5",
                                                             "sleep 400", "write", "progress 2 1"});
    ExportTask* task = first->exportTask();
    ExportTask* second =
        queueScript(QStringLiteral("second"), {"write", "warn AVI files cannot carry soft subtitles."})->exportTask();
    const QString out = task->outfilePath();

    // Progress reaches the row while the export runs; the second task waits meanwhile.
    ASSERT_TRUE(test::waitUntil([&] { return task->percentDone() == 0.5; }, 20000)) << qPrintable(task->statusMessage());
    EXPECT_EQ(task->status(), ExportTask::Status::Running);
    EXPECT_TRUE(task->statusMessage().startsWith(QStringLiteral("Completed: 50%, Speed: "))) << qPrintable(task->statusMessage());
    EXPECT_EQ(task->framesToEncode(), 250);
    // The launcher progress is 0.0 from the export's first report, and it is not updated past that
    // while the export runs.
    EXPECT_EQ(d->launcherEntry().progress(), std::optional<double>(0.0)) << "shown when the export started";
    // The second task still waits because only one export runs at a time.
    EXPECT_TRUE(second->isWaiting());

    ASSERT_TRUE(test::waitUntil([&] { return second->status() == ExportTask::Status::Done; }, 20000))
        << qPrintable(second->statusMessage());
    EXPECT_EQ(task->status(), ExportTask::Status::Done);
    EXPECT_EQ(task->percentDone(), 1.0);
    // The helper read the job as the row holds it.
    const QString summary = QString::fromUtf8(test::fileBytes(out));
    EXPECT_TRUE(summary.contains(QStringLiteral("infile=") + first->infile())) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("task=") + task->uriRepresentation().toString())) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("size=640x360"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("poster=10"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("name=first"))) << qPrintable(summary);
    const QStringList log = logMessages();
    // Both exports are logged as successful, so the count is two.
    EXPECT_EQ(log.filter(QStringLiteral("was successfully exported")).size(), 2) << qPrintable(log.join('\n'));
    // What a successful export could not do is logged too, with the name of the file it made.
    const QString warning = QFileInfo(second->outfilePath()).fileName() + ": AVI files cannot carry soft subtitles.";
    EXPECT_EQ(log.filter(warning).size(), 1) << qPrintable(log.join('\n'));
    // The launcher count shows the two finished tasks and the progress is cleared. Cleaning the
    // queue then removes both the tasks and the count.
    EXPECT_EQ(d->launcherEntry().count(), std::optional<int>(2));
    EXPECT_EQ(d->launcherEntry().progress(), std::nullopt);

    d->cleanExportQueue();
    EXPECT_TRUE(ExportTask::fetchAllObjectsInContext(context()).isEmpty());
    EXPECT_EQ(d->launcherEntry().count(), std::nullopt);
}

TEST_F(ExportQueue, AbortIsAnsweredWithStopAndTheTaskGoesWhenTheExportHasEnded)
{
    MediaItem* item = queueScript(QStringLiteral("long"), {"progress 0 0", "progress 1 0.1", "sleep 500",
                                                           "progress 1 0.2", "sleep 500", "write"});
    ExportTask* task = item->exportTask();
    const QString out = task->outfilePath();
    ASSERT_TRUE(test::waitUntil([&] { return task->percentDone() == 0.1; }, 20000));

    // abort only requests a stop. The task stays and counts as running until the helper has
    // actually ended the export.
    task->abort();
    EXPECT_TRUE(task->isAbortRequested());
    task->abort(); // a second press while the export runs changes nothing
    ASSERT_FALSE(task->isDeleted());
    EXPECT_TRUE(task->isRunning()) << "the one-export rule holds until the export has stopped";

    // The aborted task is removed once the export has ended, without a failure message, and
    // without an output file.
    ASSERT_TRUE(test::waitUntil([&] { return ExportTask::fetchAllObjectsInContext(context()).isEmpty(); }, 20000));
    EXPECT_FALSE(item->isDeleted()) << "the media item stays, to be queued again";
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(logMessages().filter(QStringLiteral("could not be exported")).isEmpty());

    // The queue is free again.
    ExportTask* next = queueScript(QStringLiteral("next"), {"write"})->exportTask();
    EXPECT_TRUE(test::waitUntil([&] { return next->status() == ExportTask::Status::Done; }, 20000));
}

TEST_F(ExportQueue, AHelperThatDiesFailsItsTaskAndTheNextTaskGetsANewHelper)
{
    ExportTask* doomed = queueScript(QStringLiteral("doomed"), {"progress 0 0", "progress 1 0.2", "crash"})->exportTask();
    ASSERT_TRUE(test::waitUntil([&] { return doomed->percentDone() == 0.2; }, 20000));
    // The pid is read while the helper is still alive, before "crash" ends it.
    const qint64 firstHelper = helperPid();
    ASSERT_TRUE(test::waitUntil([&] { return doomed->status() == ExportTask::Status::Failed; }, 20000));
    // A helper that quits mid-export fails the task with this message, and the message is logged
    // exactly once.
    EXPECT_EQ(doomed->statusMessage(), QStringLiteral("doomed.script could not be exported. Error: Caught an exception "
                                                      "(the export helper quit unexpectedly) while exporting doomed.mov"));
    EXPECT_EQ(logMessages().filter(QStringLiteral("doomed.script could not be exported")).size(), 1);

    ExportTask* next = queueScript(QStringLiteral("next"), {"progress 0 0", "write"})->exportTask();
    ASSERT_TRUE(test::waitUntil([&] { return next->status() == ExportTask::Status::Done; }, 20000))
        << qPrintable(next->statusMessage());
    // A different pid shows that the next task started a new helper.
    EXPECT_NE(helperPid(), firstHelper);
}

TEST_F(ExportQueue, ASlowHelperIsWaitedForWithoutHoldingTheMainThread)
{
    pump.stop();
    d->applicationWillTerminate(); // the helper started by SetUp goes
    // The delay makes the next helper start 1500 ms late. connectToExportHelperApp must answer
    // Starting at once, both times, instead of blocking.
    qputenv("TAVLORA_TEST_HELPER_START_DELAY_MS", "1500");
    ExportTask* task = queueScript(QStringLiteral("slow"), {"write"})->exportTask();
    EXPECT_EQ(d->connectToExportHelperApp(), AppDelegate::HelperLink::Starting) << "answers at once";
    EXPECT_EQ(d->connectToExportHelperApp(), AppDelegate::HelperLink::Starting);
    // One tick during the delayed start leaves the task waiting rather than failed.
    d->exportQueueTimerPing();
    EXPECT_TRUE(task->isWaiting()) << "the task waits for the helper instead of failing";
    // The delay variable is removed before the one-second timer drives the queue to Done.
    qunsetenv("TAVLORA_TEST_HELPER_START_DELAY_MS");
    d->startExportQueueTimer(); // the program's own one-second tick this time
    EXPECT_TRUE(d->isExportQueueTimerRunning());
    EXPECT_TRUE(test::waitUntil([&] { return task->status() == ExportTask::Status::Done; }, 30000))
        << qPrintable(task->statusMessage());
}

TEST_F(ExportQueue, SubmitAllQueuesTheItemsWhoseMovieHasLoaded)
{
    pump.stop();
    // The second item never has movieIsLoading cleared, so submitAllToExportQueue gives it no
    // task.
    auto* loaded = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
    loaded->setInfile(root.filePath(QStringLiteral("loaded.mov")));
    loaded->movieIsLoading = false;
    auto* loading = context()->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
    loading->setInfile(root.filePath(QStringLiteral("loading.mov")));
    d->submitAllToExportQueue();
    ASSERT_NE(loaded->exportTask(), nullptr);
    EXPECT_TRUE(loaded->exportTask()->isWaiting());
    EXPECT_EQ(loading->exportTask(), nullptr);
}

TEST_F(ExportQueue, AHelperThatNeverAnswersFailsTheTaskClearly)
{
    // The silent helper is tried twice: once with no socket at all, and once with a socket that
    // accepts the connection but never answers.
    for (const bool takesConnections : {false, true}) {
        SCOPED_TRACE(takesConnections ? "its socket takes the connection but nothing answers" : "no socket");
        // Each pass tears down and restarts with the silent helper, and the start timeout is
        // shortened to 300 ms.
        TearDown();
        start(kSilentHelper);
        d->setHelperStartTimeout(300);
        // A socket nobody reads, as a stopped helper's is: the connection is made and the registration
        // is never answered.
        QLocalServer mute;
        if (takesConnections) {
            // The fixture listens on the helper's socket path in the runtime folder, so connecting
            // succeeds and the registration goes unanswered.
            ASSERT_TRUE(mute.listen(helperSocketPath(paths.runtimeDir))) << qPrintable(mute.errorString());
        }
        MediaItem* item = queueScript(QStringLiteral("waits"), {"write"});
        ExportTask* task = item->exportTask();
        ASSERT_TRUE(test::waitUntil([&] { return task->status() == ExportTask::Status::Failed; }, 20000));
        EXPECT_EQ(task->statusMessage(), AppDelegate::kHelperLaunchFailedMessage);
        EXPECT_TRUE(logMessages().contains(AppDelegate::kHelperLaunchFailedMessage));
        // After the helper fails to launch, the task is Failed but the media item stays, and the
        // silent helper is no longer running.
        EXPECT_FALSE(item->isDeleted());
        EXPECT_FALSE(d->exportHelperAppTask() && d->exportHelperAppTask()->isRunning()) << "the silent helper is ended";
    }
}

TEST_F(ExportQueue, AHelperThatShowsNoSignOfLifeIsKilledAndTheNextTaskGetsANewHelper)
{
    // With a 2000 ms stall timeout, the first case's 700 ms gaps between reports stay under the
    // limit. The third case's 600000 ms sleep goes far over it.
    d->setHelperStallTimeout(2000);
    struct Case {
        const char* name;
        QStringList script;
        bool stalls;
    };
    const Case cases[] = {
        {"reports keep a long export going",
         {"progress 0 0", "sleep 700", "progress 1 0.2", "sleep 700", "progress 1 0.4", "sleep 700", "progress 1 0.6",
          "sleep 700", "progress 1 0.8", "sleep 700", "write", "progress 2 1"},
         false},
        {"work without reports keeps it going", {"progress 0 0", "busy 5000", "write"}, false},
        {"silence ends it", {"progress 0 0", "sleep 600000", "write"}, true},
        {"the next export runs in a new helper", {"progress 0 0", "write"}, false},
    };
    qint64 stalledHelper = 0;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1").arg(++number);
        ExportTask* task = queueScript(name, c.script)->exportTask();
        // The wait also accepts an ended task, so a case that ends before it is seen running does
        // not hang here.
        ASSERT_TRUE(test::waitUntil([&] { return task->isRunning() || ended(task); }, 20000));
        const qint64 helper = helperPid();
        // Once one case has stalled, every later case must run in a helper with a different pid.
        if (stalledHelper) {
            EXPECT_NE(helper, stalledHelper);
        }
        ASSERT_TRUE(test::waitUntil([&] { return ended(task); }, 30000)) << qPrintable(task->statusMessage());
        if (!c.stalls) {
            EXPECT_EQ(task->status(), ExportTask::Status::Done) << qPrintable(task->statusMessage());
            continue;
        }
        // The 2000 ms timeout appears in the message as "2 seconds".
        const QString message = name + QStringLiteral(".script could not be exported. Error: The export helper made no "
                                                      "progress for 2 seconds and was stopped.");
        EXPECT_EQ(task->status(), ExportTask::Status::Failed);
        EXPECT_EQ(task->statusMessage(), message);
        EXPECT_EQ(logMessages().filter(message).size(), 1);
        // No /proc entry for the old pid means the stalled helper was killed and reaped, not left
        // as a zombie.
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(helper))) << "the stalled helper was killed and reaped";
        stalledHelper = helper;
    }
}

TEST_F(ExportQueue, TheShippedHelperFailsAMovieItCannotOpenClearly)
{
    TearDown();
    start(kShippedHelper);
    // The shipped helper is handed a script file rather than a movie, so it must fail with a
    // message that the movie could not be opened.
    ExportTask* task = queueScript(QStringLiteral("shipped"), {"write"})->exportTask();
    ASSERT_TRUE(test::waitUntil([&] { return task->status() == ExportTask::Status::Failed; }, 20000));
    EXPECT_TRUE(task->statusMessage().contains(QStringLiteral("could not be opened"))) << qPrintable(task->statusMessage());
}
