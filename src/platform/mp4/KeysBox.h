#pragma once
// The key table of a QuickTime 'keys' box, which names the items of the 'ilst' beside it by number: after
// version and flags, a count, then per key its size, its namespace ('mdta') and its name.

#include "platform/mp4/BoxReader.h"

#include <QByteArray>

#include <vector>

namespace tavlora::mp4 {

struct MetadataKey {
    FourCC space = 0;
    QByteArray name;
};

struct MetadataKeys {
    std::vector<MetadataKey> keys; // in order, up to the first that does not fit; item n names keys[n - 1]
    // All the counted keys were read and they fill the payload: an editor that rewrites the box can
    // carry it over whole only then.
    bool complete = false;
};

MetadataKeys readKeysPayload(const QByteArray& payload);

} // namespace tavlora::mp4
