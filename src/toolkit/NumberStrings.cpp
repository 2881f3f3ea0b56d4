/*
 * Turns numbers of seconds, bytes and bytes per second into display texts. Clock forms round
 * seconds to whole milliseconds, split that count into a Clock and join zero-padded parts through
 * hms. Rough forms pick a unit by size and print one decimal through oneDecimal, which appends a
 * translated unit word. Each function taking a double checks kMaxTimeStringSeconds first, while
 * the millisecond and whole-second variants accept any value of their type.
 */
#include "toolkit/NumberStrings.h"

#include "platform/core/Localizable.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>

namespace tavlora {

namespace {

// The unit words, marked so the translation tools collect them under the context localized() looks them up in.
constexpr const char* kSecond = QT_TRANSLATE_NOOP("Localizable", "second");
constexpr const char* kSeconds = QT_TRANSLATE_NOOP("Localizable", "seconds");
constexpr const char* kMinute = QT_TRANSLATE_NOOP("Localizable", "minute");
constexpr const char* kMinutes = QT_TRANSLATE_NOOP("Localizable", "minutes");
constexpr const char* kHour = QT_TRANSLATE_NOOP("Localizable", "hour");
constexpr const char* kHours = QT_TRANSLATE_NOOP("Localizable", "hours");
constexpr const char* kDays = QT_TRANSLATE_NOOP("Localizable", "days");
constexpr const char* kSizeUnits[] = {QT_TRANSLATE_NOOP("Localizable", "KB"), QT_TRANSLATE_NOOP("Localizable", "MB"),
                                      QT_TRANSLATE_NOOP("Localizable", "GB"), QT_TRANSLATE_NOOP("Localizable", "TB")};
constexpr const char* kSpeedUnits[] = {
    QT_TRANSLATE_NOOP("Localizable", "kB/s"), QT_TRANSLATE_NOOP("Localizable", "MB/s"),
    QT_TRANSLATE_NOOP("Localizable", "GB/s"), QT_TRANSLATE_NOOP("Localizable", "TB/s")};

// A time value split into whole parts, from the exact number of milliseconds.
struct Clock {
    // Not wrapped at 24 and wider than the other parts, so long totals keep all their hours.
    long long hours = 0;
    int minutes = 0;
    int seconds = 0;
    int millis = 0;
};

bool inRange(double seconds)
{
    // A NaN fails both comparisons and so counts as out of range.
    return seconds >= 0.0 && seconds < kMaxTimeStringSeconds;
}

// Example: 3725500 ms gives millis 500, 3725 whole seconds, seconds 5, minutes 2 and hours 1.
// Callers pass zero or more, so each remainder stays in its usual range.
Clock splitMilliseconds(long long totalMs)
{
    Clock c;
    c.millis = int(totalMs % 1000);
    const long long totalSeconds = totalMs / 1000;
    c.seconds = int(totalSeconds % 60);
    c.minutes = int((totalSeconds / 60) % 60);
    c.hours = totalSeconds / 3600;
    return c;
}

Clock split(double seconds)
{
    return splitMilliseconds(std::llround(seconds * 1000.0));
}

QString two(long long v)
{
    // rightJustified only pads and never cuts, so 7 gives "07" and 123 stays "123".
    return QString::number(v).rightJustified(2, u'0');
}

QString three(int v)
{
    return QString::number(v).rightJustified(3, u'0');
}

QString hms(const Clock& c)
{
    return two(c.hours) + u':' + two(c.minutes) + u':' + two(c.seconds);
}

// "%0.1f %@": one decimal with a full stop, a blank and the unit. std::to_chars rounds like printf
// (an exact tie such as 1.25 goes to the even digit) but never looks at the C locale.
QString oneDecimal(double value, const char* word)
{
    // Room for the 309 integer digits of the largest finite double plus the point and one decimal.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    const QString number = ec == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("0.0");
    return number + u' ' + localized(word);
}

} // namespace

QString hrsMinSecString(double seconds)
{
    if (!inRange(seconds))
        return QStringLiteral("---");
    return hms(split(seconds));
}

QString hrsMinSecStringForSeconds(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("---");
    Clock c;
    // Whole-second arithmetic needs no rounding or upper bound, so 100000 s prints as 27:46:40.
    c.hours = seconds / 3600;
    c.minutes = int(seconds / 60 % 60);
    c.seconds = int(seconds % 60);
    return hms(c);
}

QString hrsMinSecMillisecString(double seconds)
{
    if (!inRange(seconds))
        return QStringLiteral("00:00:00.000");
    const Clock c = split(seconds);
    return hms(c) + u'.' + three(c.millis);
}

QString srtTime(const Clock& c)
{
    return hms(c) + u',' + three(c.millis);
}

QString smpteTime(const Clock& c, double framesPerSecond)
{
    long long frames = 0;
    // Frames stay 0 when the rate is zero, negative, infinite or NaN.
    if (framesPerSecond > 0.0 && std::isfinite(framesPerSecond))
        frames = static_cast<long long>(std::floor(c.millis * framesPerSecond / 1000.0 + 1e-9));
    return hms(c) + u':' + two(frames);
}

QString srtTimeString(double seconds)
{
    if (!inRange(seconds))
        return QStringLiteral("00:00:00,000");
    return srtTime(split(seconds));
}

QString srtTimeStringForMilliseconds(quint32 milliseconds)
{
    // The largest quint32, 4294967295 ms, gives 1193:02:47,295.
    return srtTime(splitMilliseconds(milliseconds));
}

QString smtpeTimeStringWithFrameRate(double seconds, double framesPerSecond)
{
    if (!inRange(seconds))
        return QStringLiteral("00:00:00:00");
    return smpteTime(split(seconds), framesPerSecond);
}

QString smpteTimeStringForMilliseconds(quint32 milliseconds, double framesPerSecond)
{
    return smpteTime(splitMilliseconds(milliseconds), framesPerSecond);
}

QString podcastDurationString(double seconds)
{
    // Written as !(seconds > 0.0) so that NaN also takes the zero text.
    if (!(seconds > 0.0) || seconds >= kMaxTimeStringSeconds)
        return QStringLiteral("00:00");
    const Clock c = split(seconds);
    // The hour part is dropped only while it is zero, so 59:59 is followed by 01:00:00.
    if (c.hours == 0)
        return two(c.minutes) + u':' + two(c.seconds);
    return hms(c);
}

QString timeString(double seconds)
{
    if (!(seconds > 0.0))
        return QStringLiteral("---");
    if (seconds >= kMaxTimeStringSeconds)
        return QStringLiteral("Unknown");
    const Clock c = split(seconds);
    if (c.hours == 0)
        return QString::number(c.minutes) + u'.' + two(c.seconds);
    return QString::number(c.hours) + u'.' + two(c.minutes) + u'.' + two(c.seconds);
}

QString durationString(double seconds)
{
    if (!(seconds > 0.0))
        return QStringLiteral("---");
    if (seconds >= kMaxTimeStringSeconds)
        return QStringLiteral("Unknown");
    if (seconds < 60.0)
        return oneDecimal(seconds, kSeconds);
    if (seconds < 3600.0)
        return oneDecimal(seconds / 60.0, kMinutes);
    // 216000 s is 60 hours, so durations up to 60 hours stay in hours and longer ones switch to
    // days: 300000 s gives "3.5 days".
    if (seconds < 216000.0)
        return oneDecimal(seconds / 3600.0, kHours);
    return oneDecimal(seconds / 86400.0, kDays);
}

QString durationStringWithFractions(double seconds)
{
    if (!(seconds > 0.0))
        return QStringLiteral("---");
    if (seconds >= kMaxTimeStringSeconds)
        return QStringLiteral("Unknown");
    const Clock c = split(seconds);
    if (c.hours >= 60)
        return QString();
    // The singular word goes with any count below 2, including 0.
    if (c.hours == 0 && c.minutes == 0)
        return QString::number(c.seconds) + u' ' + localized(c.seconds < 2 ? kSecond : kSeconds);
    if (c.hours == 0)
        return QString::number(c.minutes) + u' ' + localized(c.minutes < 2 ? kMinute : kMinutes);
    return quarterHoursString(c.hours, c.minutes, kHour, kHours);
}

QString quarterHoursString(long long hours, int minutes, const char* oneHour, const char* severalHours)
{
    // The unit agrees with the number actually printed, so rounding 1 h 55 m up to 2 switches to
    // severalHours.
    const auto withUnit = [&](long long whole, const QString& fraction) {
        return QString::number(whole) + fraction + u' ' + localized(whole < 2 ? oneHour : severalHours);
    };
    // Example: hours 1 and minutes 40 pass the 37 test and give "1³⁄₄ hour"; minutes 55 give "2
    // hours".
    if (minutes > 52)
        return withUnit(hours + 1, {});
    if (minutes > 37)
        return withUnit(hours, QStringLiteral(u"\u00B3\u2044\u2084"));
    if (minutes > 22)
        return withUnit(hours, QStringLiteral(u"\u00B9\u2044\u2082"));
    return withUnit(hours, QStringLiteral(u"\u00B9\u2044\u2084"));
}

QString fileSizeString(double bytes)
{
    // Only exact zero and NaN give the dash; anything else below 1024 * 1024, a few bytes
    // included, is shown in KB, so 500 bytes reads "0.5 KB".
    if (bytes == 0.0 || std::isnan(bytes))
        return QStringLiteral("---");
    const double k = 1024.0;
    if (bytes < k * k)
        return oneDecimal(bytes / k, kSizeUnits[0]);
    if (bytes < k * k * k)
        return oneDecimal(bytes / k / k, kSizeUnits[1]);
    if (bytes < k * k * k * k)
        return oneDecimal(bytes / (k * k * k), kSizeUnits[2]);
    return oneDecimal(bytes / (k * k * k * k), kSizeUnits[3]);
}

QString uploadSpeedString(double bytesPerSecond)
{
    if (bytesPerSecond == 0.0 || std::isnan(bytesPerSecond))
        return QStringLiteral("---");
    // Speeds use a base of 1000, unlike file sizes: 1500 bytes per second gives "1.5 kB/s".
    const double k = 1000.0;
    if (bytesPerSecond < k * k)
        return oneDecimal(bytesPerSecond / k, kSpeedUnits[0]);
    if (bytesPerSecond < k * k * k)
        return oneDecimal(bytesPerSecond / k / k, kSpeedUnits[1]);
    if (bytesPerSecond < k * k * k * k)
        return oneDecimal(bytesPerSecond / (k * k * k), kSpeedUnits[2]);
    return oneDecimal(bytesPerSecond / (k * k * k * k), kSpeedUnits[3]);
}

} // namespace tavlora
