#pragma once
// The one shared object behind the online metadata lookup: the metadata settings, the languages the
// movie database can answer in, the content-rating systems per country, the genre list and the movie
// database's image configuration (where posters live and in which size to fetch them).

#include "platform/core/Error.h"
#include "services/metadata/MetadataTransformers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tavlora {
class UserDefaults;
}

namespace tavlora::metadata {

// Setting names.
inline const QString kCurrentMetadataLanguageCode = QStringLiteral("currentMetadataLanguageCode");
inline const QString kCurrentContentRatingCountryCode = QStringLiteral("currentContentRatingCountryCode");
inline const QString kMovieDatabaseAPIKey = QStringLiteral("movieDatabaseAPIKey");
inline const QString kMovieDatabaseBaseURL = QStringLiteral("movieDatabaseBaseURL");
inline const QString kDefaultMovieDatabaseBaseURL = QStringLiteral("https://api.themoviedb.org/3");

inline const QString kMetadataErrorDomain = QStringLiteral("TavloraMetadata");
enum MetadataErrorCode : int {
    MetadataNoAPIKey = 1,         // no key is set
    MetadataBadBaseURL = 2,       // the configured address cannot carry the key safely
    MetadataUnexpectedAnswer = 3, // valid JSON, but not in the form the movie database documents
    MetadataKeyRefused = 4,       // the movie database does not accept the key (HTTP 401)
    MetadataRateLimited = 5,      // the movie database asks us to slow down (HTTP 429)
};

struct MetadataLanguage {
    QString code; // as listed in the resource
    QString name; // display name in the current locale
};

struct Rating {
    QString rating;   // display name, such as a certification
    QString score;    // numeric score as text
    QString standard; // the rating system ("mpaa", "us-tv", "de-movie"...)

    // "standard|rating|score", the form the media item stores and the MP4 writer takes.
    QString iTunesContentRatingMovie() const { return standard + u'|' + rating + u'|' + score; }
    QString iTunesContentRatingTV() const { return iTunesContentRatingMovie(); }
    bool operator==(const Rating&) const = default;
};

struct RatingCountry {
    QString code;
    QString name;
    QList<Rating> ratingsMovie;
    QList<Rating> ratingsTV;
    bool usingUSTVRatings = false; // no TV list of its own: carries the United States list

    QString nameWithTVRatingsInfo() const;
};

class MetadataHub {
public:
    // defaults must outlive the hub. With runSetup the hub sets itself up at once (setupMetadataHub()).
    explicit MetadataHub(UserDefaults& defaults, bool runSetup = true);
    ~MetadataHub();
    MetadataHub(const MetadataHub&) = delete;
    MetadataHub& operator=(const MetadataHub&) = delete;

    // The program's hub over the standard user defaults, made and set up on first use.
    static MetadataHub& sharedMetadataHub();

    UserDefaults& defaults() const { return m_defaults; }

    // Set-up steps, in the order setupMetadataHub() runs them.
    void setupMetadataHub();
    void setupMetadataLanguages();                            // from the resource "MetadataLanguages"
    void setupMetadataLanguages(const QVariant& plistRoot);
    void setupContentRatings();                               // from the resource "ContentRatings"
    void setupContentRatings(const QVariant& plistRoot);
    void setupMovieRatingsArray();
    void setupTVRatingsArray();
    void setupGenres();
    // Asks the movie database for its image configuration. Without a key, or while a request is still
    // out, nothing is sent. A failed request is logged; the next lookup asks again.
    void fetchTheMovieDBConfiguration();
    // Asks again only when the configuration is not known yet.
    void ensureConfiguration();
    // Calls done once the configuration is known: at once when it is, else when a configuration request
    // ends (one is sent when none is out), with that request's error or a null one.
    void afterConfiguration(std::function<void(const Error&)> done);

    // Changes the rating country and the two rating lists with it.
    void setCurrentContentRatingCountryCode(const QString& code);
    QString currentContentRatingCountryCode() const;
    QString currentMetadataLanguageCode() const;

    // Where the movie database is reached. Errors name the setting to fix.
    Result<QString> apiKey() const;
    Result<QString> baseURL() const;

    // The iTunes rating string of the current country's rating with this name (any letter case), or a
    // null string.
    QString movieRatingFromString(const QString& name) const;
    QString tvRatingFromString(const QString& name) const;
    int movieRatingIndexFromString(const QString& name) const;
    int tvRatingIndexFromString(const QString& name) const;

    // The poster address for a poster path, or a null string while the image configuration is unknown.
    // It carries no key: the image host needs none, and the address is kept in the store.
    QString posterURLForPath(const QString& posterPath) const;

    // The search actions of the preferences and menus: start a lookup whose answers only reach the log.
    void searchMetadataForTitle(const QString& text);
    void searchMetadataForMovieTitle(const QString& text);
    void searchMetadataForTVShowTitle(const QString& text);

    const QVariantMap& tmdbConfigurationDict() const { return m_configuration; }
    const QString& tmdbImagesBasePath() const { return m_imagesBasePath; }
    const QString& tmdbPosterSizeKey() const { return m_posterSizeKey; }
    const QStringList& tmdbPosterSizes() const { return m_posterSizes; }
    const QList<MetadataLanguage>& metadataLanguagesArray() const { return m_languages; }
    const QList<RatingCountry>& contentRatingCountriesArray() const { return m_countries; }
    const QStringList& genresArray() const { return m_genres; }
    // The genres offered by the metadata editors, translated, without making a hub.
    static QStringList genreNames();
    // The rating lists of the current rating country; a change of the setting made elsewhere (the
    // preferences write it directly) is picked up here.
    const QList<Rating>& movieRatingsArray() const;
    const QList<Rating>& tvRatingsArray() const;

    // Called after the rating lists have changed (rating country changed).
    void setRatingListsChangedHandler(std::function<void()> handler) { m_ratingListsChanged = std::move(handler); }
    // Called when a configuration request has ended, with a null error on success.
    void setConfigurationHandler(std::function<void(const Error&)> handler) { m_configurationHandler = std::move(handler); }

    // The value transformers this hub offers, by name ("RatingToNameTransformer",
    // "CountryCodeToNameTransformer", "LanguageCodeToNameTransformer"); null for other names.
    const ValueTransformer* valueTransformer(const QString& name) const;

    // Orders for the preferences lists: by display name with the current locale's collation, and
    // ratings by their score text, compared plainly ("000" < "100" < "???").
    static void sortByName(QList<MetadataLanguage>& languages);
    static void sortByName(QList<RatingCountry>& countries);
    static void sortByScore(QList<Rating>& ratings);

    // Picks the poster size from a configuration's list (the first of "w342", "w185", "w154", else "original").
    static QString choosePosterSize(const QStringList& sizes);
    // Applies a configuration answer; false with err when it lacks the image fields.
    bool applyConfiguration(const QVariantMap& configuration, Error* err = nullptr);

private:
    UserDefaults& m_defaults;
    QVariantMap m_configuration;
    QString m_imagesBasePath;
    QString m_posterSizeKey;
    QStringList m_posterSizes;
    QList<MetadataLanguage> m_languages;
    QList<RatingCountry> m_countries;
    QStringList m_genres;
    void followRatingCountry() const;
    mutable QList<Rating> m_movieRatings;
    mutable QList<Rating> m_tvRatings;
    mutable QString m_followedCountry; // the setting's value when the lists were last set up
    bool m_configurationInFlight = false;
    void configurationEnded(const Error& error);
    QList<std::function<void(const Error&)>> m_configurationWaiters;
    std::function<void()> m_ratingListsChanged;
    std::function<void(const Error&)> m_configurationHandler;
    std::unique_ptr<RatingToNameTransformer> m_ratingTransformer;
    std::unique_ptr<CountryCodeToNameTransformer> m_countryTransformer;
    std::unique_ptr<LanguageCodeToNameTransformer> m_languageTransformer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavlora::metadata
