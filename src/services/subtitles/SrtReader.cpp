#include "services/subtitles/SrtReader.h"

namespace tavlora::subtitles {

using namespace detail;

namespace {

struct Sides {
    QStringView begin;
    QStringView end;
};

// The two sides of "begin --> end"; anything after a second arrow is not part of the end.
std::optional<Sides> sidesOf(QStringView line)
{
    const qsizetype arrow = line.indexOf(QLatin1String("-->"));
    if (arrow < 0)
        return std::nullopt;
    const QStringView rest = line.mid(arrow + 3);
    const qsizetype nextArrow = rest.indexOf(QLatin1String("-->"));
    return Sides{line.left(arrow), nextArrow < 0 ? rest : rest.left(nextArrow)};
}

bool beginsWithClock(QStringView side)
{
    const QStringView t = side.trimmed();
    const qsizetype first = t.startsWith(u'-') ? 1 : 0;
    if (first >= t.size() || t[first] < u'0' || t[first] > u'9')
        return false;
    return t.count(u':') >= 2;
}

// Whether the line at index j begins a cue: a timing line, or a cue number followed by one.
bool beginsCue(const QStringList& lines, qsizetype j)
{
    if (SrtReader::isTimingLine(lines[j]))
        return true;
    return j + 1 < lines.size() && isWholeInteger(lines[j]) && SrtReader::isTimingLine(lines[j + 1]);
}

} // namespace

bool SrtReader::recognizes(QStringView firstLine, const QString& extension) const
{
    if (extension == QLatin1String("stl"))
        return false;
    return isWholeInteger(firstLine) || isTimingLine(firstLine);
}

std::optional<quint32> SrtReader::parseTime(QStringView side)
{
    const QStringView t = side.trimmed();
    const auto parts = t.split(u':');
    if (parts.size() < 3)
        return std::nullopt;
    // Milliseconds follow the comma; some writers put a full stop there instead.
    qsizetype comma = t.indexOf(u',');
    if (comma < 0) {
        const qsizetype dot = parts[2].indexOf(u'.');
        if (dot >= 0)
            comma = (parts[2].data() - t.data()) + dot;
    }
    // The seconds stop at the comma: only their leading integer counts.
    return clockToMs(parts[0], parts[1], parts[2], comma < 0 ? QStringView() : t.mid(comma + 1), 1);
}

bool SrtReader::isTimingLine(QStringView line)
{
    const auto sides = sidesOf(line);
    return sides && beginsWithClock(sides->begin) && beginsWithClock(sides->end);
}

ParseResult SrtReader::parse(const QStringList& lines, const ReaderOptions&) const
{
    ParseResult result;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (isBlank(lines[i])) {
            ++i;
            continue;
        }
        // lines[i] opens a cue: normally its number with the timing line after it, or the timing line
        // itself in files without numbers.
        const qsizetype timingAt = isTimingLine(lines[i]) ? i : i + 1;
        if (timingAt >= lines.size()) {
            ++result.rejected; // cut off before its timing line
            break;
        }
        if (!isTimingLine(lines[timingAt])) {
            // Not a timing line: count the entry as broken and look for the next cue from the line after.
            ++result.rejected;
            ++i;
            continue;
        }
        const auto sides = sidesOf(lines[timingAt]);
        const auto begin = parseTime(sides->begin);
        const auto end = parseTime(sides->end);
        qsizetype next = timingAt + 1;
        QString text = collectTextLines(lines, timingAt + 1, next, beginsCue);
        // A timing line whose times are negative or too large is a broken cue: its text goes with it.
        if (begin && end)
            result.cues.append({std::move(text), *begin, *end});
        else
            ++result.rejected;
        i = next;
    }
    finish(result);
    return result;
}

} // namespace tavlora::subtitles
