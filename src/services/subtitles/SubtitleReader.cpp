/*
 * Chooses the reader for a subtitle file and provides the parsing helpers that the format readers
 * share. allReaders builds one instance of each reader on its first call. readerFor tries the
 * readers that claim the file's extension, then every reader by content in that same list order.
 * The detail helpers read clock texts into millisecond counts, rejecting negative or oversized
 * values, and gather a cue's text lines. finish then cleans and sorts what a reader produced.
 */
#include "services/subtitles/SubtitleReader.h"

#include "services/subtitles/MicroDvdReader.h"
#include "services/subtitles/SpruceStlReader.h"
#include "services/subtitles/SrtReader.h"
#include "services/subtitles/SsaReader.h"
#include "services/subtitles/SubViewerReader.h"
#include "toolkit/StringUtilities.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace tavlora::subtitles {

const std::vector<std::unique_ptr<SubtitleReader>>& allReaders()
{
    // The lambda runs only once, on the first call. The order of push_back calls is the order in
    // which the content pass in readerFor tries the readers.
    static const auto readers = [] {
        std::vector<std::unique_ptr<SubtitleReader>> r;
        r.push_back(std::make_unique<SubViewerReader>());
        r.push_back(std::make_unique<SsaReader>());
        r.push_back(std::make_unique<MicroDvdReader>());
        r.push_back(std::make_unique<SpruceStlReader>());
        r.push_back(std::make_unique<SrtReader>());
        return r;
    }();
    return readers;
}

QString openingLine(const QStringList& lines)
{
    for (const QString& line : lines) {
        if (!detail::isBlank(line))
            return line;
    }
    return {};
}

const SubtitleReader* readerFor(QStringView firstLine, const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const auto& reader : allReaders()) {
        // Both conditions must hold here. A reader registered for the extension that does not
        // recognize the line falls through to the content-only pass below.
        if (reader->extensions().contains(extension) && reader->recognizes(firstLine, extension))
            return reader.get();
    }
    for (const auto& reader : allReaders()) {
        if (reader->recognizes(firstLine, extension))
            return reader.get();
    }
    return nullptr;
}

namespace detail {

qint64 leadingInteger(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    constexpr qint64 limit = std::numeric_limits<qint32>::max();
    qint64 value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i].unicode() - u'0');
        // Before this step value is at most the limit, so value * 10 + 9 always fits in qint64.
        // For example, "99999999999" ends at 2147483647.
        if (value > limit)
            value = limit; // keep saturating; the digits that follow cannot bring it back
    }
    return negative ? -value : value;
}

std::optional<qint64> leadingCount(QStringView s)
{
    const QStringView t = s.trimmed();
    // The sign is tested before any digits are read, so "-00" is refused even though its value is
    // 0.
    if (t.startsWith(u'-'))
        return std::nullopt;
    return leadingInteger(t);
}

bool isBlank(QStringView s)
{
    return s.trimmed().isEmpty();
}

bool isWholeInteger(QStringView s)
{
    const QStringView t = s.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    // This rejects an empty text and a text that is a lone sign.
    if (i == t.size())
        return false;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
    }
    return true;
}

std::optional<quint32> clockToMs(QStringView h, QStringView m, QStringView s, QStringView fraction,
                                 qint64 fractionMs)
{
    const auto hours = leadingCount(h);
    const auto minutes = leadingCount(m);
    const auto seconds = leadingCount(s);
    const auto fractions = leadingCount(fraction);
    if (!hours || !minutes || !seconds || !fractions)
        return std::nullopt; // negative
    // Each part is at most 2^31 in size, so the sum cannot overflow 64 bits.
    const qint64 ms = *hours * 3600000 + *minutes * 60000 + *seconds * 1000 + *fractions * fractionMs;
    // For example, h=1, m=02, s=03, fraction "45" with fractionMs 10 gives 3600000 + 120000 + 3000
    // + 450 = 3723450.
    if (ms < 0 || ms > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(ms);
}

std::optional<quint32> hundredthsClockToMs(QStringView time)
{
    const auto parts = time.trimmed().split(u':');
    if (parts.size() < 3)
        return std::nullopt;
    // The seconds stop at the full stop: only their leading integer counts.
    const qsizetype dot = parts[2].indexOf(u'.');
    // Without a dot the fraction is empty and counts as 0. The whole seconds part can be passed
    // because leadingCount stops at the dot. For example, "0:00:05.50" gives 5500.
    const QStringView hundredths = dot < 0 ? QStringView() : parts[2].mid(dot + 1);
    return clockToMs(parts[0], parts[1], parts[2], hundredths, 10);
}

QString collectTextLines(const QStringList& lines, qsizetype first, qsizetype& next, BeginsCue beginsCue,
                         int maxLines)
{
    QStringList taken;
    qsizetype i = first;
    for (int n = 0; n < maxLines && i < lines.size(); ++n) {
        // A blank line is consumed, so next points past it. A line that begins the next cue is
        // left for the caller, as is a line beyond maxLines.
        if (isBlank(lines[i])) {
            ++i;
            break;
        }
        if (beginsCue(lines, i))
            break;
        taken.append(lines[i]);
        ++i;
    }
    next = i;
    return taken.join(u'\n');
}

void finish(ParseResult& result)
{
    QList<ParsedCue> kept;
    kept.reserve(result.cues.size());
    for (auto& cue : result.cues) {
        // Trailing blank lines are trimmed first, so a text of nothing but separators ends up
        // empty and is dropped without being counted as rejected. A reversed cue is counted as
        // rejected whatever its text.
        cue.text = withoutTrailingBlankLines(cue.text);
        if (cue.end < cue.begin)
            ++result.rejected;
        else if (!cue.text.isEmpty())
            kept.append(std::move(cue));
    }
    // A stable sort keeps cues with equal begins in the order the file gives them.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ParsedCue& a, const ParsedCue& b) { return a.begin < b.begin; });
    result.cues = std::move(kept);
}

} // namespace detail
} // namespace tavlora::subtitles
