// The preview's view, offscreen: the picture fitted on black with the subtitles over it, the close and
// full-screen buttons in their corners, the keys that drive the player, and full screen and back into
// the same place. Screenshots: preview-player (a subtitle showing), preview-player-rendering (the spinner).

#include "toolkit/movie/MovieSubtitleTrack.h"
#include "ui/preview/MoviePlayer.h"
#include "ui/preview/PreviewView.h"
#include "ui/views/ViewGeometry.h"

#include "TestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class PreviewViewTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so both clips are generated a single time and shared by every
    // test; the temporary folder, and the clips in it, live until TearDownTestSuite deletes it.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        // A 2-second, 25 fps, 320x240 single-colour clip in MPEG-4; PaintsThePictureFittedOnBlack
        // checks for the same colour pixel by pixel.
        test::makeMedia({"-f", "lavfi", "-i", "color=c=0x3366cc:size=320x240:rate=25:duration=2", "-c:v", "mpeg4",
                         "-q:v", "2", path("blue.mov")});
        // A 3-second, 320x240 test-pattern clip, used by the subtitle screenshots.
        test::makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-c:v", "mpeg4", "-q:v", "2",
                         path("testsrc.mov")});
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }
    static QTemporaryDir* dir;
};
// Null outside the suite's lifetime, so path() may only be called between SetUpTestSuite and
// TearDownTestSuite.
QTemporaryDir* PreviewViewTest::dir = nullptr;

// Uses EXPECT rather than ASSERT because gtest's fatal macros only compile in functions returning
// void. Callers follow with their own ASSERT_TRUE on the result, so a failed open still stops the
// test, and the error text is printed with the failure.
std::shared_ptr<Movie> open(const QString& path)
{
    Error error;
    auto movie = Movie::movieWithFile(path, &error);
    EXPECT_TRUE(movie) << error.toString().toStdString();
    return movie;
}

// A tolerance of 15 because the clips go through a lossy MPEG-4 encode, so decoded colours drift
// slightly from the generated ones.
bool near(QColor a, QColor b) { return test::nearColor(a, b, 15); }

// A window with the view in a layout between two other widgets, as it is laid over the item list.
struct Window {
    QWidget window;
    // Created with the window as its parent, the layout installs itself on it; widgets added to it
    // are reparented to the window, which then owns and deletes them.
    QVBoxLayout* layout = new QVBoxLayout(&window);
    // Fixed at 20 pixels so the view does not start at the window's origin; a return from full
    // screen must restore that offset, which a view at (0,0) would not prove.
    QWidget* above = new QWidget;
    PreviewView* view;
    // The view is made in the initializer list and only placed in the body, at index 1, between
    // the widget above and the blank one below; the full-screen tests expect it back at that
    // index.
    explicit Window(MoviePlayer* player) : view(new PreviewView(player))
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        above->setFixedHeight(20);
        layout->addWidget(above);
        layout->addWidget(view);
        layout->addWidget(new QWidget);
        window.resize(400, 240);
        window.show();
    }
};

} // namespace

TEST_F(PreviewViewTest, PaintsThePictureFittedOnBlack)
{
    MoviePlayer player(nullptr, MoviePlayer::Sound::Off);
    auto movie = open(path("blue.mov"));
    ASSERT_TRUE(movie);
    PreviewView view(&player);
    view.resize(400, 200);
    view.show();
    player.setMovie(movie);
    // Waits for a decoded picture, so the geometry and pixel checks below see a loaded movie
    // rather than an empty view.
    ASSERT_TRUE(test::waitUntil([&] { return player.pictureIsCurrent() && !player.currentPicture().isNull(); }));

    const QRect movieRect = view.movieRect();
    // fitRect scales 320x240 to fit 400x200 and keeps its aspect: the factor is min(400/320,
    // 200/240) = 0.833, which gives about 266.7 x 200 and leaves about 133 pixels of width for
    // black. toRect truncates the width to 266, as the next line pins.
    EXPECT_EQ(movieRect, fitRect(QSizeF(320, 240), QRectF(0, 0, 400, 200)).toRect());
    EXPECT_EQ(movieRect.size(), QSize(266, 200));
    // The player is asked for pictures at the view's device-pixel size, so on a 2x screen it is
    // asked for 532x400 for this rect.
    EXPECT_EQ(player.pictureSize(), movieRect.size() * view.devicePixelRatioF());
    // Moved to another screen (or scale), the view asks for pictures at its device pixels again.
    player.setPictureSize(QSize(20, 10));
    QEvent screenChange(QEvent::ScreenChangeInternal);
    QApplication::sendEvent(&view, &screenChange);
    EXPECT_EQ(player.pictureSize(), movieRect.size() * view.devicePixelRatioF());
    // screenFrame is the movie rect in global screen coordinates: its top-left is mapped from the
    // view and its size is unchanged.
    EXPECT_EQ(view.screenFrame(), QRect(view.mapToGlobal(movieRect.topLeft()), movieRect.size()));

    const QImage shot = view.grab().toImage();
    const double dpr = shot.devicePixelRatio();
    // The grab is in device pixels, so logical view coordinates are scaled by the image's ratio
    // before a pixel is read.
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    const QColor blue(0x33, 0x66, 0xcc);
    // Three points inside the picture, kept away from its edges (40 in from the top-left, 3 in
    // from the bottom-right), where scaling blends with the black around it.
    for (const QPoint& p : {movieRect.center(), movieRect.topLeft() + QPoint(40, 40), movieRect.bottomRight() - QPoint(3, 3)})
        EXPECT_TRUE(near(at(p.x(), p.y()), blue)) << p.x() << "," << p.y() << " " << at(p.x(), p.y()).name().toStdString();
    // Points 3 pixels outside the left and right edges must be exactly black: the view paints the
    // bars itself rather than decoding them, so no tolerance is needed.
    for (const QPoint& p : {QPoint(movieRect.left() - 3, 100), QPoint(movieRect.right() + 3, 150)})
        EXPECT_EQ(at(p.x(), p.y()), QColor(Qt::black)) << p.x() << "," << p.y();
}

TEST_F(PreviewViewTest, ButtonsSitInTheCornersAndCloseAsks)
{
    MoviePlayer player(nullptr, MoviePlayer::Sound::Off);
    PreviewView view(&player);
    view.resize(300, 200);
    view.show();
    QAbstractButton* close = view.closeButton();
    QAbstractButton* full = view.fullscreenButton();
    EXPECT_EQ(close->geometry().topLeft(), QPoint(10, 10));
    // QRect::right() is left + width - 1, so a 10-pixel margin in a 300-wide view puts the
    // button's right edge at 289.
    EXPECT_EQ(full->geometry().topRight(), QPoint(300 - 10 - 1, 10));
    view.resize(500, 300);
    // After the resize the button must sit in the new corner, so its place is recomputed whenever
    // the view changes size.
    EXPECT_EQ(full->geometry().topRight(), QPoint(500 - 10 - 1, 10)) << "follows the corner";
    EXPECT_FALSE(close->accessibleName().isEmpty());
    EXPECT_FALSE(full->accessibleName().isEmpty());
    // Strong focus lets the view take keyboard focus by both click and tab, so the player's keys
    // can reach it.
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);

    QSignalSpy closing(&view, &PreviewView::closeRequested);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closing.count(), 1);

    // The pressed images are darker than the plain ones.
    for (auto [plain, pressed] : {std::pair{"closebox", "closebox_pressed"},
                                  std::pair{"fullscreen-one-button_dark", "fullscreen-one-button-pressed_dark"}}) {
        // Asked for at scale 2, each image comes back as 44x44 device pixels; the comparison reads
        // the pixel at (6, 22), on the middle row near the left edge, of the plain and pressed
        // versions.
        const QImage a = previewButtonImage(plain, 2).toImage();
        const QImage b = previewButtonImage(pressed, 2).toImage();
        ASSERT_EQ(a.size(), QSize(44, 44)) << plain;
        EXPECT_LT(qGray(b.pixel(6, 22)), qGray(a.pixel(6, 22))) << plain;
    }
    // An unknown name gives a null pixmap.
    EXPECT_TRUE(previewButtonImage("no such image").isNull());
}

TEST_F(PreviewViewTest, KeysDriveThePlayerAndFullScreenComesBackToItsPlace)
{
    MoviePlayer player(nullptr, MoviePlayer::Sound::Off);
    auto movie = open(path("blue.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);
    Window w(&player);
    PreviewView& view = *w.view;
    // The view's place in the window before any key or toggle; every return from full screen must
    // come back to exactly this geometry.
    const QRect placed = view.geometry();

    struct Key {
        Qt::Key key;
        double time;
        double rate;
    };
    // Each row holds the time and rate expected after that key. At 25 fps, Right and Left step one
    // frame of 1/25 = 0.04 s, so two Rights reach 0.08 and a Left goes back to 0.04. End goes to
    // the clip's 2 s length and Home to 0, and the rate stays 0 throughout.
    const Key keys[] = {
        {Qt::Key_Right, 0.04, 0}, {Qt::Key_Right, 0.08, 0}, {Qt::Key_Left, 0.04, 0},
        {Qt::Key_End, 2.0, 0},    {Qt::Key_Home, 0.0, 0},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        QTest::keyClick(&view, k.key);
        EXPECT_NEAR(player.currentTime().seconds(), k.time, 1e-3);
        EXPECT_EQ(player.rate(), k.rate);
    }
    // Space toggles play: the first press sets rate 1 and the second pauses back to 0.
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(player.rate(), 1.0);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(player.rate(), 0.0);

    // F, the button and a double click go to full screen; Escape, F and a double click come back.
    struct Toggle {
        const char* what;
        std::function<void()> enter, leave;
    };
    const Toggle toggles[] = {
        {"keys", [&] { QTest::keyClick(&view, Qt::Key_F); }, [&] { QTest::keyClick(&view, Qt::Key_Escape); }},
        {"button and F", [&] { QTest::mouseClick(view.fullscreenButton(), Qt::LeftButton); },
         [&] { QTest::keyClick(&view, Qt::Key_F); }},
        {"double clicks", [&] { QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(150, 100)); },
         [&] { QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(150, 100)); }},
    };
    // Counted across all three toggles: each enter and each leave emits once, and the repeated
    // enterFullscreen call emits nothing, so the total is 3 x 2 = 6.
    QSignalSpy changes(&view, &PreviewView::fullscreenChanged);
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.what);
        t.enter();
        EXPECT_TRUE(view.isFullscreen());
        EXPECT_TRUE(view.isWindow());
        // In full screen the view is taken out of the layout and becomes a top-level window with
        // no parent.
        EXPECT_EQ(view.parentWidget(), nullptr);
        EXPECT_EQ(w.layout->indexOf(&view), -1);
        // The signal count at the end confirms this second call emitted nothing.
        view.enterFullscreen(); // already there: nothing changes
        t.leave();
        EXPECT_FALSE(view.isFullscreen());
        EXPECT_EQ(view.parentWidget(), &w.window);
        // Leaving puts the view back at index 1 of the same layout, not appended at its end.
        EXPECT_EQ(w.layout->indexOf(&view), 1);
        // Layouts apply their geometry through a posted layout request, so the view's place is
        // polled rather than checked at once.
        EXPECT_TRUE(test::waitUntil([&] { return view.geometry() == placed; }));
        EXPECT_TRUE(view.isVisible());
    }
    EXPECT_EQ(changes.count(), 6);
    // Escape outside full screen is left to the window.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isFullscreen());
}

// The full-screen window closed from outside (the window manager's close button, a close() call) leaves
// full screen: the view is back in its place, and its full-screen button works again.
TEST_F(PreviewViewTest, ClosingTheFullScreenWindowPutsTheViewBack)
{
    MoviePlayer player(nullptr, MoviePlayer::Sound::Off);
    auto movie = open(path("blue.mov"));
    ASSERT_TRUE(movie);
    player.setMovie(movie);
    Window w(&player);
    PreviewView& view = *w.view;
    // Captured once; each closer must bring the view back to this same geometry.
    const QRect placed = view.geometry();
    QSignalSpy closing(&view, &PreviewView::closeRequested);

    struct Closer {
        const char* what;
        std::function<void()> close;
    };
    const Closer closers[] = {
        {"close()", [&] { view.close(); }},
        {"the window's close", [&] { view.windowHandle()->close(); }},
    };
    for (const Closer& c : closers) {
        SCOPED_TRACE(c.what);
        view.enterFullscreen();
        ASSERT_TRUE(view.isWindow());
        c.close();
        EXPECT_FALSE(view.isFullscreen());
        EXPECT_EQ(view.parentWidget(), &w.window);
        EXPECT_EQ(w.layout->indexOf(&view), 1);
        EXPECT_TRUE(view.isVisible());
        EXPECT_TRUE(test::waitUntil([&] { return view.geometry() == placed; }));
        // The full-screen button must work again after an outside close, which shows the
        // full-screen state was fully reset.
        QTest::mouseClick(view.fullscreenButton(), Qt::LeftButton);
        EXPECT_TRUE(view.isFullscreen());
        // Leaves through the method, so the next closer again starts from the placed view.
        view.leaveFullscreen();
    }
    // Closing the full-screen window must not be taken as a request to close the preview.
    EXPECT_EQ(closing.count(), 0) << "the preview itself stays";
}

TEST_F(PreviewViewTest, ScreenshotsWithASubtitleAndWhileRendering)
{
    MoviePlayer player(nullptr, MoviePlayer::Sound::Off);
    auto movie = open(path("testsrc.mov"));
    ASSERT_TRUE(movie);
    // The cue runs from 500 to 2500 milliseconds, so the 1.2 s set below falls inside it.
    const auto cue = SubtitleItem::initWithLine(QStringLiteral("The preview shows this subtitle\nover two lines"), 500, 2500);
    ASSERT_TRUE(cue);
    ASSERT_GT(addTrackFromArrayOfSubtitleDictionaries(*movie, QList<SubtitleItem>{*cue}, 36, 0, 0), 0);
    PreviewView view(&player);
    view.resize(640, 400);
    view.show();
    player.setMovie(movie);
    // Seeks into the cue's span, then waits for the picture at that time before grabbing it.
    player.setCurrentTime(MovieTime::fromSeconds(1.2, 1000));
    ASSERT_TRUE(test::waitUntil([&] { return player.pictureIsCurrent(); }));
    // Exactly one subtitle is live at 1.2 s: the single cue added above.
    ASSERT_EQ(player.subtitleLayer().size(), 1u);
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(shot.save(test::screenshotPath(QStringLiteral("preview-player"))));

    // The subtitle's white text lies in the picture's lower part.
    const QRect r = view.movieRect();
    const double dpr = shot.devicePixelRatio();
    int white = 0;
    // Scans the bottom quarter of the movie rect in logical coordinates, scaled by the grab's
    // ratio; the loop ends are exclusive. Only exact white counts, and more than 50 such pixels
    // are taken as the subtitle's text.
    for (int y = r.top() + r.height() * 3 / 4; y < r.bottom(); ++y)
        for (int x = r.left(); x < r.right(); ++x)
            white += shot.pixelColor(int(x * dpr), int(y * dpr)) == QColor(Qt::white);
    EXPECT_GT(white, 50);

    // The rendering indicator is turned on only for the second screenshot and off again right
    // after it.
    view.setRenderingSubtitles(true);
    EXPECT_TRUE(view.isRenderingSubtitles());
    EXPECT_TRUE(view.grab().save(test::screenshotPath(QStringLiteral("preview-player-rendering"))));
    view.setRenderingSubtitles(false);
}

TEST_F(PreviewViewTest, OpeningAndClosingManyTimesLeavesNothingRunning)
{
    auto movie = open(path("blue.mov"));
    ASSERT_TRUE(movie);
    // Twenty rounds; deleting the view takes the player with it, so each round tears both down
    // while autoplay may still be starting.
    for (int i = 0; i < 20; ++i) {
        auto* view = new PreviewView(nullptr);
        auto* player = new MoviePlayer(nullptr, MoviePlayer::Sound::Off, view); // goes with the view
        view->setPlayer(player);
        view->resize(200, 150);
        view->show();
        player->setAutoplay(true);
        player->setMovie(movie);
        // Odd rounds let the event loop run briefly before the delete and even rounds delete at
        // once, so teardown is exercised both before and after playback gets going.
        if (i % 2)
            test::spin(5);
        delete view;
    }
    SUCCEED(); // ASan and the thread checks judge this one
}
