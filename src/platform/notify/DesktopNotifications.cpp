#include "platform/notify/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>
#include <QtDebug>

#include <canberra.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavlora::notify {

namespace {

QMutex g_handlerMutex;
Handler& handlerSlot()
{
    static Handler h;
    return h;
}

Handler currentHandler()
{
    QMutexLocker lock(&g_handlerMutex);
    return handlerSlot();
}

// A desktop without a notification service or a sound device stays that way for the whole run: one
// debug line each says so, more would only fill the log.
std::atomic_flag g_notificationSaid = ATOMIC_FLAG_INIT;
std::atomic_flag g_soundSaid = ATOMIC_FLAG_INIT;

void sayOnce(std::atomic_flag& said, const QString& line)
{
    if (!said.test_and_set())
        qDebug("%s", qPrintable(line));
}

// Runs on the application object's thread, whose event loop hears the answer.
void askNotificationService(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        sayOnce(g_notificationSaid,
                QStringLiteral("Notifications are not shown: no session bus (%1)").arg(bus.lastError().message()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
    // The body is escaped: servers that support body markup would otherwise read a file name like
    // "<Tom & Jerry>" as tags.
    call << QStringLiteral("Tavlora") << uint(0) << QString() << title << body.toHtmlEscaped() << QStringList()
         << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* w) {
        if (w->isError())
            sayOnce(g_notificationSaid, QStringLiteral("Notifications are not shown: %1").arg(w->error().message()));
        w->deleteLater();
    });
}

QByteArray descriptionFor(const QString& eventName)
{
    if (eventName == kSoundComplete)
        return QByteArrayLiteral("Job finished");
    if (eventName == kSoundError)
        return QByteArrayLiteral("Job failed");
    return eventName.toUtf8();
}

// Plays event sounds on a thread of its own. Playing is asynchronous in libcanberra, but the first play
// opens the sound driver, and a sound server that must first be started can keep that waiting for
// seconds: no caller's thread should. The one context lives on this thread from the first sound until
// the program ends, when the thread is stopped and joined before the libraries go.
class SoundPlayer {
public:
    static SoundPlayer& instance()
    {
        static SoundPlayer player;
        return player;
    }

    void play(const QString& eventName)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // Sounds that pile up behind a slow driver would only play late; a few are enough.
        if (m_pending.size() < kMaxPending)
            m_pending.push_back(eventName);
        m_wake.notify_one();
    }

    ~SoundPlayer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr size_t kMaxPending = 4;

    SoundPlayer() = default;

    void run()
    {
        ca_context* context = nullptr;
        for (;;) {
            QString name;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
                if (m_stopping)
                    break;
                name = m_pending.front();
                m_pending.pop_front();
            }
            if (!context && !(context = makeContext()))
                continue;
            // The driver is opened on the first play and again after a failure, so a sound server that
            // starts later is still found.
            const int rc = ca_context_play(context, 0, CA_PROP_EVENT_ID, name.toUtf8().constData(),
                                           CA_PROP_EVENT_DESCRIPTION, descriptionFor(name).constData(), nullptr);
            if (rc < 0)
                sayOnce(g_soundSaid, QStringLiteral("Sounds are not played: %1").arg(QString::fromUtf8(ca_strerror(rc))));
        }
        if (context)
            ca_context_destroy(context);
    }

    static ca_context* makeContext()
    {
        ca_context* context = nullptr;
        int rc = ca_context_create(&context);
        if (rc == CA_SUCCESS)
            rc = ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Tavlora", nullptr);
        if (rc == CA_SUCCESS)
            return context;
        sayOnce(g_soundSaid, QStringLiteral("Sounds are not played: %1").arg(QString::fromUtf8(ca_strerror(rc))));
        if (context)
            ca_context_destroy(context);
        return nullptr;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QString> m_pending;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

void setHandler(Handler handler)
{
    QMutexLocker lock(&g_handlerMutex);
    handlerSlot() = std::move(handler);
}

void showNotification(const QString& title, const QString& body)
{
    if (Handler h = currentHandler()) {
        h(QStringLiteral("notification"), title, body);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        sayOnce(g_notificationSaid, QStringLiteral("Notifications are not shown: the program has no event loop"));
        return;
    }
    // Direct on the application's thread, queued to it from any other.
    QMetaObject::invokeMethod(app, [title, body] { askNotificationService(title, body); });
}

void playSound(const QString& eventName)
{
    if (Handler h = currentHandler()) {
        h(QStringLiteral("sound"), eventName, QString());
        return;
    }
    if (!eventName.isEmpty())
        SoundPlayer::instance().play(eventName);
}

} // namespace tavlora::notify
