// The destinations window over the seeded catalogue and the real controller: the tree in the store's
// destination order with both groups shown (Custom too while empty), adding an "Untitled" destination
// ready for typing and the named one through the controller's sheet, the menus row by row, duplicate,
// delete and the protection of built-in rows, export (never a password) and import. Pictures of the
// window, with and without a selection, light and dark, go to <build>/tests/ui/screenshots.
#include "SourceListWindowFixture.h"

#include "model/ConnectionType.h"
#include "model/ExchangeFormat.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/windows/DestinationDetails.h"
#include "ui/windows/DestinationsWindow.h"
#include "ui/windows/SourceListModel.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace tavlora;
using namespace tavlora::ui;
using test::str;

namespace {

// The names of a row's children in the tree.
QStringList childNames(const SourceListModel& model, const QModelIndex& parent)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

// Each test drives the fixture's window through its model and tree, the store behind d, the
// recorder that answers the controller's sheets and panels, and the temporary directory root.
class DestinationsWindowTest : public test_fixtures::SourceListWindowFixture<DestinationsWindow> {
protected:
    // A reference to the fixture's pointer rather than a copy, so it always names whatever window
    // the fixture currently holds.
    std::unique_ptr<DestinationsWindow>& destinations = listWindow; // the window under test by its own name

    // Adds a user's destination through d and processes pending changes straight away, so the
    // model can see the insert before the test looks; the row is returned for further setters.
    Destination* userDestination(const QString& name)
    {
        Destination* row = d->addDestinationNamed(name);
        context()->processPendingChanges();
        return row;
    }
};

// The top level is exactly three rows: the built-in group at row 0, a separator at row 1, and
// Custom at row 2 with no children yet.
TEST_F(DestinationsWindowTest, TreeIsInTheStoreOrderWithBothGroupsShown)
{
    const QModelIndex builtin = model().indexOf(destination("builtin"));
    const QModelIndex custom = model().indexOf(destination("custom"));
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(builtin.row(), 0);
    EXPECT_EQ(model().kindOf(model().index(1, 0)), SourceListModel::Separator);
    EXPECT_EQ(custom.row(), 2);
    EXPECT_EQ(model().kindOf(custom), SourceListModel::Group);
    EXPECT_EQ(model().rowCount(custom), 0);
    EXPECT_TRUE(tree().isExpanded(builtin));

    // Built-in places by name whatever the case, all of them leaves.
    const QStringList places = childNames(model(), builtin);
    // At least three places, so the sort comparison below has something to order.
    ASSERT_GE(places.size(), 3);
    QStringList sorted = places;
    // Case-insensitive ordering matters: "beta" and "Desktop" sort as beta, Desktop here, while a
    // plain comparison would put "Desktop" first since capitals sort before lower case.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(places, sorted);
    for (int row = 0; row < places.size(); ++row)
        EXPECT_TRUE(model().flags(model().index(row, 0, builtin)) & Qt::ItemIsSelectable) << str(places[row]);
    // Group rows are not selectable, and the separator row is not even enabled.
    EXPECT_FALSE(model().flags(builtin) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model().flags(model().index(1, 0)) & Qt::ItemIsEnabled);

    // The user's rows join Custom in the same order, and the group opens with its first row.
    userDestination(QStringLiteral("beta"));
    // Added as beta, Alpha, gamma, they must come out Alpha, beta, gamma, the same
    // case-insensitive rule as the built-in places.
    userDestination(QStringLiteral("Alpha"));
    userDestination(QStringLiteral("gamma"));
    // waitUntil because the model may take the inserts only after the event loop turns.
    ASSERT_TRUE(test::waitUntil([&] { return model().rowCount(model().indexOf(destination("custom"))) == 3; }));
    EXPECT_EQ(childNames(model(), model().indexOf(destination("custom"))),
              (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_TRUE(tree().isExpanded(model().indexOf(destination("custom"))));
}

TEST_F(DestinationsWindowTest, AddMakesAnUntitledFolderDestinationReadyForTyping)
{
    // The add button creates and selects the destination in one step with no sheet, unlike
    // newDestinationAction below.
    destinations->addButton()->click();
    Destination* added = destinations->selectedDestination();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name(), QStringLiteral("Untitled"));
    EXPECT_EQ(added->destinationTypeName(), QStringLiteral("File"));
    EXPECT_EQ(added->parent(), destination("custom"));
    EXPECT_FALSE(added->isBuiltin());
    EXPECT_EQ(destinations->details()->destination(), added);
    // The details view is the visible side, as opposed to noSelectionView, which shows after a
    // delete.
    EXPECT_EQ(destinations->currentDetailsSide(), destinations->details());

    // The cursor is in the details pane's name: typing renames the destination, and the tree follows.
    QLineEdit* name = destinations->details()->nameField();
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->text(), QStringLiteral("Untitled"));
    // The whole name is selected, so keyClicks replace "Untitled" instead of appending to it.
    EXPECT_EQ(name->selectedText(), QStringLiteral("Untitled"));
    QTest::keyClicks(name, QStringLiteral("Server at home"));
    QTest::keyClick(name, Qt::Key_Return);
    // The object is renamed as soon as Return is pressed; the tree's label may follow later, hence
    // the wait.
    EXPECT_EQ(added->name(), QStringLiteral("Server at home"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return model().indexOf(added).data().toString() == QStringLiteral("Server at home"); }));
    EXPECT_EQ(destinations->selectedDestination(), added);

    // "New Destination…" asks the controller's sheet for the name first; Cancel makes nothing.
    const int before = int(model().rowCount(model().indexOf(destination("custom"))));
    // With no sheetAnswer set yet, the sheet is asked but only the second trigger adds a row, as
    // the before + 1 count confirms.
    destinations->newDestinationAction()->trigger();
    EXPECT_EQ(recorder->addSheets, 1);
    recorder->sheetAnswer = QStringLiteral("Named first");
    destinations->newDestinationAction()->trigger();
    EXPECT_EQ(recorder->addSheets, 2);
    ASSERT_TRUE(test::waitUntil(
        [&] { return model().rowCount(model().indexOf(destination("custom"))) == before + 1; }));
    // The name given in the sheet reaches the store unchanged.
    EXPECT_NE(d->storeStack().fetchDestinationWithName(QStringLiteral("Named first")), nullptr);
}

TEST_F(DestinationsWindowTest, MenusDuplicateDeleteAndBuiltInProtection)
{
    Destination* mine = userDestination(QStringLiteral("Mine"));
    Destination* desktopPlace = destination("desktop");
    ASSERT_NE(desktopPlace, nullptr);
    store::ManagedObject* separator = d->storeStack().fetchDestinationWithIdentifier(QStringLiteral("z_separator"));
    // One row under the menu and whether all four row actions (delete, duplicate, share, export)
    // should be enabled for it.
    struct Case {
        const char* name;
        store::ManagedObject* row;
        bool all;
    };
    const Case cases[] = {
        {"user's destination", mine, true},
        {"built-in place", desktopPlace, false},
        {"built-in group", destination("builtin"), false},
        {"custom group", destination("custom"), false},
        {"separator", separator, false},
        {"no row", nullptr, false},
    };
    // Only the user's destination enables them; a built-in place, both groups, the separator and
    // no row at all enable none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destinations->prepareMenuFor(c.row);
        for (QAction* a : {destinations->deleteAction(), destinations->duplicateAction(), destinations->shareAction(),
                           destinations->exportAction()})
            EXPECT_EQ(a->isEnabled(), c.all) << str(a->text());
        // Import needs no row, so it stays enabled in every case.
        EXPECT_TRUE(destinations->importAction()->isEnabled());
    }

    // Built-in places cannot be renamed, copied or deleted, whoever asks.
    const QString placeName = desktopPlace->name();
    // Each path is refused on its own: the model's edit, duplicateRow, removeRow and the Delete
    // key below.
    EXPECT_FALSE(model().setData(model().indexOf(desktopPlace), QStringLiteral("Hacked")));
    EXPECT_EQ(destinations->duplicateRow(desktopPlace), nullptr);
    EXPECT_FALSE(destinations->removeRow(desktopPlace));
    destinations->selectDestination(desktopPlace);
    tree().setFocus();
    QTest::keyClick(&tree(), Qt::Key_Delete);
    // The event loop is turned so a queued confirmation would have time to appear; none may.
    test::turnEventLoop(3);
    EXPECT_EQ(destinations->findChild<QMessageBox*>(), nullptr);
    EXPECT_EQ(desktopPlace->name(), placeName);
    EXPECT_FALSE(desktopPlace->isDeleted());

    // Duplicate: the copy under Custom, selected.
    mine->setHost(QStringLiteral("files.example"));
    destinations->prepareMenuFor(mine);
    destinations->duplicateAction()->trigger();
    Destination* copy = destinations->selectedDestination();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, mine);
    // The copy's name is the original's with " copy" after it: "Mine" gives "Mine copy".
    EXPECT_EQ(copy->name(), QStringLiteral("Mine copy"));
    EXPECT_EQ(copy->host(), QStringLiteral("files.example"));
    EXPECT_EQ(copy->parent(), destination("custom"));
    EXPECT_EQ(destinations->details()->destination(), copy);

    // Delete, confirmed on the window.
    const store::ManagedObjectID id = copy->objectID();
    tree().setFocus();
    QTest::keyClick(&tree(), Qt::Key_Delete);
    QMessageBox* box = sheet("deleteConfirmation");
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !model().indexOf(id).isValid(); }));
    EXPECT_EQ(context()->objectWithID(id), nullptr);
    // After the delete the selection is empty, the no-selection view shows, the details hold
    // nothing, and the original row is untouched.
    EXPECT_EQ(destinations->selectedDestination(), nullptr);
    EXPECT_EQ(destinations->currentDetailsSide(), destinations->noSelectionView());
    EXPECT_EQ(destinations->details()->destination(), nullptr);
    EXPECT_FALSE(mine->isDeleted());
}

TEST_F(DestinationsWindowTest, ExportLeavesThePasswordOutAndImportGoesThroughTheController)
{
    Destination* mine = userDestination(QStringLiteral("Upload"));
    // SFTP with port, user and password fills every field an export could carry, the password
    // included.
    mine->setConnectionType(d->storeStack().fetchConnectionTypeWithName(QStringLiteral("SFTP")));
    mine->setHost(QStringLiteral("media.example"));
    mine->setPort(QStringLiteral("2222"));
    mine->setUsername(QStringLiteral("ann"));
    mine->setPassword(QStringLiteral("very-secret-word"));
    mine->setInitialDirectory(QStringLiteral("/srv/movies"));

    recorder->saveAnswer = root.filePath(QStringLiteral("upload.xml"));
    destinations->prepareMenuFor(mine);
    destinations->exportAction()->trigger();
    const QByteArray bytes = test::fileBytes(recorder->saveAnswer);
    // The raw file bytes are searched, so the password's absence is checked in the file itself and
    // not only in the parsed map.
    EXPECT_FALSE(bytes.contains("very-secret-word"));
    const Result<QVariantMap> read = exchange::readExchangeFile(recorder->saveAnswer);
    ASSERT_TRUE(read.ok()) << str(read.error().message);
    EXPECT_TRUE(exchange::validateDestinationDictionary(read.value(), nullptr));
    EXPECT_EQ(read.value().value(QStringLiteral("connectionTypeName")).toString(), QStringLiteral("SFTP"));
    EXPECT_EQ(read.value().value(QStringLiteral("port")).toString(), QStringLiteral("2222"));
    EXPECT_EQ(read.value().value(QStringLiteral("host")).toString(), QStringLiteral("media.example"));

    // Import with no row goes to the controller's open panel, asking for the xml extension alone.
    destinations->prepareMenuFor(nullptr);
    destinations->importAction()->trigger();
    ASSERT_EQ(recorder->openRequests.size(), 1);
    EXPECT_EQ(recorder->openRequests.first(), QStringList{QStringLiteral("xml")});
}

TEST_F(DestinationsWindowTest, TheListKeepsItsMinimumWidth)
{
    QSplitter* split = destinations->splitter();
    EXPECT_EQ(destinations->listSide()->minimumWidth(), DestinationsWindow::kMinimumListWidth);
    // Asking for a 50-pixel list gives kMinimumListWidth instead.
    split->setSizes({50, 2000});
    EXPECT_EQ(split->sizes().at(0), DestinationsWindow::kMinimumListWidth);
    const int list = split->sizes().at(0);
    // Widening the window by 240 must leave the list's width alone; the -2 allowance waits until
    // the splitter has been laid out to fill the window.
    destinations->resize(destinations->width() + 240, destinations->height());
    ASSERT_TRUE(test::waitUntil([&] { return split->width() >= destinations->width() - 2; }));
    EXPECT_EQ(split->sizes().at(0), list);
}

TEST_F(DestinationsWindowTest, Screenshots)
{
    Destination* mine = userDestination(QStringLiteral("Home server"));
    mine->setConnectionType(d->storeStack().fetchConnectionTypeWithName(QStringLiteral("SFTP")));
    mine->setHost(QStringLiteral("nas.local"));
    // Six pictures in all: no selection, a built-in place and the user's row, each in light and
    // dark; names run like "destinations-window-user-dark", and light ones carry no suffix.
    for (const bool dark : {false, true}) {
        destinations->setPalette(dark ? test::darkPalette() : QApplication::palette());
        for (Destination* selected : {static_cast<Destination*>(nullptr), destination("desktop"), mine}) {
            destinations->selectDestination(selected);
            // Spinning lets the details pane and the new palette repaint before the grab.
            test::spin(50);
            const QString name =
                QStringLiteral("destinations-window-%1%2")
                    .arg(selected ? (selected == mine ? QStringLiteral("user") : QStringLiteral("builtin"))
                                  : QStringLiteral("none"),
                         dark ? QStringLiteral("-dark") : QString());
            test::saveWidgetScreenshot(*destinations, name, 1.0);
        }
    }
}

// A user's destination given the separator's name stays a place of the user's: listed, edited, removed.
TEST_F(DestinationsWindowTest, AUserDestinationNamedLikeTheSeparatorStaysTheUsersRow)
{
    Destination* mine = userDestination(QStringLiteral("Mine"));
    // This is the identifier the separator row is fetched by in the menus test; the row must still
    // be treated as the user's leaf, not as a separator.
    mine->setName(QStringLiteral("z_separator"));
    context()->processPendingChanges();
    ASSERT_TRUE(test::waitUntil([&] { return model().indexOf(mine).data().toString() == mine->name(); }));
    const QModelIndex index = model().indexOf(mine);
    EXPECT_EQ(model().kindOf(index), SourceListModel::Leaf);
    EXPECT_TRUE(model().flags(index) & Qt::ItemIsEditable);
    destinations->selectDestination(mine);
    EXPECT_EQ(destinations->selectedDestination(), mine);
    EXPECT_EQ(destinations->details()->destination(), mine);
    EXPECT_TRUE(destinations->removeButton()->isEnabled());
    destinations->prepareMenuFor(mine);
    for (QAction* a : {destinations->deleteAction(), destinations->duplicateAction(), destinations->shareAction(),
                       destinations->exportAction()})
        EXPECT_TRUE(a->isEnabled()) << str(a->text());
    const store::ManagedObjectID id = mine->objectID();
    // removeRow deletes at once with no confirmation, unlike the Delete key, and the object is
    // gone from the context straight away.
    EXPECT_TRUE(destinations->removeRow(mine));
    EXPECT_EQ(context()->objectWithID(id), nullptr);
}

// The ".xml" an export adds to a name chosen without it makes another file than the one the save panel
// checked: replacing that one is asked first.
TEST_F(DestinationsWindowTest, ExportAsksBeforeReplacingTheFileTheExtensionNames)
{
    Destination* mine = userDestination(QStringLiteral("Upload"));
    const QString existing = root.filePath(QStringLiteral("Upload.xml"));
    ASSERT_TRUE(test::writeFileBytes(existing, "kept\n"));
    // The save answer has no extension; export adds ".xml" and so lands on the existing
    // "Upload.xml".
    recorder->saveAnswer = root.filePath(QStringLiteral("Upload"));

    // Cancel: the file stays as it was.
    EXPECT_FALSE(destinations->exportRow(mine));
    QMessageBox* box = sheet("replaceConfirmation");
    ASSERT_NE(box, nullptr);
    // The question is window-modal on the destinations window, naming the file the extension made.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->text().contains(QLatin1String("Upload.xml")));
    EXPECT_EQ(test::fileBytes(existing), QByteArray("kept\n"));
    // Cancel leaves the old contents, "kept\n", in place.
    box->button(QMessageBox::Cancel)->click();
    test::turnEventLoop(3);
    EXPECT_EQ(test::fileBytes(existing), QByteArray("kept\n"));

    // Replace: the export is written there.
    destinations->prepareMenuFor(mine);
    destinations->exportAction()->trigger();
    box = sheet("replaceConfirmation");
    ASSERT_NE(box, nullptr);
    // Confirming writes the export over the old file; its name field matches the destination's.
    box->findChild<QPushButton*>(QStringLiteral("confirmReplaceButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return exchange::readExchangeFile(existing).ok(); }));
    EXPECT_EQ(exchange::readExchangeFile(existing).value().value(QStringLiteral("name")).toString(), mine->name());

    // A name chosen with its extension was the panel's to check: written without a second question.
    ASSERT_TRUE(test::writeFileBytes(existing, "kept\n"));
    recorder->saveAnswer = existing;
    test::turnEventLoop(3); // the answered question goes
    EXPECT_TRUE(destinations->exportRow(mine));
    EXPECT_TRUE(exchange::readExchangeFile(existing).ok());
    EXPECT_EQ(destinations->findChild<QMessageBox*>(QStringLiteral("replaceConfirmation")), nullptr);
}

} // namespace
