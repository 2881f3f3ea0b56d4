#pragma once
// Dates in the form of RFC 2822 (mail headers, RSS "pubDate"): "Sat, 12 Dec 2026 14:05:09 +0100".
// Day and month names are always English, whatever the user's language.

#include <QDateTime>
#include <QString>

namespace tavlora {

// The date in its own offset from UTC (local time for a local date).
QString RFC2822StringFromDate(const QDateTime& date);
// Reads "[Day, ]DD Mon YYYY HH:MM[:SS] (+hhmm|-hhmm|UT|GMT|Z|EST...)"; an invalid date when the text
// is not such a date.
QDateTime dateFromRFC2822String(const QString& text);

} // namespace tavlora
