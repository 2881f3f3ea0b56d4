// The resource files the catalogue and the launch read: the default settings, the language list, the
// podcast lists and the podcast feed template.

#include "TestSupport.h"

#include "platform/plist/Plist.h"
#include "toolkit/LanguageTable.h"

#include <QFile>
#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Reads a property list from the resources folder; a failed read records a non-fatal failure with
// its error and returns an invalid QVariant, so toMap or toList gives an empty value and the
// checks after it fail one by one.
QVariant readPlist(const char* name)
{
    Result<QVariant> r = plist::readFile(resourcesDir() + "/" + name);
    EXPECT_TRUE(r.ok()) << name << ": " << qPrintable(r.error().toString());
    return r.ok() ? r.value() : QVariant();
}

TEST(CatalogueResourcesTest, DefaultsHoldEverySettingWithItsType)
{
    const QVariantMap d = readPlist("Defaults.plist").toMap();
    struct Key {
        const char* key;
        QMetaType::Type type;
    };
    // Each default is listed with the type its value must load as: whole numbers come back as
    // LongLong and reals as Double, so a value written with the wrong plist type fails here even
    // when it would convert.
    const Key keys[] = {
        {"firstTimeLaunch_Tavlora2", QMetaType::LongLong}, {"didCleanTemporaryFiles", QMetaType::Bool},
        {"createImageFile", QMetaType::Bool},              {"playSoundWhenDone", QMetaType::Bool},
        {"addMetadataByDefault", QMetaType::Bool},         {"nameOutfileFromMetadata", QMetaType::Bool},
        {"lastPath", QMetaType::QString},                  {"defaultPresetIdentifier", QMetaType::QString},
        {"defaultPresetName", QMetaType::QString},         {"defaultDestinationIdentifier", QMetaType::QString},
        {"defaultDestinationName", QMetaType::QString},    {"defaultEncoding", QMetaType::LongLong},
        {"defaultLanguage", QMetaType::QString},           {"currentMetadataLanguageCode", QMetaType::QString},
        {"currentContentRatingCountryCode", QMetaType::QString}, {"subtitleFont", QMetaType::QString},
        {"subtitleFontColor", QMetaType::QString},         {"subtitleFontBold", QMetaType::Bool},
        {"subtitleFontItalic", QMetaType::Bool},           {"subtitlePlate", QMetaType::Bool},
        {"subtitlePlateColor", QMetaType::QString},        {"subtitleAlignmentIndex", QMetaType::LongLong},
        {"subtitleHeightIndex", QMetaType::LongLong},      {"extraVerticalOffset", QMetaType::Double},
        {"distanceBetweenLines", QMetaType::LongLong},     {"dontAskForRating", QMetaType::Bool},
        {"dontTellMeAboutPerian", QMetaType::Bool},        {"youTubeClientID", QMetaType::QString},
        {"youTubeClientSecret", QMetaType::QString},       {"youTubeAuthorizationURL", QMetaType::QString},
        {"youTubeTokenURL", QMetaType::QString},           {"youTubeAPIURL", QMetaType::QString},
        {"mediaLibraryFolder", QMetaType::QString},        {"trustedCertificatesFile", QMetaType::QString},
        {"sshKnownHostsFile", QMetaType::QString},         {"sshPrivateKeyFile", QMetaType::QString},
    };
    for (const Key& k : keys) {
        // ASSERT stops at the first missing key, since a type check on it could only report an
        // invalid variant.
        ASSERT_TRUE(d.contains(k.key)) << k.key;
        EXPECT_EQ(d.value(k.key).metaType().id(), int(k.type)) << k.key;
    }
    EXPECT_EQ(d.value("firstTimeLaunch_Tavlora2").toInt(), 1);
    EXPECT_EQ(d.value("defaultPresetIdentifier").toString(), QStringLiteral("apple_720p"));
    EXPECT_EQ(d.value("defaultDestinationIdentifier").toString(), QStringLiteral("moviesfolder"));
    // The default preset identifier must name a preset file that ships in the Presets folder.
    EXPECT_TRUE(QFile::exists(resourcesDir() + "/Presets/apple_720p.xml"));
}

TEST(CatalogueResourcesTest, LanguageListAgreesWithTheLanguageTable)
{
    const QVariantMap list = readPlist("languages.plist").toMap();
    // More than 50 rows guards against a cut-short or mostly empty list.
    ASSERT_GT(list.size(), 50);
    QSet<qint64> codes;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        const QVariantMap v = it.value().toMap();
        // QT_CODE is read as a 64-bit number and narrowed to int for the table lookup.
        const qint64 qt = v.value("QT_CODE").toLongLong();
        EXPECT_FALSE(codes.contains(qt)) << qPrintable(it.key()); // rows are matched by this code
        codes << qt;
        // For every row, the language table's entry for that code must carry the same two- and
        // three-letter ISO codes as the plist.
        const Iso639Language& row = languageForQuickTimeCode(int(qt));
        EXPECT_EQ(QString::fromUtf8(row.iso6391), v.value("ISO639_1").toString()) << qPrintable(it.key());
        EXPECT_EQ(QString::fromUtf8(row.iso6392), v.value("ISO639_2").toString()) << qPrintable(it.key());
        EXPECT_EQ(v.value("ISO639_1").toString().size(), 2);
    }
    EXPECT_TRUE(codes.contains(0)); // English
}

TEST(CatalogueResourcesTest, PodcastListsHaveTheirShape)
{
    // The categories file is a list of maps; each category and each of its subcategories needs
    // non-empty text.
    const QVariantList categories = readPlist("PodcastCategories.plist").toList();
    ASSERT_GT(categories.size(), 10);
    for (const QVariant& c : categories) {
        const QVariantMap m = c.toMap();
        EXPECT_FALSE(m.value("text").toString().isEmpty());
        for (const QVariant& s : m.value("subcategories").toList())
            EXPECT_FALSE(s.toMap().value("text").toString().isEmpty());
    }
    // Language codes sit under the All key and map each code to its English name.
    const QVariantMap all = readPlist("PodcastLanguageCodes.plist").toMap().value("All").toMap();
    EXPECT_EQ(all.value("en").toString(), QStringLiteral("English"));
    EXPECT_GT(all.size(), 30);
}

TEST(CatalogueResourcesTest, FeedTemplateHoldsEveryChannelElementTheDestinationWrites)
{
    pugi::xml_document doc;
    // pugixml gets the path in the local file-system encoding through QFile::encodeName.
    ASSERT_TRUE(doc.load_file(QFile::encodeName(resourcesDir() + "/podcast.xml").constData()));
    // Each channel element the destination fills must already exist in the template;
    // first_element_by_path returns an empty node, which tests false, when one is missing.
    for (const char* path : {"rss/channel/title", "rss/channel/link", "rss/channel/description",
                             "rss/channel/generator", "rss/channel/language", "rss/channel/copyright",
                             "rss/channel/itunes:author", "rss/channel/itunes:image", "rss/channel/itunes:category"})
        EXPECT_TRUE(doc.first_element_by_path(path)) << path;
    // The root element must declare the itunes namespace that the itunes-prefixed elements use.
    EXPECT_STREQ(doc.document_element().attribute("xmlns:itunes").value(),
                 "http://www.itunes.com/dtds/podcast-1.0.dtd");
}

} // namespace
