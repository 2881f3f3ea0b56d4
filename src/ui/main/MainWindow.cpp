/*
 * Builds and drives the main window: a toolbar of pane actions, a vertical split with the media
 * items list (or a preview) and the selected item's pane on top and the export queue below, a
 * button bar, the menus and a dock holding the log. Four ArrayControllers over the store stack's
 * main context feed the lists; the media controller's arrangedObjectsChanged and selectionChanged
 * signals drive the status text, the empty state, poster frames, the preset and destination
 * selection and menu validation. The window frame and the divider height go to user defaults
 * through a 500 ms single-shot timer, and only after showEvent has restored the divider once.
 * Build order matters: buildToolBar creates the pane actions that buildMenus and switchPane use,
 * and buildCentralArea creates the items view that buildMenus attaches actions to.
 */
#include "ui/main/MainWindow.h"

#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "app/TavloraApplication.h"
#include "app/UserInterface.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "model/YouTubeCategory.h"
#include "platform/core/Localizable.h"
#include "platform/core/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Desktop.h"
#include "platform/net/OAuthSession.h"
#include "ui/help/HelpBook.h"
#include "ui/help/ProductInfo.h"
#include "ui/images/NamedImages.h"
#include "ui/items/ChaptersPane.h"
#include "ui/items/MediaItemCollectionViewItem.h"
#include "ui/items/MetadataPane.h"
#include "ui/items/PodcastPane.h"
#include "ui/items/PosterFrames.h"
#include "ui/items/SettingsPane.h"
#include "ui/items/SubtitlesPane.h"
#include "ui/items/TracksPane.h"
#include "ui/l10n/Localizer.h"
#include "ui/main/AboutWindow.h"
#include "ui/main/ExportTaskDelegate.h"
#include "ui/main/LogDrawer.h"
#include "ui/main/MediaItemDelegate.h"
#include "ui/main/PreviewController.h"
#include "ui/main/SubtitleSyncTool.h"
#include "ui/menus/Shortcuts.h"
#include "ui/menus/UndoActions.h"
#include "ui/models/ArrayController.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/transformers/ValueTransformers.h"
#include "ui/views/BackgroundViews.h"
#include "ui/views/DropZone.h"
#include "ui/windows/DestinationsWindow.h"
#include "ui/windows/PresetsWindow.h"
#include "ui/browser/WebViewController.h"
#include "services/search/SubtitleSearch.h"
#include "ui/windows/WelcomeWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMimeData>
#include <QProcessEnvironment>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace tavlora::ui {

namespace {
// The window's own texts, translated from its table by the walk after the window is built.
const char* const kTable = "MainWindow";

// FetchRequest takes the predicate before the sort descriptors, so this helper swaps them and lets
// callers leave out the predicate, which then defaults to an empty one.
store::FetchRequest request(const char* entity, store::SortDescriptors sort, store::Predicate predicate = {})
{
    return store::FetchRequest(QString::fromLatin1(entity), std::move(predicate), std::move(sort));
}

// Keeps, in their order, only the objects whose dynamic_cast to T succeeds; any other object is
// dropped without notice, so the result can be shorter than the input, and an empty input gives an
// empty list.
template <class T>
QList<T*> cast(const QList<store::ManagedObject*>& objects)
{
    QList<T*> out;
    for (store::ManagedObject* o : objects)
        if (auto* t = dynamic_cast<T*>(o))
            out << t;
    return out;
}
} // namespace

MainWindow::MainWindow(AppDelegate& delegate, TavloraApplication& application, QWidget* parent)
    : QMainWindow(parent), m_delegate(delegate), m_application(application)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tavlora"));
    setWindowIcon(namedImage(QStringLiteral("app_icon")));
    setAcceptDrops(true);
    setUnifiedTitleAndToolBarOnMac(true);

    // All four controllers, the sync tool and the log drawer work on this one main context, so an
    // edit made through one of them shows in the others.
    store::ManagedObjectContext* context = m_delegate.storeStack().managedObjectContext();
    m_mediaItems = new ArrayController(context, request("MediaItem", StoreStack::sortDescriptorsDateAdded()), this);
    m_mediaItems->model()->setDisplayKeyPath(QStringLiteral("mdName"));
    m_exportTasks = new ArrayController(context, request("ExportTask", StoreStack::sortDescriptorsDateAdded()), this);
    m_presets = new ArrayController(context, request("Preset", StoreStack::sortDescriptorsPreset()), this);
    m_destinations =
        new ArrayController(context, request("Destination", StoreStack::sortDescriptorsDestination()), this);
    // Wrapped in a lambda so the sign-in state is read when a destination decision is made, not
    // once at construction.
    m_youTubeSignedIn = [this] { return m_delegate.youTubeSession().isSignedIn(); };

    buildToolBar();
    buildCentralArea();
    buildMenus();
    buildDrawer();
    // Created after the views exist; the sync tool's subtitle getter, built earlier in
    // buildCentralArea, checks m_previewController for null for that reason.
    m_previewController = new PreviewController(*this);
    m_previewController->setSyncToolToggle([this] { toggleSyncSubtitlesTool(); });

    connect(m_mediaItems, &ArrayController::arrangedObjectsChanged, this, &MainWindow::mediaItemsArranged);
    connect(m_mediaItems, &ArrayController::selectionChanged, this, &MainWindow::mediaItemSelectionChanged);
    connect(m_presets, &ArrayController::selectionChanged, this, &MainWindow::validateMenus);
    // Seeded with the current row count before the first mediaItemsArranged call, so that call
    // sees no growth and does not select the last item; with 5 stored items the count is 5 and 5 >
    // 5 is false.
    m_listedItemCount = m_mediaItems->model()->rowCount();
    mediaItemsArranged();
    // Not from the user: it checks the first pane and sets up the delegates without posting the
    // pane notification or emitting paneIndexChanged.
    switchPane(0, false);
    // Default size, replaced by the saved geometry when the defaults hold a non-empty frame.
    resize(1100, 720);
    if (const QByteArray frame = UserDefaults::standardUserDefaults().dataForKey(kFrameKey); !frame.isEmpty())
        restoreGeometry(frame);
    // Every move, resize and divider drag restarts this timer, so a burst of events ends in a
    // single save 500 ms after the last one.
    m_frameSaver = new QTimer(this);
    m_frameSaver->setSingleShot(true);
    m_frameSaver->setInterval(500);
    connect(m_frameSaver, &QTimer::timeout, this, &MainWindow::saveFrame);
    connect(m_split, &QSplitter::splitterMoved, this, &MainWindow::saveFrameSoon);
    // Runs last, so every child widget and action built above already exists when the walk passes
    // over it.
    l10n::localize(this, kTable);
}

// A save is still pending only when the timer runs; writing it here keeps a change made in the
// last 500 ms from being lost.
MainWindow::~MainWindow()
{
    if (m_frameSaver->isActive())
        saveFrame();
}

// --- building ---------------------------------------------------------------------------------------

void MainWindow::buildToolBar()
{
    // The title goes in untranslated and is translated by the localize walk at the end of the
    // constructor, like the other marked texts.
    auto* bar = addToolBar(QT_TRANSLATE_NOOP("MainWindow", "Panes"));
    bar->setObjectName(QStringLiteral("mainToolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(28, 28));
    // Exclusive, so checking one pane action unchecks the others; the same actions are later
    // placed in the View menu, so both show the same checked pane.
    m_paneActions = new QActionGroup(this);
    m_paneActions->setExclusive(true);
    for (const Pane& pane : panes()) {
        QAction* a = bar->addAction(namedImage(QString::fromLatin1(pane.icon)), QString::fromUtf8(pane.title));
        a->setObjectName(QString::fromLatin1(pane.identifier));
        // The pane index is kept in the action's data as well as captured by the triggered lambda
        // below.
        a->setData(pane.index);
        a->setCheckable(true);
        // Ctrl+1 ... Ctrl+6, as tabbed windows do.
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + pane.index)));
        a->setToolTip(QString::fromUtf8(pane.title));
        m_paneActions->addAction(a);
        connect(a, &QAction::triggered, this, [this, index = pane.index] { switchPane(index, true); });
    }
}

void MainWindow::buildCentralArea()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The split's vertical resizes are redistributed in eventFilter, which is installed once both
    // halves are in it.
    m_split = new SplitView(Qt::Vertical, central);
    m_split->setObjectName(QStringLiteral("mainSplitView"));
    m_split->setChildrenCollapsible(false);
    // A bar to grab, not a hairline: the divider is moved often, between two lists.
    m_split->setHandleWidth(7);

    // Top: the media items (or the preview over them), with the selected item's pane beside them.
    m_top = new QWidget(m_split);
    // The top part's minimum height comes from split::constrainMinCoordinate(0).
    m_top->setMinimumHeight(int(split::constrainMinCoordinate(0)));
    auto* topRow = new QHBoxLayout(m_top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    // Page 0 is the items page; a preview is pushed as an extra page, and setPreviewWidget returns
    // to page 0 by index when it clears it.
    m_topStack = new QStackedWidget(m_top);
    auto* itemsPage = new QWidget(m_topStack);
    // This stacked widget is the list's parent; updateEmptyState reaches it through
    // m_itemsView->parentWidget() and relies on that parent being a QStackedWidget.
    auto* itemsLayout = new QStackedWidget(itemsPage);
    auto* itemsPageLayout = new QVBoxLayout(itemsPage);
    itemsPageLayout->setContentsMargins(0, 0, 0, 0);
    itemsPageLayout->addWidget(itemsLayout);

    m_itemsView = new QListView(itemsLayout);
    m_itemsView->setObjectName(QStringLiteral("mainCollectionView"));
    m_itemsView->setAccessibleName(QT_TRANSLATE_NOOP("MainWindow", "Media items"));
    // The view shares the controller's model and selection model, so the controller's
    // selectedObjects and the drawn selection are the same thing.
    m_itemsView->setModel(m_mediaItems->model());
    m_itemsView->setSelectionModel(m_mediaItems->selectionModel());
    m_itemsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_itemDelegate = new MediaItemDelegate(m_itemsView);
    m_itemsView->setItemDelegate(m_itemDelegate);
    m_itemsView->setUniformItemSizes(true);
    m_itemsView->setFrameShape(QFrame::NoFrame);
    // Rows elide their texts to the list's width; they never scroll sideways.
    m_itemsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Double-clicking a row previews its item; a row whose object is not a MediaItem does nothing.
    connect(m_itemsView, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto* item = m_mediaItems->model()->objectAt<MediaItem>(index.row()))
            item->preview();
    });

    // Shown instead of the list while there are no items.
    m_emptyState = new QWidget(itemsLayout);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->addStretch();
    auto* dragHere = new QLabel(QT_TRANSLATE_NOOP("MainWindow", "Drag Movies Here"), m_emptyState);
    dragHere->setObjectName(QStringLiteral("tfDragMovieHere"));
    dragHere->setAlignment(Qt::AlignCenter);
    // A font set in points is scaled by 1.8; one set in pixels is scaled by 9/5 in integers, so 13
    // px becomes 117 / 5 = 23 px.
    QFont big = dragHere->font();
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.8);
    else
        big.setPixelSize(big.pixelSize() * 9 / 5);
    dragHere->setFont(big);
    dragHere->setForegroundRole(QPalette::PlaceholderText);
    auto* version = new QLabel(Localizable::tr("Version %1").arg(QCoreApplication::applicationVersion()), m_emptyState);
    version->setObjectName(QStringLiteral("versionField"));
    version->setAlignment(Qt::AlignCenter);
    version->setForegroundRole(QPalette::PlaceholderText);
    // The drop zone uses the same filesInDrop filter as the window's own drag handling, so both
    // accept the same drops and both end in openDroppedFiles.
    auto* dropZone = new DropZone(
        namedImage(QStringLiteral("app_icon")).pixmap(QSize(128, 128), devicePixelRatioF()),
        &MainWindow::filesInDrop, [this](const QStringList& paths) { openDroppedFiles(paths); }, m_emptyState);
    dropZone->setObjectName(QStringLiteral("dropZone"));
    emptyLayout->addWidget(dropZone, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(dragHere);
    emptyLayout->addWidget(version);
    emptyLayout->addStretch();
    itemsLayout->addWidget(m_itemsView);
    itemsLayout->addWidget(m_emptyState);
    m_topStack->addWidget(itemsPage);
    // The sync tool stands at the preview's left while it is asked for.
    m_syncTool = new SubtitleSyncTool(m_delegate.storeStack().managedObjectContext(), [this]() -> SubtitleObject* {
        MediaItem* item = m_previewController ? m_previewController->previewedItem() : nullptr;
        return item ? item->enabledSubtitle() : nullptr;
    }, m_top);
    // Stays hidden until it is asked for with toggleSyncSubtitlesTool and a preview is showing.
    m_syncTool->hide();
    connect(m_syncTool, &SubtitleSyncTool::closeRequested, this, &MainWindow::toggleSyncSubtitlesTool);
    topRow->addWidget(m_syncTool);
    // Stretch 3 against the details' 2: the list or preview takes three fifths of any extra width.
    topRow->addWidget(m_topStack, 3);

    // Must run here, before the scroll area below wraps m_itemView.
    buildItemView();
    // The details scroll rather than squeeze: below their own height the poster and the pane's controls
    // would be laid over each other.
    auto* details = new QScrollArea(m_top);
    details->setObjectName(QStringLiteral("mediaItemDetails"));
    details->setFrameShape(QFrame::NoFrame);
    details->setWidgetResizable(true);
    details->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    details->setWidget(m_itemView);
    // The keys go to the controls inside, never to the area (which follows the focus by itself).
    details->setFocusPolicy(Qt::NoFocus);
    // The item view's minimum width plus the vertical scroll bar's width, so the bar never covers
    // the pane's controls.
    details->setMinimumWidth(m_itemView->minimumSizeHint().width() + details->verticalScrollBar()->sizeHint().width());
    topRow->addWidget(details, 2);

    // Bottom: the export queue.
    auto* bottom = new QWidget(m_split);
    // The queue's minimum height is the negated value of split::constrainMaxCoordinate(0).
    bottom->setMinimumHeight(int(-split::constrainMaxCoordinate(0)));
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    m_queueView = new QListView(bottom);
    m_queueView->setObjectName(QStringLiteral("exportQueueCollectionView"));
    m_queueView->setAccessibleName(QT_TRANSLATE_NOOP("MainWindow", "Export queue"));
    m_queueView->setModel(m_exportTasks->model());
    m_queueView->setSelectionModel(m_exportTasks->selectionModel());
    auto* taskDelegate = new ExportTaskDelegate(m_queueView);
    // The delegate draws the row's button and calls back here with the row's task.
    taskDelegate->setStopHandler([this](ExportTask* task) { stopOrRemoveTask(task); });
    m_queueView->setItemDelegate(taskDelegate);
    // The row's button is drawn, so the keyboard and the context menu reach the same action.
    auto* stop = new QAction(QT_TRANSLATE_NOOP("MainWindow", "Stop or Remove Export"), m_queueView);
    stop->setObjectName(QStringLiteral("stopExport"));
    // Delete and Backspace reach this action only while the queue or a child has the focus, so
    // they do not collide with the Edit menu's Delete, which is scoped to the movies list.
    stop->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    stop->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(stop, &QAction::triggered, this, [this] {
        if (auto* task = dynamic_cast<ExportTask*>(m_exportTasks->firstSelectedObject()))
            stopOrRemoveTask(task);
    });
    m_queueView->addAction(stop);
    // The context menu lists the view's actions, here only the stop action.
    m_queueView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_queueView->setFrameShape(QFrame::NoFrame);
    ScrollBackground::install(m_queueView);
    bottomLayout->addWidget(m_queueView);

    m_split->addWidget(m_top);
    m_split->addWidget(bottom);
    // Starting sizes only; showEvent replaces them with the saved divider height once the split
    // has its real height.
    m_split->setSizes({440, 200});
    m_split->installEventFilter(this);

    column->addWidget(m_split, 1);
    // host's layout is the column set up above, so the button bar goes below the split.
    buildButtonBar(central);
    setCentralWidget(central);
}

void MainWindow::buildButtonBar(QWidget* host)
{
    m_buttonBar = new ButtonBar(host);
    m_buttonBar->setObjectName(QStringLiteral("buttonBarView"));
    // Each button is connected to a member slot; the name is used as the button's text.
    auto add = [this](const char* icon, const char* name, void (MainWindow::*slot)()) {
        QToolButton* b = m_buttonBar->addToolButton(namedImage(QString::fromLatin1(icon)), QString::fromUtf8(name));
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    add("add", QT_TRANSLATE_NOOP("MainWindow", "Add Movies…"), &MainWindow::addFiles)
        ->setObjectName(QStringLiteral("addButton"));
    add("remove", QT_TRANSLATE_NOOP("MainWindow", "Remove Selected Movies"), &MainWindow::removeSelectedMediaItems)
        ->setObjectName(QStringLiteral("removeButton"));
    add("export_queue", QT_TRANSLATE_NOOP("MainWindow", "Add All to Export Queue"), &MainWindow::submitAllToExportQueue)
        ->setObjectName(QStringLiteral("exportAllButton"));
    add("clean_queue", QT_TRANSLATE_NOOP("MainWindow", "Clean Up Export Queue"), &MainWindow::cleanExportQueue)
        ->setObjectName(QStringLiteral("cleanQueueButton"));
    m_collapseButton = add("LayoutMinimizeTemplate", QT_TRANSLATE_NOOP("MainWindow", "Show or Hide the Movies"),
                           &MainWindow::toggleTopView);
    m_collapseButton->setObjectName(QStringLiteral("btnCollapseTopView"));

    // Two stretches around it keep the status text centred between the left buttons and the log
    // button.
    m_statusLabel = new QLabel(m_buttonBar);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_buttonBar->buttonLayout()->addStretch();
    m_buttonBar->buttonLayout()->addWidget(m_statusLabel);
    m_buttonBar->buttonLayout()->addStretch();
    add("log", QT_TRANSLATE_NOOP("MainWindow", "Show or Hide the Log"), &MainWindow::toggleDrawer)
        ->setObjectName(QStringLiteral("logButton"));
    // Needs host to have a layout already; buildCentralArea creates it before calling here.
    host->layout()->addWidget(m_buttonBar);
}

void MainWindow::buildMenus()
{
    // slot is generic so both member pointers and lambdas are accepted; an empty shortcut leaves
    // the action without one.
    auto act = [this](QMenu* menu, const char* objectName, const char* text, auto slot,
                      QKeySequence shortcut = {}) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(objectName));
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QT_TRANSLATE_NOOP("MainWindow", "&File"));
    act(file, "addFiles", QT_TRANSLATE_NOOP("MainWindow", "Add Movies…"), &MainWindow::addFiles, QKeySequence::Open);
    file->addSeparator();
    act(file, "addToExportQueue", QT_TRANSLATE_NOOP("MainWindow", "Add to Export Queue"),
        &MainWindow::addSelectedToExportQueue, QKeySequence(Qt::CTRL | Qt::Key_E));
    act(file, "submitAllToExportQueue", QT_TRANSLATE_NOOP("MainWindow", "Add All to Export Queue"),
        &MainWindow::submitAllToExportQueue, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    act(file, "cleanExportQueue", QT_TRANSLATE_NOOP("MainWindow", "Clean Up Export Queue"), &MainWindow::cleanExportQueue);
    file->addSeparator();
    act(file, "saveAsDroplet", QT_TRANSLATE_NOOP("MainWindow", "Save Launcher for Preset and Destination…"),
        &MainWindow::saveAsDroplet);
    file->addSeparator();
    act(file, "closeWindow", QT_TRANSLATE_NOOP("MainWindow", "Close Window"), &MainWindow::close, QKeySequence::Close);
    // Quit goes through the application's terminate rather than closing the window, so the same
    // path as closeEvent's request to quit is taken.
    act(file, "quit", QT_TRANSLATE_NOOP("MainWindow", "Quit"), [this] { m_application.terminate(); }, QKeySequence::Quit)
        ->setMenuRole(QAction::QuitRole);

    QMenu* edit = menuBar()->addMenu(QT_TRANSLATE_NOOP("MainWindow", "&Edit"));
    // Undo and Redo take back the edits of the panes and the removal of movies: the main context's stack.
    addUndoActions(edit, QT_TRANSLATE_NOOP("MainWindow", "Undo"), QT_TRANSLATE_NOOP("MainWindow", "Redo"),
                   [this] { return m_delegate.storeStack().windowWillReturnUndoManager(); });
    edit->addSeparator();
    // Delete removes movies only while their list has the focus: in the log and the queue it removes
    // what is selected there.
    QAction* remove = act(edit, "delete", QT_TRANSLATE_NOOP("MainWindow", "Remove Selected Movies"),
                          &MainWindow::removeSelectedMediaItems, QKeySequence::Delete);
    // Scoped to the movies list and its children; the loop below leaves it out of the window's
    // actions so the scope holds.
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Looked up by object name among the window's children, so the File menu action must already
    // exist; a missing name gives a null action.
    m_itemsView->addAction(action(QStringLiteral("addToExportQueue")));
    m_itemsView->addAction(remove);
    m_itemsView->setContextMenuPolicy(Qt::ActionsContextMenu);
    act(edit, "deleteAllMediaItems", QT_TRANSLATE_NOOP("MainWindow", "Remove All Movies"), &MainWindow::deleteAllMediaItems);
    edit->addSeparator();
    QAction* selectAll = act(edit, "selectAll", QT_TRANSLATE_NOOP("MainWindow", "Select All Movies"),
                             [this] { m_itemsView->selectAll(); }, QKeySequence::SelectAll);
    // Also scoped to the movies list, so Select All in other views is left to them.
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_itemsView->addAction(selectAll);
    act(edit, "duplicatePreset", QT_TRANSLATE_NOOP("MainWindow", "Duplicate Preset"), &MainWindow::duplicatePreset);
    QAction* metadata = act(edit, "manageMetadata", QT_TRANSLATE_NOOP("MainWindow", "Edit Metadata…"),
                            &MainWindow::manageMetadata, QKeySequence(Qt::CTRL | Qt::Key_I));
    m_itemsView->addAction(metadata);
    m_itemsView->addAction(action(QStringLiteral("saveAsDroplet")));
    edit->addSeparator();
    QAction* preferences = act(edit, "showPreferencesWindow", QT_TRANSLATE_NOOP("MainWindow", "Preferences…"),
                               &MainWindow::showPreferencesWindow);
    preferences->setShortcuts(standardShortcuts(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    preferences->setMenuRole(QAction::PreferencesRole);
    // The actions here are also the window's own, so their shortcuts work while the menu bar is hidden.
    for (QAction* a : edit->actions())
        if (a != remove && a != selectAll)
            addAction(a);
    // Menus are validated when Edit opens and, through the constructor's connection, whenever the
    // preset selection changes.
    connect(edit, &QMenu::aboutToShow, this, &MainWindow::validateMenus);

    QMenu* view = menuBar()->addMenu(QT_TRANSLATE_NOOP("MainWindow", "&View"));
    // The same QAction objects as the toolbar's, so the View menu shows the checked pane and
    // shares its shortcuts.
    for (QAction* pane : m_paneActions->actions())
        view->addAction(pane);
    view->addSeparator();
    act(view, "toggleTopView", QT_TRANSLATE_NOOP("MainWindow", "Show or Hide the Movies"), &MainWindow::toggleTopView,
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    act(view, "toggleDrawer", QT_TRANSLATE_NOOP("MainWindow", "Show or Hide the Log"), &MainWindow::toggleDrawer,
        QKeySequence(Qt::CTRL | Qt::Key_L));
    QAction* full = act(view, "fullScreen", QT_TRANSLATE_NOOP("MainWindow", "Full Screen"), [this] {
        // XOR flips only the full-screen flag and keeps the other state flags, such as maximized.
        setWindowState(windowState() ^ Qt::WindowFullScreen);
    });
    full->setShortcuts(standardShortcuts(QKeySequence::FullScreen, QKeySequence(Qt::Key_F11)));
    full->setCheckable(false);

    QMenu* windows = menuBar()->addMenu(QT_TRANSLATE_NOOP("MainWindow", "&Window"));
    act(windows, "showPresetsWindow", QT_TRANSLATE_NOOP("MainWindow", "Presets"), &MainWindow::showPresetsWindow,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    act(windows, "showDestinationsWindow", QT_TRANSLATE_NOOP("MainWindow", "Destinations"),
        &MainWindow::showDestinationsWindow, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    windows->addSeparator();
    act(windows, "showLogsWindow", QT_TRANSLATE_NOOP("MainWindow", "Log"), &MainWindow::openDrawer);

    QMenu* help = menuBar()->addMenu(QT_TRANSLATE_NOOP("MainWindow", "&Help"));
    act(help, "showWelcomeWindow", QT_TRANSLATE_NOOP("MainWindow", "Welcome to Tavlora"), &MainWindow::showWelcomeWindow);
    act(help, "helpIndex", QT_TRANSLATE_NOOP("MainWindow", "Tavlora Help"), &MainWindow::helpIndex,
        QKeySequence::HelpContents);
    act(help, "smartHelp", QT_TRANSLATE_NOOP("MainWindow", "Help on This Pane"), &MainWindow::smartHelp,
        QKeySequence(Qt::SHIFT | Qt::Key_F1));
    QMenu* panesHelp = help->addMenu(QT_TRANSLATE_NOOP("MainWindow", "Help on Panes"));
    for (const Pane& pane : panes()) {
        QAction* a = panesHelp->addAction(QString::fromUtf8(pane.title));
        a->setObjectName(QStringLiteral("helpOn_%1").arg(QLatin1String(pane.helpAnchor)));
        // The anchor string is captured by value, so the pane table is not read when the action
        // fires.
        connect(a, &QAction::triggered, this, [anchor = QString::fromLatin1(pane.helpAnchor)] { openHelpAnchor(anchor); });
    }
    help->addSeparator();
    act(help, "goToWebSite", QT_TRANSLATE_NOOP("MainWindow", "Tavlora Website"),
        [] { desktop::openURL(product::webSiteURL()); });
    act(help, "tellAFriend", QT_TRANSLATE_NOOP("MainWindow", "Recommend Tavlora…"), &MainWindow::tellAFriend);
    act(help, "about", QT_TRANSLATE_NOOP("MainWindow", "About Tavlora"), &MainWindow::showAboutWindow)
        ->setMenuRole(QAction::AboutRole);
    // Added to the window too so their shortcuts work without the menu bar; the Edit menu's
    // actions were added above with two left out.
    addActions(file->actions());
    addActions(view->actions());
    addActions(windows->actions());
    addActions(help->actions());
}

void MainWindow::buildDrawer()
{
    // Only closable, dockable left or right, and hidden at start; the log drawer lists the same
    // main context as the window's controllers.
    m_drawer = new QDockWidget(QT_TRANSLATE_NOOP("MainWindow", "Log"), this);
    m_drawer->setObjectName(QStringLiteral("logDrawer"));
    m_drawer->setFeatures(QDockWidget::DockWidgetClosable);
    m_drawer->setAllowedAreas(Qt::RightDockWidgetArea | Qt::LeftDockWidgetArea);
    m_log = new LogDrawer(m_delegate.storeStack().managedObjectContext(), m_drawer);
    m_drawer->setWidget(m_log);
    addDockWidget(Qt::RightDockWidgetArea, m_drawer);
    m_drawer->hide();
}

// --- panes ------------------------------------------------------------------------------------------

void MainWindow::switchPane(int index, bool fromUser)
{
    // Any index out of range, such as -1 or kPaneCount, falls back to pane 0.
    if (index < 0 || index >= kPaneCount)
        index = 0;
    // Every switch takes the preview away, the import's quiet one too: its movie shows in the list.
    removePreview();
    const QList<QAction*> actions = m_paneActions->actions();
    // Relies on the group's actions being in pane order, one per pane, as buildToolBar adds them.
    actions.at(index)->setChecked(true);
    // The rows show each item's artwork in the metadata pane and its poster frame elsewhere.
    m_itemDelegate->setPaneIndex(index);
    // The rows are repainted so the new pane's artwork or poster frame shows at once.
    m_itemsView->viewport()->update();
    m_itemView->setPaneIndex(index);
    m_paneIndex = index;
    // Only user switches are announced, through the notification center and the signal.
    if (fromUser) {
        NotificationCenter::defaultCenter().post(kPaneIndexChangedNotification, nullptr, {{kPaneIndexKey, index}});
        emit paneIndexChanged(index);
    }
}

// The checked pane action's object name, or an empty string when none is checked.
QString MainWindow::selectedPaneIdentifier() const
{
    QAction* checked = m_paneActions->checkedAction();
    return checked ? checked->objectName() : QString();
}

void MainWindow::smartHelp()
{
    // An empty anchor for the pane falls back to the help index.
    const QString anchor = smartHelpAnchor(selectedPaneIdentifier());
    if (anchor.isEmpty())
        helpIndex();
    else
        openHelpAnchor(anchor);
}

void MainWindow::helpIndex()
{
    showHelpIndex();
}

void MainWindow::buildItemView()
{
    m_itemView = new MediaItemCollectionViewItem(m_top);
    m_itemView->setObjectName(QStringLiteral("mediaItemView"));
    // Page numbers match the pane indices that switchPane hands to setPaneIndex.
    m_itemView->setPanePage(0, new SettingsPane(m_itemView));
    m_itemView->setPanePage(1, new SubtitlesPane(m_itemView));
    m_itemView->setPanePage(2, new MetadataPane(m_itemView));
    m_itemView->setPanePage(3, new ChaptersPane(m_itemView));
    m_itemView->setPanePage(4, new TracksPane(m_itemView));
    m_itemView->setPanePage(5, new PodcastPane(m_itemView));
    m_itemView->setActions(itemViewActions());
    // The ffmpeg path is read through the lambda each time it is needed, so a change in the
    // delegate applies without rebuilding.
    m_posterFrames = new PosterFrames([this] { return m_delegate.ffmpegExecutablePath(); }, this);
    m_itemView->setPosterFrames(m_posterFrames);
}

ItemViewActions MainWindow::itemViewActions()
{
    ItemViewActions actions;
    actions.genres = [] { return genresArray(); };
    actions.contentRatings = [] { return contentRatingsArray(); };
    actions.searchSubtitles = [this](const QString& search, const QUrl& itemURI) {
        // Whether the browser engine may run is decided from the effective user id and the
        // environment; when it may not, the search opens in the desktop's browser instead.
        if (WebViewController::engineCanRun(::geteuid(), QProcessEnvironment::systemEnvironment())) {
            subtitleBrowser()->initSearchWithString(search, itemURI);
            return;
        }
        // Without the browser the site still opens, in the desktop's browser; its downloads are then
        // added by hand (the subtitles table takes dropped files).
        qWarning("The subtitle browser cannot start while the program runs as root; the search opens in the "
                 "desktop's browser");
        desktop::openURL(search::subtitleSearchAddress(search));
    };
    actions.manageSubtitles = [this](SubtitleObject* subtitles) { m_delegate.manageSubtitles(subtitles); };
    actions.editSetting = [this](MediaItem* item) { m_delegate.editSetting(item); };
    actions.setupPodcast = [this](MediaItem* item) { m_delegate.setupPodcast(item); };
    return actions;
}

// --- the top part -----------------------------------------------------------------------------------

bool MainWindow::isTopViewCollapsed() const
{
    // Collapsed means the top part is hidden; its height is not looked at.
    return m_top->isHidden();
}

void MainWindow::toggleTopView()
{
    qInfo("%s: toggleTopView isCollapsed: %s", metaObject()->className(), isTopViewCollapsed() ? "YES" : "NO");
    if (isTopViewCollapsed())
        uncollapseTopView();
    else
        collapseTopView();
}

void MainWindow::collapseTopView()
{
    // Nothing happens when already collapsed or when split::canCollapseSubview refuses for the
    // current preview state.
    if (isTopViewCollapsed() || !split::canCollapseSubview(0, isPreviewShowing()))
        return;
    // Kept so uncollapseTopView can give the movies their old height back.
    m_topHeightBeforeCollapse = m_top->height();
    m_top->hide(); // the queue takes the whole height
    updateCollapseButton();
}

void MainWindow::uncollapseTopView()
{
    if (!isTopViewCollapsed())
        return;
    const int total = m_split->height();
    // Never below kTopMinimum. With a 700-pixel split, a saved 300 and a 7-pixel handle, the top
    // gets 300 and the queue max(kBottomMinimum, 393).
    const int top = std::max(int(split::kTopMinimum), m_topHeightBeforeCollapse);
    m_top->show();
    // The top part keeps its size; the queue gives up that height and the divider's.
    m_split->setSizes({top, std::max(int(split::kBottomMinimum), total - top - m_split->handleWidth())});
    updateCollapseButton();
}

void MainWindow::updateCollapseButton()
{
    m_collapseButton->setIcon(namedImage(isTopViewCollapsed() ? QStringLiteral("LayoutMaximizeTemplate")
                                                              : QStringLiteral("LayoutMinimizeTemplate")));
}

void MainWindow::removePreview()
{
    // A showing preview is removed through its controller; otherwise the top stack is reset
    // directly.
    if (m_previewController && m_previewController->isShowing())
        m_previewController->removePreviewMovie();
    else
        setPreviewWidget(nullptr);
}

void MainWindow::setMovieControllerBar(QWidget* bar)
{
    // Only the first non-null bar is taken; later calls are ignored.
    if (m_movieControllerBar || !bar)
        return;
    m_movieControllerBar = bar;
    // The bar joins the central column below the button bar and shows only while a preview does.
    bar->setParent(m_buttonBar->parentWidget());
    m_buttonBar->parentWidget()->layout()->addWidget(bar);
    bar->setVisible(isPreviewShowing());
}

QWidget* MainWindow::buttonBarView() const
{
    return m_buttonBar;
}

void MainWindow::setPreviewWidget(QWidget* preview)
{
    // The old preview leaves the stack and is deleted later by the event loop, not at once.
    if (m_preview) {
        m_topStack->removeWidget(m_preview);
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    if (preview) {
        // A new preview uncollapses the top part so it can be seen.
        uncollapseTopView();
        m_preview = preview;
        m_topStack->addWidget(preview);
        m_topStack->setCurrentWidget(preview);
    } else {
        m_topStack->setCurrentIndex(0);
    }
    // While a preview shows, its controller bar stands where the button bar was.
    const bool showing = preview != nullptr;
    // Clearing the preview drops the request for the sync tool, so the next preview starts without
    // it.
    if (!showing)
        m_syncToolWanted = false;
    m_syncTool->setVisible(showing && m_syncToolWanted);
    // The button bar hides only while a preview shows and a controller bar exists to take its
    // place.
    m_buttonBar->setVisible(!showing || !m_movieControllerBar);
    if (m_movieControllerBar)
        m_movieControllerBar->setVisible(showing);
}

bool MainWindow::isPreviewShowing() const
{
    // True only when a preview exists and is the top stack's current page.
    return m_preview && m_topStack->currentWidget() == m_preview;
}

// --- drawer and status ------------------------------------------------------------------------------

bool MainWindow::isDrawerOpen() const
{
    return m_drawer->isVisible();
}

void MainWindow::openDrawer()
{
    // Opens only; an open drawer stays open.
    if (!m_drawer->isVisible())
        toggleDrawer();
}

void MainWindow::toggleDrawer()
{
    m_drawer->setVisible(!m_drawer->isVisible());
}

QString MainWindow::statusText() const
{
    return m_statusLabel->text();
}

void MainWindow::updateStatusText()
{
    // The count's text, then the summed durations in parentheses, formatted by
    // DurationDetailTransformer; with no items the duration part is left out.
    const QList<MediaItem*> items = arrangedMediaItems();
    QString text = mainWindowStatusText(int(items.size()));
    if (!items.isEmpty()) {
        double seconds = 0;
        for (MediaItem* item : items)
            seconds += item->durationInSeconds();
        text += QStringLiteral(" (%1)").arg(
            ValueTransformerRegistry::shared().transform(QStringLiteral("DurationDetailTransformer"), seconds).toString());
    }
    m_statusLabel->setText(text);
}

void MainWindow::updateEmptyState()
{
    // The parent is the stacked widget built in buildCentralArea; the empty state shows whenever
    // the model has no rows.
    auto* stack = static_cast<QStackedWidget*>(m_itemsView->parentWidget());
    stack->setCurrentWidget(m_mediaItems->model()->rowCount() == 0 ? m_emptyState : static_cast<QWidget*>(m_itemsView));
}

QAction* MainWindow::action(const QString& objectName) const
{
    // The first descendant action with that object name, or null when there is none.
    return findChild<QAction*>(objectName);
}

// --- lists ------------------------------------------------------------------------------------------

QList<MediaItem*> MainWindow::arrangedMediaItems() const
{
    return cast<MediaItem>(m_mediaItems->arrangedObjects());
}

QList<MediaItem*> MainWindow::selectedMediaItems() const
{
    return cast<MediaItem>(m_mediaItems->selectedObjects());
}

void MainWindow::mediaItemsArranged()
{
    updateStatusText();
    updateEmptyState();
    const QList<MediaItem*> items = arrangedMediaItems();
    for (MediaItem* item : items)
        m_posterFrames->ensurePosterFrame(item);
    // A movie added to a list without a selection is selected, so its view shows at once.
    if (items.size() > m_listedItemCount && m_mediaItems->selectedObjects().isEmpty())
        m_mediaItems->selectOnly(items.last());
    m_listedItemCount = int(items.size());
}

void MainWindow::mediaItemSelectionChanged()
{
    // The presets and destinations lists follow the selected item, so their actions act on what it uses.
    if (auto* item = dynamic_cast<MediaItem*>(m_mediaItems->firstSelectedObject())) {
        // An item without a preset or destination leaves that list's selection as it was.
        if (store::ManagedObject* preset = item->preset())
            m_presets->selectOnly(preset);
        if (Destination* destination = item->destination())
            m_destinations->selectOnly(destination);
    }
    // Null when nothing is selected or the first selected object is not a MediaItem.
    m_itemView->setMediaItem(dynamic_cast<MediaItem*>(m_mediaItems->firstSelectedObject()));
    // The current row is drawn as the one the keys act on: it follows the selection, and goes with it, so
    // a removed movie's row never stays drawn while the details show none.
    QItemSelectionModel* selection = m_mediaItems->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    // With nothing selected the current index is cleared; otherwise it moves to the first selected
    // row only when it is not on a selected row already.
    if (rows.isEmpty())
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    else if (!selection->isSelected(selection->currentIndex()))
        selection->setCurrentIndex(rows.first(), QItemSelectionModel::NoUpdate);
    validateMenus();
    selectedDestinationChanged();
}

void MainWindow::selectedDestinationChanged()
{
    auto* item = dynamic_cast<MediaItem*>(m_mediaItems->firstSelectedObject());
    Destination* destination = item ? item->destination() : nullptr;
    // Item and destination are compared by their URIs, so the same objects seen again return early
    // below.
    const QUrl itemURI = item ? item->objectID().uriRepresentation() : QUrl();
    const QUrl destinationURI = destination ? destination->objectID().uriRepresentation() : QUrl();
    // Only a newly selected item or a newly chosen destination counts, not every edit of the item.
    if (itemURI == m_observedItem && destinationURI == m_observedDestination)
        return;
    m_observedItem = itemURI;
    m_observedDestination = destinationURI;
    // The new pair is remembered even when one of them is missing, so a later return to the same
    // pair is also skipped.
    if (!item || !destination)
        return;
    store::ManagedObjectContext* context = m_delegate.storeStack().managedObjectContext();
    // A failed count is treated like zero categories through ok().
    const Result<int> categories = context->countForFetchRequest(store::FetchRequest(QStringLiteral("YouTubeCategory")));
    const bool isYouTube = destination->identifier() == QLatin1String("youtube");
    const DestinationDecision decision = decideForDestination(
        destination, categories.ok() && *categories > 0, isYouTube && m_youTubeSignedIn && m_youTubeSignedIn());
    // The flag is written only when the decision sets one and it differs from the stored value.
    if (decision.youTubeMetadata && item->boolValue(QStringLiteral("youTubeMetadata")) != *decision.youTubeMetadata)
        item->setValueForKey(*decision.youTubeMetadata, QStringLiteral("youTubeMetadata"));
    if (decision.setupYouTubeCategories)
        m_delegate.setupYouTubeCategories();
    // The credentials callback is optional; without one the sheet is not shown.
    if (decision.sheet != CredentialsRequest::None && m_presentCredentials)
        m_presentCredentials(decision.sheet, destination);
}

void MainWindow::scrollToExportTask(ExportTask* task)
{
    // rowOf gives a negative row for a task the queue does not list, and nothing scrolls.
    const int row = m_exportTasks->model()->rowOf(task);
    if (row >= 0)
        m_queueView->scrollTo(m_exportTasks->model()->index(row));
}

void MainWindow::scrollToNewestMediaItem()
{
    const int rows = m_mediaItems->model()->rowCount();
    // Scrolls to the last row; an empty list does nothing.
    if (rows > 0)
        m_itemsView->scrollTo(m_mediaItems->model()->index(rows - 1));
}

// --- actions ----------------------------------------------------------------------------------------

void MainWindow::addFiles()
{
    m_delegate.movieImporter().showAddFilesPanel();
}

void MainWindow::removeSelectedMediaItems()
{
    const QList<MediaItem*> selected = selectedMediaItems();
    if (selected.isEmpty())
        return;
    // Taken before the deletion, for the first object in selectedObjects' order, which sets where
    // the selection resumes.
    const int firstRow = m_mediaItems->model()->rowOf(selected.first());
    for (MediaItem* item : selected)
        item->deleteItem();
    // As lists do, the movie that takes the first removed one's place is selected, so the keys go on
    // from there and the details show what the list draws selected.
    const int rows = m_mediaItems->model()->rowCount();
    if (rows > 0 && m_mediaItems->selectedObjects().isEmpty())
        m_mediaItems->selectOnly(m_mediaItems->model()->objectAt<MediaItem>(std::clamp(firstRow, 0, rows - 1)));
}

void MainWindow::deleteAllMediaItems()
{
    m_mediaItems->removeAllArrangedObjects();
}

void MainWindow::submitAllToExportQueue()
{
    m_delegate.submitAllToExportQueue();
}

void MainWindow::addSelectedToExportQueue()
{
    // Items already in the queue are skipped, so none is queued twice.
    for (MediaItem* item : selectedMediaItems())
        if (!item->isInQueue())
            item->addToExportQueue();
}

void MainWindow::stopOrRemoveTask(ExportTask* task)
{
    // Stops a waiting or running export; a finished row is taken off the list.
    if (task->isComplete())
        task->deleteIfComplete();
    else
        task->abort();
}

void MainWindow::cleanExportQueue()
{
    m_delegate.cleanExportQueue();
}

void MainWindow::duplicatePreset()
{
    auto* preset = dynamic_cast<Preset*>(m_presets->firstSelectedObject());
    // canDuplicatePreset also gets a null preset when nothing suitable is selected, and decides
    // for it.
    if (!canDuplicatePreset(preset))
        return;
    // A successful copy becomes the only selected preset.
    if (Preset* copy = preset->duplicate())
        m_presets->selectOnly(copy);
}

void MainWindow::validateMenus()
{
    // The only action validated here; nothing happens when no action has that name.
    if (QAction* duplicate = action(QStringLiteral("duplicatePreset")))
        duplicate->setEnabled(canDuplicatePreset(dynamic_cast<Preset*>(m_presets->firstSelectedObject())));
}

void MainWindow::showAboutWindow()
{
    // Created on first use and kept for later calls.
    if (!m_aboutWindow)
        m_aboutWindow = new AboutWindow(this);
    m_aboutWindow->present();
}

namespace {
// Shows, raises and activates, so a window already open comes to the front with the keyboard
// focus.
void present(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

PreferencesWindow* MainWindow::preferencesWindow()
{
    // Each of these windows is built on first request and reused after.
    if (!m_preferencesWindow)
        m_preferencesWindow = new PreferencesWindow(m_delegate, this);
    return m_preferencesWindow;
}

PresetsWindow* MainWindow::presetsWindow()
{
    if (!m_presetsWindow)
        m_presetsWindow = new PresetsWindow(m_delegate, this);
    return m_presetsWindow;
}

WebViewController* MainWindow::subtitleBrowser()
{
    // The shared controller when one exists; otherwise a new one is created with this window as
    // parent on each call.
    if (WebViewController* shared = WebViewController::sharedWebViewController())
        return shared;
    return new WebViewController(m_delegate, this);
}

DestinationsWindow* MainWindow::destinationsWindow()
{
    if (!m_destinationsWindow)
        m_destinationsWindow = new DestinationsWindow(m_delegate, this);
    return m_destinationsWindow;
}

WelcomeWindow* MainWindow::welcomeWindow()
{
    if (!m_welcomeWindow)
        m_welcomeWindow = new WelcomeWindow(this);
    return m_welcomeWindow;
}

bool MainWindow::hasPresetsWindow() const
{
    // True only after presetsWindow has built one and while the held pointer is not null.
    return !m_presetsWindow.isNull();
}

bool MainWindow::hasDestinationsWindow() const
{
    return !m_destinationsWindow.isNull();
}

void MainWindow::showPreferencesWindow()
{
    present(preferencesWindow());
}

void MainWindow::showPresetsWindow()
{
    present(presetsWindow());
}

void MainWindow::showDestinationsWindow()
{
    present(destinationsWindow());
}

void MainWindow::showWelcomeWindow()
{
    present(welcomeWindow());
}

void MainWindow::manageMetadata()
{
    // Only the first selected item is handed on; with no selection nothing happens.
    const QList<MediaItem*> selected = selectedMediaItems();
    if (!selected.isEmpty())
        m_delegate.manageMetadata(selected.first());
}

void MainWindow::saveAsDroplet()
{
    const QList<MediaItem*> selected = selectedMediaItems();
    if (!selected.isEmpty())
        selected.first()->saveAsDroplet();
}

void MainWindow::toggleSyncSubtitlesTool()
{
    // By what was asked, not by what shows: a hidden window shows nothing.
    m_syncToolWanted = !m_syncToolWanted;
    // Shows only when asked for and a preview is the current page.
    m_syncTool->setVisible(m_syncToolWanted && isPreviewShowing());
}

bool MainWindow::isSyncToolShowing() const
{
    return m_syncToolWanted && isPreviewShowing();
}

void MainWindow::tellAFriend()
{
    // The alert needs both an error and a user interface; without one the error is not shown.
    if (const Error error = ui::tellAFriend(); !error.isNull() && m_delegate.userInterface())
        m_delegate.userInterface()->showAlert(Localizable::tr("The recommendation mail could not be started."),
                                              error.message);
}

// --- events -----------------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The divider is restored on the first show only; setting the flag also lets saveFrameSoon
    // start saving.
    if (m_dividerRestored)
        return;
    // Once the split has its height: the movies' height as it was left, within the split's limits.
    m_dividerRestored = true;
    const int top = int(UserDefaults::standardUserDefaults().integerForKey(kDividerKey));
    const int available = m_split->height() - m_split->handleWidth();
    // A stored 0 (or no stored value) keeps the starting sizes, as does a collapsed top or a split
    // without height.
    if (top > 0 && !isTopViewCollapsed() && available > 0) {
        const int lowest = int(split::kTopMinimum);
        // Clamped to between kTopMinimum and available minus kBottomMinimum; the max keeps the
        // upper bound from dropping below the lower one when the split is too short for both.
        const int clamped = std::clamp(top, lowest, std::max(lowest, available - int(split::kBottomMinimum)));
        m_split->setSizes({clamped, available - clamped});
    }
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    saveFrameSoon();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    saveFrameSoon();
}

void MainWindow::saveFrameSoon()
{
    // Nothing is saved while hidden or before the divider is restored, so the starting sizes never
    // overwrite the stored divider.
    if (isVisible() && m_dividerRestored)
        m_frameSaver->start();
}

void MainWindow::saveFrame()
{
    // Stopping the timer keeps a pending save from writing again after this one.
    m_frameSaver->stop();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(saveGeometry(), kFrameKey);
    // The divider is stored only while the top part shows, so a collapsed window keeps the height
    // it had before.
    if (!isTopViewCollapsed())
        defaults.setObject(m_split->sizes().value(0), kDividerKey);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    saveFrame();
    // Closing the window is a request to quit, which the controller may turn down or postpone.
    if (m_application.isTerminating() || !AppDelegate::applicationShouldTerminateAfterLastWindowClosed()) {
        event->accept();
        return;
    }
    event->ignore();
    m_application.terminate();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // The files are looked at once per drag: moves over the window keep the answer given here.
    m_draggedMovieFiles = filesInDrop(event->mimeData());
    if (m_draggedMovieFiles.isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_draggedMovieFiles.clear();
    QMainWindow::dragLeaveEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Takes the stored files and empties the member in one step, so nothing is left over for the
    // next drag.
    const QStringList files = std::exchange(m_draggedMovieFiles, {});
    event->acceptProposedAction();
    openDroppedFiles(files);
}

QStringList MainWindow::filesInDrop(const QMimeData* data)
{
    // A drop without URLs yields no files.
    return data->hasUrls() ? movieFilesInDrop(data->urls()) : QStringList();
}

void MainWindow::openDroppedFiles(const QStringList& files)
{
    // An empty list reaches no delegate, so drops with no movie files do nothing.
    if (!files.isEmpty())
        m_delegate.applicationOpenFiles(files);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the split while the top part shows are redistributed; a collapsed top leaves
    // the whole height to the queue.
    if (watched == m_split && event->type() == QEvent::Resize && !isTopViewCollapsed()) {
        // The split already has its new height; before it hands it out, give the change to the queue until
        // the movies are taller than their minimum, and from then on to the movies.
        auto* resize = static_cast<QResizeEvent*>(event);
        const int delta = resize->size().height() - resize->oldSize().height();
        const QList<int> sizes = m_split->sizes();
        // The first resize has an invalid old size and is skipped; with 500 growing to 550, delta
        // is 50 and resizedHeights splits it between the two parts.
        if (resize->oldSize().isValid() && delta != 0 && sizes.size() == 2) {
            const auto [top, bottom] = split::resizedHeights(sizes[0], sizes[1], delta);
            m_split->setSizes({int(top), int(bottom)});
        }
    }
    // The event always goes on to the base class, so the split still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tavlora::ui
