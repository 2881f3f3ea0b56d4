// The movie extras over real files: frame images and their sizes, frame rate and count, format lines,
// subtitle-track clean-up, the nudge of the preview's subtitle track and track languages.

#include "toolkit/movie/MovieExtras.h"
#include "toolkit/movie/MovieSubtitleTrack.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Generates every media file once per suite into one temporary directory that all TEST_F cases
// share. Tests must not change these files on disk, since later tests reopen them.
class MovieExtrasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory pointer is static because SetUpTestSuite is static. Deleting it in
        // TearDownTestSuite removes all the generated files.
        dir = new QTemporaryDir;
        const QString d = dir->path();
        // A one-second 640x360 clip at 25 fps with both picture and sound.
        makeClip(d + "/av.mov", 1.0, true, true, "640x360", "25", {"-c:v", "libx264", "-c:a", "aac"});
        // One second of red then one second of blue at 10 fps. Times under 1 s show red and later
        // times show blue, as the poster-frame test relies on.
        makeMedia({"-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                   "color=c=blue:size=160x120:rate=10:duration=1", "-filter_complex", "[0][1]concat=n=2:v=1:a=0",
                   "-c:v", "mjpeg", d + "/redblue.mov"});
        // 299 frames at 30000/1001 beside ten seconds of uncompressed sound: a movie of 10 s.
        makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30000/1001", "-f", "lavfi", "-i",
                   "sine=sample_rate=48000:duration=10", "-vf", "trim=end_frame=299", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                   d + "/ntsc.mov"});
        // A one-second clip with sound and no picture, used for the no-picture cases.
        makeClip(d + "/sound.mov", 1.0, false, true);
        // Text tracks of several kinds: a subtitle track and a text track in a QuickTime movie, SubRip in
        // Matroska.
        makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=2", "-f", "lavfi", "-i",
                   "sine=duration=2", "-f", "srt", "-i", sourceDir() + "/tests/toolkit/movie/fixtures/two-cues.srt",
                   "-map", "0", "-map", "1", "-map", "2", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac", "-c:s",
                   "mov_text", "-tag:s:0", "tx3g", "-metadata:s:s:0", "language=fra", d + "/text.mov"});
        // A Matroska file with one SubRip track beside the picture, for the non-QuickTime cases of
        // the clean-up table.
        makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=2", "-f", "srt", "-i",
                   sourceDir() + "/tests/toolkit/movie/fixtures/two-cues.srt", "-map", "0", "-map", "1", "-c:v",
                   "mpeg4", "-c:s", "srt", d + "/text.mkv"});
        // Codecs QuickTime has no sample-description code for.
        makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1", "-f", "lavfi", "-i",
                   "sine=duration=1", "-c:v", "libtheora", "-c:a", "libvorbis", d + "/theora.ogv"});
    }
    static void TearDownTestSuite() { delete dir; }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers ASSERT
    // on the returned pointer themselves.
    static MoviePtr open(const char* name)
    {
        Error err;
        auto m = Movie::movieWithFile(dir->path() + "/" + name, &err);
        EXPECT_TRUE(m) << name << ": " << err.toString().toStdString();
        return m;
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* MovieExtrasTest::dir = nullptr;

// Samples only the centre pixel and allows a difference under 40 per channel, leaving room for
// compression and colour-conversion error.
bool isColour(const QImage& img, QColor want)
{
    const QRgb c = img.pixel(img.width() / 2, img.height() / 2);
    return qAbs(qRed(c) - want.red()) < 40 && qAbs(qGreen(c) - want.green()) < 40 && qAbs(qBlue(c) - want.blue()) < 40;
}

} // namespace

// The natural size is scaled by the smaller of the two ratios. For example, 640x360 into 320x320
// uses min(0.5, 0.889) = 0.5 and gives 320x180, and 100x100 into 33x50 gives 33x33.
TEST(FittedFrameSize, KeepsTheAspectInsideTheBound)
{
    struct Case {
        QSizeF natural, bound;
        QSize want;
    };
    const Case cases[] = {
        {{640, 360}, {320, 320}, {320, 180}},
        {{640, 480}, {320, 320}, {320, 240}},
        {{1920, 1080}, {480, 360}, {480, 270}},
        {{100, 100}, {33, 50}, {33, 33}},
        {{0, 0}, {320, 240}, {320, 240}}, // no picture: no division by zero, the bound itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedFrameSize(c.natural, c.bound), c.want) << c.natural.width() << "x" << c.natural.height();
}

TEST_F(MovieExtrasTest, FrameImagesHonourThePosterFrame)
{
    auto m = open("redblue.mov");
    ASSERT_TRUE(m);
    // The 160x120 picture fitted into 80x80 gives 80x60.
    const QImage plain = frameImageAtTime(*m, MovieTime::zero(), {80, 80}, false);
    EXPECT_EQ(plain.size(), QSize(80, 60));
    EXPECT_TRUE(isColour(plain, Qt::red));
    // 900/600 is 1.5 s, in the blue half; 120/600 further down is 0.2 s, in the red half.
    EXPECT_TRUE(isColour(frameImageAtTime(*m, MovieTime{900, 600}, {80, 80}, false), Qt::blue));

    m->setPosterTime(MovieTime{900, 600});
    // Time zero shows the poster frame even without the flag; the flag overrides any other time.
    EXPECT_TRUE(isColour(frameImageAtTime(*m, MovieTime::zero(), {80, 80}, false), Qt::blue));
    EXPECT_TRUE(isColour(frameImageAtTime(*m, MovieTime{120, 600}, {80, 80}, true), Qt::blue));
    EXPECT_TRUE(isColour(frameImageAtTime(*m, MovieTime{120, 600}, {80, 80}, false), Qt::red));

    auto sound = open("sound.mov");
    // With no picture, the image is black and fills the whole bound, 64x48, since there is no
    // aspect ratio to keep.
    const QImage black = frameImageAtTime(*sound, MovieTime::zero(), {64, 48}, true);
    EXPECT_EQ(black.size(), QSize(64, 48));
    EXPECT_TRUE(isColour(black, Qt::black));
}

TEST_F(MovieExtrasTest, FrameRateAndFrameCount)
{
    auto ntsc = open("ntsc.mov");
    ASSERT_TRUE(ntsc);
    // 299 frames at 30000/1001 last about 9.977 s, yet the movie's duration is the 10 s of sound.
    EXPECT_NEAR(durationInSeconds(ntsc.get()), 10.0, 1e-9);
    EXPECT_NEAR(fps(*ntsc), 30000.0 / 1001.0, 1.0 / 65536);
    // The rate must be a whole number of 1/65536 steps.
    EXPECT_EQ(fps(*ntsc) * 65536.0f, std::round(fps(*ntsc) * 65536.0f)); // quantised to 1/65536
    EXPECT_EQ(frames(*ntsc), 299);

    auto sound = open("sound.mov");
    EXPECT_EQ(fps(*sound), 0.0f);
    EXPECT_EQ(frames(*sound), 0);
    // A null movie gives a duration of 0 instead of failing.
    EXPECT_EQ(durationInSeconds(nullptr), 0.0);

    const QVariant rate = dataRate(*ntsc);
    EXPECT_EQ(rate.typeId(), QMetaType::Float);
    // The data rate is a Float in kilobits per second: the byte size times 8, divided by 1000 and
    // by the 10 s duration.
    EXPECT_NEAR(rate.toDouble(), ntsc->dataSize() * 8.0 / 1000.0 / 10.0, 0.1);
}

TEST_F(MovieExtrasTest, FormatLines)
{
    auto av = open("av.mov");
    ASSERT_TRUE(av);
    // One line for the picture, then one for the sound.
    EXPECT_EQ(formatSummary(*av), "H.264, 640 x 360\nAAC, Mono, 48.000 kHz");
    EXPECT_EQ(format(*av), "H.264, 640 x 360\nAAC, Mono, 48.000 kHz");
    auto text = open("text.mov"); // picture, sound, two text tracks
    ASSERT_TRUE(text);
    // text.mov has two text tracks besides picture and sound. formatSummary marks them with "..."
    // while format doesn't, and the sound-only movie's summary ends in a line feed.
    EXPECT_EQ(formatSummary(*text), "MPEG-4 Video, 160 x 90\nAAC, Mono, 44.100 kHz...");
    EXPECT_EQ(format(*text), "MPEG-4 Video, 160 x 90\nAAC, Mono, 44.100 kHz");
    auto sound = open("sound.mov");
    EXPECT_EQ(formatSummary(*sound), "AAC, Mono, 48.000 kHz\n");
    EXPECT_FALSE(hasDVTrack(*av));
    EXPECT_FALSE(isDRMProtected(*av));
    EXPECT_EQ(loadStateDescription(*av), "complete");
}

// In text.mov, tracks 1 and 2 are picture and sound, and 3 and 4 are the two text tracks, with 3
// tagged French. Each row opens the file afresh, applies one clean-up and compares the track IDs
// left and those switched off.
TEST_F(MovieExtrasTest, SubtitleTrackCleanUp)
{
    struct Case {
        const char* file;
        void (*op)(Movie&);
        std::vector<int> remaining;
        std::vector<int> disabled;
    };
    const Case cases[] = {
        {"text.mov", removeSubtitleTracks, {1, 2, 4}, {4}}, // 'sbtl' goes, QuickTime text stays
        {"text.mov", removeSbtlTracks, {1, 2, 4}, {4}},
        {"text.mov", removeUnwantedTextTracks, {1, 2}, {}},
        {"text.mov", removePerianSubtitleTracks, {1, 2, 3, 4}, {4}}, // the writer left one text track on
        {"text.mkv", removePerianSubtitleTracks, {1, 2}, {2}},      // SubRip: switched off, kept
        {"text.mkv", removeUnwantedTextTracks, {1}, {}},
        {"text.mkv", removePerianSubtitleTracksForFullyLoadedMovie, {1, 2}, {}},
        {"av.mov", removeSubtitleTracks, {1, 2}, {}},
        // picture and sound of codecs without a QuickTime code are not taken for unreadable tracks
        {"theora.ogv", removePerianSubtitleTracks, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        auto m = open(c.file);
        ASSERT_TRUE(m);
        c.op(*m);
        std::vector<int> ids, off;
        for (const MovieTrack& t : m->tracks()) {
            ids.push_back(t.trackID);
            if (!t.enabled)
                off.push_back(t.trackID);
        }
        EXPECT_EQ(ids, c.remaining) << c.file;
        EXPECT_EQ(off, c.disabled) << c.file;
    }
    // A track that is both a subtitle track and named as the overlay goes once; the overlay's twin too.
    auto m = open("av.mov");
    AddedTextTrack overlay;
    overlay.name = kSubtitleTrackName;
    m->addTextTrack(overlay);
    AddedTextTrack raw;
    raw.mediaType = kMediaTypeVideo;
    raw.name = kSubtitleTrackRawName;
    m->addTextTrack(raw);
    removeSubtitleTracks(*m);
    EXPECT_EQ(m->tracks().size(), 2u);
}

TEST_F(MovieExtrasTest, TrackLanguageCodes)
{
    auto text = open("text.mov");
    ASSERT_TRUE(text);
    EXPECT_EQ(mediaLanguageCode(*text->trackWithID(3)), 1); // French
    EXPECT_EQ(mediaLanguageCode(*text->trackWithID(1)), 0); // unspecified reads as 0
    // A bare track with only its language set, so the code lookup is checked without a movie.
    MovieTrack german;
    german.language = "ger"; // bibliographic code, as MP4 files may give it
    EXPECT_EQ(mediaLanguageCode(german), 2);
}

TEST_F(MovieExtrasTest, FlattenNeedsAPath)
{
    auto av = open("av.mov");
    Error err;
    // An empty path must fail and set the write-failed code, not just return false.
    EXPECT_FALSE(flattenToFilePath(*av, QString(), &err));
    EXPECT_EQ(err.code, MovieErrorWriteFailed);
}

TEST_F(MovieExtrasTest, NudgeMovesTheCueATenthOfASecondAndKeepsTheLength)
{
    // The step is a tenth of a second in the movie's time scale, truncated: 2 units of 1/25 s.
    struct Case {
        const char* timescale;
        double step;
    };
    // The step is a tenth of a second in the movie's time scale, truncated to whole units. At 600
    // that is 60 units, or 0.1 s; at 1000 it is 100 units, also 0.1 s.
    for (const Case& c : {Case{"600", 0.1}, Case{"1000", 0.1}, Case{"25", 0.08}}) {
        SCOPED_TRACE(c.timescale);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("m.mov");
        ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "color=c=gray:size=64x48:rate=25:duration=3", "-c:v", "mpeg4",
                               "-movie_timescale", c.timescale, file}));
        Error err;
        auto movie = Movie::movieWithFile(file, &err);
        ASSERT_TRUE(movie) << err.toString().toStdString();
        ASSERT_EQ(movie->timeScale(), QString(c.timescale).toInt());
        const auto cue = SubtitleItem::initWithLine(QStringLiteral("Hi"), 1000, 2000);
        // One cue from 1000 to 2000, which cueStart below expects to start at 1.0 s.
        const int track = addTrackFromArrayOfSubtitleDictionaries(*movie, QList<SubtitleItem>{*cue}, 10, 0, 0);
        ASSERT_GT(track, 0);
        const double length = movie->duration().seconds();
        // Where the one cue starts, in seconds; it keeps its length.
        auto cueStart = [&] {
            const AddedTextTrack* t = movie->addedTextTrack(track);
            qint64 pos = 0;
            for (const auto& sample : t->samples) {
                if (!subtitleSampleText(sample.data).isEmpty()) {
                    EXPECT_EQ(sample.duration, t->timeScale);
                    return double(pos) / t->timeScale;
                }
                pos += sample.duration;
            }
            ADD_FAILURE() << "the cue is gone";
            return -1.0;
        };
        // The added track's total duration, converted at 1000 units per second, to compare with
        // the movie's length.
        auto trackLength = [&] { return double(movie->addedTextTrack(track)->totalDuration()) / 1000.0; };

        ASSERT_TRUE(nudgePreviewSubtitleTrack(*movie, 1));
        EXPECT_NEAR(cueStart(), 1.0 + c.step, 1e-3);
        EXPECT_NEAR(trackLength(), length, 1e-3) << "no longer than the movie";
        // One step forward and two back leave the cue one step before its start, at 1.0 - step.
        // After the backward nudges, the track may be shorter than the movie but never longer.
        ASSERT_TRUE(nudgePreviewSubtitleTrack(*movie, -1));
        ASSERT_TRUE(nudgePreviewSubtitleTrack(*movie, -1));
        EXPECT_NEAR(cueStart(), 1.0 - c.step, 1e-3);
        EXPECT_LE(trackLength(), length + 1e-9);
        EXPECT_TRUE(movie->isEditable());
    }
}

// A nudge is refused unless the subtitle track is the last track. This holds before any text track
// exists and again once a picture overlay is stacked on top of one.
TEST_F(MovieExtrasTest, NudgeNeedsTheSubtitleTrackLast)
{
    auto movie = open("redblue.mov");
    ASSERT_TRUE(movie);
    EXPECT_FALSE(nudgePreviewSubtitleTrack(*movie, 1)); // the picture track is last
    const auto cue = SubtitleItem::initWithLine(QStringLiteral("Hi"), 1000, 2000);
    const int text = addTrackFromArrayOfSubtitleDictionaries(*movie, QList<SubtitleItem>{*cue}, 10, 0, 0);
    ASSERT_GT(text, 0);
    ASSERT_GT(movie->addOverlayTrack(dir->path() + "/redblue.mov"), 0); // a picture track on top, not named as subtitles
    const auto before = movie->addedTextTrack(text)->samples.size();
    EXPECT_FALSE(nudgePreviewSubtitleTrack(*movie, 1));
    EXPECT_FALSE(nudgePreviewSubtitleTrack(*movie, -1));
    // The refused nudges must leave the text track's samples untouched.
    EXPECT_EQ(movie->addedTextTrack(text)->samples.size(), before);
}
