/*
 * Tests MetadataHub from the outside: the shipped language and rating resources, rating countries
 * built from maps shaped like that resource, the rating lists of the current rating country, the
 * name and rating transformers, the sort helpers, and the image configuration fetched from the
 * metadata server. Before each test, HubTest pins Qt's default locale to US English and the rating
 * country setting to US, so names come out in English and the US lists start as the current ones.
 * HubConfigurationTest builds on MetadataServerTest, whose fake server answers the hub's requests
 * and records their targets. The helpers build resource-shaped maps and flatten ratings into
 * strings so whole lists compare at once.
 */
#include "MetadataFixtures.h"

#include "platform/plist/Plist.h"

#include <optional>
#include <unicode/uloc.h>

using namespace tavlora;
using namespace tavlora::metadata;
using namespace tavlora::metadata::fixtures;
using tavlora::test::HttpAnswer;

namespace {

// Builds one half of a country entry: the standard under standardKey and the ratings under
// listKey, each as a {rating, score} map. For example, ("ratingStandardMovie", "mpaa",
// "ratingsMovie", {{"G","100"}}) gives {ratingStandardMovie: "mpaa", ratingsMovie: [{rating: "G",
// score: "100"}]}.
QVariantMap ratingList(const QString& standardKey, const QString& standard, const QString& listKey,
                       const QList<QPair<QString, QString>>& ratings)
{
    QVariantList list;
    // Each pair is (rating, score), and the list keeps the order given, which the ordered
    // comparisons below depend on.
    for (const auto& [rating, score] : ratings)
        list.append(QVariantMap{{"rating", rating}, {"score", score}});
    return {{standardKey, standard}, {listKey, list}};
}

// An empty list leaves that half out of the entry altogether, so a test can model a country with
// no TV list or no movie list and watch the hub fall back to the US one.
QVariantMap country(const QList<QPair<QString, QString>>& movie, const QString& movieStandard,
                    const QList<QPair<QString, QString>>& tv, const QString& tvStandard)
{
    QVariantMap out;
    if (!movie.isEmpty())
        out.insert(ratingList("ratingStandardMovie", movieStandard, "ratingsMovie", movie));
    if (!tv.isEmpty())
        out.insert(ratingList("ratingStandardTV", tvStandard, "ratingsTV", tv));
    return out;
}

// The expectations show these strings as standard|rating|score: mpaa with PG-13 and score 300
// reads "mpaa|PG-13|300".
QStringList strings(const QList<Rating>& ratings)
{
    QStringList out;
    for (const Rating& r : ratings)
        out.append(r.iTunesContentRatingMovie());
    return out;
}

} // namespace

class HubTest : public ::testing::Test {
protected:
    // SetUp writes only the rating country code, so a test that needs another stored key gone must
    // clear it itself, as the locale test does for the language code.
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        defaults.setObject("US", kCurrentContentRatingCountryCode);
    }
    UserDefaults defaults{QStringLiteral("test/metadatahub")};
};

TEST_F(HubTest, ShippedResourcesLoad)
{
    MetadataHub hub(defaults, false);
    hub.setupMetadataHub(); // no key: the configuration request is skipped and logged
    // Only a lower bound here; the locale test below checks the exact count of 53.
    ASSERT_GE(hub.metadataLanguagesArray().size(), 40);
    bool german = false, brazil = false;
    for (const MetadataLanguage& l : hub.metadataLanguagesArray()) {
        german |= l.code == "de" && l.name == "German";
        // The code keeps its region. Only the start of the name is checked, so any regional
        // wording after it passes.
        brazil |= l.code == "pt-BR" && l.name.startsWith("Portuguese");
        EXPECT_FALSE(l.name.isEmpty()) << l.code.toStdString();
    }
    EXPECT_TRUE(german);
    EXPECT_TRUE(brazil);

    const auto& countries = hub.contentRatingCountriesArray();
    ASSERT_GE(countries.size(), 5);
    // The United States leads the list whatever order the resource gives.
    EXPECT_EQ(countries[0].code, "US");
    EXPECT_EQ(countries[0].name, "United States");
    QStringList codes;
    for (const RatingCountry& c : countries) {
        codes.append(c.code);
        EXPECT_FALSE(c.ratingsMovie.isEmpty()) << c.code.toStdString();
        EXPECT_FALSE(c.ratingsTV.isEmpty()) << c.code.toStdString();
    }
    for (const char* c : {"GB", "DE", "AU", "FR"})
        EXPECT_TRUE(codes.contains(c)) << c;
    // Every rating string of the countries the MP4 rating table knows is a row of that table.
    EXPECT_TRUE(strings(countries[0].ratingsMovie).contains("mpaa|PG-13|300"));
    EXPECT_TRUE(strings(countries[0].ratingsTV).contains("us-tv|TV-MA|600"));
    // These are spot checks of rows from other countries' lists, plus Ireland, which the shipped
    // resource gives no TV list of its own.
    for (const RatingCountry& c : countries)
        if (c.code == "DE")
            EXPECT_TRUE(strings(c.ratingsTV).contains("de-tv|ab 6 Jahren|100"));
        else if (c.code == "IE") {
            EXPECT_TRUE(c.usingUSTVRatings);
            EXPECT_EQ(c.nameWithTVRatingsInfo(), "Ireland (using US TV Ratings)");
            // Ireland's TV list is the whole US list, marked as borrowed, rather than an empty
            // one.
            EXPECT_EQ(c.ratingsTV, countries[0].ratingsTV);
        }
    // Exactly 15 shipped genres, with "Action & Adventure" first.
    EXPECT_EQ(hub.genresArray().size(), 15);
    EXPECT_EQ(hub.genresArray().first(), "Action & Adventure");
    // The movie list follows the current rating country, which SetUp set to US, so it is the first
    // country's list.
    EXPECT_EQ(hub.movieRatingsArray(), countries[0].ratingsMovie);
}

// The locale a launch under LANG=name gives the program (Qt's default and the C library's), with ICU's
// own default pointed at another language, which display names must never follow.
class LaunchLocale {
public:
    // ICU's default is pointed away from the launch language: French for a German launch and
    // German otherwise. A display name that followed ICU's default instead of the launch locale
    // would then show up in the wrong language.
    explicit LaunchLocale(const QByteArray& name) : m_savedICU(uloc_getDefault()), m_locale(name)
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(name.startsWith("de_") ? "fr_FR" : "de_DE", &status);
    }
    // Puts ICU's default back. Members are destroyed after this body runs, so this happens while
    // the launch locale is still in place.
    ~LaunchLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault(m_savedICU.c_str(), &status);
    }

private:
    std::string m_savedICU; // taken before the C library's locale changes, which ICU may read it from
    // Declared after m_savedICU, so it is constructed after ICU's default has been read.
    test::ScopedLocale m_locale;
};

// Each launch locale gives names in its own language. The C locale has no names of its own, so it
// gets English.
TEST_F(HubTest, NamesComeFromICUWhateverTheLocale)
{
    struct Case {
        QByteArray locale;
        QString language; // the registered metadata language
        QString german;   // the name of "de"
        QString germany;  // the name of "DE"
    } cases[] = {
        {"C.UTF-8", "en", "German", "Germany"}, // no names of its own: English ones
        {"en_US.UTF-8", "en", "German", "Germany"},
        {"de_DE.UTF-8", "de", "Deutsch", "Deutschland"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.toStdString());
        LaunchLocale launch(c.locale);
        // With no stored language code, the hub picks the language from the launch locale, as the
        // expected "de" for de_DE shows.
        defaults.removeObjectForKey(kCurrentMetadataLanguageCode);
        MetadataHub hub(defaults, false);
        hub.setupMetadataHub();
        EXPECT_EQ(hub.currentMetadataLanguageCode(), c.language);

        ASSERT_EQ(hub.metadataLanguagesArray().size(), 53);
        QString germanName;
        for (const MetadataLanguage& l : hub.metadataLanguagesArray()) {
            // A name equal to its code, ignoring case, would mean no display name was found for
            // that code.
            EXPECT_NE(l.name.toLower(), l.code.toLower());
            if (l.code == "de")
                germanName = l.name;
        }
        EXPECT_EQ(germanName, c.german);
        QString germanyName;
        for (const RatingCountry& country : hub.contentRatingCountriesArray()) {
            EXPECT_NE(country.name, country.code); // never shown as a bare code
            if (country.code == "DE")
                germanyName = country.name;
        }
        EXPECT_EQ(germanyName, c.germany);

        // The transformers use the same localized names in both directions: the German name of
        // "de" under de_DE turns back into "de".
        const ValueTransformer* languages = hub.valueTransformer("LanguageCodeToNameTransformer");
        const ValueTransformer* countries = hub.valueTransformer("CountryCodeToNameTransformer");
        EXPECT_EQ(languages->transformedValue("de"), c.german);
        EXPECT_EQ(languages->reverseTransformedValue(c.german), "de");
        EXPECT_EQ(countries->transformedValue("DE"), c.germany);
        EXPECT_EQ(countries->reverseTransformedValue(c.germany), "DE");
    }
}

TEST_F(HubTest, RatingCountriesFromTheResource)
{
    MetadataHub hub(defaults, false);
    const QVariantMap us = country({{"NR", "000"}, {"PG-13", "300"}}, "mpaa", {{"TV-MA", "600"}}, "us-tv");
    hub.setupContentRatings(QVariantMap{
        {"US", us},
        {"GB", country({{"12A", "325"}}, "uk-movie", {}, {})},        // no TV list: the US one, marked
        {"DE", country({}, {}, {{"ab 6 Jahren", "100"}}, "de-tv")},   // no movie list: the US one, unmarked
    });
    const auto& countries = hub.contentRatingCountriesArray();
    // US comes first, then DE before GB.
    ASSERT_EQ(countries.size(), 3);
    EXPECT_EQ(countries[0].code, "US");
    const RatingCountry& de = countries[1];
    const RatingCountry& gb = countries[2];
    EXPECT_EQ(strings(gb.ratingsMovie), QStringList{"uk-movie|12A|325"});
    EXPECT_EQ(strings(gb.ratingsTV), QStringList{"us-tv|TV-MA|600"});
    EXPECT_TRUE(gb.usingUSTVRatings);
    EXPECT_EQ(gb.nameWithTVRatingsInfo(), "United Kingdom (using US TV Ratings)");
    // Germany has no movie list, so it gets the US one with the US standard. usingUSTVRatings
    // stays false because the flag covers only the TV list.
    EXPECT_EQ(strings(de.ratingsMovie), (QStringList{"mpaa|NR|000", "mpaa|PG-13|300"}));
    EXPECT_FALSE(de.usingUSTVRatings);
    EXPECT_EQ(de.nameWithTVRatingsInfo(), "Germany");

    // Broken resources: nothing, or no United States entry.
    hub.setupContentRatings(QVariant());
    // Even with no resource, the US entry is still made, with empty lists.
    ASSERT_EQ(hub.contentRatingCountriesArray().size(), 1);
    EXPECT_TRUE(hub.contentRatingCountriesArray()[0].ratingsMovie.isEmpty());
    hub.setupContentRatings(QVariantMap{{"FR", QVariantMap{}}});
    // Without a US entry, FR is listed after a US entry, and both of its lists stay empty because
    // there is nothing to borrow.
    ASSERT_EQ(hub.contentRatingCountriesArray().size(), 2);
    EXPECT_TRUE(hub.contentRatingCountriesArray()[1].ratingsMovie.isEmpty());
    EXPECT_TRUE(hub.contentRatingCountriesArray()[1].ratingsTV.isEmpty());

    // "xx" and "" have no known names and are dropped. "de" and "fr" keep their given order, so
    // index 1 is French.
    hub.setupMetadataLanguages(QVariantList{"de", "xx", "", "fr"});
    ASSERT_EQ(hub.metadataLanguagesArray().size(), 2); // unknown codes are left out
    EXPECT_EQ(hub.metadataLanguagesArray()[1].name, "French");
    // A value that is not a list leaves no languages at all.
    hub.setupMetadataLanguages(QVariant());
    EXPECT_TRUE(hub.metadataLanguagesArray().isEmpty());
}

TEST_F(HubTest, RatingListsFollowTheRatingCountry)
{
    // XX is not in the list below, so the current lists start empty.
    defaults.setObject("XX", kCurrentContentRatingCountryCode);
    MetadataHub hub(defaults, false);
    hub.setupContentRatings(QVariantMap{
        {"US", country({{"G", "100"}, {"PG-13", "300"}}, "mpaa", {{"TV-Y", "100"}, {"TV-PG", "400"}}, "us-tv")},
        {"GB", country({{"PG", "200"}, {"15", "350"}}, "uk-movie", {{"Caution", "500"}}, "uk-tv")},
    });
    hub.setupMovieRatingsArray();
    hub.setupTVRatingsArray();
    EXPECT_TRUE(hub.movieRatingsArray().isEmpty()); // the locale's country is not listed
    EXPECT_TRUE(hub.tvRatingsArray().isEmpty());

    int changes = 0;
    // The handler is called each time the current rating country changes, counted through the
    // expectations below.
    hub.setRatingListsChangedHandler([&] { ++changes; });
    hub.setCurrentContentRatingCountryCode("GB");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(strings(hub.movieRatingsArray()), (QStringList{"uk-movie|PG|200", "uk-movie|15|350"}));
    EXPECT_EQ(strings(hub.tvRatingsArray()), QStringList{"uk-tv|Caution|500"});
    // An unlisted code keeps the previous lists but still counts as a change, as the total of 3
    // below shows.
    hub.setCurrentContentRatingCountryCode("ZZ"); // not listed: the lists stay
    EXPECT_EQ(hub.movieRatingsArray().size(), 2);
    // The preferences write the setting directly; the lists follow.
    defaults.setObject("US", kCurrentContentRatingCountryCode);
    // The hub reads the setting again when the lists are asked for, so writing the defaults alone
    // switches them to the US lists.
    EXPECT_EQ(strings(hub.tvRatingsArray()), (QStringList{"us-tv|TV-Y|100", "us-tv|TV-PG|400"}));
    // Three changes: GB, the unlisted ZZ, and the direct write of US.
    EXPECT_EQ(changes, 3);

    // Lookups match the rating name against the current US lists, ignoring case. A match gives the
    // full rating string and its position, for example PG-13 at index 1 after G. No match gives an
    // empty string and index 0.
    struct Case {
        QString name;
        QString movie;
        QString tv;
        int movieIndex;
        int tvIndex;
    } cases[] = {
        {"pg-13", "mpaa|PG-13|300", {}, 1, 0},
        {"PG-13", "mpaa|PG-13|300", {}, 1, 0},
        {"tv-pg", {}, "us-tv|TV-PG|400", 0, 1},
        {"15", {}, {}, 0, 0}, // another country's rating
        {"", {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hub.movieRatingFromString(c.name), c.movie) << c.name.toStdString();
        EXPECT_EQ(hub.tvRatingFromString(c.name), c.tv) << c.name.toStdString();
        EXPECT_EQ(hub.movieRatingIndexFromString(c.name), c.movieIndex) << c.name.toStdString();
        EXPECT_EQ(hub.tvRatingIndexFromString(c.name), c.tvIndex) << c.name.toStdString();
    }
}

TEST_F(HubTest, PreferenceListOrders)
{
    QList<MetadataLanguage> languages{{"de", "German"}, {"fr", "French"}, {"is", "Icelandic"}, {"en", "English"}};
    // Sorted by display name, alphabetically.
    MetadataHub::sortByName(languages);
    QStringList names;
    for (const auto& l : languages)
        names.append(l.name);
    EXPECT_EQ(names, (QStringList{"English", "French", "German", "Icelandic"}));

    QList<Rating> ratings{{"Unrated", "???", "mpaa"}, {"PG", "200", "mpaa"}, {"NR", "000", "mpaa"}, {"G", "100", "mpaa"}};
    MetadataHub::sortByScore(ratings);
    EXPECT_EQ(strings(ratings), (QStringList{"mpaa|NR|000", "mpaa|G|100", "mpaa|PG|200", "mpaa|Unrated|???"}));
}

TEST_F(HubTest, Transformers)
{
    MetadataHub hub(defaults, false);
    hub.setupMetadataHub();
    hub.setupContentRatings(QVariantMap{
        {"US", country({{"PG", "200"}}, "mpaa", {{"TV-PG", "400"}}, "us-tv")},
        {"AU", country({{"PG", "200"}}, "au-movie", {{"PG", "400"}}, "au-tv")},
        {"GB", country({{"PG", "200"}}, "uk-movie", {{"Caution", "500"}}, "uk-tv")},
    });
    const ValueTransformer* rating = hub.valueTransformer("RatingToNameTransformer");
    const ValueTransformer* countryNames = hub.valueTransformer("CountryCodeToNameTransformer");
    const ValueTransformer* languageNames = hub.valueTransformer("LanguageCodeToNameTransformer");
    ASSERT_TRUE(rating && countryNames && languageNames);
    // An unknown transformer name gives nullptr, so the ASSERT above guards the dereferences
    // below.
    EXPECT_EQ(hub.valueTransformer("NoSuchTransformer"), nullptr);

    // The forward rating transform takes the middle field of a rating string. A trailing separator
    // still works, but a string with only two fields gives a null value. The reverse transform
    // searches every country, ignoring case. Unknown country names and unknown language names each
    // give a fixed fallback code.
    struct Case {
        const ValueTransformer* t;
        QVariant forwardIn;
        QVariant forwardOut;
        QVariant reverseIn;
        QVariant reverseOut;
    } cases[] = {
        {rating, "mpaa|PG-13|300", "PG-13", "pg", "uk-movie|PG|200"}, // the last country's match wins
        {rating, "mpaa|PG-13|300|", "PG-13", "tv-pg", "us-tv|TV-PG|400"},
        {rating, "mpaa|PG-13", QVariant(), "Nothing", QVariant()},
        {rating, QVariant(), QVariant(), "caution", "uk-tv|Caution|500"},
        {countryNames, "DE", "Germany", "Germany", "DE"},
        {countryNames, "GB", "United Kingdom", "Atlantis", "US"},
        {languageNames, "de", "German", "German", "de"},
        {languageNames, "ja", "Japanese", "Klingonese", "us"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.t->allowsReverseTransformation());
        EXPECT_EQ(c.t->transformedValue(c.forwardIn), c.forwardOut) << c.forwardIn.toString().toStdString();
        EXPECT_EQ(c.t->reverseTransformedValue(c.reverseIn), c.reverseOut) << c.reverseIn.toString().toStdString();
    }
    // Within one country a TV match beats a movie match.
    hub.setupContentRatings(QVariantMap{{"US", country({{"PG", "200"}}, "mpaa", {}, {})},
                                        {"AU", country({{"PG", "200"}}, "au-movie", {{"PG", "400"}}, "au-tv")}});
    EXPECT_EQ(rating->reverseTransformedValue("PG"), "au-tv|PG|400");
}

class HubConfigurationTest : public MetadataServerTest {};

TEST_F(HubConfigurationTest, ImageConfigurationAndPosterAddresses)
{
    // The rule shown by these cases: w342 if it is listed, otherwise the widest listed size below
    // it, otherwise "original". For example, [w500, original] has nothing under 342, so the answer
    // is "original".
    struct SizeCase {
        QStringList sizes;
        QString chosen;
    } sizeCases[] = {
        {{"w92", "w154", "w185", "w342", "w500", "original"}, "w342"},
        {{"w92", "w154", "w185"}, "w185"},
        {{"w154"}, "w154"},
        {{"w500", "original"}, "original"},
        {{}, "original"},
    };
    for (const auto& c : sizeCases)
        EXPECT_EQ(MetadataHub::choosePosterSize(c.sizes), c.chosen) << c.sizes.join(",").toStdString();

    // Making the hub sends the configuration request first and only once.
    makeHub();
    EXPECT_EQ(server.targets(), QList<QByteArray>{target("/3/configuration?api_key=%1")});
    EXPECT_EQ(hub->tmdbImagesBasePath(), "https://image.tmdb.org/t/p/");
    EXPECT_EQ(hub->tmdbPosterSizeKey(), "w342");
    // The fixture's configuration lists seven poster sizes; w342 is among them, so it is chosen.
    EXPECT_EQ(hub->tmdbPosterSizes().size(), 7);
    EXPECT_TRUE(hub->tmdbConfigurationDict().contains("change_keys"));
    EXPECT_EQ(hub->posterURLForPath("/abc.jpg"), "https://image.tmdb.org/t/p/w342/abc.jpg");
    // The path is percent-encoded: the space becomes %20 and the question mark %3F.
    EXPECT_EQ(hub->posterURLForPath("/a b?c.jpg"), "https://image.tmdb.org/t/p/w342/a%20b%3Fc.jpg");
    // An empty path gives an empty address, not the bare base path.
    EXPECT_EQ(hub->posterURLForPath(""), QString());

    // Configurations without usable image fields change nothing.
    const char* bad[] = {R"({})", R"({"images":{"base_url":5,"poster_sizes":["w342"]}})",
                         R"({"images":{"base_url":"http://x/t/p/","poster_sizes":"w342"}})",
                         R"({"images":{"base_url":"file:///etc/","poster_sizes":["w342"]}})"};
    for (const char* json : bad) {
        Error err;
        EXPECT_FALSE(hub->applyConfiguration(QJsonDocument::fromJson(json).object().toVariantMap(), &err)) << json;
        EXPECT_EQ(err.code, MetadataUnexpectedAnswer);
        EXPECT_EQ(hub->tmdbImagesBasePath(), "https://image.tmdb.org/t/p/");
    }
    // Without a secure address the plain one is used.
    ASSERT_TRUE(hub->applyConfiguration(QJsonDocument::fromJson(R"({"images":{"base_url":"http://img.example/t/p","poster_sizes":["w154"]}})").object().toVariantMap()));
    // A base address without a trailing slash still gets exactly one slash before the size key.
    EXPECT_EQ(hub->posterURLForPath("/p.jpg"), "http://img.example/t/p/w154/p.jpg");
}

TEST_F(HubConfigurationTest, AFailedConfigurationLeavesTheValuesUnset)
{
    // The three cases are an HTTP error status, a body that is not JSON, and an images value that
    // is not an object.
    struct Case {
        const char* name;
        HttpAnswer answer;
    } cases[] = {
        {"http error", HttpAnswer::json(R"({"status_code":7})", 401)},
        {"not json", HttpAnswer::json("<html/>")},
        {"wrong shape", HttpAnswer::json(R"({"images":[]})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(target("/3/configuration?api_key=%1"), c.answer);
        // A new hub each round, so no value from an earlier configuration can survive into this
        // case.
        hub = std::make_unique<MetadataHub>(defaults, false);
        std::optional<Error> result;
        hub->setConfigurationHandler([&](const Error& e) { result = e; });
        hub->setupMetadataHub();
        // The configuration request is asynchronous, so the test waits for the handler instead of
        // checking right after setup.
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->isNull());
        // The error text must not contain the API key, even though the request target carries it.
        EXPECT_FALSE(result->message.contains(kKey));
        EXPECT_TRUE(hub->tmdbImagesBasePath().isEmpty());
        EXPECT_TRUE(hub->tmdbPosterSizeKey().isEmpty());
        EXPECT_TRUE(hub->posterURLForPath("/p.jpg").isEmpty());
    }
}

TEST_F(HubConfigurationTest, SearchActionsStartLookups)
{
    makeHub();
    server.setFallback([](const test::RecordedRequest&) { return HttpAnswer::json(R"({"results":[]})"); });
    hub->searchMetadataForMovieTitle("Some Movie 2001");
    // Two requests so far: the configuration, then the movie search.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }));
    hub->searchMetadataForTVShowTitle("The Show");
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 3; }));
    // A dotted title with an episode marker turns into a TV search for "The Show", the same target
    // as the direct TV search.
    hub->searchMetadataForTitle("The.Show.s01e02");
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 4; }));
    ASSERT_TRUE(settle());
    // mid(1) skips the configuration request. Spaces in the query are sent as "+".
    EXPECT_EQ(server.targets().mid(1), (QList<QByteArray>{
        target("/3/search/movie?query=Some+Movie+2001&language=en&api_key=%1"), // as typed: no year guessing
        target("/3/search/tv?query=The+Show&language=en&api_key=%1"),
        target("/3/search/tv?query=The+Show&language=en&api_key=%1")}));
}
