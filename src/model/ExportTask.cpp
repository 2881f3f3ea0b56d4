#include "model/ExportTask.h"

#include "model/FileRevealer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QtDebug>

namespace tavlora {

namespace {

QMutex g_badgeMutex;
std::function<void()>& badgeUpdater()
{
    static std::function<void()> f;
    return f;
}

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

QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }

} // namespace

void ExportTask::setBadgeUpdater(std::function<void()> updater)
{
    QMutexLocker lock(&g_badgeMutex);
    badgeUpdater() = std::move(updater);
}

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

void ExportTask::didTurnIntoFault()
{
    iTunesFilePath.clear();
    ManagedObject::didTurnIntoFault();
}

void ExportTask::markAsPreparing()
{
    setTimeStarted(QDateTime::currentDateTimeUtc());
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(localized("Preparing..."));
}

void ExportTask::markAsStarted()
{
    setTimeStarted(QDateTime::currentDateTimeUtc());
    setPercentDone(0.0);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = false;
    setStatusMessage(localized("Exporting..."));
}

void ExportTask::markAsRenderingSubtitles()
{
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(localized("Rendering subtitles..."));
}

void ExportTask::markAsPostprocessing()
{
    if (isComplete())
        return;
    setPercentDone(1.0);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(localized("Postprocessing..."));
}

void ExportTask::markAsConnecting()
{
    setPercentDone(0.0);
    setComplete(false);
    doAnimate = true;
    inIndeterminateMode = true;
    setStatusMessage(localized("Connecting..."));
}

void ExportTask::markAsDone()
{
    setPercentDone(1.0);
    setComplete(true);
    doAnimate = false;
    inIndeterminateMode = false;
    setStatusMessage(localized("Done"));
}

void ExportTask::markAsFailed(const QString& message)
{
    setPercentDone(0.0);
    setComplete(true);
    doAnimate = false;
    inIndeterminateMode = false;
    setStatusMessage(message);
}

void ExportTask::abort()
{
    store::ManagedObjectContext* context = managedObjectContext();
    if (isDeleted() || !context) {
        updateBadgeLabel();
        return;
    }
    // A finished task, or a second press, removes the task; a first press only asks it to stop.
    if (isComplete() || isAbortRequested()) {
        context->deleteObject(this);
        context->processPendingChanges();
    } else {
        setAbort(true);
    }
    updateBadgeLabel();
}

void ExportTask::deleteIfComplete()
{
    store::ManagedObjectContext* context = managedObjectContext();
    if (!context || isDeleted() || !isComplete())
        return;
    context->deleteObject(this);
    context->processPendingChanges();
}

void ExportTask::showInFinder(bool revealSource)
{
    if (revealSource)
        FileRevealer::revealFile(infilePath());
    else if (!iTunesFilePath.isEmpty()) {
        if (const Error e = revealInItunes(); !e.isNull())
            qWarning("%s", qPrintable(e.message));
    }
    else
        FileRevealer::revealFile(outfilePath());
}

Error ExportTask::revealInItunes()
{
    if (iTunesFilePath.isEmpty())
        return {};
    return Error(kTavloraErrorDomain, 40,
                 QStringLiteral("Showing files in the media library is not available yet."));
}

} // namespace tavlora
