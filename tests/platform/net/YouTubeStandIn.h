#pragma once
// A stand-in for Google's sign-in and the YouTube Data API on 127.0.0.1, for the tests of the YouTube
// client and of the application's publishing. It speaks the installed-application sign-in (/auth sends
// the browser back to the program's listener, /token exchanges codes with a PKCE check and renews
// tokens), resumable uploads (a session per upload, chunks by Content-Range, 308 with the range kept,
// status queries) and the category list. Knobs bring on the failures that matter; what arrived is kept
// for inspection. Runs on the test's event loop.

#include "LocalHttpServer.h"

#include "platform/net/OAuthSession.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace tavlora::test {

class YouTubeStandIn {
public:
    struct Upload {
        QJsonObject metadata;      // the JSON the session was opened with
        QByteArray declaredType;   // X-Upload-Content-Type
        qint64 declaredSize = -1;  // X-Upload-Content-Length
        QByteArray bytes;          // what the service keeps, in order
        qint64 bytesReceived = 0;  // every body byte that arrived for it, repeats and dropped parts included
        bool complete = false;
        QString id;                // "video<n>" once complete
    };
    struct Category {
        QString id;
        QString title; // empty: the item has no title
        bool assignable = true;
    };

    // Which requests a refusal of tokens applies to.
    enum class TokenUse { Any, Chunk, StatusQuery };

    static constexpr const char* kClientId = "standin-client.apps.example";
    static constexpr const char* kClientSecret = "standin-client-secret-7f3a";

    YouTubeStandIn();

    bool start(); // listens on 127.0.0.1 with a free port
    QString baseUrl() const;
    QUrl authorizationUrl() const; // base + "/auth"
    QUrl tokenUrl() const;         // base + "/token"
    QUrl apiBase() const;          // base
    // A sign-in set-up for this stand-in: its client, addresses and the YouTube scopes.
    net::OAuthConfig oauthConfig(const QString& tokenFile) const;

    // The list /youtube/v3/videoCategories answers (by default two assignable categories and one that is not).
    void setCategories(const QList<Category>& categories) { m_categories = categories; }
    // expires_in of the access tokens handed out from now on (3600 by default).
    void setTokenLifetime(int seconds) { m_tokenLifetime = seconds; }
    // The next n chunk PUTs lose their connection after keepBytes of their body arrived (-1: half of the
    // chunk); the service keeps what arrived.
    void failNextChunks(int n, qint64 keepBytes = -1)
    {
        m_failChunks = n;
        m_failKeep = keepBytes;
    }
    // The next n requests that carry an access token (of that use only, if given) are refused with 401,
    // whatever the token.
    void refuseNextTokens(int n, TokenUse only = TokenUse::Any)
    {
        m_refuseTokens = n;
        m_refuseOnly = only;
    }
    // Opening an upload session answers 403 quotaExceeded.
    void exceedQuota(bool on) { m_quota = on; }
    // Refresh grants answer 400 invalid_grant.
    void refuseRefresh(bool on) { m_refuseRefresh = on; }
    // /auth sends the browser back with error=access_denied (the user said no).
    void denySignIn(bool on) { m_deny = on; }
    // The next n requests to /token fail with 503 (the sign-in service is down) and grant nothing.
    void failNextTokenRequests(int n) { m_failTokens = n; }
    // Answers of /token are held back until server().releaseHeld("/token").
    void holdTokenAnswers(bool on) { m_holdTokens = on; }

    QList<Upload> uploads() const { return m_uploads; }
    int codeExchanges() const { return m_codeExchanges; }    // authorization_code grants asked for
    int refreshes() const { return m_refreshes; }            // refresh_token grants asked for
    int statusQueries() const { return m_statusQueries; }    // "bytes */size" PUTs
    int refusedTokens() const { return m_refused; }          // 401 answers
    int tokenRequests() const { return m_tokenRequests; }    // requests to /token, failed ones included
    QString lastRegionCode() const { return m_lastRegion; }
    // Every secret handed out or received: the client secret, codes, code verifiers, access and refresh
    // tokens (for checking that none reaches a log line or a message).
    QList<QByteArray> secrets() const;
    LocalHttpServer& server() { return m_server; }

    // A browser whose user agrees to everything: fetches url in this process with the program's HTTP
    // client, following redirects, so /auth sends it on to the program's listener. Always true.
    static bool openLikeABrowser(const QUrl& url);
    // The same browser, which hands over the last page it was shown: its status and body (status 0 when
    // no answer came).
    using Landing = std::function<void(long status, const QByteArray& page)>;
    static std::function<bool(const QUrl&)> browserThatReads(Landing landed);

private:
    struct Grant {
        QByteArray challenge;
        QString redirectUri;
        QString scope;
    };

    HttpAnswer route(const RecordedRequest& request);
    HttpAnswer authorize(const QHash<QString, QString>& query);
    HttpAnswer token(const RecordedRequest& request);
    HttpAnswer openSession(const RecordedRequest& request);
    HttpAnswer chunk(const RecordedRequest& request, int index);
    HttpAnswer categories(const QHash<QString, QString>& query);
    // An answer when the request's access token is refused, or nothing (status 0) when it is good.
    HttpAnswer checkToken(const RecordedRequest& request, TokenUse use);
    HttpAnswer uploadState(int index) const;
    QByteArray issue(const char* kind);

    LocalHttpServer m_server;
    QList<Category> m_categories;
    int m_tokenLifetime = 3600;
    int m_failChunks = 0;
    qint64 m_failKeep = -1;
    int m_refuseTokens = 0;
    TokenUse m_refuseOnly = TokenUse::Any;
    int m_failTokens = 0;
    bool m_holdTokens = false;
    bool m_quota = false;
    bool m_refuseRefresh = false;
    bool m_deny = false;

    QHash<QByteArray, Grant> m_codes;
    QSet<QByteArray> m_accessTokens;
    QSet<QByteArray> m_refreshTokens;
    QList<QByteArray> m_secrets;
    QList<Upload> m_uploads;
    int m_issued = 0;
    int m_codeExchanges = 0;
    int m_refreshes = 0;
    int m_statusQueries = 0;
    int m_refused = 0;
    int m_tokenRequests = 0;
    QString m_lastRegion;
};

} // namespace tavlora::test
