// The default preset and destination new items get, on a live store with the real controller: what
// choosing a row stores (its identifier, or "custom" and its name for a row the user made), what the
// lookups find afterwards, and the fallbacks when the chosen row is gone or none is chosen.

#include "ProgramWindowFixture.h"

#include "app/MovieImporter.h"
#include "model/Destination.h"
#include "model/Preset.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

class PreferencesLogicTest : public test_fixtures::ProgramWindowFixture {
protected:
    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    MovieImporter& importer() { return d->movieImporter(); }
    Preset* preset(const char* identifier)
    {
        return dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QLatin1String(identifier)));
    }
    // What another reader of the settings file sees: the choice is written out at once.
    QString storedOnDisk(const QString& key)
    {
        UserDefaults reader(defaults().domain());
        return reader.stringForKey(key);
    }
    void deleteAndSave(store::ManagedObject* object)
    {
        context()->deleteObject(object);
        Error error;
        ASSERT_TRUE(d->storeStack().save(&error)) << str(error.message);
    }
};

TEST_F(PreferencesLogicTest, DefaultPresetIsStoredByIdentifierOrByNameAndFallsBackTo720p)
{
    Preset* p720 = preset("apple_720p");
    ASSERT_NE(p720, nullptr);
    // Nothing chosen yet: the registered settings name the 720p preset.
    EXPECT_EQ(importer().defaultPreset(), p720);

    Preset* builtin = preset("apple_1080p");
    ASSERT_NE(builtin, nullptr);
    MovieImporter::setDefaultPreset(builtin, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultPresetIdentifierKey)), str(builtin->identifier()));
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultPresetNameKey)), str(builtin->name()));
    EXPECT_EQ(importer().defaultPreset(), builtin);

    // A preset the user made has no identifier: it is kept by its name.
    Preset* mine = p720->duplicate();
    ASSERT_NE(mine, nullptr);
    mine->setName(QStringLiteral("Phone, small"));
    ASSERT_TRUE(mine->identifier().isEmpty());
    MovieImporter::setDefaultPreset(mine, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultPresetIdentifierKey)), "custom");
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultPresetNameKey)), "Phone, small");
    EXPECT_EQ(importer().defaultPreset(), mine);

    // Gone: the 720p preset stands in, and the settings still say what was chosen.
    deleteAndSave(mine);
    EXPECT_EQ(importer().defaultPreset(), p720);
    EXPECT_EQ(str(defaults().stringForKey(MovieImporter::kDefaultPresetIdentifierKey)), "custom");

    // An identifier no row has any more falls back the same way.
    defaults().setObject(QStringLiteral("retired_preset"), MovieImporter::kDefaultPresetIdentifierKey);
    EXPECT_EQ(importer().defaultPreset(), p720);

    MovieImporter::setDefaultPreset(nullptr, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultPresetIdentifierKey)), "apple_720p");
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultPresetNameKey)), "");
}

TEST_F(PreferencesLogicTest, DefaultDestinationIsStoredLikeThePresetButAGoneRowShowsNone)
{
    Destination* movies = destination("moviesfolder");
    ASSERT_NE(movies, nullptr);
    EXPECT_EQ(importer().chosenDefaultDestination(), movies);

    Destination* desktop = destination("desktop");
    ASSERT_NE(desktop, nullptr);
    MovieImporter::setDefaultDestination(desktop, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultDestinationIdentifierKey)), "desktop");
    EXPECT_EQ(importer().chosenDefaultDestination(), desktop);

    Destination* mine = movies->duplicate();
    ASSERT_NE(mine, nullptr);
    mine->setIdentifier(QString());
    mine->setName(QStringLiteral("Backup disk"));
    MovieImporter::setDefaultDestination(mine, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultDestinationIdentifierKey)), "custom");
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultDestinationNameKey)), "Backup disk");
    EXPECT_EQ(importer().chosenDefaultDestination(), mine);

    deleteAndSave(mine);
    EXPECT_EQ(importer().chosenDefaultDestination(), nullptr);

    // A user's copy keeps the identifier of the row it was copied from; it is still chosen by its name.
    Destination* beside = destination("sameassource")->duplicate();
    ASSERT_NE(beside, nullptr);
    beside->setName(QStringLiteral("Beside the source, mine"));
    MovieImporter::setDefaultDestination(beside, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultDestinationIdentifierKey)), "custom");
    EXPECT_EQ(importer().chosenDefaultDestination(), beside);

    MovieImporter::setDefaultDestination(nullptr, defaults());
    EXPECT_EQ(str(storedOnDisk(MovieImporter::kDefaultDestinationIdentifierKey)), "moviesfolder");
    EXPECT_EQ(importer().chosenDefaultDestination(), movies);
}

} // namespace
