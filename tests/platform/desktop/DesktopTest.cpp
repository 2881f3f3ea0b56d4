// The desktop hand-offs: what reaches the handler, which addresses and files are refused before anything
// is started, how a mail's texts travel in its address, and, with stand-in xdg-open and xdg-email
// programs first on PATH, that the real road hands the program exactly one argument that no shell has
// seen, and that a mail program that is missing or will not start is reported.
#include "platform/desktop/Desktop.h"
#include "DesktopRecorder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace tavlora;
using test::str;

namespace {

// Each address in the list is one the handler must never see, and each must leave one "Not opened"
// line in the log.
TEST(DesktopTest, WebAddressesOtherThanHttpAreRefusedBeforeReachingTheDesktop)
{
    test::DesktopRecorder handler;
    test::MessageLog log;
    // The list holds other schemes, a mail address, a bare word shaped like a program option, an
    // empty address and a near-miss of a web scheme.
    const char* refused[] = {"ftp://example.org/file", "file:///etc/passwd", "javascript:alert(1)",
                             "mailto:someone@example.org", "-new-window", "", "sftp://example.org"};
    for (const char* address : refused)
        desktop::openURL(QUrl(QString::fromUtf8(address)));
    EXPECT_TRUE(handler.calls.isEmpty());
    // One "Not opened" line is expected per refused address, so the count must equal std::size of
    // the array, seven here.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Not opened")).size(), qsizetype(std::size(refused)));

    // The handler gets the address in its encoded form: the space becomes %20 and the non-ASCII
    // letter its UTF-8 bytes %C3%A4, as the expected list shows.
    desktop::openURL(QUrl(QStringLiteral("https://example.org/a b?q=\u00e4")));
    desktop::openURL(QUrl(QStringLiteral("http://example.org/")));
    const QList<test::DesktopCall> expected = {{"open", "https://example.org/a%20b?q=%C3%A4"},
                                               {"open", "http://example.org/"}};
    EXPECT_EQ(handler.calls, expected);
}

// Holds what partsOf reads back from a mail address; fields counts every query item, so a text
// that split into extra items shows up as a higher number.
struct MailParts {
    QString recipient, subject, body, attach;
    qsizetype fields = 0;
};

// The recipient is the address path, which must stay empty here; each text is fully decoded so it
// compares directly with what was passed in.
MailParts partsOf(const QUrl& address)
{
    const QUrlQuery query(address);
    return {address.path(), query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("attach"), QUrl::FullyDecoded), qsizetype(query.queryItems().size())};
}

TEST(DesktopTest, MailTextsTravelEscapedAsUtf8AndDecodeBackWithCrLfLineBreaks)
{
    struct Case {
        const char* name;
        const char* subject;
        const char* body;
    };
    // Each case puts characters into the texts that could break a query field or a shell command
    // if they travelled unescaped.
    const Case cases[] = {
        {"plain", "Hello", "One line"},
        {"field and query characters", "A & B = C + D #1?", "50% off; a=b&c=d"},
        {"non-ASCII", "F\u00fcr unterwegs \u2713", "Gr\u00fc\u00dfe \U0001F3AC"},
        {"line breaks of either kind", "Subject", "one\ntwo\r\nthree\n"},
        {"shell characters", "$(touch pwned) `id`", "'quoted' \"double\" $HOME \\ back"},
        {"empty texts", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString subject = QString::fromUtf8(c.subject);
        const QString body = QString::fromUtf8(c.body);
        const QUrl address = desktop::mailAddress(subject, body);
        ASSERT_TRUE(address.isValid());
        const QByteArray encoded = address.toEncoded();
        EXPECT_TRUE(encoded.startsWith("mailto:?subject=")) << encoded.constData();
        // Every encoded byte must be printable ASCII other than space, '+' and '#': a '+' can be
        // read back as a space, and a '#' would begin a fragment and cut off the rest of the
        // query.
        for (const char ch : encoded)
            EXPECT_TRUE(ch > ' ' && ch < 127 && ch != '+' && ch != '#') << encoded.constData();

        const MailParts mail = partsOf(address);
        EXPECT_EQ(mail.recipient, QString());
        EXPECT_EQ(mail.subject, subject);
        // The expected body first folds CRLF to LF, then turns every LF into CRLF, so mixed breaks
        // come out uniform: "one\ntwo\r\nthree\n" becomes "one\r\ntwo\r\nthree\r\n".
        EXPECT_EQ(mail.body, QString(body).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                 .replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
        EXPECT_EQ(mail.fields, 2); // nothing in the texts splits a field
    }
    // This checks the escaping byte by byte: the letter ü must travel as its two UTF-8 bytes, C3
    // and BC.
    EXPECT_TRUE(desktop::mailAddress(QStringLiteral("F\u00fcr"), {}).toEncoded().contains("F%C3%BCr"));
}

TEST(DesktopTest, MailsReachTheDesktopWithTheirAttachmentByAbsolutePathAndOnlyWhenItExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name holds a space and an ampersand, so the attach value must be escaped to stay one
    // field.
    const QString file = dir.filePath(QStringLiteral("Preset & more.xml"));
    ASSERT_TRUE(test::writeFileBytes(file, "<plist/>"));
    test::DesktopRecorder handler;

    const QString saved = QDir::currentPath();
    // The attachment is named relative to the working folder, so the folder is switched for this
    // one call and restored before any other call runs.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // An Error reads as false when there is none, so EXPECT_FALSE asserts that the mail was handed
    // on.
    EXPECT_FALSE(desktop::composeMail(QStringLiteral("With file"), QStringLiteral("Body"),
                                      QStringLiteral("Preset & more.xml"))); // relative to the working folder
    QDir::setCurrent(saved);
    EXPECT_FALSE(desktop::composeMail(QStringLiteral("No file"), QStringLiteral("Body")));

    // A missing file and a folder are both refused with AttachmentMissing, with the path in the
    // message; neither reaches the handler, which is why it ends with only two calls.
    for (const QString& refused : {dir.filePath(QStringLiteral("missing.xml")), dir.path()}) {
        const Error e = desktop::composeMail(QStringLiteral("Refused"), QStringLiteral("Body"), refused);
        EXPECT_EQ(e.domain, desktop::kDesktopErrorDomain) << str(refused);
        EXPECT_EQ(e.code, desktop::AttachmentMissing) << str(refused);
        EXPECT_TRUE(e.message.contains(refused)) << str(e.message);
    }

    ASSERT_EQ(handler.calls.size(), 2);
    for (const test::DesktopCall& call : handler.calls)
        EXPECT_EQ(call.action, QStringLiteral("mail"));
    // The target is parsed in strict mode; the attach value must be the absolute path even though
    // a relative name was given, giving three fields: subject, body and attach.
    const MailParts withFile = partsOf(QUrl::fromEncoded(handler.calls.at(0).target.toUtf8(), QUrl::StrictMode));
    EXPECT_EQ(withFile.subject, QStringLiteral("With file"));
    EXPECT_EQ(withFile.attach, QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(withFile.fields, 3);
    // A mail without an attachment must reach the handler as exactly the fully encoded form of
    // mailAddress.
    EXPECT_EQ(handler.calls.at(1).target,
              desktop::mailAddress(QStringLiteral("No file"), QStringLiteral("Body")).toString(QUrl::FullyEncoded));
}

TEST(DesktopTest, LocalFilesAreHandedOverByAbsolutePathAndOnlyWhenTheyExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath(QStringLiteral("page one.html"));
    ASSERT_TRUE(test::writeFileBytes(page, "<html></html>"));
    test::DesktopRecorder handler;
    test::MessageLog log;

    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Both calls use a name relative to the working folder; the handler is expected to receive the
    // absolute path for each.
    desktop::openLocalFile(QStringLiteral("page one.html"));   // relative to the working folder
    desktop::revealFile(QStringLiteral("page one.html"));
    QDir::setCurrent(saved);

    // None of these three calls may reach the handler; the log check below expects two "is no
    // file" lines among them.
    desktop::openLocalFile(QString());                          // nothing
    desktop::openLocalFile(dir.filePath(QStringLiteral("missing.html")));
    desktop::openLocalFile(dir.path());                         // a folder is no file to open

    const QString absolute = QFileInfo(page).absoluteFilePath();
    const QList<test::DesktopCall> expected = {{"open-file", absolute}, {"reveal", absolute}};
    EXPECT_EQ(handler.calls, expected);
    EXPECT_EQ(log.lines().filter(QStringLiteral("is no file")).size(), 2);
}

TEST(DesktopProgramsTest, EachProgramGetsOneArgumentUntouchedByAShell)
{
    test::StandInProgram xdgOpen(QStringLiteral("xdg-open"));
    test::StandInProgram xdgEmail(QStringLiteral("xdg-email"));
    ASSERT_TRUE(xdgOpen.isValid() && xdgEmail.isValid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file name holds a semicolon, a command substitution and quotes; had it passed through a
    // shell, touch would leave a file named pwned in the working folder, which the checks below
    // look for.
    const QString page = dir.filePath(QStringLiteral("a page; $(touch pwned) 'x'.html"));
    ASSERT_TRUE(test::writeFileBytes(page, "<html></html>"));

    desktop::openLocalFile(page);
    EXPECT_EQ(xdgOpen.arguments(), QStringList{page});
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));

    // A subject starting with a dash and a body with shell syntax and a line break must still
    // arrive as one argument: the fully encoded address that mailAddress builds with the
    // attachment.
    const QString subject = QStringLiteral("-A & B");
    const QString body = QStringLiteral("$HOME `id`\nsecond line");
    const Error e = desktop::composeMail(subject, body, page);
    EXPECT_FALSE(e) << str(e.toString());
    EXPECT_EQ(xdgEmail.arguments(),
              QStringList{desktop::mailAddress(subject, body, page).toString(QUrl::FullyEncoded)});
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST(DesktopProgramsTest, AMailProgramThatIsMissingOrWillNotStartIsReported)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    // PATH points at an empty folder so xdg-email cannot be found; it is restored right after the
    // call so the steps that follow, and other tests, see the real PATH again.
    qputenv("PATH", QFile::encodeName(empty.path()));
    const Error missing = desktop::composeMail(QStringLiteral("Subject"), QStringLiteral("Body"));
    qputenv("PATH", savedPath);
    EXPECT_EQ(missing.domain, desktop::kDesktopErrorDomain);
    EXPECT_EQ(missing.code, desktop::MailProgramMissing);
    EXPECT_TRUE(missing.message.contains(QStringLiteral("xdg-email"))) << str(missing.message);

    // Found on PATH, but its interpreter is not there: the start itself fails.
    test::StandInProgram broken(QStringLiteral("xdg-email"), "#!/nonexistent/interpreter\n");
    ASSERT_TRUE(broken.isValid());
    const Error failed = desktop::composeMail(QStringLiteral("Subject"), QStringLiteral("Body"));
    EXPECT_EQ(failed.domain, desktop::kDesktopErrorDomain);
    // A program that is found but cannot start is told apart from a missing one by its error code.
    EXPECT_EQ(failed.code, desktop::MailProgramFailed);
    EXPECT_FALSE(failed.message.isEmpty());
}

} // namespace
