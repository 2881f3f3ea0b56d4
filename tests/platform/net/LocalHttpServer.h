#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GET requests from a table of canned answers
// keyed by path and query, records every request as it arrived, and can hold answers back or never
// answer at all. It runs on the test's event loop, so tests wait with waitUntil().

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace tavlora::test {

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json;charset=utf-8";
    bool hang = false;        // accept the request and never answer
    bool held = false;        // answer only when releaseHeld() is called
    bool omitLength = false;  // no Content-Length: the body ends when the connection closes

    static HttpAnswer json(const QByteArray& body, int status = 200);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers;
};

class LocalHttpServer : public QObject {
public:
    LocalHttpServer();
    ~LocalHttpServer() override;

    bool start();                   // listens on 127.0.0.1 with a free port
    QString baseUrl() const;        // "http://127.0.0.1:<port>"

    // Exact path-and-query match; the answer for anything else comes from the fallback handler, or a
    // JSON 404 in the shape the movie database uses.
    void setAnswer(const QByteArray& target, const HttpAnswer& answer);
    void setFallback(std::function<HttpAnswer(const RecordedRequest&)> handler);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<QByteArray> targets() const;
    int heldCount() const { return m_held.size(); }
    // Sends held answers, oldest first, or only those whose target contains the given text.
    void releaseHeld(const QByteArray& targetContains = {});

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void send(QTcpSocket* socket, const HttpAnswer& answer);

    QTcpServer m_server;
    QHash<QByteArray, HttpAnswer> m_answers;
    std::function<HttpAnswer(const RecordedRequest&)> m_fallback;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray target;
        HttpAnswer answer;
    };
    QList<Held> m_held;
};

} // namespace tavlora::test
