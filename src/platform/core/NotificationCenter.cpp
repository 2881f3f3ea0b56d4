#include "platform/core/NotificationCenter.h"

namespace tavlora {

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& o) noexcept
{
    if (this != &o) {
        reset();
        m_center = o.m_center;
        m_id = o.m_id;
        o.m_center = nullptr;
    }
    return *this;
}

void NotificationCenter::Token::reset()
{
    if (m_center)
        m_center->remove(m_id);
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
    const quint64 id = m_next++;
    m_entries.push_back({id, name, object, std::make_shared<Handler>(std::move(handler))});
    return Token(this, id);
}

void NotificationCenter::remove(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Copy the matching handlers first, so an observer may add or remove observers while it runs.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == name && (!e.object || e.object == object))
                handlers.push_back(e.handler);
    }
    const Notification n{name, object, userInfo};
    for (const auto& h : handlers)
        (*h)(n);
}

} // namespace tavlora
