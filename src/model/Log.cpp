/*
 * Builds and shows the paths a log entry refers to. logFileNameForTime and logFolder build an
 * export log's path from the entry's time, hasLogFile checks that the file exists, and the reveal
 * methods pass paths to FileRevealer.
 */
#include "model/Log.h"

#include "model/FileRevealer.h"
#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tavlora {

QString Log::logFileNameForTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    // Only year and month are zero-padded; day, hour, minute and second are not. For example,
    // 09:05:03.250 local time gives "9.5.3;32703250", the part after ';' being 32400000 + 300000 +
    // 3250.
    const QString stamp = local.toString(QStringLiteral("yyyy-MM-d H.m.s")) + QLatin1Char(';')
                          + QString::number(local.time().msecsSinceStartOfDay());
    return QStringLiteral("FFMPEG Log %1.txt").arg(stamp);
}

QString Log::logFolder()
{
    StoreStack* stack = StoreStack::shared();
    // Without a shared store stack, the bundle's support directory is used instead.
    const QString support = stack ? stack->applicationSupportFolder() : bundle::applicationSupportDir();
    return QDir(support).filePath(QStringLiteral("Logs"));
}

QString Log::logFilePath() const { return QDir(logFolder()).filePath(logFileNameForTime(time())); }

// The time is checked first, so an entry without a time never builds a path or touches the disk.
bool Log::hasLogFile() const { return !isNilValue("time") && QFileInfo(logFilePath()).isFile(); }

void Log::revealPathInFinder() const
{
    const QString p = path();
    if (p.isEmpty())
        return;
    // The prefix test is case-sensitive; "https" addresses also match.
    if (p.startsWith(QLatin1String("http")))
        FileRevealer::openURL(QUrl(p));
    else
        FileRevealer::revealFile(p);
}

void Log::revealLogPathInFinder() const { FileRevealer::revealFile(logFilePath()); }

void Log::deleteEntry()
{
    if (store::ManagedObjectContext* c = managedObjectContext())
        c->deleteObject(this);
}

} // namespace tavlora
