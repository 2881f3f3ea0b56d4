#include "services/subtitles/SubViewerReader.h"

namespace tavlora::subtitles {

using namespace detail;

namespace {

bool allDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Digits, with a minus sign allowed before them: a negative time still marks a timing line, whose cue is
// then refused as broken instead of its lines passing for stray text.
bool signedDigits(QStringView s)
{
    return allDigits(s.startsWith(u'-') ? s.mid(1) : s);
}

bool isClock(QStringView side)
{
    const auto parts = side.trimmed().split(u':');
    if (parts.size() != 3 || !signedDigits(parts[0]) || !signedDigits(parts[1]))
        return false;
    const qsizetype dot = parts[2].indexOf(u'.');
    if (dot < 0)
        return signedDigits(parts[2]);
    return signedDigits(parts[2].left(dot)) && signedDigits(parts[2].mid(dot + 1));
}

bool beginsCue(const QStringList& lines, qsizetype j)
{
    return SubViewerReader::isTimingLine(lines[j]);
}

} // namespace

bool SubViewerReader::recognizes(QStringView firstLine, const QString&) const
{
    return firstLine.startsWith(QLatin1String("[INFORMATION]"));
}

bool SubViewerReader::isTimingLine(QStringView line)
{
    const qsizetype comma = line.indexOf(u',');
    return comma > 0 && isClock(line.left(comma)) && isClock(line.mid(comma + 1));
}

ParseResult SubViewerReader::parse(const QStringList& lines, const ReaderOptions&) const
{
    ParseResult result;
    qsizetype i = 0;
    while (i < lines.size() && lines[i].startsWith(u'['))
        ++i; // the header
    while (i < lines.size()) {
        const QString& line = lines[i];
        if (!isTimingLine(line)) {
            ++i; // blank lines and stray text between cues
            continue;
        }
        const qsizetype comma = line.indexOf(u',');
        const auto begin = hundredthsClockToMs(QStringView(line).left(comma));
        const auto end = hundredthsClockToMs(QStringView(line).mid(comma + 1));
        qsizetype next = i + 1;
        QString text = collectTextLines(lines, i + 1, next, beginsCue);
        // SubViewer marks line breaks inside a cue with "[br]".
        text.replace(QLatin1String("[br]"), QLatin1String("\n"), Qt::CaseInsensitive);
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
