// The preset and destination pop-up buttons over a live store: the tree with its headers, indentation and
// separator, rows found by object and never by their names, the list following renames, additions and
// deletions, and objectChosen only for the user's own choice. The open lists are drawn, light and dark,
// into <build>/tests/ui/screenshots.
#include "../model/CatalogueFixture.h"

#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/Preset.h"
#include "ui/menus/PopUpMenus.h"

#include "TestSupport.h"
#include "WidgetPictures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

// A row as the list shows it: "H:" header, "C:" choice, "-" separator, indented by two blanks a level.
QStringList describe(const StoreTreeModel* model)
{
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i) {
        const PopUpRow* row = model->rowAt(i);
        switch (row->kind) {
        case PopUpRow::Separator:
            out << QStringLiteral("-");
            break;
        case PopUpRow::Header:
            out << QString(row->level * 2, QLatin1Char(' ')) + QStringLiteral("H:") + row->name;
            break;
        case PopUpRow::Choice:
            out << QString(row->level * 2, QLatin1Char(' ')) + QStringLiteral("C:") + row->name;
            break;
        }
    }
    return out;
}

class PopUpMenusTest : public test::CatalogueStoreTest {
protected:
    void SetUp() override
    {
        test::CatalogueStoreTest::SetUp();
        test::useFixedLook();
    }

    Preset* preset(const QString& name, const QString& identifier, Preset* parent, bool builtin = true)
    {
        auto* p = insert<Preset>();
        p->setName(name);
        p->setIdentifier(identifier);
        p->setBuiltin(builtin);
        p->setParent(parent);
        return p;
    }
    // The tree the seeding makes, in small: groups, a folder whose rows sort by their identifiers' numbers,
    // an empty folder, a row straight in the built-in group, the separator and the user's rows.
    void makePresetTree()
    {
        builtinGroup = preset(QStringLiteral("Built-in"), QStringLiteral("builtin"), nullptr);
        Preset* apple = preset(QStringLiteral("Apple"), QStringLiteral("folder"), builtinGroup);
        phone = preset(QStringLiteral("iPhone"), QStringLiteral("apple_1"), apple);
        phone->setIconData(test::pngBytes(QSize(32, 32), Qt::red));
        tv = preset(QStringLiteral("Apple TV"), QStringLiteral("apple_2"), apple);
        preset(QStringLiteral("Empty"), QStringLiteral("folder"), builtinGroup);
        flatten = preset(QStringLiteral("Flatten"), QStringLiteral("flatten"), builtinGroup);
        preset(QStringLiteral("z_separator"), QStringLiteral("z_separator"), nullptr);
        customGroup = preset(QStringLiteral("Custom"), QStringLiteral("custom"), nullptr);
        mine = preset(QStringLiteral("Mine"), QString(), customGroup, false);
        // A name that looks like an object address, as descriptions of store objects do.
        tricky = preset(QStringLiteral("Tricky <x-coredata://x/y> x-tavlora://p/Preset/1>"), QString(), customGroup,
                        false);
        context()->processPendingChanges();
    }
    static int rowOf(StoreTreePopUpButton& button, const QString& text) { return button.findText(text); }

    Preset* builtinGroup = nullptr;
    Preset* customGroup = nullptr;
    Preset* phone = nullptr;
    Preset* tv = nullptr;
    Preset* flatten = nullptr;
    Preset* mine = nullptr;
    Preset* tricky = nullptr;
};

TEST_F(PopUpMenusTest, PresetsShowAsTheTreeWithHeadersIndentationAndARealSeparator)
{
    makePresetTree();
    PresetPopUpButton button(context());
    EXPECT_EQ(describe(button.treeModel()),
              (QStringList{"H:Built-in", "  H:Apple", "    C:iPhone", "    C:Apple TV", "  C:Flatten", "-",
                           "H:Custom", "  C:Mine", "  C:" + tricky->name()}));

    // Only the rows to pick can be picked; the separator is QComboBox's own kind, with no name.
    for (int i = 0; i < button.count(); ++i) {
        const PopUpRow* row = button.treeModel()->rowAt(i);
        const bool choice = row->kind == PopUpRow::Choice;
        EXPECT_EQ(bool(button.model()->flags(button.model()->index(i, 0)) & Qt::ItemIsEnabled), choice) << i;
        if (row->kind == PopUpRow::Separator) {
            EXPECT_EQ(button.itemData(i, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
            EXPECT_TRUE(button.itemText(i).isEmpty());
        }
    }
    EXPECT_EQ(button.findText(QStringLiteral("z_separator")), -1);
    // Icons: the preset's own, the preset picture for one without (not the folder's), a folder for the
    // folders, none for the top groups.
    const auto picture = [&](const char* name) {
        return button.itemIcon(rowOf(button, QLatin1String(name))).pixmap(QSize(16, 16), 1.0).toImage();
    };
    EXPECT_FALSE(picture("iPhone").isNull());
    EXPECT_FALSE(picture("Mine").isNull());
    EXPECT_FALSE(picture("Apple").isNull());
    EXPECT_TRUE(button.itemIcon(rowOf(button, QStringLiteral("Built-in"))).isNull());
    EXPECT_NE(picture("iPhone"), picture("Mine"));
    for (const char* leaf : {"Apple TV", "Flatten", "Mine"})
        EXPECT_NE(picture(leaf), picture("Apple")) << leaf << " looks like a folder";
}

TEST_F(PopUpMenusTest, DestinationsShowAsTheTree)
{
    auto destination = [&](const QString& name, const QString& identifier, Destination* parent, const char* type) {
        auto* d = insert<Destination>();
        d->setName(name);
        d->setIdentifier(identifier);
        d->setBuiltin(parent == nullptr || parent->isBuiltin());
        d->setParent(parent);
        if (type) {
            auto* t = insert<ConnectionType>();
            t->setName(QLatin1String(type));
            d->setConnectionType(t);
        }
        return d;
    };
    Destination* builtin = destination(QStringLiteral("Built-in"), QStringLiteral("builtin"), nullptr, nullptr);
    destination(QStringLiteral("Movies Folder"), QStringLiteral("moviesfolder"), builtin, "File");
    destination(QStringLiteral("Desktop"), QStringLiteral("desktop"), builtin, "File");
    destination(QStringLiteral("z_separator"), QStringLiteral("z_separator"), nullptr, nullptr);
    Destination* custom = destination(QStringLiteral("Custom"), QStringLiteral("custom"), nullptr, nullptr);
    Destination* server = destination(QStringLiteral("web server"), QString(), custom, "SFTP");
    server->setBuiltin(false);
    context()->processPendingChanges();

    DestinationPopUpButton button(context());
    EXPECT_EQ(describe(button.treeModel()),
              (QStringList{"H:Built-in", "  C:Desktop", "  C:Movies Folder", "-", "H:Custom", "  C:web server"}));
    const auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16), 1.0).toImage(); };
    const QImage disk = picture(button.itemIcon(rowOf(button, QStringLiteral("Desktop"))));
    const QImage network = picture(button.itemIcon(rowOf(button, QStringLiteral("web server"))));
    EXPECT_FALSE(disk.isNull());
    EXPECT_FALSE(network.isNull());
    EXPECT_NE(disk, network);
    // A folder destination is a place on the disk, not a folder row of the list.
    EXPECT_NE(disk, picture(QApplication::style()->standardIcon(QStyle::SP_DirIcon)));
}

TEST_F(PopUpMenusTest, TreesWithGapsLeaveOutWhatLeadsNowhere)
{
    using ID = store::ManagedObjectID;
    auto node = [](int pk, int parent, const char* name, const char* identifier = "", bool leaf = true) {
        PopUpTreeNode n;
        n.id = ID(QStringLiteral("s"), QStringLiteral("Preset"), pk);
        if (parent)
            n.parent = ID(QStringLiteral("s"), QStringLiteral("Preset"), parent);
        n.name = QLatin1String(name);
        n.identifier = QLatin1String(identifier);
        n.isLeaf = leaf;
        n.isSeparator = n.name == QLatin1String("z_separator");
        return n;
    };
    auto names = [](const QList<PopUpRow>& rows) {
        QStringList out;
        for (const PopUpRow& r : rows)
            out << (r.kind == PopUpRow::Separator ? QStringLiteral("-") : r.name);
        return out;
    };
    struct Case {
        const char* name;
        QList<PopUpTreeNode> nodes;
        QStringList expected;
    };
    const Case cases[] = {
        {"no custom rows: no header, no separator",
         {node(1, 0, "Built-in", "builtin", false), node(2, 1, "A"), node(3, 0, "z_separator"),
          node(4, 0, "Custom", "custom", false)},
         {"Built-in", "A"}},
        {"groups come first in their order whatever the sort said",
         {node(4, 0, "Custom", "custom", false), node(5, 4, "Mine"), node(3, 0, "z_separator"),
          node(1, 0, "Built-in", "builtin", false), node(2, 1, "A")},
         {"Built-in", "A", "-", "Custom", "Mine"}},
        {"rows whose parents form a loop are left out",
         {node(1, 0, "Built-in", "builtin", false), node(2, 1, "A"), node(7, 8, "Loop A", "", false),
          node(8, 7, "Loop B")},
         {"Built-in", "A"}},
        {"a row whose parent is missing stands at the top",
         {node(1, 0, "Built-in", "builtin", false), node(2, 1, "A"), node(9, 99, "Orphan")},
         {"Built-in", "A", "Orphan"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(popUpRows(c.nodes)), c.expected) << c.name;
}

TEST_F(PopUpMenusTest, TheListFollowsTheStoreAndKeepsTheChosenObject)
{
    makePresetTree();
    PresetPopUpButton button(context());
    button.setCurrentObject(mine);
    EXPECT_EQ(button.currentText(), QStringLiteral("Mine"));

    // A rename repaints in place; the choice stays.
    mine->setName(QStringLiteral("Mine, renamed"));
    ASSERT_TRUE(test::waitUntil([&] { return button.currentText() == QStringLiteral("Mine, renamed"); }));
    EXPECT_EQ(button.currentObject(), mine);

    // A new row shows in its place; the choice still follows its object, not its row number.
    Preset* another = preset(QStringLiteral("Another"), QString(), customGroup, false);
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(button, QStringLiteral("Another")) >= 0; }));
    EXPECT_EQ(rowOf(button, QStringLiteral("Another")), rowOf(button, QStringLiteral("Custom")) + 1);
    EXPECT_EQ(button.currentObject(), mine);
    EXPECT_EQ(button.currentText(), QStringLiteral("Mine, renamed"));

    // The chosen row deleted: nothing is chosen, and the placeholder shows.
    context()->deleteObject(mine);
    ASSERT_TRUE(test::waitUntil([&] { return rowOf(button, QStringLiteral("Mine, renamed")) < 0; }));
    EXPECT_EQ(button.currentIndex(), -1);
    EXPECT_EQ(button.currentObject(), nullptr);
    EXPECT_NE(another, nullptr);
}

TEST_F(PopUpMenusTest, OnlyTheUsersChoiceIsReportedAndRowsAreFoundByObject)
{
    makePresetTree();
    PresetPopUpButton button(context());
    button.show();
    QSignalSpy chosen(&button, &StoreTreePopUpButton::objectChosen);

    // The name that looks like an address is just a name.
    button.setCurrentObject(tricky);
    EXPECT_EQ(button.currentText(), tricky->name());
    EXPECT_EQ(button.currentObject(), tricky);
    button.setCurrentObject(phone);
    EXPECT_EQ(button.currentObject(), phone);
    button.setCurrentObject(nullptr);
    EXPECT_EQ(button.currentIndex(), -1);
    EXPECT_TRUE(chosen.isEmpty());

    // The keyboard walks the rows to pick, stepping over headers and the separator.
    button.setCurrentObject(tv);
    button.setFocus();
    const QList<Preset*> expected = {flatten, mine, tricky};
    for (Preset* next : expected) {
        QTest::keyClick(&button, Qt::Key_Down);
        ASSERT_FALSE(chosen.isEmpty());
        EXPECT_EQ(chosen.takeLast().first().value<store::ManagedObject*>(), next) << qPrintable(next->name());
        EXPECT_EQ(button.currentObject(), next);
    }
    QTest::keyClick(&button, Qt::Key_Up);
    QTest::keyClick(&button, Qt::Key_Up);
    EXPECT_EQ(button.currentObject(), flatten);
}

// Names that carry object addresses: the old scheme that a title scan would take for the row's own object,
// and the address of another row of the same list. Each row still shows its own name, chooses itself
// (by program and by the user), and keeps doing so through a rename to another such name.
TEST_F(PopUpMenusTest, NamesHoldingObjectAddressesNeverStandForAnotherRow)
{
    makePresetTree();
    auto destination = [&](const QString& name, const QString& identifier, Destination* parent) {
        auto* d = insert<Destination>();
        d->setName(name);
        d->setIdentifier(identifier);
        d->setBuiltin(!parent || !identifier.isEmpty());
        d->setParent(parent);
        return d;
    };
    Destination* builtinPlaces = destination(QStringLiteral("Built-in"), QStringLiteral("builtin"), nullptr);
    Destination* desktop = destination(QStringLiteral("Desktop"), QStringLiteral("desktop"), builtinPlaces);
    Destination* customPlaces = destination(QStringLiteral("Custom"), QStringLiteral("custom"), nullptr);
    Destination* server = destination(QStringLiteral("server"), QString(), customPlaces);
    context()->processPendingChanges();

    auto naming = [](const store::ManagedObject* other, const char* words) {
        return QStringLiteral("Film x-coredata://ABC/Preset/p9> %1 <%2> copy")
            .arg(QLatin1String(words), other->objectID().uriRepresentation().toString());
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<StoreTreePopUpButton>()> make;
        store::ManagedObject* named;
        store::ManagedObject* other; // the row whose address the name carries
        QString otherName;
    };
    const Case cases[] = {
        {"preset", [&] { return std::make_unique<PresetPopUpButton>(context()); }, mine, phone, phone->name()},
        {"destination", [&] { return std::make_unique<DestinationPopUpButton>(context()); }, server, desktop,
         desktop->name()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = naming(c.other, "one");
        c.named->setValueForKey(first, QStringLiteral("name"));
        context()->processPendingChanges();
        std::unique_ptr<StoreTreePopUpButton> button = c.make();
        button->show();
        QSignalSpy chosen(button.get(), &StoreTreePopUpButton::objectChosen);

        const int row = button->findText(first);
        ASSERT_GE(row, 0);
        EXPECT_EQ(button->treeModel()->objectAt(row), c.named);
        EXPECT_EQ(button->treeModel()->objectAt(button->findText(c.otherName)), c.other);
        button->setCurrentObject(c.named);
        EXPECT_EQ(button->currentText(), first);
        EXPECT_EQ(button->currentObject(), c.named);

        // The user picks the row in the open list.
        button->setCurrentObject(c.other);
        button->showPopup();
        button->view()->setCurrentIndex(button->model()->index(row, 0));
        QTest::keyClick(button->view(), Qt::Key_Return);
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.takeFirst().first().value<store::ManagedObject*>(), c.named);
        EXPECT_EQ(button->currentObject(), c.named);

        // Renamed to carry the address of the row it names now: still itself, the other row untouched.
        const QString second = naming(c.named, "two") + QStringLiteral(" ") + naming(c.other, "three");
        c.named->setValueForKey(second, QStringLiteral("name"));
        ASSERT_TRUE(test::waitUntil([&] { return button->currentText() == second; }));
        EXPECT_EQ(button->currentObject(), c.named);
        EXPECT_EQ(button->treeModel()->objectAt(button->findText(second)), c.named);
        EXPECT_EQ(button->treeModel()->objectAt(button->findText(c.otherName)), c.other);
        EXPECT_EQ(button->findText(first), -1);
        EXPECT_TRUE(chosen.isEmpty());
    }
}

// The windows that edit the trees keep empty groups and folders; the pop-ups leave them out.
TEST_F(PopUpMenusTest, EmptyHeadersStayOnlyWhenAsked)
{
    auto node = [](int pk, int parent, const char* name, const char* identifier, bool leaf) {
        PopUpTreeNode n;
        n.id = store::ManagedObjectID(QStringLiteral("s"), QStringLiteral("Preset"), pk);
        if (parent)
            n.parent = store::ManagedObjectID(QStringLiteral("s"), QStringLiteral("Preset"), parent);
        n.name = QLatin1String(name);
        n.identifier = QLatin1String(identifier);
        n.isLeaf = leaf;
        n.isSeparator = n.name == QLatin1String("z_separator");
        return n;
    };
    const QList<PopUpTreeNode> nodes = {node(1, 0, "Built-in", "builtin", false), node(2, 1, "Empty", "folder", false),
                                        node(3, 1, "A", "a", true), node(4, 0, "z_separator", "z_separator", true),
                                        node(5, 0, "Custom", "custom", false)};
    auto describeRows = [](const QList<PopUpRow>& rows) {
        QStringList out;
        for (const PopUpRow& r : rows)
            out << (r.kind == PopUpRow::Separator ? QStringLiteral("-")
                                                  : QString(r.level * 2, QLatin1Char(' ')) +
                                                        (r.kind == PopUpRow::Header ? "H:" : "C:") + r.name);
        return out;
    };
    EXPECT_EQ(describeRows(popUpRows(nodes)), (QStringList{"H:Built-in", "  C:A"}));
    EXPECT_EQ(describeRows(popUpRows(nodes, true)),
              (QStringList{"H:Built-in", "  H:Empty", "  C:A", "-", "H:Custom"}));
}

TEST_F(PopUpMenusTest, Screenshots)
{
    makePresetTree();
    for (const bool dark : {false, true}) {
        PresetPopUpButton button(context());
        const QPalette palette = dark ? test::darkPalette() : QApplication::palette();
        button.setPalette(palette);
        button.resize(260, button.sizeHint().height());
        button.setCurrentObject(phone);
        button.show();
        button.showPopup();
        QWidget* popup = button.view()->window();
        ASSERT_TRUE(test::waitUntil([&] { return popup->isVisible(); }));
        popup->setPalette(palette);
        button.view()->setPalette(palette);
        test::spin(50);
        const QString name = dark ? QStringLiteral("preset-popup-dark") : QStringLiteral("preset-popup");
        EXPECT_TRUE(popup->grab().save(test::screenshotPath(name)));
        button.hidePopup();
    }
}

// The separator is the catalogue's row, not a name: a user's preset called so is listed as itself.
TEST_F(PopUpMenusTest, AUserPresetNamedLikeTheSeparatorIsListedAsARow)
{
    makePresetTree();
    mine->setName(QStringLiteral("z_separator"));
    context()->processPendingChanges();
    PresetPopUpButton button(context());
    EXPECT_EQ(describe(button.treeModel()),
              (QStringList{"H:Built-in", "  H:Apple", "    C:iPhone", "    C:Apple TV", "  C:Flatten", "-",
                           "H:Custom", "  C:" + tricky->name(), "  C:z_separator"}));
    button.setCurrentObject(mine);
    EXPECT_EQ(button.currentObject(), mine);
    EXPECT_EQ(button.currentText(), QStringLiteral("z_separator"));
}

} // namespace
