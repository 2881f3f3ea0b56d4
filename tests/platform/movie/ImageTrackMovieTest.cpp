// A movie of still images with durations (the rendered-subtitle overlay): timeline edits in memory and
// the written file as ffprobe and ffmpeg read it, transparency included.

#include "platform/movie/ImageTrackMovie.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavlora;
using namespace tavlora::test;

namespace {

QImage band(QColor c)
{
    QImage img(64, 16, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Durations with a letter per picture: "b" blank, "r" the first picture added (red), "u" a later one.
QString timeline(const ImageTrackMovie& m)
{
    QStringList parts;
    for (const auto& s : m.samples())
        parts << QStringLiteral("%1%2").arg(QChar("bru"[std::min(s.picture, 2)])).arg(s.duration);
    return parts.join(' ');
}

} // namespace

TEST(ImageTrackMovie, TimelineEdits)
{
    const QImage red = band(Qt::red), blue = band(Qt::blue);
    struct Case {
        const char* what;
        std::function<void(ImageTrackMovie&)> edit;
        const char* want;
    };
    const Case cases[] = {
        {"as appended", [](ImageTrackMovie&) {}, "b1000 r2000 b2000 u1000"},
        {"cut inside one picture", [](ImageTrackMovie& m) { m.deleteSegment(1500, 500); }, "b1000 r1500 b2000 u1000"},
        {"cut across pictures", [](ImageTrackMovie& m) { m.deleteSegment(500, 1000); }, "b500 r1500 b2000 u1000"},
        {"cut the start", [](ImageTrackMovie& m) { m.deleteSegment(0, 1500); }, "r1500 b2000 u1000"},
        {"cut to the end", [](ImageTrackMovie& m) { m.deleteSegment(4000, m.duration()); }, "b1000 r2000 b1000"},
        {"insert at the start", [](ImageTrackMovie& m) { m.insertEmptySegment(0, 1500); }, "b1500 b1000 r2000 b2000 u1000"},
        {"insert inside a picture", [](ImageTrackMovie& m) { m.insertEmptySegment(2000, 100); },
         "b1000 r1000 b100 r1000 b2000 u1000"},
    };
    for (const Case& c : cases) {
        ImageTrackMovie m;
        m.addImage(QImage(), 1000);
        m.addImage(red, 2000);
        m.addImage(QImage(), 2000);
        m.addImage(blue, 1000);
        m.addImage(blue, 0); // adds nothing
        c.edit(m);
        EXPECT_EQ(timeline(m), c.want) << c.what;
    }
}

// Pictures are kept encoded, each distinct one once; an image that shows nothing is the blank picture.
TEST(ImageTrackMovie, KeepsEachPictureEncodedOnce)
{
    const QImage red = band(Qt::red);
    ImageTrackMovie m;
    m.addImage(red, 1000);
    m.addImage(band(Qt::transparent), 500);
    m.addImage(red, 1000);
    m.addImage(band(Qt::red), 1000); // equal pixels but another image: a picture of its own
    ASSERT_EQ(m.sampleCount(), 4);
    const auto& s = m.samples();
    EXPECT_EQ(timeline(m), "r1000 b500 r1000 u1000");
    EXPECT_TRUE(s[0].png.startsWith("\x89PNG"));
    EXPECT_TRUE(s[0].png.isSharedWith(s[2].png));
    EXPECT_TRUE(s[1].png.isEmpty());
    EXPECT_EQ(m.pictureSize(), QSize(64, 16));
}

TEST(ImageTrackMovie, WrittenMovieKeepsTimesPlacementAndTransparency)
{
    QTemporaryDir dir;
    const QImage red = band(Qt::red);
    ImageTrackMovie m;
    m.addImage(QImage(), 1000);
    m.addImage(red, 2000);
    m.addImage(QImage(), 500);
    m.addImage(red, 500);
    QImage small(32, 8, QImage::Format_ARGB32_Premultiplied); // scaled to the first image's size
    small.fill(Qt::blue);
    m.addImage(small, 500);
    m.name = "subtitle_track";
    m.matrixTy = (240 - 16) * 65536;
    const QString out = dir.path() + "/overlay.mov";
    Error err;
    ASSERT_TRUE(m.writeToFile(out, &err)) << err.toString().toStdString();

    const ToolResult stream = runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,pix_fmt,width,height",
                                                  "-of", "csv=p=0", out});
    EXPECT_TRUE(stream.out.startsWith("png,64,16,rgba")) << stream.out.constData();
    const ToolResult packets = runTool("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time",
                                                   "-of", "csv=p=0", out});
    EXPECT_EQ(packets.out.trimmed(), QByteArray("0.000000,1.000000\n1.000000,2.000000\n3.000000,0.500000\n"
                                                "3.500000,0.500000\n4.000000,0.500000"));
    // The first pixel of the picture that starts at a time.
    auto pixelAt = [&](double seconds) { return frameAt(out, seconds, QStringLiteral("rgba")).left(4); };
    EXPECT_EQ(pixelAt(0), QByteArray(4, '\0'));                 // blank: fully transparent
    EXPECT_EQ(pixelAt(1), QByteArray("\xff\x00\x00\xff", 4));   // the red band
    EXPECT_EQ(pixelAt(3), QByteArray(4, '\0'));
    EXPECT_EQ(pixelAt(4), QByteArray("\x00\x00\xff\xff", 4));

    auto back = Movie::movieWithFile(out, &err);
    ASSERT_TRUE(back) << err.toString().toStdString();
    EXPECT_EQ(back->tracks().at(0).matrixTy, (240 - 16) * 65536);
    EXPECT_EQ(back->tracks().at(0).displayName, "subtitle_track");
    EXPECT_NEAR(back->duration().seconds(), 4.5, 1e-9);

    EXPECT_FALSE(ImageTrackMovie().writeToFile(dir.path() + "/empty.mov", &err));
}
