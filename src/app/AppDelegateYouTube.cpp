// The controller's YouTube road: the account (an OAuth sign-in kept in the private config folder), the
// upload of a finished export with the media item's YouTube fields, its progress on the export task,
// its end in the log, and the category list the item view offers. Everything here runs on the main
// thread.
#include "app/AppDelegate.h"

#include "model/CatalogueSeeder.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/YouTubeCategory.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Desktop.h"
#include "platform/net/OAuthSession.h"
#include "platform/net/YouTubeService.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace tavlora {

namespace {

// The category of a video whose item names none the service lists: "Film & Animation".
const QString kYouTubeFallbackCategory = QStringLiteral("1");

// Built anew on every call from the user defaults. The client ID and secret are trimmed of
// surrounding whitespace, while the authorization and token addresses are taken as written.
net::OAuthConfig youTubeConfig()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    net::OAuthConfig config;
    config.clientId = defaults.stringForKey(AppDelegate::kYouTubeClientIDKey).trimmed();
    config.clientSecret = defaults.stringForKey(AppDelegate::kYouTubeClientSecretKey).trimmed();
    config.authorizationUrl = QUrl(defaults.stringForKey(AppDelegate::kYouTubeAuthorizationURLKey));
    config.tokenUrl = QUrl(defaults.stringForKey(AppDelegate::kYouTubeTokenURLKey));
    config.scopes = net::kYouTubeScopes;
    config.tokenFile = AppDelegate::youTubeTokenFile();
    config.doneText = Localizable::tr("Tavlora may now upload to your YouTube account. You can close this window.");
    return config;
}

// Uses the system locale's territory when its code has exactly two letters; a code of any other
// length gives "US", so the category request always names a region.
QString regionCode()
{
    const QString code = QLocale::territoryToCode(QLocale::system().territory());
    return code.size() == 2 ? code : QStringLiteral("US");
}

} // namespace

// Only builds the path inside the config folder; nothing here makes the folder or the file.
QString AppDelegate::youTubeTokenFile()
{
    return QDir(bundle::configDir()).filePath(QStringLiteral("youtube-token.json"));
}

// A failure to prepare the private folder is only logged: the session is still made or returned,
// and using the token file then fails later or elsewhere.
net::OAuthSession& AppDelegate::youTubeSession()
{
    // The token file's folder is the private config folder, closed to others like the password key's.
    if (const Result<QString> folder = bundle::privateConfigDir(); !folder.ok())
        qWarning("%s", qUtf8Printable(folder.error().message));
    // The session is made once and kept, so the browser and the signedIn connection are set up a
    // single time, however often this is called.
    if (!m_youTubeSession) {
        m_youTubeSession = std::make_unique<net::OAuthSession>(youTubeConfig());
        // Set once, here: the sign-in page opens in the desktop's browser unless another is put in its place
        // later (tests put a stand-in). Only a web address is handed on, whatever the setting holds.
        m_youTubeSession->setBrowser([](const QUrl& url) {
            // Returning false tells the session the page was not opened; any address that is
            // invalid or not http(s) is refused that way.
            if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
                return false;
            desktop::openURL(url);
            return true;
        });
        // After every sign-in the category list is fetched again through setupYouTubeCategories.
        connect(m_youTubeSession.get(), &net::OAuthSession::signedIn, this, &AppDelegate::setupYouTubeCategories);
    } else {
        m_youTubeSession->setConfig(youTubeConfig()); // the settings may have changed since
    }
    // Set on every call, after any new config, so the text names the current setting keys.
    m_youTubeSession->setConfigErrorText(
        Localizable::tr("No YouTube client is set up. Enter the client ID and secret of your Google API project in the "
                  "settings \"%1\" and \"%2\".")
            .arg(kYouTubeClientIDKey, kYouTubeClientSecretKey));
    return *m_youTubeSession;
}

// Goes through youTubeSession first so the OAuth settings are refreshed before any request. The
// service is made once with that session, which is never replaced afterwards, and only its API
// base is re-read from the defaults on each call.
net::YouTubeService& AppDelegate::youTubeService()
{
    net::OAuthSession& session = youTubeSession();
    const QUrl api(UserDefaults::standardUserDefaults().stringForKey(kYouTubeAPIURLKey));
    if (!m_youTubeService)
        m_youTubeService = std::make_unique<net::YouTubeService>(session, api);
    else
        m_youTubeService->setApiBase(api);
    return *m_youTubeService;
}

// The item may be null; every field then has a fallback so an upload can still be made. For
// example, with no item and the path "/out/show.final.mp4", the title, description and only
// keyword are all "show.final", the category is "1" and the video is public.
net::YouTubeVideoEntry AppDelegate::youTubeEntryForItem(MediaItem* item, const QString& path)
{
    net::YouTubeVideoEntry entry;
    const QString title = item ? item->mdName() : QString();
    // The service refuses a video without a title: the file's name stands in.
    entry.title = title.isEmpty() ? QFileInfo(path).completeBaseName() : title;
    const QString description = item ? item->stringValue(QStringLiteral("youTubeDesc")) : QString();
    entry.description = description.isEmpty() ? entry.title : description;
    entry.keywords = keywordsSeparatedByCommas(item ? item->stringValue(QStringLiteral("youTubeTags")) : QString());
    if (entry.keywords.isEmpty())
        entry.keywords << entry.title;
    entry.categoryTerm = kYouTubeFallbackCategory;
    const QString categoryName = item ? item->stringValue(QStringLiteral("youTubeCategoryName")) : QString();
    if (!categoryName.isEmpty()) {
        // When several stored categories share the label, the first one fetched decides; a match
        // with an empty term keeps the fallback.
        const QList<YouTubeCategory*> found = YouTubeCategory::fetchAllObjectsUsingPredicate(
            store::Predicate::withFormat("label == %@", {categoryName}));
        if (!found.isEmpty() && !found.first()->term().isEmpty())
            entry.categoryTerm = found.first()->term();
    }
    entry.isPrivate = item && item->boolValue(QStringLiteral("youTubeMoviePrivate"));
    // A path whose extension maps to no video/ type is sent as video/mp4.
    const QString type = mimeTypeStringFromExtension(path);
    entry.mimeType = type.startsWith(QLatin1String("video/")) ? type : QStringLiteral("video/mp4");
    return entry;
}

void AppDelegate::uploadMovieToYouTube(const QString& path, const QUrl& mediaItemURI)
{
    // The item may not resolve; the upload still goes ahead, built from the fallbacks of
    // youTubeEntryForItem.
    auto* item = objectForURI<MediaItem>(mediaItemURI);
    qInfo("uploadMovieToYouTube: %s", qUtf8Printable(QFileInfo(path).fileName()));
    std::unique_ptr<net::YouTubeUpload> upload = youTubeService().insertEntry(path, youTubeEntryForItem(item, path));
    // The path and item address travel on the upload itself so youTubeUploadFinished can recover
    // them from the upload alone.
    upload->userData = {{QStringLiteral("localFilePath"), path}, {QStringLiteral("mediaItemURI"), mediaItemURI}};
    net::YouTubeUpload* running = upload.get();
    // Captures the address, not the item: each report looks the item up again, so reports for an
    // item that no longer resolves are dropped.
    connect(running, &net::YouTubeUpload::progress, this, [this, mediaItemURI](qint64 delivered, qint64 total) {
        youTubeUploadProgress(delivered, total, mediaItemURI);
    });
    // Success and failure both end in youTubeUploadFinished; a null error there means success.
    connect(running, &net::YouTubeUpload::finished, this,
            [this, running](const QString& videoId) { youTubeUploadFinished(running, videoId, Error()); });
    connect(running, &net::YouTubeUpload::failed, this,
            [this, running](const Error& error) { youTubeUploadFinished(running, QString(), error); });
    // The task's start time is reset here because the progress reports work out speed and
    // remaining time from it.
    if (ExportTask* task = item ? item->exportTask() : nullptr) {
        task->setPercentDone(0);
        task->setTimeStarted(QDateTime::currentDateTimeUtc());
        task->markAsConnecting();
    }
    // The list owns the upload until youTubeUploadFinished takes it out; everything is connected
    // before start so no early signal is missed.
    m_youTubeUploads.push_back(std::move(upload));
    running->start();
}

void AppDelegate::youTubeUploadProgress(qint64 delivered, qint64 total, const QUrl& mediaItemURI)
{
    auto* item = objectForURI<MediaItem>(mediaItemURI);
    ExportTask* task = item ? item->exportTask() : nullptr;
    // A zero or unknown total is ignored, which also keeps the division below from dividing by
    // zero.
    if (!task || total <= 0)
        return;
    // For example, 5,242,880 of 20,971,520 bytes gives f = 0.25, shown as "Completed: 25%".
    const double f = double(quint64(delivered)) / double(quint64(total));
    if (!task->advanceTo(f))
        return; // the bar never goes back
    task->inIndeterminateMode = false;
    task->doAnimate = true;
    const double elapsed = task->secondsSinceStart();
    if (elapsed <= 0)
        return;
    const double remaining = *task->remainingSecondsAt(f);
    // Bytes per second divided by 1024: for example, 1,048,576 bytes after 8 seconds shows as "128
    // kbps".
    const QString speed = QStringLiteral("%1 kbps").arg(std::round(double(delivered) / elapsed / 1024.0), 0, 'f', 0);
    task->setStatusMessage(Localizable::tr("Completed: %1%, Speed: %2, Remaining: %3.")
                               .arg(int(f * 100))
                               .arg(speed, durationStringWithFractions(remaining)));
}

void AppDelegate::youTubeUploadFinished(net::YouTubeUpload* upload, const QString& videoId, const Error& error)
{
    // Read before the upload is removed from the list below.
    const QString path = upload->userData.value(QStringLiteral("localFilePath")).toString();
    const QUrl mediaItemURI = upload->userData.value(QStringLiteral("mediaItemURI")).toUrl();
    // The upload is reporting right now: it goes once its report has returned.
    for (auto it = m_youTubeUploads.begin(); it != m_youTubeUploads.end(); ++it)
        if (it->get() == upload) {
            // Taken out of the owning pointer and deleted later, so the object outlives the signal
            // emission that is calling this. An upload not found in the list is left alone.
            it->release()->deleteLater();
            m_youTubeUploads.erase(it);
            break;
        }
    const QString name = QFileInfo(path).fileName();
    if (!error.isNull()) {
        qWarning("The YouTube upload of %s failed: %s", qUtf8Printable(name), qUtf8Printable(error.message));
        // On failure the exported file is moved out of the scratch folder rather than deleted, so
        // it is not lost.
        const Result<QString> moved =
            files::moveIntoFolder(path, bundle::desktopDir(), m_deliveryJournal->deliveryMoveOptions());
        // The log entry points at the file's new place on the desktop.
        if (moved.ok()) {
            logErrorMessage(Localizable::tr("%1 could not be uploaded and has been moved to your desktop. Error: %2")
                                .arg(QFileInfo(moved.value()).fileName(), error.message),
                            QDateTime::currentDateTimeUtc(), moved.value(), mediaItemURI);
            return;
        }
        // The only copy goes where no launch clears it; the entry says where, so it can be rescued.
        qWarning("%s", qUtf8Printable(moved.error().message));
        const Result<QString> kept = keepUndeliveredFile(path);
        const QString where = kept.ok() ? kept.value() : path;
        logErrorMessage((kept.ok() ? Localizable::tr("%1 could not be uploaded, and could not be moved to your desktop "
                                                     "either; it is kept at %2. Error: %3")
                                   : Localizable::tr("%1 could not be uploaded, and could not be moved to your desktop "
                                                     "or kept elsewhere; it is still at %2, which is emptied when "
                                                     "Tavlora starts again: move it before then. Error: %3"))
                            .arg(name, where, error.message),
                        QDateTime::currentDateTimeUtc(), where, mediaItemURI);
        return;
    }
    auto* item = objectForURI<MediaItem>(mediaItemURI);
    const auto* destination = item ? item->destination() : nullptr;
    // The success entry links to the video's watch page, built from the id the service returned.
    const QString watchUrl = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(videoId);
    logMessage(Localizable::tr("%1 was successfully uploaded to %2.")
                   .arg(name, destination ? destination->name() : QStringLiteral("YouTube")),
               QDateTime::currentDateTimeUtc(), watchUrl, mediaItemURI);
    announceDelivery(Localizable::tr("%1 was exported successfully.").arg(name));
    // The local export is removed only here, after a successful upload.
    QFile::remove(path);
}

// Installs a fetcher that turns the service's category list into term-and-label rows for the
// seeder, then asks the seeder to set up the categories with it. A failed fetch hands its error on
// unchanged.
void AppDelegate::setupYouTubeCategories()
{
    catalogueSeeder().setYouTubeCategoryFetcher([this](auto answer) {
        // Each fetch asks for the system's current region; the controller is passed as the
        // request's context object.
        youTubeService().fetchCategories(
            regionCode(),
            [answer](Result<QList<net::YouTubeCategoryInfo>> list) {
                if (!list.ok()) {
                    answer(list.error());
                    return;
                }
                QList<CatalogueSeeder::YouTubeCategoryRow> rows;
                for (const net::YouTubeCategoryInfo& c : list.value())
                    rows.append({c.term, c.label});
                answer(rows);
            },
            this);
    });
    catalogueSeeder().setupYouTubeCategories();
}

} // namespace tavlora
