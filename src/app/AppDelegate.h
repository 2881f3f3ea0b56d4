#pragma once
// The application controller: one instance for the life of the program, reached everywhere through
// AppDelegate::appDelegate(). This file holds its start, run and stop: what is cleaned and installed at
// every launch, the export helper's start and end, the hardware encoder's connection state, files the
// desktop asks to open, and the quit path.
//
// The controller does not depend on widgets. The interface and the later pipeline attach through the
// launch hooks (virtual, empty here) and the quit question.

#include "app/AppPaths.h"
#include "app/DeliveryJournal.h"
#include "app/FfmpegProgress.h"
#include "export/ExportJob.h"
#include "export/ExportedFileCheck.h"
#include "export/ExportPayloads.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Error.h"
#include "platform/core/Files.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/FileTransfer.h"
#include "platform/process/ProcessRunner.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pugi {
class xml_document;
}

namespace tavlora {
namespace store {
class ManagedObject;
}

class ExportHelperClient;
class ChannelLoadOperation;
namespace net {
class OAuthSession;
class YouTubeService;
class YouTubeUpload;
struct YouTubeVideoEntry;
} // namespace net
class ExportTask;
class HelperPidFile;
namespace launcher {
class LauncherEntry;
}
class Movie;
class MetadataLookup;
class MovieImporter;
class RenderSubtitlesOperation;
class StoreAutosaver;
class StoreStack;
class Task;

class CatalogueSeeder;
class Destination;
class ExportComponent;
class MediaItem;
class Preset;
class SubtitleObject;
class UserInterface;
namespace exchange {
enum class Kind;
}

class AppDelegate : public QObject, public ProcessRunnerController {
    Q_OBJECT
public:
    enum class TerminateReply { Now, Cancel, Later };
    // The answers of the "are you sure you want to quit" question, in the order of its buttons.
    enum class QuitAnswer { DontQuit, Quit };
    // Asks the user the quit question; the interface shows it and calls answer once.
    using QuitQuestion = std::function<void(std::function<void(QuitAnswer)> answer)>;

    inline static const QString kQuitQuestionMessage =
        QStringLiteral("Are you sure you want to stop existing operations and quit?");
    inline static const QString kQuitQuestionInformative =
        QStringLiteral("If you choose to quit, any progress on running operations will be lost.");
    inline static const QString kQuitQuestionDontQuit = QStringLiteral("Don't quit");
    inline static const QString kQuitQuestionQuit = QStringLiteral("Quit");

    inline static const QString kFirstTimeLaunchKey = QStringLiteral("firstTimeLaunch_Tavlora2");
    inline static const QString kHelperExecutableName = QStringLiteral("TavloraExportHelperApp");

    // Class set-up: registers the default settings from the bundle's "Defaults" property list.
    static void initialize();

    explicit AppDelegate(AppPaths paths, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The shared controller (null before it is made and after it is gone) and the class-wide queue.
    static AppDelegate* appDelegate();
    static OperationQueue& operationQueue();
    // Whether the hardware encoder framework was found when the controller was made.
    static bool turboFrameworkPresent();

    const AppPaths& paths() const { return m_paths; }
    // The store stack; opened lazily on the first request for its main context.
    StoreStack& storeStack() const { return *m_store; }
    // The catalogue seeding (also asked for by the interface: search template reset, YouTube categories).
    CatalogueSeeder& catalogueSeeder();
    // The import of movie files into media items; made on first use.
    MovieImporter& movieImporter();

    // Only the instance that owns the single-instance lock may empty the shared scratch folder.
    void setScratchFolderOwner(bool owner) { m_scratchOwner = owner; }
    bool isScratchFolderOwner() const { return m_scratchOwner; }
    // The folder in which a file is kept that no delivery and no fallback folder took: "Kept" in the
    // program's data folder (private to the user). The launch never clears it. The scratch folder has a
    // "Kept" folder of the same name for when even that one cannot take the file, which the launch's
    // clearing of the scratch folder leaves alone while it holds something.
    inline static const QString kKeptFolderName = QStringLiteral("Kept");
    QString keptFolder() const;
    // The record of deliveries in flight (in the program's data folder): moves and copies of deliveries
    // tell it of their partial copies; an upload tells it of the temporary names it writes on the server
    // (recordRemotePartial()/endRemotePartial()). The lock owner's launch deals with what a killed run left.
    DeliveryJournal& deliveryJournal() { return *m_deliveryJournal; }

    // The program's first step after it owns the instance lock: removes what saves cut short left beside
    // the store file, then opens the store and checks the settings file. Fails, with a message naming
    // the file, when the store or the settings file exists but cannot be read; the program must then stop,
    // and nothing has been moved, reset or written.
    bool openStoreAndSettings(Error* error);

    // --- life cycle, in the order the runner calls it ---
    // Ends a helper left over from an earlier run, starts the export helper, checks components.
    void awakeFromNib();
    void applicationDidFinishLaunching();
    // Files the desktop, a second launch or a script asks us to open: imported at once after the launch
    // has finished, before it added to the files waiting for it. An empty list does nothing.
    void applicationOpenFiles(const QStringList& paths);
    TerminateReply applicationShouldTerminate();
    // A quit nobody is asked about (the session ends: SIGTERM, SIGINT). A quit question still up is
    // overtaken. Running exports are stopped (stopRunningExports), then the run's media items and queue
    // are cleared and the store is saved as at any quit with nothing running; an edit that cannot be
    // committed is dropped rather than holding the quit up. Always answers Now.
    TerminateReply applicationShouldTerminateWithoutAsking();
    void askQuitAlertDidEnd(QuitAnswer answer);
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The interface: its alerts, questions, panels and windows reach the controller, the media items,
    // their editing and the movie import through this one object (see UserInterface.h). Null takes it
    // away again; the object must outlive its installation.
    void setUserInterface(UserInterface* ui);
    UserInterface* userInterface() const { return m_ui; }

    // The quit question (an interface sheet). Without one, a quit with running exports is cancelled.
    void setQuitQuestion(QuitQuestion q) { m_quitQuestion = std::move(q); }
    // Receives the late answer to a TerminateReply::Later (true: go on quitting).
    void setTerminateReplyHandler(std::function<void(bool)> h) { m_replyToTerminate = std::move(h); }
    // Asked before the quit path touches the store: whether pending edits of the interface could be
    // committed. Defaults to yes.
    void setCommitEditing(std::function<bool()> f) { m_commitEditing = std::move(f); }

    // --- state ---
    QStringList filesToImport() const { return m_filesToImport; }
    void setFilesToImport(const QStringList& files) { m_filesToImport = files; }
    bool applicationHasFinishedLaunching() const { return m_finishedLaunching; }
    void setApplicationHasFinishedLaunching(bool v) { m_finishedLaunching = v; }
    bool perianInstalled() const { return m_perianInstalled; }
    void setPerianInstalled(bool v) { m_perianInstalled = v; }
    bool turboConnected() const { return m_turboConnected; }
    bool hdTurboConnected() const { return m_hdTurboConnected; }

    // --- export helper ---
    Task* exportHelperAppTask() const { return m_helperTask.get(); }
    // Starts the helper (a fresh task when the old one ended) and records its process id. Also used by
    // the export queue when it finds the helper not running.
    bool launchExportHelperApp(Error* error = nullptr);
    // Terminates the helper while it runs and forgets its process id.
    void quitHelperApps();
    QString helperPidFilePath() const;

    // --- hardware encoder ---
    void turboDeviceCountChanged(const Notification& n);
    void handleTurboDeviceCountChanged(const std::optional<QVariantMap>& userInfo);
    // The HD rule: from framework version 7 the notification's HD flag, before it the vendor identifier
    // 34 or 35. No dictionary: not HD.
    static bool isHDDevice(int frameworkVersion, const std::optional<QVariantMap>& userInfo);

    void checkForPerianComponent();

    // Shows a message to the user (the interface sets it); without one, messages are logged.
    void setAlertPresenter(std::function<void(const QString& message, const QString& informative)> f)
    {
        m_presentAlert = std::move(f);
    }
    // With a Turbo264 device in use but no export component for it installed, tells the user so.
    // Answers whether the component is there. Called from the interface.
    bool checkForTurbo264Components();
    // Turns off the hardware encoder's presets (the "Turbo 264" group and the preset of that name).
    void disableTurboPresets();

    // Confirming a destination folder. The interface shows a folder chooser for the request and answers
    // the chosen folder, or nothing when the user cancels.
    struct FolderRequest {
        QString title;
        QString message;
        QString prompt;
        QString startDirectory;
    };
    void setFolderChooser(std::function<std::optional<QString>(const FolderRequest&)> f)
    {
        m_chooseFolder = std::move(f);
    }
    // Asks the user to confirm the destination's folder; on confirmation the destination takes the
    // chosen folder and its bookmark (on this system the folder's canonical path: there is no sandbox
    // grant to keep). A folder that cannot be used keeps the old bookmark. Answers whether it changed.
    // Takes a Destination row (its keys "name", "initialDirectory" and "bookmarkData").
    bool askForBookmarkDataForDestination(store::ManagedObject* destination);
    static QByteArray bookmarkDataForFolder(const QString& folder, Error* error);

    // How often the debounced save looks at the pending changes (default 2 seconds).
    void setAutosaveInterval(int ms) { m_autosaveInterval = ms; }

    // Export tasks that have started and are not complete.
    QList<ExportTask*> runningTasks();
    virtual int runningTaskCount();
    // Tasks waiting for the queue, oldest first.
    QList<ExportTask*> waitingTasks();

    // --- export queue ---
    // The launch-failure text, written to the log and onto the task that could not start.
    inline static const QString kHelperLaunchFailedMessage =
        QStringLiteral("The Tavlora Export Helper Application failed to launch. Restart Tavlora and try again!");
    static constexpr int kExportQueueInterval = 1000;
    static constexpr int kDefaultHelperStartTimeout = 15000;

    // Starts the queue's one-second timer (replacing a running one); launching calls it.
    virtual void startExportQueueTimer();
    void stopExportQueueTimer();
    bool isExportQueueTimerRunning() const { return m_exportQueueTimer.isActive(); }
    // One step of the queue: when no task runs, starts the oldest waiting one once the helper is ready.
    void exportQueueTimerPing();

    // Makes sure the helper runs and is registered, without blocking: Starting while a started helper
    // has not answered yet (the next tick asks again), Failed once it did not answer within the time
    // limit (the helper is ended; the next tick starts a new one).
    enum class HelperLink { Ready, Starting, Failed };
    HelperLink connectToExportHelperApp();
    ExportHelperClient& exportHelperApp() { return *m_helperClient; }
    // How long a started helper may take to answer (default kDefaultHelperStartTimeout).
    void setHelperStartTimeout(int ms) { m_helperStartTimeout = ms; }
    // How long an export in the helper may go without a progress report or any processor time used
    // by the helper's main thread before the helper is killed and the export fails (default ten
    // minutes, as for ffmpeg).
    void setHelperStallTimeout(int ms);

    // The job of a task, from its row and the settings of now.
    ExportJob exportJobForTask(ExportTask* task, bool createImageFile);
    // Runs one export in the helper; blocks, so it runs on the operation queue. The end is handed to
    // exportMovieDone() on the main thread.
    void exportMovieUsingHelperApp(ExportJob job);
    // A progress report of a running export (main thread). False stops the export: the task was asked
    // to stop, or is gone.
    bool movieShouldContinueOperation(const ExportProgress& progress);
    // Every export ends here, on the main thread.
    void exportMovieDone(ExportJob job);

    // A log entry. With a media item: the item's task is marked done (failed for the error form) and
    // the item is removed.
    void logMessage(const QString& message, const QDateTime& time, const QString& path, const QUrl& mediaItemURI);
    void logErrorMessage(const QString& message, const QDateTime& time, const QString& path,
                         const QUrl& mediaItemURI);

    // Every Log row (the log's "Clear" button), and one row.
    void clearAllLogEntries();
    void deleteLogItem(store::ManagedObject* logEntry);

    // --- delivery of a finished export (main thread) ---
    // Each road ends the export with one of the two log calls carrying the media item's URI, on success
    // as on failure, so that its task is marked and the media item removed.
    //
    // Into a folder: the destination's folder (the source's own with "sameassource"), with the poster
    // picture, the podcast picture and a copy of a picture source beside it, all under one free name
    // ("<name>_<n>.<ext>" with "<name>_<n>.jpg" when any of their names is taken), and the podcast feed.
    // The user's videos folder is made when it does not exist yet (a new account); any other missing
    // folder fails the save (it may be a disk that is not there). Delivered files get the mode the
    // user's umask gives a new file. What cannot be delivered goes to the fallback folder; what cannot go
    // there either is kept (keptFolder()), and the error entry says where.
    void saveMovie(const QString& path, const QUrl& mediaItemURI);
    // To the destination's FTP, SFTP or WebDAV server, with the same side files; the movie never replaces
    // a file on the server (a free name is chosen as for folders); the podcast feed is updated and sent
    // only once the movie is there.
    void uploadMovie(const QString& path, const QUrl& mediaItemURI);
    // Sends a destination's feed file ("podcast.xml" in its folder, replacing the old one). Waits for a
    // running upload.
    void uploadPodcastXML(const QString& path, const QUrl& destinationURI);
    // The running upload's reports.
    void uploadProgress(int percent, qint64 size);
    void uploadBegan();
    void uploadsFinished(const QStringList& remotePaths);
    void uploadFailed(const Error& error);
    bool isUploading() const { return m_upload.uploader != nullptr; }
    // The connection checks of the settings ("trustedCertificatesFile", "sshKnownHostsFile",
    // "sshPrivateKeyFile").
    static net::RemoteTrust remoteTrust();

    // Into the media library (the destination of "add to library"): moves the file into the library's
    // folder for its kind (10: TV shows, else movies) and answers where it is now. Blocking.
    static Result<QString> addToItunes(const QString& path, int mediaKind, const files::MoveOptions& options = {});
    void revealFileInItunes(const QString& path, int mediaKind);

    // Sources that are pictures, not movies (by extension, any case): the picture is delivered beside the
    // movie made from it.
    static bool isPictureSource(const QString& path);
    // Where a file goes when its delivery fails: "Tavlora" in the user's videos folder.
    static QString fallbackFolder();

    // --- YouTube (AppDelegateYouTube.cpp) ---
    // The settings of the YouTube account: the OAuth client of this installation (none is built in) and
    // the service's addresses.
    inline static const QString kYouTubeClientIDKey = QStringLiteral("youTubeClientID");
    inline static const QString kYouTubeClientSecretKey = QStringLiteral("youTubeClientSecret");
    inline static const QString kYouTubeAuthorizationURLKey = QStringLiteral("youTubeAuthorizationURL");
    inline static const QString kYouTubeTokenURLKey = QStringLiteral("youTubeTokenURL");
    inline static const QString kYouTubeAPIURLKey = QStringLiteral("youTubeAPIURL");
    // The account's sign-in and the client, made on first use; each use takes the settings of now.
    net::OAuthSession& youTubeSession();
    net::YouTubeService& youTubeService();
    // Where the account's tokens are kept: "youtube-token.json" in the private config folder.
    static QString youTubeTokenFile();
    // What an upload of the item sends: title, category, description and keywords (the title when the
    // item has none), private flag, type and file name.
    net::YouTubeVideoEntry youTubeEntryForItem(MediaItem* item, const QString& path);
    // The running YouTube upload's reports.
    void youTubeUploadProgress(qint64 delivered, qint64 total, const QUrl& mediaItemURI);
    void youTubeUploadFinished(net::YouTubeUpload* upload, const QString& videoId, const Error& error);
    // Fills the YouTube categories from the service once the account is signed in (at launch when it
    // is, and after each sign-in).
    void setupYouTubeCategories();

    // --- podcast feeds (AppDelegatePodcast.cpp) ---
    // Loads a destination's feed (its podcastUrl plus "podcast.xml"; a folder destination's from its
    // folder) and hands it to channelLoaded(). A feed that is not there leads to the question whether to
    // start a new one (once: while a feed the user agreed to start is still not there, it is started again
    // without asking); any other failure is reported. A load that brings no feed leaves the destination
    // without one. Loads of one destination share one read.
    void loadPodcastFeed(const QUrl& feedUrl, const QUrl& destinationURI);
    // Keeps the loaded feed on its destination in place of any read before, gathers its keywords and
    // offers them to the media items that go to that destination.
    void channelLoaded(const std::shared_ptr<pugi::xml_document>& feed, const QUrl& destinationURI);
    // Reads the destination's feed afresh, for a change to it, and runs then once the read has ended: the
    // destination then holds the feed just read, or none when it could not be read (the log says that the
    // feed was not updated, and why) or the user chose not to start one. A read already under way is
    // waited for and followed by one of this call's own, so what is changed is never older than the call.
    void whenPodcastFeedLoaded(Destination* destination, std::function<void()> then);

    // A question with buttons; the interface shows it and answers the index of the button chosen. Return
    // answers defaultButton (the first unless said otherwise): a question that can come while the user
    // types elsewhere makes its harmless button the default. Without an interface, questions are
    // answered with the last button (cancel).
    struct Question {
        QString title, text;
        QStringList buttons;
        int defaultButton = 0;
    };
    using QuestionPresenter = std::function<void(const Question&, std::function<void(int button)> answer)>;
    void setQuestionPresenter(QuestionPresenter f) { m_presentQuestion = std::move(f); }

    // The manage-podcast sheet: one row per episode of the feed (see podcast::itemRows). managePodcast
    // loads the destination's feed afresh and hands the rows to the sheet; saving applies the edited rows
    // to the feed and publishes it beside the episodes.
    void managePodcast(Destination* destination);
    // Sends the destination's feed to its server with change made to it. It waits while another upload
    // runs; when its turn comes, the feed is read afresh (holding the turn, so no delivery changes the
    // feed in between), changed, and sent. A feed that cannot be read is not sent.
    using FeedChange = std::function<void(pugi::xml_document& feed)>;
    void uploadPodcastFeed(const QUrl& destinationURI, FeedChange change = {});
    // Writes a feed file in one step (the old one stays until the new one is complete).
    static Error writeFeedFile(const QString& path, const QByteArray& feed);
    using ManagePodcastPresenter = std::function<void(Destination* destination, const QList<QVariantMap>& rows,
                                                      std::function<void(bool save, QList<QVariantMap> rows)> done)>;
    void setManagePodcastPresenter(ManagePodcastPresenter f) { m_presentManagePodcast = std::move(f); }
    QList<QVariantMap>& managePodcastRows() { return m_podcastRows; }
    void savePodcastChangesForDestination(Destination* destination);
    // Opens the enclosure address of a row with the desktop.
    void viewEnclosure(const QVariantMap& row);
    // The podcast set-up sheet of a media item (the interface shows it); anything else does nothing.
    void setupPodcast(store::ManagedObject* object);
    void setPodcastSetupPresenter(std::function<void(MediaItem*)> f) { m_presentPodcastSetup = std::move(f); }

    // The pop-up menus of podcast categories and languages: entries with their title, the text an entry
    // carries (the parent category of a subcategory; the code of a language) and submenus.
    struct PodcastMenuEntry {
        QString title;
        QString toolTip;
        QList<PodcastMenuEntry> children;
    };
    static QList<PodcastMenuEntry> podcastCategoriesMenu();
    static QList<PodcastMenuEntry> podcastLanguagesMenu(); // ordered by name
    // A subcategory sets "Category -> Subcategory", a category its name alone; a language its code.
    static void selectPodcastCategory(Destination* destination, const PodcastMenuEntry& entry);
    static void selectPodcastLanguage(Destination* destination, const PodcastMenuEntry& entry);

    // The "Test connection" sheet's state, for the interface to show (see the destinations window).
    struct ConnectionTestSheet {
        QString icon, title, info, button;
        bool busy = false;
    };
    // Checks that the destination can be reached (a server: sign in and find its folder; a folder: it
    // exists and can be written), showing the sheet while it runs and its outcome after; a new test
    // stops one still running.
    void testConnection(Destination* destination);
    void cancelConnectionTest();
    void showTestConnectionSheet(const Destination* destination);
    void testConnectionSuccess();
    void testConnectionFailureWithMessage(const QString& message);
    const ConnectionTestSheet& connectionTestSheet() const { return m_connectionTestSheet; }
    void setConnectionTestSheetPresenter(std::function<void(const ConnectionTestSheet&)> f)
    {
        m_presentConnectionTestSheet = std::move(f);
    }

    // --- presets, destinations and export settings the user makes (AppDelegatePresets.cpp) ---
    // Every step that asks the user goes through the interface (UserInterface); each road that the user
    // cancels leaves the store exactly as it was.
    //
    // The export components the new-preset sheet offers, in the order it lists them (by name).
    QList<ExportComponent*> exportComponents() const;
    // The new-preset sheet; OK goes on to createPreset() with the chosen component and name.
    void addPreset();
    // A new user preset under "custom" for the component: the "FFMPEG" row makes it at once (no settings);
    // a component with a settings editor opens the editor on the component's defaults first, and a
    // cancelled editor makes nothing; a component without an editor makes one with empty settings. The
    // preset becomes the only selected one (UserInterface::selectPreset). A missing component: the alert
    // "Could not open Export Component".
    void createPreset(ExportComponent* component, const QString& name);
    // The settings editor on a preset's stored settings: OK stores the new settings; an ffmpeg preset
    // changes nothing; a component without an editor gets empty settings.
    void editPreset(Preset* preset);
    // The settings editor on a media item's own settings (its preset's when it has none); OK stores them
    // as the item's settingsData.
    void editSetting(MediaItem* item);
    // The new-destination sheet; OK goes on to addDestinationNamed().
    void addDestination();
    // A new destination "name" of the connection type "File" under "custom", selected; null when the
    // store has no "custom" destination.
    Destination* addDestinationNamed(const QString& name);
    // An open panel for one ".xml" exchange file starting in ~/Desktop; then importExchangeDictionary().
    void importPreset();
    void importDestination();
    // An exchange dictionary that came from outside (a file, a link): checked, then shown to the user in
    // full (the name and everything the row would do: a destination's folder or server, a preset's
    // settings or whole ffmpeg argument list) and stored only when the user confirms. A dictionary the
    // readers refuse is reported with its reason and stores nothing. A link's row, once stored, is shown
    // in its window (a file's comes from that window already).
    enum class ImportOrigin { File, Link };
    void importExchangeDictionary(exchange::Kind kind, const QVariantMap& dictionary,
                                  ImportOrigin origin = ImportOrigin::File);
    // The title of the alert that tells why a link's preset or destination was not imported:
    // "Import Preset Failed" or "Import Destination Failed".
    static QString importFailedTitle(exchange::Kind kind);
    // An address in the "tavlora" scheme, opened anywhere on the desktop (a link in a browser or a mail,
    // a link file) and handed to the program like a file (AppDelegateUrlScheme.cpp).
    // "tavlora://installdefaultsubtitlesearchtemplates", exactly, asks and then reinstalls the default
    // subtitle search templates. A link that carries a preset or destination (exchange::readExchangeUrl)
    // goes through importExchangeDictionary; one that cannot be read, or is larger than
    // exchange::kMaxFileSize, is reported with the reader's words. Anything else is ignored; each address
    // gets one line in the log, without the list it carries. Main thread; an address that arrives while
    // the launch's catalogue is still being written waits for it.
    void handleOpenLocation(const QString& address);
    // The scratch folder, made again when it was removed since launch: always private, since a next
    // launch refuses one that others can open. Exports and the subtitle browser's downloads use it.
    Result<QString> scratchFolder() const;
    // Saves a launcher for the item's preset and destination (see app/Droplet.h): a save panel starting in
    // the desktop folder, then the script and its desktop entry, then an alert saying how it went. A
    // cancelled panel leaves nothing; a missing template only logs.
    void saveAsDroplet(MediaItem* item);
    // The metadata sheet of one item (it becomes the only selected item) and the subtitle-lines sheet.
    void manageMetadata(MediaItem* item);
    void manageSubtitles(SubtitleObject* subtitles);

    // Progress and count where the desktop shows them (the launcher entry of docks and task bars).
    void updateDockIcon(const QUrl& exportTaskURI);
    void stopUpdateDockIcon();
    void updateBadgeLabel();
    launcher::LauncherEntry& launcherEntry();

    // Queue actions of the interface.
    void submitAllToExportQueue();
    void cleanExportQueue();

    // The status text of a running export: "Completed: <n>%, Speed: <n> fps, Remaining: <time>."
    // (remaining unknown until some of the movie is done).
    static QString progressStatusText(double fraction, int fps, std::optional<double> remainingSeconds);

    // --- the ffmpeg road (one ffmpeg export at a time; main thread) ---
    // Starts ffmpeg for a task whose preset is an ffmpeg template, or first has the subtitles that are
    // to be burned in drawn into a movie (then finishedRenderingSubtitleMovie() starts ffmpeg). Every
    // road ends in exportMovieDone().
    virtual void exportMovieUsingFFMPEG(ExportJob job);

    // Draws a subtitle track as pictures into a movie that ffmpeg lays over the export's picture. The
    // renderer works off the main thread and calls done on the main thread, with a null error when the
    // movie was written. The controller starts with one that draws with the subtitle settings of the
    // user defaults (RenderSubtitlesOperation); tests may put another in its place.
    struct SubtitleMovieRequest {
        QUrl exportTaskURI;
        SubtitleTrackPayload subtitles;
        std::shared_ptr<Movie> sourceMovie;
        QString sourcePath;
        QString subtitleMoviePath; // where the movie is written
    };
    using SubtitleMovieRenderer =
        std::function<void(const SubtitleMovieRequest&, std::function<void(const Error&)> done)>;
    void setSubtitleMovieRenderer(SubtitleMovieRenderer renderer) { m_subtitleMovieRenderer = std::move(renderer); }
    // The renderer's end: a failure ends the export with its reason; otherwise ffmpeg starts with the
    // drawn movie as its second input.
    void finishedRenderingSubtitleMovie(ExportJob job, const Error& error);

    // Media items' subtitle services (AppDelegateSubtitles.cpp): subtitle files and Matroska tracks read
    // on the operation queue, read errors in the log, the preview's subtitles drawn by the renderer.
    void installSubtitleServices();
    void removeSubtitleServices();
    // The preview's subtitles are being drawn (the preview shows its spinner).
    bool isRenderingSubtitles() const { return m_renderingSubtitles; }

    // Asks the running ffmpeg to stop (it is killed when it has not ended a few seconds later).
    void stopTask();
    // ffmpeg could not be started: the export ends as failed.
    void processLaunchException(const QString& reason);

    QUrl ffmpegWorkingExportTaskURI() const { return m_ffmpeg.taskURI; }
    void setFfmpegWorkingExportTaskURI(const QUrl& uri) { m_ffmpeg.taskURI = uri; }
    QString ffmpegLog() const { return m_ffmpeg.log; }
    ProcessRunner* shellWrapper() const { return m_ffmpeg.runner.get(); }

    // The ffmpeg program: the one among the resources when there is one, else "ffmpeg" on the PATH;
    // empty when there is none. setFfmpegExecutablePath() puts another in its place (tests).
    QString ffmpegExecutablePath() const;
    void setFfmpegExecutablePath(const QString& path) { m_ffmpegExecutableOverride = path; }
    // The whole environment ffmpeg runs with: its presets folder, the search path, a fixed locale.
    QProcessEnvironment ffmpegEnvironment() const;
    // How long ffmpeg may go without a word or a written byte before it is stopped and its export fails
    // (default 10 minutes).
    void setFfmpegStallTimeout(int ms) { m_ffmpegStallTimeout = ms; }

    // The process runner's reports (ProcessRunnerController).
    void processStarted() override;
    void appendError(const QString& text) override;
    void processFinished(int status) override;

signals:
    // The hardware encoder's connection flags were recomputed (the interface shows them).
    void turboStateChanged();

protected:
    // --- launch hooks filled in by later work; empty here ---
    // Connection types, built-in destinations, export components, built-in presets.
    virtual void seedCatalogue();
    // Marks every ffmpeg preset (identifier ending in "_ffmpeg") active.
    virtual void activateFfmpegPresets();
    // Encodings, fonts, languages, the watched folder and the search templates.
    virtual void seedRemainingCatalogue();
    // The podcast category and language menus.
    virtual void setupPodcastMenus() {}
    virtual void showWelcomeWindow();
    // Imports movie files as media items (through movieImporter()).
    virtual void addFiles(const QStringList& paths);
    // Window, bindings and observers of the interface, once the helper has been started.
    virtual void setupInterface() {}

    // --- export roads and their ends, filled in by later work ---
    // Brings the queue row of a task that starts into view.
    virtual void scrollToExportTask(ExportTask* task);
    // Hands a finished file to its destination: the media library when the task says so, else a folder,
    // YouTube or a server by the destination's kind. The road taken ends the export.
    virtual void deliverExportedMovie(const ExportJob& job, ExportTask* task, const QDateTime& logDate);
    // Uploads the file to the signed-in YouTube account (resumable), then ends the export: on success the
    // file is removed; on failure it is moved to the desktop under a free name, or stays where it is when
    // that fails, and the error entry says where.
    virtual void uploadMovieToYouTube(const QString& path, const QUrl& mediaItemURI);
    // Adds the new episode for a delivered movie to its destination's loaded podcast feed and answers the
    // feed document to publish (empty: no feed loaded). localPath is the file, publishedName the name it
    // has at the destination.
    virtual QByteArray addPodcastItem(MediaItem* item, const QString& localPath, const QString& publishedName);
    // An error entry was written: the interface sounds the alert and opens the log.
    virtual void errorWasLogged();

    // Ends the running exports for a quit: ffmpeg is asked to end (and killed should it linger) and its
    // partial output removed, a subtitle drawing for it cancelled, and an export in the helper fails at
    // once (the helper itself is ended by applicationWillTerminate). The tasks are left as they are.
    virtual void stopRunningExports();

    // --- store steps of launch and quit ---
    // Whether a main store context exists (it is opened lazily on first use).
    virtual bool hasMainContext();
    // Deletes every media item, its tracks and every export task.
    virtual void removeTransientObjects();
    // Saves the main context when it has changes, and writes the store file when there is none yet;
    // false with the error when the save failed.
    virtual bool saveMainContext(Error* error);
    virtual int firstTimeLaunchValue();
    virtual void setFirstTimeLaunchValue(int v);

private:
    // The installed interface, or one with the headless behaviour when none is installed.
    UserInterface& ui() const;
    // Runs then at once when the launch has finished and its catalogue is written, else once they are
    // (the launch writes the catalogue in the background; new items and a link's rows need it). Waiting
    // work runs in the order it came, looked after every 20 ms. Main thread.
    void whenCatalogueReady(std::function<void()> then);
    void runWorkWaitingForCatalogue();
    // handleOpenLocation() once the catalogue is ready.
    void openAddress(const QString& address);
    // The object of the main context with that URI when it is a T and not deleted; null otherwise.
    store::ManagedObject* managedObjectForURI(const QUrl& uri) const;
    template <class T>
    T* objectForURI(const QUrl& uri) const
    {
        return store::liveAs<T>(managedObjectForURI(uri));
    }
    void presentPodcastProblem(const QString& text);
    // loadPodcastFeed(), for a change to the feed when forChange is set (its failure is said as the feed
    // not being updated). False when no load runs for the destination (no address, or a mistyped one).
    bool startFeedLoad(const QUrl& feedUrl, const QUrl& destinationURI, bool forChange);
    // The message of a failed transfer to a server, as uploads and the connection test show it: a
    // refused login says "Wrong username/password!" before the server's own words.
    static QString serverProblem(const Error& error);
    void removeScratchFolder();
    // The launch's part of the record of deliveries in flight: the local leftovers of a killed run removed,
    // and those on servers named in the log.
    void cleanUpAfterEarlierDeliveries();
    // A file that neither its destination nor its fallback folder took, moved where the next launch
    // leaves it (keptFolder(), else the scratch folder's own "Kept" folder); answers where it is now, or
    // the error (the file is then where it was).
    Result<QString> keepUndeliveredFile(const QString& path);
    void deliverToMediaLibrary(const ExportJob& job, ExportTask* task, MediaItem* item, const QDateTime& logDate);
    // Moves a file whose delivery failed into the fallback folder and writes the error entry: failure is
    // the entry when the move worked (%1 the file name); when it did not, the file is kept
    // (keepUndeliveredFile()) and the entry says where.
    void moveToFallbackAndLogError(const QString& path, const QString& failure, const QString& reason,
                                   const QUrl& mediaItemURI);
    void tellWhatIsMissing(const QString& path, const Destination* destination);
    void announceDelivery(const QString& text);
    void startNextUpload();
    // After the movie of the running upload arrived: its episode joins the feed, which is sent next.
    void sendRunningUploadFeed();
    // The running upload has ended well: the log entry, the notification, the local files removed.
    void finishRunningUpload();
    MediaItem* runningUploadItem();
    void endUpload();
    void startAutosave();
    // Gives the movie import the interface's parts (its panel, the import pane, the load-error sheet).
    void installImporterHooks();
    void helperLinkDied(const QString& reason);
    // The export the helper stalled in has failed; the helper, stopped or hung, is killed.
    void helperExportStalled(const QString& reason);
    // Kills a helper that does not answer (SIGKILL: a hung helper may not heed a request to end).
    void killExportHelperApp();
    // The end of a quit with nothing running: the edit in progress committed (when it cannot be and
    // anEditMayCancel, the quit is cancelled; otherwise the edit is dropped), the run's items and queue
    // cleared, and the store saved.
    TerminateReply clearAndSaveForQuit(bool anEditMayCancel);
    void helperLinkStateChanged();
    ExportTask* taskForURI(const QUrl& uri);
    void removeMediaItem(const QUrl& mediaItemURI, const QString& failure, bool failed);
    void endFfmpegExport(ExportJob job);
    void checkRunningFfmpeg();
    void finishFfmpegExport(ExportJob job, ExportTask* task);
    // The renderer the controller starts with.
    void renderSubtitleMovie(const SubtitleMovieRequest& request, std::function<void(const Error&)> done);
    // Starts drawing a subtitle movie on the render queue; null when the request has no movie (done then
    // runs with the error on the next turn of the event loop).
    std::shared_ptr<RenderSubtitlesOperation> startSubtitleRender(const SubtitleMovieRequest& request,
                                                                  std::function<void(const Error&)> done);

    AppPaths m_paths;
    // Shared with the deliveries that run on worker threads (the media library's copy).
    std::shared_ptr<DeliveryJournal> m_deliveryJournal;
    std::unique_ptr<StoreStack> m_store;
    std::unique_ptr<MovieImporter> m_movieImporter; // uses m_store: declared after it, gone before it
    std::unique_ptr<CatalogueSeeder> m_seeder;      // likewise
    std::unique_ptr<StoreAutosaver> m_autosaver;
    std::unique_ptr<MetadataLookup> m_metadataLookup; // media items' movie-database lookups
    UserInterface* m_ui = nullptr;
    std::function<void(const QString&, const QString&)> m_presentAlert;
    std::function<std::optional<QString>(const FolderRequest&)> m_chooseFolder;
    bool m_scratchOwner = false;
    std::unique_ptr<Task> m_helperTask;
    std::unique_ptr<HelperPidFile> m_helperPid;
    NotificationCenter::Token m_turboToken;
    QuitQuestion m_quitQuestion;
    std::function<void(bool)> m_replyToTerminate;
    std::function<bool()> m_commitEditing;
    QStringList m_filesToImport;
    bool m_finishedLaunching = false;
    bool m_perianInstalled = false;
    bool m_turboConnected = false;
    bool m_hdTurboConnected = false;
    bool m_awaitingQuitAnswer = false;
    int m_autosaveInterval = 2000;
    QTimer m_exportQueueTimer;
    // Files that arrived while the launch's catalogue was still being written in the background.
    QStringList m_filesWaitingForCatalogue;
    // Work that waits for the launch's catalogue (whenCatalogueReady), in the order it came, and the
    // timer that looks again every 20 ms while there is some.
    std::vector<std::function<void()>> m_waitingForCatalogue;
    QTimer m_catalogueWait;
    std::unique_ptr<ExportHelperClient> m_helperClient;
    std::unique_ptr<launcher::LauncherEntry> m_launcherEntry;
    int m_helperStartTimeout = kDefaultHelperStartTimeout;
    bool m_queueWaitsForHelper = false; // a task waits for the connection now being made
    double m_lastProgressReportTime = 0; // seconds on a steady clock
    std::atomic<int> m_helperExportsInFlight{0};

    // The one ffmpeg export: kept from its launch until the next one replaces it (the runner goes at its end).
    struct FfmpegRun {
        QUrl taskURI;
        QString log;
        std::unique_ptr<ProcessRunner> runner;
        ExportJob job;
        QString outputPath;
        QString burnInMoviePath;
        FfmpegProgressParser progress;
        QElapsedTimer sinceOutput; // since ffmpeg last said or wrote anything
        qint64 outputSize = -1;
        QElapsedTimer sinceStop;   // since it was asked to stop; invalid when it was not
        bool stalled = false;
        ExpectedExportLength expected;        // what the result must measure to count as whole
        std::optional<double> runawaySeconds; // the encoded time at which it is stopped as running away
        bool ranAway = false;
    };
    FfmpegRun m_ffmpeg;
    QTimer m_ffmpegWatchdog;
    int m_ffmpegStallTimeout = 10 * 60 * 1000;
    QString m_ffmpegExecutableOverride;
    SubtitleMovieRenderer m_subtitleMovieRenderer;
    // The drawing of the default renderer in progress (one ffmpeg export at a time), on a queue of its
    // own whose thread ends before the application does: text drawn on a thread leaves font caches there.
    std::shared_ptr<RenderSubtitlesOperation> m_subtitleRender;
    // The preview's own drawing: a new one cancels it, and it never takes the place of an export's.
    std::shared_ptr<RenderSubtitlesOperation> m_previewRender;
    bool m_renderingSubtitles = false;
    std::unique_ptr<OperationQueue> m_subtitleRenderQueue;
    // Shared with the finishing work itself, which may outlive the controller's wait at quit.
    std::shared_ptr<std::atomic<int>> m_ffmpegFinishesInFlight = std::make_shared<std::atomic<int>>(0);

    // The one running upload: a movie with its side files, then (for a podcast) the feed; or a feed alone.
    struct RunningUpload {
        std::unique_ptr<net::FileUploader> uploader;
        QUrl mediaItemURI;     // empty for a feed upload
        QUrl destinationURI;
        QString localPath;     // the movie (or feed) file in the scratch folder
        QStringList sideFiles; // removed after a successful delivery
        QString publishedName; // the movie's name on the server, once it is there
        bool sendingFeed = false;
        bool removeLocalFile = false; // a feed written for this upload alone
        quint64 serial = 0;           // tells this upload from a later one
        // The uploader's temporary names on the server, in the delivery journal until the uploader ends.
        QStringList journalledPaths;
    };
    // The running uploader's temporary names go into the delivery journal (those of the uploader before
    // it are struck), so that a killed run's leftovers on the server are named at the next launch.
    void journalRunningUploader();
    void strikeJournalledUpload();
    RunningUpload m_upload;
    QList<std::function<void()>> m_waitingUploads; // uploads asked for while one runs, in order
    quint64 m_uploadSerial = 0;
    ConnectionTestSheet m_connectionTestSheet;
    // YouTube: the account and the client (made on first use), and the uploads running.
    std::unique_ptr<net::OAuthSession> m_youTubeSession;
    std::unique_ptr<net::YouTubeService> m_youTubeService;
    std::list<std::unique_ptr<net::YouTubeUpload>> m_youTubeUploads;
    // Podcast feeds being loaded, by destination, with what waits for each.
    struct FeedLoad {
        std::unique_ptr<ChannelLoadOperation> operation;
        QList<std::function<void()>> waiting;
        bool forChange = false;    // read to be changed: a failure means the feed is not updated
        bool fromTemplate = false; // not there, and started from the template
    };
    std::map<QString, FeedLoad> m_feedLoads; // by the destination's URI
    // The feed addresses where the user chose to start a feed, until a feed is read there.
    QSet<QString> m_feedStartsAgreed;
    QList<QVariantMap> m_podcastRows;      // the sheet's rows as edited
    QList<QVariantMap> m_podcastShownRows; // the rows the sheet was opened with
    QuestionPresenter m_presentQuestion;
    ManagePodcastPresenter m_presentManagePodcast;
    std::function<void(MediaItem*)> m_presentPodcastSetup;
    std::function<void(const ConnectionTestSheet&)> m_presentConnectionTestSheet;
};

} // namespace tavlora
