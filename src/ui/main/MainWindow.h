#pragma once
// The program's workspace: a tool bar of six panes, the media items above and the export queue below in
// a split, a button bar with the "N Movies" line, the log in a drawer at the side, the menus, and drops
// of movie files. The window works on the live store through its list controllers; the rules it follows
// are in MainWindowLogic.h, the controller's side of things in AppDelegate.
//
// The top part is a stack whose first page lists the media items, with the item view of the selected
// item beside the list (its poster frame and the current pane's editors); the preview player takes a page
// of its own over the list (setPreviewWidget), and its controller bar takes the button bar's place.

#include "ui/items/ItemPane.h"
#include "ui/main/MainWindowLogic.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QListView;
class QMimeData;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tavlora {
class AppDelegate;
class Destination;
class ExportTask;
class MediaItem;
class TavloraApplication;
} // namespace tavlora

namespace tavlora::ui {

class AboutWindow;
class ArrayController;
class DestinationsWindow;
class PreferencesWindow;
class PresetsWindow;
class WebViewController;
class SubtitleSyncTool;
class WelcomeWindow;
class MediaItemCollectionViewItem;
class MediaItemDelegate;
class PosterFrames;
class PreviewController;
class ButtonBar;
class LogDrawer;
class SplitView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:

    MainWindow(AppDelegate& delegate, TavloraApplication& application, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window keeps its place and size (kFrameKey) and the movies' height above the queue
    // (kDividerKey) in the user defaults, across launches.
    inline static const QString kFrameKey = QStringLiteral("NSWindow Frame mainWindow");
    inline static const QString kDividerKey = QStringLiteral("NSSplitView Subview Frames mainSplitView");

    AppDelegate& delegate() const { return m_delegate; }
    // The lists over the store. Selecting a media item selects its preset and destination in theirs.
    ArrayController* mediaItemsArrayController() const { return m_mediaItems; }
    ArrayController* exportTasksArrayController() const { return m_exportTasks; }
    ArrayController* presetsArrayController() const { return m_presets; }
    ArrayController* destinationsArrayController() const { return m_destinations; }
    QList<MediaItem*> arrangedMediaItems() const;
    QList<MediaItem*> selectedMediaItems() const;
    QListView* mediaItemsView() const { return m_itemsView; }
    QListView* exportQueueView() const { return m_queueView; }
    SplitView* mainSplitView() const { return m_split; }

    // --- panes ---
    int currentPaneIndex() const { return m_paneIndex; }
    // fromUser: the user picked it (the preview goes and the pane change is announced); the import
    // selects pane 0 quietly.
    void switchPane(int index, bool fromUser);
    QString selectedPaneIdentifier() const;
    void smartHelp();
    void helpIndex();
    // The view of the selected item, beside the list; it follows the pane index by itself.
    MediaItemCollectionViewItem* itemView() const { return m_itemView; }
    // Makes the poster frames of listed items that have none.
    PosterFrames* posterFrames() const { return m_posterFrames; }

    // --- the top part and the preview ---
    bool isTopViewCollapsed() const;
    void toggleTopView();
    void collapseTopView();
    void uncollapseTopView();
    // Shows a preview page over the list, and the controller bar in place of the button bar; null
    // removes it (the page is deleted).
    void setPreviewWidget(QWidget* preview);
    bool isPreviewShowing() const;
    // Stops and removes the preview (pane switches and the preview's close button).
    void removePreview();
    PreviewController* previewController() const { return m_previewController; }
    // The bar shown instead of the button bar while a preview shows (installed once by the preview).
    void setMovieControllerBar(QWidget* bar);
    QWidget* buttonBarView() const;
    QWidget* movieControllerView() const { return m_movieControllerBar; }
    // The subtitle sync tool beside the preview: shown or hidden (the preview gives up its width).
    void toggleSyncSubtitlesTool();
    bool isSyncToolShowing() const;
    SubtitleSyncTool* syncTool() const { return m_syncTool; }

    // --- the other windows, each made on first use and kept ---
    PreferencesWindow* preferencesWindow();
    PresetsWindow* presetsWindow();
    // The subtitle search browser, made on first use.
    WebViewController* subtitleBrowser();
    DestinationsWindow* destinationsWindow();
    WelcomeWindow* welcomeWindow();
    void showPreferencesWindow();
    void showPresetsWindow();
    void showDestinationsWindow();
    void showWelcomeWindow();
    // Whether a window was made yet (the interface selects rows only in windows that exist).
    bool hasPresetsWindow() const;
    bool hasDestinationsWindow() const;
    // A launcher for the first selected movie's preset and destination.
    void saveAsDroplet();
    // The metadata sheet of the first selected movie.
    void manageMetadata();

    // --- the log drawer ---
    bool isDrawerOpen() const;
    void openDrawer();
    void toggleDrawer();

    QString statusText() const;
    QAction* action(const QString& objectName) const;

    // --- actions ---
    void addFiles();                   // the Add Files panel
    void removeSelectedMediaItems();
    void deleteAllMediaItems();
    void submitAllToExportQueue();
    void addSelectedToExportQueue();
    void cleanExportQueue();
    void stopOrRemoveTask(ExportTask* task);
    void duplicatePreset();
    void showAboutWindow();
    void tellAFriend();
    // Menu validation: every action is enabled except "Duplicate Preset", which follows canDuplicatePreset.
    void validateMenus();

    // Asks for a destination's credentials; the interface fills it with the credentials sheets.
    using CredentialsPresenter = std::function<void(CredentialsRequest sheet, Destination* destination)>;
    void setCredentialsPresenter(CredentialsPresenter presenter) { m_presentCredentials = std::move(presenter); }
    // Whether the YouTube account is signed in (the controller's session by default).
    void setYouTubeSignedInCheck(std::function<bool()> check) { m_youTubeSignedIn = std::move(check); }

    void scrollToExportTask(ExportTask* task);
    void scrollToNewestMediaItem();

signals:
    void paneIndexChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Writes the frame and the divider soon (moves and drags come in bursts), or at once.
    void saveFrameSoon();
    void saveFrame();
    void buildToolBar();
    void buildCentralArea();
    void buildButtonBar(QWidget* host);
    void buildMenus();
    void buildDrawer();
    void updateStatusText();
    void updateCollapseButton();
    void updateEmptyState();
    // The list changed: the status line, poster frames for new movies, a new movie selected.
    void mediaItemsArranged();
    void mediaItemSelectionChanged();
    void buildItemView();
    ItemViewActions itemViewActions();
    void selectedDestinationChanged();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // One drop rule for the window and the empty list's drop zone: the movie files a drag's data brings,
    // and what a drop of them does.
    static QStringList filesInDrop(const QMimeData* data);
    void openDroppedFiles(const QStringList& files);

    AppDelegate& m_delegate;
    TavloraApplication& m_application;
    ArrayController* m_mediaItems = nullptr;
    ArrayController* m_exportTasks = nullptr;
    ArrayController* m_presets = nullptr;
    ArrayController* m_destinations = nullptr;
    QActionGroup* m_paneActions = nullptr;
    SplitView* m_split = nullptr;
    QWidget* m_top = nullptr;
    QStackedWidget* m_topStack = nullptr;
    MediaItemCollectionViewItem* m_itemView = nullptr;
    MediaItemDelegate* m_itemDelegate = nullptr;
    PosterFrames* m_posterFrames = nullptr;
    PreviewController* m_previewController = nullptr;
    QWidget* m_movieControllerBar = nullptr;
    QListView* m_itemsView = nullptr;
    QWidget* m_emptyState = nullptr;
    QListView* m_queueView = nullptr;
    ButtonBar* m_buttonBar = nullptr;
    QToolButton* m_collapseButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QDockWidget* m_drawer = nullptr;
    LogDrawer* m_log = nullptr;
    QPointer<QWidget> m_preview;
    AboutWindow* m_aboutWindow = nullptr;
    SubtitleSyncTool* m_syncTool = nullptr;
    bool m_syncToolWanted = false;
    QPointer<PreferencesWindow> m_preferencesWindow;
    QPointer<PresetsWindow> m_presetsWindow;
    QPointer<DestinationsWindow> m_destinationsWindow;
    QPointer<WelcomeWindow> m_welcomeWindow;
    int m_paneIndex = 0;
    int m_listedItemCount = 0;
    int m_topHeightBeforeCollapse = 0;
    QTimer* m_frameSaver = nullptr;
    bool m_dividerRestored = false;
    QUrl m_observedItem, m_observedDestination;
    QStringList m_draggedMovieFiles; // the movie files of the drag over the window
    CredentialsPresenter m_presentCredentials;
    std::function<bool()> m_youTubeSignedIn;
};

} // namespace tavlora::ui
