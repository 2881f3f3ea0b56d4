// The main window's preview on a live store: it covers the list with its controller bar in place of the
// button bar, plays the item's movie, takes the poster frame and the artwork from the current picture,
// jumps to chapters, switches subtitles, and goes away with everything it observed.

#include "ProgramWindowFixture.h"
#include "WidgetPictures.h"

#include "app/UserInterface.h"
#include "model/ChapterObject.h"
#include "model/SubtitleObject.h"
#include "platform/core/NotificationCenter.h"
#include "platform/movie/Movie.h"
#include "ui/preview/MovieControllerBar.h"
#include "ui/preview/MoviePlayer.h"
#include "ui/main/PreviewController.h"
#include "ui/main/SubtitleSyncTool.h"
#include "ui/preview/PreviewView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class PreviewControllerTest : public test_fixtures::ProgramWindowFixture {
protected:
    PreviewController* preview() { return window->previewController(); }

    // One imported item of a clip, selected.
    MediaItem* importClip(const QString& name, double seconds)
    {
        const QString path = root.filePath(name);
        EXPECT_TRUE(test::makeClip(path, seconds, true, true, QStringLiteral("64x48")));
        d->applicationOpenFiles({path});
        EXPECT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
        return items() == 1 ? itemAt(0) : nullptr;
    }
    bool waitForMovie()
    {
        return test::waitUntil([&] { return preview()->player() && preview()->player()->movie(); }, 30000);
    }
};

// Records the load errors the preview presents.
class LoadErrors : public UserInterface {
public:
    QStringList errors;
    void presentLoadError(const Error& error) override { errors << error.message; }
};

TEST_F(PreviewControllerTest, CoversTheListPlaysAndCloseBringsTheButtonBarBack)
{
    MediaItem* item = importClip(QStringLiteral("clip.mp4"), 3);
    ASSERT_TRUE(item);
    EXPECT_FALSE(window->movieControllerView()->isVisible());

    item->preview(); // the item's own action, through the interface object
    ASSERT_TRUE(preview()->isShowing());
    EXPECT_TRUE(window->isPreviewShowing());
    EXPECT_TRUE(window->movieControllerView()->isVisible());
    EXPECT_FALSE(window->buttonBarView()->isVisible());
    EXPECT_EQ(window->selectedMediaItems(), QList<MediaItem*>{item});
    ASSERT_TRUE(waitForMovie());
    std::shared_ptr<Movie> movie = preview()->previewMovie();
    EXPECT_EQ(movie->fileName(), item->infile());
    EXPECT_GT(preview()->player()->rate(), 0.0) << "the preview plays by itself";
    EXPECT_GT(preview()->previewMovieDuration(), 0);

    // Pictures of the preview, playing, to look at.
    test::spin(300);
    saveScreenshot(QStringLiteral("preview-in-window"), QSize(1280, 800), 1.0);

    // The close button: the movie stops, the list and the button bar come back.
    emit preview()->view()->closeRequested();
    EXPECT_FALSE(preview()->isShowing());
    EXPECT_FALSE(window->isPreviewShowing());
    EXPECT_EQ(movie->rate(), 0.0);
    EXPECT_TRUE(window->buttonBarView()->isVisible());
    EXPECT_FALSE(window->movieControllerView()->isVisible());
    EXPECT_EQ(preview()->previewMovieDuration(), 0);
    EXPECT_EQ(preview()->previewMovieCurrentTime(), 0);
    EXPECT_FALSE(preview()->previewCurrentTime());
}

TEST_F(PreviewControllerTest, APaneSwitchRemovesThePreviewAndAHundredPreviewsLeaveNoObservers)
{
    MediaItem* item = importClip(QStringLiteral("clip.mp4"), 1);
    ASSERT_TRUE(item);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const int loadObservers = center.observerCount(kMovieLoadStateDidChangeNotification);
    const int storeObservers = center.observerCount(store::kContextObjectsDidChangeNotification);

    preview()->previewMediaItem(item);
    ASSERT_TRUE(preview()->isShowing());
    window->switchPane(2, true);
    EXPECT_FALSE(preview()->isShowing());

    for (int i = 0; i < 100; ++i) {
        preview()->previewMediaItem(item);
        if (i % 10 == 0) {
            ASSERT_TRUE(waitForMovie()); // some of them loaded and playing
        }
        preview()->removePreviewMovie();
    }
    test::spin(100);
    EXPECT_EQ(center.observerCount(kMovieLoadStateDidChangeNotification), loadObservers);
    EXPECT_EQ(center.observerCount(store::kContextObjectsDidChangeNotification), storeObservers);
    EXPECT_FALSE(window->isPreviewShowing());
    EXPECT_TRUE(window->buttonBarView()->isVisible());
}

TEST_F(PreviewControllerTest, PosterFrameAndArtworkComeFromTheCurrentPicture)
{
    MediaItem* item = importClip(QStringLiteral("long.mp4"), 13);
    ASSERT_TRUE(item);
    preview()->previewMediaItem(item);
    ASSERT_TRUE(waitForMovie());
    MoviePlayer* player = preview()->player();
    player->pause();
    player->setCurrentTime(MovieTime{7500, 600}); // 12.5 s

    preview()->addPosterFrameForPreviewMovie();
    EXPECT_FLOAT_EQ(item->posterFrameTimeInSeconds, 12.5f);
    EXPECT_TRUE(preview()->previewMovie()->posterTime().sameInstant(MovieTime{7500, 600}));
    EXPECT_EQ(item->movie(), preview()->previewMovie());
    // The picture itself, fitted into 480 x 360: the views draw the highlighted frame around it, once.
    const QImage poster = item->valueForKey(QStringLiteral("previewImage")).value<QImage>();
    EXPECT_EQ(poster.size(), QSize(480, 360));

    preview()->addArtworkFromPreviewMovie();
    const QImage artwork = item->valueForKey(QStringLiteral("mdArtwork")).value<QImage>();
    EXPECT_EQ(artwork.size(), QSize(64, 48)) << "the artwork keeps the movie's own size";

    // Without a selected item the actions still go to the previewed one.
    window->mediaItemsArrayController()->setSelectedObjects({});
    item->posterFrameTimeInSeconds = -1;
    preview()->addPosterFrameForPreviewMovie();
    EXPECT_FLOAT_EQ(item->posterFrameTimeInSeconds, 12.5f);

    // Once the preview has gone there is no movie to take from: nothing changes.
    preview()->removePreviewMovie();
    item->posterFrameTimeInSeconds = -1;
    preview()->addPosterFrameForPreviewMovie();
    preview()->addArtworkFromPreviewMovie();
    EXPECT_FLOAT_EQ(item->posterFrameTimeInSeconds, -1.0f);
    EXPECT_EQ(item->valueForKey(QStringLiteral("mdArtwork")).value<QImage>().size(), QSize(64, 48));
}

// The selection can move while the preview covers the list (Select All, a deletion): the buttons still
// act on the previewed item and leave the newly selected one alone.
TEST_F(PreviewControllerTest, PosterFrameAndArtworkGoToThePreviewedItemWhateverIsSelected)
{
    const QString first = root.filePath(QStringLiteral("first.mp4"));
    const QString second = root.filePath(QStringLiteral("second.mp4"));
    ASSERT_TRUE(test::makeClip(first, 3, true, true, QStringLiteral("64x48")));
    ASSERT_TRUE(test::makeClip(second, 3, true, true, QStringLiteral("64x48")));
    d->applicationOpenFiles({first, second});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 2; }, 60000));
    MediaItem* other = itemAt(0)->infile() == first ? itemAt(0) : itemAt(1);
    MediaItem* previewed = other == itemAt(0) ? itemAt(1) : itemAt(0);
    ASSERT_EQ(previewed->infile(), second);

    preview()->previewMediaItem(previewed);
    ASSERT_TRUE(waitForMovie());
    preview()->player()->pause();
    preview()->player()->setCurrentTime(MovieTime{1200, 600}); // 2 s
    window->mediaItemsArrayController()->selectOnly(other);
    const QVariant otherArtwork = other->valueForKey(QStringLiteral("mdArtwork"));
    const std::shared_ptr<Movie> otherMovie = other->movie();

    preview()->controllerBar()->posterFrameButton()->click();
    preview()->controllerBar()->artworkButton()->click();
    EXPECT_FLOAT_EQ(previewed->posterFrameTimeInSeconds, 2.0f);
    EXPECT_EQ(previewed->movie(), preview()->previewMovie());
    EXPECT_EQ(previewed->valueForKey(QStringLiteral("previewImage")).value<QImage>().size(), QSize(480, 360));
    EXPECT_EQ(previewed->valueForKey(QStringLiteral("mdArtwork")).value<QImage>().size(), QSize(64, 48));

    // The other item's own poster frame (ffmpeg's, at its size) may still arrive: it is never the grab.
    EXPECT_NE(other->posterFrameTimeInSeconds, 2.0f);
    EXPECT_NE(other->valueForKey(QStringLiteral("previewImage")).value<QImage>().size(), QSize(480, 360));
    EXPECT_EQ(other->movie(), otherMovie);
    EXPECT_NE(other->movie(), preview()->previewMovie());
    EXPECT_EQ(other->valueForKey(QStringLiteral("mdArtwork")), otherArtwork);
}

TEST_F(PreviewControllerTest, ChaptersAndSubtitlesOfThePopUps)
{
    MediaItem* item = importClip(QStringLiteral("clip.mp4"), 4);
    ASSERT_TRUE(item);
    item->insertChapter(QStringLiteral("Late"), MovieTime{3000, 1000});
    item->insertChapter(QStringLiteral("Early"), MovieTime{1200, 600}); // 2 s in another scale
    auto* subtitle = dynamic_cast<SubtitleObject*>(context()->insertNewObjectForEntityForName(QStringLiteral("Subtitle")));
    subtitle->setMediaItem(item);
    subtitle->setLanguageTwoCharCode(QStringLiteral("en"));
    subtitle->setSubtitlesArray({*SubtitleItem::initWithLine(QStringLiteral("Hello"), 500, 2500)});
    subtitle->setDisabled();
    int syncToggles = 0;
    preview()->setSyncToolToggle([&] { ++syncToggles; });

    preview()->previewMediaItem(item);
    ASSERT_TRUE(waitForMovie());
    MovieControllerBar* bar = preview()->controllerBar();
    ASSERT_EQ(bar->chapterPopUp()->count(), 3);
    EXPECT_EQ(bar->chapterPopUp()->itemText(1), QStringLiteral("Early")) << "chapters in start order";
    preview()->player()->pause();
    preview()->jumpToChapter(1);
    EXPECT_NEAR(preview()->player()->currentTime().seconds(), 3.0, 0.05);
    preview()->jumpToChapter(0);
    EXPECT_NEAR(preview()->player()->currentTime().seconds(), 2.0, 0.05);
    // A chapter added while the preview shows joins the pop-up.
    item->insertChapter(QStringLiteral("Middle"), MovieTime{2500, 1000});
    ASSERT_TRUE(test::waitUntil([&] { return bar->chapterPopUp()->count() == 4; }));
    EXPECT_EQ(bar->chapterPopUp()->itemText(2), QStringLiteral("Middle"));

    // Entry 0 of the subtitle pop-up is the sync tool; the others enable their track and put it in.
    preview()->changeSubtitleForPreviewMovie(0);
    EXPECT_EQ(syncToggles, 1);
    EXPECT_FALSE(subtitle->isEnabled());
    preview()->changeSubtitleForPreviewMovie(1);
    EXPECT_TRUE(subtitle->isEnabled());
    EXPECT_EQ(syncToggles, 1);
}

// The sync tool stands at the preview's left, taking its width from the preview; each step moves the
// enabled track by a tenth of a second and stores the offset; toggled twice, the preview has its old width.
TEST_F(PreviewControllerTest, TheSyncToolMovesTheEnabledTrackAndGivesThePreviewItsWidthBack)
{
    MediaItem* item = importClip(QStringLiteral("clip.mp4"), 3);
    ASSERT_TRUE(item);
    auto* subtitle = dynamic_cast<SubtitleObject*>(context()->insertNewObjectForEntityForName(QStringLiteral("Subtitle")));
    subtitle->setMediaItem(item);
    subtitle->setLanguageTwoCharCode(QStringLiteral("en"));
    subtitle->setSubtitlesArray({*SubtitleItem::initWithLine(QStringLiteral("Hello"), 500, 2500)});
    subtitle->setEnabled(true);

    preview()->previewMediaItem(item);
    ASSERT_TRUE(waitForMovie());
    preview()->player()->pause();
    test::turnEventLoop(5);
    QWidget* page = preview()->view();
    ASSERT_TRUE(page);
    const int width = page->width();
    EXPECT_FALSE(window->isSyncToolShowing());

    preview()->changeSubtitleForPreviewMovie(0); // the subtitle pop-up's first entry
    test::turnEventLoop(5);
    ASSERT_TRUE(window->isSyncToolShowing());
    EXPECT_EQ(window->syncTool()->width(), SubtitleSyncTool::kWidth);
    EXPECT_EQ(page->width(), width - SubtitleSyncTool::kWidth);

    auto* later = window->syncTool()->findChild<QToolButton*>(QStringLiteral("syncLater"));
    auto* earlier = window->syncTool()->findChild<QToolButton*>(QStringLiteral("syncEarlier"));
    ASSERT_TRUE(later && earlier);
    ASSERT_TRUE(test::waitUntil([&] { return later->isEnabled(); }));
    later->click();
    later->click();
    later->click();
    earlier->click();
    EXPECT_DOUBLE_EQ(subtitle->timeOffset(), 0.2);
    test::turnEventLoop(5);
    EXPECT_EQ(window->syncTool()->offsetText(), syncOffsetText(0.2));
    test::saveWidgetScreenshot(*window, QStringLiteral("preview_sync_tool"), 1.0);

    window->toggleSyncSubtitlesTool();
    test::turnEventLoop(5);
    EXPECT_FALSE(window->isSyncToolShowing());
    EXPECT_EQ(page->width(), width);

    // Toggled twice while the window is hidden (another desktop, minimised), it stays off.
    window->hide();
    window->toggleSyncSubtitlesTool();
    window->toggleSyncSubtitlesTool();
    window->show();
    test::turnEventLoop(5);
    EXPECT_FALSE(window->isSyncToolShowing());

    // Shown again, it goes with the preview.
    window->toggleSyncSubtitlesTool();
    EXPECT_TRUE(window->isSyncToolShowing());
    preview()->removePreviewMovie();
    test::turnEventLoop(5);
    EXPECT_FALSE(window->isSyncToolShowing());
}

TEST(SubtitleSyncTool, OffsetTextHasASignAndOneDecimal)
{
    EXPECT_EQ(syncOffsetText(0.3), QStringLiteral("+0.3 s"));
    EXPECT_EQ(syncOffsetText(-1.24), QStringLiteral("-1.2 s"));
    EXPECT_EQ(syncOffsetText(-0.04), QStringLiteral("0.0 s"));
    EXPECT_EQ(syncOffsetText(0), QStringLiteral("0.0 s"));
}

// The tool hears only the main context: a worker's private context reports on the worker's thread, where
// the widget must not be touched; what the worker saves reaches the tool through its merge into the main
// context, as any change made there does.
TEST(SubtitleSyncTool, FollowsTheMainContextOnly)
{
    QTemporaryDir dir;
    StoreStack stack(dir.path());
    store::ManagedObjectContext* context = stack.managedObjectContext();
    ASSERT_NE(context, nullptr);
    int refreshes = 0;
    SubtitleSyncTool tool(context, [&]() -> SubtitleObject* {
        ++refreshes;
        return nullptr;
    });
    tool.show();
    test::turnEventLoop(2);
    refreshes = 0;

    bool saved = false;
    QThread* worker = QThread::create([&] {
        std::unique_ptr<store::ManagedObjectContext> bg = stack.newPrivateContext();
        bg->insertNewObjectForEntityForName(QStringLiteral("ConnectionType"))
            ->setValueForKey(QStringLiteral("SFTP"), QStringLiteral("name"));
        saved = stack.savePrivateContext(bg.get());
    });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(saved);
    // Nothing was queued for the tool from the worker's thread...
    QCoreApplication::sendPostedEvents(&tool, QEvent::MetaCall);
    EXPECT_EQ(refreshes, 0);
    // ...the merge on the main thread refreshes it, and so does a change made in the main context.
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 1; }));
    stack.createNewObjectForEntity(QStringLiteral("ConnectionType"))
        ->setValueForKey(QStringLiteral("FTP"), QStringLiteral("name"));
    context->processPendingChanges();
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 2; }));
}

TEST_F(PreviewControllerTest, AMovieThatFailsToLoadShowsTheLoadErrorAndLeavesThePlayerEmpty)
{
    MediaItem* item = importClip(QStringLiteral("clip.mp4"), 1);
    ASSERT_TRUE(item);
    LoadErrors ui;
    preview()->setUserInterface(&ui);
    // The file turned into something that is no movie after it was imported.
    ASSERT_TRUE(test::writeFileBytes(item->infile(), QByteArray(4096, 'x')));
    preview()->previewMediaItem(item);
    ASSERT_TRUE(test::waitUntil([&] { return !ui.errors.isEmpty(); }, 30000));
    EXPECT_TRUE(preview()->isShowing()) << "the player stays open, empty";
    EXPECT_FALSE(preview()->player()->movie());
    preview()->addPosterFrameForPreviewMovie(); // nothing to take from
    preview()->removePreviewMovie();
    preview()->setUserInterface(nullptr);
}

} // namespace
