/*
 * Works out, from a template's arguments alone, how long its output will run and whether its
 * filters retime packets. Both questions take the graph filters from filterNames() and compare
 * them, lowercased, against fixed sets. A graph that cannot be read counts as a match, so the
 * answer falls to unknown or changed. The length walks the tokens once: any listed option ends the
 * count, each "-ss" adds to the start, and the smallest "-t", or else the smallest "-to", bounds
 * what is left.
 */
#include "export/FfmpegTemplateLength.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tavlora {

namespace {

// Whether the template names any of `filters`; a graph that cannot be read counts as naming them.
bool usesAnyFilter(const FfmpegTemplate& t, const QSet<QString>& filters)
{
    const std::optional<QStringList> names = t.filterNames();
    if (!names)
        return true;
    return std::any_of(names->cbegin(), names->cend(), [&](const QString& n) { return filters.contains(n.toLower()); });
}

// Filters after which the result's length is not the source's.
const QSet<QString>& lengthChangingFilters()
{
    static const QSet<QString> names = {
        QStringLiteral("setpts"), QStringLiteral("asetpts"), QStringLiteral("atempo"), QStringLiteral("asetrate"),
        QStringLiteral("rubberband"), QStringLiteral("trim"), QStringLiteral("atrim"), QStringLiteral("tpad"),
        QStringLiteral("apad"), QStringLiteral("loop"), QStringLiteral("aloop"), QStringLiteral("select"),
        QStringLiteral("aselect"), QStringLiteral("concat"), QStringLiteral("reverse"), QStringLiteral("areverse"),
    };
    return names;
}

// Options after which the result's length is not the source's (or the source's less a start, cut short).
bool isLengthChangingOption(const QString& token)
{
    // Anchored at both ends, so only a whole argument counts: "-frames:v" and "-itsscale:0" match,
    // "-framesx" does not, and uppercase stream specifiers do not.
    static const QRegularExpression re(
        QStringLiteral("^-(sseof|fs|shortest|stream_loop|loop|vframes|aframes|dframes|frames(:[a-z0-9:]*)?|itsscale(:[a-z0-9:]*)?)$"));
    return re.match(token).hasMatch();
}

} // namespace

std::optional<double> parseFfmpegDuration(const QString& text)
{
    // Hours are optional and unbounded: "1:02:03.5" gives 3723.5 and "02:03" gives 123.
    static const QRegularExpression clock(QStringLiteral("^(-)?(?:(\\d+):)?(\\d+):(\\d+(?:\\.\\d*)?)$"));
    static const QRegularExpression plain(QStringLiteral("^(-)?(\\d+(?:\\.\\d*)?|\\.\\d+)(s|ms|us)?$"));
    double seconds = 0;
    bool negative = false;
    if (const QRegularExpressionMatch m = clock.match(text); m.hasMatch()) {
        const double minutes = m.captured(3).toDouble();
        const double secs = m.captured(4).toDouble();
        // Minutes or seconds of 60 or more are refused, so "1:60" gives nullopt rather than 120.
        if (minutes >= 60 || secs >= 60)
            return std::nullopt;
        negative = !m.captured(1).isEmpty();
        seconds = m.captured(2).toDouble() * 3600 + minutes * 60 + secs;
    } else if (const QRegularExpressionMatch p = plain.match(text); p.hasMatch()) {
        negative = !p.captured(1).isEmpty();
        seconds = p.captured(2).toDouble();
        // A bare number is seconds: "1500ms" gives 1.5, "250us" 0.00025 and ".5" 0.5.
        if (p.captured(3) == QLatin1String("ms"))
            seconds /= 1000.0;
        else if (p.captured(3) == QLatin1String("us"))
            seconds /= 1000000.0;
    } else {
        return std::nullopt;
    }
    return negative ? -seconds : seconds;
}

std::optional<double> ffmpegExpectedOutputSeconds(const FfmpegTemplate& argumentTemplate, double sourceSeconds)
{
    // Written as a negation so that a NaN source length also gives nullopt.
    if (!(sourceSeconds > 0))
        return std::nullopt;
    if (usesAnyFilter(argumentTemplate, lengthChangingFilters()))
        return std::nullopt;
    const QStringList& tokens = argumentTemplate.tokens();
    double start = 0;
    std::optional<double> duration, end;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        if (isLengthChangingOption(t))
            return std::nullopt;
        if (t != QLatin1String("-ss") && t != QLatin1String("-t") && t != QLatin1String("-to"))
            continue;
        // A time option that is the last argument has no value and gives nullopt.
        const std::optional<double> value = i + 1 < tokens.size() ? parseFfmpegDuration(tokens[i + 1]) : std::nullopt;
        if (!value || *value < 0)
            return std::nullopt; // a value ffmpeg reads in a way not worked out here
        // Starts add up on either side of "-i": "-ss 10 ... -ss 5" gives 15. Repeated "-t" or
        // "-to" keep the smallest.
        if (t == QLatin1String("-ss"))
            start += *value;
        else if (t == QLatin1String("-t"))
            duration = duration ? std::min(*duration, *value) : *value;
        else
            end = end ? std::min(*end, *value) : *value;
        // Skips the value so it is not read as an option.
        ++i;
    }
    // Worked case: a 100 s source with "-ss 10 -to 30" gives min(90, 30 − 10) = 20. "-ss 120"
    // alone gives −20, which is held at 0 below.
    double length = sourceSeconds - start;
    // ffmpeg takes "-t" over "-to" where both are given.
    if (duration)
        length = std::min(length, *duration);
    else if (end)
        length = std::min(length, *end - start);
    return std::max(0.0, length);
}

bool ffmpegTemplateChangesPacketRate(const FfmpegTemplate& argumentTemplate)
{
    // Built once: the length-changing filters plus those that change the frame rate or the samples
    // per packet.
    static const QSet<QString> rateFilters = [] {
        QSet<QString> names = lengthChangingFilters();
        names += {QStringLiteral("fps"), QStringLiteral("framerate"), QStringLiteral("minterpolate"),
                  QStringLiteral("framestep"), QStringLiteral("telecine"), QStringLiteral("tinterlace"),
                  QStringLiteral("interlace"), QStringLiteral("mpdecimate"), QStringLiteral("decimate"),
                  QStringLiteral("aresample"), QStringLiteral("asetnsamples")};
        return names;
    }();
    return usesAnyFilter(argumentTemplate, rateFilters);
}

} // namespace tavlora
