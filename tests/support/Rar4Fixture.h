#pragma once
// A RAR 4 archive written byte by byte, for the tests that unpack downloads: every file stored as it is
// ("store", method 0x30), no compression to get wrong. Each block starts with the low half of the CRC-32
// of the block from its type byte on; each file header carries the CRC-32 of its data.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace tavlora::test {

namespace rar4 {

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put16(QByteArray& b, quint32 v)
{
    b += char(v & 0xff);
    b += char((v >> 8) & 0xff);
}

inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

inline QByteArray block(const QByteArray& fromType)
{
    QByteArray b;
    put16(b, crc32(fromType) & 0xffff);
    return b + fromType;
}

} // namespace rar4

// The archive of (name, data) entries, in order; names as given (folders with "/" are stored as RAR
// writes them, with "\\").
inline QByteArray storedRar4(const QList<QPair<QByteArray, QByteArray>>& entries)
{
    using namespace rar4;
    QByteArray rar = QByteArray::fromHex("526172211a0700"); // the marker block "Rar!" 1A 07 00
    QByteArray main;
    main += char(0x73); // archive header
    put16(main, 0);     // flags
    put16(main, 13);    // header size
    put16(main, 0);     // reserved
    put32(main, 0);
    rar += block(main);
    for (const auto& [path, data] : entries) {
        QByteArray name = path;
        name.replace('/', '\\');
        QByteArray file;
        file += char(0x74);                     // file header
        put16(file, 0x8000);                    // a data area follows
        put16(file, 32 + quint32(name.size()));
        put32(file, quint32(data.size()));      // packed size
        put32(file, quint32(data.size()));      // unpacked size
        file += char(0);                        // made on MS-DOS
        put32(file, crc32(data));
        put32(file, (44u << 25) | (1u << 21) | (1u << 16)); // 2024-01-01 in DOS time
        file += char(20);                       // version needed: 2.0
        file += char(0x30);                     // store
        put16(file, quint32(name.size()));
        put32(file, 0x20);                      // the archive attribute: a plain file
        file += name;
        rar += block(file) + data;
    }
    QByteArray end;
    end += char(0x7b);
    put16(end, 0x4000);
    put16(end, 7);
    return rar + block(end);
}

} // namespace tavlora::test
