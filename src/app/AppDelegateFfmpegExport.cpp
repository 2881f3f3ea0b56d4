// The controller's ffmpeg road: a task whose preset is an ffmpeg template runs ffmpeg as a child process
// with the template turned into an argument list; the child's error output gives the task its progress
// and becomes the export's log file; at the end an MP4 result gets its subtitle tracks, chapters, tags
// and artwork from our MP4 editor, off the main thread, and the export ends in exportMovieDone().
#include "app/AppDelegate.h"

#include "app/FfmpegArguments.h"
#include "export/FfmpegTemplateLength.h"
#include "export/Mp4PostProcessor.h"
#include "model/ExportTask.h"
#include "model/Language.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "model/TrackObject.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/movie/Movie.h"
#include "platform/process/Task.h"
#include "services/render/RenderSubtitlesOperation.h"
#include "toolkit/FourCharCode.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"
#include "toolkit/movie/MovieExtras.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

namespace {

const QString kFileNotFoundMessage = QStringLiteral("The exported file could not be found?");
constexpr int kWatchdogInterval = 500;
constexpr int kKillAfterStopMs = 5000;
constexpr int kImageRunTimeoutMs = 60000;

// Runs a short ffmpeg to its end (for the images beside an export); its outcome is not looked at. A run
// past the time limit is ended with the task.
void runFfmpegQuietly(const QString& executable, const QStringList& arguments, const QProcessEnvironment& env)
{
    Task task;
    task.setLaunchPath(executable);
    task.setArguments(arguments);
    task.setEnvironment(env);
    if (task.launch())
        task.waitUntilExit(kImageRunTimeoutMs);
}

// Lets go of a finished or failed ffmpeg runner. It may be reporting right now (its end comes back
// here from inside its report), so it is deleted later, and tells the controller nothing more.
void releaseFfmpegRunner(std::unique_ptr<ProcessRunner>& runner)
{
    if (!runner)
        return;
    runner->setController(nullptr);
    runner.release()->deleteLater();
}

// Keeps ffmpeg's output of one export as its log file. The logs name the user's movies and folders and
// hold whole command lines, so they are private, like the store: the folder 0700 (tightened when an
// earlier run left it open) and the file 0600. A log that cannot be written is only missed.
void writeFfmpegLogFile(const QDateTime& logDate, const QString& log)
{
    const QString folder = Log::logFolder();
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return; // not a folder of ours: nothing is written into it
    if ((st.st_mode & 0077) != 0)
        ::chmod(encoded.constData(), st.st_mode & 0700);
    QSaveFile file(QDir(folder).filePath(Log::logFileNameForTime(logDate)));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(log.toUtf8());
    file.commit();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The program and its environment

QString AppDelegate::ffmpegExecutablePath() const
{
    if (!m_ffmpegExecutableOverride.isEmpty())
        return m_ffmpegExecutableOverride;
    const QString bundled = bundle::pathForResource(QStringLiteral("ffmpeg"));
    if (!bundled.isEmpty() && QFileInfo(bundled).isExecutable() && QFileInfo(bundled).isFile())
        return bundled;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QProcessEnvironment AppDelegate::ffmpegEnvironment() const
{
    // Only what ffmpeg needs: our presets folder for "-vpre" (no HOME, so presets come from nowhere
    // else we did not ship), the search path, and a fixed locale so its numbers read the same everywhere.
    QProcessEnvironment env;
    const QString presets = bundle::pathForResource(QStringLiteral("Presets_ffmpeg"));
    if (!presets.isEmpty())
        env.insert(QStringLiteral("FFMPEG_DATADIR"), presets);
    const QString path = qEnvironmentVariable("PATH");
    env.insert(QStringLiteral("PATH"), path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : path);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

// ---------------------------------------------------------------------------------------------------
// Preparation and launch

void AppDelegate::exportMovieUsingFFMPEG(ExportJob job)
{
    ExportTask* task = taskForURI(job.exportTaskObjectURI);
    if (!task) {
        qWarning("exportMovieUsingFFMPEG: the export task is gone");
        return;
    }
    auto failNow = [&](const QString& reason) {
        job.didSucceed = false;
        job.errorDescription = reason;
        m_ffmpeg.taskURI = job.exportTaskObjectURI;
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(0, this, [self, job] {
            if (self)
                self->exportMovieDone(job);
        });
    };
    MediaItem* item = MediaItem::forTask(task);
    if (!item)
        return failNow(Localizable::tr("The movie of this export is no longer in the list."));
    const QString executable = ffmpegExecutablePath();
    if (executable.isEmpty())
        return failNow(Localizable::tr("ffmpeg was not found. Install the ffmpeg package and try again."));

    const FfmpegTemplate argumentTemplate(job.ffmpegArguments);
    QList<FfmpegSourceTrack> tracks;
    QList<TrackObject*> rows = item->tracks();
    std::stable_sort(rows.begin(), rows.end(), [](TrackObject* a, TrackObject* b) { return a->trackIndex() < b->trackIndex(); });
    for (TrackObject* row : rows) {
        qInfo("Track id %lld, type %s", row->trackIndex(), qUtf8Printable(row->mediaType()));
        FfmpegSourceTrack t;
        t.trackIndex = row->trackIndex();
        t.mediaType = row->mediaType();
        t.enabled = row->isEnabled();
        if (Language* language = m_store->fetchLanguageWithTwoCharCode(row->languageTwoCharCode()))
            t.languageCode = language->threeCharCode();
        tracks << t;
    }

    const Result<QString> scratchPath = scratchFolder();
    if (!scratchPath.ok())
        return failNow(scratchPath.error().message);
    const QString scratch = scratchPath.value();
    const QString outputPath = QDir(scratch).filePath(QFileInfo(job.outfilePath).fileName());
    const QString burnInMoviePath = QDir(scratch).filePath(item->uuid() + QStringLiteral(".mov"));

    // Subtitles to burn in are drawn first; the renderer's end comes back here for the second pass.
    if (!task->subtitleTracksData().isEmpty() && !task->useSoftSubtitles && !item->subtitles().isEmpty()) {
        SubtitleObject* chosen = item->enabledSubtitle();
        if (!chosen)
            chosen = item->subtitles().first();
        task->markAsRenderingSubtitles();
        QFile::remove(burnInMoviePath);
        m_ffmpeg = FfmpegRun{};
        m_ffmpeg.taskURI = job.exportTaskObjectURI;
        m_ffmpeg.burnInMoviePath = burnInMoviePath;
        if (!m_subtitleMovieRenderer) {
            finishedRenderingSubtitleMovie(job, Error(kTavloraErrorDomain, 5, Localizable::tr("Subtitles cannot be burned in here.")));
            return;
        }
        SubtitleMovieRequest request;
        request.exportTaskURI = job.exportTaskObjectURI;
        request.subtitles = item->subtitleTrackPayload(chosen);
        request.sourceMovie = item->movie();
        request.sourcePath = job.infilePath;
        request.subtitleMoviePath = burnInMoviePath;
        QPointer<AppDelegate> self(this);
        m_subtitleMovieRenderer(request, [self, job](const Error& error) {
            if (self)
                self->finishedRenderingSubtitleMovie(job, error);
        });
        return;
    }

    const std::shared_ptr<Movie> movie = item->movie();
    const double sourceFps = movie ? double(fps(*movie)) : 0.0;
    FfmpegArgumentInput input;
    input.argumentTemplate = argumentTemplate;
    input.executablePath = executable;
    input.infilePath = job.infilePath;
    input.outputPath = outputPath;
    input.naturalWidth = int(job.movieNaturalWidth);
    input.naturalHeight = int(job.movieNaturalHeight);
    input.tracks = tracks;
    input.sourceFps = sourceFps;
    if (QFileInfo::exists(burnInMoviePath) && !task->useSoftSubtitles)
        input.burnInMoviePath = burnInMoviePath;
    quint64 addedSamples = 2 * quint64(item->chapters().size());
    for (SubtitleObject* s : item->subtitles())
        addedSamples += 2 * quint64(s->subtitlesArray().size());
    int sampleRate = 0;
    if (movie)
        for (const MovieTrack& t : movie->tracks())
            if (t.mediaType == kMediaTypeSound)
                sampleRate = std::max(sampleRate, t.sampleRate);
    // The length the result must have: the source's, or what the template's start and duration leave of
    // it; the sound alone is held to the source's sound.
    const double sourceSeconds = item->durationInSeconds();
    ExpectedExportLength expected;
    expected.seconds = ffmpegExpectedOutputSeconds(argumentTemplate, sourceSeconds);
    if (const std::optional<double> sound = movie ? soundSeconds(*movie) : std::nullopt)
        expected.soundSeconds = ffmpegExpectedOutputSeconds(argumentTemplate, std::min(*sound, sourceSeconds));
    if (const std::optional<double> picture = movie ? pictureSeconds(*movie) : std::nullopt)
        expected.pictureSeconds = ffmpegExpectedOutputSeconds(argumentTemplate, std::min(*picture, sourceSeconds));
    // The result's size, for whether header room is worth its cost: the source's bytes per second.
    const qint64 sourceBytes = QFileInfo(job.infilePath).size();
    const quint64 expectedBytes = expected.seconds && sourceSeconds > 0 && sourceBytes > 0
                                      ? quint64(double(sourceBytes) * std::min(1.0, *expected.seconds / sourceSeconds))
                                      : 0;
    input.headerRoom =
        ffmpegHeaderRoomToReserve(argumentTemplate, expected.seconds, sourceFps, sampleRate, addedSamples, expectedBytes);
    const FfmpegArguments arguments = ffmpegArgumentsForExport(input);

    QFile::remove(outputPath);
    task->setOutfilePath(outputPath);
    job.outfilePath = outputPath;

    m_ffmpeg = FfmpegRun{};
    m_ffmpeg.taskURI = job.exportTaskObjectURI;
    m_ffmpeg.log.reserve(1000);
    m_ffmpeg.job = job;
    m_ffmpeg.outputPath = outputPath;
    m_ffmpeg.burnInMoviePath = input.burnInMoviePath.isEmpty() ? QString() : burnInMoviePath;
    m_ffmpeg.expected = expected;
    // A template whose own filters make the length unknown is still bounded by the source's: nothing it
    // may do (a slow motion, a pad) comes near four times the source.
    if (expected.seconds)
        m_ffmpeg.runawaySeconds = exportRunawaySeconds(*expected.seconds);
    else if (sourceSeconds > 0)
        m_ffmpeg.runawaySeconds = exportRunawaySeconds(4 * sourceSeconds);
    // The scratch folder as the working folder: whatever a template writes beside its output (a
    // two-pass log) goes where the next launch clears it.
    m_ffmpeg.runner = std::make_unique<ProcessRunner>(this, arguments.arguments, scratch, ffmpegEnvironment());
    m_ffmpeg.runner->setOutputEncoding(ProcessRunner::OutputEncoding::Ascii);
    Error error;
    if (!m_ffmpeg.runner->startProcess(&error)) {
        qWarning("Caught %s: %s", "launch", qUtf8Printable(error.message));
        processLaunchException(error.message);
        return;
    }
    qInfo("FFMPEG launched: %s", qUtf8Printable(shellQuotedCommandLine(arguments.arguments)));
    m_ffmpeg.sinceOutput.start();
    connect(&m_ffmpegWatchdog, &QTimer::timeout, this, &AppDelegate::checkRunningFfmpeg, Qt::UniqueConnection);
    m_ffmpegWatchdog.start(kWatchdogInterval);
}

void AppDelegate::renderSubtitleMovie(const SubtitleMovieRequest& request, std::function<void(const Error&)> done)
{
    m_subtitleRender = startSubtitleRender(request, std::move(done));
}

std::shared_ptr<RenderSubtitlesOperation> AppDelegate::startSubtitleRender(const SubtitleMovieRequest& request,
                                                                           std::function<void(const Error&)> done)
{
    const std::shared_ptr<Movie>& movie = request.sourceMovie;
    if (!movie) {
        QTimer::singleShot(0, this, [done] {
            done(Error(kTavloraErrorDomain, RenderSubtitlesErrorNoPicture,
                       Localizable::tr("The movie is not open, so its picture size and length are unknown.")));
        });
        return nullptr;
    }
    // The settings as they are now: a change made while the export waits in the queue still counts.
    return RenderSubtitlesOperation::start(
        renderSubtitlesRequest(*movie, request.subtitles.subtitles, request.subtitles.timeOffset.value_or(0.0),
                               request.subtitleMoviePath),
        SubtitleAppearance::fromDefaults(UserDefaults::standardUserDefaults()), this,
        [done](const RenderSubtitlesResult& result) { done(result.error); }, *m_subtitleRenderQueue);
}

void AppDelegate::finishedRenderingSubtitleMovie(ExportJob job, const Error& error)
{
    ExportTask* task = taskForURI(job.exportTaskObjectURI);
    if (!task || task->isAbortRequested() || !error.isNull()) {
        // Without the drawn subtitles the export would succeed without them: it fails instead.
        if (!error.isNull()) {
            job.didSucceed = false;
            job.errorDescription = Localizable::tr("The subtitles to burn in could not be drawn: %1").arg(error.message);
        }
        endFfmpegExport(std::move(job));
        return;
    }
    task->setSubtitleTracksData(QByteArray());
    exportMovieUsingFFMPEG(std::move(job));
}

void AppDelegate::processLaunchException(const QString& reason)
{
    // The movie drawn for burning in was made for this export only.
    if (!m_ffmpeg.burnInMoviePath.isEmpty())
        QFile::remove(m_ffmpeg.burnInMoviePath);
    qWarning("\rcaught %s while executing command\r", qUtf8Printable(reason));
    ExportJob job = m_ffmpeg.job;
    if (taskForURI(m_ffmpeg.taskURI)) {
        job.exportTaskObjectURI = m_ffmpeg.taskURI;
        job.didSucceed = false;
        job.errorDescription = QStringLiteral("caught %1 while executing command").arg(reason);
        job.outfilePath.clear();
        exportMovieDone(job);
    }
    m_ffmpeg.taskURI = QUrl();
    releaseFfmpegRunner(m_ffmpeg.runner);
}

// ---------------------------------------------------------------------------------------------------
// While it runs

void AppDelegate::processStarted()
{
    if (ExportTask* task = taskForURI(m_ffmpeg.taskURI)) {
        task->markAsStarted();
        updateDockIcon(m_ffmpeg.taskURI);
    }
}

QString AppDelegate::progressStatusText(double fraction, int fps, std::optional<double> remainingSeconds)
{
    const int percent = int(fraction * 100.0); // the integer part: 0.995 shows 99
    const QString remaining = remainingSeconds ? durationStringWithFractions(*remainingSeconds) : Localizable::tr("unknown");
    return Localizable::tr("Completed: %1%, Speed: %2 fps, Remaining: %3.").arg(percent).arg(fps).arg(remaining);
}

void AppDelegate::appendError(const QString& text)
{
    m_ffmpeg.sinceOutput.restart();
    m_ffmpeg.log += text;
    ExportTask* task = taskForURI(m_ffmpeg.taskURI);
    if (!task)
        return;
    if (const std::optional<FfmpegStatus> status = m_ffmpeg.progress.feed(text)) {
        MediaItem* item = MediaItem::forTask(task);
        const double duration = item ? item->durationInSeconds() : 0.0;
        const FfmpegProgress p = ffmpegProgress(*status, duration, task->secondsSinceStart());
        task->setPercentDone(p.fraction);
        task->inIndeterminateMode = false;
        task->setStatusMessage(progressStatusText(p.fraction, p.fps, p.remainingSeconds));
        updateDockIcon(m_ffmpeg.taskURI);
        // A template that never ends (a pad or loop without end) would write until the disk is full.
        if (m_ffmpeg.runawaySeconds && status->timeSeconds && *status->timeSeconds > *m_ffmpeg.runawaySeconds
            && !m_ffmpeg.ranAway) {
            qWarning("ffmpeg wrote %.1f seconds, well past the length asked for; stopping it", *status->timeSeconds);
            m_ffmpeg.ranAway = true;
            stopTask();
        }
    }
    if (task->isAbortRequested())
        stopTask();
}

void AppDelegate::stopTask()
{
    if (!m_ffmpeg.runner || !m_ffmpeg.runner->isRunning())
        return;
    if (!m_ffmpeg.sinceStop.isValid())
        m_ffmpeg.sinceStop.start();
    m_ffmpeg.runner->stopProcess();
}

void AppDelegate::checkRunningFfmpeg()
{
    if (!m_ffmpeg.runner || !m_ffmpeg.runner->isRunning()) {
        m_ffmpegWatchdog.stop();
        return;
    }
    // ffmpeg reports often while it works; the task's abort and a silent ffmpeg are seen here too.
    ExportTask* task = taskForURI(m_ffmpeg.taskURI);
    if (!task || task->isAbortRequested())
        stopTask();
    // Quiet is not stuck while the output still grows (a template may turn ffmpeg's reports off).
    const qint64 written = QFileInfo(m_ffmpeg.outputPath).size();
    if (written != m_ffmpeg.outputSize) {
        m_ffmpeg.outputSize = written;
        m_ffmpeg.sinceOutput.restart();
    }
    if (!m_ffmpeg.sinceStop.isValid() && m_ffmpeg.sinceOutput.hasExpired(m_ffmpegStallTimeout)) {
        qWarning("ffmpeg said and wrote nothing for %d seconds; stopping it", m_ffmpegStallTimeout / 1000);
        m_ffmpeg.stalled = true;
        stopTask();
    }
    if (m_ffmpeg.sinceStop.isValid() && m_ffmpeg.sinceStop.hasExpired(kKillAfterStopMs))
        m_ffmpeg.runner->killProcess();
}

// ---------------------------------------------------------------------------------------------------
// The end

void AppDelegate::processFinished(int status)
{
    m_ffmpegWatchdog.stop();
    ExportTask* task = taskForURI(m_ffmpeg.taskURI);
    const bool aborted = task && task->isAbortRequested();
    ExportJob job = m_ffmpeg.job;
    job.exportTaskObjectURI = m_ffmpeg.taskURI;
    job.logDate = QDateTime::currentDateTime();
    // The output is named even on failure, so that an aborted or failed export leaves no partial file.
    job.outfilePath = m_ffmpeg.outputPath;

    writeFfmpegLogFile(job.logDate, m_ffmpeg.log);
    const bool killed = m_ffmpeg.runner && m_ffmpeg.runner->terminationReason() == ProcessRunner::TerminationReason::UncaughtSignal;
    if (killed)
        status = status ? status : 1;
    qInfo("FFMPEG finished. Result code: %i", status);

    if (status != 0) {
        job.didSucceed = false;
        QStringList lines = componentsSeparatedByLineSeparators(m_ffmpeg.log);
        lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
        if (m_ffmpeg.stalled)
            job.errorDescription = Localizable::tr("ffmpeg made no progress for %1 seconds and was stopped.").arg(m_ffmpegStallTimeout / 1000);
        else if (m_ffmpeg.ranAway)
            job.errorDescription = Localizable::tr("The export ran well past the length asked for and was stopped.");
        else if (!lines.isEmpty())
            job.errorDescription = lines.last().trimmed();
    }
    releaseFfmpegRunner(m_ffmpeg.runner);

    if (!aborted && task && status == 0) {
        task->markAsPostprocessing();
        job.outfilePath = task->outfilePath();
        const QString writeError = ffmpegWriteErrorLine(m_ffmpeg.log);
        if (!QFileInfo(job.outfilePath).isFile()) {
            job.didSucceed = false;
            job.errorDescription = localized(kFileNotFoundMessage.toUtf8().constData());
        } else if (!writeError.isEmpty()) {
            // ffmpeg ends with success after some failed writes, its output cut short.
            job.didSucceed = false;
            job.errorDescription = Localizable::tr("ffmpeg could not write the whole file: %1").arg(writeError);
        } else {
            job.didSucceed = true;
            finishFfmpegExport(job, task);
            return;
        }
    }
    endFfmpegExport(job);
}

void AppDelegate::finishFfmpegExport(ExportJob job, ExportTask* task)
{
    // Everything the work off the main thread needs is read here, from the job and the store.
    MediaItem* item = MediaItem::forTask(task);
    // On this road a payload that cannot be read is only left out: the movie is already made.
    JobMp4PostProcessing fromJob = mp4PostProcessingForJob(job);
    if (fromJob.unreadableChapters)
        qWarning("The export's chapters cannot be read: %s", qUtf8Printable(fromJob.unreadableChapters->message));
    if (fromJob.unreadableTags)
        qWarning("The export's tags cannot be read: %s", qUtf8Printable(fromJob.unreadableTags->message));
    Mp4PostProcessing processing = std::move(fromJob.processing);
    // ffmpeg copies the source's text tracks along; ours replace them.
    processing.removeTextTracks = true;
    processing.iTunesFriendlyTrackGroups = true;
    if (task->useSoftSubtitles && item)
        for (SubtitleObject* s : item->subtitles()) // all of them, enabled or not
            processing.subtitleTracks << item->subtitleTrackPayload(s);
    // The preset as it is now: a change made while ffmpeg ran still counts.
    const store::ManagedObject* preset = item ? item->preset() : nullptr;
    processing.optimizeForWeb = preset && preset->boolValue("optimizeForWeb");

    const QString out = job.outfilePath;
    const bool postProcess = QFileInfo(out).suffix().toLower() != QLatin1String("mov");
    const double duration = item ? item->durationInSeconds() : 0.0;
    double poster = std::max(0.0, double(job.posterFrameTimeInSeconds));
    if (duration > 0 && poster >= duration)
        poster = 0; // a poster time past the end (the default 10 seconds of a short clip) shows the start
    const bool jpeg = job.createImageFile;
    const bool png = job.publishPodcast;
    const QString executable = ffmpegExecutablePath();
    const QProcessEnvironment env = ffmpegEnvironment();
    const ExpectedExportLength expected = m_ffmpeg.expected;

    auto inFlight = m_ffmpegFinishesInFlight;
    ++*inFlight;
    QPointer<AppDelegate> self(this);
    // Nothing of the controller is touched here: a quit may have ended it before this work ends.
    dispatchAsync([self, job, processing, out, postProcess, poster, jpeg, png, executable, env, expected,
                   inFlight]() mutable {
        // Nothing is added to a result that is not whole, and it is not delivered.
        if (const std::optional<Error> notWhole = checkExportedFileIsWhole(out, expected)) {
            qWarning("%s", qUtf8Printable(notWhole->message));
            job.didSucceed = false;
            job.errorDescription = notWhole->message;
        } else {
            if (jpeg)
                runFfmpegQuietly(executable, ffmpegImageArguments(out, poster, FfmpegImage::Poster), env);
            if (png)
                runFfmpegQuietly(executable, ffmpegImageArguments(out, poster, FfmpegImage::PodcastPicture), env);
            // A QuickTime movie is delivered as ffmpeg wrote it.
            const Result<Mp4PostProcessResult> result = postProcess ? postProcessMp4File(out, processing)
                                                                    : Result<Mp4PostProcessResult>(Mp4PostProcessResult::NotMp4);
            if (!result.ok()) {
                job.didSucceed = false;
                job.errorDescription = result.error().localizedDescription();
            } else if (result.value() == Mp4PostProcessResult::NotMp4) {
                qInfo("Could not open MP4 file for postprocessing");
            }
        }
        --*inFlight; // the controller waits for this work (for a while), not for what it posts
        runOnMain([self, job] {
            if (!self)
                return;
            if (ExportTask* t = self->taskForURI(job.exportTaskObjectURI)) {
                t->inIndeterminateMode = false;
                t->doAnimate = false;
            }
            self->endFfmpegExport(job);
        });
    });
}

void AppDelegate::endFfmpegExport(ExportJob job)
{
    // The movie drawn for burning in was made for this export only.
    if (!m_ffmpeg.burnInMoviePath.isEmpty() && job.exportTaskObjectURI == m_ffmpeg.taskURI)
        QFile::remove(m_ffmpeg.burnInMoviePath);
    exportMovieDone(std::move(job));
}

} // namespace tavlora
