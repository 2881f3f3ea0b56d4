#pragma once
// The pop-up buttons that choose a preset or a destination. Both show the tree the store keeps: the top
// groups ("Built-in", "Custom") and the preset folders as headers that cannot be chosen, the rows the user
// picks indented under them, and the separator row as a line. Each row carries its icon and its name.
//
// Rows are told apart by their object IDs, never by their texts: a name may contain anything. The list
// follows the store by itself: a renamed, added or deleted row shows on the next turn of the event loop,
// and the chosen object stays chosen through such changes (or the button shows none when it went away).
//
// objectChosen() is emitted only when the user picks a row (mouse or keyboard), never for
// setCurrentObject() or a change in the store, so a form can write the choice back without loops.
//
// Thread contract: main thread only, like the store's main context, which must outlive the buttons (or be
// replaced with setContext() first).

#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObject.h" // the object type of objectChosen(), known to queued and spied signals
#include "platform/store/ManagedObjectID.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QIcon>
#include <QStyledItemDelegate>

namespace tavlora {
class Destination;
class Preset;
namespace store {
class ManagedObjectContext;
} // namespace store
} // namespace tavlora

namespace tavlora::ui {

// One row of such a list.
struct PopUpRow {
    enum Kind { Header, Choice, Separator };
    Kind kind = Choice;
    int level = 0; // depth in the tree: 0 for the top groups
    store::ManagedObjectID id;
    QString name;
    QIcon icon;
    QString toolTip;
};

// A store row as the list needs it, in the order the store sorts them.
struct PopUpTreeNode {
    store::ManagedObjectID id;
    store::ManagedObjectID parent; // invalid at the top
    QString name;
    QString identifier;
    bool isLeaf = true;
    bool isSeparator = false;
    QIcon icon;
    QString toolTip;
};

// The rows of the list for a tree given in the store's sort order: the top level in the order built-in
// group, separator, custom group, anything else; below each row its children in the given order. A group
// or folder that leads to nothing that can be chosen is left out, and so is a separator at either end or
// next to another. Rows whose parents form a loop are left out. keepEmptyHeaders keeps the groups and
// folders that hold nothing to choose (the windows that edit the trees show where new rows go).
QList<PopUpRow> popUpRows(const QList<PopUpTreeNode>& nodes, bool keepEmptyHeaders = false);

// The icons of the rows: a preset's own icon (its iconData), the equalizer of the user's presets for one
// without, a folder for folder rows; for destinations a sign of where they go (a server, this computer's disk, the
// web, the media library), a folder for a row that holds others. Only folders look like folders. Headers
// of the top groups have none. Sized for menus; a null icon for a row that has none.
QIcon presetIcon(const Preset* preset);
QIcon destinationIcon(const Destination* destination);

// The live list of one tree (presets or destinations) of a context.
class StoreTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ObjectURIRole = Qt::UserRole + 1; // QUrl; invalid for separators
    static constexpr int KindRole = Qt::UserRole + 2;      // PopUpRow::Kind
    static constexpr int LevelRole = Qt::UserRole + 3;     // int

    enum class Tree { Presets, Destinations };

    explicit StoreTreeModel(Tree tree, QObject* parent = nullptr);
    ~StoreTreeModel() override;

    void setContext(store::ManagedObjectContext* context);
    store::ManagedObjectContext* context() const { return m_context; }
    Tree tree() const { return m_tree; }
    // Lists the groups and folders that hold nothing to choose too (see popUpRows()); off by default.
    void setKeepsEmptyHeaders(bool keep);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const PopUpRow* rowAt(int row) const;
    int rowOf(const store::ManagedObjectID& id) const; // -1 when not listed (or only as a header)
    // The object of a row that can be chosen; null for headers, separators and rows whose object is gone.
    store::ManagedObject* objectAt(int row) const;

    // Reads the tree again now. Unchanged structure repaints the rows in place; anything else resets.
    void refresh();

private:
    void scheduleRefresh();
    bool touchesTree(const QVariantMap& userInfo) const;
    QList<PopUpTreeNode> readTree() const;

    Tree m_tree;
    store::ManagedObjectContext* m_context = nullptr;
    QList<PopUpRow> m_rows;
    NotificationCenter::Token m_token;
    bool m_refreshPending = false;
    bool m_keepEmptyHeaders = false;
};

// Draws the rows in the open list: headers bold and dimmed, choices indented by their depth, separators
// as a line.
class PopUpRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kIndent = 12; // logical pixels a level

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The common button: a combo box over a StoreTreeModel.
class StoreTreePopUpButton : public QComboBox {
    Q_OBJECT
public:
    void setContext(store::ManagedObjectContext* context);
    store::ManagedObjectContext* context() const { return m_model->context(); }
    StoreTreeModel* treeModel() const { return m_model; }

    // Shows obj as chosen (null, or an object not listed, shows none). Emits no objectChosen().
    void setCurrentObject(store::ManagedObject* object);
    store::ManagedObject* currentObject() const;

signals:
    void objectChosen(store::ManagedObject* object);

protected:
    StoreTreePopUpButton(StoreTreeModel::Tree tree, store::ManagedObjectContext* context, QWidget* parent);

private:
    void selectCurrentRow();

    StoreTreeModel* m_model;
    store::ManagedObjectID m_current;
};

class PresetPopUpButton : public StoreTreePopUpButton {
    Q_OBJECT
public:
    explicit PresetPopUpButton(store::ManagedObjectContext* context = nullptr, QWidget* parent = nullptr);
};

class DestinationPopUpButton : public StoreTreePopUpButton {
    Q_OBJECT
public:
    explicit DestinationPopUpButton(store::ManagedObjectContext* context = nullptr, QWidget* parent = nullptr);
};

} // namespace tavlora::ui
