#include "LocalHttpServer.h"

#include <QHostAddress>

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
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held) {
        if (!targetContains.isEmpty() && !h.target.contains(targetContains)) {
            keep.append(h);
            continue;
        }
        if (h.socket)
            send(h.socket, h.answer);
    }
    m_held = keep + m_held;
}

void LocalHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    m_requests.append(request);

    HttpAnswer answer;
    if (auto it = m_answers.constFind(request.target); it != m_answers.constEnd())
        answer = *it;
    else if (m_fallback)
        answer = m_fallback(request);
    else
        answer = HttpAnswer::json(
            R"({"success":false,"status_code":34,"status_message":"The resource you requested could not be found."})",
            404);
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
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    if (!answer.omitLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(answer.body);
    socket->disconnectFromHost();
}

} // namespace tavlora::test
