#pragma once
// The scrubber's arithmetic, free of widgets: where the knob and the pieces of the bar go for a size and
// the loaded and played fractions, which fraction a mouse position stands for, the fractions of a movie,
// the time a fraction stands for, and the texts of the current-time and remaining-time fields.
//
// Rectangles are in the slider's logical coordinates (y grows downwards). The bar's images sit on whole
// points, so their positions are truncated (or floored where a width is split); only the played fill
// keeps its fractional width, which is what lets it grow smoothly while a movie plays.
//
// No function here divides by a zero time scale or a zero duration: a movie that has neither gives the
// fraction 0, the zero time and the zero texts.

#include "platform/movie/MovieTime.h"

#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace tavlora::ui {

// The logical sizes of the bar's nine images, on which the placement depends.
struct ScrubberBarMetrics {
    QSize left, fill, right;                      // the track
    QSize leftLoading, fillLoading, rightLoading; // over the part not yet loaded
    QSize leftPlaying, fillPlaying, rightPlaying; // over the part played
};

// Where the bar's images go. The track is always drawn; the other pieces only when they show.
struct ScrubberBarPieces {
    QRectF left, fill, right;
    std::optional<QRectF> leftLoading, fillLoading, rightLoading;
    std::optional<QRectF> leftPlaying, fillPlaying, rightPlaying;
};

// The pieces of a bar drawn in rect. loaded is clamped to 0..1; played below 0 (-1: nothing played yet)
// or exactly 0 draws no played part, above 1 counts as 1. The track's caps keep their width on a bar too
// narrow for them; the fills then have no width. The right-hand pieces are placed from rect's width
// alone, as the bar always starts at the slider's left edge.
ScrubberBarPieces scrubberBarPieces(const QRectF& rect, double loaded, double played, const ScrubberBarMetrics& m);

// The knob's rectangle for a fraction (clamped to 0..1) on a slider of bounds: as wide as the knob image
// and as tall as bounds, its left edge sliding from the left end to a knob's width short of the right end.
QRectF scrubberKnobRect(const QRectF& bounds, double fraction, int knobWidth);
// Where the knob image of that size is drawn in a knob rectangle: centred across it, and centred on the
// rectangle's height measured from the top of the slider, both coordinates truncated.
QRect scrubberKnobImageRect(const QRectF& knobRect, QSize knobImage);
// The fraction at which the knob's centre would be at x, clamped to 0..1: the inverse of
// scrubberKnobRect. 0 on a slider no wider than the knob.
double scrubberFractionAt(const QRectF& bounds, double x, int knobWidth);

// How much of the movie can be shown: the latest loaded time over the duration, clamped to 0..1.
// nullopt when it cannot be told: no latest time, or a duration without value or scale.
std::optional<double> scrubberLoadedFraction(std::optional<MovieTime> maxLoaded, MovieTime duration);
// How much has been played: the current time over the duration, clamped to 0..1; 0 at the start and for a
// duration without value or scale.
double scrubberPlayedFraction(MovieTime current, MovieTime duration);
// The time a fraction (clamped to 0..1) of the movie stands for: the duration's value times the fraction,
// truncated, in the duration's scale; the zero time for a duration without scale.
MovieTime scrubberTimeForFraction(MovieTime duration, double fraction);

// The time fields: the current seconds, and "-" before the seconds left, both as hours:minutes:seconds.
// Without a duration (no value or no scale) they read "00:00:00" and "-00:00:00". Time left never goes
// below 0: a current time a little past the end (times in different scales) reads "-00:00:00".
QString scrubberCurrentTimeText(MovieTime current, MovieTime duration);
QString scrubberRemainingTimeText(MovieTime current, MovieTime duration);

} // namespace tavlora::ui
