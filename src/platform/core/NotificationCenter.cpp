/*
 * Keeps a mutex-guarded list of observers, each holding a shared handler and a shared active flag.
 * A Token removes its entry by id when reset, reassigned or destroyed. post() copies the matching
 * handlers under the lock, then calls them unlocked, skipping any whose flag was cleared
 * meanwhile.
 */
#include "platform/core/NotificationCenter.h"

#include <algorithm>

namespace tavlora {

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& o) noexcept
{
    // Without this check, a self-move would remove its own observer and then keep the dead id.
    if (this != &o) {
        reset();
        m_center = o.m_center;
        m_id = o.m_id;
        // Cleared so the moved-from token's destructor does not remove the observer this one now
        // owns.
        o.m_center = nullptr;
    }
    return *this;
}

void NotificationCenter::Token::reset()
{
    if (m_center)
        m_center->remove(m_id);
    // Cleared so a second reset() or the destructor does not remove again.
    m_center = nullptr;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* object, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    // Ids only grow, so a stale token's id never matches a newer observer.
    const quint64 id = m_next++;
    m_entries.push_back({id, name, object, std::make_shared<Handler>(std::move(handler)),
                         std::make_shared<std::atomic<bool>>(true)});
    return Token(this, id);
}

void NotificationCenter::remove(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_entries, [id](const Entry& e) {
        if (e.id != id)
            return false;
        // Cleared before erasing, so a post that has already copied this entry skips it.
        e.active->store(false);
        return true;
    });
}

int NotificationCenter::observerCount(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; }));
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Copy the matching handlers first, so an observer may add or remove observers while it runs. One
    // that is removed meanwhile (its owner destroyed by an earlier handler, say) is skipped.
    std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<std::atomic<bool>>>> handlers;
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == name && (!e.object || e.object == object))
                handlers.emplace_back(e.handler, e.active);
    }
    const Notification n{name, object, userInfo};
    for (const auto& [handler, active] : handlers)
        if (active->load())
            (*handler)(n);
}

} // namespace tavlora
