/*
 * Tests the subtitle cue value type: how initWithLine settles the text ending, how description
 * quotes it, and access by key name as used for sorting. It checks the cue's archived byte form,
 * including a stored reference file of two subtitle tracks that must be reproduced byte for byte
 * and read back equal. Decoding must accept a text stored without its final line feed and reject
 * records whose fields have the wrong type or length. A short check of SubtitleSample's accessors
 * ends the file.
 */
#include "toolkit/SubtitleItem.h"
#include "toolkit/SubtitleSample.h"

#include "platform/archive/Archive.h"

#include "SubtitleTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavlora;
using test::cue;

namespace {

// Wraps each cue in a QVariant, so cues can sit inside the QVariantMap track records the archive
// writes.
QVariantList cueList(const QList<SubtitleItem>& items)
{
    QVariantList list;
    for (const SubtitleItem& item : items)
        list << QVariant::fromValue(item);
    return list;
}

} // namespace

// initWithLine appends "\n" only when the text doesn't already end with one, so a lone "\r" gains
// "\n" and "\r\n" is kept. Empty and null text give no item. The end time 4000000000 is beyond the
// signed 32-bit range and must survive unchanged.
TEST(SubtitleItem, InitWithLineEndsTheTextWithOneLineFeed)
{
    struct Case {
        QString in;
        std::optional<QString> line;
    };
    const QList<Case> cases{
        {"Hello", QString("Hello\n")},
        {"Hello\n", QString("Hello\n")},
        {"two\nlines", QString("two\nlines\n")},
        {"ends with blank line\n\n", QString("ends with blank line\n\n")},
        {"\n", QString("\n")},
        {" ", QString(" \n")},
        {"crlf\r\n", QString("crlf\r\n")},
        {"cr only\r", QString("cr only\r\n")},
        {"", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SubtitleItem> item = SubtitleItem::initWithLine(c.in, 1500, 4000000000u);
        ASSERT_EQ(item.has_value(), c.line.has_value()) << c.in.toStdString();
        if (!item)
            continue;
        EXPECT_EQ(item->line(), *c.line);
        EXPECT_EQ(item->begin_time, 1500u);
        EXPECT_EQ(item->end_time, 4000000000u);
    }
}

TEST(SubtitleItem, DescriptionShowsTheTextWithoutItsLastLineFeed)
{
    // The description drops one trailing line feed and prints both times as stored, up to
    // 4294967295.
    EXPECT_EQ(cue("Hello", 1000, 2500).description(), "\"Hello\", from 1000 s to 2500 s");
    EXPECT_EQ(cue("a\nb\n", 0, 4294967295u).description(), "\"a\nb\", from 0 s to 4294967295 s");
    // A cue that reads like a placeholder ("50%2 off") stays as written.
    EXPECT_EQ(cue("50%2 off %3", 7, 9).description(), "\"50%2 off %3\", from 7 s to 9 s");

    // Texts stored through setLine() are kept as given and must not break the description.
    SubtitleItem raw;
    // setLine stores the text as given, without adding a line feed, unlike initWithLine.
    raw.setLine("abc");
    EXPECT_EQ(raw.line(), "abc");
    EXPECT_EQ(raw.description(), "\"abc\", from 0 s to 0 s");
    raw.setLine("");
    EXPECT_EQ(raw.description(), "\"\", from 0 s to 0 s");
}

TEST(SubtitleItem, SortingByBeginTimeKey)
{
    QList<SubtitleItem> cues{cue("c", 3000, 3500), cue("a", 10, 20), cue("b", 2000, 2100), cue("a2", 10, 30)};
    // The sort key comes from valueForKey("begin_time"). stable_sort keeps "a" ahead of "a2",
    // since both begin at 10.
    std::stable_sort(cues.begin(), cues.end(), [](const SubtitleItem& x, const SubtitleItem& y) {
        return x.valueForKey("begin_time").toUInt() < y.valueForKey("begin_time").toUInt();
    });
    QStringList order;
    for (const SubtitleItem& c : cues)
        order << c.line().trimmed();
    EXPECT_EQ(order, (QStringList{"a", "a2", "b", "c"}));
    EXPECT_EQ(cues[0].valueForKey("end_time").toUInt(), 20u);
    EXPECT_EQ(cues[0].valueForKey("line").toString(), "a\n");
    // Only the field names are known keys; "begin" gives an invalid QVariant.
    EXPECT_FALSE(cues[0].valueForKey("begin").isValid());
}

TEST(SubtitleItem, ArchivedFormIsTheTextThenTwoUnsigned32BitTimes)
{
    EXPECT_TRUE(archive::isRegistered("SubtitleItem")); // without any explicit call
    // mid(6) skips the archive's 6-byte header, which the decoding test below writes out as "TVLA"
    // and two more bytes. The rest is the cue's record.
    const QByteArray bytes = archive::archivedData(QVariant::fromValue(cue("Hi", 1, 258)));
    EXPECT_EQ(bytes.mid(6).toHex(),
              QByteArray("0f0000000c" "5375627469746c654974656d" // class name
                         "00000000"                                // class version 0
                         "00000012"                                // body size
                         "08000000034869" "0a"                     // the text
                         "0400000001"                              // begin_time, unsigned 32-bit
                         "0400000102"));                           // end_time
}

TEST(SubtitleItem, SubtitleTracksSurviveTheArchiveAndMatchTheGoldenFile)
{
    const QVariantList tracks{
        QVariantMap{{"uuid", "7E57-0001"},
                    {"languageTwoCharCode", "de"},
                    {"languageQTCode", 2},
                    {"timeOffset", 0.5},
                    {"subtitlesArray", cueList({cue("Grüß Gott", 0, 1999), cue("<i>zwei</i>\nZeilen", 2000, 4000000000u)})}},
        QVariantMap{{"uuid", "7E57-0002"}, {"subtitlesArray", QVariantList()}},
    };
    const QByteArray bytes = archive::archivedData(tracks);
    const QString golden = test::sourceDir() + "/tests/platform/archive/golden/subtitle-tracks.bin";
    // With the environment variable set, the reference file is rewritten from the current bytes
    // before the comparison, so an intended format change is accepted by one such run. Without it,
    // any difference fails.
    if (qEnvironmentVariableIsSet("TAVLORA_UPDATE_GOLDEN")) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QFile in(golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray stored = in.readAll();
    EXPECT_EQ(bytes, stored) << "the archived form of subtitle tracks changed";

    // Reading the stored bytes back must give an equal list, with the cues still of type
    // SubtitleItem and the unsigned end time intact.
    Result<QVariant> back = archive::unarchive(stored);
    ASSERT_TRUE(back.ok()) << back.error().message.toStdString();
    EXPECT_EQ(back->toList(), tracks);
    const QVariantList cues = back->toList()[0].toMap()["subtitlesArray"].toList();
    ASSERT_EQ(cues.size(), 2);
    ASSERT_TRUE(cues[1].canConvert<SubtitleItem>());
    const SubtitleItem second = cues[1].value<SubtitleItem>();
    EXPECT_EQ(second.line(), "<i>zwei</i>\nZeilen\n");
    EXPECT_EQ(second.begin_time, 2000u);
    EXPECT_EQ(second.end_time, 4000000000u);
}

TEST(SubtitleItem, DecodingKeepsTheTextAsStoredAndRejectsBrokenRecords)
{
    // The archive header and the same class entry as in the test above; each case appends only a
    // record body after it.
    const QByteArray head = QByteArray("TVLA\x00\x01", 6) + QByteArray::fromHex("0f0000000c5375627469746c654974656d00000000");
    // A text without the final line feed is stored as it is (decoding goes through setLine()).
    Result<QVariant> r = archive::unarchive(head + QByteArray::fromHex("00000012" "080000000361" "6263" "0400000005" "0400000006"));
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    EXPECT_EQ(r->value<SubtitleItem>().line(), "abc");
    EXPECT_EQ(r->value<SubtitleItem>().begin_time, 5u);

    struct Case {
        const char* name;
        QByteArray body;
    };
    // Each body breaks the record in the way its name says, and unarchive must report failure
    // instead of returning a partial cue.
    const QList<Case> broken{
        {"text is a number", QByteArray::fromHex("0000000f" "0400000001" "0400000005" "0400000006")},
        {"signed begin time", QByteArray::fromHex("00000012" "080000000361620a" "0300000005" "0400000006")},
        {"end time missing", QByteArray::fromHex("0000000c" "08000000026162" "0400000005")},
        {"body cut short", QByteArray::fromHex("00000011" "0800000003616263")},
    };
    for (const Case& c : broken) {
        Result<QVariant> b = archive::unarchive(head + c.body);
        EXPECT_FALSE(b.ok()) << c.name;
    }
}

TEST(SubtitleSample, HoldsATitleAndAStartTime)
{
    SubtitleSample s;
    EXPECT_EQ(s.getTimestamp(), 0u);
    EXPECT_TRUE(s.getTitle().isEmpty());
    // 5000000000 does not fit in 32 bits, so this checks that the timestamp holds the full value.
    s.setTimestamp(5000000000ULL);
    s.setTitle("Chapter 1");
    EXPECT_EQ(s.timestamp, 5000000000ULL);
    EXPECT_EQ(s.title, "Chapter 1");
}
