/*
 * Runs a local HTTP server for tests that answers like Google's OAuth sign-in and token endpoints
 * and YouTube's resumable upload and videoCategories calls, with all state held in memory. The
 * server's fallback sends each request to route, which dispatches by method and path to authorize,
 * token, openSession, chunk or categories. A code from authorize is stored as a Grant, and token
 * redeems it for access and refresh tokens that checkToken later accepts. openSession appends an
 * Upload whose 1-based position names its session URL, and the cutter set in the constructor can
 * shorten chunk PUTs to imitate dropped connections. Counters and the m_fail, m_refuse, m_deny and
 * m_quota settings let tests inject failures and inspect traffic.
 */
#include "YouTubeStandIn.h"

#include "platform/net/TransferCore.h"
#include "platform/net/YouTubeService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace tavlora::test {

namespace {

// Serializes compactly; the status defaults to 200.
HttpAnswer jsonAnswer(const QJsonObject& o, int status = 200)
{
    return HttpAnswer::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

HttpAnswer textAnswer(int status, const QByteArray& text)
{
    // Reuses the JSON builder for status and body, then overrides only the content type.
    HttpAnswer a = HttpAnswer::json(text, status);
    a.contentType = "text/plain; charset=utf-8";
    return a;
}

// Google's error object: {"error":{"code","message","errors":[{"reason","message"}]}}.
HttpAnswer googleError(int status, const QString& reason, const QString& message)
{
    const QJsonObject item{{"reason", reason}, {"message", message}, {"domain", "youtube"}};
    const QJsonObject error{{"code", status}, {"message", message}, {"errors", QJsonArray{item}}};
    return jsonAnswer(QJsonObject{{"error", error}}, status);
}

HttpAnswer oauthError(int status, const QString& error, const QString& description)
{
    return jsonAnswer(QJsonObject{{"error", error}, {"error_description", description}}, status);
}

// Splits on '&' and skips empty pairs, so "a=1&&b=2" gives two entries. A pair without '=' maps to
// an empty value, and a repeated name keeps its last value because insert overwrites. In form mode
// '+' becomes a space before percent-decoding, so "%2B" still yields '+'.
QHash<QString, QString> decodeQuery(const QByteArray& text, bool form)
{
    QHash<QString, QString> out;
    for (QByteArray pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        if (form)
            pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

// Unpadded base64url: a 32-byte SHA-256 digest becomes exactly 43 characters, the length authorize
// demands of a code_challenge.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

YouTubeStandIn::YouTubeStandIn()
{
    // Category 18 is listed but not assignable, so clients see both kinds.
    m_categories = {{"1", "Film & Animation", true}, {"18", "Short Movies", false}, {"22", "People & Blogs", true}};
    // Starts the secrets list with the client secret; issue and token add every value they hand
    // out or receive.
    m_secrets << kClientSecret;
    m_server.setFallback([this](const RecordedRequest& r) { return route(r); });
    m_server.setCutter([this](const RecordedRequest& head) -> qint64 {
        const bool chunkPut = head.method == "PUT" && head.target.startsWith("/upload/session/")
                              && !head.header("content-range").startsWith("bytes */");
        if (!chunkPut || m_failChunks <= 0)
            return -1;
        --m_failChunks;
        return m_failKeep >= 0 ? m_failKeep : head.header("content-length").toLongLong() / 2;
    });
}

bool YouTubeStandIn::start()
{
    return m_server.start();
}

QString YouTubeStandIn::baseUrl() const
{
    return m_server.baseUrl();
}

QUrl YouTubeStandIn::authorizationUrl() const
{
    return QUrl(baseUrl() + "/auth");
}

QUrl YouTubeStandIn::tokenUrl() const
{
    return QUrl(baseUrl() + "/token");
}

QUrl YouTubeStandIn::apiBase() const
{
    return QUrl(baseUrl());
}

net::OAuthConfig YouTubeStandIn::oauthConfig(const QString& tokenFile) const
{
    net::OAuthConfig config;
    config.clientId = kClientId;
    config.clientSecret = kClientSecret;
    config.authorizationUrl = authorizationUrl();
    config.tokenUrl = tokenUrl();
    config.scopes = net::kYouTubeScopes;
    config.tokenFile = tokenFile;
    return config;
}

QList<QByteArray> YouTubeStandIn::secrets() const
{
    return m_secrets;
}

bool YouTubeStandIn::openLikeABrowser(const QUrl& url)
{
    // Fetches the URL with no callback, following redirects as a browser would.
    return browserThatReads({})(url);
}

std::function<bool(const QUrl&)> YouTubeStandIn::browserThatReads(Landing landed)
{
    // Returns true at once, before the transfer ends. landed receives the response code, or 0 on a
    // transport error, plus whatever body arrived.
    return [landed = std::move(landed)](const QUrl& url) {
        net::TransferRequest request;
        request.url = url;
        request.timeoutMs = 30000;
        request.followRedirects = true;
        net::TransferCore::shared().start(std::move(request), [landed](net::TransferResult result) {
            if (landed)
                landed(result.error.isNull() ? result.responseCode : 0, result.body);
        });
        return true;
    };
}

// Builds "standin-<kind>-<n>-<random base-36>": the counter keeps values unique and the random
// part keeps them unguessable. Each value is recorded in m_secrets.
QByteArray YouTubeStandIn::issue(const char* kind)
{
    const QByteArray value = QByteArray("standin-") + kind + '-' + QByteArray::number(++m_issued) + '-'
                             + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    m_secrets << value;
    return value;
}

HttpAnswer YouTubeStandIn::route(const RecordedRequest& request)
{
    const QByteArray path = request.path();
    const QHash<QString, QString> query = decodeQuery(request.query(), false);
    // The number is the 1-based session index that openSession put in Location.
    static const QRegularExpression sessionPath(QStringLiteral("^/upload/session/(\\d+)$"));
    const QRegularExpressionMatch session = sessionPath.match(QString::fromLatin1(path));

    // A cut request gets an empty answer, but its partial body is still stored; chunk skips the
    // token and length checks for it.
    if (request.cut) {
        // What arrived of a dropped chunk is kept, as the service keeps what it received.
        if (session.hasMatch())
            chunk(request, session.captured(1).toInt() - 1);
        return {};
    }
    if (request.method == "GET" && path == "/auth")
        return authorize(query);
    // Every token POST is counted. While m_failTokens is positive the answer is a 503 and the
    // count drops by one, never below zero; m_holdTokens applies to every answer here, failed or
    // not.
    if (request.method == "POST" && path == "/token") {
        ++m_tokenRequests;
        HttpAnswer a = m_failTokens > 0 ? oauthError(503, "temporarily_unavailable", "The sign-in service is busy.")
                                        : token(request);
        m_failTokens = std::max(0, m_failTokens - 1);
        a.held = m_holdTokens;
        return a;
    }
    if (request.method == "POST" && path == "/upload/youtube/v3/videos") {
        // part only has to contain snippet among its comma-separated values, so "snippet,status"
        // passes.
        if (query.value("uploadType") != "resumable" || !query.value("part").split(',').contains("snippet"))
            return googleError(400, "invalidParameter", "uploadType=resumable and part=snippet,status are expected.");
        return openSession(request);
    }
    if (request.method == "PUT" && session.hasMatch())
        return chunk(request, session.captured(1).toInt() - 1);
    if (request.method == "GET" && path == "/youtube/v3/videoCategories") {
        // A status of 0 is checkToken's marker for acceptance.
        if (HttpAnswer refused = checkToken(request, TokenUse::Any); refused.status != 0)
            return refused;
        return categories(query);
    }
    // Any other method and path pair gets Google's 404 shape.
    return googleError(404, "notFound", "Not found.");
}

HttpAnswer YouTubeStandIn::authorize(const QHash<QString, QString>& query)
{
    const QString redirect = query.value("redirect_uri");
    const QUrl redirectUrl(redirect);
    static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (query.value("client_id") != kClientId)
        return textAnswer(400, "unknown client_id");
    if (redirectUrl.scheme() != "http" || redirectUrl.host() != "127.0.0.1" || redirectUrl.port() <= 0
        || !redirectUrl.path().isEmpty() || redirectUrl.hasQuery() || redirect != redirectUrl.toString())
        return textAnswer(400, "redirect_uri must be http://127.0.0.1:<port>");
    if (query.value("response_type") != "code")
        return textAnswer(400, "response_type must be code");
    if (query.value("state").isEmpty())
        return textAnswer(400, "state missing");
    // 43 base64url characters is the unpadded SHA-256 form; only S256 is accepted.
    if (query.value("code_challenge_method") != "S256" || !challengeForm.match(query.value("code_challenge")).hasMatch())
        return textAnswer(400, "an S256 code_challenge is required");
    if (query.value("scope").isEmpty())
        return textAnswer(400, "scope missing");

    // state is appended after either outcome, so a denial still carries it back to the client.
    QByteArray location = redirect.toUtf8() + "?";
    if (m_deny) {
        location += "error=access_denied";
    } else {
        // The "4/" prefix puts a '/' into the code, which percent-encoding sends as %2F and
        // decodeQuery restores.
        const QByteArray code = "4/" + issue("code");
        // The challenge, redirect and scope are kept under the code for the later exchange.
        m_codes.insert(code, {query.value("code_challenge").toLatin1(), redirect, query.value("scope")});
        location += "code=" + code.toPercentEncoding();
    }
    location += "&state=" + query.value("state").toUtf8().toPercentEncoding();
    HttpAnswer a = textAnswer(302, "Moved");
    a.headers.append({"Location", location});
    return a;
}

HttpAnswer YouTubeStandIn::token(const RecordedRequest& request)
{
    // A prefix test, so a charset parameter after the media type is allowed.
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, "invalid_request", "A form is expected.");
    const QHash<QString, QString> form = decodeQuery(request.body, true);
    if (form.value("client_id") != kClientId || form.value("client_secret") != kClientSecret)
        return oauthError(401, "invalid_client", "The OAuth client was not found.");
    const QString grant = form.value("grant_type");
    // Both grant types share this base; expires_in comes from m_tokenLifetime.
    QJsonObject answer{{"token_type", "Bearer"}, {"expires_in", m_tokenLifetime}};
    if (grant == "authorization_code") {
        ++m_codeExchanges;
        const QByteArray code = form.value("code").toUtf8();
        const QByteArray verifier = form.value("code_verifier").toUtf8();
        // The verifier is recorded before any check, even if the exchange then fails.
        if (!verifier.isEmpty())
            m_secrets << verifier;
        const auto it = m_codes.constFind(code);
        if (it == m_codes.constEnd())
            return oauthError(400, "invalid_grant", "Malformed auth code.");
        const Grant g = *it;
        // Erased before the redirect and verifier checks, so a failed exchange also burns the code
        // and a retry gets "Malformed auth code".
        m_codes.erase(it); // a code is good once
        if (form.value("redirect_uri") != g.redirectUri)
            return oauthError(400, "redirect_uri_mismatch", "Bad Request");
        // PKCE S256: base64url(SHA-256(verifier)) must equal the stored challenge; an empty
        // verifier cannot match.
        if (base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) != g.challenge)
            return oauthError(400, "invalid_grant", "Missing code verifier.");
        const QByteArray access = issue("access");
        const QByteArray refresh = issue("refresh");
        m_accessTokens.insert(access);
        m_refreshTokens.insert(refresh);
        answer.insert("access_token", QString::fromLatin1(access));
        answer.insert("refresh_token", QString::fromLatin1(refresh));
        // The scope is echoed from the authorization request, not from the form.
        answer.insert("scope", g.scope);
        return jsonAnswer(answer);
    }
    if (grant == "refresh_token") {
        ++m_refreshes;
        // Refresh tokens are never consumed or rotated; a refresh returns only a new access token,
        // and earlier access tokens stay valid.
        if (m_refuseRefresh || !m_refreshTokens.contains(form.value("refresh_token").toUtf8()))
            return oauthError(400, "invalid_grant", "Token has been expired or revoked.");
        const QByteArray access = issue("access");
        m_accessTokens.insert(access);
        answer.insert("access_token", QString::fromLatin1(access));
        return jsonAnswer(answer);
    }
    return oauthError(400, "unsupported_grant_type", "Invalid grant_type.");
}

HttpAnswer YouTubeStandIn::checkToken(const RecordedRequest& request, TokenUse use)
{
    const QByteArray auth = request.header("authorization");
    // 7 is the length of "Bearer "; the rest must be an access token that token issued.
    const bool known = auth.startsWith("Bearer ") && m_accessTokens.contains(auth.mid(7));
    // Injected refusals count down m_refuseTokens and hit only requests of kind m_refuseOnly,
    // unless it is Any. They fire even for valid tokens. m_refused counts every 401, injected or
    // not.
    const bool refuse = m_refuseTokens > 0 && (m_refuseOnly == TokenUse::Any || m_refuseOnly == use);
    if (refuse || !known) {
        if (refuse)
            --m_refuseTokens;
        ++m_refused;
        return googleError(401, "authError", "Request had invalid authentication credentials.");
    }
    HttpAnswer accepted;
    accepted.status = 0;
    return accepted;
}

HttpAnswer YouTubeStandIn::openSession(const RecordedRequest& request)
{
    if (HttpAnswer refused = checkToken(request, TokenUse::Any); refused.status != 0)
        return refused;
    // Checked after the token, so an authentication failure wins over the quota error.
    if (m_quota)
        return googleError(403, "quotaExceeded",
                           "The request cannot be completed because you have exceeded your quota.");
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return googleError(400, "parseError", "The metadata is not JSON.");
    Upload upload;
    upload.metadata = doc.object();
    upload.declaredType = request.header("x-upload-content-type");
    bool ok = false;
    // The length must parse and be non-negative; 0 is allowed.
    upload.declaredSize = request.header("x-upload-content-length").toLongLong(&ok);
    if (!ok || upload.declaredSize < 0)
        return googleError(400, "invalidParameter", "X-Upload-Content-Length is required.");
    // The session number is the new list size, so the first upload is /upload/session/1, index 0.
    m_uploads.append(upload);
    HttpAnswer a = HttpAnswer::json({});
    a.headers.append({"Location", (baseUrl() + "/upload/session/" + QString::number(m_uploads.size())).toUtf8()});
    return a;
}

HttpAnswer YouTubeStandIn::uploadState(int index) const
{
    // Callers must pass a valid index; chunk checks it first.
    const Upload& u = m_uploads[index];
    // A finished upload answers with the video resource, carrying privacyStatus from the
    // metadata's status object.
    if (u.complete) {
        const QJsonObject status{{"uploadStatus", "uploaded"},
                                 {"privacyStatus", u.metadata.value("status").toObject().value("privacyStatus")}};
        return jsonAnswer(QJsonObject{{"kind", "youtube#video"}, {"id", u.id},
                                      {"snippet", u.metadata.value("snippet")}, {"status", status}});
    }
    // 308 means incomplete. Range is inclusive: 500 bytes held gives "bytes=0-499", and with none
    // held the header is left out.
    HttpAnswer a = textAnswer(308, {});
    if (!u.bytes.isEmpty())
        a.headers.append({"Range", "bytes=0-" + QByteArray::number(u.bytes.size() - 1)});
    return a;
}

HttpAnswer YouTubeStandIn::chunk(const RecordedRequest& request, int index)
{
    if (index < 0 || index >= m_uploads.size())
        return googleError(404, "notFound", "No such upload session.");
    Upload& u = m_uploads[index];
    // Once every byte has arrived the video is made, and it has its id.
    const auto completeIfWhole = [&u, index] {
        if (!u.complete && u.bytes.size() == u.declaredSize) {
            u.complete = true;
            u.id = QStringLiteral("video%1").arg(index + 1);
        }
    };
    const bool statusQuery = request.header("content-range").startsWith("bytes */");
    // Cut requests bypass the token check so their partial bytes are always stored.
    if (!request.cut)
        if (HttpAnswer refused = checkToken(request, statusQuery ? TokenUse::StatusQuery : TokenUse::Chunk);
            refused.status != 0)
            return refused;
    static const QRegularExpression rangeForm(QStringLiteral("^bytes (?:\\*|(\\d+)-(\\d+))/(\\d+)$"));
    const QRegularExpressionMatch range = rangeForm.match(QString::fromLatin1(request.header("content-range")));
    if (!range.hasMatch() || range.captured(3).toLongLong() != u.declaredSize)
        return googleError(400, "badContent", "Content-Range is missing or does not match the declared size.");
    if (range.captured(1).isEmpty()) {
        if (!request.body.isEmpty())
            return googleError(400, "badContent", "A status query has no body.");
        ++m_statusQueries;
        // A status query can finish an upload whose bytes are all present; a zero-length upload
        // can only finish this way, since no range fits within size 0.
        completeIfWhole();
        return uploadState(index);
    }
    const qint64 first = range.captured(1).toLongLong();
    const qint64 last = range.captured(2).toLongLong();
    // Counted before any validation, so rejected and repeated chunks add too and the total can
    // exceed declaredSize.
    u.bytesReceived += request.body.size();
    // Once complete, further chunks only get the finished video back.
    if (u.complete)
        return uploadState(index);
    // A chunk may overlap what is held but may not leave a gap: with 500 bytes held, first=300 or
    // first=500 is accepted and first=600 is rejected.
    if (first > u.bytes.size() || last < first || last >= u.declaredSize)
        return googleError(400, "badContent", "Content-Range does not follow the bytes received.");
    // A cut body is shorter than its range, so the length check applies only to whole requests.
    if (!request.cut && request.body.size() != last - first + 1)
        return googleError(400, "badContent", "The body does not match Content-Range.");
    // Truncating at first and then appending makes resent bytes replace the overlap; after a cut,
    // only the bytes that arrived remain for the next 308 to report.
    u.bytes.truncate(first);
    u.bytes += request.body;
    completeIfWhole();
    return uploadState(index);
}

HttpAnswer YouTubeStandIn::categories(const QHash<QString, QString>& query)
{
    // The region is recorded before the part check, so failing requests set it too.
    m_lastRegion = query.value("regionCode");
    if (query.value("part") != "snippet")
        return googleError(400, "invalidPart", "part=snippet is expected.");
    QJsonArray items;
    for (const Category& c : m_categories) {
        QJsonObject snippet{{"assignable", c.assignable}, {"channelId", "UCstandin"}};
        // A category with an empty title is sent without a title field.
        if (!c.title.isEmpty())
            snippet.insert("title", c.title);
        items.append(QJsonObject{{"kind", "youtube#videoCategory"}, {"id", c.id}, {"snippet", snippet}});
    }
    return jsonAnswer(QJsonObject{{"kind", "youtube#videoCategoryListResponse"}, {"items", items}});
}

} // namespace tavlora::test
