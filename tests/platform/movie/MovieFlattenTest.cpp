// Flattening writes a self-contained QuickTime movie with the edits; outside readers judge the result.

#include "platform/movie/Movie.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Each sample is a two-byte big-endian length followed by the UTF-8 bytes. "Hello" gives 00 05
// plus five bytes, seven in all, and an empty string gives just the two zero bytes. These are the
// sizes the packet listing expects below.
QByteArray textSample(const QByteArray& utf8)
{
    QByteArray s(2, '\0');
    s[0] = char((utf8.size() >> 8) & 0xFF);
    s[1] = char(utf8.size() & 0xFF);
    return s + utf8;
}

} // namespace

TEST(MovieFlatten, EditsReachTheWrittenMovie)
{
    QTemporaryDir dir;
    const QString src = dir.path() + "/src.mp4";
    // Three inputs are mapped in order: the picture, then one sine tone, then the 880 Hz tone.
    // That makes track 3 the second sound track, which is removed below.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=3", "-f", "lavfi", "-i",
                           "sine=duration=3", "-f", "lavfi", "-i", "sine=frequency=880:duration=3", "-map", "0",
                           "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac", "-metadata", "title=Source",
                           src}));
    Error err;
    auto m = Movie::movieWithFile(src, &err);
    ASSERT_TRUE(m) << err.toString().toStdString();
    ASSERT_EQ(m->tracks().size(), 3u);
    // Dropping track 3 leaves picture and one sound track. The readers below then find the added
    // text track under ID 3 and the chapter track under ID 4.
    ASSERT_TRUE(m->removeTrack(3));

    AddedTextTrack t;
    t.sampleDescription = QByteArray::fromHex("000000000000000001ff000000ff0000000000001b01400001000000010012ffffffff"
                                              "00000012667461620001000105417269616c");
    // The durations come back from ffprobe as 1.0, 1.0, 0.5 and 0.5 seconds. The empty samples are
    // the gaps, so "Hello" shows from 1.0 to 2.0 and "Wörld" from 2.5 to 3.0. "Wörld" is 8 bytes
    // because ö takes two bytes in UTF-8.
    t.samples = {{1000, textSample({})}, {1000, textSample("Hello")}, {500, textSample({})},
                 {500, textSample("Wörld")}};
    t.language = "fra";
    t.quickTimeLanguage = 1;
    t.dimensions = QSizeF(320, 27);
    t.layer = -1;
    // The vertical translation is in 16.16 fixed point: (180 − 27) × 65536 moves the 27-pixel-high
    // text box down 153 pixels to the bottom edge of the 180-pixel picture.
    t.matrixTy = (180 - 27) * 65536;
    const int id = m->addTextTrack(t, &err);
    ASSERT_GT(id, 0) << err.toString().toStdString();
    // Chapter times use timescale 600, so 900/600 puts "Middle" at 1.5 s, as ffprobe and mediainfo
    // report.
    m->setChapters({{"Start", MovieTime{0, 600}}, {"Middle", MovieTime{900, 600}}});
    // Track 2 is the remaining sound track. Switching it off shows up as disposition default 0 in
    // ffprobe and as enabled false on reading back.
    ASSERT_TRUE(m->setTrackEnabled(2, false));
    // 1500/1000 is 1.5 s, which the read-back poster time must match.
    m->setPosterTime(MovieTime{1500, 1000});

    const QString out = dir.path() + "/out.mov";
    // Starting at −1 makes the check after writing fail if the callback is never called. Returning
    // true lets the write go on, and the last report must be exactly 1.0.
    double lastProgress = -1;
    ASSERT_TRUE(m->flattenToFile(out, &err, [&](double p) {
        lastProgress = p;
        return true;
    })) << err.toString().toStdString();
    EXPECT_EQ(lastProgress, 1.0);

    // ffprobe: picture, one sound track, the subtitles and the chapter text track; four text samples,
    // the two cues with their times, and the new chapter list.
    const QJsonObject info = probe(out, {"-show_chapters", "-count_packets"});
    const QJsonArray streams = info["streams"].toArray();
    ASSERT_EQ(streams.size(), 4);
    EXPECT_EQ(streams[0].toObject()["codec_type"].toString(), "video");
    EXPECT_EQ(streams[1].toObject()["codec_type"].toString(), "audio");
    EXPECT_EQ(streams[1].toObject()["disposition"].toObject()["default"].toInt(), 0); // switched off
    const QJsonObject sub = streams[2].toObject();
    EXPECT_EQ(sub["codec_name"].toString(), "mov_text");
    EXPECT_EQ(sub["codec_tag_string"].toString(), "tx3g");
    // ffprobe's JSON gives the packet count as a string.
    EXPECT_EQ(sub["nb_read_packets"].toString(), "4");
    EXPECT_EQ(sub["tags"].toObject()["language"].toString(), "fra");
    EXPECT_EQ(info["format"].toObject()["tags"].toObject()["title"].toString(), "Source");
    const QJsonArray chapters = info["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "Start");
    EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "Middle");
    EXPECT_EQ(chapters[1].toObject()["start_time"].toString(), "1.500000");

    // Stream 2 is the subtitle track. csv=p=0 drops the section name, so each line reads
    // pts,duration,size.
    const ToolResult packets = runTool("ffprobe", {"-v", "error", "-select_streams", "2", "-show_entries",
                                                   "packet=pts_time,duration_time,size", "-of", "csv=p=0", out});
    EXPECT_EQ(packets.out.trimmed(),
              QByteArray("0.000000,1.000000,2\n1.000000,1.000000,7\n2.000000,0.500000,2\n2.500000,0.500000,8"));

    // mediainfo sees a timed-text subtitle track in French and the chapter menu.
    const QString mi = QString::fromUtf8(runTool("mediainfo", {out}).out);
    // The text track keeps ID 3, the number the removed sound track had.
    EXPECT_TRUE(mi.contains(QRegularExpression("Text\\s*\\nID\\s*:\\s*3"))) << mi.toStdString();
    EXPECT_TRUE(mi.contains(QRegularExpression("Format\\s*:\\s*Timed Text")));
    EXPECT_TRUE(mi.contains(QRegularExpression("Language\\s*:\\s*French")));
    EXPECT_TRUE(mi.contains(QRegularExpression("00:00:01\\.500\\s*:\\s*Middle")));

    // Our own reader: the track header fields that the writer patched.
    auto back = Movie::movieWithFile(out, &err);
    ASSERT_TRUE(back) << err.toString().toStdString();
    const MovieTrack* text = back->trackWithID(3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->mediaType, kMediaTypeSubtitle);
    EXPECT_EQ(text->dataFormat, osType("tx3g"));
    EXPECT_EQ(text->layer, -1);
    EXPECT_EQ(text->matrixTy, (180 - 27) * 65536);
    EXPECT_EQ(text->macLanguageCode, 1);
    EXPECT_EQ(text->dimensions, QSizeF(320, 27));
    EXPECT_TRUE(text->enabled);
    EXPECT_FALSE(back->trackWithID(2)->enabled);
    // The chapters set earlier come back as their own track, ID 4, marked as a chapter track.
    EXPECT_TRUE(back->trackWithID(4)->isChapterTrack);
    EXPECT_EQ(back->chapters().size(), 2u);
    EXPECT_NEAR(back->posterTime().seconds(), 1.5, 0.001);
}

// A picture shot with the camera on its side carries a display matrix; the written movie must keep it or
// the picture lies on its side.
TEST(MovieFlatten, TurnedPictureKeepsItsDisplayMatrix)
{
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain.mp4";
    const QString turned = dir.path() + "/turned.mp4";
    // The clip is half a second of picture only at 160x90.
    ASSERT_TRUE(makeClip(plain, 0.5, true, false, "160x90"));
    // Copying the streams with a rotate tag gives the picture a display matrix without
    // re-encoding.
    ASSERT_TRUE(makeMedia({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    auto rotation = [](const QString& path) {
        return runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream_side_data=rotation",
                                   "-of", "csv=p=0", path})
            .out.trimmed();
    };
    // Checking the source first means a failure at the end points at the writer, not at the made
    // clip.
    ASSERT_EQ(rotation(turned), "90");
    auto m = Movie::movieWithFile(turned);
    ASSERT_TRUE(m);
    const QString out = dir.path() + "/out.mov";
    Error err;
    ASSERT_TRUE(m->flattenToFile(out, &err)) << err.toString().toStdString();
    EXPECT_EQ(rotation(out), "90");
}

// The movie is written under a temporary name readable by its owner alone, then renamed into place: it
// must arrive with the mode the umask gives any new file, or a web server serving the folder cannot read it.
TEST(MovieFlatten, TheWrittenMovieGetsTheModeOfANewFile)
{
    QTemporaryDir dir;
    const QString src = dir.path() + "/src.mov";
    ASSERT_TRUE(makeClip(src, 0.5, true, false));
    auto m = Movie::movieWithFile(src);
    ASSERT_TRUE(m);
    // With umask 027 a new file gets 0666 & ~027 = 0640.
    const mode_t old = ::umask(027);
    const QString out = dir.path() + "/out.mov";
    Error err;
    const bool written = m->flattenToFile(out, &err);
    ::umask(old);
    ASSERT_TRUE(written) << err.toString().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

TEST(MovieFlatten, FailuresLeaveTheTargetAlone)
{
    QTemporaryDir dir;
    const QString src = dir.path() + "/src.mov";
    ASSERT_TRUE(makeClip(src, 0.5, true, false));
    auto m = Movie::movieWithFile(src);
    ASSERT_TRUE(m);
    Error err;
    // Writing over the movie's own source file must be refused with a write-failed error.
    EXPECT_FALSE(m->flattenToFile(src, &err)); // over its own source
    EXPECT_EQ(err.code, MovieErrorWriteFailed);
    EXPECT_FALSE(m->flattenToFile(dir.path() + "/no/such/folder/out.mov", &err));
    EXPECT_EQ(err.code, MovieErrorWriteFailed);

    const QString target = dir.path() + "/keep.mov";
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // A progress callback that returns false cancels the write. The existing target must still
    // hold "old" afterwards.
    EXPECT_FALSE(m->flattenToFile(target, &err, [](double) { return false; }));
    EXPECT_EQ(err.code, MovieErrorCancelled);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    // Only src.mov and keep.mov may remain. Listing hidden files as well means a dot-named
    // temporary file would also be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left
}
