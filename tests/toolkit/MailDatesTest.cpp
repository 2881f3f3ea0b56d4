// Mail-header dates: English names under any locale, the date's own offset, and a reader that takes the
// forms feeds really carry and refuses the rest.
#include "toolkit/MailDates.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Builds a date at a fixed offset from UTC given in seconds east, so -(3 * 3600 + 30 * 60) is
// written as -0330.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int offsetSeconds)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, offsetSeconds);
}

TEST(MailDates, WritesEnglishNamesAndTheDatesOwnOffsetUnderAGermanLocale)
{
    test::GermanLocale german; // the C library's part may be missing on the machine; Qt's is what counts
    // An offset of 3600 seconds is written as +0100, and the clock reading stays 14:05:09 rather
    // than being moved to UTC. An invalid date gives an empty string.
    EXPECT_EQ(RFC2822StringFromDate(at(2026, 12, 12, 14, 5, 9, 3600)), "Sat, 12 Dec 2026 14:05:09 +0100");
    EXPECT_EQ(RFC2822StringFromDate(at(2027, 3, 1, 7, 0, 0, -(3 * 3600 + 30 * 60))), "Mon, 01 Mar 2027 07:00:00 -0330");
    EXPECT_EQ(RFC2822StringFromDate(QDateTime(QDate(2027, 5, 4), QTime(23, 59, 58), Qt::UTC)),
              "Tue, 04 May 2027 23:59:58 +0000");
    EXPECT_EQ(RFC2822StringFromDate(QDateTime()), "");

    // A local date keeps its local clock reading and reads back as the same instant.
    const QDateTime local(QDate(2026, 7, 15), QTime(9, 30, 0), Qt::LocalTime);
    // The offset depends on the machine's time zone, so only the text before it is compared, and
    // the instant is checked by reading the text back.
    const QString text = RFC2822StringFromDate(local);
    EXPECT_TRUE(text.startsWith("Wed, 15 Jul 2026 09:30:00 ")) << qPrintable(text);
    EXPECT_EQ(dateFromRFC2822String(text).toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
}

TEST(MailDates, ReadsTheFormsFeedsCarry)
{
    struct Case {
        const char* text;
        QDateTime utc;
    };
    // Each case is checked by its UTC instant. Every named zone maps to a fixed offset, EST to
    // -0500 and EDT to -0400 for example, so all the June cases meet at noon UTC.
    const QDateTime noonJune = QDateTime(QDate(2027, 6, 1), QTime(12, 0), Qt::UTC);
    const Case cases[] = {
        {"Sat, 12 Dec 2026 14:05:09 +0100", QDateTime(QDate(2026, 12, 12), QTime(13, 5, 9), Qt::UTC)},
        {"12 Dec 2026 14:05:09 +0100", QDateTime(QDate(2026, 12, 12), QTime(13, 5, 9), Qt::UTC)},
        {"Sat,2 Jan 2027 08:00 GMT", QDateTime(QDate(2027, 1, 2), QTime(8, 0), Qt::UTC)},
        {"Fri, 01 Jan 2027 23:30:00 -0330", QDateTime(QDate(2027, 1, 2), QTime(3, 0), Qt::UTC)},
        {"  sat, 12 dec 2026 14:05:09 +0000 (UTC) ", QDateTime(QDate(2026, 12, 12), QTime(14, 5, 9), Qt::UTC)},
        {"1 Jun 2027 12:00:00 UT", noonJune},
        {"1 Jun 2027 12:00:00 Z", noonJune},
        {"1 Jun 2027 07:00:00 EST", noonJune},
        {"1 Jun 2027 08:00:00 EDT", noonJune},
        {"1 Jun 2027 06:00:00 CST", noonJune},
        {"1 Jun 2027 07:00:00 CDT", noonJune},
        {"1 Jun 2027 05:00:00 MST", noonJune},
        {"1 Jun 2027 06:00:00 MDT", noonJune},
        {"1 Jun 2027 04:00:00 PST", noonJune},
        {"1 Jun 2027 05:00:00 PDT", noonJune},
    };
    for (const Case& c : cases) {
        const QDateTime d = dateFromRFC2822String(QString::fromLatin1(c.text));
        ASSERT_TRUE(d.isValid()) << c.text;
        EXPECT_EQ(d.toUTC(), c.utc) << c.text;
    }
    // The zone given is kept, not turned into UTC.
    EXPECT_EQ(dateFromRFC2822String("Fri, 01 Jan 2027 23:30:00 -0330").offsetFromUtc(), -(3 * 3600 + 30 * 60));
}

TEST(MailDates, RefusesWhatIsNotSuchADate)
{
    // Each text breaks one rule: a day, hour, minute or offset out of range; an unknown month or
    // zone; a missing or two-digit offset; a two-digit year; trailing text; names that are not
    // English; or the ISO 8601 form.
    for (const char* text : {"", "yesterday", "2026-12-12T14:05:09Z", "Sat, 32 Dec 2026 14:05:09 +0100",
                             "30 Feb 2026 14:05:09 +0100", "12 Foo 2026 14:05:09 +0100", "12 Dec 2026 24:00:00 +0000",
                             "12 Dec 2026 14:61:00 +0000", "12 Dec 2026 14:05:09", "12 Dec 2026 14:05:09 +01",
                             "12 Dec 2026 14:05:09 +0160", "12 Dec 2026 14:05:09 XYZ", "12 Dec 26 14:05:09 +0000",
                             "Sat, 12 Dec 2026 14:05:09 +0100 and more", "Sam, 12 Dez 2026 14:05:09 +0100"})
        EXPECT_FALSE(dateFromRFC2822String(QString::fromLatin1(text)).isValid()) << text;
}

} // namespace
