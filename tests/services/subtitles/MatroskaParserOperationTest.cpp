// The Matroska subtitle reader over files made by mkvmerge and ffmpeg, and by a small writer of our own
// for what they will not make (header stripping on text, picture codec IDs, damaged block sizes).

#include "services/subtitles/MatroskaParserOperation.h"

#include "MatroskaWriter.h"
#include "RecordingDelegate.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavlora;
using namespace tavlora::subtitles;
using tavlora::test::cuesOf;
using tavlora::test::RecordingDelegate;

namespace {

// Passed as codec private data both to mkvmerge (as the head of an .ass input) and to the test
// writer for S_TEXT/ASS tracks. Its Events format has ten fields, of which only the last is text.
const char kAssHeader[] =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The older SSA form, with a "Marked" first event field and a "V4 Styles" section. Tracks carrying
// it are expected to be listed as "SSA", not "ASS".
const char kSsaHeader[] =
    "[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\n"
    "Style: Default,Arial,20,16777215,65535,65535,0,0,0,1,2,2,2,10,10,10,0,0\n\n"
    "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The SRT cue of the tests: 1.5 s to 3.25 s, its text lines ending in CR LF.
const QByteArray kSrt = "1\r\n00:00:01,500 --> 00:00:03,250\r\nHi\r\nthere\r\n\r\n";

// Each test gets its own QTemporaryDir. Every file written or made by mkvmerge and ffmpeg lands
// there and goes away with the fixture.
class MatroskaParser : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, so the path is returned even when writing failed. The later
        // open then fails with its own, clearer assertion.
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }

    // mkvmerge's own options and inputs after "-o out"; it exits with 1 for mere warnings.
    QString mkvmerge(const QString& name, const QStringList& args)
    {
        const QString out = dir.filePath(name);
        // "-q" keeps mkvmerge quiet, and the output file comes before the inputs because mkvmerge
        // reads "-o" as applying to the whole run.
        const auto r = test::runTool("mkvmerge", QStringList{"-q", "-o", out} + args);
        // Exit code 1 only means warnings, so the file is still usable. Any other code fails the
        // test, but the path is returned anyway.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out.toStdString() << r.err.toStdString();
        return out;
    }

    // Opens and reads a file on this thread; the results main() made.
    static QVariantList read(const QString& path)
    {
        // With a null delegate the results are read back from the operation itself through
        // results(), after main() has run on this thread.
        auto op = MatroskaParserOperation::initWithDelegate(nullptr, path);
        EXPECT_TRUE(op) << path.toStdString();
        if (!op)
            return {};
        op->main();
        return op->results();
    }

    // Lives as long as the fixture, so every path the helpers return stays valid for the whole
    // test.
    QTemporaryDir dir;
};

} // namespace

// One mkvmerge file with three inputs, each giving one track. The ASS italic override becomes
// "<i>", the bold override becomes "<b>", "\N" becomes a line feed, and the SSA "{\fnArial}" block
// is dropped.
TEST_F(MatroskaParser, SrtAssAndSsaTracksFromMkvmerge)
{
    const QString srt = write("a.srt", kSrt);
    const QString ass = write("b.ass", QByteArray(kAssHeader) +
                                           "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello{\\i0}\\Nworld\n");
    const QString ssa = write("c.ssa", QByteArray(kSsaHeader) +
                                           "Dialogue: Marked=0,0:00:02.00,0:00:03.00,Default,,0000,0000,0000,,"
                                           "{\\b1}Bold{\\b0} {\\fnArial}line\n");
    // Each "--language" and "--track-name" applies only to the input that follows it. The SRT is
    // German and named "Deutsch", the ASS is French, and the SSA gets neither, hence "Unknown"
    // with an empty code.
    const QString path =
        mkvmerge("all.mkv", {"--language", "0:ger", "--track-name", "0:Deutsch", srt, "--language", "0:fre", ass, ssa});

    auto op = MatroskaParserOperation::initWithDelegate(nullptr, path);
    ASSERT_TRUE(op);
    struct Expected {
        const char* format;
        const char* name;
        const char* language;
        const char* code;
        quint32 begin, end;
        const char* text;
    } expected[] = {{"Plain Text", "Deutsch", "German", "de", 1500, 3250, "Hi\nthere\n"},
                    {"ASS", "Subtitle Track", "French", "fr", 1000, 2500, "<i>Hello</i>\nworld\n"},
                    {"SSA", "Subtitle Track", "Unknown", "", 2000, 3000, "<b>Bold</b> line\n"}};
    // The track list is filled while the file is opened, before main() reads any frame.
    const auto& tracks = op->tracksArray();
    ASSERT_EQ(tracks.size(), 3);
    op->main();
    const QVariantList results = op->results();
    ASSERT_EQ(results.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i]->format(), QString::fromUtf8(expected[i].format));
        EXPECT_EQ(tracks[i]->name(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(tracks[i]->language(), QString::fromUtf8(expected[i].language));
        EXPECT_EQ(tracks[i]->languageCode(), QString::fromUtf8(expected[i].code));
        // Id() is 0 for every track here, while sourceId() follows the track's position in the
        // file: 0, 1 and 2.
        EXPECT_EQ(tracks[i]->Id(), 0u);
        EXPECT_EQ(tracks[i]->sourceId(), quint32(i));

        const QVariantMap result = results[i].toMap();
        EXPECT_EQ(result.value(keys::kFileName).toString(), QStringLiteral("Embedded"));
        EXPECT_EQ(result.value(keys::kEncodingUsed).toLongLong(), 4);
        EXPECT_EQ(result.value(keys::kLanguageTwoCharCode).toString(), QString::fromUtf8(expected[i].code));
        const QList<SubtitleItem> items = cuesOf(results[i]);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].begin_time, expected[i].begin);
        EXPECT_EQ(items[0].end_time, expected[i].end);
        // line() ends every text line with a line feed. The SRT's "Hi\r\nthere\r\n" therefore
        // comes out as "Hi\nthere\n".
        EXPECT_EQ(items[0].line(), QString::fromUtf8(expected[i].text));
    }
    // One frame per track, so three frames in all, and none of them counted as broken.
    EXPECT_EQ(op->frameCounts().frames, 3);
    EXPECT_EQ(op->frameCounts().broken, 0);
}

TEST_F(MatroskaParser, WebVttInWebMFromFfmpeg)
{
    const QString vtt = write("d.vtt", "WEBVTT\n\n00:00:04.000 --> 00:00:05.250\nWeb\ntext\n\n");
    const QString webm = dir.filePath("d.webm");
    // ffmpeg turns the WebVTT file into a WebM track. The track is listed under its raw codec ID
    // string rather than a readable name.
    ASSERT_TRUE(test::makeMedia({"-i", vtt, "-c:s", "webvtt", webm}));
    auto op = MatroskaParserOperation::initWithDelegate(nullptr, webm);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->tracksArray().value(0)->format(), QStringLiteral("S_TEXT/WEBVTT"));
    op->main();
    const QVariantList results = op->results();
    ASSERT_EQ(results.size(), 1);
    const QList<SubtitleItem> items = cuesOf(results[0]);
    ASSERT_EQ(items.size(), 1);
    // The description prints the stored milliseconds followed by "s". The VTT time 00:00:04.000 is
    // held as 4000, and 00:00:05.250 as 5250.
    EXPECT_EQ(items[0].description(), QStringLiteral("\"Web\ntext\", from 4000 s to 5250 s"));
}

TEST_F(MatroskaParser, CompressedTracksAreInflated)
{
    const QString srt = write("a.srt", kSrt);
    const QString zlib = mkvmerge("zlib.mkv", {"--compression", "0:zlib", srt});
    // mkvmerge's JSON identification reports the compression algorithm. Matroska numbers zlib as
    // 0, so this checks that the fixture really is compressed before its result is trusted.
    ASSERT_TRUE(test::runTool("mkvmerge", {"-J", zlib}).out.contains("\"content_encoding_algorithms\": \"0\""))
        << "the fixture is not zlib-compressed";
    // Header stripping: the bytes every frame begins with are stored once in the track header.
    const QString stripped = write("stripped.mkv", test::mkv::file({{"S_TEXT/UTF8", {}, {}, {}, "Hi\r\nth"}},
                                                                  {{1, 1500, 1750, "ere\r\n"}}));

    // Both files must give the same cue as kSrt. In the stripped file, the header "Hi\r\nth" is
    // put back before the frame "ere\r\n", giving "Hi\r\nthere\r\n". The frame starts at 1500 with
    // duration 1750, so it ends at 3250.
    for (const QString& path : {zlib, stripped}) {
        SCOPED_TRACE(path.toStdString());
        const QVariantList results = read(path);
        ASSERT_EQ(results.size(), 1);
        const QList<SubtitleItem> items = cuesOf(results[0]);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].begin_time, 1500u);
        EXPECT_EQ(items[0].end_time, 3250u);
        EXPECT_EQ(items[0].line(), QStringLiteral("Hi\nthere\n"));
    }
}

// Frames are written as track, start, duration and data. "B" runs from 5000 to 5000+1000, and "A"
// from 1000 to 1000+9000. A zero duration makes the end equal the start, and the empty frame is
// dropped, so three cues remain in stored order.
TEST_F(MatroskaParser, CuesKeepTheFrameOrderAndTheirOverlaps)
{
    // Sorting and clipping are the receiver's business; the reader hands the frames over as stored.
    const QString path = write("order.mkv", test::mkv::file({{"S_TEXT/UTF8"}}, {{1, 5000, 1000, "B"},
                                                                                {1, 1000, 9000, "A"},
                                                                                {1, 2000, 0, "no duration"},
                                                                                {1, 3000, 10, ""}}));
    const QVariantList results = read(path);
    ASSERT_EQ(results.size(), 1);
    const QList<SubtitleItem> items = cuesOf(results[0]);
    ASSERT_EQ(items.size(), 3); // the empty frame gives no cue
    EXPECT_EQ(items[0].description(), QStringLiteral("\"B\", from 5000 s to 6000 s"));
    EXPECT_EQ(items[1].description(), QStringLiteral("\"A\", from 1000 s to 10000 s"));
    EXPECT_EQ(items[2].description(), QStringLiteral("\"no duration\", from 2000 s to 2000 s"));
}

TEST_F(MatroskaParser, FortyTracksAreAllReadInOnePass)
{
    // Past 32 tracks a 32-bit track mask can no longer single a track out.
    QStringList args;
    for (int i = 0; i < 40; ++i) {
        // "%1" appears twice and both are filled by the first arg(), zero-padded to two digits.
        // For i=0 the cue runs from 00:00:01,000 to 00:00:01,900; for i=39 it runs from
        // 00:00:40,000 to 00:00:40,900.
        const QByteArray srt = QStringLiteral("1\n00:00:%1,000 --> 00:00:%1,900\nTrack %2\n\n")
                                   .arg(i + 1, 2, 10, QLatin1Char('0'))
                                   .arg(i)
                                   .toUtf8();
        args << write(QStringLiteral("t%1.srt").arg(i), srt);
    }
    const QString path = mkvmerge("forty.mkv", args);

    auto op = MatroskaParserOperation::initWithDelegate(nullptr, path);
    ASSERT_TRUE(op);
    ASSERT_EQ(op->tracksArray().size(), 40);
    QList<double> progress;
    // Records every progress share reported during main(), so the sequence can be checked
    // afterwards.
    op->setProgressHandler([&](double share) { progress.append(share); });
    op->main();
    const QVariantList results = op->results();
    ASSERT_EQ(results.size(), 40);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(op->tracksArray()[i]->sourceId(), quint32(i));
        const QList<SubtitleItem> items = cuesOf(results[i]);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].line(), QStringLiteral("Track %1\n").arg(i));
        EXPECT_EQ(items[0].begin_time, quint32(i + 1) * 1000);
    }

    ASSERT_FALSE(progress.isEmpty());
    // Reports are bounded at 101 even with 40 tracks. They must never go backwards and must end at
    // exactly 1.0.
    EXPECT_LE(progress.size(), 101);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
}

// A file that is not Matroska logs the "not a matroska file" message. A real Matroska file without
// any subtitle track also fails to open, but without that message.
TEST_F(MatroskaParser, FilesWithoutTextSubtitles)
{
    const QString movie = dir.filePath("av.mkv");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, true, QStringLiteral("160x120")));
    const QString mp4 = dir.filePath("av.mp4");
    ASSERT_TRUE(test::makeClip(mp4, 1.0, true, false, QStringLiteral("160x120")));
    const QString srt = write("plain.srt", kSrt);
    // A zero-byte file, and below it a directory named like a Matroska file. Neither may be taken
    // for one.
    const QString empty = write("empty.mkv", {});
    QDir(dir.path()).mkdir("folder.mkv");

    struct Case {
        const char* name;
        QString path;
        bool matroska;
    } cases[] = {{"video and audio only", movie, true}, {"MP4", mp4, false}, {"SRT", srt, false},
                 {"empty", empty, false},             {"folder", dir.filePath("folder.mkv"), false},
                 {"missing", dir.filePath("gone.mkv"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures the log lines written while this case runs, so the message can be looked for.
        test::MessageLog log;
        EXPECT_FALSE(MatroskaParserOperation::initWithDelegate(nullptr, c.path));
        EXPECT_EQ(log.lines().contains(
                      QStringLiteral("other: The movie could not be opened. The file is not a matroska file.")),
                  !c.matroska)
            << log.lines().join(u'\n').toStdString();
    }

    // Picture subtitles are listed but give no cues; a file of nothing else delivers nothing.
    const QString pictures = write("pictures.mkv", test::mkv::file({{"S_VOBSUB", "size: 720x480\n"}, {"S_HDMV/PGS"}},
                                                                   {{1, 1000, 1000, QByteArray("\0\x08\0\0", 4)},
                                                                    {2, 1000, 1000, "PGS data"}}));
    // VobSub and PGS tracks are listed, and both frames are read, yet no result is made and the
    // delegate is never called. processEvents() lets any queued delivery run before the call count
    // is checked.
    RecordingDelegate delegate;
    auto op = MatroskaParserOperation::initWithDelegate(&delegate, pictures);
    ASSERT_TRUE(op);
    ASSERT_EQ(op->tracksArray().size(), 2);
    EXPECT_EQ(op->tracksArray()[0]->format(), QStringLiteral("VobSub"));
    EXPECT_EQ(op->tracksArray()[1]->format(), QStringLiteral("S_HDMV/PGS"));
    op->main();
    QCoreApplication::processEvents();
    EXPECT_TRUE(op->results().isEmpty());
    EXPECT_EQ(op->frameCounts().frames, 2);
    EXPECT_EQ(delegate.calls, 0);
}

// The listed format passes through libavformat's codec numbers. That is why "D_WEBVTT/SUBTITLES"
// shows as "S_TEXT/WEBVTT" and an ID it does not know shows as "Unknown".
TEST_F(MatroskaParser, CodecIDsAndTheirReadableNames)
{
    // What the tracks of each codec ID are listed as, through libavformat's codec numbers.
    struct Listed {
        test::mkv::Track track;
        const char* format;
    } listed[] = {
        {{"S_TEXT/UTF8"}, "Plain Text"},
        {{"S_TEXT/ASS", kAssHeader}, "ASS"},
        {{"S_TEXT/SSA", kSsaHeader}, "SSA"},
        {{"S_VOBSUB", "size: 720x480\n"}, "VobSub"},
        {{"S_HDMV/PGS"}, "S_HDMV/PGS"},
        {{"S_DVBSUB", QByteArray("\0\x01\0\x02\x00", 5)}, "S_DVBSUB"},
        {{"D_WEBVTT/SUBTITLES"}, "S_TEXT/WEBVTT"},
        {{"S_TEXT/ASCII"}, "S_TEXT/ASCII"},
        {{"S_HDMV/TEXTST"}, "S_HDMV/TEXTST"},
        {{"S_MADE/UP"}, "Unknown"},
    };
    QList<test::mkv::Track> tracks;
    for (const Listed& l : listed)
        tracks.append(l.track);
    // A single frame on the first track is enough for the file; the other tracks stay empty.
    auto op = MatroskaParserOperation::initWithDelegate(nullptr, write("codecs.mkv", test::mkv::file(tracks, {{1, 0, 100, "x"}})));
    ASSERT_TRUE(op);
    ASSERT_EQ(op->tracksArray().size(), qsizetype(std::size(listed)));
    for (size_t i = 0; i < std::size(listed); ++i)
        EXPECT_EQ(op->tracksArray()[qsizetype(i)]->format(), QString::fromUtf8(listed[i].format)) << i;

    // The name table itself: a known ID, a case that differs (IDs are matched exactly), an unknown ID
    // passed through, and no ID at all.
    const struct {
        const char* id;
        const char* name;
    } names[] = {{"V_MPEG4/ISO/AVC", "H.264"}, {"s_vobsub", "s_vobsub"}, {"S_HDMV/PGS", "S_HDMV/PGS"},
                 {"", "Unknown"}};
    // IDs are matched exactly, so the lower-case "s_vobsub" is passed through unchanged. An empty
    // ID gives "Unknown".
    for (const auto& n : names)
        EXPECT_EQ(MatroskaParserOperation::matroskaCodecIDToHumanReadableName(QString::fromUtf8(n.id)),
                  QString::fromUtf8(n.name))
            << n.id;
}

TEST_F(MatroskaParser, StripSSALine)
{
    const struct {
        const char* line;
        const char* text;
    } cases[] = {
        {"3,0,Default,,0,0,0,,{\\i1}Hello{\\i0}\\Nworld", "<i>Hello</i>\nworld"},
        {"0,0,Default,,0,0,0,,{\\b1}B{\\b0} {\\u1}U{\\u0}\\nx", "<b>B</b> <u>U</u>\nx"},
        {"0,0,Default,,0,0,0,,{\\pos(10,20)\\fs20}Moved, with a comma", "Moved, with a comma"},
        {"0,0,Default,,0,0,0,,{\\i1\\b1}both", "<i>both"}, // the first override of a block names its tag
        {"0,0,Default,,0,0,0,,{\\b700}heavy{}", "heavy"},
        {"0,0,Default,,0,0,0,,a{\\i}b{\\i2}c", "abc"},
        {"0,0,Default,,0,0,0,,", ""},
        {"0,0,Default,,0,0,0", ""}, // fewer than eight fields before the text
        // A stray "}" before any "{", and a "{" never closed, stay as text; the blocks after them still go.
        {"0,0,Default,,0,0,0,,a}b{\\i1}c", "a}b<i>c"},
        {"0,0,Default,,0,0,0,,}}{\\i0}", "}}</i>"},
        {"0,0,Default,,0,0,0,,open {\\i1 never closed", "open {\\i1 never closed"},
        {"0,0,Default,,0,0,0,,{\\i1}x{", "<i>x{"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatroskaParserOperation::stripSSALine(QString::fromUtf8(c.line)), QString::fromUtf8(c.text))
            << c.line;

    // The same through a file: the stray brace neither ends the run nor loses the other frames.
    const QByteArray header(kAssHeader);
    // Two frames in one ASS track. The stray "}" in the first must not stop the second from being
    // read.
    const QString path = write("stray.mkv", test::mkv::file({{"S_TEXT/ASS", header}},
                                                            {{1, 0, 500, "0,0,Default,,0,0,0,,a}b{\\i1}c"},
                                                             {1, 1000, 500, "1,0,Default,,0,0,0,,next"}}));
    const QVariantList results = read(path);
    ASSERT_EQ(results.size(), 1);
    const QList<SubtitleItem> items = cuesOf(results[0]);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].line(), QStringLiteral("a}b<i>c\n"));
    EXPECT_EQ(items[1].line(), QStringLiteral("next\n"));
}

TEST_F(MatroskaParser, DamagedFilesKeepTheCuesBeforeTheDamage)
{
    // The two cues that every damaged case must still deliver, in this order.
    const QList<test::mkv::Frame> good{{1, 1000, 500, "one"}, {1, 2000, 500, "two"}};
    test::mkv::Frame pastTheEnd{1, 3000, 500, "three"};
    // The block claims 2^30, that is 1073741824, more bytes than it holds, reaching far past the
    // end of the file.
    pastTheEnd.claimedExtra = 1u << 30;
    // One byte over the limit. This frame must be counted as oversized and skipped, while the good
    // frame after it is still read.
    test::mkv::Frame oversized{1, 3000, 500, QByteArray(MatroskaParserOperation::kMaximumFrameSize + 1, 'x')};

    QStringList srtLines;
    // Cue i gets number and second i+1. For i=2 that is "3\n00:00:03,000 --> 00:00:03,500\nthree
    // is long…". Joining with "\n" leaves the blank line between cues.
    for (int i = 0; i < 3; ++i)
        srtLines << QStringLiteral("%1\n00:00:0%2,000 --> 00:00:0%2,500\n%3\n").arg(i + 1).arg(i + 1).arg(
                        QStringList{"one", "two", "three is long enough to be cut in the middle"}[i]);
    const QString merged = mkvmerge("merged.mkv", {write("three.srt", srtLines.join(u'\n').toUtf8())});
    QByteArray cut = test::fileBytes(merged);
    const qsizetype third = cut.lastIndexOf("three is long");
    ASSERT_GT(third, 0);
    // Keeps ten bytes of the text, "three is l", so the file ends inside the last frame.
    cut.truncate(third + 10);

    const struct {
        const char* name;
        QByteArray bytes;
        qint64 oversized;
    } cases[] = {
        {"block size past the end of the file", test::mkv::file({{"S_TEXT/UTF8"}}, good + QList{pastTheEnd}), 0},
        {"oversized frame", test::mkv::file({{"S_TEXT/UTF8"}}, QList{good[0], oversized, good[1]}), 1},
        {"mkvmerge file cut inside its last frame", cut, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = MatroskaParserOperation::initWithDelegate(nullptr, write("damaged.mkv", c.bytes));
        ASSERT_TRUE(op);
        op->main();
        ASSERT_EQ(op->results().size(), 1);
        const QList<SubtitleItem> items = cuesOf(op->results()[0]);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].line(), QStringLiteral("one\n"));
        EXPECT_EQ(items[1].line(), QStringLiteral("two\n"));
        // Only the oversized case counts a frame, which is 1; the other two count 0.
        EXPECT_EQ(op->frameCounts().oversized, c.oversized);
    }

    // Seeded damage anywhere in a file: no crash, no hang, whatever comes out.
    const QByteArray whole = test::fileBytes(merged);
    // A fixed seed makes each damaged file the same on every run, so a crash can be reproduced.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes = whole;
        for (int flips = 0; flips < 4; ++flips)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        if (auto op = MatroskaParserOperation::initWithDelegate(nullptr, write("flipped.mkv", bytes)))
            op->main();
    }
}

TEST_F(MatroskaParser, ResultsArriveOnTheMainThreadUnlessTheReceiverWentAway)
{
    // addTo() queues the operation. Resetting the pointer right after shows that the queue holds
    // its own reference until the run is over.
    const QString path = mkvmerge("one.mkv", {write("a.srt", kSrt)});
    RecordingDelegate delegate;
    auto op = MatroskaParserOperation::initWithDelegate(&delegate, path);
    ASSERT_TRUE(op);
    op->addTo();
    op.reset(); // the queue keeps it alive
    // Fails the test if the delegate is never called. The delegate must then have been called
    // exactly once, on the main thread.
    ASSERT_TRUE(test::waitUntil([&] { return delegate.calls > 0; }));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(delegate.onMainThread);
    ASSERT_EQ(delegate.received.size(), 1);
    EXPECT_EQ(cuesOf(delegate.received[0]).size(), 1);

    RecordingDelegate forgotten;
    auto guard = std::make_unique<QObject>();
    // The third argument is a guard object. Deleting it before the queued delivery runs must leave
    // the delegate uncalled, while the results stay on the operation.
    auto guarded = MatroskaParserOperation::initWithDelegate(&forgotten, path, guard.get());
    ASSERT_TRUE(guarded);
    guarded->main(); // queues the delivery on the main thread
    guard.reset();
    // The event loop is run twice, so that a delivery posted from the first pass would also get
    // its chance to run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(guarded->results().size(), 1);
    EXPECT_EQ(forgotten.calls, 0);
}

TEST_F(MatroskaParser, CancelStopsReadingAndKeepsTheResultsAlreadyMade)
{
    const QString path = mkvmerge("three.mkv", {write("a.srt", kSrt), write("b.srt", kSrt), write("c.srt", kSrt)});

    // Cancelled between two results: the first is delivered, no more are made.
    RecordingDelegate delegate;
    auto op = MatroskaParserOperation::initWithDelegate(&delegate, path);
    ASSERT_TRUE(op);
    // The result handler runs once per finished result. Cancelling on the first one leaves one
    // result and one delivery out of three tracks.
    op->setResultHandler([&](const QVariantMap&) { op->cancel(); });
    op->main();
    QCoreApplication::processEvents();
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(op->results().size(), 1);
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(delegate.received.size(), 1);

    // Cancelled while reading: no frame after the cancel is read, no result is made, nothing is delivered.
    RecordingDelegate reading;
    auto early = MatroskaParserOperation::initWithDelegate(&reading, path);
    ASSERT_TRUE(early);
    QList<double> progress;
    // Cancelling at the first progress report stops after one frame. No result is made and the
    // delegate is never called.
    early->setProgressHandler([&](double share) {
        progress.append(share);
        early->cancel();
    });
    early->main();
    QCoreApplication::processEvents();
    EXPECT_EQ(early->frameCounts().frames, 1);
    EXPECT_EQ(progress.size(), 1);
    EXPECT_TRUE(early->results().isEmpty());
    EXPECT_EQ(reading.calls, 0);

    // Cancelled before the run: nothing is read.
    auto before = MatroskaParserOperation::initWithDelegate(nullptr, path);
    ASSERT_TRUE(before);
    // Cancelling before main() means not a single frame is read.
    before->cancel();
    before->main();
    EXPECT_EQ(before->frameCounts().frames, 0);
    EXPECT_TRUE(before->results().isEmpty());
}
