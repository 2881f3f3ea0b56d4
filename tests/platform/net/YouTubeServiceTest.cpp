#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/OAuthSession.h"
#include "platform/net/TransferCore.h"
#include "platform/net/YouTubeService.h"
#include "TestSupport.h"
#include "YouTubeStandIn.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <optional>

#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::net;
using tavlora::test::YouTubeStandIn;

namespace {

constexpr qint64 kChunk = 256 * 1024;

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

bool idle()
{
    return test::waitUntil([] { return TransferCore::shared().activeCount() == 0; }, 20000);
}

// Lets timers and queued calls run for a while, for checking that nothing more happens.
void settle()
{
    ASSERT_TRUE(idle());
    test::waitUntil([] { return false; }, 200);
}

struct UploadOutcome {
    std::optional<QString> videoId;
    std::optional<Error> error;
    QList<qint64> progress;
    bool monotonic = true;
    qint64 total = -1;
};

} // namespace

class YouTubeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(standIn.start());
        tokenFile = dir.path() + "/config/tavlora/youtube-tokens.json";
        session = newSession(tokenFile);
        service = std::make_unique<YouTubeService>(*session, standIn.apiBase());
        YouTubeUploadTuning tuning;
        tuning.chunkBytes = kChunk;
        tuning.maxRetries = 3;
        tuning.firstRetryDelayMs = 5;
        service->setTuning(tuning);
    }

    void TearDown() override
    {
        service.reset();
        session.reset();
        EXPECT_TRUE(idle());
        // Nothing secret reaches a log line, whatever the test went through.
        const QString log = messages.lines().join('\n');
        for (const QByteArray& secret : standIn.secrets())
            EXPECT_FALSE(log.contains(QString::fromUtf8(secret))) << "a secret is in the log";
    }

    std::unique_ptr<OAuthSession> newSession(const QString& file)
    {
        auto s = std::make_unique<OAuthSession>(standIn.oauthConfig(file));
        s->setBrowser([this](const QUrl& url) {
            ++browserOpenings;
            lastSignInPage = url;
            return browser(url);
        });
        QObject::connect(s.get(), &OAuthSession::signedIn, [this] { ++signIns; });
        return s;
    }

    Result<QByteArray> tokenOf(OAuthSession& s)
    {
        std::optional<Result<QByteArray>> got;
        s.accessToken([&got](Result<QByteArray> r) { got = std::move(r); });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 30000));
        return got.value_or(Result<QByteArray>(Error("test", 0, "no answer")));
    }

    QString makeFile(const QString& name, qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }

    UploadOutcome upload(const QString& path, const YouTubeVideoEntry& entry = {})
    {
        UploadOutcome out;
        auto u = service->insertEntry(path, entry);
        QObject::connect(u.get(), &YouTubeUpload::progress, [&out](qint64 delivered, qint64 total) {
            out.monotonic &= out.progress.isEmpty() || delivered > out.progress.last();
            out.progress.append(delivered);
            out.total = total;
        });
        QObject::connect(u.get(), &YouTubeUpload::finished, [&out](const QString& id) { out.videoId = id; });
        QObject::connect(u.get(), &YouTubeUpload::failed, [&out](const Error& e) { out.error = e; });
        u->start();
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

    test::MessageLog messages;
    QTemporaryDir dir;
    YouTubeStandIn standIn;
    QString tokenFile;
    std::function<bool(const QUrl&)> browser = YouTubeStandIn::openLikeABrowser;
    int browserOpenings = 0;
    int signIns = 0;
    QUrl lastSignInPage;
    std::unique_ptr<OAuthSession> session;
    std::unique_ptr<YouTubeService> service;
};

TEST_F(YouTubeTest, SignInInTheBrowserThenUploadInChunks)
{
    // Two requests while the sign-in runs share it.
    std::optional<Result<QByteArray>> first, second;
    session->accessToken([&](Result<QByteArray> r) { first = std::move(r); });
    session->accessToken([&](Result<QByteArray> r) { second = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, 30000));
    ASSERT_TRUE(first->ok()) << first->error().toString().toStdString();
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(first->value(), second->value());
    EXPECT_EQ(browserOpenings, 1);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(standIn.codeExchanges(), 1);
    EXPECT_TRUE(session->isSignedIn());
    const QUrlQuery page(lastSignInPage);
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded), kYouTubeScopes.join(' '));
    EXPECT_EQ(page.queryItemValue("access_type"), "offline");
    EXPECT_EQ(page.queryItemValue("prompt"), "consent");
    EXPECT_EQ(modeOf(tokenFile), 0600);
    EXPECT_EQ(modeOf(QFileInfo(tokenFile).absolutePath()), 0700);

    const qint64 size = 700 * 1024;
    const QString path = makeFile("movie.mkv", size);
    YouTubeVideoEntry entry;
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
    EXPECT_TRUE(u.bytes == test::fileBytes(path));
    EXPECT_EQ(u.declaredType, "video/x-matroska");
    EXPECT_EQ(u.declaredSize, size);
    const QJsonObject snippet = u.metadata.value("snippet").toObject();
    EXPECT_EQ(snippet.value("title").toString(), entry.title);
    EXPECT_EQ(snippet.value("description").toString(), entry.description);
    EXPECT_EQ(snippet.value("tags").toVariant().toStringList(), entry.keywords);
    EXPECT_EQ(snippet.value("categoryId").toString(), "22");
    EXPECT_EQ(u.metadata.value("status").toObject().value("privacyStatus").toString(), "private");
    EXPECT_EQ(chunkRanges(), (QList<QByteArray>{"bytes 0-262143/716800", "bytes 262144-524287/716800",
                                                "bytes 524288-716799/716800"}));
    for (const auto& r : standIn.server().requests()) {
        if (r.method == "PUT") {
            EXPECT_TRUE(r.header("expect").isEmpty()) << "curl's Expect header was sent";
        }
    }
    EXPECT_TRUE(out.monotonic);
    EXPECT_EQ(out.progress.last(), size);
    EXPECT_EQ(out.total, size);
    EXPECT_EQ(standIn.statusQueries(), 0);

    // A file of no bytes is one PUT that asks the service to finish.
    const UploadOutcome empty = upload(makeFile("empty.mp4", 0));
    ASSERT_TRUE(empty.videoId) << (empty.error ? empty.error->toString().toStdString() : "");
    EXPECT_TRUE(standIn.uploads().last().complete);
    EXPECT_EQ(standIn.server().requests().last().header("content-range"), "bytes */0");

    // The next start of the program finds the sign-in kept: no browser.
    auto later = newSession(tokenFile);
    EXPECT_TRUE(later->isSignedIn());
    const Result<QByteArray> kept = tokenOf(*later);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value(), first->value());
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
    EXPECT_EQ(standIn.statusQueries(), 2);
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
    EXPECT_TRUE(lost.error->message.contains("/upload/session/2")) << lost.error->message.toStdString();
    EXPECT_EQ(standIn.statusQueries(), 2 + 3);
    expectNoSecret(lost.error->message);
}

TEST_F(YouTubeTest, RefusedTokenIsRenewedOnceThenTheRefusalStands)
{
    const QString path = makeFile("movie.mp4", 300 * 1024);
    ASSERT_TRUE(tokenOf(*session).ok());

    standIn.refuseNextTokens(1);
    const UploadOutcome renewed = upload(path);
    ASSERT_TRUE(renewed.videoId) << (renewed.error ? renewed.error->toString().toStdString() : "");
    EXPECT_EQ(standIn.refusedTokens(), 1);
    EXPECT_EQ(standIn.refreshes(), 1);
    EXPECT_EQ(browserOpenings, 1);

    standIn.refuseNextTokens(2);
    const UploadOutcome refused = upload(path);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, YouTubeSignInFailed) << refused.error->toString().toStdString();
    EXPECT_TRUE(refused.error->message.contains("Request had invalid authentication credentials."));
    EXPECT_EQ(standIn.refreshes(), 2);
    expectNoSecret(refused.error->message);
}

TEST_F(YouTubeTest, RefusedRefreshLeadsToANewBrowserSignIn)
{
    const Result<QByteArray> old = tokenOf(*session);
    ASSERT_TRUE(old.ok());

    session->invalidateAccessToken();
    standIn.refuseRefresh(true);
    const Result<QByteArray> fresh = tokenOf(*session);
    ASSERT_TRUE(fresh.ok()) << fresh.error().toString().toStdString();
    EXPECT_NE(fresh.value(), old.value());
    EXPECT_EQ(standIn.refreshes(), 1);
    EXPECT_EQ(browserOpenings, 2);
    EXPECT_EQ(standIn.codeExchanges(), 2);
    EXPECT_EQ(signIns, 2);

    // A renewal that cannot reach the service keeps the sign-in and opens no browser.
    standIn.refuseRefresh(false);
    OAuthConfig unreachable = session->config();
    unreachable.tokenUrl = QUrl("http://127.0.0.1:1/token");
    session->setConfig(unreachable);
    session->invalidateAccessToken();
    const Result<QByteArray> offline = tokenOf(*session);
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().code, YouTubeSignInFailed);
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_TRUE(QFile::exists(tokenFile));
    EXPECT_EQ(browserOpenings, 2);
    expectNoSecret(offline.error().message);
}

TEST_F(YouTubeTest, BrowserAnswersThatEndTheSignIn)
{
    // A request to the listener that does not carry this sign-in's state is refused, and the right one
    // still completes.
    QString forgedAnswer;
    QUrl listener;
    browser = [&](const QUrl& page) {
        listener = QUrl(QUrlQuery(page).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QUrl forged = listener;
        forged.setQuery("code=forged&state=not-the-state");
        HttpClient::get(forged, {}, [&forgedAnswer, page](Result<HttpResponse> r) {
            forgedAnswer = r.ok() ? QStringLiteral("accepted") : r.error().message;
            YouTubeStandIn::openLikeABrowser(page);
        });
        return true;
    };
    const Result<QByteArray> token = tokenOf(*session);
    ASSERT_TRUE(token.ok()) << token.error().toString().toStdString();
    EXPECT_TRUE(forgedAnswer.contains("400")) << forgedAnswer.toStdString();
    EXPECT_EQ(standIn.codeExchanges(), 1);
    // The listener is gone once the code came.
    std::optional<Result<HttpResponse>> after;
    HttpClient::get(listener, {}, [&](Result<HttpResponse> r) { after = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return after.has_value(); }));
    ASSERT_FALSE(after->ok());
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
    for (const Case& c : cases) {
        browser = c.browser;
        standIn.denySignIn(c.deny);
        auto s = newSession(dir.filePath(QStringLiteral("%1.json").arg(c.name)));
        OAuthConfig config = s->config();
        config.signInTimeoutMs = 300;
        s->setConfig(config);
        const Result<QByteArray> r = tokenOf(*s);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().domain, kYouTubeErrorDomain) << c.name;
        EXPECT_EQ(r.error().code, YouTubeSignInFailed) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
        EXPECT_FALSE(s->isSignedIn()) << c.name;
    }
    EXPECT_EQ(standIn.codeExchanges(), 1);
}

TEST_F(YouTubeTest, NotConfiguredNeedsNoBrowser)
{
    OAuthConfig config = session->config();
    config.clientSecret.clear();
    session->setConfig(config);
    session->setConfigErrorText("Enter the YouTube client ID and secret in the settings.");
    const Result<QByteArray> r = tokenOf(*session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, YouTubeNotConfigured);
    EXPECT_EQ(r.error().message, "Enter the YouTube client ID and secret in the settings.");

    const UploadOutcome out = upload(makeFile("movie.mp4", 1000));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, YouTubeNotConfigured);

    auto noClient = newSession(tokenFile);
    config.clientId.clear();
    config.clientSecret = YouTubeStandIn::kClientSecret;
    noClient->setConfig(config);
    const Result<QByteArray> r2 = tokenOf(*noClient);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().code, YouTubeNotConfigured);
    EXPECT_FALSE(r2.error().message.isEmpty());

    EXPECT_EQ(browserOpenings, 0);
    EXPECT_TRUE(standIn.server().requests().isEmpty());
}

TEST_F(YouTubeTest, RefusalsAndUnreadableMovies)
{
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
        {"folder", folder, false, YouTubeLocalFile, "a-folder"},
    };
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
        standIn.server().setAnswer(session, test::HttpAnswer::json(R"({"error":{"code":0,"message":"no"}})", c.status));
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

TEST_F(YouTubeTest, TokenFileOpenToOthersIsNotRead)
{
    ASSERT_TRUE(tokenOf(*session).ok());
    ASSERT_EQ(modeOf(tokenFile), 0600);
    const QByteArray kept = test::fileBytes(tokenFile);
    const QString copy = dir.filePath("private-copy.json");
    ASSERT_TRUE(test::writeFileBytes(copy, kept));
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
        QFile::remove(tokenFile);
        ASSERT_TRUE(test::writeFileBytes(tokenFile, kept)) << c.name;
        ASSERT_EQ(::chmod(QFile::encodeName(tokenFile).constData(), 0600), 0);
        ASSERT_TRUE(c.tamper()) << c.name;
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

TEST_F(YouTubeTest, CategoriesKeepTheAssignableOnesInOrder)
{
    standIn.setCategories({{"1", "Film & Animation", true},
                           {"18", "Short Movies", false},
                           {"22", "", true},
                           {"10", "Music", true}});
    ASSERT_TRUE(tokenOf(*session).ok());
    standIn.refuseNextTokens(1); // renewed once on the way
    std::optional<Result<QList<YouTubeCategoryInfo>>> got;
    service->fetchCategories("de", [&](Result<QList<YouTubeCategoryInfo>> r) { got = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }, 30000));
    ASSERT_TRUE(got->ok()) << got->error().toString().toStdString();
    QStringList seen;
    for (const YouTubeCategoryInfo& c : got->value())
        seen << c.term + "=" + c.label;
    EXPECT_EQ(seen, (QStringList{"1=Film & Animation", "22=22", "10=Music"}));
    EXPECT_EQ(standIn.lastRegionCode(), "DE");
    EXPECT_EQ(standIn.refreshes(), 1);

    // Nothing is delivered for an owner that is gone.
    bool called = false;
    auto* owner = new QObject;
    service->fetchCategories("de", [&](Result<QList<YouTubeCategoryInfo>>) { called = true; }, owner);
    delete owner;
    settle();
    EXPECT_FALSE(called);
}

TEST_F(YouTubeTest, CancelledAndDestroyedUploadsReportNothing)
{
    ASSERT_TRUE(tokenOf(*session).ok());
    const QString path = makeFile("movie.mp4", 700 * 1024);
    int reports = 0;
    const auto watch = [&reports](YouTubeUpload* u) {
        QObject::connect(u, &YouTubeUpload::finished, [&reports] { ++reports; });
        QObject::connect(u, &YouTubeUpload::failed, [&reports] { ++reports; });
    };

    // Cancelled once the first bytes are on their way.
    auto cancelled = service->insertEntry(path, {});
    watch(cancelled.get());
    bool sending = false;
    QObject::connect(cancelled.get(), &YouTubeUpload::progress, [&] {
        sending = true;
        cancelled->cancel();
    });
    cancelled->start();
    ASSERT_TRUE(test::waitUntil([&] { return sending; }, 30000));

    // Destroyed while waiting for its token, and while its session opens (an answer that would fail it
    // arrives afterwards).
    auto early = service->insertEntry(path, {});
    watch(early.get());
    early->start();
    early.reset();
    test::HttpAnswer held = test::HttpAnswer::json("{}");
    held.held = true;
    standIn.server().setAnswer("/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status", held);
    auto opening = service->insertEntry(path, {});
    watch(opening.get());
    opening->start();
    ASSERT_TRUE(test::waitUntil([&] { return standIn.server().heldCount() == 1; }, 30000));
    opening.reset();
    standIn.server().releaseHeld();

    settle();
    EXPECT_EQ(reports, 0);
}
