#include "app/FfmpegProgress.h"

#include <QRegularExpression>

#include <cmath>

namespace tavlora {

namespace {

// The longest unfinished line kept between chunks; ffmpeg's lines are far shorter, so anything longer
// is not a status line and is dropped rather than grown without bound.
constexpr qsizetype kMaxPendingLine = 64 * 1024;

std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// "[-]HH:MM:SS.ss" (the hours may have more digits), or plain seconds.
std::optional<double> clockTime(const QString& text)
{
    QString t = text;
    bool negative = false;
    if (t.startsWith(QLatin1Char('-'))) {
        negative = true;
        t.remove(0, 1);
    }
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() > 3)
        return std::nullopt;
    double seconds = 0;
    for (const QString& part : parts) {
        const std::optional<double> v = number(part);
        if (!v || *v < 0)
            return std::nullopt;
        seconds = seconds * 60 + *v;
    }
    return negative ? 0.0 : seconds; // ffmpeg shows a small negative time before the first frame
}

} // namespace

std::optional<FfmpegStatus> FfmpegProgressParser::parseStatusLine(const QString& line)
{
    if (!line.contains(QLatin1String("time=")))
        return std::nullopt;
    // key=value pairs; ffmpeg pads values with blanks after the "=".
    static const QRegularExpression field(QStringLiteral("(\\w+)=\\s*(\\S+)"));
    FfmpegStatus status;
    bool sawTime = false;
    for (auto it = field.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString key = m.captured(1);
        if (key == QLatin1String("time")) {
            sawTime = true;
            status.timeSeconds = clockTime(m.captured(2));
        } else if (key == QLatin1String("fps")) {
            const std::optional<double> fps = number(m.captured(2));
            if (fps && *fps >= 0)
                status.fps = fps;
        }
    }
    if (!sawTime)
        return std::nullopt;
    return status;
}

std::optional<FfmpegStatus> FfmpegProgressParser::feed(const QString& chunk)
{
    m_pending += chunk;
    std::optional<FfmpegStatus> last;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const QChar c = m_pending.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        if (i > start)
            if (std::optional<FfmpegStatus> s = parseStatusLine(m_pending.mid(start, i - start)))
                last = s;
        start = i + 1;
    }
    m_pending.remove(0, start);
    if (m_pending.size() > kMaxPendingLine)
        m_pending.clear();
    return last;
}

QString ffmpegWriteErrorLine(const QString& log)
{
    // strerror's words for a failed write as ffmpeg prints them (in the C locale it runs in), and the
    // muxer's own failures.
    static const QStringList signs = {
        QStringLiteral("No space left on device"),
        QStringLiteral("File too large"),
        QStringLiteral("Disk quota exceeded"),
        QStringLiteral("Input/output error"),
        QStringLiteral("Error writing trailer"),
        QStringLiteral("Error closing file"),
        QStringLiteral("Error muxing a packet"),
        QStringLiteral("Error submitting a packet to the muxer"),
        QStringLiteral("av_interleaved_write_frame()"),
        QStringLiteral("reserved_moov_size is too small"),
    };
    qsizetype start = 0;
    while (start <= log.size()) {
        qsizetype end = start;
        while (end < log.size() && log.at(end) != QLatin1Char('\n') && log.at(end) != QLatin1Char('\r'))
            ++end;
        const QStringView line = QStringView(log).mid(start, end - start);
        for (const QString& sign : signs)
            if (line.contains(sign))
                return line.trimmed().toString();
        start = end + 1;
    }
    return {};
}

FfmpegProgress ffmpegProgress(const FfmpegStatus& status, double durationSeconds, double elapsedSeconds)
{
    FfmpegProgress p;
    p.fps = status.fps ? int(*status.fps) : 0;
    const double t = status.timeSeconds.value_or(0.0);
    if (t > 0 && durationSeconds > 0)
        p.fraction = std::min(1.0, t / durationSeconds);
    if (p.fraction > 0)
        p.remainingSeconds = std::max(0.0, std::floor((1.0 - p.fraction) * std::max(0.0, elapsedSeconds) / p.fraction));
    return p;
}

} // namespace tavlora
