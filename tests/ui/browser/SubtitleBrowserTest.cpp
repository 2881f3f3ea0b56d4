// The subtitle search browser as the program opens it from a movie's subtitles pane, on a subtitle site
// served from 127.0.0.1 by the test: the search address, the downloads of each type the browser saves,
// the unpacking of archives (hostile ones refused), the import question and the links that leave for the
// desktop's browser.

#include "../ProgramWindowFixture.h"
#include "../WidgetActions.h"
#include "LocalHttpServer.h"
#include "Rar4Fixture.h"

#include "model/SearchTemplate.h"
#include "model/SubtitleObject.h"
#include "ui/browser/WebViewController.h"
#include "ui/items/MediaItemCollectionViewItem.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// As the program does before its application object exists (the test main makes it).
const bool kSchemesRegistered = [] {
    // Static initialisation runs before main makes the application object; the flag only exists to
    // force this call.
    WebViewController::registerUrlSchemes();
    return true;
}();

// Two cues; the first cue's text is checked after the import.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,500\nBonjour\n\n2\n00:00:03,000 --> 00:00:04,000\nAu revoir\n";

// Builds on the program window fixture, which supplies the window, the document and the desktop
// call record these tests use.
class SubtitleBrowserTest : public test_fixtures::ProgramWindowFixture {
protected:
    test::LocalHttpServer site;
    // The one movie opened in SetUp; browser stays null until searchFromThePane opens it.
    MediaItem* item = nullptr;
    WebViewController* browser = nullptr;

    // The site starts first because the template's address is built from its base URL. The
    // template is saved before the movie opens, so the pane's pop-up can list it. The wait until
    // the item view shows the movie matters because the pane searches for the shown movie.
    void SetUp() override
    {
        ProgramWindowFixture::SetUp();
        ASSERT_TRUE(site.start());
        site.setFallback([this](const test::RecordedRequest& r) { return answer(r); });
        auto* t = dynamic_cast<SearchTemplate*>(context()->insertNewObjectForEntityForName(QStringLiteral("SearchTemplate")));
        t->setTitle(QStringLiteral("Loopback Subs"));
        // %@ takes the movie's title and %d the season; a movie gets season=0, as the first test's
        // request target shows.
        t->setUrlString(site.baseUrl() + QStringLiteral("/search?q=%@&season=%d"));
        t->setForMovies(true);
        t->setValueForKey(true, QStringLiteral("enabled"));
        saveAll();
        d->applicationOpenFiles({clip(QStringLiteral("Amélie.mp4"))});
        // Importing the clip can take a while, so this wait allows up to 60 seconds.
        ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
        item = itemAt(0);
        ASSERT_TRUE(test::waitUntil([&] { return window->itemView()->mediaItem() == item; }));
    }

    // The site: a result page with links, and downloads served as the test set them up.
    struct Download {
        QByteArray type;
        QByteArray disposition; // empty: no Content-Disposition header
        QByteArray body;
    };
    // Keyed by request path without the query, which is how answer() looks them up.
    QHash<QByteArray, Download> downloads;

    // Routes every request the site gets: the result page, a second page, the downloads set up by
    // the test, and 404 for anything else.
    test::HttpAnswer answer(const test::RecordedRequest& r)
    {
        if (r.path() == "/search")
            return {200,
                    "<html><head><title>Results</title></head><body><h1>Subtitles</h1>"
                    "<p><a id='zip' href='/dl/subs.zip'>Amelie subtitles (zip)</a></p>"
                    "<p><a id='other' href='/other'>Another page</a></p>"
                    "<p><a id='blank' target='_blank' href='/elsewhere'>Opens a new window</a></p>"
                    "<p><a id='reinstall' href='tavlora://installdefaultsubtitlesearchtemplates'>Reinstall</a></p>"
                    "<p><a id='share' href='smb://127.0.0.1/share'>A share</a></p>"
                    "</body></html>",
                    "text/html; charset=utf-8"};
        if (r.path() == "/other")
            return {200, "<html><head><title>Other</title></head><body>other page</body></html>", "text/html"};
        // r.path() leaves out the query, so "/dl/get?id=1" is found under "/dl/get".
        if (downloads.contains(r.path())) {
            const Download& dl = downloads.value(r.path());
            test::HttpAnswer a{200, dl.body, dl.type};
            // The header is left out when empty, so the browser must name the file from the
            // address alone.
            if (!dl.disposition.isEmpty())
                a.headers.append({"Content-Disposition", dl.disposition});
            return a;
        }
        return {404, "not here", "text/plain"};
    }

    // Opens the browser as the user does: the site picked in the subtitles pane's search pop-up.
    void searchFromThePane()
    {
        // Found by object name on the main window.
        auto* popUp = window->findChild<QComboBox*>(QStringLiteral("subtitleSearchPopUp"));
        ASSERT_TRUE(popUp);
        // The row reads "title - (Movies)" because the template was marked for movies.
        test::activate(popUp, QStringLiteral("Loopback Subs - (Movies)"));
        // The same shared controller the pane opened, read after the pick.
        browser = WebViewController::sharedWebViewController();
        ASSERT_TRUE(browser);
        // The results page must finish loading before any test clicks its links.
        ASSERT_TRUE(waitForPage(QStringLiteral("Results")));
    }
    bool waitForPage(const QString& title)
    {
        // Both conditions are needed: a title can change before loading ends.
        return test::waitUntil([&] { return !browser->isLoading() && browser->webView()->title() == title; }, 60000);
    }
    void runScript(const QString& script)
    {
        // Runs the script without waiting for a result.
        browser->webView()->page()->runJavaScript(script);
    }
    // The movie's own folder is the program's scratch folder plus the movie's uuid.
    QString downloadFolder() const { return d->scratchFolder().value() + QLatin1Char('/') + item->uuid(); }

    // The message box with that text once it shows on `on`; null when none shows in time.
    static QMessageBox* shownBox(QWidget* on, const QString& text, int timeoutMs = 60000)
    {
        // Scans every message box on each poll and keeps the last visible one with that text.
        QMessageBox* box = nullptr;
        test::waitUntil([&] {
            for (QMessageBox* b : on->findChildren<QMessageBox*>())
                if (b->isVisible() && b->text() == text)
                    box = b;
            return box != nullptr;
        }, timeoutMs);
        return box;
    }
    // The import question shows on the main window, while failure sheets show on the browser.
    QMessageBox* question() { return shownBox(window, QStringLiteral("Import subtitles?")); }
    QMessageBox* browserSheet(const QString& text) { return shownBox(browser, text); }
    // Clicks the first button with that text, then lets the sheet's deferred deletion run so the
    // next search cannot find it again.
    static void press(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                test::letSheetGo();
                return;
            }
        ADD_FAILURE() << "no button " << test::str(text);
    }
    // The centre of a link of the page, in the web view's coordinates.
    QPoint linkCentre(const QString& id)
    {
        // (-1, -1) marks no answer yet; the script's callback runs later, so the wait below polls
        // until x is set. The coordinates are truncated to whole pixels.
        QPoint at(-1, -1);
        browser->webView()->page()->runJavaScript(
            QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                           "return [r.left+r.width/2, r.top+r.height/2];})()").arg(id),
            [&at](const QVariant& v) {
                const QVariantList xy = v.toList();
                if (xy.size() == 2)
                    at = QPoint(int(xy[0].toDouble()), int(xy[1].toDouble()));
            });
        test::waitUntil([&] { return at.x() >= 0; });
        return at;
    }

};

TEST_F(SubtitleBrowserTest, ASubtitleFoundOnTheSiteIsDownloadedUnpackedAndImportedIntoTheMovie)
{
    // The archive holds the subtitle and a text file inside a subfolder.
    downloads.insert("/dl/subs.zip", {"application/zip", "attachment; filename=\"Amelie.FR.zip\"",
                                      test::zipArchive({{QStringLiteral("Amelie/Amelie.FR.srt"), kSrt},
                                             {QStringLiteral("Amelie/readme.txt"), "made by somebody"}})});
    // The é, space and % test escaping: é becomes %C3%A9 in UTF-8, the space %20, and the %
    // becomes %25 once, not %2525.
    item->setValueForKey(QStringLiteral("Amélie 100%"), QStringLiteral("mdName"));
    searchFromThePane();
    // The title went into the template as text and the whole address was escaped once.
    EXPECT_EQ(QString::fromLatin1(site.requests().first().target), QStringLiteral("/search?q=Am%C3%A9lie%20100%25&season=0"));
    // The browser knows the movie by its file name, not by the title set above.
    EXPECT_EQ(browser->fileName(), QStringLiteral("Amélie.mp4"));
    test::spin(300);
    // The short spin lets the page paint before the snapshot.
    program->saveSnapshot(test::screenshotPath(QStringLiteral("subtitle-browser-results")));

    // Clicks the link from inside the page, as a user's click would.
    runScript(QStringLiteral("document.getElementById('zip').click()"));
    QMessageBox* ask = question();
    ASSERT_TRUE(ask);
    // The question names the unpacked subtitle and the host, not the archive.
    EXPECT_EQ(ask->informativeText(),
              QStringLiteral("Would you like to import Amelie.FR.srt from 127.0.0.1 to the file Amélie.mp4?"));
    // Only the subtitle is offered, not the readme, and it keeps the archive's subfolder.
    EXPECT_EQ(browser->filesToImport(), QStringList{downloadFolder() + QStringLiteral("/Amelie/Amelie.FR.srt")});
    EXPECT_FALSE(QFile::exists(downloadFolder() + QStringLiteral("/Amelie.FR.zip"))) << "the archive goes once unpacked";
    EXPECT_TRUE(browser->findChild<QLineEdit*>(QStringLiteral("tfAddress"))->text().contains(QStringLiteral("/search?")))
        << "the address is still the page's, not the download's";
    test::spin(300);
    program->saveSnapshot(test::screenshotPath(QStringLiteral("subtitle-browser-import-question")));
    press(ask, QStringLiteral("Yes"));

    // Answering Yes imports one subtitle object with the two cues; the first line keeps its
    // trailing newline.
    ASSERT_TRUE(test::waitUntil([&] { return item->subtitles().size() == 1; }, 60000));
    const QList<SubtitleItem> lines = item->subtitles().first()->subtitlesArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.first().line(), QStringLiteral("Bonjour\n"));
}

TEST_F(SubtitleBrowserTest, EachTypeTheBrowserSavesLandsInTheMoviesFolderUnderItsCleanedName)
{
    const QByteArray zip = test::zipArchive({{QStringLiteral("Movie.srt"), kSrt}, {QStringLiteral("notes.txt"), "x"}});
    const QByteArray rar = test::storedRar4({{"Movie.srt", kSrt}, {"notes.txt", "x"}});
    // One download: its address, what the site serves there, and the file the question must name.
    struct Case {
        const char* path;
        Download download;
        const char* offered; // the files the question names
    } cases[] = {
        // A subtitle file the engine would show as text is saved as well.
        {"/dl/Movie.srt", {"text/srt", "", kSrt}, "Movie.srt"},
        {"/dl/get?id=1", {"text/srt", "attachment; filename=\"Film.srt\"attachment", kSrt}, "Film.srt"},
        {"/dl/get?id=2", {"application/octet-stream", "attachment; filename=\"../../Octet.srt\"", kSrt}, "Octet.srt"},
        {"/dl/pack.zip", {"application/zip", "", zip}, "Movie.srt"},
        {"/dl/get?id=3", {"application/x-zip-compressed", "attachment; filename=pack.zip", zip}, "Movie.srt"},
        // A RAR archive with a subtitle file and a text file offers only the subtitle file.
        {"/dl/rar?id=4", {"application/x-rar-compressed", "attachment; filename=pack.rar", rar}, "Movie.srt"},
        {"/dl/rar?id=5", {"application/rar", "inline; filename=\"Pack.RAR\"", rar}, "Movie.srt"},
    };
    // One browser serves every case in turn.
    searchFromThePane();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Stored under the path before '?', so "/dl/get?id=2" replaces the "/dl/get" entry of the
        // case before it; the ids only make each address new.
        downloads.insert(QByteArray(c.path).split('?').first(), c.download);
        browser->webView()->load(QUrl(site.baseUrl() + QString::fromLatin1(c.path)));
        QMessageBox* ask = question();
        ASSERT_TRUE(ask);
        // startsWith because the rest of the sentence names the host and the movie.
        EXPECT_TRUE(ask->informativeText().startsWith(QStringLiteral("Would you like to import %1 from").arg(QString::fromUtf8(c.offered))))
            << test::str(ask->informativeText());
        // Exactly one file is offered, inside the movie's folder, with the subtitle's bytes intact
        // after saving or unpacking.
        ASSERT_EQ(browser->filesToImport().size(), 1);
        EXPECT_TRUE(browser->filesToImport().first().startsWith(downloadFolder() + QLatin1Char('/')));
        EXPECT_EQ(test::fileBytes(browser->filesToImport().first()), kSrt);
        press(ask, QStringLiteral("No"));
        // Gives a refused import a few turns of the event loop to show up before the check.
        test::turnEventLoop(5);
        EXPECT_TRUE(item->subtitles().isEmpty()) << "No imports nothing";
        // Each download starts in an emptied folder.
        EXPECT_EQ(QDir(downloadFolder()).entryList({QStringLiteral("*.srt")}, QDir::Files).size(), 1);
    }

    // Another type is neither saved nor offered.
    downloads.insert("/dl/archive.7z", {"application/x-7z-compressed", "attachment; filename=a.7z", "7z"});
    // The site sends a 7z type, which the browser does not save.
    browser->webView()->load(QUrl(site.baseUrl() + QStringLiteral("/dl/archive.7z")));
    // The refusal shows only as an error in the status text.
    ASSERT_TRUE(test::waitUntil([&] { return browser->statusText().startsWith(QStringLiteral("Error: ")); }, 60000));
    EXPECT_FALSE(QFile::exists(downloadFolder() + QStringLiteral("/a.7z")));
}

TEST_F(SubtitleBrowserTest, ArchivesThatWouldWriteOutsideTheirFolderOrCannotBeReadAreReportedAsFailed)
{
    // The parent of the movie's folder, where the entry "../escape.srt" would land.
    const QString outside = QFileInfo(downloadFolder()).absolutePath() + QStringLiteral("/escape.srt");
    struct Case {
        const char* path;
        Download download;
        const char* says;
    } cases[] = {
        {"/dl/evil.zip", {"application/zip", "", test::zipArchive({{QStringLiteral("../escape.srt"), kSrt}})},
         "The archive “evil.zip” was refused: its entry “../escape.srt” would be written outside its folder."},
        {"/dl/broken.zip", {"application/zip", "", "PK\x03\x04 this is not really a zip"}, "The archive “broken.zip” is damaged"},
        {"/dl/subs.7z", {"application/octet-stream", "attachment; filename=subs.7z", "7z"}, "“subs.7z” is not an archive"},
    };
    searchFromThePane();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Inserted whole, since these addresses carry no query.
        downloads.insert(c.path, c.download);
        browser->webView()->load(QUrl(site.baseUrl() + QString::fromLatin1(c.path)));
        // The failure sheet shows on the browser with the same title in every case.
        QMessageBox* failed = browserSheet(QStringLiteral("Extraction failed"));
        ASSERT_TRUE(failed);
        EXPECT_TRUE(failed->informativeText().startsWith(QString::fromUtf8(c.says))) << test::str(failed->informativeText());
        // The snapshot is taken once, for the refused archive.
        if (QByteArray(c.path) == "/dl/evil.zip")
            {
            test::spin(300);
            program->saveSnapshot(test::screenshotPath(QStringLiteral("subtitle-browser-extraction-failed")));
        }
        // After OK, nothing was written outside the folder and nothing is offered.
        press(failed, QStringLiteral("OK"));
        EXPECT_FALSE(QFile::exists(outside));
        EXPECT_TRUE(browser->filesToImport().isEmpty()) << "nothing is offered";
    }
}

TEST_F(SubtitleBrowserTest, LinksForTheDesktopsBrowserLeaveAndThePageStays)
{
    searchFromThePane();
    // The web view's input goes to its focus proxy, so the clicks are sent there.
    QWidget* surface = browser->webView()->focusProxy();
    ASSERT_TRUE(surface);

    // Ctrl+click.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ControlModifier, linkCentre(QStringLiteral("other")));
    // takeFirst empties the record again for the next link's check.
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.calls.isEmpty(); }, 30000));
    EXPECT_EQ(desktop.calls.takeFirst(), (test::DesktopCall{QStringLiteral("open"), site.baseUrl() + QStringLiteral("/other")}));
    // A link that asks for a new window.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, linkCentre(QStringLiteral("blank")));
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.calls.isEmpty(); }, 30000));
    EXPECT_EQ(desktop.calls.takeFirst(), (test::DesktopCall{QStringLiteral("open"), site.baseUrl() + QStringLiteral("/elsewhere")}));
    test::spin(300);
    // Neither link changes the page shown in the browser.
    EXPECT_EQ(browser->webView()->title(), QStringLiteral("Results"));

    // A plain click stays in the browser; back and forward follow.
    EXPECT_FALSE(browser->findChild<QToolButton*>(QStringLiteral("backButton"))->isEnabled());
    // A plain click on the same link the Ctrl+click used now loads the page in the browser.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, linkCentre(QStringLiteral("other")));
    ASSERT_TRUE(waitForPage(QStringLiteral("Other")));
    EXPECT_TRUE(desktop.calls.isEmpty());
    // The window title follows the page's title.
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Other"));
    EXPECT_TRUE(browser->findChild<QToolButton*>(QStringLiteral("backButton"))->isEnabled());
    // Argument 0 goes back, as the Results page returning shows.
    browser->backForward(0);
    ASSERT_TRUE(waitForPage(QStringLiteral("Results")));
    EXPECT_TRUE(browser->findChild<QToolButton*>(QStringLiteral("forwardButton"))->isEnabled());

    // Text size, within bounds.
    auto* larger = browser->findChild<QToolButton*>(QStringLiteral("largerButton"));
    // At most 20 steps; the loop stops as soon as the button disables at the upper bound.
    for (int i = 0; i < 20 && larger->isEnabled(); ++i)
        browser->decreaseIncrease(1);
    EXPECT_FALSE(larger->isEnabled());
    // The zoom factor never goes past 5.0.
    EXPECT_LE(browser->webView()->zoomFactor(), 5.0);
    browser->webView()->setZoomFactor(1.0); // links are clicked where they are drawn at the normal size

    // What a page does reaches nothing else outside: a window opened by a script, another scheme's link, the
    // program's own address in an embedded frame.
    runScript(QStringLiteral("window.open('/popup')"));
    // Loads the program's own address inside a frame made by the page's script, not by a click.
    runScript(QStringLiteral("var f = document.createElement('iframe');"
                             "f.src = 'tavlora://installdefaultsubtitlesearchtemplates'; document.body.appendChild(f);"));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, linkCentre(QStringLiteral("share")));
    // Gives the three attempts a second to reach the desktop or raise a question, if they would.
    test::spin(1000);
    EXPECT_TRUE(desktop.calls.isEmpty());
    EXPECT_TRUE(browser->isVisible());
    for (QMessageBox* b : window->findChildren<QMessageBox*>())
        EXPECT_FALSE(b->isVisible()) << test::str(b->text());
    // The user's click on the program's reinstall address asks (on the main window) and closes the browser.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, linkCentre(QStringLiteral("reinstall")));
    // The browser closes as soon as the reinstall link is clicked.
    ASSERT_TRUE(test::waitUntil([&] { return !browser->isVisible(); }, 30000));
    // The reinstall question shows on the main window, not the browser.
    QMessageBox* reinstall = shownBox(window, QStringLiteral("Reinstall the default subtitle search templates?"), 10000);
    ASSERT_TRUE(reinstall);
    press(reinstall, QStringLiteral("Cancel"));

    // The maker's page about search templates goes to the desktop's browser and the window closes.
    browser->show();
    // Shown again so the next link has a visible browser to leave from.
    ASSERT_TRUE(test::waitUntil([&] { return browser->isVisible(); }));
    runScript(QStringLiteral("location.href='%1'").arg(WebViewController::supportPageAddress().toString()));
    ASSERT_TRUE(test::waitUntil([&] { return !browser->isVisible(); }, 30000));
    // value(0) returns an empty call when nothing was recorded, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(desktop.calls.value(0), (test::DesktopCall{QStringLiteral("open"), WebViewController::supportPageAddress().toString()}));
}

TEST_F(SubtitleBrowserTest, ADownloadForAMovieRemovedMeanwhileIsDeletedAndReported)
{
    downloads.insert("/dl/late.srt", {"text/srt", "attachment; filename=late.srt", kSrt});
    searchFromThePane();
    // The movie goes while its download runs (the browser has taken the download by then).
    QObject::connect(browser->profile(), &QWebEngineProfile::downloadRequested, browser,
                     [this](QWebEngineDownloadRequest*) { context()->deleteObject(item); });
    // The connection set up above deletes the movie when the browser takes this download.
    browser->webView()->load(QUrl(site.baseUrl() + QStringLiteral("/dl/late.srt")));
    // Once the movie is gone, a "File not found" sheet names it and the saved file is removed.
    QMessageBox* gone = browserSheet(QStringLiteral("File not found"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->informativeText(), QStringLiteral("The file Amélie.mp4 is no longer present in the list of media items"));
    EXPECT_FALSE(QFile::exists(downloadFolder() + QStringLiteral("/late.srt")));
}

TEST_F(SubtitleBrowserTest, ADownloadStaysWithItsMovieAndTheNextWaitsUntilItIsAnswered)
{
    downloads.insert("/dl/first.srt", {"text/srt", "attachment; filename=first.srt", kSrt});
    downloads.insert("/dl/second.srt", {"text/srt", "attachment; filename=second.srt", kSrt});
    // A second movie whose search takes over the browser while the first download waits.
    d->applicationOpenFiles({clip(QStringLiteral("Other.mp4"))});
    ASSERT_TRUE(test::waitUntil([&] { return items() == 2; }, 60000));
    // Whichever item is not the first movie, since the list order is not fixed.
    MediaItem* other = itemAt(0) == item ? itemAt(1) : itemAt(0);
    searchFromThePane();
    browser->webView()->load(QUrl(site.baseUrl() + QStringLiteral("/dl/first.srt")));
    QMessageBox* ask = question();
    ASSERT_TRUE(ask);

    // While the question is open, another download is refused: the folder it would empty is in use.
    browser->webView()->load(QUrl(site.baseUrl() + QStringLiteral("/dl/second.srt")));
    // The second download is refused with a status starting "Wait until" and is never saved.
    ASSERT_TRUE(test::waitUntil([&] { return browser->statusText().startsWith(QStringLiteral("Wait until")); }, 30000));
    EXPECT_FALSE(QFile::exists(downloadFolder() + QStringLiteral("/second.srt")));

    // A search for another movie meanwhile does not send the first movie's subtitles there.
    browser->initSearchWithString(site.baseUrl() + QStringLiteral("/search?q=Other"), other->uriRepresentation());
    // Yes still goes to the movie the download was made for.
    press(ask, QStringLiteral("Yes"));
    ASSERT_TRUE(test::waitUntil([&] { return item->subtitles().size() == 1; }, 60000));
    EXPECT_TRUE(other->subtitles().isEmpty());
}

TEST_F(SubtitleBrowserTest, ADownloadLargerThanTheLimitIsNotSaved)
{
    // One byte over the browser's limit.
    downloads.insert("/dl/huge.zip", {"application/zip", "attachment; filename=huge.zip",
                                      QByteArray(int(WebViewController::kMaxDownloadBytes) + 1, 'x')});
    searchFromThePane();
    browser->webView()->load(QUrl(site.baseUrl() + QStringLiteral("/dl/huge.zip")));
    QMessageBox* failed = browserSheet(QStringLiteral("The download failed"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->informativeText().startsWith(QStringLiteral("The file is larger than"))) << test::str(failed->informativeText());
    EXPECT_FALSE(QFile::exists(downloadFolder() + QStringLiteral("/huge.zip")));
    // After the failure the browser is no longer busy, so another download can start.
    EXPECT_FALSE(browser->isBusy());
}

} // namespace

namespace {

// User 0 may start the engine only when the sandbox is switched off: QTWEBENGINE_DISABLE_SANDBOX=1
// allows it and 0 does not. "--no-sandbox" counts only as a whole flag, so
// "--no-sandboxing-please" does not allow it.
TEST(SubtitleBrowserEngine, StartsAsRootOnlyWhenItsSandboxWasSwitchedOffOnPurpose)
{
    const struct {
        // The user id to check; 0 is root.
        uint user;
        const char* variable;
        const char* value;
        bool runs;
    } cases[] = {
        {1000, nullptr, nullptr, true},
        {0, nullptr, nullptr, false},
        {0, "QTWEBENGINE_DISABLE_SANDBOX", "1", true},
        {0, "QTWEBENGINE_DISABLE_SANDBOX", "0", false},
        {0, "QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", true},
        {0, "QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandboxing-please", false},
    };
    for (const auto& c : cases) {
        // A new, empty environment rather than the process's, so each case sees only its one
        // variable.
        QProcessEnvironment environment;
        if (c.variable)
            environment.insert(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        // The message prints the user and the variable of a failing case.
        EXPECT_EQ(WebViewController::engineCanRun(c.user, environment), c.runs)
            << c.user << ' ' << (c.variable ? c.variable : "") << '=' << (c.value ? c.value : "");
    }
}

} // namespace
