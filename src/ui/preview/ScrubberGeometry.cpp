/*
 * Computes the rectangles and numbers of a playback scrubber: the pieces of its track, where the
 * knob sits, the fraction under a pointer x, and the time texts. Fractions pass through clamp01,
 * so values below zero or above one, and NaN, end up in [0, 1]. A duration without a positive
 * value and scale counts as having no length. scrubberKnobRect and scrubberFractionAt use the same
 * travel, the bounds width less the knob width, so the x of a knob's center maps back to its
 * fraction.
 */
#include "ui/preview/ScrubberGeometry.h"

#include "toolkit/NumberStrings.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace tavlora::ui {

namespace {

double clamp01(double v)
{
    // NaN (a broken movie's arithmetic) counts as nothing rather than spreading into the geometry.
    if (!(v > 0.0))
        return 0.0;
    return std::min(v, 1.0);
}

bool hasLength(MovieTime duration)
{
    // A zero or negative value or scale means no length, which callers treat as nothing to divide
    // by.
    return duration.value > 0 && duration.scale > 0;
}

QRectF at(double x, double y, QSize size)
{
    return QRectF(x, y, size.width(), size.height());
}

} // namespace

ScrubberBarPieces scrubberBarPieces(const QRectF& rect, double loaded, double played, const ScrubberBarMetrics& m)
{
    const double w = rect.width();
    // Truncated as an integer conversion does: towards zero.
    const double x = std::trunc(rect.x());
    // The track is centered on the left cap's height within the rectangle's height, measured from
    // 0 rather than rect.y(). For example, a rectangle 20 high and a cap 9 high give trunc(5.5) =
    // 5.
    const double y = std::trunc(rect.height() * 0.5 - m.left.height() * 0.5);
    const double cap = m.right.width();
    // The fill runs between the two caps and never goes negative when the rectangle is narrower
    // than both.
    const double between = std::max(0.0, w - m.right.width() - m.left.width());
    const double fillStart = x + cap;
    const double rightX = w - m.right.width();

    ScrubberBarPieces pieces;
    pieces.left = at(x, y, m.left);
    pieces.right = at(rightX, y, m.right);
    pieces.fill = QRectF(fillStart, y, between, m.fill.height());

    loaded = clamp01(loaded);
    // The part not yet loaded, in whole points: between 200 and loaded 0.25 give floor(150) = 150.
    const double unloaded = std::floor((1.0 - loaded) * between);
    if (unloaded > 0) {
        // The loading pieces start one point past the loaded share: with those numbers, fillStart
        // + floor(51), which is fillStart + 51.
        const double start = fillStart + std::floor(between * loaded + 1.0);
        pieces.leftLoading = at(start, y, m.leftLoading);
        // The loading fill is what is left of the unloaded part after its left cap, clamped at
        // zero.
        const double fillWidth = std::max(0.0, unloaded - m.leftLoading.width());
        pieces.fillLoading = QRectF(start + m.leftLoading.width(), y, fillWidth, m.fillLoading.height());
        // The loading end sits where the track's own end is, whatever its own width.
        pieces.rightLoading = at(rightX, y, m.rightLoading);
    }

    // played is tested before it is clamped, so zero, negative and NaN values draw no played
    // pieces.
    if (played > 0.0) {
        played = clamp01(played);
        pieces.leftPlaying = at(x, y, m.leftPlaying);
        pieces.fillPlaying = QRectF(fillStart, y, played * between, m.fillPlaying.height());
        // The played right cap appears only once playback reaches the end, when the played fill
        // spans the whole width between the caps.
        if (played >= 1.0)
            pieces.rightPlaying = at(w - m.rightPlaying.width(), y, m.rightPlaying);
    }
    return pieces;
}

QRectF scrubberKnobRect(const QRectF& bounds, double fraction, int knobWidth)
{
    // The knob travels from the left edge until its right side meets the bounds' right edge.
    const double travel = std::max(0.0, bounds.width() - knobWidth);
    return QRectF(bounds.x() + clamp01(fraction) * travel, bounds.y(), knobWidth, bounds.height());
}

QRect scrubberKnobImageRect(const QRectF& knobRect, QSize knobImage)
{
    // The image is centered on the knob in x, in absolute coordinates. Its y is centered within
    // the knob's height from 0, and int truncates both toward zero.
    const int x = int((knobRect.width() - knobImage.width()) * 0.5 + knobRect.x());
    const int y = int(knobRect.height() * 0.5 - knobImage.height() * 0.5);
    return QRect(QPoint(x, y), knobImage);
}

double scrubberFractionAt(const QRectF& bounds, double x, int knobWidth)
{
    const double travel = bounds.width() - knobWidth;
    // A track no wider than the knob has no travel, so every x maps to the start.
    if (travel <= 0.0)
        return 0.0;
    // The pointer is treated as the knob's center. With bounds at x 0 and 110 wide and a knob 10
    // wide, x 55 gives (55 − 5) / 100 = 0.5.
    return clamp01((x - bounds.x() - knobWidth * 0.5) / travel);
}

std::optional<double> scrubberLoadedFraction(std::optional<MovieTime> maxLoaded, MovieTime duration)
{
    if (!maxLoaded || !hasLength(duration))
        return std::nullopt;
    return clamp01(maxLoaded->seconds() / duration.seconds());
}

double scrubberPlayedFraction(MovieTime current, MovieTime duration)
{
    // A current time of zero returns 0 without dividing, whatever its scale.
    if (!hasLength(duration) || current.value == 0)
        return 0.0;
    return clamp01(current.seconds() / duration.seconds());
}

MovieTime scrubberTimeForFraction(MovieTime duration, double fraction)
{
    if (duration.scale <= 0)
        return MovieTime::zero();
    // The result keeps the duration's scale and truncates the value: a duration of 6000 at scale
    // 600 with fraction 0.33 gives 1980.
    return {qint64(double(duration.value) * clamp01(fraction)), duration.scale};
}

QString scrubberCurrentTimeText(MovieTime current, MovieTime duration)
{
    if (!hasLength(duration))
        return hrsMinSecString(0.0);
    return hrsMinSecString(current.seconds());
}

QString scrubberRemainingTimeText(MovieTime current, MovieTime duration)
{
    const double left = hasLength(duration) ? std::max(0.0, duration.seconds() - current.seconds()) : 0.0;
    // The remaining time is never negative and gets a leading minus sign; 90 s into a 300 s movie
    // shows a minus followed by 210 s formatted.
    return u'-' + hrsMinSecString(left);
}

} // namespace tavlora::ui
