#pragma once
// Notifications by name, delivered synchronously on the posting thread, for the few notifications the
// program posts ("metadataChanged", "paneIndexChanged", movie load states, device changes). An observer
// removed while a notification is being delivered (by an earlier observer of the same post) is not called.

#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tavlora {

struct Notification {
    QString name;
    const void* object = nullptr; // the sender, or null
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Removes its observer when destroyed.
    class Token {
    public:
        Token() = default;
        ~Token() { reset(); }
        Token(Token&& o) noexcept : m_center(o.m_center), m_id(o.m_id) { o.m_center = nullptr; }
        Token& operator=(Token&& o) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        void reset();
        bool isActive() const { return m_center != nullptr; }

    private:
        friend class NotificationCenter;
        Token(NotificationCenter* c, quint64 id) : m_center(c), m_id(id) {}
        NotificationCenter* m_center = nullptr;
        quint64 m_id = 0;
    };

    static NotificationCenter& defaultCenter();

    // object null observes every sender; otherwise only notifications posted with that object.
    [[nodiscard]] Token addObserver(const QString& name, const void* object, Handler handler);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    // How many observers of the name are registered (tests check that observers go with their owner).
    int observerCount(const QString& name);

private:
    void remove(quint64 id);
    struct Entry {
        quint64 id;
        QString name;
        const void* object;
        std::shared_ptr<Handler> handler;
        // Cleared when the observer is removed, so a post that is already under way skips it.
        std::shared_ptr<std::atomic<bool>> active;
    };
    QMutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_next = 1;
};

} // namespace tavlora
