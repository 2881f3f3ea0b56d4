/*
 * Looks up movie and TV episode metadata from a movie database web API and delivers the merged
 * entry to a delegate on the main thread. Each lookup is a shared Lookup record stamped with the
 * delegate's generation counter. Starting another lookup cancels the previous one's transfers and
 * bumps that counter, so any answer, failure or delivery of a superseded lookup is dropped. A
 * lookup is configured with key and base address before it requests. A search takes the first
 * result, then detail answers are merged into one entry by the collect methods, which check field
 * types and mostly fill only blank fields.
 */
#include "services/metadata/MetadataFetcher.h"

#include "platform/core/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlQuery.h"
#include "services/metadata/FileNameGuess.h"
#include "services/metadata/MetadataHub.h"
#include "services/metadata/MovieDatabaseAnswer.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <cmath>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcMetadataHub)

namespace tavlora::metadata {

// State of one lookup, shared by its request callbacks. entry accumulates what each answer adds,
// and generation must equal the delegate's counter for the lookup to count as current.
struct MetadataFetcher::Lookup {
    std::weak_ptr<MetadataFetcherDelegate> delegate;
    quint64 generation = 0;
    MetadataHub* hub = nullptr;
    QString base;
    QString key;
    QString language;
    QString country;
    QVariantMap entry;
    QString posterAwaitingAddress; // the entry's poster, until the image configuration is known
    // Ids of this lookup's requests, cancelled when a newer lookup starts for the same delegate.
    QList<net::TransferId> transfers;
};

namespace {

// Language of the fallback detail requests and of each show-details request.
const QString kEn = QStringLiteral("en");

Error unexpected(const QString& what)
{
    return Error(kMetadataErrorDomain, MetadataUnexpectedAnswer,
                 QStringLiteral("The movie database answered in an unexpected form: %1.").arg(what));
}

// Reads an answer's fields with their types checked; the first field of the wrong type is the error.
class AnswerReader {
public:
    // Holds only the first fault. Readers keep returning nothing after it, so callers check error
    // once at the end.
    Error error;

    // The value under key when it has the expected kind; nothing when it is missing or null, and a note
    // of the fault when it is of another kind.
    template <class T, class Is, class To>
    std::optional<T> typed(const QJsonObject& o, const QString& key, Is is, To to, const char* kindName)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!(v.*is)()) {
            note(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(kindName)));
            return std::nullopt;
        }
        return to(v);
    }

    std::optional<QString> text(const QJsonObject& o, const QString& key)
    {
        return typed<QString>(o, key, &QJsonValue::isString, [](const QJsonValue& v) { return v.toString(); },
                              "a text");
    }
    std::optional<QJsonArray> array(const QJsonObject& o, const QString& key)
    {
        return typed<QJsonArray>(o, key, &QJsonValue::isArray, [](const QJsonValue& v) { return v.toArray(); }, "a list");
    }
    std::optional<QJsonObject> object(const QJsonObject& o, const QString& key)
    {
        return typed<QJsonObject>(o, key, &QJsonValue::isObject, [](const QJsonValue& v) { return v.toObject(); },
                                   "a dictionary");
    }

    // The elements of a list, each of which must be a dictionary.
    QList<QJsonObject> objects(const QJsonArray& list, const QString& key)
    {
        // One element that is not a dictionary empties the whole result, not just that element.
        QList<QJsonObject> out;
        for (const QJsonValue& v : list) {
            if (!v.isObject()) {
                note(QStringLiteral("an element of \"%1\" is not a dictionary").arg(key));
                return {};
            }
            out.append(v.toObject());
        }
        return out;
    }

    // The "name" of each element of a list of dictionaries.
    std::optional<QStringList> names(const QJsonObject& o, const QString& key)
    {
        const auto list = array(o, key);
        if (!list)
            return std::nullopt;
        QStringList out;
        // Elements without a name are skipped silently; a name of another kind is noted.
        for (const QJsonObject& element : objects(*list, key))
            if (auto name = text(element, QStringLiteral("name")))
                out.append(*name);
        return out;
    }

    // An id number written in decimal.
    std::optional<QString> id(const QJsonObject& o, const QString& what)
    {
        const QJsonValue v = o.value(QStringLiteral("id"));
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d != std::floor(d) || d > 9e15) {
            note(QStringLiteral("%1 has no id").arg(what));
            return std::nullopt;
        }
        return QString::number(qint64(d));
    }

    void note(const QString& what)
    {
        // Later notes are dropped, so the message names the first fault.
        if (error.isNull())
            error = unexpected(what);
    }
};

void peopleStep(AnswerReader& r, const QJsonObject& response, QVariantMap& e)
{
    // Only an answer whose credits yield a director settles the people. If a director list comes
    // out empty, "director" stays blank and a later answer with credits can still fill all three.
    if (!MetadataFetcher::stringIsEmpty(e.value(QStringLiteral("director"))))
        return;
    // An answer without credits (the English fallback, the show of an episode) says nothing about the
    // people and must not wipe what another answer found.
    const auto credits = r.object(response, QStringLiteral("credits"));
    if (!credits)
        return;
    QStringList performers, directors, producers;
    if (const auto cast = r.array(*credits, QStringLiteral("cast")))
        for (const QJsonObject& member : r.objects(*cast, QStringLiteral("cast")))
            if (member.contains(QStringLiteral("character")))
                if (auto name = r.text(member, QStringLiteral("name")))
                    performers.append(*name);
    if (const auto crew = r.array(*credits, QStringLiteral("crew")))
        for (const QJsonObject& member : r.objects(*crew, QStringLiteral("crew"))) {
            // Crew members need a department key and text job and name; only Director and Producer
            // jobs are kept.
            if (!member.contains(QStringLiteral("department")))
                continue;
            const auto job = r.text(member, QStringLiteral("job"));
            const auto name = r.text(member, QStringLiteral("name"));
            if (!job || !name)
                continue;
            if (*job == QLatin1String("Director"))
                directors.append(*name);
            else if (*job == QLatin1String("Producer"))
                producers.append(*name);
        }
    // All three keys are overwritten, even with empty text, replacing performers or producer an
    // earlier answer may have set.
    e.insert(QStringLiteral("performers"), performers.join(QStringLiteral(", ")));
    e.insert(QStringLiteral("director"), directors.join(QStringLiteral(", ")));
    e.insert(QStringLiteral("producer"), producers.join(QStringLiteral(", ")));
}

void ratingCountryStep(AnswerReader& r, const QJsonObject& response, QVariantMap& e, const QString& ratingCountry)
{
    const auto releases = r.object(response, QStringLiteral("releases"));
    if (!releases)
        return;
    const auto countries = r.array(*releases, QStringLiteral("countries"));
    if (!countries)
        return;
    // Country codes compare case-insensitively, so "us" matches "US".
    const QString country = ratingCountry.toLower();
    for (const QJsonObject& release : r.objects(*countries, QStringLiteral("releases.countries"))) {
        const auto code = r.text(release, QStringLiteral("iso_3166_1"));
        if (!code || code->toLower() != country)
            continue;
        // A later release of the same country replaces an earlier one.
        if (auto certification = r.text(release, QStringLiteral("certification")))
            e.insert(QStringLiteral("movie_rating"), *certification);
        // Unlike the general fields, year is overwritten here with the country's full release date
        // text.
        if (auto date = r.text(release, QStringLiteral("release_date")))
            e.insert(QStringLiteral("year"), *date);
    }
}

// The "results" of a search answer, each a dictionary; a missing or malformed list is noted in r.
QList<QJsonObject> searchResultList(AnswerReader& r, const QJsonObject& answer)
{
    const auto list = r.array(answer, QStringLiteral("results"));
    if (!list) {
        r.note(QStringLiteral("the search answer has no \"results\""));
        return {};
    }
    return r.objects(*list, QStringLiteral("results"));
}

void setIfEmpty(QVariantMap& e, const QString& key, const std::optional<QString>& value)
{
    // Fills key only when the answer has the field and the entry's value is missing or blank. An
    // empty answer text can still fill a blank.
    if (value && MetadataFetcher::stringIsEmpty(e.value(key)))
        e.insert(key, *value);
}

void setIfNotEmptyAndEmpty(QVariantMap& e, const QString& key, const std::optional<QString>& value)
{
    // Like setIfEmpty, but a blank answer text never fills anything.
    if (value && !MetadataFetcher::stringIsEmpty(*value))
        setIfEmpty(e, key, value);
}

} // namespace

bool MetadataFetcher::stringIsEmpty(const QVariant& value)
{
    // Invalid and null values count as empty, and text-convertible values count as empty when
    // blank after trimming. Anything that does not convert to text counts as filled.
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString || value.canConvert<QString>())
        return value.toString().trimmed().isEmpty();
    return false;
}

// Without a hub the shared one is used, so m_hub is never null.
MetadataFetcher::MetadataFetcher(std::weak_ptr<MetadataFetcherDelegate> delegate, MetadataHub* hub)
    : m_delegate(std::move(delegate)), m_hub(hub ? hub : &MetadataHub::sharedMetadataHub())
{
}

Error MetadataFetcher::collectMovieMetadata(const QJsonObject& response, QVariantMap& entry,
                                            const CollectContext& context)
{
    AnswerReader r;
    // Works on a copy, so a type fault leaves entry and the awaiting poster untouched. Both are
    // written only when no fault was noted.
    QVariantMap e = entry;
    // 0 marks a movie; collectTVShowMetadata sets 1.
    e.insert(QStringLiteral("videoKindIndex"), 0);
    setIfEmpty(e, QStringLiteral("name"), r.text(response, QStringLiteral("title")));
    setIfEmpty(e, QStringLiteral("year"), r.text(response, QStringLiteral("release_date")));
    setIfEmpty(e, QStringLiteral("desc"), r.text(response, QStringLiteral("overview")));
    setIfEmpty(e, QStringLiteral("imdb_id"), r.text(response, QStringLiteral("imdb_id")));
    setIfEmpty(e, QStringLiteral("homepage"), r.text(response, QStringLiteral("homepage")));
    if (const auto genres = r.names(response, QStringLiteral("genres")))
        if (stringIsEmpty(e.value(QStringLiteral("genre"))))
            e.insert(QStringLiteral("genre"), genres->join(QStringLiteral(", ")));
    peopleStep(r, response, e);
    ratingCountryStep(r, response, e, context.ratingCountry);
    QString awaiting;
    if (const auto poster = r.text(response, QStringLiteral("poster_path")))
        if (stringIsEmpty(e.value(QStringLiteral("artworkURL"))) && context.hub) {
            const QString url = context.hub->posterURLForPath(*poster);
            if (!url.isEmpty())
                e.insert(QStringLiteral("artworkURL"), url);
            else if (!poster->isEmpty())
                awaiting = *poster;
        }
    if (!r.error.isNull())
        return r.error;
    entry = e;
    if (!awaiting.isEmpty() && context.posterAwaitingAddress)
        *context.posterAwaitingAddress = awaiting;
    return {};
}

Error MetadataFetcher::collectTVShowMetadata(const QJsonObject& response, QVariantMap& entry,
                                             const CollectContext& context, bool isShowAnswer)
{
    AnswerReader r;
    QVariantMap e = entry;
    e.insert(QStringLiteral("videoKindIndex"), 1);
    // The show answer's name equals the show stored by the search, so only an episode's own name
    // becomes name.
    if (const auto name = r.text(response, QStringLiteral("name"));
        name && !stringIsEmpty(*name) && stringIsEmpty(e.value(QStringLiteral("name")))
        && *name != e.value(QStringLiteral("show")).toString())
        e.insert(QStringLiteral("name"), *name);
    setIfNotEmptyAndEmpty(e, QStringLiteral("year"), r.text(response, QStringLiteral("air_date")));
    if (const auto overview = r.text(response, QStringLiteral("overview")); overview && !stringIsEmpty(*overview)) {
        // The show's and the episode's answers arrive in either order; the episode's description wins.
        if (!isShowAnswer || stringIsEmpty(e.value(QStringLiteral("desc"))))
            e.insert(QStringLiteral("desc"), *overview);
    }
    setIfNotEmptyAndEmpty(e, QStringLiteral("imdb_id"), r.text(response, QStringLiteral("imdb_id")));
    setIfNotEmptyAndEmpty(e, QStringLiteral("homepage"), r.text(response, QStringLiteral("homepage")));
    peopleStep(r, response, e);
    ratingCountryStep(r, response, e, context.ratingCountry);
    if (const auto genres = r.names(response, QStringLiteral("genres")); genres && !genres->isEmpty())
        if (stringIsEmpty(e.value(QStringLiteral("genre"))))
            e.insert(QStringLiteral("genre"), genres->join(QStringLiteral(", ")));
    QString awaiting;
    // The path comes from the entry, where searchTVShow stored it from the search result, not from
    // this answer. A built address overwrites artworkURL every time.
    const QVariant poster = e.value(QStringLiteral("poster_path"));
    if (!stringIsEmpty(poster) && context.hub) {
        const QString url = context.hub->posterURLForPath(poster.toString());
        if (!url.isEmpty())
            e.insert(QStringLiteral("artworkURL"), url);
        else
            awaiting = poster.toString();
    }
    if (!r.error.isNull())
        return r.error;
    entry = e;
    if (!awaiting.isEmpty() && context.posterAwaitingAddress)
        *context.posterAwaitingAddress = awaiting;
    return {};
}

// --- lookups ---

std::shared_ptr<MetadataFetcherDelegate> MetadataFetcher::currentDelegate(const Lookup& lookup)
{
    // Null when the delegate is gone or has started a newer lookup, whose generation no longer
    // matches.
    auto d = lookup.delegate.lock();
    if (!d || d->m_metadataLookupGeneration != lookup.generation)
        return nullptr;
    return d;
}

MetadataFetcher::LookupPtr MetadataFetcher::startLookup(bool announce)
{
    auto d = m_delegate.lock();
    if (!d)
        return nullptr;
    // A newer lookup supersedes the delegate's older one: its requests are no longer needed.
    if (auto old = std::static_pointer_cast<Lookup>(d->m_currentLookup.lock()))
        for (net::TransferId id : old->transfers)
            net::HttpClient::cancel(id);
    auto lookup = std::make_shared<Lookup>();
    lookup->delegate = d;
    // Pre-increment gives each lookup its own number for this delegate, so every earlier lookup
    // fails the check in currentDelegate.
    lookup->generation = ++d->m_metadataLookupGeneration;
    lookup->hub = m_hub;
    d->m_currentLookup = lookup;
    // The start notice goes through post, so it reaches the delegate only if this lookup is still
    // current when the main thread runs it.
    if (announce)
        post(lookup, [](MetadataFetcherDelegate& delegate) { delegate.handleMetadataSearchStarted(); });
    return lookup;
}

bool MetadataFetcher::configure(const LookupPtr& lookup)
{
    MetadataHub& hub = *lookup->hub;
    auto key = hub.apiKey();
    // A missing key or base address fails the lookup and returns false, and callers then stop.
    if (!key.ok()) {
        fail(lookup, key.error());
        return false;
    }
    auto base = hub.baseURL();
    if (!base.ok()) {
        fail(lookup, base.error());
        return false;
    }
    lookup->key = key.value();
    lookup->base = base.value();
    lookup->language = hub.currentMetadataLanguageCode();
    lookup->country = hub.currentContentRatingCountryCode();
    // Asks for the image configuration without waiting. Answers may arrive before it, which
    // returnEntry handles.
    hub.ensureConfiguration();
    return true;
}

void MetadataFetcher::post(const LookupPtr& lookup, std::function<void(MetadataFetcherDelegate&)> call)
{
    // The currency check runs on the main thread at delivery time, not when posting.
    runOnMain([lookup, call = std::move(call)] {
        if (auto d = currentDelegate(*lookup))
            call(*d);
    });
}

void MetadataFetcher::fail(const LookupPtr& lookup, const Error& error)
{
    // A superseded lookup fails silently, without logging.
    if (!currentDelegate(*lookup))
        return;
    qCWarning(lcMetadataHub).noquote() << "Something went wrong:" << error.message;
    // The end notice follows the failure in the same main-thread call.
    post(lookup, [error](MetadataFetcherDelegate& d) {
        d.handleMetadataSearchFailed(error);
        d.handleMetadataSearchEnded();
    });
}

void MetadataFetcher::returnEntry(const LookupPtr& lookup)
{
    if (lookup->posterAwaitingAddress.isEmpty()) {
        postEntry(lookup);
        return;
    }
    // Answers can come before the image configuration (the first lookup of a session asks for both at
    // once); an entry returned now would lose its poster for good, so it waits for the configuration.
    lookup->hub->afterConfiguration([lookup](const Error& error) {
        // exchange empties the path, so when several callbacks wait, only the first to run
        // resolves it. An artworkURL already set is kept.
        const QString path = std::exchange(lookup->posterAwaitingAddress, QString());
        const QString artworkKey = QStringLiteral("artworkURL");
        if (error.isNull() && !path.isEmpty() && stringIsEmpty(lookup->entry.value(artworkKey))) {
            const QString url = lookup->hub->posterURLForPath(path);
            if (!url.isEmpty())
                lookup->entry.insert(artworkKey, url);
        }
        // A configuration error still delivers the entry, only without the poster.
        postEntry(lookup);
    });
}

void MetadataFetcher::postEntry(const LookupPtr& lookup)
{
    // The copy fixes what this delivery sends while later answers keep changing lookup->entry. One
    // lookup can deliver several times, once per detail answer, each time ended before returned.
    const QVariantMap snapshot = lookup->entry;
    post(lookup, [snapshot](MetadataFetcherDelegate& d) {
        d.handleMetadataSearchEnded();
        d.handleMetadataReturned({snapshot});
    });
}

void MetadataFetcher::request(const LookupPtr& lookup, const QString& path, const Query& query,
                              std::function<void(const QJsonObject&)> onAnswer, bool blanksAsPlus)
{
    if (!currentDelegate(*lookup))
        return;
    const QUrl url = net::buildUrl(lookup->base, path, query, blanksAsPlus);
    net::HttpOptions options;
    // Caps an answer body at 4 << 20 = 4194304 bytes.
    options.maxBodyBytes = 4 << 20;
    auto judged = [lookup, onAnswer = std::move(onAnswer)](Result<QJsonDocument> answer) {
        if (!currentDelegate(*lookup))
            return; // superseded or the delegate is gone
        if (!answer.ok()) {
            fail(lookup, answer.error());
            return;
        }
        // Anything other than a top-level JSON object fails the lookup before onAnswer runs.
        if (!answer->isObject()) {
            fail(lookup, unexpected(QStringLiteral("the answer is not a dictionary")));
            return;
        }
        onAnswer(answer->object());
    };
    // The id is kept so a newer lookup can cancel this transfer.
    lookup->transfers.append(getMovieDatabaseJson(url, lookup->key, options, std::move(judged)));
}

void MetadataFetcher::fetchMetadataForFilename(const QString& name)
{
    const FileNameGuess guess = guessFromFileName(name);
    // A TV guess carries season and episode; a movie guess carries the optional year.
    if (guess.isTVShow)
        fetchMetadataForTVShow(guess.title, guess.season, guess.episode);
    else
        fetchMetadataForMovie(guess.title, guess.year);
}

void MetadataFetcher::fetchMetadataForMovie(const QString& title, const std::optional<QString>& year)
{
    auto lookup = startLookup(true);
    if (!lookup || !configure(lookup))
        return;
    searchMovie(lookup, title, year);
}

void MetadataFetcher::searchMovie(const LookupPtr& lookup, const QString& title, const std::optional<QString>& year)
{
    Query query{{QStringLiteral("query"), title},
                {QStringLiteral("language"), lookup->language},
                {QStringLiteral("api_key"), lookup->key}};
    // An engaged but empty year still sends an empty year parameter.
    if (year)
        query.append({QStringLiteral("year"), *year});
    // queryText, with blanks as plus signs, serves the log line and the comparison of result
    // titles.
    const QString queryText = QString(title).replace(QLatin1Char(' '), QLatin1Char('+'));
    request(lookup, QStringLiteral("/search/movie"), query, [lookup, queryText](const QJsonObject& answer) {
        AnswerReader r;
        const QList<QJsonObject> results = searchResultList(r, answer);
        // An empty result list ends the search with neither a failure nor an entry.
        if (r.error.isNull() && results.isEmpty()) {
            qCInfo(lcMetadataHub).noquote() << "Nothing found for:" << queryText;
            post(lookup, [](MetadataFetcherDelegate& d) { d.handleMetadataSearchEnded(); });
            return;
        }
        // With no results here the list was missing and r already holds a fault, so past the check
        // below movieID is always set.
        const auto movieID = results.isEmpty() ? std::nullopt : r.id(results.first(), QStringLiteral("the first search result"));
        if (!r.error.isNull()) {
            fail(lookup, r.error);
            return;
        }
        QVariantList others;
        // Each result, the first included, becomes an alternate when its lowercased title differs
        // from lowercased queryText.
        for (const QJsonObject& result : results)
            if (result.value(QStringLiteral("title")).toString().toLower() != queryText.toLower())
                others.append(result.toVariantMap());
        lookup->entry = QVariantMap{{QStringLiteral("alternateMovieTitles"), others}};
        movieDetails(lookup, *movieID, false);
    }, true);
}

void MetadataFetcher::fetchDetailsForMovieID(const QString& movieID, const QVariantMap& entry)
{
    // Sends no start notice. Details merge into the caller's entry, whose filled fields the
    // fill-if-blank rules keep.
    auto lookup = startLookup(false);
    if (!lookup || !configure(lookup))
        return;
    lookup->entry = entry;
    movieDetails(lookup, movieID, false);
}

void MetadataFetcher::fetchFallbackDetailsForMovieID(const QString& movieID, const QVariantMap& entry)
{
    auto lookup = startLookup(false);
    if (!lookup || !configure(lookup))
        return;
    lookup->entry = entry;
    movieDetails(lookup, movieID, true);
}

void MetadataFetcher::movieDetails(const LookupPtr& lookup, const QString& movieID, bool fallback)
{
    // The fallback asks in English without credits and releases, so it mainly fills blanks such as
    // the description.
    Query query{{QStringLiteral("language"), fallback ? kEn : lookup->language},
                {QStringLiteral("api_key"), lookup->key}};
    if (!fallback)
        query.append({QStringLiteral("append_to_response"), QStringLiteral("credits,releases")});
    request(lookup, QStringLiteral("/movie/") + net::escapePathSegment(movieID), query,
            [lookup, movieID, fallback](const QJsonObject& answer) {
                AnswerReader r;
                // Called for its note alone: an answer without a valid id is a fault.
                r.id(answer, QStringLiteral("the movie"));
                Error error = r.error;
                if (error.isNull())
                    error = collectMovieMetadata(answer, lookup->entry, {lookup->country, lookup->hub, &lookup->posterAwaitingAddress});
                if (!error.isNull()) {
                    fail(lookup, error);
                    return;
                }
                // The localized entry is delivered first. A blank overview then asks once more in
                // English, and that answer delivers the entry again.
                returnEntry(lookup);
                if (!fallback && stringIsEmpty(answer.value(QStringLiteral("overview")).toVariant()))
                    movieDetails(lookup, movieID, true);
            });
}

void MetadataFetcher::fetchMetadataForTVShow(const QString& show, const QString& season, const QString& episode)
{
    auto lookup = startLookup(true);
    if (!lookup || !configure(lookup))
        return;
    searchTVShow(lookup, show, season, episode);
}

void MetadataFetcher::searchTVShow(const LookupPtr& lookup, const QString& show, const QString& season,
                                   const QString& episode)
{
    const Query query{{QStringLiteral("query"), show},
                      {QStringLiteral("language"), lookup->language},
                      {QStringLiteral("api_key"), lookup->key}};
    const QString queryText = QString(show).replace(QLatin1Char(' '), QLatin1Char('+'));
    request(lookup, QStringLiteral("/search/tv"), query, [lookup, queryText, season, episode](const QJsonObject& answer) {
        AnswerReader r;
        const QList<QJsonObject> results = searchResultList(r, answer);
        if (r.error.isNull() && results.isEmpty()) {
            qCInfo(lcMetadataHub).noquote() << "Nothing found for:" << queryText;
            post(lookup, [](MetadataFetcherDelegate& d) { d.handleMetadataSearchEnded(); });
            return;
        }
        std::optional<QString> showID, name;
        if (!results.isEmpty()) {
            showID = r.id(results.first(), QStringLiteral("the first search result"));
            name = r.text(results.first(), QStringLiteral("name"));
            // A first result without a text name is a fault too, so name and showID are both set
            // below.
            if (!name)
                r.note(QStringLiteral("the first search result has no name"));
        }
        if (!r.error.isNull()) {
            fail(lookup, r.error);
            return;
        }
        // The search's poster path rides in the entry so either detail answer can turn it into
        // artworkURL.
        QVariantMap entry{{QStringLiteral("show"), *name},
                          {QStringLiteral("poster_path"), results.first().value(QStringLiteral("poster_path")).toVariant()}};
        if (!season.isEmpty())
            entry.insert(QStringLiteral("season"), season);
        if (!episode.isEmpty())
            entry.insert(QStringLiteral("episode"), episode);
        lookup->entry = entry;
        // Show and episode requests run at once and may answer in either order; both merge into
        // the same entry and each delivers it. The episode is asked for only when season and
        // episode are both known.
        showDetails(lookup, *showID);
        if (!season.isEmpty() && !episode.isEmpty())
            episodeDetails(lookup, *showID, season, episode, false);
    }, true);
}

void MetadataFetcher::showDetails(const LookupPtr& lookup, const QString& showID)
{
    // Show details are always asked for in English.
    const Query query{{QStringLiteral("language"), kEn}, {QStringLiteral("api_key"), lookup->key}};
    request(lookup, QStringLiteral("/tv/") + net::escapePathSegment(showID), query, [lookup](const QJsonObject& answer) {
        AnswerReader r;
        r.id(answer, QStringLiteral("the show"));
        Error error = r.error;
        // true marks the show's answer, so its overview fills only a blank description.
        if (error.isNull())
            error = collectTVShowMetadata(answer, lookup->entry, {lookup->country, lookup->hub, &lookup->posterAwaitingAddress}, true);
        if (!error.isNull()) {
            fail(lookup, error);
            return;
        }
        returnEntry(lookup);
    });
}

void MetadataFetcher::episodeDetails(const LookupPtr& lookup, const QString& showID, const QString& season,
                                     const QString& episode, bool fallback)
{
    Query query{{QStringLiteral("language"), fallback ? kEn : lookup->language},
                {QStringLiteral("api_key"), lookup->key}};
    if (!fallback)
        query.append({QStringLiteral("append_to_response"), QStringLiteral("credits,content_ratings,images")});
    // Each part is escaped separately: show 1399, season 2, episode 5 gives
    // /tv/1399/season/2/episode/5.
    const QString path = QStringLiteral("/tv/%1/season/%2/episode/%3")
                             .arg(net::escapePathSegment(showID), net::escapePathSegment(season),
                                  net::escapePathSegment(episode));
    request(lookup, path, query, [lookup, showID, season, episode, fallback](const QJsonObject& answer) {
        AnswerReader r;
        r.id(answer, QStringLiteral("the episode"));
        Error error = r.error;
        if (error.isNull())
            error = collectTVShowMetadata(answer, lookup->entry, {lookup->country, lookup->hub, &lookup->posterAwaitingAddress});
        if (!error.isNull()) {
            fail(lookup, error);
            return;
        }
        returnEntry(lookup);
        if (!fallback && stringIsEmpty(answer.value(QStringLiteral("overview")).toVariant()))
            episodeDetails(lookup, showID, season, episode, true);
    });
}

void MetadataFetcher::metadataForTitle(const QString& title, const QString& season, const QString& episode)
{
    // No configure and no request: the entry is built from the title alone.
    auto lookup = startLookup(false);
    if (!lookup)
        return;
    // Plus signs turn back into blanks, so "The+Show" gives "The Show", used as both show and
    // name.
    const QString name = QString(title).replace(QLatin1Char('+'), QLatin1Char(' '));
    // 1 only when both season and episode are given, otherwise 0.
    QVariantMap entry{{QStringLiteral("videoKindIndex"), (!season.isEmpty() && !episode.isEmpty()) ? 1 : 0},
                      {QStringLiteral("show"), name},
                      {QStringLiteral("name"), name}};
    if (!season.isEmpty())
        entry.insert(QStringLiteral("season"), season);
    if (!episode.isEmpty())
        entry.insert(QStringLiteral("episode"), episode);
    lookup->entry = entry;
    // posterAwaitingAddress is empty here, so the entry is posted at once.
    returnEntry(lookup);
}

} // namespace tavlora::metadata
