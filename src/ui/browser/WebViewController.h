#pragma once
// The subtitle search browser: one window for the run that shows a subtitle site searched for one media
// item. It sends some links to the desktop's browser, saves subtitle files and archives into the item's
// download folder (a folder of the scratch folder named by the item's uuid), unpacks archives and offers
// the subtitle files found for import into the item.
//
// Pages run in a profile of their own that keeps nothing on disk. The response types the browser saves
// are those of search::isDownloadedMimeType(); a subtitle file the engine would show as text is saved
// too. Clicking a link with Ctrl held, or one that asks for a new window, opens it in the desktop's
// browser; "tavlora:" addresses go to the program's own address handler.
//
// Thread contract: main thread. Unpacking runs on the unarchiver's worker thread; its reports are moved
// to the main thread before anything touches the store or a window.

#include "services/unarchive/FileUnarchiver.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>

#include <atomic>
#include <memory>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace tavlora {
class AppDelegate;
class MediaItem;
} // namespace tavlora

namespace tavlora::ui {

class WebViewController : public QMainWindow, private FileUnarchiverDelegate {
    Q_OBJECT
public:
    // mainWindow: the window the import question appears on (and this window's parent).
    WebViewController(AppDelegate& delegate, QWidget* mainWindow);
    ~WebViewController() override;

    // The one browser of the run, or null before the first is made.
    static WebViewController* sharedWebViewController();

    // Shows the window and loads the filled template (escaped by search::subtitleSearchAddress) for the
    // media item with that object-ID URI.
    void initSearchWithString(const QString& search, const QUrl& mediaItemURI);

    // Segment 0 goes back (makes the text smaller), 1 forward (larger).
    void backForward(int segment);
    void decreaseIncrease(int segment);
    void reload();

    QUrl mediaItemURI() const { return m_mediaItemURI; }
    QString fileName() const { return m_fileName; }
    QStringList filesToImport() const { return m_filesToImport; }
    bool isLoading() const { return m_loading; }
    // A download, its unpacking or its import question is under way: another download waits for it.
    bool isBusy() const { return m_download || m_unarchiver || m_question; }
    QString statusText() const;
    QWebEngineView* webView() const { return m_webView; }
    QWebEngineProfile* profile() const { return m_profile; }

    // The maker's page about the search templates: opening it leaves the browser for the desktop's.
    static QUrl supportPageAddress();

    // Whether the web engine can start for a process of that effective user in that environment. As
    // root it refuses to run sandboxed and ends the whole program, so it can only run there when the
    // sandbox was switched off on purpose (QTWEBENGINE_DISABLE_SANDBOX, or "--no-sandbox" among
    // QTWEBENGINE_CHROMIUM_FLAGS); the program never switches it off itself.
    static bool engineCanRun(uint effectiveUser, const QProcessEnvironment& environment);
    // Makes "tavlora:" known to the web engine, so a link to one reaches the browser's navigation policy
    // (which hands it to the program) instead of being dropped as an unknown scheme. Before the
    // application object exists.
    static void registerUrlSchemes();
    // The largest download the browser saves; a larger one is stopped.
    static constexpr qint64 kMaxDownloadBytes = 64LL << 20;

protected:
    // Closing stops the page, so nothing it runs goes on downloading behind the user's back.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class SearchPage;

    bool acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void handToSystem(const QUrl& url);
    QWebEnginePage* newWindowPage();

    void loadingChanged(const QWebEngineLoadingInfo& info);
    void loadFinishedFine();
    void linkHovered(const QString& url);
    void updateControls();
    void setStatus(const QString& text);

    void downloadRequested(QWebEngineDownloadRequest* download);
    void downloadEnded(QWebEngineDownloadRequest* download);
    // What happens to a saved download: a subtitle or HTML file is offered for import, anything else is
    // unpacked first and the subtitle files it held are offered. A download whose movie has gone
    // meanwhile is deleted and reported.
    void downloadDidFinish(const QString& path);
    void extractDownload(const QString& path);
    // The import question on the main window for filesToImport().
    void askToImportFiles();

    void unarchiverDidFinish(FileUnarchiver* unarchiver) override;
    void unarchiverDidFail(FileUnarchiver* unarchiver) override;
    void unarchiverExtractedLength(FileUnarchiver* unarchiver, qint64 length) override;
    void extractionEnded(FileUnarchiver* unarchiver, bool ok);

    static MediaItem* mediaItemFor(AppDelegate& delegate, const QUrl& uri);
    void showSheet(const QString& message, const QString& informative,
                   const QString& objectName = QStringLiteral("browserAlertSheet"));

    AppDelegate& m_delegate;
    QPointer<QWidget> m_mainWindow;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebEngineView* m_webView = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_loadingIndicator = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_smaller = nullptr;
    QToolButton* m_larger = nullptr;

    bool m_loading = false;
    // The movie searched for, and the movie of the download under way (fixed when it starts, so a new
    // search meanwhile cannot redirect its files to another movie).
    QUrl m_mediaItemURI;
    QString m_fileName;
    QUrl m_downloadItemURI;
    QString m_downloadFileName;
    QStringList m_filesToImport;
    QPointer<QWebEngineDownloadRequest> m_download;
    std::unique_ptr<FileUnarchiver> m_unarchiver;
    QPointer<QMessageBox> m_question;
    std::atomic<qint64> m_extracted = 0; // bytes of the archive read so far: counted by the worker, shown here
};

} // namespace tavlora::ui
