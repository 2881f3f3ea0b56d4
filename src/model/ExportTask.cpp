/*
 * Keeps the state of one export-queue entry. The mark methods each set the stored status, progress
 * fraction, completion flag and message together with the object-only animation flags the queue
 * row shows. abort and deleteIfComplete remove the row from its context, and abort also runs a
 * process-wide badge updater. A mutex guards the updater, which starts empty and is installed by
 * setBadgeUpdater. Object-only fields are reset when the object is inserted, fetched or faulted,
 * because the store does not keep them.
 */
#include "model/ExportTask.h"

#include "model/FileRevealer.h"
#include "platform/core/Localizable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QtDebug>

#include <cmath>

namespace tavlora {

namespace {

QMutex g_badgeMutex;
std::function<void()>& badgeUpdater()
{
    static std::function<void()> f;
    return f;
}

// The updater is copied under the lock and run after it is released, so an updater that itself
// calls setBadgeUpdater does not deadlock on the non-recursive mutex. An empty updater does
// nothing.
void updateBadgeLabel()
{
    std::function<void()> f;
    {
        QMutexLocker lock(&g_badgeMutex);
        f = badgeUpdater();
    }
    if (f)
        f();
}

} // namespace

void ExportTask::setBadgeUpdater(std::function<void()> updater)
{
    QMutexLocker lock(&g_badgeMutex);
    badgeUpdater() = std::move(updater);
}

// The turbo flags are not stored, so they start false both for a new row and for one read back
// from the store.
void ExportTask::commonAwake()
{
    usingTurbo = false;
    usingTurboHD = false;
}

void ExportTask::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    commonAwake();
}

void ExportTask::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    commonAwake();
}

// The media-library path and the uploaded name belong to one run, so a faulted object drops them
// rather than report a stale name from outputFileName.
void ExportTask::didTurnIntoFault()
{
    iTunesFilePath.clear();
    uploadedName.clear();
    ManagedObject::didTurnIntoFault();
}

QString ExportTask::outputFileName() const
{
    if (!uploadedName.isEmpty())
        return uploadedName;
    return QFileInfo(iTunesFilePath.isEmpty() ? outfilePath() : iTunesFilePath).fileName();
}

ExportTask::Status ExportTask::status() const
{
    const qint64 v = integerValue("status");
    // A stored number outside 0..8, such as -1 or 9, reads as Waiting instead of an undefined enum
    // value.
    return v >= 0 && v <= qint64(Status::Aborted) ? Status(v) : Status::Waiting;
}

bool ExportTask::isRunning() const
{
    switch (status()) {
    case Status::Preparing:
    case Status::RenderingSubtitles:
    case Status::Running:
    case Status::PostProcessing:
    case Status::Uploading:
        return true;
    default:
        return false;
    }
}

void ExportTask::markAsPreparing()
{
    setStatus(Status::Preparing);
    setTimeStarted(QDateTime::currentDateTimeUtc());
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(Localizable::tr("Preparing..."));
}

void ExportTask::markAsStarted()
{
    setStatus(Status::Running);
    setTimeStarted(QDateTime::currentDateTimeUtc());
    setPercentDone(0.0);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = false;
    setStatusMessage(Localizable::tr("Exporting..."));
}

void ExportTask::markAsRenderingSubtitles()
{
    setStatus(Status::RenderingSubtitles);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(Localizable::tr("Rendering subtitles..."));
}

void ExportTask::markAsPostprocessing()
{
    // Once Done, Failed or Aborted has set complete, a late post-processing report cannot reopen
    // the task or overwrite its message.
    if (isComplete())
        return;
    setStatus(Status::PostProcessing);
    setPercentDone(1.0);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(Localizable::tr("Postprocessing..."));
}

double ExportTask::secondsSinceStart() const
{
    const QDateTime started = timeStarted();
    return started.isValid() ? double(started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : 0.0;
}

bool ExportTask::advanceTo(double fraction)
{
    // The bar only moves forward. At percentDone 0.4, advanceTo(0.3) returns false and changes
    // nothing, while advanceTo(0.5) stores 0.5.
    if (fraction <= percentDone() || fraction <= 0)
        return false;
    setPercentDone(fraction);
    return true;
}

std::optional<double> ExportTask::remainingSecondsAt(double fraction) const
{
    // The negated test also rejects NaN. Example: 30 s elapsed at fraction 0.25 gives floor(0.75 ×
    // 30 / 0.25) = 90 s left.
    if (!(fraction > 0))
        return std::nullopt;
    return std::floor((1.0 - fraction) * secondsSinceStart() / fraction);
}

void ExportTask::markAsConnecting()
{
    setStatus(Status::Uploading);
    setPercentDone(0.0);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(Localizable::tr("Connecting..."));
}

void ExportTask::markAsDone()
{
    setStatus(Status::Done);
    setPercentDone(1.0);
    setComplete(true);
    doAnimate = false;
    inIndeterminateMode = false;
    setStatusMessage(Localizable::tr("Done"));
}

void ExportTask::markAsFailed(const QString& message)
{
    setStatus(Status::Failed);
    setPercentDone(0.0);
    setComplete(true);
    doAnimate = false;
    inIndeterminateMode = false;
    setStatusMessage(message);
}

void ExportTask::abort()
{
    store::ManagedObjectContext* context = managedObjectContext();
    // A task already deleted or no longer in a context is left alone; only the badge is refreshed.
    if (isDeleted() || !context) {
        updateBadgeLabel();
        return;
    }
    // A finished task, or a second press on one that is not running, removes the task. A first press
    // asks a running task to stop (its export sees the flag at its next progress report, and its end
    // removes the task) and ends a waiting one before it starts.
    if (isRunning()) {
        setAbort(true);
    } else if (isComplete() || isAbortRequested()) {
        context->deleteObject(this);
        context->processPendingChanges();
    } else {
        // A waiting task becomes Aborted and complete, so a second press falls into the deleting
        // branch and the queue does not pick it up.
        setAbort(true);
        setStatus(Status::Aborted);
        setComplete(true);
        doAnimate = false;
        inIndeterminateMode = false;
        setStatusMessage(Localizable::tr("Aborted"));
    }
    updateBadgeLabel();
}

void ExportTask::deleteIfComplete()
{
    store::ManagedObjectContext* context = managedObjectContext();
    // Only a finished task (Done, Failed or Aborted) is removed; a waiting or running one is kept.
    if (!context || isDeleted() || !isComplete())
        return;
    context->deleteObject(this);
    context->processPendingChanges();
}

void ExportTask::showInFinder(bool revealSource)
{
    if (revealSource)
        FileRevealer::revealFile(infilePath());
    else if (!iTunesFilePath.isEmpty())
        revealInItunes();
    else
        FileRevealer::revealFile(outfilePath());
}

void ExportTask::revealInItunes()
{
    FileRevealer::revealFile(iTunesFilePath); // nothing for an empty path
}

} // namespace tavlora
