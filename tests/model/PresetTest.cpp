// Presets: sort texts of the preset tree, the settings summary and duplicates.

#include "CatalogueFixture.h"

#include "model/Preset.h"
#include "platform/movie/ExportSettings.h"

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Fixture over the catalogue store: each helper inserts a real Preset row into the fixture's
// context, so derived values are computed from actual parent links.
class PresetTest : public CatalogueStoreTest {
protected:
    // Builds one row. With no parent the row is top-level, which changes how its sort text is
    // formed (see the rows without a folder below).
    Preset* preset(const QString& identifier, const QString& name, Preset* parent = nullptr)
    {
        auto* p = insert<Preset>();
        p->setIdentifier(identifier);
        p->setName(name);
        p->setParent(parent);
        return p;
    }
    // A folder row is a top-level preset whose identifier is "folder". The tests rely on that
    // identifier for the folder's disabled, bold menu look and for its sort text.
    Preset* folder(const QString& name) { return preset(QStringLiteral("folder"), name); }
};

TEST_F(PresetTest, SortTextByFolderDeviceAndResolution)
{
    struct Case {
        const char* folder; // null: no folder parent
        const char* identifier;
        const char* name;
        const char* expected;
    };
    // Worked expectations. A number in the identifier becomes the resolution, zero-padded to four
    // digits after the folder name: apple_qt_3 gives iPod_0003 and apple_1080p gives TV_1080.
    // Otherwise the name is split at commas and joined with underscores. A second piece is read as
    // a number and right-aligned in four spaces, so 640 gives " 640" and "wide" gives "   0".
    // Later pieces are trimmed.
    const Case cases[] = {
        {"iPod", "apple_qt_3", "iPod", "iPod_0003"},
        {"TV", "apple_1080p", "Apple TV", "TV_1080"},
        {"Mobile", "x1", "Phone, 640", "Mobile_Phone_ 640"},
        {"Mobile", "x2", "Tablet, 1280, H.264", "Mobile_Tablet_1280_H.264"},
        {"Web", "x3", "Flash", "Web_Flash"},
        {"Web", "x4", "Clip, wide", "Web_Clip_   0"},
    };
    for (const Case& c : cases) {
        Preset* p = preset(QLatin1String(c.identifier), QLatin1String(c.name), folder(QLatin1String(c.folder)));
        EXPECT_EQ(p->nameWithFolderNameAndResolution(), QLatin1String(c.expected)) << c.identifier;
    }
    // Rows without a folder: the name under a named parent, else the identifier.
    Preset* builtin = preset(QStringLiteral("builtin"), QStringLiteral("Built-in"));
    EXPECT_EQ(builtin->nameWithFolderNameAndResolution(), QStringLiteral("builtin"));
    EXPECT_EQ(preset(QStringLiteral("abc"), QStringLiteral("Mine"), builtin)->nameWithFolderNameAndResolution(),
              QStringLiteral("Mine"));
    // nameWithFolderName stops before the resolution part, so a name with no comma gives
    // folder_name.
    EXPECT_EQ(preset(QStringLiteral("x"), QStringLiteral("Phone"), folder(QStringLiteral("Mobile")))->nameWithFolderName(),
              QStringLiteral("Mobile_Phone"));
}

TEST_F(PresetTest, DerivedFlags)
{
    Preset* f = folder(QStringLiteral("Apple"));
    EXPECT_FALSE(f->menuItemEnabled());
    EXPECT_TRUE(f->menuItemBoldFont());
    Preset* custom = preset(QStringLiteral("custom"), QStringLiteral("Custom"));
    // The "custom" row is a group rather than a leaf, and the duplicate test below hangs copies
    // under it.
    EXPECT_FALSE(custom->isLeaf());
    Preset* ff = preset(QStringLiteral("webm_ffmpeg"), QStringLiteral("WebM"));
    EXPECT_TRUE(ff->isFFMPEGPreset());
    EXPECT_EQ(ff->identifierFirstWord(), QStringLiteral("webm"));
    EXPECT_FALSE(ff->canDuplicate());
    // Once an export component subtype is stored, the "_ffmpeg" identifier no longer makes the row
    // an FFmpeg preset.
    ff->setValueForKey(qint64(0x6d703420), QStringLiteral("exportComponentSubtype"));
    EXPECT_FALSE(ff->isFFMPEGPreset());
}

TEST_F(PresetTest, SummaryFromTheSettingsDictionary)
{
    Preset* p = preset(QStringLiteral("p"), QStringLiteral("P"));
    // With no settingsData stored there is nothing to summarise, so the optional is empty rather
    // than a text of defaults.
    EXPECT_FALSE(p->presetSummary().has_value());

    using namespace ExportSettings;
    struct Case {
        QVariantMap settings;
        const char* expected;
    };
    // Traced: 4000000 bit/s divided by 1000 gives 4000 kbps. 44100 Hz prints 44.1 and 48000 prints
    // 48.0. One and two channels read Mono and Stereo, and six read "6 ch". A missing sample size
    // prints 16. A missing codec prints the automatic text, and with no audio codec the summary
    // ends in a line feed.
    const Case cases[] = {
        // The rate the encoder is given (4 000 000 bit/s) and the codec it uses.
        {{{kVideoCodec, "libx264"}, {kWidth, 1280}, {kHeight, 720}, {kVideoBitRate, 4000000},
          {kAudioCodec, "aac"}, {kChannels, 2}, {kSampleRate, 44100}, {kAudioSampleSize, 16}},
         "Video: libx264, 1280x720, 4000 kbps\nAudio: aac, Stereo, 44.1, 16"},
        {{{kAudioCodec, "pcm_s16le"}, {kChannels, 1}, {kSampleRate, 48000}, {kAudioSampleSize, 24}},
         "Video: Automatic settings from export component\nAudio: pcm_s16le, Mono, 48.0, 24"},
        {{{kAudioCodec, "aac"}, {kChannels, 6}, {kSampleRate, 48000}},
         "Video: Automatic settings from export component\nAudio: aac, 6 ch, 48.0, 16"},
        {{{kContainer, "mov"}},
         "Video: Automatic settings from export component\nAudio: Automatic settings from export component\n"},
    };
    for (const Case& c : cases) {
        // Each case replaces the stored settings. The dictionary goes in serialized, as the row
        // keeps it.
        p->setValueForKey(toData(c.settings), QStringLiteral("settingsData"));
        ASSERT_TRUE(p->presetSummary().has_value());
        EXPECT_EQ(*p->presetSummary(), QLatin1String(c.expected));
    }
}

TEST_F(PresetTest, DuplicateIsACustomRowWithItsOwnUuid)
{
    Preset* custom = preset(QStringLiteral("custom"), QStringLiteral("Custom"));
    // The copy is hung under the row whose identifier is "custom", so that row must exist first.
    custom->setBuiltin(true);
    Preset* original = preset(QStringLiteral("apple_720p"), QStringLiteral("Apple 720p"), folder(QStringLiteral("Apple")));
    original->setBuiltin(true);
    original->setValueForKey(qint64(0x6d703420), QStringLiteral("exportComponentSubtype"));
    original->setValueForKey(qint64(0x74766c72), QStringLiteral("exportComponentManufacturer"));
    original->setValueForKey(QByteArray("settings"), QStringLiteral("settingsData"));
    original->setValueForKey(true, QStringLiteral("optimizeForWeb"));

    Preset* copy = original->duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->uuid(), original->uuid());
    // The copy's identifier is nil, not merely empty. The copy is also no longer built-in, no
    // longer under the Apple folder, and its name gets " copy" appended.
    EXPECT_TRUE(copy->isNilValue(QStringLiteral("identifier")));
    EXPECT_FALSE(copy->isBuiltin());
    EXPECT_EQ(copy->parent(), custom);
    EXPECT_EQ(copy->name(), QStringLiteral("Apple 720p copy"));
    EXPECT_EQ(copy->settingsData(), QByteArray("settings"));
    EXPECT_EQ(copy->exportComponentSubtype().toLongLong(), 0x6d703420);
    EXPECT_TRUE(copy->boolValue(QStringLiteral("optimizeForWeb")));
    EXPECT_EQ(original->identifier(), QStringLiteral("apple_720p"));
}

} // namespace

// Traced: built-in rows come first, then a localized comparison of the sort text. The folder row
// has no parent, so its text is "folder", which precedes "iPod_0320" and "iPod_1280". Zero padding
// puts 320 before 1280. "0 mine" is not built-in, so it comes last.
TEST_F(PresetTest, ListsSortBuiltInFirstThenByFolderAndResolution)
{
    // Names alone would give "A big" before "Z small"; the lists order by folder and resolution.
    Preset* ipod = folder(QStringLiteral("iPod"));
    ipod->setBuiltin(true);
    Preset* big = preset(QStringLiteral("apple_qt_1280"), QStringLiteral("A big"), ipod);
    big->setBuiltin(true);
    Preset* small = preset(QStringLiteral("apple_qt_320"), QStringLiteral("Z small"), ipod);
    small->setBuiltin(true);
    Preset* mine = preset(QString(), QStringLiteral("0 mine"));
    const auto fetched = context()->executeFetchRequest(
        store::FetchRequest(QStringLiteral("Preset"), {}, StoreStack::sortDescriptorsPreset()));
    ASSERT_TRUE(fetched.ok());
    const QList<store::ManagedObject*> order = *fetched;
    EXPECT_EQ(order, (QList<store::ManagedObject*>{ipod, small, big, mine})); // the folder row sorts as "folder"
    EXPECT_EQ(small->valueForKey(QStringLiteral("nameWithFolderNameAndResolution")).toString(),
              QStringLiteral("iPod_0320"));
}
