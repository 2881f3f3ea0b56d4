#pragma once
// The base of every widget that shows one media item: the item view and each of its pane pages. It keeps
// the item as an object ID (a deleted item reads as null, never as a dangling pointer) and calls reload()
// once per turn of the event loop after anything the pane shows may have changed: the item itself, its
// subtitles, chapters or tracks, the presets, destinations and search templates it offers, and the
// "metadataChanged" notice of the item. Edits the user makes in the controls go straight to the store;
// reload() then brings every control in line with it.
//
// A page that is not shown does not reload on each change: it notes that it must, and reloads when shown.
//
// Thread contract: main thread only, like the store's main context.

#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObjectID.h"
#include "ui/items/PaneIndex.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QTimer;

namespace tavlora {
class MediaItem;
class SubtitleObject;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

// What the item view asks of the windows around it. Every member may be empty: the control that needs it
// is then disabled.
struct ItemViewActions {
    // The subtitle-lines editor for a subtitle track (null when no track is selected).
    std::function<void(SubtitleObject*)> manageSubtitles;
    // The subtitle search browser, opened with a filled template for the item (its object URI).
    std::function<void(const QString& search, const QUrl& itemURI)> searchSubtitles;
    // The editor of the item's own export settings.
    std::function<void(MediaItem*)> editSetting;
    // The podcast set-up sheet of the item's destination.
    std::function<void(MediaItem*)> setupPodcast;
    // The genre names the metadata table offers (the main window's list).
    std::function<QStringList()> genres;
    // The content rating names, index 0, 1, 2 of mdContentRatingIndex ("None", "Clean", "Explicit").
    std::function<QStringList()> contentRatings;
};

class ItemPane : public QWidget {
    Q_OBJECT
public:
    explicit ItemPane(QWidget* parent = nullptr);
    ~ItemPane() override;

    // The item shown; null shows none. Reloads at once.
    void setMediaItem(MediaItem* item);
    // Null when none is shown or the item is gone.
    MediaItem* mediaItem() const;
    QUrl mediaItemURI() const { return m_id.uriRepresentation(); }

    void setActions(ItemViewActions actions);
    const ItemViewActions& actions() const { return m_actions; }

    // Reloads now (tests, and the owner after a change the store does not report).
    void reloadNow();
    // True while reload() runs: change signals that the controls emit then must not write back.
    bool isReloading() const { return m_reloading; }

protected:
    // Brings the controls in line with the item (mediaItem() may be null: clear and disable them).
    virtual void reload() = 0;
    // Calls poll() every `ms` milliseconds while the pane is shown with an item: for state the item keeps
    // outside the store (a running lookup, a subtitle read's progress), which no change report tells.
    void pollWhileShown(int ms);
    virtual void poll() {}
    // Ends the undo step of an edit made in the pane, so each edit is undone on its own.
    void endUndoStep();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A new item was set (before the reload): panes drop per-item state here (table models, selection).
    virtual void mediaItemChanged() {}
    // Called when the actions change, so controls can be enabled by what is available.
    virtual void actionsChanged() {}

private:
    void scheduleReload();
    bool touchesUs(const QVariantMap& userInfo) const;

    store::ManagedObjectID m_id;
    store::ManagedObjectContext* m_context = nullptr; // must outlive the pane while an item is shown
    ItemViewActions m_actions;
    NotificationCenter::Token m_storeToken;
    NotificationCenter::Token m_metadataToken;
    void updatePolling();

    bool m_reloadPending = false;
    bool m_reloading = false;
    bool m_reloadWhenShown = false;
    QTimer* m_pollTimer = nullptr;
};

} // namespace tavlora::ui
