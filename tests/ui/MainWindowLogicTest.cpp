// The main window's rules that need no screen: panes and help, the split, the destination observer's
// credentials decision, menu validation, the status line and the drop filter.

#include "../app/SeededCatalogue.h"
#include "../model/CatalogueFixture.h"
#include "TestSupport.h"

#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/ExportComponent.h"
#include "model/Preset.h"
#include "ui/main/MainWindowLogic.h"

#include <QSet>
#include <QTemporaryDir>

using namespace tavlora;
using namespace tavlora::ui;
using namespace tavlora::test;

// Each pane needs an identifier no other pane has, an index that the identifier maps back to, and
// a help anchor reachable through that identifier. Pane 5 is pinned to the podcast page.
TEST(MainWindowPanes, IdentifiersAreUniqueAndHelpFollowsTheSelectedPane)
{
    // The set drops duplicates, so comparing its size with kPaneCount at the end catches two panes
    // sharing an identifier.
    QSet<QString> identifiers;
    for (const Pane& p : panes()) {
        identifiers.insert(QLatin1String(p.identifier));
        EXPECT_EQ(paneIndexForIdentifier(QLatin1String(p.identifier)), p.index);
        EXPECT_EQ(smartHelpAnchor(QLatin1String(p.identifier)), QLatin1String(p.helpAnchor));
    }
    EXPECT_EQ(identifiers.size(), kPaneCount);
    EXPECT_EQ(QLatin1String(panes()[5].helpAnchor), QLatin1String("about_podcasts"));
    // No pane selected (or an unknown item): the help index.
    EXPECT_TRUE(smartHelpAnchor(QString()).isEmpty());
    EXPECT_TRUE(smartHelpAnchor(QStringLiteral("not-a-pane")).isEmpty());
}

TEST(MainWindowSplit, DividerLimitsCollapseAndResizeRules)
{
    // In these cases the minimum divider coordinate is the proposed one plus 219 (0 gives 219, 30
    // gives 249). The maximum is 140 below the proposed 700.
    EXPECT_EQ(split::constrainMinCoordinate(0), 219);
    EXPECT_EQ(split::constrainMinCoordinate(30), 249);
    EXPECT_EQ(split::constrainMaxCoordinate(700), 560);
    // Only subview 0, the top part, is collapsible, and it is also the one that should collapse.
    EXPECT_TRUE(split::canCollapseSubview(0, false));
    EXPECT_FALSE(split::canCollapseSubview(0, true)); // not while the preview shows
    EXPECT_FALSE(split::canCollapseSubview(1, false));
    EXPECT_TRUE(split::shouldCollapseSubview(0));
    EXPECT_FALSE(split::shouldCollapseSubview(1));

    // Which part takes a change of the window's height: the queue while the movies are at their minimum.
    const struct {
        int subview;
        double topHeight;
        bool adjusts;
    } cases[] = {{1, 219, true}, {0, 219, false}, {1, 220, false}, {0, 220, true}, {1, 100, true}, {0, 100, false}};
    for (const auto& c : cases)
        EXPECT_EQ(split::shouldAdjustSizeOfSubview(c.subview, c.topHeight), c.adjusts) << c.subview << " " << c.topHeight;
    // resizedHeights(top, bottom, delta) returns the new pair. Growth of 100 on a top already at
    // 219 goes wholly to the bottom (200 to 300). A shrink of 50 on a top of 300 comes from the
    // top alone.
    EXPECT_EQ(split::resizedHeights(219, 200, 100), std::make_pair(219.0, 300.0));
    EXPECT_EQ(split::resizedHeights(300, 200, -50), std::make_pair(250.0, 200.0));
    // The bottom's 100 minus 150 would be -50, but the result is 0, so here the bottom does not go
    // below zero.
    EXPECT_EQ(split::resizedHeights(219, 100, -150), std::make_pair(219.0, 0.0));
    // Of the 150 taken, 81 brings the top from 300 down to 219. The other 69 comes from the
    // bottom: 200 - 69 = 131.
    EXPECT_EQ(split::resizedHeights(300, 200, -150), std::make_pair(219.0, 131.0)) << "the top stops at its minimum";
    EXPECT_TRUE(split::shouldAdjustSizeOfSubview(1, std::nullopt)); // no top part
    EXPECT_FALSE(split::shouldAdjustSizeOfSubview(0, std::nullopt));
    // An index other than 0 or 1 reports true here.
    EXPECT_TRUE(split::shouldAdjustSizeOfSubview(7, 100));
}

TEST(MainWindowTexts, StatusLineAndPopUpLists)
{
    EXPECT_EQ(mainWindowStatusText(0), QStringLiteral("No Movies"));
    EXPECT_EQ(mainWindowStatusText(1), QStringLiteral("1 Movie"));
    EXPECT_EQ(mainWindowStatusText(12), QStringLiteral("12 Movies"));
    EXPECT_EQ(genresArray().size(), 15);
    EXPECT_EQ(genresArray().first(), QStringLiteral("Action & Adventure"));
    EXPECT_EQ(contentRatingsArray(), (QStringList{QStringLiteral("None"), QStringLiteral("Clean"), QStringLiteral("Explicit")}));
}

class MainWindowCatalogue : public CatalogueStoreTest {
protected:
    void SetUp() override
    {
        CatalogueStoreTest::SetUp();
        // The seeded catalogue supplies the built-in destinations and presets fetched by
        // identifier below. SetUp fails the test if seeding fails.
        CatalogueSeeder seeder(stack());
        ASSERT_TRUE(test::seedCatalogue(seeder));
    }
    Destination* destination(const char* identifier)
    {
        // dynamic_cast gives null if the fetched object is not a Destination, so callers assert
        // non-null before use.
        return dynamic_cast<Destination*>(stack().fetchDestinationWithIdentifier(QLatin1String(identifier)));
    }
    Destination* server(const QString& user, const QString& password)
    {
        // Each call inserts a fresh FTP destination, so every credentials case below is judged on
        // its own object.
        auto* d = insert<Destination>();
        d->setName(QStringLiteral("My server"));
        d->setConnectionType(stack().fetchConnectionTypeWithName(QStringLiteral("FTP")));
        d->setUsername(user);
        d->setPassword(password);
        return d;
    }
};

TEST_F(MainWindowCatalogue, TheSelectedDestinationAsksForCredentialsOnlyWhenItNeedsThem)
{
    Destination* youtube = destination("youtube");
    ASSERT_NE(youtube, nullptr);
    // Per the comment further down, the two booleans are signed-in and categories-stored. With
    // both false, YouTube asks for its sheet, sets the metadata flag and asks for category setup.
    DestinationDecision d = decideForDestination(youtube, false, false);
    EXPECT_EQ(d.sheet, CredentialsRequest::YouTube);
    EXPECT_EQ(d.youTubeMetadata, true);
    EXPECT_TRUE(d.setupYouTubeCategories);
    d = decideForDestination(youtube, true, true); // signed in, categories stored
    EXPECT_EQ(d.sheet, CredentialsRequest::None);
    EXPECT_FALSE(d.setupYouTubeCategories);

    const struct {
        const char* user;
        const char* password;
        CredentialsRequest expected;
    } servers[] = {
        {"ann", "secret", CredentialsRequest::None},
        {"ann", "", CredentialsRequest::Server},
        {"", "secret", CredentialsRequest::Server},
        {"", "", CredentialsRequest::Server},
    };
    // A server asks for the server sheet when either its username or its password is empty, even
    // with the first flag true. Unlike the built-ins, it sets youTubeMetadata to false rather than
    // leaving it unset.
    for (const auto& c : servers) {
        d = decideForDestination(server(QLatin1String(c.user), QLatin1String(c.password)), true, false);
        EXPECT_EQ(d.sheet, c.expected) << c.user << "/" << c.password;
        EXPECT_EQ(d.youTubeMetadata, false);
    }

    // Built-in and folder destinations ask nothing and leave the YouTube flag alone.
    for (const char* builtin : {"moviesfolder", "itunes"}) {
        Destination* b = destination(builtin);
        ASSERT_NE(b, nullptr) << builtin;
        d = decideForDestination(b, false, false);
        EXPECT_EQ(d.sheet, CredentialsRequest::None) << builtin;
        EXPECT_FALSE(d.youTubeMetadata.has_value()) << builtin;
    }
    auto* folder = insert<Destination>();
    folder->setName(QStringLiteral("Folder"));
    folder->setConnectionType(stack().fetchConnectionTypeWithName(QStringLiteral("File")));
    d = decideForDestination(folder, false, false);
    EXPECT_EQ(d.sheet, CredentialsRequest::None);
    EXPECT_FALSE(d.youTubeMetadata.has_value());
    // A null destination asks for nothing.
    EXPECT_EQ(decideForDestination(nullptr, false, false).sheet, CredentialsRequest::None);
}

TEST_F(MainWindowCatalogue, DuplicatePresetFollowsTheSeededComponents)
{
    auto* flattened = dynamic_cast<Preset*>(stack().fetchPresetWithIdentifier(QStringLiteral("flattened")));
    ASSERT_NE(flattened, nullptr);
    // The seeded flattened preset cannot be duplicated, while apple_720p can.
    EXPECT_FALSE(canDuplicatePreset(flattened));
    auto* apple = dynamic_cast<Preset*>(stack().fetchPresetWithIdentifier(QStringLiteral("apple_720p")));
    ASSERT_NE(apple, nullptr);
    EXPECT_TRUE(canDuplicatePreset(apple)); // its component has a settings editor
    auto* loose = insert<Preset>();         // no component stored: stays enabled
    loose->setName(QStringLiteral("Loose"));
    EXPECT_TRUE(canDuplicatePreset(loose));
    EXPECT_FALSE(canDuplicatePreset(nullptr));
    // A component without a settings editor turns it off.
    auto* component = insert<ExportComponent>();
    component->setName(QStringLiteral("Mute"));
    component->setValueForKey(qint64(0x73706974), QStringLiteral("type"));
    component->setValueForKey(qint64(0x12345678), QStringLiteral("subtype"));
    component->setValueForKey(qint64(0x12345678), QStringLiteral("manufacturer"));
    loose->setValueForKey(qint64(0x12345678), QStringLiteral("exportComponentSubtype"));
    loose->setValueForKey(qint64(0x12345678), QStringLiteral("exportComponentManufacturer"));
    EXPECT_FALSE(canDuplicatePreset(loose));
}

TEST(MainWindowDrops, OnlyLocalMovieSoundAndPictureFilesAreTaken)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("clip")); // no extension: the content decides
    // The arguments make a 0.2-second, 64x48 test-pattern MP4, small enough to create quickly
    // inside the temporary directory.
    ASSERT_TRUE(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=64x48:duration=0.2"), QStringLiteral("-f"),
                           QStringLiteral("mp4"), movie}));
    const QString fake = dir.filePath(QStringLiteral("notes.mp4"));
    ASSERT_TRUE(writeFileBytes(fake, "just some text, not a movie\n"));
    // Of these five URLs only the real movie is kept. The fake has a movie extension but text
    // content, so the name alone does not qualify a file. The folder and the missing file are not
    // readable movies, and the https URL is not local.
    const QList<QUrl> urls{QUrl::fromLocalFile(movie), QUrl::fromLocalFile(fake), QUrl::fromLocalFile(dir.path()),
                           QUrl(QStringLiteral("https://example.com/movie.mp4")),
                           QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.mov")))};
    EXPECT_EQ(movieFilesInDrop(urls), QStringList{movie});
    // dropHasMovieFiles applies the same content test, so a drop holding only the text file named
    // .mp4 offers nothing.
    EXPECT_FALSE(dropHasMovieFiles({QUrl::fromLocalFile(fake)}));
}

