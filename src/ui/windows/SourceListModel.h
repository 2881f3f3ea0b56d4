#pragma once
// The preset or destination tree of a context as a tree for a source list: the top groups ("Built-in",
// "Custom") as headers, the preset folders below them, the rows the user picks as leaves, and the
// separator row as a row of its own kind. The order and the tree rules are the pop-up menus' (StoreTreeModel
// in ui/menus/PopUpMenus.h, which this model reads), except that groups and folders stay when they are
// empty: a window that edits the tree shows where new rows go.
//
// The model follows the store through that list: a rename that keeps every row in its place repaints the
// rows; anything else (a row added, deleted or moved by its new name) resets the model, and the window
// puts its expanded rows and its selection back by object. Rows are told apart by object ID only.
//
// Only leaves can be selected, and only the user's own rows (not built in) can be renamed; setData()
// refuses the rest whatever the view asks.
//
// Thread contract: main thread only, like the store's main context, which must outlive the model.

#include "ui/menus/PopUpMenus.h"

#include <QAbstractItemModel>
#include <QList>

namespace tavlora::ui {

class SourceListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum RowKind { Group, Folder, Leaf, Separator };
    static constexpr int KindRole = Qt::UserRole + 20; // RowKind

    SourceListModel(StoreTreeModel::Tree tree, store::ManagedObjectContext* context, QObject* parent = nullptr);

    StoreTreeModel::Tree tree() const { return m_rows->tree(); }
    store::ManagedObjectContext* context() const { return m_rows->context(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Renames a user's own leaf (the name without the blanks around it; an empty name is refused).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    RowKind kindOf(const QModelIndex& index) const;
    // The row's object (groups and folders too); null for separators, invalid indexes and rows whose
    // object is gone.
    store::ManagedObject* objectAt(const QModelIndex& index) const;
    QModelIndex indexOf(const store::ManagedObjectID& id) const; // invalid when not listed
    QModelIndex indexOf(const store::ManagedObject* object) const;

    // Reads the tree again now instead of on the next turn of the event loop.
    void refresh();

private:
    struct Node {
        int flatRow = -1;
        int parent = -1; // node number; -1 at the top
        int row = 0;     // place among its parent's children
        QList<int> children;
    };
    void rebuild();
    const Node* nodeOf(const QModelIndex& index) const;
    const PopUpRow* rowOf(const QModelIndex& index) const;
    void repaintAll();

    StoreTreeModel* m_rows;
    QList<Node> m_nodes;
    QList<int> m_top;
};

// Whether the row is one of the user's own (a preset or destination that is not built in): only these
// may be renamed, edited and deleted.
bool isUserRow(const store::ManagedObject* object);

// Renames a row by the one rule of every rename, in the list or a details pane: only a user's row, to the
// name trimmed and never to an empty one (a row is told apart by its name), written only when it differs.
// Answers whether the name was taken, that is written or already the row's.
bool renameRow(store::ManagedObject* object, const QString& name);

} // namespace tavlora::ui
