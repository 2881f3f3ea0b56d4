// Desktop notifications and event sounds: what the notification service is sent (application name,
// title, a body with its markup characters escaped), that no service and no sound device cost nothing
// but one debug line, and that a handler takes the desktop's place.
//
// Qt makes the session bus connection once per process, so the bus of these tests (a private
// dbus-daemon with a stand-in notification service) is set up once, before anything touches it.
#include "platform/notify/DesktopNotifications.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tavlora;
using test::str;

namespace {

// Stands in for the desktop's notification server; lives on the main thread, so calls reach it while
// the test spins the event loop.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString appIcon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };
    std::vector<Call> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return uint(calls.size());
    }
};

// How many of the log's lines hold `part`.
int countOf(const test::MessageLog& log, const QString& part)
{
    return int(log.lines().filter(part).size());
}

// Every answer the program's bus connection was sent before this one has been received once it
// returns; processing events then delivers them.
void settleSessionBus()
{
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QDBusConnection::sessionBus().call(ping, QDBus::Block, 10000);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class DesktopNotificationsOnBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new test::PrivateBus;
        if (!s_bus->startAs("DBUS_SESSION_BUS_ADDRESS", &s_skipReason, &s_setupError))
            return;
        if (!QDBusConnection::sessionBus().isConnected()) {
            s_setupError = "the session bus was connected elsewhere before the test set it up";
            return;
        }
        s_server = new FakeNotificationServer;
        QDBusConnection service = QDBusConnection::connectToBus(s_bus->address(), kServiceConnection);
        if (!service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), s_server, QDBusConnection::ExportAllSlots)
            || !service.registerService(kServiceName))
            s_setupError = "the stand-in notification server could not be put on the bus: " + str(service.lastError().message());
        else if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName))
            s_setupError = "the program's session bus is another bus than the test's";
    }

    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(kServiceConnection);
        delete s_server;
        delete s_bus;
        s_server = nullptr;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        if (!s_skipReason.empty())
            GTEST_SKIP() << s_skipReason;
        ASSERT_TRUE(s_setupError.empty()) << s_setupError;
        s_server->calls.clear();
    }
    void TearDown() override { notify::setHandler(nullptr); }

    static inline const QString kServiceConnection = QStringLiteral("tavlora-fake-notifications");
    static inline const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");
    static inline std::string s_skipReason, s_setupError;
    static inline test::PrivateBus* s_bus = nullptr;
    static inline FakeNotificationServer* s_server = nullptr;
    test::MessageLog m_log;
};

} // namespace

TEST_F(DesktopNotificationsOnBus, ServerReceivesTheNotificationWithItsBodyEscaped)
{
    notify::showNotification(QStringLiteral("Export finished"), QStringLiteral("Tom & Jerry <1080p> “done”"));
    // From a worker thread too: the export queue reports from wherever the export ended.
    std::thread worker([] { notify::showNotification(QStringLiteral("Export failed"), QStringLiteral("a>b")); });
    worker.join();

    ASSERT_TRUE(test::waitUntil([] { return s_server->calls.size() == 2; })) << s_server->calls.size();
    const auto& c = s_server->calls[0];
    EXPECT_EQ(str(c.appName), "Tavlora");
    EXPECT_EQ(c.replacesId, 0u);
    EXPECT_EQ(str(c.summary), "Export finished");
    EXPECT_EQ(str(c.body), "Tom &amp; Jerry &lt;1080p&gt; “done”");
    EXPECT_TRUE(c.actions.isEmpty());
    EXPECT_TRUE(c.hints.isEmpty());
    EXPECT_EQ(c.expireTimeout, -1);
    EXPECT_EQ(str(s_server->calls[1].summary), "Export failed");
    EXPECT_EQ(str(s_server->calls[1].body), "a&gt;b");
    settleSessionBus();
    EXPECT_EQ(str(m_log.lines().join('\n')), "");
}

TEST_F(DesktopNotificationsOnBus, NoServerCostsOneDebugLine)
{
    QDBusConnection service = QDBusConnection::connectToBus(QString(), kServiceConnection);
    ASSERT_TRUE(service.unregisterService(kServiceName));
    notify::showNotification(QStringLiteral("Export finished"), QStringLiteral("one"));
    notify::showNotification(QStringLiteral("Export finished"), QStringLiteral("two"));
    ASSERT_TRUE(test::waitUntil([this] { return countOf(m_log, QStringLiteral("Notifications are not shown")) > 0; }));
    settleSessionBus(); // the second answer has come back too
    const QStringList lines = m_log.lines();
    EXPECT_EQ(lines.size(), 1) << str(lines.join('\n'));
    EXPECT_TRUE(lines.value(0).startsWith(QStringLiteral("debug: "))) << str(lines.join('\n'));
    EXPECT_TRUE(lines.value(0).contains(kServiceName)) << str(lines.join('\n'));
    EXPECT_TRUE(s_server->calls.empty());
    ASSERT_TRUE(service.registerService(kServiceName));
}

TEST_F(DesktopNotificationsOnBus, HandlerTakesTheDesktopsPlaceUntilReset)
{
    QStringList seen;
    notify::setHandler([&seen](const QString& kind, const QString& first, const QString& second) {
        seen << kind + '|' + first + '|' + second;
    });
    notify::showNotification(QStringLiteral("Done"), QStringLiteral("a & b"));
    notify::playSound(notify::kSoundComplete);
    notify::playSound(notify::kSoundError);
    EXPECT_EQ(seen, (QStringList{"notification|Done|a & b", "sound|complete|", "sound|dialog-error|"}));

    notify::setHandler(nullptr);
    notify::showNotification(QStringLiteral("After"), QStringLiteral("reset"));
    ASSERT_TRUE(test::waitUntil([] { return !s_server->calls.empty(); }));
    settleSessionBus();
    ASSERT_EQ(s_server->calls.size(), 1u); // nothing reached the server while the handler was set
    EXPECT_EQ(str(s_server->calls[0].summary), "After");
    EXPECT_EQ(seen.size(), 3);
}

TEST(DesktopSounds, PlayingWithoutASoundDeviceReturnsAndKeepsWorking)
{
    test::MessageLog log;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool noSoundOutput = !QFileInfo::exists(QStringLiteral("/dev/snd"))
                               && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/pulse/native")));
    notify::playSound(notify::kSoundComplete);
    if (noSoundOutput) { // the failure is reported, so the player did try
        ASSERT_TRUE(test::waitUntil([&log] { return countOf(log, QStringLiteral("Sounds are not played")) == 1; }))
            << str(log.lines().join('\n'));
    }
    // The player keeps working after a failure, and the program ends cleanly with these still queued.
    notify::playSound(notify::kSoundError);
    notify::playSound(QString()); // nothing to play
    EXPECT_LE(countOf(log, QStringLiteral("Sounds are not played")), 1);
    EXPECT_EQ(countOf(log, QStringLiteral("other: ")), 0) << str(log.lines().join('\n'));
}

#include "DesktopNotificationsTest.moc"
