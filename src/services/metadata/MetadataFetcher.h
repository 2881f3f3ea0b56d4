#pragma once
// Looks movies and TV episodes up in the movie database and hands the results to a delegate as
// metadata entries (string-keyed dictionaries; keys below).
//
// Entry keys: "videoKindIndex" (0 movie, 1 TV), "name", "year", "desc", "imdb_id", "homepage", "genre",
// "performers", "director", "producer", "movie_rating", "artworkURL", "alternateMovieTitles" (movie
// searches: the search results), "show", "season", "episode", "poster_path" (TV).
//
// A lookup belongs to its delegate: starting a new lookup for the same delegate supersedes the older
// one, whose outstanding requests are cancelled and whose answers are dropped. A delegate that has been
// destroyed receives nothing. Every delegate call is posted to the main thread.

#include "platform/core/Error.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace tavlora::metadata {

class MetadataHub;

class MetadataFetcherDelegate {
public:
    virtual ~MetadataFetcherDelegate() = default;
    virtual void handleMetadataSearchStarted() {}
    // entries holds one entry; a lookup may return the same entry again as later answers complete it.
    virtual void handleMetadataReturned(const QList<QVariantMap>& entries) = 0;
    virtual void handleMetadataSearchEnded() {}
    // Sent just before handleMetadataSearchEnded when a lookup or one of its requests failed.
    virtual void handleMetadataSearchFailed(const Error& error) { (void)error; }

private:
    friend class MetadataFetcher;
    quint64 m_metadataLookupGeneration = 0; // main thread only
    std::weak_ptr<void> m_currentLookup;
};

class MetadataFetcher {
public:
    // hub null means the shared hub. The hub must outlive the lookups.
    explicit MetadataFetcher(std::weak_ptr<MetadataFetcherDelegate> delegate, MetadataHub* hub = nullptr);

    // Guesses a movie or TV episode from a file name without extension and searches for it.
    void fetchMetadataForFilename(const QString& name);
    // No year asks without the year parameter; any year, the empty text included, sends it.
    void fetchMetadataForMovie(const QString& title, const std::optional<QString>& year);
    void fetchDetailsForMovieID(const QString& movieID, const QVariantMap& entry = {});
    void fetchFallbackDetailsForMovieID(const QString& movieID, const QVariantMap& entry = {});
    // Without season or episode only the show is looked up.
    void fetchMetadataForTVShow(const QString& show, const QString& season, const QString& episode);
    // Builds an entry from the given texts at once, without asking the database.
    void metadataForTitle(const QString& title, const QString& season = {}, const QString& episode = {});

    struct CollectContext {
        QString ratingCountry;        // "currentContentRatingCountryCode"
        const MetadataHub* hub = nullptr; // for poster addresses
        // When set, receives the poster path of an answer whose address the hub cannot make until it
        // knows the image configuration.
        QString* posterAwaitingAddress = nullptr;
    };
    // Fill entry from one answer. On an error the entry is left as it was.
    static Error collectMovieMetadata(const QJsonObject& response, QVariantMap& entry, const CollectContext& context);
    static Error collectTVShowMetadata(const QJsonObject& response, QVariantMap& entry, const CollectContext& context,
                                       bool isShowAnswer = false);

    // The empty-text test: missing, null, empty or only white space.
    static bool stringIsEmpty(const QVariant& value);

private:
    struct Lookup;
    using LookupPtr = std::shared_ptr<Lookup>;
    using Query = QList<QPair<QString, QString>>;

    LookupPtr startLookup(bool announce);
    static bool configure(const LookupPtr& lookup);
    static std::shared_ptr<MetadataFetcherDelegate> currentDelegate(const Lookup& lookup);
    static void post(const LookupPtr& lookup, std::function<void(MetadataFetcherDelegate&)> call);
    static void fail(const LookupPtr& lookup, const Error& error);
    static void returnEntry(const LookupPtr& lookup);
    static void postEntry(const LookupPtr& lookup);
    static void request(const LookupPtr& lookup, const QString& path, const Query& query,
                        std::function<void(const QJsonObject&)> onAnswer, bool blanksAsPlus = false);
    static void searchMovie(const LookupPtr& lookup, const QString& title, const std::optional<QString>& year);
    static void movieDetails(const LookupPtr& lookup, const QString& movieID, bool fallback);
    static void searchTVShow(const LookupPtr& lookup, const QString& show, const QString& season,
                             const QString& episode);
    static void showDetails(const LookupPtr& lookup, const QString& showID);
    static void episodeDetails(const LookupPtr& lookup, const QString& showID, const QString& season,
                               const QString& episode, bool fallback);

    std::weak_ptr<MetadataFetcherDelegate> m_delegate;
    MetadataHub* m_hub;
};

} // namespace tavlora::metadata
