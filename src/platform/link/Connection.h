#pragma once
// One end of a request/reply channel over a local socket. Either end may call the other: a call carries
// a method name and a body (bytes the caller encoded), and the other end answers it with a reply body.
// While an end waits for its answer it still serves the calls the other end makes meanwhile, so a
// long call can be accompanied by callbacks in the other direction (progress reports answered with
// "go on" or "stop").
//
//   payload := u8 kind, u32 call id, rest
//     kind 1 call:  u16 n, n bytes of ASCII method name, body
//     kind 2 reply: body
//
// Thread contract: a Connection lives on the thread that made it; every member function, handler and
// signal runs there. Other threads reach it with queued invocations (see ExportHelperClient).
//
// Bad input ends the connection, never the program: a frame over the cap, a payload that is not a
// message, a reply to no call, a call no handler takes, or a peer that fails the peer check closes the
// connection with the reason logged, and died() is emitted once. Calls still waiting for their answer
// then fail with ConnectionLost. Delete a connection with deleteLater() when it is used from a handler
// or a died() slot.

#include "platform/core/Error.h"
#include "platform/link/Frames.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QLocalSocket;

namespace tavlora::link {

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(qsizetype maxFrame = kDefaultMaxFrame, QObject* parent = nullptr);
    ~Connection() override;

    // Asks the kernel who the peer is once connected; by default only our own user is accepted.
    void setPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }

    // Connects to a listening socket without blocking; connected() or died() tells the outcome.
    void connectToServer(const QString& path);
    // Connects and waits up to timeoutMs.
    bool connectAndWait(const QString& path, int timeoutMs, Error* error = nullptr);
    // Takes a socket a server accepted. Checks the peer at once; a refused peer closes the connection.
    void adoptSocket(QLocalSocket* socket);

    bool isOpen() const;
    // Why the connection ended; empty while it is open or was never opened.
    const QString& closeReason() const { return m_closeReason; }
    // Ends the connection, logging the reason; answers calls still waiting with ConnectionLost.
    void close(const QString& reason);

    // Answers the other end's calls. An error result closes the connection with its message as reason
    // (unknown method, body that does not decode).
    using CallHandler = std::function<Result<QByteArray>(const QString& method, const QByteArray& body)>;
    void setCallHandler(CallHandler handler) { m_handler = std::move(handler); }

    // Sends a call; done runs once with the reply body or the error, on this thread.
    using ReplyHandler = std::function<void(Result<QByteArray>)>;
    void call(const QString& method, const QByteArray& body, ReplyHandler done);
    // Sends a call and blocks this thread until the reply comes (serving the other end's calls
    // meanwhile), the connection ends, or timeoutMs passes (negative: no limit).
    Result<QByteArray> callAndWait(const QString& method, const QByteArray& body, int timeoutMs = -1);

signals:
    void connected();
    void died(const QString& reason);

private:
    void attach(QLocalSocket* socket);
    bool checkPeer();
    void readIncoming();
    // Serves the whole frames received so far, one at a time (a handler may wait for more meanwhile).
    void serveBufferedFrames();
    void handlePayload(const QByteArray& payload);
    bool send(quint8 kind, quint32 id, const QByteArray& rest, Error* error);
    bool flushBlocking(int timeoutMs);
    void socketGone();
    void finish(const QString& reason, bool fault);

    QLocalSocket* m_socket = nullptr;
    qsizetype m_maxFrame;
    FrameReader m_reader;
    PeerCheck m_peerCheck;
    CallHandler m_handler;
    QHash<quint32, ReplyHandler> m_pending;
    QSet<quint32> m_waiting;                   // ids of blocking calls still without an answer
    QHash<quint32, QByteArray> m_waitedReplies; // their answers, until the waiting call takes them
    quint32 m_nextId = 1;
    bool m_open = false;
    bool m_dead = false;
    QString m_closeReason;
};

} // namespace tavlora::link
