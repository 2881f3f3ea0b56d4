// Media items: life cycle, relationship setters, display values, tracks, and the export hand-off with
// its archived payloads (decoded back, and compared byte for byte with golden files the export helper
// reads too).
#include "model/ExportComponent.h"
#include "model/ExportTask.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/TrackObject.h"
#include "platform/archive/Archive.h"
#include "platform/movie/ExportSettings.h"
#include "toolkit/StringUtilities.h"
#include "toolkit/SubtitleItem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::store;

namespace {

// Fixture that gives each test its own store in a temporary folder, registered as the shared
// stack, plus a MediaItem environment whose hooks read and write the fixture's fields. A test
// steers the Option key, user defaults and selection by assigning fields, then checks what the
// code under test did through those same fields.
class MediaItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp, and gtest then skips the test body, so no test runs
        // without a store.
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path());
        // The shared stack is registered before any object is inserted, so code that reaches for
        // the shared store finds this test's store; TearDown clears it again.
        StoreStack::setShared(stack.get());
        context = stack->managedObjectContext();
        ASSERT_NE(context, nullptr);
        // Output paths in the hand-off tests are compared against this exact folder.
        scratch = dir.filePath("scratch");
        QDir().mkpath(scratch);
        MediaItem::Environment e;
        // Each hook captures this, so its answer is read from the fixture at call time: flipping
        // optionKey or editing defaults inside a test changes what the next call sees.
        e.scratchFolder = [this] { return scratch; };
        e.userDefault = [this](const QString& key) { return defaults.value(key); };
        e.optionKeyDown = [this] { return optionKey; };
        // The listed items are every MediaItem in the store, so an Option-key action reaches every
        // item a test has created, not only the one it calls.
        e.arrangedMediaItems = [this] { return MediaItem::fetchAllObjects(); };
        e.selectOnly = [this](MediaItem* item) { selected = item; };
        e.loadPodcastFeed = [this](const QUrl& feed, const QUrl&) { feedsLoaded << feed.toString(); };
        // Option-key deletion goes through this hook, which removes every fetched MediaItem from
        // the context.
        e.deleteAllMediaItems = [this] {
            for (MediaItem* item : MediaItem::fetchAllObjects())
                context->deleteObject(item);
        };
        MediaItem::setEnvironment(std::move(e));
    }
    void TearDown() override
    {
        // Resetting to an empty environment drops the closures that capture this fixture before
        // the fixture is destroyed, so no later test can reach them.
        MediaItem::setEnvironment({});
        // Clearing the shared stack here pairs with setShared in SetUp; the unique_ptr still owns
        // the stack and frees it afterwards.
        StoreStack::setShared(nullptr);
    }

    // Every item gets the same size, frame count and duration (640 x 360, 250 frames, 3725 s); the
    // display-value and task tests expect these numbers back.
    MediaItem* newItem(const QString& infile = QStringLiteral("/movies/Holiday Trip.mov"))
    {
        auto* item = context->insertNewObject<MediaItem>("MediaItem");
        EXPECT_NE(item, nullptr);
        item->setInfile(infile);
        item->setValueForKey(int(640), "width");
        item->setValueForKey(int(360), "height");
        item->setValueForKey(qint64(250), "frames");
        // 3725 s is 1 h 2 min 5 s, which durationString shows as "01:02:05".
        item->setValueForKey(3725.0, "durationInSeconds");
        return item;
    }
    // The preset's name is its identifier plus " preset", and the extra keys are stored as given,
    // so the keys a test passes (ffmpegArguments, component ids, settingsData) decide which export
    // path the item takes.
    ManagedObject* newPreset(const QString& identifier, const QVariantMap& values = {})
    {
        ManagedObject* p = context->insertNewObjectForEntityForName("Preset");
        p->setValueForKey(identifier, "identifier");
        p->setValueForKey(identifier + " preset", "name");
        for (auto it = values.begin(); it != values.end(); ++it)
            p->setValueForKey(it.value(), it.key());
        return p;
    }
    ManagedObject* newDestination(const QString& identifier, const QVariantMap& values = {})
    {
        ManagedObject* d = context->insertNewObjectForEntityForName("Destination");
        d->setValueForKey(identifier, "identifier");
        for (auto it = values.begin(); it != values.end(); ++it)
            d->setValueForKey(it.value(), it.key());
        return d;
    }
    // A preset naming the same manufacturer and subtype takes its extension from this component;
    // for example "mp4" leads to an outfile ending in ".mp4".
    ManagedObject* newComponent(quint32 manufacturer, quint32 subtype, const QString& extension)
    {
        ManagedObject* c = context->insertNewObjectForEntityForName("ExportComponent");
        c->setValueForKey(qint64(manufacturer), "manufacturer");
        c->setValueForKey(qint64(subtype), "subtype");
        c->setValueForKey(extension, "extension");
        c->setValueForKey("Test exporter", "name");
        return c;
    }
    // Each track gets two cues and an offset of 1.5 s; the second cue's text comes back from the
    // archive with a trailing newline.
    ManagedObject* addSubtitle(MediaItem* item, const QString& uuid, const QString& lang, bool enabled)
    {
        ManagedObject* s = context->insertNewObjectForEntityForName("Subtitle");
        s->setValueForKey(uuid, "uuid");
        s->setValueForKey(lang, "languageTwoCharCode");
        s->setValueForKey(enabled, "enabled");
        s->setValueForKey(1.5, "timeOffset");
        s->setValueForKey(QVariantList{QVariant::fromValue(*SubtitleItem::initWithLine("Hello", 1000, 2500)),
                                       QVariant::fromValue(*SubtitleItem::initWithLine("<i>World</i>", 3000, 4000))},
                          "subtitlesArray");
        s->setObjectForRelationship("mediaItem", item);
        return s;
    }
    // The start time is stored through chapterStartTimeValue; the task later reports it in seconds
    // as value divided by scale, so 1800 at 600 becomes 3.0.
    void addChapter(MediaItem* item, const QString& title, qint64 value, qint32 scale)
    {
        ManagedObject* c = context->insertNewObjectForEntityForName("Chapter");
        c->setValueForKey(title, "title");
        c->setValueForKey(MediaItem::chapterStartTimeValue(value, scale), "startTime");
        c->setObjectForRelationship("mediaItem", item);
    }
    // On failure the archive error text is attached to the failed expectation and an empty map is
    // returned, so the checks that follow fail rather than crash.
    static QVariantMap decodeMap(const QByteArray& data)
    {
        auto r = archive::unarchive(data);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : qPrintable(r.error().toString()));
        return r.ok() ? r.value().toMap() : QVariantMap();
    }
    static QVariantList decodeList(const QByteArray& data)
    {
        auto r = archive::unarchive(data);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value().toList() : QVariantList();
    }
    // Counts every ExportTask in the store, not only the tasks of one item.
    int taskCount() { return int(ExportTask::fetchAllObjects().size()); }

    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    ManagedObjectContext* context = nullptr;
    QString scratch;
    // Read by the userDefault hook by key; a key that was never set yields an invalid QVariant.
    QVariantMap defaults;
    bool optionKey = false;
    // Set by the selectOnly hook; stays null until a destination is chosen without the Option key.
    MediaItem* selected = nullptr;
    // Each URL handed to the loadPodcastFeed hook, in call order; the second URL argument is not
    // recorded.
    QStringList feedsLoaded;
};

// --- life cycle and setters ------------------------------------------------------------------------

TEST_F(MediaItemTest, NewAndFetchedItemsGetTheSameTransientDefaults)
{
    MediaItem* item = newItem();
    // The same checks run on a freshly inserted item and on items read back from disk;
    // metadataMappings holds four tables.
    auto check = [](MediaItem* i) {
        EXPECT_EQ(i->posterFrameTimeInSeconds, -1.0f);
        EXPECT_TRUE(i->movieIsLoading);
        EXPECT_TRUE(i->previewIsLoading);
        EXPECT_FALSE(i->uploadOriginal);
        EXPECT_FALSE(i->boolValue("metadataFromTagChimp"));
        ASSERT_EQ(i->metadataMappings.size(), 4);
        EXPECT_EQ(i->metadataMappings[3].toList().size(), 5); // the YouTube table
    };
    check(item);
    const QString uuid = item->uuid();
    EXPECT_FALSE(uuid.isEmpty());
    // This second newItem leaves two items in the store, which is why the fetch below expects two.
    EXPECT_NE(newItem()->uuid(), uuid);
    // These values are changed and saved, yet the fetched copies are still expected to show -1 and
    // loading, so these fields take their defaults on load rather than being stored.
    item->posterFrameTimeInSeconds = 3.0f;
    item->movieIsLoading = false;
    ASSERT_TRUE(stack->save());

    // A second stack over the same file reads the item afresh.
    StoreStack other(dir.path());
    // The second stack has its own context, so these are new objects built from the saved file,
    // not the ones in this test's context.
    auto fetched = other.fetchAll("MediaItem");
    ASSERT_EQ(fetched.size(), 2);
    for (ManagedObject* o : fetched) {
        // The cast shows that fetching the "MediaItem" entity builds MediaItem objects, not plain
        // managed objects.
        auto* i = dynamic_cast<MediaItem*>(o);
        ASSERT_NE(i, nullptr);
        check(i);
    }
}

TEST_F(MediaItemTest, OptionKeyAppliesPresetAndDestinationToEveryListedItem)
{
    MediaItem* a = newItem();
    MediaItem* b = newItem();
    ManagedObject* p1 = newPreset("p1");
    ManagedObject* p2 = newPreset("p2");
    // Without the Option key a preset choice changes only the item it is made on.
    a->setPreset(p1);
    EXPECT_EQ(a->preset(), p1);
    EXPECT_EQ(b->preset(), nullptr);
    optionKey = true;
    // With the Option key the choice reaches every item from the arrangedMediaItems hook, a
    // included.
    b->setPreset(p2);
    EXPECT_EQ(a->preset(), p2);
    EXPECT_EQ(b->preset(), p2);

    ManagedObject* youtube = newDestination("youtube");
    optionKey = false;
    // Choosing a destination without the Option key also selects that item through the selectOnly
    // hook.
    a->setDestination(youtube);
    EXPECT_EQ(selected, a);
    EXPECT_TRUE(a->boolValue("youTubeMetadata"));
    EXPECT_EQ(b->destination(), nullptr);
    optionKey = true;
    b->setDestination(youtube);
    // a received the destination through b's Option-key choice; the cast lets destination() be
    // compared with the ManagedObject pointer.
    EXPECT_EQ(static_cast<store::ManagedObject*>(a->destination()), youtube);
    EXPECT_TRUE(b->boolValue("youTubeMetadata"));
}

TEST_F(MediaItemTest, ChoosingNoPresetKeepsSettingsAndOutputFile)
{
    MediaItem* clip = newItem(QStringLiteral("/m/a.mkv"));
    clip->setOutfile(QStringLiteral("/out/a.mov"));
    // presetSelected with no preset set leaves the outfile as it was.
    clip->presetSelected();
    EXPECT_EQ(clip->outfile(), QStringLiteral("/out/a.mov"));
}

TEST_F(MediaItemTest, DestinationChoiceSetsYouTubeFlagAndLoadsOnlyRealFeeds)
{
    MediaItem* item = newItem();
    // The identifier "youtube" turns youTubeMetadata on, and any other identifier turns it off
    // again.
    item->setDestination(newDestination("youtube"));
    EXPECT_TRUE(item->boolValue("youTubeMetadata"));
    item->setDestination(newDestination("moviesfolder"));
    EXPECT_FALSE(item->boolValue("youTubeMetadata"));
    item->setDestination(newDestination("custompod", {{"publishPodcast", true}}));
    EXPECT_TRUE(feedsLoaded.isEmpty()); // a podcast without a feed address loads nothing
    // The hook receives podcastUrl with "/podcast.xml" appended.
    item->setDestination(newDestination("pod", {{"publishPodcast", true}, {"podcastUrl", "http://example.org/feed"}}));
    EXPECT_EQ(feedsLoaded, QStringList{"http://example.org/feed/podcast.xml"});
}

TEST_F(MediaItemTest, DeleteRemovesOneItemOrAllWithOptionKeyAndLeavesTheTask)
{
    MediaItem* a = newItem();
    MediaItem* b = newItem();
    MediaItem* c = newItem();
    a->setPreset(newPreset("apple_720p"));
    // forTask maps the task back to its item for as long as that item exists.
    ExportTask* task = a->addToExportQueue();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(MediaItem::forTask(task), a);
    a->deleteItem();
    EXPECT_TRUE(a->isDeleted());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_FALSE(task->isDeleted()); // completed tasks stay listed until the queue removes them
    EXPECT_EQ(MediaItem::forTask(task), nullptr);
    optionKey = true;
    // With the Option key, deleteItem goes through the deleteAllMediaItems hook, so c is removed
    // too although it was never called.
    b->deleteItem();
    EXPECT_TRUE(b->isDeleted());
    EXPECT_TRUE(c->isDeleted());
}

TEST_F(MediaItemTest, DisplayValues)
{
    MediaItem* item = newItem("/movies/Holiday Trip.mov");
    // sizeAndDuration puts width x height in front of the duration, and nameAndDuration uses only
    // the file name of infile.
    EXPECT_EQ(item->durationString(), "01:02:05");
    EXPECT_EQ(item->sizeAndDuration(), "640 x 360, 01:02:05");
    EXPECT_EQ(item->nameAndDuration(), "Holiday Trip.mov (01:02:05)");
    EXPECT_FALSE(item->isMKV());
    // The extension is matched regardless of case, while a file merely named "mkv" with no dot
    // does not count.
    item->setInfile("/movies/a.MKV");
    EXPECT_TRUE(item->isMKV());
    item->setInfile("/movies/mkv");
    EXPECT_FALSE(item->isMKV());
    // The unique ID is expected to carry the x-tavlora scheme.
    EXPECT_TRUE(item->uniqueID().startsWith("x-tavlora://"));

    // Each pass makes a new connection type and a destination named after it, with the same
    // username and folder.
    for (const char* type : {"File", "SFTP", "WebDAV", ".Mac", "FTP"}) {
        ManagedObject* ct = context->insertNewObjectForEntityForName("ConnectionType");
        ct->setValueForKey(QString::fromLatin1(type), "name");
        ManagedObject* d = newDestination(type, {{"username", "joe"}, {"initialDirectory", "/Movies"}});
        d->setObjectForRelationship("connectionType", ct);
        item->setDestinationWithoutCheckingForAltKey(d);
        const QString url = item->urlStringForUploadedFile();
        // Only ".Mac" and "FTP" yield an address, ending in username and then initialDirectory, so
        // "joe" and "/Movies" give ".../joe/Movies"; every other type gives a null string.
        if (qstrcmp(type, ".Mac") == 0 || qstrcmp(type, "FTP") == 0)
            EXPECT_TRUE(url.endsWith("/joe/Movies")) << type;
        else
            EXPECT_TRUE(url.isNull()) << type;
    }
}

// --- tracks --------------------------------------------------------------------------------------

TEST_F(MediaItemTest, AtMostOneAudioTrackIsEnabled)
{
    MediaItem* item = newItem();
    // Sets enabled before attaching, then attaches the track to the item.
    auto track = [&](const char* type, bool enabled) {
        auto* t = context->insertNewObject<TrackObject>("Track");
        t->setValueForKey(QString::fromLatin1(type), "mediaType");
        t->setEnabled(enabled); // not yet attached: stored as given
        t->setObjectForRelationship("mediaItem", item);
        return t;
    };
    TrackObject* video = track("vide", true);
    TrackObject* a1 = track("soun", true);
    TrackObject* a2 = track("soun", true);
    EXPECT_TRUE(a1->isEnabled() && a2->isEnabled());

    // Once attached, enabling one audio track turns off the other one.
    a2->setEnabled(true);
    EXPECT_FALSE(a1->isEnabled());
    EXPECT_TRUE(a2->isEnabled());
    a1->setValueForKey(true, "enabled"); // bindings go through the same rule
    EXPECT_TRUE(a1->isEnabled());
    EXPECT_FALSE(a2->isEnabled());
    a1->setEnabled(false);
    EXPECT_FALSE(a1->isEnabled() || a2->isEnabled());
    // After these two calls the test expects the video track on and neither audio track on.
    a1->setEnabled(true);
    video->setEnabled(true);
    EXPECT_TRUE(video->isEnabled());
    EXPECT_FALSE(a1->isEnabled() || a2->isEnabled());

    // isAudioTrack follows the mediaType "soun", and reading it through valueForKey gives the same
    // answer.
    EXPECT_TRUE(a1->isAudioTrack());
    EXPECT_FALSE(video->isAudioTrack());
    EXPECT_FALSE(video->valueForKey("isAudioTrack").toBool());
    EXPECT_FALSE(a1->usesFFMPEGPreset()); // no preset
    // usesFFMPEGPreset follows the item's current preset: true when it has ffmpegArguments, false
    // when it names a component instead.
    item->setPreset(newPreset("mp4_ffmpeg", {{"ffmpegArguments", "-i {INFILE} {OUTFILE}.mp4"}}));
    EXPECT_TRUE(a1->usesFFMPEGPreset());
    item->setPreset(newPreset("qt", {{"exportComponentManufacturer", 1}, {"exportComponentSubtype", 2}}));
    EXPECT_FALSE(a1->usesFFMPEGPreset());
}

// --- rules of the hand-off -------------------------------------------------------------------------

TEST(MediaItemRules, FileNamesFromTitlesStayInTheirFolder)
{
    // Each title must turn into the expected name, and that name placed under /scratch must not
    // leave the folder.
    const struct {
        const char* title;
        const char* expected;
    } cases[] = {
        {"AC/DC", "AC_DC"},
        {"Part 1: Start", "Part 1_ Start"},
        {"../../etc/passwd", "____etc_passwd"},
        {"..", "_"},
        {".hidden", "_hidden"},
        {"a\\b", "a_b"},
        {"line\nbreak\ttab", "line_break_tab"},
        {"Amélie", "Amélie"},
        {"   ", "fallback"},
        {"", "fallback"},
    };
    for (const auto& c : cases) {
        const QString name = safeFileName(QString::fromUtf8(c.title), "fallback");
        EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.title;
        EXPECT_EQ(QFileInfo("/scratch/" + name + ".mov").absolutePath(), "/scratch") << c.title;
    }
    // 300 copies of a two-byte UTF-8 character make 600 bytes; the result may hold at most 200.
    EXPECT_LE(safeFileName(QString(300, QChar(0x00e9)), "x").toUtf8().size(), 200);
}

TEST(MediaItemRules, EpisodeKindAndRatingNumbers)
{
    // Season comes first, then the episode padded to two digits: "3" and "7" give "307", while a
    // three-digit episode stays whole, "12" and "104" giving "12104".
    EXPECT_EQ(MediaItem::episodeIdentifier("3", "7"), "307");
    EXPECT_EQ(MediaItem::episodeIdentifier("2", "5"), "205");
    EXPECT_EQ(MediaItem::episodeIdentifier(QVariant(), QVariant()), "000");
    EXPECT_EQ(MediaItem::episodeIdentifier("12", "104"), "12104");
    // Per this case, "x" reads as season 0 and " 4b" as episode 4.
    EXPECT_EQ(MediaItem::episodeIdentifier("x", " 4b"), "004");
    EXPECT_EQ(MediaItem::episodeIdentifier("99999999999", "1"), "001"); // out of range reads as 0

    // Each pair is an input index and the expected result; indexes 3 and 7 both give 0.
    const int kinds[][2] = {{0, 9}, {1, 10}, {2, 6}, {3, 0}, {7, 0}};
    for (const auto& k : kinds)
        EXPECT_EQ(MediaItem::mediaKindForVideoKind(k[0]), k[1]);
    // Each pair is a rating index and the expected number; index 3 gives 0.
    const int ratings[][2] = {{0, 0}, {1, 2}, {2, 4}, {3, 0}};
    for (const auto& r : ratings)
        EXPECT_EQ(MediaItem::contentRatingForIndex(r[0]), r[1]);
}

TEST(MediaItemRules, OldEncoderFrameworksGetTheirPresetIDByteReversed)
{
    const QVariantMap preset{{"ESTurbo264PresetInternalID", qint32(0x01020304)}, {"name", "iPod"}};
    // With 7 and true the four bytes 01 02 03 04 come back as 04 03 02 01, and other keys are
    // kept.
    const QVariantMap fixed = MediaItem::turboPresetWithFixedID(preset, 7, true);
    EXPECT_EQ(fixed.value("ESTurbo264PresetInternalID").toInt(), 0x04030201);
    EXPECT_EQ(fixed.value("name"), "iPod");
    // With 8, or with false, the map comes back unchanged, and a map without the ID key also
    // passes through unchanged.
    EXPECT_EQ(MediaItem::turboPresetWithFixedID(preset, 8, true), preset);
    EXPECT_EQ(MediaItem::turboPresetWithFixedID(preset, 5, false), preset);
    EXPECT_EQ(MediaItem::turboPresetWithFixedID({{"name", "x"}}, 5, true), (QVariantMap{{"name", "x"}}));
}

// --- metadata tags ---------------------------------------------------------------------------------

TEST_F(MediaItemTest, MetadataTagsFollowTheVideoKind)
{
    MediaItem* item = newItem();
    item->setValueForKey("Title", "mdName");
    item->setValueForKey("About it", "mdDescription");
    item->setValueForKey("3", "mdSeason");
    item->setValueForKey("7", "mdEpisode");
    item->setValueForKey("PG-13", "mdMovieRatingString");
    item->setValueForKey("TV-14", "mdTVShowRatingString");
    item->setValueForKey("", "mdGenre"); // empty texts are not written
    item->setValueForKey(2, "mdContentRatingIndex");
    item->setValueForKey(1, "mdHDVideo");

    // Kind 0: the rating comes from the movie rating string, there is no episode ID, mediaKind is
    // 9, and content rating index 2 becomes 4.
    item->setMdVideoKindIndex(0);
    QVariantMap tags = item->metadataTags();
    EXPECT_EQ(tags.value("Name"), "Title");
    EXPECT_EQ(tags.value("Description"), "About it");
    // The description is written under both description tags.
    EXPECT_EQ(tags.value("Long Description"), "About it");
    EXPECT_EQ(tags.value("TV Season"), "3");
    EXPECT_FALSE(tags.contains("TV Episode ID")); // a movie has no episode identifier
    EXPECT_FALSE(tags.contains("Genre"));
    EXPECT_EQ(tags.value("Rating"), "PG-13");
    EXPECT_EQ(tags.value("mediaKind").toInt(), 9);
    EXPECT_EQ(tags.value("contentRating").toInt(), 4);
    EXPECT_EQ(tags.value("hd video").toInt(), 1);
    EXPECT_EQ(tags.value("podcast").toInt(), 0);

    // Kind 1: the episode ID is built from season 3 and episode 7, the rating comes from the TV
    // string, and mediaKind is 10.
    item->setMdVideoKindIndex(1);
    tags = item->metadataTags();
    EXPECT_EQ(tags.value("TV Episode ID"), "307");
    EXPECT_EQ(tags.value("Rating"), "TV-14");
    EXPECT_EQ(tags.value("mediaKind").toInt(), 10);

    // Kind 3 gives mediaKind 0 and writes neither a rating nor an episode ID.
    item->setMdVideoKindIndex(3);
    tags = item->metadataTags();
    EXPECT_EQ(tags.value("mediaKind").toInt(), 0);
    EXPECT_FALSE(tags.contains("Rating"));
    EXPECT_FALSE(tags.contains("TV Episode ID"));
}

TEST_F(MediaItemTest, VideoKindChangePostsMetadataChanged)
{
    MediaItem* item = newItem();
    int posts = 0;
    // The nullptr sender means posts from any sender are counted.
    auto token = NotificationCenter::defaultCenter().addObserver(kMetadataChangedNotification, nullptr,
                                                                 [&](const Notification&) { ++posts; });
    item->setMdVideoKindIndex(2);
    item->setValueForKey("Other", "mdName");
    // Two changes but one post: changing the video kind posts, setting mdName does not.
    EXPECT_EQ(posts, 1);
}

// --- the hand-off ----------------------------------------------------------------------------------

TEST_F(MediaItemTest, QuickTimePresetMakesACompleteTask)
{
    constexpr quint32 manufacturer = 0x6170706C; // 'appl'
    constexpr quint32 subtype = 0x6D706734;      // 'mpg4'
    newComponent(manufacturer, subtype, "mp4");
    const QByteArray settingsData = ExportSettings::toData({{"container", "mp4"}, {"videoCodec", "libx264"}});
    // The preset names the component registered above, carries its own settings bytes and asks for
    // soft subtitles.
    ManagedObject* preset = newPreset("apple_720p", {{"exportComponentManufacturer", qint64(manufacturer)},
                                                     {"exportComponentSubtype", qint64(subtype)},
                                                     {"settingsData", settingsData},
                                                     {"useSoftSubtitles", true}});
    MediaItem* item = newItem();
    item->setPreset(preset);
    item->setDestinationWithoutCheckingForAltKey(newDestination("itunes"));
    addSubtitle(item, "s1", "de", false);
    addSubtitle(item, "s2", "en", true);
    // Chapters are added out of order on purpose; the task must sort them by time.
    addChapter(item, "Second", 1800, 600);
    addChapter(item, "First", 0, 600);
    addChapter(item, "Third", 9000, 1000);
    addChapter(item, "Fourth", 2000, 100); // a smaller raw value, but the latest instant

    ExportTask* task = item->addToExportQueue();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(item->exportTask(), task);
    EXPECT_TRUE(item->isInQueue());
    // The item's poster frame is still at the default -1, so the task gets 10.0.
    EXPECT_EQ(task->posterFrameTimeInSeconds, 10.0f); // -1 means none chosen
    EXPECT_TRUE(task->dateAdded().isValid());
    EXPECT_TRUE(task->timeStarted().isNull());
    EXPECT_EQ(task->statusMessage(), "Waiting...");
    EXPECT_EQ(task->infilePath(), "/movies/Holiday Trip.mov");
    // The outfile is the scratch folder plus the infile's base name and the component's extension.
    EXPECT_EQ(task->outfilePath(), scratch + "/Holiday Trip.mp4");
    // The "itunes" destination sets addToItunes.
    EXPECT_TRUE(task->addToItunes);
    EXPECT_TRUE(task->useSoftSubtitles);
    EXPECT_EQ(task->movieNaturalWidth(), 640.0);
    EXPECT_EQ(task->movieNaturalHeight(), 360.0);
    EXPECT_EQ(task->framesToEncode(), 250);
    EXPECT_TRUE(task->ffmpegArguments().isEmpty());
    EXPECT_TRUE(task->artworkData().isNull());

    // The settings archive carries the URIs of item and task, and the task's URI resolves back to
    // the task in this context.
    const QVariantMap settings = decodeMap(task->exporterSettingsAsData());
    EXPECT_EQ(settings.value("mediaItemObjectURI").toUrl(), item->uriRepresentation());
    EXPECT_EQ(settings.value("exportTaskObjectURI").toUrl(), task->uriRepresentation());
    EXPECT_EQ(context->objectWithURI(settings.value("exportTaskObjectURI").toUrl()), task);
    EXPECT_EQ(settings.value("QTMovieExport"), true);
    EXPECT_FALSE(settings.contains("QTMovieFlatten"));
    EXPECT_EQ(settings.value("QTMovieExportType").toUInt(), subtype);
    EXPECT_EQ(settings.value("QTMovieExportManufacturer").toUInt(), manufacturer);
    EXPECT_EQ(settings.value("extension"), "mp4");
    // Type, manufacturer and settings bytes come from the preset, the extension from the
    // component.
    EXPECT_EQ(settings.value("QTMovieExportSettings").toByteArray(), settingsData);

    // The turbo archive carries its own fixed type and manufacturer whatever the preset names, but
    // keeps the component's extension.
    const QVariantMap turbo = decodeMap(task->exporterSettingsTurboAsData());
    EXPECT_EQ(turbo.value("QTMovieExport"), true);
    EXPECT_EQ(turbo.value("QTMovieExportType").toUInt(), 0x54757262u);
    EXPECT_EQ(turbo.value("QTMovieExportManufacturer").toUInt(), 0x456C4774u);
    EXPECT_EQ(turbo.value("extension"), "mp4");
    EXPECT_FALSE(turbo.contains("QTMovieExportSettings")); // no encoder framework here

    // Each entry is a map of one subtitle object's values, cues included.
    const QVariantList subtitles = decodeList(task->subtitleTracksData());
    ASSERT_EQ(subtitles.size(), 2); // soft subtitles: every track
    QStringList uuids;
    for (const QVariant& s : subtitles) {
        const QVariantMap m = s.toMap();
        uuids << m.value("uuid").toString();
        const QVariantList cues = m.value("subtitlesArray").toList();
        ASSERT_EQ(cues.size(), 2);
        EXPECT_EQ(cues[1].value<SubtitleItem>().line(), "<i>World</i>\n");
        EXPECT_EQ(m.value("timeOffset").toDouble(), 1.5);
    }
    // Sorting makes the check independent of the archive's order.
    uuids.sort();
    EXPECT_EQ(uuids, (QStringList{"s1", "s2"}));
    // Looks up the "s1" entry at whichever position it landed.
    EXPECT_EQ(subtitles[0].toMap().value("uuid") == "s1" ? subtitles[0].toMap().value("languageQTCode").toInt()
                                                           : subtitles[1].toMap().value("languageQTCode").toInt(),
              2); // German

    // Sorted by value/scale: First 0/600 = 0, Second 1800/600 = 3, Third 9000/1000 = 9, Fourth
    // 2000/100 = 20.
    const QVariantList chapters = decodeList(task->chaptersAsData());
    ASSERT_EQ(chapters.size(), 4);
    EXPECT_EQ(chapters[3].toMap().value("name"), "Fourth");
    EXPECT_FLOAT_EQ(chapters[3].toMap().value("startTime").toFloat(), 20.0f);
    EXPECT_EQ(chapters[0].toMap().value("name"), "First");
    EXPECT_EQ(chapters[1].toMap().value("name"), "Second");
    // Start times are stored as Float values, not Double.
    EXPECT_EQ(chapters[1].toMap().value("startTime").typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(chapters[1].toMap().value("startTime").toFloat(), 3.0f);
    EXPECT_FLOAT_EQ(chapters[2].toMap().value("startTime").toFloat(), 9.0f);

    // The metadata archive holds the same tags as metadataTags, so video kind 0 gives mediaKind 9.
    EXPECT_EQ(decodeMap(task->metadataAsData()).value("mediaKind").toInt(), 9);
}

TEST_F(MediaItemTest, FlattenedPresetWithoutComponentOrExtras)
{
    // A name with two dots: only the last extension is replaced, giving "clip.final.mov".
    MediaItem* item = newItem("/movies/clip.final.avi");
    // A preset with neither component ids nor ffmpeg arguments leads to a flattened movie.
    item->setPreset(newPreset("flattened"));
    addSubtitle(item, "s1", "en", false); // not enabled, no soft subtitles: stays behind
    item->posterFrameTimeInSeconds = 4.5f;
    ExportTask* task = item->addToExportQueue();
    ASSERT_NE(task, nullptr);
    // A poster frame chosen on the item goes to the task unchanged.
    EXPECT_EQ(task->posterFrameTimeInSeconds, 4.5f);
    EXPECT_EQ(task->outfilePath(), scratch + "/clip.final.mov");
    // No iTunes destination, so addToItunes stays off.
    EXPECT_FALSE(task->addToItunes);

    const QVariantMap settings = decodeMap(task->exporterSettingsAsData());
    EXPECT_EQ(settings.value("QTMovieFlatten"), true);
    EXPECT_FALSE(settings.contains("QTMovieExport"));
    EXPECT_FALSE(settings.contains("QTMovieExportType"));
    EXPECT_FALSE(settings.contains("QTMovieExportManufacturer"));
    EXPECT_FALSE(settings.contains("QTMovieExportSettings"));
    EXPECT_EQ(settings.value("extension"), "mov");
    // The turbo archive still asks for a QuickTime export here.
    EXPECT_EQ(decodeMap(task->exporterSettingsTurboAsData()).value("QTMovieExport"), true);

    EXPECT_TRUE(task->artworkData().isNull());

    // Artwork goes along, else the preview image.
    item->setValueForKey(QByteArray("preview-png"), "previewImage");
    // Each call replaces the still-waiting task; previewImage is used when there is no mdArtwork,
    // and mdArtwork wins once set.
    EXPECT_EQ(item->addToExportQueue()->artworkData(), "preview-png");
    item->setValueForKey(QByteArray("cover-png"), "mdArtwork");
    task = item->addToExportQueue();
    EXPECT_EQ(task->artworkData(), "cover-png");

    // No subtitle qualifies and there are no chapters, so both stay nil, while metadata is
    // written.
    EXPECT_TRUE(task->isNilValue("subtitleTracksData"));
    EXPECT_TRUE(task->isNilValue("chaptersAsData"));
    EXPECT_FALSE(task->isNilValue("metadataAsData"));
}

TEST_F(MediaItemTest, FfmpegPresetCarriesArgumentsAndItsExtension)
{
    MediaItem* item = newItem();
    const QString args = "-i {INFILE} -f mpegts -vcodec libx264 {OUTFILE}.ts -y";
    // The arguments name the outfile as {OUTFILE}.ts, so the extension becomes "ts".
    item->setPreset(newPreset("ts_ffmpeg", {{"ffmpegArguments", args}}));
    addSubtitle(item, "s1", "en", true);
    addSubtitle(item, "s2", "fr", false);
    ExportTask* task = item->addToExportQueue();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->ffmpegArguments(), args);
    EXPECT_EQ(task->outfilePath(), scratch + "/Holiday Trip.ts");
    const QVariantMap settings = decodeMap(task->exporterSettingsAsData());
    EXPECT_EQ(settings.value("extension"), "ts");
    EXPECT_FALSE(settings.contains("QTMovieExportType"));
    const QVariantList subtitles = decodeList(task->subtitleTracksData());
    ASSERT_EQ(subtitles.size(), 1); // burned in: only the enabled track
    EXPECT_EQ(subtitles[0].toMap().value("uuid"), "s1");
}

// A movie's own export settings (edited for it alone) are the ones its export gets; without them the
// preset's.
TEST_F(MediaItemTest, TheExportTakesTheMoviesOwnSettingsElseThePresets)
{
    // First pass: the item has settings of its own; second pass: the empty array marks that it has
    // none.
    for (const QByteArray& own : {QByteArray("own settings"), QByteArray()}) {
        MediaItem* item = newItem();
        item->setPreset(newPreset(own.isEmpty() ? "web_480p" : "web_720p", {{"settingsData", QByteArray("preset settings")}}));
        // The empty case stores an invalid QVariant, so the item has no settingsData at all.
        item->setValueForKey(own.isEmpty() ? QVariant() : QVariant(own), "settingsData");
        ExportTask* task = item->addToExportQueue();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(decodeMap(task->exporterSettingsAsData()).value("QTMovieExportSettings").toByteArray(),
                  own.isEmpty() ? QByteArray("preset settings") : own);
    }
}

// Choosing a preset with the Option key gives every listed movie the new preset's settings, not only the
// clicked one: the others must not export with the copy they kept from their previous preset.
TEST_F(MediaItemTest, OptionKeyPresetChoiceGivesEveryMovieTheNewSettings)
{
    ManagedObject* a = newPreset("web_480p", {{"settingsData", QByteArray("settings of A")}});
    ManagedObject* b = newPreset("web_720p", {{"settingsData", QByteArray("settings of B")}});
    MediaItem* clicked = newItem(QStringLiteral("/movies/one.mov"));
    MediaItem* other = newItem(QStringLiteral("/movies/two.mov"));
    for (MediaItem* item : {clicked, other}) {
        // presetSelected copies the preset's settingsData into the item's own settingsData, as the
        // next check shows.
        item->setPreset(a); // as the settings pane does it
        item->presetSelected();
        ASSERT_EQ(item->dataValue("settingsData"), QByteArray("settings of A"));
    }
    optionKey = true;
    // other still holds the copy of A's settings from the loop above; the checks below expect B's
    // settings for it too.
    clicked->setPreset(b);
    clicked->presetSelected();
    for (MediaItem* item : {clicked, other}) {
        EXPECT_EQ(item->preset(), b);
        ExportTask* task = item->addToExportQueue();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(decodeMap(task->exporterSettingsAsData()).value("QTMovieExportSettings").toByteArray(),
                  QByteArray("settings of B"))
            << qPrintable(item->infile());
    }
}

TEST_F(MediaItemTest, EncoderSettingsComeFromThePresetOrTheFramework)
{
    bool present = false;
    QStringList asked;
    // Starts from the current environment so the fixture's hooks stay in place, then adds the two
    // framework hooks.
    MediaItem::Environment e = MediaItem::environment();
    e.turboFrameworkPresent = [&] { return present; };
    e.turboSettingsForIdentifier = [&](const QString& id) {
        asked << id;
        return id == "known" ? QByteArray("framework settings") : QByteArray();
    };
    MediaItem::setEnvironment(e);

    // Each call makes a fresh item and preset, queues it and returns the turbo archive's settings
    // entry, invalid when it is absent.
    auto turboSettingsFor = [&](const QVariantMap& presetValues) {
        MediaItem* item = newItem();
        item->setPreset(newPreset("p", presetValues));
        ExportTask* task = item->addToExportQueue();
        return decodeMap(task->exporterSettingsTurboAsData()).value("QTMovieExportSettings");
    };
    // With no framework present, no entry is written even when the preset has bytes of its own.
    EXPECT_FALSE(turboSettingsFor({{"turboSettingsData", QByteArray("own")}}).isValid()); // no framework
    present = true;
    // Own bytes are used without asking the framework: asked records only the two identifier
    // lookups.
    EXPECT_EQ(turboSettingsFor({{"turboSettingsData", QByteArray("own")}}).toByteArray(), "own");
    EXPECT_EQ(turboSettingsFor({{"turboSettingsIdentifier", "known"}}).toByteArray(), "framework settings");
    EXPECT_FALSE(turboSettingsFor({{"turboSettingsIdentifier", "unknown"}}).isValid()); // empty is not stored
    EXPECT_EQ(asked, (QStringList{"known", "unknown"}));
}

TEST_F(MediaItemTest, OutputNamedFromMetadataStaysInScratchFolder)
{
    const struct {
        const char* title;
        bool setting;
        const char* expected;
    } cases[] = {
        {"Part 1: Start", true, "Part 1_ Start.mov"},
        {"AC/DC", true, "AC_DC.mov"},
        {"../../../tmp/evil", true, "______tmp_evil.mov"},
        {"", true, "Holiday Trip.mov"},
        {"Part 1: Start", false, "Holiday Trip.mov"},
    };
    for (const auto& c : cases) {
        // The setting is read through the userDefault hook when the item is queued, so each case
        // sees its own value.
        defaults["nameOutfileFromMetadata"] = c.setting;
        MediaItem* item = newItem();
        // With the setting on, the title is cleaned by the same rule as safeFileName; an empty
        // title or the setting off falls back to the infile's base name.
        item->setValueForKey(QString::fromUtf8(c.title), "mdName");
        ExportTask* task = item->addToExportQueue();
        ASSERT_NE(task, nullptr);
        const QFileInfo out(task->outfilePath());
        EXPECT_EQ(out.fileName(), QString::fromUtf8(c.expected)) << c.title;
        // Whatever the title, the file must land directly in the scratch folder.
        EXPECT_EQ(out.absolutePath(), scratch) << c.title;
    }
}

TEST_F(MediaItemTest, QueuingTwiceLeavesNoOrphanTask)
{
    MediaItem* item = newItem();
    item->setPreset(newPreset("apple_720p"));
    ExportTask* first = item->addToExportQueue();
    ASSERT_NE(first, nullptr);
    // The title changes between the two calls, so the replacement task must carry the new
    // metadata.
    item->setValueForKey("New title", "mdName");
    ExportTask* second = item->addToExportQueue();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->isDeleted()); // the waiting task is replaced by a fresh snapshot
    EXPECT_EQ(taskCount(), 1);
    EXPECT_EQ(item->exportTask(), second);
    EXPECT_EQ(decodeMap(second->metadataAsData()).value("Name"), "New title");

    // Once the task is started, queueing again returns null and leaves the running task in place.
    second->markAsStarted();
    EXPECT_EQ(item->addToExportQueue(), nullptr); // a running export is left alone
    EXPECT_EQ(taskCount(), 1);
    EXPECT_EQ(item->exportTask(), second);

    second->markAsFailed("broken");
    ExportTask* third = item->addToExportQueue(); // a finished task stays listed; the item queues anew
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(second->isDeleted());
    EXPECT_EQ(item->exportTask(), third);
    // forTask now gives null for the failed task, since the item points at third.
    EXPECT_EQ(MediaItem::forTask(second), nullptr);
}

TEST_F(MediaItemTest, InQueueEndsWithTheTask)
{
    // Five ways a task ends or loses its item; each must clear isInQueue.
    enum class End { Abort, Done, Failed, Detached, Deleted };
    for (End end : {End::Abort, End::Done, End::Failed, End::Detached, End::Deleted}) {
        MediaItem* item = newItem();
        item->setPreset(newPreset("apple_720p"));
        EXPECT_FALSE(item->isInQueue());
        ExportTask* task = item->addToExportQueue();
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(item->isInQueue());
        EXPECT_TRUE(item->valueForKey("isInQueue").toBool());
        // Started first, so abort, done and failed each act on a running task.
        task->markAsStarted();
        switch (end) {
        case End::Abort: task->abort(); break;
        case End::Done: task->markAsDone(); break;
        case End::Failed: task->markAsFailed("x"); break;
        case End::Detached: task->setMediaItem(nullptr); break;
        case End::Deleted: context->deleteObject(task); break;
        }
        EXPECT_FALSE(item->isInQueue()) << int(end);
        // Fetches by predicate see the same answer.
        auto r = context->executeFetchRequest(
            FetchRequest("MediaItem", Predicate::withFormat("isInQueue == NO AND uuid == %@", {item->uuid()})));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().size(), 1) << int(end);
    }
}

TEST_F(MediaItemTest, DeletedItemIsNotQueued)
{
    MediaItem* item = newItem();
    context->deleteObject(item);
    // A deleted item gives null and creates no task.
    EXPECT_EQ(item->addToExportQueue(), nullptr);
    EXPECT_EQ(taskCount(), 0);
}

// --- golden archives shared with the export helper -----------------------------------------------

class GoldenPayloads : public MediaItemTest {
protected:
    // A fixed item: every payload it gives must be the same bytes on every run and in both programs.
    ExportTask* queueFixedItem()
    {
        // Fixed values only, so every payload comes out as the same bytes on each run.
        constexpr quint32 manufacturer = 0x6170706C, subtype = 0x4D345620; // 'appl', 'M4V '
        newComponent(manufacturer, subtype, "m4v");
        ManagedObject* preset = newPreset("apple_ipod", {{"exportComponentManufacturer", qint64(manufacturer)},
                                                         {"exportComponentSubtype", qint64(subtype)},
                                                         {"settingsData", QByteArray("settings-bytes")},
                                                         {"useSoftSubtitles", true}});
        MediaItem* item = newItem("/movies/The Show S02E05.mov");
        item->setPreset(preset);
        // Tags are set one by one; the video kind is set afterwards as TV show.
        for (auto [k, v] : std::initializer_list<std::pair<const char*, QVariant>>{
                 {"mdName", "Pilot"}, {"mdShow", "The Show"}, {"mdSeason", "2"}, {"mdEpisode", "5"},
                 {"mdDescription", "The first one."}, {"mdGenre", "Drama"}, {"mdYear", "2009-05-01"},
                 {"mdPerformers", "A, B"}, {"mdDirector", "C"}, {"mdProducer", "D"}, {"mdCopyright", "E"},
                 {"mdTVShowRatingString", "us-tv|TV-14|500|"}, {"mdHDVideo", 1}, {"mdContentRatingIndex", 1}})
            item->setValueForKey(v, QLatin1String(k));
        item->setMdVideoKindIndex(1);
        addSubtitle(item, "11111111-2222-3333-4444-555555555555", "en", true);
        addChapter(item, "Opening", 0, 600);
        addChapter(item, "Act One", 54321, 600);
        // May return null; the test asserts on it.
        return item->addToExportQueue();
    }
    void expectGolden(const QString& name, const QByteArray& bytes)
    {
        // The golden files live in the source tree, beside this test.
        const QString path = tavlora::test::sourceDir() + "/tests/model/golden/" + name;
        // With TAVLORA_WRITE_GOLDEN set, the bytes are written and the function returns without
        // comparing, so that run passes whatever the bytes are.
        if (qEnvironmentVariableIsSet("TAVLORA_WRITE_GOLDEN")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            return;
        }
        QFile f(path);
        // A missing file fails with its path in the message.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        EXPECT_EQ(f.readAll(), bytes) << qPrintable(name);
    }
    // Object URIs name this run's store; the golden form carries fixed ones in their place.
    static QByteArray withFixedURIs(const QByteArray& data)
    {
        QVariantMap m = decodeMap(data);
        for (const char* key : {"mediaItemObjectURI", "exportTaskObjectURI"})
            if (m.contains(key)) {
                // The URIs must be stored as QUrl values.
                EXPECT_EQ(m.value(key).typeId(), QMetaType::QUrl);
                m.insert(key, QUrl(QStringLiteral("x-tavlora://golden/%1").arg(key)));
            }
        return archive::archivedData(m);
    }
};

TEST_F(GoldenPayloads, ArchivesMatchTheSharedFiles)
{
    ExportTask* task = queueFixedItem();
    ASSERT_NE(task, nullptr);
    // The two archives that carry object URIs go through withFixedURIs; the other three are
    // compared as produced.
    expectGolden("ExporterSettings.bin", withFixedURIs(task->exporterSettingsAsData()));
    expectGolden("TurboExporterSettings.bin", withFixedURIs(task->exporterSettingsTurboAsData()));
    expectGolden("SubtitleTracks.bin", task->subtitleTracksData());
    expectGolden("Chapters.bin", task->chaptersAsData());
    expectGolden("MetadataTags.bin", task->metadataAsData());

    const QVariantMap tags = decodeMap(task->metadataAsData());
    // Season "2" and episode "5" give "205", and content rating index 1 gives 2.
    EXPECT_EQ(tags.value("TV Episode ID"), "205");
    EXPECT_EQ(tags.value("Rating"), "us-tv|TV-14|500|");
    EXPECT_EQ(tags.value("contentRating").toInt(), 2);
}

} // namespace
