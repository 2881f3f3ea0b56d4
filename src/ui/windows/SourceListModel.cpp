/*
 * Turns the flat row list of a StoreTreeModel, where each row carries its depth, into a Qt tree
 * model. rebuild() gives each flat row a node with its parent and its place among its siblings.
 * Every index carries its node number as internal id, so index(), parent() and rowOf() look nodes
 * up in m_nodes. A reset of the flat list resets this model around a rebuild, and a change of data
 * repaints every row.
 */
#include "ui/windows/SourceListModel.h"

#include "platform/store/ManagedObjectContext.h"

namespace tavlora::ui {

// Null and deleted objects are refused, as well as built-in ones.
bool isUserRow(const store::ManagedObject* object)
{
    // The separator is built in (isSeparatorRow), so it never passes; a user's row passes whatever its name.
    return object && !object->isDeleted() && !object->boolValue(QStringLiteral("builtin"));
}

bool renameRow(store::ManagedObject* object, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!isUserRow(object) || trimmed.isEmpty())
        return false;
    // A name that is equal after trimming writes nothing yet answers true: " Foo " on a row named
    // "Foo" is taken as it is.
    if (object->stringValue(QStringLiteral("name")) != trimmed)
        object->setValueForKey(trimmed, QStringLiteral("name"));
    return true;
}

SourceListModel::SourceListModel(StoreTreeModel::Tree tree, store::ManagedObjectContext* context, QObject* parent)
    : QAbstractItemModel(parent), m_rows(new StoreTreeModel(tree, this))
{
    m_rows->setKeepsEmptyHeaders(true);
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, &SourceListModel::beginResetModel);
    // The nodes are rebuilt before endResetModel(), so views that read the model when the reset
    // ends find the new tree.
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
    // The list reports a repaint of every row when the structure stayed: names, icons, tool tips.
    connect(m_rows, &QAbstractItemModel::dataChanged, this, &SourceListModel::repaintAll);
    m_rows->setContext(context);
    rebuild();
}

void SourceListModel::refresh()
{
    m_rows->refresh();
}

void SourceListModel::rebuild()
{
    m_nodes.clear();
    m_top.clear();
    // The list is the tree in pre-order with each row's depth: a row's parent is the nearest row above
    // it that stands one level higher.
    QList<int> open; // node numbers of the rows above, one per level
    // Example, with levels 0,1,2,1,0 for rows A to E: A goes to the top, B under A and C under B.
    // D finds open [A,B,C], trims it to [A] and becomes A's second child. E trims open to empty
    // and becomes the second top row.
    for (int flat = 0; flat < m_rows->rowCount(); ++flat) {
        const PopUpRow* row = m_rows->rowAt(flat);
        const int level = std::max(0, row->level);
        while (open.size() > level)
            open.removeLast();
        Node node;
        node.flatRow = flat;
        node.parent = open.isEmpty() ? -1 : open.last();
        const int number = int(m_nodes.size());
        // The sibling list is appended to before the node itself joins m_nodes, so this reference
        // into m_nodes is not held across that append.
        QList<int>& siblings = node.parent < 0 ? m_top : m_nodes[node.parent].children;
        node.row = int(siblings.size());
        siblings.append(number);
        m_nodes.append(node);
        open.append(number);
    }
}

void SourceListModel::repaintAll()
{
    // A dataChanged range must lie under one parent, so each sibling list gets its own signal,
    // from its first row to its last.
    const auto repaint = [this](const QList<int>& numbers, const QModelIndex& parent) {
        if (!numbers.isEmpty())
            emit dataChanged(index(0, 0, parent), index(int(numbers.size()) - 1, 0, parent));
    };
    repaint(m_top, {});
    for (int i = 0; i < m_nodes.size(); ++i)
        if (!m_nodes[i].children.isEmpty())
            repaint(m_nodes[i].children, createIndex(m_nodes[i].row, 0, quintptr(i)));
}

const SourceListModel::Node* SourceListModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const quintptr number = index.internalId();
    // An index kept from before a rebuild that left fewer nodes gives null instead of reading past
    // the end.
    return number < quintptr(m_nodes.size()) ? &m_nodes[qsizetype(number)] : nullptr;
}

const PopUpRow* SourceListModel::rowOf(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node ? m_rows->rowAt(node->flatRow) : nullptr;
}

QModelIndex SourceListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const QList<int>* siblings = &m_top;
    if (parent.isValid()) {
        const Node* p = nodeOf(parent);
        if (!p)
            return {};
        siblings = &p->children;
    }
    if (row >= siblings->size())
        return {};
    // The internal id is the node number, not the flat row, so parent() and nodeOf() need no
    // search.
    return createIndex(row, 0, quintptr(siblings->at(row)));
}

QModelIndex SourceListModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    if (!node || node->parent < 0)
        return {};
    return createIndex(m_nodes[node->parent].row, 0, quintptr(node->parent));
}

int SourceListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    const Node* node = nodeOf(parent);
    return node && parent.column() == 0 ? int(node->children.size()) : 0;
}

int SourceListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

SourceListModel::RowKind SourceListModel::kindOf(const QModelIndex& index) const
{
    const PopUpRow* row = rowOf(index);
    if (!row || row->kind == PopUpRow::Separator)
        return Separator;
    if (row->kind == PopUpRow::Choice)
        return Leaf;
    // Any row that is neither a separator nor a choice is a header: a Group at level 0 and a
    // Folder below it.
    return row->level == 0 ? Group : Folder;
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const
{
    const PopUpRow* row = rowOf(index);
    if (!row)
        return {};
    const RowKind kind = kindOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row->name;
    case Qt::DecorationRole:
        return kind == Group || row->icon.isNull() ? QVariant() : QVariant(row->icon);
    case Qt::ToolTipRole:
        return row->toolTip.isEmpty() ? QVariant() : QVariant(row->toolTip);
    case Qt::AccessibleDescriptionRole:
        return kind == Separator ? QVariant(QStringLiteral("separator")) : QVariant();
    case KindRole:
        return int(kind);
    case StoreTreeModel::ObjectURIRole:
        return kind == Separator ? QVariant() : QVariant(row->id.uriRepresentation());
    default:
        return {};
    }
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const
{
    // Groups and folders can be opened but not selected, so a selection only ever holds leaves.
    // Only the user's leaves get ItemIsEditable, which lets the edit key open an editor.
    switch (kindOf(index)) {
    case Separator:
        return Qt::NoItemFlags;
    case Group:
    case Folder:
        return Qt::ItemIsEnabled;
    case Leaf:
        break;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (isUserRow(objectAt(index)))
        f |= Qt::ItemIsEditable;
    return f;
}

bool SourceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The view's edit lands here; renameRow() then refuses built-in rows and empty names, whatever
    // the flags allowed.
    if (role != Qt::EditRole || kindOf(index) != Leaf)
        return false;
    return renameRow(objectAt(index), value.toString());
}

store::ManagedObject* SourceListModel::objectAt(const QModelIndex& index) const
{
    const PopUpRow* row = rowOf(index);
    store::ManagedObjectContext* c = context();
    if (!row || row->kind == PopUpRow::Separator || !c)
        return nullptr;
    return c->liveObject(row->id);
}

QModelIndex SourceListModel::indexOf(const store::ManagedObjectID& id) const
{
    if (!id.isValid())
        return {};
    // A linear search over the nodes; separators are skipped, so their ID never gives an index.
    for (int i = 0; i < m_nodes.size(); ++i) {
        const PopUpRow* row = m_rows->rowAt(m_nodes[i].flatRow);
        if (row && row->kind != PopUpRow::Separator && row->id == id)
            return createIndex(m_nodes[i].row, 0, quintptr(i));
    }
    return {};
}

QModelIndex SourceListModel::indexOf(const store::ManagedObject* object) const
{
    return object ? indexOf(object->objectID()) : QModelIndex();
}

} // namespace tavlora::ui
