#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace tavlora {

namespace {
const QByteArray kReply = QByteArrayLiteral("ok\n");
const QString kFilesKey = QStringLiteral("files");

// The connecting process must run as our user; the folder's mode already says so, this makes sure.
bool peerIsSameUser(QLocalSocket* socket)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
}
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
        QLocalServer::removeServer(socketPath()); // a socket left by a crashed owner
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(socketPath())) {
            const QString reason = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            m_lock->unlock();
            setError(error, {kTavloraErrorDomain, 2,
                             QStringLiteral("Could not listen on %1: %2").arg(socketPath(), reason)});
            return Outcome::Failed;
        }
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = m_server->nextPendingConnection())
                serve(s);
        });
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
    for (const QString& f : files)
        list.append(QFileInfo(f).absoluteFilePath());
    QByteArray message = QJsonDocument(QJsonObject{{kFilesKey, list}}).toJson(QJsonDocument::Compact);
    message.append('\n');

    // The running instance may be starting and not listen yet: try for a few seconds.
    QDeadlineTimer deadline(5000);
    QString reason;
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(message);
            QByteArray reply;
            QDeadlineTimer replyDeadline(5000);
            while (socket.bytesToWrite() > 0 && !replyDeadline.hasExpired())
                socket.waitForBytesWritten(int(replyDeadline.remainingTime()));
            while (!reply.contains('\n') && !replyDeadline.hasExpired()
                   && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(replyDeadline.remainingTime()))))
                reply += socket.readAll();
            if (reply == kReply)
                return Outcome::HandedOver;
            reason = QStringLiteral("the running instance gave no answer");
            break;
        }
        reason = socket.errorString();
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    setError(error, {kTavloraErrorDomain, 4,
                     QStringLiteral("Tavlora is already running, but could not be reached: %1").arg(reason)});
    return Outcome::Failed;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    socket->setParent(this);
    if (!peerIsSameUser(socket)) {
        qWarning("Refused a hand-over from another user");
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    // A peer that connects and never finishes its message is dropped after a while.
    QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    auto handle = [this, socket, buffer] {
        *buffer += socket->readAll();
        if (buffer->size() > kMaxMessage) {
            qWarning("Refused an oversized hand-over message");
            socket->abort();
            socket->deleteLater();
            return;
        }
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0)
            return; // wait for more
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(buffer->left(end), &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            qWarning("Refused a malformed hand-over message");
            socket->abort();
            socket->deleteLater();
            return;
        }
        QStringList files;
        for (const QJsonValue& v : doc.object().value(kFilesKey).toArray())
            if (v.isString() && !v.toString().isEmpty())
                files << v.toString();
        socket->disconnect(this); // one message per connection
        socket->write(kReply);
        socket->flush();
        socket->disconnectFromServer();
        socket->deleteLater();
        if (m_handler)
            m_handler(files);
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0)
        handle();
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
