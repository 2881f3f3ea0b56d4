#pragma once
// What the presets and destinations windows share: a split with the tree of rows on the left (a source
// list: the top groups as headers, folders, the rows to pick, the separator as a line) and a details pane
// of the selected row on the right, with a quiet "No selection" in its place while nothing is selected.
//
// The list keeps its width when the window is resized; the divider stops at the list's minimum width
// and leaves the details pane at least kMinimumDetailsWidth. Both top groups open when the tree is first
// filled and stay open unless the user closes them (an empty "Custom" opens with its first row); the
// tree keeps the folders the user opened and the selection through every change of the store (rows are
// found again by object).
//
// Acting on rows, from the context menu (the clicked row), the action button (the selected row) and the
// keyboard (Delete deletes the selected row, F2 renames it):
//   - a user's own row: Delete, Duplicate, Share by Mail…, Export…;
//   - a built-in row inside a folder: Duplicate only;
//   - a group, a row straight in a group, the separator, no row: none of them;
//   - Import… always, through the controller.
// Built-in rows can never be renamed, edited or deleted: the calls below refuse them too, not only the
// menus. Deleting asks first (a standard confirmation on the window): a deleted preset or destination,
// with its server and podcast settings, cannot be brought back. Errors are shown as alerts on the window.
//
// Closing the window commits the edit in progress (the focused field writes its value when it loses the
// focus).
//
// Thread contract: main thread only, like the store's main context.

#include "ui/menus/PopUpMenus.h"

#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace tavlora {
class AppDelegate;
} // namespace tavlora

namespace tavlora::ui {

class SourceListModel;

// --- decisions ---

// What the menus need to know of a row.
struct SourceRowFacts {
    bool builtin = false;
    bool separator = false;
    int depth = 0; // 0 for a top-level row, 1 for a row in a group, 2 inside a folder
};
SourceRowFacts sourceRowFacts(const store::ManagedObject* row);

// The row actions the menus enable for a row (nothing for no row). Import is always enabled.
struct SourceRowActions {
    bool remove = false;
    bool duplicate = false;
    bool share = false;
    bool exportToFile = false;
    bool operator==(const SourceRowActions&) const = default;
};
SourceRowActions sourceRowActions(const std::optional<SourceRowFacts>& row);
// The same for a row of the store (null: no row).
SourceRowActions sourceRowActions(const store::ManagedObject* row);

// The file an export writes: the chosen path, with ".xml" added when the name does not end so (the
// save panel of the desktop may not add it); empty when nothing was chosen.
QString exchangeFilePath(const QString& chosen);

// --- the window ---

class SourceListWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumDetailsWidth = 500;

    ~SourceListWindow() override;

    AppDelegate& delegate() const { return m_delegate; }
    SourceListModel* sourceListModel() const { return m_model; }
    QTreeView* treeView() const { return m_tree; }
    QSplitter* splitter() const { return m_splitter; }
    QWidget* listSide() const { return m_listSide; }
    QWidget* noSelectionView() const { return m_noSelection; }
    // The details pane side as it shows now: the details pane or the "No selection" view.
    QWidget* currentDetailsSide() const;
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    QToolButton* actionButton() const { return m_actionButton; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* deleteAction() const { return m_delete; }
    QAction* duplicateAction() const { return m_duplicate; }
    QAction* shareAction() const { return m_share; }
    QAction* exportAction() const { return m_export; }
    QAction* importAction() const { return m_import; }
    int minimumListWidth() const { return m_minimumListWidth; }

    // The selected row (a leaf), or null; selecting shows the row, opening the groups above it. Null or
    // a row that cannot be selected clears the selection.
    store::ManagedObject* selectedObject() const;
    void selectObject(store::ManagedObject* object);

    // Sets the menu actions up for a row (null: a click outside every row), as the context menu and the
    // action button do before they open; the actions then act on that row.
    void prepareMenuFor(store::ManagedObject* row);
    store::ManagedObject* menuRow() const;

    // The row actions. Each refuses what the menus would not offer for the row.
    // Asks for confirmation on the window, then removes the row.
    void deleteRow(store::ManagedObject* row);
    // Removes the row at once; false for a row that is not the user's own.
    bool removeRow(store::ManagedObject* row);
    // The copy under "custom", selected; null when the row cannot be copied.
    store::ManagedObject* duplicateRow(store::ManagedObject* row);
    // Writes the row's exchange file into the scratch folder and starts a mail with it attached.
    bool shareRow(store::ManagedObject* row);
    // Asks for a file (proposing "<name>.xml") and writes the row's exchange file there. When ".xml" had
    // to be added to the chosen name, the save panel never saw that file: if it exists, a question on the
    // window asks first whether to replace it, and the file is written once the answer is Replace. False
    // when nothing was written now (cancelled, refused, failed, or waiting for that answer; a failure is
    // shown as an alert).
    bool exportRow(store::ManagedObject* row);
    // The controller's import of an exchange file.
    void importRows();

    // Writes the edit in progress, as closing the window does.
    void commitEditing();

signals:
    // The selected row changed (null: none).
    void selectedObjectChanged(store::ManagedObject* object);

protected:
    // The shared parts' texts are translated from the "SourceListWindow" table; each window translates
    // its own.
    SourceListWindow(AppDelegate& delegate, StoreTreeModel::Tree tree, int minimumListWidth, QWidget* parent);

    // The details pane the window shows for a selection; the window owns it.
    void setDetails(QWidget* details);
    // Shows the row in the details pane (null: none); called when the selected row changes.
    virtual void inspect(store::ManagedObject* object) = 0;
    // Writes what the details pane's fields hold that they have not written yet (a window that is not the
    // active one has no focus to take away).
    virtual void commitDetails() {}
    // An alert on this window: a message and a detail text with an OK button.
    void showAlert(const QString& message, const QString& informative);

    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void openContextMenu(const QPoint& position);
    void selectionDidChange();
    void showSelected(store::ManagedObject* object);
    void rememberTreeState();
    void restoreTreeState();
    void expandGroupsOnce();
    void updateButtons();
    QString exportFolder() const;
    bool writeExportFile(store::ManagedObject* row, const QString& path);
    void askToReplaceExportFile(const store::ManagedObjectID& id, const QString& path);

    AppDelegate& m_delegate;
    StoreTreeModel::Tree m_treeKind;
    int m_minimumListWidth;
    SourceListModel* m_model = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_listSide = nullptr;
    QTreeView* m_tree = nullptr;
    QStackedWidget* m_detailsSide = nullptr;
    QWidget* m_noSelection = nullptr;
    QWidget* m_details = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_removeButton = nullptr;
    QToolButton* m_actionButton = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_actionMenu = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_duplicate = nullptr;
    QAction* m_share = nullptr;
    QAction* m_export = nullptr;
    QAction* m_import = nullptr;

    store::ManagedObjectID m_menuRow;
    store::ManagedObjectID m_selected; // what the details pane shows
    QList<store::ManagedObjectID> m_expanded; // kept over a reset of the tree
    QSet<store::ManagedObjectID> m_closedGroups; // top groups the user closed
    bool m_restoring = false;
    bool m_groupsOpened = false;
};

} // namespace tavlora::ui
