// The subtitle side of a media item: files beside the movie, results of the import turned into tracks,
// and the real import run for an item through the operation queue.
#include "EditingFixture.h"
#include "SubtitleTestSupport.h"

#include "model/CatalogueSeeder.h"
#include "model/Encoding.h"
#include "model/Log.h"
#include "model/SubtitleImportForwarder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/movie/Movie.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <thread>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Builds one import result: the file path, its cues and the encoding used. The language is added
// only when it is non-empty, so a result can also be given without any language at all.
QVariantMap fileResult(const QString& path, const QList<SubtitleItem>& cues, const QString& language, qint64 encoding)
{
    QVariantMap r{{"filePath", path}, {"subtitlesArray", QVariant::fromValue(cues)}, {"encodingUsed", encoding}};
    if (!language.isEmpty())
        r.insert("languageTwoCharCode", language);
    return r;
}

// Tests here either feed import results to the item directly or install the real file import and
// wait for its results on the operation queue.
class MediaItemSubtitlesTest : public EditingTest {
protected:
    // Reduces paths to file names so that expectations do not depend on the temporary directory.
    QStringList names(const QStringList& paths)
    {
        QStringList out;
        for (const QString& p : paths)
            out << QFileInfo(p).fileName();
        return out;
    }
    // The Log rows of this test's context, where failed subtitle reads are recorded.
    QList<Log*> logs() { return Log::fetchAllObjectsInContext(context()); }
    // A six-second clip with two text subtitle tracks (German and unnamed) made from cues.srt, which it
    // writes beside it. The second cue is styled, so its sample carries a style box after the text.
    bool makeMovieWithTwoTextTracks(const QString& movie)
    {
        // The cues use CRLF line endings and run from 1.5 s to 3.25 s and from 4 s to 5 s, which
        // later checks read as 1500 and 3250 ms. The && means the movie is only made once cues.srt
        // has been written.
        return writeFile(QStringLiteral("cues.srt"), "1\r\n00:00:01,500 --> 00:00:03,250\r\nHello there\r\n\r\n"
                                                     "2\r\n00:00:04,000 --> 00:00:05,000\r\n<i>Second</i> line\r\n")
            && makeMovieWithTextTracks(movie, path(QStringLiteral("cues.srt")), 6.0, 2);
    }
};

TEST_F(MediaItemSubtitlesTest, FindsSubtitleFilesBesideTheMovie)
{
    // Every file only needs to exist: the search goes by name, and "1\n" is enough content.
    // Film.SRT, Other.srt, Film.en.ssa and notes.txt are the names the expected list leaves out.
    for (const char* name : {"Film.eng.srt", "Film (EN).srt", "Film.SRT", "Other.srt", "FILM.de.ass", "Film.ssa",
                             "Film.en.ssa", "notes.txt"})
        ASSERT_TRUE(writeFile(QString::fromLatin1(name), "1\n"));
    // A directory whose name ends in a subtitle extension; it must not be taken for a file.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Film.folder.stl")));
    // No twin for srt: every srt file naming the movie; a twin for ssa: only the twin.
    EXPECT_EQ(names(item->subtitleFilesBesideMovie()),
              (QStringList{"Film (EN).srt", "Film.eng.srt", "FILM.de.ass", "Film.ssa"}));

    // Once Film.srt exists as the movie's twin, the other srt files drop out and only the twin is
    // left for srt.
    ASSERT_TRUE(writeFile(QStringLiteral("Film.srt"), "1\n"));
    EXPECT_EQ(names(item->subtitleFilesBesideMovie()), (QStringList{"Film.srt", "FILM.de.ass", "Film.ssa"}));

    QStringList imported;
    EditingEnvironment env;
    // Records what the folder check hands to the import. The encoding must be absent so that the
    // user's default encoding applies.
    env.importSubtitleFiles = [&](MediaItem*, const QStringList& paths, std::optional<qint64> encoding) {
        EXPECT_FALSE(encoding.has_value()) << "the user's default encoding applies";
        imported = paths;
    };
    setEditingEnvironment(env);
    item->checkFolderForSubtitleFiles();
    EXPECT_EQ(names(imported), (QStringList{"Film.srt", "FILM.de.ass", "Film.ssa"}));
}

TEST_F(MediaItemSubtitlesTest, ResultsBecomeTracksAndReimportsReplaceCues)
{
    // An Encoding row for 4 starts out inactive; importing a track read with encoding 4 must
    // switch it on.
    auto* utf8 = context()->insertNewObject<Encoding>(QLatin1String(Encoding::kEntityName));
    utf8->setEncoding(4);
    utf8->setActive(false);

    const QString first = path("Film.srt");
    // Two Swedish results from one call. The second track cannot keep "sv", and the test expects
    // it to fall back to "en".
    item->addSubtitleObjects({fileResult(first, {cue("one", 0, 1000)}, "sv", 4),
                              fileResult(path("Film.sv.srt"), {cue("two", 0, 1000)}, "sv", 12)});
    QList<SubtitleObject*> tracks = item->subtitles();
    ASSERT_EQ(tracks.size(), 2);
    // subtitles() has no fixed order, so the two tracks are told apart by path.
    SubtitleObject* a = tracks[0]->path() == first ? tracks[0] : tracks[1];
    SubtitleObject* b = a == tracks[0] ? tracks[1] : tracks[0];
    EXPECT_EQ(a->languageTwoCharCode(), QStringLiteral("sv"));
    EXPECT_EQ(b->languageTwoCharCode(), QStringLiteral("en")) << "second Swedish track falls back";
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(b->isEnabled()) << "the last imported track is the enabled one";
    EXPECT_EQ(a->encoding(), 4);
    EXPECT_EQ(b->encoding(), 12);
    EXPECT_FALSE(a->embedded());
    EXPECT_TRUE(a->dateAdded().isValid());
    EXPECT_EQ(a->subtitlesArray(), QList<SubtitleItem>{cue("one", 0, 1000)});
    EXPECT_TRUE(utf8->isActive());

    // The same file again: new cues and encoding, same track, language and enabled state.
    a->setOldEncoding(4);
    item->addSubtitleObjects({fileResult(first, {cue("uno", 0, 900)}, "it", 30)});
    EXPECT_EQ(item->subtitles().size(), 2);
    EXPECT_EQ(a->subtitlesArray(), QList<SubtitleItem>{cue("uno", 0, 900)});
    EXPECT_EQ(a->encoding(), 30);
    EXPECT_EQ(a->languageTwoCharCode(), QStringLiteral("sv"));
    EXPECT_FALSE(a->isEnabled());

    // A failed re-read: logged with the path, the old encoding comes back, the cues stay.
    a->setOldEncoding(4);
    // A result with an error in place of cues. The encoding returns to the old value 4 rather than
    // the 5 the result reports, the cues stay as they were, and one Log row records the message
    // and the file path.
    item->addSubtitleObjects({QVariantMap{{"filePath", first}, {"encodingUsed", 5},
                                          {"error", QVariant::fromValue(Error("Tavlora", 256, "cannot decode"))}}});
    EXPECT_EQ(a->encoding(), 4);
    EXPECT_EQ(a->subtitlesArray(), QList<SubtitleItem>{cue("uno", 0, 900)});
    ASSERT_EQ(logs().size(), 1);
    EXPECT_EQ(logs()[0]->message(), QStringLiteral("cannot decode"));
    EXPECT_EQ(logs()[0]->path(), first);

    // A track of a movie file (no "filePath") is always a new, embedded track.
    item->addSubtitleObjects({QVariantMap{{"fileName", "English"}, {"subtitlesArray", QVariant::fromValue(QList<SubtitleItem>{cue("t", 0, 1)})},
                                          {"languageTwoCharCode", "en"}, {"encodingUsed", 4}}});
    ASSERT_EQ(item->subtitles().size(), 3);
    for (SubtitleObject* s : item->subtitles())
        if (s->path() == QLatin1String("English")) {
            EXPECT_TRUE(s->embedded());
            EXPECT_TRUE(s->isEnabled());
            EXPECT_EQ(s->languageTwoCharCode(), QStringLiteral("fr"));
        }
}

TEST_F(MediaItemSubtitlesTest, MatroskaReadsReplaceEachOtherAndOnlyTheCurrentOneEndsTheLoading)
{
    // No Matroska reader is installed, so nothing starts and the loading flag stays down.
    item->checkMKVMovieForEmbeddedSubtitleTracks(); // no reader here: nothing happens
    EXPECT_FALSE(item->subtitlesAreLoading);

    // One read the item started: the completion it was given, and how often its cancel function
    // ran.
    struct Read {
        std::function<void()> finished;
        int cancelled = 0;
    };
    QList<std::shared_ptr<Read>> reads;
    bool hasTracks = true;
    EditingEnvironment env;
    // Returning an empty function means the file has no subtitle tracks to read. Otherwise the
    // read is recorded and a function that counts cancellations is returned.
    env.readMatroskaSubtitles = [&](MediaItem*, const QString& file, std::function<void()> finished) {
        EXPECT_EQ(file, path("Film.mov"));
        if (!hasTracks)
            return std::function<void()>();
        auto read = std::make_shared<Read>(Read{std::move(finished)});
        reads << read;
        return std::function<void()>([read] { ++read->cancelled; });
    };
    setEditingEnvironment(env);

    item->checkMKVMovieForEmbeddedSubtitleTracks();
    EXPECT_TRUE(item->subtitlesAreLoading);
    // The second read cancels the first one exactly once.
    item->checkMKVMovieForEmbeddedSubtitleTracks();
    ASSERT_EQ(reads.size(), 2);
    EXPECT_EQ(reads[0]->cancelled, 1) << "a new read cancels the old one";
    // The cancelled read still ends, but only the current read's end may lower the loading flag.
    reads[0]->finished();
    EXPECT_TRUE(item->subtitlesAreLoading) << "the cancelled read's end does not end the new read";
    reads[1]->finished();
    EXPECT_FALSE(item->subtitlesAreLoading);
    // The cancel handle is dropped when the current read ends, so a later stop has nothing left to
    // cancel.
    EXPECT_FALSE(item->cancelMatroskaParser);

    // Nothing is running, so this stop cancels nothing; reads[1] is still at zero cancellations
    // afterwards.
    item->stopLoadingEmbeddedSubtitles(); // nothing running: nothing to cancel
    item->checkMKVMovieForEmbeddedSubtitleTracks();
    // Stopping cancels the running third read and lowers the loading flag at once, without waiting
    // for that read to end.
    item->stopLoadingEmbeddedSubtitles();
    EXPECT_EQ(reads[2]->cancelled, 1);
    EXPECT_FALSE(item->subtitlesAreLoading);
    // The stopped read ends late. This must not touch the earlier, finished read.
    reads[2]->finished();
    EXPECT_EQ(reads[1]->cancelled, 0);

    hasTracks = false;
    // The reader reports no subtitle tracks, so no read starts and the flag stays down.
    item->checkMKVMovieForEmbeddedSubtitleTracks();
    EXPECT_FALSE(item->subtitlesAreLoading) << "a file without subtitle tracks starts nothing";
}

TEST_F(MediaItemSubtitlesTest, ResultsOffTheMainThreadAreIgnored)
{
    // The call comes from another thread, and join ensures it has returned before the check. The
    // item ignores the result, so no track appears.
    std::thread worker([this] { item->addSubtitleObjects({fileResult(path("x.srt"), {cue("x", 0, 1)}, "en", 4)}); });
    worker.join();
    EXPECT_TRUE(item->subtitles().isEmpty());
}

TEST_F(MediaItemSubtitlesTest, ImportRunsOnTheQueueAndRereadsWithANewEncoding)
{
    // Installs the real file import, which runs on the operation queue and sends its results back
    // to the item.
    installSubtitleFileImport();
    // Windows Latin-1 bytes: not valid UTF-8.
    ASSERT_TRUE(writeFile(QStringLiteral("Film.de.srt"), "1\n00:00:01,000 --> 00:00:02,500\nCaf\xE9, s'il vous pla\xEEt\n\n"
                                                         "2\n00:00:03,000 --> 00:00:04,000\nZwei\n"));
    // The user's default encoding applies to a first import: Windows Latin-1 here.
    UserDefaults::standardUserDefaults().setInteger(12, QStringLiteral("defaultEncoding"));
    // The import runs in the background, so the test polls until the single track appears.
    item->importSubtitleFiles({path("Film.de.srt")});
    ASSERT_TRUE(waitUntil([&] { return item->subtitles().size() == 1; }));
    SubtitleObject* s = item->subtitles().first();
    EXPECT_EQ(s->languageTwoCharCode(), QStringLiteral("de"));
    // The bytes only decode into these accented letters because the default encoding, 12, was
    // used.
    EXPECT_EQ(s->subtitlesArray(),
              (QList<SubtitleItem>{cue("Café, s'il vous plaît", 1000, 2500), cue("Zwei", 3000, 4000)}));

    // The track keeps the encoding the first import used.
    EXPECT_EQ(s->encoding(), 12);

    // UTF-8 cannot read these bytes: the error is logged and the encoding goes back.
    s->setEncoding(4);
    ASSERT_TRUE(waitUntil([&] { return !logs().isEmpty(); }));
    EXPECT_EQ(s->encoding(), 12);
    EXPECT_EQ(logs().first()->path(), path("Film.de.srt"));

    // Mac OS Roman reads every byte too, differently.
    s->setEncoding(30);
    ASSERT_TRUE(waitUntil([&] { return s->subtitlesArray().first().line() == QStringLiteral("CafÈ, s'il vous plaÓt\n"); }));
    EXPECT_EQ(s->encoding(), 30);
    EXPECT_EQ(logs().size(), 1);
    EXPECT_EQ(item->subtitles().size(), 1);
}

TEST_F(MediaItemSubtitlesTest, ExportedTracksImportBackThroughTheQueue)
{
    installSubtitleFileImport();
    UserDefaults::standardUserDefaults().setInteger(4, QStringLiteral("defaultEncoding"));
    // The cues cover an italic two-line cue with non-ASCII letters and one cue past the hour mark
    // at 3600040 ms, so the round trip covers styling, line breaks, characters and the hour field.
    const QList<SubtitleItem> cues{cue("Hello, world", 1000, 2480), cue("<i>Two</i>\nlines, ünïcode", 2480, 4000),
                                   cue("Later", 3600040, 3601000)};
    item->addSubtitleObjects({fileResult(path("source.srt"), cues, "en", 4)});
    SubtitleObject* source = item->subtitles().first();
    // Both exports are named after the movie with a language part, so the folder check below finds
    // them and takes "en" and "fr" from their names.
    ASSERT_TRUE(source->doExportToSRT(path("Film.en.srt")));
    ASSERT_TRUE(source->doExportToSTL(path("Film.fr.stl")));

    // A fresh item for the same movie, so the source track already on item is not counted.
    auto* other = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
    other->setInfile(path("Film.mov"));
    other->checkFolderForSubtitleFiles();
    // Both files are imported through the queue with the default encoding 4.
    ASSERT_TRUE(waitUntil([&] { return other->subtitles().size() == 2; }));
    for (SubtitleObject* s : other->subtitles()) {
        EXPECT_EQ(s->encoding(), 4);
        if (s->path().endsWith(QLatin1String(".srt"))) {
            EXPECT_EQ(s->languageTwoCharCode(), QStringLiteral("en"));
            EXPECT_EQ(s->subtitlesArray(), cues);
        } else {
            EXPECT_EQ(s->languageTwoCharCode(), QStringLiteral("fr"));
            // STL carries no italics: only the styling is lost.
            QList<SubtitleItem> plain = cues;
            // STL keeps the timing and the line break but not the italic tags.
            plain[1].setLine(QStringLiteral("Two\nlines, ünïcode\n"));
            EXPECT_EQ(s->subtitlesArray(), plain);
        }
    }
}

TEST_F(MediaItemSubtitlesTest, ResultsForADeletedItemAreDropped)
{
    installSubtitleFileImport();
    ASSERT_TRUE(writeFile(QStringLiteral("Film.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n"));
    item->importSubtitleFiles({path("Film.srt")});
    // The item is deleted before the queued import can report back.
    context()->deleteObject(item);
    // After the queue is drained, two passes of the event loop handle the result sent back to the
    // main thread as well as anything it posts in turn. No SubtitleObject may exist afterwards.
    OperationQueue::shared().waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto count = context()->countForFetchRequest(store::FetchRequest(QLatin1String(SubtitleObject::kEntityName)));
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 0);
}

} // namespace

TEST_F(MediaItemSubtitlesTest, TextTracksOfMp4AndMovSourcesBecomeSubtitlesAndLeaveTheMovie)
{
    // Seeds the language catalogue the track languages are resolved against. The default language
    // is "fr", for a track that carries none.
    CatalogueSeeder(*m_stack).setupLanguages();
    MediaItem::Environment itemEnv;
    itemEnv.userDefault = [](const QString& key) {
        return key == QLatin1String("defaultLanguage") ? QVariant(QStringLiteral("fr")) : QVariant();
    };
    MediaItem::setEnvironment(itemEnv);
    for (const char* extension : {"mp4", "mov"}) {
        SCOPED_TRACE(extension);
        const QString movie = path(QStringLiteral("Text.%1").arg(QLatin1String(extension)));
        ASSERT_TRUE(makeMovieWithTwoTextTracks(movie));
        auto* source = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
        source->setInfile(movie);
        Error error;
        source->setMovie(Movie::movieWithFile(movie, &error));
        ASSERT_TRUE(source->movie()) << error.message.toStdString();
        // The track count before extraction, so the test can show that exactly the two text tracks
        // were removed.
        const size_t tracksBefore = source->movie()->tracks().size();

        // Returns how many tracks were made into subtitles.
        ASSERT_EQ(source->checkMovieForEmbeddedSubtitleTracks(), 2);
        QList<SubtitleObject*> subtitles = source->subtitles();
        ASSERT_EQ(subtitles.size(), 2);
        // Sorted by track id so that the German track comes first and the unnamed one second.
        std::sort(subtitles.begin(), subtitles.end(),
                  [](SubtitleObject* a, SubtitleObject* b) { return a->trackID() < b->trackID(); });
        for (SubtitleObject* s : subtitles) {
            EXPECT_EQ(s->path(), SubtitleObject::embeddedPath());
            EXPECT_EQ(s->encoding(), 4);
            const QList<SubtitleItem> cues = s->subtitlesArray();
            // Only the two cues remain: the empty samples that fill the gaps before, between and
            // after them yield nothing.
            ASSERT_EQ(cues.size(), 2) << "the empty gap samples give no cues";
            EXPECT_EQ(cues[0].line(), QStringLiteral("Hello there\n"));
            EXPECT_EQ(cues[0].begin_time, 1500u);
            EXPECT_EQ(cues[0].end_time, 3250u);
            EXPECT_EQ(cues[1].line(), QStringLiteral("Second line\n")) << "the style box is not text";
        }
        EXPECT_EQ(subtitles[0]->languageTwoCharCode(), QStringLiteral("de"));
        EXPECT_EQ(subtitles[1]->languageTwoCharCode(), QStringLiteral("fr")) << "no language: the default";
        EXPECT_TRUE(subtitles[1]->isEnabled()) << "the last one made is the enabled one";
        EXPECT_FALSE(subtitles[0]->isEnabled());
        EXPECT_EQ(source->movie()->tracks().size(), tracksBefore - 2) << "the tracks left the movie";
        // The text tracks have already been removed from the movie, so a second pass finds
        // nothing.
        EXPECT_EQ(source->checkMovieForEmbeddedSubtitleTracks(), 0) << "nothing is taken twice";
    }
}

// A Matroska file under an MP4 name: its text is not read here, where it would mean reading the whole
// movie on the main thread (Matroska sources are read in the background).
TEST_F(MediaItemSubtitlesTest, TextTracksAreTakenHereFromMp4AndQuickTimeFilesOnly)
{
    ASSERT_TRUE(makeMovieWithTwoTextTracks(path(QStringLiteral("Good.mp4"))));
    const QString srt = path(QStringLiteral("cues.srt"));
    const QString clip = path(QStringLiteral("clip.mkv"));
    // A one-second clip to mux the srt cues with into a Matroska file.
    ASSERT_TRUE(makeClip(clip, 1.0, true, false, QStringLiteral("160x120"), QStringLiteral("10")));
    // Matroska content under an .mp4 name. The movie does show a subtitle track, but the
    // extraction must leave it alone.
    ASSERT_TRUE(makeMedia({"-i", clip, "-i", srt, "-c", "copy", "-c:s", "srt", "-f", "matroska", path("Disguised.mp4")}));
    Error error;
    auto movie = Movie::movieWithFile(path(QStringLiteral("Disguised.mp4")), &error);
    ASSERT_TRUE(movie) << error.message.toStdString();
    ASSERT_TRUE(movie->firstTrackOfType(kMediaTypeSubtitle));
    const size_t tracks = movie->tracks().size();
    item->setMovie(movie);
    // Returns 0, adds no subtitles, and the movie keeps all its tracks.
    EXPECT_EQ(item->checkMovieForEmbeddedSubtitleTracks(), 0);
    EXPECT_TRUE(item->subtitles().isEmpty());
    EXPECT_EQ(movie->tracks().size(), tracks);
}

TEST_F(MediaItemSubtitlesTest, AMovieWithoutTextTracksOrWithOnlyChaptersGivesNoSubtitles)
{
    const QString movie = path(QStringLiteral("Chapters.mp4"));
    const QString chapters = path(QStringLiteral("chapters.txt"));
    ASSERT_TRUE(writeChapterMetadata(chapters, {{0, 1000, QStringLiteral("Opening")}}));
    // Chapter titles are added as metadata of the encoded clip, so the movie has chapters but no
    // text track.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-i", chapters, "-map_metadata", "1",
                           "-c:v", "libx264", movie}));
    Error error;
    item->setMovie(Movie::movieWithFile(movie, &error));
    ASSERT_TRUE(item->movie()) << error.message.toStdString();
    ASSERT_TRUE(item->movie()->hasChapters());
    EXPECT_EQ(item->checkMovieForEmbeddedSubtitleTracks(), 0);
    EXPECT_TRUE(item->subtitles().isEmpty());
    // The movie's chapters survive the check as well.
    EXPECT_TRUE(item->movie()->hasChapters());
}

TEST_F(MediaItemSubtitlesTest, ThePreviewGetsTheEnabledSubtitleAsTextOrAsDrawnPictures)
{
    const QString movie = path(QStringLiteral("Preview.mp4"));
    ASSERT_TRUE(makeClip(movie, 2.0, true, false, QStringLiteral("320x240")));
    Error error;
    auto preview = Movie::movieWithFile(movie, &error);
    ASSERT_TRUE(preview) << error.message.toStdString();
    const size_t plainTracks = preview->tracks().size();

    // Records the drawing requests from the item and the flags passed to setRenderingSubtitles.
    int drawings = 0;
    std::function<void(const Error&)> drawn;
    QString drawnPath;
    QList<bool> renderingFlags;
    EditingEnvironment env;
    // Checks that the drawing gets the enabled track's one cue, its 0.5 offset and this very
    // movie. It keeps the target path and the completion so the test can end the drawing later.
    env.renderPreviewSubtitles = [&](const QList<SubtitleItem>& cues, double offset, std::shared_ptr<Movie> m,
                                     const QString& target, std::function<void(const Error&)> done) {
        ++drawings;
        EXPECT_EQ(cues.size(), 1);
        EXPECT_DOUBLE_EQ(offset, 0.5);
        EXPECT_EQ(m, preview);
        drawnPath = target;
        drawn = std::move(done);
    };
    env.setRenderingSubtitles = [&](bool on) { renderingFlags << on; };
    setEditingEnvironment(env);

    // No subtitle yet: the preview is left unchanged and the call returns false.
    EXPECT_FALSE(item->handleSubtitleRenderingForPreviewMovie(preview)) << "no enabled subtitle";
    EXPECT_EQ(preview->tracks().size(), plainTracks);

    item->addSubtitleObjects({fileResult(path("Film.srt"), {cue("Hi", 100, 900)}, "en", 4)});
    ASSERT_EQ(item->subtitles().size(), 1);
    // The offset the drawing stub expects to receive.
    item->subtitles().first()->setTimeOffset(0.5);

    // A preset that uses soft subtitles: a text track is added to the preview and nothing is
    // drawn.
    auto* preset = context()->insertNewObjectForEntityForName(QStringLiteral("Preset"));
    preset->setValueForKey(true, "useSoftSubtitles");
    item->setPresetWithoutCheckingForAltKey(preset);
    ASSERT_TRUE(item->handleSubtitleRenderingForPreviewMovie(preview));
    ASSERT_EQ(preview->tracks().size(), plainTracks + 1);
    EXPECT_EQ(preview->tracks().back().mediaType, kMediaTypeSubtitle);
    EXPECT_EQ(drawings, 0);

    // Drawn subtitles replace the text track with a picture track laid over the movie.
    preset->setValueForKey(false, "useSoftSubtitles");
    ASSERT_TRUE(item->handleSubtitleRenderingForPreviewMovie(preview));
    EXPECT_EQ(preview->tracks().size(), plainTracks) << "the old subtitle track is gone";
    ASSERT_EQ(drawings, 1);
    EXPECT_TRUE(drawnPath.endsWith(QStringLiteral("/subtitles_preview.mov")));
    const QString overlay = path(QStringLiteral("overlay.mov"));
    ASSERT_TRUE(makeClip(overlay, 2.0, true, false, QStringLiteral("320x48")));
    // The playback position is set before the overlay arrives, so the test can show that adding
    // the overlay keeps it at 700/1000.
    preview->setCurrentTime({700, 1000});
    // The finished drawing becomes a single overlay track named "subtitle_track". By this time the
    // rendering flag has been raised once.
    item->finishedRenderingSubtitleMovie(preview, overlay, Error());
    EXPECT_EQ(renderingFlags, (QList<bool>{true}));
    ASSERT_EQ(preview->overlayTracks().size(), 1u);
    EXPECT_EQ(preview->tracks().back().displayName, QStringLiteral("subtitle_track"));
    EXPECT_EQ(preview->currentTime().value, 700);

    // The controller's end of a drawing clears its flag and reaches the item through the environment.
    drawn(Error(kTavloraErrorDomain, 303, QStringLiteral("disk full")));
    EXPECT_EQ(renderingFlags, (QList<bool>{true, false}));
}

// The drawing of the preview's subtitles ends after the store it was asked from has closed: the end finds
// no item and touches nothing of the closed store.
TEST_F(MediaItemSubtitlesTest, APreviewDrawingThatEndsAfterTheStoreClosedReachesNothing)
{
    const QString movie = path(QStringLiteral("Preview.mp4"));
    ASSERT_TRUE(makeClip(movie, 1.0, true, false, QStringLiteral("160x120"), QStringLiteral("10")));
    Error error;
    auto preview = Movie::movieWithFile(movie, &error);
    ASSERT_TRUE(preview) << error.message.toStdString();
    std::function<void(const Error&)> drawn;
    EditingEnvironment env;
    env.renderPreviewSubtitles = [&](const QList<SubtitleItem>&, double, std::shared_ptr<Movie>, const QString&,
                                     std::function<void(const Error&)> done) { drawn = std::move(done); };
    setEditingEnvironment(env);
    item->addSubtitleObjects({fileResult(path("Film.srt"), {cue("Hi", 100, 900)}, "en", 4)});
    // The drawing was requested and its completion kept, but it has not run yet.
    ASSERT_TRUE(item->handleSubtitleRenderingForPreviewMovie(preview));
    ASSERT_TRUE(drawn);

    // The shared pointer is cleared and the stack destroyed, so the completion runs with no store
    // open and must leave the preview without an overlay.
    StoreStack::setShared(nullptr);
    m_stack.reset();
    drawn(Error());
    EXPECT_TRUE(preview->overlayTracks().empty());
}
