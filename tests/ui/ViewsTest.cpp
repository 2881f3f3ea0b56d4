// The window's drawing classes: fitting and text placement, the exact greys of the backgrounds read back
// from rendered pixels, the framed thumbnails, sheets that report their end once, and message sheets that
// answer with the button's index.

#include "ui/views/BackgroundViews.h"
#include "ui/views/Backgrounds.h"
#include "ui/views/Fonts.h"
#include "ui/views/Sheets.h"
#include "ui/views/VerticallyAlignedLabel.h"
#include "ui/views/ViewGeometry.h"

#include "TestSupport.h"
#include "WidgetActions.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace tavlora::ui;
namespace test = tavlora::test;

namespace {

// Tests the views' drawing helpers: rectangle fitting and text placement, the choice of a
// monospaced font, the background painters, framed thumbnails, and the sheet and message-sheet
// helpers. render paints onto a canvas filled first with half-transparent magenta, and isGrey
// accepts only an opaque pixel near a given grey, so any pixel a painter leaves untouched fails
// its probe. Widget tests show a real window and poll with waitUntil until activation or deletion
// has happened, since both arrive through the event loop. The Sheets fixture builds a shown window
// holding a CheckingSheet with a line edit and an OK button tagged 7. Its callbacks append to a
// shared events list, and the tests compare that list to check both the order of events and that
// each callback runs only once.
std::string show(const QRectF& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// A painter's work on a canvas first filled with a colour none of the backgrounds uses, so a pixel that
// is left unpainted shows.
QImage render(QSize size, const std::function<void(QPainter&, const QRect&)>& paint,
              QColor under = QColor(255, 0, 255, 128))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(under);
    QPainter p(&image);
    // The callback gets the whole canvas as its rectangle, starting at the origin, so probe
    // coordinates are canvas pixels.
    paint(p, QRect(QPoint(0, 0), size));
    return image;
}

// Whether a pixel is the opaque grey g (0...1), within `slack` of 255 steps.
testing::AssertionResult isGrey(const QImage& image, QPoint at, qreal g, int slack = 1)
{
    const QColor c = image.pixelColor(at);
    // The grey is scaled to 0…255 and rounded: 0.8863 × 255 = 226.0, which gives 226.
    const int want = qRound(g * 255);
    // Alpha must be exactly 255. The canvas starts at alpha 128, so an unpainted or half-painted
    // pixel never passes, whatever its colour.
    if (c.alpha() == 255 && qAbs(c.red() - want) <= slack && qAbs(c.green() - want) <= slack
        && qAbs(c.blue() - want) <= slack)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << at.x() << "," << at.y() << ") is rgba(" << c.red() << ","
                                       << c.green() << "," << c.blue() << "," << c.alpha() << "), not grey " << want;
}

} // namespace

TEST(ViewGeometry, FitRectKeepsShapeFloorsSizeAndCeilsOffset)
{
    // The inner size is scaled by the smaller of the two width and height ratios, so it fits and
    // keeps its shape. The scaled size is floored, and the offset, half the leftover space, is
    // ceiled. For 33×100 in (5,5,50,50) the ratio is 0.5: the width 16.5 floors to 16, the
    // leftover 34 halves to 17, and x is 22.
    struct Case {
        QSizeF inner;
        QRectF outer;
        QRectF expected;
    } cases[] = {
        {{200, 100}, {10, 10, 100, 100}, {10, 35, 100, 50}}, // wider than the frame: full width, centred
        {{100, 200}, {10, 10, 100, 100}, {35, 10, 50, 100}}, // taller: full height
        {{50, 50}, {0, 0, 50, 50}, {0, 0, 50, 50}},          // same size
        {{20, 10}, {0, 0, 200, 50}, {50, 0, 100, 50}},       // smaller pictures grow
        {{7, 4}, {0, 0, 10, 10}, {0, 3, 10, 5}},             // 5.71 high floors to 5; 2.5 free ceils to 3
        {{3, 2}, {0, 0, 10, 10}, {0, 2, 10, 6}},             // a third of a pixel is not a pixel
        {{33, 100}, {5, 5, 50, 50}, {22, 5, 16, 50}},
        {{640, 480}, {0, 0, 94, 94}, {0, 12, 94, 70}},       // 70.5 high rounds down to 70
        {{0, 100}, {0, 0, 10, 10}, {5, 5, 0, 0}},            // nothing to fit: empty, at the centre
    };
    for (const Case& c : cases) {
        const QRectF got = fitRect(c.inner, c.outer);
        EXPECT_EQ(got, c.expected) << c.inner.width() << "x" << c.inner.height() << " into " << show(c.outer)
                                   << " gave " << show(got);
    }
}

TEST(ViewGeometry, AlignedTextRectPerAlignment)
{
    const QRectF frame(10, 20, 100, 40);
    // Alignment 0 returns the frame unchanged. In these cases the flipped flag changes the result
    // only for alignment 2.
    struct Case {
        int alignment;
        bool flipped;
        std::optional<QRectF> expected;
    } cases[] = {
        {0, true, frame},
        {1, true, QRectF(10, 22, 100, 36)},  // 2 points off top and bottom, none at the sides
        {2, true, QRectF(10, 45, 100, 15)},  // natural height at the bottom when y grows downwards
        {2, false, QRectF(10, 20, 100, 15)}, // ...and at the lower y when it grows upwards
        {3, true, std::nullopt},             // any other alignment draws nothing
        {-1, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // 15 is the text's natural height. Alignment 2 gives a rectangle of exactly that height.
        const auto got = alignedTextRect(frame, 15, c.alignment, c.flipped);
        // Whether a rectangle exists is asserted before its value is compared, so a nullopt result
        // is never dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "alignment " << c.alignment;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << "alignment " << c.alignment << " gave " << show(*got);
        }
    }
}

TEST(ViewGeometry, AlignedTextDrawsWhereTheRuleSaysAndNotAtAllForAlignmentThree)
{
    // The first and last rows that hold ink after drawing "Hg" in a tall frame (-1 for none).
    struct Ink {
        int first = -1, last = -1;
    };
    auto inkRows = [](int alignment, bool* drawn) {
        // The text is drawn in black on a white 80×120 canvas, so any pixel with a gray value
        // below 128 is ink.
        QImage image = render(QSize(80, 120), [&](QPainter& p, const QRect& r) {
            p.setPen(Qt::black);
            *drawn = drawVerticallyAlignedText(p, r, QStringLiteral("Hg"), alignment);
        }, Qt::white);
        Ink ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    if (ink.first < 0)
                        ink.first = y;
                    ink.last = y;
                }
        return ink;
    };
    bool drawn = false;
    // Text at the top must stay within the upper half.
    const auto top = inkRows(0, &drawn);
    EXPECT_TRUE(drawn);
    const auto centred = inkRows(1, &drawn);
    const auto bottom = inkRows(2, &drawn);
    ASSERT_GE(top.first, 0);
    EXPECT_LT(top.last, 60);
    // Centring insets the frame by 2 at the top, and the ink in this tall frame starts exactly
    // those 2 rows lower.
    EXPECT_EQ(centred.first, top.first + 2);
    // The bottom alignment puts all of its ink in the lower half, still inside the canvas.
    EXPECT_GT(bottom.first, 60);
    EXPECT_LT(bottom.last, 120);
    // Alignment 3 must both report that nothing was drawn and leave every pixel white.
    const auto none = inkRows(3, &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(none.first, -1);
}

// Code-like fields line up in columns whatever the desktop makes of "monospace": a proportional choice is
// replaced by a monospaced family at its size, a monospaced one is kept. DejaVu ships with the program's
// packages, so both families exist on any machine that runs the tests.
TEST(Fonts, CodeFieldsGetAMonospacedFontWhateverTheDesktopChose)
{
    QFont proportional(QStringLiteral("DejaVu Sans"), 11);
    // This assert guards the premise. If the family were monospaced here, the replacement check
    // below would prove nothing.
    ASSERT_FALSE(test::columnsLineUp(proportional)) << "the fixture needs a proportional family";
    const QFont picked = monospacedFont(proportional);
    EXPECT_TRUE(test::columnsLineUp(picked));
    // Only the family changes: the point size of the proportional font is kept.
    EXPECT_EQ(picked.pointSize(), 11);

    const QFont mono(QStringLiteral("DejaVu Sans Mono"), 9);
    ASSERT_TRUE(test::columnsLineUp(mono));
    // A font that already lines up in columns is returned unchanged.
    EXPECT_EQ(monospacedFont(mono), mono);
    // Called without an argument, the function also gives a font whose columns line up.
    EXPECT_TRUE(test::columnsLineUp(monospacedFont()));
}

TEST(Backgrounds, ExactGreysAndEdgeLines)
{
    // The bar is 40×20, so row 19 is the bottom edge line and row 0 the top.
    const QSize bar(40, 20);
    struct Probe {
        QPoint at;
        qreal grey;
        int slack = 1;
    };
    // Each case paints one background and probes chosen pixels. A slack above 1 is used only where
    // a gradient makes the exact value depend on interpolation.
    struct Case {
        const char* name;
        std::function<void(QPainter&, const QRect&)> paint;
        std::vector<Probe> probes;
    } cases[] = {
        {"button bar, older look, inactive",
         [](QPainter& p, const QRect& r) { paintButtonBar(p, r, false, Look::Gradient); },
         {{{0, 0}, 0.8863}, {{20, 18}, 0.8863}, {{0, 19}, 0.62}, {{39, 19}, 0.62}}},
        {"button bar, older look, active",
         [](QPainter& p, const QRect& r) { paintButtonBar(p, r, true, Look::Gradient); },
         {{{5, 0}, 0.79, 3}, {{5, 18}, 0.6, 4}, {{5, 19}, 0.33}}},
        {"button bar, flat, active",
         [](QPainter& p, const QRect& r) { paintButtonBar(p, r, true, Look::Flat); },
         {{{0, 0}, 0.87}, {{20, 18}, 0.87}, {{0, 19}, 0.761}, {{39, 19}, 0.761}}},
        {"button bar, flat, inactive",
         [](QPainter& p, const QRect& r) { paintButtonBar(p, r, false, Look::Flat); },
         {{{20, 10}, 0.95}, {{20, 19}, 0.761}}},
        {"button bar, flat, active, dark palette",
         [](QPainter& p, const QRect& r) { paintButtonBar(p, r, true, Look::Flat, true); },
         {{{20, 10}, 0.13}, {{20, 19}, 0.239}}},
        {"bottom pane, active", [](QPainter& p, const QRect& r) { paintBottomPane(p, r, true); },
         {{{3, 0}, 0.831}, {{3, 1}, 0.894}, {{3, 19}, 0.894}}},
        {"bottom pane, inactive", [](QPainter& p, const QRect& r) { paintBottomPane(p, r, false); },
         {{{3, 0}, 0.831}, {{3, 10}, 0.925}}},
        {"scroll background, flat", [](QPainter& p, const QRect& r) { paintScrollBackground(p, r, true, Look::Flat); },
         {{{0, 0}, 0.9}, {{39, 19}, 0.9}}},
        {"scroll background, older look, inactive",
         [](QPainter& p, const QRect& r) { paintScrollBackground(p, r, false, Look::Gradient); },
         {{{0, 0}, 0.85}, {{39, 19}, 0.85}}},
        {"scroll background, older look, active",
         // From the top centre outwards; the far corners lie beyond the radius and keep the last colour.
         [](QPainter& p, const QRect& r) { paintScrollBackground(p, r, true, Look::Gradient); },
         {{{20, 0}, 0.75, 3}, {{0, 19}, 0.65, 12}}},
        {"gradient view, flat", [](QPainter& p, const QRect& r) { paintGradientView(p, r, Look::Flat); },
         {{{5, 0}, 0.918, 3}, {{5, 17}, 0.839, 4}, {{5, 19}, 0.761}}},
        {"gradient view, older look", [](QPainter& p, const QRect& r) { paintGradientView(p, r, Look::Gradient); },
         {{{5, 0}, 1.0}, {{5, 1}, 0.918, 4}, {{5, 19}, 0.573}}},
        {"small gradient view, flat", [](QPainter& p, const QRect& r) { paintSmallGradientView(p, r, Look::Flat); },
         {{{0, 0}, 0.659}, {{39, 0}, 0.659}, {{0, 19}, 0.659}, {{39, 19}, 0.659}, {{0, 10}, 0.659},
          {{39, 10}, 0.659}, {{20, 0}, 0.659}, {{20, 19}, 0.659}, {{20, 10}, 0.965}, {{1, 1}, 0.965}}},
        {"small gradient view, older look",
         // A glossy step at the middle: lighter just above it, darker just below.
         [](QPainter& p, const QRect& r) { paintSmallGradientView(p, r, Look::Gradient); },
         {{{0, 5}, 0.659}, {{20, 0}, 0.659}, {{20, 9}, 0.984, 2}, {{20, 10}, 0.914, 2}, {{20, 18}, 0.898, 2}}},
    };
    // Each case is painted on a fresh magenta canvas, so a probe that lands on an unpainted pixel
    // fails instead of reading an earlier case.
    for (const Case& c : cases) {
        const QImage image = render(bar, c.paint);
        for (const Probe& probe : c.probes)
            EXPECT_TRUE(isGrey(image, probe.at, probe.grey, probe.slack)) << c.name;
    }
}

TEST(Backgrounds, TransparentGradientLetsTheContentsThrough)
{
    // Over black: the strip adds a fifth of its grey at the top, and a three-quarter white line on the
    // older look.
    const QImage flat = render(QSize(10, 20), [](QPainter& p, const QRect& r) {
        paintGradientTransparentView(p, r, Look::Flat);
    }, Qt::black);
    // The flat strip over black shows a fifth of its grey at the top: 0.918 × 0.2 × 255 ≈ 46.8,
    // which gives 47. Its bottom line is opaque 0.761.
    EXPECT_TRUE(isGrey(flat, {5, 0}, 0.918 * 0.2, 2));
    EXPECT_TRUE(isGrey(flat, {5, 19}, 0.761));
    const QImage older = render(QSize(10, 20), [](QPainter& p, const QRect& r) {
        paintGradientTransparentView(p, r, Look::Gradient);
    }, Qt::black);
    // On the older look, 0.75 + 0.25 × 0.918 × 0.2 ≈ 0.796, which is about 203 of 255.
    EXPECT_TRUE(isGrey(older, {5, 0}, 0.75 + 0.25 * 0.918 * 0.2, 2));
}

TEST(Backgrounds, DividerColour)
{
    struct Case {
        bool active;
        Look look;
        bool dark;
        qreal grey;
    } cases[] = {
        {true, Look::Flat, false, 0.761}, {false, Look::Flat, false, 0.761}, {true, Look::Gradient, false, 0.41},
        {false, Look::Gradient, false, 0.62}, {false, Look::Gradient, true, 0.38},
    };
    for (const Case& c : cases) {
        const QColor colour = dividerColor(c.active, c.look, c.dark);
        // The grey is read through red and checked against blue, and the colour must be opaque.
        EXPECT_EQ(colour.red(), qRound(c.grey * 255)) << c.active << " " << int(c.look) << " " << c.dark;
        EXPECT_EQ(colour.red(), colour.blue());
        EXPECT_EQ(colour.alpha(), 255);
    }
}

TEST(BackgroundViews, WidgetsFollowTheWindowAndItsPalette)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The split view, list and bar are parented through the layout, so the window deletes them
    // when it goes.
    auto* split = new SplitView(Qt::Horizontal);
    auto* list = new QListView;
    split->addWidget(list);
    split->addWidget(new QWidget);
    // The list's background is installed with the older look. Its viewport is probed below for
    // those greys.
    ScrollBackground::install(list, Look::Gradient);
    auto* bar = new ButtonBar;
    QToolButton* add = bar->addToolButton(QIcon(), QStringLiteral("Add"));
    layout->addWidget(split);
    layout->addWidget(bar);
    window.resize(300, 200);
    window.show();
    // Painting and activation checks need the window mapped, which happens through the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));

    // The tool button takes its accessible name from its text.
    EXPECT_EQ(add->accessibleName(), QStringLiteral("Add"));
    EXPECT_EQ(split->handleWidth(), 1);
    // Some platforms activate a window when it is shown. The window is deactivated first, so the
    // inactive colours are the ones grabbed.
    if (window.isActiveWindow()) {
        QApplication::setActiveWindow(nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !window.isActiveWindow(); }));
    }
    const QImage inactiveBar = bar->grab().toImage();
    const QPoint inBar(bar->width() - 2, 1);
    // These match the flat, inactive button bar painted earlier: 0.95 inside and a 0.761 bottom
    // line.
    EXPECT_TRUE(isGrey(inactiveBar, inBar, 0.95));
    EXPECT_TRUE(isGrey(inactiveBar, QPoint(bar->width() - 2, bar->height() - 1), 0.761));
    // The older look while inactive, matching the 0.85 of the painter case.
    EXPECT_TRUE(isGrey(list->viewport()->grab().toImage(), QPoint(2, 2), 0.85)); // older look, inactive

    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }));
    EXPECT_TRUE(isGrey(bar->grab().toImage(), inBar, 0.87));
    // Once active, the bar shows 0.87 and the list viewport 0.75 at its top centre, matching the
    // flat and older active painter cases.
    EXPECT_TRUE(isGrey(list->viewport()->grab().toImage(), QPoint(list->viewport()->width() / 2, 0), 0.75, 3));
    split->setLook(Look::Gradient);
    // After setLook, the split view's divider takes the colour dividerColor gives for an active
    // window on the older look.
    EXPECT_EQ(split->currentDividerColor(), dividerColor(true, Look::Gradient));

    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    // A dark window colour, inherited by the bar, switches it to the dark grey 0.13 of the dark
    // painter case.
    window.setPalette(dark);
    EXPECT_TRUE(isGrey(bar->grab().toImage(), inBar, 0.13));
}

TEST(Thumbnails, FramedCardKeepsTheAspectAndCastsAShadowBelow)
{
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // Device pixel ratios 1 and 2. Every point position is scaled by k before pixels are read.
    for (const qreal k : {1.0, 2.0}) {
        SCOPED_TRACE(k);
        const QImage thumb = highlightedThumbnail(wide, QSize(106, 106), k);
        // The image has 106k pixels per side, but its ratio keeps its size in points at 106.
        ASSERT_EQ(thumb.size(), QSize(qRound(106 * k), qRound(106 * k)));
        EXPECT_EQ(thumb.devicePixelRatio(), k);
        EXPECT_EQ(thumb.deviceIndependentSize(), QSizeF(106, 106));

        // The card is where the picture's red is, opaque: 2:1 like the picture, 4 points from the left,
        // with more room below it (where the shadow falls) than above.
        int left = thumb.width(), top = thumb.height(), right = -1, bottom = -1;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x) {
                const QRgb px = thumb.pixel(x, y);
                if (qAlpha(px) == 255 && qRed(px) > 200) {
                    left = qMin(left, x), right = qMax(right, x);
                    top = qMin(top, y), bottom = qMax(bottom, y);
                }
            }
        // The 2:1 picture fills a 100×50 card at (4,27). Rows 27 to 76 leave 27 points above and
        // 29 below for the shadow.
        EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), QRectF(4 * k, 27 * k, 100 * k, 50 * k).toRect());

        // The sheen lightens the upper-left half only.
        const QColor sheen = thumb.pixelColor(QPointF(8 * k, 30 * k).toPoint());
        EXPECT_EQ(sheen.red(), 255);
        EXPECT_GT(sheen.green(), 40);
        EXPECT_EQ(thumb.pixelColor(QPointF(90 * k, 70 * k).toPoint()), QColor(Qt::red));

        // Black shadow just under the card, fading further down, and nothing at all far away.
        const QColor under = thumb.pixelColor(QPointF(50 * k, 77 * k).toPoint());
        const QColor lower = thumb.pixelColor(QPointF(50 * k, 79 * k).toPoint());
        const QColor over = thumb.pixelColor(QPointF(50 * k, 26 * k).toPoint());
        EXPECT_EQ(under.red() + under.green() + under.blue(), 0);
        EXPECT_GT(under.alpha(), 60);
        EXPECT_GT(under.alpha(), lower.alpha());
        EXPECT_GT(lower.alpha(), 0);
        EXPECT_GT(under.alpha(), over.alpha());
        // The corner and a point well above the card are fully transparent.
        EXPECT_EQ(thumb.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(thumb.pixelColor(QPointF(50 * k, 15 * k).toPoint()).alpha(), 0);
    }
}

TEST(Thumbnails, DegenerateInputs)
{
    // A target size with zero width, or a scale of zero, gives a null image.
    EXPECT_TRUE(highlightedThumbnail(QImage(10, 10, QImage::Format_ARGB32), QSize(0, 40)).isNull());
    EXPECT_TRUE(highlightedThumbnail(QImage(10, 10, QImage::Format_ARGB32), QSize(40, 40), 0).isNull());
    // A null picture still gives an image of the requested size, transparent at its centre.
    const QImage blank = highlightedThumbnail(QImage(), QSize(30, 20));
    ASSERT_EQ(blank.size(), QSize(30, 20));
    EXPECT_EQ(blank.pixelColor(15, 10).alpha(), 0);

    QImage hiDpi(64, 32, QImage::Format_ARGB32);
    hiDpi.fill(Qt::blue);
    hiDpi.setDevicePixelRatio(2);
    // 64×32 pixels at ratio 2 come back measuring 64×32 in points, and the last pixel is still
    // blue.
    const QImage normal = normalizedImage(hiDpi);
    EXPECT_EQ(normal.deviceIndependentSize(), QSizeF(64, 32));
    EXPECT_EQ(normal.pixelColor(63, 31), QColor(Qt::blue));
}

// A sheet that checks its fields when it ends, before it hides, as sheets with validation do.
class CheckingSheet : public QDialog {
public:
    using QDialog::QDialog;
    // Runs inside done, before the dialog hides, which is the point where a sheet checks its
    // fields.
    std::function<void()> onDone;
    void done(int code) override
    {
        if (onDone)
            onDone();
        QDialog::done(code);
    }
};

class Sheets : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        window.show();
        // The sheet is parented to the window, so it is deleted with the fixture's window unless a
        // test deletes it first.
        sheet = new CheckingSheet(&window);
        // The layout is given the sheet as its parent, which installs it on the sheet for the
        // addWidget calls below.
        new QVBoxLayout(sheet);
        edit = new QLineEdit(sheet);
        ok = new QPushButton(QStringLiteral("OK"), sheet);
        // The "tag" property is what tagOf reads, and closeSheet ends the sheet with it.
        ok->setProperty("tag", 7);
        sheet->layout()->addWidget(edit);
        sheet->layout()->addWidget(ok);
    }

    void run()
    {
        // The callback records the end code together with whatever committed holds at that moment.
        runSheet(sheet, [this](int code) {
            events << QStringLiteral("ended %1 with \"%2\"").arg(code).arg(committed);
        });
    }

    QWidget window;
    CheckingSheet* sheet = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* ok = nullptr;
    // Set only where a test connects the edit's editingFinished, and read by the end callback and
    // by onDone.
    QString committed;
    QStringList events;
};

TEST_F(Sheets, ButtonTagEndsTheSheetAndTheBlockRunsOnce)
{
    run();
    // Running the sheet shows it, modal to its window.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(tagOf(ok), 7);
    // A widget without a tag, or a null widget, counts as 0.
    EXPECT_EQ(tagOf(edit), 0);
    EXPECT_EQ(tagOf(nullptr), 0);

    // Ending through the button uses its tag, 7, as the code.
    closeSheet(ok);
    EXPECT_FALSE(sheet->isVisible());
    sheet->done(3); // finished again: no second call
    EXPECT_EQ(events, QStringList{QStringLiteral("ended 7 with \"\"")});
}

TEST_F(Sheets, EscapeEndsWithZero)
{
    run();
    // Escape rejects the sheet, which ends it with code 0.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(events, QStringList{QStringLiteral("ended 0 with \"\"")});
}

TEST_F(Sheets, DeletedBeforeItEndsNeverCalls)
{
    run();
    // The sheet is deleted while it is still open.
    delete sheet;
    // Events are processed so any queued callback would have had its chance to run. None may
    // arrive.
    test::spin(10);
    EXPECT_TRUE(events.isEmpty());
}

// A sheet for one question: the field read on a Cancel as on OK, the sheet gone afterwards, and a sheet
// destroyed before it ends answered once, as a cancel, without being touched.
TEST_F(Sheets, SelfDeletingSheetAnswersOnceAndGoesAway)
{
    edit->setText(QStringLiteral("Holiday"));
    QPointer<QDialog> guard(sheet);
    runSelfDeletingSheet(sheet, [this](int code, bool finished) {
        // The edit is read only when finished is true. For a sheet destroyed before it ends,
        // nothing of it is read.
        events << QStringLiteral("%1 %2 \"%3\"").arg(code).arg(finished).arg(finished ? edit->text() : QString());
    });
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The sheet deletes itself after it ends, which makes the QPointer null.
    EXPECT_TRUE(test::waitUntil([&] { return guard.isNull(); }));
    // Escape gives code 0, but the field is still read while the sheet exists.
    EXPECT_EQ(events, QStringList{QStringLiteral("0 1 \"Holiday\"")});

    events.clear();
    auto* other = new QDialog(&window);
    runSelfDeletingSheet(other,
                         [this](int code, bool finished) { events << QStringLiteral("%1 %2").arg(code).arg(finished); });
    // Deleting the sheet answers at once, with code 0 and finished false, without any event
    // processing.
    delete other;
    EXPECT_EQ(events, QStringList{QStringLiteral("0 0")});
}

TEST_F(Sheets, ClosingCommitsTheEditInProgressFirst)
{
    QObject::connect(edit, &QLineEdit::editingFinished, [this] { committed = edit->text(); });
    sheet->onDone = [this] { events << QStringLiteral("checked \"%1\"").arg(committed); };
    run();
    sheet->activateWindow();
    // Focus and typing below need an active window. Where a platform will not activate one, the
    // test is skipped instead of failing.
    if (!test::waitUntil([&] { return sheet->isActiveWindow(); }, 3000))
        GTEST_SKIP() << "this platform does not activate windows";
    edit->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return edit->hasFocus(); }));
    QTest::keyClicks(edit, QStringLiteral("Movies"));
    // Typing alone does not finish the edit, so nothing is committed yet.
    EXPECT_TRUE(committed.isEmpty());
    // Closing must finish the edit before done runs the check, so both the check and the end
    // callback see "Movies".
    closeSheet(ok);
    EXPECT_EQ(events, (QStringList{QStringLiteral("checked \"Movies\""), QStringLiteral("ended 7 with \"Movies\"")}));
}

// Message sheets answer with the index of the button in the order given, whatever order the box lays them
// out in; Escape answers the escape button, and a box ended without a click answers the escape index.
TEST(MessageSheets, AnswerTheButtonsIndexWithRolesDefaultAndEscapeAsAsked)
{
    struct Case {
        const char* name;
        QList<MessageSheetButton> buttons;
        int defaultIndex;
        int escapeIndex;
        std::function<void(QMessageBox*)> act;
        int answer;
        QList<QMessageBox::ButtonRole> roles;
    };
    const auto click = [](const char* button) {
        // Buttons are found by object name, so the index of a click does not depend on where the
        // box lays the button out.
        return [button](QMessageBox* box) { box->findChild<QPushButton*>(QLatin1String(button))->click(); };
    };
    const auto escape = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    // No roles are given here. In these cases the escape button gets RejectRole, the default
    // button gets AcceptRole unless it is also the escape button, and the rest get ActionRole.
    const QList<MessageSheetButton> three = {{.text = QStringLiteral("Save"), .objectName = QStringLiteral("b0")},
                                             {.text = QStringLiteral("Later"), .objectName = QStringLiteral("b1")},
                                             {.text = QStringLiteral("Cancel"), .objectName = QStringLiteral("b2")}};
    // An explicit role and a standard button keep their own roles: DestructiveRole and RejectRole.
    const QList<MessageSheetButton> confirm = {
        {.text = QStringLiteral("Delete"), .role = QMessageBox::DestructiveRole, .objectName = QStringLiteral("b0")},
        {.standard = QMessageBox::Cancel, .objectName = QStringLiteral("b1")}};
    const QList<QMessageBox::ButtonRole> byPlace = {QMessageBox::AcceptRole, QMessageBox::ActionRole,
                                                    QMessageBox::RejectRole};
    const QList<QMessageBox::ButtonRole> confirmRoles = {QMessageBox::DestructiveRole, QMessageBox::RejectRole};
    const Case cases[] = {
        {"a middle button", three, 0, 2, click("b1"), 1, byPlace},
        {"the first button", three, 0, 2, click("b0"), 0, byPlace},
        {"Escape", three, 0, 2, escape, 2, byPlace},
        {"ended without a click", three, 0, 2, [](QMessageBox* box) { box->done(0); }, 2, byPlace},
        {"a first button that is the escape button rejects",
         {{.text = QStringLiteral("Don't"), .objectName = QStringLiteral("b0")},
          {.text = QStringLiteral("Do"), .objectName = QStringLiteral("b1")}},
         0, 0, escape, 0, {QMessageBox::RejectRole, QMessageBox::ActionRole}},
        {"a destructive confirmation confirmed", confirm, 1, 1, click("b0"), 0, confirmRoles},
        {"a destructive confirmation escaped", confirm, 1, 1, escape, 1, confirmRoles},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QList<int> answers;
        // A QPointer to the box, so its own deletion after the answer can be observed.
        QPointer<QMessageBox> box = runMessageSheet(
            &window, {.icon = QMessageBox::Question, .text = QStringLiteral("Keep it?"), .buttons = c.buttons,
                      .defaultIndex = c.defaultIndex, .escapeIndex = c.escapeIndex},
            [&answers](int button) { answers << button; });
        ASSERT_TRUE(box) << c.name;
        EXPECT_EQ(box->parentWidget(), &window) << c.name;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.name;
        EXPECT_TRUE(box->isVisible()) << c.name;
        // Roles are checked by object name b0, b1…, and only the button at defaultIndex may be the
        // default.
        for (int i = 0; i < c.roles.size(); ++i) {
            auto* button = box->findChild<QPushButton*>(QStringLiteral("b%1").arg(i));
            ASSERT_TRUE(button) << c.name << " button " << i;
            EXPECT_EQ(box->buttonRole(button), c.roles.at(i)) << c.name << " button " << i;
            EXPECT_EQ(box->defaultButton() == button, i == c.defaultIndex) << c.name << " button " << i;
        }
        c.act(box);
        // Exactly one answer, the index in the order given, whether it came from a click, Escape
        // or done without a click.
        EXPECT_EQ(answers, QList<int>{c.answer}) << c.name;
        // The box deletes itself once it has answered.
        EXPECT_TRUE(test::waitUntil([&] { return box.isNull(); })) << c.name << ": the box is not deleted";
    }
}
