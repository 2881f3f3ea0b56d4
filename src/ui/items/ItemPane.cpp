/*
 * Tracks the shown media item by context and object ID, and turns store and metadata notifications
 * into at most one reload per event-loop turn. setMediaItem replaces the store observer only when
 * the context changes and calls mediaItemChanged only when the item or the context differs, but it
 * reloads every time. scheduleReload posts a zero-delay call guarded by m_reloadPending; if the
 * pane is hidden when that call runs, the reload waits for showEvent through m_reloadWhenShown.
 * The optional poll timer runs only while the pane is visible and has an item, and updatePolling
 * checks this again after each reload, show and hide.
 */
#include "ui/items/ItemPane.h"

#include "model/MediaItem.h"
#include "platform/store/ManagedObjectContext.h"

#include <QTimer>

namespace tavlora::ui {

ItemPane::ItemPane(QWidget* parent) : QWidget(parent)
{
    // Posted with no object by the item when its metadata or kind changes; which item is not told.
    m_metadataToken = NotificationCenter::defaultCenter().addObserver(kMetadataChangedNotification, nullptr,
                                                                     [this](const Notification&) { scheduleReload(); });
}

ItemPane::~ItemPane() = default;

void ItemPane::setMediaItem(MediaItem* item)
{
    // An item without a context counts as no item: both the ID and the context end up null.
    store::ManagedObjectContext* context = item ? item->managedObjectContext() : nullptr;
    const store::ManagedObjectID id = item && context ? item->objectID() : store::ManagedObjectID();
    if (id != m_id || context != m_context) {
        m_id = id;
        if (context != m_context) {
            // The old context's observer is dropped before one for the new context is added.
            m_storeToken.reset();
            m_context = context;
            if (context)
                m_storeToken = NotificationCenter::defaultCenter().addObserver(
                    store::kContextObjectsDidChangeNotification, context, [this](const Notification& n) {
                        if (touchesUs(n.userInfo))
                            scheduleReload();
                    });
        }
        mediaItemChanged();
    }
    // Reloads even when the item is unchanged, so setting the same item again refreshes the
    // controls.
    reloadNow();
}

MediaItem* ItemPane::mediaItem() const
{
    if (!m_context || !m_id.isValid())
        return nullptr;
    // Looked up from the ID on every call rather than held as a pointer.
    return m_context->liveObject<MediaItem>(m_id);
}

void ItemPane::setActions(ItemViewActions actions)
{
    m_actions = std::move(actions);
    actionsChanged();
}

void ItemPane::reloadNow()
{
    // Both flags are cleared first, so a reload requested while reload() runs posts a new one
    // instead of being lost.
    m_reloadPending = false;
    m_reloadWhenShown = false;
    m_reloading = true;
    reload();
    m_reloading = false;
    updatePolling();
}

void ItemPane::scheduleReload()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        // reloadNow may already have run since this was posted, which clears the flag; then there
        // is nothing left to do.
        if (!m_reloadPending)
            return;
        if (isVisible()) {
            reloadNow();
        } else {
            // A hidden pane only notes the reload, and showEvent does it later.
            m_reloadPending = false;
            m_reloadWhenShown = true;
        }
    });
}

void ItemPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_reloadWhenShown)
        reloadNow();
    updatePolling();
    if (m_pollTimer && m_pollTimer->isActive())
        poll();
}

void ItemPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updatePolling();
}

void ItemPane::pollWhileShown(int ms)
{
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
    }
    m_pollTimer->setInterval(ms);
    updatePolling();
}

void ItemPane::updatePolling()
{
    if (!m_pollTimer)
        return;
    if (isVisible() && mediaItem())
        m_pollTimer->start();
    else
        m_pollTimer->stop();
}

void ItemPane::endUndoStep()
{
    // With no context there is no undo step to end.
    if (m_context)
        m_context->processPendingChanges();
}

// Export progress and log lines change many times a second and show nowhere in a pane; everything else
// (the item, its rows, the catalogue rows it offers) may.
bool ItemPane::touchesUs(const QVariantMap& userInfo) const
{
    // With no item, no change concerns the pane.
    if (!m_id.isValid())
        return false;
    for (const store::ManagedObjectID& id : store::changedObjectIDs(userInfo)) {
        const QString& entity = id.entityName();
        if (entity == QLatin1String("ExportTask") || entity == QLatin1String("Log"))
            continue;
        // Other media items are skipped; any remaining entity counts, and one such ID is enough.
        if (entity == QLatin1String(MediaItem::kEntityName) && id != m_id)
            continue;
        return true;
    }
    return false;
}

} // namespace tavlora::ui
