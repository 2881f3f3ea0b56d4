#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/OAuthSession.h"
#include "platform/net/TransferCore.h"
#include "platform/net/YouTubeService.h"
#include "NetTestSupport.h"
#include "TestSupport.h"
#include "YouTubeStandIn.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <optional>

#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::net;
using tavlora::test::YouTubeStandIn;
using tavlora::test::idle;

namespace {

// One step of the resumable protocol, 262144 bytes; the expected Content-Range lists below are
// multiples of it.
constexpr qint64 kChunk = 256 * 1024;

// Permission bits of the path itself, or -1 when it cannot be examined.
int modeOf(const QString& path)
{
    // lstat rather than stat, so a symbolic link reports its own mode and is not followed to its
    // target; the mask keeps only the rwx bits, so 0600 compares directly.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Lets timers and queued calls run for a while, for checking that nothing more happens.
void settle()
{
    // Fails the test if transfers are still running; only then is the short spin meaningful as a
    // check that nothing late arrives.
    ASSERT_TRUE(idle());
    test::spin(200);
}

// What one upload reported, filled in by the signal handlers in upload(); at most one of videoId
// and error is expected per run.
struct UploadOutcome {
    // Set by the finished signal.
    std::optional<QString> videoId;
    // Set by the failed signal.
    std::optional<Error> error;
    // Every delivered byte count from the progress signal, in arrival order.
    QList<qint64> progress;
    // Stays true only while each report is strictly greater than the previous one; a repeated or
    // lower count clears it for good.
    bool monotonic = true;
    // Total from the latest progress report; -1 when none came.
    qint64 total = -1;
};

} // namespace

class YouTubeTest : public ::testing::Test {
protected:
    // Any failed ASSERT here aborts the test before the body runs.
    void SetUp() override
    {
        // Every file the tests create, tokens included, lives under this directory and disappears
        // with it.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(standIn.start());
        // Token file placed where the program would keep it, below the temporary directory.
        tokenFile = dir.path() + "/config/tavlora/youtube-tokens.json";
        // The private folder the program makes for its tokens before a session starts.
        const QString tokenFolder = QFileInfo(tokenFile).absolutePath();
        // mkpath makes the config and tavlora levels too.
        ASSERT_TRUE(QDir().mkpath(tokenFolder));
        // Owner-only rwx, 0700; the first test checks the folder still has exactly this mode after
        // a sign-in.
        ASSERT_TRUE(QFile::setPermissions(tokenFolder,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The session is made before the service because the service is built on a reference to
        // it.
        session = newSession(tokenFile);
        service = std::make_unique<YouTubeService>(*session, standIn.apiBase());
        // Small chunks make a 700 KiB file take three PUTs; three retries and a 5 ms first delay
        // keep the failure tests short.
        YouTubeUploadTuning tuning;
        tuning.chunkBytes = kChunk;
        tuning.maxRetries = 3;
        tuning.firstRetryDelayMs = 5;
        service->setTuning(tuning);
    }

    // Order matters: the service holds a reference to the session, so it is destroyed first and
    // the session second; only then can every transfer be expected to have ended.
    void TearDown() override
    {
        // Destroying the service first ensures no transfer of it can call into a destroyed
        // session.
        service.reset();
        session.reset();
        // Anything still running here would answer into the next test.
        EXPECT_TRUE(idle());
        // Nothing secret reaches a log line, whatever the test went through.
        const QString log = messages.lines().join('\n');
        for (const QByteArray& secret : standIn.secrets())
            EXPECT_FALSE(log.contains(QString::fromUtf8(secret))) << "a secret is in the log";
    }

    std::unique_ptr<OAuthSession> newSession(const QString& file)
    {
        // The token file decides whether a kept sign-in is found at construction.
        auto s = std::make_unique<OAuthSession>(standIn.oauthConfig(file));
        // The hook reads the browser member at call time, so a test may replace browser after the
        // session exists and the new function is used on the next opening.
        s->setBrowser([this](const QUrl& url) {
            ++browserOpenings;
            lastSignInPage = url;
            return browser(url);
        });
        // Counts every completed sign-in, by browser or otherwise, across all sessions made here.
        QObject::connect(s.get(), &OAuthSession::signedIn, [this] { ++signIns; });
        return s;
    }

    // Asks the session for an access token and waits up to 30 s; when no answer came, it returns
    // an error so callers can still test ok().
    Result<QByteArray> tokenOf(OAuthSession& s)
    {
        std::optional<Result<QByteArray>> got;
        // The callback may run later from the event loop; got lives until the wait below ends.
        s.accessToken([&got](Result<QByteArray> r) { got = std::move(r); });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 30000));
        // value_or keeps a real answer and substitutes a test error only when the wait timed out.
        return got.value_or(Result<QByteArray>(Error("test", 0, "no answer")));
    }

    // Writes a file of random bytes so that comparing the received bytes with the file catches
    // chunks sent out of order or twice; size 0 gives an empty file.
    QString makeFile(const QString& name, qint64 size)
    {
        // Uninitialized skips zero-filling, since every byte is overwritten below.
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
        const QString path = dir.filePath(name);
        // A failed write marks the test failed but still returns the path.
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }

    // Runs one upload to its end and gathers everything it reported; waits up to 60 s for finished
    // or failed.
    UploadOutcome upload(const QString& path, const YouTubeVideoEntry& entry = {})
    {
        UploadOutcome out;
        // The upload object is local, so it is destroyed on return and its handlers, which capture
        // out by reference, go with it.
        auto u = service->insertEntry(path, entry);
        // Records each report, clears monotonic on a non-increasing count, and keeps the latest
        // total.
        QObject::connect(u.get(), &YouTubeUpload::progress, [&out](qint64 delivered, qint64 total) {
            out.monotonic &= out.progress.isEmpty() || delivered > out.progress.last();
            out.progress.append(delivered);
            out.total = total;
        });
        QObject::connect(u.get(), &YouTubeUpload::finished, [&out](const QString& id) { out.videoId = id; });
        QObject::connect(u.get(), &YouTubeUpload::failed, [&out](const Error& e) { out.error = e; });
        // Connections are made before start so no early signal is missed.
        u->start();
        // A timeout marks the test failed; the outcome is returned with neither field set.
        EXPECT_TRUE(test::waitUntil([&] { return out.videoId || out.error; }, 60000));
        return out;
    }

    void expectNoSecret(const QString& text)
    {
        for (const QByteArray& secret : standIn.secrets())
            EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << text.toStdString();
    }

    // Content-Range of every chunk PUT (status queries left out), in order.
    QList<QByteArray> chunkRanges()
    {
        QList<QByteArray> out;
        for (const auto& r : standIn.server().requests())
            if (r.method == "PUT" && !r.header("content-range").startsWith("bytes */"))
                out << r.header("content-range");
        return out;
    }

    // Captures log lines; TearDown and the token-file test search them.
    test::MessageLog messages;
    QTemporaryDir dir;
    YouTubeStandIn standIn;
    QString tokenFile;
    // The default opens the sign-in page as a browser would and completes the sign-in; tests
    // replace it to deny, stall, or fail.
    std::function<bool(const QUrl&)> browser = YouTubeStandIn::openLikeABrowser;
    // Count of browser openings across every session built by newSession.
    int browserOpenings = 0;
    int signIns = 0;
    // The URL of the most recent sign-in page, read for its query items.
    QUrl lastSignInPage;
    std::unique_ptr<OAuthSession> session;
    std::unique_ptr<YouTubeService> service;
};

// A full first run: one shared sign-in, a three-chunk upload with its metadata, and a second
// session that finds the kept tokens.
TEST_F(YouTubeTest, SignInInTheBrowserThenUploadInChunks)
{
    // Two requests while the sign-in runs share it.
    std::optional<Result<QByteArray>> first, second;
    // Both callbacks are registered before either is answered, so the second must join the sign-in
    // already running rather than start another.
    session->accessToken([&](Result<QByteArray> r) { first = std::move(r); });
    session->accessToken([&](Result<QByteArray> r) { second = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, 30000));
    ASSERT_TRUE(first->ok()) << first->error().toString().toStdString();
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(first->value(), second->value());
    // One browser opening, one sign-in and one code exchange prove the two requests shared a
    // single sign-in.
    EXPECT_EQ(browserOpenings, 1);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(standIn.codeExchanges(), 1);
    EXPECT_TRUE(session->isSignedIn());
    // The scope list must arrive as one space-separated value; offline access and the consent
    // prompt are asked for so a refresh token comes back.
    const QUrlQuery page(lastSignInPage);
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded), kYouTubeScopes.join(' '));
    EXPECT_EQ(page.queryItemValue("access_type"), "offline");
    EXPECT_EQ(page.queryItemValue("prompt"), "consent");
    // The token file is owner read/write only and its folder keeps 0700.
    EXPECT_EQ(modeOf(tokenFile), 0600);
    EXPECT_EQ(modeOf(QFileInfo(tokenFile).absolutePath()), 0700);

    // 700 KiB = 716800 bytes: two full chunks of 262144 and a last one of 192512.
    const qint64 size = 700 * 1024;
    const QString path = makeFile("movie.mkv", size);
    YouTubeVideoEntry entry;
    // A non-ASCII title with an ampersand and quotes checks that metadata is encoded rather than
    // pasted into the JSON.
    entry.title = QStringLiteral("Überfahrt & \"Co\"");
    entry.description = "Line one\nLine two";
    entry.keywords = {"ferry", "night"};
    entry.categoryTerm = "22";
    entry.isPrivate = true;
    entry.mimeType = "video/x-matroska";
    const UploadOutcome out = upload(path, entry);
    ASSERT_TRUE(out.videoId) << (out.error ? out.error->toString().toStdString() : "");
    ASSERT_EQ(standIn.uploads().size(), 1);
    const YouTubeStandIn::Upload u = standIn.uploads().first();
    EXPECT_EQ(*out.videoId, u.id);
    EXPECT_TRUE(u.complete);
    // Byte-for-byte equality of the assembled upload with the random file.
    EXPECT_TRUE(u.bytes == test::fileBytes(path));
    EXPECT_EQ(u.declaredType, "video/x-matroska");
    EXPECT_EQ(u.declaredSize, size);
    const QJsonObject snippet = u.metadata.value("snippet").toObject();
    EXPECT_EQ(snippet.value("title").toString(), entry.title);
    EXPECT_EQ(snippet.value("description").toString(), entry.description);
    EXPECT_EQ(snippet.value("tags").toVariant().toStringList(), entry.keywords);
    EXPECT_EQ(snippet.value("categoryId").toString(), "22");
    EXPECT_EQ(u.metadata.value("status").toObject().value("privacyStatus").toString(), "private");
    // Inclusive byte ranges: 0-262143, 262144-524287, then 524288-716799, the last byte being
    // 716800 - 1.
    EXPECT_EQ(chunkRanges(), (QList<QByteArray>{"bytes 0-262143/716800", "bytes 262144-524287/716800",
                                                "bytes 524288-716799/716800"}));
    // Every PUT, status queries included, must go without an Expect header.
    for (const auto& r : standIn.server().requests()) {
        if (r.method == "PUT") {
            // An Expect: 100-continue would make each chunk wait for an interim answer.
            EXPECT_TRUE(r.header("expect").isEmpty()) << "curl's Expect header was sent";
        }
    }
    EXPECT_TRUE(out.monotonic);
    EXPECT_EQ(out.progress.last(), size);
    EXPECT_EQ(out.total, size);
    // Nothing failed, so the service was never asked what it had received.
    EXPECT_EQ(standIn.statusQueries(), 0);

    // The next start of the program finds the sign-in kept: no browser.
    auto later = newSession(tokenFile);
    // Signed in straight from the token file, before any request.
    EXPECT_TRUE(later->isSignedIn());
    const Result<QByteArray> kept = tokenOf(*later);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value(), first->value());
    // Still 1: the kept sign-in needed no browser.
    EXPECT_EQ(browserOpenings, 1);
}

TEST_F(YouTubeTest, DroppedChunksResumeWhereTheServiceStopped)
{
    const qint64 size = 700 * 1024;
    const QString path = makeFile("movie.mp4", size);
    // The first two chunks lose their connection half-way; the service keeps what arrived.
    standIn.failNextChunks(2);
    const UploadOutcome out = upload(path);
    ASSERT_TRUE(out.videoId) << (out.error ? out.error->toString().toStdString() : "");
    const YouTubeStandIn::Upload u = standIn.uploads().last();
    EXPECT_TRUE(u.bytes == test::fileBytes(path));
    // One status query after each of the two dropped chunks.
    EXPECT_EQ(standIn.statusQueries(), 2);
    // About 850 KiB is sent for a 700 KiB file, well below twice its size.
    EXPECT_LT(u.bytesReceived, 2 * size); // resumed, not sent again from the start
    EXPECT_EQ(chunkRanges(), (QList<QByteArray>{"bytes 0-262143/716800", "bytes 131072-393215/716800",
                                                "bytes 262144-524287/716800", "bytes 524288-716799/716800"}));
    EXPECT_TRUE(out.monotonic);
    EXPECT_EQ(out.progress.last(), size);

    // A connection that keeps dropping before anything arrives ends the upload after the retries.
    standIn.failNextChunks(100, 0);
    const UploadOutcome lost = upload(path);
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->domain, kYouTubeErrorDomain);
    EXPECT_EQ(lost.error->code, YouTubeGaveUp) << lost.error->toString().toStdString();
    // The message names the session path, and this is the second upload this test opened.
    EXPECT_TRUE(lost.error->message.contains("/upload/session/2")) << lost.error->message.toStdString();
    // Two queries from the first upload plus three, maxRetries, from this one.
    EXPECT_EQ(standIn.statusQueries(), 2 + 3);
    expectNoSecret(lost.error->message);
}

// A token refused by the upload endpoint is renewed once and the request sent again; a second
// refusal in a row is reported instead of renewed again.
TEST_F(YouTubeTest, RefusedTokenIsRenewedOnceThenTheRefusalStands)
{
    const QString path = makeFile("movie.mp4", 300 * 1024);
    // Signs in through the browser first, so the counts below start from one opening.
    ASSERT_TRUE(tokenOf(*session).ok());

    // One refusal: renewed once by refresh, with no browser.
    standIn.refuseNextTokens(1);
    const UploadOutcome renewed = upload(path);
    ASSERT_TRUE(renewed.videoId) << (renewed.error ? renewed.error->toString().toStdString() : "");
    EXPECT_EQ(standIn.refusedTokens(), 1);
    EXPECT_EQ(standIn.refreshes(), 1);
    EXPECT_EQ(browserOpenings, 1);

    // Two refusals: the first is renewed (refresh number two), the renewed token is refused as
    // well, and the upload fails.
    standIn.refuseNextTokens(2);
    const UploadOutcome refused = upload(path);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, YouTubeSignInFailed) << refused.error->toString().toStdString();
    // The service's own refusal text is carried into the error.
    EXPECT_TRUE(refused.error->message.contains("Request had invalid authentication credentials."));
    EXPECT_EQ(standIn.refreshes(), 2);
    expectNoSecret(refused.error->message);
}

// Only a refresh the token service calls invalid sends the user back to the browser; every other
// failed renewal keeps the sign-in and the token file.
TEST_F(YouTubeTest, OnlyARefreshTokenCalledInvalidIsForgotten)
{
    const Result<QByteArray> old = tokenOf(*session);
    ASSERT_TRUE(old.ok());

    // Forces the next token request to renew instead of using the cached token.
    session->invalidateAccessToken();
    // The refresh is refused as invalid, so a new browser sign-in runs: second opening, second
    // code exchange, second sign-in.
    standIn.refuseRefresh(true);
    const Result<QByteArray> fresh = tokenOf(*session);
    ASSERT_TRUE(fresh.ok()) << fresh.error().toString().toStdString();
    EXPECT_NE(fresh.value(), old.value());
    EXPECT_EQ(standIn.refreshes(), 1);
    EXPECT_EQ(browserOpenings, 2);
    EXPECT_EQ(standIn.codeExchanges(), 2);
    EXPECT_EQ(signIns, 2);

    // Any other failed renewal keeps the sign-in and opens no browser: a client the service does not know
    // (the settings may be mended), a service that cannot be reached or fails.
    standIn.refuseRefresh(false);
    // Kept to restore the working settings after each case.
    const OAuthConfig good = session->config();
    struct Case {
        const char* name;
        std::function<void(OAuthConfig&)> change;
        int failTokenRequests;
        int code;
        const char* says;
    } cases[] = {
        {"client unknown", [](OAuthConfig& c) { c.clientSecret = "not-the-secret"; }, 0, OAuthRefused,
         "The OAuth client was not found."},
        {"no connection", [](OAuthConfig& c) { c.tokenUrl = QUrl("http://127.0.0.1:1/token"); }, 0, OAuthUnreachable,
         "127.0.0.1:1"},
        {"service down", [](OAuthConfig&) {}, 1, OAuthUnreachable, "The sign-in service is busy."},
    };
    // Each case changes the settings, makes the renewal fail its own way, and checks the error
    // while the sign-in, the file and the opening count stay unchanged.
    for (const Case& c : cases) {
        // Starts from the good settings every time, so one case's change does not carry into the
        // next.
        OAuthConfig changed = good;
        c.change(changed);
        session->setConfig(changed);
        // Zero for the first two cases, one failed token request for the service-down case.
        standIn.failNextTokenRequests(c.failTokenRequests);
        // Without this the cached token would be returned and no renewal attempted.
        session->invalidateAccessToken();
        const Result<QByteArray> r = tokenOf(*session);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().domain, kOAuthErrorDomain) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().toString().toStdString();
        EXPECT_TRUE(r.error().message.contains(c.says)) << c.name << ": " << r.error().message.toStdString();
        EXPECT_TRUE(session->isSignedIn()) << c.name;
        EXPECT_TRUE(QFile::exists(tokenFile)) << c.name;
        EXPECT_EQ(browserOpenings, 2) << c.name;
        // Failure messages are checked for secrets too, since the client-unknown case changes the
        // secret itself.
        expectNoSecret(r.error().message);
    }
    // The kept sign-in serves again once the settings are right.
    session->setConfig(good);
    // A renewal with the restored settings succeeds on the kept refresh token.
    ASSERT_TRUE(tokenOf(*session).ok());
    EXPECT_EQ(browserOpenings, 2);
}

// During an upload an unreachable token service is retried like any transient failure, while a
// refusal ends the upload at once.
TEST_F(YouTubeTest, AnUnreachableSignInServiceIsRetriedARefusalEndsTheUpload)
{
    const QString path = makeFile("movie.mp4", 300 * 1024);
    ASSERT_TRUE(tokenOf(*session).ok());

    // The renewal fails twice on the service's side; the upload tries again and goes through.
    session->invalidateAccessToken();
    // Two failures then success: the upload's renewal takes three token requests in all.
    standIn.failNextTokenRequests(2);
    int before = standIn.tokenRequests();
    const UploadOutcome renewed = upload(path);
    ASSERT_TRUE(renewed.videoId) << (renewed.error ? renewed.error->toString().toStdString() : "");
    EXPECT_EQ(standIn.tokenRequests() - before, 3);
    EXPECT_TRUE(standIn.uploads().last().bytes == test::fileBytes(path));

    // It keeps failing: the retries run out before any session is opened.
    session->invalidateAccessToken();
    // Never succeeds during this upload; reset to zero right after so later steps are unaffected.
    standIn.failNextTokenRequests(100);
    before = standIn.tokenRequests();
    const qsizetype sessions = standIn.uploads().size();
    const UploadOutcome down = upload(path);
    standIn.failNextTokenRequests(0);
    ASSERT_TRUE(down.error);
    EXPECT_EQ(down.error->code, YouTubeGaveUp) << down.error->toString().toStdString();
    EXPECT_TRUE(down.error->message.contains("The sign-in service is busy.")) << down.error->message.toStdString();
    // The first attempt and three retries; no upload session is opened since no token came.
    EXPECT_EQ(standIn.tokenRequests() - before, 1 + 3);
    EXPECT_EQ(standIn.uploads().size(), sessions);

    // A refusal ends the upload at once, in the service's words, and keeps the sign-in.
    OAuthConfig config = session->config();
    config.clientSecret = "not-the-secret";
    session->setConfig(config);
    session->invalidateAccessToken();
    before = standIn.tokenRequests();
    const UploadOutcome refused = upload(path);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, kYouTubeErrorDomain);
    EXPECT_EQ(refused.error->code, YouTubeSignInFailed) << refused.error->toString().toStdString();
    EXPECT_TRUE(refused.error->message.contains("The OAuth client was not found.")) << refused.error->message.toStdString();
    // A single token request: a refusal is not retried.
    EXPECT_EQ(standIn.tokenRequests() - before, 1);
    EXPECT_TRUE(QFile::exists(tokenFile));
    // The sign-in stays, and the browser still opened only once.
    EXPECT_EQ(browserOpenings, 1);
}

// Answers reaching the sign-in listener that must end it or be refused, and the ways a browser
// sign-in can fail.
TEST_F(YouTubeTest, BrowserAnswersThatEndTheSignIn)
{
    // A request to the listener that does not carry this sign-in's state is refused, and the right one
    // still completes.
    QString forgedAnswer;
    QUrl listener;
    // Before opening the real page, sends a forged request to the listener named in the page's
    // redirect_uri, then opens the page from the forged request's callback so the two cannot race.
    browser = [&](const QUrl& page) {
        listener = QUrl(QUrlQuery(page).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QUrl forged = listener;
        forged.setQuery("code=forged&state=not-the-state");
        HttpClient::get(forged, {}, [&forgedAnswer, page](Result<HttpResponse> r) {
            // Records the error message, which holds the status for a refused request, or
            // "accepted" when it was not refused.
            forgedAnswer = r.ok() ? QStringLiteral("accepted") : r.error().message;
            YouTubeStandIn::openLikeABrowser(page);
        });
        return true;
    };
    const Result<QByteArray> token = tokenOf(*session);
    ASSERT_TRUE(token.ok()) << token.error().toString().toStdString();
    // The forged request gets a 400 and the real sign-in still completes with one code exchange.
    EXPECT_TRUE(forgedAnswer.contains("400")) << forgedAnswer.toStdString();
    EXPECT_EQ(standIn.codeExchanges(), 1);
    // The listener is gone once the code came.
    std::optional<Result<HttpResponse>> after;
    HttpClient::get(listener, {}, [&](Result<HttpResponse> r) { after = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return after.has_value(); }));
    ASSERT_FALSE(after->ok());
    // Connection refused: the listener is closed once the code arrived.
    EXPECT_EQ(after->error().code, NetConnection);

    struct Case {
        const char* name;
        std::function<bool(const QUrl&)> browser;
        bool deny;
        const char* message;
    } cases[] = {
        {"user said no", YouTubeStandIn::openLikeABrowser, true, "The sign-in was cancelled in the browser."},
        {"never came back", [](const QUrl&) { return true; }, false,
         "The sign-in in the browser did not complete within 1 minute."},
        {"no browser", [](const QUrl&) { return false; }, false, "The browser could not be opened for the sign-in."},
    };
    // Each case runs on a fresh token file, with a 300 ms sign-in time limit so the
    // never-came-back case ends quickly.
    for (const Case& c : cases) {
        browser = c.browser;
        standIn.denySignIn(c.deny);
        // A separate file per case name keeps cases from finding each other's tokens.
        auto s = newSession(dir.filePath(QStringLiteral("%1.json").arg(c.name)));
        OAuthConfig config = s->config();
        config.signInTimeoutMs = 300;
        s->setConfig(config);
        const Result<QByteArray> r = tokenOf(*s);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().domain, kOAuthErrorDomain) << c.name;
        EXPECT_EQ(r.error().code, OAuthSignInFailed) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
        EXPECT_FALSE(s->isSignedIn()) << c.name;
    }
    // None of the failed cases exchanged a code.
    EXPECT_EQ(standIn.codeExchanges(), 1);
}

// With a client ID or secret missing, the session fails at once with the configured text, without
// a browser or any request.
TEST_F(YouTubeTest, NotConfiguredNeedsNoBrowser)
{
    OAuthConfig config = session->config();
    config.clientSecret.clear();
    session->setConfig(config);
    // The text given here is the exact message of both the session's and the upload's error.
    session->setConfigErrorText("Enter the YouTube client ID and secret in the settings.");
    const Result<QByteArray> r = tokenOf(*session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().domain, kOAuthErrorDomain);
    EXPECT_EQ(r.error().code, OAuthNotConfigured);
    EXPECT_EQ(r.error().message, "Enter the YouTube client ID and secret in the settings.");

    // The upload says it in its own terms, with the sign-in's words.
    const UploadOutcome out = upload(makeFile("movie.mp4", 1000));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain, kYouTubeErrorDomain);
    // The upload maps the session's not-configured error to its own code in its own domain and
    // keeps the message.
    EXPECT_EQ(out.error->code, YouTubeNotConfigured);
    EXPECT_EQ(out.error->message, "Enter the YouTube client ID and secret in the settings.");

    // A second session with the secret restored but the client ID cleared.
    auto noClient = newSession(tokenFile);
    config.clientId.clear();
    config.clientSecret = YouTubeStandIn::kClientSecret;
    noClient->setConfig(config);
    const Result<QByteArray> r2 = tokenOf(*noClient);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().code, OAuthNotConfigured);
    EXPECT_FALSE(r2.error().message.isEmpty());

    EXPECT_EQ(browserOpenings, 0);
    EXPECT_TRUE(standIn.server().requests().isEmpty());
}

TEST_F(YouTubeTest, RefusalsAndUnreadableMovies)
{
    // A directory given as the movie path.
    const QString folder = dir.filePath("a-folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        QString path;
        bool quota;
        int code;
        const char* says;
    } cases[] = {
        {"quota", makeFile("movie.mp4", 1000), true, YouTubeQuotaExceeded, "you have exceeded your quota"},
        {"missing", dir.filePath("gone.mp4"), false, YouTubeLocalFile, "gone.mp4"},
        // A video of nothing cannot be made: no session (and no quota) is spent on it.
        {"empty", makeFile("empty.mp4", 0), false, YouTubeLocalFile, "The movie is empty"},
        {"folder", folder, false, YouTubeLocalFile, "a-folder"},
    };
    // Quota is switched on only for its case and off again for the next.
    for (const Case& c : cases) {
        standIn.exceedQuota(c.quota);
        const qsizetype sessionsBefore = standIn.uploads().size();
        const UploadOutcome out = upload(c.path);
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->code, c.code) << c.name << ": " << out.error->toString().toStdString();
        EXPECT_TRUE(out.error->message.contains(c.says)) << c.name << ": " << out.error->message.toStdString();
        EXPECT_EQ(standIn.uploads().size(), sessionsBefore) << c.name;
        expectNoSecret(out.error->message);
    }
}

// Server errors on a session are retried after asking for its status; a session answered 410 or
// 404 is treated as lost and never queried.
TEST_F(YouTubeTest, ServerErrorsAreRetriedAndALostSessionEndsTheUpload)
{
    const QString path = makeFile("movie.mp4", 300 * 1024);
    struct Case {
        const char* name;
        int status;
        int code;
        int statusQueries; // how often the upload asked what the service has
        const char* says;
    } cases[] = {
        {"server error", 503, YouTubeGaveUp, 3, "HTTP status 503"},
        {"session gone", 410, YouTubeSessionLost, 0, "expired"},
        {"session unknown", 404, YouTubeSessionLost, 0, "expired"},
    };
    for (const Case& c : cases) {
        // Every request to the next upload's session gets this status.
        const QByteArray session = "/upload/session/" + QByteArray::number(standIn.uploads().size() + 1);
        // Every request to that path, chunk or status query, gets this status and an error body.
        standIn.server().setAnswer(session, test::HttpAnswer::json(R"({"error":{"code":0,"message":"no"}})", c.status));
        // Only requests made from here on are counted for this case.
        const qsizetype before = standIn.server().requests().size();
        const UploadOutcome out = upload(path);
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->code, c.code) << c.name << ": " << out.error->toString().toStdString();
        EXPECT_TRUE(out.error->message.contains(c.says)) << c.name << ": " << out.error->message.toStdString();
        int queries = 0;
        for (const auto& r : standIn.server().requests().mid(before))
            queries += r.header("content-range").startsWith("bytes */") ? 1 : 0;
        EXPECT_EQ(queries, c.statusQueries) << c.name;
    }
}

// A token file others may read or write, or a link in place of the file, is not read and is named
// in the log; signing in again writes a private file.
TEST_F(YouTubeTest, TokenFileOpenToOthersIsNotRead)
{
    ASSERT_TRUE(tokenOf(*session).ok());
    // The starting point every case restores below.
    ASSERT_EQ(modeOf(tokenFile), 0600);
    // The valid tokens, restored into the file before every case.
    const QByteArray kept = test::fileBytes(tokenFile);
    const QString copy = dir.filePath("private-copy.json");
    ASSERT_TRUE(test::writeFileBytes(copy, kept));
    // The copy is private, so the link case fails only because the token file is a link.
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0600), 0);

    struct Case {
        const char* name;
        std::function<bool()> tamper;
    } cases[] = {
        {"group may read", [&] { return ::chmod(QFile::encodeName(tokenFile).constData(), 0640) == 0; }},
        {"others may read", [&] { return ::chmod(QFile::encodeName(tokenFile).constData(), 0604) == 0; }},
        {"group may write", [&] { return ::chmod(QFile::encodeName(tokenFile).constData(), 0620) == 0; }},
        {"link to a private file", [&] { return QFile::remove(tokenFile) && QFile::link(copy, tokenFile); }},
    };
    for (const Case& c : cases) {
        // Removes whatever the previous case left, a link included, before writing the real file
        // again.
        QFile::remove(tokenFile);
        ASSERT_TRUE(test::writeFileBytes(tokenFile, kept)) << c.name;
        ASSERT_EQ(::chmod(QFile::encodeName(tokenFile).constData(), 0600), 0);
        // Group read 0640, others read 0604, group write 0620, or a symbolic link to the private
        // copy.
        ASSERT_TRUE(c.tamper()) << c.name;
        // Clears earlier lines so the check below sees only this session's log.
        messages.clear();
        auto s = newSession(tokenFile);
        EXPECT_FALSE(s->isSignedIn()) << c.name;
        const QString log = messages.lines().join('\n');
        EXPECT_TRUE(log.contains(tokenFile)) << c.name << ": " << log.toStdString();
    }

    // Signing in again puts a private file in its place.
    auto s = newSession(tokenFile);
    ASSERT_TRUE(tokenOf(*s).ok());
    EXPECT_EQ(modeOf(tokenFile), 0600);
    EXPECT_TRUE(newSession(tokenFile)->isSignedIn());
}

// The categories list keeps only assignable entries in the service's order, uses the term when the
// label is empty, and sends the region upper-cased.
TEST_F(YouTubeTest, CategoriesKeepTheAssignableOnesInOrder)
{
    // Entry 18 is not assignable, and entry 22 has no label.
    standIn.setCategories({{"1", "Film & Animation", true},
                           {"18", "Short Movies", false},
                           {"22", "", true},
                           {"10", "Music", true}});
    ASSERT_TRUE(tokenOf(*session).ok());
    // The category request's token is refused once and renewed on the way, so one refresh is
    // expected.
    standIn.refuseNextTokens(1); // renewed once on the way
    std::optional<Result<QList<YouTubeCategoryInfo>>> got;
    service->fetchCategories("de", [&](Result<QList<YouTubeCategoryInfo>> r) { got = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 30000));
    ASSERT_TRUE(got->ok()) << got->error().toString().toStdString();
    QStringList seen;
    for (const YouTubeCategoryInfo& c : got->value())
        seen << c.term + "=" + c.label;
    // 18 is dropped; 22 takes its term as its label.
    EXPECT_EQ(seen, (QStringList{"1=Film & Animation", "22=22", "10=Music"}));
    EXPECT_EQ(standIn.lastRegionCode(), "DE");
    EXPECT_EQ(standIn.refreshes(), 1);

    // Nothing is delivered for an owner that is gone.
    bool called = false;
    // The owner is deleted before the answer can come; the callback must never run.
    auto* owner = new QObject;
    service->fetchCategories("de", [&](Result<QList<YouTubeCategoryInfo>>) { called = true; }, owner);
    delete owner;
    // Waits for the request to end and then a little longer, so a late delivery would be seen.
    settle();
    EXPECT_FALSE(called);
}

// Uploads cancelled from their own progress report, or destroyed while waiting for a token or for
// their session to open, report neither finished nor failed.
TEST_F(YouTubeTest, CancelledAndDestroyedUploadsReportNothing)
{
    ASSERT_TRUE(tokenOf(*session).ok());
    const QString path = makeFile("movie.mp4", 700 * 1024);
    int reports = 0;
    // Any finished or failed signal from a watched upload counts as a report.
    const auto watch = [&reports](YouTubeUpload* u) {
        QObject::connect(u, &YouTubeUpload::finished, [&reports] { ++reports; });
        QObject::connect(u, &YouTubeUpload::failed, [&reports] { ++reports; });
    };

    // Cancelled once the first bytes are on their way.
    auto cancelled = service->insertEntry(path, {});
    watch(cancelled.get());
    bool sending = false;
    // Cancels from inside the first progress report.
    QObject::connect(cancelled.get(), &YouTubeUpload::progress, [&] {
        sending = true;
        cancelled->cancel();
    });
    cancelled->start();
    ASSERT_TRUE(test::waitUntil([&] { return sending; }, 30000));

    // Destroyed while waiting for its token (the renewal's answer comes afterwards), and while its session
    // opens (an answer that would fail it arrives afterwards).
    session->invalidateAccessToken();
    standIn.holdTokenAnswers(true);
    auto early = service->insertEntry(path, {});
    watch(early.get());
    early->start();
    // One held request, the renewal, means the upload is waiting for its token.
    ASSERT_TRUE(test::waitUntil([&] { return standIn.server().heldCount() == 1; }, 30000));
    early.reset();
    standIn.holdTokenAnswers(false);
    // The held renewal is answered only after the upload is gone.
    standIn.server().releaseHeld("/token");
    // Both the held answer and every transfer must be done before the next case is set up.
    ASSERT_TRUE(test::waitUntil([&] { return standIn.server().heldCount() == 0 && idle(); }, 30000));
    // The upload-opening request is held too; destroying the upload before release checks a late
    // answer is dropped.
    test::HttpAnswer held = test::HttpAnswer::json("{}");
    held.held = true;
    // This is the request that opens a resumable session.
    standIn.server().setAnswer("/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status", held);
    auto opening = service->insertEntry(path, {});
    watch(opening.get());
    opening->start();
    ASSERT_TRUE(test::waitUntil([&] { return standIn.server().heldCount() == 1; }, 30000));
    opening.reset();
    standIn.server().releaseHeld();

    settle();
    // None of the three uploads reported anything.
    EXPECT_EQ(reports, 0);
}

// A session Location on another port, host or scheme than the upload endpoint is refused as a bad
// answer before any chunk, and so the token, is sent there.
TEST_F(YouTubeTest, ASessionNamedAtAnotherAddressGetsNoToken)
{
    // Every chunk carries the access token to the session's address: one on another scheme, host or port
    // than the upload was sent to is refused before anything goes there.
    test::LocalHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    const QByteArray port = QByteArray::number(QUrl(standIn.baseUrl()).port());
    struct Case {
        const char* name;
        QByteArray location;
    } cases[] = {
        {"another port", elsewhere.baseUrl().toUtf8() + "/upload/session/1"},
        {"another host", "http://localhost:" + port + "/upload/session/1"},
        {"another scheme", "https://127.0.0.1:" + port + "/upload/session/1"},
    };
    const QString path = makeFile("movie.mp4", 300 * 1024);
    for (const Case& c : cases) {
        test::HttpAnswer opened = test::HttpAnswer::json("{}");
        opened.headers = {{"Location", c.location}};
        standIn.server().setAnswer("/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status", opened);
        // The session-opening answer names the address from the case.
        const UploadOutcome out = upload(path);
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->code, YouTubeBadAnswer) << c.name << ": " << out.error->toString().toStdString();
    }
    // The other server never received a request.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // No chunk was put anywhere.
    for (const auto& r : standIn.server().requests())
        EXPECT_NE(r.method, "PUT") << r.target.constData();
}

// A refused token while chunks are sent, or while the status is queried, is renewed and the same
// request repeated; a chunk size off the 256 KiB step is rounded down.
TEST_F(YouTubeTest, ARefusedTokenMidUploadIsRenewedAndTheSameStepSentAgain)
{
    // A chunk size off the protocol's 256 KiB steps is rounded down to one.
    YouTubeUploadTuning tuning = service->tuning();
    // 263144 bytes, rounded down to 262144, as the first range shows.
    tuning.chunkBytes = kChunk + 1000;
    service->setTuning(tuning);
    // 600 KiB = 614400 bytes: two chunks of 262144 and a last one of 90112.
    const qint64 size = 600 * 1024;
    const QString path = makeFile("movie.mp4", size);
    ASSERT_TRUE(tokenOf(*session).ok());

    // A chunk refused: the token is renewed and the same chunk sent again with the new one.
    standIn.refuseNextTokens(1, YouTubeStandIn::TokenUse::Chunk);
    const UploadOutcome chunk = upload(path);
    ASSERT_TRUE(chunk.videoId) << (chunk.error ? chunk.error->toString().toStdString() : "");
    // The first range twice, once refused and once with the renewed token.
    EXPECT_EQ(chunkRanges(), (QList<QByteArray>{"bytes 0-262143/614400", "bytes 0-262143/614400",
                                                "bytes 262144-524287/614400", "bytes 524288-614399/614400"}));
    QList<QByteArray> bearers;
    for (const auto& r : standIn.server().requests())
        if (r.method == "PUT")
            bearers << r.header("authorization");
    ASSERT_GE(bearers.size(), 2);
    // The first two PUTs carry different bearer tokens, the second being the renewed one.
    EXPECT_NE(bearers[0], bearers[1]);
    EXPECT_EQ(standIn.refreshes(), 1);
    EXPECT_TRUE(standIn.uploads().last().bytes == test::fileBytes(path));

    // A status query refused (after a dropped chunk): renewed, and the service asked again.
    const qsizetype before = standIn.server().requests().size();
    // The first chunk breaks half-way, then the status query that follows is refused once.
    standIn.failNextChunks(1);
    standIn.refuseNextTokens(1, YouTubeStandIn::TokenUse::StatusQuery);
    const UploadOutcome query = upload(path);
    ASSERT_TRUE(query.videoId) << (query.error ? query.error->toString().toStdString() : "");
    QList<QByteArray> puts;
    for (const auto& r : standIn.server().requests().mid(before))
        if (r.method == "PUT")
            puts << r.header("content-range");
    ASSERT_GE(puts.size(), 4);
    // A refused status query, the same query with the renewed token, then the resume from byte
    // 131072 that it reported.
    EXPECT_EQ(puts.mid(0, 4), (QList<QByteArray>{"bytes 0-262143/614400", "bytes */614400", "bytes */614400",
                                                 "bytes 131072-393215/614400"}));
    // Cumulative counts: one refusal and refresh from each half of the test.
    EXPECT_EQ(standIn.refreshes(), 2);
    EXPECT_EQ(standIn.refusedTokens(), 2);
    EXPECT_TRUE(standIn.uploads().last().bytes == test::fileBytes(path));
    EXPECT_TRUE(query.monotonic);
}

// A 308 status answer whose Range cannot describe a received prefix of this file is rejected as a
// bad answer.
TEST_F(YouTubeTest, ImpossibleUploadStatesAreBadAnswers)
{
    // 307200 bytes, so the last valid byte index is 307199.
    const qint64 size = 300 * 1024;
    const QString path = makeFile("movie.mp4", size);
    struct Case {
        const char* name;
        QByteArray range;
    } cases[] = {
        {"garbage", "bytes=zero-nine"},
        {"no last byte", "bytes=0-"},
        {"past the end", "bytes=0-" + QByteArray::number(size)},
        {"not from the start", "bytes=5-9"},
    };
    for (const Case& c : cases) {
        // The next upload's session path, as in the server-error test.
        const QByteArray session = "/upload/session/" + QByteArray::number(standIn.uploads().size() + 1);
        // 308 marks a resumable upload as incomplete, with Range saying what arrived.
        test::HttpAnswer state = test::HttpAnswer::json({}, 308);
        state.headers = {{"Range", c.range}};
        standIn.server().setAnswer(session, state);
        const UploadOutcome out = upload(path);
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->code, YouTubeBadAnswer) << c.name << ": " << out.error->toString().toStdString();
    }
}

// Handlers may destroy the object that calls them: an upload from its last progress report, a
// session from a waiter's callback or from the browser hook.
TEST_F(YouTubeTest, ReceiversMayEndTheObjectThatCallsThem)
{
    // The last progress report, sent as the service accepts the video, deletes the upload.
    ASSERT_TRUE(tokenOf(*session).ok());
    const qint64 size = kChunk + 1000;
    const QString path = makeFile("movie.mp4", size);
    // The service accepts the video after the first chunk, so the last report comes with the acceptance.
    standIn.server().setAnswer("/upload/session/" + QByteArray::number(standIn.uploads().size() + 1),
                               test::HttpAnswer::json(R"({"id":"early"})"));
    int reports = 0;
    qint64 last = 0;
    std::unique_ptr<YouTubeUpload> u = service->insertEntry(path, {});
    // Destroys the upload from inside its own progress signal once all bytes count as delivered.
    QObject::connect(u.get(), &YouTubeUpload::progress, [&](qint64 delivered, qint64 total) {
        last = delivered;
        if (delivered == total)
            u.reset();
    });
    QObject::connect(u.get(), &YouTubeUpload::finished, [&reports] { ++reports; });
    QObject::connect(u.get(), &YouTubeUpload::failed, [&reports] { ++reports; });
    u->start();
    // The wait ends when the handler has reset the pointer.
    ASSERT_TRUE(test::waitUntil([&] { return !u; }, 30000));
    settle();
    EXPECT_EQ(last, size);
    // No finished or failed signal after the upload deleted itself.
    EXPECT_EQ(reports, 0);

    // A waiter told of a sign-out destroys the session.
    browser = [](const QUrl&) { return true; }; // the user never comes back
    const int opened = browserOpenings;
    // A fresh file, so this session has no kept sign-in and must open the browser.
    auto signingOut = newSession(dir.filePath("signing-out.json"));
    std::optional<Error> told;
    // The waiter destroys the session it was told about.
    signingOut->accessToken([&](Result<QByteArray> r) {
        told = r.error();
        signingOut.reset();
    });
    ASSERT_TRUE(test::waitUntil([&] { return browserOpenings == opened + 1; }, 30000));
    // The raw pointer keeps the call valid while the member pointer is reset inside it.
    OAuthSession* raw = signingOut.get();
    raw->signOut();
    // The waiter ran synchronously inside signOut.
    EXPECT_FALSE(signingOut);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->code, OAuthClosed) << told->toString().toStdString();

    // The browser function destroys the session, and says it could not open the page.
    auto opening = newSession(dir.filePath("opening.json"));
    browser = [&](const QUrl&) {
        opening.reset();
        return false;
    };
    std::optional<Error> closed;
    opening->accessToken([&](Result<QByteArray> r) { closed = r.error(); });
    // The hook runs from the session's sign-in; the pending token request must still be answered.
    ASSERT_TRUE(test::waitUntil([&] { return !opening; }, 30000));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, OAuthClosed) << closed->toString().toStdString();
}

// Destroying a session during a sign-in answers every token waiter, direct callers and uploads
// alike, before the destruction returns.
TEST_F(YouTubeTest, ClosingTheSessionAnswersEveryoneWaiting)
{
    browser = [](const QUrl&) { return true; }; // the user never comes back
    auto closing = newSession(dir.filePath("closing.json"));
    // A service of its own on this session.
    YouTubeService closingService(*closing, standIn.apiBase());
    std::unique_ptr<YouTubeUpload> u = closingService.insertEntry(makeFile("movie.mp4", 1000), {});
    std::optional<Error> failed;
    QObject::connect(u.get(), &YouTubeUpload::failed, [&](const Error& e) { failed = e; });
    u->start();
    std::optional<Result<QByteArray>> direct;
    closing->accessToken([&](Result<QByteArray> r) { direct = std::move(r); });
    // Both waiters are registered and the sign-in is waiting for the browser.
    ASSERT_TRUE(test::waitUntil([&] { return browserOpenings == 1; }, 30000));

    closing.reset();
    // Checked right after reset with no event loop run, so the answer had to come during
    // destruction.
    ASSERT_TRUE(failed) << "the upload waiting for its token was never told";
    EXPECT_EQ(failed->domain, kYouTubeErrorDomain);
    EXPECT_EQ(failed->code, YouTubeSignInFailed);
    EXPECT_EQ(failed->message, "The sign-in was closed.");
    ASSERT_TRUE(direct);
    ASSERT_FALSE(direct->ok());
    EXPECT_EQ(direct->error().domain, kOAuthErrorDomain);
    EXPECT_EQ(direct->error().code, OAuthClosed);
    settle();
}

namespace {

// A peer of the sign-in's listener that is not the browser: sends what it is given (maybe nothing) and
// keeps what comes back.
struct RawPeer {
    // Connection to the listener; it sends raw bytes only.
    QTcpSocket socket;
    // Every byte received, including any read at disconnection.
    QByteArray answer;
    // Set when the other side closes the connection.
    bool closed = false;
    // Run once the connection is up and the request is written.
    std::function<void()> onConnected;
    // Run at most once, on disconnection.
    std::function<void()> onClosed;

    // Connects at once; the request, possibly empty, is written as soon as the connection is up.
    RawPeer(quint16 port, const QByteArray& request)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::connected, [this, request] {
            if (!request.isEmpty())
                socket.write(request);
            if (onConnected)
                onConnected();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] {
            // Reads whatever arrived with the close, so a short answer is not lost.
            answer += socket.readAll();
            closed = true;
            if (onClosed)
                std::exchange(onClosed, {})();
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

} // namespace

// Only a proper browser request reaches the sign-in; other peers are answered with an error or
// left unanswered, and a crowd of idle connections is capped.
TEST_F(YouTubeTest, TheListenerServesOnlyTheBrowserComingBack)
{
    // Each peer reaches the listener before the real browser comes back; those with a request carry this
    // sign-in's state and a forged code, so one taken for the browser would make the sign-in fail.
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& port, const QByteArray& state)> request;
        // Empty answer means the peer expects no reply and stays open until the sign-in ends.
        QByteArray answer; // the status line the peer gets; empty: none, it is left open
    } cases[] = {
        {"no Host", [](const QByteArray&, const QByteArray& state) {
             // Carries the right state but no Host header.
             return "GET /?code=forged&state=" + state + " HTTP/1.1\r\n\r\n";
         }, "HTTP/1.1 400 "},
        {"another Host", [](const QByteArray& port, const QByteArray& state) {
             return "GET /?code=forged&state=" + state + " HTTP/1.1\r\nHost: tavlora.example:" + port + "\r\n\r\n";
         }, "HTTP/1.1 400 "},
        {"POST", [](const QByteArray& port, const QByteArray& state) {
             return "POST /?code=forged&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:" + port
                    + "\r\nContent-Length: 0\r\n\r\n";
         }, "HTTP/1.1 400 "},
        {"another path", [](const QByteArray& port, const QByteArray& state) {
             return "GET /favicon.ico?code=forged&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
         }, "HTTP/1.1 404 "},
        // One byte more than a head may have, none of it left unread (which would reset the connection).
        {"oversized head", [](const QByteArray& port, const QByteArray& state) {
             // Starts a valid request head with a filler header that never ends.
             const QByteArray start = "GET /?code=forged&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:" + port
                                      + "\r\nX-Filler: ";
             // Padded to 16384 + 1 bytes in all, counting the start.
             return start + QByteArray(16 * 1024 + 1 - start.size(), 'a');
         }, "HTTP/1.1 400 "},
        {"idle", [](const QByteArray&, const QByteArray&) { return QByteArray(); }, {}},
        {"half a request", [](const QByteArray&, const QByteArray& state) { return "GET /?state=" + state; }, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RawPeer> peer;
        // Builds the peer from the page's state and redirect port, then lets the real browser come
        // back: at once for silent peers, after the close for answered ones.
        browser = [&](const QUrl& page) {
            const QUrlQuery query(page);
            const QByteArray state = query.queryItemValue("state", QUrl::FullyDecoded).toUtf8();
            const QUrl back(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
            const QByteArray port = QByteArray::number(back.port());
            peer = std::make_unique<RawPeer>(quint16(back.port()), c.request(port, state));
            // Answered peers are done before the browser comes back; silent ones stay open meanwhile.
            if (c.answer.isEmpty())
                peer->onConnected = [page] { YouTubeStandIn::openLikeABrowser(page); };
            else
                peer->onClosed = [page] { YouTubeStandIn::openLikeABrowser(page); };
            return true;
        };
        // Each case must add exactly one code exchange, the real browser's.
        const int exchanges = standIn.codeExchanges();
        auto s = newSession(dir.filePath(QStringLiteral("%1.json").arg(c.name)));
        const Result<QByteArray> token = tokenOf(*s);
        ASSERT_TRUE(token.ok()) << c.name << ": " << token.error().toString().toStdString();
        EXPECT_EQ(standIn.codeExchanges(), exchanges + 1) << c.name;
        ASSERT_TRUE(peer) << c.name;
        // Silent peers are closed once the sign-in ends and get no bytes.
        if (c.answer.isEmpty()) {
            // Closed once the sign-in is done, never answered.
            EXPECT_TRUE(test::waitUntil([&] { return peer->closed; }, 5000)) << c.name;
            EXPECT_TRUE(peer->answer.isEmpty()) << c.name;
        } else {
            // Answered peers must have received the expected status line, shown on failure as the
            // first 80 bytes.
            EXPECT_TRUE(peer->answer.startsWith(c.answer)) << c.name << ": " << peer->answer.left(80).constData();
        }
    }

    // A crowd of silent connections: the listener holds 16 and closes the rest at once, unanswered.
    std::vector<std::unique_ptr<RawPeer>> crowd;
    // Twenty silent connections and no browser return, so the sign-in stays open.
    browser = [&](const QUrl& page) {
        const quint16 port = quint16(QUrl(QUrlQuery(page).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
        for (int i = 0; i < 20; ++i)
            crowd.push_back(std::make_unique<RawPeer>(port, QByteArray()));
        return true;
    };
    auto crowded = newSession(dir.filePath("crowded.json"));
    // Starts the sign-in; the answer is not needed.
    crowded->accessToken([](Result<QByteArray>) {});
    const auto closedCount = [&crowd] {
        return std::count_if(crowd.begin(), crowd.end(), [](const auto& p) { return p->closed; });
    };
    // 20 connections minus the 16 held leaves 4 closed.
    ASSERT_TRUE(test::waitUntil([&] { return closedCount() >= 4; }, 5000)) << closedCount();
    // Gives the listener time to close more if it wrongly would.
    test::spin(200);
    EXPECT_EQ(closedCount(), 4);
    for (const auto& p : crowd)
        EXPECT_TRUE(p->answer.isEmpty());
    // Ending the session closes the held 16 as well.
    crowded.reset();
    EXPECT_TRUE(test::waitUntil([&] { return closedCount() == 20; }, 5000)) << closedCount();
}

// The page the browser sees after the redirect tells the outcome, with every inserted text
// HTML-escaped.
TEST_F(YouTubeTest, TheBrowserIsToldWhatCameOfTheSignIn)
{
    std::optional<QByteArray> page;
    // Keeps the body of the page served after the redirect.
    browser = YouTubeStandIn::browserThatReads([&page](long, const QByteArray& body) { page = body; });

    // Signed in: the page says so (in the owner's words, escaped).
    OAuthConfig config = session->config();
    // Angle brackets and an ampersand show the done text is escaped.
    config.doneText = "Signed in <for> uploads & more.";
    session->setConfig(config);
    ASSERT_TRUE(tokenOf(*session).ok());
    ASSERT_TRUE(test::waitUntil([&] { return page.has_value(); }, 30000));
    EXPECT_TRUE(page->contains("Signed in &lt;for&gt; uploads &amp; more.")) << page->constData();

    // The code exchange is refused: the page says the sign-in did not complete, and why.
    struct Case {
        const char* name;
        std::function<void(OAuthConfig&)> change;
        QByteArray tokenAnswer; // set as the token service's answer; empty: the stand-in's own
        int code;
        QByteArray why;
    } cases[] = {
        {"client unknown", [](OAuthConfig& c) { c.clientSecret = "not-the-secret"; }, {}, OAuthRefused,
         "The OAuth client was not found."},
        {"markup in the reason", [](OAuthConfig&) {},
         R"({"error":"invalid_grant","error_description":"Code <b>expired</b> & gone"})", OAuthRefused,
         "Code &lt;b&gt;expired&lt;/b&gt; &amp; gone"},
    };
    // Each case uses a fresh session and token file, so it needs a new browser sign-in.
    for (const Case& c : cases) {
        page.reset();
        // Replaces the token endpoint's answer with a 400 carrying markup in its description.
        if (!c.tokenAnswer.isEmpty())
            standIn.server().setAnswer("/token", test::HttpAnswer::json(c.tokenAnswer, 400));
        auto s = newSession(dir.filePath(QStringLiteral("%1.json").arg(c.name)));
        OAuthConfig changed = s->config();
        c.change(changed);
        s->setConfig(changed);
        const Result<QByteArray> r = tokenOf(*s);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name << ": " << r.error().toString().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return page.has_value(); }, 30000)) << c.name;
        EXPECT_TRUE(page->contains("The sign-in did not complete.")) << c.name << ": " << page->constData();
        EXPECT_TRUE(page->contains(c.why)) << c.name << ": " << page->constData();
        EXPECT_FALSE(page->contains("Signed in")) << c.name;
        // The markup from the reason never appears unescaped.
        EXPECT_FALSE(page->contains("<b>")) << c.name;
        EXPECT_FALSE(s->isSignedIn()) << c.name;
    }
}
