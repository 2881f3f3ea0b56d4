// The program's other windows and sheets, reached as the user reaches them in the program's own window
// assembly (menus, buttons, the item view), on a live store with the real controller: each opens where it
// belongs, writes the store on OK and leaves it alone on Cancel.

#include "ProgramWindowFixture.h"
#include "SourceListWindowFixture.h"
#include "StoredValues.h"
#include "WidgetActions.h"

#include "app/Droplet.h"
#include "model/Destination.h"
#include "model/ExportComponent.h"
#include "model/Preset.h"
#include "model/SubtitleObject.h"
#include "platform/movie/ExportSettings.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/PodcastPane.h"
#include "ui/items/SettingsPane.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/settings/ExportSettingsEditor.h"
#include "ui/sheets/MetadataSheet.h"
#include "ui/sheets/PodcastSheets.h"
#include "ui/sheets/SubtitleLinesSheet.h"
#include "ui/views/DropZone.h"
#include "ui/views/RowPainting.h"
#include "ui/windows/DestinationsWindow.h"
#include "ui/windows/PresetsWindow.h"
#include "ui/windows/WelcomeWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// Adds helpers for reaching the program's sheets on the fixture's live window and store.
class ProgramWindowsTest : public test_fixtures::ProgramWindowFixture {
protected:
    // Finds the button by object name and clicks it. The ASSERT only leaves this helper, because
    // gtest's fatal failures return from the current function; the calling test records the
    // failure and goes on.
    static void press(QWidget* sheet, const char* button)
    {
        auto* b = sheet->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        b->click();
    }
    // Opens a generated 2-second clip as files opened from outside the program are opened, and
    // waits, with a long timeout, for the import to make exactly one item; gives nullptr
    // otherwise, which callers assert on.
    MediaItem* importClip()
    {
        d->applicationOpenFiles({clip(QStringLiteral("Amelie.mp4"))});
        EXPECT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
        return items() == 1 ? itemAt(0) : nullptr;
    }
    // An undecodable blob gives an empty map, so width and height read as 0 and the comparisons
    // fail instead of reaching into a failed result.
    static QVariantMap settingsOf(const QByteArray& data)
    {
        Result<QVariantMap> settings = ExportSettings::fromData(data);
        return settings.ok() ? settings.value() : QVariantMap();
    }
    // Opens a table cell's editor as a double click would.
    template <class Editor>
    static Editor* openEditor(QAbstractItemView* table, const QModelIndex& index)
    {
        // Making the index current before edit() matches what a double click does; indexWidget
        // then gives the editor the delegate opened, and qobject_cast gives nullptr if it is of
        // another type.
        table->setCurrentIndex(index);
        table->edit(index);
        return qobject_cast<Editor*>(table->indexWidget(index));
    }
};

TEST_F(ProgramWindowsTest, ThePresetsWindowMakesAPresetThroughItsSheetAndTheSettingsEditor)
{
    window->action(QStringLiteral("showPresetsWindow"))->trigger();
    PresetsWindow* presets = window->presetsWindow();
    ASSERT_TRUE(presets->isVisible());

    ExportComponent* component = nullptr;
    // The last component named MPEG-4 wins; the settings-editor step below needs one with a user
    // interface.
    for (ExportComponent* c : d->exportComponents())
        if (c->name() == QLatin1String("MPEG-4"))
            component = c;
    ASSERT_TRUE(component && component->hasUserInterface());

    presets->addButton()->click();
    // Looked for among the presets window's children, which shows the sheet is attached there and
    // not to the main window.
    QDialog* sheet = test::shownChild<QDialog>(presets, QStringLiteral("exporterSetupPanel"));
    ASSERT_TRUE(sheet) << "the new-preset sheet runs on the presets window";
    test::typeOver(sheet->findChild<QLineEdit*>(QStringLiteral("tfPresetName")), QStringLiteral("Living room"));
    auto* components = sheet->findChild<QComboBox*>(QStringLiteral("exportComponentsPopup"));
    components->setCurrentIndex(components->findText(component->name()));
    ASSERT_GE(components->currentIndex(), 0);
    // OK on the sheet leads straight to the settings editor; the preset is only looked for after
    // the editor's OK.
    press(sheet, "okButton");

    auto* editor = test::shownChild<ExportSettingsEditor>(presets, QStringLiteral("exportSettingsEditor"));
    ASSERT_TRUE(editor) << "the settings editor opens on the presets window";
    test::typeOver(editor->findChild<QLineEdit*>(QStringLiteral("widthField")), QStringLiteral("640"));
    test::typeOver(editor->findChild<QLineEdit*>(QStringLiteral("heightField")), QStringLiteral("360"));
    editor->okButton()->click();

    Preset* made = nullptr;
    // The preset is fetched by name until the store has it, so the check does not depend on when
    // the save lands.
    ASSERT_TRUE(test::waitUntil([&] {
        made = dynamic_cast<Preset*>(d->storeStack().fetchPresetWithName(QStringLiteral("Living room")));
        return made != nullptr;
    }));
    // New presets are filed under the group identified as "custom".
    EXPECT_EQ(made->parent()->identifier(), QStringLiteral("custom"));
    const QVariantMap settings = settingsOf(made->settingsData());
    EXPECT_EQ(settings.value(ExportSettings::kWidth).toInt(), 640);
    EXPECT_EQ(settings.value(ExportSettings::kHeight).toInt(), 360);
    EXPECT_EQ(presets->selectedPreset(), made) << "the new preset is selected in the window";
    EXPECT_EQ(window->presetsArrayController()->firstSelectedObject(), made);
    program->saveSnapshot(test::screenshotPath(QStringLiteral("program-presets")));
}

TEST_F(ProgramWindowsTest, TheSelectedMoviesSheetsWriteOnOKAndLeaveTheStoreOnCancel)
{
    MediaItem* item = importClip();
    ASSERT_TRUE(item);
    auto* preset = dynamic_cast<Preset*>(item->preset());
    ASSERT_TRUE(preset && !preset->isFFMPEGPreset()) << "the default preset has an export component";
    // The panes below act on the movie in the item view, so this waits until it shows the new
    // item; the event-loop turns then let pending updates settle before the snapshots.
    ASSERT_TRUE(test::waitUntil([&] { return window->itemView()->mediaItem() == item; }));
    test::turnEventLoop(5);
    const QByteArray before = item->dataValue(QStringLiteral("settingsData"));
    const QByteArray presetBefore = preset->settingsData();

    // Edit Settings of the settings pane: the editor on the main window, on the movie's settings.
    auto* settingsPane = dynamic_cast<SettingsPane*>(window->itemView()->panePage(0));
    ASSERT_TRUE(settingsPane);
    ASSERT_TRUE(test::waitUntil([&] { return settingsPane->editSettingsButton()->isEnabled(); }));
    settingsPane->editSettingsButton()->click();
    auto* editor = test::shownChild<ExportSettingsEditor>(window, QStringLiteral("exportSettingsEditor"));
    ASSERT_TRUE(editor);
    test::typeOver(editor->findChild<QLineEdit*>(QStringLiteral("widthField")), QStringLiteral("320"));
    editor->cancelButton()->click();
    test::turnEventLoop(5);
    // Cancel leaves the stored settings bytes as they were, even though the width field was
    // edited.
    EXPECT_EQ(item->dataValue(QStringLiteral("settingsData")), before) << "Cancel keeps the settings";

    settingsPane->editSettingsButton()->click();
    editor = test::shownChild<ExportSettingsEditor>(window, QStringLiteral("exportSettingsEditor"));
    ASSERT_TRUE(editor);
    test::typeOver(editor->findChild<QLineEdit*>(QStringLiteral("widthField")), QStringLiteral("320"));
    test::typeOver(editor->findChild<QLineEdit*>(QStringLiteral("heightField")), QStringLiteral("240"));
    editor->okButton()->click();
    // After OK the item's own settings decode to width 320; this is polled because the write
    // arrives through the controller.
    ASSERT_TRUE(test::waitUntil([&] { return settingsOf(item->dataValue(QStringLiteral("settingsData"))).value(ExportSettings::kWidth).toInt() == 320; }));
    EXPECT_EQ(preset->settingsData(), presetBefore) << "the movie's own settings, not its preset's";

    // Edit Metadata: the sheet on the main window; Cancel drops what was edited in it. (The list's poster
    // frame is stored first, so that only the sheets could change the store from here on.)
    ASSERT_TRUE(test::waitUntil([&] { return rows::hasStoredPicture(item, QStringLiteral("previewImage")); }, 60000));
    // Saving here makes hasChanges false, so any later change can only come from the sheet under
    // test.
    saveAll();
    const QVariantMap itemBefore = test::storedValues(item);
    window->action(QStringLiteral("manageMetadata"))->trigger();
    auto* metadata = test::shownChild<MetadataSheet>(window, QStringLiteral("manageMetadataPanel"));
    ASSERT_TRUE(metadata);
    // The Director row's value cell is found by its key, so the test does not depend on row order.
    const QModelIndex director = metadata->metadataModel()->index(
        metadata->metadataModel()->rowForKey(QStringLiteral("mdDirector")), MetadataTableModel::ValueColumn);
    auto* directorEditor = openEditor<QLineEdit>(metadata->metadataTable(), director);
    ASSERT_TRUE(directorEditor);
    directorEditor->setText(QStringLiteral("Somebody Else"));
    // Emitting commitData and closeEditor by hand does what the delegate does when an edit ends:
    // the text is written into the sheet's model and the editor closes.
    emit metadata->metadataTable()->itemDelegate()->commitData(directorEditor);
    emit metadata->metadataTable()->itemDelegate()->closeEditor(directorEditor);
    // The sheet's model holds the edit, so an unchanged store after Cancel shows a real change was
    // dropped.
    ASSERT_EQ(director.data().toString(), QStringLiteral("Somebody Else")) << "the sheet took the edit";
    press(metadata, "cancelButton");
    test::turnEventLoop(5);
    EXPECT_EQ(test::storedValues(item), itemBefore);
    EXPECT_FALSE(context()->hasChanges());

    // The lines of a subtitle track.
    auto* subtitle = dynamic_cast<SubtitleObject*>(context()->insertNewObjectForEntityForName(QStringLiteral("Subtitle")));
    subtitle->setMediaItem(item);
    subtitle->setSubtitlesArray({*SubtitleItem::initWithLine(QStringLiteral("Hello"), 500, 2500)});
    saveAll();
    const QVariantMap subtitleBefore = test::storedValues(subtitle);
    window->itemView()->actions().manageSubtitles(subtitle);
    auto* lines = test::shownChild<SubtitleLinesSheet>(window, QStringLiteral("manageSubtitlesPanel"));
    ASSERT_TRUE(lines);
    const QModelIndex text = lines->linesModel()->index(0, SubtitleLinesModel::TextColumn);
    // The text column edits with a multi-line editor; Return ends the edit.
    auto* textEditor = openEditor<QPlainTextEdit>(lines->linesTable(), text);
    ASSERT_TRUE(textEditor);
    textEditor->selectAll();
    QTest::keyClicks(textEditor, QStringLiteral("Goodbye"));
    QTest::keyClick(textEditor, Qt::Key_Return);
    test::turnEventLoop(2); // the view ends an accepted edit a turn later
    ASSERT_EQ(text.data().toString(), QStringLiteral("Goodbye")) << "the sheet took the edit";
    press(lines, "cancelButton");
    test::turnEventLoop(5);
    EXPECT_EQ(test::storedValues(subtitle), subtitleBefore);
    EXPECT_FALSE(context()->hasChanges());

    // The podcast pane's set-up: the sheet of the movie's destination.
    window->action(QString::fromLatin1(panes()[5].identifier))->trigger();
    auto* podcast = dynamic_cast<PodcastPane*>(window->itemView()->panePage(5));
    ASSERT_TRUE(podcast);
    ASSERT_TRUE(test::waitUntil([&] { return podcast->setupButton()->isEnabled(); }));
    podcast->setupButton()->click();
    QDialog* setup = test::shownChild<QDialog>(window, QStringLiteral("podcastSetupSheet"));
    ASSERT_TRUE(setup);
    Destination* destination = item->destination();
    ASSERT_TRUE(destination);
    const QVariantMap destinationBefore = test::storedValues(destination);
    auto* form = setup->findChild<PodcastSettingsForm*>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->publishBox()->isEnabled()) << "the movie's destination keeps a podcast";
    // One click toggles the box; a second click follows only if the first turned it off, so the
    // settings can be edited.
    form->publishBox()->click();
    if (!form->publishBox()->isChecked())
        form->publishBox()->click(); // its settings are dimmed while it is off
    test::typeOver(form->textField(QStringLiteral("podcastTitle")), QStringLiteral("Not Kept"));
    QComboBox* language = form->languagePopUp();
    // Picks whichever of the first two languages is not current, so the value really changes: 0
    // becomes 1, and anything else becomes 0.
    const int other = language->currentIndex() == 0 ? 1 : 0;
    test::activate(language, other);
    press(setup, "cancelButton");
    test::turnEventLoop(5);
    EXPECT_EQ(test::storedValues(destination), destinationBefore);
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(ProgramWindowsTest, TheDestinationsWindowAddsANamedDestinationAndTestsItsConnection)
{
    window->action(QStringLiteral("showDestinationsWindow"))->trigger();
    DestinationsWindow* destinations = window->destinationsWindow();
    ASSERT_TRUE(destinations->isVisible());

    // Called on the controller, as the add menu's entry does.
    d->addDestination(); // the "New Destination…" entry of the window's add menu
    QDialog* sheet = test::shownChild<QDialog>(destinations, QStringLiteral("addDestinationPanel"));
    ASSERT_TRUE(sheet) << "the new-destination sheet runs on the destinations window";
    test::typeOver(sheet->findChild<QLineEdit*>(QStringLiteral("tfDestinationName")), QStringLiteral("Archive"));
    press(sheet, "okButton");
    Destination* made = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        made = dynamic_cast<Destination*>(d->storeStack().fetchDestinationWithName(QStringLiteral("Archive")));
        return made != nullptr;
    }));
    EXPECT_EQ(destinations->selectedDestination(), made);

    // An existing local folder gives the connection test a target it can reach without a network.
    made->setInitialDirectory(root.path());
    d->testConnection(made);
    QDialog* test = test::shownChild<QDialog>(destinations, QStringLiteral("connectionTestSheet"));
    ASSERT_TRUE(test) << "the connection test shows on the destinations window";
    auto* title = test->findChild<QLabel*>(QStringLiteral("titleLabel"));
    // The result arrives later, so the sheet's title is polled until it reports success, with a
    // longer timeout.
    ASSERT_TRUE(test::waitUntil([&] { return title->text() == QStringLiteral("Destination Test Successful"); }, 20000))
        << title->text().toStdString();
    program->saveSnapshot(test::screenshotPath(QStringLiteral("program-destinations")));
}

// The empty list's drop zone takes a movie file and the controller imports it; a text file it refuses.
TEST_F(ProgramWindowsTest, TheFileMenuSavesALauncherForTheSelectedMoviesPresetAndDestination)
{
    MediaItem* item = importClip();
    ASSERT_TRUE(item);
    ASSERT_TRUE(test::waitUntil([&] { return window->itemView()->mediaItem() == item; }));
    // The program's interface with the save panel answered.
    test_fixtures::RecordingInterface panels(*window);
    d->setUserInterface(&panels);
    panels.saveAnswer = root.filePath(QStringLiteral("launcher.sh"));

    window->action(QStringLiteral("saveAsDroplet"))->trigger();
    const QString presetName = item->preset()->stringValue(QStringLiteral("name"));
    // Exactly one save panel was asked for, and it proposed a name built from the preset's and the
    // destination's names.
    ASSERT_EQ(panels.saveProposals.size(), 1);
    EXPECT_EQ(panels.saveProposals.first(), droplet::proposedFileName(presetName, item->destination()->name()));
    // The launcher is written executable and names the preset by its uuid.
    EXPECT_TRUE(QFileInfo(panels.saveAnswer).isExecutable());
    EXPECT_TRUE(test::fileBytes(panels.saveAnswer).contains(item->preset()->stringValue(QStringLiteral("uuid")).toUtf8()));
    // A .desktop file with the same base name is written beside the launcher.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("launcher.desktop"))));
    auto* said = test::shownChild<QMessageBox>(window);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->text(), QStringLiteral("Launcher successfully saved"));
    said->grab().save(test::screenshotPath(QStringLiteral("launcher_saved_alert")));
    said->close();
    // Hands the controller back the program's own interface, so the recording one, which is
    // destroyed with this test body, is not left in use.
    d->setUserInterface(interface);
}

TEST_F(ProgramWindowsTest, AMovieDroppedOnTheEmptyListsDropZoneIsImported)
{
    auto* zone = window->findChild<DropZone*>(QStringLiteral("dropZone"));
    ASSERT_TRUE(zone);
    // A fresh store starts with an empty list, so the zone must show.
    ASSERT_TRUE(test::waitUntil([&] { return zone->isVisible(); })) << "an empty list shows the drop zone";
    const QString notes = root.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(test::writeFileBytes(notes, "not a movie"));
    // A text file is refused at drag enter, so drop() sends no drop event and returns false.
    EXPECT_FALSE(drop({notes}, zone));
    // A movie clip is accepted; the import lands later, hence the wait for one item.
    EXPECT_TRUE(drop({clip(QStringLiteral("Dropped.mp4"))}, zone));
    ASSERT_TRUE(test::waitUntil([&] { return items() == 1; }, 60000));
    EXPECT_TRUE(itemAt(0)->infile().endsWith(QLatin1String("Dropped.mp4")));
}

TEST_F(ProgramWindowsTest, TheMenusOpenPreferencesAndWelcome)
{
    window->action(QStringLiteral("showPreferencesWindow"))->trigger();
    EXPECT_TRUE(window->preferencesWindow()->isVisible());
    EXPECT_EQ(window->preferencesWindow()->paneCount(), 6);
    window->action(QStringLiteral("showWelcomeWindow"))->trigger();
    EXPECT_TRUE(window->welcomeWindow()->isVisible());
    // The controller's own request (the first launch) reaches the same window.
    window->welcomeWindow()->close();
    // The request goes through the controller's user interface rather than the menu action, and
    // must reach the same window.
    d->userInterface()->showWelcomeWindow();
    EXPECT_TRUE(window->welcomeWindow()->isVisible());
}

} // namespace
