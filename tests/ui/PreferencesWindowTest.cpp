// The preferences window on a live store with the real controller: its panes in tool-bar order, every
// kind of control showing its setting when the window shows and writing it the moment it changes, the
// colour wells and their alpha panel, the default preset and destination pop-ups, the search sites, the
// languages and encodings offered, the sample following the appearance (and staying when the font is
// missing), the window's place kept, and pictures of every pane.

#include "ProgramWindowFixture.h"
#include "WidgetActions.h"
#include "WidgetPictures.h"

#include "app/MovieImporter.h"
#include "model/Encoding.h"
#include "model/Language.h"
#include "model/Preset.h"
#include "model/SearchTemplate.h"
#include "ui/images/NamedImages.h"
#include "ui/menus/PopUpMenus.h"
#include "ui/preferences/ColorWell.h"
#include "ui/preferences/PreferencesLogic.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/SampleSubtitle.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// Fixture that puts a preferences window over the program window fixture's store and controller.
// Each test starts with the encoding, font, language and search-site lists seeded, and with the
// window built but not shown.
class PreferencesWindowTest : public test_fixtures::ProgramWindowFixture {
protected:
    // Held here so that TearDown can destroy the window before the base fixture tears down the
    // driver and program window it was built on.
    std::unique_ptr<PreferencesWindow> prefs;

    // The order matters. The fixed look is set before any widget exists, then the base fixture
    // builds the program. The window is made only after seeding is idle, so its pop-ups and tables
    // are filled from complete lists.
    void SetUp() override
    {
        test::useFixedLook();
        ProgramWindowFixture::SetUp();
        // A fatal failure in the base SetUp leaves the driver unusable, so seeding and building
        // the window are skipped and the test body reports the failure.
        if (HasFatalFailure())
            return;
        // The steps of the launch the program window's fixture leaves out: the lists these panes show.
        CatalogueSeeder& seeder = d->catalogueSeeder();
        seeder.setupEncodings();
        seeder.setupFonts();
        seeder.setupLanguages();
        seeder.setupSearchTemplates();
        // Seeding runs in the background. The wait allows up to 60000 ms for it to finish, then
        // the event loop turns so that queued change notices reach the models.
        ASSERT_TRUE(test::waitUntil([&] { return seeder.isIdle(); }, 60000));
        test::turnEventLoop(3);
        // Built on the driver and the program window. Each test chooses the pane and shows the
        // window itself.
        prefs = std::make_unique<PreferencesWindow>(*d, window);
    }
    void TearDown() override
    {
        // Reset first, while the store and window it refers to still exist.
        prefs.reset();
        ProgramWindowFixture::TearDown();
    }

    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    // The settings file as another reader sees it: only what was written, nothing registered.
    QVariant onDisk(const QString& key)
    {
        UserDefaults reader(defaults().domain());
        return reader.objectForKey(key);
    }
    template <class T>
    T* find(const char* name)
    {
        // Searches the whole child tree by object name. A missing widget is recorded as a
        // non-fatal failure that names it, and null is returned, so callers that go on must check
        // the result.
        T* widget = prefs->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Linear scan by exact, case-sensitive text. It returns -1 when no item matches, as it does
    // for a font that is not listed.
    static int rowWithText(QComboBox* combo, const QString& text)
    {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i) == text)
                return i;
        return -1;
    }
    // Selects the pane before showing, then turns the event loop twice, so work queued by the show
    // has run before the test looks at any control.
    void showPrefs(int pane)
    {
        prefs->showPane(pane);
        prefs->show();
        test::turnEventLoop(2);
    }
    // The sample label's current picture as an image, so two states can be compared pixel by pixel
    // with ==.
    QImage sample() { return prefs->sampleLabel()->pixmap().toImage(); }
};

// Walks the tool-bar actions in order. For each triggered action, the current pane, the checked
// state, the title and the one visible pane must match. The window must already be at its size
// hint when trigger returns.
TEST_F(PreferencesWindowTest, PanesComeInToolBarOrderAndTheWindowFitsEach)
{
    // The labels and image names line up by index with the actions and panes, so entry i describes
    // pane i.
    const QStringList labels = {"General", "Subtitles", "Search", "Metadata", "Languages", "Encodings"};
    const QStringList images = {"configure_32", "subs_32", "search_subtitles_32", "metadata_32", "Languages", "encoding_32"};
    ASSERT_EQ(prefs->paneCount(), labels.size());
    const QList<QAction*> actions = prefs->toolBar()->actions();
    ASSERT_EQ(actions.size(), labels.size());
    showPrefs(0);
    QList<QSize> sizes;
    for (int i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(str(labels[i]));
        EXPECT_EQ(str(actions[i]->text()), str(labels[i]));
        // Compares cache keys, so the action must carry the very icon data that the named image
        // gives, not merely a similar picture.
        EXPECT_EQ(actions[i]->icon().cacheKey(), namedImage(images[i]).cacheKey());
        actions[i]->trigger();
        EXPECT_EQ(prefs->currentPane(), i);
        EXPECT_TRUE(actions[i]->isChecked());
        EXPECT_EQ(str(prefs->windowTitle()), str(labels[i]));
        for (int j = 0; j < prefs->paneCount(); ++j)
            EXPECT_EQ(prefs->pane(j)->isVisible(), i == j);
        // Sized to the pane at once: everything it needs shows, and no more than that.
        sizes << prefs->size();
        // The size is recorded before the event loop turns and compared after. A resize that only
        // arrived later would fail, because the window must take the larger of its size hint and
        // minimum size hint synchronously.
        test::turnEventLoop(1);
        EXPECT_EQ(sizes.last(), prefs->sizeHint().expandedTo(prefs->minimumSizeHint()));
    }
    // Panes 0 and 3 must differ in size, otherwise the switch back below would not show that the
    // window resizes.
    EXPECT_NE(sizes[0], sizes[3]) << "the general and metadata panes differ in size";
    // From the last pane straight back to one of another size.
    actions[1]->trigger();
    // Returning from pane 5 to pane 1 must restore exactly the size recorded on the first visit to
    // pane 1.
    EXPECT_EQ(prefs->size(), sizes[1]);
    // An index past the last pane is ignored, and the current pane stays 1.
    prefs->showPane(99);
    EXPECT_EQ(prefs->currentPane(), 1);
}

// Each case first checks that its key is absent on disk, then acts once and reads the key back
// with no event-loop turn in between. The write must therefore happen inside the control's own
// signal.
TEST_F(PreferencesWindowTest, EachControlWritesItsSettingTheMomentItChanges)
{
    showPrefs(0);
    auto* fonts = find<QComboBox>("subtitleFontPopUp");
    auto* encodings = find<QComboBox>("defaultEncodingPopUp");
    auto* languages = find<QComboBox>("defaultLanguagePopUp");
    ASSERT_TRUE(fonts && encodings && languages);
    // The second of the encodings offered: the first is the guess the settings start with.
    Encoding* someEncoding = static_cast<StoreListModel*>(encodings->model())->objectAt<Encoding>(1);
    ASSERT_NE(someEncoding, nullptr);
    // Precondition: choosing this encoding must change the stored value, otherwise the write could
    // not be told from the starting guess.
    ASSERT_NE(someEncoding->encoding(), defaults().integerForKey(QStringLiteral("defaultEncoding")));
    // Fetched by its two-letter code. The case chooses it by display name and expects the code
    // "fr" to be stored.
    Language* french = d->storeStack().fetchLanguageWithTwoCharCode(QStringLiteral("fr"));
    ASSERT_NE(french, nullptr);

    // A case holds the control name used in the trace, the key read from disk, the action to run,
    // and the expected value.
    struct Case {
        const char* control;
        QString key;
        std::function<void()> act;
        QVariant expected;
    };
    // The outer lambdas return closures, so each case's action is built now but runs inside the
    // loop, after earlier cases have run. The captured name points to a string literal and stays
    // valid.
    auto click = [this](const char* name) { return [this, name] { find<QCheckBox>(name)->click(); }; };
    auto type = [this](const char* name, const char* text) {
        return [this, name, text] { test::typeAndReturn(find<QLineEdit>(name), QString::fromUtf8(text)); };
    };
    // The row is a function of the combo, so it is looked up only when the action runs, against
    // the list as it is then.
    auto pick = [this](const char* name, std::function<int(QComboBox*)> row) {
        return [this, name, row] {
            QComboBox* combo = find<QComboBox>(name);
            test::activate(combo, row(combo));
        };
    };
    // Picks the row whose item data equals the given code, so a choice is made by code rather than
    // by display text.
    auto data = [](const char* value) {
        return [value](QComboBox* combo) { return combo->findData(QString::fromLatin1(value)); };
    };
    // Each click stores the opposite of the box's starting state. The first text field's
    // surrounding blanks are trimmed away. Pop-ups store an index, a name, a code or an encoding
    // number, depending on the key. Spin boxes store their number.
    const QList<Case> cases = {
        {"playSoundWhenDoneCheckBox", "playSoundWhenDone", click("playSoundWhenDoneCheckBox"), false},
        {"nameOutfileFromMetadataCheckBox", "nameOutfileFromMetadata", click("nameOutfileFromMetadataCheckBox"), true},
        {"createImageFileCheckBox", "createImageFile", click("createImageFileCheckBox"), false},
        {"addMetadataByDefaultCheckBox", "addMetadataByDefault", click("addMetadataByDefaultCheckBox"), false},
        {"subtitleFontBoldCheckBox", "subtitleFontBold", click("subtitleFontBoldCheckBox"), true},
        {"subtitlePlateCheckBox", "subtitlePlate", click("subtitlePlateCheckBox"), false},
        {"youTubeClientIDField", "youTubeClientID", type("youTubeClientIDField", "  1234.apps.example  "),
         "1234.apps.example"},
        {"youTubeClientSecretField", "youTubeClientSecret", type("youTubeClientSecretField", "s3cret"), "s3cret"},
        {"sshKnownHostsFileField", "sshKnownHostsFile", type("sshKnownHostsFileField", "/etc/ssh/known"),
         "/etc/ssh/known"},
        {"movieDatabaseAPIKeyField", "movieDatabaseAPIKey", type("movieDatabaseAPIKeyField", "k3y"), "k3y"},
        {"subtitleAlignmentPopUp", "subtitleAlignmentIndex", pick("subtitleAlignmentPopUp", [](QComboBox*) { return 2; }), 2},
        {"subtitleHeightPopUp", "subtitleHeightIndex", pick("subtitleHeightPopUp", [](QComboBox*) { return 0; }), 0},
        {"subtitleFontPopUp", "subtitleFont",
         pick("subtitleFontPopUp", [](QComboBox* c) { return rowWithText(c, QStringLiteral("DejaVu Serif")); }),
         "DejaVu Serif"},
        {"metadataLanguagePopUp", "currentMetadataLanguageCode", pick("metadataLanguagePopUp", data("de")), "de"},
        {"contentRatingCountryPopUp", "currentContentRatingCountryCode", pick("contentRatingCountryPopUp", data("DE")),
         "DE"},
        {"defaultEncodingPopUp", "defaultEncoding",
         pick("defaultEncodingPopUp", [someEncoding](QComboBox* c) { return rowWithText(c, someEncoding->name()); }),
         someEncoding->encoding()},
        {"defaultLanguagePopUp", "defaultLanguage",
         pick("defaultLanguagePopUp", [french](QComboBox* c) { return rowWithText(c, french->name()); }), "fr"},
        {"distanceBetweenLinesField", "distanceBetweenLines",
         [this] { find<QSpinBox>("distanceBetweenLinesField")->setValue(9); }, 9},
        {"extraVerticalOffsetField", "extraVerticalOffset",
         [this] { find<QDoubleSpinBox>("extraVerticalOffsetField")->setValue(7.5); }, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Asserting here also guards the order of cases: an earlier action that wrote a later
        // case's key ends the loop at that case.
        ASSERT_FALSE(onDisk(c.key).isValid()) << "written before the control changed";
        c.act();
        // Both sides pass through toString, so booleans compare as "true" or "false" and 7.5
        // compares as "7.5", whatever type each side holds.
        EXPECT_EQ(str(onDisk(c.key).toString()), str(c.expected.toString()));
    }
    // The client-secret field masks its text.
    EXPECT_EQ(find<QLineEdit>("youTubeClientSecretField")->echoMode(), QLineEdit::Password);
}

// Values written before the first showing must appear in the controls. Values changed while the
// window is hidden must appear at the next showing, so the controls are refilled at every show.
TEST_F(PreferencesWindowTest, ControlsShowTheSettingsEachTimeTheWindowShows)
{
    defaults().setBool(false, QStringLiteral("playSoundWhenDone"));
    defaults().setInteger(2, kSubtitleAlignmentIndexKey);
    defaults().setObject(QStringLiteral("DejaVu Serif"), kSubtitleFontKey);
    // In #AARRGGBB, alpha 0x40 comes first, then red, green and blue 0x10, 0x20 and 0x30. That is
    // why the well later holds QColor(0x10, 0x20, 0x30, 0x40).
    defaults().setObject(QStringLiteral("#40102030"), kSubtitlePlateColorKey);
    defaults().setObject(QStringLiteral("/srv/library"), QStringLiteral("mediaLibraryFolder"));
    defaults().setBool(false, kSubtitlePlateKey);
    showPrefs(1);
    EXPECT_FALSE(find<QCheckBox>("playSoundWhenDoneCheckBox")->isChecked());
    // With the plate turned off, its colour well must be disabled.
    EXPECT_FALSE(find<ColorWell>("subtitlePlateColorWell")->isEnabled()) << "no plate, no plate colour to choose";
    EXPECT_EQ(find<QComboBox>("subtitleAlignmentPopUp")->currentIndex(), 2);
    EXPECT_EQ(str(find<QComboBox>("subtitleFontPopUp")->currentText()), "DejaVu Serif");
    EXPECT_EQ(find<ColorWell>("subtitlePlateColorWell")->color(), QColor(0x10, 0x20, 0x30, 0x40));
    EXPECT_EQ(str(find<QLineEdit>("mediaLibraryFolderField")->text()), "/srv/library");

    // Changed elsewhere while the window was closed: the next showing tells.
    prefs->hide();
    defaults().setBool(true, QStringLiteral("playSoundWhenDone"));
    defaults().setInteger(7, kSubtitleAlignmentIndexKey);
    defaults().setObject(QStringLiteral("Tavlora Missing Sans 7"), kSubtitleFontKey);
    prefs->show();
    test::turnEventLoop(2);
    EXPECT_TRUE(find<QCheckBox>("playSoundWhenDoneCheckBox")->isChecked());
    // Index 7 lies beyond the alignment pop-up's items. No item becomes current, rather than a
    // clamped one.
    EXPECT_EQ(find<QComboBox>("subtitleAlignmentPopUp")->currentIndex(), -1) << "no such alignment to show";
    auto* fonts = find<QComboBox>("subtitleFontPopUp");
    // No row is current for the missing font, so its name can only appear as the combo's
    // placeholder text.
    EXPECT_EQ(fonts->currentIndex(), -1);
    EXPECT_EQ(str(fonts->placeholderText()), "Tavlora Missing Sans 7") << "the missing font shows by its name";
    // Any alert raised for the missing font is closed here, so no window-modal box outlives the
    // test.
    if (QMessageBox* alert = prefs->fontAlert())
        alert->done(0);
}

// Compares each pair of neighbouring rows in the first column: a row must sort at or after the row
// before it, ignoring case. More than two rows are required so that at least two pairs are
// compared.
TEST_F(PreferencesWindowTest, FontsLanguagesAndEncodingsAreListedByNameIgnoringCase)
{
    showPrefs(1);
    struct Case {
        const char* control;
        bool isTable;
    };
    for (const Case c : {Case{"subtitleFontPopUp", false}, Case{"languagesTable", true}, Case{"encodingsTable", true},
                         Case{"defaultLanguagePopUp", false}}) {
        SCOPED_TRACE(c.control);
        // Combos and tables are told apart so the model is taken from the right widget type.
        QAbstractItemModel* model = c.isTable ? find<QTableView>(c.control)->model() : find<QComboBox>(c.control)->model();
        ASSERT_GT(model->rowCount(), 2);
        for (int row = 1; row < model->rowCount(); ++row) {
            const QString before = model->index(row - 1, 0).data().toString();
            const QString here = model->index(row, 0).data().toString();
            // Asserting stops the case at the first pair out of order, so one misplaced row is
            // reported once rather than for every row after it.
            ASSERT_LE(before.compare(here, Qt::CaseInsensitive), 0) << str(before) << " before " << str(here);
        }
    }
}

// A well opens the window's single colour panel with the alpha channel shown. Each colour the
// panel reports is written at once to that well's key as an #AARRGGBB name, and the sample is
// redrawn.
TEST_F(PreferencesWindowTest, ColorWellsOpenTheAlphaPanelAndStoreColourNames)
{
    showPrefs(1);
    auto* fontWell = find<ColorWell>("subtitleFontColorWell");
    auto* plateWell = find<ColorWell>("subtitlePlateColorWell");
    ASSERT_TRUE(fontWell && plateWell);
    // A new pixmap gets a new cache key, so comparing keys shows that the sample was redrawn.
    const qint64 before = prefs->sampleLabel()->pixmap().cacheKey();

    fontWell->click();
    QColorDialog* panel = prefs->colorDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
    // White is where the panel starts for the font colour when none has been written.
    EXPECT_EQ(panel->currentColor(), QColor(Qt::white));

    panel->setCurrentColor(QColor(10, 20, 30, 40));
    // QColor(10, 20, 30, 40) becomes #AARRGGBB as alpha 40 = 0x28, red 10 = 0x0A, green 20 = 0x14,
    // blue 30 = 0x1E.
    EXPECT_EQ(str(onDisk(kSubtitleFontColorKey).toString()), "#280A141E");
    EXPECT_EQ(fontWell->color(), QColor(10, 20, 30, 40));
    EXPECT_NE(prefs->sampleLabel()->pixmap().cacheKey(), before) << "the sample shows the new colour";

    // The panel now works for the plate; taking up its colour writes nothing.
    plateWell->click();
    // Black at alpha 128 of 255 is the plate colour the panel takes up when none is stored.
    EXPECT_EQ(panel->currentColor(), QColor(0, 0, 0, 128));
    EXPECT_FALSE(onDisk(kSubtitlePlateColorKey).isValid());
    panel->setCurrentColor(QColor(200, 0, 0, 255));
    // Red 200 at full alpha gives FF C8 00 00. The font key is unchanged, so the panel writes only
    // to the well that opened it last.
    EXPECT_EQ(str(onDisk(kSubtitlePlateColorKey).toString()), "#FFC80000");
    EXPECT_EQ(str(onDisk(kSubtitleFontColorKey).toString()), "#280A141E");
    // And the renderer reads what the panel wrote.
    const SubtitleAppearance appearance = SubtitleAppearance::fromDefaults(defaults());
    // QColor(200, 0, 0) is fully opaque, which matches the alpha FF that was written.
    EXPECT_EQ(appearance.plateColor, QColor(200, 0, 0));
    EXPECT_EQ(appearance.fontColor, QColor(10, 20, 30, 40));
}

// The pop-ups start at the default preset and destination. A user's preset is stored as identifier
// plus name, and a destination by its identifier. A destination deleted while the window is hidden
// clears its pop-up at the next showing, while the preset choice survives.
TEST_F(PreferencesWindowTest, DefaultPresetAndDestinationPopUpsStoreTheChoice)
{
    // A copy of a built-in preset, renamed so that the stored name can only come from this copy.
    Preset* mine = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QStringLiteral("apple_720p")))->duplicate();
    ASSERT_NE(mine, nullptr);
    mine->setName(QStringLiteral("Mine"));
    showPrefs(0);
    auto* presets = find<PresetPopUpButton>("defaultPresetPopUp");
    auto* destinations = find<DestinationPopUpButton>("defaultDestinationPopUp");
    ASSERT_TRUE(presets && destinations);
    EXPECT_EQ(presets->currentObject(), d->storeStack().fetchPresetWithIdentifier(QStringLiteral("apple_720p")));
    EXPECT_EQ(destinations->currentObject(), destination("moviesfolder"));

    // The tree model learns of the copy asynchronously, so the test waits until it has a row
    // before choosing it.
    ASSERT_TRUE(test::waitUntil([&] { return presets->treeModel()->rowOf(mine->objectID()) >= 0; }));
    test::activate(presets, presets->treeModel()->rowOf(mine->objectID()));
    // The user's preset is stored under two keys: the identifier "custom" together with the name
    // "Mine".
    EXPECT_EQ(str(onDisk(MovieImporter::kDefaultPresetIdentifierKey).toString()), "custom");
    EXPECT_EQ(str(onDisk(MovieImporter::kDefaultPresetNameKey).toString()), "Mine");

    test::activate(destinations, destinations->treeModel()->rowOf(destination("desktop")->objectID()));
    EXPECT_EQ(str(onDisk(MovieImporter::kDefaultDestinationIdentifierKey).toString()), "desktop");

    // The chosen destination is deleted while the window is closed: it shows none on the next showing.
    prefs->hide();
    // Deleted through the context while the window is hidden. The three event-loop turns let the
    // deletion reach the models before the window shows again.
    context()->deleteObject(destination("desktop"));
    test::turnEventLoop(3);
    prefs->show();
    test::turnEventLoop(2);
    // The pop-up shows no destination; it does not fall back to another one.
    EXPECT_EQ(destinations->currentObject(), nullptr);
    EXPECT_EQ(presets->currentObject(), mine);
}

// Each choose button opens a window-modal dialog named pathChooserDialog, in the file mode its
// setting needs. Accepting writes the path to disk and into the field, and the dialog hides.
TEST_F(PreferencesWindowTest, PathChoosersWriteTheChosenFileOrFolder)
{
    showPrefs(0);
    const QString folder = root.filePath(QStringLiteral("library"));
    const QString keyFile = root.filePath(QStringLiteral("id_test"));
    // Both paths exist before choosing: the folder is made, and the key file is written with a few
    // bytes for the existing-file mode to accept.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::writeFileBytes(keyFile, "key"));
    struct Case {
        const char* field;
        QString key;
        QString path;
        QFileDialog::FileMode mode;
    };
    const Case cases[] = {
        {"mediaLibraryFolderField", QStringLiteral("mediaLibraryFolder"), folder, QFileDialog::Directory},
        {"sshPrivateKeyFileField", QStringLiteral("sshPrivateKeyFile"), keyFile, QFileDialog::ExistingFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The button's object name is the field's name followed by "ChooseButton".
        find<QPushButton>((QByteArray(c.field) + "ChooseButton").constData())->click();
        QFileDialog* dialog = nullptr;
        // Earlier dialogs may still be children after closing, so only the visible one counts as
        // the dialog just opened.
        for (QFileDialog* open : prefs->findChildren<QFileDialog*>(QStringLiteral("pathChooserDialog")))
            if (open->isVisible())
                dialog = open;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), c.mode);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        dialog->selectFile(c.path);
        static_cast<QDialog*>(dialog)->accept();
        EXPECT_EQ(str(onDisk(c.key).toString()), str(c.path));
        EXPECT_EQ(str(find<QLineEdit>(c.field)->text()), str(c.path));
        EXPECT_FALSE(dialog->isVisible());
    }
    // Emptied with the field's clear button: back to the program's own choice.
    QLineEdit* field = find<QLineEdit>("sshPrivateKeyFileField");
    // The line edit's built-in clear button is a QToolButton child.
    auto* clear = field->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    clear->click(); // the field clears itself on the next turn of the event loop
    // The cleared field writes an empty path, which reads back as an empty string. The wait covers
    // the deferred clear.
    EXPECT_TRUE(test::waitUntil([&] { return onDisk(QStringLiteral("sshPrivateKeyFile")).toString().isEmpty(); }));
}

// Site rows are store objects. Add inserts one titled "New Site" and opens its title for editing.
// Edits through the model change the object, unchecking a box column clears that flag, and remove
// deletes the object.
TEST_F(PreferencesWindowTest, SearchSitesAreAddedEditedAndRemovedInTheStore)
{
    showPrefs(2);
    auto* table = find<QTableView>("searchTemplatesTable");
    ASSERT_NE(table, nullptr);
    QAbstractItemModel* model = table->model();
    const int sites = model->rowCount();
    ASSERT_GT(sites, 5);

    find<QToolButton>("addSearchTemplateButton")->click();
    ASSERT_EQ(model->rowCount(), sites + 1);
    const QModelIndex current = table->currentIndex();
    EXPECT_EQ(str(current.data().toString()), "New Site");
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the new site's title is open for typing";
    EXPECT_EQ(str(editor->text()), "New Site");
    // Escape closes the title editor without committing, so the default title stays.
    QTest::keyClick(editor, Qt::Key_Escape);
    const int row = current.row();

    // Column 1 is the title and column 2 the URL. The title's surrounding blanks are trimmed,
    // which is why it is fetched as "Subs Example".
    EXPECT_TRUE(model->setData(model->index(row, 1), QStringLiteral("  Subs Example "), Qt::EditRole));
    EXPECT_TRUE(model->setData(model->index(row, 2), QStringLiteral("https://subs.example/?q=%@"), Qt::EditRole));
    SearchTemplate* site = d->storeStack().fetchSearchTemplateWithTitle(QStringLiteral("Subs Example"));
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(str(site->urlString()), "https://subs.example/?q=%@");
    struct Box {
        int column;
        std::function<bool()> value;
    };
    // Columns 0, 3 and 4 are the enabled, movies and TV shows boxes. Each starts on and is
    // unchecked through the model.
    for (const Box& box : {Box{0, [&] { return site->isEnabled(); }}, Box{3, [&] { return site->forMovies(); }},
                           Box{4, [&] { return site->forTVShows(); }}}) {
        SCOPED_TRACE(box.column);
        // The row is found by title again each time, since a change may re-order the table.
        // value(0) gives an invalid index if nothing matches.
        const int r = table->model()->match(model->index(0, 1), Qt::DisplayRole, QStringLiteral("Subs Example"))
                          .value(0).row();
        EXPECT_TRUE(box.value());
        EXPECT_TRUE(model->setData(model->index(r, box.column), Qt::Unchecked, Qt::CheckStateRole));
        EXPECT_FALSE(box.value());
    }

    const int r = model->match(model->index(0, 1), Qt::DisplayRole, QStringLiteral("Subs Example")).value(0).row();
    table->selectRow(r);
    find<QToolButton>("removeSearchTemplateButton")->click();
    // Removal brings the count back to where it started and deletes the object from the store.
    EXPECT_EQ(model->rowCount(), sites);
    EXPECT_EQ(d->storeStack().fetchSearchTemplateWithTitle(QStringLiteral("Subs Example")), nullptr);
}

// Checking a language or encoding in its table sets the object's active flag, and the cell shows
// the new state. The default's pop-up lists the object only while it is active.
TEST_F(PreferencesWindowTest, LanguageAndEncodingBoxesSetWhatIsOffered)
{
    showPrefs(4);
    struct Case {
        const char* table;
        const char* popUp;
        // row fetches the object under test, and active reads its flag after a cast to the
        // object's own type.
        std::function<store::ManagedObject*()> row;
        std::function<bool(store::ManagedObject*)> active;
    };
    const Case cases[] = {
        {"languagesTable", "defaultLanguagePopUp",
         [&] { return d->storeStack().fetchLanguageWithTwoCharCode(QStringLiteral("sv")); },
         [](store::ManagedObject* o) { return static_cast<Language*>(o)->isActive(); }},
        {"encodingsTable", "defaultEncodingPopUp",
         [&] { return d->storeStack().fetchEncodingWithNumber(qint64(-1)); },
         [](store::ManagedObject* o) { return static_cast<Encoding*>(o)->isActive(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        auto* table = find<QTableView>(c.table);
        auto* popUp = find<QComboBox>(c.popUp);
        store::ManagedObject* object = c.row();
        ASSERT_TRUE(table && popUp && object);
        // The name is read through valueForKey, so one loop serves both entity types.
        const QString name = object->valueForKey(QStringLiteral("name")).toString();
        const QModelIndex cell = table->model()->match(table->model()->index(0, 0), Qt::DisplayRole, name,
                                                       1, Qt::MatchExactly).value(0);
        ASSERT_TRUE(cell.isValid()) << str(name);
        // Off first, then on, so the object ends checked.
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on);
            EXPECT_TRUE(table->model()->setData(cell, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
            EXPECT_EQ(c.active(object), on);
            EXPECT_EQ(cell.data(Qt::CheckStateRole).toInt(), on ? Qt::Checked : Qt::Unchecked);
            // The default's pop-up offers only what is checked.
            EXPECT_TRUE(test::waitUntil([&] { return (rowWithText(popUp, name) >= 0) == on; }));
        }
    }
}

// The sample must match its label's size in device pixels and change after each appearance change.
// It must stay as it was when the stored font cannot be found, which raises a single window-modal
// alert.
TEST_F(PreferencesWindowTest, SampleFollowsTheAppearanceAndStaysWhenTheFontIsMissing)
{
    showPrefs(1);
    QImage shown = sample();
    ASSERT_FALSE(shown.isNull());
    // Device pixels are the label size times its pixel ratio; for example, 400×60 at ratio 2 gives
    // 800×120.
    EXPECT_EQ(shown.size(), prefs->sampleLabel()->size() * prefs->sampleLabel()->devicePixelRatioF());
    struct Change {
        const char* name;
        std::function<void()> act;
    };
    // Each picture is compared with the one after the previous change, so every step must alter
    // the sample on its own.
    const Change changes[] = {
        {"bold", [this] { find<QCheckBox>("subtitleFontBoldCheckBox")->click(); }},
        {"italic", [this] { find<QCheckBox>("subtitleFontItalicCheckBox")->click(); }},
        {"plate", [this] { find<QCheckBox>("subtitlePlateCheckBox")->click(); }},
        {"alignment", [this] { test::activate(find<QComboBox>("subtitleAlignmentPopUp"), 0); }},
        {"size", [this] { test::activate(find<QComboBox>("subtitleHeightPopUp"), 2); }},
        {"font", [this] {
             auto* fonts = find<QComboBox>("subtitleFontPopUp");
             test::activate(fonts, rowWithText(fonts, QStringLiteral("DejaVu Serif")));
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.act();
        const QImage now = sample();
        EXPECT_NE(now, shown);
        shown = now;
    }

    // A font that is not installed: the alert on this window, and the sample as it was.
    defaults().setObject(QStringLiteral("Tavlora Missing Sans 7"), kSubtitleFontKey);
    // The font name went straight into the defaults, so nothing is redrawn until a control
    // changes. This click triggers the redraw that finds the font missing.
    find<QCheckBox>("subtitleFontBoldCheckBox")->click();
    QMessageBox* alert = prefs->fontAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->parentWidget(), prefs.get());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(str(alert->text()), "subtitle font is nil");
    EXPECT_EQ(str(alert->informativeText()), "Could not find font Tavlora Missing Sans 7");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(str(alert->buttons().first()->text()), "OK");
    EXPECT_EQ(sample(), shown);
    // Another change while the alert is open adds no second alert.
    find<QCheckBox>("subtitleFontItalicCheckBox")->click();
    // Counts every message box child, so a second alert from the italic click would make the count
    // 2.
    EXPECT_EQ(prefs->findChildren<QMessageBox*>().size(), 1);
    EXPECT_EQ(sample(), shown);
    alert->buttons().first()->click();
    // The alert closes asynchronously, so the wait lasts until fontAlert returns null.
    EXPECT_TRUE(test::waitUntil([&] { return !prefs->fontAlert(); }));
}

// Closing writes the window frame under kFrameKey. A new window on the same defaults reads it and
// opens at the same position.
TEST_F(PreferencesWindowTest, WindowKeepsItsPlaceAcrossShowings)
{
    showPrefs(0);
    prefs->move(140, 90);
    test::turnEventLoop(2);
    const QPoint place = prefs->pos();
    prefs->close();
    // The frame is stored as bytes; a non-empty value shows that closing wrote it.
    EXPECT_FALSE(onDisk(PreferencesWindow::kFrameKey).toByteArray().isEmpty());

    // A second window made on the same driver and program window, read from the frame the first
    // one saved.
    PreferencesWindow again(*d, window);
    again.show();
    test::turnEventLoop(2);
    EXPECT_EQ(again.pos(), place);
}

// Each pane is pictured at scale 1 and named by its pane identifier. The subtitles pane is then
// pictured again at scale 2 under a dark palette, after which the light palette is restored for
// later tests.
TEST_F(PreferencesWindowTest, ScreenshotsOfEveryPane)
{
    showPrefs(0);
    for (int i = 0; i < prefs->paneCount(); ++i) {
        prefs->showPane(i);
        test::turnEventLoop(2);
        // The pointer rests below the tool bar, so no button shows as hovered.
        QTest::mouseMove(prefs->windowHandle(), QPoint(prefs->width() - 4, prefs->height() - 4));
        test::turnEventLoop(1);
        // The first tool button must not be under the pointer, or the picture would show it
        // hovered.
        ASSERT_FALSE(prefs->toolBar()->widgetForAction(prefs->toolBar()->actions().first())->underMouse());
        // preferencesPanes() is indexed like the panes, so entry i names pane i's picture.
        test::saveWidgetScreenshot(*prefs, QStringLiteral("preferences-%1").arg(QLatin1String(preferencesPanes()[i].identifier)), 1.0);
    }
    const QPalette light = QApplication::palette();
    QApplication::setPalette(test::darkPalette());
    prefs->showPane(1);
    test::turnEventLoop(2);
    test::saveWidgetScreenshot(*prefs, QStringLiteral("preferences-subtitlesPane-dark"), 2.0);
    QApplication::setPalette(light);
}

} // namespace
