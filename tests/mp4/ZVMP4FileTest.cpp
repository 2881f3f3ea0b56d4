/*
 * Tests of ZVMP4File that build small clips with ffmpeg, open them with ZVMP4File::initWithFile,
 * add subtitle and chapter tracks and metadata, then write them with updateMP4File, optimize or
 * writeToUrl. Each result is checked by outside readers (ffprobe, ffmpeg, AtomicParsley,
 * mediainfo) and by opening the file again with ZVMP4File. Edits only change the in-memory object
 * until updateMP4File runs, so each test reopens the file to see what was actually stored. Fixture
 * supplies a temporary H.264 High 3.0 clip with sound. chapterDicts and fillTags build the inputs
 * the track and metadata calls expect.
 */
#include "mp4/ZVMP4File.h"

#include "Mp4TestSupport.h"
#include "platform/mp4/BoxReader.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The temporary directory owns the clip, so the file exists only as long as the Fixture; the tests
// write their results back into that same path.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    // extra is appended after the codec options, so tests can add faststart or per-stream
    // metadata. The default 320x240 is what gives movieHeight 240 below.
    explicit Fixture(const QStringList& extra = {}, const QString& size = "320x240")
    {
        path = dir.filePath("movie.m4v");
        makeClip(path, 4.0, true, true, size, "10", QStringList{"-c:v", "libx264", "-profile:v", "high", "-level", "3.0"} + extra);
    }
};

// Turns (seconds, name) pairs into the startTime/name dictionaries that chapterTrackFromArray
// reads; startTime stays in seconds here, and TrackRecordsAndGroups shows 12.5 becoming a 12500 ms
// timestamp.
QVariantList chapterDicts(const std::vector<std::pair<double, const char*>>& list)
{
    QVariantList out;
    for (const auto& [start, name] : list)
        out << QVariantMap{{"startTime", start}, {"name", QString::fromUtf8(name)}};
    return out;
}

// Fills the tags the way both programs do: every key of the dictionary, then the flags.
void fillTags(ZVMP4Metadata& m, const QVariantMap& tags, quint8 kind, quint8 rating, quint8 hd)
{
    // Keys already in tagsDict with the same name are overwritten. setIsEdited(true) comes last
    // and goes with every metadata change in these tests.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        m.tagsDict().insert(it.key(), it.value());
    m.setMediaKind(kind);
    m.setContentRating(rating);
    m.setHdVideo(hd);
    m.setIsEdited(true);
}

} // namespace

TEST(ZVMP4File, ReadsTracksHeightAndProfile)
{
    // The ISO code "ger" on the audio stream is expected back as the language name "German".
    Fixture f({"-metadata:s:a", "language=ger"});
    auto file = ZVMP4File::initWithFile(f.path);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->hasFileRepresentation());
    EXPECT_EQ(file->movieHeight(), 240);
    // 100 and 30 are the H.264 profile_idc and level_idc for the High profile at level 3.0 that
    // Fixture asks libx264 for.
    EXPECT_EQ(file->profile(), 100);
    EXPECT_EQ(file->level(), 30);
    ASSERT_EQ(file->tracks().size(), 2u);
    const auto& v = *file->tracks()[0];
    const auto& a = *file->tracks()[1];
    EXPECT_EQ(v.format(), "H.264");
    EXPECT_EQ(v.name(), "Video Track");
    EXPECT_EQ(v.kind(), ZVMP4Track::Kind::Track); // every file track is a plain record
    EXPECT_EQ(a.format(), "AAC");
    EXPECT_EQ(a.name(), "Sound Track");
    EXPECT_EQ(a.language(), "German");
    EXPECT_EQ(a.timescale(), 48000u);
    EXPECT_NEAR(double(a.duration()), 4000.0, 50.0);
    EXPECT_TRUE(a.enabled());
    EXPECT_FALSE(a.isEdited());

    // A clip with no video must report zero height, profile and level instead of failing.
    QTemporaryDir dir;
    const QString audioOnly = dir.filePath("a.m4a");
    ASSERT_TRUE(makeClip(audioOnly, 1.0, false, true));
    auto audio = ZVMP4File::initWithFile(audioOnly);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->movieHeight(), 0);
    EXPECT_EQ(audio->profile(), 0);
    EXPECT_EQ(audio->level(), 0);

    // A path that does not exist gives nullptr and fills the Error passed as the third argument
    // with the MP42Error domain.
    Error e;
    EXPECT_EQ(ZVMP4File::initWithFile(dir.filePath("missing.mp4"), nullptr, &e), nullptr);
    EXPECT_EQ(e.domain, "MP42Error");
}

TEST(ZVMP4File, FullExportPostProcessingAsJudgedByOutsideReaders)
{
    // The whole export runs twice, once with mdat before moov and once with moov first
    // (faststart), since both layouts must be rewritten correctly.
    for (const bool fastStart : {false, true}) {
        SCOPED_TRACE(fastStart ? "moov first" : "mdat first");
        Fixture f(fastStart ? QStringList{"-movflags", "+faststart"} : QStringList{});
        // Hashes of the untouched streams are taken before editing; matching them afterwards shows
        // the video and audio samples were copied byte for byte.
        const QByteArray videoHash = streamHash(f.path, "0:0");
        const QByteArray audioHash = streamHash(f.path, "0:1");

        auto file = ZVMP4File::initWithFile(f.path);
        ASSERT_NE(file, nullptr);
        // The subtitle band is 15% of the movie height: 240 * 0.15 = 36 pixels.
        const quint32 band = quint32(file->movieHeight() * 0.15);
        // English comes first and is later expected to be the default subtitle stream; German is
        // expected as non-default.
        file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(
            subtitleDict({{"<i>Hello</i> world\n", 500, 1500}, {"<b>Bold</b>\n", 2000, 3000}}), 0, band, "English"));
        file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"Hallo\n", 500, 1500}}, "de"), 0, band, "German"));
        file->addTrack(ZVMP4ChapterTrack::chapterTrackFromArray(chapterDicts({{0, "Start"}, {1.5, "Mitte \xc3\xa4"}, {3, "End"}})));
        QImage art(32, 32, QImage::Format_RGB32);
        art.fill(Qt::red);
        // Media kind 10 is what AtomicParsley reports below as stik "TV Show"; hd 1 appears as
        // hdvd 1.
        fillTags(file->metadata(),
                 {{"Name", QString::fromUtf8("Caf\xc3\xa9 Episode")}, {"Artist", "Someone"}, {"TV Show", "The Show"},
                  {"TV Season", "2"}, {"TV Episode #", "5"}, {"TV Episode ID", "S02E05"}, {"Genre", "Drama"},
                  {"Release Date", "2009-05-01"}, {"Description", "Short"}, {"Long Description", "A long one"},
                  {"Copyright", "(c) Us"}, {"Rating", "us-tv|TV-14|500"}, {"Cast", "Ann A, Bob B"},
                  {"Director", "Cy C"}, {"Producers", "Di D"}},
                 10, 0, 1);
        file->metadata().setArtwork(art);
        file->metadata().setIsArtworkEdited(true);
        // Called before writing so that the reopened file shows alternate group 1 on the audio
        // track and group 2 on the subtitle tracks.
        file->iTunesFriendlyTrackGroups();
        Error e;
        ASSERT_TRUE(file->updateMP4File(&e)) << e.message.toStdString();

        // An empty stderr from a full ffmpeg decode means the rewritten file decodes without
        // errors.
        EXPECT_EQ(decodeErrors(f.path), QByteArray());
        EXPECT_EQ(streamHash(f.path, "0:0"), videoHash);
        EXPECT_EQ(streamHash(f.path, "0:1"), audioHash);

        // probe is given -show_chapters so the chapter list is reported next to the streams and
        // format tags.
        const QJsonObject j = probe(f.path, {"-show_chapters"});
        QJsonArray streams;
        for (const QJsonValue& s : j["streams"].toArray())
            if (s.toObject()["codec_name"].toString() == "mov_text")
                streams.append(s);
        // Only mov_text streams are kept, so two empty entries are put in front to make streams[2]
        // and streams[3] the first and second subtitle, matching their file indexes. The size
        // check of 4 thus also shows that exactly two streams are reported as mov_text.
        streams.prepend(QJsonValue()); // keep the file's indexes: video 0, audio 1
        streams.prepend(QJsonValue());
        // video, audio, two subtitles, the chapter text and the cover picture
        ASSERT_EQ(j["streams"].toArray().size(), 6) << QJsonDocument(j).toJson().toStdString();
        ASSERT_EQ(streams.size(), 4);
        EXPECT_EQ(streams[2].toObject()["tags"].toObject()["language"].toString(), "eng");
        EXPECT_EQ(streams[2].toObject()["disposition"].toObject()["default"].toInt(), 1);
        EXPECT_EQ(streams[3].toObject()["tags"].toObject()["language"].toString(), "deu"); // ISO 639-2/T
        EXPECT_EQ(streams[3].toObject()["disposition"].toObject()["default"].toInt(), 0);
        const QJsonArray chapters = j["chapters"].toArray();
        ASSERT_EQ(chapters.size(), 3);
        EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), QString::fromUtf8("Mitte \xc3\xa4"));
        // Start times come back as strings in seconds; 1.5 s and 3 s must survive within a
        // millisecond.
        EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble(), 1.5, 0.001);
        EXPECT_NEAR(chapters[2].toObject()["start_time"].toString().toDouble(), 3.0, 0.001);
        const QJsonObject tags = j["format"].toObject()["tags"].toObject();
        EXPECT_EQ(tags["title"].toString(), QString::fromUtf8("Caf\xc3\xa9 Episode"));
        EXPECT_EQ(tags["show"].toString(), "The Show");
        EXPECT_EQ(tags["genre"].toString(), "Drama");

        // srtOf strips font tags only, so the italic and bold tags written into the cues must come
        // back unchanged with their 500 to 1500 ms and 2000 to 3000 ms times.
        const QString srt = srtOf(f.path);
        EXPECT_TRUE(srt.contains("00:00:00,500 --> 00:00:01,500\n<i>Hello</i> world")) << srt.toStdString();
        EXPECT_TRUE(srt.contains("00:00:02,000 --> 00:00:03,000\n<b>Bold</b>")) << srt.toStdString();
        EXPECT_TRUE(srtOf(f.path, "0:s:1").contains("Hallo"));

        // Each line is matched as AtomicParsley prints it, so a missing atom or a different value
        // fails with the full listing.
        const QString ap = atomicParsley(f.path);
        for (const char* line : {"Atom \"\xc2\xa9nam\" contains: Caf\xc3\xa9 Episode", "Atom \"tvsh\" contains: The Show",
                                 "Atom \"tvsn\" contains: 2", "Atom \"tves\" contains: 5", "Atom \"tven\" contains: S02E05",
                                 "Atom \"stik\" contains: TV Show", "Atom \"hdvd\" contains: 1",
                                 "Atom \"\xc2\xa9gen\" contains: Drama", "Atom \"ldes\" contains: A long one",
                                 "[com.apple.iTunes;iTunEXTC] contains: us-tv|TV-14|500", "Atom \"covr\" contains: 1 piece of artwork"})
            EXPECT_TRUE(ap.contains(QString::fromUtf8(line))) << line << "\n" << ap.toStdString();
        // Only the start of the iTunMOVI value is checked: it must hold an XML document.
        EXPECT_TRUE(ap.contains("[com.apple.iTunes;iTunMOVI] contains: <?xml")) << ap.toStdString();

        const auto mi = runTool("mediainfo", {"--Output=JSON", f.path});
        // mediainfo's JSON lists the General track first, which carries the movie-level title,
        // content type and cover flag.
        const QJsonObject general = QJsonDocument::fromJson(mi.out).object()["media"].toObject()["track"].toArray()[0].toObject();
        EXPECT_EQ(general["Title"].toString(), QString::fromUtf8("Caf\xc3\xa9 Episode")) << mi.out.toStdString();
        EXPECT_EQ(general["ContentType"].toString(), "TV Show") << mi.out.toStdString();
        EXPECT_EQ(general["Cover"].toString(), "Yes");

        // mediainfo sees the timed-text tracks and both chapter lists.
        const QString miText = QString::fromUtf8(runTool("mediainfo", {f.path}).out);
        EXPECT_EQ(miText.count(QRegularExpression("Codec ID\\s+: tx3g")), 2) << miText.toStdString();
        EXPECT_TRUE(miText.contains(QRegularExpression("Language\\s+: German"))) << miText.toStdString();
        EXPECT_EQ(miText.count(QRegularExpression(QString::fromUtf8("00:00:01.500\\s+: Mitte \xc3\xa4"))), 2)
            << miText.toStdString();

        // The artwork decodes as PNG.
        const QString png = f.dir.filePath("cover");
        // AtomicParsley appends _artwork_1.png to the given prefix, so the artwork set as a QImage
        // must have been stored as PNG to load back.
        runTool("AtomicParsley", {f.path, "-E", "-e", png});
        QImage back(png + "_artwork_1.png", "PNG");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), QSize(32, 32));

        // Reading the file again gives the tags back.
        auto again = ZVMP4File::initWithFile(f.path);
        ASSERT_NE(again, nullptr);
        const QVariantMap t = again->metadata().tagsDict();
        // The rating comes back with a trailing field separator and a derived Rating Index of 13,
        // not as the exact string that was set.
        EXPECT_EQ(t["Rating"].toString(), "us-tv|TV-14|500|");
        EXPECT_EQ(t["Rating Index"].toInt(), 13);
        EXPECT_EQ(t["Cast"].toString(), "Ann A, Bob B");
        EXPECT_EQ(t["Director"].toString(), "Cy C");
        EXPECT_EQ(t["TV Season"].toString(), "2");
        EXPECT_EQ(again->metadata().mediaKind(), 10);
        EXPECT_EQ(again->metadata().hdVideo(), 1);
        EXPECT_FALSE(again->metadata().artwork().isNull());
        // Five tracks: video, audio, two subtitles and the chapter text track, which is disabled;
        // the cover seen by ffprobe is not a ZVMP4File track.
        ASSERT_EQ(again->tracks().size(), 5u);
        EXPECT_EQ(again->tracks()[2]->format(), "3GPP Text");
        EXPECT_EQ(again->tracks()[4]->format(), "Text");
        EXPECT_FALSE(again->tracks()[4]->enabled());
        EXPECT_EQ(again->tracks()[1]->alternate_group(), 1u);
        EXPECT_EQ(again->tracks()[3]->alternate_group(), 2u);

        // Second pass, as a re-export does: old text tracks out, a new chapter list in.
        QList<int> textTracks;
        // Indexes are gathered first and removed in one call, because removeTracksFromSet takes
        // indexes into the current track list.
        for (int i = 0; i < int(again->tracks().size()); ++i)
            if (again->tracks()[size_t(i)]->format() == "3GPP Text" || again->tracks()[size_t(i)]->format() == "Text")
                textTracks << i;
        again->removeTracksFromSet(textTracks);
        // The new chapter track takes the place of the deleted one, so exactly one chapter should
        // remain.
        again->addTrack(ZVMP4ChapterTrack::chapterTrackFromArray(chapterDicts({{0.5, "Only"}})));
        ASSERT_TRUE(again->updateMP4File(&e)) << e.message.toStdString();
        const QJsonObject j2 = probe(f.path, {"-show_chapters"});
        EXPECT_EQ(j2["streams"].toArray().size(), 4); // video, audio, chapter text, cover
        ASSERT_EQ(j2["chapters"].toArray().size(), 1);
        EXPECT_EQ(j2["chapters"].toArray()[0].toObject()["tags"].toObject()["title"].toString(), "Only");
        EXPECT_NEAR(j2["chapters"].toArray()[0].toObject()["start_time"].toString().toDouble(), 0.5, 0.001);

        // optimize is called through the first object after the second object rewrote the file;
        // the single-chapter check shows it works on the file as it is now on disk.
        ASSERT_TRUE(file->optimize(&e)) << e.message.toStdString();
        auto boxes = mp4::BoxReader::open(f.path);
        ASSERT_TRUE(boxes.ok());
        // Optimizing must leave moov before mdat, for both starting layouts.
        EXPECT_LT(boxes->find(u"moov")->offset, boxes->find(u"mdat")->offset);
        EXPECT_EQ(decodeErrors(f.path), QByteArray());
        EXPECT_EQ(streamHash(f.path, "0:0"), videoHash);
        EXPECT_EQ(streamHash(f.path, "0:1"), audioHash);
        EXPECT_EQ(probe(f.path, {"-show_chapters"})["chapters"].toArray().size(), 1);
    }
}

TEST(ZVMP4File, AFailingTrackStopsTheUpdateAndLeavesTheFileAsItWas)
{
    Fixture f;
    const QByteArray before = fileBytes(f.path);
    auto file = ZVMP4File::initWithFile(f.path);
    ASSERT_NE(file, nullptr);
    auto first = ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"a\n", 0, 500}}), 0, 30, "English");
    // Added between two good tracks, so the check on third shows the update stops at the first
    // failing track.
    auto broken = std::make_shared<ZVMP4Track>(); // no ID once added: cannot be written
    auto third = ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"c\n", 0, 500}}), 0, 30, "English");
    file->addTrack(first);
    file->addTrack(broken);
    file->addTrack(third);
    file->metadata().tagsDict().insert("Name", "never written");
    file->metadata().setIsEdited(true);
    Error e;
    EXPECT_FALSE(file->updateMP4File(&e));
    EXPECT_EQ(e.domain, "MP42Error");
    // Code 120 with "Failed to modify track" is the error for a track that cannot be written.
    EXPECT_EQ(e.code, 120);
    EXPECT_EQ(e.message, "Failed to modify track");
    EXPECT_FALSE(third->muxed());
    // The file bytes are compared as a whole: neither the first subtitle track nor the metadata
    // may have reached the disk.
    EXPECT_EQ(fileBytes(f.path), before);

    // The file cannot be opened for modification any more.
    QFile::remove(f.path);
    // With the file gone, updateMP4File fails earlier with code 100, and optimize fails as well.
    EXPECT_FALSE(file->updateMP4File(&e));
    EXPECT_EQ(e.code, 100);
    EXPECT_EQ(e.message, "Failed to open mp4 file");
    EXPECT_FALSE(file->optimize(&e));
}

TEST(ZVMP4File, UpdateWithNothingEditedSetsSubtitleFlagsOnly)
{
    Fixture f;
    {
        // The scope ends the first object's life before the file is opened again.
        auto file = ZVMP4File::initWithFile(f.path);
        for (const char* lang : {"English", "French"}) {
            auto t = ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"x\n", 0, 500}}), 0, 30, lang);
            file->addTrack(t);
        }
        ASSERT_TRUE(file->updateMP4File());
    }
    auto file = ZVMP4File::initWithFile(f.path);
    // Nothing is edited on this object, yet after writing, the first subtitle (English) stays
    // enabled and the second (French) is disabled.
    ASSERT_TRUE(file->updateMP4File());
    auto again = ZVMP4File::initWithFile(f.path);
    ASSERT_EQ(again->tracks().size(), 4u);
    EXPECT_TRUE(again->tracks()[2]->enabled());
    EXPECT_FALSE(again->tracks()[3]->enabled());
    EXPECT_EQ(again->tracks()[3]->language(), "French");
}

TEST(ZVMP4File, TrackRecordsAndGroups)
{
    // A default-constructed ZVMP4File has no file behind it; only the in-memory track list is
    // tested.
    ZVMP4File file;
    auto c1 = ZVMP4ChapterTrack::chapterTrackFromArray(chapterDicts({{12.5, "A"}}));
    EXPECT_EQ(c1->chapters().at(0).timestamp, 12500u);
    EXPECT_EQ(c1->name(), "Chapter Track");
    EXPECT_EQ(c1->language(), "English");
    EXPECT_FALSE(c1->enabled());
    auto s1 = std::make_shared<ZVMP4SubtitleTrack>();
    auto s2 = std::make_shared<ZVMP4SubtitleTrack>();
    auto sound = std::make_shared<ZVMP4Track>();
    sound->setName("Sound Track");
    auto sound2 = std::make_shared<ZVMP4Track>();
    sound2->setName("Sound Track");
    // An empty array still gives a chapter track object, and adding it replaces c1.
    auto c2 = ZVMP4ChapterTrack::chapterTrackFromArray({});
    for (const auto& t : std::vector<ZVMP4File::TrackPtr>{sound, c1, s1, sound2, s2, c2})
        file.addTrack(t);
    ASSERT_EQ(file.tracks().size(), 5u); // the second chapter track replaced the first
    EXPECT_EQ(file.tracks().back(), c2);
    // Adding a subtitle track marks its language as an updated property and its data as edited.
    EXPECT_TRUE(s1->updatedProperty().contains("language"));
    EXPECT_TRUE(s1->isDataEdited());
    // The first track of each kind stays enabled and later ones are disabled and grouped: sound2
    // in group 1 and s2 in group 2; the chapter track stays disabled.
    file.iTunesFriendlyTrackGroups();
    EXPECT_TRUE(sound->enabled());
    EXPECT_FALSE(sound2->enabled());
    EXPECT_EQ(sound2->alternate_group(), 1u);
    EXPECT_TRUE(s1->enabled());
    EXPECT_FALSE(s2->enabled());
    EXPECT_EQ(s2->alternate_group(), 2u);
    EXPECT_FALSE(c2->enabled());
    // Index 99 is out of range and ignored, so only two tracks move to tracksToDelete, in index
    // order, leaving 5 - 2 = 3.
    file.removeTracksFromSet({0, 2, 99});
    ASSERT_EQ(file.tracksToDelete().size(), 2u);
    EXPECT_EQ(file.tracksToDelete()[0], sound);
    EXPECT_EQ(file.tracks().size(), 3u);
}

TEST(ZVMP4File, TrackPropertiesWrittenToAFileTrack)
{
    // tlh (Klingon) on the audio and fre on the video test a code missing from the name table next
    // to a known one.
    Fixture f({"-metadata:s:a", "language=tlh", "-metadata:s:v", "language=fre"});
    {
        auto file = ZVMP4File::initWithFile(f.path);
        auto& video = *file->tracks()[0];
        auto& audio = *file->tracks()[1];
        EXPECT_EQ(audio.language(), "Unknown"); // Klingon is not in the table
        video.setName(QString::fromUtf8("Bild \xc3\xbc"));
        audio.setName("Sound Track"); // a default name is never written
        audio.setEnabled(false);
        ASSERT_TRUE(file->updateMP4File());
    }
    auto again = ZVMP4File::initWithFile(f.path);
    // After reopening, the new name and the French language must be there, and the disabled flag
    // on the audio must be stored.
    EXPECT_EQ(again->tracks()[0]->name(), QString::fromUtf8("Bild \xc3\xbc"));
    EXPECT_EQ(again->tracks()[0]->language(), "French");
    EXPECT_FALSE(again->tracks()[1]->enabled());
    const QJsonArray streams = probe(f.path)["streams"].toArray();
    // The unknown code stays in the file as tlh, since the audio's language was never changed.
    EXPECT_EQ(streams[1].toObject()["tags"].toObject()["language"].toString(), "tlh");
}

TEST(ZVMP4File, WriteToUrlCreatesANewFileWithBrandsByExtension)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* brand;
    } cases[] = {{"new.m4v", "M4V "}, {"new.m4a", "M4A "}, {"new.mp4", "mp42"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVMP4File file;
        file.addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"Solo\n", 1000, 2000}}), 0, 72, "English"));
        file.metadata().tagsDict().insert("Name", "Made new");
        file.metadata().setIsEdited(true);
        Error e;
        // writeToUrl creates a file holding only the subtitle track and the tags.
        ASSERT_TRUE(file.writeToUrl(dir.filePath(c.name), 0, &e)) << e.message.toStdString();
        const QJsonObject j = probe(dir.filePath(c.name));
        EXPECT_EQ(j["format"].toObject()["tags"].toObject()["major_brand"].toString(), c.brand);
        EXPECT_EQ(j["format"].toObject()["tags"].toObject()["title"].toString(), "Made new");
        ASSERT_EQ(j["streams"].toArray().size(), 1);
        const QJsonObject sub = j["streams"].toArray()[0].toObject();
        EXPECT_EQ(sub["codec_name"].toString(), "mov_text");
        EXPECT_EQ(sub["width"].toInt(), 640); // no video: the band is 640 wide
        EXPECT_TRUE(srtOf(dir.filePath(c.name)).contains("00:00:01,000 --> 00:00:02,000\nSolo"));
        // an existing file is never overwritten
        EXPECT_FALSE(file.writeToUrl(dir.filePath(c.name), 0, &e));
    }
}

TEST(ZVMP4File, DamagedMovieBoxesAreReadWithoutFaults)
{
    // Every seventh byte of the movie box set to 0xff in turn: reading must either fail cleanly or give
    // some answer, never read out of bounds or hang.
    Fixture f({"-movflags", "+faststart"}, "160x120");
    // Each pass starts from this undamaged copy, so exactly one byte differs from the good file.
    const QByteArray good = fileBytes(f.path);
    auto r = mp4::BoxReader::open(f.path);
    ASSERT_TRUE(r.ok());
    const mp4::Box* moov = r->find(u"moov");
    const QString path = f.dir.filePath("damaged.mp4");
    int refused = 0, read = 0;
    // Every seventh byte from the start of moov up to its end is damaged in turn.
    for (quint64 at = moov->offset; at < moov->end(); at += 7) {
        QByteArray bytes = good;
        bytes[qsizetype(at)] = char(0xff);
        ASSERT_TRUE(writeFileBytes(path, bytes));
        Error e;
        auto file = ZVMP4File::initWithFile(path, nullptr, &e);
        // A refused file must give the MP42Error domain rather than a bare nullptr.
        if (!file) {
            EXPECT_EQ(e.domain, "MP42Error");
            ++refused;
            continue;
        }
        ++read;
        // Edits and optimize on what could be read: success or a clean error.
        file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"<i>x</i>\n", 0, 900}}), -100, 20, "English"));
        file->addTrack(ZVMP4ChapterTrack::chapterTrackFromArray(chapterDicts({{0, "A"}, {0.5, "B"}})));
        file->metadata().tagsDict().insert("Name", "n");
        file->metadata().setIsEdited(true);
        // Either outcome is accepted, but a failed update must carry a message.
        if (!file->updateMP4File(&e)) {
            EXPECT_FALSE(e.message.isEmpty());
        } else {
            file->optimize(&e);
        }
    }
    // Both counts must be positive: some damage is refused and some is still read.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

TEST(ZVMP4File, SeveralVideoTracksAndRemovingTheLongestTrack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.mp4");
    // Two 2-second video streams and a 4-second sine track; the audio is the longest and sits at
    // index 2.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=5:duration=2", "-f", "lavfi", "-i",
                           "testsrc=size=160x120:rate=5:duration=2", "-f", "lavfi", "-i", "sine=duration=4", "-map", "0",
                           "-map", "1", "-map", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-profile:v:0", "high",
                           "-profile:v:1", "baseline", path}));
    auto file = ZVMP4File::initWithFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->movieHeight(), 240); // the tallest
    EXPECT_EQ(file->profile(), 66);      // the last video track's profile
    ASSERT_EQ(file->tracks().size(), 3u);
    // Removing the longest track must shorten the movie to the 2 seconds of the remaining video.
    file->removeTracksFromSet({2});
    ASSERT_TRUE(file->updateMP4File());
    const QJsonObject j = probe(path);
    EXPECT_EQ(j["streams"].toArray().size(), 2);
    EXPECT_NEAR(j["format"].toObject()["duration"].toString().toDouble(), 2.0, 0.05);
    EXPECT_EQ(decodeErrors(path), QByteArray());
}

// Added subtitles and chapters end where the movie ends as it plays: with a video track trimmed by its
// edit list, and in files without a picture (whose only track need not have ID 1).
TEST(ZVMP4File, AddedTracksNeverMakeTheMovieLonger)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    // A 6-second clip is cut from 1.3 s with stream copy, which leaves the video trimmed by an
    // edit list.
    ASSERT_TRUE(makeClip(source, 6.0, true, true, "160x120", "10", {"-g", "30"}));
    const QString trimmed = dir.filePath("trimmed.mp4");
    ASSERT_TRUE(makeMedia({"-ss", "1.3", "-i", source, "-c", "copy", trimmed}));
    const QString sound = dir.filePath("sound.m4a");
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=4", "-c:a", "aac", sound}));
    // sound only, its track numbered 2: the picture of a two-track file removed
    const QString secondTrack = dir.filePath("second-track.mp4");
    ASSERT_TRUE(makeClip(secondTrack, 3.0, true, true, "160x120"));
    {
        // Deleting track 1 and saving leaves a sound-only file whose one track keeps ID 2.
        auto f = mp4::Mp4File::open(secondTrack, mp4::Mp4File::Mode::Modify);
        ASSERT_TRUE(f.ok());
        (*f)->deleteTrack(1);
        ASSERT_TRUE((*f)->save());
    }
    ASSERT_EQ(probe(secondTrack)["streams"].toArray().size(), 1);

    for (const QString& path : {trimmed, sound, secondTrack}) {
        SCOPED_TRACE(path.toStdString());
        // The duration before editing is the bound the added tracks must not exceed.
        const double before = probe(path)["format"].toObject()["duration"].toString().toDouble();
        ASSERT_GT(before, 1.0);
        Error e;
        auto file = ZVMP4File::initWithFile(path, nullptr, &e);
        ASSERT_NE(file, nullptr) << e.message.toStdString();
        // The cue runs to 60000 ms and the third chapter starts at 50 s, both past the end of
        // every input.
        file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleDict({{"Long\n", 500, 60000}}), 0, 20, "English"));
        file->addTrack(ZVMP4ChapterTrack::chapterTrackFromArray(chapterDicts({{0, "A"}, {1, "B"}, {50, "Too late"}})));
        ASSERT_TRUE(file->updateMP4File(&e)) << e.message.toStdString();

        const QJsonObject j = probe(path, {"-show_chapters"});
        EXPECT_NEAR(j["format"].toObject()["duration"].toString().toDouble(), before, 0.002);
        const QJsonArray chapters = j["chapters"].toArray();
        // The chapter at 50 s must be dropped, and the last remaining chapter must end where the
        // movie ends, within 2 ms.
        ASSERT_EQ(chapters.size(), 2) << QJsonDocument(j).toJson().toStdString();
        EXPECT_NEAR(chapters[1].toObject()["end_time"].toString().toDouble(), before, 0.002);
        EXPECT_TRUE(srtOf(path).contains("Long"));
        EXPECT_EQ(decodeErrors(path), QByteArray());
    }
}
