#pragma once
// A tiny Matroska writer for test fixtures that mkvmerge will not make: tracks with header-stripping
// compression on text, codec IDs of picture subtitles with made-up data, frames in any order, and
// blocks whose size runs past the end of the file. One cluster per frame, each frame a BlockGroup with
// its duration; times are in milliseconds (timestamp scale 1 ms).

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace tavlora::test::mkv {

// An element ID as it is written: its marker bits are part of the number (0x1A45DFA3, 0xAE).
inline QByteArray id(quint32 value)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.isEmpty() || (value >> shift) != 0)
            out.append(char((value >> shift) & 0xFF));
    }
    return out;
}

// A size in the shortest EBML variable-length form (all ones is reserved for "unknown").
inline QByteArray vint(quint64 value)
{
    int length = 1;
    while (length < 8 && value >= (quint64(1) << (7 * length)) - 1)
        ++length;
    QByteArray out(length, '\0');
    for (int i = length - 1; i >= 0; --i) {
        out[i] = char(value & 0xFF);
        value >>= 8;
    }
    out[0] = char(quint8(out[0]) | (0x80 >> (length - 1)));
    return out;
}

inline QByteArray element(quint32 elementId, const QByteArray& payload)
{
    return id(elementId) + vint(quint64(payload.size())) + payload;
}

inline QByteArray uintElement(quint32 elementId, quint64 value)
{
    QByteArray payload;
    do {
        payload.prepend(char(value & 0xFF));
        value >>= 8;
    } while (value);
    return element(elementId, payload);
}

struct Track {
    QByteArray codecId;
    QByteArray codecPrivate;
    QByteArray language; // empty: no Language element
    QByteArray name;     // empty: no Name element
    QByteArray strippedHeader; // non-empty: header-stripping compression with these bytes
};

struct Frame {
    int track = 1; // 1-based, the order of the tracks given
    quint64 startMs = 0;
    quint64 durationMs = 0;
    QByteArray data;
    // Bytes the Block's size claims beyond its data: a damaged frame that runs past the end of the
    // file when it is the last one.
    quint64 claimedExtra = 0;
};

inline QByteArray trackEntry(int number, const Track& track)
{
    QByteArray entry = uintElement(0xD7, quint64(number)) + uintElement(0x73C5, quint64(number)) +
                       uintElement(0x83, 17) + uintElement(0x9C, 0) + element(0x86, track.codecId);
    if (!track.codecPrivate.isEmpty())
        entry += element(0x63A2, track.codecPrivate);
    if (!track.language.isEmpty())
        entry += element(0x22B59C, track.language);
    if (!track.name.isEmpty())
        entry += element(0x536E, track.name);
    if (!track.strippedHeader.isEmpty()) {
        const QByteArray compression = uintElement(0x4254, 3) + element(0x4255, track.strippedHeader);
        const QByteArray encoding = uintElement(0x5031, 0) + uintElement(0x5032, 1) + uintElement(0x5033, 0) +
                                    element(0x5034, compression);
        entry += element(0x6D80, element(0x6240, encoding));
    }
    return element(0xAE, entry);
}

inline QByteArray cluster(const Frame& frame)
{
    QByteArray block = vint(quint64(frame.track));
    block += QByteArray("\0\0\0", 3); // timestamp relative to the cluster, flags
    block += frame.data;
    QByteArray blockElement = id(0xA1) + vint(quint64(block.size()) + frame.claimedExtra) + block;
    QByteArray group = blockElement;
    if (frame.claimedExtra == 0)
        group += uintElement(0x9B, frame.durationMs);
    return element(0x1F43B675, uintElement(0xE7, frame.startMs) + element(0xA0, group));
}

// A whole file: EBML header, then one Segment with Info, Tracks and a cluster per frame.
inline QByteArray file(const QList<Track>& tracks, const QList<Frame>& frames)
{
    const QByteArray header =
        element(0x1A45DFA3, uintElement(0x4286, 1) + uintElement(0x42F7, 1) + uintElement(0x42F2, 4) +
                                uintElement(0x42F3, 8) + element(0x4282, "matroska") + uintElement(0x4287, 4) +
                                uintElement(0x4285, 2));
    const QByteArray info = element(0x1549A966, uintElement(0x2AD7B1, 1000000) + element(0x4D80, "fixture") +
                                                    element(0x5741, "fixture"));
    QByteArray entries;
    for (int i = 0; i < tracks.size(); ++i)
        entries += trackEntry(i + 1, tracks[i]);
    QByteArray body = info + element(0x1654AE6B, entries);
    for (const Frame& frame : frames)
        body += cluster(frame);
    return header + element(0x18538067, body);
}

} // namespace tavlora::test::mkv
