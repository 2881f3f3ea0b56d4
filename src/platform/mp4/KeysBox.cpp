/*
 * Reads a 'keys' payload into its keys in order, stopping at the first entry whose size is below
 * its own 8-byte header or runs past the payload.
 */
#include "platform/mp4/KeysBox.h"

#include "platform/mp4/Atom.h"

namespace tavlora::mp4 {

MetadataKeys readKeysPayload(const QByteArray& payload)
{
    MetadataKeys out;
    if (payload.size() < 8)
        return out;
    const quint64 count = readBE(payload, 4, 4);
    qsizetype at = 8;
    for (quint64 i = 0; i < count; ++i) {
        const qsizetype size = qsizetype(readBE(payload, at, 4));
        if (size < 8 || size > payload.size() - at)
            return out;
        out.keys.push_back({FourCC(readBE(payload, at + 4, 4)), payload.mid(at + 8, size - 8)});
        at += size;
    }
    // Also false when bytes remain after the counted keys.
    out.complete = at == payload.size();
    return out;
}

} // namespace tavlora::mp4
