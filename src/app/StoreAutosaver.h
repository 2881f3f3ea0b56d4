#pragma once
// Saves the store soon after the user has made something that must survive a crash: presets,
// destinations and log entries. The store says nothing when an object changes, so the saver looks at
// the pending changes at a steady pace and saves once they have stood still for one look (a burst of
// edits gives one save), or at the latest after a few looks.

#include "platform/core/Error.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace tavlora {

class StoreAutosaver : public QObject {
    Q_OBJECT
public:
    // A pending change: which entity, and which object (any stable key).
    struct PendingChange {
        QString entity;
        QString objectKey;
        bool operator==(const PendingChange&) const = default;
    };
    using PendingChanges = std::function<QList<PendingChange>()>;
    using Save = std::function<bool(Error*)>;

    inline static const QStringList kDefaultEntities{QStringLiteral("Preset"), QStringLiteral("Destination"),
                                                    QStringLiteral("Log")};

    StoreAutosaver(PendingChanges pending, Save save, QObject* parent = nullptr);

    void setWatchedEntities(const QStringList& entities) { m_entities = entities; }
    // Time between looks at the pending changes.
    void setInterval(int ms) { m_timer.setInterval(ms); }
    // A save happens no later than this many looks after a watched change was first seen.
    void setMaxWaitLooks(int n) { m_maxWaitLooks = n; }

    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }

    // One look; the timer calls this. Public for tests.
    void look();

    int saveCount() const { return m_saves; }
    int failedSaveCount() const { return m_failures; }

private:
    PendingChanges m_pending;
    Save m_save;
    QStringList m_entities = kDefaultEntities;
    QTimer m_timer;
    QList<PendingChange> m_lastSeen;
    int m_looksWaiting = 0;
    int m_maxWaitLooks = 5;
    int m_saves = 0;
    int m_failures = 0;
};

} // namespace tavlora
