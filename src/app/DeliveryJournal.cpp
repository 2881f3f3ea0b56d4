/*
 * Keeps in-memory lists of this run's local and remote partial files and mirrors them to the
 * journal file after every change, all under one mutex. Record and end calls pair up through a key
 * built the same way each time: the absolute target path for local files, and the server address
 * plus remote path for remote ones. At launch, cleanUpAfterEarlierRun reads the old file and
 * removes its local leftovers. It turns the remote ones into leftovers for the user, then rewrites
 * the file from this run's entries alone, which strikes the old ones.
 */
#include "app/DeliveryJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrl>

namespace tavlora {

namespace {

// A journal holds a few entries; anything much larger is not one of ours.
const qint64 kMaxJournalSize = 1 << 20;

const QLatin1String kLocalKey("local");
const QLatin1String kRemoteKey("remote");
const QLatin1String kTargetKey("target");
const QLatin1String kDestinationKey("destination");
const QLatin1String kServerKey("server");
const QLatin1String kPathKey("path");

} // namespace

DeliveryJournal::DeliveryJournal(QString path) : m_path(std::move(path)) {}

QString DeliveryJournal::addressOf(const net::RemoteServer& server)
{
    // endRemotePartial matches on this exact text, so record and end must build it from the same
    // server. Two uploads to one host on different ports get different addresses.
    QUrl address;
    address.setScheme(server.scheme());
    address.setHost(server.host);
    address.setPort(server.effectivePort());
    return address.toString();
}

void DeliveryJournal::recordLocalPartial(const QString& target)
{
    QMutexLocker locker(&m_lock);
    // The path is made absolute so that a relative and an absolute spelling of one target give the
    // same entry. Duplicates are kept, and each end call strikes one of them.
    m_local.append({QFileInfo(target).absoluteFilePath()});
    writeLocked();
}

void DeliveryJournal::endLocalPartial(const QString& target)
{
    QMutexLocker locker(&m_lock);
    // removeOne strikes only the first equal entry. An end call with no matching record leaves the
    // file untouched.
    if (m_local.removeOne({QFileInfo(target).absoluteFilePath()}))
        writeLocked();
}

files::MoveOptions DeliveryJournal::deliveryMoveOptions()
{
    files::MoveOptions options;
    options.mode = files::newFileMode();
    // Both callbacks capture this, so the journal must live until the move that uses these options
    // is done.
    options.copyBegins = [this](const QString& to) { recordLocalPartial(to); };
    options.copyEnded = [this](const QString& to) { endLocalPartial(to); };
    return options;
}

void DeliveryJournal::recordRemotePartial(const QString& destinationName, const net::RemoteServer& server,
                                          const QString& remotePath)
{
    QMutexLocker locker(&m_lock);
    m_remote.append({destinationName, addressOf(server), remotePath});
    writeLocked();
}

void DeliveryJournal::endRemotePartial(const net::RemoteServer& server, const QString& remotePath)
{
    QMutexLocker locker(&m_lock);
    const QString address = addressOf(server);
    // Only the address and path are compared, not the destination name. The first match is struck
    // and the file is rewritten once.
    for (qsizetype i = 0; i < m_remote.size(); ++i)
        if (m_remote[i].serverAddress == address && m_remote[i].remotePath == remotePath) {
            m_remote.removeAt(i);
            writeLocked();
            return;
        }
}

void DeliveryJournal::writeLocked()
{
    // An empty journal is no file at all. A remove that fails only because the file is already
    // absent gets no warning.
    if (m_local.isEmpty() && m_remote.isEmpty()) {
        if (!QFile::remove(m_path) && QFileInfo::exists(m_path))
            qWarning("The record of deliveries in flight %s could not be removed", qUtf8Printable(m_path));
        return;
    }
    QJsonArray local;
    for (const LocalEntry& e : m_local)
        local.append(QJsonObject{{kTargetKey, e.target}});
    QJsonArray remote;
    for (const RemoteEntry& e : m_remote)
        remote.append(QJsonObject{{kDestinationKey, e.destinationName}, {kServerKey, e.serverAddress}, {kPathKey, e.remotePath}});
    // The whole document is rebuilt from both lists each time, so the file never keeps an entry
    // this run has ended.
    const QByteArray bytes = QJsonDocument(QJsonObject{{kLocalKey, local}, {kRemoteKey, remote}}).toJson();
    // Without the record the delivery still goes on: only its leftovers after a crash would stay unnamed.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (const Result<bool> written = files::writePrivateFile(m_path, bytes); !written)
        qWarning("The record of deliveries in flight could not be written: %s", qUtf8Printable(written.error().message));
}

DeliveryJournal::Cleanup DeliveryJournal::cleanUpAfterEarlierRun()
{
    QMutexLocker locker(&m_lock);
    Cleanup cleanup;
    const Result<QByteArray> bytes = files::readPrivateFile(m_path, kMaxJournalSize);
    // A missing journal means the earlier run had nothing in flight, which is no problem. Any
    // other read failure is reported and nothing is removed.
    if (!bytes) {
        if (bytes.error().code != files::NotFound)
            cleanup.problem = bytes.error().message;
        return cleanup;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (!document.isObject()) {
        cleanup.problem = QStringLiteral("%1: %2").arg(m_path, parseError.errorString());
        // An unparsable journal is replaced by this run's entries, or removed if there are none,
        // so the same error is not reported at every launch.
        writeLocked();
        return cleanup;
    }
    const QJsonObject root = document.object();
    // A missing or non-string target reads as an empty string and fails the absolute-path check
    // below, so a malformed entry is skipped.
    for (const QJsonValue& value : root.value(kLocalKey).toArray()) {
        const QString target = value.toObject().value(kTargetKey).toString();
        // Only a whole path names a file; an entry of this run is a copy going on now.
        if (!QDir::isAbsolutePath(target) || QFileInfo(target).fileName().isEmpty() || m_local.contains({target}))
            continue;
        const files::PartialCopyCleanup removed = files::removePartialCopiesOf(target);
        cleanup.removed += removed.removed;
        cleanup.notRemoved += removed.failed;
    }
    for (const QJsonValue& value : root.value(kRemoteKey).toArray()) {
        const QJsonObject o = value.toObject();
        const RemoteEntry entry{o.value(kDestinationKey).toString(), o.value(kServerKey).toString(),
                                o.value(kPathKey).toString()};
        // Example: "/pub/x.tmp" gives fileName "x.tmp" and folder "/pub". "/x.tmp" gives folder
        // "/". "x.tmp" gives an empty folder. "/pub/" gives an empty fileName and is skipped.
        const QString fileName = entry.remotePath.section(QLatin1Char('/'), -1);
        if (fileName.isEmpty() || entry.serverAddress.isEmpty() || m_remote.contains(entry))
            continue;
        QString folder = entry.remotePath.left(entry.remotePath.size() - fileName.size());
        // A folder of size 1 is kept as it is, so a file at the root keeps "/" as its folder.
        if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        cleanup.remote.append({entry.destinationName, entry.serverAddress, folder, fileName});
    }
    // Rewriting with only this run's entries strikes every earlier entry just handled.
    writeLocked();
    return cleanup;
}

} // namespace tavlora
