// The bar under a preview: its buttons say what they do and do it, its time fields follow the player,
// it keeps one height, and it follows the application's palette into dark (the scrubber's image set and
// the glyphs' ink, the play/pause glyph included, without being set again). Pictures of it, light and
// dark, go to <build>/tests/ui/screenshots/movie-controller-bar-*.png.

#include "WidgetPictures.h"
#include "ui/preview/MovieControllerBar.h"
#include "ui/preview/ScrubberSlider.h"

#include "FakeMoviePlayback.h"
#include "TestSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace tavlora;
using namespace tavlora::ui;
using test::FakeMoviePlayback;

namespace {

// The colour of a glyph's solid pixels, or an invalid colour when it has none.
QColor inkOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return image.pixelColor(x, y);
    return {};
}

class MovieControllerBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::useFixedLook();
        bar = std::make_unique<MovieControllerBar>();
        bar->resize(760, bar->height());
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        player = new FakeMoviePlayback(bar.get());
    }

    std::unique_ptr<MovieControllerBar> bar;
    FakeMoviePlayback* player = nullptr;
};

TEST_F(MovieControllerBarTest, ButtonsSayWhatTheyDoAndDoIt)
{
    bar->setMovieView(player);
    EXPECT_EQ(bar->movieView(), player);

    const struct {
        QToolButton* button;
        const char* name;
        const char* call;
    } segments[] = {
        {bar->segmentButton(0), "Step Backward", "stepBackward"},
        {bar->segmentButton(1), "Play", "play"},
        {bar->segmentButton(2), "Step Forward", "stepForward"},
    };
    for (const auto& s : segments) {
        SCOPED_TRACE(s.name);
        ASSERT_NE(s.button, nullptr);
        EXPECT_EQ(s.button->accessibleName(), s.name);
        EXPECT_EQ(s.button->toolTip(), s.name);
        player->calls.clear();
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_EQ(player->calls, QStringList{s.call});
    }
    // The middle segment now pauses, and says so.
    EXPECT_EQ(bar->segmentButton(1)->accessibleName(), "Pause");
    player->calls.clear();
    QTest::mouseClick(bar->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(player->calls, QStringList{"pause"});

    const struct {
        QToolButton* button;
        void (MovieControllerBar::*signal)();
    } requests[] = {
        {bar->posterFrameButton(), &MovieControllerBar::posterFrameRequested},
        {bar->artworkButton(), &MovieControllerBar::artworkRequested},
        {bar->fullscreenButton(), &MovieControllerBar::fullscreenRequested},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(test::str(r.button->objectName()));
        EXPECT_FALSE(r.button->accessibleName().isEmpty());
        EXPECT_EQ(r.button->toolTip(), r.button->accessibleName());
        QSignalSpy spy(bar.get(), r.signal);
        QTest::mouseClick(r.button, Qt::LeftButton);
        EXPECT_EQ(spy.count(), 1);
    }
    EXPECT_FALSE(bar->chapterPopUp()->accessibleName().isEmpty());
    EXPECT_FALSE(bar->subtitlePopUp()->accessibleName().isEmpty());
}

TEST_F(MovieControllerBarTest, TimeFieldsFollowThePlayerAndTheBarKeepsItsHeight)
{
    EXPECT_EQ(bar->currentTimeField()->text(), "00:00:00");
    EXPECT_EQ(bar->remainingTimeField()->text(), "-00:00:00");

    player->now = MovieTime::fromSeconds(30, 600);
    bar->setMovieView(player);
    bar->scrubber()->playbackTimerPing();
    EXPECT_EQ(bar->currentTimeField()->text(), "00:00:30");
    EXPECT_EQ(bar->remainingTimeField()->text(), "-00:01:30");

    bar->setMovieView(nullptr);
    EXPECT_EQ(bar->currentTimeField()->text(), "00:00:00");
    EXPECT_EQ(bar->remainingTimeField()->text(), "-00:00:00");

    // Like a button bar: one height, whatever the window does.
    EXPECT_GT(bar->height(), 0);
    EXPECT_EQ(bar->minimumHeight(), bar->maximumHeight());
    // The pop-ups wait to be filled.
    EXPECT_FALSE(bar->chapterPopUp()->isEnabled());
    EXPECT_FALSE(bar->subtitlePopUp()->isEnabled());
}

TEST_F(MovieControllerBarTest, FollowsThePaletteLightAndDark)
{
    player->length = MovieTime::fromSeconds(120, 600);
    player->now = MovieTime::fromSeconds(30, 600);
    player->loadedUpTo = MovieTime::fromSeconds(75, 600);
    player->currentRate = 1.0;
    bar->setMovieView(player);
    bar->scrubber()->playbackTimerPing();
    for (QComboBox* box : {bar->chapterPopUp(), bar->subtitlePopUp()})
        box->setEnabled(true);
    bar->chapterPopUp()->addItems({"Chapters", "Opening", "The Harbour"});
    bar->subtitlePopUp()->addItems({"Subtitle Sync…", "English", "German"});
    bar->subtitlePopUp()->setCurrentIndex(1);

    // Dark mode reaches the program as the application's palette, which is where the glyphs take their
    // ink when they are drawn.
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? test::darkPalette() : light);
        QApplication::processEvents();
        EXPECT_EQ(bar->scrubber()->cell().look(), dark ? ScrubberLook::Hud : ScrubberLook::Textured);
        const QColor ink = bar->palette().color(QPalette::WindowText);
        for (int segment = 0; segment < 3; ++segment)
            EXPECT_EQ(inkOf(bar->segmentButton(segment)->icon()), ink) << segment;
        EXPECT_EQ(bar->segmentButton(1)->icon().name(), "PauseTemplate");
        for (QToolButton* b : {bar->posterFrameButton(), bar->artworkButton(), bar->fullscreenButton()})
            EXPECT_EQ(inkOf(b->icon()), ink) << test::str(b->objectName());

        test::saveWidgetScreenshot(*bar, dark ? QStringLiteral("movie-controller-bar-dark")
                                              : QStringLiteral("movie-controller-bar-light"));
    }
    QApplication::setPalette(light);
}

} // namespace
