/*
 * Implements what the item panes share. StoreTableModel mirrors a StoreListModel that it owns and
 * turns each row's object into cells through the functions of its columns. showRowsOf() or
 * showRows() chooses the list. setRows() swaps it in inside a model reset and wires the list's
 * insert, remove, layout, reset and data signals to this model's own. data(), setData() and
 * flags() all find a row's object through objectAt() before handing it to the column. The free
 * helpers set up a pane's table, menu button, Delete key, empty-table text and the committing of
 * an open editor; they work on any view and share no state with the model.
 */
#include "ui/items/PaneTables.h"

#include "model/MediaItem.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/l10n/Localizer.h"
#include "ui/models/ArrayController.h"
#include "ui/views/RowPainting.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolButton>

namespace tavlora::ui {

QString paneText(const char* text) { return l10n::windowText(kPaneTextTable, text); }

StoreTableModel::StoreTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

StoreTableModel::~StoreTableModel()
{
    // The list we own must not report its end to a model that is half gone.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    // The model owns the list, which is also its QObject child. It is deleted here, after the
    // connections are cut, so the list ends before the base class destructor runs.
    delete m_rows;
}

void StoreTableModel::showRowsOf(MediaItem* item, const QString& entity, const store::SortDescriptors& sort)
{
    // No item, or an item without a context, drops the list and forgets the item. A later call
    // with any item then builds its rows anew.
    store::ManagedObjectContext* context = item ? item->managedObjectContext() : nullptr;
    if (!context) {
        setRows(nullptr);
        m_rowsItem = nullptr;
        m_rowsItemID = {};
        return;
    }
    // The object ID is compared as well as the pointer. An object at the same address but with
    // another ID, such as an item brought back by undo, has its rows fetched again.
    if (m_rows && item == m_rowsItem && item->objectID() == m_rowsItemID)
        return;
    m_rowsItem = item;
    m_rowsItemID = item->objectID();
    // Fetches the entity's objects whose mediaItem is this item, ordered by `sort`.
    store::FetchRequest request(entity,
                                store::Predicate::withFormat(QStringLiteral("mediaItem == %@"),
                                                             {QVariant::fromValue<store::ManagedObject*>(item)}),
                                sort);
    if (m_rows && m_rows->context() == context) {
        // Another item's rows go and this one's come as removals and inserts, not as a new model.
        m_rows->setFetchRequest(std::move(request));
        return;
    }
    // A list of another context is not retargeted. The old list is dropped and deleted in one
    // reset, and a new list owned by this model comes in with a second reset.
    setRows(nullptr);
    setRows(new StoreListModel(context, std::move(request), this));
}

// Always makes a new list, even for the same context and request. The item fields are cleared, so
// a later showRowsOf() for any item fetches its rows rather than matching a stale item.
void StoreTableModel::showRows(store::ManagedObjectContext* context, const store::FetchRequest& request)
{
    m_rowsItem = nullptr;
    m_rowsItemID = {};
    setRows(nullptr);
    if (context)
        setRows(new StoreListModel(context, request, this));
}

void StoreTableModel::refreshRows()
{
    // One dataChanged over the whole grid: with 5 rows and 3 columns it runs from (0,0) to (4,2).
    // With no rows or no columns those indexes would be invalid, so nothing is sent.
    if (rowCount() > 0 && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, int(m_columns.size()) - 1));
}

void StoreTableModel::refresh()
{
    // With no list there is nothing to bring up to date.
    if (m_rows)
        m_rows->refresh();
}

void StoreTableModel::setRows(StoreListModel* rows)
{
    // Without this check, taking up the same list again would delete the list just installed.
    if (rows == m_rows)
        return;
    // The old list is deleted only after endResetModel(), so views finish the reset while it still
    // exists.
    StoreListModel* old = m_rows;
    beginResetModel();
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_rows = rows;
    if (rows) {
        // Both models are flat and number their rows alike, so each list signal becomes the
        // matching begin/end call here with an invalid parent and the same row range.
        m_connections = {
            connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
                    [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); }),
            connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); }),
            connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); }),
            connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); }),
            connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); }),
            connect(rows, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); }),
            connect(rows, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { layoutWillChange(); }),
            connect(rows, &QAbstractItemModel::layoutChanged, this, [this] { layoutDidChange(); }),
            // A changed object may show in every column.
            connect(rows, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                        // Widens the list's range to every column: rows 2 to 4 become (2,0) to (4,
                        // last column).
                        if (topLeft.isValid() && bottomRight.isValid() && !m_columns.isEmpty())
                            emit dataChanged(index(topLeft.row(), 0),
                                             index(bottomRight.row(), int(m_columns.size()) - 1));
                    }),
        };
    }
    endResetModel();
    delete old;
}

// The list moves its rows with persistent indexes of its own; ours follow the rows theirs land on.
void StoreTableModel::layoutWillChange()
{
    // Each of our persistent indexes is paired with a persistent index on the list's row it stood
    // on. The list's own layout change moves that index, and layoutDidChange() reads where it
    // landed.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_movingIndexes = persistentIndexList();
    m_movingSourceRows.clear();
    for (const QModelIndex& i : std::as_const(m_movingIndexes))
        m_movingSourceRows << QPersistentModelIndex(m_rows ? m_rows->index(i.row()) : QModelIndex());
}

void StoreTableModel::layoutDidChange()
{
    QModelIndexList to;
    for (qsizetype i = 0; i < m_movingIndexes.size(); ++i) {
        const QPersistentModelIndex& row = m_movingSourceRows.at(i);
        // A row the list dropped leaves its persistent index invalid, and ours becomes invalid
        // too. A row moved from 3 to 1 gives index(1, same column).
        to << (row.isValid() ? index(row.row(), m_movingIndexes.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(m_movingIndexes, to);
    m_movingIndexes.clear();
    m_movingSourceRows.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Views ask about the root index too; that is no cell, and no reason for checkIndex's warning.
bool StoreTableModel::isCell(const QModelIndex& index) const
{
    // Also rejects indexes of another model and rows beyond a list that has shrunk.
    return index.isValid() && index.model() == this && index.row() < rowCount() && index.column() < columnCount();
}

store::ManagedObject* StoreTableModel::objectAt(int row) const
{
    // Deleted, and the list has not heard yet: none.
    return store::liveAs(m_rows ? m_rows->objectAt(row) : nullptr);
}

int StoreTableModel::rowOf(const store::ManagedObject* object) const
{
    return m_rows ? m_rows->rowOf(object) : -1;
}

int StoreTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children, and without a list there are no rows.
    return parent.isValid() || !m_rows ? 0 : m_rows->rowCount();
}

int StoreTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant StoreTableModel::data(const QModelIndex& index, int role) const
{
    if (!isCell(index))
        return {};
    store::ManagedObject* object = objectAt(index.row());
    const Column& column = m_columns.at(index.column());
    // A column without a data function, or a row whose object is gone, shows nothing.
    return object && column.data ? column.data(object, role) : QVariant();
}

bool StoreTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!isCell(index))
        return false;
    store::ManagedObject* object = objectAt(index.row());
    const Column& column = m_columns.at(index.column());
    // The column's setData is reached only for cells that its flags made editable or checkable,
    // and only while the row's object exists.
    if (!object || !column.setData || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    if (!column.setData(object, value, role))
        return false;
    // The list reports the stored change once the context has told it; an edit may change other rows
    // at once (one sound or subtitle track turned on turns the others off).
    refreshRows();
    return true;
}

Qt::ItemFlags StoreTableModel::flags(const QModelIndex& index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    // Every cell is enabled and selectable, even on a row whose object is gone; only the column
    // adds more.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    store::ManagedObject* object = objectAt(index.row());
    const Column& column = m_columns.at(index.column());
    if (object && column.flags)
        f |= column.flags(object);
    return f;
}

QVariant StoreTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has text. The section is checked against the column count before
    // at() is called.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return paneText(m_columns.at(section).header);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void setUpPaneTable(QTableView* table, PaneTableRows rowSize)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTabKeyNavigation(false); // Tab leaves the table for the buttons below it
    table->verticalHeader()->hide();
    if (rowSize == PaneTableRows::Small) {
        table->setFont(rows::smallFont(table->font()));
        // The row height is the small font's height plus 8 pixels, e.g. 13 + 8 = 21. It is used as
        // both the default and the minimum section size.
        const int rowHeight = table->fontMetrics().height() + 8;
        table->verticalHeader()->setMinimumSectionSize(rowHeight);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    // Header clicks do nothing, so the rows keep the order that the list's sort gives them.
    table->horizontalHeader()->setSectionsClickable(false);
    table->setFocusPolicy(Qt::StrongFocus);
}

void setUpMenuButton(QToolButton* button, const char* text, const char* tip, QMenu* menu)
{
    button->setText(text);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
}

QAction* addDeleteShortcut(QAbstractItemView* view, std::function<void()> remove)
{
    // The action is the view's child and is connected with the view as context, so it and `remove`
    // go with the view.
    auto* action = new QAction(view);
    action->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    // The view's own focus only: an editor open in a cell keeps its Delete.
    action->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(action);
    QObject::connect(action, &QAction::triggered, view, std::move(remove));
    return action;
}

void editRow(QAbstractItemView* view, const QModelIndex& index)
{
    // The row is made current and selected before edit(), so the editor opens on the current cell
    // of a selected row.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index);
    view->setFocus();
    view->edit(index);
}

void selectRowAfterRemoval(QAbstractItemView* view, int first, int column)
{
    QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    if (first < 0 || rows <= 0)
        return;
    // With 5 rows, removing rows 3 and 4 leaves 3 rows; first = 3 gives min(3, 2) = 2, the new
    // last row.
    view->selectionModel()->setCurrentIndex(model->index(std::min(first, rows - 1), column),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

namespace {

// Keeps the text centred in the viewport and shown only while the table has no rows.
class EmptyTableText : public QObject {
public:
    // Parented to the label, so it lives as long as the label; it watches the viewport for size
    // and show events.
    EmptyTableText(QTableView* table, QLabel* label) : QObject(label), m_table(table), m_label(label)
    {
        table->viewport()->installEventFilter(this);
    }
    void update()
    {
        QAbstractItemModel* model = m_table->model();
        // Shown when there is no model or no rows. It covers the whole viewport, so AlignCenter
        // centres the text in it.
        m_label->setVisible(!model || model->rowCount() == 0);
        m_label->setGeometry(m_table->viewport()->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            update();
        // Returns false, so the viewport still gets every event.
        return false;
    }

private:
    QTableView* m_table;
    QLabel* m_label;
};

} // namespace

QLabel* addEmptyTableText(QTableView* table, const char* text)
{
    auto* label = new QLabel(paneText(text), table->viewport());
    label->setObjectName(QStringLiteral("emptyTableText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setEnabled(false); // the disabled text colour: quiet in light and dark palettes
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* keeper = new EmptyTableText(table, label);
    // Only the model that is set now is followed: its inserts, removals and resets update the
    // label.
    if (QAbstractItemModel* model = table->model()) {
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model, signal, keeper, [keeper] { keeper->update(); });
        QObject::connect(model, &QAbstractItemModel::modelReset, keeper, [keeper] { keeper->update(); });
    }
    // Sets the first visibility and geometry before any event arrives.
    keeper->update();
    return label;
}

void commitOpenEditor(QAbstractItemView* view)
{
    if (!view)
        return;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return;
    // indexWidget() returns the editor open on the current cell, or null when none is open.
    if (QWidget* editor = view->indexWidget(current)) {
        if (auto* delegate = view->itemDelegateForIndex(current)) {
            // The delegate's own signals do what a user's Enter would: commitData makes the view
            // write the editor's value to the model, and closeEditor then closes it without moving
            // on.
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

} // namespace tavlora::ui
