// The help book, the recommendation mail and the about window: every pane's page is there and reads as a
// page, anchors that name no page fall back to the index, everything opens through the desktop's
// handler, the mail carries its texts (translations included) and a mail that cannot start is reported.
#include "platform/desktop/Desktop.h"
#include "ui/help/HelpBook.h"
#include "ui/help/ProductInfo.h"
#include "ui/main/AboutWindow.h"
#include "ui/main/MainWindowLogic.h"
#include "DesktopRecorder.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// What a help page holds, as far as the tests care: its title, its first heading and the addresses it
// points at; error is what the XML reader found wrong (the pages are kept well-formed on purpose).
struct PageFacts {
    // language is the lang attribute of the html element and stays empty when the page gives none;
    // links keeps every href of a and link elements in document order, duplicates included.
    QString title, heading, error, language;
    QStringList links;
};

// Reads the page in one pass, looking only at start elements. readElementText consumes the first
// title and the first h1 up to their end tags, so any a or link nested inside them is never seen
// by the loop and is not counted among the links.
PageFacts readPage(const QString& path)
{
    PageFacts facts;
    QXmlStreamReader xml(test::fileBytes(path));
    while (!xml.atEnd()) {
        // End tags, text, comments and the DOCTYPE token are all passed over; only opening tags
        // carry the facts collected here.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"html")
            facts.language = xml.attributes().value(QLatin1String("lang")).toString();
        if (name == u"a" || name == u"link")
            facts.links << xml.attributes().value(QLatin1String("href")).toString();
        // The isEmpty guards keep the first title and the first h1. A later one is not read as
        // text, so the loop goes on into its children.
        if (name == u"title" && facts.title.isEmpty())
            facts.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        else if (name == u"h1" && facts.heading.isEmpty())
            facts.heading = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    }
    // The reader also reports atEnd after an error, so the loop stops at the first problem. Facts
    // gathered before that point stay filled in.
    if (xml.hasError())
        facts.error = xml.errorString();
    return facts;
}

// The help anchors of the main window's panes, in pane order.
QStringList paneAnchors()
{
    QStringList anchors;
    // panes() gives the main window's panes; each helpAnchor is Latin-1 text, for example
    // "about_chapters".
    for (const Pane& pane : panes())
        anchors << QString::fromLatin1(pane.helpAnchor);
    return anchors;
}

TEST(HelpBookTest, EveryPageIsAWellFormedPageWithATitleAndOnlyLocalLinksThatResolve)
{
    // The pane anchors are kept apart from the page list so that, at the end, each pane's page can
    // be looked for among the index's links.
    const QStringList panes = paneAnchors();
    QStringList pages = panes;
    pages << QStringLiteral("index");
    QStringList linkedFromIndex;
    for (const QString& anchor : pages) {
        SCOPED_TRACE(str(anchor));
        // The index is asked for with an empty anchor, which is the same call showHelpIndex's
        // expectation uses below.
        const QString path = helpPagePath(anchor == QLatin1String("index") ? QString() : anchor);
        ASSERT_FALSE(path.isEmpty());
        // A page's file is named after its anchor, for example "about_chapters" gives
        // "about_chapters.html".
        EXPECT_EQ(QFileInfo(path).fileName(), anchor + QStringLiteral(".html"));
        // A byte prefix check: it is case-sensitive and allows no byte-order mark or leading
        // whitespace before the doctype.
        EXPECT_TRUE(test::fileBytes(path).startsWith("<!DOCTYPE html>"));

        const PageFacts page = readPage(path);
        // Comparing with an empty QString makes a failure print the XML reader's own message.
        EXPECT_EQ(page.error, QString());
        EXPECT_FALSE(page.title.isEmpty());
        EXPECT_FALSE(page.heading.isEmpty());
        EXPECT_EQ(page.language, QStringLiteral("en"));
        // Every page, the index included, links the shared stylesheet.
        EXPECT_TRUE(page.links.contains(QStringLiteral("style.css")));
        for (const QString& link : page.links) {
            SCOPED_TRACE(str(link));
            // The book works offline: nothing points away from it.
            EXPECT_TRUE(QUrl(link).isRelative());
            // Each link is resolved against the page's own folder. QUrl::path drops any query or
            // fragment, so a link such as "index.html#top" is checked as index.html.
            EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).dir().filePath(QUrl(link).path())));
        }
        // The index must list every pane page, which is checked after the loop; every other page
        // must link back to the index.
        if (anchor == QLatin1String("index"))
            linkedFromIndex = page.links;
        else
            EXPECT_TRUE(page.links.contains(QStringLiteral("index.html")));
    }
    for (const QString& anchor : panes)
        EXPECT_TRUE(linkedFromIndex.contains(anchor + QStringLiteral(".html"))) << str(anchor);

    // The stylesheet lies beside the index, and it must carry a dark-mode media query so the pages
    // follow the system's appearance.
    const QByteArray css = test::fileBytes(QFileInfo(helpPagePath({})).dir().filePath(QStringLiteral("style.css")));
    EXPECT_TRUE(css.contains("prefers-color-scheme: dark"));
}

TEST(HelpBookTest, AnchorsThatNameNoPageGiveTheIndex)
{
    // Each anchor below must give exactly this path: names with no page, the wrong letter case, a
    // trailing space, a hyphen, an extension, a folder part or an absolute path, and "index"
    // itself.
    const QString index = helpPagePath(QString());
    ASSERT_FALSE(index.isEmpty());
    EXPECT_EQ(QFileInfo(index).fileName(), QStringLiteral("index.html"));
    // Names of other resources or paths out of the book never become pages.
    for (const char* anchor : {"about_nothing", "ABOUT_SETTINGS", "index", "../Defaults", "help/about_tracks",
                               "/etc/passwd", "about_settings.html", "style", "about_tracks ", "about-tracks"})
        EXPECT_EQ(helpPagePath(QString::fromUtf8(anchor)), index) << anchor;
}

TEST(HelpBookTest, AnyPlainAnchorWithAPageOpensThatPage)
{
    // A page added to the book is found by its name alone, with no list to extend.
    QTemporaryDir resources;
    // The temporary folder becomes the resource root through TAVLORA_RESOURCES, so helpPagePath
    // looks for pages in its help subfolder.
    ASSERT_TRUE(resources.isValid());
    ASSERT_TRUE(QDir().mkpath(resources.filePath(QStringLiteral("help"))));
    // Each page's whole content is the doctype line. The names cover a new pane name, an
    // upper-case letter and a digit.
    for (const char* page : {"index", "about_new_pane", "Upper", "about_2"})
        ASSERT_TRUE(test::writeFileBytes(resources.filePath(QStringLiteral("help/%1.html").arg(QLatin1String(page))),
                                         "<!DOCTYPE html>"));
    // All four lookups run while the variable points at the temporary root. It is put back before
    // any expectation runs, so the other tests see the real book.
    const QByteArray saved = qgetenv("TAVLORA_RESOURCES");
    qputenv("TAVLORA_RESOURCES", QFile::encodeName(resources.path()));
    const QString added = helpPagePath(QStringLiteral("about_new_pane"));
    const QString upper = helpPagePath(QStringLiteral("Upper"));
    const QString digit = helpPagePath(QStringLiteral("about_2"));
    const QString index = helpPagePath(QString());
    qputenv("TAVLORA_RESOURCES", saved);

    EXPECT_EQ(QFileInfo(added).fileName(), QStringLiteral("about_new_pane.html"));
    EXPECT_EQ(QFileInfo(index).fileName(), QStringLiteral("index.html"));
    // As with "Upper", "about_2" falls back to the index even though its file exists, because of
    // the digit.
    EXPECT_EQ(upper, index); // only lower-case letters and underscores name a page
    EXPECT_EQ(digit, index);
}

TEST(HelpBookTest, PagesOpenThroughTheDesktop)
{
    // While it lives, the recorder collects the desktop actions asked for, as action and target
    // pairs.
    test::DesktopRecorder desktop;
    openHelpAnchor(QStringLiteral("about_chapters"));
    // An anchor with no page opens the index, the same as showHelpIndex on the next line.
    openHelpAnchor(QStringLiteral("about_nothing"));
    showHelpIndex();
    // Three open-file actions in call order; the last two target the same index path.
    const QList<test::DesktopCall> expected = {{"open-file", helpPagePath(QStringLiteral("about_chapters"))},
                                  {"open-file", helpPagePath({})},
                                  {"open-file", helpPagePath({})}};
    EXPECT_EQ(desktop.calls, expected);
    // Every target handed to the desktop is an absolute file path, never a bare page name.
    for (const test::DesktopCall& c : desktop.calls)
        EXPECT_TRUE(QFileInfo(c.target).isAbsolute());
}

TEST(HelpBookTest, AMissingHelpBookIsReportedAndOpensNothing)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray saved = qgetenv("TAVLORA_RESOURCES");
    // The resource root now has no help folder at all, so helpPagePath finds no page, not even the
    // index.
    qputenv("TAVLORA_RESOURCES", QFile::encodeName(empty.path()));
    // Both the recorder and the message log are made after the root is switched, so they capture
    // only this test's calls.
    test::DesktopRecorder desktop;
    test::MessageLog log;
    EXPECT_EQ(helpPagePath(QStringLiteral("about_tracks")), QString());
    openHelpAnchor(QStringLiteral("about_tracks"));
    qputenv("TAVLORA_RESOURCES", saved);
    EXPECT_TRUE(desktop.calls.isEmpty());
    // Exactly one log line mentions the missing pages, and no open action reaches the desktop.
    EXPECT_EQ(log.lines().filter(QStringLiteral("help pages are missing")).size(), 1);
}

// Stands in for a translation of the default table, with the characters a mail address must escape.
class MailTranslator : public QTranslator {
public:
    // The subject holds &, =, +, # and ?, each of which has a meaning inside a mail address's
    // query, plus a non-ASCII letter.
    static constexpr const char* kSubject = "Tavlora & co. = F\u00fcr unterwegs + mehr #1?";
    // The body has two newlines, a non-ASCII check mark, a literal "50%" and a %1 that
    // recommendationMail fills with the web site address (see the expectation further down).
    static constexpr const char* kBody = "Zeile eins\nZeile zwei \u2713 50% %1";

    // Only the "Localizable" context is answered, matched by the beginning of the source text. An
    // empty answer leaves any other string in its source language.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "Localizable") != 0)
            return {};
        if (QByteArray(source).startsWith("Tavlora. Your movies"))
            return QString::fromUtf8(kSubject);
        if (QByteArray(source).startsWith("Hi,"))
            return QString::fromUtf8(kBody);
        return {};
    }
    // A QTranslator with no loaded file reports itself empty, and installTranslator then answers
    // false. Saying not empty lets the install assertion below pass.
    bool isEmpty() const override { return false; }
};

// fields counts the query items of the mail address: 2 means subject and body alone, and more
// would mean an & or = in the texts split the query.
struct MailParts {
    QString recipient, subject, body;
    qsizetype fields = 0;
};

// The mail the desktop was asked to start, read back from its address.
MailParts partsOf(const test::DesktopCall& call)
{
    EXPECT_EQ(call.action, QStringLiteral("mail"));
    // The mailto address is parsed strictly. Its path is the recipient, empty when none is named,
    // and the subject and body are fully percent-decoded.
    const QUrl url = QUrl::fromEncoded(call.target.toUtf8(), QUrl::StrictMode);
    const QUrlQuery query(url);
    return {url.path(), query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), qsizetype(query.queryItems().size())};
}

// Turns each LF into CR LF, for example "a\nb" becomes "a\r\nb". The mail's body carries CR LF
// line ends while the texts themselves use LF.
QString withCrLf(QString text)
{
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

TEST(HelpBookTest, TheRecommendationMailHasNoRecipientAndCarriesItsTexts)
{
    // With no translator installed these are the default English texts.
    const RecommendationMail texts = recommendationMail();
    EXPECT_EQ(texts.subject, QStringLiteral("Tavlora. Your movies for the road."));
    EXPECT_TRUE(texts.body.contains(QStringLiteral("You can find it at https://tavlora.org"))) << str(texts.body);

    test::DesktopRecorder desktop;
    const Error e = tellAFriend();
    // An Error converts to false when nothing went wrong; otherwise its text is printed.
    EXPECT_FALSE(e) << str(e.toString());
    ASSERT_EQ(desktop.calls.size(), 1);
    const MailParts mail = partsOf(desktop.calls.first());
    EXPECT_EQ(mail.recipient, QString());
    EXPECT_EQ(mail.subject, texts.subject);
    EXPECT_EQ(mail.body, withCrLf(texts.body));
    // No newline in the decoded body follows anything other than a carriage return.
    EXPECT_FALSE(mail.body.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // Only subject and body travel in the query; there is no to field, since the recipient is
    // empty.
    EXPECT_EQ(mail.fields, 2);
}

TEST(HelpBookTest, TranslatedMailTextsTravelWhole)
{
    MailTranslator translator;
    // The translator is installed only around the two calls and removed before any expectation, so
    // a failure cannot leave it active for later tests.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    test::DesktopRecorder desktop;
    const RecommendationMail texts = recommendationMail();
    tellAFriend();
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(texts.subject, QString::fromUtf8(MailTranslator::kSubject));
    // The translated body's %1 is filled with product::webSiteAddress(); the "50%" is not a
    // placeholder and stays as written.
    EXPECT_EQ(texts.body, QString::fromUtf8(MailTranslator::kBody).arg(product::webSiteAddress()));
    ASSERT_EQ(desktop.calls.size(), 1);
    const MailParts mail = partsOf(desktop.calls.first());
    EXPECT_EQ(mail.subject, texts.subject);
    EXPECT_EQ(mail.body, withCrLf(texts.body));
    EXPECT_EQ(mail.fields, 2); // "&" and "=" in the subject split nothing
}

TEST(HelpBookTest, AMailThatCannotStartIsReported)
{
    // No mail program on PATH: the answer says so, for the window to show.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // PATH points at an empty folder, so no mail program can be found. It is restored right after
    // the call, before the checks.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    const Error e = tellAFriend();
    qputenv("PATH", savedPath);
    // The failure comes back as an Error in the desktop domain with a message to show, rather than
    // as a log line.
    EXPECT_EQ(e.domain, desktop::kDesktopErrorDomain);
    EXPECT_EQ(e.code, desktop::MailProgramMissing);
    EXPECT_FALSE(e.message.isEmpty());
}

TEST(AboutWindowTest, ShowsTheVersionAndOpensOnlyItsWebSite)
{
    // The version is set only while the window is built. The label still reads 9.8.7 afterwards,
    // so AboutWindow takes the version when it is constructed.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    AboutWindow about;
    QCoreApplication::setApplicationVersion(savedVersion);
    about.present();
    // The window must be exposed before its children are measured and it is grabbed for the
    // screenshot.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

    auto* version = about.findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version 9.8.7"));
    auto* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    // The icon is 64 by 64 in logical pixels, whatever the screen's pixel ratio.
    EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(64, 64));
    about.grab().save(test::screenshotPath(QStringLiteral("about_window")));

    auto* link = about.findChild<QLabel*>(QStringLiteral("webSiteLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QStringLiteral("tavlora.org")));
    test::DesktopRecorder desktop;
    // Activating the label with some other address still opens the window's own site, first the
    // default and then the one set with setWebSite.
    emit link->linkActivated(QStringLiteral("https://elsewhere.example/"));
    about.setWebSite(QUrl(QStringLiteral("https://tavlora.org/about")));
    emit link->linkActivated(QStringLiteral("https://elsewhere.example/"));
    const QList<test::DesktopCall> expected = {{"open", "https://tavlora.org"}, {"open", "https://tavlora.org/about"}};
    EXPECT_EQ(desktop.calls, expected);

    // Escape hides the window. It is presented again so that the close button can be tried on a
    // visible window.
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
    about.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    auto* close = about.findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(about.isVisible());
}

} // namespace
