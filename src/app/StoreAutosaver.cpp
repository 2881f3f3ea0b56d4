/*
 * Checks the pending changes at each timer tick and calls the save function once the watched ones
 * stand still between two looks, or after a few looks at the latest; every outcome resets the
 * wait.
 */
#include "app/StoreAutosaver.h"

#include <algorithm>

namespace tavlora {

StoreAutosaver::StoreAutosaver(PendingChanges pending, Save save, QObject* parent)
    : QObject(parent), m_pending(std::move(pending)), m_save(std::move(save))
{
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, &StoreAutosaver::look);
}

void StoreAutosaver::look()
{
    QList<PendingChange> watched;
    for (const PendingChange& c : m_pending())
        if (m_entities.contains(c.entity))
            watched << c;
    if (watched.isEmpty()) {
        m_lastSeen.clear();
        m_looksWaiting = 0;
        return;
    }
    // Sorted so that the same changes reported in another order still compare equal to the last
    // look.
    std::sort(watched.begin(), watched.end(), [](const PendingChange& a, const PendingChange& b) {
        return std::tie(a.entity, a.objectKey) < std::tie(b.entity, b.objectKey);
    });
    ++m_looksWaiting;
    const bool settled = watched == m_lastSeen;
    m_lastSeen = watched;
    // With the default limit of 5: a list that changes at every look saves on the fifth, while an
    // unchanged list saves on the second.
    if (!settled && m_looksWaiting < m_maxWaitLooks)
        return;
    Error error;
    if (m_save(&error)) {
        ++m_saves;
        m_lastSeen.clear();
        m_looksWaiting = 0;
    } else {
        // The changes stay pending and are tried again once they have stood still anew.
        ++m_failures;
        m_lastSeen.clear();
        m_looksWaiting = 0;
        qWarning("Could not save the store: %s", qUtf8Printable(error.localizedDescription()));
    }
}

} // namespace tavlora
