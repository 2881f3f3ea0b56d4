// The preview's scrubber: where the bar's pieces and the knob go (tables, with their truncations), the
// fractions and time texts of a movie (zero scales and durations included), the four-times-a-second
// tick on a fake player, scrubbing by mouse and keys, pausing while the knob is held, drags cut short,
// and the images it draws with. A sheet of its images goes to <build>/tests/ui/screenshots/scrubber-images.png.

#include "ui/preview/ScrubberGeometry.h"
#include "ui/preview/ScrubberImages.h"
#include "ui/preview/ScrubberSlider.h"

#include "FakeMoviePlayback.h"
#include "TestSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tavlora;
using namespace tavlora::ui;
using test::FakeMoviePlayback;

namespace {

// Renders an optional rectangle as text, "none" when absent, so one EXPECT_EQ checks both whether
// a piece is present and all four of its edges, and a mismatch prints both sides in a readable
// form.
std::string show(const std::optional<QRectF>& r)
{
    if (!r)
        return "none";
    return QStringLiteral("(%1,%2 %3x%4)").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString();
}

// Builds a time in a scale of 600 units a second, so seconds600(60) and MovieTime{36000, 600} are
// the same moment; the seek expectations below are written in both forms.
MovieTime seconds600(double s)
{
    return MovieTime::fromSeconds(s, 600);
}

// Caps of different widths, so a piece placed by the wrong image's width shows.
ScrubberBarMetrics testMetrics()
{
    // Each pair is a piece's width and height; the tables below rely on the widths, such as the
    // left cap's 4 points and the right cap's 6.
    ScrubberBarMetrics m;
    m.left = {4, 8};
    m.fill = {1, 8};
    m.right = {6, 8};
    m.leftLoading = {3, 8};
    m.fillLoading = {1, 8};
    m.rightLoading = {5, 8};
    m.leftPlaying = {4, 8};
    m.fillPlaying = {1, 8};
    // The played right cap is 7 wide, not 6, so a closed played part starts at 110 − 7 = 103 in a
    // 110-point bar, while the track's right cap starts at 104.
    m.rightPlaying = {7, 8};
    return m;
}

using Rect = std::optional<QRectF>;
// The expected value for a piece that must not be drawn at all.
const Rect none;

// --- geometry -------------------------------------------------------------------------------------------

TEST(ScrubberGeometry, BarPiecesPlaceTrackLoadingAndPlayedParts)
{
    // One row gives the bar's rectangle, the loaded and played fractions, the three track pieces
    // every row expects, and the six loading and playing pieces, each of which may be absent.
    struct Case {
        const char* name;
        QRectF rect;
        double loaded, played;
        QRectF left, fill, right;
        Rect leftLoading, fillLoading, rightLoading, leftPlaying, fillPlaying, rightPlaying;
    };
    // Width 110 leaves 100 points between the caps; the fill starts a right cap's width (6) in.
    const Case cases[] = {
        {"nothing loaded, nothing played yet", {0, 0, 110, 16}, 0.0, -1.0,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         QRectF(7, 4, 3, 8), QRectF(10, 4, 97, 8), QRectF(104, 4, 5, 8), none, none, none},
        {"half loaded, at the start", {0, 0, 110, 16}, 0.5, 0.0,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         QRectF(57, 4, 3, 8), QRectF(60, 4, 47, 8), QRectF(104, 4, 5, 8), none, none, none},
        {"all loaded, a quarter played", {0, 0, 110, 16}, 1.0, 0.25,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         none, none, none, QRectF(0, 4, 4, 8), QRectF(6, 4, 25, 8), none},
        {"played to the end closes the played part", {0, 0, 110, 16}, 1.0, 1.0,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         none, none, none, QRectF(0, 4, 4, 8), QRectF(6, 4, 100, 8), QRectF(103, 4, 7, 8)},
        {"fractions past 1 count as 1", {0, 0, 110, 16}, 1.2, 1.5,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         none, none, none, QRectF(0, 4, 4, 8), QRectF(6, 4, 100, 8), QRectF(103, 4, 7, 8)},
        {"a sliver played still shows", {0, 0, 110, 16}, 1.0, 0.001,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         none, none, none, QRectF(0, 4, 4, 8), QRectF(6, 4, 0.1, 8), none},
        // x 0.7 truncates to 0; y (7.5 - 4) truncates to 3; the split of 100.5 points is floored.
        {"fractional sizes truncate", {0.7, 0, 110.5, 15}, 0.333, 0.5,
         {0, 3, 4, 8}, {6, 3, 100.5, 8}, {104.5, 3, 6, 8},
         QRectF(40, 3, 3, 8), QRectF(43, 3, 64, 8), QRectF(104.5, 3, 5, 8),
         QRectF(0, 3, 4, 8), QRectF(6, 3, 50.25, 8), none},
        {"a bar narrower than its caps has no fill", {0, 0, 8, 16}, 0.0, 0.5,
         {0, 4, 4, 8}, {6, 4, 0, 8}, {2, 4, 6, 8},
         none, none, none, QRectF(0, 4, 4, 8), QRectF(6, 4, 0, 8), none},
        {"a little left to load: the loading fill has no width", {0, 0, 110, 16}, 0.98, 0.0,
         {0, 4, 4, 8}, {6, 4, 100, 8}, {104, 4, 6, 8},
         QRectF(105, 4, 3, 8), QRectF(108, 4, 0, 8), QRectF(104, 4, 5, 8), none, none, none},
    };
    // In the rows, loading pieces start where loading has reached. At loaded 0.5 the loading left
    // cap moves from 7 to 57, which is 50 of the 100 fill points. The loading fill always ends at
    // 107, and at 0.98 its width stops at 0 instead of going negative. A played fraction of 0 or
    // −1 draws no played part, but 0.001 still gives a 0.1-point fill.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the fractional row the fill is 100.5 wide. Loaded 0.333 gives 33.47, floored to 33,
        // so the loading cap sits at 7 + 33 = 40. The played fill at 0.5 keeps its 50.25
        // unfloored. At fractions of 1 or more the loading pieces disappear and the played part is
        // closed with its right cap.
        const ScrubberBarPieces p = scrubberBarPieces(c.rect, c.loaded, c.played, testMetrics());
        EXPECT_EQ(show(p.left), show(c.left));
        EXPECT_EQ(show(p.fill), show(c.fill));
        EXPECT_EQ(show(p.right), show(c.right));
        EXPECT_EQ(show(p.leftLoading), show(c.leftLoading));
        EXPECT_EQ(show(p.fillLoading), show(c.fillLoading));
        EXPECT_EQ(show(p.rightLoading), show(c.rightLoading));
        EXPECT_EQ(show(p.leftPlaying), show(c.leftPlaying));
        EXPECT_EQ(show(p.fillPlaying), show(c.fillPlaying));
        EXPECT_EQ(show(p.rightPlaying), show(c.rightPlaying));
    }
}

TEST(ScrubberGeometry, KnobImageIsCentredAndTruncated)
{
    // Each row gives a knob rectangle, an image size and the integer rectangle expected; the image
    // is centred in the knob's width and in the rectangle's height, and then truncated.
    struct Case {
        QRectF knob;
        QSize image;
        QRect expected;
    };
    // For example, a knob at x 10.6 that is 12 wide, with a 12-wide image, gives 10.6 + 0,
    // truncated to 10; y is (16 − 12) / 2 = 2.
    const Case cases[] = {
        {{10.6, 0, 12, 16}, {12, 12}, {10, 2, 12, 12}},
        {{0, 0, 12, 15}, {11, 11}, {0, 2, 11, 11}},   // x 0.5 and y 2.0 truncated
        {{20.9, 0, 12, 20}, {13, 9}, {20, 5, 13, 9}}, // x 20.4, y 5.5
        // The height is measured from the slider's top, whatever the rectangle's own y.
        {{0, 5, 12, 16}, {12, 12}, {0, 2, 12, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.knob));
        EXPECT_EQ(scrubberKnobImageRect(c.knob, c.image), c.expected);
    }
}

TEST(ScrubberGeometry, KnobTravelsTheBarAndPositionsMapBack)
{
    // A bar 212 wide with a 12-point knob leaves 200 points of travel, so the knob's x is fraction
    // × 200 and 0.5 puts it at 100.
    const QRectF bounds(0, 0, 212, 16);
    const struct {
        double fraction;
        double x;
    } cases[] = {{0.0, 0}, {0.5, 100}, {1.0, 200}, {1.5, 200}, {-0.2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        const QRectF knob = scrubberKnobRect(bounds, c.fraction, 12);
        EXPECT_EQ(knob, QRectF(c.x, 0, 12, 16));
        // A mouse at the knob's centre means the knob's own fraction.
        EXPECT_DOUBLE_EQ(scrubberFractionAt(bounds, knob.center().x(), 12), std::clamp(c.fraction, 0.0, 1.0));
    }
    // A mouse outside the bar clamps the same way, so a drag past either end seeks exactly to the
    // start or to the end.
    EXPECT_EQ(scrubberFractionAt(bounds, -50, 12), 0.0);
    EXPECT_EQ(scrubberFractionAt(bounds, 500, 12), 1.0);
    // No room to travel: no division by it.
    EXPECT_EQ(scrubberFractionAt(QRectF(0, 0, 10, 16), 8, 12), 0.0);
    // When the bar is narrower than the knob, the knob stays at the left edge whatever the
    // fraction.
    EXPECT_EQ(scrubberKnobRect(QRectF(0, 0, 10, 16), 0.7, 12).x(), 0.0);
}

TEST(ScrubberGeometry, FractionsOfAMovieNeverDivideByZero)
{
    // That is 72000 units at 600 a second, the duration used for every row below.
    const MovieTime twoMinutes = seconds600(120);
    struct Played {
        const char* name;
        MovieTime current, duration;
        double expected;
    };
    // Rows pair a current time and a duration with the fraction expected. In the scales row, 30000
    // units at 1000 a second is 30 s, a quarter of 120 s, so the scales are reconciled before
    // dividing. A zero scale on either side, or a zero duration, gives 0.
    const Played played[] = {
        {"a quarter in", seconds600(30), twoMinutes, 0.25},
        {"at the start", seconds600(0), twoMinutes, 0.0},
        {"times in different scales", {30000, 1000}, twoMinutes, 0.25},
        {"past the end", seconds600(130), twoMinutes, 1.0},
        {"no duration", seconds600(30), MovieTime::zero(), 0.0},
        {"duration without scale", seconds600(30), {72000, 0}, 0.0},
        {"current time without scale", {500, 0}, twoMinutes, 0.0},
    };
    for (const Played& c : played) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(scrubberPlayedFraction(c.current, c.duration), c.expected);
    }

    // 60 of 120 seconds loaded is 0.5, and 200 clamps to 1.0. Unlike the played fraction, the
    // result is empty rather than 0 when nothing loaded is reported or the duration is zero.
    EXPECT_EQ(scrubberLoadedFraction(seconds600(60), twoMinutes), 0.5);
    EXPECT_EQ(scrubberLoadedFraction(seconds600(200), twoMinutes), 1.0);
    EXPECT_EQ(scrubberLoadedFraction(std::nullopt, twoMinutes), std::nullopt);
    EXPECT_EQ(scrubberLoadedFraction(seconds600(60), MovieTime::zero()), std::nullopt);
    EXPECT_EQ(scrubberLoadedFraction(seconds600(60), {0, 600}), std::nullopt);

    // The time a fraction stands for keeps the duration's scale and drops the part of a unit.
    EXPECT_EQ(scrubberTimeForFraction(twoMinutes, 0.25), (MovieTime{18000, 600}));
    // 72000 × 0.33333 is 23999.76, which truncates to 23999, while 0.25 gives exactly 18000. A
    // fraction of 2 clamps to the whole duration, and a duration with a zero scale gives zero.
    EXPECT_EQ(scrubberTimeForFraction(twoMinutes, 0.33333), (MovieTime{23999, 600}));
    EXPECT_EQ(scrubberTimeForFraction(twoMinutes, 2.0), twoMinutes);
    EXPECT_EQ(scrubberTimeForFraction({500, 0}, 0.5), MovieTime::zero());
}

TEST(ScrubberGeometry, TimeTexts)
{
    struct Case {
        const char* name;
        MovieTime current, duration;
        const char* currentText;
        const char* remainingText;
    };
    // Both texts truncate to whole seconds, so 3600.5 s shows as 01:00:00 and the 3599.5 s left as
    // -00:59:59. The remaining time stops at zero, so a time past the end still reads -00:00:00,
    // and a zero scale or a zero duration shows zeros in both fields.
    const Case cases[] = {
        {"two minutes at thirty seconds", seconds600(30), seconds600(120), "00:00:30", "-00:01:30"},
        {"an hour in, half a second over", seconds600(3600.5), seconds600(7200), "01:00:00", "-00:59:59"},
        {"at the end", seconds600(120), seconds600(120), "00:02:00", "-00:00:00"},
        {"a little past the end", {121000, 1000}, seconds600(120), "00:02:01", "-00:00:00"},
        {"no movie", MovieTime::zero(), MovieTime::zero(), "00:00:00", "-00:00:00"},
        {"zero time scale", {500, 0}, {72000, 0}, "00:00:00", "-00:00:00"},
        {"zero duration", seconds600(10), {0, 600}, "00:00:00", "-00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scrubberCurrentTimeText(c.current, c.duration), QString::fromLatin1(c.currentText));
        EXPECT_EQ(scrubberRemainingTimeText(c.current, c.duration), QString::fromLatin1(c.remainingText));
    }
}

// --- the slider on a fake player ------------------------------------------------------------------------

// A shown window with a slider, its two time fields and a segmented control, following a fake player
// two minutes long.
class ScrubberSliderTest : public ::testing::Test {
public:
    // This builds a fresh window on each call. Table tests call SetUp again for each row;
    // assigning window then destroys the previous window together with the slider, labels, buttons
    // and player that are parented to it.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        slider = new ScrubberSlider(window.get());
        current = new QLabel(window.get());
        remaining = new QLabel(window.get());
        segments = new QButtonGroup(window.get());
        // The three buttons get ids 0 to 2. Tests read button 1 as the play and pause segment and
        // pass these same ids to handleSegmentedController.
        for (int i = 0; i < 3; ++i) {
            auto* b = new QToolButton(window.get());
            segments->addButton(b, i);
            column->addWidget(b);
        }
        column->addWidget(slider);
        column->addWidget(current);
        column->addWidget(remaining);
        slider->setTimeFields(current, remaining);
        slider->setSegmentedControl(segments);
        // The width is 212 plus twice the left margin, which aims the slider at the 212 points
        // used in the geometry tests; xFor still reads the slider's real width.
        window->resize(212 + 2 * column->contentsMargins().left(), 160);
        window->show();
        // The window must be exposed, because the tick does nothing while the slider is not shown,
        // as TickDoesNothingUnlessShownWithAnIdlingMovie checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The fake player is parented to the window and dies with it. The fixture's expectations,
        // such as the starting remaining text -00:02:00, assume its movie is two minutes long.
        player = new FakeMoviePlayback(window.get());
        slider->setMovieView(player);
    }

    // The x of the mouse that puts the knob's centre at fraction f.
    int xFor(double f) const
    {
        // This is the inverse of scrubberFractionAt: half a knob in, plus f of the travel. With
        // 212 points and a 12-point knob, f 0.75 gives 6 + 150 = 156; lround puts the press on the
        // nearest pixel.
        const int knob = slider->cell().knobSize().width();
        return int(std::lround(knob / 2.0 + f * (slider->width() - knob)));
    }

    // The icon's name stands for what a click on the middle segment will do.
    QString playSegmentImage() const { return segments->button(1)->icon().name(); }
    // Pressing at mid-height keeps the mouse inside the bar vertically.
    int middleY() const { return slider->height() / 2; }

    std::unique_ptr<QWidget> window;
    ScrubberSlider* slider = nullptr;
    QLabel* current = nullptr;
    QLabel* remaining = nullptr;
    QButtonGroup* segments = nullptr;
    FakeMoviePlayback* player = nullptr;
};

TEST_F(ScrubberSliderTest, TickFollowsTheMovieWithoutMovingIt)
{
    // On a fresh movie the timer runs, nothing counts as played yet (−1), and the remaining field
    // shows the whole two minutes.
    EXPECT_TRUE(slider->isPlaybackTimerActive());
    EXPECT_EQ(slider->percentPlayed(), -1.0);
    EXPECT_EQ(current->text(), "00:00:00");
    EXPECT_EQ(remaining->text(), "-00:02:00");

    player->now = seconds600(30);
    player->loadedUpTo = seconds600(60);
    // Calling the timer's tick directly spares the test from waiting on the timer itself.
    slider->playbackTimerPing();
    EXPECT_DOUBLE_EQ(slider->percentPlayed(), 0.25);
    EXPECT_DOUBLE_EQ(slider->percentLoaded(), 0.5);
    // The slider's value is the played fraction in units of 10000, so 0.25 gives 2500. It is read
    // from the movie, and the player receives no call back.
    EXPECT_EQ(slider->value(), 2500);
    EXPECT_EQ(current->text(), "00:00:30");
    EXPECT_EQ(remaining->text(), "-00:01:30");
    EXPECT_TRUE(player->calls.isEmpty()) << test::str(player->calls.join(u' '));

    // Once all is loaded the player is not asked again.
    player->loadedUpTo = seconds600(120);
    slider->playbackTimerPing();
    // The first ping after full loading still queries the player and records 1.0. The count is
    // taken after that ping, so any query made by the second ping would show.
    const int queries = player->loadedQueries;
    slider->playbackTimerPing();
    EXPECT_DOUBLE_EQ(slider->percentLoaded(), 1.0);
    EXPECT_EQ(player->loadedQueries, queries);
}

TEST_F(ScrubberSliderTest, TickDoesNothingUnlessShownWithAnIdlingMovie)
{
    // Each row breaks one condition of the tick; every one of them must leave the fixture's
    // starting values untouched.
    const struct {
        const char* name;
        std::function<void(ScrubberSliderTest&)> arrange;
    } cases[] = {
        {"player still loading", [](ScrubberSliderTest& t) { t.player->idling = false; }},
        {"player without a movie", [](ScrubberSliderTest& t) { t.player->movie = false; }},
        {"no player", [](ScrubberSliderTest& t) { t.slider->setMovieView(nullptr); }},
        {"window hidden", [](ScrubberSliderTest& t) { t.window->hide(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row starts every arrangement from a shown window and an idling
        // player that has a movie.
        SetUp();
        c.arrange(*this);
        player->now = seconds600(30);
        player->loadedUpTo = seconds600(60);
        slider->playbackTimerPing();
        // −1 played and 0 loaded are the starting values, so they show that the tick read nothing.
        EXPECT_EQ(slider->percentPlayed(), -1.0);
        EXPECT_EQ(slider->percentLoaded(), 0.0);
        EXPECT_EQ(current->text(), "00:00:00");
    }
    // Hidden, the timer does not run at all.
    EXPECT_FALSE(slider->isPlaybackTimerActive());
}

// A ping at the movie's start turns the −1 of a fresh slider into 0.
TEST_F(ScrubberSliderTest, MovieAtItsStartCountsAsNothingPlayed)
{
    slider->playbackTimerPing();
    EXPECT_EQ(slider->percentPlayed(), 0.0);
    EXPECT_EQ(slider->value(), 0);
}

TEST_F(ScrubberSliderTest, DraggingPausesAPlayingMovieAndResumesIt)
{
    // The test runs with a playing movie and with a paused one; only the playing one should be
    // paused on press and played again on release.
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        SetUp();
        player->currentRate = playing ? 1.0 : 0.0;
        // The press falls at 0.5 of two minutes, which is 60 s.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xFor(0.5), slider->height() / 2));
        EXPECT_TRUE(slider->cell().isUserDraggingSlider());
        EXPECT_EQ(player->currentRate, 0.0);
        // The press moves the movie to where it fell.
        EXPECT_EQ(player->now, (MovieTime{36000, 600}));

        // The movie's own time does not take the knob from the user, but the fields follow it.
        player->now = seconds600(90);
        // While the knob is held, the tick still updates the time field from the player's 90 s but
        // leaves the value at the knob's 5000.
        slider->playbackTimerPing();
        EXPECT_EQ(slider->value(), 5000);
        EXPECT_EQ(current->text(), "00:01:30");

        QTest::mouseMove(slider, QPoint(xFor(0.75), slider->height() / 2));
        // Releasing at 0.75 seeks to 90 s, which is 54000 units.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xFor(0.75), slider->height() / 2));
        EXPECT_FALSE(slider->cell().isUserDraggingSlider());
        EXPECT_EQ(player->now, (MovieTime{54000, 600}));
        EXPECT_EQ(player->currentRate, playing ? 1.0 : 0.0);
        // A paused movie gets neither call, so its rate stays as it was.
        EXPECT_EQ(player->calls.contains("pause"), playing);
        EXPECT_EQ(player->calls.contains("play"), playing);
    }
}

TEST_F(ScrubberSliderTest, KnobLetGoAtTheEndLeavesThePlayingMovieThere)
{
    // Playing again from the end would start the movie over.
    player->currentRate = 1.0;
    // The drag ends at the bar's end: the movie is left at its length with rate 0, and play is
    // never called.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xFor(0.5), middleY()));
    QTest::mouseMove(slider, QPoint(xFor(1.0), middleY()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xFor(1.0), middleY()));
    EXPECT_EQ(player->now, player->length);
    EXPECT_EQ(player->currentRate, 0.0);
    EXPECT_FALSE(player->calls.contains("play")) << test::str(player->calls.join(u' '));
}

TEST_F(ScrubberSliderTest, DragCutShortLeavesNothingHeldForTheNextMovie)
{
    // These are three ways a hold can end without a release: hiding and then handing over a new
    // player, handing over a new player, or the same player announcing a new movie.
    enum Cut { HiddenThenNewPlayer, NewPlayer, NewMovieInThePlayer };
    const struct {
        const char* name;
        Cut cut;
    } cases[] = {
        {"the slider hidden, then another player", HiddenThenNewPlayer},
        {"another player while the knob is held", NewPlayer},
        {"the player loads another movie while the knob is held", NewMovieInThePlayer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        player->currentRate = 1.0;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xFor(0.5), middleY()));
        ASSERT_TRUE(slider->cell().isUserDraggingSlider());
        if (c.cut == HiddenThenNewPlayer) {
            window->hide();
            // Hiding lets go of the held slider at once, before any new movie arrives.
            EXPECT_FALSE(slider->isSliderDown()); // before any new movie comes
        }
        // next is the player that follows; when only the movie changes, it is the same object.
        FakeMoviePlayback* next = player;
        if (c.cut == NewMovieInThePlayer) {
            emit player->movieChanged();
        } else {
            next = new FakeMoviePlayback(window.get());
            slider->setMovieView(next);
        }
        // HiddenThenNewPlayer needs the window shown again, and the other cases wait for it too
        // before clicking.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        EXPECT_FALSE(slider->cell().isUserDraggingSlider());
        EXPECT_FALSE(slider->isSliderDown());
        // The movie whose knob was held is not played again: it is gone.
        EXPECT_EQ(player->currentRate, 0.0);
        // The knob follows the new movie...
        next->now = seconds600(30);
        slider->playbackTimerPing();
        EXPECT_EQ(slider->value(), 2500);
        // ...and a click on it seeks but leaves the paused movie paused.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(xFor(0.75), middleY()));
        // 0.75 of the next player's two minutes is 90 s.
        EXPECT_EQ(next->now, (MovieTime{54000, 600}));
        EXPECT_EQ(next->currentRate, 0.0);
        EXPECT_FALSE(next->calls.contains("play")) << test::str(next->calls.join(u' '));
    }
}

TEST_F(ScrubberSliderTest, ClickingLeavesTheKeyboardWithThePreview)
{
    // The preview takes Space and the arrows; a click on the scrubber must not take them away.
    auto* preview = new QWidget(window.get());
    preview->setFocusPolicy(Qt::StrongFocus);
    window->layout()->addWidget(preview);
    preview->show();
    window->activateWindow();
    // On a platform that never activates windows, focus checks would mean nothing, so the test is
    // skipped there.
    if (!test::waitUntil([&] { return window->isActiveWindow(); }, 2000))
        GTEST_SKIP() << "the platform does not activate windows";
    preview->setFocus();
    ASSERT_TRUE(preview->hasFocus());
    // A click in the middle seeks to 60 s, but focus must stay on the preview.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(xFor(0.5), middleY()));
    EXPECT_EQ(player->now, seconds600(60));
    EXPECT_TRUE(preview->hasFocus());
}

TEST_F(ScrubberSliderTest, TakingTheKnobDoesNotMakeItJump)
{
    player->now = seconds600(60);
    slider->playbackTimerPing();
    // The grip is a couple of points left of the knob's right edge, so it is on the knob but off
    // its centre.
    const int knob = slider->cell().knobSize().width();
    // Taken near its right edge, moved by 0 points: the movie stays where it was.
    const QPoint grip(xFor(0.5) + knob / 2 - 2, slider->height() / 2);
    // Press and release happen without any move between them. If the press centred the knob under
    // the mouse, the value would pass 5000 and the movie would seek.
    QTest::mousePress(slider, Qt::LeftButton, {}, grip);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, grip);
    EXPECT_EQ(slider->value(), 5000);
    EXPECT_EQ(player->now, seconds600(60));
}

TEST_F(ScrubberSliderTest, KeysMoveTheMovie)
{
    slider->setFocus();
    const struct {
        Qt::Key key;
        MovieTime expected;
    } cases[] = {
        {Qt::Key_End, seconds600(120)},     {Qt::Key_Home, seconds600(0)},    {Qt::Key_Right, seconds600(1.2)},
        {Qt::Key_PageUp, seconds600(13.2)}, {Qt::Key_Left, seconds600(12)},
    };
    // The keys run in order, and each expected time builds on the last: Home goes to 0, Right adds
    // 1.2 s (1% of 120 s), PageUp adds 12 s (10%) to reach 13.2, and Left takes 1.2 s back to 12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(slider, c.key);
        EXPECT_EQ(player->now, c.expected);
    }
}

TEST_F(ScrubberSliderTest, ActionsReachThePlayer)
{
    struct Case {
        const char* name;
        std::function<void(ScrubberSlider&)> action;
        const char* call;
    };
    // Rows run in order. The first toggle plays the paused movie and the second pauses it, so the
    // second row depends on the rate the first one left behind.
    const Case cases[] = {
        {"toggle while paused plays", &ScrubberSlider::togglePlay, "play"},
        {"toggle while playing pauses", &ScrubberSlider::togglePlay, "pause"},
        {"step backward", &ScrubberSlider::stepBackward, "stepBackward"},
        {"step forward", &ScrubberSlider::stepForward, "stepForward"},
        {"to the beginning", &ScrubberSlider::gotoBeginning, "gotoBeginning"},
        {"to the end", &ScrubberSlider::gotoEnd, "gotoEnd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the calls before each row checks that every action makes exactly one call.
        player->calls.clear();
        c.action(*slider);
        EXPECT_EQ(player->calls, QStringList{QString::fromLatin1(c.call)});
    }
    // The volume actions set the player's volume straight to 0 and to 1.
    slider->muteVolume();
    EXPECT_EQ(player->currentVolume, 0.0f);
    slider->fullVolume();
    EXPECT_EQ(player->currentVolume, 1.0f);

    // Segment by segment; one the control does not have does nothing.
    player->calls.clear();
    // Ids 0 to 2 map to step backward, play or pause, and step forward; id 3 matches no button and
    // calls nothing. Segment 1 plays because the toggle rows left the movie paused.
    for (int segment : {0, 1, 2, 3})
        slider->handleSegmentedController(segment);
    EXPECT_EQ(player->calls, (QStringList{"stepBackward", "play", "stepForward"}));
}

TEST_F(ScrubberSliderTest, PlaySegmentShowsWhatAClickWillDo)
{
    // The image names the action a click would take: Play while paused, Pause while playing. The
    // tooltip and the accessible name follow it.
    EXPECT_EQ(playSegmentImage(), "PlayTemplate");
    emit player->rateChanged(1.0);
    EXPECT_EQ(playSegmentImage(), "PauseTemplate");
    EXPECT_EQ(segments->button(1)->toolTip(), "Pause");
    EXPECT_EQ(segments->button(1)->accessibleName(), "Pause");
    emit player->rateChanged(0.0);
    EXPECT_EQ(playSegmentImage(), "PlayTemplate");
    EXPECT_EQ(segments->button(1)->accessibleName(), "Play");

    // A player handed over while it plays shows pause at once; the old one is no longer heard.
    auto* other = new FakeMoviePlayback(window.get());
    other->currentRate = 1.0;
    // The new player's rate of 1 shows as Pause at once.
    slider->setMovieView(other);
    EXPECT_EQ(playSegmentImage(), "PauseTemplate");
    // A rate change from the old player no longer reaches the segment.
    emit player->rateChanged(0.0);
    EXPECT_EQ(playSegmentImage(), "PauseTemplate");
}

TEST_F(ScrubberSliderTest, EndOfMoviePutsTheKnobAtTheEndWithoutSeeking)
{
    // At the end the knob goes to the full value range, with no seek and no play calls.
    emit player->didEnd();
    EXPECT_EQ(slider->value(), ScrubberSlider::kValueRange);
    EXPECT_TRUE(player->calls.isEmpty());
}

TEST_F(ScrubberSliderTest, NewMovieStartsAfreshAndAGoneOneIsForgotten)
{
    // Filling the first movie's loaded fraction to 1 lets its reset show once the new player is
    // handed over.
    player->now = seconds600(30);
    player->loadedUpTo = seconds600(120);
    slider->playbackTimerPing();
    ASSERT_EQ(slider->percentLoaded(), 1.0);

    auto* other = new FakeMoviePlayback(window.get());
    other->length = seconds600(10);
    other->loadedUpTo = seconds600(5);
    // Handing over a ten-second movie resets played to −1 and the value to 0, and the remaining
    // field takes the new length.
    slider->setMovieView(other);
    EXPECT_EQ(slider->percentPlayed(), -1.0);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(remaining->text(), "-00:00:10");
    slider->playbackTimerPing();
    // 5 of 10 seconds loaded gives 0.5.
    EXPECT_DOUBLE_EQ(slider->percentLoaded(), 0.5);

    // The player goes away without a word: the slider shows nothing and acts on nothing.
    delete other;
    // After the delete the slider's player reads as null, so none of the calls below has a player
    // to reach. They leave both fields at zeros, even after a value of 7000.
    EXPECT_EQ(slider->movieView(), nullptr);
    slider->playbackTimerPing();
    slider->togglePlay();
    slider->setValue(7000);
    slider->updateCurrentAndRemainingTimeTextFields();
    EXPECT_EQ(current->text(), "00:00:00");
    EXPECT_EQ(remaining->text(), "-00:00:00");
}

TEST_F(ScrubberSliderTest, BarShowsPlayedLoadedAndUnloadedPartsInTheirLayers)
{
    player->now = seconds600(30);      // a quarter played
    player->loadedUpTo = seconds600(72); // three fifths loaded
    slider->playbackTimerPing();
    slider->clearFocus();

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette;
        // The window colour picks the look: dark grey gives Hud and light grey gives Textured.
        palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
        slider->setPalette(palette);
        EXPECT_EQ(slider->cell().look(), dark ? ScrubberLook::Hud : ScrubberLook::Textured);
        // The slider is rendered at two device pixels a point, so the sample coordinates below are
        // doubled.
        QImage image(slider->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        slider->render(&image);
        const int y = slider->height() / 2;
        // The bar's middle row is sampled at 0.12, inside the played quarter; at 0.45, loaded but
        // not played, within 0.6; and at 0.85, not loaded.
        auto lightness = [&](double f) { return image.pixelColor(QPoint(xFor(f) * 2, y * 2)).lightness(); };
        const int played = lightness(0.12);
        const int loaded = lightness(0.45);
        const int unloaded = lightness(0.85);
        // Light bars play dark over a mid-grey track with a pale part still loading; dark bars the reverse.
        if (dark) {
            EXPECT_GT(played, loaded);
            EXPECT_GT(loaded, unloaded);
        } else {
            EXPECT_LT(played, loaded);
            EXPECT_LT(loaded, unloaded);
        }
    }
}

TEST_F(ScrubberSliderTest, InactiveWindowDrawsFainter)
{
    window->activateWindow();
    if (!test::waitUntil([&] { return window->isActiveWindow(); }, 2000))
        GTEST_SKIP() << "the platform does not activate windows";
    // The slider draws at full opacity while its window is active.
    EXPECT_EQ(slider->drawingOpacity(), 1.0);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return other.isActiveWindow(); }, 2000));
    // Once another window is active, the drawing opacity drops to 0.75.
    EXPECT_EQ(slider->drawingOpacity(), 0.75);
}

// --- the images -----------------------------------------------------------------------------------------

TEST(ScrubberImages, EveryImageIsDrawnAtItsSizeAndPixelRatio)
{
    // Each set's own bar, the knob pair shared.
    const QStringList hud = scrubberImageSetNames(ScrubberLook::Hud);
    const QStringList textured = scrubberImageSetNames(ScrubberLook::Textured);
    // Each look has 11 names, and the first two are the same in both.
    ASSERT_EQ(hud.size(), 11);
    ASSERT_EQ(textured.size(), 11);
    EXPECT_EQ(hud.mid(0, 2), textured.mid(0, 2));
    EXPECT_TRUE(hud.contains("qthudsliderplaying-right"));
    EXPECT_TRUE(textured.contains("qtsliderloading-left"));

    // The expected sizes are in points: 12 × 12 for knobs, 1 × 8 for names ending in "center", and
    // 6 × 8 for every other cap.
    const QSize knob(12, 12), cap(6, 8), middle(1, 8);
    for (const QString& name : hud + textured) {
        SCOPED_TRACE(test::str(name));
        const QSize expected = name.contains(QLatin1String("knob"))      ? knob
                               : name.endsWith(QLatin1String("center")) ? middle
                                                                        : cap;
        // Each image is checked at one and at two device pixels a point.
        for (const qreal dpr : {1.0, 2.0}) {
            const QPixmap pixmap = scrubberImage(name, dpr);
            ASSERT_FALSE(pixmap.isNull());
            EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), expected);
            // The pixel size is points × ratio, so a cap at ratio 2 is 12 × 16 pixels.
            EXPECT_EQ(pixmap.size(), expected * dpr); // drawn at device pixels, not scaled up
            const QImage image = pixmap.toImage();
            // This counts pixels that are more than half opaque; a 1 × 8 middle at ratio 1 needs
            // at least 4 of its 8.
            int solid = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    solid += qAlpha(image.pixel(x, y)) > 128;
            // At least a column's worth: the stretched middle pieces are one point wide.
            EXPECT_GE(solid, image.height() / 2);
        }
    }
    // A name outside the sets gives a null pixmap.
    EXPECT_TRUE(scrubberImage(QStringLiteral("qtslider-middle")).isNull());
}

TEST(ScrubberImages, SheetOfAllImages)
{
    const QStringList sets[] = {scrubberImageSetNames(ScrubberLook::Hud),
                                scrubberImageSetNames(ScrubberLook::Textured)};
    const int scale = 4;
    // A cell is 24 points at 4 pixels a point, which is 96 pixels.
    const int cell = 24 * scale;
    // There are 11 columns, one for each image, and four rows: for each set, a light row and then
    // a dark row.
    QImage sheet(cell * 11, cell * 2 * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    // A set a row, each image on a light and on a dark ground, drawn at four device pixels a point.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < sets[row].size(); ++col) {
            const QPixmap pixmap = scrubberImage(sets[row][col], scale);
            for (const bool dark : {false, true}) {
                // row × 2 + dark picks the light or the dark row within the set's pair.
                const QRect box(col * cell, (row * 2 + dark) * cell, cell, cell);
                p.fillRect(box, dark ? QColor(45, 45, 48) : QColor(236, 236, 236));
                const QSize size = pixmap.size();
                // pixmap.size() is in device pixels, so a 12-point knob at scale 4 is 48 pixels,
                // centred in its 96-pixel cell.
                p.drawPixmap(QRect(box.center() - QPoint(size.width() / 2, size.height() / 2), size), pixmap);
            }
        }
    }
    p.end();
    // The sheet goes under the build's screenshots directory, and the test fails if it cannot be
    // saved.
    EXPECT_TRUE(sheet.save(test::screenshotPath(QStringLiteral("scrubber-images"))));
}

} // namespace
