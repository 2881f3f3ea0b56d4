#include "app/SingleInstance.h"

#include "app/LaunchArguments.h"
#include "platform/link/Connection.h"
#include "platform/link/Server.h"
#include "platform/process/ProcStat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

namespace tavlora {

namespace {
// One call per connection: the files, as a JSON object {"files": [...]}, answered with "ok".
const QString kOpenFilesMethod = QStringLiteral("openFiles");
const QByteArray kReply = QByteArrayLiteral("ok");
const QString kFilesKey = QStringLiteral("files");

} // namespace

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent) : QObject(parent), m_dir(std::move(runtimeDir)) {}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("Tavlora.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_dir).filePath(QStringLiteral("Tavlora.socket"));
}

SingleInstance::Outcome SingleInstance::start(const QStringList& files, Error* error)
{
    if (m_primary)
        return Outcome::Primary;
    if (m_dir.isEmpty() || !QFileInfo(m_dir).isDir()) {
        setError(error, {kTavloraErrorDomain, 1, QStringLiteral("The runtime folder %1 does not exist.").arg(m_dir)});
        return Outcome::Failed;
    }
    QJsonArray list;
    // Paths are made absolute for the running instance, whose folder differs; an address is no path.
    for (const QString& f : files)
        list.append(arguments::isAddress(f) ? f : QFileInfo(f).absoluteFilePath());
    const QByteArray message = QJsonDocument(QJsonObject{{kFilesKey, list}}).toJson(QJsonDocument::Compact);

    // An owner that ends while we hand over leaves the lock to us (or to another launch, which we then
    // hand over to): a few rounds, should instances come and go.
    QString reason;
    for (int round = 0; round < 3; ++round) {
        const Claim claimed = claim(error);
        if (claimed != Claim::Taken)
            return claimed == Claim::Owned ? Outcome::Primary : Outcome::Failed;
        const HandOver handed = handOver(message, &reason);
        if (handed == HandOver::Done)
            return Outcome::HandedOver;
        if (handed == HandOver::Unreachable)
            break;
    }
    setError(error, {kTavloraErrorDomain, 4,
                     QStringLiteral("Tavlora is already running, but could not be reached: %1").arg(reason)});
    return Outcome::Failed;
}

SingleInstance::Claim SingleInstance::claim(Error* error)
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock is never stale by age: an instance may run for weeks. A lock left by a dead process is
    // still taken over (QLockFile checks whether its owner runs).
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        // (A socket left by a crashed owner is replaced.)
        m_server = new link::Server(kMaxMessage, this);
        Error listenError;
        if (!m_server->listen(socketPath(), &listenError)) {
            delete m_server;
            m_server = nullptr;
            m_lock->unlock();
            setError(error, {kTavloraErrorDomain, 2, listenError.message});
            return Claim::Failed;
        }
        connect(m_server, &link::Server::newConnection, this, &SingleInstance::serve);
        m_primary = true;
        return Claim::Owned;
    }
    const bool taken = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    if (!taken) {
        setError(error, {kTavloraErrorDomain, 3, QStringLiteral("Could not create the lock file %1.").arg(lockPath())});
        return Claim::Failed;
    }
    return Claim::Taken;
}

bool SingleInstance::holdsLock(qint64 owner) const
{
    qint64 pid = 0;
    QString hostName, appName;
    return QLockFile(lockPath()).getLockInfo(&pid, &hostName, &appName) && pid == owner && procstat::processRuns(owner);
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray& message, QString* reason)
{
    // Only a live owner is waited for; it listens right after taking the lock, so one that accepts no
    // connection for a while cannot be reached (an owner stopped or busy still accepts: the system
    // queues the connection for it).
    const QDeadlineTimer unreachable(kUnreachableMs);
    for (;;) {
        qint64 owner = 0;
        QString hostName, appName;
        if (!QLockFile(lockPath()).getLockInfo(&owner, &hostName, &appName)) {
            if (!QFileInfo::exists(lockPath())) {
                *reason = QStringLiteral("the running instance has ended");
                return HandOver::OwnerGone;
            }
            owner = 0; // being written: asked again below
        } else if (!procstat::processRuns(owner)) {
            *reason = QStringLiteral("the running instance (process %1) has ended").arg(owner);
            return HandOver::OwnerGone;
        }
        if (owner > 0) {
            link::Connection connection(kMaxMessage);
            // The files go only to the process that holds the lock, never to whatever else listens there.
            connection.setPeerCheck([owner](const link::PeerCredentials& peer) {
                return peer.uid == ::geteuid() && qint64(peer.pid) == owner;
            });
            Error connectError;
            if (connection.connectAndWait(socketPath(), 1000, &connectError)) {
                // A busy owner answers once it gets to it: waited for as long as it runs (its end closes the
                // connection).
                const Result<QByteArray> reply = connection.callAndWait(kOpenFilesMethod, message, -1);
                if (reply.ok() && reply.value() == kReply)
                    return HandOver::Done;
                if (!reply.ok() && reply.error().code == link::ConnectionLost && !holdsLock(owner)) {
                    *reason = QStringLiteral("the running instance (process %1) ended before it took the files")
                                  .arg(owner);
                    return HandOver::OwnerGone;
                }
                *reason = reply.ok() ? QStringLiteral("the running instance gave no answer") : reply.error().message;
                return HandOver::Unreachable;
            }
            *reason = connectError.message;
        } else {
            *reason = QStringLiteral("the lock file %1 names no process").arg(lockPath());
        }
        if (unreachable.hasExpired())
            return HandOver::Unreachable;
        QThread::msleep(100);
    }
}

void SingleInstance::serve(link::Connection* connection)
{
    // A peer that connects and never sends its message is dropped after a while.
    QTimer::singleShot(10000, connection, [connection] {
        connection->close(QStringLiteral("no hand-over message within 10 seconds"));
    });
    connection->setCallHandler([this](const QString& method, const QByteArray& body) -> Result<QByteArray> {
        if (method != kOpenFilesMethod)
            return Error(kTavloraErrorDomain, 5, QStringLiteral("an unknown hand-over message \"%1\"").arg(method));
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return Error(kTavloraErrorDomain, 5, QStringLiteral("a malformed hand-over message"));
        QStringList files;
        for (const QJsonValue& v : doc.object().value(kFilesKey).toArray())
            if (v.isString() && !v.toString().isEmpty())
                files << v.toString();
        // Imported from the event loop, after the answer has gone back to the waiting launch.
        QTimer::singleShot(0, this, [this, files] {
            if (m_handler)
                m_handler(files);
        });
        return kReply;
    });
}

void SingleInstance::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_primary = false;
}

} // namespace tavlora
