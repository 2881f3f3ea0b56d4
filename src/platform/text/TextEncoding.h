#pragma once
// Text encodings by the platform's string-encoding numbers, converted with ICU, or with the C library's
// iconv for the few charsets this ICU has no converter for (ISO-8859-16, VISCII).
//
// Numbers: the classic encodings have small numbers (1 ASCII, 4 UTF-8, 5 ISO Latin 1, 12 Windows-1252,
// 30 Mac OS Roman, ...). Every other encoding is numbered from its CoreFoundation-style encoding value
// with the top bit set: number = cfValue | 0x80000000. The CoreFoundation values are grouped by family:
//   0x00nn  Mac script encodings (0 Mac Roman, 6 Mac Greek, 7 Mac Cyrillic, 29 Mac Central European, 35 Mac Turkish)
//   0x01nn  Unicode forms (UTF-16 and UTF-32 flavours carry extra bits: 0x10000100 UTF-16BE, 0x14000100 UTF-16LE,
//           0x0c000100 UTF-32, 0x18000100 UTF-32BE, 0x1c000100 UTF-32LE)
//   0x02nn  ISO 8859 parts (0x0201 part 1 ... 0x0210 part 16; part 12 does not exist)
//   0x04nn  DOS code pages (0x0400 cp437, 0x0405 cp737, 0x0406 cp775, 0x0410 cp850, 0x0412 cp852, 0x0413 cp855,
//           0x0414 cp857, 0x0415 cp860, 0x0416 cp861, 0x0417 cp862, 0x0418 cp863, 0x0419 cp864, 0x041A cp865,
//           0x041B cp866, 0x041C cp869, 0x041D cp874/Windows Thai, 0x0422 cp949)
//   0x05nn  Windows code pages (0x0505 cp1255, 0x0506 cp1256, 0x0507 cp1257, 0x0508 cp1258)
//   0x06nn  GB 2312-80, GBK (0x0631) and GB 18030 (0x0632)
//   0x08nn  ISO 2022 (0x0830 ISO-2022-CN, 0x0840 ISO-2022-KR)
//   0x09nn  EUC (0x0930 EUC-CN, 0x0931 EUC-TW, 0x0940 EUC-KR)
//   0x0Ann  others (0x0A02 KOI8-R, 0x0A03 Big5, 0x0A05 HZ-GB-2312, 0x0A06 Big5-HKSCS, 0x0A08 KOI8-U)
// Encodings that have a classic number (Mac Roman, ISO Latin 1 and 2, Windows-1250 to 1254, EUC-JP,
// ISO-2022-JP, Shift JIS, ASCII, UTF-8, UTF-16) are only known by that classic number.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace tavlora::text {

using StringEncoding = quint32;

constexpr StringEncoding fromCFEncoding(quint32 cf) { return cf | 0x80000000u; }

// Classic numbers.
inline constexpr StringEncoding kASCII = 1;
inline constexpr StringEncoding kNEXTSTEP = 2;      // not available (no converter)
inline constexpr StringEncoding kJapaneseEUC = 3;
inline constexpr StringEncoding kUTF8 = 4;
inline constexpr StringEncoding kISOLatin1 = 5;
inline constexpr StringEncoding kSymbol = 6;        // not available (no converter)
inline constexpr StringEncoding kNonLossyASCII = 7; // ASCII with \uXXXX escapes for everything else
inline constexpr StringEncoding kShiftJIS = 8;
inline constexpr StringEncoding kISOLatin2 = 9;
inline constexpr StringEncoding kUnicode = 10;      // UTF-16: a byte-order mark is honoured, big-endian without one
inline constexpr StringEncoding kUTF16 = 10;
inline constexpr StringEncoding kWindowsCP1251 = 11;
inline constexpr StringEncoding kWindowsCP1252 = 12;
inline constexpr StringEncoding kWindowsCP1253 = 13;
inline constexpr StringEncoding kWindowsCP1254 = 14;
inline constexpr StringEncoding kWindowsCP1250 = 15;
inline constexpr StringEncoding kISO2022JP = 21;
inline constexpr StringEncoding kMacOSRoman = 30;

// Unicode flavours.
inline constexpr StringEncoding kUTF16BigEndian = 0x90000100u;
inline constexpr StringEncoding kUTF16LittleEndian = 0x94000100u;
inline constexpr StringEncoding kUTF32 = 0x8c000100u;
inline constexpr StringEncoding kUTF32BigEndian = 0x98000100u;
inline constexpr StringEncoding kUTF32LittleEndian = 0x9c000100u;

// Numbers derived from CoreFoundation encoding values.
inline constexpr StringEncoding kMacGreek = fromCFEncoding(0x0006);
inline constexpr StringEncoding kMacCyrillic = fromCFEncoding(0x0007);
inline constexpr StringEncoding kMacCentralEurRoman = fromCFEncoding(0x001D);
inline constexpr StringEncoding kMacTurkish = fromCFEncoding(0x0023);
inline constexpr StringEncoding kISOLatin3 = fromCFEncoding(0x0203);
inline constexpr StringEncoding kISOLatin4 = fromCFEncoding(0x0204);
inline constexpr StringEncoding kISOLatinCyrillic = fromCFEncoding(0x0205);  // ISO-8859-5
inline constexpr StringEncoding kISOLatinArabic = fromCFEncoding(0x0206);    // ISO-8859-6
inline constexpr StringEncoding kISOLatinGreek = fromCFEncoding(0x0207);     // ISO-8859-7
inline constexpr StringEncoding kISOLatinHebrew = fromCFEncoding(0x0208);    // ISO-8859-8
inline constexpr StringEncoding kISOLatin5 = fromCFEncoding(0x0209);         // ISO-8859-9
inline constexpr StringEncoding kISOLatin6 = fromCFEncoding(0x020A);         // ISO-8859-10
inline constexpr StringEncoding kISOLatinThai = fromCFEncoding(0x020B);      // ISO-8859-11
inline constexpr StringEncoding kISOLatin7 = fromCFEncoding(0x020D);         // ISO-8859-13
inline constexpr StringEncoding kISOLatin8 = fromCFEncoding(0x020E);         // ISO-8859-14
inline constexpr StringEncoding kISOLatin9 = fromCFEncoding(0x020F);         // ISO-8859-15
inline constexpr StringEncoding kISOLatin10 = fromCFEncoding(0x0210);        // ISO-8859-16
inline constexpr StringEncoding kDOSLatinUS = fromCFEncoding(0x0400);        // cp437
inline constexpr StringEncoding kDOSGreek = fromCFEncoding(0x0405);          // cp737
inline constexpr StringEncoding kDOSBalticRim = fromCFEncoding(0x0406);      // cp775
inline constexpr StringEncoding kDOSLatin1 = fromCFEncoding(0x0410);         // cp850
inline constexpr StringEncoding kDOSLatin2 = fromCFEncoding(0x0412);         // cp852
inline constexpr StringEncoding kDOSCyrillic = fromCFEncoding(0x0413);       // cp855
inline constexpr StringEncoding kDOSTurkish = fromCFEncoding(0x0414);        // cp857
inline constexpr StringEncoding kDOSPortuguese = fromCFEncoding(0x0415);     // cp860
inline constexpr StringEncoding kDOSIcelandic = fromCFEncoding(0x0416);      // cp861
inline constexpr StringEncoding kDOSHebrew = fromCFEncoding(0x0417);         // cp862
inline constexpr StringEncoding kDOSCanadianFrench = fromCFEncoding(0x0418); // cp863
inline constexpr StringEncoding kDOSArabic = fromCFEncoding(0x0419);         // cp864
inline constexpr StringEncoding kDOSNordic = fromCFEncoding(0x041A);         // cp865
inline constexpr StringEncoding kDOSRussian = fromCFEncoding(0x041B);        // cp866
inline constexpr StringEncoding kDOSGreek2 = fromCFEncoding(0x041C);         // cp869
inline constexpr StringEncoding kDOSThai = fromCFEncoding(0x041D);           // cp874 / windows-874
inline constexpr StringEncoding kDOSKorean = fromCFEncoding(0x0422);         // cp949
inline constexpr StringEncoding kWindowsHebrew = fromCFEncoding(0x0505);     // cp1255
inline constexpr StringEncoding kWindowsArabic = fromCFEncoding(0x0506);     // cp1256
inline constexpr StringEncoding kWindowsBalticRim = fromCFEncoding(0x0507);  // cp1257
inline constexpr StringEncoding kWindowsVietnamese = fromCFEncoding(0x0508); // cp1258
inline constexpr StringEncoding kGB2312 = fromCFEncoding(0x0930);            // EUC-CN
inline constexpr StringEncoding kGBK = fromCFEncoding(0x0631);
inline constexpr StringEncoding kGB18030 = fromCFEncoding(0x0632);
inline constexpr StringEncoding kISO2022CN = fromCFEncoding(0x0830);
inline constexpr StringEncoding kISO2022KR = fromCFEncoding(0x0840);
inline constexpr StringEncoding kEUCTW = fromCFEncoding(0x0931);
inline constexpr StringEncoding kEUCKR = fromCFEncoding(0x0940);
inline constexpr StringEncoding kKOI8R = fromCFEncoding(0x0A02);
inline constexpr StringEncoding kBig5 = fromCFEncoding(0x0A03);
inline constexpr StringEncoding kHZGB2312 = fromCFEncoding(0x0A05);
inline constexpr StringEncoding kBig5HKSCS = fromCFEncoding(0x0A06);
inline constexpr StringEncoding kKOI8U = fromCFEncoding(0x0A08);

// Strict decoding: any byte sequence that is invalid or unmapped in the encoding, or cut short at the
// end, makes *ok false and gives an empty string. (Unassigned bytes 0x80 to 0x9F of the Windows
// code pages read as the C1 control characters of the same value, as in web browsers.) An unknown encoding fails the same way.
// A leading byte-order mark of UTF-8, UTF-16 (10) and UTF-32 is not part of the text.
QString decode(const QByteArray& bytes, StringEncoding encoding, bool* ok = nullptr);

// Strict encoding: a character that the encoding cannot hold makes *ok false and gives empty bytes.
// UTF-16 (10) and UTF-32 write a byte-order mark first, then units in the machine's byte order.
QByteArray encode(const QString& text, StringEncoding encoding, bool* ok = nullptr);

// Whether every character of text can be encoded.
bool canEncode(const QString& text, StringEncoding encoding);

// The encoding that an IANA or MIME charset name (or one of its aliases) stands for, case-insensitive.
std::optional<StringEncoding> encodingForCharsetName(QStringView name);

// Strict decoding by charset name, for names a charset detector gives: the encoding the name stands for
// when the program numbers it, else ICU's converter of that name, else iconv's. Fails like decode().
QString decodeCharset(const QByteArray& bytes, QStringView charsetName, bool* ok = nullptr);

// Whether two charset names stand for one charset: the same name (case-insensitive); else, when either is
// numbered here, the same number; else the same ICU converter (so "ibm-1047" is "cp1047").
bool sameCharset(QStringView a, QStringView b);

// The IANA/MIME name of an encoding ("UTF-8", "windows-1252", "macintosh"); empty when unknown.
QString charsetNameForEncoding(StringEncoding encoding);

// The display name ("Western (Mac OS Roman)"); empty for an unknown encoding.
QString localizedNameOfStringEncoding(StringEncoding encoding);

// Every encoding that can be converted here, in a fixed order (Unicode first, then by region).
QList<StringEncoding> availableStringEncodings();

bool isAvailableStringEncoding(StringEncoding encoding);

} // namespace tavlora::text
