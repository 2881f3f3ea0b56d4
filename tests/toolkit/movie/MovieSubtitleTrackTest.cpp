// Subtitle tracks made from cues (sample layout, placement, offsets) and chapter lists, checked in the
// movie and, once written, by ffprobe.

#include "toolkit/movie/MovieSubtitleTrack.h"

#include "SubtitleTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The 3 s and 5 s clips (640x360, 25 fps) are made once for the whole suite. open() reads the file
// again on every call, so tracks added in one case do not reach the next. A failed makeClip is not
// checked in setup; it shows up as the EXPECT_TRUE in open().
class MovieSubtitleTrackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        for (int seconds : {3, 5})
            makeClip(QStringLiteral("%1/%2s.mov").arg(dir->path()).arg(seconds), seconds, true, false, "640x360",
                     "25", {"-c:v", "mpeg4"});
    }
    static void TearDownTestSuite() { delete dir; }
    static MoviePtr open(int seconds)
    {
        auto m = Movie::movieWithFile(QStringLiteral("%1/%2s.mov").arg(dir->path()).arg(seconds));
        EXPECT_TRUE(m);
        return m;
    }
    static QTemporaryDir* dir;
};
// Null until SetUpTestSuite runs. TearDownTestSuite deletes it, and the QTemporaryDir destructor
// then removes the directory with the clips.
QTemporaryDir* MovieSubtitleTrackTest::dir = nullptr;

// The samples as "e1000" (empty, 1000 ms) and "t500:text".
QStringList layout(const AddedTextTrack& t)
{
    QStringList out;
    for (const auto& s : t.samples) {
        // Two zero bytes mean a text length of 0, so the sample is empty. Any other sample is read
        // as a two-byte length followed by UTF-8 text, which assumes that nothing comes after the
        // text.
        if (s.data == QByteArray(2, '\0'))
            out << QStringLiteral("e%1").arg(s.duration);
        else
            out << QStringLiteral("t%1:%2").arg(s.duration).arg(QString::fromUtf8(s.data.mid(2)));
    }
    return out;
}

} // namespace

TEST(SubtitleSampleBytes, DescriptionAndTextSamples)
{
    // The arguments are the movie width, the movie height and the band height.
    const QByteArray d = subtitleSampleDescription(640, 360, 54);
    ASSERT_EQ(d.size(), 48); // 64 bytes of description less the 16-byte entry header
    EXPECT_EQ(d.toHex(), QByteArray("00000000" "01ff" "000000ff" "0000" "0000" "0036" "0280" "0001" "0000" "0001"
                                    "00" "12" "ffffffff" "00000012" "66746162" "0001" "0001" "05" "417269616c"));
    EXPECT_EQ(subtitleTextSample(""), QByteArray(2, '\0'));
    // "Grüß" is 6 bytes of UTF-8, so the count is 00 06 and the bytes follow.
    EXPECT_EQ(subtitleTextSample(QStringLiteral("Grüß")), QByteArray("\x00\x06Gr\xC3\xBC\xC3\x9F", 8));
    // Too long for the 16-bit length: cut on a character boundary.
    const QByteArray big = subtitleTextSample(QString(40000, QChar(0xE9)));
    // 40000 é take 80000 UTF-8 bytes. Each é takes 2 bytes, so cutting on a character boundary
    // under the 16-bit limit keeps 32767 of them, which is 65534 bytes. With the two-byte count
    // that makes 65536 bytes.
    EXPECT_EQ(quint8(big[0]) * 256 + quint8(big[1]), 65534);
    EXPECT_EQ(big.size(), 65536);

    // Read back: only the counted bytes are text.
    struct Read {
        const char* what;
        QByteArray sample;
        QString text;
    };
    // The count decides what is text. A style box after 2 counted bytes is ignored, a count of 9
    // over 3 remaining bytes yields those 3, and a single byte gives a null string.
    const Read reads[] = {
        {"what was written", subtitleTextSample(QStringLiteral("Grüß")), QStringLiteral("Grüß")},
        {"a style box after the text", QByteArray("\x00\x02Hi\x00\x00\x00\x0cstyl\x00\x00", 14), QStringLiteral("Hi")},
        {"an empty sample", QByteArray(2, '\0'), QString()},
        {"a sample cut short", QByteArray("\x00\x09Hel", 5), QStringLiteral("Hel")},
        {"no room for a count", QByteArray("\x05", 1), QString()},
    };
    for (const Read& r : reads)
        EXPECT_EQ(subtitleSampleText(r.sample), r.text) << r.what;
}

TEST_F(MovieSubtitleTrackTest, SampleLayoutFromCues)
{
    struct Case {
        const char* what;
        int movieSeconds;
        QList<SubtitleItem> cues;
        float offset;
        QStringList want;
    };
    const Case cases[] = {
        {"gaps become empty samples", 5, {rawCue("A", 1000, 2000), rawCue("B", 3000, 4000)}, 0,
         {"e1000", "t1000:A", "e1000", "t1000:B", "e1000"}},
        {"an overlapped cue ends where the next begins", 5, {rawCue("A", 1000, 2000), rawCue("B", 1500, 2500)}, 0,
         {"e1000", "t500:A", "t1000:B", "e2500"}},
        {"a cue ending before its begin is dropped and shifts nothing", 5,
         {rawCue("A", 1000, 2000), rawCue("Bad", 3000, 2500), rawCue("C", 3500, 4000)}, 0,
         {"e1000", "t1000:A", "e1500", "t500:C", "e1000"}},
        {"no cues: one empty sample over the movie", 5, {}, 0, {"e5000"}},
        {"the last cue keeps its own end", 3, {rawCue("A", 1000, 2000)}, 0, {"e1000", "t1000:A", "e1000"}},
        {"tags are taken out", 3, {rawCue("<i>Hi</i> <b>there</b>", 0, 1000)}, 0, {"t1000:Hi there", "e2000"}},
        {"the line feed that closes a stored cue is not shown", 3, {rawCue("One\nTwo\n", 0, 1000)}, 0,
         {"t1000:One\nTwo", "e2000"}},
        {"a later start delays and stays within the movie", 5, {rawCue("A", 1000, 2000)}, 2.5f,
         {"e3500", "t1000:A", "e500"}},
        {"an earlier start cuts the beginning", 5, {rawCue("A", 1000, 2000)}, -0.25f, {"e750", "t1000:A", "e3000"}},
        {"an offset is taken to the exact millisecond", 5, {rawCue("A", 0, 1000)}, 0.251f,
         {"e251", "t1000:A", "e3749"}},
        {"an earlier start can cut into a cue", 5, {rawCue("A", 0, 2000)}, -1.5f, {"t500:A", "e3000"}},
        {"cues past the end are cut at the movie's end", 3, {rawCue("A", 2000, 4000)}, 0, {"e2000", "t1000:A"}},
    };
    for (const Case& c : cases) {
        auto m = open(c.movieSeconds);
        ASSERT_TRUE(m);
        Error err;
        // The id is positive on success; on failure err says why.
        const int id = addTrackFromArrayOfSubtitleDictionaries(*m, c.cues, 54, c.offset, 1, &err);
        ASSERT_GT(id, 0) << c.what << ": " << err.toString().toStdString();
        EXPECT_EQ(layout(*m->addedTextTrack(id)), c.want) << c.what;
    }
}

// The band is the movie's width by the band height, on layer −1. It is moved down by (360 − 54) ×
// 65536 = 306 × 65536, which is 306 in 16.16 fixed point, so it fills the bottom 54 rows.
TEST_F(MovieSubtitleTrackTest, TrackSitsAsABandAtTheBottom)
{
    auto m = open(3);
    const int id = addTrackFromArrayOfSubtitleDictionaries(*m, {rawCue("A", 0, 1000)}, 54, 0, std::nullopt);
    ASSERT_GT(id, 0);
    const MovieTrack* t = m->trackWithID(id);
    EXPECT_EQ(t->mediaType, kMediaTypeSubtitle);
    EXPECT_EQ(t->dataFormat, osType("tx3g"));
    EXPECT_EQ(t->dimensions, QSizeF(640, 54));
    EXPECT_EQ(t->layer, -1);
    EXPECT_EQ(t->matrixTy, (360 - 54) * 65536);
    EXPECT_EQ(t->macLanguageCode, 0); // no language code counts as 0
    EXPECT_TRUE(t->enabled);
    EXPECT_EQ(m->addedTextTrack(id)->sampleDescription, subtitleSampleDescription(640, 360, 54));
    // Each call adds one more track; cues may also come as list values.
    const QVariantList asValues{QVariant::fromValue(rawCue("B", 500, 1500)), QVariant(QStringLiteral("not a cue"))};
    // A list entry that holds no cue is skipped, so only B makes a text sample.
    const int second = addTrackFromArrayOfSubtitleDictionaries(*m, asValues, 54, 0, 2);
    EXPECT_GT(second, id);
    EXPECT_EQ(layout(*m->addedTextTrack(second)), (QStringList{"e500", "t1000:B", "e1500"}));
}

// A movie without a picture has a natural size of 0: its subtitle track gets a text box of 0, not 65535,
// and the written track header no size of 65535 either.
TEST_F(MovieSubtitleTrackTest, SoundOnlyMovieGetsATrackWithoutASize)
{
    const QString sound = dir->path() + "/sound.m4a";
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac", sound}));
    auto m = Movie::movieWithFile(sound);
    ASSERT_TRUE(m);
    // floor(0.15 × 0) is 0, so the band height passed in is 0 as well.
    const float band = std::floor(0.15f * float(m->naturalSize().height())); // as the callers work it out
    const int id = addTrackFromArrayOfSubtitleDictionaries(*m, {rawCue("A", 0, 1000)}, band, 0, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(m->trackWithID(id)->dimensions, QSizeF(0, 0));
    EXPECT_EQ(m->addedTextTrack(id)->sampleDescription, subtitleSampleDescription(0, 0, 0));

    const QString out = dir->path() + "/sound-with-subtitles.mov";
    ASSERT_TRUE(m->flattenToFile(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    int headers = 0;
    // Each "tkhd" found in the raw file is taken as a version-0 track header. After the 4-byte
    // type, 76 bytes on, come the width and height as 16.16 values, and both must be zero.
    for (qsizetype at = bytes.indexOf("tkhd"); at >= 0; at = bytes.indexOf("tkhd", at + 4), ++headers)
        EXPECT_EQ(bytes.mid(at + 4 + 76, 8).toHex(), QByteArray("0000000000000000")); // width, height (version 0)
    // The two headers are those of the sound track and the subtitle track.
    EXPECT_EQ(headers, 2);
    // The subtitle stream decodes to SRT with the 0–1000 ms cue intact.
    EXPECT_TRUE(QString::fromUtf8(runTool("ffmpeg", {"-v", "error", "-i", out, "-map", "0:s", "-f", "srt", "-"}).out)
                    .contains("00:00:00,000 --> 00:00:01,000"));
}

// Run from another thread, the call returns 0, sets err to domain "Tavlora" and code 3, and adds
// no track. join() ends the thread before id and err are read.
TEST_F(MovieSubtitleTrackTest, OffTheMainThreadNothingHappens)
{
    auto m = open(3);
    const size_t before = m->tracks().size();
    int id = -1;
    Error err;
    std::thread([&] {
        id = addTrackFromArrayOfSubtitleDictionaries(*m, {rawCue("A", 0, 1000)}, 54, 0, 0, &err);
    }).join();
    EXPECT_EQ(id, 0);
    EXPECT_EQ(err.domain, "Tavlora");
    EXPECT_EQ(err.code, 3);
    EXPECT_EQ(m->tracks().size(), before);
}

TEST_F(MovieSubtitleTrackTest, ChapterLists)
{
    auto m = open(5);
    // In a 5 s movie, the starts 5.0 (at the end) and 9.0 (beyond it) are dropped, which leaves
    // two chapters.
    addChaptersFromArrayOfDictionaries(*m, {QVariantMap{{"startTime", 0.0}, {"name", "One"}},
                                            QVariantMap{{"startTime", 2.251}, {"name", "Two"}},
                                            QVariantMap{{"startTime", 5.0}, {"name", "At the end"}},
                                            QVariantMap{{"startTime", 9.0}, {"name", "Beyond"}}});
    const auto chapters = m->chapters();
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[1].name, "Two");
    // 2.251 s is an exact number of units of the movie's time scale, not one unit short.
    EXPECT_EQ(chapters[1].start.value * 1000, qint64(chapters[1].start.scale) * 2251);
    EXPECT_TRUE(m->isEditable());
    // An empty list removes every chapter.
    addChaptersFromArrayOfDictionaries(*m, {});
    EXPECT_TRUE(m->chapters().empty());
}

TEST_F(MovieSubtitleTrackTest, WrittenMovieReadsBackInFfprobe)
{
    auto m = open(5);
    // The 0.5 s offset moves the cues to 1.5–2.5 s and 3.5–4.5 s.
    const int id = addTrackFromArrayOfSubtitleDictionaries(
        *m, {rawCue("Hello", 1000, 2000), rawCue("<i>Wörld</i>", 3000, 4000)}, 54, 0.5f, 0);
    ASSERT_GT(id, 0);
    addChaptersFromArrayOfDictionaries(*m, {QVariantMap{{"startTime", 0}, {"name", "Start"}},
                                            QVariantMap{{"startTime", 3}, {"name", "Later"}}});
    const QString out = dir->path() + "/with-subtitles.mov";
    Error err;
    ASSERT_TRUE(m->flattenToFile(out, &err)) << err.toString().toStdString();

    const ToolResult packets = runTool("ffprobe", {"-v", "error", "-select_streams", "s", "-show_entries",
                                                   "packet=pts_time,duration_time,size", "-of", "csv=p=0", out});
    // Each packet size is 2 plus the text's UTF-8 bytes. "Hello" gives 7, and "Wörld" without its
    // tags gives 8 because ö takes two bytes. The empty samples fill 0–1.5 s, 2.5–3.5 s and
    // 4.5–5.0 s.
    EXPECT_EQ(packets.out.trimmed(), QByteArray("0.000000,1.500000,2\n1.500000,1.000000,7\n2.500000,1.000000,2\n"
                                                "3.500000,1.000000,8\n4.500000,0.500000,2"))
        << packets.out.constData();
    // The chapters read back with their start times and names as titles, the second at 3 s named
    // "Later".
    const QJsonObject info = probe(out, {"-show_chapters"});
    const QJsonArray chapters = info["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].toObject()["start_time"].toString(), "3.000000");
    EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "Later");
    const QString text = QString::fromUtf8(runTool("ffmpeg", {"-v", "error", "-i", out, "-map", "0:s", "-f", "srt", "-"}).out);
    // The decoder wraps each cue in the description's font size (5 % of 360).
    EXPECT_TRUE(text.contains("00:00:01,500 --> 00:00:02,500\n<font size=\"18\">Hello</font>")) << text.toStdString();
    EXPECT_TRUE(text.contains("00:00:03,500 --> 00:00:04,500\n<font size=\"18\">Wörld</font>")) << text.toStdString();
}
