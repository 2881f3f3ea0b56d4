// The credentials sheets: which fields OK writes (only what changed; never a password for YouTube),
// what the YouTube sheet says for each state of the account and of a sign-in, and on real sheets over a
// store: OK writes through the destination (the password enciphered), Cancel and Escape write nothing.
#include "../model/CatalogueFixture.h"

#include "app/AppDelegate.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "platform/core/Files.h"
#include "platform/net/OAuthSession.h"
#include "ui/main/CredentialsSheet.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// --- decisions -------------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    CredentialsKind kind;
    Credentials stored, entered;
    // An empty optional means OK leaves that field alone; a present value, even the empty string
    // of "password cleared", is written.
    std::optional<QString> username, password;
};

// Each case runs credentialsToWrite on the stored and the entered pair. The user name is compared
// after trimming, so "  ann\t" against "ann" writes nothing while " bob " against "" writes "bob".
// The password is compared and kept as typed, blanks included. For YouTube the password is never
// written, whatever was typed, but a changed account name is.
TEST(CredentialsDecisionTest, OKWritesOnlyTheFieldsThatChange)
{
    const auto S = CredentialsKind::Server;
    const auto Y = CredentialsKind::YouTube;
    const std::optional<QString> none;
    const WriteCase cases[] = {
        {"nothing changed", S, {"ann", "pw"}, {"ann", "pw"}, none, none},
        {"new user name", S, {"ann", "pw"}, {"bob", "pw"}, QStringLiteral("bob"), none},
        {"blanks around the user name", S, {"ann", "pw"}, {"  ann\t", "pw"}, none, none},
        {"user name typed with blanks", S, {"", ""}, {" bob ", ""}, QStringLiteral("bob"), none},
        {"new password", S, {"ann", "pw"}, {"ann", "new"}, none, QStringLiteral("new")},
        {"password blanks are kept", S, {"ann", "pw"}, {"ann", " pw "}, none, QStringLiteral(" pw ")},
        {"password cleared", S, {"ann", "pw"}, {"ann", ""}, none, QStringLiteral("")},
        {"both fields", S, {"", ""}, {"ann", "pw"}, QStringLiteral("ann"), QStringLiteral("pw")},
        {"YouTube never writes a password", Y, {"", ""}, {"", "typed"}, none, none},
        {"YouTube account name", Y, {"old", ""}, {"Channel", "x"}, QStringLiteral("Channel"), none},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CredentialsWrite w = credentialsToWrite(c.kind, c.stored, c.entered);
        EXPECT_EQ(w.username, c.username);
        EXPECT_EQ(w.password, c.password);
        // Checked in every case, so a write with only a password, or only a name, never counts as
        // empty.
        EXPECT_EQ(w.isEmpty(), !c.username && !c.password);
    }
}

// A configuration with all four settings that the YouTube status checks filled in; each case below
// spoils part of a copy. The token address is on the loopback host.
net::OAuthConfig completeConfig()
{
    net::OAuthConfig config;
    config.clientId = QStringLiteral("client.apps.example");
    config.clientSecret = QStringLiteral("not-so-secret");
    config.authorizationUrl = QUrl(QStringLiteral("https://accounts.example/auth"));
    config.tokenUrl = QUrl(QStringLiteral("http://127.0.0.1:9/token"));
    return config;
}

// Starting from a complete configuration, each case removes some settings. missingYouTubeSettings
// must list the keys of exactly those, in the order client ID, secret, authorization URL, token
// URL, as "nothing at all" shows. A secret of two blanks counts as missing, so a value made only
// of blanks is no value.
TEST(CredentialsDecisionTest, YouTubeStatusNamesEachMissingSetting)
{
    const QString id = AppDelegate::kYouTubeClientIDKey, secret = AppDelegate::kYouTubeClientSecretKey;
    const QString auth = AppDelegate::kYouTubeAuthorizationURLKey, token = AppDelegate::kYouTubeTokenURLKey;
    struct Case {
        const char* name;
        std::function<void(net::OAuthConfig&)> change;
        QStringList missing;
    };
    const Case cases[] = {
        {"no client ID", [](auto& c) { c.clientId.clear(); }, {id}},
        {"a blank secret", [](auto& c) { c.clientSecret = QStringLiteral("  "); }, {secret}},
        {"neither", [](auto& c) { c.clientId.clear(); c.clientSecret.clear(); }, {id, secret}},
        {"no token address", [](auto& c) { c.tokenUrl = QUrl(); }, {token}},
        {"nothing at all", [](auto& c) { c = net::OAuthConfig{}; }, {id, secret, auth, token}},
    };
    const QStringList all = {id, secret, auth, token};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::OAuthConfig config = completeConfig();
        c.change(config);
        EXPECT_EQ(missingYouTubeSettings(config), c.missing);
        // While anything is missing, the state is NotConfigured and sign-in is refused, even if an
        // account is signed in.
        for (const bool signedIn : {false, true}) {
            const YouTubeAccountStatus status = youTubeAccountStatus(config, signedIn);
            EXPECT_EQ(status.state, YouTubeAccountState::NotConfigured);
            EXPECT_FALSE(status.canSignIn);
            // Checked both ways: the text names every missing key and no key that is set, so "no
            // token address" mentions only the token URL key.
            for (const QString& name : all)
                EXPECT_EQ(status.text.contains(name), c.missing.contains(name)) << str(name) << str(status.text);
        }
    }

    // With nothing missing, the state follows signedIn alone. Sign-in is offered in both states,
    // so a signed-in account can sign in again; the two texts differ and name no setting.
    EXPECT_TRUE(missingYouTubeSettings(completeConfig()).isEmpty());
    const YouTubeAccountStatus out = youTubeAccountStatus(completeConfig(), false);
    const YouTubeAccountStatus in = youTubeAccountStatus(completeConfig(), true);
    EXPECT_EQ(out.state, YouTubeAccountState::SignedOut);
    EXPECT_EQ(in.state, YouTubeAccountState::SignedIn);
    EXPECT_TRUE(out.canSignIn && in.canSignIn);
    EXPECT_NE(out.text, in.text);
    for (const QString& name : all)
        EXPECT_FALSE(out.text.contains(name) || in.text.contains(name));
}

// A token gives a successful outcome whose text and detail never carry the token. An Error gives a
// failed outcome whose detail is the error's own message and whose headline depends on the code.
TEST(CredentialsDecisionTest, SignInOutcomesSayWhatHappenedAndNeverShowTheToken)
{
    const QByteArray token = "ya29.the-access-token";
    const YouTubeSignInOutcome ok = youTubeSignInOutcome(token);
    EXPECT_TRUE(ok.signedIn);
    EXPECT_FALSE(ok.text.isEmpty());
    EXPECT_FALSE((ok.text + ok.detail).contains(QString::fromLatin1(token)));

    QSet<QString> headlines;
    for (const int code : {net::OAuthNotConfigured, net::OAuthUnreachable, net::OAuthRefused, net::OAuthSignInFailed,
                           net::OAuthClosed}) {
        // The message carries the code, so each detail is distinct and must come back unchanged.
        const QString message = QStringLiteral("detail %1").arg(code);
        const YouTubeSignInOutcome failed = youTubeSignInOutcome(Error(net::kOAuthErrorDomain, code, message));
        EXPECT_FALSE(failed.signedIn) << code;
        EXPECT_EQ(failed.detail, message);
        EXPECT_FALSE(failed.text.isEmpty());
        headlines.insert(failed.text);
    }
    EXPECT_EQ(headlines.size(), 5); // each failure in its own words
    // An error from another domain is still a failure, with its message as the detail.
    const YouTubeSignInOutcome other = youTubeSignInOutcome(Error(QStringLiteral("Elsewhere"), 7, "why"));
    EXPECT_FALSE(other.signedIn);
    EXPECT_EQ(other.detail, QStringLiteral("why"));
}

// --- sheets over a store ---------------------------------------------------------------------------

class CredentialsSheetTest : public test::CatalogueStoreTest {
protected:
    // Reuses the connection type of that name when the store already has one and inserts it
    // otherwise, so calls with the same type name share one type row. The destination is inserted
    // unsaved.
    Destination* destination(const QString& name, const QString& typeName)
    {
        ConnectionType* type = stack().fetchConnectionTypeWithName(typeName);
        if (!type) {
            type = insert<ConnectionType>();
            type->setName(typeName);
        }
        auto* d = insert<Destination>();
        d->setName(name);
        d->setConnectionType(type);
        return d;
    }
    // Saved, so the context starts with nothing pending.
    void saveAll()
    {
        Error e;
        ASSERT_TRUE(context()->save(&e)) << qPrintable(e.toString());
        ASSERT_FALSE(context()->hasChanges());
    }
    // Selecting everything first makes the typed text replace the field's content. keyClicks sends
    // real key events, so the sheet sees the edit as typing.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

// A server sheet opens on the stored name and password and shows the host with a port. On OK it
// writes the trimmed name and the password as typed into the context, unsaved, with the password
// enciphered both in memory and in the store file.
TEST_F(CredentialsSheetTest, ServerSheetOKStoresTheEnteredCredentialsEnciphered)
{
    Destination* d = destination(QStringLiteral("Studio"), QStringLiteral("SFTP"));
    d->setHost(QStringLiteral("files.example.org"));
    d->setUsername(QStringLiteral("old"));
    d->setPassword(QStringLiteral("old-pass"));
    saveAll();
    // Kept to show that the enciphered bytes change when the password does.
    const QByteArray oldData = d->passwordData();

    ServerCredentialsSheet sheet(*d);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.usernameField()->text(), QStringLiteral("old"));
    EXPECT_EQ(sheet.passwordField()->text(), QStringLiteral("old-pass"));
    EXPECT_EQ(sheet.passwordField()->echoMode(), QLineEdit::Password);
    // The buttons' tags match the results the sheet ends with: 1 for OK, 0 for Cancel.
    EXPECT_EQ(sheet.okButton()->property("tag").toInt(), 1);
    EXPECT_EQ(sheet.cancelButton()->property("tag").toInt(), 0);
    auto* server = sheet.findChild<QLabel*>(QStringLiteral("serverLabel"));
    ASSERT_NE(server, nullptr);
    // No port was set on the destination, so the 22 in the label comes from the sheet for an SFTP
    // destination.
    EXPECT_TRUE(server->text().contains(QStringLiteral("files.example.org:22"))) << str(server->text());
    EXPECT_TRUE(sheet.windowTitle().contains(QStringLiteral("Studio")));
    sheet.grab().save(test::screenshotPath(QStringLiteral("credentials_server")));

    // The blanks around the name are trimmed on OK; the password's blank and punctuation are kept.
    typeInto(sheet.usernameField(), QStringLiteral(" alice "));
    typeInto(sheet.passwordField(), QStringLiteral("n3w pass!"));
    sheet.okButton()->click();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_FALSE(sheet.isVisible());

    // OK writes into the context without saving it.
    EXPECT_TRUE(context()->hasChanges());
    EXPECT_EQ(d->username(), QStringLiteral("alice"));
    EXPECT_EQ(d->password(), QStringLiteral("n3w pass!"));
    EXPECT_NE(d->passwordData(), oldData);
    // The stored bytes never hold the password's UTF-8 text.
    EXPECT_FALSE(d->passwordData().contains(QStringLiteral("n3w pass!").toUtf8()));

    // reopen reloads from the store file, so these values come back from disk. The file's raw
    // bytes hold not even the password's first five characters.
    reopen();
    Destination* back = dynamic_cast<Destination*>(stack().fetchDestinationWithName(QStringLiteral("Studio")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->username(), QStringLiteral("alice"));
    EXPECT_EQ(back->password(), QStringLiteral("n3w pass!"));
    EXPECT_FALSE(storeFileBytes().contains("n3w p"));
}

// Cancel and Escape end with result 0 after edits, and OK without edits ends with 1. In every case
// the context stays clean, and the stored name, password and enciphered bytes are the ones saved
// before.
TEST_F(CredentialsSheetTest, ServerSheetWritesNothingUnlessOKEndsItWithChanges)
{
    struct Case {
        const char* name;
        bool edit;
        std::function<void(ServerCredentialsSheet&)> end;
        int result;
    };
    const Case cases[] = {
        {"Cancel", true, [](auto& s) { s.cancelButton()->click(); }, 0},
        {"Escape", true, [](auto& s) { QTest::keyClick(&s, Qt::Key_Escape); }, 0},
        {"OK without edits", false, [](auto& s) { s.okButton()->click(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own destination, named after the case; the FTP type row is made once
        // and then reused.
        Destination* d = destination(QString::fromUtf8(c.name), QStringLiteral("FTP"));
        d->setUsername(QStringLiteral("kept"));
        d->setPassword(QStringLiteral("kept-pass"));
        saveAll();
        const QByteArray data = d->passwordData();

        ServerCredentialsSheet sheet(*d);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // OK without edits leaves the fields as loaded, so credentialsToWrite finds nothing to
        // write.
        if (c.edit) {
            typeInto(sheet.usernameField(), QStringLiteral("other"));
            typeInto(sheet.passwordField(), QStringLiteral("other-pass"));
        }
        c.end(sheet);
        EXPECT_EQ(sheet.result(), c.result);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_EQ(d->username(), QStringLiteral("kept"));
        EXPECT_EQ(d->password(), QStringLiteral("kept-pass"));
        EXPECT_EQ(d->passwordData(), data);
    }
}

// The sheet is never shown here. Once the destination is deleted and the deletion saved, the sheet
// drops its pointer; OK still ends with 1 but writes nothing anywhere.
TEST_F(CredentialsSheetTest, ADestinationDeletedWhileTheSheetIsOpenIsLeftAlone)
{
    Destination* d = destination(QStringLiteral("Gone"), QStringLiteral("WebDAV"));
    saveAll();
    ServerCredentialsSheet sheet(*d);
    typeInto(sheet.usernameField(), QStringLiteral("late"));
    context()->deleteObject(d);
    saveAll();
    EXPECT_EQ(sheet.destination(), nullptr);
    sheet.okButton()->click();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_FALSE(context()->hasChanges());
}

// A YouTube session of the test's own: its settings and its token file in the test's home.
class YouTubeSheetTest : public CredentialsSheetTest {
protected:
    // Each test starts with a clean context and a saved YouTube destination whose identifier is
    // "youtube". The temporary token folder must exist first.
    void SetUp() override
    {
        CredentialsSheetTest::SetUp();
        ASSERT_TRUE(m_tokens.isValid());
        m_youtube = destination(QStringLiteral("YouTube"), QStringLiteral("YouTube"));
        m_youtube->setIdentifier(QStringLiteral("youtube"));
        saveAll();
    }
    // The token file always lies in the temporary folder, whether or not the client settings are
    // filled in, so both configs point at the same file.
    net::OAuthConfig config(bool complete)
    {
        net::OAuthConfig c = complete ? completeConfig() : net::OAuthConfig{};
        c.tokenFile = m_tokens.filePath(QStringLiteral("youtube-token.json"));
        return c;
    }
    // A kept sign-in whose access token is still good for an hour.
    void keepSignIn()
    {
        // The file holds the access and refresh tokens and an expiry as an ISO UTC time. It is
        // written through writePrivateFile to the same path the session's config uses.
        QJsonObject o;
        o.insert(QStringLiteral("access_token"), QString::fromLatin1(kToken));
        o.insert(QStringLiteral("refresh_token"), QStringLiteral("1//refresh-token"));
        o.insert(QStringLiteral("expires_at"), QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate));
        ASSERT_TRUE(files::writePrivateFile(config(true).tokenFile, QJsonDocument(o).toJson()).ok());
    }
    // The sheet reaches the session through the callable, which holds a reference. Each test
    // therefore declares the session before the sheet, so the session outlives it.
    std::unique_ptr<YouTubeCredentialsSheet> sheetWith(net::OAuthSession& session)
    {
        auto sheet = std::make_unique<YouTubeCredentialsSheet>(*m_youtube, nullptr, [&session] { return &session; });
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    // Every text the sheet shows.
    static QString shownText(const QWidget& sheet)
    {
        QStringList texts;
        for (const QLabel* l : sheet.findChildren<QLabel*>())
            texts << l->text();
        for (const QLineEdit* e : sheet.findChildren<QLineEdit*>())
            texts << e->text();
        return texts.join(QLatin1Char('\n'));
    }

    // The token kept by keepSignIn; no text the sheet shows may contain it.
    static constexpr const char* kToken = "ya29.a-token-nobody-may-see";
    QTemporaryDir m_tokens;
    Destination* m_youtube = nullptr;
};

// The account name can be stored even without client settings. The first sheet lives in its own
// block and is gone before the second opens on the same destination.
TEST_F(YouTubeSheetTest, OKStoresOnlyTheAccountNameAndCancelNothing)
{
    net::OAuthSession session(config(false));
    {
        auto sheet = sheetWith(session);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->findChildren<QLineEdit*>().size(), 1); // no password field at all
        typeInto(sheet->accountField(), QStringLiteral("Holiday Channel"));
        sheet->cancelButton()->click();
        EXPECT_EQ(sheet->result(), 0);
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_EQ(m_youtube->username(), QString());
    }
    auto sheet = sheetWith(session);
    typeInto(sheet->accountField(), QStringLiteral("Holiday Channel"));
    sheet->okButton()->click();
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_TRUE(context()->hasChanges());
    EXPECT_EQ(m_youtube->username(), QStringLiteral("Holiday Channel"));
    EXPECT_EQ(m_youtube->password(), QString());
    // No password bytes are stored at all, not merely empty ones.
    EXPECT_TRUE(m_youtube->isNilValue(QStringLiteral("passwordData")));
}

// config(false) has none of the client settings, so the status names the client ID and secret keys
// and the sign-in button is off.
TEST_F(YouTubeSheetTest, WithoutAClientItNamesTheSettingsAndOffersNoSignIn)
{
    net::OAuthSession session(config(false));
    auto sheet = sheetWith(session);
    EXPECT_FALSE(sheet->signInButton()->isEnabled());
    EXPECT_TRUE(sheet->statusLabel()->text().contains(AppDelegate::kYouTubeClientIDKey));
    EXPECT_TRUE(sheet->statusLabel()->text().contains(AppDelegate::kYouTubeClientSecretKey));
    sheet->grab().save(test::screenshotPath(QStringLiteral("credentials_youtube_not_configured")));
}

TEST_F(YouTubeSheetTest, SigningInWithAKeptAccountReportsSuccessWithoutTheToken)
{
    // Written before the session is made, so the sheet opens on a kept sign-in and already says
    // "Signed in".
    keepSignIn();
    net::OAuthSession session(config(true));
    auto sheet = sheetWith(session);
    EXPECT_TRUE(sheet->statusLabel()->text().startsWith(QStringLiteral("Signed in")))
        << str(sheet->statusLabel()->text());
    ASSERT_TRUE(sheet->signInButton()->isEnabled());
    // While the sign-in runs, the sheet reports it and its button is disabled; both return to
    // normal when it ends.
    QTest::mouseClick(sheet->signInButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isSigningIn());
    EXPECT_FALSE(sheet->signInButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isSigningIn(); }));
    EXPECT_TRUE(sheet->signInButton()->isEnabled());
    EXPECT_TRUE(sheet->outcomeLabel()->isVisible());
    EXPECT_TRUE(sheet->outcomeLabel()->text().startsWith(QStringLiteral("Signed in")))
        << str(sheet->outcomeLabel()->text());
    // No label or line edit shows the access token.
    EXPECT_FALSE(shownText(*sheet).contains(QString::fromLatin1(kToken)));
    sheet->grab().save(test::screenshotPath(QStringLiteral("credentials_youtube_signed_in")));
    // Signing in leaves the store untouched.
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(YouTubeSheetTest, AFailedSignInIsShownInWordsAndTheSheetStaysUsable)
{
    // No kept account and no browser to sign in with: the sign-in fails at once.
    net::OAuthSession session(config(true));
    auto sheet = sheetWith(session);
    EXPECT_TRUE(sheet->statusLabel()->text().startsWith(QStringLiteral("Not signed in")))
        << str(sheet->statusLabel()->text());
    // Called directly rather than through the button. The outcome says the browser sign-in did not
    // complete, and the status stays "Not signed in" with the button usable again.
    sheet->signInWithBrowser();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isSigningIn(); }));
    const QString outcome = sheet->outcomeLabel()->text();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("The sign-in in the browser did not complete"))) << str(outcome);
    EXPECT_TRUE(sheet->signInButton()->isEnabled());
    EXPECT_TRUE(sheet->statusLabel()->text().startsWith(QStringLiteral("Not signed in")));
    sheet->grab().save(test::screenshotPath(QStringLiteral("credentials_youtube_failed")));

    // Closing while a sign-in waits leaves its answer nowhere to go, harmlessly.
    sheet->signInWithBrowser();
    sheet.reset();
    // Turning the event loop after the sheet is destroyed lets any late answer to the pending
    // sign-in arrive with no sheet to receive it.
    test::spin(50);
}

} // namespace
