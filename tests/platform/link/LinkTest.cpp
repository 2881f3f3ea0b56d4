// The link: frames, calls both ways with callbacks during a call, and every kind of bad input or peer
// ending one connection with its reason while the server goes on. The server runs on a thread of its
// own, as the other program would.
#include "platform/link/Connection.h"
#include "platform/link/Server.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tavlora;
using namespace tavlora::link;

namespace {

using Handler = std::function<Result<QByteArray>(Connection*, const QString&, const QByteArray&)>;

// Runs a Server and its event loop on a thread of its own, answers calls through the given
// handler, and records each connection's death reason for the test thread to read.
class ServerThread {
public:
    ServerThread(QString path, Handler handler, PeerCheck check = {}, qsizetype maxFrame = kDefaultMaxFrame)
        : m_path(std::move(path)), m_handler(std::move(handler)), m_check(std::move(check)), m_max(maxFrame)
    {
        // The constructor spins on m_ready, so listen has been called before any client tries to
        // connect.
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
        while (!m_ready)
            QThread::msleep(1);
    }
    ~ServerThread()
    {
        // quit is queued so that it runs on the server thread inside its loop; wait then blocks
        // until run has returned and the Server is destroyed.
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_thread->wait();
    }
    QStringList deaths()
    {
        // died is emitted on the server thread while the test thread reads, so both sides take the
        // mutex and callers get a copy.
        std::lock_guard lock(m_mutex);
        return m_deaths;
    }
    bool waitForDeath(const QString& part)
    {
        // Polls until some recorded reason contains the given text.
        return test::waitUntil([&] {
            for (const QString& d : deaths())
                if (d.contains(part))
                    return true;
            return false;
        });
    }

private:
    void run()
    {
        // The Server is built inside run, so it and its connections belong to the server thread.
        Server server(m_max);
        if (m_check)
            server.setPeerCheck(m_check);
        QObject::connect(&server, &Server::newConnection, &server, [this](Connection* c) {
            QObject::connect(c, &Connection::died, c, [this](const QString& reason) {
                std::lock_guard lock(m_mutex);
                m_deaths << reason;
            });
            // The handler is also given the connection, so it can call back the client while a
            // call is running.
            c->setCallHandler([this, c](const QString& m, const QByteArray& b) { return m_handler(c, m, b); });
        });
        // A refused peer never becomes a Connection the server hands out; its reason is in the log.
        server.listen(m_path);
        QEventLoop loop;
        // m_loop is set before m_ready is raised; the atomic store makes the pointer visible to
        // the other thread once the constructor has seen m_ready.
        m_loop = &loop;
        m_ready = true;
        loop.exec();
    }

    QString m_path;
    Handler m_handler;
    PeerCheck m_check;
    qsizetype m_max;
    std::unique_ptr<QThread> m_thread;
    QEventLoop* m_loop = nullptr;
    std::atomic<bool> m_ready{false};
    std::mutex m_mutex;
    QStringList m_deaths;
};

class LinkTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // Each test gets a fresh temporary folder, so socket paths never collide between tests.
    QString path() const { return dir.filePath(QStringLiteral("link.socket")); }
};

// Answers "echo" with the body unchanged; any other method gets an UnknownMessage error.
Result<QByteArray> echo(Connection*, const QString& method, const QByteArray& body)
{
    if (method != QLatin1String("echo"))
        return Error(kLinkErrorDomain, UnknownMessage, QStringLiteral("an unknown message \"%1\"").arg(method));
    return body;
}

} // namespace

TEST(LinkFrames, ReadsFramesFedOneByteAtATimeAndRefusesOversizedOnes)
{
    // The empty payload in the middle checks that a zero-length frame is still delivered and does
    // not stall the reader.
    const QList<QByteArray> payloads{QByteArray("first"), QByteArray(), QByteArray(3000, 'x')};
    QByteArray stream;
    for (const QByteArray& p : payloads)
        stream += frame(p);
    FrameReader reader;
    QList<QByteArray> got;
    // Feeding one byte at a time and draining after each byte makes the reader cope with every
    // possible split of the stream.
    for (char c : stream) {
        reader.append(QByteArray(1, c));
        while (auto p = reader.next())
            got << *p;
    }
    EXPECT_EQ(got, payloads);
    // A pending count of 0 means no bytes were left over after the last frame.
    EXPECT_EQ(reader.pending(), 0);

    // A reader capped at 16 bytes must refuse a 17-byte payload and report it as over the limit.
    FrameReader capped(16);
    capped.append(frame(QByteArray(17, 'y')));
    EXPECT_FALSE(capped.next());
    EXPECT_TRUE(capped.failed());
    EXPECT_TRUE(capped.error().contains(QStringLiteral("over the limit")));
}

TEST_F(LinkTest, CallsWithCallbacksFromTheOtherEndWhileTheyRun)
{
    // The server's "work" reports progress to the caller three times and stops when told to.
    ServerThread server(path(), [](Connection* c, const QString& method, const QByteArray& body) -> Result<QByteArray> {
        if (method == QLatin1String("echo"))
            return body;
        // Calls back "progress" with 1, 2 and 3, stopping early when the client answers "stop",
        // and joins the answers into the reply.
        QByteArrayList answers;
        for (int i = 1; i <= 3; ++i) {
            const Result<QByteArray> a = c->callAndWait(QStringLiteral("progress"), QByteArray::number(i));
            if (!a.ok())
                return a.error();
            answers << a.value();
            if (a.value() == "stop")
                break;
        }
        return "done:" + answers.join(',');
    });

    Connection client;
    ASSERT_TRUE(client.connectAndWait(path(), 5000));
    QByteArrayList reports;
    int stopAt = 0;
    client.setCallHandler([&](const QString& method, const QByteArray& body) -> Result<QByteArray> {
        EXPECT_EQ(method, QStringLiteral("progress"));
        reports << body;
        // With stopAt 0 no report matches, so all three get "go" and the reply is "done:go,go,go";
        // with stopAt 2 the second answer is "stop" and the reply is "done:go,stop".
        return body.toInt() == stopAt ? QByteArray("stop") : QByteArray("go");
    });

    for (auto [stop, expectedReply, expectedReports] :
         {std::tuple{0, QByteArray("done:go,go,go"), QByteArrayList{"1", "2", "3"}},
          std::tuple{2, QByteArray("done:go,stop"), QByteArrayList{"1", "2"}}}) {
        SCOPED_TRACE(stop);
        stopAt = stop;
        reports.clear();
        std::optional<Result<QByteArray>> reply;
        client.call(QStringLiteral("work"), {}, [&](Result<QByteArray> r) { reply = r; });
        ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }));
        ASSERT_TRUE(reply->ok()) << qPrintable(reply->error().message);
        EXPECT_EQ(reply->value(), expectedReply);
        EXPECT_EQ(reports, expectedReports);
    }

    // The blocking form, with a body larger than one socket buffer.
    const QByteArray big(3 << 20, 'z');
    const Result<QByteArray> echoed = client.callAndWait(QStringLiteral("echo"), big, 10000);
    ASSERT_TRUE(echoed.ok()) << qPrintable(echoed.error().message);
    EXPECT_EQ(echoed.value(), big);
}

TEST_F(LinkTest, BadInputEndsThatConnectionWithItsReason)
{
    ServerThread server(path(), echo);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closeAfter;
        const char* reason;
    };
    // Each case sends raw bytes and names the text its death reason must contain; since the server
    // answers with echo, a well-formed call to another method ends as an unknown message.
    const Case cases[] = {
        {"frame over the cap", QByteArray("\x7f\xff\xff\xff", 4), false, "over the limit"},
        {"truncated frame", QByteArray("\x00\x00\x00\x20" "abc", 7), true, "in the middle of a message"},
        {"payload too short", frame(QByteArray("\x01\x00", 2)), false, "too short"},
        {"unknown kind", frame(QByteArray("\x07\x00\x00\x00\x01", 5)), false, "unknown kind"},
        {"name past the end", frame(QByteArray("\x01\x00\x00\x00\x01\x00\x30" "ab", 9)), false, "runs past its end"},
        {"unknown message", frame(QByteArray("\x01\x00\x00\x00\x01\x00\x04" "quit", 11)), false, "unknown message"},
        {"reply to no call", frame(QByteArray("\x02\x00\x00\x00\x63", 5)), false, "reply to no call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket raw;
        raw.connectToServer(path());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(c.bytes);
        raw.flush();
        // The truncated case closes the socket so the server sees the stream end partway through a
        // frame.
        if (c.closeAfter)
            raw.disconnectFromServer();
        EXPECT_TRUE(server.waitForDeath(QString::fromLatin1(c.reason))) << qPrintable(server.deaths().join('\n'));
        // In the other cases the server is expected to close its end by itself.
        if (!c.closeAfter) {
            EXPECT_TRUE(test::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }))
                << "the server closes its end";
        }
    }
    // After all those deaths, a fresh connection must still be served.
    Connection good;
    ASSERT_TRUE(good.connectAndWait(path(), 5000));
    EXPECT_EQ(good.callAndWait(QStringLiteral("echo"), "still here", 5000).value(), QByteArray("still here"));
}

TEST_F(LinkTest, PeersOfAnotherUserAreRefusedOnBothEnds)
{
    {
        // The server's check says the caller runs as someone else.
        std::atomic<int> asked{0};
        // The peer is this same process, so its pid must equal ours; returning false refuses every
        // peer.
        ServerThread server(path(), echo, [&](const PeerCredentials& peer) {
            EXPECT_EQ(peer.pid, ::getpid());
            ++asked;
            return false;
        });
        Connection client;
        client.connectToServer(path());
        QString died;
        QObject::connect(&client, &Connection::died, [&](const QString& r) { died = r; });
        EXPECT_TRUE(test::waitUntil([&] { return !died.isEmpty() || client.isOpen(); }));
        // The connect itself may succeed before the server looks; the first call then fails.
        if (client.isOpen()) {
            EXPECT_FALSE(client.callAndWait(QStringLiteral("echo"), "x", 5000).ok());
        }
        // The check must have been asked exactly once for the one connection.
        EXPECT_EQ(asked, 1);
    }
    {
        // The caller's check says the server runs as someone else.
        ServerThread server(path(), echo);
        Connection client;
        // Here the client refuses the server, so connectAndWait fails and the error must mention
        // another user.
        client.setPeerCheck([](const PeerCredentials&) { return false; });
        Error error;
        EXPECT_FALSE(client.connectAndWait(path(), 5000, &error));
        EXPECT_TRUE(error.message.contains(QStringLiteral("another user"))) << qPrintable(error.message);
    }
}

TEST_F(LinkTest, ACallEndsWhenThePeerGoesOrTakesTooLong)
{
    ServerThread server(path(), [](Connection* c, const QString& method, const QByteArray& body) -> Result<QByteArray> {
        if (method == QLatin1String("leave")) {
            c->close(QStringLiteral("leaving"));
            return QByteArray();
        }
        if (method == QLatin1String("slow"))
            QThread::msleep(300);
        return body;
    });

    Connection client;
    ASSERT_TRUE(client.connectAndWait(path(), 5000));
    int deaths = 0;
    QObject::connect(&client, &Connection::died, [&] { ++deaths; });
    std::optional<Result<QByteArray>> pending;
    // "slow" is sent first without waiting, so it is still pending when "leave" makes the server
    // close the connection.
    client.call(QStringLiteral("slow"), "queued", [&](Result<QByteArray> r) { pending = r; });
    const Result<QByteArray> r = client.callAndWait(QStringLiteral("leave"), {}, 5000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ConnectionLost);
    ASSERT_TRUE(pending.has_value()) << "a call still waiting is answered when the connection ends";
    EXPECT_FALSE(pending->ok());
    // died fires only once even though two calls were cut off, and the closed connection fails any
    // later call.
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(client.callAndWait(QStringLiteral("echo"), "x", 1000).ok());

    Connection impatient;
    ASSERT_TRUE(impatient.connectAndWait(path(), 5000));
    // "slow" sleeps 300 ms, far past the 50 ms allowed, so the call times out and the connection
    // is closed rather than left waiting for a late reply.
    const Result<QByteArray> late = impatient.callAndWait(QStringLiteral("slow"), "x", 50);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().code, TimedOut);
    EXPECT_FALSE(impatient.isOpen()) << "a conversation out of step is not carried on";
}

TEST_F(LinkTest, AMessageOverTheCapIsNotSentAndTheConnectionStays)
{
    ServerThread server(path(), echo);
    // The client's own cap is 1024 bytes, so a 2000-byte body is refused before it is sent, with
    // FrameTooLarge, and the same connection still carries the next call.
    Connection client(1024);
    ASSERT_TRUE(client.connectAndWait(path(), 5000));
    const Result<QByteArray> big = client.callAndWait(QStringLiteral("echo"), QByteArray(2000, 'x'), 5000);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().code, FrameTooLarge);
    EXPECT_EQ(client.callAndWait(QStringLiteral("echo"), "small", 5000).value(), QByteArray("small"));
}
