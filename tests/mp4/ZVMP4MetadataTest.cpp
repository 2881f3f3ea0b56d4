#include "mp4/ZVMP4File.h"
#include "mp4/ZVMP4Metadata.h"

#include "Mp4TestSupport.h"

#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Writes `tags` (plus flags) into a fresh copy of the fixture, then reads the file back.
struct TagFile {
    QTemporaryDir dir;
    QString path;
    TagFile() { path = dir.filePath("t.mp4"); makeClip(path, 0.5, true, false, "160x120", "5"); }

    ZVMP4Metadata write(const QVariantMap& tags, quint8 kind = 0, quint8 rating = 0)
    {
        auto file = ZVMP4File::initWithFile(path);
        EXPECT_NE(file, nullptr);
        file->metadata().tagsDict() = tags;
        file->metadata().setMediaKind(kind);
        file->metadata().setContentRating(rating);
        file->metadata().setIsEdited(true);
        Error e;
        EXPECT_TRUE(file->updateMP4File(&e)) << e.message.toStdString();
        auto back = ZVMP4File::initWithFile(path);
        return back ? back->metadata() : ZVMP4Metadata();
    }
    std::vector<mp4::MetaItem> items()
    {
        auto f = mp4::Mp4File::open(path);
        return f ? (*f)->items() : std::vector<mp4::MetaItem>{};
    }
    const mp4::MetaItem* item(const std::vector<mp4::MetaItem>& list, const char (&code)[5])
    {
        for (const auto& i : list)
            if (i.code == mp4::fourcc(code))
                return &i;
        return nullptr;
    }
};

} // namespace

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
        if (*c.annotation)
            tags["Rating Annotation"] = c.annotation;
        const ZVMP4Metadata m = f.write(tags);
        EXPECT_EQ(m.tagsDict().value("Rating").toString(), c.rating);
        EXPECT_EQ(m.tagsDict().value("Rating Index").toInt(), c.index);
        EXPECT_EQ(m.tagsDict().value("Rating Annotation").toString(), c.readAnnotation);
        const auto items = f.items();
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
    EXPECT_FALSE(m.tagsDict().contains("Rating"));
    EXPECT_EQ(m.tagsDict().value("Rating Index").toInt(), 64);
    // No rating: the item goes.
    f.write({});
    for (const auto& i : f.items())
        EXPECT_NE(i.name, "iTunEXTC");
}

TEST(ZVMP4Metadata, TagsAndFlagsAreStoredWithTheirDataTypes)
{
    TagFile f;
    const ZVMP4Metadata m = f.write({{"Genre", "Jazz"}, {"Track #", "3/12"}, {"Disk #", "1 2"}, {"Tempo", "120"},
                                     {"TV Season", "4"}, {"contentID", "123456"}, {"Studio", "Studio Only"},
                                     {"Album Artist", "AA"}},
                                    9, 4);
    const auto items = f.items();
    const auto* gnre = f.item(items, "gnre");
    ASSERT_NE(gnre, nullptr);
    EXPECT_EQ(gnre->values[0].bytes, QByteArray::fromHex("0009"));
    EXPECT_EQ(f.item(items, "\251gen"), nullptr);
    EXPECT_EQ(f.item(items, "trkn")->values[0].bytes, QByteArray::fromHex("00000003000c0000"));
    EXPECT_EQ(f.item(items, "disk")->values[0].bytes, QByteArray::fromHex("000000010002"));
    EXPECT_EQ(f.item(items, "tmpo")->values[0].type, 21u);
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

TEST(ZVMP4Metadata, ItemsWeDoNotKnowSurviveAWrite)
{
    TagFile f;
    {
        auto file = mp4::Mp4File::open(f.path, mp4::Mp4File::Mode::Modify);
        ASSERT_TRUE(file.ok());
        (*file)->setItems({{mp4::fourcc("----"), "org.example", "Custom", {{1, 0, "keep me"}}},
                           {mp4::fourcc("soaa"), {}, {}, {{1, 0, "Sort Artist"}}}});
        ASSERT_TRUE((*file)->save());
    }
    f.write({{"Name", "N"}});
    const auto items = f.items();
    ASSERT_EQ(items.size(), 4u); // the two foreign items, the name and the content rating
    EXPECT_EQ(items[0].name, "Custom");
    EXPECT_EQ(items[0].values[0].bytes, QByteArray("keep me"));
    EXPECT_EQ(items[1].code, mp4::fourcc("soaa"));
    const QString ap = atomicParsley(f.path);
    EXPECT_TRUE(ap.contains("[org.example;Custom] contains: keep me")) << ap.toStdString();
}

TEST(ZVMP4Metadata, TablesAndConversions)
{
    const QStringList ratings = ZVMP4Metadata::availableRatings();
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
    EXPECT_EQ(ZVMP4Metadata::genreIndexFromString("Drama"), 0);

    ZVMP4Metadata m;
    EXPECT_TRUE(m.setMediaKindFromString("TV Show"));
    EXPECT_EQ(m.mediaKind(), 10);
    EXPECT_FALSE(m.setMediaKindFromString("Podcast"));
    EXPECT_TRUE(m.setContentRatingFromString("Clean"));
    EXPECT_EQ(m.contentRating(), 2);
    EXPECT_FALSE(m.setArtworkFromFilePath("/no/such/image.png"));
    EXPECT_FALSE(m.isArtworkEdited());

    EXPECT_EQ(ZVMP4Metadata::stringFromArray({QVariantMap{{"name", "A"}}, QVariantMap{{"name", "B"}}}), "A, B");
    EXPECT_EQ(ZVMP4Metadata::dictArrayFromString("A,  B,C").size(), 2);
    EXPECT_EQ(ZVMP4Metadata::stringFromMetadata("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(ZVMP4Metadata::stringFromMetadata(QByteArray::fromHex("feff00410042")), "AB");
    EXPECT_EQ(ZVMP4Metadata::stringFromMetadata(QByteArray::fromHex("ff")), "");

    EXPECT_TRUE(m.setTag("yes", "HD Video"));
    EXPECT_EQ(m.hdVideo(), 1);
    EXPECT_TRUE(m.setTag("Title", "Name"));
    EXPECT_FALSE(m.setTag("Title", "Name"));
    EXPECT_TRUE(m.setTag("NC-17", "Rating"));
    EXPECT_EQ(m.tagsDict().value("Rating").toString(), "6");
}
