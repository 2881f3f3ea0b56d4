/*
 * Runs MetadataFetcher against the local HTTP server of the MetadataServerTest fixture. Each test
 * checks which request targets a lookup sends, the order of events its FakeItem receives and the
 * entries and errors it is given. A lookup starts with a search or a details call, and the server
 * returns or holds each answer. The fetcher reports "started", "ended", "returned" or "failed" to
 * the item, and held answers let a test choose the arrival order. settle is awaited before request
 * lists are read, so late requests are counted. The tests cover title encoding, missing keys or
 * addresses, bad and refused answers, superseded and orphaned lookups, and waiting for the image
 * configuration.
 */
#include "MetadataFixtures.h"

#include "platform/net/NetError.h"

#include <QFileInfo>
#include <QJsonArray>

using namespace tavlora;
using namespace tavlora::metadata;
using namespace tavlora::metadata::fixtures;
using tavlora::test::HttpAnswer;
using tavlora::test::str;

namespace {

// Entries are compared as compact JSON text so a failure prints readable content. QJsonObject
// keeps keys sorted, so key order does not matter.
QString asText(const QVariantMap& entry)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact));
}

} // namespace

class FetcherTest : public MetadataServerTest {};

TEST_F(FetcherTest, MovieFromAFileNameBecomesACompleteEntry)
{
    makeHub();
    server.setAnswer(target("/3/search/movie?query=Some+Movie&language=en&api_key=%1&year=1999"), HttpAnswer::json(kMovieSearch));
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases"), HttpAnswer::json(kMovieDetails));

    auto item = std::make_shared<FakeItem>();
    // completeBaseName drops ".mov", leaving "Some Movie (1999)". The guess splits this into title
    // and year, which is why the search target carries year=1999.
    MetadataFetcher(item, hub.get()).fetchMetadataForFilename(QFileInfo("/videos/Some Movie (1999).mov").completeBaseName());
    // Waiting for three events and then for settle ensures no late request is missed when targets
    // are compared.
    ASSERT_TRUE(test::waitUntil([&] { return item->events.size() >= 3; }));
    ASSERT_TRUE(settle());

    // The search answer's id 550 leads to one details request that also asks for credits and
    // releases.
    EXPECT_EQ(lookupTargets(), (QList<QByteArray>{
        target("/3/search/movie?query=Some+Movie&language=en&api_key=%1&year=1999"),
        target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases")}));
    EXPECT_EQ(item->events, (QStringList{"started", "ended", "returned"}));
    ASSERT_EQ(item->entries.size(), 1);
    QVariantMap entry = item->entries.first();
    // The alternate titles are taken out and checked apart so the rest of the entry can be
    // compared whole.
    const QVariantList alternates = entry.take("alternateMovieTitles").toList();
    ASSERT_EQ(alternates.size(), 2);
    EXPECT_EQ(alternates[1].toMap().value("title").toString(), "Some Movie II");
    EXPECT_EQ(alternates[1].toMap().value("id").toInt(), 551);
    const QVariantMap expected{
        {"videoKindIndex", 0},
        {"name", "Some Movie"},
        {"year", "1999-10-20"}, // the last release of the rating country
        {"desc", "A ticking-time-bomb insomniac meets a soap salesman."},
        {"imdb_id", "tt0137523"},
        {"homepage", "http://www.example.com/somemovie"},
        {"genre", "Drama, Thriller"},
        {"performers", "Actor One, Actor Two"},
        {"director", "Director A"},
        {"producer", "Producer B"},
        {"movie_rating", "NC-17"},
        {"artworkURL", "https://image.tmdb.org/t/p/w342/someMovie.jpg"},
    };
    EXPECT_EQ(asText(entry), asText(expected));
    // The entry's rating text must be one the hub converts, here to "mpaa|NC-17|500".
    EXPECT_EQ(hub->movieRatingFromString(entry.value("movie_rating").toString()), "mpaa|NC-17|500");
}

TEST_F(FetcherTest, EpisodeFromAFileNameWhicheverAnswerComesFirst)
{
    makeHub();
    const QByteArray show = target("/3/tv/1399?language=en&api_key=%1");
    // The episode request asks for content ratings and images besides credits. The show request
    // appends nothing.
    const QByteArray episode = target("/3/tv/1399/season/2/episode/5?language=en&api_key=%1&append_to_response=credits,content_ratings,images");
    server.setAnswer(target("/3/search/tv?query=The+Show&language=en&api_key=%1"), HttpAnswer::json(kTVSearch));
    // Both details answers are held so each pass can release either one first.
    HttpAnswer showAnswer = HttpAnswer::json(kShowDetails);
    showAnswer.held = true;
    HttpAnswer episodeAnswer = HttpAnswer::json(kEpisodeDetails);
    episodeAnswer.held = true;
    server.setAnswer(show, showAnswer);
    server.setAnswer(episode, episodeAnswer);

    // producer is present but empty, and poster_path and artworkURL come from the show.
    const QVariantMap expected{
        {"videoKindIndex", 1},
        {"show", "The Show"},
        {"season", "2"},
        {"episode", "5"},
        {"poster_path", "/theShow.jpg"},
        {"name", "Episode Five"},
        {"year", "2012-04-29"},
        {"desc", "What happens in episode five."},
        {"homepage", "http://www.example.com/theshow"},
        {"genre", "Sci-Fi & Fantasy, Drama"},
        {"performers", "Lead Actor"},
        {"director", "Episode Director"},
        {"producer", ""},
        {"artworkURL", "https://image.tmdb.org/t/p/w342/theShow.jpg"},
    };
    // One pass releases the episode details first and the other the show details first, each
    // picked by a target substring.
    for (const QByteArray& first : {QByteArray("/season/"), QByteArray("/tv/1399?")}) {
        SCOPED_TRACE(first.toStdString());
        const qsizetype before = server.requests().size();
        auto item = std::make_shared<FakeItem>();
        MetadataFetcher(item, hub.get()).fetchMetadataForFilename(QFileInfo("The.Show.s02e05.mkv").completeBaseName());
        ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 2; }));
        server.releaseHeld(first);
        // The first released answer already yields an entry, and the second yields another. That
        // gives two "ended"/"returned" pairs after one "started".
        ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 1; }));
        server.releaseHeld();
        ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 2; }));
        ASSERT_TRUE(settle());

        // Only this pass's requests are checked. The search is first, but the two details requests
        // may go out in either order.
        const QList<QByteArray> sent = server.targets().mid(before);
        ASSERT_EQ(sent.size(), 3);
        EXPECT_EQ(sent[0], target("/3/search/tv?query=The+Show&language=en&api_key=%1"));
        EXPECT_TRUE(sent.contains(show));
        EXPECT_TRUE(sent.contains(episode));
        EXPECT_EQ(item->events, (QStringList{"started", "ended", "returned", "ended", "returned"}));
        // Whichever answer came first, the final entry holds the same merged show and episode
        // fields.
        EXPECT_EQ(asText(item->entries.last()), asText(expected));
    }
}

TEST_F(FetcherTest, EnglishFallbackFillsWhatTheChosenLanguageLacked)
{
    // German language with German rating country, so the English request serves only as a
    // fallback.
    defaults.setObject("de", kCurrentMetadataLanguageCode);
    defaults.setObject("DE", kCurrentContentRatingCountryCode);
    makeHub();
    QJsonObject german = QJsonDocument::fromJson(kMovieDetails).object();
    german["title"] = "Ein Film";
    german["overview"] = "";
    german["genres"] = QJsonArray{QJsonObject{{"id", 18}, {"name", "Drama"}}};
    QJsonObject english = QJsonDocument::fromJson(kMovieDetails).object();
    english.remove("credits"); // the fallback asks for no credits
    english.remove("releases");
    server.setAnswer(target("/3/movie/550?language=de&api_key=%1&append_to_response=credits,releases"),
                     HttpAnswer::json(QJsonDocument(german).toJson()));
    // The fallback target has no append_to_response, so its answer carries no credits or releases.
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1"), HttpAnswer::json(QJsonDocument(english).toJson()));

    // A picked search result: the entry starts as a copy of it.
    auto item = std::make_shared<FakeItem>();
    // The first search result as a map. The entries start as a copy of it, so its keys such as id
    // must survive.
    const QVariantMap picked = QJsonDocument::fromJson(kMovieSearch).object()["results"].toArray()[0].toObject().toVariantMap();
    MetadataFetcher(item, hub.get()).fetchDetailsForMovieID("550", picked);
    // No search runs, so no "started" event comes, only one entry after the German answer and one
    // after the fallback.
    ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 2; }));
    ASSERT_TRUE(settle());

    EXPECT_EQ(lookupTargets(), (QList<QByteArray>{
        target("/3/movie/550?language=de&api_key=%1&append_to_response=credits,releases"),
        target("/3/movie/550?language=en&api_key=%1")}));
    EXPECT_EQ(item->events, (QStringList{"ended", "returned", "ended", "returned"}));
    const QVariantMap first = item->entries[0];
    const QVariantMap last = item->entries[1];
    // The German overview is empty, so the first entry has no usable description until the English
    // answer fills it.
    EXPECT_FALSE(first.contains("desc") && !first.value("desc").toString().isEmpty());
    EXPECT_EQ(last.value("name").toString(), "Ein Film");
    EXPECT_EQ(last.value("desc").toString(), "A ticking-time-bomb insomniac meets a soap salesman.");
    EXPECT_EQ(last.value("genre").toString(), "Drama");
    // The English answer carries no credits and must not wipe the people of the first answer.
    EXPECT_EQ(last.value("performers").toString(), "Actor One, Actor Two");
    EXPECT_EQ(last.value("director").toString(), "Director A");
    // Rating and release date differ from the first test's NC-17 and 1999-10-20 because the rating
    // country is DE.
    EXPECT_EQ(last.value("movie_rating").toString(), "18");
    EXPECT_EQ(last.value("year").toString(), "1999-11-11");
    EXPECT_EQ(last.value("id").toInt(), 550); // the picked result's own keys stay
}

TEST_F(FetcherTest, TitlesReachTheServerIntact)
{
    makeHub();
    // Every request gets an empty result list, so each search ends without details and only the
    // target sent matters.
    server.setFallback([](const test::RecordedRequest&) { return HttpAnswer::json(R"({"page":1,"results":[],"total_results":0})"); });
    struct Case {
        QString title;
        std::optional<QString> year;
        QString expected;
    } cases[] = {
        {"Tom & Jerry + 100% #1 = Fun", std::nullopt,
         "/3/search/movie?query=Tom+%26+Jerry+%2B+100%25+%231+%3D+Fun&language=en&api_key=%1"},
        {"Amélie", QString("2001"), "/3/search/movie?query=Am%C3%A9lie&language=en&api_key=%1&year=2001"},
        {"2012", QString(""), "/3/search/movie?query=2012&language=en&api_key=%1&year="},
        {"What?/x", std::nullopt, "/3/search/movie?query=What%3F%2Fx&language=en&api_key=%1"},
    };
    // The query is percent-encoded. "&", "+", "%", "#", "=", "?", "/" and non-ASCII letters are
    // escaped (é as UTF-8 %C3%A9), and spaces become "+". An empty year still sends "year=", while
    // a missing year leaves it out.
    for (const auto& c : cases) {
        auto item = std::make_shared<FakeItem>();
        MetadataFetcher(item, hub.get()).fetchMetadataForMovie(c.title, c.year);
        // An empty result list ends the lookup with "started" and "ended" and no "returned".
        ASSERT_TRUE(test::waitUntil([&] { return item->events.size() == 2; }));
        EXPECT_EQ(item->events, (QStringList{"started", "ended"})) << c.title.toStdString();
        EXPECT_EQ(server.targets().last(), target(c.expected)) << c.title.toStdString();
    }
    // A TV show name goes the same way, and an id from outside cannot change the path.
    auto item = std::make_shared<FakeItem>();
    MetadataFetcher(item, hub.get()).fetchMetadataForTVShow("Law & Order: SVU", "1", "2");
    ASSERT_TRUE(test::waitUntil([&] { return item->events.size() == 2; }));
    EXPECT_EQ(server.targets().last(), target("/3/search/tv?query=Law+%26+Order%3A+SVU&language=en&api_key=%1"));
    auto other = std::make_shared<FakeItem>();
    MetadataFetcher(other, hub.get()).fetchDetailsForMovieID("550/../../x?y");
    ASSERT_TRUE(test::waitUntil([&] { return other->events.size() == 2; }));
    // The id is percent-encoded into one path segment, so its slashes and "?" add no segments and
    // no query.
    EXPECT_EQ(server.targets().last(), target("/3/movie/550%2F..%2F..%2Fx%3Fy?language=en&api_key=%1&append_to_response=credits,releases"));
}

TEST_F(FetcherTest, WithoutAUsableKeyOrAddressNothingIsSent)
{
    struct Case {
        QString key;
        QString base;
        int code;
        QString mentions;
    } cases[] = {
        {"", "", MetadataNoAPIKey, kMovieDatabaseAPIKey},
        {"   ", "", MetadataNoAPIKey, kMovieDatabaseAPIKey},
        {kKey, "http://api.themoviedb.org/3", MetadataBadBaseURL, kMovieDatabaseBaseURL},
        {kKey, "ftp://127.0.0.1/3", MetadataBadBaseURL, kMovieDatabaseBaseURL},
        {kKey, "not an address", MetadataBadBaseURL, kMovieDatabaseBaseURL},
    };
    // An empty or blank key gives MetadataNoAPIKey. A plain-http, ftp or unparsable base address
    // gives MetadataBadBaseURL. The message names the setting at fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + c.base.toStdString());
        defaults.setObject(c.key, kMovieDatabaseAPIKey);
        defaults.setObject(c.base.isEmpty() ? server.baseUrl() + "/3" : c.base, kMovieDatabaseBaseURL);
        makeHub(false);
        auto item = std::make_shared<FakeItem>();
        MetadataFetcher fetcher(item, hub.get());
        fetcher.fetchMetadataForFilename("Some Movie (1999)");
        ASSERT_TRUE(test::waitUntil([&] { return item->events.size() == 3; }));
        // The failure sits between "started" and "ended", and the server receives no request at
        // all.
        EXPECT_EQ(item->events, (QStringList{"started", "failed", "ended"}));
        ASSERT_EQ(item->errors.size(), 1);
        EXPECT_EQ(item->errors[0].domain, kMetadataErrorDomain);
        EXPECT_EQ(item->errors[0].code, c.code);
        EXPECT_TRUE(item->errors[0].message.contains(c.mentions)) << item->errors[0].message.toStdString();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(FetcherTest, BadAnswersEndTheLookupWithAClearError)
{
    makeHub();
    const QByteArray search = target("/3/search/movie?query=Broken&language=en&api_key=%1");
    const QByteArray details = target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases");
    // 5 << 20 is 5,242,880 bytes of padding. The expected NetTooLarge shows this passes the
    // transfer size limit.
    HttpAnswer huge = HttpAnswer::json("{\"results\":[" + QByteArray(5 << 20, ' ') + "]}");
    // An HTML body on a 200 answer is reported as bad JSON, not accepted.
    HttpAnswer html = HttpAnswer::json("<html><body>Bad gateway</body></html>", 200);
    html.contentType = "text/html";
    // These details answers parse as JSON but have a number as title, a text as cast, or no id.
    QJsonObject wrongTitle = QJsonDocument::fromJson(kMovieDetails).object();
    wrongTitle["title"] = 5;
    QJsonObject wrongCast = QJsonDocument::fromJson(kMovieDetails).object();
    wrongCast["credits"] = QJsonObject{{"cast", "everyone"}};
    QJsonObject noId = QJsonDocument::fromJson(kMovieDetails).object();
    noId.remove("id");

    // The fixture's refusal cases come with their expected codes and are reused in the next test.
    const std::vector<Refusal> refused = refusals();
    struct Case {
        const char* name;
        HttpAnswer searchAnswer;
        HttpAnswer detailsAnswer;
        QString domain;
        int code;
    } cases[] = {
        {refused[0].name, refused[0].answer, {}, kMetadataErrorDomain, refused[0].code},
        {refused[1].name, refused[1].answer, {}, kMetadataErrorDomain, refused[1].code},
        {"server error", HttpAnswer::json("", 500), {}, net::kNetErrorDomain, net::NetHttpStatus},
        {"html", html, {}, net::kNetErrorDomain, net::NetBadJson},
        {"huge", huge, {}, net::kNetErrorDomain, net::NetTooLarge},
        {"array", HttpAnswer::json("[]"), {}, kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"no results", HttpAnswer::json(R"({"page":1})"), {}, kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"results not a list", HttpAnswer::json(R"({"results":{"id":550}})"), {}, kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"result without id", HttpAnswer::json(R"({"results":[{"title":"Broken"}]})"), {}, kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"fractional id", HttpAnswer::json(R"({"results":[{"id":5.5}]})"), {}, kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"details missing", HttpAnswer::json(kMovieSearch), HttpAnswer::json(R"({"status_code":34})", 404), net::kNetErrorDomain, net::NetHttpStatus},
        {"details title wrong", HttpAnswer::json(kMovieSearch), HttpAnswer::json(QJsonDocument(wrongTitle).toJson()), kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"details cast wrong", HttpAnswer::json(kMovieSearch), HttpAnswer::json(QJsonDocument(wrongCast).toJson()), kMetadataErrorDomain, MetadataUnexpectedAnswer},
        {"details without id", HttpAnswer::json(kMovieSearch), HttpAnswer::json(QJsonDocument(noId).toJson()), kMetadataErrorDomain, MetadataUnexpectedAnswer},
    };
    // Transport failures (status, bad JSON, size) carry the net domain. Answers of the wrong shape
    // carry the metadata domain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(search, c.searchAnswer);
        server.setAnswer(details, c.detailsAnswer);
        auto item = std::make_shared<FakeItem>();
        MetadataFetcher(item, hub.get()).fetchMetadataForMovie("Broken", std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return item->events.size() == 3; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(item->events, (QStringList{"started", "failed", "ended"}));
        ASSERT_EQ(item->errors.size(), 1);
        EXPECT_EQ(item->errors[0].domain, c.domain) << item->errors[0].toString().toStdString();
        EXPECT_EQ(item->errors[0].code, c.code) << item->errors[0].toString().toStdString();
        // No error message may contain the API key.
        EXPECT_FALSE(item->errors[0].message.contains(kKey));
    }
}

TEST_F(FetcherTest, ARefusedKeyOrARateLimitSaysWhatToDo)
{
    makeHub();
    const QByteArray search = target("/3/search/movie?query=Refused&language=en&api_key=%1");
    std::vector<Refusal> cases = refusals();
    // A server message that quotes the key keeps its explanation but must lose the key.
    cases.push_back({"server quotes the key", HttpAnswer::json(("{\"status_code\":7,\"status_message\":\"The key " + kKey + " is suspended.\"}").toUtf8(), 401),
                     MetadataKeyRefused, {"refused the API key", kMovieDatabaseAPIKey, "is suspended."}});
    cases.push_back({"no explanation", HttpAnswer::json("", 401), MetadataKeyRefused, {"refused the API key", kMovieDatabaseAPIKey}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requests().size();
        server.setAnswer(search, c.answer);
        auto item = std::make_shared<FakeItem>();
        MetadataFetcher(item, hub.get()).fetchMetadataForMovie("Refused", std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return item->events.size() == 3; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(item->events, (QStringList{"started", "failed", "ended"}));
        EXPECT_EQ(server.requests().size(), before + 1); // asked once: no retry
        ASSERT_EQ(item->errors.size(), 1);
        const Error& e = item->errors[0];
        EXPECT_EQ(e.domain, kMetadataErrorDomain);
        EXPECT_EQ(e.code, c.code);
        for (const QString& m : c.mentions)
            EXPECT_TRUE(e.message.contains(m)) << str(e.message) << " lacks " << str(m);
        EXPECT_FALSE(e.message.contains(kKey)) << str(e.message);
    }

    // The image configuration is judged the same way.
    server.setAnswer(target("/3/configuration?api_key=%1"), HttpAnswer::json(R"({"status_code":7})", 401));
    // A fresh hub whose configuration answer is 401 reports MetadataKeyRefused through the
    // configuration handler.
    hub = std::make_unique<MetadataHub>(defaults, false);
    std::optional<Error> configuration;
    // The handler is set before setupMetadataHub so the configuration result is observed.
    hub->setConfigurationHandler([&](const Error& e) { configuration = e; });
    hub->setupMetadataHub();
    ASSERT_TRUE(test::waitUntil([&] { return configuration.has_value(); }));
    EXPECT_EQ(configuration->code, MetadataKeyRefused);
}

TEST(FetcherCollect, AWrongAnswerLeavesTheEntryAsItWas)
{
    const QVariantMap before{{"name", "Kept"}, {"alternateMovieTitles", QVariantList{}}};
    QJsonObject answer = QJsonDocument::fromJson(kMovieDetails).object();
    answer["genres"] = "Drama"; // a text where a list belongs, after fields that would have been taken
    QVariantMap entry = before;
    // The static collectors are called directly, with no server involved.
    const Error error = MetadataFetcher::collectMovieMetadata(answer, entry, {"US", nullptr});
    EXPECT_EQ(error.code, MetadataUnexpectedAnswer);
    EXPECT_TRUE(error.message.contains("genres"));
    // The entry equals its earlier value, so a type error part-way through leaves no partly
    // collected fields.
    EXPECT_EQ(entry, before);

    // A null poster_path stands for a show without a poster.
    QVariantMap tvEntry{{"show", "The Show"}, {"poster_path", QVariant::fromValue(nullptr)}};
    QJsonObject episode = QJsonDocument::fromJson(kEpisodeDetails).object();
    // A null Error means collection succeeded.
    ASSERT_TRUE(MetadataFetcher::collectTVShowMetadata(episode, tvEntry, {"US", nullptr}).isNull());
    EXPECT_FALSE(tvEntry.contains("artworkURL")); // a show without a poster gets no artwork address
    // A later answer with a director in the entry does not replace the people.
    episode["credits"] = QJsonObject{{"cast", QJsonArray{QJsonObject{{"name", "Someone Else"}, {"character", "X"}}}}};
    ASSERT_TRUE(MetadataFetcher::collectTVShowMetadata(episode, tvEntry, {"US", nullptr}).isNull());
    EXPECT_EQ(tvEntry.value("performers").toString(), "Lead Actor");
}

TEST_F(FetcherTest, ANewerLookupForTheSameItemWins)
{
    makeHub();
    answerAnOldTitleThenANewOne();

    auto item = std::make_shared<FakeItem>();
    MetadataFetcher(item, hub.get()).fetchMetadataForMovie("Old Title", std::nullopt);
    // The old search is held at the server while a newer lookup for the same item starts.
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    MetadataFetcher(item, hub.get()).fetchMetadataForMovie("New Title", std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 1; }));
    server.releaseHeld(); // the old answer arrives late
    ASSERT_TRUE(settle());

    ASSERT_EQ(item->entries.size(), 1);
    EXPECT_EQ(item->entries[0].value("name").toString(), "New Title");
    // The old search's late answer never leads to a details request for its result.
    EXPECT_FALSE(server.targets().contains(target("/3/movie/1?language=en&api_key=%1&append_to_response=credits,releases")));
    EXPECT_FALSE(item->events.contains("failed")); // the superseded lookup's cancellation is not an error
}

TEST_F(FetcherTest, AnswersForADeletedItemGoNowhere)
{
    makeHub();
    HttpAnswer search = HttpAnswer::json(kTVSearch);
    search.held = true;
    server.setAnswer(target("/3/search/tv?query=The+Show&language=en&api_key=%1"), search);
    server.setAnswer(target("/3/tv/1399?language=en&api_key=%1"), HttpAnswer::json(kShowDetails));

    auto item = std::make_shared<FakeItem>();
    // The counter is copied out because the item is reset below. Its value shows whether any
    // callback reached the item after deletion.
    const std::shared_ptr<int> calls = item->calls;
    MetadataFetcher(item, hub.get()).fetchMetadataForTVShow("The Show", "", "");
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    const int before = *calls;
    item.reset(); // the media item is deleted while its lookup is out
    server.releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(*calls, before);
    // Nothing more was asked for the deleted item.
    EXPECT_EQ(lookupTargets().size(), 1);
}

TEST_F(FetcherTest, TheKeyStaysOutOfEntriesAndPosterAddresses)
{
    makeHub();
    server.setAnswer(target("/3/search/tv?query=The+Show&language=en&api_key=%1"), HttpAnswer::json(kTVSearch));
    server.setAnswer(target("/3/tv/1399?language=en&api_key=%1"), HttpAnswer::json(kShowDetails));
    // Only the show: no season or episode means no episode request.
    auto item = std::make_shared<FakeItem>();
    // With empty season and episode only the search and show details are requested, two targets in
    // all.
    MetadataFetcher(item, hub.get()).fetchMetadataForTVShow("The Show", {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(lookupTargets().size(), 2);
    const QVariantMap entry = item->entries[0];
    EXPECT_EQ(entry.value("artworkURL").toString(), "https://image.tmdb.org/t/p/w342/theShow.jpg");
    EXPECT_EQ(entry.value("desc").toString(), "The whole show in a sentence.");
    EXPECT_FALSE(entry.contains("name")); // the show's own name is not an episode title
    EXPECT_FALSE(asText(entry).contains(kKey));
}

TEST_F(FetcherTest, PostersWaitForTheImageConfiguration)
{
    // A 503 configuration leaves the images base path empty once the hub is made.
    server.setAnswer(target("/3/configuration?api_key=%1"), HttpAnswer::json("{}", 503));
    makeHub();
    EXPECT_TRUE(hub->tmdbImagesBasePath().isEmpty());
    server.setAnswer(target("/3/configuration?api_key=%1"), HttpAnswer::json(kConfiguration));
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases"), HttpAnswer::json(kMovieDetails));

    // The first lookup after a failed configuration asks for it again (its own answer may come first).
    auto item = std::make_shared<FakeItem>();
    // This lookup asks for the configuration again, and either answer may arrive first.
    MetadataFetcher(item, hub.get()).fetchDetailsForMovieID("550");
    ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(hub->tmdbPosterSizeKey(), "w342");
    EXPECT_EQ(hub->tmdbImagesBasePath(), "https://image.tmdb.org/t/p/");
    int configurationRequests = 0;
    for (const QByteArray& t : server.targets())
        configurationRequests += t.startsWith("/3/configuration") ? 1 : 0;
    // One configuration request comes when the hub is made and one from the lookup, so two in all.
    EXPECT_EQ(configurationRequests, 2);

    auto again = std::make_shared<FakeItem>();
    MetadataFetcher(again, hub.get()).fetchDetailsForMovieID("550");
    ASSERT_TRUE(test::waitUntil([&] { return again->entries.size() == 1; }));
    // With the configuration known, the poster address joins the base path, the size key w342 and
    // the movie's poster path.
    EXPECT_EQ(again->entries[0].value("artworkURL").toString(), "https://image.tmdb.org/t/p/w342/someMovie.jpg");
}

// The first lookup of a session may have its answers before the image configuration: an entry whose
// poster address cannot be made yet waits for the configuration, whichever way that ends.
TEST_F(FetcherTest, AnEntryWaitsForTheConfigurationItsPosterNeeds)
{
    server.setAnswer(target("/3/search/movie?query=Some+Movie&language=en&api_key=%1"), HttpAnswer::json(kMovieSearch));
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases"), HttpAnswer::json(kMovieDetails));
    server.setAnswer(target("/3/search/tv?query=The+Show&language=en&api_key=%1"), HttpAnswer::json(kTVSearch));
    server.setAnswer(target("/3/tv/1399?language=en&api_key=%1"), HttpAnswer::json(kShowDetails));
    struct Case {
        const char* name;
        bool tv;
        HttpAnswer configuration;
        QString artworkURL; // empty: none
    } cases[] = {
        {"movie", false, HttpAnswer::json(kConfiguration), "https://image.tmdb.org/t/p/w342/someMovie.jpg"},
        {"show", true, HttpAnswer::json(kConfiguration), "https://image.tmdb.org/t/p/w342/theShow.jpg"},
        {"configuration fails", false, HttpAnswer::json("{}", 503), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpAnswer configuration = c.configuration;
        // The configuration is held so the lookup's own answers arrive before it.
        configuration.held = true;
        server.setAnswer(target("/3/configuration?api_key=%1"), configuration);
        makeHub(false); // a new session: its configuration request is out
        const QByteArray details = c.tv ? target("/3/tv/1399?language=en&api_key=%1")
                                        : target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases");

        auto item = std::make_shared<FakeItem>();
        if (c.tv)
            MetadataFetcher(item, hub.get()).fetchMetadataForTVShow("The Show", {}, {});
        else
            MetadataFetcher(item, hub.get()).fetchMetadataForMovie("Some Movie", std::nullopt);
        // Search and details have answered; only the configuration is still out.
        ASSERT_TRUE(test::waitUntil([&] {
            // One active transfer left means only the held configuration is outstanding.
            return server.targets().contains(details) && net::TransferCore::shared().activeCount() == 1;
        }));
        // Posted events are flushed so any delivery that does not wait would already have
        // happened, yet the item must still show only "started".
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(item->events, QStringList{"started"});
        EXPECT_EQ(server.heldCount(), 1);

        server.releaseHeld();
        ASSERT_TRUE(test::waitUntil([&] { return item->events.size() >= 3; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(item->events, (QStringList{"started", "ended", "returned"}));
        ASSERT_EQ(item->entries.size(), 1);
        // If the configuration fails, the entry is still delivered with its description but
        // without artworkURL.
        EXPECT_EQ(item->entries[0].value("artworkURL").toString(), c.artworkURL);
        EXPECT_FALSE(item->entries[0].value("desc").toString().isEmpty());
    }
}

// The movie database may move an address; the lookup follows it.
TEST_F(FetcherTest, AMovedAnswerIsFollowed)
{
    makeHub();
    HttpAnswer moved = HttpAnswer::json("", 301);
    // The Location header points at a different target that lacks the language parameter, and the
    // lookup sends it as given.
    moved.headers = {{"Location", target("/3/moved/search/movie?query=Some+Movie&api_key=%1")}};
    server.setAnswer(target("/3/search/movie?query=Some+Movie&language=en&api_key=%1"), moved);
    server.setAnswer(target("/3/moved/search/movie?query=Some+Movie&api_key=%1"), HttpAnswer::json(kMovieSearch));
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases"), HttpAnswer::json(kMovieDetails));

    auto item = std::make_shared<FakeItem>();
    MetadataFetcher(item, hub.get()).fetchMetadataForMovie("Some Movie", std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return item->events.size() >= 3; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(item->events, (QStringList{"started", "ended", "returned"}));
    ASSERT_EQ(item->entries.size(), 1);
    EXPECT_EQ(item->entries[0].value("name").toString(), "Some Movie");
    EXPECT_TRUE(server.targets().contains(target("/3/moved/search/movie?query=Some+Movie&api_key=%1")));
}

TEST_F(FetcherTest, TitlesWithoutALookup)
{
    makeHub();
    auto item = std::make_shared<FakeItem>();
    MetadataFetcher fetcher(item, hub.get());
    // metadataForTitle turns "+" into spaces and sends nothing to the server.
    fetcher.metadataForTitle("Some+Show", "1", "2");
    fetcher.metadataForTitle("Just+A+Movie");
    ASSERT_TRUE(test::waitUntil([&] { return item->entries.size() == 1; }));
    ASSERT_TRUE(settle());
    // The second call superseded the first before either was delivered.
    ASSERT_EQ(item->entries.size(), 1);
    // A movie entry repeats the title as both show and name, with videoKindIndex 0.
    EXPECT_EQ(asText(item->entries[0]), asText(QVariantMap{{"videoKindIndex", 0}, {"show", "Just A Movie"}, {"name", "Just A Movie"}}));

    auto tv = std::make_shared<FakeItem>();
    MetadataFetcher(tv, hub.get()).metadataForTitle("Some+Show", "1", "2");
    ASSERT_TRUE(test::waitUntil([&] { return tv->entries.size() == 1; }));
    // Given season and episode, the entry is a TV entry with videoKindIndex 1 and carries both.
    EXPECT_EQ(asText(tv->entries[0]), asText(QVariantMap{{"videoKindIndex", 1}, {"show", "Some Show"}, {"name", "Some Show"},
                                                          {"season", "1"}, {"episode", "2"}}));
    EXPECT_TRUE(lookupTargets().isEmpty());
}
