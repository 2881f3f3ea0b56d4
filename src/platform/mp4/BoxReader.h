#pragma once
// A read-only view of the box tree of an ISO base media file (MP4, M4V, MOV).
//
// Only box headers are read while the tree is built; payloads are read on request. Every box is bounded
// by its parent, so a file with bad sizes, truncated boxes or boxes too deeply nested is refused with an
// error instead of being half read.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QFile;

namespace tavlora::mp4 {

using FourCC = quint32;

constexpr FourCC fourcc(const char (&s)[5])
{
    return (FourCC(quint8(s[0])) << 24) | (FourCC(quint8(s[1])) << 16) | (FourCC(quint8(s[2])) << 8)
        | FourCC(quint8(s[3]));
}

// The four characters of a code, bytes taken as Latin-1 (the copyright sign of iTunes item codes survives).
QString fourccToString(FourCC code);
// The code for a four-character string (Latin-1); 0 when the text is not exactly four characters.
FourCC fourccFromString(QStringView text);

struct Box {
    FourCC type = 0;
    quint64 offset = 0;     // of the box header, from the start of the file
    quint64 size = 0;       // header included
    quint32 headerSize = 0; // 8, or 16 with a 64-bit size (the 16 bytes of a 'uuid' type are payload)
    // Bytes between the header and the first child box: 4 for 'meta' in its full-box form, 8 for 'stsd',
    // the fixed fields of a sample entry. 0 for plain containers and for leaves.
    quint32 childrenSkip = 0;
    bool container = false; // children were looked for (an empty container has none)
    std::vector<Box> children;

    quint64 payloadOffset() const { return offset + headerSize; }
    quint64 payloadSize() const { return size - headerSize; }
    quint64 end() const { return offset + size; }
    const Box* child(FourCC type) const;
    std::vector<const Box*> childrenOfType(FourCC type) const;
    // The box reached by a slash-separated path of codes below this one ("mdia/minf/stbl").
    const Box* find(QStringView path) const;
};

// Where bytes come from while a tree is built: the file itself, or a buffer holding part of it.
// read(offset, length, out) returns false when those bytes are not all available.
using ByteSource = std::function<bool(quint64 offset, quint64 length, char* out)>;

// Builds the children of a range [begin, end) of the source. Used for whole files and for a movie box
// read into memory. `parentType` 0 means the top level.
Result<std::vector<Box>> parseBoxes(const ByteSource& source, quint64 begin, quint64 end, FourCC parentType = 0);

class BoxReader {
public:
    static Result<BoxReader> open(const QString& path);

    const Box& root() const { return m_root; } // type 0, spanning the whole file; top-level boxes are its children
    const Box* find(QStringView path) const { return m_root.find(path); } // e.g. "moov/udta/meta/ilst"
    Result<QByteArray> readPayload(const Box& box, quint64 maxBytes = 64ull * 1024 * 1024) const;
    Result<QByteArray> readRange(quint64 offset, quint64 length) const;
    QString path() const { return m_path; }
    quint64 fileSize() const { return m_root.size; }
    // Movie fragments ('mvex' in the movie box or top-level 'moof') are present.
    bool isFragmented() const;

private:
    QString m_path;
    Box m_root;
    std::shared_ptr<QFile> m_file;
};

} // namespace tavlora::mp4
