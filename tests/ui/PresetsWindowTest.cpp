// The presets window over the seeded catalogue and the real controller: the tree as the store keeps it
// (groups, folders, leaves, the separator) with only leaves to select, the menus row by row, duplicate,
// rename, delete and the protection of built-in rows, the argument template check, export, mail and
// import, the split's widths and the commit on close. Pictures of the window, with and without a
// selection, light and dark, go to <build>/tests/ui/screenshots.
#include "SourceListWindowFixture.h"

#include "model/ExchangeFormat.h"
#include "model/ExportComponent.h"
#include "model/Preset.h"
#include "platform/movie/ExportSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/windows/PresetDetails.h"
#include "ui/windows/PresetsWindow.h"
#include "ui/windows/SourceListModel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrlQuery>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// --- decisions -------------------------------------------------------------------------------------

TEST(SourceListDecisionTest, MenusOfferWhatTheRowAllows)
{
    // A case is the row the menu opens on, if any, and the flags expected. Going by the case
    // names, SourceRowFacts gives built-in, separator, then depth: 0 for a top row, 1 straight in
    // a group, 2 in a folder.
    struct Case {
        const char* name;
        std::optional<SourceRowFacts> row;
        SourceRowActions expected;
    };
    const SourceRowActions none;
    const SourceRowActions all{true, true, true, true};
    // Only the second flag is set, and the constant's name marks it as duplicate.
    const SourceRowActions duplicateOnly{false, true, false, false};
    // Every user's row gets all actions, at any depth, including one that lost its group. A
    // built-in row may only be duplicated, and only inside a folder. Groups and any row flagged as
    // the separator get nothing, even one that is not built-in.
    const Case cases[] = {
        {"no row (a click below the rows)", std::nullopt, none},
        {"a top group", SourceRowFacts{true, false, 0}, none},
        {"the separator", SourceRowFacts{true, true, 0}, none},
        {"a user's separator-named row is still no row to act on", SourceRowFacts{false, true, 1}, none},
        {"a built-in row straight in its group", SourceRowFacts{true, false, 1}, none},
        {"a built-in row in a folder", SourceRowFacts{true, false, 2}, duplicateOnly},
        {"a user's row in Custom", SourceRowFacts{false, false, 1}, all},
        {"a user's row that lost its group", SourceRowFacts{false, false, 0}, all},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sourceRowActions(c.row), c.expected) << c.name;
}

// ".xml" is appended unless the path already ends in .xml in any letter case. An empty choice
// stays empty, and a dot elsewhere, as in v1.2 or .xml.txt, still gets .xml.
TEST(SourceListDecisionTest, ExportedFilesEndInXml)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/tmp/Film", "/tmp/Film.xml"},
        {"/tmp/Film.xml", "/tmp/Film.xml"},
        {"/tmp/Film.XML", "/tmp/Film.XML"},
        {"/tmp/Film.xml.txt", "/tmp/Film.xml.txt.xml"},
        {"/tmp/v1.2", "/tmp/v1.2.xml"},
    };
    for (const auto& [chosen, written] : cases)
        EXPECT_EQ(str(exchangeFilePath(QString::fromUtf8(chosen))), written) << chosen;
}

// A template passes only when {INFILE} and {OUTFILE} each begin an argument separated by blanks,
// in exact upper case. {OUTFILE} may carry a suffix such as .mp4, but tabs and line breaks do not
// separate arguments.
TEST(PresetDetailsDecisionTest, TemplatesMustReadAndWriteTheirFilesAsArguments)
{
    const std::pair<const char*, bool> cases[] = {
        {"-i {INFILE} -vcodec libx264 {OUTFILE}", true},
        {"-i {INFILE} -f mp4 {OUTFILE}.mp4", true},
        {"-y -i {INFILE} {OUTFILE}.mkv -threads 2", true},
        {"", false},
        {"-i {INFILE} -vcodec libx264", false},         // no output
        {"-vcodec libx264 {OUTFILE}", false},            // no input
        {"-i{INFILE} {OUTFILE}", false},                 // glued to its option: ffmpeg would never see it
        {"-i {INFILE} out-{OUTFILE}.mp4", false},        // the output is only replaced at an argument's start
        {"-i {INFILE}\n-f mp4 {OUTFILE}", false},        // a line break is no separator
        {"-i {INFILE}\t{OUTFILE}", false},
        {"-i {infile} {outfile}", false},
    };
    for (const auto& [arguments, fine] : cases)
        EXPECT_EQ(!ffmpegArgumentsProblem(QString::fromUtf8(arguments)).has_value(), fine) << arguments;
}

// --- the window ------------------------------------------------------------------------------------

// A row of the tree as "G:" group, "F:" folder, "L:" leaf or "-" separator, indented two blanks a level.
QStringList describe(const SourceListModel& model, const QModelIndex& parent = {}, int level = 0)
{
    // Depth first: each row is followed by its children, indented two more blanks, so the list
    // reads as the tree from top to bottom.
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // Indexed by kindOf, so the order must match the kinds Group, Folder, Leaf and Separator.
        static const char* const marks[] = {"G:", "F:", "L:", "-"};
        const int kind = model.kindOf(index);
        out << QString(level * 2, QLatin1Char(' ')) + QLatin1String(marks[kind]) +
                   (kind == SourceListModel::Separator ? QString() : index.data().toString());
        out << describe(model, index, level + 1);
    }
    return out;
}

// Fixture for the presets window on the source-list fixture, which supplies the tree, model,
// context, the recorder of controller calls and the desktop stub used below.
class PresetsWindowTest : public test_fixtures::SourceListWindowFixture<PresetsWindow> {
protected:
    // A reference to the base's listWindow, so both names reach the same window.
    std::unique_ptr<PresetsWindow>& presets = listWindow; // the window under test by its own name

    Preset* preset(const char* identifier)
    {
        // Null when no preset has that identifier or the object is not a Preset.
        return dynamic_cast<Preset*>(d->storeStack().fetchPresetWithIdentifier(QLatin1String(identifier)));
    }
    // A user's preset under "Custom", as an import would make it.
    Preset* userPreset(const QString& name, const QString& arguments = {})
    {
        auto* p = context()->insertNewObject<Preset>(QLatin1String(Preset::kEntityName));
        p->setName(name);
        p->setIdentifier(QString());
        p->setBuiltin(false);
        p->setFfmpegArguments(arguments);
        p->setParent(preset("custom"));
        // Sends the insertion out, so the tree can pick up the new row.
        context()->processPendingChanges();
        return p;
    }
    QPoint rowCentre(store::ManagedObject* row)
    {
        // Every ancestor is opened and the row scrolled into view first. A row inside a closed
        // folder or off screen has no usable visual rectangle to click.
        const QModelIndex index = model().indexOf(row);
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            tree().expand(p);
        tree().scrollTo(index);
        return tree().visualRect(index).center();
    }
    void click(store::ManagedObject* row)
    {
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    // The window shows the no-selection view in place of the details when nothing is selected.
    bool showsNoSelection() { return presets->currentDetailsSide() == presets->noSelectionView(); }
};

TEST_F(PresetsWindowTest, TreeShowsTheStoreTreeAndOnlyLeavesAreSelectable)
{
    const QStringList rows = describe(model());
    // The groups with the separator between them; Custom shows though nothing is in it yet.
    QStringList top;
    // Top-level rows are those without indentation.
    for (const QString& r : rows)
        if (!r.startsWith(QLatin1Char(' ')))
            top << r;
    EXPECT_EQ(top, (QStringList{"G:Built-in", "-", "G:Custom"}));
    EXPECT_TRUE(rows.contains(QStringLiteral("  F:Apple")));
    EXPECT_TRUE(rows.contains(QStringLiteral("    L:iPhone & iPod, 480p")));
    EXPECT_TRUE(rows.contains(QStringLiteral("  L:Flattened movie")));
    EXPECT_FALSE(rows.join(QLatin1Char('|')).contains(QLatin1String("z_separator")));

    // Every preset the store holds that is no group, folder or separator is a leaf under its own parent,
    // and the rows of a folder keep the store's order (device, then width).
    const auto all = context()->executeFetchRequest(
        store::FetchRequest(QLatin1String(Preset::kEntityName), {}, StoreStack::sortDescriptorsPreset()));
    ASSERT_TRUE(all.ok());
    int leaves = 0;
    QHash<Preset*, QList<Preset*>> byFolder;
    for (store::ManagedObject* o : all.value()) {
        auto* p = static_cast<Preset*>(o);
        const QModelIndex index = model().indexOf(p);
        // The catalogue's separator object has no index in the model.
        if (p->name() == QLatin1String("z_separator")) {
            EXPECT_FALSE(index.isValid());
            continue;
        }
        ASSERT_TRUE(index.isValid()) << str(p->name());
        // Going by the code, a preset with no parent, or one marked as a folder, is not a leaf.
        const bool leaf = p->parent() && !p->isFolder();
        EXPECT_EQ(model().kindOf(index) == SourceListModel::Leaf, leaf) << str(p->name());
        EXPECT_EQ(bool(model().flags(index) & Qt::ItemIsSelectable), leaf) << str(p->name());
        // The model's parent row is the store's parent object.
        EXPECT_EQ(model().objectAt(index.parent()), p->parent()) << str(p->name());
        if (leaf) {
            ++leaves;
            if (p->parent()->isFolder())
                byFolder[p->parent()] << p;
        }
    }
    EXPECT_GE(leaves, 10);
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QModelIndex folder = model().indexOf(it.key());
        for (int i = 0; i < it.value().size(); ++i)
            EXPECT_EQ(model().objectAt(model().index(i, 0, folder)), it.value()[i]) << str(it.key()->name());
    }

    // Both groups open at first, the folders closed.
    EXPECT_TRUE(tree().isExpanded(model().indexOf(preset("builtin"))));
    EXPECT_TRUE(tree().isExpanded(model().indexOf(preset("custom"))));
    Preset* phone = preset("apple_480p");
    // The phone preset's folder starts closed.
    EXPECT_FALSE(tree().isExpanded(model().indexOf(phone->parent())));

    // Clicking a group or folder selects nothing; a leaf shows in the details pane.
    EXPECT_TRUE(showsNoSelection());
    click(preset("builtin"));
    // Clicking through rowCentre also opens the folder, which the tree is later expected to keep
    // open.
    click(phone->parent());
    EXPECT_EQ(presets->selectedPreset(), nullptr);
    EXPECT_TRUE(showsNoSelection());
    click(phone);
    EXPECT_EQ(presets->selectedPreset(), phone);
    EXPECT_EQ(presets->currentDetailsSide(), presets->details());
    EXPECT_EQ(presets->details()->nameField()->text(), phone->name());
    // Asking to select a group clears the selection instead.
    presets->selectPreset(preset("builtin"));
    EXPECT_EQ(presets->selectedPreset(), nullptr);
    EXPECT_TRUE(showsNoSelection());

    // The tree follows the store and keeps what the user opened, closed and selected.
    presets->selectPreset(phone);
    // The built-in group is collapsed before a row is added, so rebuilding after the insertion
    // must keep it closed while keeping the open folder, the open custom group and the selection.
    tree().collapse(model().indexOf(preset("builtin")));
    Preset* added = userPreset(QStringLiteral("Zebra"));
    ASSERT_TRUE(test::waitUntil([&] { return model().indexOf(added).isValid(); }));
    EXPECT_FALSE(tree().isExpanded(model().indexOf(preset("builtin"))));
    EXPECT_TRUE(tree().isExpanded(model().indexOf(phone->parent())));
    EXPECT_TRUE(tree().isExpanded(model().indexOf(preset("custom"))));
    EXPECT_EQ(presets->selectedPreset(), phone);
    // The selected row deleted elsewhere: nothing is selected.
    context()->deleteObject(added);
    // A fresh preset is selected and then deleted through the context; the window falls back to
    // the no-selection view once the change arrives.
    presets->selectPreset(userPreset(QStringLiteral("Doomed")));
    context()->deleteObject(presets->selectedPreset());
    ASSERT_TRUE(test::waitUntil([&] { return showsNoSelection(); }));
    EXPECT_EQ(presets->selectedPreset(), nullptr);
}

// Groups draw no icon and every folder draws the same one. Each leaf draws an icon unlike the
// folder's, including a preset made without a picture, and a preset's own picture stays distinct.
TEST_F(PresetsWindowTest, LeavesHaveAPictureOfTheirOwnAndOnlyFoldersLookLikeFolders)
{
    Preset* mine = userPreset(QStringLiteral("Mine")); // made without a picture, as an import may
    Preset* own = userPreset(QStringLiteral("Pictured"));
    own->setIconData(test::pngBytes(QSize(32, 32), Qt::red));
    context()->processPendingChanges();
    // The picture was set after insertion, so the model is refreshed explicitly to read it.
    model().refresh();

    // What the list draws beside each row, by kind of row.
    const auto picture = [this](const QModelIndex& index) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // Rendered at 16×16 and scale 1, so images from different rows compare exactly. A null
        // icon becomes a null image.
        return icon.isNull() ? QImage() : icon.pixmap(QSize(16, 16), 1.0).toImage();
    };
    QList<QImage> folders;
    QList<QPair<QString, QImage>> leaves;
    // A std::function, so that the lambda can call itself for the children of each row.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model().rowCount(parent); ++row) {
            const QModelIndex index = model().index(row, 0, parent);
            switch (model().kindOf(index)) {
            case SourceListModel::Group:
                EXPECT_TRUE(picture(index).isNull()) << str(index.data().toString());
                break;
            case SourceListModel::Folder:
                folders << picture(index);
                break;
            case SourceListModel::Leaf:
                leaves << qMakePair(index.data().toString(), picture(index));
                break;
            case SourceListModel::Separator:
                break;
            }
            walk(index);
        }
    };
    walk({});
    ASSERT_GE(folders.size(), 2);
    ASSERT_GE(leaves.size(), 10);
    for (const QImage& folder : folders) {
        ASSERT_FALSE(folder.isNull());
        EXPECT_EQ(folder, folders.first()) << "every folder looks alike";
    }
    for (const auto& [name, leaf] : leaves) {
        EXPECT_FALSE(leaf.isNull()) << str(name);
        EXPECT_NE(leaf, folders.first()) << str(name) << " looks like a folder";
    }
    // A preset's own picture is still its own.
    EXPECT_NE(picture(model().indexOf(own)), picture(model().indexOf(mine)));
}

TEST_F(PresetsWindowTest, MenusEnableByTheRowTheyActOn)
{
    Preset* mine = userPreset(QStringLiteral("Mine"));
    struct Case {
        const char* name;
        store::ManagedObject* row;
        bool remove, duplicate, share, exportToFile;
    };
    // Mirrors the decision table: a user's row gets everything, a built-in row in a folder only
    // duplicate, and a built-in row straight in its group, a group or no row gets nothing.
    const Case cases[] = {
        {"user's preset", mine, true, true, true, true},
        {"built-in preset in a folder", preset("apple_720p"), false, true, false, false},
        {"built-in preset straight in its group", preset("flattened"), false, false, false, false},
        {"the built-in group", preset("builtin"), false, false, false, false},
        {"the custom group", preset("custom"), false, false, false, false},
        {"no row", nullptr, false, false, false, false},
    };
    ASSERT_TRUE(test::waitUntil([&] { return model().indexOf(mine).isValid(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presets->prepareMenuFor(c.row);
        EXPECT_EQ(presets->deleteAction()->isEnabled(), c.remove);
        EXPECT_EQ(presets->duplicateAction()->isEnabled(), c.duplicate);
        EXPECT_EQ(presets->shareAction()->isEnabled(), c.share);
        EXPECT_EQ(presets->exportAction()->isEnabled(), c.exportToFile);
        // Import is enabled whatever the row, even with none.
        EXPECT_TRUE(presets->importAction()->isEnabled());
    }

    // A real right click: the menu opens on the clicked row, not the selected one.
    presets->selectPreset(mine);
    const QPoint at = rowCentre(preset("apple_720p"));
    // A context-menu event is sent straight to the viewport at the row's centre, with the global
    // position mapped from that point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree().viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree().viewport(), &event);
    ASSERT_TRUE(test::waitUntil([&] { return presets->contextMenu()->isVisible(); }));
    // The menu acts on the clicked row while the selection stays on the user's preset.
    EXPECT_EQ(presets->menuRow(), preset("apple_720p"));
    EXPECT_FALSE(presets->deleteAction()->isEnabled());
    EXPECT_TRUE(presets->duplicateAction()->isEnabled());
    presets->contextMenu()->hide();

    // Actions refuse what the menu would not offer, whoever calls them.
    EXPECT_EQ(presets->duplicateRow(preset("flattened")), nullptr);
    EXPECT_FALSE(presets->exportRow(preset("apple_720p")));
    EXPECT_FALSE(presets->shareRow(preset("apple_720p")));
    EXPECT_TRUE(recorder->saveProposals.isEmpty());
    EXPECT_TRUE(desktop.calls.isEmpty());
}

TEST_F(PresetsWindowTest, DuplicateSelectsTheCopyAndTheDetailsRenamesIt)
{
    Preset* original = preset("apple_720p");
    presets->prepareMenuFor(original);
    presets->duplicateAction()->trigger();
    Preset* copy = presets->selectedPreset();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, original);
    // The copy's name is the original's with " copy" added; for example, "TV" becomes "TV copy".
    EXPECT_EQ(copy->name(), original->name() + QStringLiteral(" copy"));
    EXPECT_FALSE(copy->isBuiltin());
    EXPECT_EQ(copy->parent(), preset("custom"));
    EXPECT_EQ(model().objectAt(model().indexOf(copy).parent()), preset("custom"));
    EXPECT_TRUE(tree().selectionModel()->isSelected(model().indexOf(copy)));
    EXPECT_EQ(presets->details()->nameField()->text(), copy->name());
    EXPECT_FALSE(presets->details()->nameField()->isReadOnly());

    // Renamed in the details pane: the store, the tree and the selection follow.
    QLineEdit* name = presets->details()->nameField();
    // The text is sent followed by Return, and the surrounding blanks are trimmed before storing.
    test::typeAndReturn(name, QStringLiteral("  My TV  "));
    EXPECT_EQ(copy->name(), QStringLiteral("My TV"));
    // The tree learns of the rename asynchronously.
    ASSERT_TRUE(test::waitUntil([&] { return model().indexOf(copy).data().toString() == QStringLiteral("My TV"); }));
    EXPECT_EQ(presets->selectedPreset(), copy);
    // An empty name is not taken.
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    // The field is emptied and editingFinished is emitted directly. The empty name leaves the
    // store alone, and the field shows the stored name again.
    emit name->editingFinished();
    EXPECT_EQ(copy->name(), QStringLiteral("My TV"));
    EXPECT_EQ(name->text(), QStringLiteral("My TV"));

    // F2 in the list renames too.
    tree().setFocus();
    // F2 opens the tree's editor on the current row, which is the copy.
    QTest::keyClick(&tree(), Qt::Key_F2);
    auto* editor = tree().viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Living room"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The list's editor commits on the next turn of the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return copy->name() == QStringLiteral("Living room"); }));
    ASSERT_TRUE(test::waitUntil([&] { return name->text() == QStringLiteral("Living room"); }));
}

TEST_F(PresetsWindowTest, BuiltInRowsCannotBeRenamedEditedOrDeleted)
{
    Preset* builtin = preset("apple_720p");
    Preset* ffmpeg = preset("h264_ffmpeg");
    ASSERT_NE(ffmpeg, nullptr);
    const QString name = builtin->name();
    const QString arguments = ffmpeg->ffmpegArguments();

    // The list's own rename.
    const QModelIndex index = model().indexOf(builtin);
    // Neither a built-in leaf nor a group is editable, and setData on either is refused.
    EXPECT_FALSE(model().flags(index) & Qt::ItemIsEditable);
    EXPECT_FALSE(model().setData(index, QStringLiteral("Hacked")));
    EXPECT_FALSE(model().setData(model().indexOf(preset("custom")), QStringLiteral("Hacked")));
    // The details pane's fields, even when something writes into them.
    presets->selectPreset(builtin);
    PresetDetails* details = presets->details();
    for (QLineEdit* field : {details->nameField(), details->descriptionField()})
        EXPECT_TRUE(field->isReadOnly() || !field->isEnabled()) << str(field->objectName());
    EXPECT_FALSE(details->editSettingsButton()->isEnabled());
    EXPECT_TRUE(details->builtinNote()->isVisibleTo(details));
    // Text is forced into the fields and commitEdits is called directly, so even an explicit
    // commit must not reach the store.
    details->nameField()->setText(QStringLiteral("Hacked"));
    details->commitEdits();
    presets->selectPreset(ffmpeg);
    EXPECT_TRUE(details->argumentsField()->isReadOnly());
    details->argumentsField()->setPlainText(QStringLiteral("-i {INFILE} -f mp4 {OUTFILE}"));
    details->commitEdits();
    // Deleting: the call, the menu action and the Delete key.
    EXPECT_FALSE(presets->removeRow(builtin));
    presets->deleteRow(builtin);
    presets->prepareMenuFor(builtin);
    presets->deleteAction()->trigger();
    tree().setFocus();
    QTest::keyClick(&tree(), Qt::Key_Delete);
    test::turnEventLoop(3);
    EXPECT_EQ(presets->findChild<QMessageBox*>(), nullptr);

    EXPECT_FALSE(builtin->isDeleted());
    EXPECT_FALSE(ffmpeg->isDeleted());
    EXPECT_EQ(builtin->name(), name);
    EXPECT_EQ(ffmpeg->ffmpegArguments(), arguments);
    // No settings editor was requested for either row.
    EXPECT_TRUE(recorder->settingsEdited.isEmpty());
}

TEST_F(PresetsWindowTest, DeleteAsksFirstThenRemovesTheUsersRow)
{
    Preset* mine = userPreset(QStringLiteral("Mine"));
    presets->selectPreset(mine);
    ASSERT_EQ(presets->selectedPreset(), mine);
    EXPECT_TRUE(presets->removeButton()->isEnabled());

    // Cancel keeps it.
    tree().setFocus();
    QTest::keyClick(&tree(), Qt::Key_Delete);
    // sheet finds the window-modal box by its object name.
    QMessageBox* box = sheet("deleteConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->text().contains(QLatin1String("Mine")));
    box->button(QMessageBox::Cancel)->click();
    test::turnEventLoop(3);
    EXPECT_FALSE(mine->isDeleted());
    EXPECT_EQ(presets->selectedPreset(), mine);

    // Confirmed from the context menu: gone from the store and the tree, nothing selected.
    const store::ManagedObjectID id = mine->objectID();
    presets->prepareMenuFor(mine);
    presets->deleteAction()->trigger();
    box = sheet("deleteConfirmation");
    ASSERT_NE(box, nullptr);
    // The confirm button is found by its object name, not its text.
    box->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !model().indexOf(id).isValid(); }));
    EXPECT_EQ(context()->objectWithID(id), nullptr);
    EXPECT_EQ(presets->selectedPreset(), nullptr);
    EXPECT_TRUE(showsNoSelection());
    EXPECT_FALSE(presets->removeButton()->isEnabled());
}

TEST_F(PresetsWindowTest, ArgumentTemplateEditsAreCheckedBeforeTheyAreStored)
{
    const QString good = QStringLiteral("-i {INFILE} -vcodec libx264 -f mp4 {OUTFILE}");
    Preset* mine = userPreset(QStringLiteral("Mine"), good);
    presets->selectPreset(mine);
    PresetDetails* details = presets->details();
    QPlainTextEdit* field = details->argumentsField();
    ASSERT_TRUE(field->isVisibleTo(details));
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(field->toPlainText(), good);
    EXPECT_TRUE(test::columnsLineUp(field->font()));
    // A preset with an argument template has no settings button.
    EXPECT_FALSE(details->editSettingsButton()->isVisibleTo(details));

    // Without the output: refused, said so, the text kept for mending.
    const QString noOutput = QStringLiteral("-i {INFILE} -vcodec libx264 -f mp4");
    field->setFocus();
    field->selectAll();
    // Typed over the selected text. Return commits instead of inserting a line break, and the
    // check refuses the template: the store keeps the good one, and the message names {OUTFILE}.
    QTest::keyClicks(field, noOutput);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(mine->ffmpegArguments(), good);
    EXPECT_TRUE(details->argumentsMessage()->isVisibleTo(details));
    EXPECT_TRUE(details->argumentsMessage()->text().contains(QLatin1String("{OUTFILE}")));
    EXPECT_EQ(field->toPlainText(), noOutput);
    // Return writes instead of breaking the line.
    EXPECT_FALSE(field->toPlainText().contains(QLatin1Char('\n')));

    // Mended and committed by leaving the field.
    const QString mended = noOutput + QStringLiteral(" {OUTFILE}.mp4");
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral(" {OUTFILE}.mp4"));
    // Moving the focus to the name field commits the mended template, and the message hides.
    presets->details()->nameField()->setFocus();
    EXPECT_EQ(mine->ffmpegArguments(), mended);
    EXPECT_FALSE(details->argumentsMessage()->isVisibleTo(details));
}

TEST_F(PresetsWindowTest, DetailsShowsThePartsOfEachKindOfPreset)
{
    Preset* component = preset("apple_720p");
    Preset* ffmpeg = userPreset(QStringLiteral("Mine"), QStringLiteral("-i {INFILE} -f mp4 {OUTFILE}"));
    PresetDetails* details = presets->details();
    const auto shown = [&](QWidget* w) { return w->isVisibleTo(details); };
    // Back and forth: a part that hid and shows again takes the room its text needs.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        presets->selectPreset(component);
        // Posted layout events are delivered before sizes and visibility are read.
        QApplication::sendPostedEvents();
        EXPECT_TRUE(shown(details->summaryLabel()));
        EXPECT_TRUE(details->summaryLabel()->text().startsWith(QStringLiteral("H.264 1280\u00D7720")))
            << str(details->summaryLabel()->text());
        EXPECT_GE(details->summaryLabel()->height(),
                  details->summaryLabel()->heightForWidth(details->summaryLabel()->width()));
        EXPECT_TRUE(shown(details->editSettingsButton()));
        EXPECT_TRUE(shown(details->moreInfoLink()));
        EXPECT_FALSE(shown(details->argumentsField()));

        presets->selectPreset(ffmpeg);
        QApplication::sendPostedEvents();
        EXPECT_FALSE(shown(details->summaryLabel()));
        EXPECT_FALSE(shown(details->editSettingsButton()));
        EXPECT_FALSE(shown(details->builtinNote()));
        EXPECT_TRUE(shown(details->argumentsField()));
        EXPECT_EQ(details->componentLabel()->text(), QStringLiteral("ffmpeg"));
    }
}

TEST_F(PresetsWindowTest, ExportWritesAFileThatReadsBackAndShareMailsOne)
{
    Preset* mine = userPreset(QStringLiteral("Night / Day"), QStringLiteral("-i {INFILE} -f mp4 {OUTFILE}"));
    mine->setDesc(QStringLiteral("For the projector"));

    // Export: the name proposed, ".xml" added to a name without it.
    recorder->saveAnswer = root.filePath(QStringLiteral("night"));
    presets->prepareMenuFor(mine);
    presets->exportAction()->trigger();
    ASSERT_EQ(recorder->saveProposals.size(), 1);
    // The proposal must equal the exchange helper's proposal for the preset's name.
    EXPECT_EQ(recorder->saveProposals.first(), exchange::proposedXmlFileName(mine->name()));
    const Result<QVariantMap> read = exchange::readExchangeFile(root.filePath(QStringLiteral("night.xml")));
    ASSERT_TRUE(read.ok()) << str(read.error().message);
    EXPECT_EQ(read.value().value(QStringLiteral("name")).toString(), mine->name());
    EXPECT_EQ(read.value().value(QStringLiteral("desc")).toString(), QStringLiteral("For the projector"));
    EXPECT_EQ(read.value().value(QStringLiteral("ffmpegArguments")).toString(), mine->ffmpegArguments());
    // The file read back must pass the exchange code's own preset check.
    EXPECT_TRUE(exchange::validatePresetDictionary(read.value(), false, nullptr));

    // Cancelled: nothing written, nothing said.
    recorder->saveAnswer.clear();
    EXPECT_FALSE(presets->exportRow(mine));
    // A file that cannot be written: an alert on the window.
    recorder->saveAnswer = root.filePath(QStringLiteral("no/such/folder/x.xml"));
    EXPECT_FALSE(presets->exportRow(mine));
    QMessageBox* alert = sheet("alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->informativeText().isEmpty());
    alert->button(QMessageBox::Ok)->click();

    // Share by mail: the mail program gets the file, which reads back as the preset.
    presets->prepareMenuFor(mine);
    presets->shareAction()->trigger();
    ASSERT_EQ(desktop.calls.size(), 1);
    EXPECT_EQ(desktop.calls.first().action, QStringLiteral("mail"));
    // The mail call's target is a URL whose attach query item holds the file path, fully decoded
    // here.
    const QString attachment = QUrlQuery(QUrl(desktop.calls.first().target)).queryItemValue(
        QStringLiteral("attach"), QUrl::FullyDecoded);
    ASSERT_FALSE(attachment.isEmpty()) << str(desktop.calls.first().target);
    const Result<QVariantMap> mailed = exchange::readExchangeFile(attachment);
    ASSERT_TRUE(mailed.ok());
    EXPECT_EQ(mailed.value().value(QStringLiteral("name")).toString(), mine->name());
}

TEST_F(PresetsWindowTest, AddImportAndEditSettingsGoThroughTheController)
{
    presets->addButton()->click();
    // The add button asks the controller for its new-preset sheet, which the recorder counts.
    EXPECT_EQ(recorder->newPresetSheets, 1);

    presets->prepareMenuFor(nullptr);
    presets->importAction()->trigger();
    ASSERT_EQ(recorder->openRequests.size(), 1);
    // Import asks the controller to open files of type xml.
    EXPECT_EQ(recorder->openRequests.first(), QStringList{QStringLiteral("xml")});

    // Edit Settings… on a user's copy of a component's preset opens the controller's settings editor.
    presets->prepareMenuFor(preset("android_phone"));
    presets->duplicateAction()->trigger();
    Preset* copy = presets->selectedPreset();
    ASSERT_NE(copy, nullptr);
    QPushButton* edit = presets->details()->editSettingsButton();
    EXPECT_TRUE(edit->isVisibleTo(presets->details()));
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(presets->details()->componentLabel()->text().isEmpty());
    // The component is looked up by the manufacturer and subtype kept on the copy, converted to
    // numbers.
    const ExportComponent* component = d->storeStack().fetchExportComponentWithManufacturer(
        copy->exportComponentManufacturer().toLongLong(), copy->exportComponentSubtype().toLongLong());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(presets->details()->componentLabel()->text(), component->name());
    edit->click();
    // A component without a settings editor has nothing to ask.
    EXPECT_EQ(recorder->settingsEdited, component->hasUserInterface() ? QStringList{copy->name()} : QStringList());
}

TEST_F(PresetsWindowTest, TheListKeepsItsWidthAndClosingCommitsTheEdit)
{
    QSplitter* split = presets->splitter();
    EXPECT_EQ(presets->listSide()->minimumWidth(), PresetsWindow::kMinimumListWidth);
    // The divider stops at the list's minimum and at the details pane's.
    split->setSizes({100, 2000});
    EXPECT_GE(split->sizes().at(0), PresetsWindow::kMinimumListWidth);
    split->setSizes({2000, 100});
    EXPECT_GE(split->sizes().at(1), SourceListWindow::kMinimumDetailsWidth);
    // After the list is set to 320 and the window is widened by 300, the list keeps its width, so
    // all the extra goes to the details side. The wait lasts until the splitter has taken the new
    // width, to within 2 pixels.
    split->setSizes({320, presets->width() - 320});
    const int list = split->sizes().at(0);
    presets->resize(presets->width() + 300, presets->height());
    ASSERT_TRUE(test::waitUntil([&] { return split->width() >= presets->width() - 2; }));
    EXPECT_EQ(split->sizes().at(0), list);

    // A name being typed is written when the window closes.
    Preset* mine = userPreset(QStringLiteral("Mine"));
    presets->selectPreset(mine);
    // Typed into the field without committing.
    test::typeOver(presets->details()->nameField(), QStringLiteral("Typed, not committed"));
    EXPECT_EQ(mine->name(), QStringLiteral("Mine"));
    presets->close();
    // Closing commits the pending name.
    EXPECT_EQ(mine->name(), QStringLiteral("Typed, not committed"));
}

TEST_F(PresetsWindowTest, Screenshots)
{
    Preset* mine = userPreset(QStringLiteral("Living room TV"), QStringLiteral("-i {INFILE} -vcodec libx264 -crf 20 "
                                                                                "-acodec aac -f mp4 {OUTFILE}.mp4"));
    mine->setDesc(QStringLiteral("The big screen, 1080p"));
    // Six pictures: light and dark, each with nothing, a built-in preset and a user's preset
    // selected, named presets-window-none, -builtin or -user, with -dark added for the dark ones.
    for (const bool dark : {false, true}) {
        presets->setPalette(dark ? test::darkPalette() : QApplication::palette());
        for (Preset* selected : {static_cast<Preset*>(nullptr), preset("apple_720p"), mine}) {
            presets->selectPreset(selected);
            test::spin(50);
            const QString name = QStringLiteral("presets-window-%1%2")
                                     .arg(selected ? (selected == mine ? QStringLiteral("user") : QStringLiteral("builtin"))
                                                   : QStringLiteral("none"),
                                          dark ? QStringLiteral("-dark") : QString());
            test::saveWidgetScreenshot(*presets, name, 1.0);
        }
    }
}

// The details show an imported preset's values as written: a codec named "<b>x</b>" is no markup.
TEST_F(PresetsWindowTest, TheDetailsShowThePresetsValuesAsWritten)
{
    Preset* mine = userPreset(QStringLiteral("Imported"));
    // The settings carry a codec name that looks like markup, and a width and height of 640 and
    // 360 for the summary.
    mine->setValueForKey(ExportSettings::toData({{ExportSettings::kVideoCodec, QStringLiteral("<b>x</b>")},
                                                 {ExportSettings::kWidth, 640},
                                                 {ExportSettings::kHeight, 360}}),
                         QStringLiteral("settingsData"));
    presets->selectPreset(mine);
    QLabel* summary = presets->details()->summaryLabel();
    ASSERT_TRUE(summary->isVisibleTo(presets->details()));
    EXPECT_TRUE(summary->text().contains(QStringLiteral("<b>x</b>"))) << str(summary->text());
    for (const QLabel* label : {summary, presets->details()->componentLabel()}) {
        // Plain text format shows the markup literally, and word wrap and mouse selection apply to
        // both labels.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << str(label->objectName());
        EXPECT_TRUE(label->wordWrap());
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

// The separator is the catalogue's own row: a user's preset given its name stays a row of the user's,
// listed, renamed and removed like any other.
TEST_F(PresetsWindowTest, AUserPresetNamedLikeTheSeparatorStaysTheUsersRow)
{
    Preset* mine = userPreset(QStringLiteral("Mine"));
    ASSERT_TRUE(test::waitUntil([&] { return model().indexOf(mine).isValid(); }));
    // Renamed through the model's setData, as the list's own editor would.
    ASSERT_TRUE(model().setData(model().indexOf(mine), QStringLiteral("z_separator")));
    EXPECT_EQ(mine->name(), QStringLiteral("z_separator"));
    ASSERT_TRUE(test::waitUntil([&] { return model().indexOf(mine).data().toString() == mine->name(); }));

    const QModelIndex index = model().indexOf(mine);
    EXPECT_EQ(model().kindOf(index), SourceListModel::Leaf);
    EXPECT_EQ(model().objectAt(index.parent()), preset("custom"));
    EXPECT_TRUE(model().flags(index) & Qt::ItemIsEditable);
    // describe writes "-" only for rows of separator kind, so exactly one such row means the
    // renamed preset is not counted as one.
    EXPECT_EQ(describe(model()).count(QStringLiteral("-")), 1); // the catalogue's separator only
    presets->selectPreset(mine);
    EXPECT_EQ(presets->selectedPreset(), mine);
    EXPECT_TRUE(presets->removeButton()->isEnabled());
    EXPECT_FALSE(presets->details()->nameField()->isReadOnly());
    presets->prepareMenuFor(mine);
    // All four row actions stay enabled for it, as for any user's row.
    for (QAction* a : {presets->deleteAction(), presets->duplicateAction(), presets->shareAction(),
                       presets->exportAction()})
        EXPECT_TRUE(a->isEnabled()) << str(a->text());

    EXPECT_TRUE(model().setData(model().indexOf(mine), QStringLiteral("Mine again")));
    EXPECT_EQ(mine->name(), QStringLiteral("Mine again"));
    const store::ManagedObjectID id = mine->objectID();
    // removeRow succeeds and deletes it from the store.
    EXPECT_TRUE(presets->removeRow(mine));
    EXPECT_EQ(context()->objectWithID(id), nullptr);
}

// A field that has the focus but was not typed into still follows the store and writes nothing back: a
// value changed elsewhere meanwhile survives the commit when the window closes.
TEST_F(PresetsWindowTest, AFocusedFieldNotTypedIntoTakesTheStoresNewerValue)
{
    Preset* mine = userPreset(QStringLiteral("Mine"), QStringLiteral("-i {INFILE} -f mp4 {OUTFILE}"));
    mine->setDesc(QStringLiteral("Old words"));
    context()->processPendingChanges();
    presets->selectPreset(mine);
    PresetDetails* details = presets->details();
    // A case holds the field's label, its widget, a writer to the store, a reader from the store,
    // a reader from the widget, and the newer value.
    const struct {
        const char* field;
        QWidget* widget;
        std::function<void(const QString&)> write;
        std::function<QString()> stored;
        std::function<QString()> shown;
        QString newer;
    } cases[] = {
        {"name", details->nameField(), [&](const QString& v) { mine->setName(v); }, [&] { return mine->name(); },
         [&] { return details->nameField()->text(); }, QStringLiteral("Renamed elsewhere")},
        {"description", details->descriptionField(), [&](const QString& v) { mine->setDesc(v); },
         [&] { return mine->desc(); }, [&] { return details->descriptionField()->text(); },
         QStringLiteral("New words")},
        {"arguments", details->argumentsField(), [&](const QString& v) { mine->setFfmpegArguments(v); },
         [&] { return mine->ffmpegArguments(); }, [&] { return details->argumentsField()->toPlainText(); },
         QStringLiteral("-i {INFILE} -f matroska {OUTFILE}.mkv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        c.widget->setFocus();
        // Focus changes may be delivered late, so the test waits until the widget reports focus.
        ASSERT_TRUE(test::waitUntil([&] { return c.widget->hasFocus(); }));
        // Written to the store while the field has focus; once the pending changes go out, the
        // field must show the newer value.
        c.write(c.newer);
        context()->processPendingChanges();
        EXPECT_EQ(c.shown(), c.newer);
        // Nothing was typed, so the commit writes nothing back and the store keeps the newer
        // value.
        details->commitEdits();
        EXPECT_EQ(c.stored(), c.newer);
    }
    // The commit on close must also leave all three newer values in place.
    presets->close();
    for (const auto& c : cases)
        EXPECT_EQ(c.stored(), c.newer) << c.field;
}

} // namespace
