// Movie import: lavfi-made movies become media items with their tracks, metadata and chapters; files
// that cannot be read end in their error; defaults fall back to the built-in choices; and an imported
// item queues into a complete export task.
#include "app/MovieImporter.h"
#include "model/EditingEnvironment.h"
#include "model/ExportTask.h"
#include "model/Log.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/TrackObject.h"
#include "platform/archive/Archive.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/encoder/SimulatedTurbo264.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::store;
using tavlora::test::makeMedia;
using tavlora::test::waitUntil;

namespace {

// Fixture that gives each test its own temporary folder, store stack, defaults domain and
// importer. The importer's hooks are replaced by recorders, so tests count load errors, subtitle
// checks and metadata lookups instead of showing anything.
class MovieImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything below, including the store's support folder, lives inside this temporary
        // directory, so a failed creation leaves nowhere to write.
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.filePath("support"));
        // The stack is registered as the shared one as well as handed to the importer, and
        // TearDown clears it again so no later test sees a stack that is about to be destroyed.
        StoreStack::setShared(stack.get());
        context = stack->managedObjectContext();
        ASSERT_NE(context, nullptr);
        // A defaults domain of the tests' own, so keys set here, such as the default preset or
        // lastPath, are the ones the importer reads back.
        defaults = std::make_unique<UserDefaults>(QStringLiteral("org.tavlora.tests.import"));
        importer = std::make_unique<MovieImporter>(stack.get(), defaults.get());
        // Hooks not set here stay empty; tests that need the open panel or the item's own subtitle
        // checks install a set of their own.
        MovieImporter::Hooks hooks;
        hooks.presentLoadError = [this](const Error& e) { loadErrors << e.message; };
        hooks.checkSubtitles = [this](MediaItem*) { ++subtitleChecks; };
        hooks.fetchMetadata = [this](MediaItem* item) { lookups << item->infile(); };
        importer->setHooks(hooks);
    }
    void TearDown() override
    {
        // The importer is destroyed before the shared stack is cleared. The remaining members then
        // go in reverse order of declaration, so defaults and stack end before the temporary
        // directory is removed.
        importer.reset();
        StoreStack::setShared(nullptr);
    }

    QString media(const QString& name) { return dir.filePath(name); }
    // Fetches every MediaItem row in the context, queued or not.
    QList<MediaItem*> items() { return MediaItem::fetchAllObjectsInContext(context); }
    // Imports and waits until every movie has finished loading.
    void import(const QStringList& paths)
    {
        // addFiles only starts the loads. The wait polls openMovieCount until every started movie
        // has reported, and it records a non-fatal failure if that takes longer than the limit.
        importer->addFiles(paths);
        EXPECT_TRUE(waitUntil([&] { return importer->openMovieCount() == 0; }, 60000));
    }
    // Returns the item whose infile is exactly the given path. When the import made none, it
    // records a non-fatal failure and returns null, which is why callers ASSERT_NE on the result.
    MediaItem* importOne(const QString& path)
    {
        import({path});
        for (MediaItem* item : items())
            if (item->infile() == path)
                return item;
        ADD_FAILURE() << "no item for " << qPrintable(path);
        return nullptr;
    }
    // Inserts an unsaved row of any entity with only its identifier and name set, which is all the
    // preset and destination lookups below match on.
    ManagedObject* insert(const char* entity, const QString& identifier, const QString& name)
    {
        ManagedObject* o = context->insertNewObjectForEntityForName(QLatin1String(entity));
        o->setValueForKey(identifier, "identifier");
        o->setValueForKey(name, "name");
        return o;
    }

    // Declared first, so it outlives every other member of the fixture.
    test::IsolatedHome home;
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    ManagedObjectContext* context = nullptr;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MovieImporter> importer;
    // Messages passed to the presentLoadError hook, in the order the importer reported them.
    QStringList loadErrors;
    // The infile of every item the fetchMetadata hook was called with.
    QStringList lookups;
    // How many times the checkSubtitles hook ran; the imports below expect one run per new item.
    int subtitleChecks = 0;
};

// moviePathsToImport is static and needs no fixture. It drops the subtitle names and sorts the
// rest without regard to case, comparing numbers by value, so "clip 9" comes before "clip 10".
TEST(MovieImporterRules, SubtitleFilesAreSkippedAndNamesSortLikeTheFileManager)
{
    const QStringList in = {"/m/Clip 2.mov", "/m/d.mov", "/m/a.srt", "/m/b.SRT", "/m/c.STL", "/m/clip 10.mov", "/m/clip 9.mov",
                            "/m/e.ass", "/m/f.Sub", "/m/g.sub", "/m/h.ssa", "/m/i.stl"};
    EXPECT_EQ(MovieImporter::moviePathsToImport(in),
              (QStringList{"/m/b.SRT", "/m/Clip 2.mov", "/m/clip 9.mov", "/m/clip 10.mov", "/m/d.mov", "/m/f.Sub"}));
}

// The joined text shows how levels are written. A level is the number divided by ten, and a whole
// result drops its decimals: 30 gives "3" and 41 gives "4.1". A number outside the recognised
// levels follows "unknown level" in hexadecimal, so 0x2b gives "2b". A profile outside the known
// list becomes "Unknown profile".
TEST(MovieImporterRules, ProfileAndLevelTexts)
{
    const struct {
        int profile;
        int level;
        const char* expected;
    } cases[] = {{100, 41, "High @ 4.1"}, {66, 30, "Baseline @ 3"},      {77, 9, "Main @ unknown level 9"},
                 {144, 51, "High 4:4:4 @ 5.1"}, {1, 0x2b, "Unknown profile @ unknown level 2b"}, {100, 42, "High @ 4.2"},
                 {122, 13, "High 4:2:2 @ 1.3"}};
    for (const auto& c : cases)
        EXPECT_EQ(MovieImporter::profileName(quint8(c.profile)) + " @ " + MovieImporter::levelText(quint8(c.level)),
                  QString::fromLatin1(c.expected));
}

// "und" or an empty code with -1 in the Mac code gives no language. The Mac code 0 turns an "und"
// track into "en". An unknown three-letter code, or the Mac code 0x7fff, also gives nothing, so no
// guessed language is stored.
TEST_F(MovieImporterTest, TrackLanguagesStayUnspecifiedWhenUnknown)
{
    const struct {
        const char* iso6392;
        int macCode;
        const char* expected; // null: no language
    } cases[] = {{"und", -1, nullptr}, {"", -1, nullptr},  {"eng", -1, "en"}, {"fre", -1, "fr"},
                 {"deu", -1, "de"},    {"und", 0, "en"},   {"und", 0x7fff, nullptr}, {"xyz", -1, nullptr}};
    for (const auto& c : cases) {
        // A bare track with only the two language fields set; the lookup needs no movie.
        MovieTrack t;
        t.language = QString::fromLatin1(c.iso6392);
        t.macLanguageCode = c.macCode;
        const QString code = importer->languageTwoCharCodeForTrack(t);
        // A null expectation means the result must be empty, not merely different.
        if (c.expected)
            EXPECT_EQ(code, QString::fromLatin1(c.expected)) << c.iso6392 << " " << c.macCode;
        else
            EXPECT_TRUE(code.isEmpty()) << c.iso6392 << " " << c.macCode << " gave " << qPrintable(code);
    }
}

// The fallbacks are found by identifier: "apple_720p" for presets and "moviesfolder" for
// destinations. Rows with an empty identifier can only be reached by name.
TEST_F(MovieImporterTest, DefaultsAndTheirFallbacks)
{
    ManagedObject* hd = insert("Preset", "apple_720p", "HD 720p");
    ManagedObject* ipod = insert("Preset", "apple_ipod", "iPod");
    ManagedObject* mine = insert("Preset", "", "My Preset");
    ManagedObject* movies = insert("Destination", "moviesfolder", "Movies Folder");
    ManagedObject* desk = insert("Destination", "desktop", "Desktop");
    ManagedObject* myDest = insert("Destination", "", "My Server");

    // Both kinds get the same identifier and name in each case. "apple_ipod" finds a preset but no
    // destination, which falls back. "custom" matches by name, so "My Preset" finds only a preset
    // and "Nobody" finds neither. A null or unknown identifier falls back on both sides.
    const struct {
        const char* identifier;
        const char* name;
        ManagedObject* preset;
        ManagedObject* destination;
    } cases[] = {
        {nullptr, nullptr, hd, movies},
        {"apple_ipod", nullptr, ipod, movies}, // no destination "apple_ipod": the fallback
        {"desktop", nullptr, hd, desk},
        {"custom", "My Preset", mine, movies},
        {"custom", "My Server", hd, myDest},
        {"custom", "Nobody", hd, movies},
        {"gone", nullptr, hd, movies},
    };
    for (const auto& c : cases) {
        for (const char* kind : {"Preset", "Destination"}) {
            // Gives the keys defaultPresetIdentifier, defaultPresetName,
            // defaultDestinationIdentifier and defaultDestinationName.
            const QString prefix = QStringLiteral("default%1").arg(QLatin1String(kind));
            // An invalid QVariant stores no value at all, which is the "no default" case.
            defaults->setObject(c.identifier ? QVariant(QString::fromLatin1(c.identifier)) : QVariant(),
                                prefix + "Identifier");
            defaults->setObject(c.name ? QVariant(QString::fromLatin1(c.name)) : QVariant(), prefix + "Name");
        }
        EXPECT_EQ(importer->defaultPreset(), c.preset) << (c.identifier ? c.identifier : "(none)");
        EXPECT_EQ(importer->defaultDestination(), c.destination) << (c.identifier ? c.identifier : "(none)");
    }
    // Once the fallback rows themselves are deleted, an unknown identifier has nothing left to
    // fall back to, and both lookups return null.
    context->deleteObject(hd);
    context->deleteObject(movies);
    defaults->setObject(QStringLiteral("gone"), "defaultPresetIdentifier");
    defaults->setObject(QStringLiteral("gone"), "defaultDestinationIdentifier");
    EXPECT_EQ(importer->defaultPreset(), nullptr);
    EXPECT_EQ(importer->defaultDestination(), nullptr);
}

TEST_F(MovieImporterTest, VideoWithSoundBecomesAnItemWithTracksMetadataAndChapters)
{
    ManagedObject* hd = insert("Preset", "apple_720p", "HD 720p");
    ManagedObject* movies = insert("Destination", "moviesfolder", "Movies Folder");
    // The chapters file is in ffmpeg's metadata text format: title, artist and genre for the
    // movie, and two one-second chapters timed in milliseconds.
    const QString chaptersFile = media("chapters.txt");
    {
        QFile f(chaptersFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(";FFMETADATA1\ntitle=Title.mov\nartist=Some Band\ngenre=Documentary\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Main Part\n");
    }
    const QString path = media("holiday.mp4");
    // Input 0 is a 2-second 320x240 test picture at 25 frames per second, input 1 a sine tone and
    // input 2 the metadata file. The maps take picture, sound, tags and chapters from them, and
    // -shortest ends the file with the shorter stream.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=2", "-i", chaptersFile, "-map", "0:v", "-map", "1:a",
                           "-map_metadata", "2", "-map_chapters", "2", "-c:v", "libx264", "-profile:v", "high",
                           "-level", "4.1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path}));

    MediaItem* item = importOne(path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(items().size(), 1);
    // outfile is the file name without its extension.
    EXPECT_EQ(item->outfile(), "holiday");
    EXPECT_EQ(item->width(), 320);
    EXPECT_EQ(item->height(), 240);
    EXPECT_NEAR(item->durationInSeconds(), 2.0, 0.1);
    EXPECT_GT(item->duration(), 0);
    // 2 seconds at 25 frames per second gives 50 frames; the tolerance of two frames allows for
    // how the encoder ends the stream.
    EXPECT_NEAR(double(item->frames()), 50.0, 2.0);
    EXPECT_FALSE(item->formatSummary().isEmpty());
    // The fallback preset and destination, since this test sets no defaults.
    EXPECT_EQ(item->preset(), hd);
    EXPECT_EQ(static_cast<store::ManagedObject*>(item->destination()), movies);
    EXPECT_TRUE(item->dateAdded().isValid());
    EXPECT_FALSE(item->isInQueue());
    EXPECT_FALSE(item->movieIsLoading); // the load completed
    EXPECT_NE(item->movie(), nullptr);
    // The title tag "Title.mov" loses its extension in both the name and the podcast title.
    EXPECT_EQ(item->mdName(), "Title");
    EXPECT_EQ(item->stringValue("podcastTitle"), "Title");
    EXPECT_EQ(item->stringValue("mdArtist"), "Some Band");
    EXPECT_EQ(item->stringValue("mdGenre"), "Documentary");
    // One subtitle check for the one new item.
    EXPECT_EQ(subtitleChecks, 1);
    EXPECT_TRUE(lookups.isEmpty()); // "addMetadataByDefault" is off

    const QList<TrackObject*> tracks = item->tracks();
    ASSERT_EQ(tracks.size(), 2);
    // Four-letter media type codes; tracks keep the file's stream order and are numbered from
    // zero.
    EXPECT_EQ(tracks[0]->mediaType(), "vide");
    EXPECT_EQ(tracks[0]->trackIndex(), 0);
    EXPECT_EQ(tracks[1]->mediaType(), "soun");
    EXPECT_EQ(tracks[1]->trackIndex(), 1);
    EXPECT_TRUE(tracks[1]->isEnabled());
    EXPECT_GT(tracks[1]->trackID(), 0);
    EXPECT_FALSE(tracks[0]->format().isEmpty());
    EXPECT_TRUE(tracks[1]->isNilValue("languageTwoCharCode")); // no language in the file: none here
    EXPECT_EQ(TrackObject::fetchAllObjectsInContext(context).size(), 2); // the refresh left no stale rows

    // Chapters from the movie, in the order and at the times it gives.
    const QVariantList chapters = item->chaptersArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[0].toMap().value("name"), "Intro");
    EXPECT_EQ(chapters[1].toMap().value("name"), "Main Part");
    // startTime is in seconds: the second chapter's START of 1000 in a 1/1000 time base gives 1.0.
    EXPECT_NEAR(chapters[1].toMap().value("startTime").toFloat(), 1.0f, 0.01f);

    // Queuing it makes a complete task.
    ExportTask* task = item->addToExportQueue();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->infilePath(), path);
    EXPECT_EQ(task->movieNaturalWidth(), 320.0);
    EXPECT_EQ(task->framesToEncode(), item->frames());
    EXPECT_FALSE(task->chaptersAsData().isEmpty());
    // The task's metadata is an archived map keyed by tag name. The movie's name is there, and no
    // episode ID tag is written for this item.
    auto tags = archive::unarchive(task->metadataAsData());
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags.value().toMap().value("Name"), "Title");
    EXPECT_FALSE(tags.value().toMap().contains("TV Episode ID"));
}

TEST_F(MovieImporterTest, SoundOnlyFileAndTheLookupWhenAskedFor)
{
    // With addMetadataByDefault on, each new item is handed once to the fetchMetadata hook.
    defaults->setBool(true, "addMetadataByDefault");
    const QString path = media("tone.m4a");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-c:a", "aac", path}));
    MediaItem* item = importOne(path);
    ASSERT_NE(item, nullptr);
    // A file with only sound reports zero width.
    EXPECT_EQ(item->width(), 0);
    // Without a title tag, the name falls back to the file's base name, while the podcast title
    // keeps the whole file name with its extension.
    EXPECT_EQ(item->mdName(), "tone");
    EXPECT_EQ(item->stringValue("podcastTitle"), "tone.m4a");
    const QList<TrackObject*> tracks = item->tracks();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_TRUE(tracks[0]->isAudioTrack());
    EXPECT_EQ(lookups, QStringList{path});
}

TEST_F(MovieImporterTest, EveryAudioTrackGetsItsRowWithItsLanguage)
{
    // Matroska with a subtitle track between the sound tracks, and Vorbis and Opus sound, whose codecs
    // have no QuickTime format code.
    const QString srt = media("subs.srt");
    {
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    }
    const QString path = media("languages.mkv");
    // Output streams in order: picture, AAC sound tagged eng, the SubRip subtitle tagged eng,
    // Vorbis sound tagged fre, and untagged Opus sound. a:1 and a:2 count sound streams only, so
    // the fre tag lands on the Vorbis stream.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                           "-f", "lavfi", "-i", "sine=frequency=300:duration=1",
                           "-f", "lavfi", "-i", "sine=frequency=500:duration=1",
                           "-f", "lavfi", "-i", "sine=frequency=700:duration=1", "-i", srt,
                           "-map", "0:v", "-map", "1:a", "-map", "4:s", "-map", "2:a", "-map", "3:a",
                           "-c:v", "mpeg4", "-c:a:0", "aac", "-c:a:1", "libvorbis", "-c:a:2", "libopus",
                           "-c:s", "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:s:0", "language=eng",
                           "-metadata:s:a:1", "language=fre", "-shortest", path}));
    MediaItem* item = importOne(path);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isMKV());
    QStringList audio;
    QStringList kinds;
    // Collects the language of each sound track in track order, with "-" for none, and every
    // track's media type for the failure message.
    for (TrackObject* t : item->tracks()) {
        kinds << t->mediaType();
        if (t->isAudioTrack())
            audio << (t->isNilValue("languageTwoCharCode") ? QStringLiteral("-") : t->languageTwoCharCode());
    }
    EXPECT_EQ(audio, (QStringList{"en", "fr", "-"})) << qPrintable(kinds.join(','));
    EXPECT_EQ(item->tracks().size(), 5) << qPrintable(kinds.join(',')); // the SubRip track is listed too
}

TEST_F(MovieImporterTest, UnreadableFilesEndInTheirErrorsAndTheOthersStillImport)
{
    const QString broken = media("broken.mov");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a file that exists and opens but holds no readable movie.
        f.write(QByteArray(4096, 'x'));
    }
    const QString good = media("good.mov");
    ASSERT_TRUE(test::makeClip(good, 1.0));
    const QString missing = media("missing.mov");
    import({missing, broken, good});

    // Of the three paths only the good clip becomes an item. The two failures are reported in two
    // different places, checked below.
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items().first()->infile(), good);
    ASSERT_EQ(loadErrors.size(), 1); // the file that opened but could not be read
    EXPECT_FALSE(loadErrors.first().isEmpty());
    const QList<Log*> logs = Log::fetchAllObjectsInContext(context);
    ASSERT_EQ(logs.size(), 1); // the file that could not be opened at all
    // The log message names the file by its file name only, while the path field holds the whole
    // path.
    EXPECT_TRUE(logs.first()->message().startsWith("The file \"missing.mov\" could not be imported. Error: "))
        << qPrintable(logs.first()->message());
    EXPECT_EQ(logs.first()->path(), missing);
}

TEST_F(MovieImporterTest, AMovieMakesOneItemAndQueuedItemsKeepTheirTracks)
{
    const QString path = media("once.mp4");
    ASSERT_TRUE(test::makeClip(path, 1.0));
    MediaItem* item = importOne(path);
    ASSERT_NE(item, nullptr);
    // A late load report for the same movie makes no second item.
    importer->handleImportLoadStateChanged(item->movie());
    EXPECT_EQ(items().size(), 1);
    // Both lookups find the item by its movie while it is not queued.
    EXPECT_EQ(importer->mediaItemForMovie(item->movie().get()), item);
    EXPECT_EQ(importer->nonQueuedMediaItemForMovie(item->movie().get()), item);

    ASSERT_NE(item->addToExportQueue(), nullptr);
    // Once queued, the item is no longer a non-queued match for its movie.
    EXPECT_EQ(importer->nonQueuedMediaItemForMovie(item->movie().get()), nullptr);
    const int before = int(item->tracks().size());
    // Refreshing tracks from the movie leaves a queued item's track list as it was.
    importer->updateMediaItemWithTracksFromMovie(item->movie());
    EXPECT_EQ(int(item->tracks().size()), before);

    // A deleted item's movie does not come back as a new item.
    const MoviePtr movie = item->movie();
    item->deleteItem();
    importer->handleImportLoadStateChanged(movie);
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(MovieImporterTest, AddFilesPanelRemembersTheFolderOfTheFirstChoice)
{
    QString startedIn;
    std::function<void(int, const QStringList&)> finish;
    MovieImporter::Hooks hooks;
    // The panel hook only records the start folder and keeps the completion, so the test decides
    // when and how the panel ends.
    hooks.runOpenPanel = [&](const QString& folder, std::function<void(int, const QStringList&)> done) {
        startedIn = folder;
        finish = std::move(done);
    };
    importer->setHooks(hooks);

    importer->showAddFilesPanel();
    // Without a lastPath, the panel starts in the Movies folder under home, with a trailing slash.
    EXPECT_EQ(startedIn, QDir::homePath() + "/Movies/");
    // A lastPath naming a folder that does not exist also falls back to the Movies folder.
    defaults->setObject(dir.filePath("gone"), "lastPath");
    EXPECT_EQ(importer->addFilesPanelStartFolder(), QDir::homePath() + "/Movies/");

    const QString sub = dir.filePath("chosen");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString clip = sub + "/clip.mov";
    ASSERT_TRUE(test::makeClip(clip, 1.0));
    // Code 0 cancels: lastPath keeps its old value and no movie is opened.
    finish(0, {clip}); // cancelled: nothing
    EXPECT_EQ(defaults->stringForKey("lastPath"), dir.filePath("gone"));
    EXPECT_EQ(importer->openMovieCount(), 0);

    importer->showAddFilesPanel();
    // The second showAddFilesPanel call replaced finish. Code 1 imports the choice and stores the
    // folder of the first chosen file as lastPath, which the next panel then starts in.
    finish(1, {clip});
    EXPECT_EQ(defaults->stringForKey("lastPath"), sub);
    EXPECT_EQ(importer->addFilesPanelStartFolder(), sub);
    // finish only starts the import, so the test waits for the load the same way import does.
    ASSERT_TRUE(waitUntil([&] { return importer->openMovieCount() == 0; }, 60000));
    EXPECT_EQ(items().size(), 1);
}

TEST_F(MovieImporterTest, PreviewImagesReachOnlyItemsThatAreNotQueued)
{
    const QString path = media("preview.mp4");
    ASSERT_TRUE(test::makeClip(path, 1.0));
    MediaItem* item = importOne(path);
    ASSERT_NE(item, nullptr);
    // The flag is set by hand, as if a preview had been asked for.
    item->previewIsLoading = true;
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The reply names its item by the URI form of its object ID. For a non-queued item, the image
    // is stored as encoded data in previewImage and the flag is cleared.
    importer->handlePreviewImageReturned({{"objectID", item->uriRepresentation()}, {"image", image}});
    EXPECT_FALSE(item->previewIsLoading);
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(item->dataValue("previewImage")));
    EXPECT_EQ(stored.size(), QSize(16, 9));
    EXPECT_TRUE(stack->save()); // the store can write what it holds

    ASSERT_NE(item->addToExportQueue(), nullptr);
    item->previewIsLoading = true;
    // For a queued item the reply is dropped: the flag stays set.
    importer->handlePreviewImageReturned({{"objectID", item->uriRepresentation()}, {"image", image}});
    EXPECT_TRUE(item->previewIsLoading);
    // A reply for an ID with no row and with no image. Nothing is checked after it, so the call
    // only has to return.
    importer->handlePreviewImageReturned({{"objectID", QUrl("x-tavlora://nowhere/MediaItem/p999")}});
}

TEST_F(MovieImporterTest, NewItemsLookForTheirSubtitlesByDefault)
{
    QStringList imported, matroska;
    EditingEnvironment editing;
    // The editing environment's hooks record what would be imported or read instead of doing it.
    editing.importSubtitleFiles = [&](MediaItem*, const QStringList& paths, std::optional<qint64>) {
        imported << paths;
    };
    editing.readMatroskaSubtitles = [&](MediaItem*, const QString& path, std::function<void()>) {
        matroska << path;
        // The returned function is empty.
        return std::function<void()>();
    };
    setEditingEnvironment(editing);
    // With the recording hooks gone, the importer falls back on each item's own subtitle checks,
    // which reach the editing environment above.
    importer->setHooks({}); // the item's own checks

    const QString movie = media("film.mp4");
    const QString mkv = media("other.mkv");
    ASSERT_TRUE(test::makeClip(movie, 1.0));
    ASSERT_TRUE(test::makeClip(mkv, 1.0));
    QFile srt(media("film.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    srt.close();
    import({movie, mkv});
    // Reset right after the import, so the lambdas that hold references to this test's locals are
    // no longer installed once those locals go out of scope.
    setEditingEnvironment({});

    // Only the movie with a same-named .srt beside it imports a subtitle file; the Matroska file
    // is read for subtitles of its own instead.
    EXPECT_EQ(imported, QStringList{media("film.srt")});
    EXPECT_EQ(matroska, QStringList{mkv});
}

TEST_F(MovieImporterTest, EncoderSettingsOfTheInstalledFramework)
{
    // The first of the simulated framework's known preset IDs.
    const QString presetID = SimulatedTurbo264::knownPresetIDs().value(0);
    ASSERT_FALSE(presetID.isEmpty());
    // Builds one queued task with the framework of the given version installed, or none for 0. It
    // returns the export settings found in the task's archived turbo settings, and the framework
    // is uninstalled as soon as the task exists.
    auto turboSettings = [&](int version) -> QVariant {
        std::shared_ptr<SimulatedTurbo264> framework;
        if (version > 0)
            framework = std::make_shared<SimulatedTurbo264>(version);
        ESTurbo264::installFramework(framework);
        // Points the item environment at the scratch folder, which is where the task's output path
        // is checked to lie.
        MovieImporter::installMediaItemEnvironment(dir.filePath("scratch"));
        auto* item = context->insertNewObject<MediaItem>("MediaItem");
        item->setInfile("/m/a.mov");
        ManagedObject* preset = insert("Preset", "turbo", "Turbo");
        preset->setValueForKey(presetID, "turboSettingsIdentifier");
        item->setPresetWithoutCheckingForAltKey(preset);
        // Queuing the item is the step that reads the installed framework, so the framework must
        // be installed before this call and may go right after it.
        ExportTask* task = item->addToExportQueue();
        ESTurbo264::installFramework(nullptr);
        EXPECT_EQ(QFileInfo(task->outfilePath()).absolutePath(), dir.filePath("scratch"));
        auto settings = archive::unarchive(task->exporterSettingsTurboAsData());
        EXPECT_TRUE(settings.ok());
        return settings.ok() ? settings.value().toMap().value("QTMovieExportSettings") : QVariant();
    };
    SimulatedTurbo264 reference;
    // The reference framework derives the expected bytes for each version from the same preset.
    const QVariantMap preset = *reference.exportPresetForID(presetID);
    EXPECT_FALSE(turboSettings(0).isValid()); // no framework: no settings
    EXPECT_EQ(turboSettings(8).toByteArray(), reference.exportSettingsFromPreset(preset));
    // Up to version 7 the framework reads the preset's internal identifier in the other byte order.
    EXPECT_EQ(turboSettings(7).toByteArray(),
              reference.exportSettingsFromPreset(MediaItem::turboPresetWithFixedID(preset, 7, true)));
    // The two versions must really differ, or the version 7 check above would prove nothing.
    EXPECT_NE(turboSettings(7), turboSettings(8));
    // Resets the item environment that installMediaItemEnvironment set, so later tests do not use
    // this test's scratch folder.
    MediaItem::setEnvironment({});
}

} // namespace
