#pragma once
// What the item panes share: their texts, a table model whose columns read and write store objects of a
// live list (the item's own rows: chapters, tracks, subtitle tracks), the look of a pane's table, its
// Delete key, and the quiet "No ..." text over an empty one.
//
// StoreTableModel mirrors a StoreListModel row for row. Inserts, removals, moves (layout changes) and
// value changes of the list are passed on as they come, never as a reset, so the selection, the current
// cell and an open editor stay on their object while the list follows the store.
//
// Thread contract: main thread only, like the list it mirrors.

#include "platform/store/ManagedObjectID.h"
#include "platform/store/SortDescriptor.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QList>
#include <QPersistentModelIndex>

#include <algorithm>
#include <functional>

class QAbstractItemView;
class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;

namespace tavlora {
class MediaItem;
namespace store {
class ManagedObject;
class ManagedObjectContext;
struct FetchRequest;
} // namespace store
} // namespace tavlora

namespace tavlora::ui {

class StoreListModel;

// The panes' texts live in the main window's table: its walk translates the widgets, code texts
// are looked up there.
inline constexpr const char* kPaneTextTable = "MainWindow";

// A text of the panes' code (headers, tool tips, notes) in the user's language.
QString paneText(const char* text);

class StoreTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        // English header text, translated from kPaneTextTable when shown.
        const char* header = "";
        // A cell's value for a role; an invalid variant for roles the column does not answer.
        std::function<QVariant(store::ManagedObject* object, int role)> data;
        // Stores an edit (EditRole or CheckStateRole); false refuses it and the cell keeps its value.
        // Empty for a column that cannot be edited.
        std::function<bool(store::ManagedObject* object, const QVariant& value, int role)> setData;
        // Flags beyond "enabled and selectable" (editable, user-checkable), per object; empty for none.
        std::function<Qt::ItemFlags(store::ManagedObject* object)> flags;
    };

    explicit StoreTableModel(QList<Column> columns, QObject* parent = nullptr);
    ~StoreTableModel() override;

    // The rows of `entity` that belong to the item ("mediaItem"), in the order of `sort`, from a list the
    // model owns; null shows none. Called on every reload of a pane: it changes nothing while the item
    // is the one shown, takes up the next item's rows, and the rows again of an item brought back by
    // undo. An item that is gone takes its list with it (the list would name an object no longer there).
    void showRowsOf(MediaItem* item, const QString& entity, const store::SortDescriptors& sort);
    // Every row `request` fetches from `context`, for lists that belong to no item (the search sites of
    // the preferences), from a list the model owns; a null context shows none.
    void showRows(store::ManagedObjectContext* context, const store::FetchRequest& request);

    // Repaints every row: for what the list does not report (the names a column shows by, say).
    void refreshRows();
    // Brings the rows up to the store now rather than at the end of the event, for a pane that goes on to
    // select a row it has just added or to the one after those it removed.
    void refresh();

    // Null for a row out of range or one whose object is gone.
    store::ManagedObject* objectAt(int row) const;
    template <class T>
    T* objectAt(int row) const
    {
        return dynamic_cast<T*>(objectAt(row));
    }
    int rowOf(const store::ManagedObject* object) const; // -1 when not listed
    // The rows' objects of type T, in row order.
    template <class T>
    QList<T*> objects() const
    {
        QList<T*> out;
        for (int row = 0; row < rowCount(); ++row)
            if (T* object = objectAt<T>(row))
                out << object;
        return out;
    }

    // The objects of type T on the rows selected in `selection` (a selection of this model), in row order.
    template <class T>
    QList<T*> selectedObjects(const QItemSelectionModel* selection) const
    {
        QList<int> rows;
        for (const QModelIndex& index : selection->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        QList<T*> out;
        for (int row : std::as_const(rows))
            if (T* object = objectAt<T>(row))
                out << object;
        return out;
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool isCell(const QModelIndex& index) const;
    void layoutWillChange();
    void layoutDidChange();

    // Takes up a new list (a reset); the list before goes, and nothing reads it from then on.
    void setRows(StoreListModel* rows);

    QList<Column> m_columns;
    // The list showRowsOf() made, and the item it lists the rows of.
    StoreListModel* m_rows = nullptr;
    MediaItem* m_rowsItem = nullptr;
    store::ManagedObjectID m_rowsItemID;
    QList<QMetaObject::Connection> m_connections;
    // While the list reorders: our persistent indexes and the list's rows they stood on.
    QModelIndexList m_movingIndexes;
    QList<QPersistentModelIndex> m_movingSourceRows;
};

// A pane's table as every pane shows one: whole rows selected, no row numbers, the last column taking
// the rest of the width, alternating row colours, and (with Small rows) the small font of a dense panel
// with rows to fit it. Regular rows keep the table's own font and the style's row height, for tables
// whose cells open editors that need the room.
enum class PaneTableRows { Small, Regular };
void setUpPaneTable(QTableView* table, PaneTableRows rowSize = PaneTableRows::Small);

// A text button that opens its menu at once, as the panes' "Add Chapter Every", "Export" and "Keywords".
void setUpMenuButton(QToolButton* button, const char* text, const char* tip, QMenu* menu);

// Delete and Backspace in the view (not in an editor open in it) call `remove`.
QAction* addDeleteShortcut(QAbstractItemView* view, std::function<void()> remove);

// For a row just added: selects the row of `index` (its cell the current one), shows it, and opens the
// cell's editor with the focus in the view.
void editRow(QAbstractItemView* view, const QModelIndex& index);

// After removing rows that started at row `first`: selects the row now there, or the last one when the
// removed rows ended the list, its cell in `column` the current one, so Delete can be pressed again.
// Nothing when the view has no rows left or `first` is negative.
void selectRowAfterRemoval(QAbstractItemView* view, int first, int column);

// A quiet centred text over the table's viewport, shown while the table has no rows.
QLabel* addEmptyTableText(QTableView* table, const char* text);

// Hands the value of an editor open on the view's current cell to the model and closes the editor, so
// that what is read next (by an action, or by OK) includes what is being typed. Nothing when no editor
// is open there.
void commitOpenEditor(QAbstractItemView* view);

} // namespace tavlora::ui
