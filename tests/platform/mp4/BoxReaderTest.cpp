/*
 * Checks BoxReader against byte strings built by hand and against clips made by ffmpeg. The
 * helpers build big-endian box headers in 32-bit or 64-bit size form and write them to temporary
 * files. Each test opens a file with BoxReader::open and checks ok() or error(). It then walks the
 * parsed tree with slash-separated find paths, child and childrenOfType, and reads payloads back
 * with readPayload. The cases cover nested trees, meta boxes with and without version and flags,
 * several kinds of malformed sizes and nesting, and real files in plain, faststart, fragmented and
 * QuickTime layouts.
 */
#include "platform/mp4/BoxReader.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::mp4;

namespace {

// Returns v as four big-endian bytes, the byte order of every size and count field here; 0x200
// becomes 00 00 02 00.
QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

// The size counts the 8-byte header, so a 5-byte payload gives size 13. QByteArray(type, 4) copies
// exactly four bytes, so type codes holding zero bytes, such as "\0\0\0\1", survive intact.
QByteArray box(const char (&type)[5], const QByteArray& payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// Size field 1 means a 64-bit size follows the type, and that size counts the whole 16-byte
// header; a 10-byte payload gives 26.
QByteArray box64(const char (&type)[5], const QByteArray& payload)
{
    QByteArray size(8, 0);
    qToBigEndian(quint64(16 + payload.size()), size.data());
    return be32(1) + QByteArray(type, 4) + size + payload;
}

// The file is closed and flushed when f goes out of scope, before the caller opens the returned
// path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The payload is a major brand, a 32-bit minor version and 8 bytes of compatible brands, so the
// box is 24 bytes long.
const QByteArray kFtyp = box("ftyp", QByteArray("isom") + be32(0x200) + QByteArray("isommp42"));
// Eight zero bytes come first, then the four bytes read as the handler type ("mdir"), then the
// rest of the handler body.
const QByteArray kHdlrMdir = box("hdlr", QByteArray(8, 0) + QByteArray("mdirappl") + QByteArray(9, 0));
// The data payload starts with a 4-byte type (1) and a 4-byte locale (0), then the text; the first
// test strips these 8 bytes with mid(8).
const QByteArray kIlst = box("ilst", box("\xa9nam", box("data", be32(1) + be32(0) + QByteArray("Title"))));

} // namespace

TEST(BoxReader, ReadsNestedTreeWith32And64BitSizesAndSizeZeroAtEnd)
{
    QTemporaryDir dir;
    // 'udta' is written in 64-bit form. 'meta' starts with 4 zero bytes of version and flags
    // before 'hdlr', which is why childrenSkip is expected to be 4.
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, 0)) + box64("udta", box("meta", be32(0) + kHdlrMdir + kIlst)));
    // Size 0 means the box runs to the end of the file, so the reader must work out 48 = 8-byte
    // header + 40 bytes.
    const QByteArray mdat = be32(0) + QByteArray("mdat") + QByteArray(40, 'x');
    const QString path = writeFile(dir, "a.mp4", kFtyp + moov + mdat);

    auto r = BoxReader::open(path);
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    // The three top-level boxes are ftyp, moov and mdat.
    ASSERT_EQ(r->root().children.size(), 3u);
    const Box* ilst = r->find(u"moov/udta/meta/ilst");
    ASSERT_NE(ilst, nullptr);
    const Box* data = ilst->find(QStringLiteral("\u00a9nam/data"));
    ASSERT_NE(data, nullptr);
    auto payload = r->readPayload(*data);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->mid(8), QByteArray("Title"));
    // A 64-bit header is 16 bytes: size field 1, the type, then the 8-byte size.
    EXPECT_EQ(r->find(u"moov/udta")->headerSize, 16u);
    EXPECT_EQ(r->find(u"moov/udta/meta")->childrenSkip, 4u);
    const Box* md = r->find(u"mdat");
    EXPECT_EQ(md->size, 48u);
    EXPECT_EQ(md->end(), r->fileSize());
    EXPECT_FALSE(r->isFragmented());
}

// The 'meta' sits directly under 'moov' with 'hdlr' first, with no version and flags, so the
// reader must start the children at offset 0.
TEST(BoxReader, DetectsQuickTimeFormMetaWithoutVersionAndFlags)
{
    QTemporaryDir dir;
    // The payload is version and flags (0), an entry count of 1, then one 'mdta' key.
    const QByteArray keys = box("keys", be32(0) + be32(1) + box("mdta", QByteArray("com.apple.quicktime.title")));
    // The item's type field holds the 1-based index of key 1 rather than a four-character code.
    const QByteArray ilst = box("ilst", box("\0\0\0\1", box("data", be32(1) + be32(0) + QByteArray("T"))));
    const QByteArray hdlr = box("hdlr", QByteArray(8, 0) + QByteArray("mdta") + QByteArray(13, 0));
    const QString path = writeFile(dir, "qt.mov", kFtyp + box("moov", box("meta", hdlr + keys + ilst)));
    auto r = BoxReader::open(path);
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    const Box* meta = r->find(u"moov/meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->childrenSkip, 0u);
    ASSERT_NE(meta->child(fourcc("keys")), nullptr);
    ASSERT_EQ(meta->child(fourcc("ilst"))->children.size(), 1u);
    EXPECT_NE(meta->child(fourcc("ilst"))->children[0].child(fourcc("data")), nullptr);
}

TEST(BoxReader, MalformedFilesGiveErrors)
{
    QTemporaryDir dir;
    // The moov size is rewritten to 9999 at the first byte after ftyp, far past the end of the
    // file.
    QByteArray tooBig = kFtyp + box("moov", box("mvhd", QByteArray(20, 0)));
    qToBigEndian(quint32(9999), tooBig.data() + kFtyp.size());
    // The first child of moov starts 8 bytes into moov. Its size is set to 200, while moov is only
    // 32 bytes (8 + 8 + 16).
    QByteArray childPastParent = kFtyp + box("moov", box("trak", QByteArray(16, 0)));
    qToBigEndian(quint32(200), childPastParent.data() + kFtyp.size() + 8);
    // A size of 4 is smaller than the 8-byte header it sits in.
    QByteArray sizeBelowHeader = kFtyp + box("moov", QByteArray(16, 0));
    qToBigEndian(quint32(4), sizeBelowHeader.data() + kFtyp.size());
    // Eighty trak levels wrap this box, and moov adds one more; the reader must refuse that depth.
    QByteArray deep = box("mvhd", QByteArray(4, 0));
    for (int i = 0; i < 80; ++i)
        deep = box("trak", deep);
    // Size 1 announces a 64-bit size, but only 4 of its 8 bytes follow before the end of the file.
    const QByteArray truncated64 = kFtyp + be32(1) + QByteArray("mdat") + QByteArray(4, 0);
    // Three bytes are left after the last box, too few for a header.
    const QByteArray garbageTail = kFtyp + QByteArray("\x01\x02\x03", 3);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"top box larger than file", tooBig},
        {"child past its parent", childPastParent},
        {"size smaller than header", sizeBelowHeader},
        {"nesting too deep", kFtyp + box("moov", deep)},
        {"truncated 64-bit header", truncated64},
        {"garbage after last box", garbageTail},
        {"empty file", QByteArray()},
    };
    for (const auto& c : cases) {
        // Spaces in the case names become underscores in the file names.
        const QString path = writeFile(dir, QString::fromLatin1(c.name).replace(' ', '_'), c.bytes);
        auto r = BoxReader::open(path);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_FALSE(r.error().message.isEmpty()) << c.name;
    }
    EXPECT_FALSE(BoxReader::open(dir.filePath("missing.mp4")).ok());
}

TEST(BoxReader, ReadsRealFilesFromFfmpegBothLayouts)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QStringList args;
        bool fragmented;
    } cases[] = {
        {"plain.mp4", {"-metadata", "title=Hello"}, false},
        {"fast.mp4", {"-movflags", "+faststart"}, false},
        {"frag.mp4", {"-movflags", "+frag_keyframe+empty_moov"}, true},
        {"meta.mov", {"-movflags", "use_metadata_tags", "-metadata", "title=Hi"}, false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        // Each clip is made with the extra ffmpeg arguments listed in its case.
        ASSERT_TRUE(test::makeClip(path, 1.0, true, true, "160x120", "25", c.args));
        auto r = BoxReader::open(path);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message.toStdString();
        EXPECT_EQ(r->isFragmented(), c.fragmented) << c.name;
        const Box* moov = r->find(u"moov");
        ASSERT_NE(moov, nullptr) << c.name;
        const auto traks = moov->childrenOfType(fourcc("trak"));
        // Tracks are expected in order: video first (avc1), then audio (mp4a).
        ASSERT_EQ(traks.size(), 2u) << c.name;
        const Box* stsd = traks[0]->find(u"mdia/minf/stbl/stsd");
        ASSERT_NE(stsd, nullptr) << c.name;
        ASSERT_EQ(stsd->children.size(), 1u) << c.name;
        EXPECT_EQ(stsd->children[0].type, fourcc("avc1")) << c.name;
        EXPECT_NE(stsd->children[0].child(fourcc("avcC")), nullptr) << c.name;
        const Box* mp4a = traks[1]->find(u"mdia/minf/stbl/stsd/mp4a");
        ASSERT_NE(mp4a, nullptr) << c.name;
        // MP4 puts the decoder configuration straight in the entry; QuickTime's version 1 entry wraps it in 'wave'.
        EXPECT_NE(mp4a->child(fourcc("esds")) ? mp4a->child(fourcc("esds")) : mp4a->find(u"wave/esds"), nullptr) << c.name;
    }
    // These checks run after the loop, on the files it made: the -metadata title, faststart order,
    // and the keyed meta under udta in the .mov.
    auto plain = BoxReader::open(dir.filePath("plain.mp4"));
    const Box* data = plain->find(QStringLiteral("moov/udta/meta/ilst/\u00a9nam/data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(plain->readPayload(*data)->mid(8), QByteArray("Hello"));
    auto mov = BoxReader::open(dir.filePath("meta.mov"));
    const Box* qtMeta = mov->find(u"moov/udta/meta");
    ASSERT_NE(qtMeta, nullptr);
    EXPECT_NE(qtMeta->child(fourcc("keys")), nullptr);
    EXPECT_NE(qtMeta->child(fourcc("ilst")), nullptr);
    auto fast = BoxReader::open(dir.filePath("fast.mp4"));
    EXPECT_LT(fast->find(u"moov")->offset, fast->find(u"mdat")->offset);
}
