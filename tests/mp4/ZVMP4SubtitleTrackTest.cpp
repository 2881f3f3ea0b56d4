#include "mp4/ZVMP4File.h"
#include "mp4/ZVMP4SubtitleTrack.h"

#include "Mp4TestSupport.h"

#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::test;

TEST(ZVMP4SubtitleTrack, StyleTagsBecomeRunsOverTheTextWithoutTags)
{
    using R = StyleRun;
    const struct {
        const char* in;
        const char* text;
        std::vector<StyleRun> runs;
    } cases[] = {
        {"<i>Hello</i>\n", "Hello\n", {R{0, 5, 2}}},
        {"<b>Hi</b> <i>there</i>\n", "Hi there\n", {R{0, 2, 1}, R{3, 8, 2}}},
        {"<u>Hi\n", "Hi\n", {R{0, 2, 4}}},
        {"plain text\n", "plain text\n", {}},
        {"<b><i>Hi</i></b>\n", "Hi\n", {R{0, 2, 3}}},
        {"<b>a<i>b</i>c</b>\n", "abc\n", {R{0, 1, 1}, R{1, 2, 3}, R{2, 3, 1}}},
        {"<i></i>x\n", "x\n", {}},
        {"</i>x\n", "x\n", {}},
        // a ">" before the first tag no longer stops the scan (the tags used to stay in the text)
        {"a > b <i>c</i>\n", "a > b c\n", {R{6, 7, 2}}},
        {"a < b\n", "a < b\n", {}},
        {"<font color=\"#ff0000\">red</font>\n", "red\n", {}},
        {"<I>Upper</I>\n", "Upper\n", {R{0, 5, 2}}},
        // positions count UTF-16 units: the emoji takes two
        {"\xc3\xa9<b>\xf0\x9f\x98\x80</b>!\n", "\xc3\xa9\xf0\x9f\x98\x80!\n", {R{1, 3, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const StyledText s = parseStyleTags(QString::fromUtf8(c.in));
        EXPECT_EQ(s.text, QString::fromUtf8(c.text));
        EXPECT_EQ(s.runs, c.runs);
    }
}

TEST(ZVMP4SubtitleTrack, SampleBytesCarryLengthTextAndStyleBoxWithTrackFontSize)
{
    const QByteArray sample = tx3gSample(QStringLiteral("<i>Hello</i>\n"), 18);
    const QByteArray expected = QByteArray::fromHex("0006") + "Hello\n" + QByteArray::fromHex("00000016") + "styl"
        + QByteArray::fromHex("0001" "0000" "0005" "0001" "02" "12" "ffffffff");
    EXPECT_EQ(sample.toHex(), expected.toHex());
    EXPECT_EQ(tx3gSample(QStringLiteral("x\n"), 18), QByteArray::fromHex("0002") + "x\n");
    // no fixed-size buffer: a long cue keeps all of its text
    const QString longCue = QString(5000, u'a') + u'\n';
    EXPECT_EQ(tx3gSample(longCue, 18).size(), 2 + 5001);
}

namespace {

// Writes one subtitle track made from `cues` into a copy of `fixture` and returns the subtitle packets.
std::vector<Packet> muxedPackets(const QString& fixture, const QString& out, const std::vector<Cue>& cues, qint32 offset = 0)
{
    QFile::remove(out);
    QFile::copy(fixture, out);
    auto file = ZVMP4File::initWithFile(out);
    EXPECT_NE(file, nullptr);
    if (!file)
        return {};
    file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict(cues), offset, 36, "English"));
    Error e;
    EXPECT_TRUE(file->updateMP4File(&e)) << e.message.toStdString();
    EXPECT_EQ(decodeErrors(out), QByteArray());
    auto list = packets(out, "s");
    // ffmpeg stretches the last packet to the end of the movie; the closing sample is checked by size.
    if (!list.empty())
        list.back().durationMs = 0;
    return list;
}

} // namespace

TEST(ZVMP4SubtitleTrack, CuesBecomeSamplesWithGapsCutsAndOffsetsAsFfprobeSeesThem)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("video.mp4");
    ASSERT_TRUE(makeClip(video, 10.0, true, false, "160x120", "5"));
    const QString audio = dir.filePath("audio.mp4");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=45", "-c:a", "aac", audio}));
    const QString out = dir.filePath("out.mp4");

    using P = Packet;
    const struct {
        const char* name;
        const QString* fixture;
        std::vector<Cue> cues;
        qint32 offset;
        std::vector<Packet> expected;
    } cases[] = {
        {"gaps", &video, {{"A\n", 1000, 2000}, {"B\n", 3000, 4000}}, 0,
         {P{0, 1000, 2}, P{1000, 1000, 3}, P{2000, 1000, 2}, P{3000, 1000, 3}, P{4000, 0, 2}}},
        {"overlap cut at next cue", &video, {{"A\n", 0, 3000}, {"B\n", 2000, 4000}}, 0,
         {P{0, 2000, 3}, P{2000, 2000, 3}, P{4000, 0, 2}}},
        {"past the end", &video, {{"A\n", 9000, 12000}, {"B\n", 11000, 13000}}, 0, {P{0, 9000, 2}, P{9000, 0, 3}}},
        {"same begin", &video, {{"A\n", 1000, 2000}, {"B\n", 1000, 1500}}, 0,
         {P{0, 1000, 2}, P{1000, 500, 3}, P{1500, 0, 2}}},
        {"end before begin is dropped", &video, {{"bad\n", 5000, 1000}, {"B\n", 6000, 7000}}, 0,
         {P{0, 6000, 2}, P{6000, 1000, 3}, P{7000, 0, 2}}},
        {"no video: cut where the sound ends", &audio, {{"A\n", 44000, 50000}, {"B\n", 70000, 71000}}, 0,
         {P{0, 44000, 2}, P{44000, 0, 3}}},
        {"delayed", &video, {{"A\n", 0, 1000}}, 2000, {P{2000, 1000, 3}, P{3000, 0, 2}}},
        {"delayed beyond 16 bits", &audio, {{"A\n", 0, 1000}}, 40000, {P{40000, 1000, 3}, P{41000, 0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(muxedPackets(*c.fixture, out, c.cues, c.offset), c.expected);
    }
    // An earlier start skips the first two seconds of the track: the cue at 1 s shows from the start.
    muxedPackets(video, out, {{"A\n", 1000, 4000}}, -2000);
    EXPECT_TRUE(srtOf(out).startsWith("1\n00:00:00,000 --> ")) << srtOf(out).toStdString();
    // ...so the track runs two seconds further in its own time: a cue there shows at the movie's end.
    muxedPackets(video, out, {{"A\n", 1000, 4000}, {"Z\n", 11000, 11500}}, -2000);
    const std::vector<Packet> media = packets(out, "s", {"-ignore_editlist", "1"});
    EXPECT_NE(std::find(media.begin(), media.end(), Packet{11000, 500, 3}), media.end());
}

TEST(ZVMP4SubtitleTrack, SampleTextsEndWithoutTheLineFeedThatClosesEveryCue)
{
    // Cues as the import stores them, each closed by a line feed: a player shows the sample text as it
    // is, so a line feed kept in the sample becomes an empty line under the text.
    QTemporaryDir dir;
    const QString video = dir.filePath("video.mp4");
    ASSERT_TRUE(makeClip(video, 10.0, true, false, "160x120", "5"));
    const QString out = dir.filePath("out.mp4");
    muxedPackets(video, out, {{"Hi\n", 1000, 2000}, {"One\nTwo\n", 3000, 4000}, {"<i>Bye</i>\n\n", 5000, 6000}});
    // ffmpeg writes a break inside a cue as CR LF.
    EXPECT_EQ(srtOf(out).remove(u'\r'), QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHi\n\n"
                                                       "2\n00:00:03,000 --> 00:00:04,000\nOne\nTwo\n\n"
                                                       "3\n00:00:05,000 --> 00:00:06,000\n<i>Bye</i>\n\n"));
}

TEST(ZVMP4SubtitleTrack, BandSitsAtTheBottomOfThePicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("band.mp4");
    ASSERT_TRUE(makeClip(path, 1.0, true, false, "320x240", "5", {"-aspect", "16:9"}));
    auto file = ZVMP4File::initWithFile(path);
    ASSERT_NE(file, nullptr);
    auto track = ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"x\n", 0, 500}}), 0, 36, {});
    file->addTrack(track);
    ASSERT_TRUE(file->updateMP4File());
    EXPECT_TRUE(track->muxed());
    EXPECT_NE(track->Id(), 0u);
    EXPECT_EQ(track->language(), "English");
    EXPECT_FLOAT_EQ(track->trackWidth, 426.0f); // display width of 320 pixels at 4:3 sample aspect
    EXPECT_FLOAT_EQ(track->trackHeight, 36.0f);
    EXPECT_EQ(track->offsetY, 240u - 36u);
    const QJsonObject sub = probe(path)["streams"].toArray()[1].toObject();
    EXPECT_EQ(sub["codec_name"].toString(), "mov_text");
    EXPECT_EQ(sub["tags"].toObject()["language"].toString(), "eng");
    EXPECT_EQ(sub["width"].toInt(), 426);
    EXPECT_EQ(sub["height"].toInt(), 36);

    // The default text box (top, left, bottom, right) covers the band, also after a second write of the
    // track, which sets the box again from the track's size.
    auto textBox = [&] {
        auto f = mp4::Mp4File::open(path);
        EXPECT_TRUE(f.ok());
        const mp4::Atom* stsd = nullptr;
        for (const mp4::Atom& t : (*f)->moov().children) // the subtitle track comes after the picture
            if (t.type == mp4::fourcc("trak"))
                stsd = t.find(u"mdia/minf/stbl/stsd");
        std::vector<quint64> box;
        if (stsd && !stsd->children.empty())
            for (qsizetype at : {18, 20, 22, 24})
                box.push_back(mp4::readBE(stsd->children.front().data, at, 2));
        return box;
    };
    EXPECT_EQ(textBox(), (std::vector<quint64>{0, 0, 36, 426}));
    ASSERT_TRUE(file->updateMP4File());
    EXPECT_EQ(textBox(), (std::vector<quint64>{0, 0, 36, 426}));
}
