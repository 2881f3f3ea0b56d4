#include "services/subtitles/SsaReader.h"

#include "toolkit/StringUtilities.h"

namespace tavlora::subtitles {

using namespace detail;

namespace {

// Where an event line keeps the fields a cue needs. The text is always the last field, so the commas
// inside it survive.
struct Columns {
    qsizetype start = 1;
    qsizetype end = 2;
    qsizetype count = 10; // Layer (or Marked), Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
};

// The columns an [Events] "Format:" line names; nullopt when it lacks Start, End or Text or puts a column
// after Text, in which case the standard order stays.
std::optional<Columns> columnsOf(QStringView formatLine)
{
    const auto names = formatLine.mid(formatLine.indexOf(u':') + 1).split(u',');
    qsizetype start = -1, end = -1, text = -1;
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QStringView name = names[k].trimmed();
        if (name.compare(QLatin1String("Start"), Qt::CaseInsensitive) == 0)
            start = k;
        else if (name.compare(QLatin1String("End"), Qt::CaseInsensitive) == 0)
            end = k;
        else if (name.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0)
            text = k;
    }
    if (start < 0 || end < 0 || text != names.size() - 1)
        return std::nullopt;
    return Columns{start, end, names.size()};
}

bool isSectionHeader(QStringView line)
{
    const QStringView t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']');
}

} // namespace

bool SsaReader::recognizes(QStringView firstLine, const QString&) const
{
    return firstLine.startsWith(QLatin1String("[Script Info]")) || firstLine.startsWith(QLatin1String("!:"));
}

ParseResult SsaReader::parse(const QStringList& lines, const ReaderOptions&) const
{
    ParseResult result;
    Columns columns;
    bool inEvents = false;
    for (const QString& line : lines) {
        if (isSectionHeader(line)) {
            inEvents = line.trimmed().compare(QLatin1String("[Events]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // The styles section has a "Format:" line of its own; only the events' one orders the events.
        if (inEvents && line.trimmed().startsWith(QLatin1String("Format:"))) {
            columns = columnsOf(line).value_or(Columns{});
            continue;
        }
        // Only dialogue events are cues; "Comment:" events and the rest are not.
        static const QLatin1String kDialogue("Dialogue");
        if (!line.startsWith(kDialogue))
            continue;
        QStringView body = QStringView(line).mid(kDialogue.size());
        if (body.startsWith(u':'))
            body = body.mid(1);
        const qsizetype textAt = columns.count - 1;
        qsizetype pos = -1;
        QList<QStringView> fields;
        for (qsizetype n = 0; n < textAt; ++n) {
            const qsizetype comma = body.indexOf(u',', pos + 1);
            if (comma < 0)
                break;
            fields.append(body.mid(pos + 1, comma - pos - 1));
            pos = comma;
        }
        if (fields.size() < textAt) {
            ++result.rejected; // too few fields to carry a text
            continue;
        }
        const auto begin = hundredthsClockToMs(fields[columns.start]);
        const auto end = hundredthsClockToMs(fields[columns.end]);
        if (!begin || !end) {
            ++result.rejected;
            continue;
        }
        QString text = stringByReplacingUppercaseNewline(trimWhiteSpace(body.mid(pos + 1).toString()));
        result.cues.append({std::move(text), *begin, *end});
    }
    finish(result);
    return result;
}

} // namespace tavlora::subtitles
