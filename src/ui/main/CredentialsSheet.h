#pragma once
// The sheets that ask for a destination's credentials, window-modal on the main window:
//
//  - a server (FTP, SFTP, WebDAV, secure WebDAV): user name and password, written through the
//    destination's own accessors, so the password is stored enciphered as Destination keeps it;
//  - YouTube: no password at all. The program signs in through the browser (OAuth) and keeps the
//    account's tokens outside the store; the sheet explains that, shows whether the account is signed in
//    and can start the sign-in. Its one field, an account name, is a label stored as the destination's
//    user name.
//
// Both end through their buttons' "tag" (1 OK, 0 Cancel), like every sheet of the main window: OK
// writes the fields that changed, Cancel (or Escape) writes nothing. The decisions that need no widgets
// are plain functions below.
//
// Thread contract: main thread, like the store's main context.

#include "platform/core/Error.h"
#include "platform/store/ManagedObjectID.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavlora {
class Destination;
namespace net {
class OAuthSession;
struct OAuthConfig;
} // namespace net
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

// --- decisions ---

enum class CredentialsKind { Server, YouTube };

struct Credentials {
    QString username;
    QString password;
};

// What OK writes: only the fields whose value changes. A user name is taken without the blanks around
// it (a stray space is never part of one); a password exactly as typed. A YouTube sheet never writes a
// password.
struct CredentialsWrite {
    std::optional<QString> username;
    std::optional<QString> password;
    bool isEmpty() const { return !username && !password; }
};
CredentialsWrite credentialsToWrite(CredentialsKind kind, const Credentials& stored, const Credentials& entered);
// Writes through Destination::setUsername and Destination::setPassword (which enciphers).
void applyCredentials(Destination& destination, const CredentialsWrite& write);

// The settings a YouTube sign-in needs that are empty or unusable in config, by their setting names
// (youTubeClientID, youTubeClientSecret, then the sign-in and token addresses).
QStringList missingYouTubeSettings(const net::OAuthConfig& config);

enum class YouTubeAccountState { NotConfigured, SignedOut, SignedIn };
struct YouTubeAccountStatus {
    YouTubeAccountState state = YouTubeAccountState::NotConfigured;
    QString text;           // what the sheet says about the account
    bool canSignIn = false; // whether "Sign In with Browser…" may be pressed
};
YouTubeAccountStatus youTubeAccountStatus(const net::OAuthConfig& config, bool signedIn);

// How the answer of a sign-in reads: a headline and, for a failure, the service's detail. Never the
// token itself.
struct YouTubeSignInOutcome {
    bool signedIn = false;
    QString text;
    QString detail;
};
YouTubeSignInOutcome youTubeSignInOutcome(const Result<QByteArray>& answer);

// --- the sheets ---

class CredentialsSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKTag = 1;
    static constexpr int kCancelTag = 0;

    // The destination, found again in its context: null when it was deleted meanwhile.
    Destination* destination() const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Code kOKTag writes the changed fields to the destination; any other code writes nothing.
    void done(int code) override;

protected:
    CredentialsSheet(CredentialsKind kind, Destination& destination, QWidget* parent);
    virtual Credentials enteredCredentials() const = 0;
    // The row of OK and Cancel, for the subclass's layout.
    QWidget* buttonRow() const { return m_buttonRow; }

private:
    CredentialsKind m_kind;
    store::ManagedObjectContext* m_context = nullptr;
    store::ManagedObjectID m_destinationID;
    Credentials m_stored;
    QWidget* m_buttonRow = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

class ServerCredentialsSheet : public CredentialsSheet {
    Q_OBJECT
public:
    ServerCredentialsSheet(Destination& destination, QWidget* parent = nullptr);
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }

protected:
    Credentials enteredCredentials() const override;

private:
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
};

class YouTubeCredentialsSheet : public CredentialsSheet {
    Q_OBJECT
public:
    // The session to sign in with, asked for each time it is needed (the controller's session takes the
    // current settings whenever it is asked for); null means none is available.
    using SessionProvider = std::function<net::OAuthSession*()>;
    // Without a provider, the controller's YouTube session.
    YouTubeCredentialsSheet(Destination& destination, QWidget* parent = nullptr, SessionProvider session = {});

    QLineEdit* accountField() const { return m_account; }
    QPushButton* signInButton() const { return m_signIn; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* outcomeLabel() const { return m_outcome; }
    // Whether a sign-in started here is waiting for its answer.
    bool isSigningIn() const { return m_signingIn; }

    void signInWithBrowser();

protected:
    Credentials enteredCredentials() const override;

private:
    void refreshStatus();

    SessionProvider m_session;
    QLineEdit* m_account = nullptr;
    QPushButton* m_signIn = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_outcome = nullptr;
    bool m_signingIn = false;
};

// Open the sheet window-modal on window and answer it; it deletes itself once it has ended.
ServerCredentialsSheet* askForUsernameAndPassword(Destination& destination, QWidget* window);
YouTubeCredentialsSheet* askForYouTubeUsernameAndPassword(Destination& destination, QWidget* window);

} // namespace tavlora::ui
