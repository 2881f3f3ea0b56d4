/*
 * Turns the preset and destination trees of a store context into a flat, indented list for combo
 * boxes. readTree() fetches the objects in the store's sort order as PopUpTreeNodes, and
 * popUpRows() orders the top level, walks each node's children depth first into Header, Choice and
 * Separator rows, and prunes whatever leads to nothing choosable. StoreTreeModel serves those rows
 * and re-reads them one event-loop turn after its context reports a change to the entity it lists.
 * PopUpRowDelegate draws the rows by kind and level, and StoreTreePopUpButton remembers the chosen
 * object by ID, so the choice survives every refresh.
 */
#include "ui/menus/PopUpMenus.h"

#include "model/Destination.h"
#include "model/Preset.h"
#include "model/SeparatorRow.h"
#include "model/StoreStack.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/images/NamedImages.h"
#include "ui/views/RowPainting.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace tavlora::ui {

namespace {

// Sort key of the top level: built-in group 0, separator 1, custom group 2, anything else 3. Only
// non-leaf nodes count as groups, so a leaf whose identifier is "custom" still ranks 3.
int topRank(const PopUpTreeNode& node)
{
    if (node.isSeparator)
        return 1;
    if (!node.isLeaf && node.identifier == QLatin1String("builtin"))
        return 0;
    if (!node.isLeaf && node.identifier == QLatin1String("custom"))
        return 2;
    return 3;
}

// Separators only between two stretches of rows.
void dropStraySeparators(QList<PopUpRow>& rows)
{
    QList<PopUpRow> kept;
    kept.reserve(rows.size());
    for (PopUpRow& row : rows) {
        // Example: Sep, A, Sep, Sep, B, Sep becomes A, Sep, B; leading and doubled separators are
        // skipped here, and the trailing one is removed by the loop below.
        if (row.kind == PopUpRow::Separator && (kept.isEmpty() || kept.last().kind == PopUpRow::Separator))
            continue;
        kept.append(std::move(row));
    }
    while (!kept.isEmpty() && kept.last().kind == PopUpRow::Separator)
        kept.removeLast();
    rows = std::move(kept);
}

// The style's stock directory icon, shared by preset folders and by destinations that hold others.
QIcon folderIcon()
{
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
}

// Compares only kind, level and ID, so two lists that differ just in names, icons or tool tips
// count as equal; this is what lets refresh() repaint instead of resetting.
bool sameStructure(const QList<PopUpRow>& a, const QList<PopUpRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].level != b[i].level || a[i].id != b[i].id)
            return false;
    return true;
}

} // namespace

// Works in two passes: it first indexes the nodes by ID and splits them into children lists and
// top-level roots, then walks the roots depth first.
QList<PopUpRow> popUpRows(const QList<PopUpTreeNode>& nodes, bool keepEmptyHeaders)
{
    QHash<store::ManagedObjectID, int> indexOf;
    for (int i = 0; i < nodes.size(); ++i)
        indexOf.insert(nodes[i].id, i);
    QHash<store::ManagedObjectID, QList<int>> children;
    QList<int> top;
    // Nodes whose parents form a loop all land in children lists and none in top, so the walk
    // below never reaches them.
    for (int i = 0; i < nodes.size(); ++i) {
        const PopUpTreeNode& n = nodes[i];
        // A node whose parent is invalid, is itself, or is not in the list becomes a root rather
        // than disappearing.
        if (n.parent.isValid() && n.parent != n.id && indexOf.contains(n.parent))
            children[n.parent].append(i);
        else
            top.append(i);
    }
    // stable_sort keeps the store's order among nodes of equal rank; for example, two ungrouped
    // leaves stay in fetched order after the custom group.
    std::stable_sort(top.begin(), top.end(), [&](int a, int b) { return topRank(nodes[a]) < topRank(nodes[b]); });

    QList<PopUpRow> rows;
    QSet<store::ManagedObjectID> seen; // a row reached twice (bad data) shows once
    // Appends the node and what is below it; answers whether that holds anything to choose.
    std::function<bool(int, int)> add = [&](int i, int level) -> bool {
        const PopUpTreeNode& n = nodes[i];
        // A node reached a second time, as happens with a duplicated ID, adds no row and counts as
        // nothing to choose.
        if (seen.contains(n.id))
            return false;
        seen.insert(n.id);
        PopUpRow row{PopUpRow::Choice, level, n.id, n.name, n.icon, n.toolTip};
        const QList<int> below = children.value(n.id);
        // A separator keeps only its kind, level and ID, and returns false, so a header holding
        // nothing but separators still counts as empty.
        if (n.isSeparator) {
            row.kind = PopUpRow::Separator;
            row.name.clear();
            row.icon = QIcon();
            rows.append(row);
            return false;
        }
        // A leaf that does have children is shown as a header, not as a choice.
        if (n.isLeaf && below.isEmpty()) {
            rows.append(row);
            return true;
        }
        row.kind = PopUpRow::Header;
        // Remembers where the header went so that it, and everything appended below it, can be cut
        // back out if nothing choosable turns up.
        const qsizetype at = rows.size();
        rows.append(row);
        bool any = false;
        for (int c : below)
            any = add(c, level + 1) || any;
        // resize(at) drops the header together with any separators or empty subheaders added under
        // it.
        if (!any && !keepEmptyHeaders)
            rows.resize(at);
        // With keepEmptyHeaders an empty header reports true, so the headers above it are kept as
        // well.
        return any || keepEmptyHeaders;
    };
    for (int i : top)
        add(i, 0);
    // Pruning can leave separators next to each other or at the ends, so the cleanup has to come
    // after the walk.
    dropStraySeparators(rows);
    return rows;
}

namespace {
// A picture stored as image bytes, decoded once: the same few icons come back on every refresh of every
// button. Null for bytes that are no picture.
QIcon decodedIcon(const QByteArray& data)
{
    // Keyed by the bytes themselves; a failed decode is cached too, as a null icon, so the same
    // unreadable data is not parsed again.
    static QHash<QByteArray, QIcon> decoded;
    auto it = decoded.find(data);
    if (it == decoded.end()) {
        QImage image = QImage::fromData(data);
        QIcon icon;
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
        it = decoded.insert(data, icon);
    }
    return *it;
}
} // namespace

QIcon presetIcon(const Preset* preset)
{
    // Objects without a parent, such as the top groups, get a null icon, and so does a null
    // pointer.
    if (!preset || !preset->parent())
        return {};
    if (preset->isFolder())
        return folderIcon();
    // A preset is something to choose, not to open: without a picture of its own (or with one that cannot
    // be read) it shows the equalizer the presets the user makes get, never the folder.
    const QIcon own = decodedIcon(preset->iconData());
    // If the default data does not decode either, the result is a null icon.
    return own.isNull() ? decodedIcon(Preset::defaultIconData()) : own;
}

QIcon destinationIcon(const Destination* destination)
{
    if (!destination || !destination->parent())
        return {};
    QStyle* style = QApplication::style();
    // Tested before the identifiers and the folder case, so an FTP destination that holds others
    // still shows the network drive.
    if (destination->isFTPDestination())
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    const QString id = destination->identifier();
    if (id == QLatin1String("youtube"))
        return namedImage(QStringLiteral("internet_location"));
    // Uses the desktop theme's icon when the theme has one, and the style's play icon otherwise.
    if (id == QLatin1String("itunes"))
        return QIcon::fromTheme(QStringLiteral("multimedia-player"), style->standardIcon(QStyle::SP_MediaPlay));
    if (!destination->isLeaf())
        return folderIcon();
    // Every other destination puts the file on this computer's disk; the details pane shows the same.
    return namedImage(QStringLiteral("harddisk_32"));
}

// ---------------------------------------------------------------------------------------------------
// StoreTreeModel

StoreTreeModel::StoreTreeModel(Tree tree, QObject* parent) : QAbstractListModel(parent), m_tree(tree) {}

StoreTreeModel::~StoreTreeModel() = default;

void StoreTreeModel::setContext(store::ManagedObjectContext* context)
{
    if (context == m_context)
        return;
    // The old observer is dropped before the switch, so reports from the previous context no
    // longer reach this model.
    m_token.reset();
    m_context = context;
    if (context)
        m_token = NotificationCenter::defaultCenter().addObserver(
            store::kContextObjectsDidChangeNotification, context, [this](const Notification& n) {
                if (touchesTree(n.userInfo))
                    scheduleRefresh();
            });
    // Refreshes at once; with a null context readTree() returns nothing, which empties the list.
    refresh();
}

void StoreTreeModel::setKeepsEmptyHeaders(bool keep)
{
    if (keep == m_keepEmptyHeaders)
        return;
    // Rebuilds immediately, because the kept or dropped headers change the structure of the rows.
    m_keepEmptyHeaders = keep;
    refresh();
}

int StoreTreeModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

const PopUpRow* StoreTreeModel::rowAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

QVariant StoreTreeModel::data(const QModelIndex& index, int role) const
{
    const PopUpRow* row = rowAt(index.row());
    if (!row || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->name;
    case Qt::DecorationRole:
        return row->icon.isNull() ? QVariant() : QVariant(row->icon);
    case Qt::ToolTipRole:
        return row->toolTip.isEmpty() ? QVariant() : QVariant(row->toolTip);
    case Qt::AccessibleDescriptionRole:
        // The word QComboBox's own views look for to draw a line and skip the row.
        return row->kind == PopUpRow::Separator ? QVariant(QStringLiteral("separator")) : QVariant();
    case ObjectURIRole:
        // Separators give no URI, so a caller reading ObjectURIRole can tell them apart by an
        // invalid variant.
        return row->kind == PopUpRow::Separator ? QVariant() : QVariant(row->id.uriRepresentation());
    case KindRole:
        return int(row->kind);
    case LevelRole:
        return row->level;
    default:
        return {};
    }
}

Qt::ItemFlags StoreTreeModel::flags(const QModelIndex& index) const
{
    const PopUpRow* row = rowAt(index.row());
    // Headers and separators get no flags at all, so they can be neither enabled nor selected;
    // only Choice rows can be picked.
    if (!row || row->kind != PopUpRow::Choice)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int StoreTreeModel::rowOf(const store::ManagedObjectID& id) const
{
    // An invalid ID is never listed, which lets callers pass an empty m_current.
    if (!id.isValid())
        return -1;
    // A linear search over Choice rows only, so a header that carries the same ID is never
    // returned.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == PopUpRow::Choice && m_rows[i].id == id)
            return i;
    return -1;
}

store::ManagedObject* StoreTreeModel::objectAt(int row) const
{
    const PopUpRow* r = rowAt(row);
    if (!r || r->kind != PopUpRow::Choice || !m_context)
        return nullptr;
    return m_context->liveObject(r->id);
}

QList<PopUpTreeNode> StoreTreeModel::readTree() const
{
    QList<PopUpTreeNode> nodes;
    if (!m_context)
        return nodes;
    const bool presets = m_tree == Tree::Presets;
    const store::FetchRequest request(QLatin1String(presets ? Preset::kEntityName : Destination::kEntityName), {},
                                      presets ? StoreStack::sortDescriptorsPreset()
                                              : StoreStack::sortDescriptorsDestination());
    auto fetched = m_context->executeFetchRequest(request);
    // A failed fetch logs a warning and yields an empty tree, which the model then shows as an
    // empty list.
    if (!fetched.ok()) {
        qWarning("The %s cannot be listed: %s", presets ? "presets" : "destinations",
                 qUtf8Printable(fetched.error().message));
        return nodes;
    }
    for (store::ManagedObject* o : fetched.value()) {
        // Deleted objects are skipped; a deleted parent leaves the node's parent invalid, so the
        // node moves up to the top level.
        if (!o || o->isDeleted())
            continue;
        PopUpTreeNode n;
        n.id = o->objectID();
        const store::ManagedObject* parent = o->objectForRelationship(QStringLiteral("parent"));
        if (parent && !parent->isDeleted())
            n.parent = parent->objectID();
        n.name = o->stringValue(QStringLiteral("name"));
        n.identifier = o->stringValue(QStringLiteral("identifier"));
        n.isSeparator = isSeparatorRow(o);
        n.toolTip = o->stringValue(QStringLiteral("desc"));
        // A parentless row identified as builtin or custom is a group, never a leaf, so it becomes
        // a header even when it has no children.
        const bool group = !parent && (n.identifier == QLatin1String("builtin") || n.identifier == QLatin1String("custom"));
        if (auto* p = dynamic_cast<const Preset*>(o)) {
            // A folder preset is a header even when it holds nothing.
            n.isLeaf = p->isLeaf() && !p->isFolder() && !group;
            n.icon = presetIcon(p);
        } else if (auto* d = dynamic_cast<const Destination*>(o)) {
            n.isLeaf = d->isLeaf() && !group;
            n.icon = destinationIcon(d);
        }
        nodes.append(std::move(n));
    }
    return nodes;
}

void StoreTreeModel::refresh()
{
    // The flag is cleared first, so a timer already queued by scheduleRefresh() does nothing when
    // it fires after a direct call.
    m_refreshPending = false;
    QList<PopUpRow> fresh = popUpRows(readTree(), m_keepEmptyHeaders);
    // When only texts or icons changed, dataChanged over all rows keeps the combo box's current
    // index; any structural change resets the model instead, and the button then reselects its
    // row.
    if (sameStructure(fresh, m_rows)) {
        m_rows = std::move(fresh);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(fresh);
    endResetModel();
}

void StoreTreeModel::scheduleRefresh()
{
    // Coalesces: many change reports within one event-loop turn lead to a single refresh on the
    // next turn.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Passing this as the context object means the queued call is dropped if the model is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refresh();
    });
}

bool StoreTreeModel::touchesTree(const QVariantMap& userInfo) const
{
    const QString entity = QLatin1String(m_tree == Tree::Presets ? Preset::kEntityName : Destination::kEntityName);
    // True as soon as any one changed ID belongs to the listed entity, or to ConnectionType when
    // listing destinations.
    return std::ranges::any_of(store::changedObjectIDs(userInfo), [&](const store::ManagedObjectID& id) {
        const QString& e = id.entityName();
        // A destination's icon follows its connection type.
        return e == entity || (m_tree == Tree::Destinations && e == QLatin1String("ConnectionType"));
    });
}

// ---------------------------------------------------------------------------------------------------
// PopUpRowDelegate

void PopUpRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant kind = index.data(StoreTreeModel::KindRole);
    // Rows from a model without KindRole are painted the ordinary way.
    if (!kind.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (kind.toInt() == PopUpRow::Separator) {
        rows::paintSeparatorLine(painter, option);
        return;
    }

    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (kind.toInt() == PopUpRow::Header)
        opt.font.setBold(true);
    // The highlight spans the whole row; only the icon and text move in.
    if (opt.state & QStyle::State_Selected)
        painter->fillRect(opt.rect, opt.palette.brush(QPalette::Active, QPalette::Highlight));
    // Example: a level-2 choice has its icon and text shifted 24 pixels right (2 × kIndent), while
    // the highlight above still spans the full width.
    opt.rect.adjust(index.data(StoreTreeModel::LevelRole).toInt() * kIndent, 0, 0, 0);
    const QWidget* widget = option.widget;
    // Falls back to the application style when the option carries no widget.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize PopUpRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant kind = index.data(StoreTreeModel::KindRole);
    if (kind.toInt() == PopUpRow::Separator && kind.isValid())
        return QSize(1, 7);
    QStyleOptionViewItem opt(option);
    // Headers are measured in bold, as they are painted, and the indent is added, so a deeper row
    // is not clipped; a level-1 row is 12 pixels wider.
    if (kind.toInt() == PopUpRow::Header)
        opt.font.setBold(true);
    QSize size = QStyledItemDelegate::sizeHint(opt, index);
    size.rwidth() += index.data(StoreTreeModel::LevelRole).toInt() * kIndent;
    return size;
}

// ---------------------------------------------------------------------------------------------------
// The buttons

StoreTreePopUpButton::StoreTreePopUpButton(StoreTreeModel::Tree tree, store::ManagedObjectContext* context,
                                           QWidget* parent)
    : QComboBox(parent), m_model(new StoreTreeModel(tree, this))
{
    setModel(m_model);
    setItemDelegate(new PopUpRowDelegate(this));
    // Sized for 16 characters plus an icon, rather than for the longest name in the tree.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // After the combo box's own handling of the reset, which forgets the current row.
    connect(m_model, &QAbstractItemModel::modelReset, this, &StoreTreePopUpButton::selectCurrentRow);
    // QComboBox emits activated only for the user's picks, which is why setCurrentObject() and
    // store changes never lead to objectChosen.
    connect(this, &QComboBox::activated, this, [this](int row) {
        store::ManagedObject* object = m_model->objectAt(row);
        // A pick with no live object behind it puts the display back on the remembered choice.
        if (!object) {
            selectCurrentRow();
            return;
        }
        m_current = object->objectID();
        emit objectChosen(object);
    });
    // Called after the connections, so the reset from the first refresh already reselects the
    // remembered row.
    setContext(context);
}

void StoreTreePopUpButton::setContext(store::ManagedObjectContext* context)
{
    // The remembered ID is cleared only when the context really changes, because an ID from
    // another context would not match its rows.
    if (context != m_model->context())
        m_current = store::ManagedObjectID();
    m_model->setContext(context);
    selectCurrentRow();
}

void StoreTreePopUpButton::setCurrentObject(store::ManagedObject* object)
{
    // A deleted or null object is remembered as an invalid ID, which shows no row.
    m_current = object && !object->isDeleted() ? object->objectID() : store::ManagedObjectID();
    selectCurrentRow();
}

store::ManagedObject* StoreTreePopUpButton::currentObject() const
{
    const int row = m_model->rowOf(m_current);
    // Null unless the combo box's current index is the remembered object's row.
    return row == currentIndex() ? m_model->objectAt(row) : nullptr;
}

void StoreTreePopUpButton::selectCurrentRow()
{
    // rowOf() gives -1 for a missing or invalid ID, and index -1 leaves the combo box on its
    // placeholder text.
    setCurrentIndex(m_model->rowOf(m_current));
}

PresetPopUpButton::PresetPopUpButton(store::ManagedObjectContext* context, QWidget* parent)
    : StoreTreePopUpButton(StoreTreeModel::Tree::Presets, context, parent)
{
    setObjectName(QStringLiteral("presetPopUp"));
    setPlaceholderText(QT_TRANSLATE_NOOP("MainWindow", "No Preset"));
    setAccessibleName(QT_TRANSLATE_NOOP("MainWindow", "Preset"));
}

DestinationPopUpButton::DestinationPopUpButton(store::ManagedObjectContext* context, QWidget* parent)
    : StoreTreePopUpButton(StoreTreeModel::Tree::Destinations, context, parent)
{
    setObjectName(QStringLiteral("destinationPopUp"));
    setPlaceholderText(QT_TRANSLATE_NOOP("MainWindow", "No Destination"));
    setAccessibleName(QT_TRANSLATE_NOOP("MainWindow", "Destination"));
}

} // namespace tavlora::ui
