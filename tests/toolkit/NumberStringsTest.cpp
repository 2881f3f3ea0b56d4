/*
 * Checks a table of number-to-text formatters for clock times, subtitle and SMPTE timecodes,
 * podcast lengths, spoken durations, file sizes and transfer speeds. Each row's value goes through
 * its formatter and the result must match the expected text exactly. Every formatter is adapted to
 * take a double and return a QString, so one table can hold them all, and two lambdas adapt the
 * frame-rate and whole-second variants. The same table runs twice, once as is and once under a
 * German locale, so a formatter that picked up a decimal comma from either the C library or Qt
 * fails there.
 */
#include "toolkit/NumberStrings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tavlora;

namespace {

// One table row: a label streamed out on failure, the formatter adapted to a double argument, the
// input value and the exact text it must produce.
struct Case {
    const char* what;
    std::function<QString(double)> format;
    double value;
    QString expected;
};

// Builds the table afresh on each call, so both tests check identical rows. The bound rows use
// 3579139 s, where the clock formatters give "---", zero or "Unknown", while 3579138 s still
// formats: 994 h is 3578400 s, and the remaining 738 s are 12 min 18 s, so the text is 994:12:18.
std::vector<Case> cases()
{
    // Fixes the frame rate at 25 and truncates partial frames rather than rounding them. For
    // example, 1.5 s leaves 0.5 s, which is 12.5 frames, printed as frame 12; 2.04 s gives frame
    // 1; 0.999 s is 24.975 frames, printed as frame 24.
    const auto smpte25 = [](double s) { return smtpeTimeStringWithFrameRate(s, 25.0); };
    // Truncates the double to qint64 before calling the integer overload, so -1 stays -1 and reads
    // "---". This overload has no 3579139 bound and prints 1000:00:00 and 596523:14:07.
    const auto wholeSeconds = [](double s) { return hrsMinSecStringForSeconds(qint64(s)); };
    // Rows pin down each formatter's rounding. The hms formatter truncates 3661.9 to 01:01:01, yet
    // 2.9999999 reads 00:00:03. The srt formatter carries 59.9999 up to a full minute. The float
    // rows 4.6f and 2.3f must still give .600 and ,300.
    return {
        {"hms 0", hrsMinSecString, 0, QStringLiteral("00:00:00")},
        {"hms -1", hrsMinSecString, -1, QStringLiteral("---")},
        {"hms 3661.9", hrsMinSecString, 3661.9, QStringLiteral("01:01:01")},
        {"hms 90000", hrsMinSecString, 90000, QStringLiteral("25:00:00")},
        {"hms bound", hrsMinSecString, 3579139, QStringLiteral("---")},
        {"hms below bound", hrsMinSecString, 3579138, QStringLiteral("994:12:18")},
        {"hms float noise", hrsMinSecString, 2.9999999, QStringLiteral("00:00:03")},
        {"whole seconds 0", wholeSeconds, 0, QStringLiteral("00:00:00")},
        {"whole seconds -1", wholeSeconds, -1, QStringLiteral("---")},
        {"whole seconds past the bound", wholeSeconds, 3600000, QStringLiteral("1000:00:00")},
        {"whole seconds 2^31 - 1", wholeSeconds, 2147483647, QStringLiteral("596523:14:07")},
        {"ms 1.5", hrsMinSecMillisecString, 1.5, QStringLiteral("00:00:01.500")},
        {"ms 4.6", hrsMinSecMillisecString, 4.6, QStringLiteral("00:00:04.600")},
        {"ms 4.6f", hrsMinSecMillisecString, double(4.6f), QStringLiteral("00:00:04.600")},
        {"ms 3723.004", hrsMinSecMillisecString, 3723.004, QStringLiteral("01:02:03.004")},
        {"ms -0.5", hrsMinSecMillisecString, -0.5, QStringLiteral("00:00:00.000")},
        {"ms bound", hrsMinSecMillisecString, 3579139, QStringLiteral("00:00:00.000")},
        {"srt 1.5", srtTimeString, 1.5, QStringLiteral("00:00:01,500")},
        {"srt 2.3", srtTimeString, 2.3, QStringLiteral("00:00:02,300")},
        {"srt 2.3f", srtTimeString, double(2.3f), QStringLiteral("00:00:02,300")},
        {"srt 59.9999", srtTimeString, 59.9999, QStringLiteral("00:01:00,000")},
        {"srt 0.001", srtTimeString, 0.001, QStringLiteral("00:00:00,001")},
        {"srt -1", srtTimeString, -1, QStringLiteral("00:00:00,000")},
        {"smpte 1.5", smpte25, 1.5, QStringLiteral("00:00:01:12")},
        {"smpte 2.04", smpte25, 2.04, QStringLiteral("00:00:02:01")},
        {"smpte 0.999", smpte25, 0.999, QStringLiteral("00:00:00:24")},
        {"smpte -1", smpte25, -1, QStringLiteral("00:00:00:00")},
        {"podcast 59", podcastDurationString, 59, QStringLiteral("00:59")},
        {"podcast 3599", podcastDurationString, 3599, QStringLiteral("59:59")},
        {"podcast 3600", podcastDurationString, 3600, QStringLiteral("01:00:00")},
        {"podcast 0", podcastDurationString, 0, QStringLiteral("00:00")},
        {"podcast -5", podcastDurationString, -5, QStringLiteral("00:00")},
        {"time 125", timeString, 125, QStringLiteral("2.05")},
        {"time 3725", timeString, 3725, QStringLiteral("1.02.05")},
        {"time 0", timeString, 0, QStringLiteral("---")},
        {"time bound", timeString, 3579139, QStringLiteral("Unknown")},
        {"duration 30", durationString, 30, QStringLiteral("30.0 seconds")},
        {"duration 90", durationString, 90, QStringLiteral("1.5 minutes")},
        {"duration 5400", durationString, 5400, QStringLiteral("1.5 hours")},
        {"duration 216000", durationString, 216000, QStringLiteral("2.5 days")},
        {"duration 0", durationString, 0, QStringLiteral("---")},
        {"duration bound", durationString, 3579139, QStringLiteral("Unknown")},
        {"fractions 1", durationStringWithFractions, 1, QStringLiteral("1 second")},
        {"fractions 2", durationStringWithFractions, 2, QStringLiteral("2 seconds")},
        {"fractions 61", durationStringWithFractions, 61, QStringLiteral("1 minute")},
        {"fractions 150", durationStringWithFractions, 150, QStringLiteral("2 minutes")},
        {"fractions 3600", durationStringWithFractions, 3600, QStringLiteral(u"1\u00B9\u2044\u2084 hour")},
        {"fractions 5400", durationStringWithFractions, 5400, QStringLiteral(u"1\u00B9\u2044\u2082 hour")},
        {"fractions 6000", durationStringWithFractions, 6000, QStringLiteral(u"1\u00B3\u2044\u2084 hour")},
        {"fractions 6900", durationStringWithFractions, 6900, QStringLiteral("2 hours")},
        // The quarter's edges: 22 minutes past is still a quarter, 23 a half, 38 three quarters, 53 the next hour.
        {"fractions 1:22", durationStringWithFractions, 4920, QStringLiteral(u"1\u00B9\u2044\u2084 hour")},
        {"fractions 1:23", durationStringWithFractions, 4980, QStringLiteral(u"1\u00B9\u2044\u2082 hour")},
        {"fractions 1:37", durationStringWithFractions, 5820, QStringLiteral(u"1\u00B9\u2044\u2082 hour")},
        {"fractions 1:38", durationStringWithFractions, 5880, QStringLiteral(u"1\u00B3\u2044\u2084 hour")},
        {"fractions 1:52", durationStringWithFractions, 6720, QStringLiteral(u"1\u00B3\u2044\u2084 hour")},
        {"fractions 1:53", durationStringWithFractions, 6780, QStringLiteral("2 hours")},
        {"fractions 9000", durationStringWithFractions, 9000, QStringLiteral(u"2\u00B9\u2044\u2082 hours")},
        {"fractions 0", durationStringWithFractions, 0, QStringLiteral("---")},
        {"fractions bound", durationStringWithFractions, 3579139, QStringLiteral("Unknown")},
        {"size 1536", fileSizeString, 1536, QStringLiteral("1.5 KB")},
        {"size 1048576", fileSizeString, 1048576, QStringLiteral("1.0 MB")},
        {"size 3 GiB", fileSizeString, 3.0 * 1024 * 1024 * 1024, QStringLiteral("3.0 GB")},
        {"size 2 TiB", fileSizeString, 2.0 * 1024 * 1024 * 1024 * 1024, QStringLiteral("2.0 TB")},
        {"size -512", fileSizeString, -512, QStringLiteral("-0.5 KB")},
        {"size tie", fileSizeString, 1280, QStringLiteral("1.2 KB")}, // 1.25 rounds to even, as printf does
        {"size 0", fileSizeString, 0, QStringLiteral("---")},
        {"speed 1500", uploadSpeedString, 1500, QStringLiteral("1.5 kB/s")},
        {"speed 2.5e6", uploadSpeedString, 2.5e6, QStringLiteral("2.5 MB/s")},
        {"speed 1e9", uploadSpeedString, 1e9, QStringLiteral("1.0 GB/s")},
        {"speed 0", uploadSpeedString, 0, QStringLiteral("---")},
    };
}

// Uses EXPECT rather than ASSERT, so one wrong row doesn't stop the rest; each failure names its
// row by label.
void checkAll()
{
    for (const Case& c : cases())
        EXPECT_EQ(c.format(c.value), c.expected) << c.what;
}

} // namespace

TEST(NumberStrings, Table)
{
    checkAll();
    // Beyond the table's text cases, durationStringWithFractions must return a null QString, not
    // merely some text, for 216000 s and for 3579138 s, which lies just under the "Unknown" bound.
    EXPECT_TRUE(durationStringWithFractions(216000).isNull());
    EXPECT_TRUE(durationStringWithFractions(3579138).isNull());
}

// A German numeric locale (decimal comma) in both the C library and Qt must not change any text.
TEST(NumberStrings, IndependentOfTheLocale)
{
    // The locale object's lifetime spans the table run below, so every row is formatted while the
    // German settings are in force.
    const test::GermanLocale german;
    checkAll();
    // The skip comes after the checks, so the Qt side is still tested when the C library cannot
    // switch to de_DE.UTF-8.
    if (!german.inCLibrary())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed; only Qt's locale was changed";
}
