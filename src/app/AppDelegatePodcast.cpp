// The controller's side of podcast feeds: loading a destination's feed from the web, gathering its
// keywords for the media items, the manage-podcast sheet's rows and their save, the menus of podcast
// categories and languages, and the episode a delivered movie adds. Everything here runs on the main
// thread.
#include "app/AppDelegate.h"

#include "app/ChannelLoadOperation.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/PodcastFeed.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"
#include "platform/core/Localizable.h"
#include "platform/desktop/Desktop.h"
#include "platform/plist/Plist.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <pugixml.hpp>

namespace tavlora {

namespace {

const QString kManageLoadPrefix = QStringLiteral("manage:");

QVariant resource(const char* name)
{
    const QString path = bundle::pathForResource(QLatin1String(name), QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    Result<QVariant> root = plist::readFile(path);
    if (!root.ok()) {
        qWarning("%s", qUtf8Printable(root.error().message));
        return {};
    }
    return root.value();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Loading a feed

void AppDelegate::loadPodcastFeed(const QUrl& feedUrl, const QUrl& destinationURI)
{
    startFeedLoad(feedUrl, destinationURI, false);
}

bool AppDelegate::startFeedLoad(const QUrl& feedUrl, const QUrl& destinationURI, bool forChange)
{
    auto* destination = objectForURI<Destination>(destinationURI);
    if (!destination)
        return false;
    // A destination without a feed address has nothing to load; a mistyped one is said.
    if (feedUrl.isEmpty())
        return false;
    if (!feedUrl.isValid() || (!feedUrl.isLocalFile() && feedUrl.host().isEmpty())) {
        logErrorMessage(Localizable::tr("The podcast address of %1 is not a valid web address: %2")
                            .arg(destination->name(), destination->podcastUrl()),
                        QDateTime::currentDateTimeUtc(), QString(), QUrl());
        return false;
    }
    const QString key = destinationURI.toString();
    if (m_feedLoads.count(key))
        return true; // already on its way
    FeedLoad& load = m_feedLoads[key];
    load.forChange = forChange;
    // A folder destination keeps its feed in its folder: that copy is the one its episodes go into.
    const QString folder = destination->podcastFolder();
    const QUrl source = folder.isEmpty() ? feedUrl : QUrl::fromLocalFile(QDir(folder).filePath(podcast::kFeedFileName));
    load.operation = std::make_unique<ChannelLoadOperation>(source, destinationURI, remoteTrust().extraCertificatesFile);
    const QString sourceKey = source.toString();
    const auto ask = [this, key, sourceKey](const QUrl& url, std::function<void(bool)> answer) {
        const auto decided = [this, key, sourceKey, answer](bool create) {
            if (create)
                m_feedStartsAgreed.insert(sourceKey);
            if (auto it = m_feedLoads.find(key); it != m_feedLoads.end())
                it->second.fromTemplate = create;
            answer(create);
        };
        // The user said to start this feed, and it is still not there (its first episode is on its way).
        if (m_feedStartsAgreed.contains(sourceKey)) {
            decided(true);
            return;
        }
        const QString missing = Localizable::tr("The podcast file could not be found at the destination %1.")
                                    .arg(url.toDisplayString());
        if (!m_presentQuestion) {
            // Nobody to ask: the missing feed is reported, and no feed is started behind the user's back.
            logErrorMessage(missing, QDateTime::currentDateTimeUtc(), url.toDisplayString(), QUrl());
            decided(false);
            return;
        }
        m_presentQuestion({Localizable::tr("Podcast file not found"),
                           Localizable::tr("The podcast file could not be found at the destination %1. Do you want to "
                                     "create one or cancel and review your podcast settings for the selected "
                                     "destination.")
                               .arg(url.toDisplayString()),
                           {Localizable::tr("Create podcast.xml"), Localizable::tr("Cancel")}},
                          [decided](int button) { decided(button == 0); });
    };
    load.operation->start(ask, [this, key, sourceKey](ChannelLoadOperation::Outcome outcome) {
        auto node = m_feedLoads.extract(key); // the operation lives until this handler returns
        if (node.empty())
            return;
        const FeedLoad& load = node.mapped();
        if (outcome.feed) {
            if (!load.fromTemplate)
                m_feedStartsAgreed.remove(sourceKey); // it is there now: should it go, the user is asked again
            channelLoaded(outcome.feed, outcome.destinationURI);
        } else {
            // Nothing read: nothing held from an earlier read may be taken for the feed.
            if (auto* destination = objectForURI<Destination>(outcome.destinationURI))
                destination->setPodcastXML(nullptr);
            if (!outcome.error.isNull()) {
                const QUrl url = load.operation->targetURL();
                const QString message =
                    load.forChange ? Localizable::tr("The podcast feed %1 was not updated: it could not be read. Error: %2")
                                   : Localizable::tr("The podcast feed %1 could not be loaded. Error: %2");
                logErrorMessage(message.arg(url.toDisplayString(), outcome.error.message),
                                QDateTime::currentDateTimeUtc(), url.toDisplayString(), QUrl());
            }
        }
        for (const auto& then : load.waiting)
            then();
    });
    return true;
}

void AppDelegate::channelLoaded(const std::shared_ptr<pugi::xml_document>& feed, const QUrl& destinationURI)
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    auto* destination = objectForURI<Destination>(destinationURI);
    if (!destination || !feed)
        return;
    // The copy just read replaces any held: whatever changes the feed reads it again first, so a held
    // copy is never sent in place of the feed as it is.
    destination->setPodcastXML(feed);
    destination->setPodcastTags(podcast::collectKeywords(*feed, destination->podcastTags()));
    QVariantList tags;
    for (const QString& tag : destination->podcastTags())
        tags << tag;
    for (MediaItem* item : MediaItem::fetchAllObjectsInContext(context))
        if (item && !item->isDeleted() && item->destination() == destination)
            item->podcastKeywordsArray = tags;
}

void AppDelegate::whenPodcastFeedLoaded(Destination* destination, std::function<void()> then)
{
    if (!destination || destination->podcastUrl().isEmpty()) {
        if (destination)
            destination->setPodcastXML(nullptr); // no address, no feed
        then();
        return;
    }
    const QUrl uri = destination->uriRepresentation();
    if (auto running = m_feedLoads.find(uri.toString()); running != m_feedLoads.end()) {
        // That read may have left before the change now due was asked for: this one reads after it.
        running->second.waiting.append([this, uri, then = std::move(then)]() mutable {
            whenPodcastFeedLoaded(objectForURI<Destination>(uri), std::move(then));
        });
        return;
    }
    if (!startFeedLoad(QUrl(destination->channelUrlStringWithoutTimestamp()), uri, true)) {
        destination->setPodcastXML(nullptr); // not read: said where it failed
        then();
        return;
    }
    m_feedLoads[uri.toString()].waiting.append(std::move(then));
}

QByteArray AppDelegate::addPodcastItem(MediaItem* item, const QString& localPath, const QString& publishedName)
{
    auto* destination = item ? item->destination() : nullptr;
    if (!destination || !destination->podcastXML())
        return {}; // no feed: its load has said why (or the user chose not to start one)
    if (!item->generatePodcastItemXML(localPath, publishedName)) {
        logErrorMessage(Localizable::tr("%1 could not be added to the podcast feed of %2: the podcast address \"%3\" is not "
                                  "a valid web address.")
                            .arg(publishedName, destination->name(), destination->podcastUrl()),
                        QDateTime::currentDateTimeUtc(), QString(), QUrl());
        return {};
    }
    return podcast::feedBytes(*destination->podcastXML());
}

// ---------------------------------------------------------------------------------------------------
// The manage-podcast sheet

void AppDelegate::managePodcast(Destination* destination)
{
    if (!destination)
        return;
    const QString missing = Localizable::tr("The podcast file could not be found at the destination %1.")
                                .arg(QUrl(destination->channelUrlStringWithoutTimestamp()).toDisplayString());
    if (destination->podcastUrl().isEmpty()) {
        presentPodcastProblem(missing);
        return;
    }
    const QUrl destinationURI = destination->uriRepresentation();
    const QString key = kManageLoadPrefix + destinationURI.toString();
    if (m_feedLoads.count(key))
        return;
    FeedLoad& load = m_feedLoads[key];
    // A fresh copy of the feed every time (the timestamp gets past caches), never a new one.
    load.operation = std::make_unique<ChannelLoadOperation>(QUrl(destination->channelUrlString()), destinationURI,
                                                            remoteTrust().extraCertificatesFile);
    load.operation->start({}, [this, key, missing](ChannelLoadOperation::Outcome outcome) {
        auto node = m_feedLoads.extract(key);
        auto* destination = objectForURI<Destination>(outcome.destinationURI);
        if (!destination)
            return;
        if (!outcome.feed) {
            const bool notFound = outcome.error.domain == podcast::kPodcastErrorDomain &&
                                  outcome.error.code == podcast::FeedNotFound;
            presentPodcastProblem(notFound ? missing : missing + QLatin1Char(' ') + outcome.error.message);
            return;
        }
        // The sheet shows the feed as the server has it now (an episode whose feed is still being sent is
        // not in it yet); the save changes the feed as it is when its turn comes, so such an episode stays.
        destination->setPodcastXML(outcome.feed);
        m_podcastShownRows = podcast::itemRows(*outcome.feed);
        m_podcastRows = m_podcastShownRows;
        if (!m_presentManagePodcast)
            return;
        const QUrl uri = outcome.destinationURI;
        QPointer<AppDelegate> self(this);
        m_presentManagePodcast(destination, m_podcastRows, [self, uri](bool save, QList<QVariantMap> rows) {
            if (!self || !save)
                return;
            self->m_podcastRows = std::move(rows);
            if (auto* d = self->objectForURI<Destination>(uri))
                self->savePodcastChangesForDestination(d);
        });
    });
}

void AppDelegate::presentPodcastProblem(const QString& text)
{
    if (m_presentAlert)
        m_presentAlert(Localizable::tr("Podcast file not found"), text);
    else
        qWarning("%s", qUtf8Printable(text));
}

void AppDelegate::savePodcastChangesForDestination(Destination* destination)
{
    if (!destination)
        return;
    // Only the episodes the sheet showed can have been deleted in it; any delivered since stay.
    const FeedChange change = [shown = m_podcastShownRows, edited = m_podcastRows](pugi::xml_document& feed) {
        podcast::applyItemRows(feed, shown, edited);
    };
    if (!destination->isFileDestination()) {
        uploadPodcastFeed(destination->uriRepresentation(), change);
        return;
    }
    // A folder destination keeps its feed in its folder.
    const std::shared_ptr<pugi::xml_document> feed = destination->podcastXML();
    const QString folder = destination->podcastFolder();
    if (!feed || folder.isEmpty()) {
        logErrorMessage(Localizable::tr("The podcast feed of %1 could not be saved: %2")
                            .arg(destination->name(),
                                 feed ? Localizable::tr("the destination names no folder.")
                                      : Localizable::tr("its feed could not be read.")),
                        QDateTime::currentDateTimeUtc(), QString(), QUrl());
        return;
    }
    change(*feed);
    const QString path = QDir(folder).filePath(podcast::kFeedFileName);
    if (const Error e = writeFeedFile(path, podcast::feedBytes(*feed)); !e.isNull())
        logErrorMessage(Localizable::tr("The podcast feed of %1 could not be saved. Error: %2")
                            .arg(destination->name(), e.message),
                        QDateTime::currentDateTimeUtc(), folder, QUrl());
}

void AppDelegate::uploadPodcastFeed(const QUrl& destinationURI, FeedChange change)
{
    if (m_upload.uploader) {
        m_waitingUploads.append([this, destinationURI, change] { uploadPodcastFeed(destinationURI, change); });
        return;
    }
    auto* destination = objectForURI<Destination>(destinationURI);
    if (!destination)
        return;
    const Result<net::RemoteServer> server = destination->remoteServer();
    if (!server.ok()) {
        logErrorMessage(Localizable::tr("%1 could not be uploaded. Error: %2").arg(podcast::kFeedFileName, server.error().message),
                        QDateTime::currentDateTimeUtc(), QString(), QUrl());
        return;
    }
    // The turn is taken before the feed is read: no delivery can change the feed between the read and
    // the upload.
    m_upload = {};
    m_upload.serial = ++m_uploadSerial;
    m_upload.uploader = std::make_unique<net::FileUploader>(*server, remoteTrust());
    m_upload.destinationURI = destinationURI;
    m_upload.sendingFeed = true;
    const quint64 serial = m_upload.serial;
    whenPodcastFeedLoaded(destination, [this, serial, destinationURI, change] {
        if (m_upload.serial != serial)
            return;
        auto* destination = objectForURI<Destination>(destinationURI);
        const std::shared_ptr<pugi::xml_document> feed = destination ? destination->podcastXML() : nullptr;
        if (!feed) {
            endUpload(); // not read: the log says why
            return;
        }
        if (change)
            change(*feed);
        // In a folder of its own per destination, under the name it has on the server.
        const Result<QString> scratch = scratchFolder();
        const QString feedFolder = QStringLiteral("feed-") + destination->uuid();
        const Result<QString> folder =
            scratch.ok() ? bundle::ensurePrivateDir(QDir(scratch.value()).filePath(feedFolder)) : scratch;
        const QString path = folder.ok() ? QDir(folder.value()).filePath(podcast::kFeedFileName) : QString();
        const Error written = folder.ok() ? writeFeedFile(path, podcast::feedBytes(*feed)) : folder.error();
        if (!written.isNull()) {
            logErrorMessage(Localizable::tr("%1 could not be uploaded. Error: %2").arg(podcast::kFeedFileName, written.message),
                            QDateTime::currentDateTimeUtc(), QString(), QUrl());
            endUpload();
            return;
        }
        m_upload.localPath = path;
        m_upload.removeLocalFile = true; // written for this upload alone
        m_upload.uploader->addUpload(path, net::remotePathInFolder(destination->initialDirectory(), podcast::kFeedFileName),
                                     false);
        startNextUpload();
    });
}

void AppDelegate::viewEnclosure(const QVariantMap& row)
{
    // The address as the feed has it (the row's "enclosure" is decoded for reading); feeds come from the
    // web, so only web addresses are opened.
    const QUrl url =
        QUrl::fromEncoded(row.value(podcast::kRowEnclosureAddress).toString().toUtf8(), QUrl::TolerantMode);
    if (desktop::isWebAddress(url))
        desktop::openURL(url);
}

void AppDelegate::setupPodcast(store::ManagedObject* object)
{
    if (auto* item = dynamic_cast<MediaItem*>(object); item && m_presentPodcastSetup)
        m_presentPodcastSetup(item);
}

// ---------------------------------------------------------------------------------------------------
// Menus

QList<AppDelegate::PodcastMenuEntry> AppDelegate::podcastCategoriesMenu()
{
    QList<PodcastMenuEntry> menu;
    const auto text = [](const QVariant& v) { return v.toMap().value(QStringLiteral("text")).toString(); };
    for (const QVariant& category : resource("PodcastCategories").toList()) {
        PodcastMenuEntry entry{text(category), QString(), {}};
        for (const QVariant& sub : category.toMap().value(QStringLiteral("subcategories")).toList())
            entry.children.append({text(sub), entry.title, {}});
        menu.append(entry);
    }
    return menu;
}

QList<AppDelegate::PodcastMenuEntry> AppDelegate::podcastLanguagesMenu()
{
    QList<PodcastMenuEntry> menu;
    const QVariantMap all = resource("PodcastLanguageCodes").toMap().value(QStringLiteral("All")).toMap();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        menu.append({it.value().toString(), it.key(), {}});
    std::stable_sort(menu.begin(), menu.end(),
                     [](const PodcastMenuEntry& a, const PodcastMenuEntry& b) { return a.title < b.title; });
    return menu;
}

void AppDelegate::selectPodcastCategory(Destination* destination, const PodcastMenuEntry& entry)
{
    if (!destination)
        return;
    destination->setValueForKey(entry.toolTip.isEmpty() ? entry.title
                                                        : QStringLiteral("%1 -> %2").arg(entry.toolTip, entry.title),
                                QStringLiteral("podcastCategory"));
}

void AppDelegate::selectPodcastLanguage(Destination* destination, const PodcastMenuEntry& entry)
{
    if (destination)
        destination->setValueForKey(entry.toolTip, QStringLiteral("podcastLanguage"));
}

} // namespace tavlora
