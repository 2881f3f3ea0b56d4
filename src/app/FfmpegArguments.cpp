/*
 * Builds the ffmpeg command line for an export and for its poster and podcast images, and works
 * out the header room an MP4 output needs. ffmpegArgumentsForExport expands the template, rewrites
 * "-s" and "-aspect" from the source's size, then inserts output options just before the last
 * output placeholder, keeping outPos on that placeholder through every insertion.
 * ffmpegHeaderRoomToReserve joins ffmpegTemplateChangesPacketRate, ffmpegOutputRates and
 * ffmpegHeaderRoom into one byte count, of the kind FfmpegArgumentInput::headerRoom takes, which
 * is only used where ffmpegWritesIsoFile holds.
 */
#include "app/FfmpegArguments.h"

#include "export/ExportJob.h"
#include "export/FfmpegTemplateLength.h"
#include "platform/mp4/Mp4File.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

// Reads the digits after optional leading blanks: "  720p" gives 720; text without leading digits,
// or "", gives 0, which fittedSize takes as no size.
int leadingInt(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

int evenBelow(int v) { return v % 2 ? v - 1 : v; }

// "-s WxH": fitted into the source's size. The width is never above the source's; the height follows
// the source's aspect ratio and is bounded by H, both made even for the encoders.
QString fittedSize(const QString& requested, int naturalWidth, int naturalHeight, int* width, int* height)
{
    const int x = int(requested.indexOf(QLatin1Char('x')));
    const int w = leadingInt(requested.left(x));
    const int h = leadingInt(requested.mid(x + 1));
    if (w <= 0 || h <= 0 || naturalWidth <= 0 || naturalHeight <= 0)
        return requested; // nothing to fit against: ffmpeg gets the template's own value
    // Examples: source 1920x1080 with "960x720" gives r 0.5, so 960x540. Source 640x480 with
    // "1280x720" clamps r to 1, so 640x480. Source 1000x2000 with "800x600" first gives a height
    // of 1600, above 600, so the height becomes 600 and the width floor(0.3 * 1000) = 300.
    float r = float(w) / float(naturalWidth);
    int outW = w;
    if (r > 1.0f) {
        r = 1.0f;
        outW = naturalWidth;
    }
    int outH = evenBelow(int(r * float(naturalHeight)));
    outW = evenBelow(outW);
    if (outH > h) {
        outH = h;
        outW = evenBelow(int(std::floor(float(h) / float(naturalHeight) * float(naturalWidth))));
    }
    *width = outW;
    *height = outH;
    return QStringLiteral("%1x%2").arg(outW).arg(outH);
}

// Used with std::any_of to tell whether the template chooses the video codec itself, which makes
// ffmpegArgumentsForExport map the streams explicitly.
bool isVideoCodecOption(const QString& a)
{
    return a == QLatin1String("-vcodec") || a == QLatin1String("-c:v") || a == QLatin1String("-codec:v");
}

// Takes "faststart" out of every "-movflags": ffmpeg would move the whole media behind the header in a
// second pass, and the header room makes the file header-first without it. Answers how many arguments
// before `position` were removed.
int dropFastStart(QStringList& a, int position)
{
    // Example: "+faststart+frag_keyframe" becomes "+frag_keyframe", while "faststart" or
    // "+faststart" leaves nothing, so the whole "-movflags" pair goes. After a removal, --i
    // rechecks the argument that moved into slot i. Only pairs lying wholly before position are
    // counted, so the caller can move its index back by that many.
    int removedBefore = 0;
    for (int i = 0; i + 1 < a.size(); ++i) {
        if (a[i] != QLatin1String("-movflags"))
            continue;
        static const QRegularExpression flag(QStringLiteral("[+-]?faststart"));
        QString flags = a[i + 1];
        flags.remove(flag);
        if (flags.isEmpty() || flags == QLatin1String("+") || flags == QLatin1String("-")) {
            a.remove(i, 2);
            if (i < position)
                removedBefore += 2;
            --i;
        } else {
            a[i + 1] = flags;
        }
    }
    return removedBefore;
}

} // namespace

FfmpegArguments ffmpegArgumentsForExport(const FfmpegArgumentInput& in)
{
    FfmpegArguments r;
    const QStringList& tokens = in.argumentTemplate.tokens();
    // The loop below relies on a[i] and tokens[i] lining up, which holds only until something is
    // inserted, so all rewriting of template values happens before any insertion.
    QStringList a = in.argumentTemplate.expand(in.infilePath, in.outputPath); // one argument for each token
    int outPos = 0;
    int width = in.naturalWidth;
    int height = in.naturalHeight;

    for (int i = 0; i < a.size(); ++i) {
        if (tokens[i] == kInfilePlaceholder) {
            continue;
        } else if (tokens[i].startsWith(kOutfilePlaceholder)) {
            // Options inserted before this index apply to the output. With no output placeholder,
            // outPos stays 0.
            outPos = i; // the last output placeholder is where output options go
        } else if (a[i] == QLatin1String("-s") && i + 1 < a.size() && a[i + 1].contains(QLatin1Char('x'))) {
            // width and height follow each "-s", so an "-aspect" after it gets the fitted size,
            // and one before any "-s" gets the source's natural size.
            a[i + 1] = fittedSize(a[i + 1], in.naturalWidth, in.naturalHeight, &width, &height);
        } else if (a[i] == QLatin1String("-aspect") && i + 1 < a.size() && a[i + 1].contains(QLatin1Char(':'))) {
            a[i + 1] = QStringLiteral("%1:%2").arg(width).arg(height);
        }
    }

    // The source's streams: the first picture track with a known language names the video's language;
    // the last enabled sound track is the one kept (the user enables one), counted among sound tracks.
    QList<FfmpegSourceTrack> tracks = in.tracks;
    // Sorting by trackIndex makes "first" and "last" follow the source's track order. soundCount
    // numbers sound tracks in that order, so audioOrdinal is the index ffmpeg's "0:a:N" expects.
    // Example: a disabled sound track, then an enabled one, gives 1.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const FfmpegSourceTrack& x, const FfmpegSourceTrack& y) { return x.trackIndex < y.trackIndex; });
    QString videoLanguage, audioLanguage;
    bool hasVideo = false;
    int soundCount = 0;
    for (const FfmpegSourceTrack& t : tracks) {
        if (t.mediaType == QLatin1String("vide")) {
            hasVideo = true;
            if (videoLanguage.isEmpty() && !t.languageCode.isEmpty())
                videoLanguage = t.languageCode;
        } else if (t.mediaType == QLatin1String("soun")) {
            if (t.enabled) {
                r.audioOrdinal = soundCount;
                if (!t.languageCode.isEmpty())
                    audioLanguage = t.languageCode;
            }
            ++soundCount;
        }
    }

    // Each item goes in before outPos, which then advances, so the items keep their order and
    // outPos still points at the output placeholder.
    auto insertAtOutput = [&](std::initializer_list<QString> items) {
        for (const QString& s : items)
            a.insert(outPos++, s);
    };

    // The executable goes in front of everything, so outPos moves up by one.
    a.insert(0, in.executablePath);
    ++outPos;

    // An AVI source whose rate rounds to 23.98 (23.976 prints as "23.98") is written at 24 frames
    // per second.
    if (QFileInfo(in.infilePath).suffix().toLower() == QLatin1String("avi") &&
        QString::asprintf("%.02f", in.sourceFps) == QLatin1String("23.98"))
        insertAtOutput({QStringLiteral("-r"), QStringLiteral("24")});

    QString filter;
    if (!in.burnInMoviePath.isEmpty()) {
        r.burnIn = true;
        // The subtitle movie becomes input 1, which the filter's "[1]", placed right after the
        // first "-i" and its path. Both are inserted at the same index in reverse, so "-i" ends up
        // before the path. The index is clamped to the list's end, and outPos moves when the
        // insertion lands at or before it.
        const int input = int(a.indexOf(QStringLiteral("-i")));
        if (input >= 0) {
            const int at = std::min(int(a.size()), input + 2);
            a.insert(at, in.burnInMoviePath);
            a.insert(at, QStringLiteral("-i"));
            if (at <= outPos)
                outPos += 2;
        }
        // The subtitle band is scaled to the picture's width, its aspect kept, and laid on the bottom edge.
        filter = QStringLiteral("[0]scale=%1:%2[video],[1]scale=%1:-1[subtitle],"
                                "[video][subtitle]overlay=0:main_h-overlay_h[output]")
                     .arg(width)
                     .arg(height);
    }

    if (!videoLanguage.isEmpty())
        insertAtOutput({QStringLiteral("-metadata:s:v:0"), QStringLiteral("language=%1").arg(videoLanguage.toLower())});
    if (!audioLanguage.isEmpty())
        insertAtOutput({QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=%1").arg(audioLanguage.toLower())});

    // No enabled sound track: "-an" goes right after the executable, ahead of outPos, so outPos
    // moves up by one.
    if (r.audioOrdinal < 0) {
        a.insert(1, QStringLiteral("-an"));
        ++outPos;
    } else if (hasVideo && (r.burnIn || std::any_of(a.cbegin(), a.cend(), isVideoCodecOption))) {
        // Once any stream is mapped ffmpeg picks no other, so the chosen sound is mapped whenever the
        // picture is: by a codec option, or by the overlay's output.
        if (!r.burnIn)
            insertAtOutput({QStringLiteral("-map"), QStringLiteral("0:v")});
        insertAtOutput({QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(r.audioOrdinal)});
    }
    if (!filter.isEmpty())
        insertAtOutput({QStringLiteral("-filter_complex"), filter, QStringLiteral("-map"), QStringLiteral("[output]")});
    // Chapters are written by the post-processing, not copied from the source.
    insertAtOutput({QStringLiteral("-map_chapters"), QStringLiteral("-1")});

    // The room is asked for only when it is positive and the output is MP4-family. outPos is moved
    // back by the arguments removed before it, so "-moov_size" still lands before the output.
    if (in.headerRoom > 0 && ffmpegWritesIsoFile(in.argumentTemplate, in.outputPath)) {
        outPos -= dropFastStart(a, outPos);
        insertAtOutput({QStringLiteral("-moov_size"), QString::number(in.headerRoom)});
    }

    r.arguments = a;
    r.width = width;
    r.height = height;
    return r;
}

// A container given with "-f" decides. Otherwise the extension does, in any case, so "OUT.MP4"
// counts.
bool ffmpegWritesIsoFile(const FfmpegTemplate& argumentTemplate, const QString& outputPath)
{
    static const QStringList isoExtensions = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("m4a"),
                                              QStringLiteral("mov"), QStringLiteral("3gp"), QStringLiteral("3g2")};
    if (!argumentTemplate.containerFormat().isEmpty())
        return argumentTemplate.writesIsoContainer();
    return isoExtensions.contains(QFileInfo(outputPath).suffix().toLower());
}

// "-r" takes a number or a fraction: "30000/1001" gives 29.97, while "0" or "1/0" is ignored. For
// "-ar" the larger of the template's and the source's rate is used, so a source at 44100 with "-ar
// 22050" stays at 44100. At 48000 Hz there are ceil(46.875) + 1 = 48 packets a second.
FfmpegOutputRates ffmpegOutputRates(const FfmpegTemplate& argumentTemplate, double sourceFps, int sourceSampleRate)
{
    const QStringList& tokens = argumentTemplate.tokens();
    FfmpegOutputRates r;
    r.framesPerSecond = sourceFps > 0 ? sourceFps : 60.0;
    int sampleRate = sourceSampleRate;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i] == QLatin1String("-r")) {
            const QStringList parts = tokens[i + 1].split(QLatin1Char('/'));
            const double num = parts.value(0).toDouble();
            const double den = parts.size() > 1 ? parts.value(1).toDouble() : 1.0;
            if (num > 0 && den > 0)
                r.framesPerSecond = num / den;
        } else if (tokens[i] == QLatin1String("-ar")) {
            sampleRate = std::max(sampleRate, tokens[i + 1].toInt());
        }
    }
    if (tokens.contains(QStringLiteral("-vn")))
        r.framesPerSecond = 0;
    if (!tokens.contains(QStringLiteral("-an")))
        r.audioPacketsPerSecond = std::ceil(double(sampleRate > 0 ? sampleRate : 48000) / 1024.0) + 1;
    return r;
}

// Negative inputs count as 0, and 90.2 seconds count as 91.
quint64 ffmpegHeaderRoom(double seconds, double framesPerSecond, double audioPacketsPerSecond, quint64 extraSamples)
{
    // The item's length is known to the second at best: whole seconds are counted.
    return mp4::Mp4File::headerRoomFor(std::ceil(std::max(0.0, seconds)), std::max(0.0, framesPerSecond),
                                       std::max(0.0, audioPacketsPerSecond), extraSamples);
}

// "!(x > 0)" also turns away NaN. Both a length of zero or less and a template that changes the
// packet rate give 0 before any rate is computed.
quint64 ffmpegHeaderRoomToReserve(const FfmpegTemplate& argumentTemplate, std::optional<double> expectedSeconds,
                                  double sourceFps, int sourceSampleRate, quint64 extraSamples, quint64 expectedBytes)
{
    if (!expectedSeconds || !(*expectedSeconds > 0) || ffmpegTemplateChangesPacketRate(argumentTemplate))
        return 0;
    const FfmpegOutputRates rates = ffmpegOutputRates(argumentTemplate, sourceFps, sourceSampleRate);
    const quint64 room =
        ffmpegHeaderRoom(*expectedSeconds, rates.framesPerSecond, rates.audioPacketsPerSecond, extraSamples);
    return mp4::Mp4File::headerRoomWorthReserving(room, expectedBytes) ? room : 0;
}

// "-ss" before "-i" seeks the input, so the single "-vframes 1" frame is the one at `seconds`,
// printed with two decimals (7.5 becomes "7.50"). The podcast picture is scaled to 128 pixels
// wide, with "-1" keeping its aspect.
QStringList ffmpegImageArguments(const QString& movie, double seconds, FfmpegImage image)
{
    const bool poster = image == FfmpegImage::Poster;
    QStringList a = {QStringLiteral("-ss"), QString::asprintf("%.2f", seconds), QStringLiteral("-y"),
                     QStringLiteral("-i"), movie, QStringLiteral("-vcodec"),
                     poster ? QStringLiteral("mjpeg") : QStringLiteral("png"), QStringLiteral("-vframes"),
                     QStringLiteral("1"), QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("rawvideo")};
    if (!poster)
        a << QStringLiteral("-vf") << QStringLiteral("scale=128:-1");
    a << exportSidePath(movie, poster ? QStringLiteral("jpg") : QStringLiteral("png"));
    return a;
}

// Arguments made only of the listed characters stay bare. Any other argument is put in single
// quotes, each ' inside it becoming '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
// The pattern needs at least one character, so an empty argument becomes ''.
QString shellQuotedCommandLine(const QStringList& arguments)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& arg : arguments) {
        if (plain.match(arg).hasMatch())
            quoted << arg;
        else
            quoted << QLatin1Char('\'') + QString(arg).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
    }
    return quoted.join(QLatin1Char(' '));
}

} // namespace tavlora
