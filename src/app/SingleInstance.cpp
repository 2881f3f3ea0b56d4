#include "app/SingleInstance.h"

#include "app/LaunchArguments.h"
#include "platform/link/Connection.h"
#include "platform/link/Server.h"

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
            return Outcome::Failed;
        }
        connect(m_server, &link::Server::newConnection, this, &SingleInstance::serve);
        m_primary = true;
        return Outcome::Primary;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        setError(error, {kTavloraErrorDomain, 3, QStringLiteral("Could not create the lock file %1.").arg(lockPath())});
        return Outcome::Failed;
    }
    m_lock.reset();
    return handOver(files, error);
}

SingleInstance::Outcome SingleInstance::handOver(const QStringList& files, Error* error)
{
    QJsonArray list;
    // Paths are made absolute for the running instance, whose folder differs; an address is no path.
    for (const QString& f : files)
        list.append(arguments::isAddress(f) ? f : QFileInfo(f).absoluteFilePath());
    const QByteArray message = QJsonDocument(QJsonObject{{kFilesKey, list}}).toJson(QJsonDocument::Compact);

    // The running instance may be starting and not listen yet: try for a few seconds.
    QDeadlineTimer deadline(5000);
    QString reason;
    do {
        link::Connection connection(kMaxMessage);
        Error connectError;
        if (connection.connectAndWait(socketPath(), 1000, &connectError)) {
            const Result<QByteArray> reply = connection.callAndWait(kOpenFilesMethod, message, 5000);
            if (reply.ok() && reply.value() == kReply)
                return Outcome::HandedOver;
            reason = reply.ok() ? QStringLiteral("the running instance gave no answer") : reply.error().message;
            break;
        }
        reason = connectError.message;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    setError(error, {kTavloraErrorDomain, 4,
                     QStringLiteral("Tavlora is already running, but could not be reached: %1").arg(reason)});
    return Outcome::Failed;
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
