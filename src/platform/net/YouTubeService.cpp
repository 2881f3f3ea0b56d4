#include "platform/net/YouTubeService.h"

#include "platform/core/Files.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/OAuthSession.h"
#include "platform/net/TransferCore.h"
#include "platform/net/UrlQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace tavlora::net {

namespace {

using Header = QPair<QByteArray, QByteArray>;

constexpr qint64 kMaxAnswerBytes = 1 << 20;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kRequestTimeoutMs = 60000;
constexpr qsizetype kMaxMessageLength = 500;
constexpr qint64 kChunkGranule = 256 * 1024;

Error youTubeError(YouTubeError code, const QString& message)
{
    return Error(kYouTubeErrorDomain, code, message);
}

QByteArray bearer(const QByteArray& token)
{
    return "Bearer " + token;
}

// A request of the service, answered whatever its status: the callers judge statuses themselves.
TransferRequest serviceRequest(const QByteArray& method, const QUrl& url, const QByteArray& token, QObject* context)
{
    TransferRequest request;
    request.url = url;
    request.method = method == "GET" ? QByteArray() : method;
    request.followRedirects = false; // a moved upload is a protocol error, not something to chase
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.timeoutMs = kRequestTimeoutMs;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.headers = {{"Authorization", bearer(token)}, {"Accept", "application/json"}};
    request.setContext(context);
    return request;
}

// A message as it leaves this client: the service's words may quote the token the request carried.
QString withoutToken(const QString& text, const QByteArray& token)
{
    return strikeSecrets(text, {token}, kMaxMessageLength);
}

// The service's refusal in its own words, with a used-up quota told apart by the reason in Google's error
// object {"error":{"code","message","errors":[{"reason"}]}}. The token is struck where the error is reported.
Error refusal(long status, const QByteArray& body, const QString& what)
{
    const QString message = serviceMessage(status, body);
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    const QJsonObject first = error.value(QLatin1String("errors")).toArray().first().toObject();
    const QString reason = first.value(QLatin1String("reason")).toString();
    static const QStringList quotaReasons{QStringLiteral("quotaExceeded"), QStringLiteral("uploadLimitExceeded"),
                                          QStringLiteral("rateLimitExceeded"), QStringLiteral("dailyLimitExceeded")};
    if (status == 403 && quotaReasons.contains(reason))
        return youTubeError(YouTubeQuotaExceeded,
                            QStringLiteral("YouTube refused %1 because a quota is used up: %2").arg(what, message));
    return youTubeError(YouTubeRefused, QStringLiteral("YouTube refused %1: %2").arg(what, message));
}

Error signInClosed()
{
    return youTubeError(YouTubeSignInFailed, QStringLiteral("The sign-in for YouTube was closed."));
}

// How a request of the service takes its answer; every request judges the same way (judge() below).
struct Verdict {
    enum Kind {
        Read,       // a status the request reads for itself (1xx, 2xx, 3xx)
        RenewToken, // the token was refused: renew it, then send the request again
        TryLater,   // the service is in trouble (5xx): error says so, and another try may go through
        Refused,    // error is the service's refusal, or the sign-in's failure
    };
    Kind kind = Read;
    Error error;
};

// A refused token (401) is renewed once for a request; refused again, or with the session gone
// (mayRenew false), it is the sign-in that failed. Any other error status is the service's: its trouble
// (5xx) is worth another try, the rest is its refusal of `what`.
Verdict judge(long status, const QByteArray& body, const QString& what, bool mayRenew)
{
    if (status == 401) {
        if (mayRenew)
            return {Verdict::RenewToken, {}};
        const Error refused = refusal(status, body, QStringLiteral("the sign-in"));
        return {Verdict::Refused, youTubeError(YouTubeSignInFailed, refused.message)};
    }
    if (status >= 500)
        return {Verdict::TryLater,
                youTubeError(YouTubeRefused, QStringLiteral("YouTube answered with HTTP status %1.").arg(status))};
    if (status >= 400)
        return {Verdict::Refused, refusal(status, body, what)};
    return {};
}

// A sign-in failure as this client's error, in the sign-in's own words.
Error fromSignIn(const Error& e)
{
    return youTubeError(e.domain == kOAuthErrorDomain && e.code == OAuthNotConfigured ? YouTubeNotConfigured
                                                                                       : YouTubeSignInFailed,
                        e.message);
}

int defaultPort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1);
}

} // namespace

// ---------------------------------------------------------------------------------------------------

struct YouTubeUpload::Impl {
    YouTubeUpload* q;
    QPointer<OAuthSession> session;
    QUrl uploadUrl;
    QString path;
    YouTubeVideoEntry entry;
    YouTubeUploadTuning tuning;

    bool started = false;
    bool ended = false;  // reported, cancelled or destroyed: nothing more is reported
    quint64 round = 0;   // bumped by cancel(); answers of an earlier round are dropped
    TransferId transfer = 0;
    QTimer retryTimer;

    qint64 size = 0;
    qint64 offset = 0;   // the bytes the service confirmed it has
    qint64 reported = 0; // the last progress reported
    QUrl sessionUrl;
    QByteArray token;
    bool refreshedInStep = false;
    int failures = 0; // in a row, without progress

    explicit Impl(YouTubeUpload* owner) : q(owner)
    {
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, q, [this] {
            if (sessionUrl.isEmpty())
                withToken([this] { openSession(); });
            else
                withToken([this] { askStatus(); });
        });
    }

    void begin();
    void withToken(std::function<void()> next);
    void openSession();
    void sendChunk();
    void askStatus();
    void onOpened(TransferResult result);
    void onAnswer(TransferResult result, bool statusQuery);
    bool readable(const TransferResult& result, std::function<void()> again);
    void retryLater(const QString& reason);
    void succeed(const QByteArray& body);
    void fail(Error error);
    void report(qint64 delivered);
    void run(TransferRequest request, std::function<void(TransferResult)> handler);
};

void YouTubeUpload::Impl::fail(Error error)
{
    if (ended)
        return;
    ended = true;
    retryTimer.stop();
    // The one place the token is struck: every message of the upload ends here.
    error.message = withoutToken(error.message, token);
    emit q->failed(error);
}

void YouTubeUpload::Impl::report(qint64 delivered)
{
    delivered = std::min(delivered, size);
    if (ended || delivered <= reported)
        return;
    reported = delivered;
    emit q->progress(delivered, size);
}

void YouTubeUpload::Impl::begin()
{
    struct stat st {};
    const Result<int> fd = files::openRegularFile(path, &st);
    if (!fd) {
        fail(youTubeError(YouTubeLocalFile, QStringLiteral("The movie cannot be read: %1").arg(fd.error().message)));
        return;
    }
    ::close(*fd);
    size = qint64(st.st_size);
    // A video of nothing cannot be made, and opening a session costs quota.
    if (size == 0) {
        fail(youTubeError(YouTubeLocalFile, QStringLiteral("The movie is empty: %1 has no bytes.").arg(path)));
        return;
    }
    withToken([this] { openSession(); });
}

void YouTubeUpload::Impl::withToken(std::function<void()> next)
{
    if (!session) {
        fail(signInClosed());
        return;
    }
    // Asked before every request: a long upload outlives an access token.
    session->accessToken([self = QPointer<YouTubeUpload>(q), r = round, next = std::move(next)](Result<QByteArray> got) {
        if (!self || self->d->round != r || self->d->ended)
            return;
        Impl* d = self->d.get();
        if (!got) {
            if (got.error().domain == kOAuthErrorDomain && got.error().code == OAuthUnreachable) {
                // The sign-in service could not be reached: like a dropped connection, worth another try.
                // The step that asked is tried afresh, with a renewal of its own if it is refused.
                d->refreshedInStep = false;
                d->retryLater(got.error().message);
                return;
            }
            d->fail(fromSignIn(got.error()));
            return;
        }
        d->token = *got;
        next();
    });
}

void YouTubeUpload::Impl::run(TransferRequest request, std::function<void(TransferResult)> handler)
{
    // The request's context is the upload, so the answer never arrives after it is gone.
    transfer = TransferCore::shared().start(std::move(request), [this, r = round, handler = std::move(handler)](TransferResult result) {
        if (r != round || ended)
            return;
        transfer = 0;
        handler(std::move(result));
    });
}

void YouTubeUpload::Impl::openSession()
{
    QJsonObject snippet;
    snippet.insert(QLatin1String("title"), entry.title);
    snippet.insert(QLatin1String("description"), entry.description);
    snippet.insert(QLatin1String("tags"), QJsonArray::fromStringList(entry.keywords));
    if (!entry.categoryTerm.isEmpty())
        snippet.insert(QLatin1String("categoryId"), entry.categoryTerm);
    QJsonObject status;
    status.insert(QLatin1String("privacyStatus"), entry.isPrivate ? QStringLiteral("private") : QStringLiteral("public"));
    QJsonObject metadata;
    metadata.insert(QLatin1String("snippet"), snippet);
    metadata.insert(QLatin1String("status"), status);

    TransferRequest request = serviceRequest("POST", uploadUrl, token, q);
    request.headers.append(Header{"Content-Type", "application/json; charset=UTF-8"});
    request.headers.append(Header{"X-Upload-Content-Type", entry.mimeType.toUtf8()});
    request.headers.append(Header{"X-Upload-Content-Length", QByteArray::number(size)});
    request.body = QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    run(std::move(request), [this](TransferResult result) { onOpened(std::move(result)); });
}

void YouTubeUpload::Impl::onOpened(TransferResult result)
{
    if (!result.error.isNull()) {
        retryLater(result.error.message);
        return;
    }
    if (!readable(result, [this] { openSession(); }))
        return;
    const long status = result.responseCode;
    const QByteArray location = headerValue(result.headers, "Location");
    const QUrl resolved = uploadUrl.resolved(QUrl::fromEncoded(location));
    if (status < 200 || status > 299 || location.isEmpty() || !resolved.isValid() || resolved.host().isEmpty()
        || (resolved.scheme() != QLatin1String("http") && resolved.scheme() != QLatin1String("https"))) {
        fail(youTubeError(YouTubeBadAnswer, QStringLiteral("YouTube did not open an upload session (HTTP status %1).").arg(status)));
        return;
    }
    // Every chunk carries the access token to the session's address: it must be the service's own.
    if (resolved.scheme() != uploadUrl.scheme() || resolved.host() != uploadUrl.host()
        || defaultPort(resolved) != defaultPort(uploadUrl)) {
        fail(youTubeError(YouTubeBadAnswer, QStringLiteral("YouTube named an upload session at another address (%1).")
                                                .arg(displayAddress(resolved))));
        return;
    }
    sessionUrl = resolved;
    failures = 0;
    sendChunk();
}

void YouTubeUpload::Impl::sendChunk()
{
    const qint64 start = offset;
    TransferRequest request = serviceRequest("PUT", sessionUrl, token, q);
    // curl would otherwise wait for a "100 Continue" the service need not send.
    request.headers.append(Header{"Expect", QByteArray()});
    const qint64 length = std::min(tuning.chunkBytes, size - start);
    request.uploadFile = path;
    request.uploadOffset = start;
    request.uploadLength = length;
    request.headers.append(Header{"Content-Range", "bytes " + QByteArray::number(start) + '-'
                                                 + QByteArray::number(start + length - 1) + '/'
                                                 + QByteArray::number(size)});
    request.headers.append(Header{"Content-Length", QByteArray::number(length)});
    request.headers.append(Header{"Content-Type", entry.mimeType.toUtf8()});
    request.timeoutMs = tuning.requestTimeoutMs;
    request.lowSpeedBytes = tuning.lowSpeedBytes;
    request.lowSpeedSeconds = tuning.lowSpeedSeconds;
    request.progressOfUpload = true;
    request.onProgress = [this, start](qint64 sent, qint64) { report(start + sent); };
    run(std::move(request), [this](TransferResult result) { onAnswer(std::move(result), false); });
}

void YouTubeUpload::Impl::askStatus()
{
    TransferRequest request = serviceRequest("PUT", sessionUrl, token, q);
    request.headers.append(Header{"Expect", QByteArray()});
    request.headers.append(Header{"Content-Range", "bytes */" + QByteArray::number(size)});
    run(std::move(request), [this](TransferResult result) { onAnswer(std::move(result), true); });
}

void YouTubeUpload::Impl::onAnswer(TransferResult result, bool statusQuery)
{
    if (!result.error.isNull()) {
        if (result.error.code == NetLocalFile || result.error.code == NetNoSpace) {
            fail(youTubeError(YouTubeLocalFile, result.error.message));
            return;
        }
        retryLater(result.error.message);
        return;
    }
    const long status = result.responseCode;
    // Not a refusal of the part: the session it belongs to is gone.
    if (status == 404 || status == 410) {
        fail(youTubeError(YouTubeSessionLost,
                          QStringLiteral("The upload session on YouTube has expired; the upload must start again.")));
        return;
    }
    if (!readable(result, [this, statusQuery] { statusQuery ? askStatus() : sendChunk(); }))
        return;
    if (status == 200 || status == 201) {
        succeed(result.body);
        return;
    }
    if (status != 308) {
        fail(youTubeError(YouTubeBadAnswer, QStringLiteral("YouTube answered a part of the upload with HTTP status %1.").arg(status)));
        return;
    }
    // "Range: bytes=0-N": the service has N + 1 bytes. No range: it has nothing.
    qint64 has = 0;
    if (const QByteArray range = headerValue(result.headers, "Range"); !range.isEmpty()) {
        bool ok = range.startsWith("bytes=0-");
        const qint64 last = ok ? range.mid(8).trimmed().toLongLong(&ok) : -1;
        if (!ok || last < 0 || last >= size) {
            fail(youTubeError(YouTubeBadAnswer, QStringLiteral("YouTube reported an impossible state of the upload.")));
            return;
        }
        has = last + 1;
    }
    const bool progressed = has > offset;
    offset = has;
    if (progressed)
        failures = 0;
    if (offset >= size) {
        // Everything arrived but the video was not made: asking again tells the outcome.
        retryLater(QStringLiteral("YouTube has the whole movie but did not confirm the upload."));
        return;
    }
    if (!progressed && !statusQuery) {
        retryLater(QStringLiteral("YouTube kept nothing of the last part sent."));
        return;
    }
    sendChunk();
}

// Acts on the judged answer of a step: true when the answer is the step's to read. A refused token is
// renewed once per step and the step (again) sent anew.
bool YouTubeUpload::Impl::readable(const TransferResult& result, std::function<void()> again)
{
    const Verdict verdict = judge(result.responseCode, result.body, QStringLiteral("the upload"),
                                  !refreshedInStep && session);
    if (verdict.kind == Verdict::RenewToken) {
        refreshedInStep = true;
        session->invalidateAccessToken();
        withToken(std::move(again));
        return false;
    }
    refreshedInStep = false;
    if (verdict.kind == Verdict::TryLater)
        retryLater(verdict.error.message);
    else if (verdict.kind == Verdict::Refused)
        fail(verdict.error);
    return verdict.kind == Verdict::Read;
}

void YouTubeUpload::Impl::retryLater(const QString& reason)
{
    if (++failures > tuning.maxRetries) {
        fail(youTubeError(YouTubeGaveUp, QStringLiteral("The upload to YouTube failed %1 times in a row. The last time: %2")
                                             .arg(failures)
                                             .arg(reason)));
        return;
    }
    const qint64 delay = qint64(std::max(0, tuning.firstRetryDelayMs)) << std::min(failures - 1, 16);
    retryTimer.start(int(std::min<qint64>(delay, 60 * 60 * 1000)));
}

void YouTubeUpload::Impl::succeed(const QByteArray& body)
{
    const QString id = QJsonDocument::fromJson(body).object().value(QLatin1String("id")).toString();
    if (id.isEmpty()) {
        fail(youTubeError(YouTubeBadAnswer, QStringLiteral("YouTube accepted the upload but named no video.")));
        return;
    }
    // A receiver of the last progress report may cancel the upload, or destroy it.
    const QPointer<YouTubeUpload> self(q);
    report(size);
    if (!self || ended)
        return;
    ended = true;
    emit q->finished(id);
}

YouTubeUpload::YouTubeUpload(OAuthSession& session, QUrl uploadUrl, QString path, YouTubeVideoEntry entry,
                             YouTubeUploadTuning tuning)
    : d(std::make_unique<Impl>(this))
{
    d->session = &session;
    d->uploadUrl = std::move(uploadUrl);
    d->path = std::move(path);
    d->entry = std::move(entry);
    d->tuning = tuning;
    d->tuning.chunkBytes = std::max(tuning.chunkBytes / kChunkGranule * kChunkGranule, kChunkGranule);
}

YouTubeUpload::~YouTubeUpload()
{
    cancel();
}

void YouTubeUpload::start()
{
    if (d->started || d->ended)
        return;
    d->started = true;
    // Reports come from the event loop, never from inside start().
    QMetaObject::invokeMethod(this, [this, r = d->round] {
        if (r == d->round && !d->ended)
            d->begin();
    }, Qt::QueuedConnection);
}

void YouTubeUpload::cancel()
{
    ++d->round;
    d->ended = true;
    d->retryTimer.stop();
    if (d->transfer)
        TransferCore::shared().cancel(std::exchange(d->transfer, 0));
}

// ---------------------------------------------------------------------------------------------------

YouTubeService::YouTubeService(OAuthSession& session, QUrl apiBase) : m_session(session), m_apiBase(std::move(apiBase))
{
}

std::unique_ptr<YouTubeUpload> YouTubeService::insertEntry(const QString& path, const YouTubeVideoEntry& entry) const
{
    const QUrl url = buildUrl(m_apiBase.toString(), QStringLiteral("/upload/youtube/v3/videos"),
                              {{QStringLiteral("uploadType"), QStringLiteral("resumable")},
                               {QStringLiteral("part"), QStringLiteral("snippet,status")}});
    return std::unique_ptr<YouTubeUpload>(new YouTubeUpload(m_session, url, path, entry, m_tuning));
}

namespace {

// One category request: asks for a token, sends, and on a refused token (401) renews it once.
struct CategoryFetch : std::enable_shared_from_this<CategoryFetch> {
    QPointer<OAuthSession> session;
    QUrl url;
    std::function<void(Result<QList<YouTubeCategoryInfo>>)> done;
    QPointer<QObject> context;
    bool hasContext = false;
    bool renewed = false;
    QByteArray token; // the one the request carries

    bool gone() const { return hasContext && !context; }

    void fail(Error error)
    {
        error.message = withoutToken(error.message, token);
        done(std::move(error));
    }

    void run()
    {
        if (!session) {
            fail(signInClosed());
            return;
        }
        session->accessToken([self = shared_from_this()](Result<QByteArray> got) {
            if (self->gone())
                return;
            if (!got) {
                self->fail(fromSignIn(got.error()));
                return;
            }
            self->token = *got;
            self->send();
        });
    }

    void send()
    {
        HttpRequest request;
        request.url = url;
        request.options.headers = {{"Authorization", bearer(token)}, {"Accept", "application/json"}};
        // The limits of every request of the service: a slow service gets the same time, and an answer
        // larger than any list of categories is not read to its end.
        request.options.connectTimeoutMs = kConnectTimeoutMs;
        request.options.timeoutMs = kRequestTimeoutMs;
        request.options.maxBodyBytes = kMaxAnswerBytes;
        request.options.context = context;
        HttpClient::send(request, [self = shared_from_this()](Result<HttpResponse> answer) {
            self->answer(std::move(answer));
        });
    }

    void answer(Result<HttpResponse> got)
    {
        if (!got) {
            fail(got.error());
            return;
        }
        const QString what = QStringLiteral("the list of categories");
        const Verdict verdict = judge(got->status, got->body, what, !renewed && session);
        if (verdict.kind == Verdict::RenewToken) {
            renewed = true;
            session->invalidateAccessToken();
            run();
            return;
        }
        if (verdict.kind == Verdict::Refused) {
            fail(verdict.error);
            return;
        }
        // Nothing is tried again here: any answer but the list, the service's trouble included, is its refusal.
        if (got->status < 200 || got->status > 299) {
            fail(refusal(got->status, got->body, what));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(got->body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.object().value(QLatin1String("items")).isArray()) {
            fail(youTubeError(YouTubeBadAnswer, QStringLiteral("YouTube's list of categories cannot be read.")));
            return;
        }
        QList<YouTubeCategoryInfo> categories;
        for (const QJsonValue& value : doc.object().value(QLatin1String("items")).toArray()) {
            const QJsonObject item = value.toObject();
            const QJsonObject snippet = item.value(QLatin1String("snippet")).toObject();
            const QString id = item.value(QLatin1String("id")).toString();
            if (id.isEmpty() || !snippet.value(QLatin1String("assignable")).toBool())
                continue;
            const QString title = snippet.value(QLatin1String("title")).toString();
            categories.append({id, title.isEmpty() ? id : title});
        }
        done(std::move(categories));
    }
};

} // namespace

void YouTubeService::fetchCategories(const QString& regionCode,
                                     std::function<void(Result<QList<YouTubeCategoryInfo>>)> done,
                                     QObject* context) const
{
    auto fetch = std::make_shared<CategoryFetch>();
    fetch->session = &m_session;
    fetch->url = buildUrl(m_apiBase.toString(), QStringLiteral("/youtube/v3/videoCategories"),
                          {{QStringLiteral("part"), QStringLiteral("snippet")},
                           {QStringLiteral("regionCode"), regionCode.isEmpty() ? QStringLiteral("US") : regionCode.toUpper()}});
    fetch->done = std::move(done);
    fetch->context = context;
    fetch->hasContext = context != nullptr;
    fetch->run();
}

} // namespace tavlora::net
