/*
 * Converts between QString and bytes for a fixed table of numbered encodings, using ICU
 * converters, the C library's iconv for table rows ICU cannot open, and a local escape codec for
 * non-lossy ASCII. A process-wide Registry, built on first use, walks the table once and keeps
 * only the rows some converter handles. It indexes them by number, by lower-case name and alias,
 * and by ICU canonical converter name. decode() and encode() look a row up by number and dispatch
 * to one of the three codecs; every conversion is strict, reporting failure through the optional
 * ok pointer and returning an empty result. The name-based functions try the Registry's names
 * first, then ICU aliases, and decodeCharset() falls back to iconv last.
 */
#include "platform/text/TextEncoding.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <vector>

namespace tavlora::text {

namespace {

// Icu rows go through ICU, or through iconv when ICU cannot open them; the NonLossyASCII row never
// touches either library.
enum class Kind { Icu, NonLossyASCII };

// One table row. The Registry stores pointers into kEncodings, which lives for the whole program.
struct EncodingInfo {
    StringEncoding number;
    // Null only for the NonLossyASCII row, which never reaches ICU.
    const char* icuName;     // ICU converter name
    const char* charsetName; // IANA/MIME name
    const char* displayName; // English display name, translated in the context "TextEncoding"
    // Split on ';' with empty parts skipped, so "" adds no alias.
    const char* aliases;     // extra names, ';'-separated (lower case)
    Kind kind = Kind::Icu;
};

// The order is the order of availableStringEncodings().
const EncodingInfo kEncodings[] = {
    {kUTF8, "UTF-8", "UTF-8", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-8)"), "utf8;unicode-1-1-utf-8"},
    {kUnicode, "UTF-16", "UTF-16", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-16)"), "utf16;unicode;ucs-2"},
    {kUTF16BigEndian, "UTF-16BE", "UTF-16BE", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-16BE)"), ""},
    {kUTF16LittleEndian, "UTF-16LE", "UTF-16LE", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-16LE)"), ""},
    {kUTF32, "UTF-32", "UTF-32", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-32)"), "utf32;ucs-4"},
    {kUTF32BigEndian, "UTF-32BE", "UTF-32BE", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-32BE)"), ""},
    {kUTF32LittleEndian, "UTF-32LE", "UTF-32LE", QT_TRANSLATE_NOOP("TextEncoding", "Unicode (UTF-32LE)"), ""},
    {kASCII, "US-ASCII", "US-ASCII", QT_TRANSLATE_NOOP("TextEncoding", "Western (ASCII)"),
     "ascii;us-ascii;ansi_x3.4-1968"},
    {kNonLossyASCII, nullptr, "x-nonlossyascii", QT_TRANSLATE_NOOP("TextEncoding", "Non-lossy ASCII"),
     "", Kind::NonLossyASCII},
    {kMacOSRoman, "macos-0_2-10.2", "macintosh", QT_TRANSLATE_NOOP("TextEncoding", "Western (Mac OS Roman)"),
     "macroman;x-mac-roman;mac"},
    {kISOLatin1, "ISO-8859-1", "ISO-8859-1", QT_TRANSLATE_NOOP("TextEncoding", "Western (ISO Latin 1)"),
     "latin1;iso8859-1;iso_8859-1"},
    {kISOLatin9, "ISO-8859-15", "ISO-8859-15", QT_TRANSLATE_NOOP("TextEncoding", "Western (ISO Latin 9)"),
     "latin9;latin-9"},
    {kISOLatin3, "ISO-8859-3", "ISO-8859-3", QT_TRANSLATE_NOOP("TextEncoding", "Western (ISO Latin 3)"), ""},
    {kWindowsCP1252, "windows-1252", "windows-1252", QT_TRANSLATE_NOOP("TextEncoding", "Western (Windows Latin 1)"),
     "cp1252;x-cp1252"},
    {kDOSLatinUS, "ibm-437", "IBM437", QT_TRANSLATE_NOOP("TextEncoding", "Latin-US (DOS)"), "cp437"},
    {kDOSLatin1, "ibm-850", "IBM850", QT_TRANSLATE_NOOP("TextEncoding", "Western (DOS Latin 1)"), "cp850"},
    {kDOSPortuguese, "ibm-860", "IBM860", QT_TRANSLATE_NOOP("TextEncoding", "Portuguese (DOS)"), "cp860"},
    {kDOSIcelandic, "ibm-861", "IBM861", QT_TRANSLATE_NOOP("TextEncoding", "Icelandic (DOS)"), "cp861"},
    {kDOSCanadianFrench, "ibm-863", "IBM863", QT_TRANSLATE_NOOP("TextEncoding", "Canadian French (DOS)"), "cp863"},
    {kDOSNordic, "ibm-865", "IBM865", QT_TRANSLATE_NOOP("TextEncoding", "Nordic (DOS)"), "cp865"},
    {kISOLatin6, "ISO-8859-10", "ISO-8859-10", QT_TRANSLATE_NOOP("TextEncoding", "Nordic (ISO Latin 6)"), ""},
    {kISOLatin8, "ISO-8859-14", "ISO-8859-14", QT_TRANSLATE_NOOP("TextEncoding", "Celtic (ISO Latin 8)"), ""},
    {kISOLatin2, "ISO-8859-2", "ISO-8859-2", QT_TRANSLATE_NOOP("TextEncoding", "Central European (ISO Latin 2)"),
     "latin2;iso8859-2"},
    {kISOLatin4, "ISO-8859-4", "ISO-8859-4", QT_TRANSLATE_NOOP("TextEncoding", "Central European (ISO Latin 4)"), ""},
    {kWindowsCP1250, "windows-1250", "windows-1250",
     QT_TRANSLATE_NOOP("TextEncoding", "Central European (Windows Latin 2)"), "cp1250;x-cp1250"},
    {kMacCentralEurRoman, "x-mac-centraleurroman", "x-mac-ce",
     QT_TRANSLATE_NOOP("TextEncoding", "Central European (Mac OS)"),
     "mac-centraleurope;maccentraleurope;x-mac-centraleurroman"},
    {kDOSLatin2, "ibm-852", "IBM852", QT_TRANSLATE_NOOP("TextEncoding", "Central European (DOS Latin 2)"), "cp852"},
    {kISOLatin10, "ISO-8859-16", "ISO-8859-16", QT_TRANSLATE_NOOP("TextEncoding", "Romanian (ISO Latin 10)"), ""},
    {kISOLatin7, "ISO-8859-13", "ISO-8859-13", QT_TRANSLATE_NOOP("TextEncoding", "Baltic (ISO Latin 7)"), ""},
    {kWindowsBalticRim, "windows-1257", "windows-1257", QT_TRANSLATE_NOOP("TextEncoding", "Baltic (Windows)"),
     "cp1257"},
    {kDOSBalticRim, "ibm-775", "IBM775", QT_TRANSLATE_NOOP("TextEncoding", "Baltic (DOS)"), "cp775"},
    {kISOLatinCyrillic, "ISO-8859-5", "ISO-8859-5", QT_TRANSLATE_NOOP("TextEncoding", "Cyrillic (ISO 8859-5)"), ""},
    {kWindowsCP1251, "windows-1251", "windows-1251", QT_TRANSLATE_NOOP("TextEncoding", "Cyrillic (Windows)"),
     "cp1251;x-cp1251"},
    {kKOI8R, "KOI8-R", "KOI8-R", QT_TRANSLATE_NOOP("TextEncoding", "Cyrillic (KOI8-R)"), "koi8"},
    {kKOI8U, "KOI8-U", "KOI8-U", QT_TRANSLATE_NOOP("TextEncoding", "Ukrainian (KOI8-U)"), ""},
    {kMacCyrillic, "x-mac-cyrillic", "x-mac-cyrillic", QT_TRANSLATE_NOOP("TextEncoding", "Cyrillic (Mac OS)"),
     "mac-cyrillic;maccyrillic"},
    {kDOSCyrillic, "ibm-855", "IBM855", QT_TRANSLATE_NOOP("TextEncoding", "Cyrillic (DOS)"), "cp855"},
    {kDOSRussian, "ibm-866", "IBM866", QT_TRANSLATE_NOOP("TextEncoding", "Russian (DOS)"), "cp866"},
    {kISOLatinGreek, "ISO-8859-7", "ISO-8859-7", QT_TRANSLATE_NOOP("TextEncoding", "Greek (ISO 8859-7)"), ""},
    {kWindowsCP1253, "windows-1253", "windows-1253", QT_TRANSLATE_NOOP("TextEncoding", "Greek (Windows)"), "cp1253"},
    {kMacGreek, "x-mac-greek", "x-mac-greek", QT_TRANSLATE_NOOP("TextEncoding", "Greek (Mac OS)"), ""},
    {kDOSGreek, "ibm-737", "IBM737", QT_TRANSLATE_NOOP("TextEncoding", "Greek (DOS)"), "cp737"},
    {kDOSGreek2, "ibm-869", "IBM869", QT_TRANSLATE_NOOP("TextEncoding", "Greek (DOS Greek 2)"), "cp869"},
    {kISOLatin5, "ISO-8859-9", "ISO-8859-9", QT_TRANSLATE_NOOP("TextEncoding", "Turkish (ISO Latin 5)"), "latin5"},
    {kWindowsCP1254, "windows-1254", "windows-1254", QT_TRANSLATE_NOOP("TextEncoding", "Turkish (Windows Latin 5)"),
     "cp1254"},
    {kMacTurkish, "x-mac-turkish", "x-mac-turkish", QT_TRANSLATE_NOOP("TextEncoding", "Turkish (Mac OS)"), ""},
    {kDOSTurkish, "ibm-857", "IBM857", QT_TRANSLATE_NOOP("TextEncoding", "Turkish (DOS)"), "cp857"},
    {kISOLatinHebrew, "ISO-8859-8", "ISO-8859-8", QT_TRANSLATE_NOOP("TextEncoding", "Hebrew (ISO 8859-8)"), ""},
    {kWindowsHebrew, "windows-1255", "windows-1255", QT_TRANSLATE_NOOP("TextEncoding", "Hebrew (Windows)"), "cp1255"},
    {kDOSHebrew, "ibm-862", "IBM862", QT_TRANSLATE_NOOP("TextEncoding", "Hebrew (DOS)"), "cp862"},
    {kISOLatinArabic, "ISO-8859-6", "ISO-8859-6", QT_TRANSLATE_NOOP("TextEncoding", "Arabic (ISO 8859-6)"), ""},
    {kWindowsArabic, "windows-1256", "windows-1256", QT_TRANSLATE_NOOP("TextEncoding", "Arabic (Windows)"), "cp1256"},
    {kDOSArabic, "ibm-864", "IBM864", QT_TRANSLATE_NOOP("TextEncoding", "Arabic (DOS)"), "cp864"},
    {kISOLatinThai, "ISO-8859-11", "ISO-8859-11", QT_TRANSLATE_NOOP("TextEncoding", "Thai (ISO 8859-11)"), ""},
    {kDOSThai, "windows-874-2000", "windows-874", QT_TRANSLATE_NOOP("TextEncoding", "Thai (Windows, DOS)"),
     "tis-620;cp874;x-windows-874"},
    {kWindowsVietnamese, "windows-1258", "windows-1258", QT_TRANSLATE_NOOP("TextEncoding", "Vietnamese (Windows)"),
     "cp1258"},
    {kShiftJIS, "Shift_JIS", "Shift_JIS", QT_TRANSLATE_NOOP("TextEncoding", "Japanese (Shift JIS)"),
     "sjis;x-sjis;cp932;windows-31j;ms_kanji"},
    {kJapaneseEUC, "EUC-JP", "EUC-JP", QT_TRANSLATE_NOOP("TextEncoding", "Japanese (EUC)"), "eucjp;x-euc-jp"},
    {kISO2022JP, "ISO-2022-JP", "ISO-2022-JP", QT_TRANSLATE_NOOP("TextEncoding", "Japanese (ISO 2022-JP)"), ""},
    {kGB18030, "GB18030", "GB18030", QT_TRANSLATE_NOOP("TextEncoding", "Chinese (GB 18030)"), ""},
    {kGBK, "GBK", "GBK", QT_TRANSLATE_NOOP("TextEncoding", "Simplified Chinese (GBK)"), "cp936;windows-936"},
    {kGB2312, "EUC-CN", "GB2312", QT_TRANSLATE_NOOP("TextEncoding", "Simplified Chinese (GB 2312)"), "euc-cn;x-euc-cn"},
    {kHZGB2312, "HZ", "HZ-GB-2312", QT_TRANSLATE_NOOP("TextEncoding", "Simplified Chinese (HZ GB 2312)"), "hz"},
    {kISO2022CN, "ISO-2022-CN", "ISO-2022-CN", QT_TRANSLATE_NOOP("TextEncoding", "Chinese (ISO 2022-CN)"), ""},
    {kBig5, "windows-950-2000", "Big5", QT_TRANSLATE_NOOP("TextEncoding", "Traditional Chinese (Big 5)"),
     "big-5;cp950;x-big5"},
    {kBig5HKSCS, "ibm-1375_P100-2008", "Big5-HKSCS",
     QT_TRANSLATE_NOOP("TextEncoding", "Traditional Chinese (Big 5 HKSCS)"), "big5hkscs"},
    {kEUCTW, "euc-tw-2014", "EUC-TW", QT_TRANSLATE_NOOP("TextEncoding", "Traditional Chinese (EUC)"), "x-euc-tw"},
    {kEUCKR, "EUC-KR", "EUC-KR", QT_TRANSLATE_NOOP("TextEncoding", "Korean (EUC)"), "euckr;ks_c_5601-1987"},
    {kDOSKorean, "windows-949", "CP949", QT_TRANSLATE_NOOP("TextEncoding", "Korean (Windows, DOS)"), "uhc;windows-949"},
    {kISO2022KR, "ISO-2022-KR", "ISO-2022-KR", QT_TRANSLATE_NOOP("TextEncoding", "Korean (ISO 2022-KR)"), ""},
};

// Just under INT32_MAX. decode accepts inputs under half of this and encode accepts texts under an
// eighth, so the int32_t sizes derived from them stay in range.
constexpr qsizetype kMaxIcuLength = 0x7FFFFFF0;

// Lets every early return close the converter.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Returns null on any ICU error. ICU warnings are not U_FAILURE, so a converter opened with a
// warning is kept.
ConverterPtr openConverter(const char* icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr conv(ucnv_open(icuName, &err));
    if (U_FAILURE(err))
        return {};
    return conv;
}

// iconv descriptors close themselves.
class Iconv {
public:
    // iconv_open reports failure as iconv_t(-1), not by throwing, so callers must check isOpen()
    // before convert().
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (isOpen())
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor twice.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool isOpen() const { return m_cd != iconv_t(-1); }

    // Converts all of `in`, then returns a stateful encoding to its initial state. False on an invalid
    // sequence, on a character the target cannot hold, and on input cut short at the end.
    bool convert(const QByteArray& in, QByteArray& out)
    {
        // First guess, e.g. 10 input bytes give 36 output bytes; each E2BIG doubles it.
        out.resize(in.size() * 2 + 16);
        char* inPtr = const_cast<char*>(in.constData()); // iconv takes char** but does not write the input
        size_t inLeft = size_t(in.size());
        qsizetype used = 0;
        // After all input is consumed, one more call with null input writes any shift sequence
        // that returns the target to its initial state.
        bool flushing = false;
        for (;;) {
            char* outPtr = out.data() + used;
            size_t outLeft = size_t(out.size() - used);
            const size_t r = flushing ? iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft)
                                      : iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // Recomputed from outPtr each pass, so bytes written before an E2BIG survive the
            // resize; inPtr and inLeft already point past the converted input.
            used = qsizetype(outPtr - out.data());
            if (r == size_t(-1)) {
                if (errno != E2BIG)
                    return false; // EILSEQ: invalid or unmappable; EINVAL: cut short
                // The loop resumes from where iconv stopped, in either the input pass or the flush
                // pass.
                out.resize(out.size() * 2);
                continue;
            }
            // The flush call succeeded, so the conversion is complete.
            if (flushing)
                break;
            // A non-failing input call means iconv consumed the whole input; only the flush is
            // left.
            flushing = true;
        }
        // Trims the unused room left by the last buffer size.
        out.resize(used);
        return true;
    }

private:
    iconv_t m_cd;
};

// A name that may go to ICU as it stands: ICU reads "," as the start of options and "?" is what
// toLatin1() leaves of a character outside Latin-1.
bool isIcuCharsetName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains(',') && !name.contains('?');
}

// A name iconv may open as it stands: "//" suffixes would turn on transliteration or skipping.
bool isPlainIconvName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains(',');
}

// Converts the charset to UTF-8 with iconv, then builds the QString from that UTF-8.
QString decodeWithIconv(const QByteArray& bytes, const char* charset, bool* ok)
{
    QByteArray utf8;
    // The && skips the lambda, and so iconv_open, for a rejected name; the descriptor closes when
    // the lambda returns.
    const bool good = isPlainIconvName(charset) && [&] {
        Iconv cd("UTF-8", charset);
        return cd.isOpen() && cd.convert(bytes, utf8);
    }();
    if (!good) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    // A non-null empty string on success lets callers tell it apart from the null QString returned
    // on failure.
    return utf8.isEmpty() ? QStringLiteral("") : QString::fromUtf8(utf8);
}

QByteArray encodeWithIconv(const QString& text, const char* charset, bool* ok)
{
    QByteArray out;
    // A lone surrogate has no UTF-8 form: it would come out as U+FFFD and be written as something else.
    bool good = isPlainIconvName(charset);
    for (qsizetype i = 0; good && i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            good = false;
    }
    if (good) {
        Iconv cd(charset, "UTF-8");
        good = cd.isOpen() && cd.convert(text.toUtf8(), out);
    }
    if (ok)
        *ok = good;
    // Drops any partial output, so a failure always gives empty bytes.
    return good ? out : QByteArray();
}

// Both directions must open, because decode and encode each need one.
bool iconvKnows(const char* charset)
{
    // The temporary Iconv objects are destroyed at the end of the statement, closing both
    // descriptors.
    return Iconv("UTF-8", charset).isOpen() && Iconv(charset, "UTF-8").isOpen();
}

struct Registry {
    // Table order, minus the rows that no converter could handle.
    std::vector<const EncodingInfo*> available;
    QHash<StringEncoding, const EncodingInfo*> byNumber;
    // The first row to claim a key keeps it; see addName().
    QHash<QString, const EncodingInfo*> byName;          // lower-case names and aliases
    // Filled only for rows ICU opened, so rows routed through iconv are found only by their table
    // names.
    QHash<QByteArray, const EncodingInfo*> byCanonical;  // ICU canonical converter names
    QSet<const EncodingInfo*> viaIconv;                  // no ICU converter here: iconv converts them

    // For Icu rows: if ICU opens icuName, the row is kept; else, if iconv opens charsetName in
    // both directions, it is kept and marked viaIconv; otherwise it is skipped. A skipped row is
    // in no index, so its number counts as unknown everywhere.
    Registry()
    {
        for (const EncodingInfo& info : kEncodings) {
            if (info.kind == Kind::Icu) {
                ConverterPtr conv = openConverter(info.icuName);
                if (!conv) {
                    if (!iconvKnows(info.charsetName))
                        continue;
                    viaIconv.insert(&info);
                } else {
                    UErrorCode err = U_ZERO_ERROR;
                    // The canonical name can differ from icuName. encodingForCharsetName() later
                    // opens an arbitrary name and maps its canonical name through this table.
                    const char* canonical = ucnv_getName(conv.get(), &err);
                    // When several rows share one canonical converter name, the first row keeps
                    // it.
                    if (U_SUCCESS(err) && canonical && !byCanonical.contains(canonical))
                        byCanonical.insert(QByteArray(canonical), &info);
                }
            }
            available.push_back(&info);
            byNumber.insert(info.number, &info);
            // The charset name is added before the aliases, so it wins when a key collides with an
            // alias.
            addName(QString::fromLatin1(info.charsetName), &info);
            const QStringList aliases = QString::fromLatin1(info.aliases).split(u';', Qt::SkipEmptyParts);
            for (const QString& alias : aliases)
                addName(alias, &info);
        }
    }

    // Keys are lower-cased and the first registration wins. For example, the ASCII row adds
    // "us-ascii" from its charset name, so the identical alias is ignored.
    void addName(const QString& name, const EncodingInfo* info)
    {
        const QString key = name.toLower();
        if (!byName.contains(key))
            byName.insert(key, info);
    }

    // A function-local static: it is initialised once on first call, even when that call comes
    // from several threads, and is never modified afterwards.
    static const Registry& shared()
    {
        static const Registry registry;
        return registry;
    }
};

// Null for numbers not in the table and for rows the Registry skipped.
const EncodingInfo* infoFor(StringEncoding encoding)
{
    return Registry::shared().byNumber.value(encoding, nullptr);
}

bool isViaIconv(const EncodingInfo* info)
{
    return Registry::shared().viaIconv.contains(info);
}

// The ok pointer is optional throughout this file.
void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

QString decodeNonLossyASCII(const QByteArray& bytes, bool* ok)
{
    QString out;
    out.reserve(bytes.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            setOk(ok, false);
            return {};
        }
        if (c != '\\') {
            out.append(QChar(c));
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '\\') {
            out.append(u'\\');
            ++i;
        } else if (i + 5 < bytes.size() && bytes[i + 1] == 'u') {
            bool hexOk = false;
            // If toUInt cannot read the four bytes as hexadecimal, the whole decode fails.
            const uint unit = bytes.mid(i + 2, 4).toUInt(&hexOk, 16);
            if (!hexOk) {
                setOk(ok, false);
                return {};
            }
            // Each escape gives one unit, so a character outside the BMP arrives as two escapes.
            out.append(QChar(char16_t(unit)));
            i += 5;
        } else if (i + 3 < bytes.size() && isOctal(bytes[i + 1]) && isOctal(bytes[i + 2]) && isOctal(bytes[i + 3])) {
            // For example, "\101" gives (1<<6)|(0<<3)|1 = 65, which is 'A'. Three digits can reach
            // 0777 = 511.
            out.append(QChar(char16_t(((bytes[i + 1] - '0') << 6) | ((bytes[i + 2] - '0') << 3) | (bytes[i + 3] - '0'))));
            i += 3;
        } else {
            out.append(u'\\'); // a lone backslash stands for itself
        }
    }
    setOk(ok, true);
    return out;
}

QByteArray encodeNonLossyASCII(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // A backslash is doubled, which is the first case decodeNonLossyASCII() tests, so text
        // round-trips.
        if (u == u'\\')
            out.append("\\\\");
        else if (u < 0x80)
            out.append(char(u));
        else
            out.append(QByteArray("\\u") + QByteArray::number(uint(u), 16).rightJustified(4, '0'));
    }
    return out;
}

// Only these five encodings have a leading U+FEFF stripped in decode(); kUnicode and kUTF32 are
// not listed.
bool dropsLeadingBom(StringEncoding encoding)
{
    return encoding == kUTF8 || encoding == kUTF16BigEndian || encoding == kUTF16LittleEndian ||
           encoding == kUTF32BigEndian || encoding == kUTF32LittleEndian;
}

// Strict decoding through the ICU converter of that name.
QString decodeWithIcu(const QByteArray& bytes, const char* icuName, bool* ok)
{
    // Empty input succeeds without opening a converter.
    if (bytes.isEmpty()) {
        setOk(ok, true);
        return QStringLiteral("");
    }
    // ICU counts in 32-bit lengths; larger inputs are refused rather than wrapped.
    ConverterPtr conv = bytes.size() < kMaxIcuLength / 2 ? openConverter(icuName) : ConverterPtr();
    if (!conv) {
        setOk(ok, false);
        return {};
    }
    UErrorCode err = U_ZERO_ERROR;
    // The STOP callback turns any illegal, unmapped or truncated sequence into an error instead of
    // a substitute character; this is what makes decoding strict.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        setOk(ok, false);
        return {};
    }
    // Every encoding here gives at most two UTF-16 units per byte; grow once if one ever gives more.
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                   bytes.constData(), int32_t(bytes.size()), &err);
    // On overflow ICU still returns the full length needed, so a single retry sized length + 1 is
    // enough.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        out.resize(length + 1);
        length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                               bytes.constData(), int32_t(bytes.size()), &err);
    }
    if (U_FAILURE(err)) {
        setOk(ok, false);
        return {};
    }
    // Drops the NUL and any unused room.
    out.resize(length);
    setOk(ok, true);
    return out;
}

} // namespace

// Looks up the row, then dispatches to the escape codec, iconv or ICU.
QString decode(const QByteArray& bytes, StringEncoding encoding, bool* ok)
{
    const EncodingInfo* info = infoFor(encoding);
    if (!info) {
        setOk(ok, false);
        return {};
    }
    if (info->kind == Kind::NonLossyASCII)
        return decodeNonLossyASCII(bytes, ok);
    bool decoded = false;
    QString out = isViaIconv(info) ? decodeWithIconv(bytes, info->charsetName, &decoded)
                                   : decodeWithIcu(bytes, info->icuName, &decoded);
    // Done only after a successful decode. For example, UTF-8 bytes EF BB BF 41 decode to U+FEFF
    // followed by 'A', and the result is "A".
    if (decoded && dropsLeadingBom(encoding) && out.startsWith(QChar(0xFEFF)))
        out.remove(0, 1);
    setOk(ok, decoded);
    return out;
}

// Registry names and aliases come first, so a known name gets decode()'s byte-order-mark handling
// and iconv routing. Any other name is tried as an ICU converter, then through iconv.
QString decodeCharset(const QByteArray& bytes, QStringView charsetName, bool* ok)
{
    if (const std::optional<StringEncoding> encoding = encodingForCharsetName(charsetName))
        return decode(bytes, *encoding, ok);
    // toLatin1() turns characters outside Latin-1 into '?', which isIcuCharsetName() then rejects.
    const QByteArray name = charsetName.trimmed().toLatin1();
    if (!isIcuCharsetName(name)) {
        setOk(ok, false);
        return {};
    }
    // This converter is only a probe and is closed at the end of the statement; decodeWithIcu()
    // opens its own.
    if (openConverter(name.constData()))
        return decodeWithIcu(bytes, name.constData(), ok);
    return decodeWithIconv(bytes, name.constData(), ok);
}

QByteArray encode(const QString& text, StringEncoding encoding, bool* ok)
{
    const EncodingInfo* info = infoFor(encoding);
    if (!info) {
        setOk(ok, false);
        return {};
    }
    // Every QString has an escaped form, so this path always succeeds.
    if (info->kind == Kind::NonLossyASCII) {
        setOk(ok, true);
        return encodeNonLossyASCII(text);
    }
    if (isViaIconv(info))
        return encodeWithIconv(text, info->charsetName, ok);
    ConverterPtr conv = text.size() < kMaxIcuLength / 8 ? openConverter(info->icuName) : ConverterPtr();
    if (!conv) {
        setOk(ok, false);
        return {};
    }
    UErrorCode err = U_ZERO_ERROR;
    // With STOP, an unmappable character or a lone surrogate fails the encode instead of being
    // replaced.
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        setOk(ok, false);
        return {};
    }
    // The buffer is sized for the worst case for this converter, plus 8 spare bytes, so only one
    // conversion call is made.
    const int32_t maxBytes = UCNV_GET_MAX_BYTES_FOR_STRING(int32_t(text.size()), ucnv_getMaxCharSize(conv.get()));
    QByteArray out(maxBytes + 8, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(conv.get(), out.data(), int32_t(out.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &err);
    if (U_FAILURE(err)) {
        setOk(ok, false);
        return {};
    }
    out.resize(length);
    setOk(ok, true);
    return out;
}

// Runs a full conversion and throws the bytes away.
bool canEncode(const QString& text, StringEncoding encoding)
{
    bool ok = false;
    encode(text, encoding, &ok);
    return ok;
}

// Trims the name and looks its lower-case form up in the Registry. Failing that, it opens the name
// in ICU and maps the converter's canonical name back to a table row, so any ICU alias of a table
// converter is accepted.
std::optional<StringEncoding> encodingForCharsetName(QStringView name)
{
    const QString trimmed = name.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    const Registry& registry = Registry::shared();
    if (const EncodingInfo* info = registry.byName.value(trimmed.toLower(), nullptr))
        return info->number;
    // Any other alias that ICU knows for one of our converters.
    const QByteArray latin = trimmed.toLatin1();
    // Rejects names containing ',' or '?', as well as anything toLatin1() could not carry.
    if (!isIcuCharsetName(latin))
        return std::nullopt;
    ConverterPtr conv = openConverter(latin.constData());
    if (!conv)
        return std::nullopt;
    UErrorCode err = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(conv.get(), &err);
    if (U_FAILURE(err) || !canonical)
        return std::nullopt;
    if (const EncodingInfo* info = registry.byCanonical.value(QByteArray(canonical), nullptr))
        return info->number;
    return std::nullopt;
}

// Identical names (ignoring case) match. Otherwise, if either name is numbered here, the two
// numbers decide; only names unknown to the Registry fall back to ICU's canonical names.
bool sameCharset(QStringView a, QStringView b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    const std::optional<StringEncoding> numberA = encodingForCharsetName(a);
    const std::optional<StringEncoding> numberB = encodingForCharsetName(b);
    // A numbered name never matches an unnumbered one. "latin1" and "ISO-8859-1" both give
    // kISOLatin1, so they match.
    if (numberA || numberB)
        return numberA == numberB;
    // ICU's canonical converter name; empty when ICU does not know the name.
    const auto canonical = [](QStringView name) {
        const QByteArray latin = name.toLatin1();
        if (!isIcuCharsetName(latin))
            return QByteArray();
        UErrorCode err = U_ZERO_ERROR;
        const char* found = ucnv_getAlias(latin.constData(), 0, &err);
        return U_SUCCESS(err) && found ? QByteArray(found) : QByteArray();
    };
    const QByteArray canonicalA = canonical(a);
    // Two names that ICU does not know never match, unless they were equal at the first test.
    return !canonicalA.isEmpty() && canonicalA == canonical(b);
}

QString charsetNameForEncoding(StringEncoding encoding)
{
    // The Registry is consulted, so a skipped row gives an empty name.
    const EncodingInfo* info = infoFor(encoding);
    return info ? QString::fromLatin1(info->charsetName) : QString();
}

QString localizedNameOfStringEncoding(StringEncoding encoding)
{
    const EncodingInfo* info = infoFor(encoding);
    // The context matches the QT_TRANSLATE_NOOP marks in the table; without a loaded translation
    // the English text comes back.
    return info ? QCoreApplication::translate("TextEncoding", info->displayName) : QString();
}

QList<StringEncoding> availableStringEncodings()
{
    QList<StringEncoding> list;
    // Table order, without the rows the Registry skipped.
    for (const EncodingInfo* info : Registry::shared().available)
        list.append(info->number);
    return list;
}

bool isAvailableStringEncoding(StringEncoding encoding)
{
    // True only for rows that some converter could handle when the Registry was built.
    return infoFor(encoding) != nullptr;
}

} // namespace tavlora::text
