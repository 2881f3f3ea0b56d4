/*
 * Parses the box structure of an MP4 or QuickTime file into a tree of Box records that hold
 * offsets and sizes, not payloads. Parser::children walks a byte range box by box, and descend
 * decides which boxes hold child boxes and how many fixed bytes come before the first child. Bytes
 * come through a ByteSource callback, so any source of bytes can be parsed. BoxReader::open backs
 * one with a QFile that it keeps open for later readRange and readPayload calls. In lenient mode
 * the parser stops at the first broken box, keeping what it has, instead of failing.
 */
#include "platform/mp4/BoxReader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace tavlora::mp4 {

namespace {

// Caps the recursion of children and descend. Deeper nesting is an error even in lenient mode.
constexpr int kMaxDepth = 48;

Error parseError(const QString& message)
{
    return Error(kMP42ErrorDomain, 100, message);
}

bool isPlainContainer(FourCC t)
{
    // Boxes whose payload is nothing but child boxes, from its first byte.
    static constexpr std::array<FourCC, 19> kinds = {
        fourcc("moov"), fourcc("trak"), fourcc("mdia"), fourcc("minf"), fourcc("stbl"), fourcc("udta"),
        fourcc("edts"), fourcc("dinf"), fourcc("tref"), fourcc("ilst"), fourcc("mvex"), fourcc("moof"),
        fourcc("traf"), fourcc("mfra"), fourcc("gmhd"), fourcc("sinf"), fourcc("schi"), fourcc("tapt"),
        fourcc("wave"),
    };
    return std::find(kinds.begin(), kinds.end(), t) != kinds.end();
}

// Bytes of fixed fields that open a sample entry before its child boxes; -1 when the entry has no
// children we know how to find.
int sampleEntryFixedSize(FourCC t, const ByteSource& src, quint64 payload, quint64 payloadSize)
{
    static constexpr std::array<FourCC, 16> visual = {
        fourcc("avc1"), fourcc("avc2"), fourcc("avc3"), fourcc("avc4"), fourcc("hvc1"), fourcc("hev1"),
        fourcc("mp4v"), fourcc("s263"), fourcc("jpeg"), fourcc("encv"), fourcc("av01"), fourcc("vp09"),
        fourcc("dvh1"), fourcc("dvhe"), fourcc("mjp2"), fourcc("apch"),
    };
    static constexpr std::array<FourCC, 11> audio = {
        fourcc("mp4a"), fourcc("ac-3"), fourcc("ec-3"), fourcc("alac"), fourcc("Opus"), fourcc("fLaC"),
        fourcc("enca"), fourcc("samr"), fourcc("sawb"), fourcc(".mp3"), fourcc("ac-4"),
    };
    // 8 bytes of the generic sample entry plus 70 of picture fields.
    if (std::find(visual.begin(), visual.end(), t) != visual.end())
        return 78;
    if (t == fourcc("tx3g"))
        return 38;
    if (std::find(audio.begin(), audio.end(), t) != audio.end()) {
        // QuickTime sound descriptions grow with their version (bytes 8-9 of the entry).
        char v[2];
        // Offset 8 of the payload is the sound description's version. If it cannot be read, the
        // version 0 layout of 28 bytes is assumed.
        if (payloadSize < 10 || !src(payload + 8, 2, v))
            return 28;
        const int version = qFromBigEndian<quint16>(v);
        // Version 1 gives 44 bytes and version 2 gives 64; any other value, 0 included, gives 28.
        return version == 1 ? 44 : version == 2 ? 64 : 28;
    }
    return -1;
}

struct Parser {
    const ByteSource& src;

    // Whether a 'meta' box carries the 4 bytes of version and flags (ISO form) or starts with a child
    // box right away (QuickTime form).
    quint32 metaSkip(quint64 payload, quint64 payloadSize)
    {
        char head[8];
        // A payload too short to start with a box header is taken to be of the ISO form.
        if (payloadSize < 8 || !src(payload, 8, head))
            return 4;
        // The first 8 bytes are read as if they were a box header. If the type is a known 'meta'
        // child and the size fits, the payload starts with a box. In the ISO form the second word
        // is the first child's size, not a type, so the check fails and 4 is returned.
        const FourCC second = qFromBigEndian<quint32>(head + 4);
        const quint32 firstSize = qFromBigEndian<quint32>(head);
        static constexpr std::array<FourCC, 6> kids = {fourcc("hdlr"), fourcc("keys"), fourcc("ilst"),
                                                       fourcc("mhdr"), fourcc("ctry"), fourcc("lang")};
        if (std::find(kids.begin(), kids.end(), second) != kids.end() && firstSize >= 8 && firstSize <= payloadSize)
            return 0;
        return 4;
    }

    Result<std::vector<Box>> children(quint64 begin, quint64 end, FourCC parentType, int depth, bool lenient)
    {
        if (depth > kMaxDepth)
            return parseError(QStringLiteral("Boxes are nested too deeply at offset %1").arg(begin));
        std::vector<Box> out;
        quint64 pos = begin;
        while (pos < end) {
            const quint64 remaining = end - pos;
            // Fewer than 8 bytes cannot hold a box header.
            if (remaining < 8) {
                // QuickTime ends some lists with a 32-bit zero; anything else is a broken box.
                char tail[8] = {};
                // A tail of up to 7 zero bytes ends the list without error. Lenient mode also
                // stops on a non-zero tail, keeping the boxes found before it.
                if (src(pos, remaining, tail) && std::all_of(tail, tail + remaining, [](char c) { return c == 0; }))
                    break;
                if (lenient)
                    break;
                return parseError(QStringLiteral("Truncated box at offset %1").arg(pos));
            }
            char head[16];
            if (!src(pos, 8, head)) {
                if (lenient)
                    break;
                return parseError(QStringLiteral("Cannot read the box at offset %1").arg(pos));
            }
            Box b;
            b.type = qFromBigEndian<quint32>(head + 4);
            b.offset = pos;
            b.headerSize = 8;
            const quint32 size32 = qFromBigEndian<quint32>(head);
            // A 32-bit size of 1 means a 64-bit size follows the type, making the header 16 bytes.
            if (size32 == 1) {
                if (remaining < 16 || !src(pos + 8, 8, head + 8)) {
                    if (lenient)
                        break;
                    return parseError(QStringLiteral("Truncated 64-bit box header at offset %1").arg(pos));
                }
                b.size = qFromBigEndian<quint64>(head + 8);
                b.headerSize = 16;
            } else if (size32 == 0) {
                // A size of 0 means the box runs to the end of the enclosing range.
                b.size = remaining; // runs to the end of its parent (or of the file)
            } else {
                b.size = size32;
            }
            // A size smaller than its own header would give a negative payload, and one past
            // `remaining` would overrun the parent. For example, a 32-bit size of 5 with an 8-byte
            // header is refused.
            if (b.size < b.headerSize || b.size > remaining) {
                if (lenient)
                    break;
                return parseError(QStringLiteral("Box '%1' at offset %2 has a bad size (%3 bytes, %4 available)")
                                      .arg(fourccToString(b.type))
                                      .arg(pos)
                                      .arg(b.size)
                                      .arg(remaining));
            }
            // An error from deeper down ends this list too, whatever `lenient` says here.
            if (auto err = descend(b, parentType, depth, lenient); !err.isNull())
                return err;
            out.push_back(std::move(b));
            // Since size is at least the header size (8 or 16), pos always moves forward and the
            // loop ends.
            pos += out.back().size;
        }
        return out;
    }

    Error descend(Box& b, FourCC parentType, int depth, bool lenient)
    {
        const quint64 payload = b.payloadOffset();
        const quint64 psize = b.payloadSize();
        bool childLenient = lenient;
        // Each child of 'ilst' is one metadata item, whatever its code, and holds boxes such as
        // 'data'.
        if (isPlainContainer(b.type) || parentType == fourcc("ilst")) {
            b.container = true;
        } else if (b.type == fourcc("meta")) {
            b.container = true;
            b.childrenSkip = metaSkip(payload, psize);
        } else if (b.type == fourcc("stsd")) {
            b.container = true;
            // 4 bytes of version and flags and 4 of entry count come before the entries.
            b.childrenSkip = 8;
        } else if (parentType == fourcc("stsd")) {
            const int fixed = sampleEntryFixedSize(b.type, src, payload, psize);
            // An entry of unknown kind stays a leaf, its bytes kept whole.
            if (fixed < 0)
                return {};
            b.container = true;
            b.childrenSkip = quint32(fixed);
            // Leniency, once on inside a sample entry, passes down to everything below it.
            childLenient = true; // extensions inside sample entries are often padded loosely
        }
        if (!b.container)
            return {};
        // A box too short for its fixed prefix becomes a leaf in lenient mode and is an error
        // otherwise.
        if (b.childrenSkip > psize) {
            if (childLenient) {
                b.container = false;
                b.childrenSkip = 0;
                return {};
            }
            return parseError(QStringLiteral("Box '%1' at offset %2 is too short").arg(fourccToString(b.type)).arg(b.offset));
        }
        // The children span from after the fixed prefix to the end of the box.
        auto kids = children(payload + b.childrenSkip, b.end(), b.type, depth + 1, childLenient);
        if (!kids)
            return kids.error();
        b.children = std::move(kids.value());
        return {};
    }
};

} // namespace

QString fourccToString(FourCC code)
{
    // The first character is the most significant byte.
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(bytes, 4);
}

FourCC fourccFromString(QStringView text)
{
    if (text.size() != 4)
        return 0;
    FourCC c = 0;
    for (QChar ch : text) {
        // A character above 0xff cannot fit in a byte. Like a wrong length, it gives 0, which
        // callers take as no code.
        if (ch.unicode() > 0xff)
            return 0;
        c = (c << 8) | ch.unicode();
    }
    return c;
}

const Box* Box::child(FourCC t) const
{
    for (const Box& b : children)
        if (b.type == t)
            return &b;
    return nullptr;
}

std::vector<const Box*> Box::childrenOfType(FourCC t) const
{
    std::vector<const Box*> out;
    for (const Box& b : children)
        if (b.type == t)
            out.push_back(&b);
    return out;
}

const Box* Box::find(QStringView path) const
{
    const Box* cur = this;
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts)) {
        const FourCC code = fourccFromString(part);
        // split skips empty parts, so "moov//trak" and "/moov/trak" find the same box as
        // "moov/trak".
        if (!code)
            return nullptr;
        cur = cur->child(code);
        if (!cur)
            return nullptr;
    }
    return cur;
}

Result<std::vector<Box>> parseBoxes(const ByteSource& source, quint64 begin, quint64 end, FourCC parentType)
{
    Parser p{source};
    // The top level starts strict; leniency turns on only inside sample entries.
    return p.children(begin, end, parentType, 0, false);
}

Result<BoxReader> BoxReader::open(const QString& path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return Error(kMP42ErrorDomain, 100, QStringLiteral("Cannot open %1: %2").arg(path, file->errorString()));
    const quint64 size = quint64(file->size());
    // Bounds are checked as len > size - off so that off + len cannot overflow. The lambda keeps a
    // raw pointer, while the shared pointer, later moved into the reader, owns the file.
    ByteSource src = [f = file.get(), size](quint64 off, quint64 len, char* out) {
        if (off > size || len > size - off || !f->seek(qint64(off)))
            return false;
        return f->read(out, qint64(len)) == qint64(len);
    };
    auto boxes = parseBoxes(src, 0, size);
    if (!boxes)
        return boxes.error();
    // An empty file, or one of fewer than 8 zero bytes, parses to no boxes and is refused here.
    if (boxes->empty())
        return Error(kMP42ErrorDomain, 100, QStringLiteral("%1 holds no boxes").arg(path));
    BoxReader r;
    r.m_path = path;
    r.m_file = std::move(file);
    // The root stands for the whole file, and its size bounds every later readRange.
    r.m_root.size = size;
    r.m_root.container = true;
    r.m_root.children = std::move(boxes.value());
    return r;
}

Result<QByteArray> BoxReader::readRange(quint64 offset, quint64 length) const
{
    // Written as a subtraction so that offset + length cannot overflow.
    if (offset > m_root.size || length > m_root.size - offset)
        return Error(kMP42ErrorDomain, 100, QStringLiteral("Read past the end of %1").arg(m_path));
    // One read is capped at half the largest int, about 1 GiB.
    if (length > quint64(std::numeric_limits<int>::max() / 2))
        return Error(kMP42ErrorDomain, 100, QStringLiteral("Range too large to read at once"));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (!m_file->seek(qint64(offset)) || m_file->read(out.data(), qint64(length)) != qint64(length))
        return Error(kMP42ErrorDomain, 100, QStringLiteral("Cannot read %1: %2").arg(m_path, m_file->errorString()));
    return out;
}

Result<QByteArray> BoxReader::readPayload(const Box& box, quint64 maxBytes) const
{
    if (box.payloadSize() > maxBytes)
        return Error(kMP42ErrorDomain, 100,
                     QStringLiteral("Box '%1' is larger than %2 bytes").arg(fourccToString(box.type)).arg(maxBytes));
    return readRange(box.payloadOffset(), box.payloadSize());
}

bool BoxReader::isFragmented() const
{
    // A file counts as fragmented when it has a top-level 'moof' or a movie-extends box under
    // 'moov'.
    return m_root.child(fourcc("moof")) || m_root.find(u"moov/mvex");
}

} // namespace tavlora::mp4
