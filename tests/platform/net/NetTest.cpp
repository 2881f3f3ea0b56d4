/*
 * Tests the HTTP client and the transfer core against LocalHttpServer and a hand-made TLS server
 * on 127.0.0.1. They cover query escaping and URL building, JSON delivered on the main thread, and
 * errors for bad, oversized, refused, timed-out and cancelled requests, whose messages never show
 * the query. They also cover file parts uploaded whole or not at all, answers dropped for a
 * destroyed context, images, progress, many parallel transfers and TLS verification. Callbacks
 * fill std::optional results that waitFor() or waitUntil() wait on while the event loop runs, and
 * each fixture test checks idle() in TearDown.
 */
#include "platform/core/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlQuery.h"
#include "LocalHttpServer.h"
#include "NetTestSupport.h"
#include "TestSupport.h"

#include <QJsonObject>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace tavlora;
using namespace tavlora::net;
using tavlora::test::HttpAnswer;
using tavlora::test::LocalHttpServer;
using tavlora::test::idle;
using tavlora::test::waitFor;

// Each value is escaped on its own: characters such as & = + / ? # % become %XX, each UTF-8 byte
// is escaped separately ("é" is C3 A9, giving "%C3%A9"), and letters, digits, -._~ and commas stay
// as they are.
TEST(UrlQuery, ValuesAreEscapedOnTheirOwn)
{
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"Fast & Furious", "Fast%20%26%20Furious"},
        {"a=b+c", "a%3Db%2Bc"},
        {"100% #1", "100%25%20%231"},
        {"Amélie", "Am%C3%A9lie"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"safe-._~AZaz09", "safe-._~AZaz09"},
        {"a/b?c", "a%2Fb%3Fc"},
        {"credits,releases", "credits,releases"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeQueryValue(c.in), c.out) << c.in.toStdString();
    // With the second argument true, spaces become '+' and a literal '+' becomes %2B, so the two
    // stay distinguishable.
    EXPECT_EQ(escapeQueryValue("Tom & Jerry+1", true), "Tom+%26+Jerry%2B1");
    // In a path segment the comma is escaped too, unlike in a query value.
    EXPECT_EQ(escapePathSegment("a,b/c"), "a%2Cb%2Fc");

    // The base ends with "/" and the path begins with one, yet the expected URL has a single slash
    // between them; the empty "year" value is kept as "year=".
    const QUrl url = buildUrl("http://127.0.0.1:1/3/", "/search/movie",
                              {{"query", "Tom & Jerry + 100%"}, {"language", "de"}, {"year", ""}});
    ASSERT_TRUE(url.isValid());
    // The encoded form keeps the order and the escapes exactly.
    EXPECT_EQ(url.toEncoded(), "http://127.0.0.1:1/3/search/movie?query=Tom%20%26%20Jerry%20%2B%20100%25&language=de&year=");
    // The displayed address drops the query, where a key would sit.
    EXPECT_EQ(displayAddress(url), "http://127.0.0.1:1/3/search/movie");
}

class HttpClientTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs if no port could be opened.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { EXPECT_TRUE(idle()); }
    QUrl url(const QString& pathAndQuery) const { return QUrl(server.baseUrl() + pathAndQuery); }
    LocalHttpServer server;
};

TEST_F(HttpClientTest, JsonAnswerArrivesOnTheMainThread)
{
    // The table matches the target exactly, so the client must keep the query's order.
    server.setAnswer("/3/movie/603?language=en&api_key=k", HttpAnswer::json(R"({"id":603,"title":"The Matrix"})"));
    std::optional<Result<QJsonDocument>> got;
    bool onMain = false;
    HttpClient::getJson(url("/3/movie/603?language=en&api_key=k"), {}, [&](Result<QJsonDocument> r) {
        onMain = isMainThread();
        got = std::move(r);
    });
    auto r = waitFor(got);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error().toString().toStdString() : "");
    EXPECT_TRUE(onMain);
    EXPECT_EQ(r->value().object().value("title").toString(), "The Matrix");
    ASSERT_EQ(server.requests().size(), 1);
    const auto req = server.requests().first();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/3/movie/603?language=en&api_key=k");
    bool accept = false;
    // The server stores header names in lower case, hence "accept".
    for (const auto& h : req.headers)
        accept |= h.first == "accept" && h.second == "application/json";
    EXPECT_TRUE(accept);
}

TEST_F(HttpClientTest, BadAnswersAreErrorsThatDoNotShowTheQuery)
{
    // 300 KiB of padding is over the 100 KiB maxBodyBytes set below, so it is too large whether or
    // not Content-Length announces it.
    HttpAnswer big = HttpAnswer::json(QByteArray(300 * 1024, ' ') + "{}");
    HttpAnswer bigUnannounced = big;
    bigUnannounced.omitLength = true;
    HttpAnswer never;
    never.hang = true;
    // A 200 status with an HTML body fails as bad JSON, not as a status error.
    HttpAnswer html = HttpAnswer::json("<html>Service Unavailable</html>");
    html.contentType = "text/html";

    struct Case {
        const char* name;
        HttpAnswer answer;
        int code;
    } cases[] = {
        {"notfound", HttpAnswer::json(R"({"status_code":34})", 404), NetHttpStatus},
        {"unauthorized", HttpAnswer::json(R"({"status_code":7,"status_message":"Invalid API key"})", 401), NetHttpStatus},
        {"servererror", HttpAnswer::json("", 503), NetHttpStatus},
        {"html", html, NetBadJson},
        {"truncated", HttpAnswer::json(R"({"results":[{"id":1)"), NetBadJson},
        {"empty", HttpAnswer::json(""), NetBadJson},
        {"scalar", HttpAnswer::json("42"), NetBadJson},
        {"big", big, NetTooLarge},
        {"bigunannounced", bigUnannounced, NetTooLarge},
        {"big%2Fescaped", big, NetTooLarge}, // an escape in the address must not be taken for a placeholder
        {"never", never, NetTimeout},
    };
    HttpOptions options;
    options.maxBodyBytes = 100 * 1024;
    // A 500 ms timeout makes the "never" case end as NetTimeout quickly.
    options.timeoutMs = 500;
    std::map<std::string, std::optional<Result<QJsonDocument>>> results;
    for (const auto& c : cases) {
        // Each case gets its own path plus api_key=SECRETKEY, so each message can be checked for
        // its path and for the key's absence; "big%2Fescaped" must appear in the message as sent.
        const QByteArray target = QByteArray("/") + c.name + "?api_key=SECRETKEY";
        server.setAnswer(target, c.answer);
        // An empty entry is created before starting, so the wait below sees every case and cannot
        // finish before all results arrive.
        results[c.name];
        HttpClient::getJson(url(QString::fromLatin1(target)), options,
                            [&results, name = std::string(c.name)](Result<QJsonDocument> r) { results[name] = std::move(r); });
    }
    // All eleven transfers run at once; the wait ends when every optional is filled, or after 30
    // s.
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto& [n, r] : results)
            if (!r)
                return false;
        return true;
    }, 30000));
    for (const auto& c : cases) {
        const auto& r = *results[c.name];
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().domain, kNetErrorDomain) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().toString().toStdString();
        EXPECT_FALSE(r.error().message.contains("SECRETKEY")) << c.name;
        EXPECT_TRUE(r.error().message.contains(server.baseUrl() + "/" + c.name)) << c.name;
    }
}

TEST_F(HttpClientTest, RefusedConnectionAndUnsupportedAddresses)
{
    // Listening and then closing at once yields a port with no listener, so connecting there is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    // The file, ftp and empty URLs are expected to fail as NetBadRequest.
    struct Case {
        QUrl url;
        int code;
    } cases[] = {
        {QUrl(QStringLiteral("http://127.0.0.1:%1/x?api_key=SECRETKEY").arg(port)), NetConnection},
        {QUrl("file:///etc/passwd"), NetBadRequest},
        {QUrl("ftp://127.0.0.1:1/x"), NetBadRequest},
        {QUrl(), NetBadRequest},
    };
    for (const auto& c : cases) {
        std::optional<Result<HttpResponse>> got;
        HttpClient::get(c.url, {}, [&](Result<HttpResponse> r) { got = std::move(r); });
        auto r = waitFor(got);
        ASSERT_TRUE(r && !r->ok()) << c.url.toString().toStdString();
        EXPECT_EQ(r->error().code, c.code) << r->error().toString().toStdString();
        EXPECT_FALSE(r->error().message.contains("SECRETKEY"));
    }
}

TEST_F(HttpClientTest, CancelEndsATransferOnceWithACancelledError)
{
    HttpAnswer never;
    never.hang = true;
    server.setAnswer("/slow", never);
    int calls = 0;
    std::optional<Result<HttpResponse>> got;
    const TransferId id = HttpClient::get(url("/slow"), {}, [&](Result<HttpResponse> r) {
        ++calls;
        got = std::move(r);
    });
    // Waiting until the server has recorded the request makes the cancel hit a transfer already in
    // flight.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    HttpClient::cancel(id);
    auto r = waitFor(got);
    ASSERT_TRUE(r && !r->ok());
    EXPECT_EQ(r->error().code, NetCancelled);
    HttpClient::cancel(id); // a second cancel of a finished transfer does nothing
    EXPECT_TRUE(idle());
    EXPECT_EQ(calls, 1);

    // Cancelled before the worker has even picked it up.
    std::optional<Result<HttpResponse>> early;
    const TransferId id2 = HttpClient::get(url("/slow"), {}, [&](Result<HttpResponse> r2) { early = std::move(r2); });
    HttpClient::cancel(id2);
    auto r2 = waitFor(early);
    ASSERT_TRUE(r2 && !r2->ok());
    EXPECT_EQ(r2->error().code, NetCancelled);
}

TEST_F(HttpClientTest, APartOfAFileIsSentWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("part.bin");
    QByteArray bytes(1000, Qt::Uninitialized);
    // Bytes repeat every 251, so a wrong offset shows as different bytes; byte 600, for example,
    // is 600 % 251 = 98.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    ASSERT_TRUE(test::writeFileBytes(path, bytes));
    server.setAnswer("/part", HttpAnswer::json("{}"));
    // A part reaching past the end is what a file that shrank after the part was chosen (and announced
    // to the server) looks like: sending less than announced would leave the server waiting.
    struct Case {
        const char* name;
        qint64 offset;
        qint64 length;
        bool sent;
    } cases[] = {
        {"up to the end exactly", 600, 400, true},
        {"the rest", 600, -1, true},
        {"one byte past the end", 600, 401, false},
        {"from the end on", 1000, 1, false},
    };
    // With the file 1000 bytes long: 600+400 ends exactly at byte 1000 and is sent; length -1
    // sends the 400 remaining bytes; 600+401 reaches byte 1001 and is refused; offset 1000 with
    // length 1 starts at the end and is refused.
    for (const Case& c : cases) {
        const qsizetype before = server.requests().size();
        TransferRequest request;
        request.method = "PUT";
        request.url = QUrl(url("/part"));
        request.uploadFile = path;
        request.uploadOffset = c.offset;
        request.uploadLength = c.length;
        std::optional<Result<HttpResponse>> got;
        // The transfer core is used directly because uploadOffset and uploadLength live in
        // TransferRequest; checkResponse() turns its result into a Result<HttpResponse>.
        TransferCore::shared().start(request, [&](TransferResult t) { got = HttpClient::checkResponse(std::move(t)); });
        const auto r = waitFor(got);
        ASSERT_TRUE(r) << c.name;
        if (c.sent) {
            ASSERT_TRUE(r->ok()) << c.name << ": " << r->error().toString().toStdString();
            ASSERT_EQ(server.requests().size(), before + 1) << c.name;
            EXPECT_TRUE(server.requests().last().body == bytes.mid(c.offset)) << c.name;
        } else {
            ASSERT_FALSE(r->ok()) << c.name;
            EXPECT_EQ(r->error().code, NetLocalFile) << c.name;
            EXPECT_TRUE(r->error().message.contains("changed while it was being sent"))
                << c.name << ": " << r->error().message.toStdString();
            // An unchanged count means the server recorded no request for the refused part.
            EXPECT_EQ(server.requests().size(), before) << c.name;
        }
    }
}

TEST_F(HttpClientTest, AnswersForADestroyedContextGoNowhere)
{
    HttpAnswer held = HttpAnswer::json("{}");
    // A held answer lets the test delete the context after the request has arrived but before any
    // answer is sent.
    held.held = true;
    server.setAnswer("/held", held);
    auto* owner = new QObject;
    bool called = false;
    HttpOptions options;
    options.context = owner;
    HttpClient::getJson(url("/held"), options, [&](Result<QJsonDocument>) { called = true; });
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    delete owner;
    server.releaseHeld();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, ImagesProgressAndManyAtOnce)
{
    // A 40 by 60 red PNG.
    const QByteArray png = test::pngBytes({40, 60}, Qt::red);
    ASSERT_FALSE(png.isEmpty());
    HttpAnswer image = HttpAnswer::json(png);
    image.contentType = "image/png";
    server.setAnswer("/w342/poster.png", image);
    server.setAnswer("/notimage.jpg", HttpAnswer::json("not an image"));

    std::optional<Result<QImage>> good, bad;
    HttpClient::getImage(url("/w342/poster.png"), {}, [&](Result<QImage> r) { good = std::move(r); });
    HttpClient::getImage(url("/notimage.jpg"), {}, [&](Result<QImage> r) { bad = std::move(r); });
    auto g = waitFor(good);
    auto b = waitFor(bad);
    ASSERT_TRUE(g && g->ok());
    EXPECT_EQ(g->value().size(), QSize(40, 60));
    ASSERT_TRUE(b && !b->ok());
    EXPECT_EQ(b->error().code, NetBadImage);

    // Progress reaches the main thread and ends with the whole body.
    const QByteArray body = QByteArray(2 << 20, 'x');
    // 2 << 20 is 2,097,152 bytes, sent with a Content-Length, so the reported total can equal the
    // body size.
    HttpAnswer large = HttpAnswer::json(body);
    large.contentType = "application/octet-stream";
    server.setAnswer("/large", large);
    qint64 lastReceived = 0, lastTotal = 0;
    bool progressOnMain = true;
    HttpOptions options;
    options.onProgress = [&](qint64 received, qint64 total) {
        progressOnMain &= isMainThread();
        lastReceived = received;
        lastTotal = total;
    };
    std::optional<Result<HttpResponse>> largeResult;
    HttpClient::get(url("/large"), options, [&](Result<HttpResponse> r) { largeResult = std::move(r); });
    auto l = waitFor(largeResult);
    ASSERT_TRUE(l && l->ok());
    EXPECT_EQ(l->value().body.size(), body.size());
    EXPECT_TRUE(progressOnMain);
    EXPECT_EQ(lastReceived, body.size()); // the last report is the whole body
    EXPECT_EQ(lastTotal, body.size());

    // Many transfers at once all complete, each with its own answer.
    constexpr int n = 24;
    // Each of the 24 targets answers with its own index, so a result handed to the wrong callback
    // shows up as seen[i] != i.
    for (int i = 0; i < n; ++i)
        server.setAnswer("/n/" + QByteArray::number(i), HttpAnswer::json("{\"i\":" + QByteArray::number(i) + "}"));
    // -1 stays for a result that failed or never arrived.
    std::vector<int> seen(n, -1);
    int done = 0;
    for (int i = 0; i < n; ++i)
        HttpClient::getJson(url(QStringLiteral("/n/%1").arg(i)), {}, [&, i](Result<QJsonDocument> r) {
            ++done;
            if (r.ok())
                seen[i] = r->object().value("i").toInt();
        });
    ASSERT_TRUE(test::waitUntil([&] { return done == n; }, 30000));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(seen[i], i);
}

// A peer whose certificate nobody vouches for is refused; its certificate among the extra trusted ones
// (beside the system's authorities, as for a server with a private authority) lets the same request through.
TEST(TransferCore, PeersAreVerified)
{
    // Without a TLS backend the test is skipped, not failed.
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyPath = dir.filePath("key.pem"), certPath = dir.filePath("cert.pem");
    const auto made = test::runTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath,
                                                "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1",
                                                "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(made.ok()) << made.err.toStdString();
    QFile certFile(certPath), keyFile(keyPath);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    // The server asks no certificate of the client.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    // A plain server that a secure answer tries to redirect to.
    test::LocalHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.setAnswer("/plain", test::HttpAnswer::json("{\"tampered\":true}"));
    // The absolute address of the plain server's /plain, used as the redirect target.
    const QByteArray plainTarget = (plain.baseUrl() + "/plain").toUtf8();

    QSslServer server;
    server.setSslConfiguration(tls);
    // Answers once a read holds the whole head: "GET /moved" gets a 302 to the plain server;
    // anything else gets 200 with the 11-byte body {"ok":true}.
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&server, &plainTarget] {
        while (auto* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &plainTarget] {
                const QByteArray head = socket->readAll();
                if (!head.contains("\r\n\r\n"))
                    return;
                if (head.startsWith("GET /moved "))
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + plainTarget +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                else
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                                  "Connection: close\r\n\r\n{\"ok\":true}");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/secure?api_key=SECRETKEY").arg(server.serverPort()));

    std::optional<Result<QJsonDocument>> refused;
    // Without extra trust the self-signed certificate fails verification, giving NetTls.
    HttpClient::getJson(url, {}, [&](Result<QJsonDocument> r) { refused = std::move(r); });
    auto r = waitFor(refused);
    ASSERT_TRUE(r && !r->ok());
    EXPECT_EQ(r->error().code, NetTls) << r->error().toString().toStdString();
    EXPECT_FALSE(r->error().message.contains("SECRETKEY"));

    HttpOptions trusting;
    // Trusting the same certificate file as an extra certificate lets the identical request
    // succeed.
    trusting.extraCertificatesFile = certPath;
    std::optional<Result<QJsonDocument>> accepted;
    HttpClient::getJson(url, trusting, [&](Result<QJsonDocument> r) { accepted = std::move(r); });
    auto a = waitFor(accepted);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->ok()) << a->error().toString().toStdString();
    EXPECT_EQ(a->value().object().value("ok"), true);

    // Trusted or not, a secure request does not follow a redirect onto plain HTTP.
    TransferRequest moved;
    moved.extraCertificatesFile = certPath;
    moved.url = QUrl(QStringLiteral("https://127.0.0.1:%1/moved").arg(server.serverPort()));
    // Redirects are allowed here, yet the switch from https to plain http must still be refused.
    moved.followRedirects = true;
    std::optional<TransferResult> redirected;
    TransferCore::shared().start(moved, [&](TransferResult result) { redirected = std::move(result); });
    ASSERT_TRUE(test::waitUntil([&] { return redirected.has_value(); }, 20000));
    // The transfer ends with an error, without the plain server's body, and the plain server
    // records no request at all.
    EXPECT_FALSE(redirected->error.isNull());
    EXPECT_NE(redirected->body, "{\"tampered\":true}");
    EXPECT_TRUE(plain.requests().isEmpty());
    EXPECT_TRUE(idle());
}
