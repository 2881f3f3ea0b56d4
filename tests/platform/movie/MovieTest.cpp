// Opening movies with the movie layer: tracks, times, sizes, frames, chapters, load states, bad files.

#include "platform/core/NotificationCenter.h"
#include "platform/movie/Movie.h"

#include "TestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Shares one temporary directory across every test in the suite: SetUpTestSuite builds the media
// once and TearDownTestSuite deletes the directory with all of it. Tests that need more files
// write them there under their own names, so the shared files stay as built.
class MovieTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString d = dir->path();
        // Two seconds of picture and sound; a solid red picture that turns blue after one second;
        // a sound-only file; a movie with two sound tracks and a chapter list.
        makeClip(d + "/av.mov", 2.0, true, true, "320x240", "25", {"-c:v", "libx264", "-c:a", "aac"});
        // redblue.mov is 10 red frames then 10 blue ones at 10 per second, joined by concat, so
        // the colour changes at 1.0 s. mjpeg at quality 2 keeps the colours close enough for the
        // pixel checks below.
        makeMedia({"-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                   "color=c=blue:size=160x120:rate=10:duration=1", "-filter_complex", "[0][1]concat=n=2:v=1:a=0",
                   "-c:v", "mjpeg", "-q:v", "2", d + "/redblue.mov"});
        makeClip(d + "/sound.m4a", 1.0, false, true);
        // ChapterListAndChapterTrack reads these two chapters back as "One" and "Two", with the
        // second starting at 1.0 s.
        EXPECT_TRUE(writeChapterMetadata(d + "/chapters.txt", {{0, 1000, "One"}, {1000, 2000, "Two"}}));
        // Maps the test pattern and both tones, takes the chapters from the fourth input (index 3)
        // and tags the second sound stream as French. ChapterListAndChapterTrack expects four
        // tracks from this file: the picture, two sounds and the chapter text track.
        makeMedia({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i",
                   "sine=duration=2", "-f", "lavfi", "-i", "sine=frequency=880:duration=2", "-i", d + "/chapters.txt",
                   "-map", "0", "-map", "1", "-map", "2", "-map_chapters", "3", "-metadata:s:a:1", "language=fra",
                   "-c:v", "mpeg4", "-c:a", "aac", d + "/twosound.mov"});
        // 4096 bytes of 'x' with no container structure. The synchronous and the asynchronous open
        // tests both use it as a file that is not a movie.
        QFile junk(d + "/junk.mov");
        junk.open(QIODevice::WriteOnly);
        junk.write(QByteArray(4096, 'x'));
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const char* name) { return dir->path() + "/" + name; }
    static QTemporaryDir* dir;
};
QTemporaryDir* MovieTest::dir = nullptr;

// A loose match, because the frames come from lossy codecs and are scaled before the pixel is
// read.
bool near(QRgb c, QColor want) { return nearColor(QColor(c), want, 39); }

} // namespace

// av.mov is built with libx264 and aac, hence avc1 and mp4a. 2 s at 25 frames per second gives the
// 50 picture samples checked here.
TEST_F(MovieTest, PictureAndSoundTracks)
{
    Error err;
    auto m = Movie::movieWithFile(path("av.mov"), &err);
    ASSERT_TRUE(m) << err.toString().toStdString();
    EXPECT_EQ(m->loadState(), MovieLoadState::Complete);
    EXPECT_TRUE(m->isIsoFile());
    ASSERT_EQ(m->tracks().size(), 2u);
    const MovieTrack& v = m->tracks()[0];
    const MovieTrack& a = m->tracks()[1];
    EXPECT_EQ(v.mediaType, kMediaTypeVideo);
    EXPECT_EQ(v.dataFormat, osType("avc1"));
    EXPECT_EQ(v.formatSummary, "H.264, 320 x 240");
    EXPECT_EQ(v.trackID, 1);
    EXPECT_EQ(v.sampleCount, 50);
    EXPECT_EQ(v.displayName, "Video Track");
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(a.mediaType, kMediaTypeSound);
    EXPECT_EQ(a.dataFormat, osType("mp4a"));
    EXPECT_EQ(a.formatSummary, "AAC, Mono, 48.000 kHz");
    EXPECT_EQ(a.language, "und");
    EXPECT_EQ(m->naturalSize(), QSizeF(320, 240));
    EXPECT_NEAR(m->duration().seconds(), 2.0, 0.05);
    EXPECT_GT(m->dataSize(), 0);
    EXPECT_EQ(m->displayName(), "av.mov");
}

// Each container must still yield a duration of about 2 s, found some other way than a movie
// header, within 0.1 s.
TEST_F(MovieTest, DurationsOfOtherKindsOfFiles)
{
    // A fragmented MP4 has no duration in its movie header; Matroska and AVI have no movie header.
    const std::pair<const char*, QStringList> cases[] = {
        {"frag.mp4", {"-movflags", "frag_keyframe+empty_moov", "-c:v", "mpeg4"}},
        {"clip.mkv", {"-c:v", "mpeg4"}},
        {"clip.avi", {"-c:v", "mpeg4"}},
    };
    for (const auto& [name, args] : cases) {
        ASSERT_TRUE(makeClip(path(name), 2.0, true, true, "160x120", "25", args));
        Error err;
        auto m = Movie::movieWithFile(path(name), &err);
        ASSERT_TRUE(m) << name << ": " << err.toString().toStdString();
        EXPECT_NEAR(m->duration().seconds(), 2.0, 0.1) << name;
        EXPECT_EQ(m->naturalSize(), QSizeF(160, 120)) << name;
        ASSERT_GE(m->tracks().size(), 2u) << name;
        EXPECT_EQ(m->tracks()[0].mediaType, kMediaTypeVideo) << name;
        EXPECT_EQ(m->tracks()[1].mediaType, kMediaTypeSound) << name;
        // Only a lower bound: 2 s at 25 frames per second would be 50, but the count is not held
        // exact for these containers.
        EXPECT_GT(m->tracks()[0].sampleCount, 40) << name;
    }
}

TEST_F(MovieTest, SoundOnlyMovieHasNoPicture)
{
    auto m = Movie::movieWithFile(path("sound.m4a"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->tracks().size(), 1u);
    EXPECT_EQ(m->tracks()[0].mediaType, kMediaTypeSound);
    // Without a picture track the natural size is empty, and frameImage reports
    // MovieErrorNoPicture instead of returning a blank image.
    EXPECT_TRUE(m->naturalSize().isEmpty());
    auto img = m->frameImage(MovieTime{0, 600}, QSize(32, 32));
    EXPECT_FALSE(img.ok());
    EXPECT_EQ(img.error().code, MovieErrorNoPicture);
}

TEST_F(MovieTest, FramesAtTimesShowThePictureOfThatTime)
{
    auto m = Movie::movieWithFile(path("redblue.mov"));
    ASSERT_TRUE(m);
    struct Case {
        double seconds;
        QColor colour;
    };
    // 0.45 s still falls in the red second and 1.55 s in the blue one. 5.0 s lies past the 2 s end
    // and must still give the last, blue picture. At time scale 600, 0.45 s becomes the value 270.
    for (const Case& c : {Case{0.0, Qt::red}, Case{0.45, Qt::red}, Case{1.55, Qt::blue}, Case{5.0, Qt::blue}}) {
        auto img = m->frameImage(MovieTime::fromSeconds(c.seconds, 600), QSize(80, 60));
        ASSERT_TRUE(img.ok()) << img.error().toString().toStdString();
        EXPECT_EQ(img->size(), QSize(80, 60));
        // On failure the actual pixel is printed in hex so the wrong colour can be seen.
        EXPECT_TRUE(near(img->pixel(40, 30), c.colour)) << c.seconds << " gave " << std::hex << img->pixel(40, 30);
    }
}

// A picture shot with the camera on its side is stored sideways with a display matrix that turns it; its
// natural size and its frames are those of the upright picture, as ffmpeg shows it.
TEST_F(MovieTest, TurnedPicturesAreShownUpright)
{
    const QString plain = path("corner.mp4");
    // red, with a blue strip on the left and a green one at the top: every turn looks different
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "color=c=red:size=160x90:rate=10:duration=0.5", "-vf",
                           "drawbox=x=0:y=0:w=40:h=90:color=blue:t=fill,drawbox=x=40:y=0:w=120:h=20:color=green:t=fill",
                           "-c:v", "mpeg4", "-q:v", "2", plain}));
    // A turn of 180 keeps the 160 x 90 size, while 90 and 270 give a 90 x 160 picture. The strips
    // on the left and at the top make each result look different.
    for (const char* turn : {"90", "180", "270"}) {
        SCOPED_TRACE(turn);
        const QString turned = path("turned.mp4"), upright = path("upright.png");
        // Both names are reused on every turn, so the files from the previous turn are removed
        // first and cannot be what this turn checks.
        QFile::remove(turned);
        QFile::remove(upright);
        ASSERT_TRUE(makeMedia({"-i", plain, "-c", "copy", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(turn), turned}));
        ASSERT_TRUE(makeMedia({"-i", turned, "-frames:v", "1", upright})); // ffmpeg turns the picture upright
        const QImage want(upright);
        ASSERT_FALSE(want.isNull());
        auto m = Movie::movieWithFile(turned);
        ASSERT_TRUE(m);
        // The movie's natural size must equal the size of ffmpeg's upright frame, for example 90 x
        // 160 after a turn of 90.
        EXPECT_EQ(m->naturalSize(), QSizeF(want.size()));
        auto img = m->frameImage(MovieTime::zero(), want.size());
        ASSERT_TRUE(img.ok()) << img.error().toString().toStdString();
        ASSERT_EQ(img->size(), want.size());
        // The four corners, 5 pixels in from the edges, plus the centre: the corners tell one turn
        // from another, and the centre catches a frame that is wrong as a whole.
        for (const QPoint p : {QPoint(5, 5), QPoint(want.width() - 6, 5), QPoint(5, want.height() - 6),
                               QPoint(want.width() - 6, want.height() - 6), QPoint(want.width() / 2, want.height() / 2)})
            EXPECT_TRUE(near(img->pixel(p), QColor(want.pixel(p)))) << p.x() << "," << p.y();
    }
}

TEST_F(MovieTest, FramesFromSeveralThreadsAtOnce)
{
    auto m = Movie::movieWithFile(path("redblue.mov"));
    ASSERT_TRUE(m);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            auto img = m->frameImage(MovieTime::fromSeconds(i % 2 ? 1.5 : 0.2, 600), QSize(40, 30));
            if (img.ok() && near(img->pixel(20, 15), i % 2 ? QColor(Qt::blue) : QColor(Qt::red)))
                ++good;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
}

TEST_F(MovieTest, ChapterListAndChapterTrack)
{
    auto m = Movie::movieWithFile(path("twosound.mov"));
    ASSERT_TRUE(m);
    const auto chapters = m->chapters();
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].name, "One");
    EXPECT_EQ(chapters[1].name, "Two");
    EXPECT_NEAR(chapters[1].start.seconds(), 1.0, 0.001);
    // picture, two sound tracks, the chapter text track
    ASSERT_EQ(m->tracks().size(), 4u);
    EXPECT_FALSE(m->tracks()[0].isChapterTrack);
    EXPECT_EQ(m->tracks()[2].language, "fra");
    // The Mac language code for the stream tagged "fra", checked as 1.
    EXPECT_EQ(m->tracks()[2].macLanguageCode, 1); // French
    // The writer leaves one sound track switched on; the file's flags come through.
    EXPECT_TRUE(m->tracks()[1].enabled);
    EXPECT_FALSE(m->tracks()[2].enabled);
    const MovieTrack& chap = m->tracks()[3];
    EXPECT_TRUE(chap.isChapterTrack);
    EXPECT_EQ(chap.mediaType, kMediaTypeText);
    // Only the three coded streams are kept by index; the chapter track is not one of them.
    EXPECT_EQ(m->keptStreamIndexes(), (std::vector<int>{0, 1, 2}));
}

TEST_F(MovieTest, FilesThatAreNoMoviesGiveErrors)
{
    // A file that is not a movie and a file that does not exist fail the same way, and the message
    // names the file in both cases.
    for (const QString& p : {path("junk.mov"), path("missing.mov")}) {
        Error err;
        EXPECT_FALSE(Movie::movieWithFile(p, &err)) << p.toStdString();
        EXPECT_EQ(err.domain, kMovieErrorDomain);
        EXPECT_EQ(err.code, MovieErrorCannotOpen);
        EXPECT_TRUE(err.message.contains(QFileInfo(p).fileName())) << err.message.toStdString();
    }
}

// A damaged file whose two tracks share one track ID: FFmpeg reads both, and each keeps its own kind and an
// ID of its own, so edits by ID reach the right track.
TEST_F(MovieTest, TracksSharingAnIdKeepTheirOwnKinds)
{
    QFile src(path("av.mov"));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    QByteArray bytes = src.readAll();
    // Finds the first two "tkhd" atoms. The byte after each type is the version; with version 0
    // the track ID sits 12 bytes into the payload, after the version, the flags, the creation time
    // and the modification time.
    const qsizetype first = bytes.indexOf("tkhd"), second = bytes.indexOf("tkhd", first + 4);
    ASSERT_GT(second, 0);
    ASSERT_EQ(bytes.at(first + 4), 0); // version 0: the ID 12 bytes into the payload
    ASSERT_EQ(bytes.at(second + 4), 0);
    // Copies the first track's 4-byte ID over the second's, so both tracks now carry the same ID.
    bytes.replace(second + 4 + 12, 4, bytes.mid(first + 4 + 12, 4));
    QFile damaged(path("shared-id.mov"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();

    auto m = Movie::movieWithFile(path("shared-id.mov"));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->tracks().size(), 2u);
    EXPECT_EQ(m->tracks()[0].mediaType, kMediaTypeVideo);
    EXPECT_EQ(m->tracks()[1].mediaType, kMediaTypeSound);
    // After loading, the IDs must differ, so the removeTrack call below takes away the sound and
    // leaves the picture.
    EXPECT_NE(m->tracks()[0].trackID, m->tracks()[1].trackID);
    EXPECT_EQ(m->naturalSize(), QSizeF(320, 240));
    ASSERT_TRUE(m->removeTrack(m->tracks()[1].trackID));
    ASSERT_EQ(m->tracks().size(), 1u);
    EXPECT_EQ(m->tracks()[0].mediaType, kMediaTypeVideo);
}

TEST_F(MovieTest, TruncatedFilesFailCleanly)
{
    // Movie header at the end (cut off): no movie. Movie header first: a movie whose samples run out.
    ASSERT_TRUE(makeClip(path("end.mov"), 2.0, true, true, "160x120", "25", {"-c:v", "mpeg4"}));
    // end.mov has its movie header at the end, so halving the file cuts the header off. faststart
    // puts first.mov's header at the front, so it survives the cut while the later samples are
    // lost.
    ASSERT_TRUE(makeClip(path("first.mov"), 2.0, true, true, "160x120", "25", {"-c:v", "mpeg4", "-movflags", "+faststart"}));
    for (const char* name : {"end.mov", "first.mov"}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(f.size() / 2);
    }
    Error err;
    EXPECT_FALSE(Movie::movieWithFile(path("end.mov"), &err));
    EXPECT_EQ(err.code, MovieErrorCannotOpen);

    auto m = Movie::movieWithFile(path("first.mov"), &err);
    ASSERT_TRUE(m) << err.toString().toStdString();
    EXPECT_TRUE(m->frameImage(MovieTime::fromSeconds(0.1, 600), QSize(16, 12)).ok());
    (void)m->frameImage(MovieTime::fromSeconds(1.9, 600), QSize(16, 12)); // whatever is left, or an error
    const QString out = path("from-truncated.mov");
    // Flattening may fail or succeed. A failure must leave no output file behind, and a success
    // must write a file that opens again.
    if (!m->flattenToFile(out, &err)) {
        EXPECT_FALSE(QFile::exists(out));
    } else {
        EXPECT_TRUE(Movie::movieWithFile(out));
    }
}

TEST_F(MovieTest, AsynchronousOpenPostsLoadStatesOnTheMainThread)
{
    struct Seen {
        std::vector<int> states;
        bool onMain = true;
    };
    // Each observer writes into a Seen held by reference, so good and bad must outlive the
    // observers. The tokens stay in t1 and t2 for the rest of the test. onMain is combined with &&
    // so that a single call off the main thread clears it for good.
    auto watch = [](const MoviePtr& m, Seen& seen) {
        return NotificationCenter::defaultCenter().addObserver(
            kMovieLoadStateDidChangeNotification, m.get(), [&seen, raw = m.get()](const Notification& n) {
                seen.onMain = seen.onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                // The state in each notification must match the movie's state at the moment the
                // notification is handled.
                EXPECT_EQ(n.userInfo.value("loadState").toInt(), int(raw->loadState()));
                seen.states.push_back(n.userInfo.value("loadState").toInt());
            });
    };
    Seen good, bad;
    auto m = Movie::movieWithFileAsync(path("av.mov"));
    ASSERT_TRUE(m);
    auto t1 = watch(m, good);
    auto j = Movie::movieWithFileAsync(path("junk.mov"));
    ASSERT_TRUE(j);
    auto t2 = watch(j, bad);
    // Right after the asynchronous call the good movie still reports Loading, because no state has
    // been posted yet.
    EXPECT_EQ(m->loadState(), MovieLoadState::Loading);
    ASSERT_TRUE(waitUntil([&] { return good.states.size() == 2 && bad.states.size() == 1; }));
    // The good file posts two states in this order, and the junk file posts a single one.
    EXPECT_EQ(good.states, (std::vector<int>{2000, 100000}));
    EXPECT_EQ(bad.states, (std::vector<int>{-1}));
    EXPECT_TRUE(good.onMain && bad.onMain);
    EXPECT_EQ(m->tracks().size(), 2u);
    EXPECT_EQ(j->loadError().code, MovieErrorCannotOpen);

    Error err;
    // A missing file fails at once and returns no movie. The junk file, by contrast, returns a
    // movie and reports its failure later through loadError.
    EXPECT_FALSE(Movie::movieWithFileAsync(path("missing.mov"), &err));
    EXPECT_EQ(err.code, MovieErrorCannotOpen);
}

TEST_F(MovieTest, EditsChangeTheTrackListOnly)
{
    auto m = Movie::movieWithFile(path("twosound.mov"));
    ASSERT_TRUE(m);
    Error err;
    EXPECT_TRUE(m->setTrackEnabled(2, false));
    EXPECT_FALSE(m->trackWithID(2)->enabled);
    // Removing track 3 succeeds once. The second attempt finds no such track and reports
    // MovieErrorNoSuchTrack.
    EXPECT_TRUE(m->removeTrack(3));
    EXPECT_EQ(m->trackWithID(3), nullptr);
    EXPECT_FALSE(m->removeTrack(3, &err));
    EXPECT_EQ(err.code, MovieErrorNoSuchTrack);
    AddedTextTrack t;
    t.samples = {{1000, QByteArray("\0\0", 2)}};
    const int id = m->addTextTrack(t);
    EXPECT_EQ(id, 5); // after the highest ID of the file, the chapter track's 4
    EXPECT_EQ(m->trackWithID(id)->mediaType, kMediaTypeSubtitle);
    // A single sample with zero duration and no data is refused with MovieErrorBadTrack, and the
    // call returns 0 instead of a track ID.
    t.samples = {{0, {}}};
    EXPECT_EQ(m->addTextTrack(t, &err), 0);
    EXPECT_EQ(err.code, MovieErrorBadTrack);
    // The chapters are given out of order, and chapters() returns them sorted by start, so "A" at
    // 0 comes first.
    m->setChapters({{"B", MovieTime{1200, 600}}, {"A", MovieTime{0, 600}}});
    EXPECT_EQ(m->chapters().front().name, "A");
}

TEST_F(MovieTest, EveryEditMovesTheEditCount)
{
    // Readers that copied what they show from a movie tell from the count that it is out of date, even
    // when a track was replaced by one with the same ID.
    auto m = Movie::movieWithFile(path("twosound.mov"));
    ASSERT_TRUE(m);
    AddedTextTrack text;
    text.samples = {{1000, QByteArray("\0\0", 2)}};
    int added = 0;
    struct Edit {
        const char* what;
        std::function<void()> edit;
    };
    // The order matters: the editing step uses the ID stored in added by the add step before it,
    // the remove step then removes that track, and added is then reused for the overlay. The test
    // only checks that the count changed, not by how much.
    const Edit edits[] = {
        {"switch a track off", [&] { m->setTrackEnabled(2, false); }},
        {"rename a track", [&] { m->setTrackName(2, "Other"); }},
        {"add a text track", [&] { added = m->addTextTrack(text); }},
        {"take a text track for editing", [&] { m->mutableAddedTextTrack(added)->samples.front().duration = 500; }},
        {"remove a track", [&] { m->removeTrack(added); }},
        {"add an overlay", [&] { added = m->addOverlayTrack(path("redblue.mov")); }},
        {"take an overlay for editing", [&] { m->mutableOverlayTrack(added)->start = MovieTime{60, 600}; }},
        {"new chapters", [&] { m->setChapters({{"A", MovieTime{0, 600}}}); }},
    };
    for (const Edit& e : edits) {
        const quint64 before = m->editCount();
        e.edit();
        EXPECT_NE(m->editCount(), before) << e.what;
    }

    // A movie loaded in the background: the tracks coming in count too.
    auto later = Movie::movieWithFileAsync(path("av.mov"));
    ASSERT_TRUE(later);
    const quint64 before = later->editCount();
    ASSERT_TRUE(waitUntil([&] { return later->loadState() == MovieLoadState::Complete; }));
    EXPECT_NE(later->editCount(), before);
}
