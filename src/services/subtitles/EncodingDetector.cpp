#include "services/subtitles/EncodingDetector.h"

#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

#include <QList>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace tavlora::subtitles {

namespace {

// Per-byte evidence for Central European text (positive) against Western European text (negative).
constexpr std::array<qint16, 256> kWindows1250Scores = [] {
    std::array<qint16, 256> t{};
    struct Entry { quint8 byte; qint16 score; };
    constexpr Entry entries[] = {
        {0x41, 1026}, {0x42, 29}, {0x43, -1258}, {0x44, 539}, {0x45, -930}, {0x46, -652}, {0x47, -815},
        {0x48, -487}, {0x49, -2526}, {0x4A, -2161}, {0x4B, 146}, {0x4C, -956}, {0x4D, -914}, {0x4E, 1149},
        {0x4F, -102}, {0x50, 293}, {0x51, -2675}, {0x52, -923}, {0x53, -597}, {0x54, 339}, {0x55, 110},
        {0x56, 247}, {0x57, 9}, {0x59, 1024}, {0x5A, 1239}, {0x61, 1980}, {0x62, 1472}, {0x63, 1733},
        {0x64, -304}, {0x65, -4086}, {0x66, 273}, {0x67, 582}, {0x68, 333}, {0x69, 2479}, {0x6A, 1193},
        {0x6B, 5014}, {0x6C, -1039}, {0x6D, 1964}, {0x6E, -2025}, {0x6F, 1083}, {0x70, -154}, {0x71, -5000},
        {0x72, -1725}, {0x73, -4843}, {0x74, -366}, {0x75, -1850}, {0x76, -191}, {0x77, 1356}, {0x78, -2262},
        {0x79, 1648}, {0x7A, 1475}, {0x85, -458}, {0x8A, 300}, {0x8D, 300}, {0x8E, 601}, {0x92, -2247},
        {0x9A, 3667}, {0x9D, 3491}, {0x9E, 3567}, {0xAA, 1993}, {0xB6, 1472}, {0xBA, 5000}, {0xBC, 601},
        {0xBE, 1993}, {0xC1, 1083}, {0xC3, 672}, {0xC4, -458}, {0xC7, -458}, {0xC8, 1409}, {0xCE, 1645},
        {0xCF, 425}, {0xDE, 601}, {0xDF, -1123}, {0xE0, -1912}, {0xE1, 4259}, {0xE2, 2573}, {0xE3, 8866},
        {0xE4, 55}, {0xE7, -2247}, {0xE8, -831}, {0xE9, -3788}, {0xEA, -3043}, {0xED, 3412}, {0xEE, 2921},
        {0xEF, 1251}, {0xF2, 1377}, {0xF3, 520}, {0xF4, 1344}, {0xF6, -1123}, {0xF9, -1213}, {0xFA, 2208},
        {0xFB, -458}, {0xFC, -794}, {0xFD, 2636}, {0xFE, 3824},
    };
    for (const Entry& e : entries)
        t[e.byte] = e.score;
    return t;
}();

struct UchardetDeleter {
    void operator()(uchardet* u) const { uchardet_delete(u); }
};

struct IcuDetectorDeleter {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

struct IcuMatch {
    QString name;
    double confidence = 0.0;
};

// Every charset ICU's detector finds plausible for the bytes, best first.
QList<IcuMatch> icuMatches(const QByteArray& bytes)
{
    QList<IcuMatch> out;
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int32_t>::max())
        return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, IcuDetectorDeleter> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return out;
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || !matches)
        return out;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &s);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &s);
        if (U_SUCCESS(s) && name)
            out.append({QString::fromLatin1(name), qBound(0, confidence, 100) / 100.0});
    }
    return out;
}

// The part of a file two charsets are compared on: enough text to tell them apart, bounded for big files.
constexpr qsizetype kComparedBytes = 64 * 1024;

// ICU's confidence in charsetName: that of the best match that is the same charset, or another that
// reads the bytes as the same text.
double confidenceAmong(const QList<IcuMatch>& matches, const QByteArray& bytes, const QString& charsetName)
{
    if (charsetName.isEmpty())
        return 0.0;
    const QByteArray part = bytes.left(kComparedBytes);
    std::optional<QString> ours; // decoded when first needed; empty when it does not decode
    for (const IcuMatch& m : matches) { // best first
        if (text::sameCharset(charsetName, m.name))
            return m.confidence;
        if (!ours) {
            bool ok = false;
            const QString decoded = text::decodeCharset(part, charsetName, &ok);
            ours = ok ? decoded : QString();
        }
        if (ours->isEmpty())
            continue;
        bool ok = false;
        const QString theirs = text::decodeCharset(part, m.name, &ok);
        if (ok && theirs == *ours)
            return m.confidence;
    }
    return 0.0;
}

const QString kAscii = QStringLiteral("ASCII");
const QString kUtf8 = QStringLiteral("UTF-8");

bool isWindows1250(const QString& name)
{
    return name.compare(QLatin1String("windows-1250"), Qt::CaseInsensitive) == 0;
}

// Whether ICU's detector backs a Central European answer. ICU lists ISO-8859-2 for almost any Latin text,
// mostly far below its Western reading; backing means a confidence of at least half the Western one.
bool icuBacksWindows1250(const QList<IcuMatch>& matches)
{
    double centralEuropean = 0.0;
    double western = 0.0;
    for (const IcuMatch& m : matches) {
        const auto number = text::encodingForCharsetName(m.name);
        if (number && (*number == text::kWindowsCP1250 || *number == text::kISOLatin2))
            centralEuropean = std::max(centralEuropean, m.confidence);
        else if (number && (*number == text::kWindowsCP1252 || *number == text::kISOLatin1))
            western = std::max(western, m.confidence);
    }
    return centralEuropean > 0.0 && centralEuropean * 2 >= western;
}

// The byte-order marks, longest first where one begins another (UTF-32LE's begins with UTF-16LE's).
struct ByteOrderMark {
    QByteArray bytes;
    const char* charset;
};
const ByteOrderMark kByteOrderMarks[] = {
    {QByteArray("\xFF\xFE\x00\x00", 4), "UTF-32"},
    {QByteArray("\x00\x00\xFE\xFF", 4), "UTF-32"},
    {QByteArray("\xEF\xBB\xBF", 3), "UTF-8"},
    {QByteArray("\xFF\xFE", 2), "UTF-16"},
    {QByteArray("\xFE\xFF", 2), "UTF-16"},
};

// Seven-bit text that no seven-bit multibyte encoding claims: ISO-2022 needs escapes, HZ its "~{".
bool isPlainAscii(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (quint8(c) == 0 || quint8(c) >= 0x80 || c == '\x1B')
            return false;
    }
    return !bytes.contains("~{");
}

// Characters no subtitle holds: they show that a charset reads the file wrongly.
bool isStrayControl(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r') || (c >= 0x7F && c <= 0x9F) ||
           c == 0xFFFE || c == 0xFFFF;
}

bool hasStrayControls(const QString& text)
{
    for (const QChar c : text) {
        if (isStrayControl(c.unicode()))
            return true;
    }
    return false;
}

// Where uchardet names a charset that reads the file badly, the charset built on it that may read it
// well: an ISO charset whose reading has C1 controls, and KOI8-R reading Ukrainian letters as lines.
struct Superset {
    text::StringEncoding named;
    text::StringEncoding superset;
};
constexpr Superset kSupersets[] = {
    {text::kISOLatin1, text::kWindowsCP1252},      {text::kISOLatin2, text::kWindowsCP1250},
    {text::kISOLatinGreek, text::kWindowsCP1253},  {text::kISOLatinHebrew, text::kWindowsHebrew},
    {text::kISOLatin5, text::kWindowsCP1254},      {text::kISOLatin7, text::kWindowsBalticRim},
    {text::kKOI8R, text::kKOI8U},
};

bool readsBadly(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u <= 0x9F) || (u >= 0x2500 && u <= 0x259F)) // C1 controls, box drawing and blocks
            return true;
    }
    return false;
}

EncodingGuess guessNamed(const QString& name, double confidence)
{
    EncodingGuess guess;
    guess.charsetName = name;
    guess.confidence = confidence;
    if (!name.isEmpty())
        guess.encoding = text::encodingForCharsetName(name);
    guess.mimeName = guess.encoding ? text::charsetNameForEncoding(*guess.encoding) : QString();
    if (guess.mimeName.isEmpty())
        guess.mimeName = name;
    return guess;
}

// A guess the bytes make themselves, when they do.
std::optional<EncodingGuess> selfEvidentGuess(const QByteArray& bytes)
{
    for (const ByteOrderMark& mark : kByteOrderMarks) {
        if (bytes.startsWith(mark.bytes))
            return guessNamed(QLatin1String(mark.charset), 1.0);
    }
    const QString unicode = EncodingDetector::unicodeWithoutByteOrderMark(bytes);
    if (!unicode.isEmpty())
        return guessNamed(unicode, EncodingDetector::icuConfidence(bytes, unicode));
    if (isPlainAscii(bytes))
        return guessNamed(kAscii, 1.0);
    // Seven-bit bytes are valid UTF-8 too, but say nothing for it: only multibyte sequences do.
    const bool eightBit = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return quint8(c) >= 0x80; });
    bool utf8 = false;
    if (eightBit)
        text::decode(bytes, text::kUTF8, &utf8);
    if (utf8)
        return guessNamed(kUtf8, 1.0);
    return std::nullopt;
}

} // namespace

QString EncodingDetector::uchardetCharset(const QByteArray& bytes)
{
    std::unique_ptr<uchardet, UchardetDeleter> detector(uchardet_new());
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? QString::fromLatin1(name) : QString();
}

double EncodingDetector::icuConfidence(const QByteArray& bytes, const QString& charsetName)
{
    if (charsetName.isEmpty())
        return 0.0;
    return confidenceAmong(icuMatches(bytes), bytes, charsetName);
}

QString EncodingDetector::unicodeWithoutByteOrderMark(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    if (size < 4)
        return {};
    std::array<qsizetype, 4> nuls{}; // NUL bytes by offset modulo 4
    for (qsizetype i = 0; i < size; ++i) {
        if (bytes[i] == 0)
            ++nuls[size_t(i % 4)];
    }
    QString candidate;
    if (size % 4 == 0) {
        // Every UTF-32 unit has a NUL top byte, and its next byte is NUL outside the rare supplementary
        // planes; a NUL lowest byte (U+4E00 and the like) stays the exception.
        const qsizetype units = size / 4;
        if (nuls[3] == units && nuls[2] * 10 >= units * 9 && nuls[0] * 10 < units)
            candidate = QStringLiteral("UTF-32LE");
        else if (nuls[0] == units && nuls[1] * 10 >= units * 9 && nuls[3] * 10 < units)
            candidate = QStringLiteral("UTF-32BE");
    }
    if (candidate.isEmpty() && size % 2 == 0) {
        // The ASCII framing makes at least a quarter of the units ASCII, each with a NUL high byte; NUL
        // low bytes (U+0100, U+4E00...) are far rarer.
        const qsizetype units = size / 2;
        const qsizetype even = nuls[0] + nuls[2];
        const qsizetype odd = nuls[1] + nuls[3];
        if (odd * 4 >= units && even * 8 <= odd)
            candidate = QStringLiteral("UTF-16LE");
        else if (even * 4 >= units && odd * 8 <= even)
            candidate = QStringLiteral("UTF-16BE");
    }
    if (candidate.isEmpty())
        return {};
    bool ok = false;
    const QString decoded = text::decodeCharset(bytes, candidate, &ok);
    return ok && !hasStrayControls(decoded) ? candidate : QString();
}

qint64 EncodingDetector::windows1250Score(const QByteArray& bytes)
{
    qint64 sum = 0;
    for (char c : bytes)
        sum += kWindows1250Scores[quint8(c)];
    return sum;
}

EncodingGuess EncodingDetector::detect(const QByteArray& bytes)
{
    return decodeGuessing(bytes).guess;
}

GuessedText EncodingDetector::decodeGuessing(const QByteArray& bytes)
{
    GuessedText out;
    if (const std::optional<EncodingGuess> evident = selfEvidentGuess(bytes)) {
        out.guess = *evident;
        out.charsetName = evident->mimeName;
        out.encoding = evident->encoding;
        out.text = text::decodeCharset(bytes, out.charsetName, &out.ok);
    } else {
        const QString named = uchardetCharset(bytes);
        const QList<IcuMatch> matches = icuMatches(bytes);
        out.guess = guessNamed(named, confidenceAmong(matches, bytes, named));
        out.charsetName = out.guess.mimeName;
        out.encoding = out.guess.encoding;
        if (isWindows1250(out.guess.mimeName) && !icuBacksWindows1250(matches) && windows1250Score(bytes) <= 0) {
            out.encoding = text::kWindowsCP1252;
            out.charsetName = text::charsetNameForEncoding(text::kWindowsCP1252);
        }
        out.text = text::decodeCharset(bytes, out.charsetName, &out.ok);
        if (out.ok && out.encoding && readsBadly(out.text)) {
            for (const Superset& s : kSupersets) {
                if (s.named != *out.encoding)
                    continue;
                bool ok = false;
                QString better = text::decode(bytes, s.superset, &ok);
                if (ok && !readsBadly(better)) {
                    const QString name = text::charsetNameForEncoding(s.superset);
                    out.guess = guessNamed(name, confidenceAmong(matches, bytes, name));
                    out.charsetName = name;
                    out.encoding = s.superset;
                    out.text = std::move(better);
                }
                break;
            }
        }
    }
    const bool centralEuropean = isWindows1250(out.guess.mimeName);
    out.confident = out.guess.confidence >= kSureConfidence && !centralEuropean;
    if (out.ok)
        return out;

    if (centralEuropean) {
        out.encoding = out.encoding == text::kWindowsCP1252 ? text::kWindowsCP1250 : text::kWindowsCP1252;
        out.charsetName = text::charsetNameForEncoding(*out.encoding);
        out.text = text::decode(bytes, *out.encoding, &out.ok);
        if (!out.ok)
            out.notes << QStringLiteral("Both of latin1/2 failed.");
    } else {
        out.encoding = text::kASCII;
        out.charsetName = text::charsetNameForEncoding(text::kASCII);
        out.text = text::decode(bytes, text::kASCII, &out.ok);
        if (!out.ok) {
            out.notes << QStringLiteral("ASCII failed.")
                      << QStringLiteral("Failed to load file as guessed encoding %1.").arg(out.guess.mimeName);
        }
    }
    if (!out.ok)
        out.text.clear();
    return out;
}

} // namespace tavlora::subtitles
