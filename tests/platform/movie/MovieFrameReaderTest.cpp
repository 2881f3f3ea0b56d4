// Reading pictures in order from a time on, as a player or scrubber does.

#include "platform/movie/MovieFrameReader.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The test samples only the centre pixel and allows each channel to be off by less than 40, which
// tolerates codec and scaling error.
bool isColour(const QImage& img, QColor want)
{
    const QRgb c = img.pixel(img.width() / 2, img.height() / 2);
    return qAbs(qRed(c) - want.red()) < 40 && qAbs(qGreen(c) - want.green()) < 40 && qAbs(qBlue(c) - want.blue()) < 40;
}

} // namespace

TEST(MovieFrameReader, SeeksAndReadsInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/redblue.mov";
    // One second of red then one of blue at 10 pictures per second, a key picture every 4.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "color=c=red:size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                           "color=c=blue:size=64x48:rate=10:duration=1", "-filter_complex", "[0][1]concat=n=2:v=1:a=0",
                           "-c:v", "mpeg4", "-g", "4", path}));
    auto movie = Movie::movieWithFile(path);
    ASSERT_TRUE(movie);
    // The pictures are 64x48, and every frame must come back scaled to the requested 32x24.
    auto opened = MovieFrameReader::open(*movie, QSize(32, 24));
    ASSERT_TRUE(opened.ok()) << opened.error().toString().toStdString();
    MovieFrameReader& r = *opened.value();

    struct Case {
        double seekTo;
        double firstFrame; // start of the picture showing then
        int framesToEnd;
        QColor colour;
    };
    // A seek lands on the picture showing at that time, so with a picture every 0.1 s a seek to
    // 0.45 starts at 0.4. From there the count runs to the last picture at 1.9: 16 pictures, or 20
    // from 0.0. A seek to 7.0 is past the end and yields only the picture at 1.9. The times are
    // not in order, so backward seeks are covered as well.
    const Case cases[] = {
        {0.0, 0.0, 20, Qt::red}, {0.45, 0.4, 16, Qt::red}, {1.5, 1.5, 5, Qt::blue},
        {0.99, 0.9, 11, Qt::red}, {1.0, 1.0, 10, Qt::blue}, {7.0, 1.9, 1, Qt::blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekTo);
        // Seek times are expressed in timescale 600.
        ASSERT_TRUE(r.seek(MovieTime::fromSeconds(c.seekTo, 600)));
        auto first = r.nextFrame();
        ASSERT_TRUE(first.ok()) << first.error().toString().toStdString();
        EXPECT_NEAR(first->time.seconds(), c.firstFrame, 0.002);
        EXPECT_EQ(first->image.size(), QSize(32, 24));
        EXPECT_TRUE(isColour(first->image, c.colour));
        int count = 1;
        double last = first->time.seconds();
        while (true) {
            auto f = r.nextFrame();
            // The end of the movie must arrive as an error with code MovieErrorEndOfMovie.
            if (!f) {
                EXPECT_EQ(f.error().code, MovieErrorEndOfMovie);
                break;
            }
            // Picture times must rise strictly from one frame to the next.
            EXPECT_GT(f->time.seconds(), last);
            last = f->time.seconds();
            ++count;
        }
        EXPECT_EQ(count, c.framesToEnd);
    }
}

TEST(MovieFrameReader, NeedsAPictureAndASize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeClip(dir.path() + "/a.m4a", 0.5, false, true));
    ASSERT_TRUE(makeClip(dir.path() + "/v.mov", 0.5, true, false));
    auto sound = Movie::movieWithFile(dir.path() + "/a.m4a");
    EXPECT_EQ(MovieFrameReader::open(*sound, QSize(8, 8)).error().code, MovieErrorNoPicture);
    auto picture = Movie::movieWithFile(dir.path() + "/v.mov");
    // A zero width gives the same MovieErrorNoPicture code as a file with no picture track.
    EXPECT_EQ(MovieFrameReader::open(*picture, QSize(0, 8)).error().code, MovieErrorNoPicture);
}

TEST(MovieFrameReader, PictureThatStartsAfterTheSoundKeepsItsPlace)
{
    // Matroska keeps each stream's own start: here the picture begins half a second after the sound.
    QTemporaryDir dir;
    const QString path = dir.path() + "/late.mkv";
    // -itsoffset 0.5 delays the colour input, so its 1.5 s of picture run from 0.5 to 2.0,
    // alongside the 2 s of sound.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-itsoffset", "0.5",
                           "-f", "lavfi", "-i", "color=c=red:size=64x48:rate=10:duration=1.5", "-c:a", "pcm_s16le",
                           "-c:v", "mpeg4", path}));
    auto movie = Movie::movieWithFile(path);
    ASSERT_TRUE(movie);
    auto opened = MovieFrameReader::open(*movie, QSize(32, 24));
    ASSERT_TRUE(opened.ok()) << opened.error().toString().toStdString();
    MovieFrameReader& r = *opened.value();
    for (double seekTo : {0.0, 1.0}) {
        SCOPED_TRACE(seekTo);
        ASSERT_TRUE(r.seek(MovieTime::fromSeconds(seekTo, 600)));
        auto first = r.nextFrame();
        ASSERT_TRUE(first.ok()) << first.error().toString().toStdString();
        // A seek to 0.0 must yield the first picture at 0.5, not shifted to zero, while a seek to
        // 1.0 yields the picture at 1.0.
        EXPECT_NEAR(first->time.seconds(), std::max(seekTo, 0.5), 0.002);
        EXPECT_TRUE(isColour(first->image, Qt::red));
    }
}
