#pragma once
// Texts for numbers of seconds, bytes and bytes per second: clock times (plain, with milliseconds, SRT,
// SMPTE), podcast durations, rough durations and sizes.
//
// Clock texts are built from the exact number of milliseconds, llround(seconds * 1000), so 2.3 s prints
// as ...:02,300 and never as ...:02,299. Decimal numbers always use a full stop, whatever the C or Qt
// locale. Unit words go through the translation table of the context "Localizable" with the English
// word as key, so an untranslated word shows in English.

#include <QString>

namespace tavlora {

// Time texts accept values from 0 up to (not including) this many seconds (about 994 hours).
inline constexpr double kMaxTimeStringSeconds = 3579139.0;

// "%02d:%02d:%02d"; "---" below 0 and at or above the bound. Hours are not wrapped (30 h prints 30).
QString hrsMinSecString(double seconds);
// The same form for a whole number of seconds, for totals that may pass the bound: every count from 0 up
// has a text, hours taking as many digits as they need. "---" below 0.
QString hrsMinSecStringForSeconds(qint64 seconds);
// "%02d:%02d:%02d.%03d"; "00:00:00.000" below 0 and at or above the bound.
QString hrsMinSecMillisecString(double seconds);
// The SRT form "%02d:%02d:%02d,%03d"; the zero time below 0 and at or above the bound.
QString srtTimeString(double seconds);
// The SMPTE form "%02d:%02d:%02d:%02d" with frames of the given rate; the zero time out of range.
QString smtpeTimeStringWithFrameRate(double seconds, double framesPerSecond);
// The SRT and SMPTE forms of an exact number of milliseconds, as subtitle cues hold their times. Every
// such time has a text (hours take as many digits as they need, about 1193 at most), so subtitle files
// never get the zero time the forms above give past their bound.
QString srtTimeStringForMilliseconds(quint32 milliseconds);
QString smpteTimeStringForMilliseconds(quint32 milliseconds, double framesPerSecond);
// "%02d:%02d" below one hour, else "%02d:%02d:%02d"; "00:00" at 0 or below and at or above the bound.
QString podcastDurationString(double seconds);
// "%d.%02d" below one hour, else "%d.%02d.%02d"; "---" at 0 or below, "Unknown" at or above the bound.
QString timeString(double seconds);
// One decimal and a unit word ("1.5 minutes"); "---" at 0 or below, "Unknown" at or above the bound.
QString durationString(double seconds);
// Whole units with hours in quarters ("2 minutes", "1¹⁄₂ hour"); "---" at 0 or below, "Unknown" at or
// above the bound, and a null string from 60 hours up to the bound.
QString durationStringWithFractions(double seconds);
// Whole hours (1 or more) and the minutes past them (0 to 59) in quarter hours, as people say a length:
// up to 22 minutes past is a quarter ("1¹⁄₄ hour"), up to 37 a half, up to 52 three quarters, beyond that
// the next whole hour ("2 hours"). The unit is oneHour while the whole number is below 2, else
// severalHours; both are English keys of the "Localizable" table (mark them with QT_TRANSLATE_NOOP).
QString quarterHoursString(long long hours, int minutes, const char* oneHour, const char* severalHours);
// One decimal and a 1024-based unit ("1.5 KB"); "---" for exactly 0.
QString fileSizeString(double bytes);
// One decimal and a 1000-based unit per second ("1.5 kB/s"); "---" for exactly 0.
QString uploadSpeedString(double bytesPerSecond);

} // namespace tavlora
