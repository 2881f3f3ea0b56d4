// ExportTask: the status marks, abort and deleteIfComplete, revealing files, what is kept only on the
// object, and the progress that is saved but never an undo step.
#include "model/ExportTask.h"
#include "model/FileRevealer.h"
#include "model/StoreStack.h"
#include "platform/store/UndoManager.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::store;

namespace {

class ExportTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StoreStack::setShared(&stack);
        ExportTask::setBadgeUpdater([this] { ++badgeUpdates; });
        FileRevealer::setHandler([this](const QString& action, const QString& target) { revealed << action + ":" + target; });
    }
    void TearDown() override
    {
        ExportTask::setBadgeUpdater(nullptr);
        FileRevealer::setHandler(nullptr);
        StoreStack::setShared(nullptr);
    }
    ExportTask* newTask()
    {
        auto* t = dynamic_cast<ExportTask*>(stack.createNewObjectForEntity("ExportTask"));
        t->setDateAdded(QDateTime::currentDateTimeUtc());
        t->setStatusMessage("Waiting...");
        return t;
    }
    QTemporaryDir dir;
    StoreStack stack{dir.path()};
    int badgeUpdates = 0;
    QStringList revealed;
};

struct State {
    bool started;
    double percent;
    bool complete;
    bool animate;
    bool indeterminate;
    QString message;
};

State stateOf(ExportTask* t)
{
    return {!t->isNilValue("timeStarted"), t->percentDone(), t->isComplete(), t->doAnimate, t->inIndeterminateMode,
            t->statusMessage()};
}

} // namespace

TEST_F(ExportTaskTest, MarksSetTheirColumns)
{
    struct Row {
        const char* name;
        std::function<void(ExportTask*)> mark;
        State expected; // from a waiting task with percentDone 0.5
    };
    const std::vector<Row> rows = {
        {"preparing", [](ExportTask* t) { t->markAsPreparing(); }, {true, 0.5, false, true, true, "Preparing..."}},
        {"started", [](ExportTask* t) { t->markAsStarted(); }, {true, 0.0, false, true, false, "Exporting..."}},
        {"subtitles", [](ExportTask* t) { t->markAsRenderingSubtitles(); },
         {false, 0.5, false, true, true, "Rendering subtitles..."}},
        {"postprocessing", [](ExportTask* t) { t->markAsPostprocessing(); },
         {false, 1.0, false, true, true, "Postprocessing..."}},
        {"connecting", [](ExportTask* t) { t->markAsConnecting(); }, {false, 0.0, false, true, true, "Connecting..."}},
        {"done", [](ExportTask* t) { t->markAsDone(); }, {false, 1.0, true, false, false, "Done"}},
        {"failed", [](ExportTask* t) { t->markAsFailed("Disk full"); }, {false, 0.0, true, false, false, "Disk full"}},
    };
    for (const Row& r : rows) {
        ExportTask* t = newTask();
        t->setPercentDone(0.5);
        t->doAnimate = !r.expected.animate;
        t->inIndeterminateMode = !r.expected.indeterminate;
        r.mark(t);
        const State s = stateOf(t);
        EXPECT_EQ(s.started, r.expected.started) << r.name;
        EXPECT_DOUBLE_EQ(s.percent, r.expected.percent) << r.name;
        EXPECT_EQ(s.complete, r.expected.complete) << r.name;
        EXPECT_EQ(s.animate, r.expected.animate) << r.name;
        EXPECT_EQ(s.indeterminate, r.expected.indeterminate) << r.name;
        EXPECT_EQ(s.message, r.expected.message) << r.name;
    }
}

TEST_F(ExportTaskTest, PostprocessingLeavesACompleteTaskAlone)
{
    ExportTask* t = newTask();
    t->markAsFailed("Broken");
    const State before = stateOf(t);
    t->markAsPostprocessing();
    const State after = stateOf(t);
    EXPECT_EQ(after.message, "Broken");
    EXPECT_DOUBLE_EQ(after.percent, before.percent);
    EXPECT_TRUE(after.complete);
    EXPECT_FALSE(after.animate);
    EXPECT_FALSE(after.indeterminate);
}

TEST_F(ExportTaskTest, AbortAsksFirstThenRemoves)
{
    ExportTask* waiting = newTask();
    waiting->abort();
    EXPECT_TRUE(waiting->isAbortRequested());
    EXPECT_FALSE(waiting->isDeleted());
    EXPECT_EQ(ExportTask::fetchAllObjects().size(), 1);
    waiting->abort();
    EXPECT_TRUE(waiting->isDeleted());
    EXPECT_TRUE(ExportTask::fetchAllObjects().isEmpty());

    ExportTask* finished = newTask();
    finished->markAsDone();
    finished->abort(); // complete, abort not set: one press removes it
    EXPECT_TRUE(finished->isDeleted());
    EXPECT_EQ(badgeUpdates, 3);

    ExportTask* running = newTask();
    running->markAsStarted();
    EXPECT_TRUE(running->isRunning());
    running->abort();
    EXPECT_FALSE(running->isDeleted());
    EXPECT_TRUE(running->isRunning());
}

TEST_F(ExportTaskTest, DeleteIfCompleteOnlyRemovesCompleteTasks)
{
    ExportTask* open = newTask();
    open->deleteIfComplete();
    EXPECT_FALSE(open->isDeleted());
    ExportTask* done = newTask();
    done->markAsDone();
    ManagedObject* item = stack.createNewObjectForEntity("MediaItem");
    done->setMediaItem(item);
    done->deleteIfComplete();
    EXPECT_TRUE(done->isDeleted());
    EXPECT_FALSE(item->isDeleted()); // the media item is not taken along
    EXPECT_EQ(item->objectForRelationship("exportTask"), nullptr);
    EXPECT_EQ(ExportTask::fetchAllObjects(), QList<ExportTask*>{open});
}

TEST_F(ExportTaskTest, ShowInFinderRevealsTheRightFile)
{
    ExportTask* t = newTask();
    t->setInfilePath("/movies/in.mov");
    t->setOutfilePath("/scratch/out.m4v");
    t->showInFinder(false);
    t->iTunesFilePath = "/library/out.m4v";
    t->showInFinder(true); // the source even when the file went to the media library
    t->showInFinder(false); // the copy in the media library, not the scratch file
    t->revealInItunes();
    EXPECT_EQ(revealed, (QStringList{"reveal:/scratch/out.m4v", "reveal:/movies/in.mov", "reveal:/library/out.m4v",
                                     "reveal:/library/out.m4v"}));
    revealed.clear();
    t->iTunesFilePath.clear();
    t->revealInItunes(); // nothing to reveal
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(ExportTaskTest, TransientValuesAreNotStoredAndAwakeResetsTurbo)
{
    ExportTask* t = newTask();
    EXPECT_FALSE(t->usingTurbo);
    t->usingTurbo = true;
    t->usingTurboHD = true;
    t->addToItunes = true;
    t->setExporterSettingsAsData(QByteArray("\x00\x01settings", 10));
    t->setMetadataAsData(QByteArray());
    ASSERT_TRUE(stack.save());
    const QUrl uri = t->uriRepresentation();

    QTemporaryDir copyDir;
    ASSERT_TRUE(QFile::copy(stack.storePath(), copyDir.filePath("Tavlora.xml")));
    StoreStack other(copyDir.path());
    auto* again = dynamic_cast<ExportTask*>(other.managedObjectContext()->objectWithURI(uri));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->usingTurbo);
    EXPECT_FALSE(again->usingTurboHD);
    EXPECT_FALSE(again->addToItunes);
    EXPECT_EQ(again->exporterSettingsAsData(), QByteArray("\x00\x01settings", 10));
    EXPECT_TRUE(again->isNilValue("metadataAsData"));
    EXPECT_TRUE(again->isNilValue("complete")); // absent values stay nil
    EXPECT_EQ(again->statusMessage(), "Waiting...");
}

// A long export or upload reports its progress thousands of times. Each report kept as an undo step held a
// copy of the whole task for the rest of the run, so memory grew with every delivery; and Undo would have
// stepped back through progress bars, or through what the export notes (its frame count, the file it
// wrote) and a stop that cannot be taken back. The progress and the marks are still saved.
TEST_F(ExportTaskTest, ProgressAndMarksAreSavedButNeverUndoSteps)
{
    ManagedObjectContext* context = stack.managedObjectContext();
    UndoManager* undo = context->undoManager();
    ASSERT_NE(undo, nullptr);
    ExportTask* t = newTask();
    context->processPendingChanges(); // queueing the task: the one step there is
    const QList<std::function<void()>> life = {
        [t] { t->markAsPreparing(); }, [t] { t->markAsStarted(); }, [t] { t->markAsPostprocessing(); },
        [t] { t->markAsConnecting(); }, [t] { t->setFramesToEncode(250); },
        [t] { t->setOutfilePath(QStringLiteral("/tmp/out.mp4")); }, [t] { t->setAbort(true); },
        [t] { t->setTimeStarted(QDateTime::currentDateTimeUtc()); }, // the upload begins
    };
    for (const auto& step : life) {
        step();
        context->processPendingChanges(); // each report comes in a turn of the event loop of its own
    }
    for (int percent = 1; percent <= 300; ++percent) {
        t->advanceTo(percent / 300.0);
        t->setStatusMessage(QStringLiteral("Uploaded: %1 of 300").arg(percent));
        context->processPendingChanges();
    }
    t->markAsDone();
    context->processPendingChanges();
    ASSERT_TRUE(stack.save());
    QTemporaryDir copyDir;
    ASSERT_TRUE(QFile::copy(stack.storePath(), copyDir.filePath("Tavlora.xml")));
    StoreStack other(copyDir.path());
    auto* saved = dynamic_cast<ExportTask*>(other.managedObjectContext()->objectWithURI(t->uriRepresentation()));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->status(), ExportTask::Status::Done);
    EXPECT_EQ(saved->percentDone(), 1.0);
    EXPECT_EQ(saved->statusMessage(), "Done");

    undo->undo();
    EXPECT_TRUE(t->isDeleted()) << "Undo took back a progress report or a mark, not the queueing";
    EXPECT_FALSE(undo->canUndo());
}
