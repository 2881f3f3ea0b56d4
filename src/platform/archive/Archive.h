#pragma once
// A compact binary codec for QVariant trees and registered record types: the form in which settings
// dictionaries, subtitle lists and other payloads are stored and sent between the application and the
// export helper. The byte layout is ours and versioned; it must not change without a new format version,
// since stored data and the other program depend on it.
//
// Layout (all numbers big-endian):
//   archive := "TVLA" u16(format version = 1) value            (nothing may follow the root value)
//   value   := u8 tag, payload
//     0x00 null                        0x01 false               0x02 true
//     0x03 int32  (4 bytes)            0x04 uint32 (4 bytes)
//     0x05 int64  (8 bytes)            0x06 uint64 (8 bytes)
//     0x07 double (IEEE 754, 8 bytes)  0x10 float (IEEE 754, 4 bytes)
//     0x08 string      u32 n, n bytes of UTF-8
//     0x09 data        u32 n, n bytes
//     0x0A date        i64 milliseconds since 1970-01-01 UTC (INT64_MIN for an invalid date)
//     0x0B url         u32 n, n bytes of the fully encoded URL
//     0x0C list        u32 count, count values
//     0x0D dictionary  u32 count, count × (u32 n, n bytes of UTF-8 key, value), keys in sorted order
//     0x0E string list u32 count, count × (u32 n, n bytes of UTF-8)
//     0x0F record      u32 n, n bytes of UTF-8 class name, u32 class version, u32 body size, body
//                      (the body is the sequence of values the record's encoder wrote)
//
// Decoding checks every length against the bytes that are left, so truncated or hostile input ends in an
// Error, never in a crash or an allocation larger than the input.

#include "platform/core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

namespace tavlora::archive {

inline const QString kArchiveErrorDomain = QStringLiteral("Archive");
constexpr quint16 kFormatVersion = 1;

enum ArchiveErrorCode {
    NotAnArchive = 1,     // wrong magic or empty data
    UnsupportedVersion = 2,
    Malformed = 3,        // truncated, bad tag, bad length, trailing bytes
    UnknownClass = 4,     // a record whose class is not registered in this program
    UnsupportedValue = 5, // encoding: a value without an archived form
};

// Writes the values of one record, in order. Each call writes one tagged value.
class Encoder {
public:
    void encodeObject(const QVariant& value);
    void encodeBool(bool v);
    void encodeInt32(qint32 v);
    void encodeUInt32(quint32 v);
    void encodeInt64(qint64 v);
    void encodeUInt64(quint64 v);
    void encodeDouble(double v);
    void encodeFloat(float v);
    void encodeString(const QString& v);
    void encodeData(const QByteArray& v);

    // Internal use by the codec.
    Encoder(QByteArray* out, int depth) : m_out(out), m_depth(depth) {}
    const QString& problem() const { return m_problem; }

private:
    friend struct EncoderAccess;
    QByteArray* m_out;
    int m_depth;
    QString m_problem;
};

// Reads the values of one record, in the order its encoder wrote them. A read of the wrong kind or past
// the end marks the decoder failed and returns a default value; the record's decode function checks ok()
// (or simply returns and lets the codec see the failure).
class Decoder {
public:
    QVariant decodeObject();
    bool decodeBool();
    qint32 decodeInt32();
    quint32 decodeUInt32();
    qint64 decodeInt64();
    quint64 decodeUInt64();
    double decodeDouble();
    float decodeFloat();
    QString decodeString();
    QByteArray decodeData();

    quint32 classVersion() const { return m_classVersion; }
    bool ok() const { return m_error.isNull(); }
    bool atEnd() const { return m_pos >= m_end; }
    void fail(const QString& message);
    const Error& error() const { return m_error; }

    // Internal use by the codec.
    Decoder(const QByteArray& data, qsizetype begin, qsizetype end, int depth, quint32 classVersion = 0)
        : m_data(&data), m_pos(begin), m_end(end), m_depth(depth), m_classVersion(classVersion) {}
    qsizetype position() const { return m_pos; }

private:
    friend struct DecoderAccess;
    const QByteArray* m_data;
    qsizetype m_pos;
    qsizetype m_end;
    int m_depth;
    quint32 m_classVersion;
    Error m_error;
};

QByteArray archivedData(const QVariant& root); // empty (and a logged warning) when a value has no form
Result<QByteArray> tryArchive(const QVariant& root);
Result<QVariant> unarchive(const QByteArray& data);

namespace detail {
using AnyEncode = std::function<void(const QVariant&, Encoder&)>;
using AnyDecode = std::function<std::optional<QVariant>(Decoder&)>;
void registerRecordType(const QString& className, QMetaType type, quint32 classVersion, AnyEncode encode,
                        AnyDecode decode);
} // namespace detail

// Registers a record type so that a QVariant holding a T is archived under className and comes back as a
// T. Registering the same class again replaces the earlier functions. decode returns nullopt (or leaves
// the decoder failed) when the body is not a valid T.
template <class T>
void registerRecord(const char* className, std::function<void(const T&, Encoder&)> encode,
                    std::function<std::optional<T>(Decoder&)> decode, quint32 classVersion = 0)
{
    detail::registerRecordType(
        QString::fromUtf8(className), QMetaType::fromType<T>(), classVersion,
        [encode](const QVariant& v, Encoder& e) { encode(*static_cast<const T*>(v.constData()), e); },
        [decode](Decoder& d) -> std::optional<QVariant> {
            std::optional<T> value = decode(d);
            if (!value)
                return std::nullopt;
            return QVariant::fromValue(std::move(*value));
        });
}

bool isRegistered(const QString& className);

} // namespace tavlora::archive
