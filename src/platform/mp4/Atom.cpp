/*
 * Turns a parsed box layout into an editable Atom tree and writes the tree back with sizes
 * computed from its contents. fromBox slices each payload out of a buffer that begins at file
 * offset `base`. size adds header, data and children recursively, and appendTo writes the header,
 * then the data, then each child. child, find and obtain look children up by four-character code,
 * the first match winning.
 */
#include "platform/mp4/Atom.h"

#include <QList>

namespace tavlora::mp4 {

Atom Atom::fromBox(const Box& box, const QByteArray& bytes, quint64 base)
{
    Atom a;
    a.type = box.type;
    // Box offsets count from the start of the file; subtracting `base` makes them indices into
    // `bytes`.
    const qsizetype payload = qsizetype(box.payloadOffset() - base);
    if (!box.container) {
        a.data = bytes.mid(payload, qsizetype(box.payloadSize()));
        return a;
    }
    a.container = true;
    a.data = bytes.mid(payload, box.childrenSkip);
    // Children lie back to back, so after the loop `covered` is the end of the last child and the
    // tail starts there.
    quint64 covered = box.payloadOffset() + box.childrenSkip;
    for (const Box& c : box.children) {
        a.children.push_back(fromBox(c, bytes, base));
        covered = c.end();
    }
    // A short run of zeros after the last child (the terminator of some QuickTime lists) carries nothing
    // and is dropped. Anything else the parser could not place keeps the box whole, as a leaf, so that
    // rewriting the tree never loses bytes.
    const qsizetype tail = qsizetype(box.end() - covered);
    if (tail > 0) {
        const QByteArray rest = bytes.mid(qsizetype(covered - base), tail);
        // A tail of 4 zero bytes is dropped. A tail of 4 bytes with any non-zero byte, or of 8
        // bytes or more, turns the box into a leaf with its whole payload.
        if (tail >= 8 || rest.count('\0') != tail) {
            a.container = false;
            a.children.clear();
            a.data = bytes.mid(payload, qsizetype(box.payloadSize()));
        }
    }
    return a;
}

quint64 Atom::size() const
{
    quint64 s = 8 + quint64(data.size());
    for (const Atom& c : children)
        s += c.size();
    // A box over 32 bits needs the 16-byte header that boxHeader then writes, so it gets 8 more
    // bytes.
    if (s > 0xffffffffull)
        s += 8;
    return s;
}

QByteArray boxHeader(FourCC type, quint64 size, bool wide)
{
    QByteArray h;
    if (wide || size > 0xffffffffull) {
        appendBE(h, 4, 1);
        appendBE(h, 4, type);
        appendBE(h, 8, size);
    } else {
        appendBE(h, 4, size);
        appendBE(h, 4, type);
    }
    return h;
}

void Atom::appendTo(QByteArray& out) const
{
    out += boxHeader(type, size());
    out.append(data);
    for (const Atom& c : children)
        c.appendTo(out);
}

Atom* Atom::child(FourCC t)
{
    for (Atom& c : children)
        if (c.type == t)
            return &c;
    return nullptr;
}

const Atom* Atom::child(FourCC t) const
{
    for (const Atom& c : children)
        if (c.type == t)
            return &c;
    return nullptr;
}

Atom* Atom::find(QStringView path)
{
    return const_cast<Atom*>(static_cast<const Atom*>(this)->find(path));
}

const Atom* Atom::find(QStringView path) const
{
    const Atom* cur = this;
    for (QStringView part : path.split(u'/', Qt::SkipEmptyParts)) {
        const FourCC code = fourccFromString(part);
        // A part that is not four Latin-1 characters gives code 0 and ends the search with null.
        cur = code ? cur->child(code) : nullptr;
        if (!cur)
            return nullptr;
    }
    return cur;
}

Atom& Atom::obtain(FourCC t, bool asContainer, const QByteArray& prefix)
{
    if (Atom* c = child(t))
        return *c;
    // The new atom is appended at the end of `children`; a later append to the same vector can
    // invalidate the returned reference.
    Atom a(t, prefix);
    a.container = asContainer;
    children.push_back(std::move(a));
    return children.back();
}

void Atom::removeChildren(FourCC t)
{
    std::erase_if(children, [t](const Atom& c) { return c.type == t; });
}

} // namespace tavlora::mp4
