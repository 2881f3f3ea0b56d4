#include "services/subtitles/EncodingDetector.h"

#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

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
    if (charsetName.isEmpty() || bytes.size() > std::numeric_limits<int32_t>::max())
        return 0.0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, IcuDetectorDeleter> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return 0.0;
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || !matches)
        return 0.0;
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode s = U_ZERO_ERROR;
        const char* name = ucsdet_getName(matches[i], &s);
        if (U_FAILURE(s) || !name)
            continue;
        if (charsetName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            const int32_t confidence = ucsdet_getConfidence(matches[i], &s);
            return U_SUCCESS(s) ? qBound(0, confidence, 100) / 100.0 : 0.0;
        }
    }
    return 0.0;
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
    EncodingGuess guess;
    guess.charsetName = uchardetCharset(bytes);
    guess.confidence = icuConfidence(bytes, guess.charsetName);
    if (!guess.charsetName.isEmpty())
        guess.encoding = text::encodingForCharsetName(guess.charsetName);
    guess.mimeName = guess.encoding ? text::charsetNameForEncoding(*guess.encoding) : QString();
    if (guess.mimeName.isEmpty())
        guess.mimeName = guess.charsetName;
    return guess;
}

} // namespace tavlora::subtitles
