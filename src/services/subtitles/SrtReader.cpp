#include "services/subtitles/SrtReader.h"

namespace tavlora::subtitles {

using namespace detail;

bool SrtReader::recognizes(QStringView firstLine, const QString&) const
{
    return isWholeInteger(firstLine);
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
    const qint64 ms = comma < 0 ? 0 : leadingInteger(t.mid(comma + 1));
    // The seconds stop at the comma: only their leading integer counts.
    return clockToMs(leadingInteger(parts[0]), leadingInteger(parts[1]), leadingInteger(parts[2]), ms, 1);
}

ParseResult SrtReader::parse(const QStringList& lines, const ReaderOptions&) const
{
    ParseResult result;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (lines[i].isEmpty()) {
            ++i;
            continue;
        }
        // lines[i] opens a cue (normally its number); the timing line follows.
        if (i + 1 >= lines.size()) {
            ++result.rejected; // cut off before its timing line
            break;
        }
        const QString& timing = lines[i + 1];
        const qsizetype arrow = timing.indexOf(QLatin1String("-->"));
        std::optional<quint32> begin, end;
        if (arrow >= 0) {
            const QStringView rest = QStringView(timing).mid(arrow + 3);
            const qsizetype nextArrow = rest.indexOf(QLatin1String("-->"));
            begin = parseTime(QStringView(timing).left(arrow));
            end = parseTime(nextArrow < 0 ? rest : rest.left(nextArrow));
        }
        if (!begin || !end) {
            // Not a timing line: count the entry as broken and look for the next cue from the line after.
            ++result.rejected;
            ++i;
            continue;
        }
        qsizetype next = i + 2;
        QString text = collectTextLines(lines, i + 2, next);
        result.cues.append({std::move(text), *begin, *end});
        i = next;
    }
    finish(result);
    return result;
}

} // namespace tavlora::subtitles
