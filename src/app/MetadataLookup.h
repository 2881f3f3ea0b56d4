#pragma once
// Connects media items to the movie database: a MetadataLookup fills the lookup members of
// MediaItem::Environment (fetchMetadata, fetchMetadataDetails, fetchImage, ratingFromString) while it
// lives, so that an item's lookups run through MetadataFetcher with the metadata hub's settings, its
// artwork is downloaded, and its rating names become rating strings of the hub's rating country. The
// other members of the environment are left as they are.
//
// Each item has one fetcher delegate, kept here under the item's URI: a new lookup for an item
// supersedes its running one (the fetcher drops the older one's answers), and the delegate finds the
// item again by its URI in the shared store's main context whenever an answer arrives, so an item
// deleted meanwhile receives only the end of its lookup (an undo may bring it back) and its delegate is
// let go. Main thread only.

#include "model/MediaItem.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavlora {

namespace metadata {
class MetadataHub;
}

class MetadataLookup {
public:
    // The hub is asked for at the first lookup, not before: making the shared hub reads the settings and
    // asks the movie database for its image configuration.
    using HubProvider = std::function<metadata::MetadataHub&()>;

    explicit MetadataLookup(HubProvider hubProvider);
    // Empties the members it filled in; answers still on their way go nowhere.
    ~MetadataLookup();
    MetadataLookup(const MetadataLookup&) = delete;
    MetadataLookup& operator=(const MetadataLookup&) = delete;

    // Items with a delegate now (for tests): those that were looked up and still exist.
    int itemCount() const { return int(m_delegates.size()); }

private:
    class ItemDelegate;

    metadata::MetadataHub& hub();
    std::shared_ptr<ItemDelegate> delegateFor(MediaItem* item);
    void forget(const QString& itemURI);
    void fetchImage(const QUrl& url, std::function<void(const QImage&)> done);

    HubProvider m_hubProvider;
    metadata::MetadataHub* m_hub = nullptr;
    QHash<QString, std::shared_ptr<ItemDelegate>> m_delegates; // by the item's URI
    QObject m_downloads; // the context of the artwork downloads: gone with us, they deliver nothing
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Makes media items look themselves up in the movie database through hub (which must outlive the
// lookup); the lookup lasts as long as the answer is kept.
std::unique_ptr<MetadataLookup> installMetadataLookup(metadata::MetadataHub& hub);
std::unique_ptr<MetadataLookup> installMetadataLookup(MetadataLookup::HubProvider hub);

} // namespace tavlora
