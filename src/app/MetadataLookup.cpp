#include "app/MetadataLookup.h"

#include "model/StoreStack.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/store/ManagedObjectContext.h"
#include "services/metadata/MetadataFetcher.h"
#include "services/metadata/MetadataHub.h"

#include <QtDebug>

namespace tavlora {

namespace {

// A poster is a few hundred kilobytes; this bounds a wrong answer, not a real picture.
constexpr qint64 kMaxArtworkBytes = 20 << 20;

} // namespace

// Forwards one item's lookup answers to the item, found again by its URI at each answer.
class MetadataLookup::ItemDelegate final : public metadata::MetadataFetcherDelegate {
public:
    ItemDelegate(MetadataLookup* owner, MediaItem* item)
        : m_owner(owner), m_alive(owner->m_alive), m_uri(item->uriRepresentation()), m_item(item),
          m_context(item->managedObjectContext())
    {
    }

    void handleMetadataSearchStarted() override
    {
        if (MediaItem* item = target())
            item->handleMetadataSearchStarted();
    }
    void handleMetadataReturned(const QList<QVariantMap>& entries) override
    {
        if (MediaItem* item = target())
            item->handleMetadataReturned(entries);
    }
    // A deleted item still hears that its lookup is over: an undo brings it back, and it must not come
    // back waiting for a lookup that is no longer running. It takes nothing else from the failure.
    void handleMetadataSearchEnded() override
    {
        if (MediaItem* item = target(true))
            item->handleMetadataSearchEnded();
    }
    void handleMetadataSearchFailed(const Error& error) override
    {
        if (MediaItem* item = target(true))
            item->handleMetadataSearchFailed(error);
    }


private:
    // The item, or null when it is gone; then this delegate is let go, which ends the item's lookup.
    // With evenDeleted, an item that is deleted but still in the shared context is the target too.
    MediaItem* target(bool evenDeleted = false)
    {
        if (MediaItem* item = MediaItem::forURI(m_uri, m_context))
            return item;
        if (!m_alive.expired())
            m_owner->forget(m_uri.toString()); // the caller holds this delegate until it returns
        return evenDeleted ? deletedItem() : nullptr;
    }

    // A context keeps its objects, deleted ones too, as long as it lives; the item is followed only while
    // the context it was looked up in is still the shared one.
    MediaItem* deletedItem() const
    {
        StoreStack* stack = StoreStack::shared();
        return stack && m_context && stack->managedObjectContext() == m_context ? m_item : nullptr;
    }

    MetadataLookup* m_owner;
    std::weak_ptr<bool> m_alive;
    QUrl m_uri;
    MediaItem* m_item;
    const store::ManagedObjectContext* m_context;
};

MetadataLookup::MetadataLookup(HubProvider hubProvider) : m_hubProvider(std::move(hubProvider))
{
    MediaItem::Environment env = MediaItem::environment();
    env.fetchMetadata = [this](MediaItem* item, const QString& query) {
        metadata::MetadataFetcher(delegateFor(item), &this->hub()).fetchMetadataForFilename(query);
    };
    env.fetchMetadataDetails = [this](MediaItem* item, const QString& movieID, const QVariantMap& info) {
        metadata::MetadataFetcher(delegateFor(item), &this->hub()).fetchDetailsForMovieID(movieID, info);
    };
    env.fetchImage = [this](MediaItem*, const QUrl& url, std::function<void(const QImage&)> done) {
        fetchImage(url, std::move(done));
    };
    env.ratingFromString = [this](const QString& name, bool tv) {
        return tv ? this->hub().tvRatingFromString(name) : this->hub().movieRatingFromString(name);
    };
    MediaItem::setEnvironment(std::move(env));
}

MetadataLookup::~MetadataLookup()
{
    MediaItem::Environment env = MediaItem::environment();
    env.fetchMetadata = nullptr;
    env.fetchMetadataDetails = nullptr;
    env.fetchImage = nullptr;
    env.ratingFromString = nullptr;
    MediaItem::setEnvironment(std::move(env));
    m_alive.reset();
}

metadata::MetadataHub& MetadataLookup::hub()
{
    if (!m_hub)
        m_hub = &m_hubProvider();
    return *m_hub;
}

std::shared_ptr<MetadataLookup::ItemDelegate> MetadataLookup::delegateFor(MediaItem* item)
{
    // A delegate goes when its own lookup finds its item gone (ItemDelegate::target), never here: the
    // fetcher holds it weakly, and a deleted item whose lookup still runs must hear that it ended.
    const QUrl uri = item->uriRepresentation();
    std::shared_ptr<ItemDelegate>& delegate = m_delegates[uri.toString()];
    if (!delegate)
        delegate = std::make_shared<ItemDelegate>(this, item);
    return delegate;
}

void MetadataLookup::forget(const QString& itemURI) { m_delegates.remove(itemURI); }

void MetadataLookup::fetchImage(const QUrl& url, std::function<void(const QImage&)> done)
{
    net::HttpOptions options;
    options.maxBodyBytes = kMaxArtworkBytes;
    options.context = &m_downloads;
    net::HttpClient::getImage(url, options, [url, done = std::move(done)](Result<QImage> image) {
        if (!image.ok()) {
            qWarning().noquote() << "The artwork at" << net::displayAddress(url)
                                 << "could not be loaded:" << image.error().message;
            done(QImage());
            return;
        }
        QImage picture = std::move(image).value();
        picture.setDevicePixelRatio(1.0); // its size is its size in pixels
        done(picture);
    });
}

std::unique_ptr<MetadataLookup> installMetadataLookup(metadata::MetadataHub& hub)
{
    return std::make_unique<MetadataLookup>([&hub]() -> metadata::MetadataHub& { return hub; });
}

std::unique_ptr<MetadataLookup> installMetadataLookup(MetadataLookup::HubProvider hub)
{
    return std::make_unique<MetadataLookup>(std::move(hub));
}

} // namespace tavlora
