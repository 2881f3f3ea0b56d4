/*
 * Checks whether a chosen font family is installed and draws the preferences' sample of the
 * subtitle appearance into an image. Family names are compared with any " [Foundry]" suffix
 * removed and without regard to letter case. The size, the left edge and the font of each line
 * come from the three small helpers, which in turn use the subtitle renderer's own layout and font
 * functions. renderSampleSubtitle paints white over black, draws the lower line as plain text and
 * hands the upper line, with the rectangle of its plate, to drawSubtitleLine.
 */
#include "ui/preferences/SampleSubtitle.h"

#include "ui/preferences/PreferencesLogic.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tavlora::ui {

namespace {
// A family that two foundries make is listed once for each, as "Family [Foundry]"; the font list offers
// such names, and the renderer takes them.
QString withoutFoundry(QString family)
{
    // The suffix is cut only when " [" starts after the first character and the name ends in ']':
    // "Helvetica [Adobe]" gives "Helvetica", while " [x]" and "Helvetica [Adobe" stay whole.
    if (const qsizetype foundry = family.indexOf(QLatin1String(" [")); foundry > 0 && family.endsWith(QLatin1Char(']')))
        family.truncate(foundry);
    return family;
}
} // namespace

bool isInstalledFontFamily(const QString& family)
{
    // Both sides lose their foundry suffix, so "arial" matches an installed "Arial [Monotype]". A
    // name that is empty or only spaces is never installed.
    const QString wanted = withoutFoundry(family.trimmed());
    if (wanted.isEmpty())
        return false;
    for (const QString& installed : QFontDatabase::families())
        if (withoutFoundry(installed).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int sampleFontSize(int heightIndex)
{
    switch (heightIndex) {
    case 0:
        return 20;
    case 1:
        return 24;
    default:
        return 28;
    }
}

int sampleLineX(int alignmentIndex, double canvasWidth, double textWidth, double fontSize)
{
    // The margin handed on is twice the font size: 48 for size 24. The result is truncated toward
    // zero, so 51.7 becomes 51.
    return int(std::trunc(subtitleLineX(alignmentIndex, canvasWidth, textWidth, 2 * fontSize)));
}

QFont sampleFont(const SubtitleAppearance& appearance)
{
    return subtitleFont(appearance, sampleFontSize(appearance.heightIndex));
}

QImage renderSampleSubtitle(QSize size, const SubtitleAppearance& appearance, Error* error, qreal devicePixelRatio)
{
    // The font check comes before any painting, so a missing family returns a null image and
    // reports the error without touching a canvas.
    if (!isInstalledFontFamily(appearance.fontFamily)) {
        setError(error, Error(kPreferencesErrorDomain, PreferencesFontMissing,
                              preferencesText(QT_TRANSLATE_NOOP("Preferences", "Could not find font %1"))
                                  .arg(appearance.fontFamily)));
        return {};
    }
    // A ratio of zero or less counts as 1. A negative size is clamped to 0, which gives a null
    // image at the next check, returned with no error.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double w = std::max(0, size.width()), h = std::max(0, size.height());
    // The backing store is in device pixels and rounded up: 301 × 100 logical pixels at ratio 1.5
    // gives 452 × 150.
    QImage image(QSize(qCeil(w * dpr), qCeil(h * dpr)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // With the ratio set on the image, the painter works in logical pixels from here on, so w and
    // h serve as coordinates.
    image.setDevicePixelRatio(dpr);

    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // White above, black below: subtitles must read on both.
    p.fillRect(QRectF(0, 0, w, h / 2), Qt::white);
    p.fillRect(QRectF(0, h / 2, w, h - h / 2), Qt::black);

    const QFont font = sampleFont(appearance);
    const QFontMetricsF metrics(font);
    // The font's pixel size s is the unit for the plate's padding below and, through sampleLineX,
    // for the side margins.
    const double s = font.pixelSize();
    p.setFont(font);
    p.setPen(appearance.fontColor);

    struct Line {
        QString text;
        double centre; // the middle of its half, in rows from the top
        bool onWhite;
    };
    // The lower line is centred at three quarters of the height and the upper line at one quarter:
    // for h = 200 they are centred at rows 150 and 50.
    const Line lines[] = {
        {preferencesText(QT_TRANSLATE_NOOP("Preferences", "consectetur adipisicing elit.")), h * 3 / 4, false},
        {preferencesText(QT_TRANSLATE_NOOP("Preferences", "Lorem ipsum dolor sit amet,")), h / 4, true},
    };
    for (const Line& line : lines) {
        const double textWidth = metrics.horizontalAdvance(line.text);
        // A line that measures zero width or less is not drawn at all.
        if (textWidth <= 0)
            continue;
        const double textHeight = metrics.height();
        const double x = sampleLineX(appearance.alignmentIndex, w, textWidth, s);
        // The line box is centred on its centre row, and the baseline sits one ascent below the
        // box's top.
        const double top = line.centre - textHeight / 2;
        const QPointF baseline(x, top + metrics.ascent());
        if (!line.onWhite) {
            p.drawText(baseline, line.text);
            continue;
        }
        // The plate reaches s/4 beyond the text on each side and is as tall as a line: at s = 24
        // it is 6 pixels wider on each side.
        const QRectF plate(x - s / 4, top, textWidth + s / 2, textHeight);
        drawSubtitleLine(p, font, line.text, baseline, s, plate, appearance, dpr);
    }
    return image;
}

} // namespace tavlora::ui
