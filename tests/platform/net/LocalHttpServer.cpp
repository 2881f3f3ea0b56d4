#include "LocalHttpServer.h"

#include <QHostAddress>

#include <algorithm>

namespace tavlora::test {

HttpAnswer HttpAnswer::json(const QByteArray& body, int status)
{
    HttpAnswer a;
    a.status = status;
    a.body = body;
    return a;
}

LocalHttpServer::LocalHttpServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
}

LocalHttpServer::~LocalHttpServer()
{
    m_server.close();
}

bool LocalHttpServer::start()
{
    // Port 0 lets the system choose a free port, which baseUrl() reads back through serverPort().
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void LocalHttpServer::setAnswer(const QByteArray& target, const HttpAnswer& answer)
{
    m_answers.insert(target, answer);
}

void LocalHttpServer::setFallback(std::function<HttpAnswer(const RecordedRequest&)> handler)
{
    m_fallback = std::move(handler);
}

void LocalHttpServer::setCutter(std::function<qint64(const RecordedRequest& head)> cutter)
{
    m_cutter = std::move(cutter);
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // Stored names are already lower case, so comparing without case lets callers pass
    // "Content-Length" or "content-length". When a header repeats, the first one wins.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray RecordedRequest::path() const
{
    // Only the first '?' splits: "/a?b?c" gives path "/a" and query "b?c".
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray RecordedRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

QList<QByteArray> LocalHttpServer::targets() const
{
    QList<QByteArray> out;
    for (const auto& r : m_requests)
        out.append(r.target);
    return out;
}

void LocalHttpServer::releaseHeld(const QByteArray& targetContains)
{
    QList<Held> keep;
    // The list is taken out before sending. Entries that don't match go back in front of anything
    // added meanwhile, so the oldest stay first.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held) {
        // An empty filter matches every held answer.
        if (!targetContains.isEmpty() && !h.target.contains(targetContains)) {
            keep.append(h);
            continue;
        }
        // The QPointer is null once the client's socket has been deleted after a disconnect; that
        // answer is then dropped without sending.
        if (h.socket)
            send(h.socket, h.answer);
    }
    m_held = keep + m_held;
}

void LocalHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // On disconnect the per-socket state is forgotten and the socket is deleted later, outside
        // its own signal.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_incoming.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadable(QTcpSocket* socket)
{
    // operator[] creates the state on the socket's first read.
    Incoming& in = m_incoming[socket];
    in.buffer += socket->readAll();
    // After the answer has gone out, further bytes are thrown away, so a connection never carries
    // a second request.
    if (in.answered) {
        in.buffer.clear();
        return;
    }
    if (!in.haveHead) {
        const qsizetype end = in.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Lines split on '\n' and trimmed lose their '\r'. For example "GET /x?a=1 HTTP/1.1" gives
        // method "GET" and target "/x?a=1".
        const QList<QByteArray> lines = in.buffer.left(end).split('\n');
        in.buffer.remove(0, end + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        in.request.method = first.value(0);
        in.request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // colon > 0 skips lines that have no colon or no name before it.
            if (colon > 0)
                in.request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        in.haveHead = true;
        // A missing or non-numeric Content-Length reads as 0 (no body), and a negative one is
        // clamped to 0.
        in.length = std::max<qint64>(0, in.request.header("content-length").toLongLong());
        in.cutAt = m_cutter ? m_cutter(in.request) : -1;
        // A client that sends Expect: 100-continue waits for this interim reply before sending its
        // body.
        if (in.request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // A cut at or past the announced length changes nothing. With length 1000 and cutAt 400, once
    // 400 bytes are buffered the request is recorded with those 400 bytes and cut set, the
    // fallback runs with its answer ignored, and the socket is aborted.
    if (in.cutAt >= 0 && in.cutAt < in.length) {
        if (in.buffer.size() < in.cutAt)
            return;
        RecordedRequest request = in.request;
        request.body = in.buffer.left(in.cutAt);
        request.cut = true;
        m_incoming.remove(socket);
        m_requests.append(request);
        if (m_fallback)
            m_fallback(request);
        socket->abort();
        return;
    }
    if (in.buffer.size() < in.length)
        return;
    // Bytes beyond Content-Length are dropped.
    in.request.body = in.buffer.left(in.length);
    in.buffer.clear();
    in.answered = true;
    const RecordedRequest request = in.request;
    answer(socket, request);
}

void LocalHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    m_requests.append(request);
    HttpAnswer answer;
    // The key is the full target with its query, so "/x" and "/x?a=1" need separate answers.
    if (auto it = m_answers.constFind(request.target); it != m_answers.constEnd())
        answer = *it;
    else if (m_fallback)
        answer = m_fallback(request);
    else
        answer = HttpAnswer::json(
            R"({"success":false,"status_code":34,"status_message":"The resource you requested could not be found."})",
            404);
    // A hanging request stays recorded while the socket stays open, unanswered, until the client
    // gives up.
    if (answer.hang)
        return;
    if (answer.held) {
        m_held.append({socket, request.target, answer});
        return;
    }
    send(socket, answer);
}

void LocalHttpServer::send(QTcpSocket* socket, const HttpAnswer& answer)
{
    // The reason phrase is always "Answer"; only the number carries meaning.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    // Without a length, the body ends when the connection closes, which disconnectFromHost() below
    // brings about.
    if (!answer.omitLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(answer.body);
    socket->disconnectFromHost();
}

} // namespace tavlora::test
