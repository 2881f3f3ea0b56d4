// The metadata lookup of a media item, with a stand-in for the controller's lookup: what the item asks
// for, how an answer fills it, which late answers and artwork downloads it refuses, and the metadata
// actions of the item view.
#include "EditingFixture.h"

#include "model/ExportTask.h"
#include "model/Log.h"

#include <QImage>

using namespace tavlora;
using tavlora::test::str;

namespace {

// Builds one search hit in the shape of the lookup's alternate titles. The id also goes into
// poster_path, so id 550 gives "/p550.jpg". PickingAnotherTitleAsksForItsDetails compares the
// details request against this same map, so the keys and values must match exactly.
QVariantMap searchResult(int id, const QString& title)
{
    return {{"id", id}, {"title", title}, {"poster_path", "/p" + QString::number(id) + ".jpg"}};
}

// A movie answer as the lookup hands it over: three other titles, a rating of each kind.
QVariantMap movieEntry()
{
    // The answer carries both a movie_rating and a tv_rating under videoKindIndex 0, which lets a
    // test show that only the movie rating is taken. Its artworkURL starts one download on an item
    // without artwork. Its three alternates give three titles, so index 2 selects id 552.
    return {{"videoKindIndex", 0},
            {"name", "Some Movie"},
            {"year", "1999-10-15"},
            {"genre", "Drama, Thriller"},
            {"desc", "A movie."},
            {"director", "Director A"},
            {"producer", "Producer B"},
            {"performers", "Actor One, Actor Two"},
            {"imdb_id", "tt0137523"},
            {"movie_rating", "PG-13"},
            {"tv_rating", "TV-MA"},
            {"artworkURL", "https://images.example/w342/p550.jpg"},
            {"alternateMovieTitles", QVariantList{searchResult(550, "Some Movie"), searchResult(551, "Some Movie II"),
                                                  searchResult(552, "Some Movie III")}}};
}

// Gives a solid 4x6 picture. Tests tell which image ended up on the item by reading pixel (0,0),
// so each case uses its own colour.
QImage picture(QRgb colour)
{
    QImage image(4, 6, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Swaps the media item's environment for recorders. Lookups go to queries, detail requests to
// details, image fetches to downloads and opened URLs to opened. No lookup answers by itself, so
// each test calls the item's handlers itself, in whatever order it needs.
class MediaItemMetadataTest : public test::EditingTest {
protected:
    // Keeps the completion of an image fetch, so the test decides when the download ends and with
    // what image. An empty QImage plays a failed download.
    struct Download {
        QUrl url;
        std::function<void(const QImage&)> done;
    };

    // The base setup runs first so that item and context() exist before any metadata call reaches
    // the recorders.
    void SetUp() override
    {
        EditingTest::SetUp();
        MediaItem::Environment e;
        // Only records the item and the query. reloadingMetadata therefore stays set until the
        // test delivers an answer.
        e.fetchMetadata = [this](MediaItem* i, const QString& query) { queries << qMakePair(i, query); };
        e.fetchMetadataDetails = [this](MediaItem*, const QString& id, const QVariantMap& info) {
            details << qMakePair(id, info);
        };
        e.fetchImage = [this](MediaItem*, const QUrl& url, std::function<void(const QImage&)> done) {
            downloads.append({url, std::move(done)});
        };
        // Matches movie ratings without regard to case and TV ratings exactly. Any other name
        // gives an empty string, so a rating field the stub does not know about ends up empty.
        e.ratingFromString = [](const QString& name, bool tv) {
            if (!tv && name.compare("pg-13", Qt::CaseInsensitive) == 0)
                return QStringLiteral("mpaa|PG-13|300");
            if (tv && name == "TV-MA")
                return QStringLiteral("us-tv|TV-MA|600");
            return QString();
        };
        // Answers with every media item in the store, which is how copyMetadataToAll reaches an
        // item other than the one it is called on.
        e.arrangedMediaItems = [] { return MediaItem::fetchAllObjects(); };
        e.openUrl = [this](const QUrl& url) { opened << url; };
        MediaItem::setEnvironment(std::move(e));
        // Counts metadata-changed posts so tests can check whether an answer was applied or
        // ignored. The token is kept so that TearDown can let the observer go.
        m_token = NotificationCenter::defaultCenter().addObserver(kMetadataChangedNotification, nullptr,
                                                                  [this](const Notification&) { ++changedPosts; });
    }
    // The token is released first, before the observer, which captures this, could outlive the
    // fixture. The environment is then emptied so that no later test finds recorders that point at
    // this destroyed fixture.
    void TearDown() override
    {
        m_token.reset();
        MediaItem::setEnvironment({});
        EditingTest::TearDown();
    }

    // Inserts a second item into the same context, using a name other than the one of the
    // fixture's own item.
    MediaItem* newItem(const QString& name = QStringLiteral("Other.mov"))
    {
        auto* other = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
        other->setInfile(path(name));
        return other;
    }
    // Puts an item in the queue the way a queued export does: an ExportTask is linked to the item
    // and isInQueue is set. The assert confirms the flag reads back, because the tests below rely
    // on a queued item refusing answers and artwork.
    void queue(MediaItem* i)
    {
        auto* task = context()->insertNewObject<ExportTask>(QLatin1String(ExportTask::kEntityName));
        task->setMediaItem(i);
        i->setValueForKey(true, "isInQueue");
        ASSERT_TRUE(i->isInQueue());
    }
    // Reads a text field of the fixture's item.
    QString text(const char* key) const { return item->stringValue(QLatin1String(key)); }

    QList<QPair<MediaItem*, QString>> queries;
    QList<QPair<QString, QVariantMap>> details;
    QList<Download> downloads;
    QList<QUrl> opened;
    int changedPosts = 0;

private:
    NotificationCenter::Token m_token;
};

TEST_F(MediaItemMetadataTest, AnAnswerFillsTheItemAndOffersTheOtherTitles)
{
    // Set before the answer arrives, so the test can show that a field the answer leaves out is
    // cleared instead of kept.
    item->setValueForKey("Old Album", "mdAlbum");
    // Plays a lookup in progress; applying the answer must lower this flag.
    item->reloadingMetadata = true;
    item->handleMetadataReturned({movieEntry()});

    EXPECT_FALSE(item->reloadingMetadata);
    EXPECT_EQ(text("mdName"), "Some Movie");
    EXPECT_EQ(text("mdYear"), "1999-10-15");
    EXPECT_EQ(text("mdGenre"), "Drama, Thriller");
    EXPECT_EQ(text("mdDirector"), "Director A");
    EXPECT_EQ(text("mdPerformers"), "Actor One, Actor Two");
    EXPECT_EQ(text("mdDescription"), "A movie.");
    EXPECT_TRUE(item->isNilValue("mdAlbum")); // not in the answer: cleared
    EXPECT_EQ(item->imdbID, "tt0137523");
    EXPECT_EQ(item->mdVideoKindIndex(), 0);
    EXPECT_FALSE(item->isNilValue("mdVideoKindIndex"));
    // Both kinds of rating in one answer: only the movie rating is taken.
    EXPECT_EQ(text("mdMovieRatingString"), "mpaa|PG-13|300");
    EXPECT_TRUE(item->isNilValue("mdTVShowRatingString"));
    EXPECT_EQ(item->metadataTitles, (QVariantList{"Some Movie", "Some Movie II", "Some Movie III"}));
    EXPECT_EQ(item->metadataTitlesInfo.size(), 3);
    EXPECT_EQ(item->curMetadataIndex, 0u);
    EXPECT_GE(changedPosts, 1);
    // Exactly one fetch happens because the item has no artwork yet, and its URL is the answer's
    // artworkURL, unchanged.
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0].url, QUrl("https://images.example/w342/p550.jpg"));
    // Ending the download by hand with a red picture; the item's artwork must then be that
    // picture.
    downloads[0].done(picture(qRgb(200, 10, 10)));
    EXPECT_EQ(item->valueForKey("mdArtwork").value<QImage>().pixel(0, 0), qRgb(200, 10, 10));

    // A TV answer: its own rating; an item with artwork downloads none, and an answer without an artwork
    // address keeps the artwork.
    QVariantMap episode{{"videoKindIndex", 1}, {"show", "The Show"}, {"season", "2"}, {"episode", "5"},
                        {"name", "Episode Five"}, {"tv_rating", "TV-MA"}, {"artworkURL", "https://images.example/s.jpg"},
                        {"alternateTVShowTitles", QVariantList{"The Show", "The Show (2020)"}}};
    // This answer has an artworkURL too, but the item already holds the red artwork, so downloads
    // stays at one.
    item->handleMetadataReturned({episode});
    EXPECT_EQ(text("mdTVShowRatingString"), "us-tv|TV-MA|600");
    EXPECT_EQ(text("mdShow"), "The Show");
    EXPECT_EQ(item->mdVideoKindIndex(), 1);
    EXPECT_EQ(item->metadataTitles, (QVariantList{"The Show", "The Show (2020)"}));
    EXPECT_EQ(downloads.size(), 1);
    episode.remove("artworkURL");
    // With no artwork address in the answer, the existing artwork is kept rather than cleared.
    item->handleMetadataReturned({episode});
    EXPECT_FALSE(item->isNilValue("mdArtwork"));

    // Nothing to fill from.
    const int posts = changedPosts;
    // An empty answer list fills nothing and posts nothing.
    item->handleMetadataReturned({});
    item->metadataEntries.clear();
    // With no entries stored, filling from the current entry is a no-op, so mdShow still holds the
    // episode answer's show.
    item->fillMetadataFromCurrentEntry();
    EXPECT_EQ(changedPosts, posts);
    EXPECT_EQ(text("mdShow"), "The Show");
}

TEST_F(MediaItemMetadataTest, LateAnswersChangeNothingButTheLoadingFlag)
{
    // Each case does something between the start of a lookup and its answer; the answer must then
    // be dropped.
    struct Case {
        const char* name;
        std::function<void(MediaItem*)> meanwhile;
    } cases[] = {
        {"deleted", [this](MediaItem* i) { context()->deleteObject(i); }},
        {"faulted", [this](MediaItem*) { context()->rollback(); }},
        {"queued", [this](MediaItem* i) { queue(i); }},
    };
    // downloads is never cleared in this loop, so its emptiness at the end of each pass shows that
    // no case started an artwork fetch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaItem* late = newItem();
        late->setValueForKey("Mine", "mdName");
        late->reloadingMetadata = true;
        // The case's action runs after the flag is raised and before the answer, just as it would
        // with a lookup that is still pending.
        c.meanwhile(late);
        const int posts = changedPosts;
        late->handleMetadataReturned({movieEntry()});
        // The loading flag still comes down even for a refused answer, so the view does not stay
        // in a loading state.
        EXPECT_FALSE(late->reloadingMetadata);
        EXPECT_TRUE(late->metadataTitles.isEmpty());
        EXPECT_TRUE(late->metadataEntries.isEmpty());
        EXPECT_EQ(changedPosts, posts);
        EXPECT_TRUE(downloads.isEmpty());
        // After a rollback the unsaved item has lost its values, so the check that the name is
        // unchanged only applies to the other cases.
        if (std::string(c.name) != "faulted") { // a rolled-back insertion has no values left
            EXPECT_EQ(late->stringValue("mdName"), "Mine");
        }
    }
}

TEST_F(MediaItemMetadataTest, ArtworkLandsOnlyForWhatTheItemStillShows)
{
    // Three answers that differ only in artwork: the same address, another address, and no address
    // at all.
    const QVariantMap entry = movieEntry();
    QVariantMap other = entry;
    other["artworkURL"] = "https://images.example/w342/p999.jpg";
    QVariantMap none = entry;
    none.remove("artworkURL");
    // lands tells whether a download started by the first answer still sets the artwork after the
    // case's action. That happens only while the item still shows that answer and has no artwork
    // of its own.
    struct Case {
        const char* name;
        std::function<void(MediaItem*)> meanwhile;
        bool lands;
    } cases[] = {
        {"nothing happened", [](MediaItem*) {}, true},
        {"the same answer again", [&](MediaItem* i) { i->handleMetadataReturned({entry}); }, true},
        {"deleted", [this](MediaItem* i) { context()->deleteObject(i); }, false},
        {"queued", [this](MediaItem* i) { queue(i); }, false},
        {"artwork set by the user", [](MediaItem* i) { i->setValueForKey(picture(qRgb(1, 2, 3)), "mdArtwork"); }, false},
        {"a newer answer with other artwork", [&](MediaItem* i) { i->handleMetadataReturned({other}); }, false},
        {"a newer answer without artwork", [&](MediaItem* i) { i->handleMetadataReturned({none}); }, false},
        {"a new lookup running", [](MediaItem* i) { i->reloadMetadataFromCurrentTitle(); }, false},
        {"another title picked", [](MediaItem* i) { i->currentMetadataIndexChanged(1); }, false},
    };
    // Each pass uses a fresh item and an empty downloads list, so downloads[0] is always the fetch
    // started by this pass's first answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downloads.clear();
        MediaItem* target = newItem();
        target->handleMetadataReturned({entry});
        ASSERT_EQ(downloads.size(), 1);
        // The completion is copied out before the action runs, because several actions answer
        // again and may add more fetches to downloads.
        const auto done = downloads[0].done;
        c.meanwhile(target);
        done(picture(qRgb(9, 9, 9)));
        const QImage artwork = target->valueForKey("mdArtwork").value<QImage>();
        // The artwork counts as landed only if it is the grey picture from this download. In the
        // user-artwork case it is the picture with pixel (1,2,3), so the expression is false.
        EXPECT_EQ(!artwork.isNull() && artwork.pixel(0, 0) == qRgb(9, 9, 9), c.lands);
    }
    // A failed download changes nothing.
    downloads.clear();
    MediaItem* failed = newItem();
    failed->handleMetadataReturned({entry});
    ASSERT_EQ(downloads.size(), 1);
    // An empty image means the download failed; the item keeps no artwork.
    downloads[0].done(QImage());
    EXPECT_TRUE(failed->isNilValue("mdArtwork"));
}

TEST_F(MediaItemMetadataTest, ReloadingAsksByTitleOrByEpisode)
{
    // query is what the lookup must receive. For an episode, " The Show " with season "2" and
    // episode "5" becomes "The Show.s02e05.mov": the show is trimmed and both numbers are padded
    // to two digits. A missing season gives s00, a missing episode leaves just the show, and a
    // blank show falls back to the name.
    struct Case {
        const char* name;
        int kind;
        QVariantMap values;
        QString query;
    } cases[] = {
        {"movie", 0, {{"mdName", "  Some Movie \n"}, {"mdShow", "Ignored"}}, "Some Movie"},
        {"episode", 1, {{"mdName", "Pilot"}, {"mdShow", " The Show "}, {"mdSeason", "2"}, {"mdEpisode", "5"}}, "The Show.s02e05.mov"},
        {"episode without season", 1, {{"mdShow", "The Show"}, {"mdEpisode", "12"}}, "The Show.s00e12.mov"},
        {"show only", 1, {{"mdName", "Pilot"}, {"mdShow", "The Show"}, {"mdSeason", "2"}}, "The Show"},
        {"no show", 1, {{"mdName", "Pilot"}, {"mdShow", "  "}, {"mdEpisode", "5"}}, "Pilot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queries.clear();
        MediaItem* i = newItem();
        // The kind decides whether the query is built from the name alone (0) or from show, season
        // and episode (1). The movie case shows that mdShow is ignored for kind 0.
        i->setMdVideoKindIndex(c.kind);
        for (auto it = c.values.begin(); it != c.values.end(); ++it)
            i->setValueForKey(it.value(), it.key());
        // Artwork is set before reloading so the test can show that a reload clears it.
        i->setValueForKey(picture(qRgb(1, 1, 1)), "mdArtwork");
        i->reloadMetadataFromCurrentTitle();
        ASSERT_EQ(queries.size(), 1);
        EXPECT_EQ(queries[0].first, i);
        EXPECT_EQ(queries[0].second, c.query);
        EXPECT_TRUE(i->reloadingMetadata);
        EXPECT_TRUE(i->isNilValue("mdArtwork"));
    }
    // Without a lookup nothing would ever answer.
    MediaItem::setEnvironment({});
    item->reloadMetadataFromCurrentTitle();
    EXPECT_FALSE(item->reloadingMetadata);
}

TEST_F(MediaItemMetadataTest, PickingAnotherTitleAsksForItsDetails)
{
    item->handleMetadataReturned({movieEntry()});
    // Both indexes fall outside the three titles, so no details are asked for.
    for (int index : {-1, 3}) {
        item->currentMetadataIndexChanged(index);
        EXPECT_TRUE(details.isEmpty()) << index;
    }
    // Index 2 asks for details by the hit's id as text, "552", together with the hit's own map. It
    // also clears the artwork and raises the loading flag, just as a reload does.
    item->currentMetadataIndexChanged(2);
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].first, "552");
    EXPECT_EQ(details[0].second, searchResult(552, "Some Movie III"));
    EXPECT_EQ(item->curMetadataIndex, 2u);
    EXPECT_TRUE(item->isNilValue("mdArtwork"));
    EXPECT_TRUE(item->reloadingMetadata);

    // The details answer is a copy of the picked result: the pick and the title list stay.
    QVariantMap picked = searchResult(552, "Some Movie III");
    picked.insert("videoKindIndex", 0);
    picked.insert("name", "Some Movie III");
    // Ends the running search before its answer comes in. The answer still has to be applied and
    // has to lower the flag.
    item->handleMetadataSearchEnded();
    item->handleMetadataReturned({picked});
    EXPECT_FALSE(item->reloadingMetadata);
    EXPECT_EQ(text("mdName"), "Some Movie III");
    EXPECT_EQ(item->curMetadataIndex, 2u);
    EXPECT_EQ(item->metadataTitles.size(), 3);

    // A TV show offers no details to pick.
    item->setMdVideoKindIndex(1);
    item->currentMetadataIndexChanged(1);
    EXPECT_EQ(details.size(), 1);
}

TEST_F(MediaItemMetadataTest, AFailedLookupIsLoggedForItsMovie)
{
    // A failure in the form the lookup reports it; only its message is checked when it comes back.
    const Error refused(QStringLiteral("TavloraMetadata"), 4, QStringLiteral("The movie database refused the API key."));
    item->handleMetadataSearchStarted();
    EXPECT_TRUE(item->reloadingMetadata);
    // With no logging hook in the editing environment, the failure becomes a Log row that holds
    // the error's message and the item's infile path.
    item->handleMetadataSearchFailed(refused);
    EXPECT_FALSE(item->reloadingMetadata);
    const QList<Log*> rows = Log::fetchAllObjects();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0]->message().contains(refused.message)) << str(rows[0]->message());
    EXPECT_EQ(rows[0]->path(), item->infile());

    // Through the controller's log when there is one; a deleted item's lookup is not worth an entry.
    QStringList logged;
    EditingEnvironment env;
    env.logError = [&](const QString& message, const QString& path) { logged << message << path; };
    setEditingEnvironment(env);
    // Once logError is set, a failure goes to it as a message and a path, which makes two entries
    // in logged.
    item->handleMetadataSearchFailed(refused);
    EXPECT_EQ(logged.size(), 2);
    context()->deleteObject(item);
    // The deleted item's failure never reaches logError, so logged still holds two entries.
    item->handleMetadataSearchFailed(refused);
    EXPECT_EQ(logged.size(), 2);
}

TEST_F(MediaItemMetadataTest, CopyToAllSharesTheSeriesButNotTheTitle)
{
    MediaItem* other = newItem();
    other->setValueForKey("Other Title", "mdName");
    other->setValueForKey("Other Description", "mdDescription");
    // The eight series-wide fields copyMetadataToAll must hand to the other items. mdName and
    // mdDescription are left out because each item keeps its own.
    const QVariantMap shared{{"mdAlbum", "Album"}, {"mdDirector", "D"}, {"mdEpisode", "5"}, {"mdGenre", "Drama"},
                             {"mdProducer", "P"}, {"mdSeason", "2"}, {"mdShow", "The Show"}, {"mdYear", "2012"}};
    for (auto it = shared.begin(); it != shared.end(); ++it)
        item->setValueForKey(it.value(), it.key());
    item->setValueForKey("My Title", "mdName");
    item->setMdVideoKindIndex(1);
    const int posts = changedPosts;
    // Reaches the other item through arrangedMediaItems. The shared fields and the video kind are
    // copied and at least one change is posted, while the other item's title and description stay
    // as they were.
    item->copyMetadataToAll();
    for (auto it = shared.begin(); it != shared.end(); ++it)
        EXPECT_EQ(other->valueForKey(it.key()), it.value()) << str(it.key());
    EXPECT_EQ(other->mdVideoKindIndex(), 1);
    EXPECT_GT(changedPosts, posts);
    EXPECT_EQ(other->mdName(), "Other Title");
    EXPECT_EQ(other->stringValue("mdDescription"), "Other Description");
}

TEST_F(MediaItemMetadataTest, IMDbPagesOfTheTitle)
{
    // url is the expected encoded page, or empty when imdbTitleUrl must return an invalid URL. The
    // id is trimmed and percent-encoded as a single path segment, so "/", "?" and "#" cannot move
    // out of the title path. ".." and an empty id give no page.
    struct Case {
        QString id;
        QString url; // empty: no page
    } cases[] = {
        {"tt0137523", "https://www.imdb.com/title/tt0137523/"},
        {" tt0137523 ", "https://www.imdb.com/title/tt0137523/"},
        {"tt1/../../evil?x=1#y", "https://www.imdb.com/title/tt1%2F..%2F..%2Fevil%3Fx%3D1%23y/"},
        {"..", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QUrl url = MediaItem::imdbTitleUrl(c.id);
        EXPECT_EQ(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), c.url) << str(c.id);
        // A valid page has exactly three slashes in its path: the one before "title", the one
        // after it, and the trailing one. This proves the id stayed a single segment.
        if (url.isValid()) { // "/title/<one segment>/"
            EXPECT_EQ(url.path(QUrl::FullyEncoded).count(u'/'), 3) << str(c.id);
        }
    }
    // Without an imdbID nothing is opened. Once an id is set, the page goes out through the
    // environment's openUrl.
    item->visitIMDB();
    EXPECT_TRUE(opened.isEmpty());
    item->imdbID = "tt0137523";
    item->visitIMDB();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://www.imdb.com/title/tt0137523/")});
}

} // namespace

// Artwork fetched for an item is a picture in memory; the store must still save (every object of it,
// not just this one) and give the picture back pixel for pixel.
TEST_F(MediaItemMetadataTest, AnItemsArtworkIsSavedWithTheStoreAndReadBack)
{
    // The fill is half transparent and one pixel is opaque red, so a round trip that lost the
    // alpha channel or moved a pixel would no longer compare equal.
    QImage artwork(4, 3, QImage::Format_ARGB32);
    artwork.fill(qRgba(10, 200, 30, 128));
    artwork.setPixel(1, 1, qRgba(250, 0, 0, 255));
    item->setValueForKey(artwork, "mdArtwork");
    item->setValueForKey(QStringLiteral("Kept"), "mdName");
    Error error;
    // Saves the whole store; on failure the error text is added to the assertion output.
    ASSERT_TRUE(m_stack->save(&error)) << qPrintable(error.toString());

    // The shared pointer is cleared first because the assignment below destroys the old stack; a
    // fresh stack on the same directory then reads everything from disk instead of memory.
    StoreStack::setShared(nullptr);
    m_stack = std::make_unique<StoreStack>(m_dir.filePath(QStringLiteral("support")));
    StoreStack::setShared(m_stack.get());
    const QList<MediaItem*> items = MediaItem::fetchAllObjectsInContext(context());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->mdName(), QStringLiteral("Kept"));
    const QImage back = items.first()->valueForKey(QStringLiteral("mdArtwork")).value<QImage>();
    // The read-back image is converted to the original's format first, so the comparison is of
    // pixels and not of how the image is stored.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), artwork);
}
