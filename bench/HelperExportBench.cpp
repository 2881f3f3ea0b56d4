// Our in-process export with the preset "Apple TV & iPad, 720p" against the same encode done by ffmpeg's
// command line, in one run, on one clip.
//
//   bench_helper_export <clip> <work folder> [runs per side, default 3]
//
// Our side is the export helper's own exporter, in process: the movie opened, written with the preset's
// attributes while progress reports go to a client, and post-processed; its settings read from
// resources/Presets/apple_720p.xml
// as the application reads them (the property list's settingsData through ExportSettings::fromData,
// component 'M4V ' by 'appl'). The other side is one ffmpeg command asking for what our exporter asks
// libavcodec and libavformat for: libx264 with the encoder's own defaults, profile high, level 4.0,
// 4 Mbit/s, 1280x720 4:2:0 with bicubic scaling, the frame rate of the source, encoder threads chosen by
// the library; AAC 160 kbit/s at 48 kHz in stereo; the ipod muxer with the same room for the movie box
// at the front where our exporter reserves it for this movie (-moov_size), else header first (faststart). Reading the source is each
// side's own business: ffmpeg's command line decodes with the threads its decoder picks. The source
// should decode like a real one (CABAC, B-frames: x264 at its default settings), or the share of the
// work that decoding is, and so how it is done, would not show. That the two did the same work
// is checked after the first run (not timed): the x264 settings each encoder wrote into its stream, the
// streams as ffprobe sees them, and where the media starts.
//
// Like for like: both sides start from the same clip, already on disk and in the cache, with their output
// removed beforehand; both are timed until their output file is synced to disk. The runs alternate which
// side goes first, and the medians are compared. The goal is our time within 10 % of ffmpeg's
// (ours / ffmpeg <= 1.10); a missed goal exits 1 with the line that names it. Times are printed, never
// asserted elsewhere: the machine is shared.

#include "BenchSupport.h"
#include "export/ExportPayloads.h"
#include "helper/MovieExporter.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieExport.h"
#include "platform/movie/MovieExportComponent.h"
#include "platform/mp4/Mp4File.h"

#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavlora;
using namespace tavlora::bench;

namespace {

constexpr int kDefaultRuns = 3;
constexpr double kGoalRatio = 1.10;
const QString kPresetResource = QStringLiteral("Presets/apple_720p");

// The preset's export attributes, read as the application reads a preset file.
QVariantMap presetAttributes(QVariantMap* settings)
{
    const QVariantMap dict = presetResource(kPresetResource);
    const QByteArray data = dict.value(QStringLiteral("settingsData")).toByteArray();
    const Result<QVariantMap> read = ExportSettings::fromData(data);
    if (!read)
        fail(QStringLiteral("the settings of %1 cannot be read: %2").arg(kPresetResource, read.error().message));
    *settings = read.value();
    const QByteArray subtype = dict.value(QStringLiteral("exportComponentSubtype")).toString().toLatin1();
    const QByteArray manufacturer = dict.value(QStringLiteral("exportComponentManufacturer")).toString().toLatin1();
    if (subtype != "M4V " || manufacturer != "appl")
        fail(QStringLiteral("%1 names the component '%2' by '%3', not 'M4V ' by 'appl'")
                 .arg(kPresetResource, QString::fromLatin1(subtype), QString::fromLatin1(manufacturer)));
    return {{kMovieExportAttribute, true},
            {kMovieExportTypeAttribute, qint64(osType("M4V "))},
            {kMovieExportManufacturerAttribute, qint64(osType("appl"))},
            {kMovieExportSettingsAttribute, data}};
}

// The room our exporter leaves for the movie box of this movie (MovieExport.cpp, fast start), or 0 where
// it is not worth it for a file of the set bit rates and the movie's length: the header is then put first
// after the media, as ffmpeg's faststart does.
quint64 headerRoomFor(const Movie& movie, double fps, int sampleRate, qint64 bitsPerSecond)
{
    const double seconds = movie.duration().seconds();
    const quint64 room = mp4::Mp4File::headerRoomFor(seconds, fps, sampleRate / 1024.0, // AAC frames
                                                     2 * quint64(movie.chapters().size()));
    const quint64 expectedBytes = quint64(double(bitsPerSecond) / 8.0 * seconds);
    return mp4::Mp4File::headerRoomWorthReserving(room, expectedBytes) ? room : 0;
}

// The settings x264 wrote into its stream ("options: cabac=1 ref=3 ..."), one entry per option.
QStringList x264Options(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot open %1").arg(path));
    const QByteArray head = file.read(64 << 20);
    const qsizetype at = head.indexOf("x264 - core");
    if (at < 0)
        fail(QStringLiteral("%1 has no x264 settings in its first 64 MB").arg(path));
    const qsizetype options = head.indexOf("options: ", at);
    const qsizetype end = head.indexOf('\0', at);
    if (options < 0 || end < options)
        fail(QStringLiteral("the x264 settings in %1 cannot be read").arg(path));
    return QString::fromLatin1(head.mid(options + 9, end - options - 9)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The streams as an outside reader sees them, one line each, for comparing the two outputs.
QStringList streamSummary(const QString& path)
{
    const QJsonObject o = probe(path, QStringLiteral("stream=codec_name,profile,level,width,height,pix_fmt,"
                                                     "sample_aspect_ratio,r_frame_rate,sample_rate,channels,"
                                                     "nb_frames:format=format_name"));
    QStringList lines{QStringLiteral("format %1").arg(o.value("format").toObject().value("format_name").toString())};
    for (const QJsonValue& v : o.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        QStringList parts;
        for (auto it = s.begin(); it != s.end(); ++it)
            parts << it.key() + QLatin1Char('=') + it.value().toVariant().toString();
        lines << parts.join(QLatin1Char(' '));
    }
    return lines;
}

// Counts the helper's progress reports, as the application would follow them.
class CountingClient : public ExportClient {
public:
    int reports = 0;
    int lastPhase = -1;
    Result<bool> movieShouldContinueOperation(const ExportProgress& progress) override
    {
        ++reports;
        lastPhase = progress.phase;
        return true;
    }
    bool isReachable() const override { return true; }
};

Times runOurs(const QString& clipPath, const QString& output, const QVariantMap& attributes)
{
    // Ended after the clock has stopped: the helper's teardown is no part of the export.
    std::unique_ptr<ExportHelperApp> helper;
    return timeUntilSynced(output, [&] {
        // The helper's whole export: opening, writing with its progress reports, post-processing.
        ExportJob job;
        job.infilePath = clipPath;
        job.outfilePath = output;
        job.exporterSettingsAsData = encodePayloadDictionary(attributes);
        helper = std::make_unique<ExportHelperApp>(std::make_unique<MovieExporter>(QFileInfo(output).absolutePath()));
        const auto client = std::make_shared<CountingClient>();
        helper->registerClient(client);
        const ExportOutcome outcome = helper->exportMovie(job);
        if (!outcome.didSucceed)
            fail(QStringLiteral("our export failed: %1").arg(outcome.errorDescription));
        if (client->reports < 3 || client->lastPhase != kExportPhaseEnd)
            fail(QStringLiteral("our export reported its progress %1 times, the last in phase %2")
                     .arg(client->reports)
                     .arg(client->lastPhase));
    });
}

// Fails unless the two outputs hold the same kind of streams, made with the same x264 settings, and
// have their media at the same place.
void checkSameWork(const QString& ours, const QString& theirs)
{
    const QStringList ourOptions = x264Options(ours);
    const QStringList theirOptions = x264Options(theirs);
    if (ourOptions != theirOptions) {
        QStringList differences;
        for (qsizetype i = 0; i < std::max(ourOptions.size(), theirOptions.size()); ++i)
            if (ourOptions.value(i) != theirOptions.value(i))
                differences << QStringLiteral("%1 / %2").arg(ourOptions.value(i), theirOptions.value(i));
        fail(QStringLiteral("the two encodes used different x264 settings (ours / ffmpeg's): %1")
                 .arg(differences.join(QStringLiteral(", "))));
    }
    const QStringList ourStreams = streamSummary(ours);
    const QStringList theirStreams = streamSummary(theirs);
    if (ourStreams != theirStreams)
        fail(QStringLiteral("the outputs differ:\n  ours:   %1\n  ffmpeg: %2")
                 .arg(ourStreams.join(QStringLiteral("\n          ")), theirStreams.join(QStringLiteral("\n          "))));
    const qint64 ourMdat = mdatOffset(ours);
    const qint64 theirMdat = mdatOffset(theirs);
    if (ourMdat != theirMdat)
        fail(QStringLiteral("the media starts at byte %1 in ours and at byte %2 in ffmpeg's").arg(ourMdat).arg(theirMdat));
    std::printf("same work: x264 settings identical (%s)\n", qPrintable(ourOptions.join(QLatin1Char(' '))));
    for (const QString& line : ourStreams)
        std::printf("  both: %s\n", qPrintable(line));
    std::printf("  both: media from byte %lld\n", ourMdat);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const auto [clipPath, work, runs] = clipArguments(argc, argv, kDefaultRuns);
    const QString executable = ffmpegExecutable();

    QVariantMap settings;
    const QVariantMap attributes = presetAttributes(&settings);
    const MovieExportComponent* component = ExportComponents::componentWith(osType("M4V "), osType("appl"));
    if (!component)
        fail(QStringLiteral("there is no export component 'M4V ' by 'appl'"));
    const QVariantMap s = ExportSettings::merged(component->defaultSettings, settings);
    using namespace ExportSettings;
    // The command line below spells out these settings; another preset would need another one.
    if (s.value(kContainer).toString() != QLatin1String("ipod") || s.value(kVideoCodec).toString() != QLatin1String("libx264")
        || s.value(kAudioCodec).toString() != QLatin1String("aac") || s.value(kWidth).toInt() != 1280
        || s.value(kHeight).toInt() != 720 || s.value(kVideoBitRate).toInt() != 4000000
        || s.value(kProfile).toString() != QLatin1String("high") || s.value(kLevel).toString() != QLatin1String("4.0")
        || s.value(kKeyFrameInterval).toInt() != 0 || s.value(kFrameRate).toDouble() != 0
        || s.value(kAudioBitRate).toInt() != 160000 || s.value(kSampleRate).toInt() != 48000
        || s.value(kChannels).toInt() != 2 || !s.value(kFastStart).toBool() || s.value(kTwoPass).toBool())
        fail(QStringLiteral("the preset's settings are not the ones this benchmark repeats with ffmpeg: %1")
                 .arg(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(s)).toJson(QJsonDocument::Compact))));

    // What our exporter reads of the source: its frame rate (kept, as the preset names none) and length.
    Error error;
    const std::shared_ptr<Movie> movie = Movie::movieWithFile(clipPath, &error);
    if (!movie)
        fail(QStringLiteral("cannot open %1: %2").arg(clipPath, error.message));
    const QJsonObject video = probe(clipPath, QStringLiteral("stream=avg_frame_rate,width,height:format=duration"))
                                  .value("streams").toArray().first().toObject();
    const double fps = frameRate(video.value("avg_frame_rate").toString());
    if (fps <= 0)
        fail(QStringLiteral("%1 has no frame rate").arg(clipPath));
    const quint64 headerRoom = headerRoomFor(*movie, fps, 48000, 4000000 + 160000);

    const QString ourOutput = work.filePath(QStringLiteral("ours.m4v"));
    const QString ffmpegOutput = work.filePath(QStringLiteral("ffmpeg.m4v"));
    QStringList arguments = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-i"), clipPath, QStringLiteral("-map"), QStringLiteral("0:v:0"),
        QStringLiteral("-map"), QStringLiteral("0:a:0"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-profile:v"), QStringLiteral("high"),
        QStringLiteral("-level:v"), QStringLiteral("4.0"), QStringLiteral("-b:v"), QStringLiteral("4000000"),
        QStringLiteral("-s"), QStringLiteral("1280x720"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
        QStringLiteral("-sws_flags"), QStringLiteral("bicubic"),
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("160000"),
        QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-ac"), QStringLiteral("2"),
        QStringLiteral("-f"), QStringLiteral("ipod")};
    if (headerRoom > 0)
        arguments << QStringLiteral("-moov_size") << QString::number(headerRoom);
    else
        arguments << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    arguments << ffmpegOutput;

    std::printf("clip: %s, %dx%d, %.1f s at %g fps\n", qPrintable(QFileInfo(clipPath).fileName()),
                video.value("width").toInt(), video.value("height").toInt(), movie->duration().seconds(), fps);
    std::printf("ours: the export helper's exporter, component 'M4V ' by 'appl', settings of %s.xml: %s\n",
                qPrintable(kPresetResource),
                QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson(QJsonDocument::Compact).constData());
    std::printf("ffmpeg: %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
    std::printf("runs per side: %d, interleaved; each timed until its output is synced\n", runs);
    std::fflush(stdout);

    std::vector<double> ours, theirs, ourCpu, theirCpu, paired;
    for (int run = 0; run < runs; ++run) {
        auto doOurs = [&] {
            const Times t = runOurs(clipPath, ourOutput, attributes);
            ours.push_back(t.totalMs);
            ourCpu.push_back(t.selfCpuMs);
        };
        auto doTheirs = [&] {
            const Times t = timeProgram(executable, arguments, ffmpegOutput);
            theirs.push_back(t.totalMs);
            theirCpu.push_back(t.childCpuMs);
        };
        interleaved(run, doOurs, doTheirs);
        if (run == 0)
            checkSameWork(ourOutput, ffmpegOutput);
        paired.push_back(ours.back() / theirs.back());
        std::printf("run %d: ours %.1f ms (CPU %.1f ms), ffmpeg %.1f ms (CPU %.1f ms)\n", run + 1, ours.back(),
                    ourCpu.back(), theirs.back(), theirCpu.back());
        std::fflush(stdout);
    }

    const double oursMs = median(ours);
    const double theirsMs = median(theirs);
    const double ratio = oursMs / theirsMs;
    std::printf("our export, synced:   median %9.1f ms   (runs: %s)\n", oursMs, qPrintable(list(ours)));
    std::printf("ffmpeg, synced:       median %9.1f ms   (runs: %s)\n", theirsMs, qPrintable(list(theirs)));
    std::printf("CPU: ours %.1f ms, ffmpeg %.1f ms (medians); wall-clock parallelism: ours %.2f, ffmpeg %.2f\n",
                median(ourCpu), median(theirCpu), median(ourCpu) / oursMs, median(theirCpu) / theirsMs);
    const auto [fastest, slowest] = std::minmax_element(theirs.begin(), theirs.end());
    // The machine is shared: the ratio of each run's pair, taken side by side, moves less with the
    // neighbours than either side's times do.
    std::printf("noise: ffmpeg's runs spread %.1f %% (fastest to slowest); ours / ffmpeg run by run: median %.3f (%s)\n",
                (*slowest - *fastest) / theirsMs * 100.0, median(paired), qPrintable(list(paired, 3)));
    std::printf("ours / ffmpeg: %.3f (goal <= %.2f, within 10 %%)\n", ratio, kGoalRatio);
    QFile::remove(ourOutput);
    QFile::remove(ffmpegOutput);
    if (ratio > kGoalRatio) {
        std::printf("GOAL MISSED: our export of a 720p minute takes more than 10 %% longer than ffmpeg's\n");
        return 1;
    }
    return 0;
}
