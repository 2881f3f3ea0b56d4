// The subtitle band: its measures for a picture and the settings, how a cue's lines are laid out and
// which font draws them, the pixels of a drawn band, and the timeline of the subtitle movie as ffmpeg
// reads it back.
#include "services/render/SubtitleRenderer.h"

#include "platform/defaults/UserDefaults.h"
#include "SubtitleTestSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

using namespace tavlora;
using test::rawCue;

namespace {

// The look the program ships with (resources/Defaults.plist).
SubtitleAppearance shippedLook()
{
    SubtitleAppearance a;
    a.fontFamily = QStringLiteral("DejaVu Sans");
    a.plateColor = QColor(0, 0, 0, 128);
    return a;
}

// With an empty separator the copies run together into one long word, which the layout test uses.
QString repeated(const QString& line, int times, const QString& separator = QStringLiteral("\n"))
{
    QStringList lines;
    for (int i = 0; i < times; ++i)
        lines << line;
    return lines.join(separator);
}

QSizeF measured(const SubtitleBandRenderer& r, const QString& cueText, const QString& line)
{
    // Measured in the font the renderer picks for the whole cue, so tags anywhere in cueText
    // change the size of line.
    return QFontMetricsF(r.fontForCue(cueText)).size(Qt::TextSingleLine, line);
}

bool rowsTransparent(const QImage& image, int from, int to)
{
    // Covers rows from "from" up to but not including "to"; an empty range counts as transparent.
    for (int y = from; y < to; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Whether the cue is drawn whole in the renderer's band: drawn again in a band that is taller (it holds
// a taller cue), its pictures' bottom rows are the same and the extra rows above are empty. A band too
// short cuts the cue's top line off, which the taller band shows.
::testing::AssertionResult drawnWhole(const SubtitleAppearance& look, QSize picture, const QString& text,
                                      const QList<SubtitleItem>& cues)
{
    const SubtitleBandRenderer r(look, picture, picture.height(), cues);
    QList<SubtitleItem> taller = cues;
    // Forty lines of "x" force the reference band to grow past the default one.
    taller << rawCue(repeated(QStringLiteral("x"), 40), 0, 1000);
    const SubtitleBandRenderer reference(look, picture, picture.height(), taller);
    // extra is the number of rows the reference band adds; both bands keep the cue at their bottom
    // edge.
    const int b = r.geometry().bandHeight, extra = reference.geometry().bandHeight - b;
    if (extra <= 0)
        return ::testing::AssertionFailure() << "the reference band is not taller";
    const QImage drawn = r.drawCue(text), wide = reference.drawCue(text);
    if (!rowsTransparent(wide, 0, extra))
        return ::testing::AssertionFailure() << "the cue reaches above the band of " << b << " rows";
    // The bottom b rows of the taller band must match the renderer's own drawing pixel for pixel.
    if (wide.copy(0, extra, wide.width(), b) != drawn)
        return ::testing::AssertionFailure() << "the band of " << b << " rows draws it differently";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(SubtitleAppearance, ReadFromTheUserDefaults)
{
    // The defaults are stored under a temporary home.
    test::IsolatedHome home;
    UserDefaults defaults(QStringLiteral("org.tavlora.test.appearance"));
    // With no keys, every field keeps the fallback of a default-constructed look.
    EXPECT_EQ(SubtitleAppearance::fromDefaults(defaults), SubtitleAppearance()) << "no keys: the fallbacks";

    // What the program registers at launch: the shipped look, the plate black at half opacity.
    Error error;
    ASSERT_TRUE(defaults.registerDefaultsFromResource(QStringLiteral("Defaults"), &error)) << qPrintable(error.message);
    const SubtitleAppearance shipped = SubtitleAppearance::fromDefaults(defaults);
    EXPECT_EQ(shipped, shippedLook());

    // String values are converted: "YES" counts as true and "2" as the index 2.
    defaults.setObject(QStringLiteral("YES"), kSubtitleFontBoldKey);
    defaults.setObject(QStringLiteral("2"), kSubtitleAlignmentIndexKey);
    defaults.setObject(7.5, kExtraVerticalOffsetKey);
    defaults.setObject(false, kSubtitlePlateKey);
    const SubtitleAppearance changed = SubtitleAppearance::fromDefaults(defaults);
    EXPECT_TRUE(changed.bold);
    EXPECT_EQ(changed.alignmentIndex, 2);
    EXPECT_EQ(changed.extraVerticalOffsetPercent, 7.5);
    EXPECT_FALSE(changed.plate);

    // Colours are accepted as #AARRGGBB, as #RRGGBB, as a name with spaces around it, or as a
    // colour value. A string that names no colour, and raw data, both give the fallback font
    // colour.
    struct Case {
        const char* name;
        QVariant value;
        QColor expected;
    } colours[] = {
        {"#AARRGGBB", QStringLiteral("#80FF0000"), QColor(255, 0, 0, 128)},
        {"#RRGGBB", QStringLiteral("#00ff00"), QColor(0, 255, 0)},
        {"colour name", QStringLiteral(" yellow "), QColor(Qt::yellow)},
        {"colour value", QColor(1, 2, 3, 4), QColor(1, 2, 3, 4)},
        {"no colour: the fallback", QStringLiteral("plaid"), SubtitleAppearance().fontColor},
        {"data (our archives have no colours)", QByteArray("\x01\x02", 2), SubtitleAppearance().fontColor},
    };
    for (const Case& c : colours) {
        SCOPED_TRACE(c.name);
        // Only the registered value changes each round, and nothing sets the colour directly, so
        // fromDefaults reads the registered one.
        defaults.registerDefaults({{kSubtitleFontColorKey, c.value}});
        EXPECT_EQ(SubtitleAppearance::fromDefaults(defaults).fontColor, c.expected);
    }
}

TEST(SubtitleBand, MeasuresFollowThePictureAndTheSettings)
{
    // Worked numbers: the font size is 5% of the picture height at the shipped size index (720
    // gives 36, 360 gives 18). Index 0 scales it by 0.8, giving 28.8, and index 3 by 1.4, giving
    // 50.4. Out-of-range indices keep 36. The offset is extraVerticalOffsetPercent of the natural
    // height, truncated: 1080 × 2.55% = 27.54, which becomes 27.
    struct Case {
        const char* name;
        QSize picture;
        double naturalHeight;
        std::function<void(SubtitleAppearance&)> change;
        double fontSize;
        int verticalOffset;
    } cases[] = {
        {"720p as shipped", {1280, 720}, 720, {}, 36, 36},
        {"smallest size", {1280, 720}, 720, [](SubtitleAppearance& a) { a.heightIndex = 0; }, 28.8, 36},
        {"largest size", {1280, 720}, 720, [](SubtitleAppearance& a) { a.heightIndex = 3; }, 50.4, 36},
        {"unknown size index", {1280, 720}, 720, [](SubtitleAppearance& a) { a.heightIndex = 7; }, 36, 36},
        {"negative size index", {1280, 720}, 720, [](SubtitleAppearance& a) { a.heightIndex = -1; }, 36, 36},
        {"offset measured on the natural height", {640, 360}, 720, {}, 18, 36},
        {"offset share truncated", {1920, 1080}, 1080, [](SubtitleAppearance& a) { a.extraVerticalOffsetPercent = 2.55; }, 54, 27},
        {"more room between lines", {1280, 720}, 720, [](SubtitleAppearance& a) { a.distanceBetweenLines = 30; }, 36, 36},
        {"without plate", {1280, 720}, 720, [](SubtitleAppearance& a) { a.plate = false; }, 36, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubtitleAppearance look = shippedLook();
        if (c.change)
            c.change(look);
        const SubtitleBandRenderer r(look, c.picture, c.naturalHeight, {rawCue(QStringLiteral("Hello"), 0, 1000)});
        const SubtitleBandGeometry& g = r.geometry();
        EXPECT_DOUBLE_EQ(g.fontSize, c.fontSize);
        // The font's pixel size is the rounded font size, so 28.8 gives 29.
        EXPECT_EQ(r.fontForCue(QString()).pixelSize(), std::lround(c.fontSize));
        EXPECT_EQ(g.verticalOffset, c.verticalOffset);
        EXPECT_DOUBLE_EQ(g.margin, 2 * c.fontSize);
        // The line height is 1.1 times the measured height of a sample line in the cue's font.
        EXPECT_NEAR(g.lineHeight, 1.1 * measured(r, {}, QStringLiteral("Hej")).height(), 1e-9);
        EXPECT_GT(g.lineHeight, c.fontSize);
        EXPECT_LT(g.lineHeight, 1.6 * c.fontSize);
        // Room for three lines.
        EXPECT_EQ(g.bandHeight, int(look.distanceBetweenLines + c.verticalOffset + 0.25 * c.fontSize + 3 * g.lineHeight));
        const QSize band(c.picture.width(), g.bandHeight);
        EXPECT_EQ(r.blankBand().size(), band);
        // Premultiplied ARGB, so transparent areas stay fully transparent.
        EXPECT_EQ(r.blankBand().format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(r.drawCue(QStringLiteral("Hello")).size(), band);
    }
}

TEST(SubtitleBand, HoldsThreeLinesAndGrowsForTallerCuesUpToThePictureHeight)
{
    const SubtitleAppearance plate = shippedLook();
    SubtitleAppearance noPlate = plate;
    noPlate.plate = false;
    const QString three = QStringLiteral("Hello\n<i>there</i>\nyou");
    for (const SubtitleAppearance& look : {plate, noPlate}) {
        SCOPED_TRACE(look.plate ? "plate" : "shadow");
        // The band's own room, without any cue to grow for (a band for two lines cut the top one off).
        for (QSize picture : {QSize(1280, 720), QSize(1920, 1080)})
            EXPECT_TRUE(drawnWhole(look, picture, three, {})) << picture.width();
        // In a small picture the room between the plates needs more than that: the band grows for it.
        EXPECT_TRUE(drawnWhole(look, {320, 240}, three, {rawCue(three, 0, 1000)}));
    }

    // A long line wraps into more than three lines; the band grows to hold them.
    const QSize picture(640, 360);
    const QString longLine = repeated(QStringLiteral("Words that go on"), 12, QStringLiteral(" "));
    const SubtitleBandRenderer base(plate, picture, 360, {rawCue(QStringLiteral("Hi"), 0, 1000)});
    const SubtitleBandRenderer grown(plate, picture, 360,
                                     {rawCue(QStringLiteral("Hi"), 0, 1000), rawCue(longLine, 0, 1000)});
    // At least four laid-out lines, so the growth below comes from wrapping.
    const qsizetype lines = grown.layoutLines(longLine).size();
    ASSERT_GT(lines, 3);
    EXPECT_GT(grown.geometry().bandHeight, base.geometry().bandHeight);
    EXPECT_TRUE(drawnWhole(plate, picture, longLine, {rawCue(longLine, 0, 1000)}));
    EXPECT_TRUE(drawnWhole(noPlate, picture, longLine, {rawCue(longLine, 0, 1000)}));
    // With the plate the lines stand further apart.
    const SubtitleBandRenderer shadow(noPlate, picture, 360, {rawCue(longLine, 0, 1000)});
    // Plate and shadow bands differ by about (lines − 1) × distanceBetweenLines, within a pixel:
    // the plate adds that distance between each pair of lines.
    EXPECT_NEAR(grown.geometry().bandHeight - shadow.geometry().bandHeight, (lines - 1) * plate.distanceBetweenLines, 1);

    // Never taller than the picture.
    const SubtitleBandRenderer capped(plate, {320, 240}, 240, {rawCue(repeated(QStringLiteral("Line"), 30), 0, 1000)});
    // Thirty lines would need more than 240 rows, so the band and the drawn picture stop at the
    // picture's height.
    EXPECT_EQ(capped.geometry().bandHeight, 240);
    EXPECT_EQ(capped.drawCue(repeated(QStringLiteral("Line"), 30)).height(), 240);
}

TEST(SubtitleLayout, LinesTooWideAreWrappedUntilEveryPieceFits)
{
    const SubtitleBandRenderer r(shippedLook(), {640, 360}, 360, {});
    // The width a line may use: the picture width minus the margin on both sides.
    const double room = 640 - 2 * r.geometry().margin;
    const QString longLine = QStringLiteral("The quick brown fox jumps over the lazy dog while the band keeps its margins clear");
    ASSERT_GT(measured(r, longLine, longLine).width(), room);
    // Four copies with no separator make a single word wider than the room.
    const QString word = repeated(QStringLiteral("Supercalifragilistic"), 4, QString());
    ASSERT_GT(measured(r, word, word).width(), room);
    const QString wideFirst = word + QStringLiteral(" i");

    struct Case {
        const char* name;
        QString text;
        QStringList before, after; // lines kept as they are around the wrapped one
        QString wrapped;
    } cases[] = {
        {"one-line cue", longLine, {}, {}, longLine},
        {"two-line cue, second line too wide", QStringLiteral("Short line\n") + longLine, {"Short line"}, {}, longLine},
        {"two-line cue, first line too wide", longLine + QStringLiteral("\nShort"), {}, {"Short"}, longLine},
        {"bold cue measured in bold", QStringLiteral("<b>") + longLine + QStringLiteral("</b>"), {}, {}, longLine},
        {"first word wider than the rest", wideFirst, {}, {}, wideFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = r.layoutLines(c.text);
        // At least one more line than the lines kept as they are, so the long line really was
        // broken up.
        ASSERT_GT(lines.size(), c.before.size() + c.after.size() + 1) << lines.join('|').toStdString();
        EXPECT_EQ(lines.mid(0, c.before.size()), c.before);
        EXPECT_EQ(lines.mid(lines.size() - c.after.size()), c.after);
        const QStringList pieces = lines.mid(c.before.size(), lines.size() - c.before.size() - c.after.size());
        // Joining the pieces with single spaces gives back the original line, so no word was
        // dropped or reordered.
        EXPECT_EQ(pieces.join(' '), c.wrapped) << "no word lost, none moved";
        for (const QString& piece : pieces) {
            // Only pieces with a space must fit; a piece that is one word can stay wider than the
            // room.
            if (piece.contains(' ')) {
                EXPECT_LE(measured(r, c.text, piece).width(), room) << piece.toStdString();
            }
        }
    }
    EXPECT_EQ(r.layoutLines(word), QStringList{word}) << "one word is never split";
    // The over-wide word takes a line of its own, and the short word after it starts a new one.
    EXPECT_EQ(r.layoutLines(wideFirst), QStringList({word, "i"}));
}

TEST(SubtitleLayout, MarkupIsRemovedEntitiesDecodedAndEmptyLinesSkipped)
{
    const SubtitleBandRenderer r(shippedLook(), {1280, 720}, 720, {});
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"<i>Tom &amp; Jerry</i>\n", {"Tom & Jerry"}},
        {"{\\an8}Line &lt;2&gt; &#65;&#x42;&quot;&apos;&nbsp;!", {QString::fromUtf8("Line <2> AB\"'\u00A0!")}},
        {"Rock & roll &unknown; &#xD800; &;", {"Rock & roll &unknown; &#xD800; &;"}},
        {"A\n\nB\r\nC\u2028D", {"A", "B", "C", "D"}},
        {"<b></b>\nText\n{Y:i}", {"Text"}},
        {"&lt;i&gt;shown&lt;/i&gt;", {"<i>shown</i>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.layoutLines(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(SubtitleLayout, TagsChooseTheFontOfTheWholeCue)
{
    const SubtitleBandRenderer r(shippedLook(), {1280, 720}, 720, {});
    struct Case {
        const char* text;
        bool bold, italic;
    } cases[] = {
        {"plain", false, false},      {"<i>a</i>", false, true},         {"a\n{Y:i}b", false, true},
        {"{\\i1}a", false, true},     {"a</i>", false, true},            {"<b>a", true, false},
        {"{Y:b}a", true, false},      {"x\n{\\b1}a", true, false},       {"b</b>", true, false},
        {"<i>a</i>\n<b>b</b>", true, false}, {"<I>a {\\i0}", false, false},
    };
    for (const Case& c : cases) {
        const QFont font = r.fontForCue(QString::fromUtf8(c.text));
        EXPECT_EQ(font.bold(), c.bold) << c.text;
        EXPECT_EQ(font.italic(), c.italic) << c.text;
        EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
    }
    // The settings' own bold and italic are the base every cue starts from.
    SubtitleAppearance boldItalic = shippedLook();
    boldItalic.bold = boldItalic.italic = true;
    const QFont base = SubtitleBandRenderer(boldItalic, {1280, 720}, 720, {}).fontForCue(QStringLiteral("plain"));
    EXPECT_TRUE(base.bold() && base.italic());
}

TEST(SubtitleBand, DrawsTextOnThePlateAndNothingElsewhere)
{
    const QSize picture(1280, 720);
    const QString text = QStringLiteral("Hello");
    SubtitleAppearance look = shippedLook();
    const SubtitleBandRenderer r(look, picture, 720, {});
    const SubtitleBandGeometry& g = r.geometry();
    const QImage band = r.drawCue(text);
    ASSERT_EQ(band.size(), QSize(1280, g.bandHeight));
    // The drawn band is written to the test's temporary directory and its path printed, so the
    // look can be checked by eye.
    const QString png = QDir(QString::fromStdString(::testing::TempDir())).filePath("tavlora-subtitle-band.png");
    EXPECT_TRUE(r.drawCue(QStringLiteral("Hello\n<i>Tom &amp; Jerry</i>\nthree lines")).save(png));
    std::cout << "A drawn band: " << png.toStdString() << std::endl;

    // Where the plate is: the line's box from the bottom-up y = Y0 + S/4, widened by S/4 on both sides,
    // reaching a tenth of the line height below it.
    const QSizeF size = measured(r, text, text);
    // gap is a tenth of the line height, truncated: the plate's reach below the line box.
    const double s = g.fontSize, h = size.height(), gap = std::trunc(h * 0.1);
    // The line box's bottom in bottom-up coordinates, truncated as the renderer does.
    const double y = std::trunc(g.verticalOffset + 0.25 * s);
    // The same box in the band's top-down coordinates, centred on 640, half the picture width.
    const QRectF plate(640 - size.width() / 2 - 0.25 * s, g.bandHeight - y - h, size.width() + 0.5 * s, h + gap);
    // One pixel of slack on every side for antialiased edges.
    const QRect outside = plate.toAlignedRect().adjusted(-1, -1, 1, 1);
    int white = 0, plateColoured = 0, strays = 0;
    for (int py = 0; py < band.height(); ++py)
        for (int px = 0; px < band.width(); ++px) {
            const QColor c = band.pixelColor(px, py);
            if (!outside.contains(px, py))
                strays += c.alpha() != 0;
            else if (c == QColor(0, 0, 0, 128))
                ++plateColoured;
            else if (c.alpha() == 255 && c.red() > 240 && c.green() > 240 && c.blue() > 240)
                ++white;
        }
    EXPECT_EQ(strays, 0) << "nothing outside the plate";
    EXPECT_GT(white, 100) << "the text";
    // More than half of the plate's area must be exactly the plate colour, black at opacity 128.
    EXPECT_GT(plateColoured, int(plate.width() * plate.height() / 2)) << "mostly plate around the text";
    // Two points just inside the plate's left and right edges, where no text is drawn.
    EXPECT_EQ(band.pixelColor(int(plate.left()) + 2, int(plate.center().y())), QColor(0, 0, 0, 128));
    EXPECT_EQ(band.pixelColor(int(plate.right()) - 2, int(plate.top()) + 1), QColor(0, 0, 0, 128));
    for (QPoint corner : {QPoint(0, 0), QPoint(1279, 0), QPoint(0, band.height() - 1), QPoint(1279, band.height() - 1)})
        EXPECT_EQ(qAlpha(band.pixel(corner)), 0);

    // Without the plate: white text over a black shadow that falls right and down.
    look.plate = false;
    const QImage shadowed = SubtitleBandRenderer(look, picture, 720, {}).drawCue(text);
    QPointF whiteSum, darkSum;
    int whites = 0, darks = 0, platePixels = 0;
    for (int py = 0; py < shadowed.height(); ++py)
        for (int px = 0; px < shadowed.width(); ++px) {
            const QColor c = shadowed.pixelColor(px, py);
            platePixels += c == QColor(0, 0, 0, 128);
            // Near-white opaque pixels count as text; darker pixels that are mostly opaque count
            // as shadow.
            if (c.alpha() == 255 && c.red() > 240) {
                whiteSum += QPointF(px, py);
                ++whites;
            } else if (c.alpha() > 100 && c.red() < 40) {
                darkSum += QPointF(px, py);
                ++darks;
            }
        }
    ASSERT_GT(whites, 100);
    ASSERT_GT(darks, 100);
    EXPECT_LT(platePixels, 10) << "no plate";
    // The centre of the shadow pixels lies to the right of and below the centre of the text
    // pixels.
    EXPECT_GT(darkSum.x() / darks, whiteSum.x() / whites);
    EXPECT_GT(darkSum.y() / darks, whiteSum.y() / whites);
    EXPECT_EQ(qAlpha(shadowed.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shadowed.pixel(1279, 0)), 0);
}

TEST(SubtitleBand, AlignmentKeepsTheMargins)
{
    const QSize picture(1280, 720);
    struct Case {
        int alignment;
        std::function<double(double w, double m, double s)> plateLeft;
    } cases[] = {
        {0, [](double, double m, double s) { return m - 0.25 * s; }},
        {2, [](double w, double m, double s) { return 1280 - w - m - 0.25 * s; }},
        {1, [](double w, double, double s) { return 640 - w / 2 - 0.25 * s; }},
        {5, [](double w, double, double s) { return 640 - w / 2 - 0.25 * s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        SubtitleAppearance look = shippedLook();
        look.alignmentIndex = c.alignment;
        const SubtitleBandRenderer r(look, picture, 720, {});
        const QImage band = r.drawCue(QStringLiteral("Aligned"));
        // Shrinks the scan bound each time an opaque pixel is found, ending at the leftmost opaque
        // column.
        int left = band.width();
        for (int py = 0; py < band.height(); ++py)
            for (int px = 0; px < left; ++px)
                if (qAlpha(band.pixel(px, py)) != 0)
                    left = px;
        const double w = measured(r, QStringLiteral("Aligned"), QStringLiteral("Aligned")).width();
        // Within one pixel for rounding.
        EXPECT_NEAR(left, c.plateLeft(w, r.geometry().margin, r.geometry().fontSize), 1.0);
    }
}

// ---------------------------------------------------------------------------------------------------
// The timeline

namespace {

// The subtitle movie as ffmpeg decodes it: runs of equal pictures, "b<ms>" for the blank band and
// "c<ms>" for a drawn one.
QString timelineOf(const QString& path, QSize band)
{
    // One line per packet with its pts and duration in the stream's time base.
    const test::ToolResult probe = test::runTool(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,duration", "-of", "csv=p=0", path});
    // One MD5 per decoded picture of RGBA pixels, with frame timing passed through unchanged.
    const test::ToolResult frames = test::runTool(
        "ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "rgba", "-f", "framemd5", "-"});
    EXPECT_TRUE(probe.ok() && frames.ok()) << probe.err.toStdString() << frames.err.toStdString();
    const test::ToolResult timeBase = test::runTool(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=time_base", "-of", "csv=p=0", path});
    // The time base reads as "num/den", for example 1/600, which gives 1000 × 1/600 ms per unit.
    const QList<QByteArray> tb = timeBase.out.trimmed().split(',').first().split('/');
    const double unitMs = tb.size() == 2 ? 1000.0 * tb[0].toDouble() / tb[1].toDouble() : 0;

    QList<QByteArray> hashes;
    for (const QByteArray& line : frames.out.split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            hashes << line.split(',').last().trimmed();
    // The blank band is fully transparent, so its RGBA bytes are all zero and this hash matches
    // it.
    const QByteArray blank = QCryptographicHash::hash(QByteArray(band.width() * band.height() * 4, '\0'),
                                                      QCryptographicHash::Md5).toHex();
    QStringList runs;
    QByteArray runHash;
    qint64 runMs = 0, expectedPts = 0;
    const QList<QByteArray> packets = probe.out.trimmed().split('\n');
    // Each packet pairs with one decoded picture; a mismatch means frames were dropped or
    // duplicated.
    EXPECT_EQ(packets.size(), hashes.size()) << "one picture per sample";
    for (qsizetype i = 0; i < std::min(packets.size(), hashes.size()); ++i) {
        const QList<QByteArray> f = packets[i].split(',');
        const qint64 pts = std::llround(f.value(0).toDouble() * unitMs);
        const qint64 ms = std::llround(f.value(1).toDouble() * unitMs);
        // Each picture must start exactly where the previous one ended.
        EXPECT_EQ(pts, expectedPts) << "the pictures follow each other without gaps";
        expectedPts = pts + ms;
        // Consecutive identical pictures merge into one run, so "c2000 c2000" means two different
        // drawn cues back to back.
        if (i > 0 && hashes[i] == runHash) {
            runMs += ms;
            continue;
        }
        if (i > 0)
            runs << QStringLiteral("%1%2").arg(runHash == blank ? 'b' : 'c').arg(runMs);
        runHash = hashes[i];
        runMs = ms;
    }
    if (!hashes.isEmpty())
        runs << QStringLiteral("%1%2").arg(runHash == blank ? 'b' : 'c').arg(runMs);
    return runs.join(' ');
}

} // namespace

TEST(SubtitleTrack, TimelineKeepsCueTimesExact)
{
    const QSize picture(160, 120);
    struct Case {
        const char* name;
        QList<SubtitleItem> cues;
        double offset;
        qint64 sourceMs;
        const char* timeline;
    } cases[] = {
        {"gaps are blank", {rawCue("One", 1000, 3000), rawCue("Second", 5000, 6000)}, 0, 10000, "b1000 c2000 b2000 c1000 b4000"},
        {"overlap ends at the next cue", {rawCue("One", 1000, 4000), rawCue("Second", 3000, 5000)}, 0, 10000, "b1000 c2000 c2000 b5000"},
        {"later by 1.5 s", {rawCue("One", 1000, 3000)}, 1.5, 10000, "b2500 c2000 b5500"},
        {"earlier by 1.5 s", {rawCue("One", 1000, 3000)}, -1.5, 10000, "c1500 b8500"},
        {"offset truncated to whole ms", {rawCue("One", 1000, 3000)}, 0.0019, 10000, "b1001 c2000 b6999"},
        {"cut at the source's end, never stretched", {rawCue("One", 47500, 48500), rawCue("Second", 49000, 52000)}, 0, 50000,
         "b47500 c1000 b500 c1000"},
        {"moved past the end", {rawCue("One", 47500, 48500), rawCue("Second", 49000, 52000)}, 1.0, 50000, "b48500 c1000 b500"},
        {"a cue without duration adds nothing", {rawCue("One", 2000, 2000), rawCue("Second", 3000, 4000)}, 0, 10000, "b3000 c1000 b6000"},
        {"an earlier cue replaces what follows it", {rawCue("One", 5000, 6000), rawCue("Second", 1000, 2000)}, 0, 10000,
         "b1000 c1000 b8000"},
        {"no cues", {}, 2.0, 10000, "b10000"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubtitleBandRenderer r(shippedLook(), picture, 120, c.cues);
        const ImageTrackMovie track = renderSubtitleTrack(r, c.cues, c.offset, c.sourceMs);
        // The track always lasts the source's length, except after cancellation, as the next test
        // shows.
        EXPECT_EQ(track.duration(), c.sourceMs);
        EXPECT_EQ(track.name, QStringLiteral("subtitle_track"));
        // The band sits at the picture's bottom: a vertical shift of picture height minus band
        // height, in 16.16 fixed point, where 65536 is one pixel.
        EXPECT_EQ(track.matrixTy, (120 - r.geometry().bandHeight) * 65536);
        const QString path = dir.filePath(QStringLiteral("subtitles.mov"));
        Error error;
        // Every case writes to the same path, replacing the previous movie.
        ASSERT_TRUE(track.writeToFile(path, &error)) << qPrintable(error.message);
        EXPECT_EQ(timelineOf(path, {160, r.geometry().bandHeight}), QLatin1String(c.timeline));
    }
}

TEST(SubtitleTrack, StopsWhenCancelled)
{
    const QList<SubtitleItem> cues = {rawCue("One", 1000, 2000), rawCue("Two", 3000, 4000), rawCue("Three", 5000, 6000)};
    const SubtitleBandRenderer r(shippedLook(), {160, 120}, 120, cues);
    int asked = 0;
    // The cancel check answers true on its third call.
    const ImageTrackMovie track = renderSubtitleTrack(r, cues, 0, 10000, [&] { return ++asked > 2; });
    EXPECT_EQ(asked, 3);
    // Two cues were drawn before the third check, and the track ends where the second cue ends,
    // without blank padding to the source length.
    EXPECT_EQ(track.duration(), 4000) << "two cues drawn, nothing padded";
}
