/*
 * A framed request-and-reply link over a QLocalSocket. A connection opens through connectToServer
 * or connectAndWait, or through adoptSocket. Either way the peer's credentials are checked before
 * it counts as open. Incoming bytes go to m_reader, which yields whole frames. Each payload starts
 * with a kind byte and a big-endian 32-bit id. A call then carries a 16-bit name length, a Latin-1
 * name and a body, and is answered with m_handler's result. A reply goes to a callAndWait waiter
 * or to the handler stored by call(). finish() ends the connection once, fails every pending
 * handler and emits died(). QPointer guards cover handlers that delete the connection.
 */
#include "platform/link/Connection.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

namespace tavlora::link {

namespace {
constexpr quint8 kCall = 1;
constexpr quint8 kReply = 2;
// One kind byte plus the four-byte id gives five bytes.
constexpr qsizetype kMessageHeader = 5; // kind, id

Error linkError(LinkErrorCode code, const QString& message)
{
    return Error(kLinkErrorDomain, code, message);
}
} // namespace

Connection::Connection(qsizetype maxFrame, QObject* parent) : QObject(parent), m_maxFrame(maxFrame), m_reader(maxFrame)
{
}

Connection::~Connection()
{
    if (m_socket) {
        // The signals are cut before abort(), so the disconnection abort() causes cannot call back
        // into a connection being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool Connection::isOpen() const
{
    return m_open && !m_dead;
}

void Connection::attach(QLocalSocket* socket)
{
    m_socket = socket;
    // The connection takes ownership, so an adopted socket is deleted with it.
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &Connection::readIncoming);
    connect(socket, &QLocalSocket::disconnected, this, &Connection::socketGone);
    connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        // A blocking wait that ran out of time is not the end of the connection.
        if (e != QLocalSocket::SocketTimeoutError)
            socketGone();
    });
}

void Connection::connectToServer(const QString& path)
{
    // A connection holds only one socket, and one that died cannot be opened again.
    if (m_socket || m_dead)
        return;
    auto* socket = new QLocalSocket(this);
    attach(socket);
    connect(socket, &QLocalSocket::connected, this, [this] {
        // A peer that fails the check closes the connection, and connected() is then never
        // emitted.
        if (!checkPeer())
            return;
        m_open = true;
        emit connected();
    });
    socket->connectToServer(path);
}

bool Connection::connectAndWait(const QString& path, int timeoutMs, Error* error)
{
    connectToServer(path);
    if (m_socket && !m_open && m_socket->state() != QLocalSocket::ConnectedState)
        m_socket->waitForConnected(timeoutMs);
    if (isOpen())
        return true;
    // A failure that already closed the connection keeps its own reason. Only a still-pending
    // attempt is closed with the timeout reason, which the error then carries.
    if (!m_dead)
        close(QStringLiteral("could not connect to %1 within %2 ms").arg(path).arg(timeoutMs));
    return setError(error, linkError(NotConnected, m_closeReason));
}

void Connection::adoptSocket(QLocalSocket* socket)
{
    attach(socket);
    // A refused peer leaves the connection closed without ever opening it.
    if (!checkPeer())
        return;
    m_open = true;
    // Bytes may already wait; they are read once the owner has had the chance to set a handler.
    QTimer::singleShot(0, this, &Connection::readIncoming);
}

bool Connection::checkPeer()
{
    // The credentials are read from the socket's descriptor, not taken from anything the peer
    // sends.
    const std::optional<PeerCredentials> peer = peerCredentials(m_socket->socketDescriptor());
    if (!peer) {
        close(QStringLiteral("the peer's credentials could not be read"));
        return false;
    }
    // With no check set, only a peer of the same user is accepted.
    const PeerCheck& check = m_peerCheck ? m_peerCheck : sameUserOnly();
    if (!check(*peer)) {
        close(QStringLiteral("refused a peer of another user (process %1, user %2)").arg(peer->pid).arg(peer->uid));
        return false;
    }
    return true;
}

void Connection::close(const QString& reason)
{
    finish(reason, true);
}

void Connection::finish(const QString& reason, bool fault)
{
    if (m_dead)
        return;
    m_dead = true;
    m_open = false;
    m_closeReason = reason;
    if (fault)
        qWarning("Link connection closed: %s", qUtf8Printable(reason));
    else
        qInfo("Link connection closed: %s", qUtf8Printable(reason));
    if (m_socket) {
        // The signals are cut first so that abort() does not re-enter socketGone. deleteLater is
        // used because this may run inside one of the socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    QPointer<Connection> self(this);
    // The table is swapped out before any handler runs. Each handler sees the connection already
    // dead, and one that deletes the connection stops the loop through the self check.
    const QHash<quint32, ReplyHandler> pending = std::exchange(m_pending, {});
    for (const ReplyHandler& done : pending) {
        done(linkError(ConnectionLost, reason));
        if (!self)
            return;
    }
    // died() comes last, after every pending call has been answered with ConnectionLost.
    emit died(reason);
}

void Connection::socketGone()
{
    if (m_dead)
        return;
    // Bytes still buffered in the socket are taken before it goes away.
    if (m_socket && m_socket->bytesAvailable() > 0)
        m_reader.append(m_socket->readAll());
    // Whole frames that came before the end are still served (a reply followed by a close).
    QPointer<Connection> self(this);
    serveBufferedFrames();
    if (!self || m_dead)
        return;
    QString reason;
    bool fault = true;
    // The reason is chosen in this order: a broken stream, a partial frame, a connect that never
    // succeeded, a real socket error, and last a plain close by the peer, the only case that is
    // not a fault.
    if (m_reader.failed())
        reason = m_reader.error();
    else if (m_reader.pending() > 0)
        reason = QStringLiteral("the peer closed the connection in the middle of a message (%1 bytes unread)")
                     .arg(m_reader.pending());
    else if (!m_open && m_socket)
        reason = QStringLiteral("could not connect: %1").arg(m_socket->errorString());
    else if (m_socket && m_socket->error() != QLocalSocket::PeerClosedError
             && m_socket->error() != QLocalSocket::UnknownSocketError)
        reason = m_socket->errorString();
    else {
        reason = QStringLiteral("the peer closed the connection");
        fault = false;
    }
    // A connection that never opened (nobody listens yet) is the caller's to report.
    finish(reason, fault && m_open);
}

void Connection::readIncoming()
{
    // Bytes are left unread until the peer check has passed and the connection is open.
    if (!m_socket || !m_open)
        return;
    m_reader.append(m_socket->readAll());
    QPointer<Connection> self(this);
    serveBufferedFrames();
    // Frames that came before the broken part are served first; only then does the reader's error
    // close the connection.
    if (self && m_reader.failed())
        close(m_reader.error());
}

void Connection::serveBufferedFrames()
{
    QPointer<Connection> self(this);
    // The loop stops when a frame's handler closed or deleted the connection, and leaves the rest
    // of the buffer unread.
    while (self && m_open) {
        std::optional<QByteArray> payload = m_reader.next();
        if (!payload)
            return;
        handlePayload(*payload);
    }
}

void Connection::handlePayload(const QByteArray& payload)
{
    if (payload.size() < kMessageHeader) {
        close(QStringLiteral("a message of %1 bytes is too short").arg(payload.size()));
        return;
    }
    const quint8 kind = quint8(payload.at(0));
    // Bytes 1 to 4 hold the id in big-endian order, as send() writes them.
    const quint32 id = qFromBigEndian<quint32>(payload.constData() + 1);
    if (kind == kReply) {
        const QByteArray body = payload.mid(kMessageHeader);
        // A callAndWait waiter takes precedence; its reply is parked for that wait loop to pick
        // up.
        if (m_waiting.remove(id)) {
            m_waitedReplies.insert(id, body);
            return;
        }
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            // The handler is taken out of the table before it runs, so it may call again or delete
            // the connection.
            const ReplyHandler done = std::move(it.value());
            m_pending.erase(it);
            done(body);
            return;
        }
        // An id that matches nothing is treated as a broken conversation and ends the connection.
        close(QStringLiteral("a reply to no call (id %1)").arg(id));
        return;
    }
    if (kind != kCall) {
        close(QStringLiteral("a message of unknown kind %1").arg(kind));
        return;
    }
    if (payload.size() < kMessageHeader + 2) {
        close(QStringLiteral("a call without a method name"));
        return;
    }
    const quint16 nameLength = qFromBigEndian<quint16>(payload.constData() + kMessageHeader);
    // For the method "ping" the name length is 4, so the body starts at 5 + 2 + 4 = 11.
    const qsizetype bodyStart = kMessageHeader + 2 + nameLength;
    if (payload.size() < bodyStart) {
        close(QStringLiteral("a call whose method name runs past its end"));
        return;
    }
    const QString method = QString::fromLatin1(payload.constData() + kMessageHeader + 2, nameLength);
    if (!m_handler) {
        close(QStringLiteral("an unknown message \"%1\"").arg(method));
        return;
    }
    QPointer<Connection> self(this);
    // The handler may close or delete the connection, which is checked right after it returns.
    Result<QByteArray> answer = m_handler(method, payload.mid(bodyStart));
    if (!self || !m_open)
        return;
    // A failing handler ends the connection with its message instead of sending a reply.
    if (!answer.ok()) {
        close(answer.error().message);
        return;
    }
    Error error;
    // The reply reuses the call's id, which is how the peer matches it.
    if (!send(kReply, id, answer.value(), &error))
        close(error.message);
}

bool Connection::send(quint8 kind, quint32 id, const QByteArray& rest, Error* error)
{
    if (!isOpen() || !m_socket)
        return setError(error, linkError(NotConnected, m_closeReason.isEmpty()
                                                            ? QStringLiteral("the connection is not open")
                                                            : m_closeReason));
    // The header is the kind byte followed by the id in big-endian order.
    QByteArray payload(kMessageHeader, Qt::Uninitialized);
    payload[0] = char(kind);
    qToBigEndian(id, payload.data() + 1);
    payload += rest;
    // The limit covers the payload before framing. It is checked before anything is written, so an
    // oversized message leaves the stream untouched.
    if (payload.size() > m_maxFrame)
        return setError(error, linkError(FrameTooLarge, QStringLiteral("a message of %1 bytes is over the limit of %2 bytes")
                                                            .arg(payload.size())
                                                            .arg(m_maxFrame)));
    // The write is only buffered here; the event loop or flushBlocking sends it.
    m_socket->write(frame(payload));
    return true;
}

namespace {
QByteArray callHead(const QString& method)
{
    const QByteArray name = method.toLatin1();
    QByteArray head(2, Qt::Uninitialized);
    qToBigEndian(quint16(name.size()), head.data());
    return head + name;
}
} // namespace

void Connection::call(const QString& method, const QByteArray& body, ReplyHandler done)
{
    // Ids come from one counter shared by call and callAndWait, so the two kinds of wait never
    // reuse each other's ids.
    const quint32 id = m_nextId++;
    Error error;
    if (!send(kCall, id, callHead(method) + body, &error)) {
        // Answered from the event loop, as a reply would be, so callers never see done() run inside call().
        QTimer::singleShot(0, this, [done = std::move(done), error] { done(error); });
        return;
    }
    // A handler is stored only for a call that was actually sent.
    m_pending.insert(id, std::move(done));
}

bool Connection::flushBlocking(int timeoutMs)
{
    // A negative timeout waits with no limit.
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    while (m_socket && m_socket->bytesToWrite() > 0) {
        // A timeout or error while writing stops the flush and answers false.
        if (!m_socket->waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

Result<QByteArray> Connection::callAndWait(const QString& method, const QByteArray& body, int timeoutMs)
{
    const quint32 id = m_nextId++;
    Error error;
    if (!send(kCall, id, callHead(method) + body, &error))
        return error;
    // The id is registered before any reading can happen. Its reply therefore lands in
    // m_waitedReplies, not among the handlers of call().
    m_waiting.insert(id);
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        // The reply is looked for first on every round, so one read just before the connection
        // closed is still returned.
        if (auto it = m_waitedReplies.find(id); it != m_waitedReplies.end()) {
            QByteArray reply = std::move(it.value());
            m_waitedReplies.erase(it);
            return reply;
        }
        if (!isOpen() || !m_socket) {
            m_waiting.remove(id);
            return linkError(ConnectionLost, m_closeReason);
        }
        if (deadline.hasExpired()) {
            // A late answer would be a reply to no call: the conversation is out of step, so it ends.
            m_waiting.remove(id);
            close(QStringLiteral("no answer to \"%1\" within %2 ms").arg(method).arg(timeoutMs));
            return linkError(TimedOut, m_closeReason);
        }
        // The call may still sit in the socket's write buffer, and the peer cannot answer before
        // it arrives.
        flushBlocking(int(deadline.remainingTime()));
        // Flushing can end the connection and clear the socket; the next round then reports
        // ConnectionLost.
        if (!m_socket)
            continue;
        // readIncoming serves every whole frame, which may park the awaited reply or run m_handler
        // for calls the peer made meanwhile. When nothing arrived and the socket is no longer
        // connected, socketGone ends the connection; a plain timeout goes back to the deadline
        // check.
        if (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(int(deadline.remainingTime()))) {
            readIncoming();
        } else if (m_socket && m_socket->state() != QLocalSocket::ConnectedState) {
            socketGone();
        }
    }
}

} // namespace tavlora::link
