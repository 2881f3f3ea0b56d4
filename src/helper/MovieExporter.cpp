#include "helper/MovieExporter.h"

#include "export/ExportJob.h"
#include "export/ExportedFileCheck.h"
#include "export/Mp4PostProcessor.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/encoder/ESTurbo264.h"
#include "platform/movie/ExportSettings.h"
#include "platform/movie/MovieExport.h"
#include "platform/power/SleepInhibitor.h"
#include "services/render/RenderSubtitlesOperation.h"
#include "toolkit/movie/MovieExtras.h"
#include "toolkit/movie/MovieSubtitleTrack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <cmath>

namespace tavlora {

namespace {

const QString kOverlayFileName = QStringLiteral("subtitles.mov");

// The output must be a plain name directly in the scratch folder: the job comes from another process,
// and a path from a title must not lead the writer, or the clean-up after a failure, anywhere else.
bool isInsideScratchFolder(const QString& outfile, const QString& scratchDir)
{
    const QFileInfo out(outfile);
    const QString name = out.fileName();
    if (outfile.isEmpty() || !out.isAbsolute() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString folder = QFileInfo(out.absolutePath()).canonicalFilePath();
    return !folder.isEmpty() && folder == QFileInfo(scratchDir).canonicalFilePath() && !out.isSymLink();
}

bool saveImage(const QImage& image, const QString& path, const char* format, int quality)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The picture at the poster time; a time past the end (the usual ten seconds of a short clip) falls back
// to the first picture. Null for a movie without a picture.
QImage posterFrame(const Movie& movie, float seconds)
{
    const QSizeF natural = movie.naturalSize();
    if (natural.isEmpty())
        return {};
    const qint32 scale = movie.timeScale() > 0 ? movie.timeScale() : 600;
    const MovieTime at = MovieTime::fromSecondsTruncated(seconds, scale);
    Result<QImage> image = movie.frameImage(at, natural.toSize());
    if (!image.ok() && at.value != 0)
        image = movie.frameImage(MovieTime{0, scale}, natural.toSize());
    return image.ok() ? image.value() : QImage();
}

// A payload that the job may leave out: empty data leaves `out` as it is.
template <typename T>
bool decodeOptional(const QByteArray& data, Result<T> (*decode)(const QByteArray&), T& out, QString* why)
{
    if (data.isEmpty())
        return true;
    Result<T> decoded = decode(data);
    if (!decoded.ok()) {
        *why = decoded.error().localizedDescription();
        return false;
    }
    out = std::move(decoded.value());
    return true;
}

// Reports of a write to the application, no more often than the interval; the start and the end always go.
class ProgressReporter {
public:
    ProgressReporter(ExportHelperApp& helper, QVariantMap attributes, bool relay, std::chrono::milliseconds interval)
        : m_helper(helper), m_attributes(std::move(attributes)), m_relay(relay), m_throttle(interval)
    {
        m_operation = m_attributes.value(kMovieFlattenAttribute).toBool() ? QStringLiteral("Flattening")
                                                                         : QStringLiteral("Exporting");
    }

    bool report(int phase, double percent)
    {
        const ExportProgress p{m_operation, phase, percent, m_attributes};
        return m_relay ? m_helper.movieShouldContinueOperation(p) : m_helper.reportProgress(p);
    }
    MovieWriteProgress writeProgress()
    {
        return [this](double percent) {
            const auto now = m_helper.now();
            if (m_throttle.tooSoon(now))
                return true;
            m_throttle.letThrough(now);
            return report(kExportPhaseProgress, percent);
        };
    }

private:
    ExportHelperApp& m_helper;
    QVariantMap m_attributes;
    bool m_relay;
    ProgressThrottle m_throttle; // the progress only: the start and the end always go
    QString m_operation;
};

// One write of the movie with reports: the start, the progress, and the end when it succeeded.
bool writeWithReports(ProgressReporter& reporter, const std::function<bool(const MovieWriteProgress&)>& write)
{
    if (!reporter.report(kExportPhaseBegin, 0.0))
        return false;
    if (!write(reporter.writeProgress()))
        return false;
    reporter.report(kExportPhaseEnd, 1.0);
    return true;
}

} // namespace

MovieExporter::MovieExporter(QString scratchDir, std::function<SubtitleAppearance()> appearance)
    : m_scratchDir(std::move(scratchDir)), m_appearance(std::move(appearance))
{
    if (!m_appearance)
        m_appearance = [] { return SubtitleAppearance::fromDefaults(UserDefaults::standardUserDefaults()); };
}

bool MovieExporter::renderSubtitleTrackForMovie(Movie& movie, const SubtitleTrackPayload* track,
                                                const QString& overlayPath)
{
    if (movie.naturalSize().isEmpty())
        return false; // nothing to draw on
    QFile::remove(overlayPath);
    RenderSubtitlesOperation drawing(renderSubtitlesRequest(movie, track ? track->subtitles : QList<SubtitleItem>(),
                                                            track ? track->timeOffset.value_or(0.0) : 0.0, overlayPath),
                                     m_appearance());
    if (const RenderSubtitlesResult drawn = drawing.main(); !drawn.error.isNull()) {
        qWarning("QTMovie Could not initToWritableFile: %s", qUtf8Printable(overlayPath));
        qWarning("Error: %s", qUtf8Printable(drawn.error.localizedDescription()));
        return false;
    }
    Error error;
    if (!movie.addOverlayTrack(overlayPath, &error)) {
        qWarning("The subtitle overlay could not be laid over the picture: %s", qUtf8Printable(error.localizedDescription()));
        return false;
    }
    return true;
}

ExportOutcome MovieExporter::exportMovie(const ExportJob& job, ExportHelperApp& helper)
{
    ExportOutcome outcome;
    auto fail = [&outcome](const QString& why) {
        outcome.didSucceed = false;
        outcome.errorDescription = why;
        return outcome;
    };

    // The job's payloads; one that cannot be read ends the export before anything is written.
    const Result<QVariantMap> settings = decodePayloadDictionary(job.exporterSettingsAsData);
    if (!settings.ok())
        return fail(settings.error().localizedDescription());
    QVariantMap turboSettings;
    QList<SubtitleTrackPayload> subtitleTracks;
    QString unreadable;
    if (!decodeOptional(job.exporterSettingsTurboAsData, decodePayloadDictionary, turboSettings, &unreadable))
        return fail(unreadable);
    JobMp4PostProcessing fromJob = mp4PostProcessingForJob(job);
    if (fromJob.unreadableTags)
        return fail(fromJob.unreadableTags->localizedDescription());
    if (fromJob.unreadableChapters)
        return fail(fromJob.unreadableChapters->localizedDescription());
    if (!decodeOptional(job.subtitleTracksData, decodeSubtitleTracks, subtitleTracks, &unreadable))
        return fail(unreadable);
    const bool flatten = settings->value(kMovieFlattenAttribute).toBool();
    const bool soft = job.useSoftSubtitles;

    // Made again if it was removed since the helper started, and private like then: the application
    // refuses a scratch folder that others can read, and would not start again.
    if (const Result<QString> scratch = bundle::ensurePrivateDir(m_scratchDir); !scratch.ok())
        return fail(scratch.error().localizedDescription());
    if (!isInsideScratchFolder(job.outfilePath, m_scratchDir))
        return fail(QStringLiteral("The output %1 is not in the scratch folder %2.").arg(job.outfilePath, m_scratchDir));
    const QString outfile = job.outfilePath;
    const QString overlayPath = QDir(m_scratchDir).filePath(kOverlayFileName);
    struct OverlayCleanup {
        QString path;
        ~OverlayCleanup() { QFile::remove(path); }
    } overlayCleanup{overlayPath};

    Error error;
    std::shared_ptr<Movie> movie = Movie::movieWithFile(job.infilePath, &error);
    if (!movie)
        return fail(QStringLiteral("The movie could not be opened: %1").arg(error.localizedDescription()));
    movie->setEditable(true);
    // The length the result must have, read before anything changes: a source cut short while it is read
    // ends the write early and cleanly, and only this tells.
    ExpectedExportLength expected;
    if (const double seconds = movie->duration().seconds(); seconds > 0)
        expected.seconds = seconds;
    expected.pictureSeconds = pictureSeconds(*movie);
    expected.soundSeconds = soundSeconds(*movie);
    removeSubtitleTracks(*movie);
    removePerianSubtitleTracksForFullyLoadedMovie(*movie);

    // Subtitles before the write. Only the first track is used on these roads, except that an MP4 file
    // takes every soft track afterwards.
    const SubtitleTrackPayload* first = subtitleTracks.isEmpty() ? nullptr : &subtitleTracks.first();
    if (soft && flatten) {
        const float height = std::floor(float(movie->naturalSize().height()) * 0.15f);
        if (!addTrackFromArrayOfSubtitleDictionaries(*movie, first ? first->subtitles : QList<SubtitleItem>(), height,
                                                     first ? float(first->timeOffset.value_or(0.0)) : 0.0f,
                                                     first ? first->languageQTCode : std::nullopt, &error))
            outcome.warnings << QStringLiteral("The subtitle track could not be added: %1").arg(error.localizedDescription());
    } else if (!soft && (!flatten || (first && !first->subtitles.isEmpty()))) {
        // A flattened movie keeps its picture as it is and carries the band as a track of its own, so it
        // gets one only when there is something to show.
        renderSubtitleTrackForMovie(*movie, first, overlayPath);
    }

    // The write, with the machine kept awake.
    bool written = false;
    {
        SleepInhibitor awake(QStringLiteral("Tavlora"), QStringLiteral("Exporting %1").arg(QFileInfo(outfile).fileName()));
        ESTurbo264* turbo = ESTurbo264::lookUp();
        if (turbo && turbo->isAvailable() && !flatten) {
            ProgressReporter reporter(helper, turboSettings, true, std::chrono::milliseconds(0));
            Error turboError;
            const QByteArray data = turboSettings.value(kMovieExportSettingsAttribute).toByteArray();
            written = writeWithReports(reporter, [&](const MovieWriteProgress& progress) {
                return turbo->writeMovie(*movie, outfile, data, &turboError, progress);
            });
            if (!written && turboError.code == MovieErrorCancelled)
                return fail(turboError.localizedDescription());
            if (!written)
                qWarning("Elgato turbo failed with error: %s", qUtf8Printable(turboError.localizedDescription()));
        }
        if (!written) {
            ProgressReporter reporter(helper, settings.value(), false, m_progressInterval);
            error = Error();
            written = writeWithReports(reporter, [&](const MovieWriteProgress& progress) {
                return writeMovieToFile(*movie, outfile, settings.value(), &error, progress);
            });
            if (!written)
                return fail(error.isNull() ? QStringLiteral("The export was stopped.") : error.localizedDescription());
        }
    }
    movie.reset();
    // Nothing is added to a result that is not whole, and it is not delivered.
    if (const std::optional<Error> notWhole = checkExportedFileIsWhole(outfile, expected))
        return fail(notWhole->message);

    // An MP4 result gets its soft subtitles, chapters, tags and artwork.
    Mp4PostProcessing post = std::move(fromJob.processing);
    if (soft && !flatten)
        post.subtitleTracks = subtitleTracks;
    const Result<Mp4PostProcessResult> processed = postProcessMp4File(outfile, post);
    if (!processed.ok())
        return fail(processed.error().localizedDescription());
    if (processed.value() == Mp4PostProcessResult::NotMp4 && !post.subtitleTracks.isEmpty())
        outcome.warnings << QStringLiteral("%1 files cannot carry soft subtitles, so the export has none.")
                                .arg(QFileInfo(outfile).suffix().toUpper());

    // The pictures beside it; any that cannot be made are left out.
    if (job.createImageFile || job.publishPodcast) {
        if (const std::shared_ptr<Movie> result = Movie::movieWithFile(outfile)) {
            const QImage poster = posterFrame(*result, job.posterFrameTimeInSeconds);
            if (!poster.isNull() && job.createImageFile)
                saveImage(poster, exportSidePath(outfile, QStringLiteral("jpg")), "jpeg", 90);
            if (!poster.isNull() && job.publishPodcast)
                saveImage(imageByScalingProportionallyToSize(poster, QSizeF(128, 72)),
                          exportSidePath(outfile, QStringLiteral("png")), "png", -1);
        }
    }
    outcome.didSucceed = true;
    return outcome;
}

QImage imageByScalingProportionallyToSize(const QImage& image, QSizeF size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    return image.scaled(fittedFrameSize(image.size(), size), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace tavlora
