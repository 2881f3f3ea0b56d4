#include "services/subtitles/MicroDvdReader.h"

#include <cmath>
#include <limits>

namespace tavlora::subtitles {

using namespace detail;

namespace {

struct FrameLine {
    qint64 start = 0;
    qint64 end = 0;
    QStringView text;
};

// "{start}{end}text"; nullopt when the line does not have that shape.
std::optional<FrameLine> splitFrameLine(QStringView line)
{
    if (!line.startsWith(u'{'))
        return std::nullopt;
    const qsizetype close1 = line.indexOf(u'}');
    if (close1 < 0 || close1 + 1 >= line.size() || line[close1 + 1] != u'{')
        return std::nullopt;
    const qsizetype close2 = line.indexOf(u'}', close1 + 2);
    if (close2 < 0)
        return std::nullopt;
    const QStringView first = line.mid(1, close1 - 1).trimmed();
    const QStringView second = line.mid(close1 + 2, close2 - close1 - 2).trimmed();
    if (!isWholeInteger(first) || (!second.isEmpty() && !isWholeInteger(second)))
        return std::nullopt;
    // No frame number is negative, not even "-0".
    if (first.startsWith(u'-') || second.startsWith(u'-'))
        return std::nullopt;
    return FrameLine{leadingInteger(first), leadingInteger(second), line.mid(close2 + 1)};
}

std::optional<quint32> frameToMs(qint64 frame, double rate)
{
    const double ms = std::round(double(frame) * 1000.0 / rate);
    if (!(ms >= 0) || ms > double(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(ms);
}

} // namespace

bool MicroDvdReader::recognizes(QStringView firstLine, const QString&) const
{
    return firstLine.startsWith(u'{') && !firstLine.startsWith(QLatin1String("{QTtext"));
}

std::optional<double> MicroDvdReader::frameRateOfLine(QStringView line)
{
    // Only "{0}{0}rate" or "{1}{1}rate" lines whose whole text is a positive number name the rate, so a
    // first cue such as "{100}{200}42" stays a cue.
    const auto parts = splitFrameLine(line);
    if (!parts || parts->start < 0 || parts->start > 1 || parts->end < 0 || parts->end > 1)
        return std::nullopt;
    // Writers in locales with a decimal comma write "23,976".
    QString number = parts->text.trimmed().toString();
    if (!number.contains(u'.') && number.count(u',') == 1)
        number.replace(u',', u'.');
    bool ok = false;
    const double rate = number.toDouble(&ok);
    if (!ok || !std::isfinite(rate) || rate <= 0 || rate > 1000)
        return std::nullopt;
    return rate;
}

ParseResult MicroDvdReader::parse(const QStringList& lines, const ReaderOptions& options) const
{
    ParseResult result;
    double rate = options.microDvdFrameRate > 0 && std::isfinite(options.microDvdFrameRate)
                      ? options.microDvdFrameRate
                      : 25.0;
    // The first line that is not blank may name the frame rate.
    qsizetype i = 0;
    while (i < lines.size() && isBlank(lines[i]))
        ++i;
    if (i < lines.size()) {
        if (const auto named = frameRateOfLine(lines[i])) {
            rate = *named;
            ++i;
        }
    }
    for (; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        const auto parts = splitFrameLine(line);
        const auto begin = parts ? frameToMs(parts->start, rate) : std::nullopt;
        const auto end = parts ? frameToMs(parts->end, rate) : std::nullopt;
        if (!begin || !end) {
            ++result.rejected;
            continue;
        }
        result.cues.append({parts->text.toString().replace(u'|', u'\n'), *begin, *end});
    }
    finish(result);
    return result;
}

} // namespace tavlora::subtitles
