// Media items looked up in a movie database on 127.0.0.1: the program fills an imported movie with its
// artwork, a picked title brings its details, late answers (for a deleted item, or overtaken by a newer
// lookup) change nothing, a TV item asks by show, season and episode, and refusals reach the log.
#include "MetadataFixtures.h"

#include "app/AppDelegate.h"
#include "app/MetadataLookup.h"
#include "app/MovieImporter.h"
#include "model/Log.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/store/ManagedObjectContext.h"
#include "ProgramFolders.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::metadata;
using namespace tavlora::metadata::fixtures;
using tavlora::test::HttpAnswer;
using tavlora::test::str;

namespace {

const QByteArray kThreeMovies = R"json({"page":1,"results":[
  {"id":550,"title":"Some Movie","release_date":"1999-10-15","poster_path":"/someMovie.jpg"},
  {"id":551,"title":"Some Movie II","release_date":"2003-01-01","poster_path":null},
  {"id":552,"title":"Some Movie III","release_date":"2007-05-05","poster_path":"/third.jpg"}]})json";

const QByteArray kThirdMovieDetails =
    R"json({"id":552,"title":"Some Movie III","overview":"The third one.","release_date":"2007-05-05","poster_path":null})json";

MediaItem* onlyItem()
{
    const QList<MediaItem*> items = MediaItem::fetchAllObjects();
    return items.size() == 1 ? items.first() : nullptr;
}

} // namespace

// The program as it runs: the controller installs the lookup over the shared hub, and the import of a
// movie with "addMetadataByDefault" on looks it up by its file name.
TEST(ProgramMetadata, AnImportedMovieIsFilledFromTheDatabaseWithItsArtwork)
{
    test::IsolatedHome home;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString movie = root.filePath("Some Movie (1999).mp4");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, false));

    test::LocalHttpServer server;
    ASSERT_TRUE(server.start());
    answerSomeMovie(server, kThreeMovies);
    server.setAnswer(target("/3/movie/552?language=en&api_key=%1&append_to_response=credits,releases"), HttpAnswer::json(kThirdMovieDetails));

    UserDefaults::resetStandardUserDefaults();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(kKey, kMovieDatabaseAPIKey);
    defaults.setObject(server.baseUrl() + "/3", kMovieDatabaseBaseURL);
    defaults.setObject("en", kCurrentMetadataLanguageCode);
    defaults.setObject("US", kCurrentContentRatingCountryCode);
    defaults.setObject(true, "addMetadataByDefault");
    // The shared hub is made here, with these settings, and asks for the image configuration at once.
    ASSERT_TRUE(test::waitUntil([] { return !MetadataHub::sharedMetadataHub().tmdbImagesBasePath().isEmpty(); }));

    const AppPaths paths = test::programFoldersUnder(root);
    {
        AppDelegate controller(paths);
        controller.movieImporter().addFiles({movie});
        ASSERT_TRUE(test::waitUntil([] { return onlyItem() && !onlyItem()->isNilValue("mdArtwork"); }, 60000));
        ASSERT_TRUE(settle());
        MediaItem* item = onlyItem();
        EXPECT_EQ(item->mdName(), "Some Movie");
        EXPECT_EQ(item->stringValue("mdYear"), "1999-10-20"); // the rating country's release
        EXPECT_EQ(item->stringValue("mdGenre"), "Drama, Thriller");
        EXPECT_EQ(item->stringValue("mdDirector"), "Director A");
        EXPECT_EQ(item->stringValue("mdMovieRatingString"), "mpaa|NC-17|500");
        EXPECT_EQ(item->mdVideoKindIndex(), 0);
        EXPECT_FALSE(item->isNilValue("mdVideoKindIndex"));
        EXPECT_EQ(item->metadataTitles, (QVariantList{"Some Movie", "Some Movie II", "Some Movie III"}));
        const QImage artwork = item->valueForKey("mdArtwork").value<QImage>();
        EXPECT_EQ(artwork.size(), QSize(3, 5));
        EXPECT_EQ(artwork.pixel(1, 1), qRgb(220, 20, 20));
        EXPECT_FALSE(item->reloadingMetadata);

        // Another title from the menu: its details replace the first movie's.
        item->currentMetadataIndexChanged(2);
        ASSERT_TRUE(test::waitUntil([&] { return item->mdName() == "Some Movie III"; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(item->stringValue("mdDescription"), "The third one.");
        EXPECT_EQ(item->curMetadataIndex, 2u);
        EXPECT_EQ(item->metadataTitles.size(), 3);
        EXPECT_FALSE(item->reloadingMetadata);
        EXPECT_TRUE(server.targets().contains(target("/3/movie/552?language=en&api_key=%1&append_to_response=credits,releases")));
    }
    EXPECT_FALSE(MediaItem::environment().fetchMetadata); // gone with the controller
    UserDefaults::resetStandardUserDefaults();
}

// With the settings a new user starts with (lookups at import on, no key yet), an import does not
// complain about the missing key; a lookup the user asks for does.
TEST(ProgramMetadata, WithoutAKeyTheImportSkipsTheLookupButTheUsersOwnReportsIt)
{
    test::IsolatedHome home;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString movie = root.filePath("Some Movie (1999).mp4");
    ASSERT_TRUE(test::makeClip(movie, 1.0, true, false));
    UserDefaults::resetStandardUserDefaults();
    AppDelegate::initialize(); // the shipped defaults
    ASSERT_TRUE(UserDefaults::standardUserDefaults().boolForKey("addMetadataByDefault"));

    const AppPaths paths = test::programFoldersUnder(root);
    {
        AppDelegate controller(paths);
        controller.movieImporter().addFiles({movie});
        ASSERT_TRUE(test::waitUntil([&] { return onlyItem() && controller.movieImporter().openMovieCount() == 0; }, 60000));
        ASSERT_TRUE(settle());
        MediaItem* item = onlyItem();
        EXPECT_TRUE(Log::fetchAllObjects().isEmpty());
        EXPECT_FALSE(item->reloadingMetadata);

        item->fetchMetadata();
        ASSERT_TRUE(test::waitUntil([&] { return !item->reloadingMetadata; }));
        ASSERT_TRUE(settle());
        const QList<Log*> rows = Log::fetchAllObjects();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0]->message().contains(kMovieDatabaseAPIKey)) << str(rows[0]->message());
    }
    UserDefaults::resetStandardUserDefaults();
}

// A lookup over the recorded database with a store of media items.
class LookupTest : public MetadataServerTest {
protected:
    void SetUp() override
    {
        MetadataServerTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        server.setAnswer(target("/3/configuration?api_key=%1"), localConfiguration(server));
        stack = std::make_unique<StoreStack>(dir.filePath("support"));
        StoreStack::setShared(stack.get());
        MediaItem::Environment env;
        env.openUrl = [this](const QUrl& url) { opened << url; };
        MediaItem::setEnvironment(env);
        makeHub();
        lookup = installMetadataLookup(*hub);
    }
    void TearDown() override
    {
        MetadataServerTest::TearDown();
        lookup.reset();
        MediaItem::setEnvironment({});
        StoreStack::setShared(nullptr);
        stack.reset();
    }

    MediaItem* newItem(const QString& fileName)
    {
        auto* item = stack->managedObjectContext()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
        item->setInfile(dir.filePath(fileName));
        return item;
    }

    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<MetadataLookup> lookup;
    QList<QUrl> opened;
};

TEST_F(LookupTest, ADeletedItemTakesNoAnswerButItsLookupEnds)
{
    HttpAnswer search = HttpAnswer::json(kMovieSearch);
    search.held = true;
    server.setAnswer(target("/3/search/movie?query=Some+Movie&language=en&api_key=%1&year=1999"), search);
    server.setAnswer(target("/3/movie/550?language=en&api_key=%1&append_to_response=credits,releases"), HttpAnswer::json(kMovieDetails));

    store::ManagedObjectContext* context = stack->managedObjectContext();
    MediaItem* item = newItem("Some Movie (1999).mov");
    context->processPendingChanges();
    item->fetchMetadata();
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(lookup->itemCount(), 1);
    context->deleteObject(item);
    context->processPendingChanges();
    // Another item's lookup, started meanwhile, does not cut the deleted item's lookup short.
    MediaItem* other = newItem("Another Film.mov");
    context->processPendingChanges();
    other->fetchMetadata();
    server.releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(item->reloadingMetadata); // the end of the search still reaches it
    EXPECT_TRUE(item->mdName().isEmpty());
    EXPECT_TRUE(item->metadataEntries.isEmpty());
    EXPECT_EQ(lookup->itemCount(), 1); // its delegate was let go; the other item's stays
    // Undoing the delete brings back an item that is not waiting for anything.
    // (the other item's lookup made changes of its own since: undo back to the delete)
    for (int step = 0; step < 5 && item->isDeleted(); ++step)
        context->undoManager()->undo();
    ASSERT_FALSE(item->isDeleted());
    EXPECT_FALSE(item->reloadingMetadata);
    EXPECT_TRUE(item->mdName().isEmpty());
    // The lookup filled in only its own members.
    ASSERT_TRUE(MediaItem::environment().openUrl);
    MediaItem::environment().openUrl(QUrl("https://example.org/"));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(LookupTest, ASecondLookupOvertakesTheFirst)
{
    answerAnOldTitleThenANewOne();

    MediaItem* item = newItem("Old Title.mov");
    item->fetchMetadata();
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    item->setValueForKey("New Title", "mdName");
    item->reloadMetadataFromCurrentTitle();
    ASSERT_TRUE(test::waitUntil([&] { return item->stringValue("mdDescription") == "new"; }));
    server.releaseHeld(); // the first lookup's slower answer arrives now
    ASSERT_TRUE(settle());
    EXPECT_EQ(item->mdName(), "New Title");
    EXPECT_EQ(item->stringValue("mdDescription"), "new");
    EXPECT_FALSE(item->reloadingMetadata);
    EXPECT_FALSE(server.targets().contains(target("/3/movie/1?language=en&api_key=%1&append_to_response=credits,releases")));
    EXPECT_TRUE(Log::fetchAllObjects().isEmpty()); // being overtaken is no failure
}

TEST_F(LookupTest, ATVItemSearchesByShowSeasonAndEpisode)
{
    server.setAnswer(target("/3/search/tv?query=The+Show&language=en&api_key=%1"), HttpAnswer::json(kTVSearch));
    server.setAnswer(target("/3/tv/1399?language=en&api_key=%1"), HttpAnswer::json(kShowDetails));
    server.setAnswer(target("/3/tv/1399/season/2/episode/5?language=en&api_key=%1&append_to_response=credits,content_ratings,images"),
                     HttpAnswer::json(kEpisodeDetails));
    server.setAnswer("/t/p/w342/theShow.jpg", poster());

    MediaItem* item = newItem("recording.mov");
    item->setMdVideoKindIndex(1);
    item->setValueForKey("Wrong Title", "mdName");
    item->setValueForKey(" The Show ", "mdShow");
    item->setValueForKey("2", "mdSeason");
    item->setValueForKey("5", "mdEpisode");
    item->reloadMetadataFromCurrentTitle(); // asks with "The Show.s02e05.mov"
    ASSERT_TRUE(test::waitUntil([&] { return !item->isNilValue("mdArtwork") && item->mdName() == "Episode Five"; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(lookupTargets().first(), target("/3/search/tv?query=The+Show&language=en&api_key=%1"));
    EXPECT_TRUE(lookupTargets().contains(
        target("/3/tv/1399/season/2/episode/5?language=en&api_key=%1&append_to_response=credits,content_ratings,images")));
    EXPECT_EQ(item->stringValue("mdShow"), "The Show");
    EXPECT_EQ(item->stringValue("mdSeason"), "2");
    EXPECT_EQ(item->stringValue("mdEpisode"), "5");
    EXPECT_EQ(item->stringValue("mdDirector"), "Episode Director");
    EXPECT_EQ(item->mdVideoKindIndex(), 1);
}

TEST_F(LookupTest, RefusalsAreLoggedWithWhatToDo)
{
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        server.setAnswer(target("/3/search/movie?query=Refused&language=en&api_key=%1"), c.answer);
        MediaItem* item = newItem("Refused.mov");
        item->fetchMetadata();
        ASSERT_TRUE(test::waitUntil([&] { return !item->reloadingMetadata; }));
        ASSERT_TRUE(settle());
        const QList<Log*> rows = Log::fetchAllObjects();
        ASSERT_EQ(rows.size(), 1);
        for (const QString& m : c.mentions)
            EXPECT_TRUE(rows[0]->message().contains(m)) << str(rows[0]->message()) << " lacks " << str(m);
        EXPECT_FALSE(rows[0]->message().contains(kKey));
        EXPECT_EQ(rows[0]->path(), item->infile());
        EXPECT_TRUE(item->mdName().isEmpty());
        stack->managedObjectContext()->deleteObject(rows[0]);
    }
}
