/*
 * Tests Mp4File on clips made by ffmpeg: reading track properties, editing, saving and optimize.
 * The edits add a tx3g subtitle track, add chapters and tags, and delete tracks. Results are
 * checked with ffmpeg, ffprobe and mediainfo through test helpers. Packet hashes show the media
 * samples are untouched, a null decode shows the file still plays, and SubRip output and probe
 * JSON show the edits took effect. Failure tests patch bytes located with BoxReader and check that
 * open and optimize refuse the file and leave every byte as it was. Save-failure tests cut saves
 * short with a file size limit or a nearly full small disk, in each layout of kSaveLayouts.
 */
#include "platform/mp4/Mp4File.h"
#include "platform/mp4/Atom.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/resource.h>
#include <sys/statvfs.h>

using namespace tavlora;
using namespace tavlora::mp4;

namespace {

using test::fileBytes;
using test::probe;
using test::writeFileBytes;

// Packet hashes of the given streams: unchanged hashes mean the media samples are untouched.
QByteArray streamHash(const QString& path, const QString& map = QStringLiteral("0:V"))
{
    // The streamhash muxer with -c copy hashes packets without decoding them, so any change to
    // sample bytes or timing shows up in the output.
    auto r = test::runTool("ffmpeg", {"-v", "error", "-i", path, "-map", map, "-c", "copy", "-f", "streamhash", "-"});
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    return r.out;
}

QByteArray decodeErrors(const QString& path)
{
    auto r = test::runTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    // An empty result means a clean decode. A failed run gets a prefix, so its result is never
    // empty even if stderr was.
    return r.ok() ? r.err : QByteArray("ffmpeg failed: ") + r.err;
}

// Subtitle text as ffmpeg's SubRip writer gives it, without the font tags it adds for the track's font.
QByteArray srtOf(const QString& path)
{
    auto r = test::runTool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:s", "-f", "srt", "-"});
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    return QString::fromUtf8(r.out).remove(QRegularExpression("</?font[^>]*>")).toUtf8();
}

// A tx3g sample is a 16-bit big-endian text length followed by the text. Empty text gives two zero
// bytes, which the tests use as gaps between lines.
QByteArray tx3g(const QByteArray& text)
{
    QByteArray s;
    appendBE(s, 2, text.size());
    return s + text;
}

struct Layout {
    const char* name;
    QStringList args;
};

// With no extra arguments ffmpeg writes the movie box after the media data; +faststart puts it
// first.
const Layout kLayouts[] = {
    {"mdat-first.mp4", {}},
    {"moov-first.mp4", {"-movflags", "+faststart"}},
};

} // namespace

TEST(Mp4File, ReadsTrackPropertiesOfRealFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp4");
    // A 16:9 display aspect is set on a 320x240 picture, and the audio language is set to "fre".
    ASSERT_TRUE(test::makeClip(path, 2.0, true, true, "320x240", "25",
                               {"-c:v", "libx264", "-profile:v", "main", "-level", "3.1", "-metadata:s:a", "language=fre",
                                "-aspect", "16:9"}));
    auto f = Mp4File::open(path);
    ASSERT_TRUE(f.ok()) << f.error().message.toStdString();
    const auto ids = (*f)->trackIds();
    ASSERT_EQ(ids.size(), 2u);
    Mp4File& m = **f;
    EXPECT_EQ(m.trackType(ids[0]), fourcc("vide"));
    EXPECT_EQ(m.mediaDataName(ids[0]), fourcc("avc1"));
    EXPECT_EQ(m.videoWidth(ids[0]), 320);
    EXPECT_EQ(m.videoHeight(ids[0]), 240);
    quint8 profile = 0, level = 0;
    EXPECT_TRUE(m.h264ProfileLevel(ids[0], &profile, &level));
    // 77 is the H.264 profile number for main, and the level is stored times ten, so level 3.1
    // reads as 31.
    EXPECT_EQ(profile, 77);
    EXPECT_EQ(level, 31);
    EXPECT_TRUE(m.hasPixelAspectRatio(ids[0]));
    // The display aspect divided by the storage aspect gives the pixel aspect: (16/9)/(320/240) =
    // 3840/2880 = 4/3.
    EXPECT_EQ(m.pixelAspectRatio(ids[0]), std::make_pair(4u, 3u));
    EXPECT_EQ(m.trackType(ids[1]), fourcc("soun"));
    EXPECT_EQ(m.mediaDataName(ids[1]), fourcc("mp4a"));
    EXPECT_EQ(m.trackLanguage(ids[1]), "fre");
    EXPECT_EQ(m.trackTimeScale(ids[1]), 48000u);
    // The audio duration may be up to 40 ms off from 2 s.
    EXPECT_NEAR(double(m.trackDurationMs(ids[1])), 2000.0, 40.0);
    EXPECT_GT(m.trackBitRate(ids[1]), 10000u);
    // Bit 0 of the track header flags is set on the video track.
    EXPECT_EQ(m.trackFlags(ids[0]) & 1, 1u);
    // Two tracks are numbered 1 and 2, so the next free ID is 3.
    EXPECT_EQ(m.nextTrackId(), 3u);
    // A non-video track returns false without writing through the null pointers.
    EXPECT_FALSE(m.h264ProfileLevel(ids[1], nullptr, nullptr));
    EXPECT_EQ(m.videoHeight(ids[1]), 0);
}

TEST(Mp4File, AddedTextTrackChaptersAndTagsAreSeenByFfprobeInBothLayouts)
{
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(layout.name);
        ASSERT_TRUE(test::makeClip(path, 3.0, true, true, "320x240", "25", layout.args));
        const QByteArray videoBefore = streamHash(path, "0:0");
        const QByteArray audioBefore = streamHash(path, "0:1");
        const qint64 sizeBefore = QFileInfo(path).size();
        {
            // The editor lives in this inner scope, so it is destroyed before the file is probed.
            auto f = Mp4File::open(path, Mp4File::Mode::Modify);
            ASSERT_TRUE(f.ok()) << f.error().message.toStdString();
            Mp4File& m = **f;
            Mp4File::TextTrackSetup s;
            s.width = 320;
            s.height = 36;
            const quint32 id = m.addSubtitleTrack(s);
            m.setTrackLanguage(id, "ger");
            m.setTrackDurationPerChunk(id, 125);
            // Durations 500, 1000, 200, 800 and 10 put "Hallo" at 500–1500 ms and "Welt" at
            // 1700–2500 ms. The empty samples fill the gaps, and the SRT checks below look for
            // exactly these times.
            ASSERT_TRUE(m.writeSample(id, tx3g(""), 500));
            ASSERT_TRUE(m.writeSample(id, tx3g("Hallo\n"), 1000));
            ASSERT_TRUE(m.writeSample(id, tx3g(""), 200));
            ASSERT_TRUE(m.writeSample(id, tx3g("Welt\n"), 800));
            ASSERT_TRUE(m.writeSample(id, tx3g(""), 10));
            // ChapterKind::Any gives both a referenced chapter track and Nero chapters, as the
            // checks after reopening show.
            ASSERT_TRUE(m.setChapters({{"Intro", 0}, {QString::fromUtf8("Zw\u00f6lf"), 1500}}, 3000, ChapterKind::Any));
            m.setItems({{fourcc("\xa9nam"), {}, {}, {{1, 0, "The Title"}}}});
            Error e;
            ASSERT_TRUE(m.save(&e)) << e.message.toStdString();
        }
        // The file grows because the new subtitle samples and a larger movie box are written into
        // it.
        EXPECT_GT(QFileInfo(path).size(), sizeBefore);
        EXPECT_EQ(decodeErrors(path), QByteArray());
        EXPECT_EQ(streamHash(path, "0:0"), videoBefore);
        EXPECT_EQ(streamHash(path, "0:1"), audioBefore);

        const QJsonObject j = probe(path, {"-show_chapters"});
        const QJsonArray streams = j["streams"].toArray();
        ASSERT_EQ(streams.size(), 4) << QJsonDocument(j).toJson().toStdString(); // video, audio, subtitle, chapter data
        const QJsonObject sub = streams[2].toObject();
        EXPECT_EQ(sub["codec_name"].toString(), "mov_text");
        EXPECT_EQ(sub["tags"].toObject()["language"].toString(), "ger");
        const QJsonArray chapters = j["chapters"].toArray();
        ASSERT_EQ(chapters.size(), 2);
        EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "Intro");
        EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), QString::fromUtf8("Zw\u00f6lf"));
        EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble(), 1.5, 0.001);
        EXPECT_EQ(j["format"].toObject()["tags"].toObject()["title"].toString(), "The Title");

        const QByteArray srt = srtOf(path);
        EXPECT_TRUE(srt.contains("00:00:00,500 --> 00:00:01,500\nHallo")) << srt.toStdString();
        EXPECT_TRUE(srt.contains("00:00:01,700 --> 00:00:02,500\nWelt")) << srt.toStdString();

        // Reopening sees what was written.
        auto again = Mp4File::open(path);
        ASSERT_TRUE(again.ok());
        const auto ids = (*again)->trackIds();
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ((*again)->trackType(ids[2]), fourcc("sbtl"));
        EXPECT_EQ((*again)->mediaDataName(ids[2]), fourcc("tx3g"));
        // The chapter track is added after the subtitle track, so it is the fourth and last track.
        EXPECT_EQ((*again)->referencedChapterTrackId(), ids[3]);
        EXPECT_EQ((*again)->neroChapters().size(), 2u);
        EXPECT_EQ((*again)->nextTrackId(), 5u);

        // optimize must put moov before mdat and still keep samples, subtitles and chapters the
        // same.
        ASSERT_TRUE(Mp4File::optimize(path));
        auto opt = BoxReader::open(path);
        ASSERT_TRUE(opt.ok());
        EXPECT_LT(opt->find(u"moov")->offset, opt->find(u"mdat")->offset);
        // old free space is dropped; one room box follows the movie box for later edits
        const auto frees = opt->root().childrenOfType(fourcc("free"));
        ASSERT_EQ(frees.size(), 1u);
        EXPECT_EQ(frees[0]->offset, opt->find(u"moov")->end());
        EXPECT_EQ(decodeErrors(path), QByteArray());
        EXPECT_EQ(streamHash(path, "0:0"), videoBefore);
        EXPECT_EQ(streamHash(path, "0:1"), audioBefore);
        EXPECT_EQ(srtOf(path), srt);
        EXPECT_EQ(probe(path, {"-show_chapters"})["chapters"].toArray().size(), 2);
    }
}

TEST(Mp4File, ChaptersKeepTheirOwnStartTimes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.mp4");
    ASSERT_TRUE(test::makeClip(path, 4.0, true, false));
    {
        auto f = Mp4File::open(path, Mp4File::Mode::Modify);
        ASSERT_TRUE(f.ok());
        // The chapters are given out of order, and one starts after the 4000 ms duration. Only two
        // come back, sorted by start: A at 1.0 s, then B at 2.5 s.
        ASSERT_TRUE((*f)->setChapters({{"B", 2500}, {"A", 1000}, {"Late", 9000}}, 4000, ChapterKind::QuickTime));
        ASSERT_TRUE((*f)->save());
    }
    const QJsonArray chapters = probe(path, {"-show_chapters"})["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2) << QJsonDocument(chapters).toJson().toStdString();
    EXPECT_NEAR(chapters[0].toObject()["start_time"].toString().toDouble(), 1.0, 0.001);
    EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "A");
    EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble(), 2.5, 0.001);
}

TEST(Mp4File, DeletingTracksDropsReferencesAndSavesInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("d.mp4");
    ASSERT_TRUE(test::makeClip(path, 2.0, true, true, "160x120", "25", {"-movflags", "+faststart"}));
    {
        auto f = Mp4File::open(path, Mp4File::Mode::Modify);
        // The first save adds a QuickTime chapter track, so the second edit has a referenced track
        // to delete.
        ASSERT_TRUE((*f)->setChapters({{"One", 0}}, 2000, ChapterKind::QuickTime));
        ASSERT_TRUE((*f)->save());
    }
    const qint64 size = QFileInfo(path).size();
    {
        auto f = Mp4File::open(path, Mp4File::Mode::Modify);
        Mp4File& m = **f;
        const quint32 chapterTrack = m.referencedChapterTrackId();
        ASSERT_NE(chapterTrack, 0u);
        m.deleteTrack(chapterTrack);
        // Deleting the chapter track also clears the reference to it.
        EXPECT_EQ(m.referencedChapterTrackId(), 0u);
        const auto ids = m.trackIds();
        m.deleteTrack(ids[1]); // the audio
        // After deletions, the next track ID and the movie duration are recomputed before saving.
        m.updateNextTrackId();
        m.updateMovieDuration();
        ASSERT_TRUE(m.save());
    }
    // A smaller movie box is written where it was, with free space after it.
    EXPECT_EQ(QFileInfo(path).size(), size);
    auto r = BoxReader::open(path);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->root().childrenOfType(fourcc("moov")).size(), 1u);
    // No track keeps a 'tref' box, since its only target was deleted.
    EXPECT_EQ(r->find(u"moov/trak/tref"), nullptr);
    const QJsonObject j = probe(path, {"-show_chapters"});
    EXPECT_EQ(j["streams"].toArray().size(), 1);
    EXPECT_EQ(j["chapters"].toArray().size(), 0);
    EXPECT_EQ(decodeErrors(path), QByteArray());
}

TEST(Mp4File, MalformedAndFragmentedFilesAreRefusedAndLeftUnchanged)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.mp4");
    ASSERT_TRUE(test::makeClip(good, 1.0, true, false, "160x120"));
    const QByteArray bytes = fileBytes(good);
    auto r = BoxReader::open(good);
    const Box* moov = r->find(u"moov");
    const Box* trak = r->find(u"moov/trak");
    const Box* stsd = r->find(u"moov/trak/mdia/minf/stbl/stsd");
    const Box* dinf = r->find(u"moov/trak/mdia/minf/dinf");

    // Returns a copy of the file with a 4-byte big-endian value written at byte `at`.
    auto patched = [&](quint64 at, quint32 v) {
        QByteArray b = bytes;
        writeBE(b, qsizetype(at), 4, v);
        return b;
    };
    const QString frag = dir.filePath("frag.mp4");
    ASSERT_TRUE(test::makeClip(frag, 1.0, true, false, "160x120", "25", {"-movflags", "+frag_keyframe+empty_moov"}));
    QByteArray noMvhd = bytes;
    // The box type sits 4 bytes after the box offset; renaming it leaves the movie without an
    // 'mvhd'.
    writeBE(noMvhd, qsizetype(r->find(u"moov/mvhd")->offset + 4), 4, fourcc("xxxx"));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"moov-too-long", patched(moov->offset, quint32(moov->size + 100000))},
        {"trak-past-moov", patched(trak->offset, quint32(moov->size))},
        {"stsd-size-3", patched(stsd->offset, 3)},
        // size 0 runs to the end of the parent: the sample table would become part of 'dinf'
        {"dinf-size-0", patched(dinf->offset, 0)},
        {"truncated", bytes.left(qsizetype(moov->offset + moov->size / 2))},
        {"no-movie-header", noMvhd},
        {"no-moov", bytes.left(qsizetype(moov->offset))},
        {"fragmented", fileBytes(frag)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".mp4");
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
        auto f = Mp4File::open(path, Mp4File::Mode::Modify);
        EXPECT_FALSE(f.ok());
        // Every refused file reports the error domain "MP42Error".
        EXPECT_EQ(f.error().domain, "MP42Error");
        Error e;
        // optimize must also fail with a message, and the file bytes must stay identical.
        EXPECT_FALSE(Mp4File::optimize(path, &e));
        EXPECT_FALSE(e.message.isEmpty());
        EXPECT_EQ(fileBytes(path), c.bytes);
    }
    // no temporary files left behind
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).size(), 0);
}

// Tracks are found by their ID: a track with ID 0, or two tracks sharing one, once made an edit of the
// chapter references follow a null track.
TEST(Mp4File, TracksWithoutAnIdOfTheirOwnAreRefused)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.mp4");
    ASSERT_TRUE(test::makeClip(good, 1.0, true, true, "160x120"));
    const QByteArray bytes = fileBytes(good);
    auto r = BoxReader::open(good);
    ASSERT_TRUE(r.ok());
    std::vector<quint64> idOffsets;
    for (const Box* trak : r->find(u"moov")->childrenOfType(fourcc("trak"))) {
        const Box* tkhd = trak->child(fourcc("tkhd"));
        // The tkhd payload starts with its version byte. The track ID follows the 4 bytes of
        // version and flags and two times, which are 4 bytes each in version 0 and 8 bytes each in
        // version 1, giving offsets 12 and 20.
        const quint8 version = quint8(bytes.at(qsizetype(tkhd->payloadOffset())));
        idOffsets.push_back(tkhd->payloadOffset() + (version == 1 ? 20 : 12));
    }
    ASSERT_EQ(idOffsets.size(), 2u);
    const quint32 firstId = quint32(readBE(bytes, qsizetype(idOffsets[0]), 4));

    const struct {
        const char* name;
        quint64 at;
        quint32 id;
    } cases[] = {{"track-id-0", idOffsets[1], 0}, {"shared-track-id", idOffsets[1], firstId}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray b = bytes;
        writeBE(b, qsizetype(c.at), 4, c.id);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".mp4");
        ASSERT_TRUE(writeFileBytes(path, b));
        // Both Read and Modify modes must refuse such files.
        for (const auto mode : {Mp4File::Mode::Read, Mp4File::Mode::Modify}) {
            auto f = Mp4File::open(path, mode);
            ASSERT_FALSE(f.ok());
            EXPECT_EQ(f.error().domain, "MP42Error");
        }
        EXPECT_EQ(fileBytes(path), b);
    }
}

TEST(Mp4File, ReadOnlyFileCannotBeOpenedForModification)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ro.mp4");
    ASSERT_TRUE(test::makeClip(path, 1.0, true, false, "160x120"));
    QFile::setPermissions(path, QFile::ReadOwner);
    // If the file can still be opened for writing, the permission check cannot be tested.
    if (QFile(path).open(QIODevice::ReadWrite))
        GTEST_SKIP() << "running with rights that ignore file permissions";
    EXPECT_FALSE(Mp4File::open(path, Mp4File::Mode::Modify).ok());
    auto ro = Mp4File::open(path);
    ASSERT_TRUE(ro.ok());
    // A file opened in read mode opens fine, but save on it fails.
    EXPECT_FALSE((*ro)->save());
}

namespace {

// Rewrites a file whose movie box is last so that its chunk offsets are 64-bit ('co64').
void convertToCo64(const QString& path)
{
    auto r = BoxReader::open(path);
    ASSERT_TRUE(r.ok());
    const Box* moovBox = r->find(u"moov");
    // The movie box must be last. That way it can be cut off and rewritten larger without moving
    // any media data, so the chunk offsets stay valid.
    ASSERT_EQ(moovBox->end(), r->fileSize());
    // Only moov's bytes are passed, together with moov's file offset.
    Atom moov = Atom::fromBox(*moovBox, r->readRange(moovBox->offset, moovBox->size).value(), moovBox->offset);
    for (Atom& t : moov.children) {
        Atom* stbl = t.find(u"mdia/minf/stbl");
        if (!stbl)
            continue;
        for (Atom& c : stbl->children)
            if (c.type == fourcc("stco")) {
                // The first 8 bytes (version and flags, and the entry count) are kept. Each 32-bit
                // offset is then widened to 8 bytes: 3 chunks turn a 20-byte stco payload into a
                // 32-byte co64 payload.
                QByteArray wide = c.data.left(8);
                const quint64 n = readBE(c.data, 4, 4);
                for (quint64 i = 0; i < n; ++i)
                    appendBE(wide, 8, readBE(c.data, qsizetype(8 + 4 * i), 4));
                c = Atom(fourcc("co64"), wide);
            }
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The file is cut at moov's offset and the new moov is written there.
    f.resize(qint64(moovBox->offset));
    f.seek(qint64(moovBox->offset));
    f.write(moov.serialize());
}

} // namespace

TEST(Mp4File, UnusualLayoutsEditAndOptimizeCleanly)
{
    QTemporaryDir dir;
    const QString co64 = dir.filePath("co64.mp4");
    ASSERT_TRUE(test::makeClip(co64, 2.0, true, true, "160x120"));
    convertToCo64(co64);
    // moov first and a media data box with size 0 (running to the end of the file)
    const QString sizeZero = dir.filePath("size0.mp4");
    ASSERT_TRUE(test::makeClip(sizeZero, 2.0, true, true, "160x120", "25", {"-movflags", "+faststart"}));
    {
        auto r = BoxReader::open(sizeZero);
        const quint64 at = r->find(u"mdat")->offset;
        // mdat must run to the end of the file, so writing a size of 0 over its size field keeps
        // the same meaning.
        ASSERT_EQ(r->find(u"mdat")->end(), r->fileSize());
        QFile f(sizeZero);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(qint64(at));
        f.write(QByteArray(4, '\0'));
    }
    for (const QString& path : {co64, sizeZero}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(decodeErrors(path), QByteArray());
        const QByteArray video = streamHash(path, "0:0");
        const QByteArray audio = streamHash(path, "0:1");
        {
            auto f = Mp4File::open(path, Mp4File::Mode::Modify);
            ASSERT_TRUE(f.ok()) << f.error().message.toStdString();
            const quint32 id = (*f)->addSubtitleTrack({});
            ASSERT_TRUE((*f)->writeSample(id, tx3g("Hi\n"), 1000));
            ASSERT_TRUE((*f)->save());
        }
        EXPECT_EQ(decodeErrors(path), QByteArray());
        EXPECT_EQ(streamHash(path, "0:0"), video);
        EXPECT_EQ(streamHash(path, "0:1"), audio);
        EXPECT_TRUE(srtOf(path).contains("Hi"));
        ASSERT_TRUE(Mp4File::optimize(path));
        EXPECT_EQ(decodeErrors(path), QByteArray());
        EXPECT_EQ(streamHash(path, "0:0"), video);
        EXPECT_EQ(streamHash(path, "0:1"), audio);
        EXPECT_TRUE(srtOf(path).contains("Hi"));
        auto r = BoxReader::open(path);
        EXPECT_LT(r->find(u"moov")->offset, r->find(u"mdat")->offset);
    }
    // Optimizing through a symbolic link rewrites the file and keeps the link.
    const QString link = dir.filePath("link.mp4");
    // optimize is given the symbolic link, not the file it points to.
    ASSERT_TRUE(QFile::link(co64, link));
    ASSERT_TRUE(Mp4File::optimize(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(decodeErrors(link), QByteArray());
}

namespace {

// The edit used by the save-failure tests: a subtitle track with samples, chapters and a title, enough
// to need new media data and a larger movie box.
bool editAndSave(const QString& path, Error* error)
{
    // An open failure is passed back through error. writeSample results inside are not checked.
    auto f = Mp4File::open(path, Mp4File::Mode::Modify);
    if (!f.ok()) {
        *error = f.error();
        return false;
    }
    Mp4File& m = **f;
    const quint32 id = m.addSubtitleTrack({});
    // about 20 kB of samples: more than a page, so a nearly full disk cannot take them
    for (int i = 0; i < 200; ++i)
        m.writeSample(id, tx3g("Line number " + QByteArray::number(i) + " " + QByteArray(80, '-') + "\n"), 9);
    m.setChapters({{"One", 0}, {"Two", 1000}}, 1900, ChapterKind::Any);
    m.setItems({{fourcc("\xa9nam"), {}, {}, {{1, 0, "A title long enough to need more room " + QByteArray(300, 'x')}}}});
    return m.save(error);
}

// Files to try saving into: movie box last (the save appends after it), in front without room (the new
// box goes to the end and the two swap), and in front with room reserved by the writer.
const Layout kSaveLayouts[] = {
    {"moov-last.mp4", {}},
    {"moov-first.mp4", {"-movflags", "+faststart"}},
    {"reserved-room.mp4", {"-moov_size", "40000"}},
};

} // namespace

// A save cut short at any point (file size limit or a full disk) leaves the file byte for byte as it
// was, and our own opener and ffmpeg read it as before; with enough room the same save succeeds.
TEST(Mp4File, AFailedSaveLeavesTheFileAsItWas)
{
    for (const Layout& layout : kSaveLayouts) {
        SCOPED_TRACE(layout.name);
        QTemporaryDir dir;
        const QString original = dir.filePath(layout.name);
        ASSERT_TRUE(test::makeClip(original, 2.0, true, true, "160x120", "25", layout.args));
        const QByteArray before = fileBytes(original);

        // How much the edit adds when nothing stops it.
        const QString probeCopy = dir.filePath("grown.mp4");
        ASSERT_TRUE(QFile::copy(original, probeCopy));
        Error e;
        ASSERT_TRUE(editAndSave(probeCopy, &e)) << e.message.toStdString();
        // growth is how many bytes the same edit adds when nothing stops it; the cuts below are
        // all smaller than that.
        const quint64 growth = quint64(QFileInfo(probeCopy).size() - before.size());
        ASSERT_GT(growth, 0u);

        const QString path = dir.filePath("edited.mp4");
        ASSERT_TRUE(QFile::copy(original, path));
        for (quint64 cut : {quint64(0), quint64(1), quint64(9), growth / 3, growth / 2, growth - 1}) {
            SCOPED_TRACE(cut);
            bool saved = false;
            {
                // The limit object lives only in this block, so the checks after it run without
                // the limit.
                test::FileSizeLimit limit(quint64(before.size()) + cut);
                saved = editAndSave(path, &e);
            }
            EXPECT_FALSE(saved);
            EXPECT_FALSE(e.message.isEmpty());
            // The error must not be the one saying the file could not be put back.
            EXPECT_FALSE(e.message.contains("could not be put back")) << e.message.toStdString();
            // ASSERT stops at the first cut that changes the file, so later cuts always start from
            // the original bytes.
            ASSERT_EQ(fileBytes(path), before);
        }
        EXPECT_TRUE(Mp4File::open(path, Mp4File::Mode::Modify).ok());
        EXPECT_EQ(decodeErrors(path), QByteArray());
        {
            // A limit of exactly the measured growth must be enough for the save to succeed.
            test::FileSizeLimit limit(quint64(before.size()) + growth);
            ASSERT_TRUE(editAndSave(path, &e)) << e.message.toStdString();
        }
        EXPECT_EQ(decodeErrors(path), QByteArray());
        EXPECT_TRUE(srtOf(path).contains("Line number 199"));
        auto r = BoxReader::open(path);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->root().childrenOfType(fourcc("moov")).size(), 1u);
    }
}

namespace {

// Leaves `bytes` free on the file system of `folder` by filling it with a file.
bool leaveFree(const QString& folder, quint64 bytes)
{
    struct statvfs v;
    if (::statvfs(QFile::encodeName(folder).constData(), &v) != 0)
        return false;
    // Space counts only blocks open to unprivileged users (f_bavail) times the fragment size.
    const quint64 avail = quint64(v.f_bavail) * v.f_frsize;
    if (avail < bytes)
        return false;
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    // Writes in blocks of up to 1 MiB. With 10 MiB available and 4096 wanted, 10 MiB − 4096 bytes
    // are written. If nothing is to be written, the block is empty and the loop is skipped.
    const QByteArray block(qsizetype(std::min<quint64>(avail - bytes, 1 << 20)), 'f');
    quint64 left = avail - bytes;
    while (left > 0) {
        const qint64 n = filler.write(block.constData(), qint64(std::min<quint64>(left, quint64(block.size()))));
        if (n <= 0)
            return false;
        left -= quint64(n);
    }
    return filler.flush();
}

} // namespace

TEST(Mp4File, ASaveOnAFullDiskLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    for (const Layout& layout : kSaveLayouts) {
        SCOPED_TRACE(layout.name);
        const QString original = dir.filePath(layout.name);
        ASSERT_TRUE(test::makeClip(original, 2.0, true, true, "160x120", "25", layout.args));
        const QByteArray before = fileBytes(original);
        for (quint64 freeBytes : {quint64(0), quint64(4096), quint64(8192), quint64(1) << 20}) {
            SCOPED_TRACE(freeBytes);
            // The small disk holds the clip plus 4 MiB; it is filled down to freeBytes before
            // saving.
            test::SmallDisk disk(quint64(before.size()) + (4u << 20));
            if (!disk.mounted())
                GTEST_SKIP() << "this machine does not allow mounting a small file system";
            const QString path = disk.path() + "/movie.mp4";
            ASSERT_TRUE(QFile::copy(original, path));
            ASSERT_TRUE(leaveFree(disk.path(), freeBytes));
            Error e;
            const bool saved = editAndSave(path, &e);
            // The filler is removed before the checks, so reading the file back has room.
            QFile::remove(disk.path() + "/filler");
            // A failed save must leave the bytes unchanged. A successful one is allowed only with
            // 1 MiB free.
            if (!saved) {
                EXPECT_EQ(fileBytes(path), before);
            } else {
                EXPECT_EQ(freeBytes, quint64(1) << 20) << "20 kB of samples should not fit";
                EXPECT_EQ(decodeErrors(path), QByteArray());
                EXPECT_TRUE(srtOf(path).contains("Line number 199"));
            }
        }
    }
}

// Edits that only change the movie box reuse the free space next to it: after at most one edit that
// makes room, the file stops growing, in every layout; a file written with room at the front keeps its
// movie box there, so putting the header first has nothing left to do.
TEST(Mp4File, RepeatedEditsReuseTheRoomNextToTheMovieBox)
{
    for (const Layout& layout : kSaveLayouts) {
        SCOPED_TRACE(layout.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(layout.name);
        ASSERT_TRUE(test::makeClip(path, 2.0, true, true, "160x120", "25", layout.args));
        const qint64 original = QFileInfo(path).size();
        const QByteArray video = streamHash(path, "0:0");
        std::vector<qint64> sizes;
        for (int edit = 0; edit < 5; ++edit) {
            auto f = Mp4File::open(path, Mp4File::Mode::Modify);
            ASSERT_TRUE(f.ok());
            // the title alternates between a short and a longer one, so the box changes size
            const QByteArray title = "Edit " + QByteArray::number(edit) + QByteArray(edit % 2 ? 200 : 0, '+');
            (*f)->setItems({{fourcc("\xa9nam"), {}, {}, {{1, 0, title}}}});
            Error e;
            ASSERT_TRUE((*f)->save(&e)) << e.message.toStdString();
            sizes.push_back(QFileInfo(path).size());
            EXPECT_EQ(probe(path)["format"].toObject()["tags"].toObject()["title"].toString(), QString::fromUtf8(title));
        }
        // From the third save on, each size must equal the second save's size: the room made once
        // is reused.
        for (size_t i = 2; i < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], sizes[1]) << "edit " << i;
        EXPECT_EQ(streamHash(path, "0:0"), video);
        EXPECT_EQ(decodeErrors(path), QByteArray());
        if (QString(layout.name) == "reserved-room.mp4") {
            // In the reserved-room layout, even the first save fits in the reserved space, so the
            // file keeps its size. optimize then leaves it byte for byte the same.
            EXPECT_EQ(sizes.front(), original);
            const QByteArray bytes = fileBytes(path);
            ASSERT_TRUE(Mp4File::optimize(path));
            EXPECT_EQ(fileBytes(path), bytes) << "the movie box was already in front";
        }
    }
}

namespace {

// Changes the movie box of a fixture whose movie box comes last (FFmpeg's default), as another writer
// would have left it.
void rewriteMovieBox(const QString& path, const std::function<void(Atom& udta)>& change)
{
    auto reader = BoxReader::open(path);
    ASSERT_TRUE(reader.ok());
    const Box* moov = reader->find(u"moov");
    ASSERT_TRUE(moov && moov->end() == reader->fileSize()) << "the movie box must come last";
    QByteArray bytes = fileBytes(path);
    // Here the whole file is passed with base offset 0. convertToCo64 passes only moov's bytes
    // with moov's offset.
    Atom tree = Atom::fromBox(*moov, bytes, 0);
    change(tree.obtain(fourcc("udta")));
    // Everything from moov onward is replaced by the new tree; that is valid only because moov is
    // last.
    bytes.truncate(qsizetype(moov->offset));
    bytes += tree.serialize();
    ASSERT_TRUE(writeFileBytes(path, bytes));
}

// A user-data text item: one record of length, language ("und") and text.
Atom userDataText(FourCC code, const QByteArray& text)
{
    QByteArray record;
    appendBE(record, 2, quint64(text.size()));
    appendBE(record, 2, 0x55c4);
    return Atom(code, record + text);
}

// An 'mdta' meta box as FFmpeg writes it into the user data: the keys, and one UTF-8 value for each.
Atom keyedMeta(const std::vector<std::pair<QByteArray, QByteArray>>& tags)
{
    // 24 zero bytes with 'mdta' written at offset 8 as the handler type, then one zero byte.
    QByteArray hdlr(24, '\0');
    writeBE(hdlr, 8, 4, fourcc("mdta"));
    hdlr.append('\0');
    QByteArray keys(4, '\0');
    // keys starts with 4 zero bytes of version and flags, then the count. Each entry's size is 8 +
    // the name length, so "encoder" gives 15.
    appendBE(keys, 4, tags.size());
    Atom ilst = Atom::containerOf(fourcc("ilst"));
    quint32 index = 0;
    for (const auto& [name, value] : tags) {
        appendBE(keys, 4, 8 + quint64(name.size()));
        appendBE(keys, 4, fourcc("mdta"));
        keys.append(name);
        ilst.children.push_back(
            Atom::containerOf(++index, {Atom(fourcc("data"), QByteArray::fromHex("0000000100000000") + value)}));
    }
    // The meta body starts with 4 zero bytes of version and flags before its children.
    return Atom::containerOf(fourcc("meta"), {Atom(fourcc("hdlr"), hdlr), Atom(fourcc("keys"), keys), ilst},
                             QByteArray(4, '\0'));
}

} // namespace

// The software that made a file and its encoding tool share one iTunes code: the item list offers the
// first of them, and a tag save takes over only that one. The other stays where it was, save after save.
TEST(Mp4File, ATagSaveKeepsTheTagThatSharesTheOfferedCode)
{
    const struct {
        const char* name;
        Atom (*tags)(); // the fixture's user data
        // Who shows the software beside the tool: ffprobe under this name, or else (it shows only one of
        // the two under "encoder") mediainfo.
        const char* probedSoftware;
    } cases[] = {
        {"user-data text",
         [] {
             return Atom::containerOf(fourcc("udta"), {userDataText(fourcc("\251too"), "Tool 1.0"),
                                                       userDataText(fourcc("\251swr"), "Soft 2.0")});
         },
         nullptr},
        {"keys",
         [] { return Atom::containerOf(fourcc("udta"), {keyedMeta({{"encoder", "Tool 1.0"}, {"software", "Soft 2.0"}})}); },
         "software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("tags.mp4");
        // +bitexact keeps ffmpeg from writing its own version into the tags, so only the fixture's
        // tags are present.
        ASSERT_TRUE(test::makeClip(path, 1.0, true, false, "160x120", "10", {"-fflags", "+bitexact"}));
        // The fixture's user data is replaced with the case's tags before any save.
        rewriteMovieBox(path, [&](Atom& udta) { udta.children = c.tags().children; });

        // Two saves each replace only the title item and pass every other item back unchanged.
        for (int save = 1; save <= 2; ++save) {
            SCOPED_TRACE(save);
            auto f = Mp4File::open(path, Mp4File::Mode::Modify);
            ASSERT_TRUE(f.ok()) << f.error().message.toStdString();
            std::vector<MetaItem> items = (*f)->items();
            const auto tool = std::find_if(items.begin(), items.end(), [](const MetaItem& i) { return i.code == fourcc("\251too"); });
            ASSERT_NE(tool, items.end());
            ASSERT_EQ(tool->values.size(), 1u);
            EXPECT_EQ(tool->values[0].bytes, "Tool 1.0");
            std::erase_if(items, [](const MetaItem& i) { return i.code == fourcc("\251nam"); });
            items.push_back({fourcc("\251nam"), {}, {}, {{1, 0, "Saved " + QByteArray::number(save)}}});
            (*f)->setItems(items);
            Error e;
            ASSERT_TRUE((*f)->save(&e)) << e.message.toStdString();
        }
        const QJsonObject tags = probe(path, {"-show_entries", "format_tags"})["format"].toObject()["tags"].toObject();
        EXPECT_EQ(tags["title"].toString(), "Saved 2");
        // The tool tag must still read "Tool 1.0" after both saves.
        EXPECT_EQ(tags["encoder"].toString(), "Tool 1.0");
        if (c.probedSoftware) {
            EXPECT_EQ(tags[c.probedSoftware].toString(), "Soft 2.0");
        } else {
            // With no ffprobe name for the software, mediainfo lists both applications joined by "
            // / ".
            const auto info = test::runTool("mediainfo", {"--Output=JSON", path});
            ASSERT_TRUE(info.ok()) << info.err.toStdString();
            const QJsonObject general =
                QJsonDocument::fromJson(info.out).object()["media"].toObject()["track"].toArray().at(0).toObject();
            const QStringList applications = general["Encoded_Application"].toString().split(" / ");
            EXPECT_TRUE(applications.contains("Soft 2.0")) << applications.join(", ").toStdString();
            EXPECT_TRUE(applications.contains("Tool 1.0")) << applications.join(", ").toStdString();
        }
    }
}

// A finished file keeps little empty room: a header written with far more room than the file came to
// is packed, and a header put first gets no more than the limit; the media stay as they were.
TEST(Mp4File, OptimizeWithALimitKeepsNoMoreRoomThanItAllows)
{
    QTemporaryDir dir;
    // Adds up the sizes of top-level 'free' boxes only.
    auto freeBytes = [](const QString& path) {
        auto r = BoxReader::open(path);
        EXPECT_TRUE(r.ok());
        quint64 total = 0;
        for (const auto* b : r->root().childrenOfType(fourcc("free")))
            total += b->size;
        return total;
    };
    const QString roomy = dir.filePath("roomy.mp4");
    const QString last = dir.filePath("last.mp4");
    ASSERT_TRUE(test::makeClip(last, 2.0, true, true));
    // -moov_size reserves 400000 bytes in front, so most of that becomes free space.
    ASSERT_TRUE(test::makeMedia({"-i", last, "-c", "copy", "-moov_size", "400000", roomy}));
    ASSERT_GT(freeBytes(roomy), 300000u);
    const QByteArray videoBefore = streamHash(last, "0:0");

    for (const QString& path : {roomy, last}) {
        SCOPED_TRACE(qPrintable(QFileInfo(path).fileName()));
        ASSERT_TRUE(Mp4File::optimize(path, nullptr, Mp4File::Room::Finished));
        EXPECT_TRUE(Mp4File::hasMovieBoxFirst(path));
        // With Room::Finished, the free space left may not exceed the limit computed from the
        // file's size.
        EXPECT_LE(freeBytes(path), Mp4File::maxFreeBytesFor(quint64(QFileInfo(path).size())));
        EXPECT_EQ(decodeErrors(path), QByteArray());
        EXPECT_EQ(streamHash(path, "0:0"), videoBefore);
    }
    // Without a limit, room at the front stays for later edits.
    const QString kept = dir.filePath("kept.mp4");
    ASSERT_TRUE(test::makeMedia({"-i", last, "-c", "copy", "-moov_size", "400000", kept}));
    const quint64 before = freeBytes(kept);
    // The default optimize keeps the reserved room as it was.
    ASSERT_TRUE(Mp4File::optimize(kept));
    EXPECT_EQ(freeBytes(kept), before);
}
