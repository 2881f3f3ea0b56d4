/*
 * Turns Spruce STL text into cues. Each line that is not empty, not a "//" comment and holds a
 * timecode pattern is split at its first two commas into begin, end and text. Times are "h:m:s:f"
 * clocks at 25 frames per second. The "|" separators in the text become newlines, and the style
 * toggles are stripped from each text line. A timed line without two commas, or with an unreadable
 * time, counts as rejected.
 */
#include "services/subtitles/SpruceStlReader.h"

#include "toolkit/StringUtilities.h"

namespace tavlora::subtitles {

using namespace detail;

namespace {

std::optional<quint32> timecode(QStringView field)
{
    const auto parts = field.trimmed().split(u':');
    if (parts.size() < 4)
        return std::nullopt;
    // Passes 1000 / 25 = 40, the length of one frame in milliseconds; fields after the fourth are
    // ignored.
    return clockToMs(parts[0], parts[1], parts[2], parts[3], 1000 / SpruceStlReader::kFramesPerSecond);
}

} // namespace

bool SpruceStlReader::recognizes(QStringView firstLine, const QString& extension) const
{
    if (extension != QLatin1String("stl"))
        return false;
    // These openings are the signatures of the SubViewer, SSA/ASS and MicroDVD readers, so such
    // files named "stl" go to those readers instead.
    for (const char* other : {"[INFORMATION]", "[Script Info]", "!:", "{"}) {
        if (firstLine.startsWith(QLatin1String(other)))
            return false;
    }
    return true;
}

// Each colon starts a scan that stops at a non-digit: "10:00:05:12" passes at its third colon, and
// so does "1:::", while "$Font:Arial" fails.
bool SpruceStlReader::hasTimecode(QStringView line)
{
    // Three colons with nothing but digits between them.
    for (qsizetype start = line.indexOf(u':'); start >= 0; start = line.indexOf(u':', start + 1)) {
        qsizetype i = start + 1;
        int colons = 1;
        while (i < line.size() && colons < 3) {
            if (line[i] == u':')
                ++colons;
            else if (line[i] < u'0' || line[i] > u'9')
                break;
            ++i;
        }
        if (colons == 3)
            return true;
    }
    return false;
}

ParseResult SpruceStlReader::parse(const QStringList& lines, const ReaderOptions&) const
{
    ParseResult result;
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1String("//")) || !hasTimecode(line))
            continue;
        const qsizetype comma1 = line.indexOf(u',');
        const qsizetype comma2 = comma1 < 0 ? -1 : line.indexOf(u',', comma1 + 1);
        if (comma2 < 0) {
            ++result.rejected;
            continue;
        }
        const auto begin = timecode(QStringView(line).left(comma1));
        const auto end = timecode(QStringView(line).mid(comma1 + 1, comma2 - comma1 - 1));
        if (!begin || !end) {
            ++result.rejected;
            continue;
        }
        // The text runs to the end of the line, so commas inside it survive.
        const auto parts = QStringView(line).mid(comma2 + 1).split(u'|');
        QStringList textLines;
        for (QStringView part : parts)
            textLines.append(stripSTLStyling(part.trimmed().toString()));
        result.cues.append({textLines.join(u'\n'), *begin, *end});
    }
    finish(result);
    return result;
}

} // namespace tavlora::subtitles
