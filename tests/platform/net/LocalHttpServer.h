#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: answers requests of any method from a table of canned
// answers keyed by path and query (or from a handler), records every request as it arrived with its body
// (read by Content-Length), can hold answers back or never answer at all, and can drop a connection
// part-way through a request's body. It runs on the test's event loop, so tests wait with waitUntil().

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
    QList<QPair<QByteArray, QByteArray>> headers; // sent besides Content-Type and Content-Length

    static HttpAnswer json(const QByteArray& body, int status = 200);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    bool cut = false; // the connection was dropped after this part of the body (see setCutter())

    // The value of a header (name in any case); empty when there is none.
    QByteArray header(const QByteArray& name) const;
    // The target's path, and its query (after "?", empty when there is none), both still escaped.
    QByteArray path() const;
    QByteArray query() const;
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
    // Asked once a request's head has arrived (its body still empty): how many bytes of the body to read
    // before dropping the connection without an answer, or -1 to read it all and answer. A dropped
    // request is recorded with what arrived of its body and cut set, and the fallback handler sees it
    // too (its answer is not sent).
    void setCutter(std::function<qint64(const RecordedRequest& head)> cutter);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<QByteArray> targets() const;
    int heldCount() const { return m_held.size(); }
    // Sends held answers, oldest first, or only those whose target contains the given text.
    void releaseHeld(const QByteArray& targetContains = {});

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void send(QTcpSocket* socket, const HttpAnswer& answer);

    QTcpServer m_server;
    QHash<QByteArray, HttpAnswer> m_answers;
    std::function<HttpAnswer(const RecordedRequest&)> m_fallback;
    std::function<qint64(const RecordedRequest&)> m_cutter;
    QList<RecordedRequest> m_requests;
    struct Incoming {
        QByteArray buffer;
        bool haveHead = false;
        bool answered = false;
        RecordedRequest request;
        qint64 length = 0;
        qint64 cutAt = -1;
    };
    QHash<QTcpSocket*, Incoming> m_incoming;
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray target;
        HttpAnswer answer;
    };
    QList<Held> m_held;
};

} // namespace tavlora::test
