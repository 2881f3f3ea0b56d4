#include "platform/text/TextEncoding.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <uchardet.h>

#include <QSet>

using namespace tavlora;
using namespace tavlora::text;

namespace {

QByteArray allBytes()
{
    QByteArray b(256, '\0');
    for (int i = 0; i < 256; ++i)
        b[i] = char(i);
    return b;
}

} // namespace

// Mac OS Roman is judged by iconv's MACINTOSH table. Two bytes differ on purpose: the platform maps
// 0xC6 to INCREMENT (U+2206) and 0xF0 to the Apple logo in the private use area (U+F8FF), where
// iconv's older table has GREEK CAPITAL DELTA and U+E01E.
TEST(TextEncoding, MacOSRomanMatchesIconvForEveryByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(allBytes());
    f.close();
    const auto iconv = test::runTool(QStringLiteral("iconv"),
                                     {QStringLiteral("-f"), QStringLiteral("MACINTOSH"), QStringLiteral("-t"),
                                      QStringLiteral("UTF-16LE"), path});
    ASSERT_TRUE(iconv.ok()) << iconv.err.constData();
    ASSERT_EQ(iconv.out.size(), 512);

    bool ok = false;
    const QString ours = decode(allBytes(), kMacOSRoman, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ours.size(), 256);
    for (int i = 0; i < 256; ++i) {
        const char16_t judge = char16_t(uchar(iconv.out[2 * i]) | (uchar(iconv.out[2 * i + 1]) << 8));
        if (i == 0xC6)
            EXPECT_EQ(ours[i].unicode(), 0x2206);
        else if (i == 0xF0)
            EXPECT_EQ(ours[i].unicode(), 0xF8FF);
        else
            EXPECT_EQ(ours[i].unicode(), judge) << "byte 0x" << std::hex << i;
    }
    // And every character goes back to its byte.
    EXPECT_EQ(encode(ours, kMacOSRoman, &ok), allBytes());
    EXPECT_TRUE(ok);
}

TEST(TextEncoding, DecodesKnownBytes)
{
    struct Case {
        StringEncoding encoding;
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {kUTF8, "caf\xC3\xA9", QStringLiteral(u"café")},
        {kUTF8, "\xEF\xBB\xBFhi", QStringLiteral("hi")}, // byte-order mark dropped
        {kUTF8, "\xF0\x9F\x98\x80", QStringLiteral(u"\U0001F600")},
        {kASCII, "plain", QStringLiteral("plain")},
        {kISOLatin1, "\xE9\xFF", QStringLiteral(u"éÿ")},
        {kWindowsCP1252, "\x80\x93", QStringLiteral(u"€“")},
        {kWindowsCP1250, "\x8A\xE8", QStringLiteral(u"Šč")},
        {kWindowsCP1251, "\xC0\xFF", QStringLiteral(u"Ая")},
        {kWindowsCP1253, "\xC1\xF9", QStringLiteral(u"Αω")},
        {kWindowsCP1254, "\xD0\xFD", QStringLiteral(u"Ğı")},
        {kISOLatin2, "\xA9\xB9", QStringLiteral(u"Šš")},
        {kMacOSRoman, "\x8E\xDB", QStringLiteral(u"é€")},
        {kShiftJIS, "\x82\xA0", QStringLiteral(u"あ")},
        {kJapaneseEUC, "\xA4\xA2", QStringLiteral(u"あ")},
        {kISO2022JP, "\x1B$B$\"\x1B(B", QStringLiteral(u"あ")},
        {kUnicode, QByteArray("\xFF\xFE\x41\x00", 4), QStringLiteral("A")},
        {kUnicode, QByteArray("\xFE\xFF\x00\x41", 4), QStringLiteral("A")},
        {kUnicode, QByteArray("\x00\x41", 2), QStringLiteral("A")}, // no mark: big-endian
        {kUTF16LittleEndian, QByteArray("\x41\x00", 2), QStringLiteral("A")},
        {kKOI8R, "\xE1", QStringLiteral(u"А")},
        {kBig5, "\xA4\x40", QStringLiteral(u"一")},
        {kGB18030, "\x81\x30\x81\x30", QStringLiteral(u"\u0080")},
        {kEUCKR, "\xB0\xA1", QStringLiteral(u"가")},
        {kNonLossyASCII, "caf\\u00e9 \\\\ \\101", QStringLiteral(u"café \\ A")},
        {kUTF8, "", QStringLiteral("")},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const QString text = decode(c.bytes, c.encoding, &ok);
        EXPECT_TRUE(ok) << c.encoding << " " << c.bytes.toHex().constData();
        EXPECT_EQ(text, c.text) << c.encoding << " " << c.bytes.toHex().constData();
    }
}

TEST(TextEncoding, StrictDecodingFailsOnInvalidInput)
{
    struct Case {
        StringEncoding encoding;
        QByteArray bytes;
    };
    const Case cases[] = {
        {kUTF8, "ok\xC3\x28"},           // bad continuation byte
        {kUTF8, "ok\xE2\x82"},           // cut short at the end
        {kUTF8, "\xC0\xAF"},             // overlong form
        {kUTF8, "\xED\xA0\x80"},         // encoded surrogate
        {kUTF8, "\xFF"},
        {kASCII, "abc\x80"},
        {kShiftJIS, "\x82"},             // lead byte without trail
        {kJapaneseEUC, "\xA4"},
        {kISO2022JP, "\x1B$B\x30"},      // half a double-byte character
        {kUnicode, QByteArray("\x00\x41\x00", 3)}, // odd length
        {kUTF16LittleEndian, QByteArray("\x00\xD8", 2)}, // lone surrogate
        {kGB18030, "\x81\x30"},
        {kBig5, "\xA4"},
        {kEUCKR, "\xB0"},
        {kWindowsCP1253, "\xD2"},        // unassigned in Windows Greek
        {kNonLossyASCII, "caf\xC3\xA9"},
        {kNonLossyASCII, "\\uZZZZ"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const QString text = decode(c.bytes, c.encoding, &ok);
        EXPECT_FALSE(ok) << c.encoding << " " << c.bytes.toHex().constData();
        EXPECT_TRUE(text.isEmpty());
    }
    bool ok = true;
    decode("x", 0x7fffffff, &ok);
    EXPECT_FALSE(ok) << "an unknown encoding must fail";
}

TEST(TextEncoding, EncodesStrictly)
{
    bool ok = false;
    EXPECT_EQ(encode(QStringLiteral(u"café"), kUTF8, &ok), QByteArray("caf\xC3\xA9"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(encode(QStringLiteral(u"€"), kWindowsCP1252, &ok), QByteArray("\x80"));
    EXPECT_TRUE(ok);
    // UTF-16 starts with a byte-order mark, so it reads back whatever the byte order.
    const QByteArray utf16 = encode(QStringLiteral(u"Aé"), kUnicode, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(utf16.size(), 6);
    EXPECT_TRUE(utf16.startsWith("\xFF\xFE") || utf16.startsWith("\xFE\xFF"));
    EXPECT_EQ(decode(utf16, kUnicode, &ok), QStringLiteral(u"Aé"));
    EXPECT_EQ(encode(QStringLiteral(u"café \\"), kNonLossyASCII, &ok), QByteArray("caf\\u00e9 \\\\"));
    EXPECT_TRUE(ok);

    const std::pair<StringEncoding, QString> unencodable[] = {
        {kASCII, QStringLiteral(u"é")},
        {kISOLatin1, QStringLiteral(u"€")},
        {kWindowsCP1252, QStringLiteral(u"あ")},
        {kMacOSRoman, QStringLiteral(u"Ж")},
        {kUTF8, QString(QChar(0xD800))}, // lone surrogate
    };
    for (const auto& [encoding, text] : unencodable) {
        ok = true;
        EXPECT_TRUE(encode(text, encoding, &ok).isEmpty());
        EXPECT_FALSE(ok) << encoding;
        EXPECT_FALSE(canEncode(text, encoding));
    }
}

TEST(TextEncoding, CharsetNames)
{
    const std::pair<const char*, std::optional<StringEncoding>> cases[] = {
        {"UTF-8", kUTF8},
        {"utf-8", kUTF8},
        {"WINDOWS-1252", kWindowsCP1252},
        {"windows-1250", kWindowsCP1250},
        {"cp1251", kWindowsCP1251},
        {"ISO-8859-1", kISOLatin1},
        {"latin1", kISOLatin1},
        {"ISO-8859-2", kISOLatin2},
        {"macintosh", kMacOSRoman},
        {"x-mac-roman", kMacOSRoman},
        {"SHIFT_JIS", kShiftJIS},
        {"EUC-JP", kJapaneseEUC},
        {"ISO-2022-JP", kISO2022JP},
        {"ASCII", kASCII},
        {"US-ASCII", kASCII},
        {"UTF-16", kUnicode},
        {"UTF-16LE", kUTF16LittleEndian},
        {"KOI8-R", kKOI8R},
        {"csKOI8R", kKOI8R}, // an alias only ICU knows
        {"BIG5", kBig5},
        {"GB18030", kGB18030},
        {"EUC-KR", kEUCKR},
        {"IBM866", kDOSRussian},
        {"MAC-CYRILLIC", kMacCyrillic},
        {"MAC-CENTRALEUROPE", kMacCentralEurRoman},
        {"TIS-620", kDOSThai},
        {"ISO-8859-15", kISOLatin9},
        {"  utf-8 ", kUTF8},
        {"", std::nullopt},
        {"no-such-charset", std::nullopt},
        {"UTF-16,version=1", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(encodingForCharsetName(QString::fromLatin1(name)), expected) << name;

    EXPECT_EQ(charsetNameForEncoding(kUTF8), QStringLiteral("UTF-8"));
    EXPECT_EQ(charsetNameForEncoding(kMacOSRoman), QStringLiteral("macintosh"));
    EXPECT_EQ(charsetNameForEncoding(kWindowsCP1252), QStringLiteral("windows-1252"));
    EXPECT_TRUE(charsetNameForEncoding(0x7fffffff).isEmpty());
}

// Charset detectors and ICU spell one charset many ways; the guess compares them by what they stand for.
TEST(TextEncoding, SameCharsetByNameNumberOrConverter)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"windows-1252", "CP1252", true},             // one number
        {"Shift_JIS", "MS_Kanji", true},              // an alias only ICU knows, numbered through it
        {"ISO-8859-1", "windows-1252", false},        // two numbers, however alike the charsets
        {"UTF-8", "ibm-1047", false},                 // numbered against not numbered
        {"ibm-1047", "cp1047", true},                 // not numbered: one ICU converter
        {"ibm-1047", "ibm-500", false},
        {"ibm-1047,swaplfnl", "ibm-1047", false},     // ICU's options are not names
        {"no-such-charset", "NO-SUCH-CHARSET", true}, // the same name, known or not
        {"no-such-charset", "other-charset", false},  // unknown to ICU is no converter in common
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameCharset(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(sameCharset(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), c.same) << c.b << " / " << c.a;
    }
}

TEST(TextEncoding, AvailableEncodingsAreUsableAndNamed)
{
    const QList<StringEncoding> all = availableStringEncodings();
    // The classic encodings that the catalogue seeds; NEXTSTEP (2) and Symbol (6) have no converter here.
    for (StringEncoding e : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 21u, 30u})
        EXPECT_TRUE(all.contains(e)) << e;
    EXPECT_FALSE(all.contains(kNEXTSTEP));
    EXPECT_FALSE(all.contains(kSymbol));

    QSet<QString> names;
    for (StringEncoding e : all) {
        const QString name = localizedNameOfStringEncoding(e);
        EXPECT_FALSE(name.isEmpty()) << e;
        EXPECT_FALSE(names.contains(name)) << qPrintable(name);
        names.insert(name);
        // The charset name leads back to the same number.
        EXPECT_EQ(encodingForCharsetName(charsetNameForEncoding(e)), std::optional<StringEncoding>(e)) << e;
        // Plain ASCII letters survive a round trip in every encoding.
        bool ok = false;
        const QByteArray bytes = encode(QStringLiteral("Abc 123"), e, &ok);
        EXPECT_TRUE(ok) << e;
        EXPECT_EQ(decode(bytes, e, &ok), QStringLiteral("Abc 123")) << e;
        EXPECT_TRUE(ok) << e;
    }
    EXPECT_EQ(localizedNameOfStringEncoding(kMacOSRoman), QStringLiteral("Western (Mac OS Roman)"));
    EXPECT_TRUE(localizedNameOfStringEncoding(0x7fffffff).isEmpty());
}

// The subtitle import turns the charset detector's name into one of our numbers and decodes with it.
TEST(TextEncoding, DetectorNamesLeadToTheRightText)
{
    const std::pair<QString, StringEncoding> samples[] = {
        {QStringLiteral(u"Съешь же ещё этих мягких французских булок, да выпей чаю. Привет, как дела? "
                        u"Это пример русского текста для проверки кодировки."),
         kWindowsCP1251},
        {QStringLiteral(u"Съешь же ещё этих мягких французских булок, да выпей чаю. Привет, как дела? "
                        u"Это пример русского текста для проверки кодировки."),
         kKOI8R},
        {QStringLiteral(u"いろはにほへと ちりぬるを わかよたれそ つねならむ うゐのおくやま けふこえて "
                        u"あさきゆめみし ゑひもせす。日本語の字幕ファイルです。"),
         kShiftJIS},
        {QStringLiteral(u"Ça va très bien, merci. Où est la bibliothèque? Je voudrais un café crème."),
         kUTF8},
    };
    for (const auto& [text, encoding] : samples) {
        bool ok = false;
        const QByteArray bytes = encode(text, encoding, &ok);
        ASSERT_TRUE(ok);
        uchardet_t detector = uchardet_new();
        ASSERT_EQ(uchardet_handle_data(detector, bytes.constData(), size_t(bytes.size())), 0);
        uchardet_data_end(detector);
        const QString charset = QString::fromLatin1(uchardet_get_charset(detector));
        uchardet_delete(detector);
        const auto guessed = encodingForCharsetName(charset);
        ASSERT_TRUE(guessed.has_value()) << qPrintable(charset);
        EXPECT_EQ(decode(bytes, *guessed, &ok), text) << qPrintable(charset);
        EXPECT_TRUE(ok);
    }
}

// ICU here has no converter for ISO-8859-16 (Romanian) or VISCII (Vietnamese), both names a charset
// detector gives; iconv converts them, as strictly as ICU converts the rest.
TEST(TextEncoding, CharsetsWithoutAnIcuConverterGoThroughIconv)
{
    bool ok = false;
    EXPECT_TRUE(isAvailableStringEncoding(kISOLatin10));
    EXPECT_EQ(encodingForCharsetName(u"ISO-8859-16"), std::optional<StringEncoding>(kISOLatin10));
    const QByteArray romanian("\xAA\xBA\xDE\xFE \xA4 \xC3\xE3");
    EXPECT_EQ(decode(romanian, kISOLatin10, &ok), QStringLiteral(u"ȘșȚț € Ăă"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(encode(QStringLiteral(u"ȘșȚț € Ăă"), kISOLatin10, &ok), romanian);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(encode(QStringLiteral(u"Ж"), kISOLatin10, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(canEncode(QString(QChar(0xD800)), kISOLatin10)); // a lone surrogate has no place anywhere

    // By name: numbered encodings, ICU's other converters, then iconv's.
    const auto viscii = test::runTool(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                                QStringLiteral("-t"), QStringLiteral("VISCII")},
                                      30000, QStringLiteral(u"Việt Nam, đợi anh").toUtf8());
    ASSERT_TRUE(viscii.ok()) << viscii.err.constData();
    EXPECT_EQ(decodeCharset(viscii.out, u"VISCII", &ok), QStringLiteral(u"Việt Nam, đợi anh"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(decodeCharset(romanian, u"iso-8859-16", &ok), QStringLiteral(u"ȘșȚț € Ăă"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(decodeCharset("\x82\xA0", u"WINDOWS-31J", &ok), QStringLiteral(u"あ"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(decodeCharset("", u"VISCII", &ok), QStringLiteral(""));
    EXPECT_TRUE(ok);

    const std::pair<QByteArray, const char16_t*> failures[] = {
        {"\x82", u"SHIFT_JISX0213"},        // cut short (iconv only)
        {"\x82\x20", u"SHIFT_JISX0213"},    // invalid trail byte (iconv only)
        {"caf\xFF", u"UTF-8"},
        {"abc", u"VISCII//TRANSLIT"},       // iconv's suffixes would loosen it
        {"abc", u"UTF-16,version=1"},       // ICU's options are not names
        {"abc", u"no-such-charset"},
        {"abc", u""},
    };
    for (const auto& [bytes, name] : failures) {
        ok = true;
        EXPECT_TRUE(decodeCharset(bytes, QStringView(name), &ok).isEmpty()) << QString::fromUtf16(name).toStdString();
        EXPECT_FALSE(ok) << QString::fromUtf16(name).toStdString();
    }
}
