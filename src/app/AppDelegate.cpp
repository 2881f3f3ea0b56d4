#include "app/AppDelegate.h"

#include "app/ChannelLoadOperation.h"
#include "app/ExportHelperClient.h"
#include "app/HelperPidFile.h"
#include "app/MetadataLookup.h"
#include "app/MovieImporter.h"
#include "app/StoreAutosaver.h"
#include "app/UserInterface.h"
#include "model/CatalogueSeeder.h"
#include "model/ExportComponent.h"
#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/SubtitleImportForwarder.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "export/ExportJob.h"
#include "export/HelperProtocol.h"
#include "platform/encoder/ESTurbo264.h"
#include "platform/launcher/LauncherEntry.h"
#include "platform/net/OAuthSession.h"
#include "platform/net/YouTubeService.h"
#include "platform/process/Task.h"
#include "services/metadata/MetadataHub.h"
#include "services/render/RenderSubtitlesOperation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace tavlora {

namespace {

// What runs when no interface is installed, or after the controller is gone: the base class's
// behaviour of a program without windows.
UserInterface& headlessInterface()
{
    static UserInterface headless;
    return headless;
}

AppDelegate* g_shared = nullptr;
bool g_turboFrameworkPresent = false;

// Vendor identifiers of the HD model, for frameworks older than version 7.
constexpr int kHDVendorIDs[] = {34, 35};

// The lookup an import starts by itself ("addMetadataByDefault"). Without a key it could only fail, with
// a log entry and the error sound for every file a new user imports, so it is left out; a lookup the
// user asks for still says that the key is missing.
void fetchMetadataAtImport(MediaItem* item)
{
    const Result<QString> key = metadata::MetadataHub::sharedMetadataHub().apiKey();
    if (!key.ok() && key.error().domain == metadata::kMetadataErrorDomain
        && key.error().code == metadata::MetadataNoAPIKey) {
        qInfo("No metadata lookup for \"%s\": no API key for the movie database is set",
              qUtf8Printable(item->infile()));
        return;
    }
    item->fetchMetadata();
}
} // namespace

void AppDelegate::initialize()
{
    Error error;
    if (!UserDefaults::standardUserDefaults().registerDefaultsFromResource(QStringLiteral("Defaults"), &error))
        qWarning("Could not register the default settings: %s", qUtf8Printable(error.message));
    // The value transformers of the interface register here when the interface lands.
}

AppDelegate::AppDelegate(AppPaths paths, QObject* parent) : QObject(parent), m_paths(std::move(paths))
{
    g_shared = this;
    m_deliveryJournal = std::make_shared<DeliveryJournal>(
        QDir(m_paths.supportDir.isEmpty() ? bundle::applicationSupportDir() : m_paths.supportDir)
            .filePath(DeliveryJournal::kFileName));
    m_store = m_paths.supportDir.isEmpty() ? std::make_unique<StoreStack>()
                                           : std::make_unique<StoreStack>(m_paths.supportDir);
    StoreStack::setShared(m_store.get());
    g_turboFrameworkPresent = ESTurbo264::lookUp() != nullptr;
    if (g_turboFrameworkPresent) {
        (void)ESTurbo264::sharedTurbo264(); // the framework sets itself up on first use
        m_turboToken = NotificationCenter::defaultCenter().addObserver(
            kESTurbo264DeviceCountChangedNotification, nullptr,
            [this](const Notification& n) { turboDeviceCountChanged(n); });
    }
    operationQueue(); // made here, as the class-wide queue
    // Media items read their subtitle files and tracks on that queue.
    installSubtitleServices();
    // Media items look themselves up in the movie database; the shared hub is made at the first lookup.
    m_metadataLookup = installMetadataLookup(
        []() -> metadata::MetadataHub& { return metadata::MetadataHub::sharedMetadataHub(); });
    m_helperTask = std::make_unique<Task>();
    m_helperPid = std::make_unique<HelperPidFile>(helperPidFilePath(), m_paths.helperExecutable);
    m_helperClient = std::make_unique<ExportHelperClient>(
        m_paths.runtimeDir.isEmpty() ? QString() : helperSocketPath(m_paths.runtimeDir));
    m_helperClient->setProgressHandler([this](const ExportProgress& p) { return movieShouldContinueOperation(p); });
    connect(m_helperClient.get(), &ExportHelperClient::linkDied, this, &AppDelegate::helperLinkDied);
    connect(m_helperClient.get(), &ExportHelperClient::stateChanged, this, &AppDelegate::helperLinkStateChanged);
    connect(m_helperClient.get(), &ExportHelperClient::exportStalled, this, &AppDelegate::helperExportStalled);
    // The helper does its work on its main thread: processor time used there is a sign of life too.
    m_helperClient->setLifeProbe([this]() -> std::optional<quint64> {
        if (!m_helperTask || !m_helperTask->isRunning())
            return std::nullopt;
        return HelperPidFile::mainThreadCpuTime(m_helperTask->processIdentifier());
    });
    ExportTask::setBadgeUpdater([self = QPointer<AppDelegate>(this)] {
        runOnMain([self] {
            if (self)
                self->updateBadgeLabel();
        });
    });
    // Choosing a podcast destination loads its feed; an item's podcast button asks for its sheet.
    MediaItem::Environment environment = MediaItem::environment();
    environment.loadPodcastFeed = [this](const QUrl& feed, const QUrl& destinationURI) {
        loadPodcastFeed(feed, destinationURI);
    };
    environment.setupPodcast = [this](MediaItem* item) { setupPodcast(item); };
    MediaItem::setEnvironment(std::move(environment));
    m_subtitleRenderQueue = std::make_unique<OperationQueue>(1);
    m_subtitleMovieRenderer = [this](const SubtitleMovieRequest& request, std::function<void(const Error&)> done) {
        renderSubtitleMovie(request, std::move(done));
    };
}

AppDelegate::~AppDelegate()
{
    if (m_ui)
        setUserInterface(nullptr);
    ExportTask::setBadgeUpdater({});
    removeSubtitleServices();
    MediaItem::Environment environment = MediaItem::environment();
    environment.loadPodcastFeed = nullptr;
    environment.setupPodcast = nullptr;
    MediaItem::setEnvironment(std::move(environment));
    stopExportQueueTimer();
    // A subtitle drawing stops at its next cue and reports nothing; its thread ends here, while the
    // application (and with it the font database) is still there.
    for (const auto& render : {m_subtitleRender, m_previewRender})
        if (render)
            render->cancel();
    m_subtitleRenderQueue.reset();
    // An export still running in the helper fails at once; its operation finishes before we go.
    m_helperClient->disconnectFromHelper(QStringLiteral("the application is quitting"));
    // A running ffmpeg is ended without a report (its partial output stays in the scratch folder, which
    // the next launch empties); a post-processing in progress finishes before we go.
    m_ffmpegWatchdog.stop();
    if (m_ffmpeg.runner) {
        m_ffmpeg.runner->setController(nullptr);
        m_ffmpeg.runner.reset();
    }
    for (QDeadlineTimer deadline(10000);
         (m_helperExportsInFlight > 0 || *m_ffmpegFinishesInFlight > 0) && !deadline.hasExpired();) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    m_turboToken.reset();
    m_autosaver.reset();
    if (StoreStack::shared() == m_store.get())
        StoreStack::setShared(nullptr);
    if (g_shared == this)
        g_shared = nullptr;
}

store::ManagedObject* AppDelegate::managedObjectForURI(const QUrl& uri) const
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    return context && uri.isValid() ? context->objectWithURI(uri) : nullptr;
}

Result<QString> AppDelegate::scratchFolder() const
{
    return m_paths.scratchDir.isEmpty() ? bundle::scratchDir() : bundle::ensurePrivateDir(m_paths.scratchDir);
}

QString AppDelegate::keptFolder() const
{
    return QDir(m_paths.supportDir.isEmpty() ? bundle::applicationSupportDir() : m_paths.supportDir)
        .filePath(kKeptFolderName);
}

bool AppDelegate::openStoreAndSettings(Error* error)
{
    if (!UserDefaults::standardUserDefaults().checkFileIsReadable(error))
        return false;
    m_store->removeStaleSaveFiles();
    m_store->managedObjectContext();
    if (const Error problem = m_store->openError(); !problem.isNull())
        return setError(error, problem);
    return true;
}

MovieImporter& AppDelegate::movieImporter()
{
    if (!m_movieImporter) {
        MovieImporter::installMediaItemEnvironment(m_paths.scratchDir);
        m_movieImporter = std::make_unique<MovieImporter>(m_store.get());
        installImporterHooks();
    }
    return *m_movieImporter;
}

UserInterface& AppDelegate::ui() const
{
    return m_ui ? *m_ui : headlessInterface();
}

void AppDelegate::installImporterHooks()
{
    MovieImporter::Hooks hooks;
    hooks.fetchMetadata = fetchMetadataAtImport;
    // The importer calls some hooks later (a timer): each finds the controller and the interface of that
    // moment, so they are installed once.
    const QPointer<AppDelegate> self(this);
    const auto ui = [self]() -> UserInterface& { return self ? self->ui() : headlessInterface(); };
    // A file that cannot be imported is an error entry like any other: the sound, and the log opens.
    hooks.logError = [self](const QString& message, const QDateTime& time, const QString& path) {
        if (self)
            self->logErrorMessage(message, time, path, QUrl());
    };
    hooks.showImportPane = [ui] { ui().showImportPane(); };
    hooks.presentLoadError = [ui](const Error& e) { ui().presentLoadError(e); };
    hooks.scrollToBottom = [ui] { ui().scrollToNewestMediaItem(); };
    hooks.runOpenPanel = [ui](const QString& folder, std::function<void(int, const QStringList&)> done) {
        ui().runAddFilesPanel(folder, std::move(done));
    };
    m_movieImporter->setHooks(std::move(hooks));
}

CatalogueSeeder& AppDelegate::catalogueSeeder()
{
    if (!m_seeder)
        m_seeder = std::make_unique<CatalogueSeeder>(*m_store);
    return *m_seeder;
}

void AppDelegate::seedCatalogue()
{
    CatalogueSeeder& seeder = catalogueSeeder();
    seeder.setupDefaultDestinations();
    seeder.setupExportComponents();
    seeder.setupBuiltinPresets();
}

void AppDelegate::seedRemainingCatalogue()
{
    CatalogueSeeder& seeder = catalogueSeeder();
    seeder.setupEncodings();
    seeder.setupFonts();
    seeder.setupLanguages();
    seeder.setupWatchedFolder();
    seeder.setupSearchTemplates();
}

void AppDelegate::addFiles(const QStringList& paths)
{
    // A new item takes the default preset and destination and the catalogue's languages, which the
    // launch writes in the background: files that arrive before they are in wait for them, and files
    // that arrive meanwhile join the same import.
    const bool firstToWait = m_filesWaitingForCatalogue.isEmpty();
    m_filesWaitingForCatalogue += paths;
    if (firstToWait)
        whenCatalogueReady([this] { movieImporter().addFiles(std::exchange(m_filesWaitingForCatalogue, {})); });
}

void AppDelegate::whenCatalogueReady(std::function<void()> then)
{
    m_waitingForCatalogue.push_back(std::move(then));
    if (m_waitingForCatalogue.size() > 1)
        return; // the timer already runs for the earlier work
    connect(&m_catalogueWait, &QTimer::timeout, this, &AppDelegate::runWorkWaitingForCatalogue, Qt::UniqueConnection);
    runWorkWaitingForCatalogue();
}

void AppDelegate::runWorkWaitingForCatalogue()
{
    if (!m_finishedLaunching || (m_seeder && !m_seeder->isIdle())) {
        if (!m_catalogueWait.isActive())
            m_catalogueWait.start(20);
        return;
    }
    m_catalogueWait.stop();
    // Work may add work (a link's import, files): that joins the end and runs in this pass too.
    while (!m_waitingForCatalogue.empty()) {
        std::function<void()> next = std::move(m_waitingForCatalogue.front());
        m_waitingForCatalogue.erase(m_waitingForCatalogue.begin());
        next();
    }
}

AppDelegate* AppDelegate::appDelegate()
{
    return g_shared;
}

OperationQueue& AppDelegate::operationQueue()
{
    return OperationQueue::shared();
}

bool AppDelegate::turboFrameworkPresent()
{
    return g_turboFrameworkPresent;
}

QString AppDelegate::helperPidFilePath() const
{
    return QDir(m_paths.runtimeDir).filePath(kHelperExecutableName + QStringLiteral(".pid"));
}

// ---------------------------------------------------------------------------------------------------
// Start

void AppDelegate::awakeFromNib()
{
    if (!m_paths.helperExecutable.isEmpty() && QFileInfo(m_paths.helperExecutable).isExecutable()) {
        // A helper of a crashed earlier run: ended only when the recorded process is still ours.
        if (m_helperPid->endLeftoverHelper())
            qInfo("Ended a leftover export helper");
        Error error;
        if (!launchExportHelperApp(&error))
            qWarning("Could not start the export helper (the export queue tries again): %s",
                     qUtf8Printable(error.message));
    }
    checkForPerianComponent();
    setupInterface();
}

bool AppDelegate::launchExportHelperApp(Error* error)
{
    if (m_helperTask && m_helperTask->isRunning())
        return true;
    if (m_paths.helperExecutable.isEmpty())
        return setError(error, {kTavloraErrorDomain, 1, QStringLiteral("The export helper was not found.")});
    if (!m_helperTask || m_helperTask->isLaunched())
        m_helperTask = std::make_unique<Task>();
    m_helperTask->setLaunchPath(m_paths.helperExecutable);
    m_helperTask->setForwardOutput(true);
    // The helper listens in our runtime folder and ends with us.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHelperRuntimeDirVariable), m_paths.runtimeDir);
    environment.insert(QString::fromLatin1(kHelperScratchDirVariable), m_paths.scratchDir);
    environment.insert(QString::fromLatin1(kHelperParentPidVariable), QString::number(QCoreApplication::applicationPid()));
    m_helperTask->setEnvironment(environment);
    if (!m_helperTask->launch(error))
        return false;
    Error recordError;
    if (!m_helperPid->record(m_helperTask->processIdentifier(), &recordError))
        qWarning("Could not record the export helper's process id: %s", qUtf8Printable(recordError.message));
    return true;
}

void AppDelegate::quitHelperApps()
{
    m_helperClient->disconnectFromHelper(QStringLiteral("the export helper was stopped"));
    if (m_helperTask && m_helperTask->isRunning()) {
        m_helperTask->terminate();
        m_helperTask->waitUntilExit(5000);
    }
    if (m_helperTask && m_helperTask->isLaunched())
        m_helperPid->clear();
}

void AppDelegate::killExportHelperApp()
{
    m_helperClient->disconnectFromHelper(QStringLiteral("the export helper does not answer"));
    if (m_helperTask && m_helperTask->isRunning()) {
        qWarning("Killing the export helper (process %lld)", m_helperTask->processIdentifier());
        m_helperTask->kill();
        // A killed process is gone at once; the wait only reaps it, so the next export starts a new one.
        m_helperTask->waitUntilExit(5000);
    }
    if (m_helperTask && m_helperTask->isLaunched())
        m_helperPid->clear();
}

void AppDelegate::checkForPerianComponent()
{
    const QString component = QStringLiteral("/Library/QuickTime/Perian.component");
    setPerianInstalled(QFileInfo::exists(component) || QFileInfo::exists(QDir::homePath() + component));
}

void AppDelegate::removeScratchFolder()
{
    // Another running instance may be using it: only the lock's owner empties it.
    if (!m_scratchOwner || m_paths.scratchDir.isEmpty())
        return;
    const QFileInfo info(m_paths.scratchDir);
    if (info.isSymLink()) {
        QFile::remove(m_paths.scratchDir); // never follow a link out of the temporary folder
        return;
    }
    // A file the log says is kept in the scratch folder's "Kept" folder stays, and so does that folder
    // while it holds one; everything else goes (errors are of no consequence).
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QFileInfo kept(QDir(m_paths.scratchDir).filePath(kKeptFolderName));
    if (!kept.isDir() || kept.isSymLink() || QDir(kept.filePath()).isEmpty(everything)) {
        QDir(m_paths.scratchDir).removeRecursively();
        return;
    }
    qInfo("The scratch folder keeps %s: it holds files that could not be delivered", qUtf8Printable(kept.filePath()));
    const QFileInfoList entries = QDir(m_paths.scratchDir).entryInfoList(everything);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == kKeptFolderName)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void AppDelegate::cleanUpAfterEarlierDeliveries()
{
    const DeliveryJournal::Cleanup cleanup = m_deliveryJournal->cleanUpAfterEarlierRun();
    if (!cleanup.problem.isEmpty())
        qWarning("The record of deliveries in flight was not used: %s", qUtf8Printable(cleanup.problem));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString& path : cleanup.removed) {
        qInfo("Removed %s, the partial copy of a delivery that was cut short", qUtf8Printable(path));
        logMessage(Localizable::tr("A save cut short when Tavlora last ended left the partial copy %1; it has been "
                                   "removed.")
                       .arg(path),
                   now, QFileInfo(path).absolutePath(), QUrl());
    }
    for (const QString& failure : cleanup.notRemoved)
        logErrorMessage(Localizable::tr("A save cut short when Tavlora last ended left a partial copy that could not "
                                        "be removed: %1")
                            .arg(failure),
                        now, QString(), QUrl());
    for (const DeliveryJournal::RemoteLeftover& leftover : cleanup.remote) {
        const QString folder =
            leftover.folder.isEmpty() ? Localizable::tr("the folder the login starts in") : leftover.folder;
        logErrorMessage(Localizable::tr("An upload to %1 (%2) was cut short when Tavlora last ended and may have left "
                                        "the partial file %3 in %4 on that server; you may remove it there.")
                            .arg(leftover.destinationName, leftover.serverAddress, leftover.fileName, folder),
                        now, leftover.serverAddress, QUrl());
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    const int firstTimeLaunch = firstTimeLaunchValue();
    removeScratchFolder();
    // (Old temporary movies are found by an HFS file type, which Linux files do not carry: nothing to do.)
    removeTransientObjects();
    // What a delivery killed with the last run left, once that run is surely over (we own the lock).
    if (m_scratchOwner)
        cleanUpAfterEarlierDeliveries();
    if (!m_paths.supportDir.isEmpty())
        QDir().mkpath(m_paths.supportDir);
    seedCatalogue();
    activateFfmpegPresets();
    seedRemainingCatalogue();
    // The category list needs the account: it is fetched now when the user signed in before, else after
    // the first sign-in.
    if (youTubeSession().isSignedIn())
        setupYouTubeCategories();
    setupPodcastMenus();
    if (firstTimeLaunch == 1) {
        setFirstTimeLaunchValue(0);
        showWelcomeWindow();
    }
    startExportQueueTimer();
    // The link to the helper started above is made now, so the first export need not wait for it and a
    // helper that does not answer is noticed at once.
    if (m_helperTask && m_helperTask->isRunning())
        m_helperClient->connectWithin(m_helperStartTimeout);
    handleTurboDeviceCountChanged(std::nullopt);
    setApplicationHasFinishedLaunching(true);
    startAutosave();
    qInfo("Launch finished");
    if (!m_filesToImport.isEmpty()) {
        const QStringList files = std::exchange(m_filesToImport, {});
        addFiles(files);
    }
}

void AppDelegate::applicationOpenFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Every launch, hand-over and script call during start-up adds its files to those already waiting.
    if (!m_finishedLaunching)
        m_filesToImport += paths;
    else
        addFiles(paths);
}

// ---------------------------------------------------------------------------------------------------
// Hardware encoder

void AppDelegate::turboDeviceCountChanged(const Notification& n)
{
    // Handled on the next pass of this object's (the main) loop; the framework may post from any thread.
    const QVariantMap info = n.userInfo;
    QMetaObject::invokeMethod(this, [this, info] { handleTurboDeviceCountChanged(info); }, Qt::QueuedConnection);
}

bool AppDelegate::isHDDevice(int frameworkVersion, const std::optional<QVariantMap>& userInfo)
{
    if (!userInfo)
        return false;
    if (frameworkVersion >= kESTurbo264FirstVersionWithHDKey)
        return userInfo->value(kESTurbo264DeviceIsHD).toBool();
    const int vendor = userInfo->value(kESTurbo264DeviceVendorID).toInt();
    return std::find(std::begin(kHDVendorIDs), std::end(kHDVendorIDs), vendor) != std::end(kHDVendorIDs);
}

void AppDelegate::handleTurboDeviceCountChanged(const std::optional<QVariantMap>& userInfo)
{
    m_turboConnected = false;
    m_hdTurboConnected = false;
    ESTurbo264* turbo = g_turboFrameworkPresent ? ESTurbo264::lookUp() : nullptr;
    if (turbo && turbo->isAvailable()) {
        m_turboConnected = true;
        m_hdTurboConnected = isHDDevice(turbo->version(), userInfo);
    }
    emit turboStateChanged();
}

// ---------------------------------------------------------------------------------------------------
// Quit

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (runningTaskCount() > 0) {
        if (m_awaitingQuitAnswer)
            return TerminateReply::Later; // the question is already up
        if (!m_quitQuestion)
            return TerminateReply::Cancel; // nobody to ask: never drop a running export silently
        m_awaitingQuitAnswer = true;
        QPointer<AppDelegate> self(this);
        m_quitQuestion([self](QuitAnswer answer) {
            if (self)
                self->askQuitAlertDidEnd(answer);
        });
        return TerminateReply::Later;
    }
    return clearAndSaveForQuit(true);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminateWithoutAsking()
{
    // Whatever the question would have been answered, the session is ending: its late answer finds
    // nothing waiting.
    m_awaitingQuitAnswer = false;
    stopRunningExports();
    return clearAndSaveForQuit(false);
}

AppDelegate::TerminateReply AppDelegate::clearAndSaveForQuit(bool anEditMayCancel)
{
    if (!hasMainContext())
        return TerminateReply::Now;
    // Pending edits are committed before anything is deleted, so a quit cancelled here loses nothing.
    if (m_commitEditing && !m_commitEditing()) {
        if (anEditMayCancel)
            return TerminateReply::Cancel;
        qWarning("Quitting without the edit in progress: it could not be committed");
    }
    removeTransientObjects();
    Error error;
    if (!saveMainContext(&error))
        qWarning("Could not save changes while quitting? Error: %s", qUtf8Printable(error.localizedDescription()));
    return TerminateReply::Now;
}

void AppDelegate::stopRunningExports()
{
    m_ffmpegWatchdog.stop();
    if (m_ffmpeg.runner) {
        // The runner's end reports nothing more; what ffmpeg wrote so far is no result.
        m_ffmpeg.runner->setController(nullptr);
        m_ffmpeg.runner.reset();
        if (!m_ffmpeg.outputPath.isEmpty())
            QFile::remove(m_ffmpeg.outputPath);
        qInfo("The running ffmpeg export was stopped");
    }
    if (m_subtitleRender)
        m_subtitleRender->cancel();
    if (m_helperExportsInFlight > 0)
        qInfo("The running export in the helper was stopped");
    m_helperClient->disconnectFromHelper(QStringLiteral("the application is quitting"));
}

void AppDelegate::askQuitAlertDidEnd(QuitAnswer answer)
{
    if (!m_awaitingQuitAnswer)
        return;
    m_awaitingQuitAnswer = false;
    const bool quit = answer == QuitAnswer::Quit;
    if (quit) {
        // The queue is kept (the next launch clears it), but what the user made must reach the disk.
        Error error;
        if (hasMainContext() && !saveMainContext(&error))
            qWarning("Could not save changes while quitting? Error: %s",
                     qUtf8Printable(error.localizedDescription()));
    }
    if (m_replyToTerminate)
        m_replyToTerminate(quit);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_autosaver)
        m_autosaver->stop();
    quitHelperApps();
}

void AppDelegate::startAutosave()
{
    // What the user makes (presets, destinations) and the log survive a crash: saved soon after a change.
    if (!m_autosaver) {
        m_autosaver = std::make_unique<StoreAutosaver>(
            [this] {
                QList<StoreAutosaver::PendingChange> changes;
                store::ManagedObjectContext* c = m_store->managedObjectContext();
                if (!c || !c->hasChanges())
                    return changes;
                for (const auto& list : {c->insertedObjects(), c->updatedObjects(), c->deletedObjects()})
                    for (store::ManagedObject* o : list)
                        changes.append({o->entityName(), o->uriRepresentation().toString()});
                return changes;
            },
            [this](Error* error) { return m_store->save(error); });
    }
    m_autosaver->setInterval(m_autosaveInterval);
    m_autosaver->start();
}

// ---------------------------------------------------------------------------------------------------
// Store and settings steps

bool AppDelegate::hasMainContext()
{
    return m_store->managedObjectContext() != nullptr;
}

void AppDelegate::removeTransientObjects()
{
    // Nothing of an earlier run's media items or queue is kept.
    for (const char* entity : {"Track", "MediaItem", "ExportTask"})
        m_store->removeAllObjectsForEntity(QLatin1String(entity));
}

bool AppDelegate::saveMainContext(Error* error)
{
    store::ManagedObjectContext* c = m_store->managedObjectContext();
    if (!c)
        return setError(error, {kTavloraErrorDomain, 10, QStringLiteral("The store is not open.")});
    if (c->hasChanges())
        return c->save(error);
    // A store that was never written gets its file now, so the next run finds it (an empty commit
    // writes the current rows and metadata).
    if (!QFileInfo::exists(m_store->storePath()))
        return c->persistentStoreCoordinator()->commit({}, error);
    return true;
}

void AppDelegate::activateFfmpegPresets()
{
    const store::UndoRegistrationPause seeding(m_store->windowWillReturnUndoManager());
    const auto presets = m_store->fetchAll(
        QStringLiteral("Preset"),
        store::Predicate::withFormat(QStringLiteral("identifier ENDSWITH[cd] %@"), {QStringLiteral("_ffmpeg")}));
    if (!presets)
        return;
    for (store::ManagedObject* p : presets.value())
        p->setValueForKey(true, QStringLiteral("active"));
}

bool AppDelegate::checkForTurbo264Components()
{
    if (m_store->fetchExportComponentWithManufacturer(kESTurbo264ComponentManufacturer, kESTurbo264ComponentSubtype))
        return true;
    const QString message = QStringLiteral("Elgato Turbo.264 component not installed");
    const QString informative = QStringLiteral(
        "You have an Elgato Turbo.264 connected but the export component is missing. Please download and run the "
        "Turbo.264 application again to install the component.");
    if (m_presentAlert)
        m_presentAlert(message, informative);
    else
        qWarning("%s: %s", qUtf8Printable(message), qUtf8Printable(informative));
    return false;
}

QByteArray AppDelegate::bookmarkDataForFolder(const QString& folder, Error* error)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) {
        setError(error, {kTavloraErrorDomain, 20, QStringLiteral("The folder \"%1\" does not exist.").arg(folder)});
        return {};
    }
    if (!info.isWritable()) {
        setError(error, {kTavloraErrorDomain, 21, QStringLiteral("You may not save in the folder \"%1\".").arg(folder)});
        return {};
    }
    return info.canonicalFilePath().toUtf8();
}

bool AppDelegate::askForBookmarkDataForDestination(store::ManagedObject* d)
{
    const QString kInitialDirectory = QStringLiteral("initialDirectory");
    if (!d)
        return false;
    qInfo("Ask for a bookmark");
    if (!m_chooseFolder)
        return false;
    FolderRequest request;
    request.title = QStringLiteral("Confirm Destination %1").arg(d->stringValue(QStringLiteral("name")));
    request.message =
        QStringLiteral("Allow Tavlora to save in the '%1' folder?").arg(d->stringValue(kInitialDirectory));
    request.prompt = QStringLiteral("Allow");
    request.startDirectory = d->stringValue(kInitialDirectory);
    const std::optional<QString> chosen = m_chooseFolder(request);
    if (!chosen)
        return false;
    d->setValueForKey(*chosen, kInitialDirectory);
    Error error;
    const QByteArray bookmark = bookmarkDataForFolder(*chosen, &error);
    if (bookmark.isEmpty()) {
        qWarning("Error creating bookmark for URL (%s): %s", qUtf8Printable(*chosen), qUtf8Printable(error.message));
        if (m_presentAlert)
            m_presentAlert(error.message, QString());
        return false;
    }
    d->setValueForKey(bookmark, QStringLiteral("bookmarkData"));
    return true;
}

void AppDelegate::disableTurboPresets()
{
    const QString group = QStringLiteral("Turbo 264");
    const auto children = m_store->fetchAll(QStringLiteral("Preset"),
                                            store::Predicate::withFormat(QStringLiteral("parent.name == %@"), {group}));
    if (children)
        for (store::ManagedObject* p : children.value())
            p->setValueForKey(false, QStringLiteral("active"));
    if (store::ManagedObject* named = m_store->fetchPresetWithName(group))
        named->setValueForKey(false, QStringLiteral("active"));
}

int AppDelegate::firstTimeLaunchValue()
{
    return int(UserDefaults::standardUserDefaults().integerForKey(kFirstTimeLaunchKey));
}

void AppDelegate::setFirstTimeLaunchValue(int v)
{
    UserDefaults::standardUserDefaults().setInteger(v, kFirstTimeLaunchKey);
}

} // namespace tavlora
