/*
 * Checks the conversions between four-byte type codes and their texts, the printable form of a
 * code, the reading of integers one to eight bytes long in a given byte order, and the reading of
 * length-prefixed strings. Each test gives the toolkit functions fixed inputs and compares the
 * results. When a call refuses its input, the test also compares the error's domain, code and
 * message. Many cases sit at an edge: a zero code, a zero byte inside a code, text longer than
 * four characters, a character outside the encoding, empty data, or a length field larger than the
 * data.
 */
#include "toolkit/FourCharCode.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(FourCharCode, CodesAndTexts)
{
    // The most significant byte becomes the first character, so the top byte 0x6D leads the text
    // "mdta".
    EXPECT_EQ(stringFromOSType(0x6D647461), QStringLiteral("mdta"));
    EXPECT_EQ(stringFromOSType(0x74783367), QStringLiteral("tx3g"));
    EXPECT_EQ(stringFromOSType(0xA96E616D), QStringLiteral(u"©nam"));
    EXPECT_EQ(stringFromOSType(0), QString());
    EXPECT_EQ(stringFromOSType(0x61620063), QStringLiteral("ab")); // a zero byte ends the text
    // Unlike stringFromOSType, this keeps all four bytes as characters, including the zero byte in
    // the middle.
    EXPECT_EQ(stringWithOSType(0x61620063), QStringLiteral(u"ab\u0000c"));
    EXPECT_EQ(OSTypeString(0x1'6D647461LL), QStringLiteral("mdta")); // only the low 32 bits count

    struct Case {
        QString text;
        OSType code;
    };
    // Each row is checked three ways: as the unsigned code, as the same bits in a qint32, and
    // through asOSType. Text shorter than four characters is padded with zero low bytes ("ab"
    // gives 0x61620000). Text longer than four is cut ("moovX" reads as "moov"). A character the
    // encoding lacks turns the whole code into 0.
    const Case cases[] = {
        {QStringLiteral("Turb"), 0x54757262},
        {QStringLiteral("ElGt"), 0x456C4774},
        {QStringLiteral(u"©nam"), 0xA96E616D},
        {QStringLiteral("ab"), 0x61620000},
        {QString(), 0},
        {QStringLiteral("moovX"), 0x6D6F6F76},
        {QStringLiteral(u"Жabc"), 0}, // not Mac OS Roman
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fourCharCodeToOSType(c.text), c.code) << qPrintable(c.text);
        EXPECT_EQ(fourCharCode(c.text), qint32(c.code)) << qPrintable(c.text);
        EXPECT_EQ(asOSType(c.text), c.code);
    }
    // 0xA96E616D has its top bit set, so its qint32 form is below zero.
    EXPECT_LT(fourCharCode(QStringLiteral(u"©nam")), 0); // the signed form
    // Every printable code makes the round trip through its text.
    for (OSType code : {0x54757262u, 0xA96E616Du, 0x53525420u})
        EXPECT_EQ(fourCharCodeToOSType(stringFromOSType(code)), code);
}

TEST(FourCharCode, PrintableCodes)
{
    // A code of four printable characters is shown in quotes; each case after this one falls back
    // to hex for a different reason.
    EXPECT_EQ(printableOSType(0x6D6F6F76), QStringLiteral("'moov'"));
    EXPECT_EQ(printableOSType(0x53525420), QStringLiteral("0x53525420")); // ends in a blank
    EXPECT_EQ(printableOSType(0), QStringLiteral("0x00000000"));
    EXPECT_EQ(printableOSType(1), QStringLiteral("0x000001"));          // printf's %#08x
    EXPECT_EQ(printableOSType(0x616263A9), QStringLiteral("0x616263a9")); // 0xA9 is negative as int8
}

TEST(FourCharCode, NumbersFromBytes)
{
    // A signed read yields a QVariant holding qlonglong, an unsigned read one holding qulonglong,
    // and the loop compares the type as well as the value.
    struct Case {
        QByteArray bytes;
        ByteOrder order;
        bool isSigned;
        QVariant expected;
    };
    // Read big-endian, the bytes FF FE make 65534 unsigned, or -2 signed because the first byte's
    // top bit is the sign. Read little-endian they make 0xFEFF, which is 65279. The one-byte and
    // three-byte rows show that any width up to eight is read whole.
    const Case cases[] = {
        {QByteArray("\xFF\xFE"), kByteOrderBigEndian, true, QVariant(qlonglong(-2))},
        {QByteArray("\xFF\xFE"), kByteOrderBigEndian, false, QVariant(qulonglong(65534))},
        {QByteArray("\xFF\xFE"), kByteOrderLittleEndian, false, QVariant(qulonglong(65279))},
        {QByteArray("\xFE\xFF"), kByteOrderUnknown, true, QVariant(qlonglong(-2))}, // not big-endian: little
        {QByteArray("\x7F"), kByteOrderBigEndian, true, QVariant(qlonglong(127))},
        {QByteArray("\x80"), kByteOrderBigEndian, true, QVariant(qlonglong(-128))},
        {QByteArray("\x01\x02\x03"), kByteOrderBigEndian, false, QVariant(qulonglong(0x010203))},
        {QByteArray(8, '\xFF'), kByteOrderBigEndian, false, QVariant(qulonglong(~0ULL))},
        {QByteArray(8, '\xFF'), kByteOrderBigEndian, true, QVariant(qlonglong(-1))},
    };
    for (const Case& c : cases) {
        const auto r = numberWithBytes(c.bytes, c.order, c.isSigned);
        ASSERT_TRUE(r.ok()) << c.bytes.toHex().constData();
        EXPECT_EQ(*r, c.expected) << c.bytes.toHex().constData();
        EXPECT_EQ(r->typeId(), c.expected.typeId());
    }
    // Zero bytes and nine bytes are both refused with an error rather than a number, so eight
    // bytes is the widest number read.
    const auto empty = numberWithBytes({}, kByteOrderBigEndian, false);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().domain, QStringLiteral("NSNumberFromDataException"));
    EXPECT_EQ(empty.error().message, QStringLiteral("Data empty, can't be turned into a number"));
    const auto big = numberWithBytes(QByteArray(9, '\1'), kByteOrderBigEndian, false);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().message, QStringLiteral("Data too big to turn into an NSNumber"));
}

TEST(FourCharCode, CountedStringsAreBoundedByTheData)
{
    // A one-byte count of 5 takes exactly five bytes after it; the second call shows that bytes
    // past the count are ignored.
    EXPECT_EQ(stringWithPascalString(QByteArray("\x05" "Arial")).value(), QStringLiteral("Arial"));
    EXPECT_EQ(NSStringFromPString(QByteArray("\x05" "Arial and more")).value(), QStringLiteral("Arial"));
    EXPECT_EQ(stringWithPascalString(QByteArray("\x02\x8E\xDB")).value(), QStringLiteral(u"é€"));
    EXPECT_EQ(stringWithPascalString(QByteArray(1, '\0')).value(), QString());
    // With a two-byte count, the byte order decides how the count is read: 00 02 big-endian and 02
    // 00 little-endian both mean 2.
    EXPECT_EQ(stringWithCountedString(QByteArray("\x00\x02hi", 4), 2, kByteOrderBigEndian, text::kUTF8).value(),
              QStringLiteral("hi"));
    EXPECT_EQ(stringWithCountedString(QByteArray("\x02\x00hi", 4), 2, kByteOrderLittleEndian, text::kUTF8).value(),
              QStringLiteral("hi"));

    struct Bad {
        QByteArray data;
        int lengthBytes;
        text::StringEncoding encoding;
        int code;
    };
    // No room for the length field, or a length width outside 1 to 8, gives a bad length field. A
    // count larger than the data gives too short. Bytes the encoding cannot decode give
    // undecodable.
    const Bad bad[] = {
        {QByteArray(), 1, text::kMacOSRoman, kMacStringBadLengthField},
        {QByteArray("\x05" "Ari"), 1, text::kMacOSRoman, kMacStringTooShort},
        {QByteArray("\xFF"), 1, text::kMacOSRoman, kMacStringTooShort},
        {QByteArray("\x00", 1), 2, text::kUTF8, kMacStringBadLengthField},
        {QByteArray(8, '\xFF') + "x", 8, text::kUTF8, kMacStringTooShort}, // a huge length must not wrap
        {QByteArray("\x01x"), 0, text::kUTF8, kMacStringBadLengthField},
        {QByteArray("\x01x"), 9, text::kUTF8, kMacStringBadLengthField},
        {QByteArray("\x01\xFF"), 1, text::kUTF8, kMacStringUndecodable},
    };
    for (const Bad& b : bad) {
        const auto r = stringWithCountedString(b.data, b.lengthBytes, kByteOrderBigEndian, b.encoding);
        ASSERT_FALSE(r.ok()) << b.data.toHex().constData();
        EXPECT_EQ(r.error().domain, kMacStringErrorDomain);
        EXPECT_EQ(r.error().code, b.code) << b.data.toHex().constData();
        EXPECT_FALSE(r.error().message.isEmpty());
    }
}
