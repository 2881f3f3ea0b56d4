#include "export/Mp4PostProcessor.h"

#include "../mp4/Mp4TestSupport.h"
#include "platform/mp4/BoxReader.h"
#include "platform/mp4/Mp4File.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/xattr.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

SubtitleTrackPayload subtitles(const QString& code, std::optional<double> offset,
                               const std::vector<std::tuple<const char*, quint32, quint32>>& cues)
{
    SubtitleTrackPayload t;
    t.languageTwoCharCode = code;
    t.timeOffset = offset;
    for (const auto& [text, begin, end] : cues) {
        SubtitleItem item;
        item.setLine(QString::fromUtf8(text));
        item.begin_time = begin;
        item.end_time = end;
        t.subtitles.append(item);
    }
    return t;
}

// The MIME type file managers read from the file's attributes; empty when there is none.
QByteArray mimeTypeAttribute(const QString& path)
{
    char value[256];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.mime_type", value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, int(n));
}

bool userAttributesWork(const QTemporaryDir& dir)
{
    const QString probe = dir.filePath("attribute-probe");
    return writeFileBytes(probe, "x") && ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
}

quint64 boxOffset(const QString& path, const char16_t* type)
{
    auto boxes = mp4::BoxReader::open(path);
    if (!boxes.ok() || !boxes->find(type))
        return 0;
    return boxes->find(type)->offset;
}

QStringList streamCodecs(const QJsonObject& probed)
{
    QStringList codecs;
    for (const QJsonValue& s : probed["streams"].toArray())
        codecs << s.toObject()["codec_name"].toString();
    return codecs;
}

// A two-second clip as the ffmpeg export road makes it: room for the movie header at the front, and a
// timed-text track of its own copied from the source.
QString exportedClip(const QTemporaryDir& dir)
{
    const QString srt = dir.filePath("source.srt");
    writeFileBytes(srt, "1\n00:00:00,200 --> 00:00:01,000\nFrom the source\n\n");
    const QString path = dir.filePath("export.m4v");
    // Noisy pictures at a high rate: a file large enough that its room is the small share a writer
    // reserves it for (a small file gets none, and its room would be packed away).
    makeMedia({"-f", "lavfi", "-i", "testsrc=size=480x360:rate=25:duration=2", "-f", "lavfi", "-i",
               "sine=duration=2", "-i", srt, "-map", "0", "-map", "1", "-map", "2", "-vf", "noise=alls=40:allf=t",
               "-c:v", "libx264", "-preset", "ultrafast", "-qp", "22", "-c:a", "aac", "-c:s", "mov_text", "-moov_size",
               QString::number(mp4::Mp4File::headerRoomForSamples(200)), "-f", "mp4", path});
    EXPECT_TRUE(mp4::Mp4File::headerRoomWorthReserving(mp4::Mp4File::headerRoomForSamples(200),
                                                       quint64(QFileInfo(path).size())));
    return path;
}

} // namespace

// The whole step on a file with header room: the source's text track goes, three subtitle tracks, the
// chapters, the tags and the artwork come in, the movie header stays in front, and the media data is
// neither moved nor changed.
TEST(Mp4PostProcessor, EverythingLandsInTheHeaderRoomWithoutMovingMedia)
{
    QTemporaryDir dir;
    const QString path = exportedClip(dir);
    ASSERT_TRUE(srtOf(path).contains("From the source"));
    const quint64 mdatBefore = boxOffset(path, u"mdat");
    ASSERT_LT(boxOffset(path, u"moov"), mdatBefore);
    const QByteArray videoHash = streamHash(path, "0:0");
    const QByteArray audioHash = streamHash(path, "0:1");

    Mp4PostProcessing p;
    p.removeTextTracks = true;
    p.subtitleTracks = {subtitles("en", 1.5, {{"First\n", 0, 300}}),
                        subtitles("de", 1.2345, {{"Zweite\n", 0, 300}}),
                        // no language we know: the unknown row
                        subtitles(QString::fromUtf8("\xc3\xa9n"), std::nullopt, {{"Third\n", 100, 400}})};
    p.chapters = {{"Opening", 0}, {"Middle", 1.0f}};
    p.metadataTags = QVariantMap{{kTagName, "The Title"}, {kTagTVShow, "A Show"}, {kTagMediaKind, 10},
                                 {kTagContentRating, 2}, {kTagHDVideo, 1}, {kTagPodcast, 0x101}};
    p.artworkData = pngBytes({24, 16}, Qt::blue);
    p.iTunesFriendlyTrackGroups = true;
    p.optimizeForWeb = true;

    const auto result = postProcessMp4File(path, p);
    ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();
    EXPECT_EQ(*result, Mp4PostProcessResult::Written);

    EXPECT_EQ(decodeErrors(path), QByteArray());
    EXPECT_EQ(streamHash(path, "0:0"), videoHash);
    EXPECT_EQ(streamHash(path, "0:1"), audioHash);
    EXPECT_EQ(boxOffset(path, u"mdat"), mdatBefore);
    EXPECT_LT(boxOffset(path, u"moov"), mdatBefore);

    const QJsonObject j = probe(path, {"-show_chapters"});
    // video, audio, our three subtitle tracks, the chapter text and the cover picture
    EXPECT_EQ(streamCodecs(j), QStringList({"h264", "aac", "mov_text", "mov_text", "mov_text", "bin_data", "png"}))
        << QJsonDocument(j).toJson().toStdString();
    const QJsonArray streams = j["streams"].toArray();
    QStringList languages;
    for (int i : {2, 3, 4})
        languages << streams[i].toObject()["tags"].toObject()["language"].toString();
    EXPECT_EQ(languages, QStringList({"eng", "deu", "und"}));
    EXPECT_EQ(streams[2].toObject()["disposition"].toObject()["default"].toInt(), 1);
    EXPECT_EQ(streams[3].toObject()["disposition"].toObject()["default"].toInt(), 0);

    // The offsets in whole milliseconds, cut rather than rounded.
    EXPECT_TRUE(srtOf(path, "0:s:0").contains("00:00:01,500 --> 00:00:01,800\nFirst")) << srtOf(path, "0:s:0").toStdString();
    EXPECT_TRUE(srtOf(path, "0:s:1").contains("00:00:01,234 --> 00:00:01,534\nZweite")) << srtOf(path, "0:s:1").toStdString();
    EXPECT_TRUE(srtOf(path, "0:s:2").contains("00:00:00,100 --> 00:00:00,400\nThird")) << srtOf(path, "0:s:2").toStdString();
    for (const char* s : {"0:s:0", "0:s:1", "0:s:2"})
        EXPECT_FALSE(srtOf(path, s).contains("From the source"));

    const QJsonArray chapters = j["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "Middle");
    EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble(), 1.0, 0.001);

    const QString ap = atomicParsley(path);
    for (const char* line : {"Atom \"\xc2\xa9nam\" contains: The Title", "Atom \"tvsh\" contains: A Show",
                             "Atom \"stik\" contains: TV Show", "Atom \"rtng\" contains: Clean Content",
                             "Atom \"hdvd\" contains: 1", "Atom \"pcst\" contains: true",
                             "Atom \"covr\" contains: 1 piece of artwork"})
        EXPECT_TRUE(ap.contains(QString::fromUtf8(line))) << line << "\n" << ap.toStdString();

    // Where the file system keeps user attributes, the file is marked as an iTunes video.
    if (userAttributesWork(dir)) {
        EXPECT_EQ(mimeTypeAttribute(path), "video/x-m4v");
    }
}

// Without tags there is no artwork either; a file written without header room gets its movie header
// moved to the front when asked.
TEST(Mp4PostProcessor, NoTagsMeansNoArtworkAndOptimizeMovesThePlainHeaderFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plain.mp4");
    ASSERT_TRUE(makeClip(path, 2.0, true, true, "160x120"));
    ASSERT_GT(boxOffset(path, u"moov"), boxOffset(path, u"mdat"));
    const QByteArray videoHash = streamHash(path, "0:0");

    Mp4PostProcessing p;
    p.artworkData = pngBytes({8, 8}, Qt::blue);
    p.optimizeForWeb = true;
    const auto result = postProcessMp4File(path, p);
    ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();

    EXPECT_LT(boxOffset(path, u"moov"), boxOffset(path, u"mdat"));
    EXPECT_EQ(streamHash(path, "0:0"), videoHash);
    EXPECT_EQ(streamCodecs(probe(path)), QStringList({"h264", "aac"}));
    const QString ap = atomicParsley(path);
    EXPECT_FALSE(ap.contains("covr")) << ap.toStdString();
    EXPECT_FALSE(ap.contains("stik")) << ap.toStdString();
}

// Other containers are none of this step's business; the sniffing must not take them for MP4 either.
TEST(Mp4PostProcessor, FilesThatAreNotMp4AreLeftUntouched)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList args; // empty: the file is written by the case itself
        QByteArray bytes;
    };
    const Case cases[] = {
        {"movie.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:duration=1", "-c:v", "mpeg4"}, {}},
        {"tone.mp3", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame"}, {}},
        {"empty.mp4", {}, ""},
        {"text.mp4", {}, "ftyp is not at the front of this text\n"},
        {"short-ftyp.mp4", {}, QByteArray::fromHex("0000000c") + "ftypisom"},
        {"padding-only.mp4", {}, QByteArray::fromHex("00000008") + "free" + QByteArray(64, 'x')},
    };
    const QVariantMap tags{{kTagName, "never"}};
    Mp4PostProcessing p;
    p.subtitleTracks = {subtitles("en", 0.0, {{"never\n", 0, 100}})};
    p.metadataTags = tags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        if (c.args.isEmpty())
            ASSERT_TRUE(writeFileBytes(path, c.bytes));
        else
            ASSERT_TRUE(makeMedia(c.args + QStringList{path}));
        const QByteArray before = fileBytes(path);
        EXPECT_FALSE(looksLikeIsoMediaFile(path));
        const auto result = postProcessMp4File(path, p);
        ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();
        EXPECT_EQ(*result, Mp4PostProcessResult::NotMp4);
        EXPECT_EQ(fileBytes(path), before);
    }
    EXPECT_FALSE(looksLikeIsoMediaFile(dir.filePath("missing.mp4")));
    EXPECT_FALSE(looksLikeIsoMediaFile(dir.path()));

    // QuickTime files with a wide box in front, and files with the movie header first, are MP4 to us.
    const QString mov = dir.filePath("movie.mov");
    ASSERT_TRUE(makeClip(mov, 1.0, true, false, "160x120"));
    const QString wide = dir.filePath("wide.mov");
    ASSERT_TRUE(writeFileBytes(wide, QByteArray::fromHex("00000008") + "wide" + QByteArray::fromHex("00000008") + "mdat"));
    const QString moovFirst = dir.filePath("bare-moov.mp4");
    ASSERT_TRUE(writeFileBytes(moovFirst, QByteArray::fromHex("00000008") + "moov"));
    for (const QString& path : {mov, wide, moovFirst})
        EXPECT_TRUE(looksLikeIsoMediaFile(path)) << path.toStdString();
}

// An MP4 file the editor cannot open or update fails the step, and the file keeps every byte.
TEST(Mp4PostProcessor, AnMp4WeCannotChangeIsAnErrorAndStaysAsItWas)
{
    QTemporaryDir dir;
    Mp4PostProcessing p;
    p.subtitleTracks = {subtitles("en", 0.0, {{"Hello\n", 0, 500}})};
    p.chapters = {{"One", 0}};
    p.metadataTags = QVariantMap{{kTagName, "Name"}};

    // The movie header is cut off halfway.
    const QString cut = dir.filePath("cut.mp4");
    ASSERT_TRUE(makeClip(cut, 2.0, true, true, "160x120", "25", {"-movflags", "+faststart"}));
    const quint64 moov = boxOffset(cut, u"moov");
    ASSERT_GT(moov, 0u);
    ASSERT_TRUE(writeFileBytes(cut, fileBytes(cut).left(qsizetype(moov) + 200)));
    const QByteArray cutBytes = fileBytes(cut);
    ASSERT_TRUE(looksLikeIsoMediaFile(cut));
    auto result = postProcessMp4File(cut, p);
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_EQ(fileBytes(cut), cutBytes);

    // The update cannot write the new samples.
    const QString full = dir.filePath("full.mp4");
    ASSERT_TRUE(makeClip(full, 2.0, true, true, "160x120"));
    const QByteArray fullBytes = fileBytes(full);
    {
        test::FileSizeLimit limit(quint64(fullBytes.size()));
        result = postProcessMp4File(full, p);
    }
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message, kCantUpdateExportedMovieMessage) << "the editor's own reason is kept";
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_EQ(fileBytes(full), fullBytes);
    EXPECT_TRUE(mimeTypeAttribute(full).isEmpty());
}
