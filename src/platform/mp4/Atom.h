#pragma once
// An editable box tree held in memory: the movie box while it is being changed.
//
// A leaf keeps its whole payload; a container keeps the bytes that come before its first child (the
// version and flags of a full-box 'meta', the entry count of 'stsd', the fixed fields of a sample entry)
// and its children. Sizes are computed when the tree is written out, so edits never patch sizes by hand.

#include "platform/mp4/BoxReader.h"

#include <QByteArray>
#include <QtEndian>

#include <vector>

namespace tavlora::mp4 {

struct Atom {
    FourCC type = 0;
    bool container = false;
    QByteArray data; // leaf payload, or a container's bytes before its first child
    std::vector<Atom> children;

    Atom() = default;
    Atom(FourCC t, QByteArray payload) : type(t), data(std::move(payload)) {}
    static Atom containerOf(FourCC t, std::vector<Atom> kids = {}, QByteArray prefix = {})
    {
        Atom a(t, std::move(prefix));
        a.container = true;
        a.children = std::move(kids);
        return a;
    }

    // Builds the tree of one box whose bytes are `bytes` (header included), using the parsed layout.
    static Atom fromBox(const Box& box, const QByteArray& bytes, quint64 base);

    quint64 size() const;
    void appendTo(QByteArray& out) const;
    QByteArray serialize() const
    {
        QByteArray out;
        out.reserve(qsizetype(size()));
        appendTo(out);
        return out;
    }

    Atom* child(FourCC t);
    const Atom* child(FourCC t) const;
    Atom* find(QStringView path);
    const Atom* find(QStringView path) const;
    // Finds the child, creating an empty container (or leaf with `prefix`) at the end when missing.
    Atom& obtain(FourCC t, bool asContainer = true, const QByteArray& prefix = {});
    void removeChildren(FourCC t);
};

// Big-endian field access on payloads; reads outside the payload give 0, writes outside it do nothing.
inline quint64 readBE(const QByteArray& d, qsizetype at, int bytes)
{
    if (at < 0 || at + bytes > d.size())
        return 0;
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(d[at + i]);
    return v;
}
inline void writeBE(QByteArray& d, qsizetype at, int bytes, quint64 v)
{
    if (at < 0 || at + bytes > d.size())
        return;
    for (int i = bytes - 1; i >= 0; --i) {
        d[at + i] = char(v & 0xff);
        v >>= 8;
    }
}
inline void appendBE(QByteArray& d, int bytes, quint64 v)
{
    const qsizetype at = d.size();
    d.resize(at + bytes);
    writeBE(d, at, bytes, v);
}

// The header of a box of `size` bytes, header included: 16 bytes with a 64-bit size when asked or needed.
QByteArray boxHeader(FourCC type, quint64 size, bool wide = false);

} // namespace tavlora::mp4
