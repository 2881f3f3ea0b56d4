// Our whole road for one ffmpeg export against the same ffmpeg command run by hand, in one run, on one clip.
//
//   bench_ffmpeg_road <clip> <work folder> [runs per side, default 3]
//
// Our road is what the application does for the built-in preset "h264_ffmpeg": its template turned into
// an argument list by ffmpegArgumentsForExport() (header room reserved for the additions), ffmpeg launched
// through ProcessRunner with a controller that keeps the error output as the export log and reads every
// chunk for the task's progress, the log written when ffmpeg ends, then postProcessMp4File() adding two
// subtitle tracks, chapters, tags and artwork and putting the movie header first. By hand is a plain
// child process running exactly the argument list our road built, its error output thrown away. So the
// encode is the same work on both sides, and the difference is what our road costs on top of it.
//
// The preset's "-preset medium" is run as "-preset veryfast" on both sides to keep the run short; that
// makes the encode shorter and so our share of it larger, never smaller.
//
// Like for like: both sides start from the same clip, already on disk and in the cache, with the output
// removed beforehand; both are timed from the launch until their output file is synced to disk. The runs
// alternate which side goes first, and the median of each side is compared. The goal is judged on the
// work that is ours alone (the post-processing and our process's CPU time) against ffmpeg by hand, since
// on a shared machine the wall-clock difference of the two sides is mostly the neighbours' doing; both
// are printed. A missed goal exits 1 with the line that names it.

#include "BenchSupport.h"
#include "app/FfmpegArguments.h"
#include "app/FfmpegProgress.h"
#include "export/ExportPayloads.h"
#include "export/FfmpegTemplate.h"
#include "export/Mp4PostProcessor.h"
#include "platform/bundle/Bundle.h"
#include "platform/process/ProcessRunner.h"
#include "toolkit/SubtitleItem.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace tavlora;
using namespace tavlora::bench;

namespace {

constexpr int kDefaultRuns = 3;
constexpr int kCuesPerTrack = 300;
constexpr int kChapters = 10;
constexpr double kGoalPercent = 1.0;
const QString kPresetResource = QStringLiteral("Presets/h264_ffmpeg");

// What the application knows of a source movie before it exports it (read at import, not on the road).
struct Clip {
    int width = 0;
    int height = 0;
    double seconds = 0;
    double fps = 0;
    int sampleRate = 0;
};

struct RoadTimes {
    double totalMs = 0;
    double encodeMs = 0;   // launch to termination reported
    double postMs = 0;     // termination to the post-processed file synced, the log written
    double logMs = 0;      // of postMs: writing the log
    double editMs = 0;     // of postMs: postProcessMp4File()
    double syncMs = 0;     // of postMs: syncing the output
    double selfCpuMs = 0;  // this process's CPU time over the whole road
    double childCpuMs = 0; // ffmpeg's CPU time
    int statusLines = 0;   // progress reports read from the error output
    double lastFraction = 0;
};

Clip probeClip(const QString& path)
{
    const QJsonObject o = probe(path, QStringLiteral("stream=codec_type,width,height,r_frame_rate,sample_rate:format=duration"));
    Clip c;
    c.seconds = o.value("format").toObject().value("duration").toString().toDouble();
    for (const QJsonValue& v : o.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == QLatin1String("video") && c.width == 0) {
            c.width = s.value("width").toInt();
            c.height = s.value("height").toInt();
            c.fps = frameRate(s.value("r_frame_rate").toString());
        } else if (s.value("codec_type").toString() == QLatin1String("audio") && c.sampleRate == 0) {
            c.sampleRate = s.value("sample_rate").toString().toInt();
        }
    }
    if (c.width <= 0 || c.height <= 0 || c.seconds <= 0 || c.fps <= 0 || c.sampleRate <= 0)
        fail(QStringLiteral("%1 is not a clip with picture and sound").arg(path));
    return c;
}

// The shipped preset's template, with its encoder speed set to veryfast.
FfmpegTemplate presetTemplate(bool* optimizeForWeb)
{
    const QVariantMap dict = presetResource(kPresetResource);
    *optimizeForWeb = dict.value(QStringLiteral("optimizeForWeb")).toBool();
    QStringList tokens = FfmpegTemplate(dict.value(QStringLiteral("ffmpegArguments")).toString()).tokens();
    const qsizetype speed = tokens.indexOf(QStringLiteral("-preset"));
    if (speed < 0 || speed + 1 >= tokens.size())
        fail(QStringLiteral("the preset's template has no \"-preset\" to set"));
    tokens[speed + 1] = QStringLiteral("veryfast");
    return FfmpegTemplate(tokens.join(QLatin1Char(' ')));
}

QByteArray artworkPng()
{
    QImage image(96, 96, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(30, 60, 120));
    painter.fillRect(QRect(16, 16, 64, 64), QColor(230, 180, 40));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What the export of one movie with two subtitle languages, chapters, tags and artwork hands its
// post-processing.
Mp4PostProcessing postProcessing(double seconds, bool optimizeForWeb)
{
    Mp4PostProcessing p;
    p.removeTextTracks = true;
    p.iTunesFriendlyTrackGroups = true;
    p.optimizeForWeb = optimizeForWeb;
    const quint32 step = quint32(seconds * 1000.0 / kCuesPerTrack);
    SubtitleTrackPayload english, german;
    english.languageTwoCharCode = QStringLiteral("en");
    german.languageTwoCharCode = QStringLiteral("de");
    english.timeOffset = german.timeOffset = 0.0;
    for (int i = 0; i < kCuesPerTrack; ++i) {
        const quint32 begin = quint32(i) * step;
        const quint32 end = begin + step * 4 / 5;
        english.subtitles << *SubtitleItem::initWithLine(QStringLiteral("<i>Line %1</i>").arg(i + 1), begin, end);
        german.subtitles << *SubtitleItem::initWithLine(QStringLiteral("Zeile %1").arg(i + 1), begin, end);
    }
    p.subtitleTracks = {english, german};
    for (int i = 0; i < kChapters; ++i)
        p.chapters << ChapterEntry{QStringLiteral("Chapter %1").arg(i + 1), float(seconds * i / kChapters)};
    p.metadataTags = QVariantMap{
        {kTagName, QStringLiteral("Benchmark")},
        {kTagArtist, QStringLiteral("Tavlora")},
        {kTagAlbum, QStringLiteral("Road")},
        {kTagGenre, QStringLiteral("Test")},
        {kTagDescription, QStringLiteral("Two subtitle tracks, chapters, tags and artwork")},
        {kTagReleaseDate, QStringLiteral("2024-05-01T00:00:00Z")},
        {kTagMediaKind, 9},
        {kTagHDVideo, 1},
    };
    p.artworkData = artworkPng();
    return p;
}

// The first of the top-level boxes "moov" and "mdat", and where it starts; empty when neither is found.
struct FirstBox {
    QByteArray type;
    qint64 offset = -1;
    qint64 mdatOffset = -1;
};

FirstBox firstOfMoovMdat(const QString& path)
{
    FirstBox r;
    for (const TopLevelBox& box : topLevelBoxes(path)) {
        const bool mdat = box.type == "mdat";
        if ((mdat || box.type == "moov") && r.type.isEmpty()) {
            r.type = box.type;
            r.offset = box.offset;
        }
        if (mdat && r.mdatOffset < 0)
            r.mdatOffset = box.offset;
    }
    return r;
}

// The application's side of the child: the error output kept as the log and read for the progress.
class RoadController : public ProcessRunnerController {
public:
    RoadController(double durationSeconds, const QElapsedTimer& since, QEventLoop& loop)
        : m_duration(durationSeconds), m_since(since), m_loop(loop)
    {
        m_log.reserve(1000);
    }

    void appendError(const QString& text) override
    {
        m_log += text;
        if (const std::optional<FfmpegStatus> status = m_parser.feed(text)) {
            const FfmpegProgress p = ffmpegProgress(*status, m_duration, double(m_since.elapsed()) / 1000.0);
            m_fraction = p.fraction;
            ++m_statusLines;
        }
    }

    void processFinished(int status) override
    {
        m_status = status;
        m_finished = true;
        m_loop.quit();
    }

    bool finished() const { return m_finished; }
    int status() const { return m_status; }
    const QString& log() const { return m_log; }
    int statusLines() const { return m_statusLines; }
    double fraction() const { return m_fraction; }

private:
    double m_duration;
    const QElapsedTimer& m_since;
    QEventLoop& m_loop;
    FfmpegProgressParser m_parser;
    QString m_log;
    int m_statusLines = 0;
    double m_fraction = 0;
    bool m_finished = false;
    int m_status = -1;
};

RoadTimes runRoad(const FfmpegArguments& arguments, const QProcessEnvironment& environment, const QString& output,
                  const QString& logPath, const Mp4PostProcessing& processing, double durationSeconds)
{
    QFile::remove(output);
    QFile::remove(logPath);
    RoadTimes t;
    const double selfBefore = cpuMsOf(RUSAGE_SELF);
    const double childrenBefore = cpuMsOf(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();

    QEventLoop loop;
    RoadController controller(durationSeconds, timer, loop);
    {
        ProcessRunner runner(&controller, arguments.arguments, QStringLiteral("."), environment);
        runner.setOutputEncoding(ProcessRunner::OutputEncoding::Ascii);
        Error error;
        if (!runner.startProcess(&error))
            fail(QStringLiteral("launch failed: %1").arg(error.message));
        if (!controller.finished())
            loop.exec();
        runner.setController(nullptr);
    }
    t.encodeMs = double(timer.nsecsElapsed()) / 1e6;
    if (controller.status() != 0)
        fail(QStringLiteral("ffmpeg failed on our road (%1): %2")
                 .arg(controller.status())
                 .arg(controller.log().right(400).trimmed()));

    // As the application does when ffmpeg ends: the log first, then the post-processing.
    QSaveFile log(logPath);
    if (!log.open(QIODevice::WriteOnly) || log.write(controller.log().toUtf8()) < 0 || !log.commit())
        fail(QStringLiteral("cannot write the log %1").arg(logPath));
    const double logged = double(timer.nsecsElapsed()) / 1e6;
    const Result<Mp4PostProcessResult> result = postProcessMp4File(output, processing);
    const double edited = double(timer.nsecsElapsed()) / 1e6;
    if (!result)
        fail(QStringLiteral("post-processing failed: %1").arg(result.error().toString()));
    if (result.value() != Mp4PostProcessResult::Written)
        fail(QStringLiteral("post-processing did not take %1 as an MP4 file").arg(output));
    syncFile(output);
    t.totalMs = double(timer.nsecsElapsed()) / 1e6;
    t.postMs = t.totalMs - t.encodeMs;
    t.logMs = logged - t.encodeMs;
    t.editMs = edited - logged;
    t.syncMs = t.totalMs - edited;
    t.selfCpuMs = cpuMsOf(RUSAGE_SELF) - selfBefore;
    t.childCpuMs = cpuMsOf(RUSAGE_CHILDREN) - childrenBefore;
    t.statusLines = controller.statusLines();
    t.lastFraction = controller.fraction();
    return t;
}

// The outside reader's view of the post-processed file: the two subtitle tracks and the chapters.
void checkWithFfprobe(const QString& output)
{
    const QJsonObject o = probe(output, QStringLiteral("stream=codec_name:chapter=id"));
    int subtitles = 0;
    for (const QJsonValue& v : o.value("streams").toArray())
        subtitles += v.toObject().value("codec_name").toString() == QLatin1String("mov_text");
    const int chapters = int(o.value("chapters").toArray().size());
    if (subtitles != 2 || chapters != kChapters)
        fail(QStringLiteral("ffprobe sees %1 subtitle streams and %2 chapters in the post-processed file, not 2 and %3")
                 .arg(subtitles)
                 .arg(chapters)
                 .arg(kChapters));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const auto [clipPath, work, runs] = clipArguments(argc, argv, kDefaultRuns);

    const Clip clip = probeClip(clipPath);
    bool optimizeForWeb = false;
    const FfmpegTemplate argumentTemplate = presetTemplate(&optimizeForWeb);
    const Mp4PostProcessing processing = postProcessing(clip.seconds, optimizeForWeb);
    const QString executable = ffmpegExecutable();

    // The environment the application gives ffmpeg, the same on both sides.
    QProcessEnvironment environment;
    const QString presets = bundle::pathForResource(QStringLiteral("Presets_ffmpeg"));
    if (!presets.isEmpty())
        environment.insert(QStringLiteral("FFMPEG_DATADIR"), presets);
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

    const QString roadOutput = work.filePath(QStringLiteral("road.mp4"));
    const QString plainOutput = work.filePath(QStringLiteral("plain.mp4"));
    const QString logPath = work.filePath(QStringLiteral("road.log"));

    // Two samples per cue and per chapter, as the application counts them.
    quint64 addedSamples = 2 * quint64(processing.chapters.size());
    for (const SubtitleTrackPayload& track : processing.subtitleTracks)
        addedSamples += 2 * quint64(track.subtitles.size());
    FfmpegArgumentInput input;
    input.argumentTemplate = argumentTemplate;
    input.executablePath = executable;
    input.infilePath = clipPath;
    input.outputPath = roadOutput;
    input.naturalWidth = clip.width;
    input.naturalHeight = clip.height;
    input.tracks = {{1, QStringLiteral("vide"), true, {}}, {2, QStringLiteral("soun"), true, QStringLiteral("eng")}};
    input.sourceFps = clip.fps;
    input.headerRoom = ffmpegHeaderRoom(clip.seconds, clip.fps, std::ceil(clip.sampleRate / 1024.0) + 1, addedSamples);
    const FfmpegArguments roadArguments = ffmpegArgumentsForExport(input);
    // By hand runs the very same list; only the output file's name differs.
    FfmpegArguments plainArguments = roadArguments;
    const qsizetype outputAt = plainArguments.arguments.lastIndexOf(roadOutput);
    if (outputAt < 0)
        fail(QStringLiteral("the argument list names no output"));
    plainArguments.arguments[outputAt] = plainOutput;

    std::printf("clip: %s, %dx%d, %.1f s at %g fps, sound at %d Hz\n", qPrintable(QFileInfo(clipPath).fileName()),
                clip.width, clip.height, clip.seconds, clip.fps, clip.sampleRate);
    std::printf("preset h264_ffmpeg run with -preset veryfast (not medium) on both sides; %d cues in each of 2 "
                "subtitle tracks, %d chapters, %d tags, %lld-byte PNG artwork; optimizeForWeb %s\n",
                kCuesPerTrack, kChapters, int(processing.metadataTags->size()), qint64(processing.artworkData.size()),
                optimizeForWeb ? "true" : "false");
    std::printf("arguments: %s\n", qPrintable(shellQuotedCommandLine(roadArguments.arguments.mid(1))));
    std::printf("runs per side: %d, interleaved; each timed from the launch until its output is synced\n", runs);
    std::fflush(stdout);

    std::vector<double> road, plain, encode, post, logWrite, edit, sync, selfCpu, roadChildCpu, plainChildCpu, paired;
    FirstBox roadBoxes, plainBoxes;
    for (int run = 0; run < runs; ++run) {
        auto doRoad = [&] {
            const RoadTimes t = runRoad(roadArguments, environment, roadOutput, logPath, processing, clip.seconds);
            road.push_back(t.totalMs);
            encode.push_back(t.encodeMs);
            post.push_back(t.postMs);
            logWrite.push_back(t.logMs);
            edit.push_back(t.editMs);
            sync.push_back(t.syncMs);
            selfCpu.push_back(t.selfCpuMs);
            roadChildCpu.push_back(t.childCpuMs);
            if (t.statusLines == 0 || t.lastFraction < 0.9)
                fail(QStringLiteral("the road read %1 progress reports, the last at %2%; the progress path did not run")
                         .arg(t.statusLines)
                         .arg(t.lastFraction * 100, 0, 'f', 1));
            // Not timed: the checks of what the road made.
            roadBoxes = firstOfMoovMdat(roadOutput);
            if (roadBoxes.type != "moov")
                fail(QStringLiteral("the post-processed file does not have its movie box before the media (first: %1)")
                         .arg(QString::fromLatin1(roadBoxes.type.isEmpty() ? "none" : roadBoxes.type)));
            if (run == 0)
                checkWithFfprobe(roadOutput);
        };
        auto doPlain = [&] {
            const Times t = timeProgram(plainArguments.arguments.first(), plainArguments.arguments.mid(1), plainOutput, environment);
            plain.push_back(t.totalMs);
            plainChildCpu.push_back(t.childCpuMs);
            plainBoxes = firstOfMoovMdat(plainOutput);
        };
        interleaved(run, doRoad, doPlain);
        paired.push_back(road.back() - plain.back());
        std::printf("run %d: our road %.1f ms (encode %.1f, post-processing %.1f), plain ffmpeg %.1f ms\n", run + 1,
                    road.back(), encode.back(), post.back(), plain.back());
        std::fflush(stdout);
    }

    const double roadMs = median(road);
    const double plainMs = median(plain);
    const double overheadMs = roadMs - plainMs;
    const double overheadPercent = overheadMs / plainMs * 100.0;
    std::printf("our road, synced:           median %9.1f ms   (runs: %s)\n", roadMs, qPrintable(list(road)));
    std::printf("plain ffmpeg, synced:       median %9.1f ms   (runs: %s)\n", plainMs, qPrintable(list(plain)));
    std::printf("  of our road, encode:      median %9.1f ms   (launch to termination, progress read)\n",
                median(encode));
    std::printf("  of our road, post:        median %9.1f ms   (log %.1f, postProcessMp4File %.1f, sync %.1f)\n",
                median(post), median(logWrite), median(edit), median(sync));
    std::printf("CPU: our process %.1f ms per road; ffmpeg %.1f ms on our road, %.1f ms by hand (medians)\n",
                median(selfCpu), median(roadChildCpu), median(plainChildCpu));
    std::printf("header room: %llu bytes (-moov_size); by hand the first mdat is at byte %lld; post-processed: "
                "moov at byte %lld before mdat at byte %lld (%s)\n",
                static_cast<unsigned long long>(input.headerRoom), plainBoxes.mdatOffset, roadBoxes.offset,
                roadBoxes.mdatOffset,
                roadBoxes.mdatOffset == plainBoxes.mdatOffset ? "the media did not move" : "the media moved");
    // What our road adds that is not ffmpeg's own work: the post-processing (all ours, on the clock) and our
    // process's CPU while ffmpeg runs (reading its reports). On a shared machine this is the steady reading;
    // the difference of the two sides' wall-clock medians moves with the neighbours.
    const double oursMs = median(post) + median(selfCpu);
    const double oursPercent = oursMs / plainMs * 100.0;
    std::printf("wall-clock difference: %.1f ms = %.2f %% of the encode\n", overheadMs, overheadPercent);
    std::printf("overhead: %.1f ms of our own work = %.2f %% of the encode (goal < %.1f %%)\n", oursMs, oursPercent,
                kGoalPercent);
    // The machine is shared: when ffmpeg's own runs by hand spread wider than the goal, the difference of
    // the medians says more about the neighbours than about us, and the lines above show what is ours.
    const auto [fastest, slowest] = std::minmax_element(plain.begin(), plain.end());
    const double spreadPercent = (*slowest - *fastest) / plainMs * 100.0;
    std::printf("noise: plain ffmpeg's runs spread %.1f %% (fastest to slowest); road minus plain, run by run: "
                "median %.1f ms (%s)\n",
                spreadPercent, median(paired), qPrintable(list(paired)));
    if (runs > 1 && spreadPercent >= kGoalPercent)
        std::printf("note: the spread of the runs by hand is wider than the goal; the machine was busy, and the "
                    "reading of the goal is only as good as that\n");
    if (oursPercent >= kGoalPercent) {
        std::printf("GOAL MISSED: our road for an ffmpeg export costs %.1f %% or more on top of running ffmpeg by hand\n",
                    kGoalPercent);
        return 1;
    }
    QFile::remove(roadOutput);
    QFile::remove(plainOutput);
    QFile::remove(logPath);
    return 0;
}
