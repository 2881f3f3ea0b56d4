#pragma once
// Recorded movie-database answers, written in the shape the public v3 API documents, and a fake media
// item that records what a lookup hands it.

#include "platform/core/Error.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/TransferCore.h"
#include "services/metadata/MetadataFetcher.h"
#include "services/metadata/MetadataHub.h"
#include "LocalHttpServer.h"
#include "NetTestSupport.h"
#include "TestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <gtest/gtest.h>
#include <vector>

namespace tavlora::metadata::fixtures {

inline const QString kKey = QStringLiteral("k3yS3cr3tf00d");

inline const QByteArray kConfiguration = R"json({
  "images": {
    "base_url": "http://image.tmdb.org/t/p/",
    "secure_base_url": "https://image.tmdb.org/t/p/",
    "backdrop_sizes": ["w300", "w780", "w1280", "original"],
    "poster_sizes": ["w92", "w154", "w185", "w342", "w500", "w780", "original"],
    "profile_sizes": ["w45", "w185", "h632", "original"]
  },
  "change_keys": ["adult", "title"]
})json";

inline const QByteArray kMovieSearch = R"json({
  "page": 1,
  "results": [
    {"adult": false, "id": 550, "title": "Some Movie", "original_title": "Some Movie",
     "release_date": "1999-10-15", "poster_path": "/someMovie.jpg", "overview": "A movie.", "genre_ids": [18]},
    {"adult": false, "id": 551, "title": "Some Movie II", "release_date": "2003-01-01",
     "poster_path": null, "overview": "", "genre_ids": []}
  ],
  "total_pages": 1,
  "total_results": 2
})json";

inline const QByteArray kMovieDetails = R"json({
  "id": 550, "imdb_id": "tt0137523", "title": "Some Movie", "release_date": "1999-10-15",
  "overview": "A ticking-time-bomb insomniac meets a soap salesman.",
  "homepage": "http://www.example.com/somemovie", "poster_path": "/someMovie.jpg",
  "genres": [{"id": 18, "name": "Drama"}, {"id": 53, "name": "Thriller"}],
  "credits": {
    "cast": [{"id": 1, "name": "Actor One", "character": "The Narrator"},
             {"id": 2, "name": "Actor Two", "character": null},
             {"id": 3, "name": "Uncredited Three"}],
    "crew": [{"id": 7, "name": "Director A", "department": "Directing", "job": "Director"},
             {"id": 8, "name": "Producer B", "department": "Production", "job": "Producer"},
             {"id": 9, "name": "Executive C", "department": "Production", "job": "Executive Producer"},
             {"id": 10, "name": "Nameless Dept", "job": "Director"}]
  },
  "releases": {"countries": [
    {"iso_3166_1": "DE", "certification": "18", "release_date": "1999-11-11"},
    {"iso_3166_1": "US", "certification": "R", "release_date": "1999-10-15"},
    {"iso_3166_1": "us", "certification": "NC-17", "release_date": "1999-10-20"}
  ]}
})json";

inline const QByteArray kTVSearch = R"json({
  "page": 1,
  "results": [
    {"id": 1399, "name": "The Show", "original_name": "The Show", "poster_path": "/theShow.jpg",
     "first_air_date": "2011-04-17", "overview": "Show overview from the search."},
    {"id": 1400, "name": "The Show (2020)", "poster_path": null}
  ],
  "total_results": 2
})json";

inline const QByteArray kShowDetails = R"json({
  "id": 1399, "name": "The Show", "overview": "The whole show in a sentence.",
  "homepage": "http://www.example.com/theshow", "first_air_date": "2011-04-17",
  "genres": [{"id": 10765, "name": "Sci-Fi & Fantasy"}, {"id": 18, "name": "Drama"}],
  "number_of_seasons": 8, "poster_path": "/theShow.jpg"
})json";

inline const QByteArray kEpisodeDetails = R"json({
  "id": 63056, "name": "Episode Five", "air_date": "2012-04-29", "season_number": 2, "episode_number": 5,
  "overview": "What happens in episode five.",
  "credits": {
    "cast": [{"name": "Lead Actor", "character": "Lead"}],
    "crew": [{"name": "Episode Director", "department": "Directing", "job": "Director"},
             {"name": "Episode Writer", "department": "Writing", "job": "Writer"}],
    "guest_stars": [{"name": "Guest", "character": "Visitor"}]
  },
  "content_ratings": {"results": [{"iso_3166_1": "US", "rating": "TV-MA"}]},
  "images": {"stills": []}
})json";

// The image configuration, pointing at the test's own server for posters.
inline test::HttpAnswer localConfiguration(const test::LocalHttpServer& server)
{
    const QString images = server.baseUrl() + "/t/p/";
    return test::HttpAnswer::json(QStringLiteral(R"({"images":{"base_url":"%1","secure_base_url":"%1","poster_sizes":["w185","w342"]}})")
                                .arg(images)
                                .toUtf8());
}

// A 3x5 poster, red.
inline test::HttpAnswer poster()
{
    test::HttpAnswer answer;
    answer.body = test::pngBytes({3, 5}, QColor(220, 20, 20));
    answer.contentType = "image/png";
    return answer;
}

// The two refusals of the movie database that tell the user what to do, as it sends them: the error
// code each becomes and words its message must hold.
struct Refusal {
    const char* name;
    test::HttpAnswer answer;
    int code;
    QStringList mentions; // all of these, in the message
};
inline std::vector<Refusal> refusals()
{
    return {
        {"refused key",
         test::HttpAnswer::json(R"({"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false})", 401),
         MetadataKeyRefused,
         {"refused the API key", kMovieDatabaseAPIKey, "Invalid API key: You must be granted a valid key."}},
        {"rate limit",
         test::HttpAnswer::json(R"({"status_code":25,"status_message":"Your request count (41) is over the allowed limit of 40."})", 429),
         MetadataRateLimited,
         {"limiting requests", "Try again later", "over the allowed limit of 40"}},
    };
}

// The paths and queries the client must send, given the base address ".../3" and the key above.
inline QByteArray target(const QString& pathAndQuery)
{
    return pathAndQuery.arg(kKey).toUtf8();
}

// A media item as the lookup sees it.
struct FakeItem : MetadataFetcherDelegate {
    QStringList events;
    QList<QVariantMap> entries;
    QList<Error> errors;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    void handleMetadataSearchStarted() override { record("started"); }
    void handleMetadataReturned(const QList<QVariantMap>& e) override
    {
        record("returned");
        entries += e;
    }
    void handleMetadataSearchEnded() override { record("ended"); }
    void handleMetadataSearchFailed(const Error& e) override
    {
        record("failed");
        errors += e;
    }
    void record(const QString& event)
    {
        ++*calls;
        events << event;
    }
};

// Waits until no transfer is running and everything they posted has been handled.
inline bool settle()
{
    for (int round = 0; round < 4; ++round) {
        if (!test::idle(20000))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return net::TransferCore::shared().activeCount() == 0;
}

// A movie database that knows "Some Movie" (1999): the image configuration pointing at the server itself,
// the search (its answer given), the details of movie 550 and its poster.
inline void answerSomeMovie(test::LocalHttpServer& server, const QByteArray& search = kMovieSearch)
{
    server.setAnswer(target("/3/configuration?api_key=%1"), localConfiguration(server));
    server.setAnswer(target("/3/search/movie?query=Some+Movie&language=en&api_key=%1&year=1999"),
                     test::HttpAnswer::json(search));
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases"),
                     test::HttpAnswer::json(kMovieDetails));
    server.setAnswer("/t/p/w342/someMovie.jpg", poster());
}

// A local movie database with the recorded answers, and a hub set up against it.
class MetadataServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(server.start());
        server.setAnswer(target("/3/configuration?api_key=%1"), test::HttpAnswer::json(kConfiguration));
        defaults.setObject(server.baseUrl() + "/3", kMovieDatabaseBaseURL);
        defaults.setObject(kKey, kMovieDatabaseAPIKey);
        defaults.setObject("en", kCurrentMetadataLanguageCode);
        defaults.setObject("US", kCurrentContentRatingCountryCode);
    }
    void TearDown() override { EXPECT_TRUE(settle()); }

    // Sets the hub up; with configured it waits for the image configuration.
    void makeHub(bool waitForConfiguration = true)
    {
        hub = std::make_unique<MetadataHub>(defaults, false);
        bool configured = false;
        hub->setConfigurationHandler([&configured](const Error&) { configured = true; });
        hub->setupMetadataHub();
        if (waitForConfiguration) {
            ASSERT_TRUE(test::waitUntil([&] { return configured; }));
        }
        hub->setConfigurationHandler({});
    }

    // Answers for an item looked up as "Old Title" and then, while the old search answer is held, as
    // "New Title": each title's search finds one movie (ids 1 and 2), whose details carry the overview
    // "old" or "new".
    void answerAnOldTitleThenANewOne()
    {
        test::HttpAnswer oldSearch = test::HttpAnswer::json(R"({"results":[{"id":1,"title":"Old Title"}]})");
        oldSearch.held = true;
        server.setAnswer(target("/3/search/movie?query=Old+Title&language=en&api_key=%1"), oldSearch);
        server.setAnswer(target("/3/movie/1?language=en&api_key=%1&append_to_response=credits,releases"),
                         test::HttpAnswer::json(R"({"id":1,"title":"Old Title","overview":"old"})"));
        server.setAnswer(target("/3/search/movie?query=New+Title&language=en&api_key=%1"),
                         test::HttpAnswer::json(R"({"results":[{"id":2,"title":"New Title"}]})"));
        server.setAnswer(target("/3/movie/2?language=en&api_key=%1&append_to_response=credits,releases"),
                         test::HttpAnswer::json(R"({"id":2,"title":"New Title","overview":"new"})"));
    }

    QList<QByteArray> lookupTargets() const
    {
        QList<QByteArray> out;
        for (const QByteArray& t : server.targets())
            if (!t.startsWith("/3/configuration"))
                out.append(t);
        return out;
    }

    test::LocalHttpServer server;
    UserDefaults defaults{QStringLiteral("test/metadata")};
    std::unique_ptr<MetadataHub> hub;
};

} // namespace tavlora::metadata::fixtures
