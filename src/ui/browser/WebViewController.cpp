/*
 * Runs the subtitle search browser: a window with its own web profile and page, a toolbar for
 * history, text size and reload, and a status line. Each navigation request from the page passes
 * through acceptNavigation, which lets web addresses load and sends the program's own links, the
 * support page and Ctrl-clicks to handToSystem; new-window requests get throwaway pages that do
 * the same. A saved response goes from downloadRequested to downloadEnded and downloadDidFinish,
 * then either straight to askToImportFiles or through extractDownload and the unarchiver's reports
 * to extractionEnded. m_download, m_unarchiver and m_question together make isBusy, which turns
 * away any new download until the last one's download, unpacking and import question are all over.
 */
#include "ui/browser/WebViewController.h"

#include "app/AppDelegate.h"
#include "model/CatalogueSeeder.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/core/Localizable.h"
#include "platform/desktop/Desktop.h"
#include "services/search/SubtitleSearch.h"
#include "toolkit/NumberStrings.h"
#include "ui/views/Sheets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>

namespace tavlora::ui {

namespace {

// Whether a download has passed, or will pass, the size limit. (One stopped for its size counts nothing
// received any more, but knows its size.)
bool exceedsLimit(const QWebEngineDownloadRequest* download)
{
    // totalBytes may be unknown while receiving, so the larger of the two counts is used. For
    // example, after a cancel with 0 received and a total of 80 MiB, the result is still above the
    // limit of 67,108,864 bytes.
    return std::max(download->receivedBytes(), download->totalBytes()) > WebViewController::kMaxDownloadBytes;
}

// One message for both places that stop a download for its size: before it is accepted, and when
// its cancellation is reported.
QString tooLarge()
{
    return Localizable::tr("The file is larger than %1; it was not saved.")
        .arg(fileSizeString(double(WebViewController::kMaxDownloadBytes)));
}

// Set by the constructor and cleared by the destructor of that same instance, so
// sharedWebViewController never returns a deleted window.
WebViewController* g_shared = nullptr;

// Text sizes step like a browser's: a fifth larger or smaller each time, within what the engine takes.
constexpr double kZoomStep = 1.2;
// The zoom bounds: from 1.0, five steps up reach 2.99 and nine steps down reach about 0.23, which
// the clamp raises to 0.25.
constexpr double kSmallestZoom = 0.25;
constexpr double kLargestZoom = 5.0;

// Compared with whole URLs in acceptNavigation: following this link also closes the browser.
const QString kInstallTemplatesAddress = QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates");

} // namespace

// The program's own addresses never load in the browser: the navigation policy hands the ones the user
// clicked to the program, and anything that gets past it (a script's request) is refused here.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    // Refuses every request with RequestDenied, so a script's fetch of a "tavlora:" address fails
    // instead of reaching the program.
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// The page of the browser window: every navigation it asks for goes through the controller's policy, and
// every new window it asks for becomes a page that only hands its address to the desktop.
class SearchPage : public QWebEnginePage {
public:
    // The controller is the QObject parent, so the destructor's findChildren finds every page this
    // makes, including the new-window ones.
    SearchPage(WebViewController& controller, QWebEngineProfile* profile, bool handOffOnly)
        : QWebEnginePage(profile, &controller), m_controller(controller), m_handOffOnly(handOffOnly)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // The main page defers to the controller's policy, while a hand-off page never loads
        // anything and deletes itself after its first request.
        if (!m_handOffOnly)
            return m_controller.acceptNavigation(url, type, isMainFrame);
        // A link for a new window, or one clicked with Ctrl held (which the engine also opens as a new
        // window): the desktop's browser shows it, and this page has done its job.
        m_controller.handToSystem(url);
        deleteLater();
        return false;
    }
    // Each new window the engine asks for gets a fresh hand-off page; returning it lets the engine
    // route that window's first navigation here.
    QWebEnginePage* createWindow(WebWindowType) override { return m_controller.newWindowPage(); }

private:
    WebViewController& m_controller;
    bool m_handOffOnly;
};

// Built once per run in practice, since the constructor makes this the shared instance; it is a
// separate top-level window even though mainWindow is its parent.
WebViewController::WebViewController(AppDelegate& delegate, QWidget* mainWindow)
    : QMainWindow(mainWindow, Qt::Window), m_delegate(delegate), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("WebView"));
    setWindowTitle(Localizable::tr("Subtitle Search"));
    // Published before the page exists, so sharedWebViewController already returns this window
    // while the rest of the constructor runs.
    g_shared = this;

    // A profile of its own that keeps nothing on disk: the sites' cookies and caches end with the run.
    m_profile = new QWebEngineProfile(this);
    // A page may not open windows on its own (each would become a window of the desktop's browser), nor
    // hand addresses of other schemes to the desktop's programs.
    m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The handler's parent is the profile, so it goes with the profile in the destructor.
    m_profile->installUrlSchemeHandler(QByteArrayLiteral("tavlora"), new RefusingSchemeHandler(m_profile));
    // The only page with handOffOnly false: this is where the user actually browses.
    m_page = new SearchPage(*this, m_profile, false);
    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setPage(m_page);
    setCentralWidget(m_webView);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("browserBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Builds one toolbar button; QStyle::SP_CustomBase serves as "no standard icon", and then the
    // button shows its text instead.
    const auto button = [this, bar](const QString& name, QStyle::StandardPixmap icon, const QString& text,
                                    const QString& tip, auto action) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        if (icon != QStyle::SP_CustomBase)
            b->setIcon(style()->standardIcon(icon));
        else
            b->setText(text);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, action);
        bar->addWidget(b);
        return b;
    };
    // The segment numbers follow the header: 0 is back or smaller, 1 is forward or larger.
    m_back = button(QStringLiteral("backButton"), QStyle::SP_ArrowBack, {}, Localizable::tr("Back"),
                    [this] { backForward(0); });
    m_forward = button(QStringLiteral("forwardButton"), QStyle::SP_ArrowForward, {}, Localizable::tr("Forward"),
                       [this] { backForward(1); });
    bar->addSeparator();
    m_smaller = button(QStringLiteral("smallerButton"), QStyle::SP_CustomBase, QStringLiteral("A\u2212"),
                       Localizable::tr("Make Text Smaller"), [this] { decreaseIncrease(0); });
    m_larger = button(QStringLiteral("largerButton"), QStyle::SP_CustomBase, QStringLiteral("A+"),
                      Localizable::tr("Make Text Larger"), [this] { decreaseIncrease(1); });
    bar->addSeparator();
    button(QStringLiteral("reloadButton"), QStyle::SP_BrowserReload, {}, Localizable::tr("Reload"), [this] { reload(); });
    m_address = new QLineEdit(bar);
    m_address->setObjectName(QStringLiteral("tfAddress"));
    m_address->setReadOnly(true);
    bar->addWidget(m_address);
    addToolBar(bar);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusField"));
    m_loadingIndicator = new QProgressBar(this);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setMaximumWidth(120);
    m_loadingIndicator->setTextVisible(false);
    // A range of 0 to 1 makes the bar an ordinary one; loadingChanged sets 0 to 0 while loading,
    // which makes it an endless busy bar.
    m_loadingIndicator->setRange(0, 1);
    m_loadingIndicator->setVisible(false);
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_loadingIndicator);

    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebViewController::loadingChanged);
    connect(m_page, &QWebEnginePage::linkHovered, this, &WebViewController::linkHovered);
    connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        // Pages without a title keep the last title instead of blanking the window's caption.
        if (!title.isEmpty())
            setWindowTitle(title);
    });
    // Back and Forward depend on history, so the buttons are brought up to date on every address
    // change.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        m_address->setText(url.toString());
        updateControls();
    });
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &WebViewController::downloadRequested);

    resize(1000, 760);
    // Sets the buttons' first state: with no history both arrows start disabled.
    updateControls();
}

// The order below matters: worker first, then the shared pointer, then the view and every page,
// and the profile last.
WebViewController::~WebViewController()
{
    // The worker may still be reporting: it ends before the window's parts go.
    m_unarchiver.reset();
    if (g_shared == this)
        g_shared = nullptr;
    // The engine wants every page gone before its profile.
    delete m_webView;
    delete m_page;
    for (QWebEnginePage* page : findChildren<QWebEnginePage*>())
        delete page;
    delete m_profile;
}

void WebViewController::registerUrlSchemes()
{
    QWebEngineUrlScheme scheme(QByteArrayLiteral("tavlora"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Non-root processes always pass. As root, QTWEBENGINE_DISABLE_SANDBOX with any value other than
// empty or "0" passes, or else "--no-sandbox" must be one space-separated flag: "--foo
// --no-sandbox" passes, but "--no-sandbox=1" does not.
bool WebViewController::engineCanRun(uint effectiveUser, const QProcessEnvironment& environment)
{
    if (effectiveUser != 0)
        return true;
    const QString disabled = environment.value(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!disabled.isEmpty() && disabled != QLatin1String("0"))
        return true;
    return environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")).split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .contains(QStringLiteral("--no-sandbox"));
}

WebViewController* WebViewController::sharedWebViewController()
{
    return g_shared;
}

QUrl WebViewController::supportPageAddress()
{
    // acceptNavigation compares whole URLs with this one, so only that exact address is sent to
    // the desktop.
    return QUrl(CatalogueSeeder::formerSearchTemplateHelpUrl());
}

MediaItem* WebViewController::mediaItemFor(AppDelegate& delegate, const QUrl& uri)
{
    store::ManagedObjectContext* context = delegate.storeStack().managedObjectContext();
    // A missing context or an invalid URI gives null without asking the store, so every caller
    // must handle a null item.
    return context && uri.isValid() ? context->liveObjectWithURI<MediaItem>(uri) : nullptr;
}

void WebViewController::initSearchWithString(const QString& search, const QUrl& mediaItemURI)
{
    // The item and its file name are kept for the next download, which copies them when it starts.
    m_mediaItemURI = mediaItemURI;
    const MediaItem* item = mediaItemFor(m_delegate, m_mediaItemURI);
    m_fileName = item ? QFileInfo(item->infile()).fileName() : QString();
    // Shown before loading so the window comes forward at once; the address field shows the search
    // text until the load reports its real URL.
    show();
    raise();
    activateWindow();
    m_webView->load(search::subtitleSearchAddress(search));
    m_address->setText(search);
}

void WebViewController::backForward(int segment)
{
    // Any value other than 0 goes forward.
    m_webView->triggerPageAction(segment == 0 ? QWebEnginePage::Back : QWebEnginePage::Forward);
}

void WebViewController::decreaseIncrease(int segment)
{
    const double zoom = m_webView->zoomFactor();
    // Each press multiplies or divides by 1.2: 1.0 goes to 1.2, then 1.44, and so on, with the
    // result held within 0.25 to 5.0.
    m_webView->setZoomFactor(std::clamp(segment == 0 ? zoom / kZoomStep : zoom * kZoomStep, kSmallestZoom, kLargestZoom));
    updateControls();
}

void WebViewController::reload()
{
    // Clears any old error or hover text before the reload's own "Loading..." appears.
    setStatus({});
    m_webView->reload();
}

QString WebViewController::statusText() const
{
    return m_status->text();
}

void WebViewController::setStatus(const QString& text)
{
    m_status->setText(text);
}

// A size button is enabled only if one more step stays in bounds, and 1e-9 absorbs rounding.
// Larger turns off at about 4.30, since 5.16 would exceed 5.0, and smaller turns off at about
// 0.279.
void WebViewController::updateControls()
{
    const double zoom = m_webView->zoomFactor();
    m_back->setEnabled(m_webView->history()->canGoBack());
    m_forward->setEnabled(m_webView->history()->canGoForward());
    m_smaller->setEnabled(zoom / kZoomStep >= kSmallestZoom - 1e-9);
    m_larger->setEnabled(zoom * kZoomStep <= kLargestZoom + 1e-9);
}

void WebViewController::closeEvent(QCloseEvent* event)
{
    // m_download is a QPointer, so a request the engine has already deleted reads as null here.
    if (m_download)
        m_download->cancel();
    m_page->triggerAction(QWebEnginePage::Stop);
    // Loading a blank page ends the site's scripts and media while the window stays in memory for
    // the next search.
    m_page->setUrl(QUrl(QStringLiteral("about:blank")));
    QMainWindow::closeEvent(event);
}

// --- navigation -------------------------------------------------------------------------------------

bool WebViewController::acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    // Used last: only an address that passes every other rule can be diverted by Ctrl.
    const bool clicked = type == QWebEnginePage::NavigationTypeLinkClicked;
    // The support page always leaves for the desktop's browser and closes this window, whatever
    // frame or gesture asked for it.
    if (url == supportPageAddress()) {
        handToSystem(url);
        close();
        return false;
    }
    // The program's own addresses (a preset or destination link, the template reinstall) are taken from
    // the page itself, never from an embedded frame; the program asks before it changes anything.
    if (url.scheme() == QLatin1String("tavlora")) {
        // A "tavlora:" request from an embedded frame is refused without being handed on.
        if (isMainFrame) {
            handToSystem(url);
            if (url == QUrl(kInstallTemplatesAddress))
                close();
        }
        return false;
    }
    const QString scheme = url.scheme();
    // http and https load in any frame, while about, data and blob load only in embedded frames.
    // So a main-frame data: URL is refused, but an iframe's about:blank loads.
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!web && !(!isMainFrame && (scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
                                   scheme == QLatin1String("blob"))))
        return false;
    // Reads the modifiers at the time the request arrives, not at the time of the click.
    if (clicked && (QApplication::keyboardModifiers() & Qt::ControlModifier)) {
        handToSystem(url);
        return false;
    }
    return true;
}

void WebViewController::handToSystem(const QUrl& url)
{
    // Program addresses go to the delegate in fully encoded form, web addresses go to the desktop,
    // and anything else only beeps.
    if (url.scheme() == QLatin1String("tavlora"))
        m_delegate.handleOpenLocation(url.toString(QUrl::FullyEncoded));
    else if (desktop::isWebAddress(url))
        desktop::openURL(url);
    else
        QApplication::beep();
}

QWebEnginePage* WebViewController::newWindowPage()
{
    // Owned by this controller through the page's parent; it deletes itself once it has handed on
    // its address.
    return new SearchPage(*this, m_profile, true);
}

void WebViewController::loadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // m_loading keeps linkHovered from overwriting the "Loading..." status until the load
        // ends.
        m_loading = true;
        m_loadingIndicator->setRange(0, 0);
        m_loadingIndicator->setVisible(true);
        setStatus(Localizable::tr("Loading..."));
        m_address->setText(info.url().toString());
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // Every ending status falls through to the shared clean-up below.
        break;
    }
    m_loading = false;
    m_loadingIndicator->setRange(0, 1);
    m_loadingIndicator->setVisible(false);
    setStatus({});
    updateControls();
    // A response the engine hands over as a download ends its load as aborted: not an error to show, and
    // the page shown is still the one the link was on.
    if (info.errorCode() == -3 /* aborted */ && info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain) {
        // Puts back the address of the page still shown, since LoadStarted wrote the link's
        // address into the field.
        m_address->setText(m_page->url().toString());
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        qWarning("webView:didFailLoadWithError: %s", qPrintable(info.errorString()));
        // An empty error string leaves the status blank rather than showing "Error: " alone.
        if (!info.errorString().isEmpty())
            setStatus(Localizable::tr("Error: %1").arg(info.errorString()));
    } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        loadFinishedFine();
    }
}

void WebViewController::loadFinishedFine()
{
    // The engine shows any text type itself; a subtitle file it shows is saved instead, and the page
    // the link was on stays.
    const QUrl shown = m_page->url();
    // The page is asked for its content type without blocking; the answer arrives later, and by
    // then the page or its URL may have changed.
    m_page->runJavaScript(QStringLiteral("document.contentType"), [shown, page = QPointer(m_page)](const QVariant& type) {
        // A page going away answers with nothing: it is not to be touched then.
        if (!type.isValid() || !page || page->url() != shown || !search::isDownloadedMimeType(type.toString()))
            return;
        // Saving goes through downloadRequested like any other download, and going back puts the
        // page that held the link on screen again.
        page->download(shown);
        if (page->history()->canGoBack())
            page->triggerAction(QWebEnginePage::Back);
    });
}

void WebViewController::linkHovered(const QString& url)
{
    // While loading, the status line belongs to "Loading..." and hover text is dropped.
    if (m_loading)
        return;
    if (url.isEmpty())
        setStatus({});
    else if (QApplication::keyboardModifiers() & Qt::ControlModifier)
        setStatus(QStringLiteral("Open \"%1\" in browser").arg(url));
    else
        setStatus(QStringLiteral("Go to \"%1\"").arg(url));
}

// --- downloads ----------------------------------------------------------------------------------------

void WebViewController::downloadRequested(QWebEngineDownloadRequest* download)
{
    // The checks run in order, and each failing one cancels before anything is written: type,
    // window shown, not busy, item still there, size, and download folder.
    if (!search::isDownloadedMimeType(download->mimeType())) {
        qInfo("Not saving %s: its type %s is neither a subtitle file nor an archive",
              qPrintable(download->url().toString()), qPrintable(download->mimeType()));
        setStatus(Localizable::tr("Error: %1").arg(
            Localizable::tr("Files of the type %1 are neither subtitles nor archives of them").arg(download->mimeType())));
        download->cancel();
        return;
    }
    // A closed window takes no downloads, for example from a script still running as the page is
    // torn down.
    if (!isVisible()) {
        download->cancel();
        return;
    }
    if (isBusy()) {
        // The movie's folder is emptied for each download: not while the last one is still in use.
        setStatus(Localizable::tr("Wait until the last download has been imported or declined"));
        download->cancel();
        return;
    }
    MediaItem* item = mediaItemFor(m_delegate, m_mediaItemURI);
    if (!item) {
        qWarning("aMediaItem is nil");
        download->cancel();
        return;
    }
    if (exceedsLimit(download)) {
        download->cancel();
        showSheet(Localizable::tr("The download failed"), tooLarge());
        return;
    }
    Result<QString> scratch = m_delegate.scratchFolder();
    // A missing scratch folder passes its error on, so one sheet below reports either failure.
    Result<QString> folder = scratch ? search::prepareDownloadFolder(*scratch, item->uuid()) : Result<QString>(scratch.error());
    if (!folder) {
        showSheet(Localizable::tr("The download failed"), folder.error().message);
        download->cancel();
        return;
    }
    // Fixes the target item now, so a search started during the download cannot redirect its
    // files.
    m_downloadItemURI = m_mediaItemURI;
    m_downloadFileName = m_fileName;
    download->setDownloadDirectory(*folder);
    // The engine's suggested name is passed through search::downloadFileName with the item's
    // subtitle extensions before saving.
    download->setDownloadFileName(
        search::downloadFileName(download->downloadFileName(), download->mimeType(), MediaItem::subtitleFileExtensions()));
    // Setting this makes isBusy true until downloadEnded clears it.
    m_download = download;
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [download] {
        // Rechecked as bytes arrive, since a server may not state the size in advance.
        if (exceedsLimit(download))
            download->cancel();
    });
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] { downloadEnded(download); });
    download->accept();
    setStatus(Localizable::tr("Downloading %1...").arg(download->downloadFileName()));
}

void WebViewController::downloadEnded(QWebEngineDownloadRequest* download)
{
    // isFinishedChanged may also fire with the value false; only a finished download goes on.
    if (!download->isFinished())
        return;
    // Only the current download frees the busy state; a stale request does not clear a newer one.
    if (m_download == download)
        m_download = nullptr;
    setStatus({});
    // Built before the switch so each outcome can remove the partly written file.
    const QString path = QDir(download->downloadDirectory()).filePath(download->downloadFileName());
    switch (download->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        downloadDidFinish(path);
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        QFile::remove(path);
        // Only a cancellation for size is reported; a cancel from closeEvent passes silently.
        if (exceedsLimit(download))
            showSheet(Localizable::tr("The download failed"), tooLarge());
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        QFile::remove(path);
        showSheet(Localizable::tr("The download failed"), download->interruptReasonString());
        break;
    default:
        break;
    }
}

void WebViewController::downloadDidFinish(const QString& path)
{
    // Looked up by the URI saved at the start, so the file is dropped if that item has left the
    // store.
    if (!mediaItemFor(m_delegate, m_downloadItemURI)) {
        QFile::remove(path);
        showSheet(Localizable::tr("File not found"),
                  Localizable::tr("The file %1 is no longer present in the list of media items").arg(m_downloadFileName),
                  QStringLiteral("fileNotFoundSheet"));
        return;
    }
    if (search::stepForDownload(path, MediaItem::subtitleFileExtensions()) == search::DownloadStep::Import) {
        // A single file skips unpacking and goes to the same question an archive's contents get.
        m_filesToImport = {path};
        askToImportFiles();
    } else {
        extractDownload(path);
    }
}

// --- unpacking ----------------------------------------------------------------------------------------

void WebViewController::extractDownload(const QString& path)
{
    // The new unarchiver replaces any earlier one, whose later reports extractionEnded then
    // ignores.
    m_unarchiver = std::make_unique<FileUnarchiver>();
    m_unarchiver->setDelegate(this);
    // Reset before unpacking starts, since the worker adds to this counter from its own thread.
    m_extracted = 0;
    setStatus(Localizable::tr("Unpacking %1...").arg(QFileInfo(path).fileName()));
    m_unarchiver->unarchivePath(path);
}

void WebViewController::unarchiverDidFinish(FileUnarchiver* unarchiver)
{
    // Called on the worker thread; the queued call moves the outcome to the main thread, where the
    // store and windows are touched.
    QMetaObject::invokeMethod(this, [this, unarchiver] { extractionEnded(unarchiver, true); }, Qt::QueuedConnection);
}

void WebViewController::unarchiverDidFail(FileUnarchiver* unarchiver)
{
    QMetaObject::invokeMethod(this, [this, unarchiver] { extractionEnded(unarchiver, false); }, Qt::QueuedConnection);
}

void WebViewController::unarchiverExtractedLength(FileUnarchiver* unarchiver, qint64 length)
{
    // Adds on the worker thread; the queued lambda takes the total by value, so the main thread
    // never reads the counter.
    const qint64 total = m_extracted += length;
    const QString name = QFileInfo(unarchiver->archivePath()).fileName();
    QMetaObject::invokeMethod(
        this,
        [this, name, total] {
            // A report that arrives after extractionEnded has cleared m_unarchiver is dropped, so
            // it cannot overwrite the final status.
            if (m_unarchiver)
                setStatus(Localizable::tr("Unpacking %1 (%2)...").arg(name, fileSizeString(double(total))));
        },
        Qt::QueuedConnection);
}

void WebViewController::extractionEnded(FileUnarchiver* unarchiver, bool ok)
{
    // A report from an unarchiver that has since been replaced compares unequal here and is
    // ignored.
    if (!unarchiver || m_unarchiver.get() != unarchiver)
        return;
    // The worker has made its last report: waiting for it here is short.
    const std::unique_ptr<FileUnarchiver> done = std::move(m_unarchiver);
    setStatus({});
    const QString archive = done->archivePath();
    if (!ok) {
        // Clearing stops filesToImport from still listing a previous download's files.
        m_filesToImport.clear();
        const QString name = QFileInfo(archive).fileName();
        const QString why = done->errorString();
        showSheet(Localizable::tr("Extraction failed"),
                  why.isEmpty() ? Localizable::tr("An unknown error occured while extracting %1.").arg(name) : why);
        return;
    }
    done->cleanUp();
    // Searches the archive's folder, which is the item's download folder, so every subtitle file
    // found there is offered.
    m_filesToImport = search::subtitleFilesIn(QFileInfo(archive).absolutePath(), MediaItem::subtitleFileExtensions());
    if (m_filesToImport.isEmpty()) {
        setStatus(Localizable::tr("%1 holds no subtitle files").arg(QFileInfo(archive).fileName()));
        return;
    }
    askToImportFiles();
}

// --- the import question ----------------------------------------------------------------------------

void WebViewController::askToImportFiles()
{
    // Falls back to this window once the main window has been deleted.
    QWidget* window = m_mainWindow ? m_mainWindow.data() : this;
    window->raise();
    window->activateWindow();
    // The host named in the question is the one in the address field when the question is asked.
    const QString host = QUrl(m_address->text()).host();
    // The answer imports the files asked about, even when a later download has replaced the list.
    const QStringList files = m_filesToImport;
    QStringList fileNames;
    for (const QString& file : files)
        fileNames << QFileInfo(file).fileName();
    const QUrl itemURI = m_downloadItemURI;
    // Everything the answer needs is copied or referenced here, so the answer does not read
    // members that a later download may change.
    AppDelegate& delegate = m_delegate;
    m_question = runMessageSheet(window,
                    {.icon = QMessageBox::Question,
                     .text = Localizable::tr("Import subtitles?"),
                     .informative = Localizable::tr("Would you like to import %1 from %2 to the file %3?")
                                        .arg(fileNames.join(QStringLiteral(", ")), host, m_downloadFileName),
                     .buttons = messageSheetButtons({Localizable::tr("Yes"), Localizable::tr("No")}),
                     .defaultIndex = 0,
                     .escapeIndex = 1},
                    [self = QPointer(this), &delegate, itemURI, files](int button) {
                        // Index 0 is "Yes"; "No", Escape, or a deleted controller import nothing.
                        if (button != 0 || !self)
                            return;
                        // Looked up again at answer time, so an item removed while the question
                        // was open is skipped.
                        if (MediaItem* item = mediaItemFor(delegate, itemURI))
                            item->importSubtitleFiles(files);
                    });
    // m_question stays set while the sheet exists, which keeps isBusy true until it is answered.
    m_question->setObjectName(QStringLiteral("importSubtitlesSheet"));
}

void WebViewController::showSheet(const QString& message, const QString& informative, const QString& objectName)
{
    // A warning with a single OK button, which Escape also presses; the object name defaults to
    // "browserAlertSheet".
    runMessageSheet(this, {.icon = QMessageBox::Warning,
                           .text = message,
                           .informative = informative,
                           .buttons = messageSheetButtons({Localizable::tr("OK")}),
                           .escapeIndex = 0})
        ->setObjectName(objectName);
}

} // namespace tavlora::ui
