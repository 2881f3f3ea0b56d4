#include "toolkit/MailDates.h"

#include <QLocale>
#include <QRegularExpression>

namespace tavlora {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zone names that mail and feeds still carry, as minutes east of UTC.
struct NamedZone {
    const char* name;
    int minutes;
};
const NamedZone kZones[] = {
    {"UT", 0},        {"GMT", 0},       {"Z", 0},         {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60},
    {"CDT", -5 * 60}, {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60},
};

} // namespace

QString RFC2822StringFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // The C locale, not the user's: a German desktop must still write "Sat" and "Dec".
    const QString stamp = QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    const int offset = date.offsetFromUtc() / 60;
    const int magnitude = qAbs(offset);
    return QStringLiteral("%1 %2%3%4")
        .arg(stamp, offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QDateTime dateFromRFC2822String(const QString& text)
{
    // Day name and seconds are optional; a trailing comment such as "(UTC)" is allowed. The day name is
    // not checked against the date: feeds in the wild often get it wrong while the date itself is right.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)\s*,\s*)?(\d{1,2})\s+([A-Za-z]{3})\s+(\d{4})\s+)"
                       R"((\d{2}):(\d{2})(?::(\d{2}))?\s+([+-]\d{4}|[A-Za-z]{1,3})\s*(?:\([^()]*\)\s*)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return {};

    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (m.captured(2).compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0)
            month = i + 1;
    if (month == 0)
        return {};

    const QString zone = m.captured(7);
    int offsetMinutes = 0;
    if (zone.startsWith(QLatin1Char('+')) || zone.startsWith(QLatin1Char('-'))) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(3, 2).toInt();
        if (hours > 23 || minutes > 59)
            return {};
        offsetMinutes = (hours * 60 + minutes) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    } else {
        bool known = false;
        for (const NamedZone& z : kZones)
            if (zone.compare(QLatin1String(z.name), Qt::CaseInsensitive) == 0) {
                offsetMinutes = z.minutes;
                known = true;
            }
        if (!known)
            return {};
    }

    const QDate day(m.captured(3).toInt(), month, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.capturedLength(6) ? m.captured(6).toInt() : 0);
    if (!day.isValid() || !time.isValid())
        return {};
    const QDateTime date(day, time, Qt::OffsetFromUTC, offsetMinutes * 60);
    return date.isValid() ? date : QDateTime();
}

} // namespace tavlora
