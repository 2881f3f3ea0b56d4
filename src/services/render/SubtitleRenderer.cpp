/*
 * Draws subtitle cues into transparent images as wide as the picture and lays them out in time as
 * an image track measured in milliseconds. SubtitleAppearance::fromDefaults reads the user's style
 * settings. SubtitleBandRenderer turns those settings and the picture size into a geometry: font
 * size, margin, line height, and a band height large enough for the tallest cue. Each cue is laid
 * out by flattening its markup, decoding character references and splitting lines that are too
 * wide. The lines are then drawn from the bottom up with a shadow or a plate. renderSubtitleTrack
 * places one image per cue with blank bands between them, applies the time offset, and cuts or
 * pads the track to the source's length.
 */
#include "services/render/SubtitleRenderer.h"

#include "platform/defaults/UserDefaults.h"
#include "toolkit/ImageBlur.h"
#include "toolkit/StringUtilities.h"
#include "toolkit/movie/MovieExtras.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavlora {

namespace {

// If any line of a cue contains one of these tags anywhere, the whole cue is drawn in the italic
// font; the choice is made per cue, not per span.
const QString kItalicTags[] = {QStringLiteral("<i>"), QStringLiteral("</i>"), QStringLiteral("{Y:i}"),
                               QStringLiteral("{\\i1}")};
const QString kBoldTags[] = {QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("{Y:b}"),
                             QStringLiteral("{\\b1}")};

// A colour setting: a name QColor reads ("#RRGGBB", "#AARRGGBB", "white") or a colour value. Our
// archive codec has no colour record, so archived data is not a colour here.
std::optional<QColor> colorValue(const QVariant& value)
{
    QColor color;
    // Any other type, such as a number or archived data, leaves the colour invalid, and the caller
    // then keeps its default colour.
    if (value.typeId() == QMetaType::QColor)
        color = value.value<QColor>();
    else if (value.typeId() == QMetaType::QString)
        color = QColor::fromString(value.toString().trimmed());
    if (!color.isValid())
        return std::nullopt;
    return color;
}

// Character references left in cue text by the HTML-like formats: the common named ones and numeric
// ones. Anything else stays as written, so a lone "&" in dialogue survives.
QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    static const QHash<QString, char32_t> named = {
        {QStringLiteral("amp"), U'&'},   {QStringLiteral("lt"), U'<'},    {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},  {QStringLiteral("apos"), U'\''}, {QStringLiteral("nbsp"), U'\u00A0'},
    };
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'&') {
            const qsizetype semi = text.indexOf(u';', i + 1);
            // The name between "&" and ";" must be 1 to 11 characters long. "&amp;" gives the name
            // "amp", while the "&" in "& so on; later" is too far from its ";" and is kept as
            // written.
            if (semi > i + 1 && semi - i <= 12) {
                const QStringView name = QStringView(text).mid(i + 1, semi - i - 1);
                char32_t code = 0;
                if (name.startsWith(u'#')) {
                    bool ok = false;
                    const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
                    const uint n = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
                    // Zero, values above U+10FFFF and surrogates are rejected and stay as written;
                    // "&#x41;" becomes "A", while "&#xD800;" is kept.
                    if (ok && n > 0 && n <= 0x10FFFF && (n < 0xD800 || n > 0xDFFF))
                        code = n;
                } else {
                    code = named.value(name.toString(), 0);
                }
                // An unknown name such as "&foo;" leaves code at 0, so only the "&" is copied and
                // scanning goes on from the next character.
                if (code != 0) {
                    out += QString::fromUcs4(&code, 1);
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

// A black shadow of the text drawn at `baseline`, moved by `offset` and blurred by `blurRadius`, all in
// logical pixels; the blur is worked out in the image's own pixels so it stays soft at any ratio.
void drawTextShadow(QPainter& p, const QFont& font, const QString& text, QPointF baseline, QPointF offset,
                    double blurRadius, qreal dpr)
{
    const QFontMetricsF metrics(font);
    // The blur's deviation is half its radius; the padding keeps the spread inside the mask.
    const double sigma = blurRadius / 2 * dpr;
    // The padding is worked out in device pixels and divided back into logical pixels, because the
    // mask area is measured in logical pixels.
    const int pad = int(std::ceil((3 * boxBlurHalfWidth(sigma) + 2) / dpr));
    const QPointF at = baseline + offset;
    // The ink bounds are joined with the advance box, so glyphs that reach past their advance, and
    // text with no ink, still fit inside the mask.
    const QRectF glyphs = metrics.boundingRect(text).translated(at).united(
        QRectF(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()));
    const QRect area = glyphs.toAlignedRect().adjusted(-pad, -pad, pad, pad);
    QImage mask(QSize(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr))),
                QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(dpr);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::TextAntialiasing);
        m.setFont(font);
        m.setPen(Qt::black);
        // The text is drawn relative to the mask's corner, so painting the mask at area.topLeft()
        // puts the shadow back at `at`.
        m.drawText(at - QPointF(area.topLeft()), text);
    }
    blurBlackAlpha(mask, sigma);
    p.drawImage(QPointF(area.topLeft()), mask);
}

bool containsAny(const QStringList& lines, const QString (&tags)[4])
{
    for (const QString& line : lines)
        for (const QString& tag : tags)
            if (line.contains(tag))
                return true;
    return false;
}

} // namespace

// Index 1 and any unknown index give 0.05; a 1080-pixel picture at index 2 gives a 64.8-pixel
// font.
double subtitleFontFactor(int heightIndex)
{
    switch (heightIndex) {
    case 0:
        return 0.04;
    case 2:
        return 0.06;
    case 3:
        return 0.07;
    default:
        return 0.05;
    }
}

QFont subtitleFont(const SubtitleAppearance& appearance, int pixelSize)
{
    QFont font(appearance.fontFamily.trimmed());
    font.setPixelSize(pixelSize);
    font.setBold(appearance.bold);
    font.setItalic(appearance.italic);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Alignment 0 is left, 2 is right, and anything else is centred. With a width of 1920, text of 400
// and a margin of 100, this gives 100, 1420 and 760.
double subtitleLineX(int alignment, double width, double textWidth, double margin)
{
    if (alignment == 0)
        return margin;
    if (alignment == 2)
        return width - textWidth - margin;
    return width / 2 - textWidth / 2;
}

void drawSubtitleLine(QPainter& p, const QFont& font, const QString& text, QPointF baseline, double fontSize,
                      const QRectF& plate, const SubtitleAppearance& appearance, qreal dpr)
{
    const double s = fontSize;
    p.setFont(font);
    p.setPen(appearance.fontColor);
    // With a plate, only a soft halo is drawn under the text. Without one, a blurred offset drop
    // shadow comes first, then the text, then a tighter halo, and then the text again so it sits
    // on top of both shadows.
    if (appearance.plate) {
        p.fillRect(plate, appearance.plateColor);
        drawTextShadow(p, font, text, baseline, {}, s / 20, dpr);
        p.drawText(baseline, text);
    } else {
        // Right and down: (S/15, -S/15) with y growing upwards.
        drawTextShadow(p, font, text, baseline, QPointF(s / 15, s / 15), s / 10, dpr);
        p.drawText(baseline, text);
        drawTextShadow(p, font, text, baseline, {}, s / 20, dpr);
        p.drawText(baseline, text);
    }
}

// Each setting replaces the default only when it is stored. has() tells an absent key from a
// stored false or 0, and an empty family or an unreadable colour keeps the default.
SubtitleAppearance SubtitleAppearance::fromDefaults(const UserDefaults& defaults)
{
    SubtitleAppearance a;
    auto has = [&defaults](const QString& key) { return defaults.objectForKey(key).isValid(); };
    if (const QString family = defaults.stringForKey(kSubtitleFontKey).trimmed(); !family.isEmpty())
        a.fontFamily = family;
    if (const auto color = colorValue(defaults.objectForKey(kSubtitleFontColorKey)))
        a.fontColor = *color;
    if (has(kSubtitleFontBoldKey))
        a.bold = defaults.boolForKey(kSubtitleFontBoldKey);
    if (has(kSubtitleFontItalicKey))
        a.italic = defaults.boolForKey(kSubtitleFontItalicKey);
    if (has(kSubtitlePlateKey))
        a.plate = defaults.boolForKey(kSubtitlePlateKey);
    if (const auto color = colorValue(defaults.objectForKey(kSubtitlePlateColorKey)))
        a.plateColor = *color;
    if (has(kSubtitleAlignmentIndexKey))
        a.alignmentIndex = int(defaults.integerForKey(kSubtitleAlignmentIndexKey));
    if (has(kSubtitleHeightIndexKey))
        a.heightIndex = int(defaults.integerForKey(kSubtitleHeightIndexKey));
    if (has(kExtraVerticalOffsetKey))
        a.extraVerticalOffsetPercent = defaults.doubleForKey(kExtraVerticalOffsetKey);
    if (has(kDistanceBetweenLinesKey))
        a.distanceBetweenLines = int(defaults.integerForKey(kDistanceBetweenLinesKey));
    return a;
}

SubtitleBandRenderer::SubtitleBandRenderer(const SubtitleAppearance& appearance, QSize picture, double naturalHeight,
                                           const QList<SubtitleItem>& cues)
    : m_appearance(appearance)
{
    SubtitleBandGeometry& g = m_geometry;
    g.picture = QSize(std::max(0, picture.width()), std::max(0, picture.height()));
    // The font size follows the rounded picture height, while the vertical offset uses the
    // unrounded natural height. At 1080 pixels with index 1, the font size and the offset at 5%
    // are both 54, and the margin is 108.
    g.fontSize = subtitleFontFactor(appearance.heightIndex) * g.picture.height();
    g.verticalOffset = int(naturalHeight * appearance.extraVerticalOffsetPercent / 100);
    g.margin = 2 * g.fontSize;

    // The pixel size is at least 1, so a very small picture still gets a valid font.
    m_base = subtitleFont(appearance, std::max(1, int(std::lround(g.fontSize))));
    m_boldFont = m_base;
    m_boldFont.setBold(true);
    m_italicFont = m_base;
    m_italicFont.setItalic(true);

    // The line height is 1.1 times the height of a sample string in the base font, not in the bold
    // or italic variant.
    g.lineHeight = 1.1 * QFontMetricsF(m_base).size(Qt::TextSingleLine, QStringLiteral("Hej")).height();
    // Room for three lines: a band sized for two cut the top line of three-line cues off.
    int band = int(appearance.distanceBetweenLines + g.verticalOffset + 0.25 * g.fontSize + 3 * g.lineHeight);
    // Every cue is measured so that the band fits the tallest one. The measuring stops once the
    // band reaches the picture height, and the clamp then limits it to that height.
    for (const SubtitleItem& cue : cues)
        if (band < g.picture.height())
            band = std::max(band, cueHeight(cue.line()));
    g.bandHeight = std::clamp(band, 0, g.picture.height());
}

std::vector<SubtitleBandRenderer::LaidLine> SubtitleBandRenderer::laidOut(const QString& cueText,
                                                                         const QFont& font) const
{
    const QFontMetricsF metrics(font);
    auto sizeOf = [&metrics](const QString& s) { return metrics.size(Qt::TextSingleLine, s); };
    auto widthOf = [&sizeOf](const QString& s) { return sizeOf(s).width(); };
    // This is the width a line may take between the margins; 1920 minus 2 × 108 gives 1704.
    const qreal room = m_geometry.picture.width() - 2 * m_geometry.margin;
    std::vector<LaidLine> out;
    // A line too wide is split in two and each half placed again, until every piece fits or is one word.
    std::function<void(const QString&)> place = [&](const QString& line) {
        const QSizeF size = sizeOf(line);
        // An empty line takes no row, so blank lines in a cue add no height.
        if (size.width() <= 0)
            return; // nothing to see: no line
        // A single word that is too wide has no space to split at and is placed as it is, wider
        // than the room.
        if (size.width() > room && line.contains(u' ')) {
            QStringList halves = smartWrappedLines(line, widthOf);
            if (halves.contains(line)) {
                // The first word alone is wider than the rest: it goes on a line of its own.
                const qsizetype space = line.indexOf(u' ');
                halves = {line.left(space), line.mid(space + 1)};
            }
            for (const QString& half : halves)
                place(half);
            return;
        }
        out.push_back({line, size});
    };
    // Markup is flattened before references are decoded, so "&lt;i&gt;" ends up as the visible
    // text "<i>" and is not treated as a tag.
    for (const QString& line : componentsSeparatedByLineSeparators(cueText))
        place(decodeEntities(flattenHTML(line)));
    return out;
}

QStringList SubtitleBandRenderer::layoutLines(const QString& cueText) const
{
    QStringList lines;
    // This uses the same font choice and layout as drawCue, so the lines listed here are the lines
    // that get drawn.
    for (const LaidLine& line : laidOut(cueText, fontForCue(cueText)))
        lines << line.text;
    return lines;
}

QFont SubtitleBandRenderer::fontForCue(const QString& cueText) const
{
    const QStringList lines = componentsSeparatedByLineSeparators(cueText);
    // Bold is tested first, so a cue with both bold and italic tags gets only the bold variant.
    if (containsAny(lines, kBoldTags))
        return m_boldFont;
    if (containsAny(lines, kItalicTags))
        return m_italicFont;
    return m_base;
}

int SubtitleBandRenderer::cueHeight(const QString& cueText) const
{
    const std::vector<LaidLine> lines = laidOut(cueText, fontForCue(cueText));
    double y = std::trunc(m_geometry.verticalOffset + 0.25 * m_geometry.fontSize);
    double top = 0;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const double h = it->size.height();
        top = y + h;
        y += h + std::trunc(h * 0.1) + (m_appearance.plate ? m_appearance.distanceBetweenLines : 0);
    }
    return int(std::ceil(top));
}

QImage SubtitleBandRenderer::blankBand() const
{
    // If the picture width or the band height is 0, the image is null, and drawCue returns it as
    // it is.
    QImage band(m_geometry.picture.width(), m_geometry.bandHeight, QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::transparent);
    return band;
}

QImage SubtitleBandRenderer::drawCue(const QString& cueText) const
{
    QImage band = blankBand();
    const QFont font = fontForCue(cueText);
    const std::vector<LaidLine> lines = laidOut(cueText, font);
    if (band.isNull() || lines.empty())
        return band;
    const SubtitleBandGeometry& g = m_geometry;
    const double s = g.fontSize;
    const double width = g.picture.width();
    const double ascent = QFontMetricsF(font).ascent();
    QPainter p(&band);
    p.setRenderHint(QPainter::TextAntialiasing);

    // y is the distance of a line's bottom edge above the band's bottom edge; the last line is lowest.
    double y = std::trunc(g.verticalOffset + 0.25 * s);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const double w = it->size.width(), h = it->size.height();
        const double x = subtitleLineX(m_appearance.alignmentIndex, width, w, g.margin);
        const double gap = std::trunc(h * 0.1);
        const double top = g.bandHeight - y - h; // the line's top edge in Qt's rows, counted from the top
        // The plate reaches `gap` below the line, where descenders end.
        const QRectF plate(x - 0.25 * s, top, w + 0.5 * s, h + gap);
        drawSubtitleLine(p, font, it->text, QPointF(x, top + ascent), s, plate, m_appearance);
        y += h + gap + (m_appearance.plate ? m_appearance.distanceBetweenLines : 0);
    }
    return band;
}

ImageTrackMovie renderSubtitleTrack(const SubtitleBandRenderer& renderer, const QList<SubtitleItem>& cues,
                                    double timeOffset, qint64 sourceDurationMs,
                                    const std::function<bool()>& isCancelled)
{
    // A timescale of 1000 makes every duration below a count of milliseconds.
    ImageTrackMovie track(1000);
    const SubtitleBandGeometry& g = renderer.geometry();
    track.name = kSubtitleTrackName;
    // The matrix offset is a 16.16 fixed-point number that moves the band to the bottom of the
    // picture; 1080 minus a 200-high band gives 880 × 65536.
    track.matrixTy = qint32(g.picture.height() - g.bandHeight) * 65536;
    const QImage blank = renderer.blankBand();
    // With no cues, the track is a single blank band that lasts as long as the source.
    if (cues.isEmpty()) {
        track.addImage(blank, sourceDurationMs);
        return track;
    }

    for (qsizetype i = 0; i < cues.size(); ++i) {
        // Cancellation is checked before each cue, and the track so far is returned unfinished.
        if (isCancelled && isCancelled())
            return track;
        // pos is where the track ends now. The gap up to the cue's begin time is filled with a
        // blank band, and a cue that begins before pos cuts the track back to its begin time.
        const qint64 pos = track.duration();
        const qint64 b = cues[i].begin_time;
        qint64 e = cues[i].end_time;
        if (i + 1 < cues.size())
            e = std::min<qint64>(e, cues[i + 1].begin_time); // an overlapping cue ends where the next begins
        if (b - pos > 0)
            track.addImage(blank, b - pos);
        if (track.duration() > b) // a cue earlier than the one before it
            track.deleteSegment(b, track.duration() - b);
        // A cue whose end is not after its begin, for example one cut short by a next cue starting
        // at the same time, draws nothing.
        if (e - b > 0) {
            track.addImage(renderer.drawCue(cues[i].line()), e - b);
            if (track.duration() > e)
                track.deleteSegment(e, track.duration() - e);
        }
    }
    if (track.duration() < sourceDurationMs)
        track.addImage(blank, sourceDurationMs - track.duration());

    // An offset of -1.5 seconds removes the first 1500 ms, so every cue comes earlier; +2 seconds
    // puts 2000 ms of empty time before the first one.
    const qint64 shift = qint64(std::abs(timeOffset) * 1000);
    if (timeOffset < 0)
        track.deleteSegment(0, shift);
    else if (timeOffset > 0)
        track.insertEmptySegment(0, shift);

    // Cut or padded, never stretched: a cue keeps the time it is due at.
    const qint64 length = track.duration();
    // A source of 60000 ms and a track of 62000 ms after a +2 second shift lose their last 2000
    // ms.
    if (length > sourceDurationMs)
        track.deleteSegment(sourceDurationMs, length - sourceDurationMs);
    else if (length < sourceDurationMs)
        track.addImage(blank, sourceDurationMs - length);
    return track;
}

} // namespace tavlora
