// The sample of the subtitle appearance, judged by its pixels: white above and black below, the text
// size per size setting, where each alignment puts the lines, the plate behind the lower line only, the
// shadows without it, bold and italic, HiDPI, and a font that is not installed drawing nothing.

#include "TestSupport.h"

#include "ui/preferences/SampleSubtitle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

const QString kFamily = QStringLiteral("DejaVu Sans");
const QString kUpperLine = QStringLiteral("Lorem ipsum dolor sit amet,");
const QString kLowerLine = QStringLiteral("consectetur adipisicing elit.");

// Text drawn in pure red: told apart from the white and black halves, the grey of shadows and the plate.
SubtitleAppearance redText()
{
    SubtitleAppearance a;
    a.fontFamily = kFamily;
    a.fontColor = QColor(255, 0, 0);
    a.plate = false;
    return a;
}

bool isRed(QRgb p) { return qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90; }
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 40 && qGreen(p) < 40; }
bool isDark(QRgb p) { return qGray(p) < 160; }

// The bounding box of the pixels of `area` that `ink` accepts; empty when there are none.
QRect inkRect(const QImage& image, QRect area, const std::function<bool(QRgb)>& ink)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QRect box;
    area = area.intersected(rgb.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (ink(rgb.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The shaded pixels of the upper half outside the glyphs' box: what a shadow adds around the text.
int shadowOutside(const QImage& image, const QRect& glyphs)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height() / 2; ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (!glyphs.contains(x, y) && qGray(rgb.pixel(x, y)) < 235)
                ++count;
    return count;
}

QRect upperHalf(const QImage& image) { return {0, 0, image.width(), image.height() / 2}; }
QRect lowerHalf(const QImage& image) { return {0, image.height() / 2, image.width(), image.height() - image.height() / 2}; }

class PreferencesSampleTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!isInstalledFontFamily(kFamily))
            GTEST_SKIP() << "the DejaVu fonts are not installed (Debian package fonts-dejavu-core)";
    }
    QImage draw(const SubtitleAppearance& a, QSize size = {900, 200}, qreal dpr = 1.0)
    {
        Error error;
        QImage image = renderSampleSubtitle(size, a, &error, dpr);
        EXPECT_FALSE(image.isNull()) << str(error.message);
        return image;
    }
};

TEST_F(PreferencesSampleTest, OnlyInstalledFamiliesCountAsFonts)
{
    struct Case {
        const char* family;
        bool installed;
    };
    const Case cases[] = {
        {"DejaVu Sans", true},
        {"dejavu sans", true},      // the user's spelling of the case does not matter
        {"  DejaVu Sans\t", true},  // nor blanks around it
        {"DejaVu", false},          // a part of a name is no family
        {"sans-serif", false},      // a generic name only stands for some other family
        {"Tavlora Missing Sans 7", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(isInstalledFontFamily(QString::fromUtf8(c.family)), c.installed);
    }
    // Every name the font list offers is one (a family two foundries make is listed as "Family [Foundry]").
    EXPECT_TRUE(isInstalledFontFamily(QStringLiteral("DejaVu Sans [SomeFoundry]")));
    for (const QString& family : QFontDatabase::families())
        EXPECT_TRUE(isInstalledFontFamily(family)) << family.toStdString();

    SubtitleAppearance missing = redText();
    missing.fontFamily = QStringLiteral("Tavlora Missing Sans 7");
    Error error;
    EXPECT_TRUE(renderSampleSubtitle({400, 100}, missing, &error).isNull());
    EXPECT_EQ(str(error.domain), str(kPreferencesErrorDomain));
    EXPECT_EQ(error.code, PreferencesFontMissing);
    EXPECT_EQ(str(error.message), "Could not find font Tavlora Missing Sans 7");
}

TEST_F(PreferencesSampleTest, UpperHalfIsWhiteAndLowerHalfBlack)
{
    for (const QSize size : {QSize(560, 140), QSize(601, 77)}) {
        SCOPED_TRACE(size.height());
        const QImage image = draw(redText(), size).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), size);
        // The first and last columns: the margins keep every line away from them.
        for (const int x : {0, size.width() - 1}) {
            for (int y = 0; y < size.height(); ++y) {
                if (size.height() % 2 == 1 && y == size.height() / 2)
                    continue; // the row the middle line runs through
                const bool upper = y < size.height() / 2;
                ASSERT_EQ(image.pixel(x, y), upper ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << "at " << x << "," << y;
            }
        }
        // Each half has its line, in the text colour, centred on the middle of the half.
        for (const QRect half : {upperHalf(image), lowerHalf(image)}) {
            const QRect ink = inkRect(image, half, isRed);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_NEAR(ink.center().y(), half.center().y(), size.height() / 10.0);
        }
    }
}

TEST_F(PreferencesSampleTest, TextSizeFollowsTheSizeSetting)
{
    SubtitleAppearance a = redText();
    a.heightIndex = 0;
    const QRect small = inkRect(draw(a), {0, 100, 900, 100}, isRed);
    ASSERT_FALSE(small.isEmpty());
    struct Case {
        int heightIndex;
        double size;
    };
    for (const Case c : {Case{1, 24}, Case{2, 28}, Case{5, 28}, Case{-1, 28}}) {
        SCOPED_TRACE(c.heightIndex);
        a.heightIndex = c.heightIndex;
        const QRect ink = inkRect(draw(a), {0, 100, 900, 100}, isRed);
        // Glyphs scale with the size: the line's width within a few per cent, its height within a pixel
        // or two of rounding.
        EXPECT_NEAR(double(ink.width()) / small.width(), c.size / 20, 0.03 * c.size / 20);
        EXPECT_NEAR(double(ink.height()), small.height() * c.size / 20, 2.0);
    }
    EXPECT_EQ(sampleFontSize(1), 24);
    EXPECT_EQ(sampleFontSize(5), 28);
}

TEST_F(PreferencesSampleTest, AlignmentKeepsTwiceTheSizeFromTheEdge)
{
    const int w = 900;
    struct Case {
        const char* name;
        int alignmentIndex;
    };
    for (const Case c : {Case{"left", 0}, Case{"centre", 1}, Case{"right", 2}, Case{"unknown value centres", 7}}) {
        SCOPED_TRACE(c.name);
        for (const int heightIndex : {0, 2}) {
            SubtitleAppearance a = redText();
            a.alignmentIndex = c.alignmentIndex;
            a.heightIndex = heightIndex;
            const double margin = 2 * sampleFontSize(heightIndex);
            const QImage image = draw(a, {w, 200});
            for (const QRect half : {upperHalf(image), lowerHalf(image)}) {
                const QRect ink = inkRect(image, half, isRed);
                ASSERT_FALSE(ink.isEmpty());
                // The ink starts and ends a glyph's side bearing inside the line's box.
                if (c.alignmentIndex == 0) {
                    EXPECT_GE(ink.left(), margin);
                    EXPECT_LE(ink.left(), margin + 4);
                } else if (c.alignmentIndex == 2) {
                    EXPECT_LE(ink.right() + 1, w - margin);
                    EXPECT_GE(ink.right() + 1, w - margin - 5);
                } else {
                    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, w / 2.0, 4);
                }
            }
        }
    }
    // The left edge is a whole pixel: a centred line's half width is cut, not rounded.
    EXPECT_EQ(sampleLineX(1, 101, 50.8, 20), 25);
    EXPECT_EQ(sampleLineX(2, 500, 100.5, 24), 351);
}

TEST_F(PreferencesSampleTest, PlateIsBehindTheUpperLineOnlyAndShadowsReplaceIt)
{
    SubtitleAppearance a;
    a.fontFamily = kFamily;
    a.fontColor = Qt::white;
    a.plateColor = QColor(0, 0, 255);
    a.plate = true;
    a.alignmentIndex = 1;
    a.heightIndex = 1;
    const QSize size(900, 200);
    const QImage plated = draw(a, size);

    // The plate: a quarter of the size beyond the line's box on either side, as tall as the line.
    const QFontMetricsF metrics(sampleFont(a));
    const double s = 24, tw = metrics.horizontalAdvance(kUpperLine), th = metrics.height();
    const int x = sampleLineX(1, size.width(), tw, s);
    const QRect plate = inkRect(plated, upperHalf(plated), isBlue);
    ASSERT_FALSE(plate.isEmpty());
    EXPECT_NEAR(plate.left(), x - s / 4, 1.0);
    EXPECT_NEAR(plate.right() + 1, x + tw + s / 4, 1.0);
    EXPECT_NEAR(plate.height(), th, 1.0);
    EXPECT_NEAR(plate.center().y(), size.height() / 4.0, 1.0);
    EXPECT_TRUE(inkRect(plated, lowerHalf(plated), isBlue).isEmpty()) << "no plate on the black half";

    // A translucent plate lets the white through.
    a.plateColor = QColor(0, 0, 0, 128);
    const QImage grey = draw(a, size).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(test::nearColor(grey.pixelColor(plate.left() + 2, plate.top() + 1), QColor(127, 127, 127), 3));

    // Without the plate nothing blue is drawn, and the white text shows through its dark outline: the
    // drop shadow reaches right of and below the glyphs (as red text would draw them), which the plate's
    // soft shadow never does.
    a.plate = false;
    const QImage outlined = draw(a, size);
    EXPECT_TRUE(inkRect(outlined, outlined.rect(), isBlue).isEmpty());
    const QRect outline = inkRect(outlined, upperHalf(outlined), isDark);
    ASSERT_FALSE(outline.isEmpty());
    SubtitleAppearance red = a;
    red.fontColor = QColor(255, 0, 0);
    const QImage redImage = draw(red, size);
    const QRect glyphs = inkRect(redImage, upperHalf(redImage), isRed);
    ASSERT_FALSE(glyphs.isEmpty());
    EXPECT_GT(outline.right(), glyphs.right());
    EXPECT_GT(outline.bottom(), glyphs.bottom());
    EXPECT_GT(shadowOutside(outlined, glyphs), 20);
    a.plateColor = QColor(255, 255, 255, 0); // an invisible plate: only the soft shadow is left to see
    a.plate = true;
    EXPECT_LT(shadowOutside(draw(a, size), glyphs), 5);
}

TEST_F(PreferencesSampleTest, BoldWidensAndItalicChangesTheText)
{
    SubtitleAppearance a = redText();
    const QImage regular = draw(a);
    const QRect plain = inkRect(regular, lowerHalf(regular), isRed);
    a.bold = true;
    const QImage boldImage = draw(a);
    EXPECT_GT(inkRect(boldImage, lowerHalf(boldImage), isRed).width(), plain.width() + 10);
    a.bold = false;
    a.italic = true;
    const QImage italicImage = draw(a);
    EXPECT_NE(italicImage, regular);
    // The same line, leaning: as tall as the upright one.
    const QRect slanted = inkRect(italicImage, lowerHalf(italicImage), isRed);
    EXPECT_NEAR(slanted.height(), plain.height(), 2);
}

TEST_F(PreferencesSampleTest, HighDensityScreensGetTwiceThePixels)
{
    const SubtitleAppearance a = redText();
    const QImage one = draw(a, {560, 140}, 1.0);
    const QImage two = draw(a, {560, 140}, 2.0);
    EXPECT_EQ(two.size(), QSize(1120, 280));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    const QRect inkOne = inkRect(one, lowerHalf(one), isRed), inkTwo = inkRect(two, lowerHalf(two), isRed);
    EXPECT_NEAR(double(inkTwo.width()) / inkOne.width(), 2.0, 0.05);
    EXPECT_NEAR(inkTwo.left(), 2.0 * inkOne.left(), 3);
}

} // namespace
