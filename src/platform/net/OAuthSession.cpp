#include "platform/net/OAuthSession.h"

#include "platform/core/Files.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlQuery.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <vector>

namespace tavlora::net {

namespace {

constexpr qint64 kMaxTokenFileBytes = 64 * 1024;
constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr int kMaxConnections = 16;
constexpr int kConnectionTimeoutMs = 10000;
constexpr qint64 kValidityMarginSeconds = 60;
constexpr qint64 kDefaultLifetimeSeconds = 3600;
constexpr qsizetype kMaxReasonLength = 300;

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBytes(int count)
{
    std::vector<quint32> words(size_t(count + 3) / 4);
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return QByteArray(reinterpret_cast<const char*>(words.data()), count);
}

// Comparing in constant time keeps the listener from telling how much of a guessed state was right.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Error oauthError(OAuthError code, const QString& message)
{
    return Error(kOAuthErrorDomain, code, message);
}

Error signInError(const QString& message)
{
    return oauthError(OAuthSignInFailed, message);
}

QString minutesText(int ms)
{
    const int minutes = std::max(1, (ms + 59999) / 60000);
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

} // namespace

struct OAuthSession::Impl {
    OAuthSession* q;
    bool loaded = false;
    QByteArray access;
    QByteArray refreshToken;
    QDateTime expiresAt;
    QString scope;

    // The requests waiting for the token being obtained; all of them get its outcome.
    QList<std::function<void(Result<QByteArray>)>> waiters;
    bool busy = false;
    quint64 round = 0; // bumped whenever an attempt ends: its late answers are dropped
    TransferId transfer = 0;

    // The browser sign-in.
    QTcpServer* listener = nullptr;
    QHash<QTcpSocket*, QByteArray> heads; // connections still sending their request
    QPointer<QTcpSocket> held;            // the browser that brought the code, answered once it is exchanged
    QTimer signInTimer;
    QByteArray state;
    QByteArray verifier;
    QByteArray code;
    QString redirectUri;

    explicit Impl(OAuthSession* owner) : q(owner)
    {
        signInTimer.setSingleShot(true);
        QObject::connect(&signInTimer, &QTimer::timeout, q, [this] {
            finish(signInError(QStringLiteral("The sign-in in the browser did not complete within %1.")
                                   .arg(minutesText(q->m_config.signInTimeoutMs))));
        });
    }

    const OAuthConfig& config() const { return q->m_config; }

    bool tokenValid() const
    {
        return !access.isEmpty() && expiresAt.isValid()
               && QDateTime::currentDateTimeUtc().secsTo(expiresAt) > kValidityMarginSeconds;
    }

    // Server words may quote what they were sent; none of it leaves in a message.
    QString scrub(QString text) const
    {
        return strikeSecrets(std::move(text), {access, refreshToken, code, verifier, config().clientSecret.toUtf8()},
                             kMaxReasonLength);
    }

    void load();
    void save();
    void forget();
    void begin();
    void refresh();
    void signIn();
    void exchange();
    void finish(Result<QByteArray> outcome);
    void stopListening();
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answerPage(QTcpSocket* socket, int status, const QString& text, const QString& detail = {});
    void drop(QTcpSocket* socket);
    Error takeTokens(const HttpResponse& response);
    QString reasonOf(const HttpResponse& response) const;
    static QString errorCodeOf(const HttpResponse& response);
    void askTokenService(const QList<QPair<QString, QString>>& fields,
                         std::function<void(Result<HttpResponse>)> handle);
};

void OAuthSession::Impl::load()
{
    if (loaded)
        return;
    loaded = true;
    access.clear();
    refreshToken.clear();
    expiresAt = {};
    scope.clear();
    const QString& path = config().tokenFile;
    if (path.isEmpty())
        return;
    const Result<QByteArray> bytes = files::readPrivateFile(path, kMaxTokenFileBytes);
    if (!bytes) {
        if (bytes.error().code != files::NotFound)
            qWarning("The sign-in tokens are not used: %s", qUtf8Printable(bytes.error().message));
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(*bytes).object();
    if (o.isEmpty()) {
        qWarning("The sign-in token file %s cannot be read and is ignored", qUtf8Printable(path));
        return;
    }
    access = o.value(QLatin1String("access_token")).toString().toUtf8();
    refreshToken = o.value(QLatin1String("refresh_token")).toString().toUtf8();
    expiresAt = QDateTime::fromString(o.value(QLatin1String("expires_at")).toString(), Qt::ISODate);
    scope = o.value(QLatin1String("scope")).toString();
}

void OAuthSession::Impl::save()
{
    const QString& path = config().tokenFile;
    if (path.isEmpty())
        return;
    QJsonObject o;
    o.insert(QLatin1String("access_token"), QString::fromUtf8(access));
    o.insert(QLatin1String("refresh_token"), QString::fromUtf8(refreshToken));
    o.insert(QLatin1String("expires_at"), expiresAt.toUTC().toString(Qt::ISODate));
    o.insert(QLatin1String("scope"), scope);
    const Result<bool> written = files::writePrivateFile(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!written)
        qWarning("The sign-in could not be kept for the next start: %s", qUtf8Printable(written.error().message));
}

void OAuthSession::Impl::forget()
{
    access.clear();
    refreshToken.clear();
    expiresAt = {};
    scope.clear();
    loaded = true;
    if (!config().tokenFile.isEmpty())
        QFile::remove(config().tokenFile);
}

void OAuthSession::Impl::finish(Result<QByteArray> outcome)
{
    // The browser that brought the code learns what came of it.
    if (held) {
        if (outcome)
            answerPage(held, 200, config().doneText);
        else
            answerPage(held, 200, QStringLiteral("The sign-in did not complete. You can close this window and try "
                                                 "again in Tavlora."),
                       outcome.error().message);
    }
    stopListening();
    signInTimer.stop();
    if (transfer)
        HttpClient::cancel(std::exchange(transfer, 0));
    code.clear();
    verifier.clear();
    state.clear();
    busy = false;
    ++round;
    const auto waiting = std::exchange(waiters, {});
    for (const auto& done : waiting)
        done(outcome); // a waiter may end the session; nothing of it is touched after this
}

void OAuthSession::Impl::begin()
{
    if (!refreshToken.isEmpty())
        refresh();
    else
        signIn();
}

// Posts the form to the token service; the answer is handled unless the attempt that asked has ended.
void OAuthSession::Impl::askTokenService(const QList<QPair<QString, QString>>& fields,
                                         std::function<void(Result<HttpResponse>)> handle)
{
    HttpRequest request;
    request.method = "POST";
    request.url = config().tokenUrl;
    request.body = encodeQuery(fields, true).toLatin1();
    request.options.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.options.maxBodyBytes = 1 << 20;
    request.options.context = q;
    transfer = HttpClient::send(request, [this, r = round, handle = std::move(handle)](Result<HttpResponse> answer) {
        if (r != round)
            return;
        transfer = 0;
        handle(std::move(answer));
    });
}

// The error code of a token service's refusal ("invalid_grant", "invalid_client"...).
QString OAuthSession::Impl::errorCodeOf(const HttpResponse& response)
{
    return QJsonDocument::fromJson(response.body).object().value(QLatin1String("error")).toString();
}

QString OAuthSession::Impl::reasonOf(const HttpResponse& response) const
{
    return scrub(serviceMessage(response.status, response.body));
}

Error OAuthSession::Impl::takeTokens(const HttpResponse& response)
{
    const QJsonObject o = QJsonDocument::fromJson(response.body).object();
    const QByteArray newAccess = o.value(QLatin1String("access_token")).toString().toUtf8();
    if (newAccess.isEmpty())
        return signInError(QStringLiteral("The sign-in service at %1 answered without an access token.")
                               .arg(displayAddress(config().tokenUrl)));
    qint64 lifetime = o.value(QLatin1String("expires_in")).toVariant().toLongLong();
    if (lifetime <= 0)
        lifetime = kDefaultLifetimeSeconds;
    access = newAccess;
    expiresAt = QDateTime::currentDateTimeUtc().addSecs(lifetime);
    // A refresh answer usually carries no new refresh token: the one kept stays good.
    const QByteArray newRefresh = o.value(QLatin1String("refresh_token")).toString().toUtf8();
    if (!newRefresh.isEmpty())
        refreshToken = newRefresh;
    const QString newScope = o.value(QLatin1String("scope")).toString();
    if (!newScope.isEmpty())
        scope = newScope;
    save();
    return {};
}

void OAuthSession::Impl::refresh()
{
    askTokenService({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                     {QStringLiteral("refresh_token"), QString::fromUtf8(refreshToken)},
                     {QStringLiteral("client_id"), config().clientId},
                     {QStringLiteral("client_secret"), config().clientSecret}},
                    [this](Result<HttpResponse> answer) {
        // The network or the service, not the sign-in, failed: the tokens are kept for the next try.
        if (!answer) {
            finish(oauthError(OAuthUnreachable,
                              QStringLiteral("The sign-in could not be renewed: %1").arg(answer.error().message)));
            return;
        }
        const long status = answer->status;
        if (status >= 500) {
            finish(oauthError(OAuthUnreachable,
                              QStringLiteral("The sign-in could not be renewed: %1").arg(reasonOf(*answer))));
            return;
        }
        if (status >= 400 && errorCodeOf(*answer) == QLatin1String("invalid_grant")) {
            // The refresh token was revoked or has expired: only a new sign-in helps.
            forget();
            signIn();
            return;
        }
        if (status < 200 || status > 299) {
            // Any other refusal (a client the service does not know, a request it cannot read) is not
            // mended by signing in again, and the kept sign-in may serve again once the settings are right.
            finish(oauthError(OAuthRefused, QStringLiteral("The sign-in could not be renewed: %1").arg(reasonOf(*answer))));
            return;
        }
        if (Error e = takeTokens(*answer)) {
            finish(e);
            return;
        }
        finish(access);
    });
}

void OAuthSession::Impl::signIn()
{
    listener = new QTcpServer(q);
    QObject::connect(listener, &QTcpServer::newConnection, q, [this] { onConnection(); });
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        finish(signInError(QStringLiteral("The sign-in could not wait for the browser: %1").arg(listener->errorString())));
        return;
    }
    redirectUri = QStringLiteral("http://127.0.0.1:%1").arg(listener->serverPort());
    state = base64Url(randomBytes(32));
    verifier = base64Url(randomBytes(64));
    const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));

    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("client_id"), config().clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), config().scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), QString::fromLatin1(state)},
        {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
    };
    // The pairs go after whatever query the configured address already has.
    QString query = config().authorizationUrl.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += encodeQuery(fields);
    QUrl url = config().authorizationUrl;
    url.setQuery(query, QUrl::StrictMode);

    signInTimer.start(std::max(1, config().signInTimeoutMs));
    // A copy: the browser function is the caller's, and may set another browser, end the sign-in, or
    // destroy the session. With none set, nothing can show the page.
    const auto open = q->m_openUrl;
    const QPointer<OAuthSession> self(q);
    const quint64 r = round;
    if (!(open && open(url)) && self && r == round)
        finish(signInError(QStringLiteral("The browser could not be opened for the sign-in.")));
}

void OAuthSession::Impl::drop(QTcpSocket* socket)
{
    heads.remove(socket);
    socket->disconnect(q);
    socket->abort();
    socket->deleteLater();
}

void OAuthSession::Impl::stopListening()
{
    const QList<QTcpSocket*> waiting = heads.keys();
    for (QTcpSocket* socket : waiting)
        drop(socket);
    if (listener) {
        listener->close();
        listener->deleteLater();
        listener = nullptr;
    }
}

void OAuthSession::Impl::onConnection()
{
    while (listener && listener->hasPendingConnections()) {
        QTcpSocket* socket = listener->nextPendingConnection();
        // Every connection taken stays a child of the session until it is gone (answered pages finish on
        // their own after the listener is), so the children are the connections open now.
        const qsizetype open = q->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size();
        socket->setParent(q);
        if (!socket->peerAddress().isLoopback() || open >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that sends without end is not buffered without end.
        socket->setReadBufferSize(kMaxRequestHead);
        heads.insert(socket, {});
        QObject::connect(socket, &QTcpSocket::readyRead, q, [this, socket] { onReadable(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, q, [this, socket] {
            heads.remove(socket);
            socket->deleteLater();
        });
        // A connection that never sends its request, or never takes its page, does not stay; the
        // browser waiting for the outcome of its code does.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [this, socket] {
            if (socket != held)
                drop(socket);
        });
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void OAuthSession::Impl::answerPage(QTcpSocket* socket, int status, const QString& text, const QString& detail)
{
    heads.remove(socket);
    if (socket == held)
        held = nullptr;
    socket->disconnect(q);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QByteArray body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tavlora</title></head>"
                      "<body><p>" + text.toHtmlEscaped().toUtf8() + "</p>";
    if (!detail.isEmpty())
        body += "<p>" + detail.toHtmlEscaped().toUtf8() + "</p>";
    body += "</body></html>\n";
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The page's address holds the code: it must not travel on as a referrer or stay in a cache.
    head += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

void OAuthSession::Impl::onReadable(QTcpSocket* socket)
{
    auto it = heads.find(socket);
    if (it == heads.end())
        return;
    QByteArray& head = *it;
    head += socket->read(kMaxRequestHead + 1 - head.size());
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxRequestHead)
            answerPage(socket, 400, QStringLiteral("The request is too large."));
        return;
    }
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray target = first.value(1);
    if (first.size() != 3 || first[0] != "GET" || !target.startsWith('/') || !first[2].startsWith("HTTP/1.")) {
        answerPage(socket, 400, QStringLiteral("Tavlora waits for the sign-in here and understands nothing else."));
        return;
    }
    // A page of another site that reaches this port by a name of its own is not the browser coming back:
    // the request must name this listener, once.
    const QByteArray port = QByteArray::number(listener ? listener->serverPort() : 0);
    QList<QByteArray> hosts;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.left(5).toLower() == "host:")
            hosts << line.mid(5).trimmed().toLower();
    }
    if (hosts.size() != 1 || (hosts[0] != "127.0.0.1:" + port && hosts[0] != "localhost:" + port)) {
        answerPage(socket, 400, QStringLiteral("This request is not for Tavlora's sign-in."));
        return;
    }
    const qsizetype mark = target.indexOf('?');
    if (mark < 0 || target.left(mark) != "/") {
        answerPage(socket, 404, QStringLiteral("Nothing here."));
        return;
    }
    const QUrlQuery query(QString::fromLatin1(target.mid(mark + 1)));
    const QByteArray gotState = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8();
    if (state.isEmpty() || !sameBytes(gotState, state)) {
        answerPage(socket, 400, QStringLiteral("This answer does not belong to the sign-in Tavlora is waiting for."));
        return;
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString error = scrub(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
        const bool cancelled = error == QLatin1String("access_denied");
        answerPage(socket, 200, cancelled ? QStringLiteral("The sign-in was cancelled. You can close this window.")
                                          : QStringLiteral("The sign-in failed (%1). You can close this window.").arg(error));
        finish(signInError(cancelled ? QStringLiteral("The sign-in was cancelled in the browser.")
                                     : QStringLiteral("The sign-in failed in the browser: %1").arg(error)));
        return;
    }
    code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toUtf8();
    if (code.isEmpty()) {
        answerPage(socket, 400, QStringLiteral("The answer carries no sign-in code."));
        return;
    }
    // The browser waits for its page until the code is exchanged: "signed in" is said only when it is so.
    heads.remove(socket);
    socket->disconnect(q);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    held = socket;
    stopListening();
    signInTimer.stop();
    exchange();
}

void OAuthSession::Impl::exchange()
{
    askTokenService({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                     {QStringLiteral("code"), QString::fromUtf8(code)},
                     {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
                     {QStringLiteral("redirect_uri"), redirectUri},
                     {QStringLiteral("client_id"), config().clientId},
                     {QStringLiteral("client_secret"), config().clientSecret}},
                    [this](Result<HttpResponse> answer) {
        // A failed exchange is not retried on its own: that would send the user through the browser again.
        if (!answer) {
            finish(oauthError(OAuthSignInFailed,
                              QStringLiteral("The sign-in could not be completed: %1").arg(answer.error().message)));
            return;
        }
        if (answer->status < 200 || answer->status > 299) {
            finish(oauthError(answer->status >= 500 ? OAuthSignInFailed : OAuthRefused,
                              QStringLiteral("The sign-in could not be completed: %1").arg(reasonOf(*answer))));
            return;
        }
        if (Error e = takeTokens(*answer)) {
            finish(e);
            return;
        }
        QPointer<OAuthSession> self(q);
        emit q->signedIn();
        if (self)
            finish(access);
    });
}

OAuthSession::OAuthSession(OAuthConfig config, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this)), m_config(std::move(config))
{
}

OAuthSession::~OAuthSession()
{
    ++d->round;
    d->busy = false;
    d->stopListening();
    d->signInTimer.stop();
    if (d->transfer)
        HttpClient::cancel(std::exchange(d->transfer, 0));
    // Whoever waits for a token hears that none comes (an upload waiting for one would wait for ever).
    // The list is taken first: a waiter may end other objects, but finds nothing of the session to use.
    const auto waiting = std::exchange(d->waiters, {});
    for (const auto& done : waiting)
        done(oauthError(OAuthClosed, QStringLiteral("The sign-in was closed.")));
}

QList<OAuthConfig::Field> OAuthConfig::missingFields() const
{
    QList<Field> missing;
    if (clientId.trimmed().isEmpty())
        missing << Field::ClientId;
    if (clientSecret.trimmed().isEmpty())
        missing << Field::ClientSecret;
    if (!authorizationUrl.isValid())
        missing << Field::AuthorizationUrl;
    if (!tokenUrl.isValid())
        missing << Field::TokenUrl;
    return missing;
}

void OAuthSession::setConfig(OAuthConfig config)
{
    // Tokens belong to one file and one client.
    if (config.tokenFile != m_config.tokenFile || config.clientId != m_config.clientId)
        d->loaded = false;
    m_config = std::move(config);
}

void OAuthSession::accessToken(std::function<void(Result<QByteArray>)> done)
{
    // Answered from the event loop, even when the session is gone by then: every request hears once.
    const auto answerLater = [](std::function<void(Result<QByteArray>)> fn, Result<QByteArray> outcome) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [fn = std::move(fn), outcome = std::move(outcome)] {
            fn(outcome);
        }, Qt::QueuedConnection);
    };
    if (!m_config.missingFields().isEmpty()) {
        const QString text = !m_configErrorText.isEmpty()
                                 ? m_configErrorText
                                 : QStringLiteral("Signing in needs a client ID and a client secret in the settings.");
        answerLater(std::move(done), oauthError(OAuthNotConfigured, text));
        return;
    }
    d->load();
    if (d->busy) {
        d->waiters.append(std::move(done));
        return;
    }
    if (d->tokenValid()) {
        answerLater(std::move(done), d->access);
        return;
    }
    d->waiters.append(std::move(done));
    d->busy = true;
    // Started from the event loop, so no answer ever arrives inside this call.
    QMetaObject::invokeMethod(this, [this, r = d->round] {
        if (r == d->round)
            d->begin();
    }, Qt::QueuedConnection);
}

void OAuthSession::invalidateAccessToken()
{
    d->load();
    d->access.clear();
    d->expiresAt = {};
}

bool OAuthSession::isSignedIn() const
{
    d->load();
    return !d->refreshToken.isEmpty();
}

void OAuthSession::signOut()
{
    // Forgotten first: the waiters told below may ask again, or end the session.
    d->forget();
    if (d->busy)
        d->finish(oauthError(OAuthClosed, QStringLiteral("The sign-in was cancelled.")));
}

} // namespace tavlora::net
