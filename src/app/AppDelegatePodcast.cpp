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
#include "platform/desktop/Desktop.h"
#include "platform/plist/Plist.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <pugixml.hpp>

namespace tavlora {

namespace {

QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }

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
    // A destination without a feed address has nothing to load.
    if (feedUrl.isEmpty() || !feedUrl.isValid() || !destinationURI.isValid())
        return;
    const QString key = destinationURI.toString();
    if (m_feedLoads.count(key))
        return; // already on its way
    FeedLoad& load = m_feedLoads[key];
    load.operation = std::make_unique<ChannelLoadOperation>(feedUrl, destinationURI);
    const auto ask = [this](const QUrl& url, std::function<void(bool)> answer) {
        const QString missing = localized("The podcast file could not be found at the destination %1.")
                                    .arg(url.toDisplayString());
        if (!m_presentQuestion) {
            // Nobody to ask: the missing feed is reported, and no feed is started behind the user's back.
            logErrorMessage(missing, QDateTime::currentDateTimeUtc(), url.toDisplayString(), QUrl());
            answer(false);
            return;
        }
        m_presentQuestion({localized("Podcast file not found"),
                           localized("The podcast file could not be found at the destination %1. Do you want to "
                                     "create one or cancel and review your podcast settings for the selected "
                                     "destination.")
                               .arg(url.toDisplayString()),
                           {localized("Create podcast.xml"), localized("Cancel")}},
                          [answer](int button) { answer(button == 0); });
    };
    load.operation->start(ask, [this, key](ChannelLoadOperation::Outcome outcome) {
        auto node = m_feedLoads.extract(key); // the operation lives until this handler returns
        if (outcome.feed) {
            channelLoaded(outcome.feed, outcome.destinationURI);
        } else if (!outcome.error.isNull()) {
            const QUrl url = node.empty() ? QUrl() : node.mapped().operation->targetURL();
            logErrorMessage(localized("The podcast feed %1 could not be loaded. Error: %2")
                                .arg(url.toDisplayString(), outcome.error.message),
                            QDateTime::currentDateTimeUtc(), url.toDisplayString(), QUrl());
        }
        if (!node.empty())
            for (const auto& then : node.mapped().waiting)
                then();
    });
}

void AppDelegate::channelLoaded(const std::shared_ptr<pugi::xml_document>& feed, const QUrl& destinationURI)
{
    store::ManagedObjectContext* context = m_store->managedObjectContext();
    auto* destination = context ? dynamic_cast<Destination*>(context->objectWithURI(destinationURI)) : nullptr;
    if (!destination || destination->isDeleted() || !feed)
        return;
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
    if (!destination || destination->podcastXML() || destination->podcastUrl().isEmpty()) {
        then();
        return;
    }
    const QString key = destination->uriRepresentation().toString();
    loadPodcastFeed(QUrl(destination->channelUrlStringWithoutTimestamp()), destination->uriRepresentation());
    auto it = m_feedLoads.find(key);
    if (it == m_feedLoads.end()) {
        then();
        return;
    }
    it->second.waiting.append(std::move(then));
}

QByteArray AppDelegate::addPodcastItem(MediaItem* item, const QString& localPath, const QString& publishedName)
{
    auto* destination = item ? dynamic_cast<Destination*>(item->destination()) : nullptr;
    if (!destination || !destination->podcastXML())
        return {};
    if (!item->generatePodcastItemXML(localPath, publishedName))
        return {};
    return podcast::feedBytes(*destination->podcastXML());
}

// ---------------------------------------------------------------------------------------------------
// The manage-podcast sheet

void AppDelegate::managePodcast(Destination* destination)
{
    if (!destination)
        return;
    const QString missing = localized("The podcast file could not be found at the destination %1.")
                                .arg(destination->channelUrlStringWithoutTimestamp());
    const auto notFound = [this](const QString& text) {
        if (m_presentAlert)
            m_presentAlert(localized("Podcast file not found"), text);
        else
            qWarning("%s", qUtf8Printable(text));
    };
    if (destination->podcastUrl().isEmpty()) {
        notFound(missing);
        return;
    }
    const QUrl destinationURI = destination->uriRepresentation();
    const QString key = kManageLoadPrefix + destinationURI.toString();
    if (m_feedLoads.count(key))
        return;
    FeedLoad& load = m_feedLoads[key];
    // A fresh copy of the feed every time (the timestamp gets past caches), never a new one.
    load.operation = std::make_unique<ChannelLoadOperation>(QUrl(destination->channelUrlString()), destinationURI);
    load.operation->start({}, [this, key, missing, notFound](ChannelLoadOperation::Outcome outcome) {
        auto node = m_feedLoads.extract(key);
        store::ManagedObjectContext* context = m_store->managedObjectContext();
        auto* destination = context ? dynamic_cast<Destination*>(context->objectWithURI(outcome.destinationURI)) : nullptr;
        if (!destination || destination->isDeleted())
            return;
        if (!outcome.feed) {
            notFound(outcome.error.code == 0 ? missing : missing + QLatin1Char(' ') + outcome.error.message);
            return;
        }
        destination->setPodcastXML(outcome.feed);
        m_podcastRows = podcast::itemRows(*outcome.feed);
        if (!m_presentManagePodcast)
            return;
        const QUrl uri = outcome.destinationURI;
        m_presentManagePodcast(destination, m_podcastRows, [this, uri](bool save, QList<QVariantMap> rows) {
            if (!save)
                return;
            m_podcastRows = std::move(rows);
            store::ManagedObjectContext* context = m_store->managedObjectContext();
            if (auto* d = context ? dynamic_cast<Destination*>(context->objectWithURI(uri)) : nullptr)
                savePodcastChangesForDestination(d);
        });
    });
}

void AppDelegate::savePodcastChangesForDestination(Destination* destination)
{
    const std::shared_ptr<pugi::xml_document> feed = destination ? destination->podcastXML() : nullptr;
    if (!feed)
        return;
    podcast::applyItemRows(*feed, m_podcastRows);
    const QByteArray bytes = podcast::feedBytes(*feed);
    if (bytes.isEmpty())
        return;
    // A folder destination keeps its feed in its folder; a server gets it uploaded. The local copy has a
    // name of its own per destination, so feeds of two destinations waiting to be sent never mix.
    QString path;
    if (destination->isFileDestination()) {
        path = QDir(destination->initialDirectory()).filePath(podcast::kFeedFileName);
    } else {
        const Result<QString> scratch = bundle::scratchDir();
        if (!scratch.ok()) {
            logErrorMessage(localized("%1 could not be uploaded. Error: %2").arg(podcast::kFeedFileName, scratch.error().message),
                            QDateTime::currentDateTimeUtc(), QString(), QUrl());
            return;
        }
        path = QDir(scratch.value()).filePath(QStringLiteral("podcast-%1.xml").arg(destination->uuid()));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        logErrorMessage(localized("The podcast feed could not be written to %1: %2").arg(path, file.errorString()),
                        QDateTime::currentDateTimeUtc(), path, QUrl());
        return;
    }
    if (!destination->isFileDestination())
        uploadPodcastXML(path, destination->uriRepresentation());
}

void AppDelegate::viewEnclosure(const QVariantMap& row)
{
    const QString enclosure = row.value(QStringLiteral("enclosure")).toString();
    if (!enclosure.isEmpty())
        desktop::openURL(QUrl(enclosure, QUrl::TolerantMode));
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
