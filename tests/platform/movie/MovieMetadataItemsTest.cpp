// Metadata items read per storage format, with their keys, data types and value bytes, from the three
// ways files keep them: QuickTime user data, iTunes-style item lists and QuickTime metadata keys.

#include "platform/movie/Movie.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const MetadataItem* find(const std::vector<MetadataItem>& items, const char* storage, const QString& key)
{
    for (const auto& i : items)
        if (i.storageFormat == osTypeFromString(storage) && i.key == key)
            return &i;
    return nullptr;
}

} // namespace

TEST(MovieMetadataItems, EachStorageFormatKeepsKeysTypesAndValues)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const QStringList tags{"-metadata", "title=Holiday.mov", "-metadata", "artist=Ärtist", "-metadata", "album=Y"};
    ASSERT_TRUE(makeClip(d + "/udta.mov", 0.5, false, true, {}, {}, QStringList{"-f", "mov"} + tags));
    ASSERT_TRUE(makeClip(d + "/ilst.mp4", 0.5, false, true, {}, {},
                         QStringList{"-f", "mp4", "-metadata", "media_type=10", "-metadata", "show=Show"} + tags));
    ASSERT_TRUE(makeClip(d + "/mdta.mov", 0.5, false, true, {}, {},
                         {"-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.album=Album",
                          "-metadata", "com.apple.quicktime.year=2009"}));

    struct Case {
        const char* file;
        const char* storage;
        QString key;
        quint32 type;
        QByteArray value;
    };
    const Case cases[] = {
        {"udta.mov", "udta", QStringLiteral("©nam"), 1, "Holiday.mov"},
        {"udta.mov", "udta", QStringLiteral("©ART"), 1, "Ärtist"},
        {"ilst.mp4", "itms", QStringLiteral("©nam"), 1, "Holiday.mov"},
        {"ilst.mp4", "itms", QStringLiteral("tvsh"), 1, "Show"},
        {"ilst.mp4", "itms", QStringLiteral("stik"), 21, QByteArray(1, '\x0a')},
        {"mdta.mov", "mdta", QStringLiteral("com.apple.quicktime.album"), 1, "Album"},
        {"mdta.mov", "mdta", QStringLiteral("com.apple.quicktime.year"), 1, "2009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.key.toStdString());
        auto m = Movie::movieWithFile(d + "/" + c.file);
        ASSERT_TRUE(m);
        auto items = m->metadataItems();
        ASSERT_TRUE(items.ok()) << items.error().toString().toStdString();
        const MetadataItem* it = find(*items, c.storage, c.key);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->dataType, c.type);
        EXPECT_EQ(it->value, c.value);
    }
    // Only the storage format the file uses shows up.
    auto udta = Movie::movieWithFile(d + "/udta.mov")->metadataItems();
    for (const auto& i : *udta)
        EXPECT_EQ(i.storageFormat, osType("udta"));
    auto ilst = Movie::movieWithFile(d + "/ilst.mp4")->metadataItems();
    for (const auto& i : *ilst)
        EXPECT_EQ(i.storageFormat, osType("itms"));
}

TEST(MovieMetadataItems, MacintoshLanguageTextIsMacRoman)
{
    // Older QuickTime files tag user-data text with a Macintosh language code (0 is English) and keep
    // it in Mac OS Roman: make such an item by giving an FFmpeg-made title that language and the Mac
    // OS Roman byte of "é".
    QTemporaryDir dir;
    const QString path = dir.path() + "/old.mov";
    ASSERT_TRUE(makeClip(path, 0.5, false, true, {}, {}, {"-metadata", "title=CafX"}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(QByteArray("\xA9nam\x00\x04", 6));
    ASSERT_GT(at, 0);
    bytes[at + 6] = 0; // language 0
    bytes[at + 7] = 0;
    bytes[at + 11] = char(0x8E);
    f.seek(0);
    f.write(bytes);
    f.close();
    auto items = Movie::movieWithFile(path)->metadataItems();
    ASSERT_TRUE(items.ok());
    const MetadataItem* title = find(*items, "udta", QStringLiteral("©nam"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->dataType, 1u);
    EXPECT_EQ(title->value, QByteArray("Caf\xC3\xA9"));
}

TEST(MovieMetadataItems, FilesOutsideTheIsoFamilyHaveNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(makeClip(dir.path() + "/a.mkv", 0.5, false, true, {}, {}, {"-metadata", "title=T"}));
    auto m = Movie::movieWithFile(dir.path() + "/a.mkv");
    ASSERT_TRUE(m);
    auto items = m->metadataItems();
    ASSERT_TRUE(items.ok());
    EXPECT_TRUE(items->empty());
}
