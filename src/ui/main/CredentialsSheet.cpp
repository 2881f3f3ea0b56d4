/*
 * Credential sheets for a destination: free decision functions working on plain values, and
 * dialogs that collect input and apply it. credentialsToWrite compares what the user entered with
 * what the sheet read at opening and yields only the changed fields; applyCredentials writes them
 * onto the destination; CredentialsSheet::done does both on OK, looking the destination up again
 * by object ID. The server sheet edits a user name and a password. The YouTube sheet edits only an
 * account label and runs a browser sign-in through a session from a provider function, turning its
 * config and answer into texts through youTubeAccountStatus and youTubeSignInOutcome. The two ask
 * functions open a window-modal sheet that deletes itself on close.
 */
#include "ui/main/CredentialsSheet.h"

#include "app/AppDelegate.h"
#include "model/Destination.h"
#include "platform/net/OAuthSession.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/views/Sheets.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The sheets' texts, in their own translation table.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(CredentialsSheet)
};

// "“a”", "“a”, “b”": setting names as the settings file spells them.
QString quotedList(const QStringList& names)
{
    // An empty list gives an empty string.
    QStringList quoted;
    for (const QString& n : names)
        quoted << QStringLiteral("\u201c%1\u201d").arg(n);
    return quoted.join(QStringLiteral(", "));
}

// The server as the sheet names it: "SFTP server example.org:2222".
QString serverDescription(const Destination& d)
{
    // The port is added only when host and port are both set; host "h" and port "22" give "h:22",
    // while a port without a host falls back to the placeholder text.
    QString address = d.host();
    if (!d.port().isEmpty() && !address.isEmpty())
        address += QLatin1Char(':') + d.port();
    if (address.isEmpty())
        address = Texts::tr("(no server address yet)");
    const QString type = d.destinationTypeName();
    // With no type name only the address is shown.
    return type.isEmpty() ? address : Texts::tr("%1 server %2").arg(type, address);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decisions

CredentialsWrite credentialsToWrite(CredentialsKind kind, const Credentials& stored, const Credentials& entered)
{
    CredentialsWrite write;
    // Only the entered name is trimmed: entered " bob " against stored "bob" writes nothing, while
    // a stored " bob" against the same entry writes "bob".
    const QString username = entered.username.trimmed();
    if (username != stored.username)
        write.username = username;
    // The account's password never reaches a YouTube destination: the sign-in is the browser's.
    if (kind == CredentialsKind::Server && entered.password != stored.password)
        write.password = entered.password;
    return write;
}

// Only the fields that are set are written, so an empty write leaves the destination untouched,
// while a set empty string does clear the value.
void applyCredentials(Destination& destination, const CredentialsWrite& write)
{
    if (write.username)
        destination.setUsername(*write.username);
    if (write.password)
        destination.setPassword(*write.password);
}

QStringList missingYouTubeSettings(const net::OAuthConfig& config)
{
    QStringList missing;
    // Maps each missing OAuth field to the name of its settings key, in the order missingFields
    // gives them, for the status text.
    for (const net::OAuthConfig::Field field : config.missingFields()) {
        switch (field) {
        case net::OAuthConfig::Field::ClientId: missing << AppDelegate::kYouTubeClientIDKey; break;
        case net::OAuthConfig::Field::ClientSecret: missing << AppDelegate::kYouTubeClientSecretKey; break;
        case net::OAuthConfig::Field::AuthorizationUrl: missing << AppDelegate::kYouTubeAuthorizationURLKey; break;
        case net::OAuthConfig::Field::TokenUrl: missing << AppDelegate::kYouTubeTokenURLKey; break;
        }
    }
    return missing;
}

YouTubeAccountStatus youTubeAccountStatus(const net::OAuthConfig& config, bool signedIn)
{
    YouTubeAccountStatus status;
    const QStringList missing = missingYouTubeSettings(config);
    // Any missing setting makes the state NotConfigured and disables sign-in, whatever signedIn
    // says.
    if (!missing.isEmpty()) {
        status.state = YouTubeAccountState::NotConfigured;
        status.text = Texts::tr("YouTube sign-in is not set up. Create an OAuth client of the \u201cDesktop app\u201d "
                                "kind for the YouTube Data API in a Google Cloud project and enter its ID and "
                                "secret in the settings.")
                      + QLatin1Char(' ')
                      + (missing.size() == 1 ? Texts::tr("The setting %1 has no usable value.")
                                             : Texts::tr("The settings %1 have no usable values."))
                            .arg(quotedList(missing));
        status.canSignIn = false;
        return status;
    }
    // With a complete config sign-in stays allowed even when already signed in.
    status.canSignIn = true;
    if (signedIn) {
        status.state = YouTubeAccountState::SignedIn;
        status.text = Texts::tr("Signed in. Uploads go to the YouTube account you signed in with.");
    } else {
        status.state = YouTubeAccountState::SignedOut;
        status.text = Texts::tr("Not signed in yet. Sign in now, or Tavlora opens the sign-in in your browser "
                                "with the first upload.");
    }
    return status;
}

YouTubeSignInOutcome youTubeSignInOutcome(const Result<QByteArray>& answer)
{
    YouTubeSignInOutcome outcome;
    if (answer.ok()) {
        outcome.signedIn = true;
        outcome.text = Texts::tr("Signed in. Tavlora may now upload to your YouTube account.");
        return outcome;
    }
    // On failure the error's message is always kept as detail; errors outside the OAuth domain,
    // and OAuth codes not listed below, get the general failure text.
    const Error& e = answer.error();
    outcome.detail = e.message;
    if (e.domain != net::kOAuthErrorDomain) {
        outcome.text = Texts::tr("The sign-in failed.");
        return outcome;
    }
    switch (e.code) {
    case net::OAuthNotConfigured:
        outcome.text = Texts::tr("YouTube sign-in is not set up.");
        break;
    case net::OAuthUnreachable:
        outcome.text = Texts::tr("Google's sign-in service could not be reached. Check the connection and try again.");
        break;
    case net::OAuthRefused:
        outcome.text = Texts::tr("Google refused the sign-in. Check the client ID and secret in the settings.");
        break;
    case net::OAuthSignInFailed:
        outcome.text = Texts::tr("The sign-in in the browser did not complete. You can try again.");
        break;
    case net::OAuthClosed:
        outcome.text = Texts::tr("The sign-in was cancelled.");
        break;
    default:
        outcome.text = Texts::tr("The sign-in failed.");
        break;
    }
    return outcome;
}

// ---------------------------------------------------------------------------------------------------
// The common sheet

CredentialsSheet::CredentialsSheet(CredentialsKind kind, Destination& destination, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_context(destination.managedObjectContext()),
      m_destinationID(destination.objectID())
{
    // Blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    // The values the sheet opened with, which credentialsToWrite compares against; for the YouTube
    // kind the password is left empty.
    m_stored = {destination.username(), kind == CredentialsKind::Server ? destination.password() : QString()};

    // The row is built here, but each subclass places it in its own layout through buttonRow();
    // the stretch pushes Cancel and OK to the right.
    m_buttonRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_cancel = new QPushButton(Texts::tr("Cancel"), m_buttonRow);
    m_ok = new QPushButton(Texts::tr("OK"), m_buttonRow);
    // Tagged kOKTag and kCancelTag, each ending the sheet (the field being typed in committed).
    setUpSheetButtons(m_ok, m_cancel);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_ok);
}

Destination* CredentialsSheet::destination() const
{
    // The destination is looked up by ID each time rather than held, so a missing context, a
    // missing object or an object that is not a Destination gives null.
    if (!m_context)
        return nullptr;
    return dynamic_cast<Destination*>(m_context->objectWithID(m_destinationID));
}

void CredentialsSheet::done(int code)
{
    // Any other code writes nothing.
    if (code == kOKTag) {
        // Written against the values the sheet was opened with, so only what the user changed is touched.
        if (Destination* d = destination())
            applyCredentials(*d, credentialsToWrite(m_kind, m_stored, enteredCredentials()));
    }
    // The write is done before the base class ends the dialog and emits its finished signal.
    QDialog::done(code);
}

// ---------------------------------------------------------------------------------------------------
// Servers

ServerCredentialsSheet::ServerCredentialsSheet(Destination& destination, QWidget* parent)
    : CredentialsSheet(CredentialsKind::Server, destination, parent)
{
    setObjectName(QStringLiteral("askUsernamePasswordPanel"));
    setWindowTitle(Texts::tr("Sign In to %1").arg(destination.name()));

    auto* heading = sheetHeading(
        Texts::tr("Enter your user name and password for \u201c%1\u201d.").arg(destination.name()), this);
    auto* server = wrappingLabel(serverDescription(destination), this);
    server->setObjectName(QStringLiteral("serverLabel"));
    server->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_username = new QLineEdit(destination.username(), this);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setAccessibleName(Texts::tr("User name"));
    // Prefilled with the stored password; the password echo mode hides it.
    m_password = new QLineEdit(destination.password(), this);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(Texts::tr("Password"));

    auto* form = new QFormLayout;
    form->addRow(Texts::tr("User name:"), m_username);
    form->addRow(Texts::tr("Password:"), m_password);

    auto* note = sheetNote(Texts::tr("The password is stored enciphered and never appears in the log."), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(server);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addSpacing(6);
    layout->addWidget(buttonRow());
    setMinimumWidth(fontMetrics().averageCharWidth() * 56);

    setTabOrder(m_username, m_password);
    setTabOrder(m_password, cancelButton());
    setTabOrder(cancelButton(), okButton());
    // The field that is still empty is the one to type into.
    (m_username->text().isEmpty() || !m_password->text().isEmpty() ? m_username : m_password)->setFocus();
}

Credentials ServerCredentialsSheet::enteredCredentials() const
{
    // Raw field texts; trimming is done by credentialsToWrite.
    return {m_username->text(), m_password->text()};
}

// ---------------------------------------------------------------------------------------------------
// YouTube

YouTubeCredentialsSheet::YouTubeCredentialsSheet(Destination& destination, QWidget* parent, SessionProvider session)
    : CredentialsSheet(CredentialsKind::YouTube, destination, parent), m_session(std::move(session))
{
    // The default provider asks the app delegate each time it is called; with no delegate it gives
    // null, and then the status is worked out from an empty config and sign-in does nothing.
    if (!m_session)
        m_session = []() -> net::OAuthSession* {
            AppDelegate* controller = AppDelegate::appDelegate();
            return controller ? &controller->youTubeSession() : nullptr;
        };
    setObjectName(QStringLiteral("askYouTubeUsernamePasswordPanel"));
    setWindowTitle(Texts::tr("YouTube Account for %1").arg(destination.name()));

    auto* heading = sheetHeading(Texts::tr("Sign in to YouTube"), this);
    auto* explanation =
        wrappingLabel(Texts::tr("Tavlora signs in to YouTube through your web browser: you sign in on Google's own "
                                "page and allow Tavlora to upload videos. Tavlora keeps that permission in your "
                                "private settings folder, never your password."),
                      this);

    m_status = wrappingLabel(QString(), this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_signIn = new QPushButton(Texts::tr("Sign In with Browser\u2026"), this);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    // Keeps the button from becoming the one Enter presses when it takes focus.
    m_signIn->setAutoDefault(false);
    connect(m_signIn, &QPushButton::clicked, this, &YouTubeCredentialsSheet::signInWithBrowser);
    m_outcome = wrappingLabel(QString(), this);
    m_outcome->setObjectName(QStringLiteral("outcomeLabel"));
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Shown only once a sign-in is started.
    m_outcome->hide();

    m_account = new QLineEdit(destination.username(), this);
    m_account->setObjectName(QStringLiteral("accountField"));
    m_account->setPlaceholderText(Texts::tr("Optional"));
    m_account->setAccessibleName(Texts::tr("Account name"));
    auto* form = new QFormLayout;
    form->addRow(Texts::tr("Account name:"), m_account);
    auto* accountNote = sheetNote(Texts::tr("A name for your own reference, shown in Tavlora only. Uploads go to "
                                            "the account you signed in with."),
                                  this);

    auto* signInRow = new QHBoxLayout;
    signInRow->addWidget(m_signIn);
    signInRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(explanation);
    layout->addSpacing(6);
    layout->addWidget(m_status);
    layout->addLayout(signInRow);
    layout->addWidget(m_outcome);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addWidget(accountNote);
    layout->addSpacing(6);
    layout->addWidget(buttonRow());
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);

    setTabOrder(m_signIn, m_account);
    setTabOrder(m_account, cancelButton());
    setTabOrder(cancelButton(), okButton());
    // Must run before the focus choice below, because it sets whether the sign-in button is
    // enabled; focus goes to that button when sign-in is possible and to the account field
    // otherwise.
    refreshStatus();
    (m_signIn->isEnabled() ? static_cast<QWidget*>(m_signIn) : m_account)->setFocus();
}

Credentials YouTubeCredentialsSheet::enteredCredentials() const
{
    // The password stays empty; credentialsToWrite ignores it for this kind anyway.
    return {m_account->text(), QString()};
}

void YouTubeCredentialsSheet::refreshStatus()
{
    net::OAuthSession* session = m_session();
    const YouTubeAccountStatus status =
        session ? youTubeAccountStatus(session->config(), session->isSignedIn())
                : youTubeAccountStatus(net::OAuthConfig{}, false);
    m_status->setText(status.text);
    // Disabled while a sign-in is running, and relabelled to say it is waiting.
    m_signIn->setEnabled(status.canSignIn && !m_signingIn);
    m_signIn->setText(m_signingIn ? Texts::tr("Waiting for the Browser\u2026")
                                  : Texts::tr("Sign In with Browser\u2026"));
}

void YouTubeCredentialsSheet::signInWithBrowser()
{
    net::OAuthSession* session = m_session();
    // Guards against a second sign-in while one is still running.
    if (!session || m_signingIn)
        return;
    m_signingIn = true;
    m_outcome->setText(Texts::tr("Finish signing in in the browser window that opened."));
    m_outcome->show();
    refreshStatus();
    // The sheet may be closed before the answer comes; the sign-in itself goes on and is kept.
    QPointer<YouTubeCredentialsSheet> self(this);
    // If the sheet is gone, the callback returns without touching its widgets; otherwise the
    // outcome text is shown, with the detail on a second line when there is one.
    session->accessToken([self](Result<QByteArray> answer) {
        if (!self)
            return;
        const YouTubeSignInOutcome outcome = youTubeSignInOutcome(answer);
        self->m_signingIn = false;
        self->m_outcome->setText(outcome.detail.isEmpty() ? outcome.text
                                                          : outcome.text + QLatin1Char('\n') + outcome.detail);
        // Reads isSignedIn again, so the status line changes and the button is enabled again.
        self->refreshStatus();
    });
}

// ---------------------------------------------------------------------------------------------------

ServerCredentialsSheet* askForUsernameAndPassword(Destination& destination, QWidget* window)
{
    auto* sheet = new ServerCredentialsSheet(destination, window);
    // The sheet deletes itself when closed, so the returned pointer is valid only until then.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, without a local event loop; the result arrives through done.
    sheet->open();
    return sheet;
}

YouTubeCredentialsSheet* askForYouTubeUsernameAndPassword(Destination& destination, QWidget* window)
{
    // No provider is passed, so the session comes from the app delegate.
    auto* sheet = new YouTubeCredentialsSheet(destination, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace tavlora::ui
