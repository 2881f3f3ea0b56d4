// Metadata of movies as nested dictionaries, as the flat dictionary a new media item is filled from, as
// XML and as a one-line description.

#include "toolkit/movie/MovieMetadata.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The tests below show that kNam feeds the flat "name" and the description's title, kArt the
// artist, kAlb the description's album, and kDay only the description's year.
const QString kNam = QStringLiteral("\u00A9nam");
const QString kAlb = QStringLiteral("\u00A9alb");
const QString kArt = QStringLiteral("\u00A9ART");
const QString kDay = QStringLiteral("\u00A9day");

// Collects the name of every start element in document order, including the root "movie". When
// texts is given, it also maps each other element to its text, and a later element with the same
// name overwrites an earlier one. readElementText leaves the reader at that element's end, so the
// loop goes on with the next sibling.
QStringList elementNames(const QString& xml, QMap<QString, QString>* texts = nullptr)
{
    QStringList names;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            const QString n = r.name().toString();
            names << n;
            if (texts && n != "movie")
                texts->insert(n, r.readElementText());
        }
    }
    // A parse error fails the current test, but the names read up to that point are still
    // returned.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return names;
}

} // namespace

// Each case is one raw item, checked against what objectForMetadataItem builds. Type 0 keeps the
// bytes, 1 reads UTF-8 and 2 reads big-endian UTF-16 ("\0H\0i" gives "Hi"). Type 3 reads the
// single byte E9 as é. Types 21 and 22 read the same bytes FF FE as -2 and 65534, and a lone 0A
// reads as 10. Type 23 with four zero bytes and the unknown type 99 give an invalid QVariant.
TEST(MovieMetadata, ValuesByDataType)
{
    const QByteArray png = pngBytes({4, 4}, Qt::green);
    struct Case {
        quint32 type;
        QByteArray bytes;
        QVariant want;
    };
    const Case cases[] = {
        {0, QByteArray("\x01\x02", 2), QByteArray("\x01\x02", 2)},
        {1, "Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral("Grüße")},
        {2, QByteArray("\x00H\x00i", 4), QStringLiteral("Hi")},
        {3, "caf\xE9", QStringLiteral("café")},
        {21, QByteArray("\xFF\xFE", 2), QVariant(qlonglong(-2))},
        {22, QByteArray("\xFF\xFE", 2), QVariant(qulonglong(65534))},
        {21, QByteArray("\x0A", 1), QVariant(qlonglong(10))},
        {23, QByteArray("\x00\x00\x00\x00", 4), QVariant()},
        {99, QByteArray("x"), QVariant()},
    };
    for (const Case& c : cases) {
        const QVariant v = objectForMetadataItem({osType("itms"), "k", c.type, c.bytes});
        EXPECT_EQ(v, c.want) << "type " << c.type;
    }
    // ASSERT_EQ stops the test before value<QImage>() could be called on a variant that holds
    // something else.
    const QVariant image = objectForMetadataItem({osType("itms"), "covr", 14, png});
    ASSERT_EQ(image.typeId(), QMetaType::QImage);
    EXPECT_EQ(image.value<QImage>().size(), QSize(4, 4));
}

TEST(MovieMetadata, FlatDictionaryFromEachStorageFormat)
{
    using V = QVariantMap;
    struct Case {
        const char* what;
        QVariantMap raw;
        QVariantMap want;
    };
    const Case cases[] = {
        {"no metadata: the display name only", {}, V{{"name", "clip.mov"}}},
        {"the title loses its file extension", V{{"udta", V{{kNam, "Holiday.mov"}}}}, V{{"name", "Holiday"}}},
        {"a dot inside a title stays", V{{"udta", V{{kNam, "Mr. Smith Goes to Washington"}}}},
         V{{"name", "Mr. Smith Goes to Washington"}}},
        {"a storage format without the key keeps the earlier value",
         V{{"mdta", V{{"com.apple.quicktime.album", "A"}}}, {"udta", V{{kArt, "X"}}}},
         V{{"name", "clip.mov"}, {"album", "A"}, {"artist", "X"}}},
        {"later storage formats win", V{{"mdta", V{{"com.apple.quicktime.artist", "M"}}}, {"itms", V{{kArt, "I"}}}},
         V{{"name", "clip.mov"}, {"artist", "I"}}},
        {"TV show", V{{"itms", V{{"stik", qlonglong(10)}, {"tvsh", "Show"}, {"tvsn", qlonglong(2)}}}},
         V{{"name", "clip.mov"}, {"video kind", qlonglong(10)}, {"video kind index", 1}, {"show", "Show"},
           {"season", qlonglong(2)}}},
        {"music video", V{{"itms", V{{"stik", qlonglong(6)}}}},
         V{{"name", "clip.mov"}, {"video kind", qlonglong(6)}, {"video kind index", 2}}},
        {"movie", V{{"itms", V{{"stik", qlonglong(9)}}}},
         V{{"name", "clip.mov"}, {"video kind", qlonglong(9)}, {"video kind index", 0}}},
        {"year from mdta, not from udta", V{{"mdta", V{{"com.apple.quicktime.year", "2001"}}}, {"udta", V{{kDay, "1999"}}}},
         V{{"name", "clip.mov"}, {"year", "2001"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(metadataDictionaryFrom(c.raw, "clip.mov", {}), c.want) << c.what;
    EXPECT_EQ(metadataDictionaryFrom({}, "clip.mov", "(c) Us").value("copyright"), "(c) Us");
}

// Only a trailing extension is cut: "a.b.mkv" loses just ".mkv" and "Clip 2.MP4" loses its
// upper-case one. "Vol. 2", "Dr.No", "Ocean's 11.5" and a bare ".mov" stay whole, so a dot by
// itself does not mark an extension.
TEST(MovieMetadata, TitlesAndFileExtensions)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Holiday.mov", "Holiday"}, {"Clip 2.MP4", "Clip 2"}, {"Vol. 2", "Vol. 2"}, {"Dr.No", "Dr.No"},
        {"a.b.mkv", "a.b"},          {".mov", ".mov"},          {"Ocean's 11.5", "Ocean's 11.5"},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(titleWithoutFileExtension(in), want) << in;
}

// The description has the form "artist - album (year): title" and leaves out the year part when
// there is no year. It is null when the album is missing, or when the same keys sit under itms
// instead of udta. Artist, album and display name can come from mdta while the year is taken from
// udta's kDay.
TEST(MovieMetadata, OneLineDescription)
{
    using V = QVariantMap;
    const V udta{{kArt, "X"}, {kAlb, "Y"}, {kNam, "Z"}};
    V withYear = udta;
    withYear.insert(kDay, "2009");
    EXPECT_EQ(metadataDescriptionFrom(V{{"udta", withYear}}), "X - Y (2009): Z");
    EXPECT_EQ(metadataDescriptionFrom(V{{"udta", udta}}), "X - Y: Z");
    EXPECT_TRUE(metadataDescriptionFrom(V{{"udta", V{{kArt, "X"}, {kNam, "Z"}}}}).isNull());
    EXPECT_TRUE(metadataDescriptionFrom(V{{"itms", udta}}).isNull());
    const V mdta{{"com.apple.quicktime.artist", "A"}, {"com.apple.quicktime.album", "B"},
                 {"com.apple.quicktime.displayname", "C"}};
    EXPECT_EQ(metadataDescriptionFrom(V{{"mdta", mdta}, {"udta", V{{kDay, "1984"}}}}), "A - B (1984): C");
}

// Three clips: one with classic user-data tags, one with mdta keys written through
// use_metadata_tags, and one with all metadata dropped and bitexact set, so that the encoder adds
// no tag of its own.
TEST(MovieMetadata, ReadFromFiles)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(makeClip(d + "/udta.mov", 0.5, true, true, "64x48", "10",
                         {"-metadata", "title=Holiday.mov", "-metadata", "artist=X", "-metadata", "album=Y",
                          "-metadata", "date=2009", "-metadata", "copyright=C"}));
    ASSERT_TRUE(makeClip(d + "/mdta.mov", 0.5, false, true, {}, {},
                         {"-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.year=2001",
                          "-metadata", "com.apple.quicktime.album=AA"}));
    ASSERT_TRUE(makeClip(d + "/plain.mov", 0.5, false, true, {}, {}, {"-map_metadata", "-1", "-fflags", "+bitexact"}));

    auto udta = Movie::movieWithFile(d + "/udta.mov");
    ASSERT_TRUE(udta);
    const QVariantMap raw = metadata(*udta);
    EXPECT_EQ(raw.keys(), QStringList{"udta"});
    EXPECT_EQ(raw["udta"].toMap().value(kNam), "Holiday.mov");
    const QVariantMap flat = metadataDictionary(*udta);
    EXPECT_EQ(flat.value("name"), "Holiday");
    EXPECT_EQ(flat.value("artist"), "X");
    EXPECT_EQ(flat.value("copyright"), "C");
    EXPECT_FALSE(flat.contains("year")); // udta's date is not a source of the year
    // The description keeps the raw title "Holiday.mov", while the flat name loses the extension.
    EXPECT_EQ(metadataDescription(*udta), "X - Y (2009): Holiday.mov");

    QMap<QString, QString> texts;
    const QStringList names = elementNames(metadataXML(*udta), &texts);
    const QStringList head{"movie", "durationInSeconds", "duration", "timeScale", "fileSize", "dataRate", "width",
                           "height", "created", "modified", "format", "fps", "name", "copyright"};
    EXPECT_EQ(names.mid(0, head.size()), head);
    EXPECT_EQ(names.mid(head.size()),
              (QStringList{"album", "artist", "author", "comment", "composer", "desc", "director", "genre",
                           "information", "keywords", "performers", "producer"}));
    EXPECT_EQ(texts["width"], "64");
    EXPECT_EQ(texts["timeScale"], "1000");
    EXPECT_EQ(texts["name"], "udta.mov");
    EXPECT_EQ(texts["album"], "Y");
    EXPECT_EQ(texts["genre"], "");
    EXPECT_EQ(texts["fps"], "10");

    auto mdta = Movie::movieWithFile(d + "/mdta.mov");
    ASSERT_TRUE(mdta);
    // Read from mdta, the year reaches the flat dictionary, but the XML has no year element. Album
    // appears once, and genre is absent because mdta has no element for it.
    EXPECT_EQ(metadataDictionary(*mdta).value("year"), "2001");
    EXPECT_EQ(metadataDictionary(*mdta).value("album"), "AA");
    const QStringList mdtaNames = elementNames(metadataXML(*mdta));
    EXPECT_FALSE(mdtaNames.contains("year"));
    EXPECT_EQ(mdtaNames.count("album"), 1);
    EXPECT_FALSE(mdtaNames.contains("genre")); // no mdta element for it

    auto plain = Movie::movieWithFile(d + "/plain.mov");
    ASSERT_TRUE(plain);
    const QVariantMap none = metadataDictionary(*plain);
    // With metadata stripped, the flat dictionary holds just the fallback name and the description
    // is null.
    EXPECT_EQ(none.keys(), QStringList{"name"});
    EXPECT_TRUE(metadataDescription(*plain).isNull());
}
