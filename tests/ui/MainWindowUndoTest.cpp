// Undo and Redo of the main window, through its Edit commands: each edit of a pane and the removal of a
// movie is one step, taken back and done again; nothing of the launch's seeding, nor what the export
// queue does by itself, is a step; an undone removal brings the movie back whole, with the progress of its
// running export as it is now, also after the removal was saved.

#include "ProgramWindowFixture.h"
#include "SubtitleTestSupport.h"

#include "export/ExportJob.h"
#include "model/ChapterObject.h"
#include "model/ExportTask.h"
#include "model/SubtitleObject.h"
#include "platform/movie/Movie.h"
#include "ui/items/ChaptersPane.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/MetadataPane.h"
#include "ui/items/MetadataTable.h"
#include "ui/items/PaneTables.h"
#include "ui/items/PosterFrames.h"
#include "ui/items/SettingsPane.h"
#include "ui/items/SubtitlesPane.h"
#include "ui/menus/PopUpMenus.h"

#include <QAction>
#include <QFile>
#include <QTest>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class MainWindowUndoTest : public test_fixtures::ProgramWindowFixture {
protected:
    MediaItem* item = nullptr;

    // One movie, imported as a drop imports it, with a chapter and two subtitle tracks, and everything the
    // import does later (its poster frame, its tracks) done.
    void importMovie()
    {
        ASSERT_NE(undoAction(), nullptr);
        ASSERT_NE(redoAction(), nullptr);
        window->setCredentialsPresenter([](CredentialsRequest, Destination*) {});
        d->applicationOpenFiles({clip(QStringLiteral("Holiday.mp4"))});
        ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
        item = itemAt(0);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return window->posterFrames()->pendingJobs() == 0 && !item->movieIsLoading && !item->tracks().isEmpty();
            },
            60000));
        item->insertChapter(QStringLiteral("Intro"), MovieTime{5000, 1000});
        const QVariant lines = QVariant::fromValue(QList<SubtitleItem>{test::cue("x", 0, 1)});
        for (const char* language : {"en", "de"})
            item->addSubtitleObjects({QVariantMap{{"fileName", QString::fromLatin1(language)},
                                                  {"subtitlesArray", lines},
                                                  {"languageTwoCharCode", QString::fromLatin1(language)},
                                                  {"encodingUsed", 4}}});
        context()->processPendingChanges();
        test::turnEventLoop(3);
    }

    // The movie imported, queued through the window's action, and its export begun.
    void startExportOfTheMovie(ExportTask*& task)
    {
        ASSERT_NO_FATAL_FAILURE(importMovie());
        window->mediaItemsArrayController()->selectOnly(item);
        window->action(QStringLiteral("addToExportQueue"))->trigger();
        ASSERT_TRUE(test::waitUntil([&] { return tasks() == 1; }));
        task = item->exportTask();
        ASSERT_NE(task, nullptr);
        task->markAsStarted();
    }

    QAction* undoAction() { return window->action(QStringLiteral("undo")); }
    QAction* redoAction() { return window->action(QStringLiteral("redo")); }
    template <class Pane>
    Pane* showPane(int index)
    {
        window->switchPane(index, true);
        auto* pane = dynamic_cast<Pane*>(window->itemView()->panePage(index));
        EXPECT_NE(pane, nullptr) << index;
        if (pane)
            pane->reloadNow();
        return pane;
    }
    // The movie as the window shows it: whether it is listed, and what it has.
    QString movieState()
    {
        if (items() != 1 || itemAt(0) != item)
            return QStringLiteral("not listed (%1 movies)").arg(items());
        QStringList subtitles;
        for (SubtitleObject* s : item->subtitles())
            subtitles << s->languageTwoCharCode() + (s->isEnabled() ? QStringLiteral("*") : QString());
        subtitles.sort();
        QStringList chapters;
        for (ChapterObject* c : item->chapters())
            chapters << c->title();
        const store::ManagedObject* preset = item->preset();
        return QStringLiteral("preset %1, %2; destination %3; chapters %4; subtitles %5; %6 tracks; director %7")
            .arg(preset ? preset->stringValue(QStringLiteral("name")) : QStringLiteral("none"), item->outfile(),
                 item->destination() ? item->destination()->name() : QStringLiteral("none"), chapters.join(u','),
                 subtitles.join(u','), QString::number(item->tracks().size()), item->stringValue("mdDirector"));
    }
    bool shows(const QString& state)
    {
        return test::waitUntil([&] { return movieState() == state; });
    }
};

TEST_F(MainWindowUndoTest, UndoIsOffAfterTheLaunchsSeeding)
{
    ASSERT_NE(undoAction(), nullptr);
    ASSERT_NE(redoAction(), nullptr);
    EXPECT_TRUE(undoAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
    EXPECT_TRUE(redoAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    EXPECT_TRUE(window->actions().contains(undoAction())) << "the keys work without the menu bar too";

    // The program's own end of the launch: seeding, the clearing of what an earlier run left, the timers.
    d->applicationDidFinishLaunching();
    CatalogueSeeder& seeder = d->catalogueSeeder();
    ASSERT_TRUE(test::waitUntil([&] { return seeder.isIdle(); }, 60000));
    test::spin(300);
    ASSERT_FALSE(d->storeStack().fetchAll(QStringLiteral("SearchTemplate")).isEmpty());
    context()->processPendingChanges();
    test::turnEventLoop(3);
    EXPECT_FALSE(undoAction()->isEnabled()) << "seeding is no step to take back";
    EXPECT_FALSE(redoAction()->isEnabled());
}

TEST_F(MainWindowUndoTest, EditsAndRemovalsAreUndoneAndRedone)
{
    ASSERT_NO_FATAL_FAILURE(importMovie());
    struct Edit {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Edit> edits = {
        {"preset chosen in the settings pane",
         [&] {
             auto* pane = showPane<SettingsPane>(0);
             pane->presetPopUp()->setFocus();
             QTest::keyClick(pane->presetPopUp(), Qt::Key_Down);
         }},
        {"destination chosen in the settings pane",
         [&] {
             auto* pane = showPane<SettingsPane>(0);
             pane->destinationPopUp()->setFocus();
             QTest::keyClick(pane->destinationPopUp(), Qt::Key_Down);
         }},
        {"metadata field typed in",
         [&] {
             MetadataTableModel* model = showPane<MetadataPane>(2)->metadataModel();
             const int row = model->rowForKey(QStringLiteral("mdDirector"));
             ASSERT_GE(row, 0);
             const QModelIndex value = model->index(row, MetadataTableModel::ValueColumn);
             EXPECT_TRUE(model->setData(value, QStringLiteral("Agnès Varda")));
         }},
        {"chapter title typed in",
         [&] {
             StoreTableModel* model = showPane<ChaptersPane>(3)->model();
             EXPECT_TRUE(model->setData(model->index(0, ChaptersPane::TitleColumn), QStringLiteral("Opening")));
         }},
        {"other subtitle track enabled",
         [&] {
             auto* pane = showPane<SubtitlesPane>(1);
             ASSERT_TRUE(test::waitUntil([&] { return pane->tableModel()->rowCount() == 2; }));
             const int off = pane->subtitleAt(0)->isEnabled() ? 1 : 0;
             EXPECT_TRUE(pane->tableModel()->setData(pane->tableModel()->index(off, SubtitlesPane::EnabledColumn),
                                                     Qt::Checked, Qt::CheckStateRole));
         }},
        {"movie removed",
         [&] {
             window->mediaItemsArrayController()->selectOnly(item);
             window->action(QStringLiteral("delete"))->trigger();
         }},
        {"every movie removed", [&] { window->action(QStringLiteral("deleteAllMediaItems"))->trigger(); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const QString before = movieState();
        e.make();
        ASSERT_TRUE(test::waitUntil([&] { return movieState() != before; })) << "the edit was made";
        const QString after = movieState();
        ASSERT_TRUE(test::waitUntil([&] { return undoAction()->isEnabled(); }));
        undoAction()->trigger();
        EXPECT_TRUE(shows(before)) << qPrintable(movieState()) << "\nnot\n" << qPrintable(before);
        ASSERT_TRUE(test::waitUntil([&] { return redoAction()->isEnabled(); }));
        redoAction()->trigger();
        EXPECT_TRUE(shows(after)) << qPrintable(movieState()) << "\nnot\n" << qPrintable(after);
        EXPECT_FALSE(redoAction()->isEnabled());
        // Back to the state before, for the next edit.
        undoAction()->trigger();
        ASSERT_TRUE(shows(before));
    }
}

// The export of a removed movie goes on; taking the removal back must not take back its progress too.
TEST_F(MainWindowUndoTest, AnUndoneRemovalKeepsTheProgressOfItsRunningExport)
{
    ExportTask* task = nullptr;
    ASSERT_NO_FATAL_FAILURE(startExportOfTheMovie(task));
    task->advanceTo(0.3);
    context()->processPendingChanges();

    window->action(QStringLiteral("delete"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return items() == 0; }));
    EXPECT_EQ(task->mediaItem(), nullptr);
    task->advanceTo(0.9); // the export goes on and ends, each in a turn of its own
    context()->processPendingChanges();
    task->markAsDone();
    context()->processPendingChanges();

    undoAction()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }));
    EXPECT_EQ(itemAt(0), item);
    EXPECT_EQ(item->exportTask(), task);
    EXPECT_EQ(task->mediaItem(), item);
    EXPECT_EQ(task->status(), ExportTask::Status::Done);
    EXPECT_EQ(task->percentDone(), 1.0);
    EXPECT_FALSE(item->isInQueue()) << "its export is over: it can be queued again";
}

TEST_F(MainWindowUndoTest, ARemovalSavedBeforeItIsUndoneComesBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(importMovie());
    saveAll(); // as the autosave does when anything else changes meanwhile
    const QString whole = movieState();
    window->mediaItemsArrayController()->selectOnly(item);
    window->action(QStringLiteral("delete"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return items() == 0; }));
    saveAll();

    undoAction()->trigger();
    ASSERT_TRUE(shows(whole)) << qPrintable(movieState());
    // Both ends of every relationship again.
    for (const char* relationship : {"chapters", "subtitles", "tracks"})
        for (store::ManagedObject* o : item->objectsForRelationship(QLatin1String(relationship)))
            EXPECT_EQ(o->objectForRelationship(QStringLiteral("mediaItem")), item) << relationship;
    EXPECT_TRUE(item->preset()->objectsForRelationship(QStringLiteral("mediaItem")).contains(item));
    EXPECT_TRUE(item->destination()->objectsForRelationship(QStringLiteral("mediaItems")).contains(item));
    auto* metadata = showPane<MetadataPane>(2);
    EXPECT_EQ(metadata->mediaItem(), item);
    EXPECT_GE(metadata->metadataModel()->rowForKey(QStringLiteral("mdName")), 0) << "the metadata table has its rows";

    // Saved again, the store holds the movie with all it has, and nothing else.
    saveAll();
    QTemporaryDir copyDir;
    ASSERT_TRUE(QFile::copy(d->storeStack().storePath(), copyDir.filePath(QStringLiteral("Tavlora.xml"))));
    StoreStack copy(copyDir.path());
    auto* saved = dynamic_cast<MediaItem*>(copy.managedObjectContext()->objectWithURI(item->uriRepresentation()));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->chapters().size(), 1);
    EXPECT_EQ(saved->subtitles().size(), 2);
    EXPECT_EQ(saved->tracks().size(), item->tracks().size());
    ASSERT_NE(saved->preset(), nullptr);
    EXPECT_EQ(saved->preset()->uriRepresentation(), item->preset()->uriRepresentation());
    EXPECT_TRUE(saved->preset()->objectsForRelationship(QStringLiteral("mediaItem")).contains(saved));
    const std::pair<const char*, const char*> rows[] = {
        {"Chapter", "chapters"}, {"Subtitle", "subtitles"}, {"Track", "tracks"}};
    for (const auto& [entity, relationship] : rows)
        EXPECT_EQ(copy.fetchAll(QLatin1String(entity)).size(),
                  item->objectsForRelationship(QLatin1String(relationship)).size())
            << entity << ": none left over";
}

// An export's end (a stopped task removed, a finished movie removed from the list, the log's lines) is
// the program's doing: Undo must not bring any of it back.
TEST_F(MainWindowUndoTest, WhatTheQueueDoesByItselfIsNoStep)
{
    ExportTask* task = nullptr;
    ASSERT_NO_FATAL_FAILURE(startExportOfTheMovie(task));
    task->abort(); // the user asks the running export to stop
    context()->processPendingChanges();
    context()->undoManager()->removeAllActions(); // what the user did is not the point here
    ASSERT_TRUE(test::waitUntil([&] { return !undoAction()->isEnabled(); }));

    ExportJob job;
    job.exportTaskObjectURI = task->uriRepresentation();
    job.infilePath = item->infile();
    d->exportMovieDone(job); // the stopped export ends: its task goes
    ASSERT_TRUE(task->isDeleted());
    d->logMessage(QStringLiteral("Holiday.mp4 was delivered."), QDateTime::currentDateTimeUtc(), item->infile(),
                  item->uriRepresentation());
    ASSERT_TRUE(item->isDeleted()) << "a delivered movie leaves the list";
    context()->processPendingChanges();
    test::turnEventLoop(3);
    EXPECT_FALSE(undoAction()->isEnabled());
}

} // namespace
