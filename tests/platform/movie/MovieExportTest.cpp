// Exports through each export component, judged by ffprobe: container, codecs, sizes, rates, and the
// text tracks and chapters that go along; the write attributes; failures that leave nothing behind.
// The size rule on its own, for the sizes and codecs a clip would take long to cover.

#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExport.h"
#include "platform/mp4/Mp4File.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Every test shares one source clip built once per suite: two seconds of 320 x 240, 25-frame mpeg4
// video with aac sound, in a temporary folder that also holds most outputs.
class MovieExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder is heap-allocated so that it lives for the whole suite; deleting it in
        // TearDownTestSuite removes it together with every output written into it.
        dir = new QTemporaryDir;
        makeClip(dir->path() + "/src.mov", 2.0, true, true, "320x240", "25", {"-c:v", "mpeg4", "-c:a", "aac"});
    }
    static void TearDownTestSuite() { delete dir; }
    // Opens a fresh Movie on each call, so edits made by one test never carry over to another, and
    // adds a text track and two chapters to it.
    static MoviePtr openWithEdits()
    {
        auto m = Movie::movieWithFile(dir->path() + "/src.mov");
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(m);
        AddedTextTrack t;
        t.sampleDescription = QByteArray::fromHex("000000000000000001ff000000ff0000000000001b01400001000000010012ffffffff"
                                                  "00000012667461620001000105417269616c");
        // Each text sample is a duration plus a 16-bit length followed by the text, so the
        // two-byte zero samples are empty and the middle sample shows "Hi".
        t.samples = {{500, QByteArray(2, '\0')}, {1000, QByteArray("\x00\x02Hi", 4)}, {500, QByteArray(2, '\0')}};
        t.dimensions = QSizeF(320, 36);
        m->addTextTrack(t);
        m->setChapters({{"A", MovieTime{0, 600}}, {"B", MovieTime{600, 600}}});
        return m;
    }
    // Returns the first stream of the given codec_type, or an empty object, whose fields read as
    // empty; tests use that to check that a stream is absent.
    static QJsonObject streamOf(const QJsonObject& info, const char* type)
    {
        for (const QJsonValue& v : info["streams"].toArray())
            if (v.toObject()["codec_type"].toString() == type)
                return v.toObject();
        return {};
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* MovieExportTest::dir = nullptr;

} // namespace

TEST_F(MovieExportTest, EachComponentWritesItsKindOfFile)
{
    struct Case {
        OSType subtype, manufacturer;
        const char* formatName; // ffprobe's name of the container (a part of it)
        const char* video;      // codec, or "" for none
        const char* audio;
        int width, height;
        bool text; // the added text track and the chapters go along
    };
    // The 3GPP case expects 176 x 144 from a 320 x 240 source; AVI, Matroska and WAVE are not
    // checked for text; WAVE has no picture, so its size is not checked.
    const Case cases[] = {
        {osType("MooV"), osType("appl"), "mov", "h264", "aac", 320, 240, true},
        {osType("mpg4"), osType("appl"), "mp4", "mpeg4", "aac", 320, 240, true},
        {osType("M4V "), osType("appl"), "mp4", "h264", "aac", 320, 240, true},
        {osType("3gpp"), osType("appl"), "3gp", "h263", "aac", 176, 144, true},
        {osType("VfW "), osType("appl"), "avi", "mpeg4", "mp3", 320, 240, false},
        {osType("MkvF"), osType("Tavl"), "matroska", "h264", "aac", 320, 240, false},
        {osType("WAVE"), osType("soun"), "wav", "", "pcm_s16le", 0, 0, false},
    };
    for (const Case& c : cases) {
        const MovieExportComponent* comp = ExportComponents::componentWith(c.subtype, c.manufacturer);
        ASSERT_NE(comp, nullptr);
        SCOPED_TRACE(comp->name.toStdString());
        auto m = openWithEdits();
        const QString out = dir->path() + "/out." + comp->extension;
        Error err;
        // Empty settings leave the component's defaults in force.
        ASSERT_TRUE(exportMovie(*m, out, *comp, {}, &err)) << err.toString().toStdString();
        // -show_chapters is needed so that the probe result includes the "chapters" array.
        const QJsonObject info = probe(out, {"-show_chapters"});
        EXPECT_TRUE(info["format"].toObject()["format_name"].toString().contains(c.formatName));
        EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 2.0, 0.15);
        const QJsonObject v = streamOf(info, "video");
        // With no expected video, "" equals the empty codec_name of the missing stream, so this
        // also checks that no video is written.
        EXPECT_EQ(v["codec_name"].toString(), QString(c.video));
        if (*c.video) {
            EXPECT_EQ(v["width"].toInt(), c.width);
            EXPECT_EQ(v["height"].toInt(), c.height);
        }
        EXPECT_EQ(streamOf(info, "audio")["codec_name"].toString(), QString(c.audio));
        if (c.text) {
            EXPECT_EQ(streamOf(info, "subtitle")["codec_name"].toString(), "mov_text");
            EXPECT_EQ(info["chapters"].toArray().size(), 2);
        }
    }
}

TEST_F(MovieExportTest, ThePresetSizeIsALimitThatKeepsTheAspect)
{
    // The source is 320 x 240 (4:3).
    const struct {
        int width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {1280, 720, 320, 240}, // never enlarged
        {160, 160, 160, 120},  // fitted inside, not stretched
        {200, 90, 120, 90},
        {0, 60, 80, 60},
    };
    const MovieExportComponent* m4v = ExportComponents::componentWith(osType("M4V "), osType("appl"));
    ASSERT_NE(m4v, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto m = openWithEdits();
        const QString out = dir->path() + "/fit.m4v";
        Error err;
        ASSERT_TRUE(exportMovie(*m, out, *m4v, {{ExportSettings::kWidth, c.width}, {ExportSettings::kHeight, c.height}}, &err))
            << err.toString().toStdString();
        const QJsonObject v = streamOf(probe(out), "video");
        EXPECT_EQ(v["width"].toInt(), c.expectedWidth);
        EXPECT_EQ(v["height"].toInt(), c.expectedHeight);
    }
}

TEST(ExportSettingsRules, EncodedPictureSizeFitsEvenAndExactForH263)
{
    struct SizeCase {
        QSizeF source;
        int width, height;
        const char* encoder;
        QSize out;
    };
    // 300 x 201 is rounded to an even 202; 1920 x 1080 fitted in 640 x 640 gives 640 x 360; h263
    // with both sides set gets exactly 176 x 144 and with one side the fitted 176 x 132; a zero
    // source gives an empty size unless the encoder needs an exact size.
    const SizeCase sizes[] = {
        {{640, 480}, 320, 0, "mpeg4", {320, 240}},     {{640, 480}, 0, 0, "mpeg4", {640, 480}},
        {{320, 240}, 1280, 720, "mpeg4", {320, 240}},  {{1920, 1080}, 640, 640, "libx264", {640, 360}},
        {{300, 201}, 0, 0, "mpeg4", {300, 202}},       {{640, 480}, 176, 144, "h263", {176, 144}},
        {{640, 480}, 176, 0, "h263", {176, 132}},      {{0, 0}, 320, 240, "mpeg4", {}},
        {{0, 0}, 176, 144, "h263", {176, 144}},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(ExportSettings::encodedPictureSize(c.source, c.width, c.height,
                                                     ExportSettings::encodesAtExactSize(c.encoder)),
                  c.out)
            << c.source.width() << "x" << c.source.height() << " in " << c.width << "x" << c.height << " " << c.encoder;
}

TEST_F(MovieExportTest, SettingsShapeTheResult)
{
    auto m = openWithEdits();
    // Removing track 3 drops the added text track, which is why no subtitle stream is expected
    // below.
    m->removeTrack(3);
    const QString out = dir->path() + "/small.mp4";
    // Only the width is set, so the height, 120, follows from 4:3; 10 frames a second over the
    // two-second clip gives 20 frames.
    const QVariantMap settings{{ExportSettings::kWidth, 160}, {ExportSettings::kFrameRate, 10.0},
                               {ExportSettings::kSampleRate, 22050}, {ExportSettings::kChannels, 2},
                               {ExportSettings::kVideoBitRate, 200000}, {ExportSettings::kFastStart, true}};
    Error err;
    ASSERT_TRUE(exportMovie(*m, out, *ExportComponents::componentWith(osType("mpg4"), osType("appl")), settings, &err))
        << err.toString().toStdString();
    const QJsonObject info = probe(out);
    const QJsonObject v = streamOf(info, "video");
    EXPECT_EQ(v["width"].toInt(), 160);
    EXPECT_EQ(v["height"].toInt(), 120); // the aspect is kept
    EXPECT_EQ(v["r_frame_rate"].toString(), "10/1");
    EXPECT_EQ(v["nb_frames"].toString(), "20"); // two seconds at 10 frames per second
    const QJsonObject a = streamOf(info, "audio");
    EXPECT_EQ(a["sample_rate"].toString(), "22050");
    EXPECT_EQ(a["channels"].toInt(), 2);
    EXPECT_TRUE(streamOf(info, "subtitle").isEmpty());
    // Movie header first. This small file has no room after it: room for later edits would be a large
    // share of it.
    auto headerRoom = [](const QString& path) -> std::pair<quint64, quint64> { // free before the media, movie box
        auto boxes = mp4::BoxReader::open(path);
        EXPECT_TRUE(boxes.ok());
        const mp4::Box* moov = boxes->find(u"moov");
        const mp4::Box* mdat = boxes->find(u"mdat");
        EXPECT_TRUE(moov && mdat && moov->offset < mdat->offset) << "header first";
        quint64 room = 0;
        for (const mp4::Box& b : boxes->root().children)
            if (b.type == mp4::fourcc("free") && mdat && b.offset < mdat->offset)
                room += b.size;
        return {room, moov ? moov->size : 0};
    };
    // In the small file the free room must not exceed what maxFreeBytesFor allows for its size.
    EXPECT_LE(headerRoom(out).first, mp4::Mp4File::maxFreeBytesFor(quint64(QFileInfo(out).size())));

    // A file whose set bit rates make it large gets room after the header; an edit of the tags and a new
    // subtitle track write their header there, so the file stays header first without any media moving.
    QVariantMap large = settings;
    // Only the bit rate changes, so the larger file is due to it; then the free room must hold at
    // least one more movie box.
    large.insert(ExportSettings::kVideoBitRate, 200000000);
    ASSERT_TRUE(exportMovie(*m, out, *ExportComponents::componentWith(osType("mpg4"), osType("appl")), large, &err))
        << err.toString().toStdString();
    const auto [room, moovSize] = headerRoom(out);
    EXPECT_GE(room, moovSize);
    {
        // Adds a subtitle sample (two-byte length 3, then "Hi\n") and a title item "Edited", then
        // saves in place.
        auto edit = mp4::Mp4File::open(out, mp4::Mp4File::Mode::Modify);
        ASSERT_TRUE(edit.ok());
        const quint32 id = (*edit)->addSubtitleTrack({});
        ASSERT_TRUE((*edit)->writeSample(id, QByteArray::fromHex("0003") + "Hi\n", 1000));
        (*edit)->setItems({{mp4::fourcc("\xa9nam"), {}, {}, {{1, 0, "Edited"}}}});
        ASSERT_TRUE((*edit)->save());
    }
    const QByteArray edited = fileBytes(out);
    // optimize leaving the bytes unchanged shows that the saved header still came first and no
    // media had to move.
    ASSERT_TRUE(mp4::Mp4File::optimize(out));
    EXPECT_EQ(fileBytes(out), edited) << "the edited file was still header first";
    EXPECT_EQ(probe(out)["format"].toObject()["tags"].toObject()["title"].toString(), "Edited");
    EXPECT_EQ(streamOf(probe(out), "subtitle")["codec_name"].toString(), "mov_text");

    // A switched-off sound track stays out.
    auto silent = openWithEdits();
    // Track 2 is the sound; disabled, it must not appear in the export.
    silent->setTrackEnabled(2, false);
    const QString quiet = dir->path() + "/quiet.mov";
    ASSERT_TRUE(exportMovie(*silent, quiet, *ExportComponents::componentWith(osType("MooV"), osType("appl")), {}, &err));
    EXPECT_TRUE(streamOf(probe(quiet), "audio").isEmpty());
}

// Pictures are encoded as stored; a picture shot with the camera on its side keeps the display matrix that
// turns it upright.
TEST_F(MovieExportTest, TurnedPictureKeepsItsDisplayMatrix)
{
    const QString plain = dir->path() + "/plain.mp4";
    const QString turned = dir->path() + "/turned.mp4";
    ASSERT_TRUE(makeClip(plain, 0.5, true, false, "160x90"));
    // Copies the streams without re-encoding and adds rotate=90, so only the rotation differs from
    // plain.mp4.
    ASSERT_TRUE(makeMedia({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));
    auto m = Movie::movieWithFile(turned);
    ASSERT_TRUE(m);
    const QString out = dir->path() + "/turned-export.mov";
    Error err;
    ASSERT_TRUE(exportMovie(*m, out, *ExportComponents::componentWith(osType("MooV"), osType("appl")), {}, &err))
        << err.toString().toStdString();
    const ToolResult r = runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                             "stream_side_data=rotation", "-of", "csv=p=0", out});
    // The export has to carry the 90-degree rotation as stream side data.
    EXPECT_EQ(r.out.trimmed(), "90");
}

TEST_F(MovieExportTest, WriteAttributesChooseFlattenOrExport)
{
    auto m = openWithEdits();
    Error err;
    const QString flat = dir->path() + "/flat.mov";
    // Flattening copies the source's mpeg4 video instead of encoding it.
    ASSERT_TRUE(writeMovieToFile(*m, flat, {{kMovieFlattenAttribute, true}}, &err)) << err.toString().toStdString();
    EXPECT_EQ(streamOf(probe(flat), "video")["codec_name"].toString(), "mpeg4"); // copied, not encoded

    const QString exported = dir->path() + "/exported.m4v";
    // Component type and manufacturer are passed as qint64 values of their OSTypes, and the
    // settings as bytes from toData; the width of 240 shows the settings were applied.
    const QVariantMap attrs{{kMovieExportAttribute, true},
                            {kMovieExportTypeAttribute, qint64(osType("M4V "))},
                            {kMovieExportManufacturerAttribute, qint64(osType("appl"))},
                            {kMovieExportSettingsAttribute, ExportSettings::toData({{ExportSettings::kWidth, 240}})}};
    ASSERT_TRUE(writeMovieToFile(*m, exported, attrs, &err)) << err.toString().toStdString();
    EXPECT_EQ(streamOf(probe(exported), "video")["width"].toInt(), 240);

    struct Bad {
        const char* what;
        QVariantMap attrs;
        int code;
    };
    QVariantMap unknown = attrs;
    unknown[kMovieExportTypeAttribute] = qint64(osType("????"));
    QVariantMap junk = attrs;
    junk[kMovieExportSettingsAttribute] = QByteArray("junk");
    // With neither flatten nor export set, or with an unknown component, the result is
    // MovieErrorUnsupported; settings bytes that do not read fail with the code listed here.
    const Bad bad[] = {{"neither", {}, MovieErrorUnsupported},
                       {"unknown component", unknown, MovieErrorUnsupported},
                       {"unreadable settings", junk, 5}};
    for (const Bad& b : bad) {
        const QString out = dir->path() + "/bad.mov";
        EXPECT_FALSE(writeMovieToFile(*m, out, b.attrs, &err)) << b.what;
        EXPECT_EQ(err.code, b.code) << b.what;
        // A failed write leaves no file at the output path.
        EXPECT_FALSE(QFile::exists(out)) << b.what;
    }
}

TEST_F(MovieExportTest, TwoPassEncodingLeavesOnlyTheResult)
{
    for (OSType subtype : {osType("M4V "), osType("mpg4")}) { // an encoder with a statistics file, one without
        QTemporaryDir outDir;
        auto m = openWithEdits();
        const MovieExportComponent* comp = ExportComponents::componentWith(subtype, osType("appl"));
        const QString out = outDir.path() + "/two." + comp->extension;
        std::vector<double> seen;
        Error err;
        ASSERT_TRUE(exportMovie(*m, out, *comp, {{ExportSettings::kTwoPass, true}, {ExportSettings::kVideoBitRate, 300000}},
                                &err, [&](double p) {
                                    seen.push_back(p);
                                    return true;
                                }))
            << err.toString().toStdString();
        // Two seconds at 25 frames a second makes 50 frames, the same count as one pass.
        EXPECT_EQ(streamOf(probe(out), "video")["nb_frames"].toString(), "50");
        // QDir::Hidden makes this list hidden files too, so any statistics file left behind by the
        // two passes would show up here.
        EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(out).fileName()});
        ASSERT_FALSE(seen.empty());
        // Progress must never go down, and it must end at exactly 1.0.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), 1.0);
    }
}

// Stored or imported settings may ask two passes of an encoder the exporter runs only once (VPx); the
// export still succeeds, in a single pass.
TEST_F(MovieExportTest, TwoPassOfASinglePassEncoderRunsOnce)
{
    QTemporaryDir outDir;
    const QString source = outDir.path() + "/short.mov";
    ASSERT_TRUE(makeClip(source, 0.4, true, false, "160x120", "10"));
    auto m = Movie::movieWithFile(source);
    ASSERT_TRUE(m);
    const MovieExportComponent* comp = ExportComponents::componentWith(osType("MkvF"), osType("Tavl"));
    ASSERT_NE(comp, nullptr);
    for (const char* codec : {"libvpx", "libvpx-vp9"}) {
        const QString out = outDir.path() + "/" + codec + ".webm";
        // The "webm" container overrides the component's own, and the sound is switched off, so
        // only the video encoder is exercised.
        const QVariantMap settings{{ExportSettings::kContainer, QStringLiteral("webm")},
                                   {ExportSettings::kVideoCodec, QString::fromLatin1(codec)},
                                   {ExportSettings::kAudioEnabled, false},
                                   {ExportSettings::kVideoBitRate, 200000},
                                   {ExportSettings::kTwoPass, true}};
        Error err;
        ASSERT_TRUE(exportMovie(*m, out, *comp, settings, &err)) << codec << ": " << err.toString().toStdString();
        const QJsonObject info = probe(out);
        EXPECT_TRUE(info["format"].toObject()["format_name"].toString().contains("webm")) << codec;
        // The libvpx encoder writes vp8 and libvpx-vp9 writes vp9, as ffprobe names them.
        EXPECT_EQ(streamOf(info, "video")["codec_name"].toString(), codec == QLatin1String("libvpx") ? "vp8" : "vp9")
            << codec;
    }
}

TEST_F(MovieExportTest, FailuresLeaveNothingBehind)
{
    auto m = openWithEdits();
    QTemporaryDir outDir;
    Error err;
    const MovieExportComponent* mov = ExportComponents::componentWith(osType("MooV"), osType("appl"));
    // The callback returns false once progress reaches 0.3, which cancels the export with
    // MovieErrorCancelled.
    EXPECT_FALSE(exportMovie(*m, outDir.path() + "/c.mov", *mov, {}, &err, [](double p) { return p < 0.3; }));
    EXPECT_EQ(err.code, MovieErrorCancelled);
    // An encoder name that does not exist gives MovieErrorUnsupported; a width given as text fails
    // too, but its code is not checked.
    EXPECT_FALSE(exportMovie(*m, outDir.path() + "/c.mov", *mov, {{ExportSettings::kVideoCodec, "no-such-codec"}}, &err));
    EXPECT_EQ(err.code, MovieErrorUnsupported);
    EXPECT_FALSE(exportMovie(*m, outDir.path() + "/c.mov", *mov, {{ExportSettings::kWidth, "wide"}}, &err));
    // None of the three failures may leave a file, not even a hidden one.
    EXPECT_TRUE(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    auto sound = Movie::movieWithFile(dir->path() + "/src.mov");
    // With tracks 1 and 2, picture and sound, both disabled, there is no picture to export.
    sound->setTrackEnabled(1, false);
    sound->setTrackEnabled(2, false);
    EXPECT_FALSE(exportMovie(*sound, outDir.path() + "/none.mov", *mov, {}, &err));
    EXPECT_EQ(err.code, MovieErrorNoPicture);
}

// Streams that start at different times (common in Matroska and transport streams) keep their distance:
// the sound is heard as far from the first picture as in the source.
TEST_F(MovieExportTest, StreamsThatStartApartStayApart)
{
    struct Case {
        const char* name;
        int lateInput; // which input (0 picture, 1 sound) starts half a second late
        double soundAfterPicture;
    };
    const Case cases[] = {{"sound late", 1, 0.5}, {"picture late", 0, -0.5}};
    const std::pair<OSType, OSType> components[] = {{osType("MooV"), osType("appl")}, {osType("MkvF"), osType("Tavl")}};
    for (const Case& c : cases) {
        const QString source = dir->path() + "/apart.mkv";
        QStringList args;
        // -itsoffset 0.5 placed before an input delays that input; the lavfi inputs are a
        // 1.5-second black picture at 25 frames a second and a 1.5-second 440 Hz tone.
        for (int input = 0; input < 2; ++input) {
            if (input == c.lateInput)
                args << "-itsoffset" << "0.5";
            args << "-f" << "lavfi" << "-i"
                 << (input == 0 ? "color=c=black:size=64x48:rate=25:duration=1.5" : "aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=1.5");
        }
        ASSERT_TRUE(makeMedia(args << "-c:v" << "mpeg4" << "-c:a" << "pcm_s16le" << source));
        // The tone starts with the sound; ffmpeg puts the late picture on a picture's time.
        const QJsonObject sourceInfo = probe(source);
        const double apart = streamOf(sourceInfo, "audio")["start_time"].toString().toDouble()
                             - streamOf(sourceInfo, "video")["start_time"].toString().toDouble();
        // The tolerance of 0.04 s is one picture at 25 frames a second, since a late picture
        // starts on a picture's time.
        ASSERT_NEAR(apart, c.soundAfterPicture, 0.04);
        auto m = Movie::movieWithFile(source);
        ASSERT_TRUE(m);
        for (const auto& [subtype, manufacturer] : components) {
            const MovieExportComponent* comp = ExportComponents::componentWith(subtype, manufacturer);
            ASSERT_NE(comp, nullptr);
            SCOPED_TRACE(std::string(c.name) + " into " + comp->name.toStdString());
            const QString out = dir->path() + "/apart-out." + comp->extension;
            Error err;
            ASSERT_TRUE(exportMovie(*m, out, *comp, {}, &err)) << err.toString().toStdString();
            // Where the tone begins on the file's timeline: the sound stream's start plus the silence
            // decoded before the tone.
            const QJsonObject info = probe(out);
            // Decodes the exported sound as mono 48 kHz 16-bit samples written to standard output.
            const ToolResult pcm = runTool("ffmpeg", {"-v", "error", "-i", out, "-map", "0:a", "-ac", "1", "-ar", "48000",
                                                      "-f", "s16le", "-"});
            ASSERT_TRUE(pcm.ok()) << pcm.err.constData();
            const auto* s = reinterpret_cast<const qint16*>(pcm.out.constData());
            const qsizetype n = pcm.out.size() / 2;
            qsizetype at = 0;
            // The first sample of magnitude at least 4096 marks where the tone begins; for
            // example, at = 24000 puts it 0.5 s after the sound stream's start.
            while (at < n && std::abs(s[at]) < 4096)
                ++at;
            ASSERT_LT(at, n);
            // The onset on the file's timeline is the sound stream's start plus the samples
            // skipped, divided by 48000.
            const double tone = streamOf(info, "audio")["start_time"].toString().toDouble() + at / 48000.0;
            const double picture = streamOf(info, "video")["start_time"].toString().toDouble();
            EXPECT_NEAR(tone - picture, apart, 0.04); // a picture at 25 a second
        }
    }
}
