#include "services/subtitles/SsaReader.h"

#include "toolkit/StringUtilities.h"

namespace tavlora::subtitles {

using namespace detail;

namespace {

std::optional<quint32> eventTime(QStringView field)
{
    const QStringView t = field.trimmed();
    const auto parts = t.split(u':');
    if (parts.size() < 3)
        return std::nullopt;
    const qsizetype dot = parts[2].indexOf(u'.');
    const qint64 hundredths = dot < 0 ? 0 : leadingInteger(parts[2].mid(dot + 1));
    return clockToMs(leadingInteger(parts[0]), leadingInteger(parts[1]), leadingInteger(parts[2]), hundredths, 10);
}

} // namespace

bool SsaReader::recognizes(QStringView firstLine, const QString&) const
{
    return firstLine.startsWith(QLatin1String("[Script Info]")) || firstLine.startsWith(QLatin1String("!:"));
}

ParseResult SsaReader::parse(const QStringList& lines, const ReaderOptions&) const
{
    ParseResult result;
    for (const QString& line : lines) {
        // Only dialogue events are cues; "Comment:" events, section headers and the rest are not.
        if (!line.startsWith(QLatin1String("Dialogue")))
            continue;
        // Fields 0 to 8 are fixed; the text is everything after the ninth comma, its own commas kept.
        qsizetype pos = -1;
        QList<QStringView> fields;
        for (int n = 0; n < 9; ++n) {
            const qsizetype comma = line.indexOf(u',', pos + 1);
            if (comma < 0)
                break;
            fields.append(QStringView(line).mid(pos + 1, comma - pos - 1));
            pos = comma;
        }
        if (fields.size() < 9) {
            ++result.rejected; // too few fields to carry a text
            continue;
        }
        const auto begin = eventTime(fields[1]);
        const auto end = eventTime(fields[2]);
        if (!begin || !end) {
            ++result.rejected;
            continue;
        }
        QString text = stringByReplacingUppercaseNewline(trimWhiteSpace(line.mid(pos + 1)));
        result.cues.append({std::move(text), *begin, *end});
    }
    finish(result);
    return result;
}

} // namespace tavlora::subtitles
