#pragma once
// An OAuth 2.0 sign-in for a desktop program (the installed-application flow): the user signs in in the
// system browser, which is sent back to a one-shot HTTP listener on 127.0.0.1; the code it brings is
// exchanged for an access token and a refresh token.
//
// Safety: the listener binds the loopback address only and serves one sign-in. It takes only a GET of
// "/" naming 127.0.0.1:<port> or localhost:<port> as its Host (a page of another site that reaches the
// port by a name of its own is refused), reads at most 16 KiB of a request head, holds at most 16
// connections at once and closes any that has not sent its request within 10 seconds, so a stray or
// hostile peer cannot keep the real browser out. The request must carry the "state" value made for this
// sign-in (a page of another site cannot complete it), and the code is bound to this sign-in by PKCE
// (S256). The browser's page is answered only once the code has been exchanged, with what really came of
// it. The tokens are kept in a file of the user's private config folder, readable by its owner only (0600
// in a 0700 folder), written atomically; they never enter the store, a log line or an error message. The
// client secret of an installed application is not a secret in OAuth's sense (it ships with every copy),
// but it is still a setting and never built in.
//
// Failures say whether trying again later can help (kOAuthErrorDomain): a token service that could not
// be reached keeps the tokens; only a refresh token the service calls invalid ("invalid_grant") is
// forgotten and replaced by a new browser sign-in.
//
// Everything runs on the main thread; answers arrive there.

#include "platform/core/Error.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace tavlora::net {

// Error codes of the sign-in (domain kOAuthErrorDomain).
inline const QString kOAuthErrorDomain = QStringLiteral("TavloraOAuth");
enum OAuthError {
    OAuthNotConfigured = 1, // no client id or secret, or no sign-in addresses
    OAuthUnreachable,       // the token service could not be reached or failed (network, 5xx): try again later
    OAuthRefused,           // the token service refused the client or the request; the tokens are kept
    OAuthSignInFailed,      // the browser sign-in failed, was cancelled or timed out, or its answer was unusable
    OAuthClosed,            // the session was signed out or destroyed while the token was being obtained
};

struct OAuthConfig {
    QString clientId;
    QString clientSecret;
    QUrl authorizationUrl; // where the browser signs in
    QUrl tokenUrl;         // where codes and refresh tokens are exchanged
    QStringList scopes;
    QString tokenFile;     // the private file the tokens are kept in
    int signInTimeoutMs = 5 * 60 * 1000; // how long the browser sign-in may take
    // What the listener's page tells the user once the browser came back and the sign-in completed.
    QString doneText = QStringLiteral("Signed in. You can close this window and return to Tavlora.");

    // The parts signing in cannot do without; missingFields() lists those without a usable value (a blank
    // client ID or secret, an invalid URL), in this order. Empty: the client is set up.
    enum class Field { ClientId, ClientSecret, AuthorizationUrl, TokenUrl };
    QList<Field> missingFields() const;
};

class OAuthSession : public QObject {
    Q_OBJECT
public:
    explicit OAuthSession(OAuthConfig config, QObject* parent = nullptr);
    ~OAuthSession() override;

    const OAuthConfig& config() const { return m_config; }
    void setConfig(OAuthConfig config);

    // Opens the sign-in page and answers whether it could. There is none by default (the application sets
    // the desktop's browser, tests a stand-in): without one, a browser sign-in fails at once.
    void setBrowser(std::function<bool(const QUrl&)> openUrl) { m_openUrl = std::move(openUrl); }

    // Answers a valid access token: the stored one while it lasts, a refreshed one when it ran out, or
    // one from a new browser sign-in when there is no refresh token (or the service called it invalid).
    // Requests made while one is being obtained share its answer; each is answered exactly once, with an
    // OAuthClosed error when the session is signed out or destroyed first. A missing client id or secret
    // is an OAuthNotConfigured error naming the setting (configErrorText).
    void accessToken(std::function<void(Result<QByteArray>)> done);
    // The service refused the token it was given (HTTP 401): the next accessToken() refreshes it.
    void invalidateAccessToken();
    // Whether a refresh token is kept (the user signed in before).
    bool isSignedIn() const;
    // Forgets the tokens (removes the file); a token being obtained is answered with OAuthClosed.
    void signOut();

    // The error for an incomplete configuration, filled in by the owner (it knows the setting names).
    void setConfigErrorText(const QString& text) { m_configErrorText = text; }

signals:
    // A browser sign-in completed (the owner may now fetch what needs an account).
    void signedIn();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    OAuthConfig m_config;
    QString m_configErrorText;
    std::function<bool(const QUrl&)> m_openUrl;
};

} // namespace tavlora::net
