/*
 * Implements the hub: it fills its language, content-rating and genre lists from plist resources
 * and locale display names, derives the default language and rating country from the current
 * locale, and checks the key and address settings before anything is sent. setupMetadataHub()
 * registers the defaults and then runs the set-up steps in an order that matters, ending with the
 * asynchronous configuration request. followRatingCountry() keeps the two current rating lists in
 * line with the country setting. afterConfiguration() queues callers that configurationEnded()
 * releases, and m_alive lets a late answer see that the hub is gone.
 */
#include "services/metadata/MetadataHub.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/net/UrlQuery.h"
#include "platform/plist/Plist.h"
#include "platform/text/DisplayLocale.h"
#include "services/metadata/MetadataFetcher.h"
#include "services/metadata/MovieDatabaseAnswer.h"

#include <QCollator>
#include <QCoreApplication>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcMetadataHub, "tavlora.metadata")

namespace tavlora::metadata {

namespace {

// Returns an invalid QVariant when the resource is missing or unreadable, so the callers'
// toList()/toMap() give empty containers and the filled list ends up empty rather than failing.
QVariant readResource(const QString& name)
{
    const QString path = bundle::pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty()) {
        qCWarning(lcMetadataHub) << "resource not found:" << name;
        return {};
    }
    auto root = plist::readFile(path);
    if (!root.ok()) {
        qCWarning(lcMetadataHub) << "resource" << name << "cannot be read:" << root.error().message;
        return {};
    }
    return root.value();
}

// Each list element becomes one Rating tagged with the given standard; a value that is not a list
// gives an empty result, and missing "score" or "rating" keys give empty texts.
QList<Rating> ratingsFrom(const QVariant& list, const QString& standard)
{
    QList<Rating> out;
    for (const QVariant& element : list.toList()) {
        const QVariantMap m = element.toMap();
        Rating r;
        r.standard = standard;
        r.score = m.value(QStringLiteral("score")).toString();
        r.rating = m.value(QStringLiteral("rating")).toString();
        out.append(r);
    }
    return out;
}

// Compares the host text exactly, so only these three spellings count as this machine.
bool isLoopback(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// Answers of the log-only search actions.
class LoggingDelegate : public MetadataFetcherDelegate {
public:
    void handleMetadataReturned(const QList<QVariantMap>& entries) override
    {
        for (const QVariantMap& entry : entries)
            qCInfo(lcMetadataHub) << "search result:" << entry.value(QStringLiteral("name")).toString();
    }
};

// One delegate held for the whole run by a function-local static. Because every log-only search
// uses this same delegate, starting a new one supersedes the previous search, whose answers are
// then dropped.
std::shared_ptr<MetadataFetcherDelegate> loggingDelegate()
{
    static auto delegate = std::make_shared<LoggingDelegate>();
    return delegate;
}

} // namespace

// For a country flagged usingUSTVRatings the name gets the translated suffix, giving for example
// "France (using US TV Ratings)".
QString RatingCountry::nameWithTVRatingsInfo() const
{
    if (!usingUSTVRatings)
        return name;
    return Localizable::tr("%1 (using US TV Ratings)").arg(name);
}

// With runSetup false nothing is loaded: the lists stay empty and valueTransformer() returns null
// until the set-up steps are called.
MetadataHub::MetadataHub(UserDefaults& defaults, bool runSetup) : m_defaults(defaults)
{
    if (runSetup)
        setupMetadataHub();
}

MetadataHub::~MetadataHub() = default;

MetadataHub& MetadataHub::sharedMetadataHub()
{
    // Built on the first call with runSetup left true, so that first call also reads the resources
    // and sends the configuration request.
    static MetadataHub hub(UserDefaults::standardUserDefaults());
    return hub;
}

void MetadataHub::setupMetadataHub()
{
    // For "de_DE" the country is "DE"; a locale name with no second part, such as "C", falls back
    // to "US". The language is the first part of displayLocaleName()'s result.
    const QString localeName = QLocale().name(); // "de_DE"
    const QString language = QString::fromLatin1(text::displayLocaleName(localeName)).section(QLatin1Char('_'), 0, 0);
    QString country = localeName.section(QLatin1Char('_'), 1, 1);
    if (country.isEmpty())
        country = QStringLiteral("US");
    m_defaults.registerDefaults({
        {kCurrentMetadataLanguageCode, language},
        {kCurrentContentRatingCountryCode, country},
        {kMovieDatabaseBaseURL, kDefaultMovieDatabaseBaseURL},
    });
    m_ratingTransformer = std::make_unique<RatingToNameTransformer>(*this);
    m_countryTransformer = std::make_unique<CountryCodeToNameTransformer>();
    m_languageTransformer = std::make_unique<LanguageCodeToNameTransformer>();
    // The rating-list steps search m_countries, so setupContentRatings() must run before them.
    setupMetadataLanguages();
    setupContentRatings();
    setupMovieRatingsArray();
    setupTVRatingsArray();
    setupGenres();
    fetchTheMovieDBConfiguration();
}

const ValueTransformer* MetadataHub::valueTransformer(const QString& name) const
{
    if (name == QLatin1String("RatingToNameTransformer"))
        return m_ratingTransformer.get();
    if (name == QLatin1String("CountryCodeToNameTransformer"))
        return m_countryTransformer.get();
    if (name == QLatin1String("LanguageCodeToNameTransformer"))
        return m_languageTransformer.get();
    return nullptr;
}

void MetadataHub::setupMetadataLanguages()
{
    setupMetadataLanguages(readResource(QStringLiteral("MetadataLanguages")));
}

// Clears first, so a second call replaces the list. Codes without a display name are skipped with
// a warning.
void MetadataHub::setupMetadataLanguages(const QVariant& plistRoot)
{
    m_languages.clear();
    for (const QVariant& item : plistRoot.toList()) {
        const QString code = item.toString();
        const QString name = languageDisplayName(code);
        if (name.isEmpty()) {
            qCWarning(lcMetadataHub) << "language not found:" << code;
            continue;
        }
        m_languages.append({code, name});
    }
}

void MetadataHub::setupContentRatings()
{
    setupContentRatings(readResource(QStringLiteral("ContentRatings")));
}

// The United States entry is always first and is added even when the root has no "US" key, then
// with empty lists. The other countries follow in the map's key order.
void MetadataHub::setupContentRatings(const QVariant& plistRoot)
{
    m_countries.clear();
    const QVariantMap root = plistRoot.toMap();
    const QVariantMap us = root.value(QStringLiteral("US")).toMap();
    const QString usMovieStandard = us.value(QStringLiteral("ratingStandardMovie")).toString();
    const QString usTVStandard = us.value(QStringLiteral("ratingStandardTV")).toString();
    const QVariant usMovie = us.value(QStringLiteral("ratingsMovie"));
    const QVariant usTV = us.value(QStringLiteral("ratingsTV"));

    RatingCountry unitedStates;
    unitedStates.code = QStringLiteral("US");
    unitedStates.name = countryDisplayName(unitedStates.code);
    unitedStates.ratingsMovie = ratingsFrom(usMovie, usMovieStandard);
    unitedStates.ratingsTV = ratingsFrom(usTV, usTVStandard);
    m_countries.append(unitedStates);

    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (it.key() == QLatin1String("US"))
            continue;
        const QVariantMap entry = it.value().toMap();
        RatingCountry country;
        country.code = it.key();
        country.name = countryDisplayName(country.code);
        if (country.name.isEmpty())
            country.name = country.code;
        // A country without its own movie list takes the United States movie list without being
        // flagged; only a missing TV list sets usingUSTVRatings. A list given without its standard
        // key gets an empty standard.
        if (entry.contains(QStringLiteral("ratingsMovie")))
            country.ratingsMovie = ratingsFrom(entry.value(QStringLiteral("ratingsMovie")),
                                               entry.value(QStringLiteral("ratingStandardMovie")).toString());
        else
            country.ratingsMovie = ratingsFrom(usMovie, usMovieStandard);
        if (entry.contains(QStringLiteral("ratingsTV"))) {
            country.ratingsTV = ratingsFrom(entry.value(QStringLiteral("ratingsTV")),
                                            entry.value(QStringLiteral("ratingStandardTV")).toString());
        } else {
            country.ratingsTV = ratingsFrom(usTV, usTVStandard);
            country.usingUSTVRatings = true;
        }
        m_countries.append(country);
    }
}

// Read from the defaults on every call, so a value written elsewhere is seen at once.
QString MetadataHub::currentContentRatingCountryCode() const
{
    return m_defaults.stringForKey(kCurrentContentRatingCountryCode);
}

QString MetadataHub::currentMetadataLanguageCode() const
{
    return m_defaults.stringForKey(kCurrentMetadataLanguageCode);
}

// Writing the setting and then following it rebuilds both lists and calls the change handler, but
// only when the code differs from the one last followed.
void MetadataHub::setCurrentContentRatingCountryCode(const QString& code)
{
    m_defaults.setObject(code, kCurrentContentRatingCountryCode);
    followRatingCountry();
}

// m_followedCountry records the setting even when no country has that code; in that case
// m_movieRatings is left as it was.
void MetadataHub::setupMovieRatingsArray()
{
    const QString code = currentContentRatingCountryCode();
    m_followedCountry = code;
    for (const RatingCountry& country : m_countries)
        if (country.code == code) {
            m_movieRatings = country.ratingsMovie;
            return;
        }
}

void MetadataHub::setupTVRatingsArray()
{
    const QString code = currentContentRatingCountryCode();
    m_followedCountry = code;
    for (const RatingCountry& country : m_countries)
        if (country.code == code) {
            m_tvRatings = country.ratingsTV;
            return;
        }
}

// const so the read accessors can call it; it casts const away to rebuild. Example: the
// preferences change the setting from "US" to "DE", and the next movieRatingsArray() rebuilds both
// lists and fires the handler once.
void MetadataHub::followRatingCountry() const
{
    if (currentContentRatingCountryCode() == m_followedCountry)
        return;
    auto* self = const_cast<MetadataHub*>(this);
    self->setupMovieRatingsArray();
    self->setupTVRatingsArray();
    if (m_ratingListsChanged)
        m_ratingListsChanged();
}

// The reference stays valid, but its contents may change on a later call once the setting has
// changed.
const QList<Rating>& MetadataHub::movieRatingsArray() const
{
    followRatingCountry();
    return m_movieRatings;
}

const QList<Rating>& MetadataHub::tvRatingsArray() const
{
    followRatingCountry();
    return m_tvRatings;
}

QStringList MetadataHub::genreNames()
{
    // QT_TRANSLATE_NOOP only marks the texts for extraction under "Localizable"; localized()
    // translates them at run time, keeping this order of fifteen names.
    static const char* const genres[] = {
        QT_TRANSLATE_NOOP("Localizable", "Action & Adventure"), QT_TRANSLATE_NOOP("Localizable", "Classics"),
        QT_TRANSLATE_NOOP("Localizable", "Comedy"),             QT_TRANSLATE_NOOP("Localizable", "Documentary"),
        QT_TRANSLATE_NOOP("Localizable", "Drama"),              QT_TRANSLATE_NOOP("Localizable", "Horror"),
        QT_TRANSLATE_NOOP("Localizable", "Independent"),        QT_TRANSLATE_NOOP("Localizable", "Kids & Family"),
        QT_TRANSLATE_NOOP("Localizable", "Music"),              QT_TRANSLATE_NOOP("Localizable", "Romance"),
        QT_TRANSLATE_NOOP("Localizable", "Sci-Fi & Fantasy"),   QT_TRANSLATE_NOOP("Localizable", "Short Films"),
        QT_TRANSLATE_NOOP("Localizable", "Sports"),             QT_TRANSLATE_NOOP("Localizable", "Thriller"),
        QT_TRANSLATE_NOOP("Localizable", "Western"),
    };
    QStringList names;
    for (const char* g : genres)
        names.append(localized(g));
    return names;
}

void MetadataHub::setupGenres()
{
    m_genres = genreNames();
}

Result<QString> MetadataHub::apiKey() const
{
    // Trimmed, so a key of only white space counts as no key.
    const QString key = m_defaults.stringForKey(kMovieDatabaseAPIKey).trimmed();
    if (key.isEmpty())
        return Error(kMetadataErrorDomain, MetadataNoAPIKey,
                     QStringLiteral("No API key for the movie database is set. Enter your key in the "
                                    "Metadata preferences (the setting \"%1\").")
                         .arg(kMovieDatabaseAPIKey));
    return key;
}

// The trimmed text is returned as typed, not the parsed QUrl. Plain http passes only for a
// loopback host; a query part or user info makes the address unusable whatever its scheme.
Result<QString> MetadataHub::baseURL() const
{
    const QString text = m_defaults.stringForKey(kMovieDatabaseBaseURL).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The key travels in every request, so only an encrypted connection (or one that never leaves this
    // machine) may carry it.
    const bool ok = url.isValid() && !url.host().isEmpty() && !url.hasQuery() && url.userInfo().isEmpty()
        && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host())));
    if (!ok)
        return Error(kMetadataErrorDomain, MetadataBadBaseURL,
                     QStringLiteral("The movie database address \"%1\" is not usable: it must be an https "
                                    "address (setting \"%2\").")
                         .arg(net::displayAddress(url), kMovieDatabaseBaseURL));
    return text;
}

namespace {

template <class T>
void sortByDisplayName(QList<T>& list)
{
    // One collator from the current locale serves the whole sort; stable_sort keeps equal names in
    // their input order.
    QCollator collator{QLocale()};
    std::stable_sort(list.begin(), list.end(),
                     [&collator](const T& a, const T& b) { return collator.compare(a.name, b.name) < 0; });
}

} // namespace

void MetadataHub::sortByName(QList<MetadataLanguage>& languages)
{
    sortByDisplayName(languages);
}

void MetadataHub::sortByName(QList<RatingCountry>& countries)
{
    sortByDisplayName(countries);
}

void MetadataHub::sortByScore(QList<Rating>& ratings)
{
    std::stable_sort(ratings.begin(), ratings.end(), [](const Rating& a, const Rating& b) { return a.score < b.score; });
}

QString MetadataHub::choosePosterSize(const QStringList& sizes)
{
    // The first preferred size present wins whatever the list order: {"w92", "w154", "w185"} gives
    // "w185", and an empty list gives "original".
    for (const char* preferred : {"w342", "w185", "w154"})
        if (sizes.contains(QLatin1String(preferred)))
            return QString::fromLatin1(preferred);
    return QStringLiteral("original");
}

// Nothing is stored unless every check passes. secure_base_url is used only when it is a non-empty
// string, else base_url. One non-string size fails the whole answer, while an empty size list
// passes and yields "original".
bool MetadataHub::applyConfiguration(const QVariantMap& configuration, Error* err)
{
    const QVariantMap images = configuration.value(QStringLiteral("images")).toMap();
    // Posters come over https when the configuration offers it.
    QString base = images.value(QStringLiteral("secure_base_url")).toString();
    if (images.value(QStringLiteral("secure_base_url")).typeId() != QMetaType::QString || base.isEmpty())
        base = images.value(QStringLiteral("base_url")).toString();
    const QVariant sizesValue = images.value(QStringLiteral("poster_sizes"));
    QStringList sizes;
    bool sizesOk = sizesValue.typeId() == QMetaType::QVariantList;
    for (const QVariant& s : sizesValue.toList()) {
        if (s.typeId() != QMetaType::QString)
            sizesOk = false;
        sizes.append(s.toString());
    }
    const QUrl baseUrl(base);
    if (base.isEmpty() || !baseUrl.isValid() || (baseUrl.scheme() != QLatin1String("https") && baseUrl.scheme() != QLatin1String("http")) || !sizesOk)
        return setError(err, Error(kMetadataErrorDomain, MetadataUnexpectedAnswer,
                                   QStringLiteral("The movie database's configuration has no usable image address or poster sizes.")));
    m_configuration = configuration;
    m_imagesBasePath = base;
    m_posterSizes = sizes;
    m_posterSizeKey = choosePosterSize(sizes);
    return true;
}

void MetadataHub::ensureConfiguration()
{
    if (m_imagesBasePath.isEmpty())
        fetchTheMovieDBConfiguration();
}

// When the configuration is known, done runs synchronously. Otherwise it is queued; if the key or
// address is unusable the request ends at once and done gets that error before this returns.
void MetadataHub::afterConfiguration(std::function<void(const Error&)> done)
{
    if (!m_imagesBasePath.isEmpty()) {
        done(Error());
        return;
    }
    m_configurationWaiters.append(std::move(done));
    fetchTheMovieDBConfiguration();
}

// The handler runs before the waiters. The waiter list is swapped out before the loop, so a waiter
// that calls afterConfiguration() again joins the next request instead of this loop.
void MetadataHub::configurationEnded(const Error& error)
{
    if (m_configurationHandler)
        m_configurationHandler(error);
    // A waiter may ask again (and wait again); that is the next request's business.
    const auto waiters = std::exchange(m_configurationWaiters, {});
    for (const auto& done : waiters)
        done(error);
}

void MetadataHub::fetchTheMovieDBConfiguration()
{
    // An outstanding request makes this a no-op; its end will release every queued waiter.
    if (m_configurationInFlight)
        return;
    auto key = apiKey();
    auto base = baseURL();
    if (!key.ok() || !base.ok()) {
        // When both settings are unusable, the key's error is the one reported.
        const Error& e = key.ok() ? base.error() : key.error();
        qCWarning(lcMetadataHub).noquote() << "Something went wrong:" << e.message;
        configurationEnded(e);
        return;
    }
    m_configurationInFlight = true;
    const QUrl url = net::buildUrl(base.value(), QStringLiteral("/configuration"), {{QStringLiteral("api_key"), key.value()}});
    // The callback captures this; the weak pointer expires when the hub is destroyed, so a late
    // answer returns without touching it.
    std::weak_ptr<bool> alive = m_alive;
    getMovieDatabaseJson(url, key.value(), {}, [this, alive](Result<QJsonDocument> answer) {
        if (alive.expired())
            return;
        // The flag is cleared before the answer is checked, so a failure still allows the next
        // request.
        m_configurationInFlight = false;
        Error error;
        if (!answer.ok())
            error = answer.error();
        else if (!answer->isObject())
            error = Error(kMetadataErrorDomain, MetadataUnexpectedAnswer,
                          QStringLiteral("The movie database's configuration is not a JSON object."));
        else
            applyConfiguration(answer->object().toVariantMap(), &error);
        if (!error.isNull())
            qCWarning(lcMetadataHub).noquote() << "Something went wrong:" << error.message;
        configurationEnded(error);
    });
}

QString MetadataHub::posterURLForPath(const QString& posterPath) const
{
    // Null while the configuration is unknown or for an empty path. Example: base "B", size "w342"
    // and path "/abc.jpg" give "B/w342/abc.jpg"; one leading slash is dropped and the rest is
    // escaped as a path segment.
    if (m_imagesBasePath.isEmpty() || m_posterSizeKey.isEmpty() || posterPath.isEmpty())
        return {};
    QString base = m_imagesBasePath;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString file = posterPath.startsWith(QLatin1Char('/')) ? posterPath.mid(1) : posterPath;
    return base + m_posterSizeKey + QLatin1Char('/') + net::escapePathSegment(file);
}

namespace {

// The iTunes rating string of the first rating named name (any letter case) in the chosen list of every
// country with this code; a null string when none matches.
QString ratingString(const QList<RatingCountry>& countries, const QString& code, QList<Rating> RatingCountry::*list,
                     const QString& name)
{
    // Letter case is ignored by lowering both sides. Every country with the code is searched in
    // turn, and the member pointer chooses both the list and the string form.
    const QString wanted = name.toLower();
    for (const RatingCountry& country : countries) {
        if (country.code != code)
            continue;
        for (const Rating& r : country.*list)
            if (r.rating.toLower() == wanted)
                return list == &RatingCountry::ratingsTV ? r.iTunesContentRatingTV() : r.iTunesContentRatingMovie();
    }
    return {};
}

// The index of the first rating named name (any letter case), 0 when none is.
int ratingIndex(const QList<Rating>& ratings, const QString& name)
{
    // Returns 0 both when the first rating matches and when none does, so callers cannot tell
    // these apart.
    for (qsizetype i = 0; i < ratings.size(); ++i)
        if (ratings[i].rating.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return 0;
}

} // namespace

// Reads m_countries and the setting directly, without the cached lists, so no change handler fires
// here.
QString MetadataHub::movieRatingFromString(const QString& name) const
{
    return ratingString(m_countries, currentContentRatingCountryCode(), &RatingCountry::ratingsMovie, name);
}

QString MetadataHub::tvRatingFromString(const QString& name) const
{
    return ratingString(m_countries, currentContentRatingCountryCode(), &RatingCountry::ratingsTV, name);
}

int MetadataHub::movieRatingIndexFromString(const QString& name) const
{
    return ratingIndex(movieRatingsArray(), name);
}

int MetadataHub::tvRatingIndexFromString(const QString& name) const
{
    return ratingIndex(tvRatingsArray(), name);
}

void MetadataHub::searchMetadataForTitle(const QString& text)
{
    qCInfo(lcMetadataHub).noquote() << "search:" << text;
    // A temporary fetcher on this hub; its answers go only to the shared logging delegate.
    MetadataFetcher(loggingDelegate(), this).fetchMetadataForFilename(text);
}

void MetadataHub::searchMetadataForMovieTitle(const QString& text)
{
    qCInfo(lcMetadataHub).noquote() << "search:" << text;
    MetadataFetcher(loggingDelegate(), this).fetchMetadataForMovie(text, std::nullopt);
}

void MetadataHub::searchMetadataForTVShowTitle(const QString& text)
{
    qCInfo(lcMetadataHub).noquote() << "search:" << text;
    MetadataFetcher(loggingDelegate(), this).fetchMetadataForTVShow(text, QString(), QString());
}

} // namespace tavlora::metadata
