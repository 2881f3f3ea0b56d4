/*
 * Builds the window that the presets and destinations lists share: a splitter with the
 * SourceListModel tree and its foot buttons on one side. On the other side is a stack holding the
 * "No selection" label and the pane a subclass gives setDetails(). A selection change runs
 * showSelected(), which flips the stack, calls inspect() and emits selectedObjectChanged. Row
 * actions are chosen by sourceRowActions() for both the context menu and the action button, and
 * act on the row that prepareMenuFor() recorded by ID. Model resets are bracketed by
 * rememberTreeState() and restoreTreeState(), which put open rows, closed groups and the selection
 * back by object ID.
 */
#include "ui/windows/SourceListWindow.h"

#include "app/AppDelegate.h"
#include "app/UserInterface.h"
#include "model/Destination.h"
#include "model/ExchangeFormat.h"
#include "model/Preset.h"
#include "model/SeparatorRow.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/images/NamedImages.h"
#include "ui/items/PaneTables.h"
#include "ui/l10n/Localizer.h"
#include "ui/views/RowPainting.h"
#include "ui/views/Sheets.h"
#include "ui/windows/SourceListModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The code texts of both windows, in the table their shared widgets are translated from.
struct Texts {
    // Gives Texts::tr() the context "SourceListWindow", the same context that the
    // QT_TRANSLATE_NOOP texts below are marked with.
    Q_DECLARE_TR_FUNCTIONS(SourceListWindow)
};
constexpr const char* kSharedTable = "SourceListWindow";

// Draws the groups as quiet bold headers without icons, and the separator as a line.
class SourceListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int kind = index.data(SourceListModel::KindRole).toInt();
        if (kind == SourceListModel::Separator) {
            // A separator draws only its line, with no text or icon.
            rows::paintSeparatorLine(painter, option);
            return;
        }
        QStyleOptionViewItem opt(option);
        // Filled from the index first, so the bold font and the quieter text colour set after it
        // are not overwritten.
        initStyleOption(&opt, index);
        if (kind == SourceListModel::Group) {
            opt.font.setBold(true);
            // The text colour is blended from the palette's own base and text colours, so headers
            // stay quieter than rows in whatever palette is in use.
            opt.palette.setColor(QPalette::Text, rows::blend(option.palette.color(QPalette::Base),
                                                             option.palette.color(QPalette::Text), 0.65));
        }
        const QWidget* widget = option.widget;
        // When the option carries no widget, the application's style draws the row.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int kind = index.data(SourceListModel::KindRole).toInt();
        // Nine pixels tall, and one pixel wide so the separator never asks for width.
        if (kind == SourceListModel::Separator)
            return QSize(1, 9);
        QStyleOptionViewItem opt(option);
        if (kind == SourceListModel::Group)
            opt.font.setBold(true);
        QSize size = QStyledItemDelegate::sizeHint(opt, index);
        // At least 22 pixels: a hint of 17 becomes 22, and one of 26 stays 26.
        size.setHeight(std::max(size.height(), 22));
        return size;
    }
};

// A small square button at the foot of the list, showing one of the program's images.
QToolButton* footButton(const char* image, const char* accessibleName, const char* tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(namedImage(QLatin1String(image)));
    button->setAccessibleName(accessibleName);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Counts parent links upward. A row with no parent gives 0, a row whose parent has none gives 1,
// and a row two links below a top row gives 2.
int depthOf(const store::ManagedObject* row)
{
    int depth = 0;
    // Bounded: a loop of parents (bad data) cannot keep the menu from opening.
    for (const store::ManagedObject* p = row ? row->objectForRelationship(QStringLiteral("parent")) : nullptr;
         p && depth < 64; p = p->objectForRelationship(QStringLiteral("parent")))
        ++depth;
    return depth;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decisions

SourceRowFacts sourceRowFacts(const store::ManagedObject* row)
{
    SourceRowFacts facts;
    if (!row)
        return facts;
    facts.builtin = row->boolValue(QStringLiteral("builtin"));
    facts.separator = isSeparatorRow(row);
    facts.depth = depthOf(row);
    return facts;
}

// Example: a user's preset gets delete, duplicate, share and export. A built-in row at depth 2 or
// deeper gets only duplicate. Built-in rows at depth 0 or 1, a separator, or no row at all get
// nothing.
SourceRowActions sourceRowActions(const std::optional<SourceRowFacts>& row)
{
    SourceRowActions actions;
    if (!row || row->separator)
        return actions;
    if (!row->builtin) {
        actions.remove = actions.duplicate = actions.share = actions.exportToFile = true;
        return actions;
    }
    // Built-in rows in a folder may be copied, to start a user's own from them; groups and the rows
    // straight in a group (the destinations that stand for places) are offered nothing.
    actions.duplicate = row->depth >= 2;
    return actions;
}

SourceRowActions sourceRowActions(const store::ManagedObject* row)
{
    return sourceRowActions(row ? std::optional(sourceRowFacts(row)) : std::nullopt);
}

QString exchangeFilePath(const QString& chosen)
{
    // Empty stays empty, so the caller treats it as no choice.
    if (chosen.isEmpty())
        return {};
    if (chosen.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return chosen;
    // Examples: "Ski.XML" is kept as it is, while "Ski" and "Ski.txt" become "Ski.xml" and
    // "Ski.txt.xml".
    return chosen + QStringLiteral(".xml");
}

// ---------------------------------------------------------------------------------------------------
// The window

SourceListWindow::SourceListWindow(AppDelegate& delegate, StoreTreeModel::Tree tree, int minimumListWidth,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_delegate(delegate),
      m_treeKind(tree),
      m_minimumListWidth(minimumListWidth)
{
    // The model reads the main context held by the delegate's store stack.
    m_model = new SourceListModel(tree, delegate.storeStack().managedObjectContext(), this);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    // With the minimum widths set below, neither side can be dragged shut.
    m_splitter->setChildrenCollapsible(false);

    // --- the list side ---
    m_listSide = new QWidget(m_splitter);
    m_listSide->setObjectName(QStringLiteral("listSide"));
    m_listSide->setMinimumWidth(minimumListWidth);

    m_tree = new QTreeView(m_listSide);
    m_tree->setObjectName(QStringLiteral("sourceList"));
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new SourceListDelegate(m_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the platform's edit key opens an editor in the list; clicks and double clicks just
    // select.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setIndentation(14);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setAccessibleName(tree == StoreTreeModel::Tree::Presets ? Texts::tr("Presets") : Texts::tr("Destinations"));

    m_addButton = footButton("add", QT_TRANSLATE_NOOP("SourceListWindow", "Add"),
                             QT_TRANSLATE_NOOP("SourceListWindow", "Add a new row"), m_listSide);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_removeButton = footButton("remove", QT_TRANSLATE_NOOP("SourceListWindow", "Delete"),
                                QT_TRANSLATE_NOOP("SourceListWindow", "Delete the selected row"), m_listSide);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_actionButton = new QToolButton(m_listSide);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setText(QT_TRANSLATE_NOOP("SourceListWindow", "Actions"));
    m_actionButton->setToolTip(QT_TRANSLATE_NOOP("SourceListWindow", "Share, export and import"));
    m_actionButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click anywhere on the button opens its menu at once.
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    m_actionButton->setAutoRaise(true);
    m_actionButton->setFocusPolicy(Qt::StrongFocus);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(4, 2, 4, 4);
    foot->setSpacing(2);
    foot->addWidget(m_addButton);
    foot->addWidget(m_removeButton);
    foot->addStretch(1);
    foot->addWidget(m_actionButton);

    auto* listLayout = new QVBoxLayout(m_listSide);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(m_tree, 1);
    listLayout->addLayout(foot);

    // --- the details pane side ---
    m_detailsSide = new QStackedWidget(m_splitter);
    m_detailsSide->setObjectName(QStringLiteral("detailsSide"));
    m_detailsSide->setMinimumWidth(kMinimumDetailsWidth);
    auto* noSelection = new QLabel(QT_TRANSLATE_NOOP("SourceListWindow", "No selection"), m_detailsSide);
    noSelection->setObjectName(QStringLiteral("noSelectionView"));
    noSelection->setAlignment(Qt::AlignCenter);
    noSelection->setEnabled(false); // the quiet colour of the palette's disabled text
    QFont quiet = noSelection->font();
    // The label's own point size times 1.4: 13 points become 18.2.
    quiet.setPointSizeF(quiet.pointSizeF() * 1.4);
    noSelection->setFont(quiet);
    m_noSelection = noSelection;
    m_detailsSide->addWidget(m_noSelection);

    m_splitter->addWidget(m_listSide);
    m_splitter->addWidget(m_detailsSide);
    // Only the details pane takes what a resize of the window gives or takes.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Each side starts wider than its minimum. For the presets window, with its 280 minimum, the
    // list starts at 320.
    m_splitter->setSizes({minimumListWidth + 40, kMinimumDetailsWidth + 100});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // Called after the action button is made, because the action menu is parented to it and set on
    // it.
    buildMenus();

    connect(m_tree, &QWidget::customContextMenuRequested, this, &SourceListWindow::openContextMenu);
    // Connected after setModel(), which gives the view the selection model this signal comes from.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SourceListWindow::selectionDidChange);
    // Remembered while the old indexes still lead to their objects.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &SourceListWindow::rememberTreeState);
    // After the view's own handling of the reset, which forgets what was open and selected.
    connect(m_model, &QAbstractItemModel::modelReset, this, &SourceListWindow::restoreTreeState);
    // Each repaint the model reports re-judges whether the selected row may be deleted.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &SourceListWindow::updateButtons);
    // Which groups the user closed, so the tree keeps them so when it is rebuilt.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // Only groups are recorded, and not while m_restoring is set, when collapses come from a
        // reset and not from the user.
        if (const store::ManagedObject* group = m_model->objectAt(index);
            group && !m_restoring && m_model->kindOf(index) == SourceListModel::Group)
            m_closedGroups.insert(group->objectID());
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Any row that opens leaves the set; only groups are ever put in it.
        if (const store::ManagedObject* group = m_model->objectAt(index))
            m_closedGroups.remove(group->objectID());
    });
    // deleteRow() refuses a selection it may not delete, so the button needs no check of its own.
    connect(m_removeButton, &QToolButton::clicked, this, [this] { deleteRow(selectedObject()); });

    // Delete and Backspace on the list (an editor open in it keeps its own).
    addDeleteShortcut(m_tree, [this] {
        // Built-in rows are passed over here without a question.
        if (store::ManagedObject* row = selectedObject(); isUserRow(row))
            deleteRow(row);
    });
    auto* closeKey = new QShortcut(QKeySequence::Close, this);
    // close() reaches closeEvent(), which commits the fields first.
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // Given the shared table once every widget and action holds its marked text.
    l10n::localize(this, kSharedTable);
    resize(m_minimumListWidth + kMinimumDetailsWidth + 160, 620);
    // Opens both groups now when rows are already listed; otherwise a later reset does it.
    expandGroupsOnce();
    updateButtons();
}

SourceListWindow::~SourceListWindow() = default;

void SourceListWindow::buildMenus()
{
    m_delete = new QAction(QT_TRANSLATE_NOOP("SourceListWindow", "Delete"), this);
    m_delete->setObjectName(QStringLiteral("deleteAction"));
    m_duplicate = new QAction(QT_TRANSLATE_NOOP("SourceListWindow", "Duplicate"), this);
    m_duplicate->setObjectName(QStringLiteral("duplicateAction"));
    m_share = new QAction(QT_TRANSLATE_NOOP("SourceListWindow", "Share by Mail…"), this);
    m_share->setObjectName(QStringLiteral("shareAction"));
    m_export = new QAction(QT_TRANSLATE_NOOP("SourceListWindow", "Export…"), this);
    m_export->setObjectName(QStringLiteral("exportAction"));
    m_import = new QAction(QT_TRANSLATE_NOOP("SourceListWindow", "Import…"), this);
    m_import->setObjectName(QStringLiteral("importAction"));

    // Each action looks up its row when triggered, from the ID that prepareMenuFor() stored. A row
    // gone meanwhile gives null, which every row action refuses.
    connect(m_delete, &QAction::triggered, this, [this] { deleteRow(menuRow()); });
    connect(m_duplicate, &QAction::triggered, this, [this] { duplicateRow(menuRow()); });
    connect(m_share, &QAction::triggered, this, [this] { shareRow(menuRow()); });
    connect(m_export, &QAction::triggered, this, [this] { exportRow(menuRow()); });
    // Import needs no row and is always enabled.
    connect(m_import, &QAction::triggered, this, &SourceListWindow::importRows);

    // Both menus hold the same action objects, so enabling an action enables it in both.
    const auto fill = [this](QMenu* menu) {
        menu->addAction(m_delete);
        menu->addAction(m_duplicate);
        menu->addSeparator();
        menu->addAction(m_share);
        menu->addAction(m_export);
        menu->addSeparator();
        menu->addAction(m_import);
    };
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
    fill(m_contextMenu);
    m_actionMenu = new QMenu(m_actionButton);
    m_actionMenu->setObjectName(QStringLiteral("actionMenu"));
    fill(m_actionMenu);
    // The menu is refreshed through prepareMenuFor() as it opens, so its enabling and its row
    // follow the selection of that moment.
    m_actionButton->setMenu(m_actionMenu);
    // The action button acts on the selected row.
    connect(m_actionMenu, &QMenu::aboutToShow, this, [this] { prepareMenuFor(selectedObject()); });
}

QWidget* SourceListWindow::currentDetailsSide() const
{
    return m_detailsSide->currentWidget();
}

void SourceListWindow::setDetails(QWidget* details)
{
    if (m_details) {
        m_detailsSide->removeWidget(m_details);
        // deleteLater() instead of delete keeps the old pane alive until control returns to the
        // event loop, so a call still running in it is not cut short.
        m_details->deleteLater();
    }
    m_details = details;
    if (details)
        m_detailsSide->addWidget(details);
    // Shows the current selection in the new pane at once.
    showSelected(selectedObject());
}

// --- selection ---

store::ManagedObject* SourceListWindow::selectedObject() const
{
    const QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    // A selected group or folder gives null, even though objectAt() would answer for it.
    if (rows.isEmpty() || m_model->kindOf(rows.first()) != SourceListModel::Leaf)
        return nullptr;
    return m_model->objectAt(rows.first());
}

void SourceListWindow::selectObject(store::ManagedObject* object)
{
    QModelIndex index = m_model->indexOf(object);
    if (object && !index.isValid()) {
        // A row made a moment ago: the tree hears of it on the next turn of the event loop.
        m_model->refresh();
        index = m_model->indexOf(object);
    }
    // Null, an unlisted row or a header clears the selection.
    if (!index.isValid() || m_model->kindOf(index) != SourceListModel::Leaf) {
        m_tree->selectionModel()->clearSelection();
        return;
    }
    // Opens every ancestor so the row can be seen.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    // Selecting emits selectionChanged, which reaches showSelected() through selectionDidChange().
    m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_tree->scrollTo(index);
}

void SourceListWindow::selectionDidChange()
{
    // During a reset, restoreTreeState() decides on its own what the details pane is told.
    if (m_restoring)
        return;
    showSelected(selectedObject());
}

void SourceListWindow::showSelected(store::ManagedObject* object)
{
    const store::ManagedObjectID id = object ? object->objectID() : store::ManagedObjectID();
    // Selecting the same row again updates the pane and the buttons but emits nothing; a new row,
    // or none, emits once.
    const bool changed = id != m_selected;
    m_selected = id;
    // The label shows when there is no object, and also when no pane has been given.
    m_detailsSide->setCurrentWidget(object && m_details ? m_details : m_noSelection);
    inspect(object);
    updateButtons();
    if (changed)
        emit selectedObjectChanged(object);
}

void SourceListWindow::rememberTreeState()
{
    // Set here and cleared at the end of restoreTreeState(), so the selection and collapse
    // handlers ignore what the reset does in between.
    m_restoring = true;
    m_expanded.clear();
    // A std::function, so the lambda can call itself for each child.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            // Inside a closed group too: its folders open again with it.
            if (m_tree->isExpanded(index))
                if (store::ManagedObject* o = m_model->objectAt(index))
                    m_expanded << o->objectID();
            walk(index);
        }
    };
    walk({});
}

void SourceListWindow::restoreTreeState()
{
    // Called first, for a list that had no rows until this reset.
    expandGroupsOnce();
    // The groups stay open unless the user closed them: an empty group that gets its first row opens
    // with it.
    if (m_groupsOpened)
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QModelIndex index = m_model->index(row, 0);
            const store::ManagedObject* group = m_model->objectAt(index);
            if (group && m_model->kindOf(index) == SourceListModel::Group && !m_closedGroups.contains(group->objectID()))
                m_tree->expand(index);
        }
    for (const store::ManagedObjectID& id : std::as_const(m_expanded))
        if (const QModelIndex index = m_model->indexOf(id); index.isValid())
            m_tree->expand(index);
    // m_selected still holds the ID from before the reset.
    const QModelIndex selected = m_model->indexOf(m_selected);
    if (selected.isValid() && m_model->kindOf(selected) == SourceListModel::Leaf) {
        // Selected again where it is: a row inside a group the user closed does not open it.
        const bool scrolls = m_tree->hasAutoScroll();
        m_tree->setAutoScroll(false);
        m_tree->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
        m_tree->setAutoScroll(scrolls);
    }
    // Cleared only after the reselection, so setCurrentIndex() above did not reach showSelected().
    m_restoring = false;
    // The details pane is told only when its row went away; a row that stayed keeps its fields (and what
    // is being typed into them).
    store::ManagedObject* now = selectedObject();
    // Example: the selected row was deleted, so now is null while m_selected still holds its ID,
    // and the pane switches to "No selection".
    if ((now ? now->objectID() : store::ManagedObjectID()) != m_selected)
        showSelected(now);
    updateButtons();
}

void SourceListWindow::expandGroupsOnce()
{
    // With no rows yet, m_groupsOpened stays false, so the next call tries again.
    if (m_groupsOpened || m_model->rowCount() == 0)
        return;
    m_groupsOpened = true;
    // Both top groups, not what is inside them.
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = m_model->index(row, 0);
        if (m_model->kindOf(index) == SourceListModel::Group)
            m_tree->expand(index);
    }
}

void SourceListWindow::updateButtons()
{
    // Only a user's own leaf can be deleted.
    m_removeButton->setEnabled(isUserRow(selectedObject()));
}

// --- menus ---

void SourceListWindow::openContextMenu(const QPoint& position)
{
    const QModelIndex index = m_tree->indexAt(position);
    // A click on empty space records no row, which leaves only Import enabled.
    prepareMenuFor(index.isValid() ? m_model->objectAt(index) : nullptr);
    // The position is in viewport coordinates, as customContextMenuRequested gives it for a tree
    // view; popup() returns at once.
    m_contextMenu->popup(m_tree->viewport()->mapToGlobal(position));
}

void SourceListWindow::prepareMenuFor(store::ManagedObject* row)
{
    // The ID, not the pointer, is stored, so menuRow() finds the row again only if it still lives.
    m_menuRow = row ? row->objectID() : store::ManagedObjectID();
    const SourceRowActions actions = sourceRowActions(row);
    m_delete->setEnabled(actions.remove);
    m_duplicate->setEnabled(actions.duplicate);
    m_share->setEnabled(actions.share);
    m_export->setEnabled(actions.exportToFile);
    m_import->setEnabled(true);
}

store::ManagedObject* SourceListWindow::menuRow() const
{
    store::ManagedObjectContext* context = m_model->context();
    if (!context || !m_menuRow.isValid())
        return nullptr;
    return context->liveObject(m_menuRow);
}

// --- row actions ---

void SourceListWindow::deleteRow(store::ManagedObject* row)
{
    if (!sourceRowActions(row).remove)
        return;
    const bool preset = m_treeKind == StoreTreeModel::Tree::Presets;
    const QString name = row->stringValue(QStringLiteral("name"));
    const MessageSheet question{
        .icon = QMessageBox::Warning,
        .text = preset ? Texts::tr("Delete the preset “%1”?").arg(name)
                       : Texts::tr("Delete the destination “%1”?").arg(name),
        .informative = preset ? Texts::tr("Its settings cannot be brought back.")
                              : Texts::tr("Its folder, server and podcast settings cannot be brought back."),
        .buttons = {{.text = Texts::tr("Delete"),
                     .role = QMessageBox::DestructiveRole,
                     .objectName = QStringLiteral("confirmDeleteButton")},
                    {.standard = QMessageBox::Cancel}},
        // Return and Escape both keep the row: deleting takes a deliberate click.
        .defaultIndex = 1,
        .escapeIndex = 1,
    };
    // The sheet answers later, so only the ID is kept; the isUserRow() check in removeRow()
    // refuses a row deleted meanwhile.
    const store::ManagedObjectID id = row->objectID();
    QMessageBox* box = runMessageSheet(this, question, [this, id](int button) {
        // The buttons are numbered in order, 0 for Delete and 1 for Cancel; only 0 deletes.
        if (button != 0)
            return;
        if (store::ManagedObjectContext* context = m_model->context())
            removeRow(context->objectWithID(id));
    });
    box->setObjectName(QStringLiteral("deleteConfirmation"));
}

bool SourceListWindow::removeRow(store::ManagedObject* row)
{
    // Null, built-in, already deleted or context-less rows give false, and nothing changes.
    if (!isUserRow(row) || !row->managedObjectContext())
        return false;
    store::ManagedObjectContext* context = row->managedObjectContext();
    context->deleteObject(row);
    context->processPendingChanges(); // one undo step, and the tree hears of it
    // Refreshed now, so the list drops the row at once instead of on the next turn of the event
    // loop.
    m_model->refresh();
    return true;
}

store::ManagedObject* SourceListWindow::duplicateRow(store::ManagedObject* row)
{
    if (!sourceRowActions(row).duplicate)
        return nullptr;
    store::ManagedObject* copy = nullptr;
    // Only presets and destinations can be copied; any other kind leaves copy null, and the alert
    // names the row.
    if (auto* preset = dynamic_cast<Preset*>(row))
        copy = preset->duplicate();
    else if (auto* destination = dynamic_cast<Destination*>(row))
        copy = destination->duplicate();
    if (!copy) {
        showAlert(Texts::tr("The copy could not be made."), row->stringValue(QStringLiteral("name")));
        return nullptr;
    }
    // selectObject() refreshes the list itself when the copy is not listed yet.
    copy->managedObjectContext()->processPendingChanges();
    selectObject(copy);
    return copy;
}

namespace {
QVariantMap exportDictionary(const store::ManagedObject* row)
{
    if (auto* preset = dynamic_cast<const Preset*>(row))
        return exchange::presetDictionaryForExport(*preset);
    if (auto* destination = dynamic_cast<const Destination*>(row))
        return exchange::destinationDictionaryForExport(*destination);
    // Any other kind gives an empty map.
    return {};
}
} // namespace

bool SourceListWindow::shareRow(store::ManagedObject* row)
{
    if (!sourceRowActions(row).share)
        return false;
    const exchange::Kind kind =
        m_treeKind == StoreTreeModel::Tree::Presets ? exchange::Kind::Preset : exchange::Kind::Destination;
    Error error;
    // The mail gets the same dictionary that a file export writes, together with the row's name.
    if (!exchange::shareUsingMail(kind, exportDictionary(row), row->stringValue(QStringLiteral("name")), &error)) {
        showAlert(Texts::tr("The mail could not be started."), error.message);
        return false;
    }
    return true;
}

QString SourceListWindow::exportFolder() const
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QDir(desktop).exists() ? desktop : QDir::homePath();
}

bool SourceListWindow::exportRow(store::ManagedObject* row)
{
    if (!sourceRowActions(row).exportToFile)
        return false;
    UserInterface* ui = m_delegate.userInterface();
    // Without a user interface there is no panel to ask, and nothing is written.
    if (!ui)
        return false;
    const store::ManagedObjectID id = row->objectID();
    const QString chosen =
        ui->chooseSaveFile(exportFolder(), exchange::proposedXmlFileName(row->stringValue(QStringLiteral("name"))));
    const QString path = exchangeFilePath(chosen);
    // Empty means no file was chosen.
    if (path.isEmpty())
        return false;
    // The panel ran an event loop: the row may have gone meanwhile.
    row = m_model->context() ? m_model->context()->liveObject(id) : nullptr;
    if (!row)
        return false;
    // The panel asked about replacing the file it was given; the one with ".xml" added it never saw.
    if (path != chosen && QFileInfo::exists(path)) {
        // Example: the panel returned "Ski" and "Ski.xml" already exists. The question is asked
        // and false is returned; the write happens later, if Replace is clicked.
        askToReplaceExportFile(id, path);
        return false;
    }
    return writeExportFile(row, path);
}

bool SourceListWindow::writeExportFile(store::ManagedObject* row, const QString& path)
{
    Error error;
    if (!exchange::writeExchangeFile(path, exportDictionary(row), &error)) {
        showAlert(Texts::tr("The file could not be written."), error.message);
        return false;
    }
    return true;
}

void SourceListWindow::askToReplaceExportFile(const store::ManagedObjectID& id, const QString& path)
{
    const QFileInfo file(path);
    const MessageSheet question{
        .icon = QMessageBox::Warning,
        .text = Texts::tr("“%1” already exists. Do you want to replace it?").arg(file.fileName()),
        .informative = Texts::tr("A file with that name is already in “%1”. Replacing it overwrites what it holds.")
                           .arg(file.absoluteDir().dirName()),
        .buttons = {{.text = Texts::tr("Replace"),
                     .role = QMessageBox::DestructiveRole,
                     .objectName = QStringLiteral("confirmReplaceButton")},
                    {.standard = QMessageBox::Cancel}},
        // Return and Escape both keep the file: replacing it takes a deliberate click.
        .defaultIndex = 1,
        .escapeIndex = 1,
    };
    // The ID and the path are copied in, because the answer comes after this method has returned.
    QMessageBox* box = runMessageSheet(this, question, [this, id, path](int button) {
        if (button != 0)
            return;
        // The row may have gone while the question was open.
        store::ManagedObjectContext* context = m_model->context();
        if (store::ManagedObject* row = context ? context->liveObject(id) : nullptr)
            writeExportFile(row, path);
    });
    box->setObjectName(QStringLiteral("replaceConfirmation"));
}

void SourceListWindow::importRows()
{
    // Importing is left to the delegate, for the kind this window lists.
    if (m_treeKind == StoreTreeModel::Tree::Presets)
        m_delegate.importPreset();
    else
        m_delegate.importDestination();
}

// --- alerts, closing ---

void SourceListWindow::showAlert(const QString& message, const QString& informative)
{
    QMessageBox* box = runMessageSheet(this, {.icon = QMessageBox::Warning,
                                              .text = message,
                                              .informative = informative,
                                              .buttons = {{.standard = QMessageBox::Ok}},
                                              .defaultIndex = -1});
    box->setObjectName(QStringLiteral("alert"));
}

// Clearing the focus makes a focused field or list editor lose it, which writes what it holds.
void SourceListWindow::commitEditing()
{
    // The fields write the store when they lose the focus; an editor open in the list commits so too.
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    // Then the subclass's pane writes what its fields hold.
    commitDetails();
}

void SourceListWindow::closeEvent(QCloseEvent* event)
{
    // Runs before the base handling closes the window.
    commitEditing();
    QWidget::closeEvent(event);
}

} // namespace tavlora::ui
