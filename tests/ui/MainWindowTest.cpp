// The main window on a live store with a real controller (no export helper): files dropped become items,
// the lists follow the store, the destination observer asks for credentials, the split and the preview,
// menu validation, help, and screenshots of a few items and tasks.

#include "ProgramWindowFixture.h"

#include "model/SearchTemplate.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/SubtitlesPane.h"
#include "ui/items/PosterFrames.h"

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "app/TavloraApplication.h"
#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "model/Log.h"
#include "ui/help/HelpBook.h"
#include "ui/main/LogDrawer.h"
#include "ui/main/CredentialsSheet.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindow.h"
#include "ui/main/WidgetInterface.h"
#include "ui/models/ArrayController.h"
#include "ui/preferences/PreferencesWindow.h"
#include <QPushButton>
#include "ui/views/BackgroundViews.h"
#include "ui/menus/PopUpMenus.h"

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QToolBar>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QMenuBar>
#include <QSet>

#include <functional>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

using MainWindowTest = test_fixtures::ProgramWindowFixture;

TEST_F(MainWindowTest, DroppedFilesBecomeItemsAndTheListsFollowTheStore)
{
    EXPECT_EQ(statusText(), QStringLiteral("No Movies"));
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("emptyState"))->isVisible());

    const QString notes = root.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(test::writeFileBytes(notes, "not a movie"));
    drop({clip(QStringLiteral("first.mp4")), notes});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    EXPECT_EQ(itemAt(0)->infile(), root.filePath(QStringLiteral("first.mp4")));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("1 Movie (00:00:0"))) << qPrintable(statusText());
    EXPECT_TRUE(window->mediaItemsView()->isVisible());
    // The new movie is selected, its view shows beside the list, and its poster frame is made.
    EXPECT_EQ(window->mediaItemsArrayController()->firstSelectedObject(), itemAt(0));
    EXPECT_EQ(window->itemView()->mediaItem(), itemAt(0));
    ASSERT_TRUE(test::waitUntil([&] { return window->posterFrames()->pendingJobs() == 0; }, 60000));
    EXPECT_EQ(itemAt(0)->valueForKey(QStringLiteral("previewImage")).value<QImage>().size(), QSize(320, 240));
    EXPECT_FALSE(itemAt(0)->previewIsLoading);

    // Edits and new rows made elsewhere show up without a refresh by hand.
    itemAt(0)->setValueForKey(QStringLiteral("Renamed"), QStringLiteral("mdName"));
    ASSERT_TRUE(test::waitUntil([&] {
        return window->mediaItemsArrayController()->model()->index(0).data().toString() == QLatin1String("Renamed");
    }));
    d->applicationOpenFiles({clip(QStringLiteral("second.mov"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 2; }, 60000));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("2 Movies"))) << qPrintable(statusText());

    // Queued, the item's task shows in the queue with its progress; removing the item empties the list.
    window->mediaItemsArrayController()->selectOnly(itemAt(0));
    window->action(QStringLiteral("addToExportQueue"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return tasks() == 1; }));
    auto* task = window->exportTasksArrayController()->model()->objectAt<ExportTask>(0);
    task->setPercentDone(42);
    ASSERT_TRUE(test::waitUntil([&] {
        return window->exportTasksArrayController()->model()->objectAt<ExportTask>(0)->percentDone() == 42;
    }));
    window->deleteAllMediaItems();
    ASSERT_TRUE(test::waitUntil([&] { return items() == 0; }));
    EXPECT_EQ(statusText(), QStringLiteral("No Movies"));
    EXPECT_EQ(tasks(), 1); // deleting items leaves their tasks listed
}

TEST_F(MainWindowTest, SelectingAnItemAsksForTheCredentialsItsDestinationLacks)
{
    d->applicationOpenFiles({clip(QStringLiteral("a.mp4"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    MediaItem* item = itemAt(0);

    auto* server = context()->insertNewObject<Destination>(QStringLiteral("Destination"));
    server->setName(QStringLiteral("Studio FTP"));
    server->setConnectionType(d->storeStack().fetchConnectionTypeWithName(QStringLiteral("FTP")));
    item->setDestinationWithoutCheckingForAltKey(server);
    window->mediaItemsArrayController()->selectOnly(item);
    // The program's own presenter opens the server sheet on the window.
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<ServerCredentialsSheet*>() != nullptr; }));
    ServerCredentialsSheet* sheet = window->findChild<ServerCredentialsSheet*>();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->cancelButton()->click();

    // From here on the requests are recorded.
    window->setCredentialsPresenter([this](CredentialsRequest r, Destination* destination) {
        asked.append({r, destination->name()});
    });
    window->mediaItemsArrayController()->setSelectedObjects({});
    window->mediaItemsArrayController()->selectOnly(item);
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.last(), std::make_pair(CredentialsRequest::Server, QStringLiteral("Studio FTP")));
    EXPECT_FALSE(item->boolValue(QStringLiteral("youTubeMetadata")));

    item->setDestinationWithoutCheckingForAltKey(destination("youtube"));
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked.last().first, CredentialsRequest::YouTube);
    EXPECT_TRUE(item->boolValue(QStringLiteral("youTubeMetadata")));

    // Built-in destinations ask nothing and the observer keeps the flag (set here without the item's own
    // setter, which has a rule of its own); an edit of the item asks nothing again.
    item->setObjectForRelationship(QStringLiteral("destination"), destination("moviesfolder"));
    item->setValueForKey(QStringLiteral("x"), QStringLiteral("mdName"));
    test::spin(200);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(item->boolValue(QStringLiteral("youTubeMetadata")));
}

TEST_F(MainWindowTest, TheTopPartCollapsesUnlessThePreviewShows)
{
    window->toggleTopView();
    EXPECT_TRUE(window->isTopViewCollapsed());
    window->toggleTopView();
    EXPECT_FALSE(window->isTopViewCollapsed());

    // A taller window: the queue grows while the movies are at their minimum, then the movies grow.
    SplitView* split = window->mainSplitView();
    const int total = split->height() - split->handleWidth();
    split->setSizes({219, total - 219});
    QApplication::processEvents();
    const QList<int> small = split->sizes();
    window->resize(window->width(), window->height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(split->sizes().at(0), small.at(0));
    EXPECT_GT(split->sizes().at(1), small.at(1));
    split->setSizes({400, split->height() - split->handleWidth() - 400});
    QApplication::processEvents();
    const QList<int> large = split->sizes();
    window->resize(window->width(), window->height() + 100);
    QApplication::processEvents();
    EXPECT_GT(split->sizes().at(0), large.at(0));
    EXPECT_EQ(split->sizes().at(1), large.at(1));

    window->setPreviewWidget(new QLabel(QStringLiteral("preview")));
    EXPECT_TRUE(window->isPreviewShowing());
    window->collapseTopView();
    EXPECT_FALSE(window->isTopViewCollapsed());
    // Picking a pane removes the preview; the import's quiet switch does too, but does not announce it.
    QList<int> announced;
    QObject::connect(window, &MainWindow::paneIndexChanged, [&](int i) { announced << i; });
    window->action(QStringLiteral("0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A03"))->trigger();
    EXPECT_FALSE(window->isPreviewShowing());
    EXPECT_EQ(window->currentPaneIndex(), 2);
    window->setPreviewWidget(new QLabel(QStringLiteral("preview")));
    window->switchPane(0, false);
    EXPECT_FALSE(window->isPreviewShowing()) << "the quiet switch removes the preview too";
    EXPECT_EQ(announced, QList<int>{2});
}

TEST_F(MainWindowTest, HelpOpensThePagesOfThePanes)
{
    window->switchPane(3, true);
    window->smartHelp();
    window->helpIndex();
    window->action(QStringLiteral("goToWebSite"))->trigger();
    const QList<test::DesktopCall> expected = {{"open-file", helpPagePath(QStringLiteral("about_chapters"))},
                                               {"open-file", helpPagePath({})},
                                               {"open", QStringLiteral("https://tavlora.org")}};
    EXPECT_EQ(desktop.calls, expected);
}

TEST_F(MainWindowTest, DuplicatePresetIsValidatedOnTheSelectedItemsPreset)
{
    d->applicationOpenFiles({clip(QStringLiteral("a.mp4"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    MediaItem* item = itemAt(0);
    QAction* duplicate = window->action(QStringLiteral("duplicatePreset"));
    ASSERT_NE(duplicate, nullptr);

    item->setPresetWithoutCheckingForAltKey(d->storeStack().fetchPresetWithIdentifier(QStringLiteral("apple_720p")));
    window->mediaItemsArrayController()->selectOnly(item);
    window->validateMenus();
    EXPECT_TRUE(duplicate->isEnabled());
    const int before = int(window->presetsArrayController()->arrangedObjects().size());
    duplicate->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return window->presetsArrayController()->arrangedObjects().size() == before + 1; }));

    window->mediaItemsArrayController()->setSelectedObjects({});
    item->setPresetWithoutCheckingForAltKey(d->storeStack().fetchPresetWithIdentifier(QStringLiteral("flattened")));
    window->mediaItemsArrayController()->selectOnly(item);
    window->validateMenus();
    EXPECT_FALSE(duplicate->isEnabled());
}

TEST_F(MainWindowTest, DeleteActsOnTheListThatHasTheFocus)
{
    d->applicationOpenFiles({clip(QStringLiteral("a.mp4"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    window->mediaItemsArrayController()->selectOnly(itemAt(0));
    itemAt(0)->addToExportQueue();
    ASSERT_TRUE(test::waitUntil([&] { return tasks() == 1; }));
    auto* entry = context()->insertNewObject<Log>(QStringLiteral("Log"));
    entry->setMessage(QStringLiteral("Something happened"));
    entry->setTime(QDateTime::currentDateTimeUtc());
    window->openDrawer();
    auto* log = window->findChild<LogDrawer*>();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return log->model()->rowCount() == 1; }));
    window->activateWindow();

    // In the log: the entry goes, the movie stays.
    log->listView()->setFocus();
    log->listView()->setCurrentIndex(log->model()->index(0));
    QTest::keyClick(log->listView(), Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return log->model()->rowCount() == 0; }));
    EXPECT_EQ(items(), 1);

    // In the queue: the selected export stops; the movie stays.
    window->exportQueueView()->setFocus();
    window->exportQueueView()->setCurrentIndex(window->exportTasksArrayController()->model()->index(0));
    QTest::keyClick(window->exportQueueView(), Qt::Key_Delete);
    auto* task = window->exportTasksArrayController()->model()->objectAt<ExportTask>(0);
    EXPECT_TRUE(task == nullptr || task->isAbortRequested() || task->isComplete() || task->isDeleted());
    EXPECT_EQ(items(), 1);

    // In the movies: the selected movie goes.
    window->mediaItemsView()->setFocus();
    QTest::keyClick(window->mediaItemsView(), Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return items() == 0; }));
}

TEST_F(MainWindowTest, FilesThatCannotBeImportedAreReported)
{
    // One that cannot be opened at all is an error entry: the log opens on it.
    const QString folder = root.filePath(QStringLiteral("folder.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(window->isDrawerOpen());
    d->applicationOpenFiles({folder});
    ASSERT_TRUE(test::waitUntil([&] { return window->isDrawerOpen(); }, 60000));
    auto* log = window->findChild<LogDrawer*>();
    ASSERT_TRUE(test::waitUntil([&] { return log->model()->rowCount() == 1; }));
    EXPECT_TRUE(log->model()->index(0).data().toString().contains(QStringLiteral("folder.mp4")))
        << qPrintable(log->model()->index(0).data().toString());

    // One whose content turns out unreadable while it loads gets the error sheet on the window.
    const QString broken = root.filePath(QStringLiteral("broken.mp4"));
    ASSERT_TRUE(test::writeFileBytes(broken, QByteArray(4096, 'x')));
    d->applicationOpenFiles({broken});
    ASSERT_TRUE(test::waitUntil([&] { return window->findChild<QMessageBox*>() != nullptr; }, 60000));
    EXPECT_EQ(window->findChild<QMessageBox*>()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(items(), 0);
}

TEST_F(MainWindowTest, TheQuitQuestionIsAnsweredDontQuitByEscape)
{
    std::optional<AppDelegate::QuitAnswer> answer;
    interface->askQuit([&](AppDelegate::QuitAnswer a) { answer = a; });
    auto* box = window->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, AppDelegate::QuitAnswer::DontQuit);

    // The podcast-style question: Escape answers the last (cancelling) button.
    std::optional<int> button;
    interface->askQuestion({QStringLiteral("Title"), QStringLiteral("Text"), {QStringLiteral("Create"), QStringLiteral("Cancel")}},
                           [&](int b) { button = b; });
    test::spin(50);
    box = window->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return button.has_value(); }));
    EXPECT_EQ(*button, 1);
}

TEST_F(MainWindowTest, ScreenshotsWithItemsAndTasks)
{
    d->applicationOpenFiles({clip(QStringLiteral("Holiday in Lisbon.mp4"), 3), clip(QStringLiteral("Interview.mov"), 2),
                             clip(QStringLiteral("Garden timelapse.mp4"), 1)});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 3; }, 60000));
    window->mediaItemsArrayController()->selectOnly(itemAt(1));
    itemAt(0)->addToExportQueue();
    itemAt(1)->addToExportQueue();
    ASSERT_TRUE(test::waitUntil([&] { return tasks() == 2; }));
    auto* running = window->exportTasksArrayController()->model()->objectAt<ExportTask>(0);
    running->markAsStarted();
    running->advanceTo(0.37);
    window->openDrawer();
    test::spin(300);
    saveScreenshot(QStringLiteral("main-window-1280x800"), QSize(1280, 800), 1);
    // A 1920 x 1080 screen at 2x scaling: half the size in logical pixels, every pixel drawn twice.
    saveScreenshot(QStringLiteral("main-window-1920x1080@2x"), QSize(960, 540), 2);
}

TEST_F(MainWindowTest, TheSelectedMoviesViewFollowsThePanesAndReachesTheWindowsActions)
{
    d->applicationOpenFiles({clip(QStringLiteral("Amelie.mp4"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    MediaItem* item = itemAt(0);
    MediaItemCollectionViewItem* view = window->itemView();
    ASSERT_EQ(view->mediaItem(), item);

    // Each pane of the tool bar shows its page of the view, with the selected movie in it.
    for (const Pane& pane : panes()) {
        window->action(QString::fromLatin1(pane.identifier))->trigger();
        EXPECT_EQ(view->paneIndex(), pane.index) << pane.identifier;
        ItemPane* page = view->panePage(pane.index);
        ASSERT_TRUE(page) << pane.identifier;
        EXPECT_TRUE(page->isVisible()) << pane.identifier;
        EXPECT_EQ(page->mediaItem(), item) << pane.identifier;
        EXPECT_EQ(page->actions().genres ? page->actions().genres() : QStringList(), genresArray()) << pane.identifier;
    }
    EXPECT_FALSE(view->showsArtwork()); // the last pane is the podcast
    window->action(QString::fromLatin1(panes()[kMetadataPaneIndex].identifier))->trigger();
    EXPECT_TRUE(view->showsArtwork());

    // A subtitle search site chosen in the subtitles pane opens in the desktop's browser, filled in.
    auto* site = dynamic_cast<SearchTemplate*>(context()->insertNewObjectForEntityForName(QStringLiteral("SearchTemplate")));
    site->setTitle(QStringLiteral("Subs"));
    site->setUrlString(QStringLiteral("https://subs.example/?q=%@&s=%d&e=%d"));
    site->setForMovies(true);
    item->setValueForKey(QStringLiteral("Amélie"), QStringLiteral("mdName"));
    window->action(QString::fromLatin1(panes()[1].identifier))->trigger();
    auto* subtitles = dynamic_cast<SubtitlesPane*>(view->panePage(1));
    ASSERT_TRUE(subtitles);
    ASSERT_TRUE(test::waitUntil([&] { return subtitles->searchPopUp()->count() == 2; }));
    emit subtitles->searchPopUp()->activated(1);
    EXPECT_EQ(desktop.calls, (QList<test::DesktopCall>{{"open", QStringLiteral("https://subs.example/?q=Am%C3%A9lie&s=0&e=0")}}));
}

// The table of the window's texts, as translators get it: each context's source texts.
QHash<QString, QSet<QString>> translationSources()
{
    QHash<QString, QSet<QString>> sources;
    QFile file(QStringLiteral(TAVLORA_TRANSLATIONS_DIR "/tavlora_en.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return sources;
    QXmlStreamReader xml(&file);
    QString context;
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("source"))
            sources[context].insert(xml.readElementText());
        else if (!xml.isStartElement())
            xml.readNext();
    }
    return sources;
}

// Every text the window shows of its own (menus, their items, the tool bar, the button bar's tool tips,
// the lists' context menus) is UTF-8 read as UTF-8, and is a key of the window's table, so a translation
// can be found for it.
TEST_F(MainWindowTest, EveryTextOfTheWindowIsReadAsUtf8AndFoundInItsTable)
{
    const QHash<QString, QSet<QString>> table = translationSources();
    ASSERT_FALSE(table.value(QStringLiteral("MainWindow")).isEmpty());
    QList<QPair<QString, QString>> texts; // where, text
    std::function<void(QMenu*)> walkMenu = [&](QMenu* menu) {
        texts << qMakePair(QStringLiteral("menu"), menu->title());
        for (QAction* a : menu->actions()) {
            if (a->menu())
                walkMenu(a->menu());
            else if (!a->isSeparator())
                texts << qMakePair(QStringLiteral("menu item"), a->text());
        }
    };
    for (QAction* a : window->menuBar()->actions())
        if (a->menu())
            walkMenu(a->menu());
    for (QListView* list : {window->mediaItemsView(), window->exportQueueView()})
        for (QAction* a : list->actions())
            texts << qMakePair(QStringLiteral("context menu"), a->text());
    for (QAction* a : window->findChild<QToolBar*>(QStringLiteral("mainToolbar"))->actions())
        texts << qMakePair(QStringLiteral("tool bar"), a->text()) << qMakePair(QStringLiteral("tool tip"), a->toolTip());
    for (QToolButton* b : window->buttonBarView()->findChildren<QToolButton*>())
        texts << qMakePair(QStringLiteral("button tool tip"), b->toolTip());
    ASSERT_GT(texts.size(), 40);
    bool sawEllipsis = false;
    for (const auto& [where, text] : texts) {
        SCOPED_TRACE(where.toStdString() + ": " + text.toStdString());
        EXPECT_FALSE(text.contains(QStringLiteral("\u00e2\u20ac")) || text.contains(QChar(0x00c3))
                     || text.contains(QChar(0x00c2)));
        EXPECT_TRUE(table.value(QStringLiteral("MainWindow")).contains(text));
        sawEllipsis = sawEllipsis || text.endsWith(QChar(0x2026));
    }
    EXPECT_TRUE(sawEllipsis) << "the menus' \u201c\u2026\u201d items were among the texts";
}

// Preferences and Full Screen have keys wherever the program runs: the platform's standard keys, or the
// common ones where the platform gives none (most Linux desktops; Preferences on the offscreen platform
// the tests run on).
TEST_F(MainWindowTest, PreferencesAndFullScreenHaveKeysOnEveryPlatform)
{
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QAction* preferences = window->action(QStringLiteral("showPreferencesWindow"));
    QAction* fullScreen = window->action(QStringLiteral("fullScreen"));
    ASSERT_FALSE(preferences->shortcut().isEmpty());
    ASSERT_FALSE(fullScreen->shortcut().isEmpty());
    if (QKeySequence::keyBindings(QKeySequence::Preferences).isEmpty())
        EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    if (QKeySequence::keyBindings(QKeySequence::FullScreen).isEmpty())
        EXPECT_EQ(fullScreen->shortcut(), QKeySequence(Qt::Key_F11));

    QTest::keySequence(window, fullScreen->shortcut());
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    QTest::keySequence(window, fullScreen->shortcut());
    EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
    QTest::keySequence(window, preferences->shortcut());
    EXPECT_TRUE(test::waitUntil([&] { return window->preferencesWindow()->isVisible(); }));
}

// After movies are removed, the row drawn selected is the movie the details show: the one that took the
// removed movie's place, or none when the list is empty.
TEST_F(MainWindowTest, AfterARemovalTheDrawnSelectionIsTheOneTheDetailsShow)
{
    d->applicationOpenFiles({clip(QStringLiteral("a.mp4"), 1), clip(QStringLiteral("b.mp4"), 1), clip(QStringLiteral("c.mp4"), 1)});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 3; }, 60000));
    QListView* list = window->mediaItemsView();
    auto drawnSelected = [&] {
        QList<MediaItem*> drawn;
        for (int row = 0; row < items(); ++row)
            if (list->selectionModel()->isRowSelected(row, QModelIndex()))
                drawn << itemAt(row);
        return drawn;
    };
    auto shown = [&] { return window->itemView()->mediaItem(); };
    for (const int row : {1, 1, 0}) {
        SCOPED_TRACE(row);
        window->mediaItemsArrayController()->selectOnly(itemAt(row));
        QApplication::processEvents();
        window->mediaItemsView()->setFocus();
        QTest::keyClick(window->mediaItemsView(), Qt::Key_Delete);
        QApplication::processEvents();
        const QList<MediaItem*> drawn = drawnSelected();
        EXPECT_EQ(drawn, window->selectedMediaItems());
        EXPECT_EQ(drawn.isEmpty() ? nullptr : drawn.first(), shown());
        EXPECT_EQ(list->currentIndex().isValid() ? itemAt(list->currentIndex().row()) : nullptr, shown());
        if (items() > 0)
            EXPECT_NE(shown(), nullptr) << "a row takes the removed one's place";
    }
    EXPECT_EQ(items(), 0);
}

// At any window size the selected movie's details are whole: the poster never lies over the pop-ups, and
// what does not fit scrolls instead of being squeezed. The divider is a bar that can be seen and grabbed
// off its middle line. Shrinking the window takes height from the movies only down to their minimum.
TEST_F(MainWindowTest, TheDetailsAreWholeAtEverySizeAndTheDividerCanBeGrabbed)
{
    d->applicationOpenFiles({clip(QStringLiteral("Harbour Lights.mp4"), 1)});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    window->mediaItemsArrayController()->selectOnly(itemAt(0));
    window->switchPane(0, true);
    QWidget* details = window->itemView();
    QWidget* poster = details->findChild<QWidget*>(QStringLiteral("posterFrame"));
    QWidget* preset = details->findChild<PresetPopUpButton*>();
    QWidget* destination = details->findChild<DestinationPopUpButton*>();
    ASSERT_TRUE(poster && preset && destination);
    auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    SplitView* split = window->mainSplitView();
    for (const QSize size : {QSize(1600, 1000), QSize(1100, 720), QSize(760, 466)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        saveScreenshot(QStringLiteral("main-window-%1x%2").arg(size.width()).arg(size.height()), size, 1);
        EXPECT_FALSE(inWindow(poster).intersects(inWindow(preset)));
        EXPECT_FALSE(inWindow(poster).intersects(inWindow(destination)));
        EXPECT_FALSE(inWindow(preset).intersects(inWindow(destination)));
        EXPECT_GE(details->height(), details->minimumSizeHint().height()) << "squeezed, not scrolled";
        EXPECT_GE(split->sizes().at(0), 219);
    }

    // Shrinking from a tall top part stops it at its minimum; the queue gives up the rest.
    window->resize(1100, 900);
    test::spin(50);
    split->setSizes({500, split->height() - split->handleWidth() - 500});
    test::spin(50);
    const int queue = split->sizes().at(1);
    window->resize(1100, 900 - 400);
    test::spin(50);
    EXPECT_EQ(split->sizes().at(0), 219);
    EXPECT_LT(split->sizes().at(1), queue);

    // The divider: a bar the width of a finger's worth of pixels, drawn unlike the window around it, that
    // moves when grabbed two pixels off its middle.
    window->resize(1100, 720);
    test::spin(50);
    QSplitterHandle* handle = split->handle(1);
    ASSERT_GE(handle->height(), 5);
    QImage bar(handle->size(), QImage::Format_ARGB32);
    handle->render(&bar);
    QSet<QRgb> colours;
    for (int x = 0; x < bar.width(); ++x)
        for (int y = 0; y < bar.height(); ++y)
            colours.insert(bar.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << "edge lines and a grip, not one flat colour";
    const int before = split->sizes().at(0);
    const QPoint grab(handle->width() / 2 + 40, handle->height() / 2 + 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grab);
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(0, 60), handle->mapToGlobal(grab + QPoint(0, 60)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 60));
    EXPECT_EQ(split->sizes().at(0), before + 60);
}

// The window opens where and as large as it was left, with the divider where it was.
TEST_F(MainWindowTest, TheWindowsFrameAndDividerAreKeptAcrossLaunches)
{
    window->move(70, 40);
    window->resize(1000, 760);
    test::spin(50);
    SplitView* split = window->mainSplitView();
    split->setSizes({300, split->height() - split->handleWidth() - 300});
    emit split->splitterMoved(300, 1);
    test::spin(50);
    const QRect frame = window->geometry();
    program.reset(); // the program quits

    program = std::make_unique<ProgramWindow>(*d, *app);
    window = &program->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    test::spin(50);
    EXPECT_EQ(window->geometry(), frame);
    EXPECT_EQ(window->mainSplitView()->sizes().at(0), 300);
}

} // namespace
