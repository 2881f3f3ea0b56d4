/*
 * Tests the MP4 metadata layer end to end. Each case writes tags through ZVMP4File and
 * ZVMP4Metadata, then reads them back two ways: through those classes, and through the lower-level
 * mp4::Mp4File item list. Where a case says so, it also compares the file with outside readers:
 * ffprobe, mediainfo and AtomicParsley output. TagFile owns a temporary fixture clip and offers
 * write-then-reopen, raw item listing and lookup by four-character code. The helpers further down
 * rewrite a movie box the way other writers leave it, list where 'meta' boxes sit, and wrap an
 * edit or a read in one open/update cycle. Several tests loop over cases on a single file, so each
 * write starts from what the previous one left.
 */
#include "mp4/ZVMP4File.h"
#include "mp4/ZVMP4Metadata.h"

#include "Mp4TestSupport.h"
#include "platform/plist/Plist.h"

#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Writes `tags` (plus flags) into a fresh copy of the fixture, then reads the file back.
struct TagFile {
    // The directory and the clip inside it go away with the struct, so every TagFile starts from a
    // fresh copy of the same fixture.
    QTemporaryDir dir;
    QString path;
    // The clip is built inside the temporary directory. Tests that create one TagFile per case
    // therefore never see each other's writes.
    TagFile() { path = dir.filePath("t.mp4"); makeClip(path, 0.5, true, false, "160x120", "5"); }

    // The whole tag dictionary is replaced rather than merged, so any key absent from tags is
    // dropped by the update. Kind and rating default to 0, and the edited flag is set on every
    // call. The result comes from a second open of the file, so it shows what was stored, not what
    // was set in memory.
    ZVMP4Metadata write(const QVariantMap& tags, quint8 kind = 0, quint8 rating = 0)
    {
        auto file = ZVMP4File::initWithFile(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_NE(file, nullptr);
        file->metadata().tagsDict() = tags;
        file->metadata().setMediaKind(kind);
        file->metadata().setContentRating(rating);
        file->metadata().setIsEdited(true);
        Error e;
        // The streamed error message is only printed when the update reports failure.
        EXPECT_TRUE(file->updateMP4File(&e)) << e.message.toStdString();
        auto back = ZVMP4File::initWithFile(path);
        return back ? back->metadata() : ZVMP4Metadata();
    }
    std::vector<mp4::MetaItem> items()
    {
        // The file is opened without going through ZVMP4Metadata, so tests see each stored item's
        // code, name and typed values exactly as written. An unopenable file gives an empty list.
        auto f = mp4::Mp4File::open(path);
        return f ? (*f)->items() : std::vector<mp4::MetaItem>{};
    }
    // Returns a pointer into list, so it stays valid only while that vector lives; null when no
    // item has the code. The char[5] parameter takes a four-character literal plus its terminator,
    // e.g. "\251gen".
    const mp4::MetaItem* item(const std::vector<mp4::MetaItem>& list, const char (&code)[5])
    {
        for (const auto& i : list)
            if (i.code == mp4::fourcc(code))
                return &i;
        return nullptr;
    }
};

} // namespace

// Ratings with three fields are read back with a trailing '|' added, together with a numeric
// Rating Index. For example, "mpaa|PG-13|300" is stored as written but reads back as
// "mpaa|PG-13|300|" with index 4. The unmatched "xx" row reads back with index 64, the empty row
// of availableRatings. All cases share one file, so each write replaces the previous rating.
TEST(ZVMP4Metadata, RatingStringsReadBackWithTheirIndex)
{
    const struct {
        const char* written; // as the application hands it over
        const char* annotation;
        const char* rating;  // read back
        int index;
        const char* readAnnotation;
        const char* stored;  // the iTunEXTC text in the file
    } cases[] = {
        {"mpaa|PG-13|300", "", "mpaa|PG-13|300|", 4, "", "mpaa|PG-13|300"},
        {"mpaa|PG-13|300|", "", "mpaa|PG-13|300|", 4, "", "mpaa|PG-13|300|"},
        {"de-tv|ab 6 Jahren|100|", "", "de-tv|ab 6 Jahren|100|", 38, "", "de-tv|ab 6 Jahren|100|"},
        {"de-movie|ab 6 Jahren|100|", "", "de-movie|ab 6 Jahren|100|", 32, "", "de-movie|ab 6 Jahren|100|"},
        {"xx|Nope|1|", "", "xx|Nope|1|", 64, "", "xx|Nope|1|"},
        // the annotation stays a field of its own, with or without the closing "|"
        {"us-tv|TV-MA|600", "Violence", "us-tv|TV-MA|600|", 14, "Violence", "us-tv|TV-MA|600|Violence"},
        {"us-tv|TV-MA|600|", "Violence", "us-tv|TV-MA|600|", 14, "Violence", "us-tv|TV-MA|600|Violence"},
    };
    TagFile f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        QVariantMap tags{{"Rating", c.written}};
        // Only the annotated cases set the key; the others then check that no annotation is read
        // back.
        if (*c.annotation)
            tags["Rating Annotation"] = c.annotation;
        const ZVMP4Metadata m = f.write(tags);
        EXPECT_EQ(m.tagsDict().value("Rating").toString(), c.rating);
        EXPECT_EQ(m.tagsDict().value("Rating Index").toInt(), c.index);
        EXPECT_EQ(m.tagsDict().value("Rating Annotation").toString(), c.readAnnotation);
        const auto items = f.items();
        // Counting rather than stopping at the first match proves the write left exactly one
        // iTunEXTC item and did not add a new one beside the old.
        int count = 0;
        for (const auto& i : items)
            if (i.name == "iTunEXTC") {
                ++count;
                EXPECT_EQ(i.values.at(0).bytes, QByteArray(c.stored));
                EXPECT_EQ(i.values.at(0).type, 1u);
            }
        EXPECT_EQ(count, 1);
    }
    // A value of fewer than three fields: index 64, no rating.
    ZVMP4Metadata m = f.write({{"Rating", "junk"}});
    // Like the unmatched "xx" case, the index falls back to 64, but here the Rating key itself is
    // not read back.
    EXPECT_FALSE(m.tagsDict().contains("Rating"));
    EXPECT_EQ(m.tagsDict().value("Rating Index").toInt(), 64);
    // No rating: the item goes.
    f.write({});
    // Writing an empty dictionary must also remove the iTunEXTC item left behind by the junk case.
    for (const auto& i : f.items())
        EXPECT_NE(i.name, "iTunEXTC");
}

TEST(ZVMP4Metadata, TagsAndFlagsAreStoredWithTheirDataTypes)
{
    TagFile f;
    // One write sets eight tags, media kind 9 and content rating 4. Worked layouts: Track # "3/12"
    // becomes eight bytes holding 3 and 12 (0x0c) as big-endian fields. Disk # "1 2" becomes six
    // bytes holding 1 and 2, and it reads back as "1/2", so a space is accepted on input but a
    // slash is written.
    const ZVMP4Metadata m = f.write({{"Genre", "Jazz"}, {"Track #", "3/12"}, {"Disk #", "1 2"}, {"Tempo", "120"},
                                     {"TV Season", "4"}, {"contentID", "123456"}, {"Studio", "Studio Only"},
                                     {"Album Artist", "AA"}},
                                    9, 4);
    const auto items = f.items();
    const auto* gnre = f.item(items, "gnre");
    ASSERT_NE(gnre, nullptr);
    // A genre found in the numbered list is stored as a two-byte number in gnre (Jazz is 9, as
    // genreFromIndex confirms) and not also as \251gen text.
    EXPECT_EQ(gnre->values[0].bytes, QByteArray::fromHex("0009"));
    EXPECT_EQ(f.item(items, "\251gen"), nullptr);
    EXPECT_EQ(f.item(items, "trkn")->values[0].bytes, QByteArray::fromHex("00000003000c0000"));
    EXPECT_EQ(f.item(items, "disk")->values[0].bytes, QByteArray::fromHex("000000010002"));
    EXPECT_EQ(f.item(items, "tmpo")->values[0].type, 21u);
    // stik and rtng are single bytes, while tvsn is four big-endian bytes.
    EXPECT_EQ(f.item(items, "stik")->values[0].bytes, QByteArray::fromHex("09"));
    EXPECT_EQ(f.item(items, "rtng")->values[0].bytes, QByteArray::fromHex("04"));
    EXPECT_EQ(f.item(items, "tvsn")->values[0].bytes, QByteArray::fromHex("00000004"));
    EXPECT_EQ(m.tagsDict().value("Genre").toString(), "Jazz");
    EXPECT_EQ(m.tagsDict().value("Track #").toString(), "3/12");
    EXPECT_EQ(m.tagsDict().value("Disk #").toString(), "1/2");
    EXPECT_EQ(m.tagsDict().value("Tempo").toString(), "120");
    EXPECT_EQ(m.tagsDict().value("contentID").toString(), "123456");
    EXPECT_EQ(m.tagsDict().value("Album Artist").toString(), "AA");
    // a lone studio is kept
    EXPECT_EQ(m.tagsDict().value("Studio").toString(), "Studio Only");
    EXPECT_EQ(m.mediaKind(), 9);
    EXPECT_EQ(m.contentRating(), 4);

    // AtomicParsley must agree on the same items, showing stik 9 as Movie and rtng 4 as Explicit
    // Content.
    const QString ap = atomicParsley(f.path);
    EXPECT_TRUE(ap.contains("Atom \"gnre\" contains: Jazz")) << ap.toStdString();
    EXPECT_TRUE(ap.contains("Atom \"trkn\" contains: 3 of 12")) << ap.toStdString();
    EXPECT_TRUE(ap.contains("Atom \"stik\" contains: Movie")) << ap.toStdString();
    EXPECT_TRUE(ap.contains("Atom \"rtng\" contains: Explicit Content")) << ap.toStdString();

    // Media kind 0 removes the tag; content rating 0 is still written; "Drama" is a text genre.
    const ZVMP4Metadata cleared = f.write({{"Genre", "Drama"}, {"Track #", "3-12"}}, 0, 0);
    const auto after = f.items();
    EXPECT_EQ(f.item(after, "stik"), nullptr);
    ASSERT_NE(f.item(after, "rtng"), nullptr);
    EXPECT_EQ(f.item(after, "rtng")->values[0].bytes, QByteArray::fromHex("00"));
    EXPECT_EQ(f.item(after, "gnre"), nullptr);
    EXPECT_EQ(f.item(after, "\251gen")->values[0].bytes, QByteArray("Drama"));
    EXPECT_EQ(f.item(after, "tvsn"), nullptr);
    EXPECT_EQ(cleared.tagsDict().value("Track #").toString(), "3/12");
    EXPECT_FALSE(cleared.tagsDict().contains("Studio"));
}

// Items the metadata layer has no field for are written directly through Mp4File: a freeform
// '----' item and a soaa item. A ZVMP4Metadata write must keep them.
TEST(ZVMP4Metadata, ItemsWeDoNotKnowSurviveAWrite)
{
    TagFile f;
    {
        // The inner block closes the Modify handle before TagFile reopens the file.
        auto file = mp4::Mp4File::open(f.path, mp4::Mp4File::Mode::Modify);
        ASSERT_TRUE(file.ok());
        (*file)->setItems({{mp4::fourcc("----"), "org.example", "Custom", {{1, 0, "keep me"}}},
                           {mp4::fourcc("soaa"), {}, {}, {{1, 0, "Sort Artist"}}}});
        ASSERT_TRUE((*file)->save());
    }
    f.write({{"Name", "N"}});
    const auto items = f.items();
    ASSERT_EQ(items.size(), 4u); // the two foreign items, the name and the content rating
    // Items are checked by position, so the foreign ones must keep the order they were set in and
    // come ahead of the items the write adds.
    EXPECT_EQ(items[0].name, "Custom");
    EXPECT_EQ(items[0].values[0].bytes, QByteArray("keep me"));
    EXPECT_EQ(items[1].code, mp4::fourcc("soaa"));
    const QString ap = atomicParsley(f.path);
    EXPECT_TRUE(ap.contains("[org.example;Custom] contains: keep me")) << ap.toStdString();
}

// Checks the static tables and string conversions without touching any file.
TEST(ZVMP4Metadata, TablesAndConversions)
{
    const QStringList ratings = ZVMP4Metadata::availableRatings();
    // The 71 rows mix country headings, rating names and blank entries; row 64 is the empty one
    // that unmatched ratings read back as.
    ASSERT_EQ(ratings.size(), 71);
    EXPECT_EQ(ratings[0], "-- United States");
    EXPECT_EQ(ratings[1], "Not Rated");
    EXPECT_EQ(ratings[4], "PG-13");
    EXPECT_EQ(ratings[26], "Exempt");
    EXPECT_EQ(ratings[46], "MA 15+");
    EXPECT_EQ(ratings[64], "");
    EXPECT_EQ(ratings[70], "Unknown");
    EXPECT_EQ(ZVMP4Metadata::ratingIndexFromString("PG"), 52); // the last of four rows named "PG"
    EXPECT_EQ(ZVMP4Metadata::ratingIndexFromString("NC-17"), 6);
    // An unknown name yields 0, the same index as the "-- United States" heading row.
    EXPECT_EQ(ZVMP4Metadata::ratingIndexFromString("no such"), 0);
    EXPECT_EQ(ZVMP4Metadata::availableMetadata().size(), 33);
    EXPECT_EQ(ZVMP4Metadata::writableMetadata().size(), 33);
    EXPECT_EQ(ZVMP4Metadata::availableGenres().size(), 10);

    const struct {
        int id;
        const char* name;
    } genres[] = {{0, ""}, {1, "Blues"}, {9, "Jazz"}, {126, "Dance Hall"}, {127, ""}, {255, "none"}};
    for (const auto& g : genres) {
        EXPECT_EQ(ZVMP4Metadata::genreFromIndex(g.id), g.name) << g.id;
        if (*g.name) {
            EXPECT_EQ(ZVMP4Metadata::genreIndexFromString(g.name), g.id);
        }
    }
    // A name not in the list gives 0, which is why the earlier test's "Drama" was stored as
    // \251gen text and not as gnre.
    EXPECT_EQ(ZVMP4Metadata::genreIndexFromString("Drama"), 0);

    ZVMP4Metadata m;
    // setMediaKindFromString reports whether the name was known. "TV Show" gives kind 10, and the
    // following "Podcast" call is expected to fail.
    EXPECT_TRUE(m.setMediaKindFromString("TV Show"));
    EXPECT_EQ(m.mediaKind(), 10);
    EXPECT_FALSE(m.setMediaKindFromString("Podcast"));
    EXPECT_TRUE(m.setContentRatingFromString("Clean"));
    EXPECT_EQ(m.contentRating(), 2);
    // A missing image path fails and must not mark the artwork as edited.
    EXPECT_FALSE(m.setArtworkFromFilePath("/no/such/image.png"));
    EXPECT_FALSE(m.isArtworkEdited());

    // stringFromArray joins each map's name field with ", ". "A,  B,C" splits into two entries,
    // not three.
    EXPECT_EQ(ZVMP4Metadata::stringFromArray({QVariantMap{{"name", "A"}}, QVariantMap{{"name", "B"}}}), "A, B");
    EXPECT_EQ(ZVMP4Metadata::dictArrayFromString("A,  B,C").size(), 2);
    // stringFromMetadata takes UTF-8 bytes as they are and decodes a leading FE FF as big-endian
    // UTF-16, so 00 41 00 42 gives "AB". A lone FF byte yields an empty string.
    EXPECT_EQ(ZVMP4Metadata::stringFromMetadata("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(ZVMP4Metadata::stringFromMetadata(QByteArray::fromHex("feff00410042")), "AB");
    EXPECT_EQ(ZVMP4Metadata::stringFromMetadata(QByteArray::fromHex("ff")), "");

    // setTag takes the value first and the key second; "yes" for HD Video sets hdVideo to 1.
    EXPECT_TRUE(m.setTag("yes", "HD Video"));
    EXPECT_EQ(m.hdVideo(), 1);
    // setTag returns true only when it changes the stored value, so an identical second call
    // returns false.
    EXPECT_TRUE(m.setTag("Title", "Name"));
    EXPECT_FALSE(m.setTag("Title", "Name"));
    // In memory, a rating set by name is held as its table index in string form: "NC-17" becomes
    // "6", matching ratingIndexFromString.
    EXPECT_TRUE(m.setTag("NC-17", "Rating"));
    EXPECT_EQ(m.tagsDict().value("Rating").toString(), "6");
}

namespace {

QJsonObject ffprobeTags(const QString& path)
{
    // ffprobe's format-level tags, used as the outside view of what the file holds.
    return probe(path)["format"].toObject()["tags"].toObject();
}

QJsonObject mediainfoGeneral(const QString& path)
{
    // Runs mediainfo with JSON output and returns its General track, which carries the file-wide
    // tags. Returns an empty object when no such track is found.
    const auto r = runTool("mediainfo", {"--Output=JSON", path});
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    for (const QJsonValue& t : QJsonDocument::fromJson(r.out)["media"]["track"].toArray())
        if (t["@type"].toString() == "General")
            return t.toObject();
    return {};
}

// The metadata boxes of a file, each as where it sits and its handler: "udta:mdir", "moov:mdta".
std::vector<QString> metaBoxes(const QString& path)
{
    std::vector<QString> out;
    auto file = mp4::Mp4File::open(path);
    if (!file.ok()) {
        ADD_FAILURE() << file.error().message.toStdString();
        return out;
    }
    // Only direct children of moov and of moov's udta are examined, so a 'meta' nested deeper is
    // not listed.
    auto add = [&](const char* where, const mp4::Atom& parent) {
        for (const mp4::Atom& a : parent.children) {
            if (a.type != mp4::fourcc("meta"))
                continue;
            const mp4::Atom* hdlr = a.child(mp4::fourcc("hdlr"));
            // The handler type is read from the four bytes at offset 8 of the hdlr payload; "none"
            // marks a meta box without an hdlr.
            out.push_back(QString::fromLatin1(where) + ':'
                          + (hdlr ? mp4::fourccToString(mp4::FourCC(mp4::readBE(hdlr->data, 8, 4))) : QString("none")));
        }
    };
    const mp4::Atom& moov = (*file)->moov();
    add("moov", moov);
    if (const mp4::Atom* udta = moov.child(mp4::fourcc("udta")))
        add("udta", *udta);
    return out;
}

// The movie box as it is now (saving leaves the old one behind as free space, which no reader looks at).
QByteArray movieBox(const QString& path)
{
    auto file = mp4::Mp4File::open(path);
    EXPECT_TRUE(file.ok());
    // On failure an empty array is returned, so every later contains() check on it is false.
    return file.ok() ? (*file)->moov().serialize() : QByteArray();
}

// Changes the movie box of a fixture whose movie box comes last (FFmpeg's default), as another writer
// would have left it.
void rewriteMovieBox(const QString& path, const std::function<void(mp4::Atom& moov, mp4::Atom& udta)>& change)
{
    auto reader = mp4::BoxReader::open(path);
    ASSERT_TRUE(reader.ok());
    const mp4::Box* moov = reader->find(u"moov");
    // The file is cut at the movie box's offset and the changed box is appended, which only works
    // when nothing follows the box; hence this check.
    ASSERT_TRUE(moov && moov->end() == reader->fileSize()) << "the movie box must come last";
    QByteArray bytes = fileBytes(path);
    // Parses the movie box out of the whole file's bytes into an editable tree, and passes it on
    // together with its udta child.
    mp4::Atom tree = mp4::Atom::fromBox(*moov, bytes, 0);
    change(tree, tree.obtain(mp4::fourcc("udta")));
    // The media data before the box keeps its position, so the new box may change size without
    // moving anything it refers to.
    bytes.truncate(qsizetype(moov->offset));
    bytes += tree.serialize();
    ASSERT_TRUE(writeFileBytes(path, bytes));
}

// Apple's cameras keep their keys in the movie box itself, in QuickTime's form of 'meta' (no version and
// flags), where FFmpeg writes them into the user data. They go before the user data box, so that
// removing them moves it.
void moveKeysToMovieBox(mp4::Atom& moov, mp4::Atom& udta)
{
    // Takes the first 'meta' under udta, which is where the mdta keys of a use_metadata_tags
    // fixture sit.
    auto meta = std::find_if(udta.children.begin(), udta.children.end(),
                             [](const mp4::Atom& a) { return a.type == mp4::fourcc("meta"); });
    ASSERT_NE(meta, udta.children.end());
    mp4::Atom keys = std::move(*meta);
    udta.children.erase(meta);
    // The moved box's own payload ahead of its children is emptied.
    keys.data.clear();
    moov.children.insert(moov.children.begin() + 1, std::move(keys)); // after the movie header
}

// Two item lists after the keys, as our earlier versions wrote them on two edits: the second is newer.
void addStrayItemLists(mp4::Atom&, mp4::Atom& udta)
{
    using mp4::fourcc;
    // Builds a meta box by hand. Its 24-byte hdlr payload has 'mdir' at offset 8, with one more
    // zero byte appended after it. The ilst holds each item as one data box: the fixed eight-byte
    // header followed by the text. The meta box itself gets four zero bytes of payload.
    auto list = [](std::vector<std::pair<mp4::FourCC, QByteArray>> items) {
        QByteArray hdlr(24, '\0');
        mp4::writeBE(hdlr, 8, 4, fourcc("mdir"));
        hdlr.append('\0');
        mp4::Atom ilst = mp4::Atom::containerOf(fourcc("ilst"));
        for (const auto& [code, text] : items)
            ilst.children.push_back(mp4::Atom::containerOf(
                code, {mp4::Atom(fourcc("data"), QByteArray::fromHex("0000000100000000") + text)}));
        return mp4::Atom::containerOf(fourcc("meta"), {mp4::Atom(fourcc("hdlr"), hdlr), ilst}, QByteArray(4, '\0'));
    };
    // The first list has a title and an album, the second only a title. This lets the test show
    // that the later title wins while the album still comes from the first list.
    udta.children.push_back(list({{fourcc("\251nam"), "Stray title 1"}, {fourcc("\251alb"), "Stray album"}}));
    udta.children.push_back(list({{fourcc("\251nam"), "Stray title 2"}}));
}

// Opens the file, lets the caller change its metadata, and writes it back in one step. When the
// file will not open it returns false without a failure of its own, leaving the caller's
// ASSERT_TRUE to report it.
bool editTags(const QString& path, const std::function<void(ZVMP4Metadata&)>& edit)
{
    auto file = ZVMP4File::initWithFile(path);
    if (!file)
        return false;
    edit(file->metadata());
    Error e;
    const bool ok = file->updateMP4File(&e);
    EXPECT_TRUE(ok) << e.message.toStdString();
    return ok;
}

QVariantMap readTags(const QString& path)
{
    // Reopens the file on each call, so the map reflects what was written, not what an earlier
    // handle holds.
    auto file = ZVMP4File::initWithFile(path);
    EXPECT_NE(file, nullptr);
    return file ? file->metadata().tagsDict() : QVariantMap();
}

} // namespace

// Builds FFmpeg fixtures holding their tags in QuickTime forms: mdta keys in udta, the same keys
// moved into moov, keys beside two stray item lists, or plain user-data text items. Three edits
// follow, and each must leave a single mdir item list that ours, ffprobe and mediainfo agree on.
// No old value may remain in the movie box; the third edit also removes Artist.
TEST(ZVMP4Metadata, QuickTimeTagsMoveIntoTheItemList)
{
    struct Tag {
        const char* name;   // ours
        const char* probed; // ffprobe's
        const char* value;
    };
    // In the first case com.example.shot has no tag of ours, so its mdta box stays beside the new
    // mdir list and ffprobe still reads "Take 7". In the other cases every old value is taken over
    // and only udta:mdir remains. In the user-data case one comment item feeds both Comments and
    // Description.
    const struct {
        const char* name;
        QStringList metadata; // of the fixture
        bool keys;            // 'mdta' keys rather than user-data text items
        void (*rewrite)(mp4::Atom& moov, mp4::Atom& udta); // what another writer did to the fixture
        const char* nameBefore;
        std::vector<Tag> others;
        std::vector<QString> boxes; // after each edit
        const char* shot;           // a key we do not take over, as ffprobe reads it after each edit
    } cases[] = {
        {"FFmpeg keys in the user data", // the key that stays must be renumbered: it is the third of four
         {"title=Old title", "artist=Someone", "com.example.shot=Take 7"},
         true, nullptr, "Old title", {}, {"udta:mdta", "udta:mdir"}, "Take 7"},
        {"Apple keys in the movie box",
         {"com.apple.quicktime.title=Old title", "com.apple.quicktime.artist=Someone",
          "com.apple.quicktime.description=About it"},
         true, moveKeysToMovieBox, "Old title", {{"Description", "description", "About it"}}, {"udta:mdir"}, ""},
        {"FFmpeg keys beside item lists of earlier writes",
         {"title=Old title", "artist=Someone"},
         true, addStrayItemLists, "Stray title 2", {{"Album", "album", "Stray album"}}, {"udta:mdir"}, ""},
        {"user-data text items",
         {"title=Old title", "artist=Someone", "copyright=Old rights", "comment=A note"},
         false, nullptr, "Old title",
         {{"Copyright", "copyright", "Old rights"}, {"Comments", "comment", "A note"}, {"Description", "description", "A note"}},
         {"udta:mdir"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("q.mov");
        QStringList args{"-c:v", "libx264"};
        for (const QString& m : c.metadata)
            args << "-metadata" << m;
        // use_metadata_tags is the FFmpeg movflags option that writes mdta keys in place of
        // user-data text items.
        if (c.keys)
            args << "-movflags" << "use_metadata_tags";
        ASSERT_TRUE(makeClip(path, 1, true, false, "160x120", "10", args));
        if (c.rewrite)
            rewriteMovieBox(path, c.rewrite);
        const QVariantMap before = readTags(path);
        EXPECT_EQ(before.value("Name").toString(), c.nameBefore);
        EXPECT_EQ(before.value("Artist").toString(), "Someone");
        for (const Tag& t : c.others)
            EXPECT_EQ(before.value(t.name).toString(), t.value) << t.name;
        bool probedAlike = false; // under whatever name ffprobe gives the key
        for (const QJsonValue& v : ffprobeTags(path))
            probedAlike |= v.toString() == c.nameBefore;
        EXPECT_TRUE(probedAlike);

        // Every edit must leave one item list, with nothing of the old values beside it.
        for (int edit = 1; edit <= 3; ++edit) {
            SCOPED_TRACE(edit);
            const QString title = QStringLiteral("New title %1").arg(edit);
            // Each edit sets a differently numbered title, so a value left over from an earlier
            // edit would show up as a mismatch.
            ASSERT_TRUE(editTags(path, [&](ZVMP4Metadata& m) {
                m.setTag(title, "Name");
                if (edit == 3)
                    m.removeTagForKey("Artist");
            }));
            // c.boxes is the same after every edit, so repeated writes must neither add meta boxes
            // nor bring back removed ones.
            EXPECT_EQ(metaBoxes(path), c.boxes);
            const QVariantMap ours = readTags(path);
            const QJsonObject probed = ffprobeTags(path);
            const QJsonObject mi = mediainfoGeneral(path);
            // Artist is expected to be empty in all three readers after the third edit, which
            // removed it.
            const QString artist = edit < 3 ? "Someone" : "";
            EXPECT_EQ(ours.value("Name").toString(), title);
            EXPECT_EQ(probed["title"].toString(), title);
            EXPECT_EQ(mi["Title"].toString(), title);
            EXPECT_EQ(ours.value("Artist").toString(), artist);
            EXPECT_EQ(probed["artist"].toString(), artist);
            EXPECT_EQ(mi["Performer"].toString(), artist);
            for (const Tag& t : c.others) {
                EXPECT_EQ(ours.value(t.name).toString(), t.value) << t.name;
                EXPECT_EQ(probed[t.probed].toString(), t.value) << t.probed;
            }
            EXPECT_EQ(probed["com.example.shot"].toString(), c.shot);
            // No com.apple.quicktime. key may survive, not even in the Apple case where every key
            // had that prefix.
            for (auto it = probed.begin(); it != probed.end(); ++it)
                EXPECT_FALSE(it.key().startsWith("com.apple.quicktime.")) << it.key().toStdString();
            // Searching the serialized moov rather than the file checks live boxes only. "Someone"
            // must be present after the first two edits and gone after the third.
            const QByteArray bytes = movieBox(path);
            EXPECT_FALSE(bytes.contains("Old title"));
            EXPECT_FALSE(bytes.contains("Stray title"));
            EXPECT_EQ(bytes.contains("Someone"), edit < 3);
        }
    }
}

// Replaces the fixture's single user-data title record with a record of the same total size, so no
// box size changes. It then checks how the text is read, and that writing a new title moves
// readable records into the item list while unreadable ones stay as they were.
TEST(ZVMP4Metadata, UserDataTextIsReadByItsLanguageCode)
{
    // FFmpeg stores the fixture's title as one record: length 12, language "und" (0x55c4), the text. Each
    // case puts another record of the same size in its place.
    const QByteArray fixtureRecord = QByteArray::fromHex("000c55c4") + "Placeholder!";
    // Both texts are twelve bytes, the length the record header gives, so each replacement keeps
    // the fixture record's sixteen bytes: four of header and twelve of text.
    const QByteArray macRoman = QByteArray("Cr\x8f" "me br\x9el\x8e" "e");
    const QByteArray utf8 = QByteArray("Cr\xc3\xa8me br\xc3\xbbl");
    // The two-language record also fills sixteen bytes, with two four-byte headers each followed
    // by four bytes of text. Like the over-long length, it is not read.
    const struct {
        const char* name;
        QByteArray record;
        const char* title; // as read, UTF-8; nullptr when the item is not understood and left alone
        // Which outside reader judges the text before the write: ffprobe takes every text with a Macintosh
        // language for Mac OS Roman, even valid UTF-8 (which newer writers put there); mediainfo takes it
        // all for UTF-8 and drops what is not.
        bool ffprobeAlike, mediainfoAlike;
    } cases[] = {
        {"Macintosh language, Mac OS Roman text", QByteArray::fromHex("000c0000") + macRoman, "Crème brûlée", true, false},
        {"Macintosh language, UTF-8 text", QByteArray::fromHex("000c0000") + utf8, "Crème brûl", false, true},
        {"ISO language, UTF-8 text", QByteArray::fromHex("000c55c4") + utf8, "Crème brûl", true, true},
        {"ISO language, text that is not UTF-8", QByteArray::fromHex("000c55c4") + macRoman, nullptr, false, false},
        {"record longer than its item", QByteArray::fromHex("00ff0000") + "Placeholder!", nullptr, false, false},
        {"texts in two languages", QByteArray::fromHex("000455c4") + "Eng!" + QByteArray::fromHex("00041a41") + "Fra!",
         nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("u.mov");
        ASSERT_TRUE(makeClip(path, 1, true, false, "160x120", "10", {"-c:v", "libx264", "-metadata", "title=Placeholder!"}));
        QByteArray bytes = fileBytes(path);
        // The fixture record must occur exactly once, so that replace() changes the title and
        // nothing else.
        ASSERT_EQ(bytes.count(fixtureRecord), 1);
        bytes.replace(fixtureRecord, c.record);
        ASSERT_TRUE(writeFileBytes(path, bytes));
        const QVariantMap before = readTags(path);
        // When ffprobeAlike or mediainfoAlike is false, that reader disagrees with ours before the
        // write and is not checked.
        if (c.title) {
            EXPECT_EQ(before.value("Name").toString(), QString::fromUtf8(c.title));
            if (c.ffprobeAlike) {
                EXPECT_EQ(ffprobeTags(path)["title"].toString(), QString::fromUtf8(c.title));
            }
            if (c.mediainfoAlike) {
                EXPECT_EQ(mediainfoGeneral(path)["Title"].toString(), QString::fromUtf8(c.title));
            }
        } else {
            EXPECT_FALSE(before.contains("Name"));
        }

        ASSERT_TRUE(editTags(path, [](ZVMP4Metadata& m) { m.setTag(QString("New"), "Name"); }));
        EXPECT_EQ(readTags(path).value("Name").toString(), "New");
        // ffprobe reads the new title in every case, including those where an unread record stays
        // in place.
        EXPECT_EQ(ffprobeTags(path)["title"].toString(), "New");
        if (c.title) { // mediainfo still finds text in a record it reads loosely, which we leave alone
            EXPECT_EQ(mediainfoGeneral(path)["Title"].toString(), "New");
        }
        // A record we read was moved into the item list; one we could not read is still there as it was.
        EXPECT_EQ(movieBox(path).contains(c.record), c.title == nullptr);
    }
}

// The iTunMOVI property list is merged, not replaced: the people keys and studio follow our tags,
// every other key is carried over, and the item is dropped when nothing remains. For example, the
// second case loses cast and studio but keeps copy-warning.
TEST(ZVMP4Metadata, MoviePropertyListKeepsTheKeysWeDoNotEdit)
{
    const QVariantList oldCast{QVariantMap{{"name", "Old Actor"}}};
    const QVariantMap assetInfo{{"flavor", "1:HD"}, {"file-size", qint64(123456)}};
    const QVariantList newCast{QVariantMap{{"name", "A"}}, QVariantMap{{"name", "B"}}};
    const struct {
        const char* name;
        QVariantMap stored; // in the file before the write
        QVariantMap tags;
        QVariantMap written; // empty: no property list at all
    } cases[] = {
        {"people and studio replaced, the rest kept",
         {{"cast", oldCast}, {"directors", oldCast}, {"studio", "Old Studio"}, {"copy-warning", "Do not copy"},
          {"asset-info", assetInfo}},
         {{"Cast", "A, B"}, {"Studio", "New Studio"}},
         {{"cast", newCast}, {"studio", "New Studio"}, {"copy-warning", "Do not copy"}, {"asset-info", assetInfo}}},
        {"people removed, the rest kept",
         {{"cast", oldCast}, {"studio", "Old Studio"}, {"copy-warning", "Do not copy"}},
         {},
         {{"copy-warning", "Do not copy"}}},
        {"nothing left", {{"cast", oldCast}, {"producers", oldCast}}, {}, {}},
        {"people added to a list of other keys",
         {{"asset-info", assetInfo}},
         {{"Producers", "A, B"}},
         {{"producers", newCast}, {"asset-info", assetInfo}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile f;
        {
            auto file = mp4::Mp4File::open(f.path, mp4::Mp4File::Mode::Modify);
            ASSERT_TRUE(file.ok());
            (*file)->setItems({{mp4::fourcc("----"), "com.apple.iTunes", "iTunMOVI", {{1, 0, plist::write(c.stored)}}}});
            ASSERT_TRUE((*file)->save());
        }
        f.write(c.tags);
        std::vector<QByteArray> lists;
        for (const auto& i : f.items())
            if (i.name == "iTunMOVI")
                for (const auto& v : i.values)
                    lists.push_back(v.bytes);
        // An empty expected map means the item must be gone entirely, not written as an empty
        // list.
        if (c.written.isEmpty()) {
            EXPECT_TRUE(lists.empty());
            continue;
        }
        ASSERT_EQ(lists.size(), 1u);
        auto read = plist::read(lists[0]);
        ASSERT_TRUE(read.ok());
        // Both sides go through plist::write, so the check compares content rather than the bytes
        // the writer produced.
        EXPECT_EQ(plist::write(*read), plist::write(c.written));
        const QString ap = atomicParsley(f.path);
        // AtomicParsley must show each carried-over key exactly when it is expected.
        EXPECT_EQ(ap.contains("<key>copy-warning</key>"), c.written.contains("copy-warning")) << ap.toStdString();
        EXPECT_EQ(ap.contains("<key>asset-info</key>"), c.written.contains("asset-info")) << ap.toStdString();
    }
}

// Choosing a rating by its display name stores the iTunes string of the matching row. For example,
// "Exempt" stores "uk-movie|E|0|" with index 26, its row in availableRatings. Headings, Unknown
// and unknown names store nothing and must remove the earlier rating.
TEST(ZVMP4Metadata, RatingChosenByNameIsStoredAsItsITunesString)
{
    const struct {
        const char* chosen;
        const char* stored; // iTunEXTC; nullptr: no rating at all
        int index;          // read back
    } cases[] = {
        {"PG-13", "mpaa|PG-13|300|", 4},
        {"Exempt", "uk-movie|E|0|", 26},
        {"MA 15+", "au-tv|MA15+|550|", 54}, // two rows have this name: the last is chosen
        {"PG", "au-tv|PG|400|", 52},        // four rows have this name
        {"-- United States", nullptr, 0}, // a heading
        {"Unknown", nullptr, 0},
        {"no such rating", nullptr, 0},
    };
    TagFile f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Rated first, so that a choice that rates nothing must also remove the old rating.
        ASSERT_TRUE(editTags(f.path, [](ZVMP4Metadata& m) { m.setTag(QString("mpaa|R|400|"), "Rating"); }));
        // setTag must return true even for choices that store nothing, because the rating set just
        // before is being changed.
        ASSERT_TRUE(editTags(f.path, [&](ZVMP4Metadata& m) { EXPECT_TRUE(m.setTag(QString(c.chosen), "Rating")); }));
        const QVariantMap tags = readTags(f.path);
        std::vector<QByteArray> stored;
        for (const auto& i : f.items())
            if (i.name == "iTunEXTC")
                stored.push_back(i.values.at(0).bytes);
        const QString ap = atomicParsley(f.path);
        if (c.stored) {
            EXPECT_EQ(stored, std::vector<QByteArray>{c.stored});
            // The rating read back equals the stored string, and the index is the chosen row. For
            // "MA 15+" that is 54, not 46, the first row with that name.
            EXPECT_EQ(tags.value("Rating").toString(), c.stored);
            EXPECT_EQ(tags.value("Rating Index").toInt(), c.index);
            EXPECT_TRUE(ap.contains(QString("[com.apple.iTunes;iTunEXTC] contains: ") + c.stored)) << ap.toStdString();
        } else {
            // A rating that stores nothing leaves no item, no Rating key and no trace in
            // AtomicParsley's output.
            EXPECT_TRUE(stored.empty());
            EXPECT_FALSE(tags.contains("Rating"));
            EXPECT_FALSE(ap.contains("iTunEXTC")) << ap.toStdString();
        }
    }
}
