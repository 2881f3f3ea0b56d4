// The controller's export queue: the one-second timer that starts one export at a time, the link to the
// export helper, the helper export's progress and end, log entries, and the progress and count shown
// on the desktop's launcher entry.
#include "app/AppDelegate.h"

#include "app/ExportHelperClient.h"
#include "export/ExportPayloads.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/encoder/ESTurbo264.h"
#include "platform/launcher/LauncherEntry.h"
#include "platform/notify/DesktopNotifications.h"
#include "platform/movie/ExportSettings.h"
#include "platform/process/Task.h"
#include "toolkit/FourCharCode.h"
#include "toolkit/NumberStrings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

double steadySeconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(clock.nsecsElapsed()) / 1e9;
}

const QString kCreateImageFileKey = QStringLiteral("createImageFile");
const QString kTurboManufacturer = QStringLiteral("ElGt");
} // namespace

// ---------------------------------------------------------------------------------------------------
// Timer and the one-export rule

void AppDelegate::startExportQueueTimer()
{
    stopExportQueueTimer();
    m_exportQueueTimer.setInterval(kExportQueueInterval);
    connect(&m_exportQueueTimer, &QTimer::timeout, this, &AppDelegate::exportQueueTimerPing, Qt::UniqueConnection);
    m_exportQueueTimer.start();
}

void AppDelegate::stopExportQueueTimer()
{
    m_exportQueueTimer.stop();
}

QList<ExportTask*> AppDelegate::runningTasks()
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return {};
    QList<ExportTask*> running = ExportTask::fetchAllObjectsInContext(context);
    running.removeIf([](ExportTask* t) { return !t->isRunning(); });
    return running;
}

int AppDelegate::runningTaskCount()
{
    return int(runningTasks().size());
}

QList<ExportTask*> AppDelegate::waitingTasks()
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return {};
    QList<ExportTask*> waiting = ExportTask::fetchAllObjectsInContext(context);
    waiting.removeIf([](ExportTask* t) { return !t->isWaiting() || t->dateAdded().isNull(); });
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](ExportTask* a, ExportTask* b) { return a->dateAdded() < b->dateAdded(); });
    return waiting;
}

void AppDelegate::exportQueueTimerPing()
{
    if (!m_store->managedObjectContext() || runningTaskCount() > 0)
        return;
    const QList<ExportTask*> waiting = waitingTasks();
    if (waiting.isEmpty())
        return;
    ExportTask* task = waiting.first();
    const bool createImageFile = UserDefaults::standardUserDefaults().boolForKey(kCreateImageFileKey);

    // Every export, ffmpeg ones too, waits for the helper.
    switch (connectToExportHelperApp()) {
    case HelperLink::Starting:
        return; // the task stays waiting; the next tick asks again
    case HelperLink::Failed: {
        // Said on the task that could not start (its media item stays, to be queued again); the next
        // task gets a freshly started helper.
        const QString message = localized(kHelperLaunchFailedMessage.toUtf8().constData());
        logErrorMessage(message, QDateTime::currentDateTimeUtc(), QString(), QUrl());
        task->markAsFailed(message);
        updateBadgeLabel();
        return;
    }
    case HelperLink::Ready:
        break;
    }

    ExportJob job = exportJobForTask(task, createImageFile);
    task->markAsPreparing();
    scrollToExportTask(task);
    if (job.isFfmpegJob()) {
        exportMovieUsingFFMPEG(std::move(job));
        return;
    }
    ++m_helperExportsInFlight;
    operationQueue().addOperation([this, job = std::move(job)] {
        // The controller waits for this operation before it goes (see the destructor).
        exportMovieUsingHelperApp(job);
        --m_helperExportsInFlight;
    });
}

// ---------------------------------------------------------------------------------------------------
// The helper

AppDelegate::HelperLink AppDelegate::connectToExportHelperApp()
{
    ExportHelperClient& client = *m_helperClient;
    const bool running = m_helperTask && m_helperTask->isRunning();
    if (client.state() == ExportHelperClient::State::Ready && running) {
        m_queueWaitsForHelper = false;
        return HelperLink::Ready;
    }
    if (client.state() == ExportHelperClient::State::Failed) {
        m_queueWaitsForHelper = false;
        qWarning("The export helper did not answer: %s", qUtf8Printable(client.failureReason()));
        client.disconnectFromHelper(client.failureReason());
        killExportHelperApp();
        return HelperLink::Failed;
    }
    if (!running) {
        // A helper that ended (or was never started) is started again; a link to the old one is dropped.
        client.disconnectFromHelper(QStringLiteral("the export helper is not running"));
        Error error;
        if (!launchExportHelperApp(&error)) {
            qWarning("Could not start the export helper: %s", qUtf8Printable(error.message));
            return HelperLink::Failed;
        }
    }
    m_queueWaitsForHelper = true;
    client.connectWithin(m_helperStartTimeout);
    return HelperLink::Starting;
}

void AppDelegate::helperLinkStateChanged()
{
    switch (m_helperClient->state()) {
    case ExportHelperClient::State::Ready:
        qInfo("Connected to the export helper");
        break;
    case ExportHelperClient::State::Failed:
        // A connection made at launch that failed costs no task: the helper is ended and a new one is
        // started when an export needs it. One the queue waits for fails its task on the next tick.
        if (!m_queueWaitsForHelper) {
            qWarning("The export helper did not answer (%s); a new one is started when an export needs it",
                     qUtf8Printable(m_helperClient->failureReason()));
            killExportHelperApp();
        }
        break;
    default:
        break;
    }
}

void AppDelegate::setHelperStallTimeout(int ms)
{
    m_helperClient->setStallTimeout(ms);
}

void AppDelegate::helperExportStalled(const QString& reason)
{
    qWarning("%s", qUtf8Printable(reason));
    // Its export has failed already; the next one gets a new helper from the queue.
    killExportHelperApp();
}

void AppDelegate::helperLinkDied(const QString& reason)
{
    qWarning("The link to the export helper died: %s", qUtf8Printable(reason));
    // A helper that lost its link is of no more use, even if it still runs: the next tick starts a new one.
    if (m_helperTask && m_helperTask->isRunning())
        m_helperTask->terminate();
}

ExportJob AppDelegate::exportJobForTask(ExportTask* task, bool createImageFile)
{
    ExportJob job;
    job.exportTaskObjectURI = task->uriRepresentation();
    job.infilePath = task->infilePath();
    job.outfilePath = task->outfilePath();
    job.artworkData = task->artworkData();
    job.movieNaturalWidth = task->movieNaturalWidth();
    job.movieNaturalHeight = task->movieNaturalHeight();
    job.createImageFile = createImageFile;
    MediaItem* item = MediaItem::forTask(task);
    if (item) {
        if (const Destination* destination = item->destination())
            job.publishPodcast = destination->publishPodcast();
        if (const store::ManagedObject* preset = item->preset())
            job.optimizeForWeb = preset->boolValue("optimizeForWeb");
    }
    job.posterFrameTimeInSeconds = task->posterFrameTimeInSeconds;
    job.addToItunes = task->addToItunes;
    job.useSoftSubtitles = task->useSoftSubtitles;
    job.exporterSettingsAsData = task->exporterSettingsAsData();
    job.exporterSettingsTurboAsData = task->exporterSettingsTurboAsData();
    job.chaptersAsData = task->chaptersAsData();
    job.subtitleTracksData = task->subtitleTracksData();
    job.metadataAsData = task->metadataAsData();
    job.ffmpegArguments = task->ffmpegArguments();
    return job;
}

void AppDelegate::exportMovieUsingHelperApp(ExportJob job)
{
    const QString name = QFileInfo(job.outfilePath).fileName();
    const Result<ExportOutcome> outcome = m_helperClient->exportMovie(job);
    if (outcome.ok()) {
        job.didSucceed = outcome->didSucceed;
        job.errorDescription = outcome->errorDescription;
        job.warnings = outcome->warnings;
    } else if (outcome.error().domain == kTavloraErrorDomain
               && outcome.error().code == ExportHelperClient::kExportStalledError) {
        // Not an exception of the link: the message says what happened, as the ffmpeg road's does.
        qWarning("Tavlora export helper app failed to export %s", qUtf8Printable(name));
        job.didSucceed = false;
        job.errorDescription = outcome.error().message;
    } else {
        qWarning("NSException: %s", qUtf8Printable(outcome.error().message));
        qWarning("Tavlora export helper app failed to export %s", qUtf8Printable(name));
        job.didSucceed = false;
        job.errorDescription =
            QStringLiteral("Caught an exception (%1) while exporting %2").arg(outcome.error().message, name);
    }
    QPointer<AppDelegate> self(this);
    runOnMain([self, job] {
        if (self)
            self->exportMovieDone(job);
    });
}

ExportTask* AppDelegate::taskForURI(const QUrl& uri)
{
    return objectForURI<ExportTask>(uri);
}

// ---------------------------------------------------------------------------------------------------
// Progress

bool AppDelegate::movieShouldContinueOperation(const ExportProgress& progress)
{
    ExportTask* task = taskForURI(progress.attributes.value(kExportTaskObjectURIKey).toUrl());
    if (!task) {
        qWarning("movie:shouldContinueOperation:withPhase:atPercent: anExportTask is nil! Shouldn't be?");
        return false;
    }
    const bool abort = task->isAbortRequested();
    const bool flatten = progress.attributes.value(kMovieFlattenAttribute).toBool();
    const QUrl taskURI = task->uriRepresentation();

    switch (progress.phase) {
    case kExportPhaseBegin: {
        if (MediaItem* item = MediaItem::forTask(task))
            task->setFramesToEncode(item->frames());
        const QVariant manufacturer = progress.attributes.value(kMovieExportManufacturerAttribute);
        if (manufacturer.isValid() && OSTypeString(manufacturer.toLongLong()) == kTurboManufacturer) {
            task->usingTurbo = true;
            task->usingTurboHD = false;
            if (ESTurbo264* turbo = turboFrameworkPresent() ? ESTurbo264::lookUp() : nullptr)
                task->usingTurboHD = turbo->version() >= kESTurbo264FirstVersionWithHDKey && turbo->isHDDeviceAvailable();
        }
        task->markAsStarted();
        updateDockIcon(taskURI);
        break;
    }
    case kExportPhaseProgress: {
        const double p = progress.percent;
        const double elapsed = task->secondsSinceStart();
        task->setPercentDone(p);
        if (flatten) {
            task->setStatusMessage(Localizable::tr("Flattening file..."));
        } else {
            const int speed = elapsed > 0 ? int(double(task->framesToEncode()) * p / elapsed) : 0;
            task->setStatusMessage(progressStatusText(p, speed, task->remainingSecondsAt(p)));
        }
        const double now = steadySeconds();
        if (m_lastProgressReportTime + 1.0 < now) {
            updateDockIcon(taskURI);
            m_lastProgressReportTime = now;
        }
        break;
    }
    case kExportPhaseEnd:
        task->inIndeterminateMode = true;
        task->doAnimate = true;
        task->setPercentDone(1.0);
        task->setStatusMessage(flatten ? Localizable::tr("Flattening completed.") : Localizable::tr("Export completed."));
        stopUpdateDockIcon();
        break;
    default:
        break;
    }
    if (abort) {
        const store::UndoRegistrationPause byTheQueue(m_store->windowWillReturnUndoManager());
        task->setMediaItem(nullptr);
        stopUpdateDockIcon();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The end of an export

void AppDelegate::exportMovieDone(ExportJob job)
{
    // What the end of an export changes (the task's end, its removal, the log) is no step for Undo.
    const store::UndoRegistrationPause byTheQueue(m_store->windowWillReturnUndoManager());
    QUrl taskURI = job.exportTaskObjectURI;
    if (!job.exporterSettingsAsData.isEmpty()) {
        const Result<QVariantMap> settings = decodePayloadDictionary(job.exporterSettingsAsData);
        if (settings.ok() && settings->value(kExportTaskObjectURIKey).toUrl().isValid())
            taskURI = settings->value(kExportTaskObjectURIKey).toUrl();
    }
    ExportTask* task = taskForURI(taskURI);
    MediaItem* item = MediaItem::forTask(task);
    const QUrl itemURI = item ? item->uriRepresentation() : QUrl();
    const QString infile = item ? item->infile() : job.infilePath;
    const QString inName = QFileInfo(infile).fileName();
    const bool succeeded = job.didSucceed.value_or(false);
    const QString& outfile = job.outfilePath;
    // An ffmpeg export's entry carries the time its log file is named after.
    const QDateTime logDate = job.logDate.isValid() ? job.logDate : QDateTime::currentDateTimeUtc();
    qInfo("exportMovieDone: %s", qUtf8Printable(outfile));

    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (task && task->isAbortRequested()) {
        // Asked to stop: the task goes without a log entry; the media item stays.
        if (!outfile.isEmpty())
            QFile::remove(outfile);
        context->deleteObject(task);
        context->processPendingChanges();
        stopUpdateDockIcon();
        return;
    }
    if (!succeeded) {
        const QString message = !job.errorDescription.isEmpty()
                                    ? Localizable::tr("%1 could not be exported. Error: %2").arg(inName, job.errorDescription)
                                    : Localizable::tr("%1 could not be exported for some unknown reason.").arg(inName);
        logErrorMessage(message, logDate, infile, itemURI);
        // The task shows the failure until the queue is cleaned, also when its media item was gone.
        if (task && !task->isComplete())
            task->markAsFailed(message);
        if (!outfile.isEmpty())
            QFile::remove(outfile);
        stopUpdateDockIcon();
        return;
    }

    const double elapsed = task ? task->secondsSinceStart() : 0.0;
    const double speed = task && elapsed > 0 ? double(task->framesToEncode()) / elapsed : 0.0;
    const QString presetName = item && item->preset() ? item->preset()->stringValue("name") : QString();
    // A picture source is delivered too, beside the movie made from it.
    if (item && isPictureSource(infile))
        item->uploadOriginal = true;
    // Named as the file the export made (its extension is the preset's, not the source's); the delivery's
    // entry then names it as delivered.
    const QString madeName = outfile.isEmpty() ? inName : QFileInfo(outfile).fileName();
    logMessage(Localizable::tr("%1 was successfully exported using the %2 preset. Elapsed %3. Avg. speed %4 fps.")
                   .arg(madeName, presetName, hrsMinSecString(elapsed))
                   .arg(speed, 0, 'f', 1),
               logDate, infile, QUrl());
    for (const QString& warning : job.warnings)
        logMessage(Localizable::tr("%1: %2").arg(madeName, warning), logDate, infile, QUrl());
    deliverExportedMovie(job, task, logDate);
    stopUpdateDockIcon();
}

// ---------------------------------------------------------------------------------------------------
// Log entries

void AppDelegate::logMessage(const QString& message, const QDateTime& time, const QString& path,
                             const QUrl& mediaItemURI)
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return;
    // The program's own entries, and the removal of a movie whose delivery ended, are no steps for Undo.
    const store::UndoRegistrationPause byTheProgram(context->undoManager());
    if (auto* entry = context->insertNewObject<Log>(QLatin1String(Log::kEntityName))) {
        entry->setMessage(message);
        entry->setTime(time);
        if (!path.isEmpty())
            entry->setPath(path);
    }
    if (mediaItemURI.isValid())
        removeMediaItem(mediaItemURI, message, false);
}

void AppDelegate::logErrorMessage(const QString& message, const QDateTime& time, const QString& path,
                                  const QUrl& mediaItemURI)
{
    // Each error entry is also one line of the program's own log.
    qWarning("%s", qUtf8Printable(message));
    logMessage(message, time, path, QUrl());
    notify::playSound(notify::kSoundError);
    errorWasLogged();
    if (mediaItemURI.isValid())
        removeMediaItem(mediaItemURI, message, true);
}

void AppDelegate::removeMediaItem(const QUrl& mediaItemURI, const QString& message, bool failed)
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    auto* item = objectForURI<MediaItem>(mediaItemURI);
    if (!item)
        return;
    const store::UndoRegistrationPause byTheQueue(context->undoManager());
    if (ExportTask* task = item->exportTask(); task && !task->isDeleted()) {
        if (failed)
            task->markAsFailed(message);
        else
            task->markAsDone();
    }
    item->setMovie(nullptr);
    context->deleteObject(item);
    context->processPendingChanges();
    updateBadgeLabel(); // a delivery that ends later counts its task as finished only now
}

// ---------------------------------------------------------------------------------------------------
// Launcher entry: progress and count

launcher::LauncherEntry& AppDelegate::launcherEntry()
{
    if (!m_launcherEntry)
        m_launcherEntry = std::make_unique<launcher::LauncherEntry>();
    return *m_launcherEntry;
}

void AppDelegate::updateDockIcon(const QUrl& exportTaskURI)
{
    if (ExportTask* task = taskForURI(exportTaskURI))
        launcherEntry().setProgress(task->percentDone());
}

void AppDelegate::stopUpdateDockIcon()
{
    launcherEntry().setProgress(std::nullopt);
    updateBadgeLabel();
}

void AppDelegate::updateBadgeLabel()
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return;
    const auto finished = context->countForFetchRequest(store::FetchRequest(
        QLatin1String(ExportTask::kEntityName), store::Predicate::withFormat(QStringLiteral("percentDone >= 1.0"))));
    const int count = finished.ok() ? finished.value() : 0;
    launcherEntry().setCount(count > 0 ? std::optional<int>(count) : std::nullopt);
}

// ---------------------------------------------------------------------------------------------------
// Queue actions

void AppDelegate::submitAllToExportQueue()
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return;
    for (MediaItem* item : MediaItem::fetchAllObjectsInContext(context))
        if (!item->isDeleted() && !item->movieIsLoading)
            item->addToExportQueue();
}

void AppDelegate::cleanExportQueue()
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    if (!context)
        return;
    for (ExportTask* task : ExportTask::fetchAllObjectsInContext(context))
        if (task->isComplete())
            context->deleteObject(task);
    context->processPendingChanges();
    updateBadgeLabel();
}

} // namespace tavlora
