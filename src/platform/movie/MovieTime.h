#pragma once
// A time on a movie's timeline: a value counted in units of 1/scale seconds, as movie files keep it.

#include <QtGlobal>

#include <cmath>
#include <compare>

namespace tavlora {

struct MovieTime {
    qint64 value = 0;
    qint32 scale = 0; // units per second; 0 only in the zero time

    static MovieTime zero() { return {}; }
    static MovieTime fromSeconds(double seconds, qint32 scale)
    {
        return {qint64(std::llround(seconds * double(scale))), scale};
    }
    // Whole units only: the fraction is dropped, as a time value made from a float is truncated.
    static MovieTime fromSecondsTruncated(double seconds, qint32 scale)
    {
        return {qint64(seconds * double(scale)), scale};
    }

    bool isZero() const { return value == 0; }
    double seconds() const { return scale > 0 ? double(value) / double(scale) : 0.0; }
    // The same instant in another scale, rounded to the nearest unit.
    MovieTime rescaled(qint32 newScale) const
    {
        if (scale <= 0 || newScale <= 0)
            return {0, newScale};
        if (scale == newScale)
            return *this;
        const long double v = (long double)value * newScale / scale;
        return {qint64(std::llround(double(v))), newScale};
    }
    // Compares instants, whatever their scales (the zero time equals every zero value).
    int compare(const MovieTime& o) const
    {
        const long double a = scale > 0 ? (long double)value / scale : 0.0L;
        const long double b = o.scale > 0 ? (long double)o.value / o.scale : 0.0L;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    bool sameInstant(const MovieTime& o) const { return compare(o) == 0; }
    bool operator==(const MovieTime& o) const = default; // same value and scale
};

} // namespace tavlora
