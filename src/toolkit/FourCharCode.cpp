/*
 * Converts between four-character codes and their Mac OS Roman text, and reads raw numbers and
 * length-prefixed strings from byte views. Code text goes through codeBytes, which lays the four
 * bytes out most significant first, and macRoman, which decodes them; the reverse path encodes
 * with the same table and packs the first four bytes back. The counted-string reader reads its
 * length field with numberWithBytes and checks that length against the bytes that remain before it
 * slices anything.
 */
#include "toolkit/FourCharCode.h"

namespace tavlora {

namespace {

// Byte i holds the bits from 24 - 8i upward, so index 0 is the most significant byte: 0x01020304
// becomes 01 02 03 04.
QByteArray codeBytes(OSType code)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

QString macRoman(const QByteArray& bytes)
{
    bool ok = false;
    return text::decode(bytes, text::kMacOSRoman, &ok); // every byte is defined in Mac OS Roman
}

} // namespace

QString stringFromOSType(OSType code)
{
    QByteArray bytes = codeBytes(code);
    // indexOf finds the first zero, so a zero anywhere ends the text there: 0x61006263 keeps only
    // its first byte, and a zero top byte gives an empty string.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return macRoman(bytes);
}

QString stringWithOSType(OSType code)
{
    return macRoman(codeBytes(code));
}

QString OSTypeString(qint64 value)
{
    // Going through quint64 keeps the two's-complement bits, so a negative value such as -1 gives
    // the code 0xFFFFFFFF.
    return stringFromOSType(OSType(quint64(value) & 0xFFFFFFFFu));
}

OSType fourCharCodeToOSType(const QString& text)
{
    bool ok = false;
    const QByteArray bytes = text::encode(text, text::kMacOSRoman, &ok);
    // Text Mac OS Roman cannot hold gives 0, the same code that empty text gives.
    if (!ok)
        return 0;
    OSType code = 0;
    // Only the first four encoded bytes are used; longer text is cut, and positions past its end
    // stay zero bits.
    for (int i = 0; i < 4; ++i) {
        const quint32 b = i < bytes.size() ? quint8(bytes[i]) : 0;
        code |= b << (24 - 8 * i);
    }
    return code;
}

qint32 fourCharCode(const QString& text)
{
    // The cast keeps the bits, so a code whose top byte is 0x80 or more comes out negative.
    return qint32(fourCharCodeToOSType(text));
}

OSType asOSType(const QString& text)
{
    return fourCharCodeToOSType(text);
}

QString printableOSType(OSType code)
{
    // The low byte is read as signed, so every byte from 0x80 up counts as negative and falls to
    // the hex form, as do a space (32) and control bytes.
    if (qint8(code & 0xFF) >= 33)
        return u'\'' + stringWithOSType(code) + u'\'';
    // Handled apart because the padding below would turn zero into "0x000000"; a small code such
    // as 0x1F becomes "0x00001f", and eight-digit codes are not cut.
    if (code == 0)
        return QStringLiteral("0x00000000");
    // printf's "%#08x": the width of 8 includes the "0x".
    return QStringLiteral("0x") + QString::number(code, 16).rightJustified(6, u'0');
}

Result<QVariant> numberWithBytes(QByteArrayView bytes, ByteOrder order, bool isSigned)
{
    // The value is built in one 64-bit integer, so only 1 to 8 bytes can be turned into a number.
    if (bytes.isEmpty())
        return Error(kNumberFromDataErrorDomain, 0, QStringLiteral("Data empty, can't be turned into a number"));
    if (bytes.size() > 8)
        return Error(kNumberFromDataErrorDomain, 0, QStringLiteral("Data too big to turn into an NSNumber"));
    const qsizetype n = bytes.size();
    quint64 value = 0;
    // Each step shifts the bytes read so far up and adds the next one below them: little-endian
    // {0x01, 0x02} takes 0x02 first, then 0x01, giving 0x0201.
    for (qsizetype i = 0; i < n; ++i) {
        // i counts from the most significant byte.
        const quint8 b = quint8(order == kByteOrderBigEndian ? bytes[i] : bytes[n - 1 - i]);
        value = (value << 8) | b;
    }
    if (!isSigned)
        return QVariant(qulonglong(value));
    const quint8 top = quint8(order == kByteOrderBigEndian ? bytes[0] : bytes[n - 1]);
    // Fills the bits above the n bytes with ones when the top byte's high bit is set: big-endian
    // {0xFF, 0xFE} gives 0xFFFE, then 0xFFFF...FFFE, which is -2; eight bytes already fill all 64
    // bits, and a shift by 64 would be undefined.
    if ((top & 0x80) && n < 8)
        value |= ~quint64(0) << (8 * n);
    return QVariant(qlonglong(value));
}

Result<QString> stringWithCountedString(QByteArrayView data, int lengthBytes, ByteOrder order,
                                        text::StringEncoding encoding)
{
    if (lengthBytes < 1 || lengthBytes > 8 || data.size() < lengthBytes)
        return Error(kMacStringErrorDomain, kMacStringBadLengthField,
                     QStringLiteral("The counted string has no complete length field"));
    const Result<QVariant> length = numberWithBytes(data.first(lengthBytes), order, false);
    if (!length)
        return length.error();
    const quint64 textLength = length->toULongLong();
    // Cannot go negative, since the check above guarantees at least lengthBytes bytes.
    const quint64 available = quint64(data.size() - lengthBytes);
    // Compared as unsigned 64-bit values before any slicing: {0x03, 'a', 'b', 'c', 'd'} with one
    // length byte gives 3 against 4 available, so the text is "abc" and the last byte is ignored.
    if (textLength > available)
        return Error(kMacStringErrorDomain, kMacStringTooShort,
                     QStringLiteral("The counted string announces %1 bytes but only %2 follow")
                         .arg(textLength)
                         .arg(available));
    bool ok = false;
    const QString text =
        text::decode(data.sliced(lengthBytes, qsizetype(textLength)).toByteArray(), encoding, &ok);
    if (!ok)
        return Error(kMacStringErrorDomain, kMacStringUndecodable,
                     QStringLiteral("The counted string is not valid %1 text")
                         .arg(text::localizedNameOfStringEncoding(encoding)));
    return text;
}

Result<QString> stringWithPascalString(QByteArrayView data)
{
    return stringWithCountedString(data, 1, kByteOrderBigEndian, text::kMacOSRoman);
}

Result<QString> NSStringFromPString(QByteArrayView data)
{
    return stringWithPascalString(data);
}

} // namespace tavlora
