// The controller's delivery of finished exports: into a folder, onto an FTP, SFTP or WebDAV server, into
// the media library, or (when a delivery fails) into the fallback folder; the podcast feed beside the
// files; the notification and sound that tell the user. Everything here runs on the main thread.
#include "app/AppDelegate.h"

#include "export/ExportPayloads.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/FileRevealer.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/PodcastFeed.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "platform/net/NetError.h"
#include "platform/notify/DesktopNotifications.h"
#include "toolkit/NumberStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <cmath>

namespace tavlora {

namespace {

// When this user default is on, the jpg that sits beside an export goes with the movie, both into
// a folder (saveMovie) and onto a server (uploadMovie); when it is off, that jpg is left behind.
const QString kCreateImageFileKey = QStringLiteral("createImageFile");
// Read in announceDelivery: the notification always shows, and the completion sound plays only
// while this default is on.
const QString kPlaySoundWhenDoneKey = QStringLiteral("playSoundWhenDone");

// Where the source picture of a movie goes: "movie.m4v" of "a.png" → "movie.orig.png".
QString originalPathFor(const QString& deliveredPath, const QString& source)
{
    // The suffix is kept as written, so a source "a.PNG" gives the extension "orig.PNG"; the part
    // before it comes from the delivered path, not from the source's name.
    return exportSidePath(deliveredPath, QStringLiteral("orig.") + QFileInfo(source).suffix());
}

// A missing destination becomes an error with code 41, so uploadMovie, uploadPodcastXML and
// sendRunningUploadFeed each take their usual failure path for it rather than testing for null
// themselves.
Result<net::RemoteServer> serverOf(const Destination* destination)
{
    if (!destination)
        return Error(kTavloraErrorDomain, 41, Localizable::tr("The media item has no destination."));
    return destination->remoteServer();
}

int mediaKindOf(const MediaItem* item)
{
    // A null item gives an empty map, which ends in the movie kind below.
    const QVariantMap tags = item ? item->metadataTags() : QVariantMap();
    // A tag that is present but not a number reads as 0 through toInt(), not as 9.
    return tags.contains(kTagMediaKind) ? tags.value(kTagMediaKind).toInt() : 9; // 9: a movie
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Shared steps

Error AppDelegate::writeFeedFile(const QString& path, const QByteArray& feed)
{
    // QSaveFile writes beside the target and replaces it only at commit, so a failed write leaves
    // the earlier feed in place.
    QSaveFile file(path);
    // A short write counts as a failure, and because of the short-circuit commit is never reached
    // then, so the partial file is discarded rather than put in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(feed) != feed.size() || !file.commit())
        return Error(files::kFileErrorDomain, files::WriteFailed,
                     QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
    // A default Error is null: callers test isNull() for success.
    return {};
}

bool AppDelegate::isPictureSource(const QString& path)
{
    // Built once. Matching is against the lowercased suffix, so "A.JPG" counts, but "jpeg" or
    // "tiff" do not, because only these eight suffixes are listed.
    static const QStringList extensions = {QStringLiteral("jpg"), QStringLiteral("tif"), QStringLiteral("png"),
                                           QStringLiteral("psd"), QStringLiteral("raw"), QStringLiteral("gif"),
                                           QStringLiteral("pdf"), QStringLiteral("bmp")};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

QString AppDelegate::fallbackFolder()
{
    // Only the path is built here; nothing in this method creates the folder.
    return QDir(bundle::moviesDir()).filePath(QStringLiteral("Tavlora"));
}

Result<QString> AppDelegate::keepUndeliveredFile(const QString& path)
{
    // The same move options as every other delivery move, so the journal can account for this move
    // as well.
    const files::MoveOptions options = m_deliveryJournal->deliveryMoveOptions();
    // The data folder lasts; the scratch folder's own "Kept" folder is on the same disk as the file, so
    // only a folder that cannot be made keeps the file out of it.
    const QString dataFolder = QFileInfo(keptFolder()).absolutePath();
    // The parent is made first and its result is ignored: a failure shows up through
    // ensurePrivateDir or the move that follows.
    QDir().mkpath(dataFolder);
    Result<QString> kept = bundle::ensurePrivateDir(keptFolder());
    // The move is tried only once the folder is there; kept then holds either the new path or the
    // first error.
    if (kept.ok())
        kept = files::moveIntoFolder(path, kept.value(), options);
    if (kept.ok())
        return kept;
    qWarning("%s could not be kept in %s: %s", qUtf8Printable(path), qUtf8Printable(keptFolder()),
             qUtf8Printable(kept.error().message));
    // Second place: the kept folder inside the scratch folder. When the scratch folder itself
    // cannot be had, its error is what is returned.
    const Result<QString> scratch = scratchFolder();
    Result<QString> inScratch =
        scratch.ok() ? bundle::ensurePrivateDir(QDir(scratch.value()).filePath(kKeptFolderName)) : scratch;
    if (inScratch.ok())
        inScratch = files::moveIntoFolder(path, inScratch.value(), options);
    // The caller gets the new path or the last error; the first error only reaches the warning
    // above.
    return inScratch;
}

// failure is a format string whose %1 gets the file's name; a non-empty reason is appended as "
// Error: …".
void AppDelegate::moveToFallbackAndLogError(const QString& path, const QString& failure, const QString& reason,
                                            const QUrl& mediaItemURI)
{
    // The first place tried is the fallback folder under the movies folder.
    const Result<QString> moved =
        files::moveIntoFolder(path, fallbackFolder(), m_deliveryJournal->deliveryMoveOptions());
    // where follows the file: its new location when moved, otherwise the path it still has.
    QString where = moved.ok() ? moved.value() : path;
    // Named as it is kept: the folder may have held the name already.
    const QString name = QFileInfo(where).fileName();
    // The name is taken from where the file now is, so a file renamed on moving (say "movie
    // 2.m4v") is named that way in the message.
    QString message = failure.arg(name);
    // When the fallback move failed, both the message and where are replaced, with the outcome of
    // keepUndeliveredFile deciding which of the two texts is used.
    if (!moved.ok()) {
        qWarning("%s", qUtf8Printable(moved.error().message));
        // The only copy goes where no launch clears it, and the entry says where, so it can be rescued.
        const Result<QString> kept = keepUndeliveredFile(path);
        where = kept.ok() ? kept.value() : path;
        message = kept.ok() ? Localizable::tr("%1 could not be delivered, and could not be moved to the Tavlora folder "
                                              "in your Movies folder either; it is kept at %2.")
                                  .arg(name, where)
                            : Localizable::tr("%1 could not be delivered, and could not be moved to the Tavlora folder "
                                              "in your Movies folder or kept elsewhere; it is still at %2, which is "
                                              "emptied when Tavlora starts again: move it before then.")
                                  .arg(name, where);
    }
    // With saveMovie's failure text, which has no final period, and the reason "disk full", the
    // message becomes "… in your Movies folder. Error: disk full"; a text that already ends with a
    // period gets no second one.
    if (!reason.isEmpty())
        message += (message.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + Localizable::tr(" Error: %1").arg(reason);
    // The queue names and shows the file where it now is.
    if (auto* item = objectForURI<MediaItem>(mediaItemURI))
        if (ExportTask* task = item->exportTask(); task && where != path)
            task->setOutfilePath(where);
    // The entry records the file's current location, so the log points at the only copy.
    logErrorMessage(message, QDateTime::currentDateTimeUtc(), where, mediaItemURI);
}

// Each missing piece raises its own alert, so both alerts can appear for one delivery.
void AppDelegate::tellWhatIsMissing(const QString& path, const Destination* destination)
{
    // Informative only: the delivery goes on, and its failure is reported where it happens.
    if (!m_presentAlert)
        return;
    // Only existence at this moment is checked; the file is not opened.
    if (!QFileInfo::exists(path))
        m_presentAlert(Localizable::tr("File missing"), Localizable::tr("The local file to upload doesn't exists."));
    if (!destination)
        m_presentAlert(Localizable::tr("Destination missing"), Localizable::tr("The media item doesn't have a destination?"));
}

void AppDelegate::announceDelivery(const QString& text)
{
    // Shown on every call; only the sound depends on the user default.
    notify::showNotification(Localizable::tr("Export Completed"), text);
    if (UserDefaults::standardUserDefaults().boolForKey(kPlaySoundWhenDoneKey))
        notify::playSound(notify::kSoundComplete);
}

void AppDelegate::clearAllLogEntries()
{
    // Removes every Log object in the store at once, through the entity name.
    m_store->removeAllObjectsForEntity(QLatin1String(Log::kEntityName));
}

void AppDelegate::deleteLogItem(store::ManagedObject* logEntry)
{
    // Anything that is not a live Log comes back null from liveAs, and nothing is deleted.
    if (auto* entry = store::liveAs<Log>(logEntry))
        entry->deleteEntry();
}

// The choice runs in this order: the task's addToItunes flag wins over any destination, then a
// file destination, then the "youtube" identifier; everything else goes to uploadMovie, including
// an item without a destination, whose serverOf error then sends the file to the fallback folder.
void AppDelegate::deliverExportedMovie(const ExportJob& job, ExportTask* task, const QDateTime& logDate)
{
    MediaItem* item = MediaItem::forTask(task);
    // The URI, not the pointer, is passed on, because later steps look the item up again after
    // time has passed and the object may be gone by then.
    const QUrl itemURI = item ? item->uriRepresentation() : QUrl();
    const auto* destination = item ? item->destination() : nullptr;
    if (task && task->addToItunes)
        deliverToMediaLibrary(job, task, item, logDate);
    else if (destination && destination->isFileDestination())
        saveMovie(job.outfilePath, itemURI);
    else if (destination && destination->identifier() == QLatin1String("youtube"))
        uploadMovieToYouTube(job.outfilePath, itemURI);
    else
        uploadMovie(job.outfilePath, itemURI);
}

// ---------------------------------------------------------------------------------------------------
// The media library

Result<QString> AppDelegate::addToItunes(const QString& path, int mediaKind, const files::MoveOptions& options)
{
    // Maps the tag's media kind to the library's own kind; on success the result is the file's
    // path inside the library.
    return MediaLibrary::addFile(path, MediaLibrary::kindForMediaKind(mediaKind), options);
}

void AppDelegate::revealFileInItunes(const QString& path, int)
{
    // The kind is ignored: revealing the path alone is enough.
    FileRevealer::revealFile(path); // the kind's folder is in the path
}

void AppDelegate::deliverToMediaLibrary(const ExportJob& job, ExportTask* task, MediaItem* item,
                                        const QDateTime& logDate)
{
    // Everything the worker and the answer need is copied into plain values and URIs here, so no
    // store object crosses to the worker thread.
    const QString outfile = job.outfilePath;
    const int kind = mediaKindOf(item);
    const QUrl itemURI = item ? item->uriRepresentation() : QUrl();
    const QUrl taskURI = task ? task->uriRepresentation() : QUrl();
    const auto* destination = item ? item->destination() : nullptr;
    const QString destinationName = destination ? destination->name() : QString();
    // A movie is copied when the library lies on another disk: that takes a while, so it is done off
    // the main thread, and the task stays running (the queue waits) until it is over.
    QPointer<AppDelegate> self(this);
    // The worker calls only addToItunes, with copied values and the journal's move options.
    dispatchAsync([self, journal = m_deliveryJournal, outfile, kind, itemURI, taskURI, destinationName, logDate] {
        Result<QString> added = addToItunes(outfile, kind, journal->deliveryMoveOptions());
        // The answer comes back on the main thread; self is null there if the controller has gone
        // meanwhile, and then nothing is reported.
        runOnMain([self, added, outfile, kind, itemURI, taskURI, destinationName, logDate] {
            if (!self)
                return;
            if (!added.ok()) {
                qWarning("%s", qUtf8Printable(added.error().message));
                // No reason is passed, so the library's error reaches only the warning above and
                // not the log entry.
                self->moveToFallbackAndLogError(
                    outfile,
                    Localizable::tr("%1 could not be added to the media library and has been moved to the Tavlora "
                              "folder in your Movies folder"),
                    QString(), itemURI);
                return;
            }
            const QString libraryPath = added.value();
            // The task is looked up again by URI; if it has gone, the library path is simply not
            // recorded.
            if (ExportTask* task = self->taskForURI(taskURI))
                task->iTunesFilePath = libraryPath;
            // Reveal, log and announce all use the path inside the library, not the scratch path
            // the movie had before.
            self->revealFileInItunes(libraryPath, kind);
            const QString name = QFileInfo(libraryPath).fileName();
            self->logMessage(Localizable::tr("%1 was successfully saved to %2.").arg(name, destinationName), logDate,
                             libraryPath, itemURI);
            self->announceDelivery(Localizable::tr("%1 was successfully saved to the media library.").arg(name));
        });
    });
}

// ---------------------------------------------------------------------------------------------------
// Into a folder

void AppDelegate::saveMovie(const QString& path, const QUrl& mediaItemURI)
{
    // The item and its destination may both be null here; tellWhatIsMissing says so, and the empty
    // folder then fails the move below.
    auto* item = objectForURI<MediaItem>(mediaItemURI);
    const auto* destination = item ? item->destination() : nullptr;
    const bool createImageFile = UserDefaults::standardUserDefaults().boolForKey(kCreateImageFileKey);
    const bool publishPodcast = destination && destination->publishPodcast();
    const QString jpeg = exportSidePath(path, QStringLiteral("jpg"));
    // The side files are looked for beside the exported movie in the scratch folder, with the same
    // name and another extension.
    const QString png = exportSidePath(path, QStringLiteral("png"));

    tellWhatIsMissing(path, destination);

    const QString infile = item ? item->infile() : QString();
    // For "sameassource" the movie goes into the folder of the item's own source file; otherwise
    // into the destination's folder, or nowhere when there is no destination.
    const QString folder = destination && destination->identifier() == QLatin1String("sameassource")
                               ? QFileInfo(infile).absolutePath()
                               : (destination ? destination->initialDirectory() : QString());
    // The side files that go with the movie, and the picture source copied beside it, take one free name
    // with it: none of them may replace a file of someone else's.
    QList<std::pair<QString, QString>> sideFiles; // the file in the scratch folder, its extension
    // The jpg goes only when the user default is on and the file exists; the png goes only for a
    // podcast destination and when it exists.
    if (createImageFile && QFileInfo::exists(jpeg))
        sideFiles.append({jpeg, QStringLiteral("jpg")});
    if (publishPodcast && QFileInfo::exists(png))
        sideFiles.append({png, QStringLiteral("png")});
    // Every extension is handed to moveToFreeGroupPath so that one base name is picked that is
    // free for all of them: with "jpg" and "orig.png", for example, the movie, its jpg and its
    // orig.png all share it.
    QStringList sideExtensions;
    for (const auto& side : sideFiles)
        sideExtensions << side.second;
    // Requires an item; the source counts as a picture by its suffix alone, through
    // isPictureSource.
    const bool copyPictureSource = item && isPictureSource(infile);
    if (copyPictureSource)
        sideExtensions << QStringLiteral("orig.") + QFileInfo(infile).suffix();
    const files::MoveOptions options = m_deliveryJournal->deliveryMoveOptions();
    // A new account has no videos folder yet: the default destination makes it, as the desktop's own
    // tools would. Any other folder that is missing stays an error: it may be a disk that is not there.
    const QString videos = QDir::cleanPath(bundle::moviesDir());
    // Compared after cleanPath, so a trailing slash on either side makes no difference; the folder
    // is made only when it is the videos folder and is not already a directory.
    if (!folder.isEmpty() && QDir::cleanPath(folder) == videos && !QFileInfo(videos).isDir()) {
        // Inside the home folder mkpath may make missing parents; elsewhere mkdir makes only the
        // last level, so a videos folder on an absent disk is not conjured up. A failure is only
        // warned about: the move below reports it.
        const bool inHome = videos.startsWith(QDir::homePath() + QLatin1Char('/'));
        if (!(inHome ? QDir().mkpath(videos) : QDir().mkdir(videos)))
            qWarning("The videos folder %s could not be made", qUtf8Printable(videos));
    }
    // An empty folder fails without touching the file system and, like any failed move, sends the
    // movie to the fallback folder.
    const Result<QString> moved =
        folder.isEmpty() ? Result<QString>(Error(files::kFileErrorDomain, files::MoveFailed,
                                                 QStringLiteral("the destination names no folder")))
                         : files::moveToFreeGroupPath(path, QDir(folder).filePath(QFileInfo(path).fileName()),
                                                      sideExtensions, options);
    // The move's own message becomes the reason appended to the log entry.
    if (!moved.ok()) {
        qWarning("%s", qUtf8Printable(moved.error().message));
        moveToFallbackAndLogError(path,
                                  Localizable::tr("%1 could not be added to the desired destination and has been moved "
                                            "to the Tavlora folder in your Movies folder"),
                                  moved.error().message, mediaItemURI);
        return;
    }

    // The name actually used, which may differ from the exported one when that name was taken.
    const QString target = moved.value();
    // A side file that cannot be placed (its name taken since it was chosen, a full disk) does not fail
    // the movie; the log says so.
    const auto sideFileFailed = [this, target](const QString& side, const Error& error) {
        logErrorMessage(Localizable::tr("%1 was saved, but %2 could not be saved beside it. Error: %3")
                            .arg(QFileInfo(target).fileName(), QFileInfo(side).fileName(), error.message),
                        QDateTime::currentDateTimeUtc(), target, QUrl());
    };
    // Each side file is moved to its place beside target; a failure is logged and the loop goes on
    // with the next one.
    for (const auto& [from, extension] : sideFiles)
        if (const Result<bool> r = files::moveFile(from, exportSidePath(target, extension), options); !r.ok())
            sideFileFailed(exportSidePath(target, extension), r.error());
    // The source picture is copied, not moved, so the user's original stays where it was.
    if (copyPictureSource)
        if (const Result<bool> r = files::copyFile(infile, originalPathFor(target, infile), options); !r.ok())
            sideFileFailed(originalPathFor(target, infile), r.error());
    // The episode joins the feed once the feed is loaded (a destination chosen at import has not loaded it yet).
    auto* podcastDestination = publishPodcast ? item->destination() : nullptr;
    // The callback looks the item up again by URI because it may run later, when the item may have
    // gone.
    whenPodcastFeedLoaded(podcastDestination, [this, target, mediaItemURI, publishPodcast] {
        auto* item = objectForURI<MediaItem>(mediaItemURI);
        const auto* destination = item ? item->destination() : nullptr;
        if (publishPodcast) {
            // An empty feed writes nothing and is not reported here.
            const QByteArray feed = addPodcastItem(item, target, QFileInfo(target).fileName());
            // The feed is written into the folder the movie landed in, under the fixed feed file
            // name.
            const QString feedPath = QDir(QFileInfo(target).absolutePath()).filePath(podcast::kFeedFileName);
            if (!feed.isEmpty())
                if (const Error e = writeFeedFile(feedPath, feed); !e.isNull())
                    logErrorMessage(Localizable::tr("%1 was saved, but the podcast feed could not be written. Error: %2")
                                        .arg(QFileInfo(target).fileName(), e.message),
                                    QDateTime::currentDateTimeUtc(), feedPath, QUrl());
        }
        // The task is given the delivered path, so the queue names and shows the file where it now
        // is.
        if (ExportTask* task = item ? item->exportTask() : nullptr)
            task->setOutfilePath(target);

        const QString name = QFileInfo(target).fileName();
        // Logged with the current time, not with the log date passed to deliverExportedMovie.
        logMessage(Localizable::tr("%1 was successfully saved to %2.").arg(name, destination ? destination->name() : QString()),
                   QDateTime::currentDateTimeUtc(), target, mediaItemURI);
        announceDelivery(Localizable::tr("%1 was exported successfully.").arg(name));
    });
}

// ---------------------------------------------------------------------------------------------------
// Onto a server

net::RemoteTrust AppDelegate::remoteTrust()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // All three trust files come from user defaults, and each call reads them afresh.
    net::RemoteTrust trust;
    trust.extraCertificatesFile = defaults.stringForKey(QStringLiteral("trustedCertificatesFile"));
    trust.knownHostsFile = defaults.stringForKey(QStringLiteral("sshKnownHostsFile"));
    trust.privateKeyFile = defaults.stringForKey(QStringLiteral("sshPrivateKeyFile"));
    return trust;
}

void AppDelegate::uploadMovie(const QString& path, const QUrl& mediaItemURI)
{
    // Waiting uploads run first in, first out: endUpload takes the first one, and this closure
    // simply calls uploadMovie again then.
    if (m_upload.uploader) {
        // One upload at a time (a feed may be on its way): this one goes when the running one has ended.
        m_waitingUploads.append([this, path, mediaItemURI] { uploadMovie(path, mediaItemURI); });
        return;
    }
    auto* item = objectForURI<MediaItem>(mediaItemURI);
    const auto* destination = item ? item->destination() : nullptr;
    const QString name = QFileInfo(path).fileName();
    qInfo("uploadMovie: %s", qUtf8Printable(name));
    tellWhatIsMissing(path, destination);

    // Without a usable server the movie goes to the fallback folder with the server's error as the
    // reason.
    const Result<net::RemoteServer> server = serverOf(destination);
    if (!server.ok()) {
        moveToFallbackAndLogError(path,
                                  Localizable::tr("%1 could not be uploaded and has been moved to the Tavlora folder in "
                                            "your Movies folder."),
                                  server.error().message, mediaItemURI);
        return;
    }
    // Only a warning, in the console and the log: the upload still goes ahead.
    if (server->sendsPasswordInClear()) {
        const QString warning = Localizable::tr("The password for %1 is sent unencrypted over plain HTTP; choose Secure "
                                          "WebDAV to protect it.")
                                    .arg(destination->name());
        qWarning("%s", qUtf8Printable(warning));
        logMessage(warning, QDateTime::currentDateTimeUtc(), QString(), QUrl());
    }

    const bool createImageFile = UserDefaults::standardUserDefaults().boolForKey(kCreateImageFileKey);
    // The movie keeps its local file name, inside the destination's folder on the server.
    const QString remotePath = net::remotePathInFolder(destination->initialDirectory(), name);
    const QString jpeg = exportSidePath(path, QStringLiteral("jpg"));
    const QString png = exportSidePath(path, QStringLiteral("png"));

    // The state is reset, and the new serial lets a callback that was started for an earlier
    // upload recognise that it is stale.
    m_upload = {};
    m_upload.serial = ++m_uploadSerial;
    m_upload.uploader = std::make_unique<net::FileUploader>(*server, remoteTrust());
    m_upload.mediaItemURI = mediaItemURI;
    m_upload.destinationURI = destination->uriRepresentation();
    m_upload.localPath = path;
    // The jpg, the png and a feed beside the local file are all removed after a successful movie
    // upload, whether or not they were sent.
    m_upload.sideFiles = {jpeg, png, QDir(QFileInfo(path).absolutePath()).filePath(podcast::kFeedFileName)};
    net::FileUploader& uploader = *m_upload.uploader;
    // The movie and its side files never replace anything on the server: they move to a free name together.
    uploader.addUpload(path, remotePath, true);
    if (createImageFile && QFileInfo::exists(jpeg))
        uploader.addUpload(jpeg, exportSidePath(remotePath, QStringLiteral("jpg")), true);
    if (destination->publishPodcast() && QFileInfo::exists(png))
        uploader.addUpload(png, exportSidePath(remotePath, QStringLiteral("png")), true);
    // The flag is cleared as soon as the original is queued, so it is sent with this upload only.
    if (item->uploadOriginal) {
        item->uploadOriginal = false;
        uploader.addUpload(item->infile(), originalPathFor(remotePath, item->infile()), true);
    }
    // The task shows that it is connecting until the uploader signals began.
    if (ExportTask* task = item->exportTask())
        task->markAsConnecting();
    startNextUpload();
}

void AppDelegate::uploadPodcastXML(const QString& path, const QUrl& destinationURI)
{
    if (m_upload.uploader) {
        // One upload at a time: the feed goes once the running one has ended, with its own credentials.
        m_waitingUploads.append([this, path, destinationURI] { uploadPodcastXML(path, destinationURI); });
        return;
    }
    const auto* destination = objectForURI<Destination>(destinationURI);
    const QString remotePath = net::remotePathInFolder(destination ? destination->initialDirectory() : QString(),
                                                       podcast::kFeedFileName);
    qInfo("upload: %s, to: %s", qUtf8Printable(path), qUtf8Printable(remotePath));
    tellWhatIsMissing(path, destination);
    const Result<net::RemoteServer> server = serverOf(destination);
    if (!server.ok()) {
        logErrorMessage(Localizable::tr("%1 could not be uploaded. Error: %2").arg(podcast::kFeedFileName, server.error().message),
                        QDateTime::currentDateTimeUtc(), path, QUrl());
        return;
    }
    m_upload = {};
    m_upload.serial = ++m_uploadSerial;
    m_upload.uploader = std::make_unique<net::FileUploader>(*server, remoteTrust());
    m_upload.destinationURI = destinationURI;
    m_upload.localPath = path;
    m_upload.sendingFeed = true;
    m_upload.uploader->addUpload(path, remotePath, false);
    startNextUpload();
}

void AppDelegate::startNextUpload()
{
    // Each uploader is a new object, so these connections are made once per uploader and do not
    // pile up.
    net::FileUploader* uploader = m_upload.uploader.get();
    connect(uploader, &net::FileUploader::began, this, &AppDelegate::uploadBegan);
    // The total is tested first to avoid dividing by zero; 512 of 2048 bytes gives 25.
    connect(uploader, &net::FileUploader::progress, this, [this](qint64 sent, qint64 total) {
        if (total > 0)
            uploadProgress(int(sent * 100 / total), total);
    });
    connect(uploader, &net::FileUploader::finished, this, &AppDelegate::uploadsFinished);
    connect(uploader, &net::FileUploader::failed, this, &AppDelegate::uploadFailed);
    // The temporary paths are journalled before start, so a run that is killed midway still leaves
    // a record of what to clear on the server.
    journalRunningUploader();
    uploader->start();
}

void AppDelegate::journalRunningUploader()
{
    // Earlier entries are struck first; this needs m_upload.uploader still set, because its
    // server() is what the entries are keyed by.
    strikeJournalledUpload();
    const auto* destination = objectForURI<Destination>(m_upload.destinationURI);
    const QString destinationName = destination ? destination->name() : QString();
    m_upload.journalledPaths = m_upload.uploader->temporaryPaths();
    for (const QString& path : std::as_const(m_upload.journalledPaths))
        m_deliveryJournal->recordRemotePartial(destinationName, m_upload.uploader->server(), path);
}

void AppDelegate::strikeJournalledUpload()
{
    // Without an uploader there is nothing to strike; clearing the list makes a second call do
    // nothing.
    if (!m_upload.uploader)
        return;
    // The uploader removes its own leftovers after a failure; only a killed run leaves them.
    for (const QString& path : std::as_const(m_upload.journalledPaths))
        m_deliveryJournal->endRemotePartial(m_upload.uploader->server(), path);
    m_upload.journalledPaths.clear();
}

MediaItem* AppDelegate::runningUploadItem()
{
    // Null for a feed-only upload, whose item URI is empty, or when the item has gone.
    return objectForURI<MediaItem>(m_upload.mediaItemURI);
}

void AppDelegate::uploadProgress(int percent, qint64 size)
{
    MediaItem* item = runningUploadItem();
    ExportTask* task = item ? item->exportTask() : nullptr;
    // The progress is also skipped when the item or its task has gone.
    if (!task || m_upload.sendingFeed)
        return; // a feed shows no progress
    // The fraction comes from the whole percent: 40 becomes 0.4.
    const double f = percent / 100.0;
    // advanceTo refuses to move backwards, and a refused step changes no status.
    if (!task->advanceTo(f))
        return; // the bar never goes back
    const double elapsed = task->secondsSinceStart();
    if (elapsed <= 0)
        return;
    const double remaining = *task->remainingSecondsAt(f);
    // Bytes sent so far over the seconds elapsed: 0.4 of a 100 MB file after 20 s gives 2 MB per
    // second.
    const double speed = f * double(size) / elapsed;
    task->setStatusMessage(Localizable::tr("Uploaded: %1%, Speed: %2, Remaining: %3.")
                               .arg(percent)
                               .arg(uploadSpeedString(speed), durationStringWithFractions(remaining)));
}

void AppDelegate::uploadBegan()
{
    MediaItem* item = runningUploadItem();
    // Only a movie upload that has a task is reset; the start time set here is what uploadProgress
    // measures the speed from.
    if (ExportTask* task = item && !m_upload.sendingFeed ? item->exportTask() : nullptr) {
        task->setPercentDone(0);
        task->setTimeStarted(QDateTime::currentDateTimeUtc());
        task->inIndeterminateMode = false;
        task->doAnimate = true;
    }
}

void AppDelegate::uploadsFinished(const QStringList& remotePaths)
{
    if (m_upload.mediaItemURI.isValid() && !m_upload.sendingFeed) {
        // The last segment of the first remote path is the name the server actually kept, for
        // example "/pub/movie 2.m4v" gives "movie 2.m4v"; with no paths the local name is used
        // instead.
        m_upload.publishedName = remotePaths.isEmpty() ? QFileInfo(m_upload.localPath).fileName()
                                                       : remotePaths.first().section(QLatin1Char('/'), -1);
        auto* destination = objectForURI<Destination>(m_upload.destinationURI);
        if (destination && destination->publishPodcast()) {
            // The movie is on the server: only now does the feed get its episode (once the feed is loaded),
            // and the feed is sent next, as part of this upload.
            const quint64 serial = m_upload.serial;
            whenPodcastFeedLoaded(destination, [this, serial] {
                if (m_upload.serial == serial)
                    sendRunningUploadFeed();
            });
            // Returning here without finishing keeps the upload running, so the queue waits until
            // the feed has been sent.
            return;
        }
    }
    finishRunningUpload();
}

void AppDelegate::sendRunningUploadFeed()
{
    auto* destination = objectForURI<Destination>(m_upload.destinationURI);
    // The episode is added under the name that was published, not the local one.
    const QByteArray feed = addPodcastItem(runningUploadItem(), m_upload.localPath, m_upload.publishedName);
    if (!destination || feed.isEmpty()) {
        finishRunningUpload(); // no feed to send: why was said where it failed
        return;
    }
    const QString feedPath = QDir(QFileInfo(m_upload.localPath).absolutePath()).filePath(podcast::kFeedFileName);
    // The feed is written locally first; the server is checked only when that write succeeded, so
    // the first problem is the one reported.
    Error problem = writeFeedFile(feedPath, feed);
    const Result<net::RemoteServer> server = serverOf(destination);
    if (problem.isNull() && !server.ok())
        problem = server.error();
    if (!problem.isNull()) {
        // The movie is delivered; only its feed is not: both are said.
        logErrorMessage(Localizable::tr("%1 was uploaded, but the podcast feed could not be. Error: %2")
                            .arg(m_upload.publishedName, problem.message),
                        QDateTime::currentDateTimeUtc(), feedPath, QUrl());
        finishRunningUpload();
        return;
    }
    auto feedUploader = std::make_unique<net::FileUploader>(*server, remoteTrust());
    feedUploader->addUpload(feedPath, net::remotePathInFolder(destination->initialDirectory(), podcast::kFeedFileName),
                            false);
    // The entries are struck while the old uploader is still set, because striking needs its
    // server.
    strikeJournalledUpload();
    // Deleted later, because this runs inside the old uploader's finished signal.
    m_upload.uploader.release()->deleteLater();
    m_upload.uploader = std::move(feedUploader);
    // The item's URI and published name stay as they were, so the feed's finished signal goes
    // straight to finishRunningUpload.
    m_upload.sendingFeed = true;
    startNextUpload();
}

void AppDelegate::finishRunningUpload()
{
    auto* destination = objectForURI<Destination>(m_upload.destinationURI);
    const QString destinationName = destination ? destination->name() : QString();
    const bool forItem = m_upload.mediaItemURI.isValid();
    // A movie upload is named by its published name; a feed-only upload by its local file name.
    const QString name = forItem ? m_upload.publishedName : QFileInfo(m_upload.localPath).fileName();
    const QString message = Localizable::tr("%1 was successfully uploaded to %2.").arg(name, destinationName);
    // Only a feed-only upload raises an alert; movie uploads announce themselves through the
    // notification instead.
    if (!forItem && m_presentAlert)
        m_presentAlert(Localizable::tr("File uploaded"), message);
    // For a movie on a podcast destination the entry points at the podcast address; otherwise it
    // holds just the name.
    const QString entryPath = destination && destination->publishPodcast() && forItem ? destination->podcastUrl() : name;
    if (MediaItem* item = forItem ? runningUploadItem() : nullptr)
        if (ExportTask* task = item->exportTask())
            task->uploadedName = name;
    logMessage(message, QDateTime::currentDateTimeUtc(), entryPath, m_upload.mediaItemURI);
    if (forItem) {
        announceDelivery(Localizable::tr("%1 was exported successfully.").arg(name));
        // The local copies are removed only after a movie upload succeeds; side files that were
        // never made simply fail to be removed.
        QFile::remove(m_upload.localPath);
        for (const QString& side : m_upload.sideFiles)
            QFile::remove(side);
    }
    endUpload();
}

QString AppDelegate::serverProblem(const Error& error)
{
    // A refused login gets a plain prefix in front of the server's own text; every other error
    // passes through unchanged.
    if (error.domain == net::kNetErrorDomain && error.code == net::NetLoginDenied)
        return Localizable::tr("Wrong username/password!") + QLatin1Char(' ') + error.message;
    return error.message;
}

void AppDelegate::uploadFailed(const Error& error)
{
    const QString reason = serverProblem(error);
    qWarning("The upload failed: %s", qUtf8Printable(error.message));
    // A feed-only upload is just logged; a feed that fails after its movie deletes the local
    // movie; a failed movie goes to the fallback folder.
    if (!m_upload.mediaItemURI.isValid()) {
        logErrorMessage(Localizable::tr("%1 could not be uploaded. Error: %2").arg(QFileInfo(m_upload.localPath).fileName(), reason),
                        QDateTime::currentDateTimeUtc(), m_upload.localPath, QUrl());
    } else if (m_upload.sendingFeed) {
        // The movie is on the server; only its feed is not: the movie is delivered, the feed failure said.
        logErrorMessage(Localizable::tr("%1 was uploaded, but the podcast feed could not be. Error: %2")
                            .arg(m_upload.publishedName, reason),
                        QDateTime::currentDateTimeUtc(), m_upload.publishedName, m_upload.mediaItemURI);
        // The movie is already on the server, so its local copy is no longer needed.
        QFile::remove(m_upload.localPath);
    } else {
        moveToFallbackAndLogError(m_upload.localPath,
                                  Localizable::tr("%1 could not be uploaded and has been moved to the Tavlora folder in "
                                            "your Movies folder."),
                                  reason, m_upload.mediaItemURI);
    }
    endUpload();
}

void AppDelegate::endUpload()
{
    // The local file is removed here only when this upload's state asks for it.
    if (m_upload.removeLocalFile)
        QFile::remove(m_upload.localPath);
    // Struck before the uploader is released, because striking needs its server.
    strikeJournalledUpload();
    if (m_upload.uploader)
        m_upload.uploader.release()->deleteLater(); // it may be reporting right now
    // Reset before the next waiting upload runs, so that its own check for a running uploader
    // finds none and it starts instead of queuing itself again.
    m_upload = {};
    if (!m_waitingUploads.isEmpty())
        m_waitingUploads.takeFirst()();
}

// ---------------------------------------------------------------------------------------------------
// The "Test connection" sheet

void AppDelegate::showTestConnectionSheet(const Destination* destination)
{
    if (!destination)
        return;
    // The busy sheet: icon, title, empty message, a Cancel button, and busy set to true.
    m_connectionTestSheet = {QStringLiteral("connect_32"), Localizable::tr("Testing Destination..."), QString(),
                             Localizable::tr("Cancel"), true};
    // Without a presenter the sheet is only kept in m_connectionTestSheet.
    if (m_presentConnectionTestSheet)
        m_presentConnectionTestSheet(m_connectionTestSheet);
}

void AppDelegate::testConnectionSuccess()
{
    // Replaces the busy sheet with the outcome; busy becomes false and the button reads OK.
    m_connectionTestSheet = {QStringLiteral("ok_32"), Localizable::tr("Destination Test Successful"),
                             Localizable::tr("The destination seems to work properly!"), Localizable::tr("OK"), false};
    if (m_presentConnectionTestSheet)
        m_presentConnectionTestSheet(m_connectionTestSheet);
}

void AppDelegate::testConnectionFailureWithMessage(const QString& message)
{
    // The message passed in becomes the sheet's text, under the failure title.
    m_connectionTestSheet = {QStringLiteral("warning_32"), Localizable::tr("Destination Test Failed"), message,
                             Localizable::tr("OK"), false};
    if (m_presentConnectionTestSheet)
        m_presentConnectionTestSheet(m_connectionTestSheet);
}

} // namespace tavlora
