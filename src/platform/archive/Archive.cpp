/*
 * Serializes a tree of QVariant values into a binary archive and reads it back. An archive holds
 * four magic bytes, a big-endian 16-bit format version, and then exactly one tagged value. Each
 * value is a tag byte followed by a big-endian payload; lists and maps recurse through a nested
 * Encoder or Decoder one level deeper. Types outside the built-in set go through a registry of
 * record types, keyed both by class name and by meta-type ID, whose callbacks encode into and
 * decode from a nested body. A type must be registered before values of it are archived or read
 * back. The encoder keeps the first problem it meets and the decoder its first error; both ignore
 * later work once set.
 */
#include "platform/archive/Archive.h"

#include <QHash>
#include <QReadWriteLock>
#include <QStringList>
#include <QtEndian>

#include <bit>
#include <cstring>
#include <limits>

namespace tavlora::archive {
namespace {

constexpr char kMagic[4] = {'T', 'V', 'L', 'A'};
// Four magic bytes plus the 16-bit format version.
constexpr qsizetype kHeaderSize = 6;
// Real payloads are a few levels deep; the limit keeps hostile input from exhausting the stack.
constexpr int kMaxDepth = 200;

// These byte values are what archives on disk hold; changing one makes existing archives
// unreadable.
enum Tag : quint8 {
    TagNull = 0x00,
    TagFalse = 0x01,
    TagTrue = 0x02,
    TagInt32 = 0x03,
    TagUInt32 = 0x04,
    TagInt64 = 0x05,
    TagUInt64 = 0x06,
    TagDouble = 0x07,
    TagString = 0x08,
    TagData = 0x09,
    TagDate = 0x0A,
    TagUrl = 0x0B,
    TagList = 0x0C,
    TagMap = 0x0D,
    TagStringList = 0x0E,
    TagRecord = 0x0F,
    TagFloat = 0x10,
};

struct RecordType {
    QString className;
    int metaTypeId = 0;
    quint32 version = 0;
    detail::AnyEncode encode;
    detail::AnyDecode decode;
};

// byName holds each record type under its class name; nameByType maps a meta-type ID back to the
// name used for encoding. The read-write lock lets lookups run in parallel with each other but not
// with registration.
struct Registry {
    QReadWriteLock lock;
    QHash<QString, RecordType> byName;
    QHash<int, QString> nameByType;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::optional<RecordType> recordForType(int typeId)
{
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    const auto it = r.nameByType.constFind(typeId);
    if (it == r.nameByType.cend())
        return std::nullopt;
    // The record is returned by value, so it stays usable after the read lock is released.
    return r.byName.value(*it);
}

std::optional<RecordType> recordForName(const QString& name)
{
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    const auto it = r.byName.constFind(name);
    if (it == r.byName.cend())
        return std::nullopt;
    return *it;
}

template <class T>
void putNumber(QByteArray* out, T v)
{
    char buf[sizeof(T)];
    // Big-endian: a quint32 of 0x01020304 is appended as the bytes 01 02 03 04.
    qToBigEndian(v, buf);
    out->append(buf, sizeof(T));
}

void putBytes(QByteArray* out, const QByteArray& bytes)
{
    // Byte strings carry a 32-bit length before them, so "ab" becomes 00 00 00 02 61 62.
    putNumber<quint32>(out, quint32(bytes.size()));
    out->append(bytes);
}

} // namespace

// ---- encoding

struct EncoderAccess {
    static void put(Encoder& e, const QVariant& v);
};

void EncoderAccess::put(Encoder& e, const QVariant& v)
{
    QByteArray* out = e.m_out;
    // Once a problem is recorded every later put does nothing, so the first problem is the one
    // reported.
    if (!e.m_problem.isEmpty())
        return;
    if (e.m_depth > kMaxDepth) {
        e.m_problem = QStringLiteral("The value is nested too deeply");
        return;
    }
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr) {
        out->append(char(TagNull));
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        out->append(char(v.toBool() ? TagTrue : TagFalse));
        return;
    case QMetaType::Int:
    // Narrower signed types are widened to 32 bits and decode as qint32, so a Short comes back as
    // an Int.
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        out->append(char(TagInt32));
        putNumber<qint32>(out, qint32(v.toInt()));
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        out->append(char(TagUInt32));
        putNumber<quint32>(out, v.toUInt());
        return;
    case QMetaType::LongLong:
    case QMetaType::Long:
        out->append(char(TagInt64));
        putNumber<qint64>(out, v.toLongLong());
        return;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        out->append(char(TagUInt64));
        putNumber<quint64>(out, v.toULongLong());
        return;
    case QMetaType::Double:
        out->append(char(TagDouble));
        // The raw bit pattern is stored, so infinities, NaN and negative zero come back exactly.
        putNumber<quint64>(out, std::bit_cast<quint64>(v.toDouble()));
        return;
    case QMetaType::Float:
        out->append(char(TagFloat));
        putNumber<quint32>(out, std::bit_cast<quint32>(v.toFloat()));
        return;
    case QMetaType::QString:
    case QMetaType::QChar:
        out->append(char(TagString));
        putBytes(out, v.toString().toUtf8());
        return;
    case QMetaType::QByteArray:
        out->append(char(TagData));
        putBytes(out, v.toByteArray());
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        out->append(char(TagDate));
        // An invalid date is written as the lowest qint64, which the decoder turns back into an
        // invalid QDateTime; valid ones keep only their milliseconds since the epoch and decode as
        // UTC.
        putNumber<qint64>(out, dt.isValid() ? dt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
        return;
    }
    case QMetaType::QUrl:
        out->append(char(TagUrl));
        putBytes(out, v.toUrl().toEncoded(QUrl::FullyEncoded));
        return;
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        out->append(char(TagList));
        putNumber<quint32>(out, quint32(list.size()));
        // The inner encoder appends to the same buffer one level deeper; its problem is copied up
        // so that the caller sees it.
        Encoder inner(out, e.m_depth + 1);
        for (const QVariant& item : list)
            put(inner, item);
        if (!inner.m_problem.isEmpty())
            e.m_problem = inner.m_problem;
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A QVariantHash is written as a map too, so it is read back as a QVariantMap.
        const QVariantMap map = v.toMap(); // iterates in key order, which keeps the bytes stable
        out->append(char(TagMap));
        putNumber<quint32>(out, quint32(map.size()));
        Encoder inner(out, e.m_depth + 1);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Map keys are written as bare length-prefixed UTF-8, without a tag.
            putBytes(out, it.key().toUtf8());
            put(inner, it.value());
        }
        if (!inner.m_problem.isEmpty())
            e.m_problem = inner.m_problem;
        return;
    }
    case QMetaType::QStringList: {
        const QStringList list = v.toStringList();
        out->append(char(TagStringList));
        putNumber<quint32>(out, quint32(list.size()));
        // String-list elements are bare length-prefixed UTF-8 with no tags, so they need no
        // nesting depth.
        for (const QString& s : list)
            putBytes(out, s.toUtf8());
        return;
    }
    default:
        break;
    }
    const std::optional<RecordType> record = recordForType(v.typeId());
    if (!record) {
        e.m_problem = QStringLiteral("A value of type %1 has no archived form").arg(QString::fromLatin1(v.typeName()));
        return;
    }
    QByteArray body;
    // The body goes into its own buffer first so that its length can precede it, and a failed
    // record leaves nothing in the output.
    Encoder inner(&body, e.m_depth + 1);
    record->encode(v, inner);
    if (!inner.m_problem.isEmpty()) {
        e.m_problem = inner.m_problem;
        return;
    }
    // Record layout: tag, class name, class version, then body length and body.
    out->append(char(TagRecord));
    putBytes(out, record->className.toUtf8());
    putNumber<quint32>(out, record->version);
    putBytes(out, body);
}

// Each typed encode call wraps its value in a QVariant and goes through the same put, so
// encodeInt32 writes TagInt32 and four bytes.
void Encoder::encodeObject(const QVariant& value) { EncoderAccess::put(*this, value); }
void Encoder::encodeBool(bool v) { EncoderAccess::put(*this, QVariant(v)); }
void Encoder::encodeInt32(qint32 v) { EncoderAccess::put(*this, QVariant::fromValue<qint32>(v)); }
void Encoder::encodeUInt32(quint32 v) { EncoderAccess::put(*this, QVariant::fromValue<quint32>(v)); }
void Encoder::encodeInt64(qint64 v) { EncoderAccess::put(*this, QVariant::fromValue<qint64>(v)); }
void Encoder::encodeUInt64(quint64 v) { EncoderAccess::put(*this, QVariant::fromValue<quint64>(v)); }
void Encoder::encodeDouble(double v) { EncoderAccess::put(*this, QVariant(v)); }
void Encoder::encodeFloat(float v) { EncoderAccess::put(*this, QVariant::fromValue<float>(v)); }
void Encoder::encodeString(const QString& v) { EncoderAccess::put(*this, QVariant(v)); }
void Encoder::encodeData(const QByteArray& v) { EncoderAccess::put(*this, QVariant(v)); }

// ---- decoding

struct DecoderAccess {
    static bool need(Decoder& d, qsizetype n);
    template <class T>
    static T number(Decoder& d);
    static QByteArray bytes(Decoder& d);
    static QString utf8(Decoder& d);
    static QVariant value(Decoder& d);
    static QVariant record(Decoder& d);
    static std::optional<Tag> expect(Decoder& d, std::initializer_list<Tag> tags, const char* what);
};

void Decoder::fail(const QString& message)
{
    // Only the first failure is kept; later ones leave it unchanged.
    if (m_error.isNull())
        m_error = Error(kArchiveErrorDomain, Malformed, message);
}

bool DecoderAccess::need(Decoder& d, qsizetype n)
{
    if (!d.ok())
        return false;
    // The check compares against the bytes left before m_end, so a nested decoder cannot read past
    // its bounds; a negative count always fails.
    if (n < 0 || d.m_end - d.m_pos < n) {
        d.fail(QStringLiteral("The archive is truncated at byte %1").arg(d.m_pos));
        return false;
    }
    return true;
}

template <class T>
T DecoderAccess::number(Decoder& d)
{
    if (!need(d, sizeof(T)))
        return T{};
    const T v = qFromBigEndian<T>(d.m_data->constData() + d.m_pos);
    d.m_pos += sizeof(T);
    return v;
}

QByteArray DecoderAccess::bytes(Decoder& d)
{
    const quint32 n = number<quint32>(d);
    if (!need(d, qsizetype(n)))
        return {};
    QByteArray out(d.m_data->constData() + d.m_pos, qsizetype(n));
    d.m_pos += n;
    return out;
}

QString DecoderAccess::utf8(Decoder& d)
{
    const QByteArray raw = bytes(d);
    if (!d.ok())
        return {};
    // Strict: text that is not valid UTF-8 means the archive is damaged.
    QString s = QString::fromUtf8(raw);
    // QString::fromUtf8 replaces invalid sequences, so a lone 0xFF turns into U+FFFD, re-encodes
    // as EF BF BD and fails the comparison.
    if (s.toUtf8() != raw) {
        d.fail(QStringLiteral("The archive holds text that is not valid UTF-8"));
        return {};
    }
    return s;
}

QVariant DecoderAccess::record(Decoder& d)
{
    const QString className = utf8(d);
    const quint32 version = number<quint32>(d);
    const quint32 size = number<quint32>(d);
    // The whole body must be present before the class is looked up.
    if (!need(d, qsizetype(size)))
        return {};
    const std::optional<RecordType> type = recordForName(className);
    if (!type) {
        d.m_error = Error(kArchiveErrorDomain, UnknownClass,
                          QStringLiteral("The archive holds an object of the unknown class \"%1\"").arg(className));
        return {};
    }
    // Older versions are accepted and passed to the body decoder so the decode callback can branch
    // on them; only newer ones are refused.
    if (version > type->version) {
        d.m_error = Error(kArchiveErrorDomain, UnsupportedVersion,
                          QStringLiteral("The archive holds \"%1\" version %2; this program reads up to version %3")
                              .arg(className)
                              .arg(version)
                              .arg(type->version));
        return {};
    }
    // The body decoder is bounded to exactly `size` bytes from the current position.
    Decoder body(*d.m_data, d.m_pos, d.m_pos + size, d.m_depth + 1, version);
    std::optional<QVariant> value = type->decode(body);
    if (!body.ok()) {
        d.m_error = body.error();
        return {};
    }
    if (!value) {
        d.fail(QStringLiteral("The archive holds an invalid \"%1\"").arg(className));
        return {};
    }
    // The outer position moves past the whole body whatever the callback read: with a size of 12
    // and 8 bytes read, the last 4 are skipped.
    d.m_pos += size;
    return *value;
}

QVariant DecoderAccess::value(Decoder& d)
{
    if (!d.ok())
        return {};
    // Depth grows by one for each list, map or record level, so the check stops hostile nesting
    // before the recursion gets deep.
    if (d.m_depth > kMaxDepth) {
        d.fail(QStringLiteral("The archive is nested too deeply"));
        return {};
    }
    const quint8 tag = number<quint8>(d);
    if (!d.ok())
        return {};
    switch (tag) {
    case TagNull:
        return QVariant();
    case TagFalse:
        return QVariant(false);
    case TagTrue:
        return QVariant(true);
    case TagInt32:
        return QVariant::fromValue<qint32>(number<qint32>(d));
    case TagUInt32:
        return QVariant::fromValue<quint32>(number<quint32>(d));
    case TagInt64:
        return QVariant::fromValue<qint64>(number<qint64>(d));
    case TagUInt64:
        return QVariant::fromValue<quint64>(number<quint64>(d));
    case TagDouble:
        return QVariant(std::bit_cast<double>(number<quint64>(d)));
    case TagFloat:
        return QVariant::fromValue<float>(std::bit_cast<float>(number<quint32>(d)));
    case TagString:
        return QVariant(utf8(d));
    case TagData:
        return QVariant(bytes(d));
    case TagDate: {
        const qint64 ms = number<qint64>(d);
        if (ms == std::numeric_limits<qint64>::min())
            return QVariant(QDateTime());
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case TagUrl: {
        const QByteArray raw = bytes(d);
        if (!d.ok())
            return {};
        const QUrl url = QUrl::fromEncoded(raw, QUrl::StrictMode);
        if (!raw.isEmpty() && !url.isValid()) {
            d.fail(QStringLiteral("The archive holds an invalid URL"));
            return {};
        }
        return QVariant(url);
    }
    case TagList: {
        const quint32 count = number<quint32>(d);
        // Every value takes at least one byte, so a count beyond the bytes left is a lie.
        if (!need(d, qsizetype(count)))
            return {};
        QVariantList list;
        // Items are read by a decoder one level deeper over the same range; its position is
        // adopted only after every item succeeded.
        Decoder inner(*d.m_data, d.m_pos, d.m_end, d.m_depth + 1);
        for (quint32 i = 0; i < count && inner.ok(); ++i)
            list.append(value(inner));
        if (!inner.ok()) {
            d.m_error = inner.error();
            return {};
        }
        d.m_pos = inner.m_pos;
        return QVariant(list);
    }
    case TagMap: {
        const quint32 count = number<quint32>(d);
        // Each entry needs at least a 4-byte key length and a 1-byte tag, so a count of 3 needs 15
        // bytes left.
        if (!need(d, qsizetype(count) * 5)) // a key length and a tag at least
            return {};
        QVariantMap map;
        Decoder inner(*d.m_data, d.m_pos, d.m_end, d.m_depth + 1);
        for (quint32 i = 0; i < count && inner.ok(); ++i) {
            const QString key = utf8(inner);
            QVariant v = value(inner);
            if (inner.ok())
                map.insert(key, std::move(v));
        }
        if (!inner.ok()) {
            d.m_error = inner.error();
            return {};
        }
        d.m_pos = inner.m_pos;
        return QVariant(map);
    }
    case TagStringList: {
        const quint32 count = number<quint32>(d);
        // Each string needs at least its 4-byte length.
        if (!need(d, qsizetype(count) * 4))
            return {};
        QStringList list;
        for (quint32 i = 0; i < count && d.ok(); ++i)
            list.append(utf8(d));
        if (!d.ok())
            return {};
        // A string list reads through the same decoder, since its strings hold no nested values.
        return QVariant(list);
    }
    case TagRecord:
        return record(d);
    default:
        d.fail(QStringLiteral("The archive holds an unknown value tag 0x%1 at byte %2")
                   .arg(tag, 2, 16, QLatin1Char('0'))
                   .arg(d.m_pos - 1));
        return {};
    }
}

std::optional<Tag> DecoderAccess::expect(Decoder& d, std::initializer_list<Tag> tags, const char* what)
{
    if (!need(d, 1))
        return std::nullopt;
    // The tag is peeked and consumed only on a match, so a mismatch reports the offset of the tag
    // itself.
    const quint8 tag = quint8(d.m_data->at(d.m_pos));
    for (Tag t : tags) {
        if (t == tag) {
            ++d.m_pos;
            return t;
        }
    }
    d.fail(QStringLiteral("Expected %1 at byte %2 of the archive").arg(QLatin1String(what)).arg(d.m_pos));
    return std::nullopt;
}

QVariant Decoder::decodeObject() { return DecoderAccess::value(*this); }

bool Decoder::decodeBool()
{
    const auto t = DecoderAccess::expect(*this, {TagFalse, TagTrue}, "a boolean");
    // A missing or wrong tag gives false, with the error recorded in the decoder.
    return t && *t == TagTrue;
}

qint32 Decoder::decodeInt32()
{
    // On a wrong tag the typed decoders return zero or an empty value; callers check ok() to tell
    // that apart from a real zero.
    return DecoderAccess::expect(*this, {TagInt32}, "a signed 32-bit integer") ? DecoderAccess::number<qint32>(*this) : 0;
}

quint32 Decoder::decodeUInt32()
{
    return DecoderAccess::expect(*this, {TagUInt32}, "an unsigned 32-bit integer") ? DecoderAccess::number<quint32>(*this)
                                                                                   : 0;
}

qint64 Decoder::decodeInt64()
{
    return DecoderAccess::expect(*this, {TagInt64}, "a signed 64-bit integer") ? DecoderAccess::number<qint64>(*this) : 0;
}

quint64 Decoder::decodeUInt64()
{
    return DecoderAccess::expect(*this, {TagUInt64}, "an unsigned 64-bit integer") ? DecoderAccess::number<quint64>(*this)
                                                                                   : 0;
}

double Decoder::decodeDouble()
{
    return DecoderAccess::expect(*this, {TagDouble}, "a double")
               ? std::bit_cast<double>(DecoderAccess::number<quint64>(*this))
               : 0.0;
}

float Decoder::decodeFloat()
{
    return DecoderAccess::expect(*this, {TagFloat}, "a float") ? std::bit_cast<float>(DecoderAccess::number<quint32>(*this))
                                                               : 0.0f;
}

QString Decoder::decodeString()
{
    return DecoderAccess::expect(*this, {TagString}, "a string") ? DecoderAccess::utf8(*this) : QString();
}

QByteArray Decoder::decodeData()
{
    return DecoderAccess::expect(*this, {TagData}, "data") ? DecoderAccess::bytes(*this) : QByteArray();
}

// ---- entry points

Result<QByteArray> tryArchive(const QVariant& root)
{
    // The header is written before the root value; if encoding fails the partly filled buffer is
    // thrown away.
    QByteArray out(kMagic, sizeof kMagic);
    putNumber<quint16>(&out, kFormatVersion);
    Encoder e(&out, 0);
    e.encodeObject(root);
    if (!e.problem().isEmpty())
        return Error(kArchiveErrorDomain, UnsupportedValue, e.problem());
    return out;
}

QByteArray archivedData(const QVariant& root)
{
    Result<QByteArray> r = tryArchive(root);
    if (!r) {
        // On failure the problem is logged and an empty array is returned.
        qWarning("Cannot archive a value: %s", qPrintable(r.error().message));
        return {};
    }
    return std::move(r).value();
}

Result<QVariant> unarchive(const QByteArray& data)
{
    // The magic is checked first, so short or foreign data is reported as not an archive rather
    // than as damaged.
    if (data.size() < qsizetype(sizeof kMagic) || std::memcmp(data.constData(), kMagic, sizeof kMagic) != 0)
        return Error(kArchiveErrorDomain, NotAnArchive, QStringLiteral("The data is not an archive"));
    // Data with the right magic but only 4 or 5 bytes is too short to hold the version.
    if (data.size() < kHeaderSize)
        return Error(kArchiveErrorDomain, Malformed, QStringLiteral("The archive is truncated in its header"));
    const quint16 version = qFromBigEndian<quint16>(data.constData() + sizeof kMagic);
    // The format version must match exactly; neither older nor newer archives are read.
    if (version != kFormatVersion)
        return Error(kArchiveErrorDomain, UnsupportedVersion,
                     QStringLiteral("The archive has format version %1; this program reads version %2")
                         .arg(version)
                         .arg(kFormatVersion));
    Decoder d(data, kHeaderSize, data.size(), 0);
    QVariant root = d.decodeObject();
    if (!d.ok())
        return d.error();
    // One root value must fill the data exactly; any trailing bytes make the archive malformed.
    if (!d.atEnd())
        return Error(kArchiveErrorDomain, Malformed,
                     QStringLiteral("The archive has %1 stray bytes after its value").arg(data.size() - d.position()));
    return root;
}

namespace detail {
void registerRecordType(const QString& className, QMetaType type, quint32 classVersion, AnyEncode encode,
                        AnyDecode decode)
{
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    const int id = type.id();
    // Registering a class name again replaces its entry, and a meta type registered under two
    // names encodes with the later name while both names still decode.
    r.byName.insert(className, RecordType{className, id, classVersion, std::move(encode), std::move(decode)});
    r.nameByType.insert(id, className);
}
} // namespace detail

bool isRegistered(const QString& className)
{
    // This checks by class name only, not by meta type.
    return recordForName(className).has_value();
}

} // namespace tavlora::archive
