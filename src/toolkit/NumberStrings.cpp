#include "toolkit/NumberStrings.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>

namespace tavlora {

namespace {

QString unit(const char* word)
{
    return QCoreApplication::translate("Localizable", word);
}

// A time value split into whole parts, from the exact number of milliseconds.
struct Clock {
    long long hours = 0;
    int minutes = 0;
    int seconds = 0;
    int millis = 0;
};

bool inRange(double seconds)
{
    return seconds >= 0.0 && seconds < kMaxTimeStringSeconds;
}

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
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    const QString number = ec == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("0.0");
    return number + u' ' + unit(word);
}

} // namespace

QString hrsMinSecString(double seconds)
{
    if (!inRange(seconds))
        return QStringLiteral("---");
    return hms(split(seconds));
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
    if (!(seconds > 0.0) || seconds >= kMaxTimeStringSeconds)
        return QStringLiteral("00:00");
    const Clock c = split(seconds);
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
        return oneDecimal(seconds, "seconds");
    if (seconds < 3600.0)
        return oneDecimal(seconds / 60.0, "minutes");
    if (seconds < 216000.0)
        return oneDecimal(seconds / 3600.0, "hours");
    return oneDecimal(seconds / 86400.0, "days");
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
    if (c.hours == 0 && c.minutes == 0)
        return QString::number(c.seconds) + u' ' + unit(c.seconds < 2 ? "second" : "seconds");
    if (c.hours == 0)
        return QString::number(c.minutes) + u' ' + unit(c.minutes < 2 ? "minute" : "minutes");
    // Minutes past the hour in quarters: up to 22.5 a quarter, up to 37.5 a half, up to 52.5 three
    // quarters, beyond that the next whole hour.
    const double q = c.minutes / 7.5;
    if (q > 7.0)
        return QString::number(c.hours + 1) + u' ' + unit("hours");
    QString fraction;
    if (q > 5.0)
        fraction = QStringLiteral(u"\u00B3\u2044\u2084");
    else if (q > 3.0)
        fraction = QStringLiteral(u"\u00B9\u2044\u2082");
    else
        fraction = QStringLiteral(u"\u00B9\u2044\u2084");
    return QString::number(c.hours) + fraction + u' ' + unit(c.hours < 2 ? "hour" : "hours");
}

QString fileSizeString(double bytes)
{
    if (bytes == 0.0 || std::isnan(bytes))
        return QStringLiteral("---");
    const double k = 1024.0;
    if (bytes < k * k)
        return oneDecimal(bytes / k, "KB");
    if (bytes < k * k * k)
        return oneDecimal(bytes / k / k, "MB");
    if (bytes < k * k * k * k)
        return oneDecimal(bytes / (k * k * k), "GB");
    return oneDecimal(bytes / (k * k * k * k), "TB");
}

QString uploadSpeedString(double bytesPerSecond)
{
    if (bytesPerSecond == 0.0 || std::isnan(bytesPerSecond))
        return QStringLiteral("---");
    const double k = 1000.0;
    if (bytesPerSecond < k * k)
        return oneDecimal(bytesPerSecond / k, "kB/s");
    if (bytesPerSecond < k * k * k)
        return oneDecimal(bytesPerSecond / k / k, "MB/s");
    if (bytesPerSecond < k * k * k * k)
        return oneDecimal(bytesPerSecond / (k * k * k), "GB/s");
    return oneDecimal(bytesPerSecond / (k * k * k * k), "TB/s");
}

} // namespace tavlora
