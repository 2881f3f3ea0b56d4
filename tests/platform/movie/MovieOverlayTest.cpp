// Overlays (the rendered subtitle band laid over the picture): adding and removing them, exports that
// burn the band into the picture in time and in place, and flattening that keeps it as a picture track
// of its own. The pictures are judged as ffmpeg decodes them.

#include "platform/movie/ExportSettings.h"
#include "platform/movie/ImageTrackMovie.h"
#include "platform/movie/MovieExport.h"

#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Decoded RGB pixels of one picture.
struct Picture {
    int width = 0, height = 0;
    QByteArray rgb;
    QColor at(int x, int y) const
    {
        const auto* p = reinterpret_cast<const uchar*>(rgb.constData()) + (size_t(y) * width + x) * 3;
        return QColor(p[0], p[1], p[2]);
    }
};

// The picture shown at a time, upright as a player shows it.
Picture grab(const QString& path, const char* time, int width, int height)
{
    const ToolResult r = runTool("ffmpeg", {"-v", "error", "-i", path, "-ss", time, "-frames:v", "1", "-f", "rawvideo",
                                            "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.out.size(), qsizetype(width) * height * 3) << r.err.constData();
    return {width, height, r.out};
}

const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kHalfRed(191, 64, 64); // red at alpha 128 over the grey

// A 1 s blank, 1 s of a full-width band 40 high in `colour`, then 1 s blank or, with `endWithBand`,
// the end (the overlay is shorter than the movie); at the bottom of a `width` x `height` picture.
bool writeOverlay(const QString& path, QColor colour, int width, int height, bool endWithBand = false)
{
    ImageTrackMovie m(1000);
    QImage bandImage(width, 40, QImage::Format_ARGB32);
    bandImage.fill(colour);
    m.addImage(QImage(), 1000);
    m.addImage(bandImage, 1000);
    if (!endWithBand)
        m.addImage(QImage(), 1000);
    m.name = "subtitle_track";
    m.layer = -1;
    m.matrixTy = (height - 40) << 16;
    Error err;
    EXPECT_TRUE(m.writeToFile(path, &err)) << err.toString().toStdString();
    return err.isNull();
}

class MovieOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        makeMedia({"-f", "lavfi", "-i", "color=c=0x808080:size=320x240:rate=25:duration=3", "-c:v", "mpeg4", "-q:v", "2",
                   path("grey.mov")});
        // The same picture stored on its side, turned upright to 240 x 320 one way or the other.
        makeMedia({"-i", path("grey.mov"), "-c", "copy", "-metadata:s:v:0", "rotate=90", path("turned.mov")});
        makeMedia({"-i", path("grey.mov"), "-c", "copy", "-metadata:s:v:0", "rotate=270", path("turned-back.mov")});
        writeOverlay(path("red.mov"), QColor(255, 0, 0, 255), 320, 240, true);
        writeOverlay(path("half.mov"), QColor(255, 0, 0, 128), 320, 240);
        writeOverlay(path("red-upright.mov"), QColor(255, 0, 0, 255), 240, 320);
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const QString& name) { return dir->filePath(name); }
    static QTemporaryDir* dir;
};
QTemporaryDir* MovieOverlayTest::dir = nullptr;

const MovieExportComponent& component(OSType subtype)
{
    return *ExportComponents::componentWith(subtype, osType("appl"));
}

// Every pixel of the picture: grey above row `bandTop`, `band` from it down (a row either side of the
// edge is left to the encoder's blur). bandTop at the height: no band.
void expectPicture(const Picture& p, int bandTop, const QColor& band, const char* what)
{
    int wrong = 0;
    QString first;
    for (int y = 0; y < p.height; ++y) {
        if (std::abs(y - bandTop) <= 1 && bandTop < p.height)
            continue;
        const QColor want = y < bandTop ? kGrey : band;
        for (int x = 0; x < p.width; ++x) {
            if (!nearColor(p.at(x, y), want, 12) && wrong++ == 0)
                first = QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(p.at(x, y).name());
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": first " << first.toStdString();
}

} // namespace

TEST_F(MovieOverlayTest, ExportDrawsTheBandInTimeAndPlace)
{
    using namespace ExportSettings;
    struct Case {
        const char* what;
        const char* source;
        const char* overlay;
        OSType component;
        QVariantMap settings;
        int width, height; // the picture as played
        int bandTop;
        QColor band;
    };
    const QVariantMap best{{kVideoQuality, 100}};
    const Case cases[] = {
        {"same size", "grey.mov", "red.mov", osType("MooV"), best, 320, 240, 200, kRed},
        {"scaled", "grey.mov", "red.mov", osType("MooV"), {{kVideoQuality, 100}, {kWidth, 160}}, 160, 120, 100, kRed},
        {"half transparent", "grey.mov", "half.mov", osType("MooV"), best, 320, 240, 200, kHalfRed},
        {"picture on its side", "turned.mov", "red-upright.mov", osType("MooV"), best, 240, 320, 280, kRed},
        {"picture on its other side", "turned-back.mov", "red-upright.mov", osType("MooV"), best, 240, 320, 280, kRed},
        {"two passes", "grey.mov", "red.mov", osType("M4V "), {{kTwoPass, true}, {kVideoBitRate, 2000000}}, 320, 240, 200, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Error err;
        auto m = Movie::movieWithFile(path(c.source), &err);
        ASSERT_TRUE(m) << err.toString().toStdString();
        ASSERT_GT(m->addOverlayTrack(path(c.overlay), &err), 0) << err.toString().toStdString();
        const QString out = path("out.mov");
        ASSERT_TRUE(exportMovie(*m, out, component(c.component), c.settings, &err)) << err.toString().toStdString();
        expectPicture(grab(out, "0.5", c.width, c.height), c.height, kGrey, "before the band");
        expectPicture(grab(out, "1.5", c.width, c.height), c.bandTop, c.band, "while it shows");
        expectPicture(grab(out, "2.5", c.width, c.height), c.height, kGrey, "after it");
    }
}

TEST_F(MovieOverlayTest, ExportHonoursTheOverlaysStart)
{
    // The band shows from 1 s to 2 s of the overlay's own time; where that lands depends on its start.
    struct Case {
        const char* what;
        double start;
        const char* greyAt[2];
        const char* bandAt;
    };
    const Case cases[] = {
        {"moved later", 0.7, {"1.5", "2.9"}, "2.2"},
        {"first part cut", -0.7, {"0.2", "1.6"}, "0.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Error err;
        auto m = Movie::movieWithFile(path("grey.mov"), &err);
        ASSERT_TRUE(m) << err.toString().toStdString();
        const int id = m->addOverlayTrack(path("red.mov"), &err);
        ASSERT_GT(id, 0) << err.toString().toStdString();
        m->mutableOverlayTrack(id)->start = MovieTime::fromSeconds(c.start, 600);
        const QString out = path("shifted.mov");
        ASSERT_TRUE(exportMovie(*m, out, component(osType("MooV")), {{ExportSettings::kVideoQuality, 100}}, &err))
            << err.toString().toStdString();
        for (const char* at : c.greyAt)
            expectPicture(grab(out, at, 320, 240), 240, kGrey, at);
        expectPicture(grab(out, c.bandAt, 320, 240), 200, kRed, c.bandAt);
    }
}

TEST_F(MovieOverlayTest, AddingAndRemovingOverlays)
{
    Error err;
    auto m = Movie::movieWithFile(path("grey.mov"), &err);
    ASSERT_TRUE(m) << err.toString().toStdString();

    // Files without a picture to lay over leave the movie as it was.
    const QString sound = path("sound.wav");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=1", sound}));
    struct Bad {
        QString path;
        int code;
    };
    for (const Bad& b : {Bad{path("missing.mov"), MovieErrorCannotOpen}, Bad{sound, MovieErrorNoPicture}}) {
        err = Error();
        EXPECT_EQ(m->addOverlayTrack(b.path, &err), 0);
        EXPECT_EQ(err.domain, kMovieErrorDomain);
        EXPECT_EQ(err.code, b.code) << err.toString().toStdString();
        EXPECT_EQ(m->tracks().size(), 1u);
        EXPECT_TRUE(m->overlayTracks().empty());
    }

    const int id = m->addOverlayTrack(path("red.mov"), &err);
    ASSERT_GT(id, 1) << err.toString().toStdString();
    const MovieTrack* t = m->trackWithID(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->streamIndex, -1);
    EXPECT_EQ(t->mediaType, kMediaTypeVideo);
    EXPECT_EQ(t->displayName, "subtitle_track");
    EXPECT_EQ(t->layer, -1);
    EXPECT_EQ(t->matrixTy, 200 << 16);
    EXPECT_EQ(t->dimensions, QSizeF(320, 40));
    const OverlayTrack* o = m->overlayTrack(id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->size, QSize(320, 40));
    EXPECT_NEAR(o->duration.seconds(), 2.0, 1e-9);
    EXPECT_EQ(m->naturalSize(), QSizeF(320, 240)); // the band does not make the picture
    EXPECT_EQ(m->overlayTracks(), std::vector<const OverlayTrack*>{o});

    // An encoder that takes no planar YUV cannot have the band drawn in; without it, it can.
    const QString png = path("png.mov");
    const QVariantMap pngSettings{{ExportSettings::kVideoCodec, "png"}};
    EXPECT_FALSE(exportMovie(*m, png, component(osType("MooV")), pngSettings, &err));
    EXPECT_EQ(err.code, MovieErrorUnsupported) << err.toString().toStdString();
    EXPECT_FALSE(QFile::exists(png));

    ASSERT_TRUE(m->removeTrack(id));
    EXPECT_EQ(m->overlayTrack(id), nullptr);
    EXPECT_TRUE(m->overlayTracks().empty());
    EXPECT_TRUE(exportMovie(*m, png, component(osType("MooV")), pngSettings, &err)) << err.toString().toStdString();
    const QString out = path("removed.mov");
    ASSERT_TRUE(exportMovie(*m, out, component(osType("MooV")), {{ExportSettings::kVideoQuality, 100}}, &err))
        << err.toString().toStdString();
    expectPicture(grab(out, "1.5", 320, 240), 240, kGrey, "overlay removed");
}

TEST_F(MovieOverlayTest, FlattenKeepsTheOverlayAsAPictureTrack)
{
    Error err;
    const QString source = path("with-sound.mov");
    ASSERT_TRUE(makeMedia({"-i", path("grey.mov"), "-f", "lavfi", "-i", "sine=duration=3", "-c:v", "copy", "-c:a", "aac",
                           "-shortest", source}));
    auto m = Movie::movieWithFile(source, &err);
    ASSERT_TRUE(m) << err.toString().toStdString();
    ASSERT_GT(m->addOverlayTrack(path("half.mov"), &err), 0) << err.toString().toStdString();
    const QString out = path("flat.mov");
    ASSERT_TRUE(m->flattenToFile(out, &err)) << err.toString().toStdString();

    const QJsonArray streams = probe(out)["streams"].toArray();
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "mpeg4");
    EXPECT_EQ(streams[1].toObject()["codec_type"].toString(), "audio");
    EXPECT_EQ(streams[2].toObject()["codec_name"].toString(), "png");
    // The pictures unchanged, at their times.
    auto packets = [](const QString& file, const char* stream) {
        return runTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                   "packet=pts_time,duration_time,size", "-of", "csv=p=0", file})
            .out;
    };
    EXPECT_EQ(packets(out, "2"), packets(path("half.mov"), "0"));
    EXPECT_EQ(packets(out, "2").count('\n'), 3);
    const ToolResult pixel = runTool("ffmpeg", {"-v", "error", "-ss", "1", "-i", out, "-map", "0:2", "-frames:v", "1",
                                                "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    EXPECT_EQ(pixel.out.left(4), QByteArray("\xff\x00\x00\x80", 4));

    auto back = Movie::movieWithFile(out, &err);
    ASSERT_TRUE(back) << err.toString().toStdString();
    ASSERT_EQ(back->tracks().size(), 3u);
    const MovieTrack& band = back->tracks()[2];
    EXPECT_EQ(band.mediaType, kMediaTypeVideo);
    EXPECT_EQ(band.layer, -1);
    EXPECT_EQ(band.matrixTy, 200 << 16);
    EXPECT_EQ(band.displayName, "subtitle_track");
    EXPECT_TRUE(band.enabled);
    EXPECT_EQ(back->tracks()[0].layer, 0);
    EXPECT_EQ(back->naturalSize(), QSizeF(320, 240));
}
