// The sleep lock: what the login manager is asked for, that the lock is held exactly as long as the
// object lives, and that no bus, no login manager or a refusal leaves nothing held and one debug line.
//
// Qt makes the system bus connection once per process, so the bus of these tests (a private
// dbus-daemon with a stand-in login manager) is set up once, before anything touches the system bus,
// and the case without any bus runs in a child process of its own.
#include "platform/power/SleepInhibitor.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tavlora;
using test::str;

namespace {

// Stands in for systemd-logind's Manager. Inhibit answers with the read end of a fresh pipe and keeps
// only the write end, so the test can see the moment the last copy of the lock is closed.
class FakeLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Call {
        QString what, who, why, mode;
    };

    ~FakeLoginManager() override { closeWriteEnd(); }

    void setRefusing(bool refusing)
    {
        QMutexLocker lock(&m_mutex);
        m_refusing = refusing;
    }
    std::vector<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int writeEnd() const
    {
        QMutexLocker lock(&m_mutex);
        return m_writeEnd;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.push_back({what, who, why, mode});
        if (m_refusing) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
            return {};
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
            return {};
        }
        closeWriteEnd();
        m_writeEnd = ends[1];
        // The answer carries a copy of its own; ours goes at once, or the pipe would stay open for
        // reading whatever the inhibitor does.
        QDBusUnixFileDescriptor readEnd(ends[0]);
        ::close(ends[0]);
        return readEnd;
    }

private:
    void closeWriteEnd()
    {
        if (m_writeEnd >= 0)
            ::close(m_writeEnd);
        m_writeEnd = -1;
    }

    mutable QMutex m_mutex;
    bool m_refusing = false;
    std::vector<Call> m_calls;
    int m_writeEnd = -1;
};

// The log's lines so far ("debug: text" or "other: text", one a line), which it then forgets.
QString taken(test::MessageLog& log)
{
    const QString lines = log.lines().join('\n');
    log.clear();
    return lines;
}

int debugLines(const QString& log) { return log.isEmpty() ? 0 : int(log.count(QStringLiteral("debug: "))); }

// How many open descriptors of a process refer to the same pipe as `pipe` (both ends share one inode).
int copiesOf(const struct stat& pipe, const QString& pid)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    int copies = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder + '/' + name).constData(), &st) == 0 && st.st_dev == pipe.st_dev
            && st.st_ino == pipe.st_ino)
            ++copies;
    }
    return copies;
}

// The open descriptor of this process, other than `except`, that refers to the same pipe; -1 if none.
int otherCopyOf(const struct stat& pipe, int except)
{
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        struct stat st {};
        if (fd != except && ::fstat(fd, &st) == 0 && st.st_dev == pipe.st_dev && st.st_ino == pipe.st_ino)
            return fd;
    }
    return -1;
}

// A writer sees POLLERR once no descriptor anywhere is open on the pipe's read end.
bool readersGone(int writeEnd)
{
    pollfd p{writeEnd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

// A bus of the tests' own, handed to Qt as the system bus, with the stand-in login manager on it living
// in a thread of its own: the inhibitor waits for its answer on the main thread.
class SleepInhibitorOnBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new test::PrivateBus;
        if (!s_bus->startAs("DBUS_SYSTEM_BUS_ADDRESS", &s_skipReason, &s_setupError))
            return;

        s_thread = new QThread;
        s_thread->start();
        s_fake = new FakeLoginManager;
        s_fake->moveToThread(s_thread);
        QDBusConnection service = QDBusConnection::connectToBus(s_bus->address(), kServiceConnection);
        if (!service.registerObject(QStringLiteral("/org/freedesktop/login1"), s_fake, QDBusConnection::ExportAllSlots)
            || !service.registerService(QStringLiteral("org.freedesktop.login1")))
            s_setupError = "the stand-in login manager could not be put on the bus: " + str(service.lastError().message());
    }

    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(kServiceConnection);
        if (s_thread) {
            s_thread->quit();
            s_thread->wait();
        }
        delete s_fake;
        delete s_thread;
        delete s_bus;
        s_fake = nullptr;
        s_thread = nullptr;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        if (!s_skipReason.empty())
            GTEST_SKIP() << s_skipReason;
        ASSERT_TRUE(s_setupError.empty()) << s_setupError;
        s_fake->setRefusing(false);
        m_log.clear();
    }

    static inline const QString kServiceConnection = QStringLiteral("tavlora-fake-login1");
    static inline std::string s_skipReason, s_setupError;
    static inline test::PrivateBus* s_bus = nullptr;
    static inline QThread* s_thread = nullptr;
    static inline FakeLoginManager* s_fake = nullptr;
    test::MessageLog m_log;
};

} // namespace

TEST_F(SleepInhibitorOnBus, HoldsTheLockExactlyWhileItLives)
{
    auto inhibitor = std::make_unique<SleepInhibitor>(QStringLiteral("Tavlora"), QStringLiteral("Exporting “Holiday”"));
    ASSERT_TRUE(inhibitor->isHeld()) << str(taken(m_log));
    EXPECT_EQ(str(taken(m_log)), "");

    const auto calls = s_fake->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(str(calls[0].what), "sleep:idle");
    EXPECT_EQ(str(calls[0].who), "Tavlora");
    EXPECT_EQ(str(calls[0].why), "Exporting “Holiday”");
    EXPECT_EQ(str(calls[0].mode), "block");

    const int writeEnd = s_fake->writeEnd();
    struct stat pipe {};
    ASSERT_EQ(::fstat(writeEnd, &pipe), 0);
    // The copies made on the way (the answer on either side, the bus daemon's) close by themselves;
    // what then remains is the stand-in's write end and one read end, which can only be the inhibitor's.
    ASSERT_TRUE(test::waitUntil([&] {
        return copiesOf(pipe, QStringLiteral("self")) == 2
            && copiesOf(pipe, QString::number(s_bus->processId())) == 0;
    })) << copiesOf(pipe, QStringLiteral("self")) << " copies here, "
        << copiesOf(pipe, QString::number(s_bus->processId())) << " in the bus daemon";
    EXPECT_FALSE(readersGone(writeEnd));
    const int lockFd = otherCopyOf(pipe, writeEnd);
    ASSERT_GE(lockFd, 0);
    // A program we start (ffmpeg, a helper) must not keep the machine awake after we let go.
    EXPECT_TRUE(::fcntl(lockFd, F_GETFD) & FD_CLOEXEC);

    inhibitor.reset();
    // At once, without waiting: closing the inhibitor's copy is what let go.
    EXPECT_TRUE(readersGone(writeEnd));
    EXPECT_EQ(copiesOf(pipe, QStringLiteral("self")), 1);
}

TEST_F(SleepInhibitorOnBus, RefusalOrNoLoginManagerHoldsNothing)
{
    struct Case {
        const char* name;
        bool refusing;
        bool loginManagerOnBus;
        const char* reason; // in the debug line
    };
    const std::vector<Case> cases = {
        {"refused", true, true, "Permission denied"},
        {"no login manager", false, false, "org.freedesktop.login1"},
    };
    QDBusConnection service = QDBusConnection::connectToBus(QString(), kServiceConnection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_fake->setRefusing(c.refusing);
        if (!c.loginManagerOnBus) {
            ASSERT_TRUE(service.unregisterService(QStringLiteral("org.freedesktop.login1")));
        }
        const size_t callsBefore = s_fake->calls().size();
        {
            SleepInhibitor inhibitor(QStringLiteral("Tavlora"), QStringLiteral("Exporting"));
            EXPECT_FALSE(inhibitor.isHeld());
        }
        EXPECT_EQ(s_fake->calls().size(), callsBefore + (c.loginManagerOnBus ? 1 : 0));
        const QString log = taken(m_log);
        EXPECT_EQ(debugLines(log), 1) << str(log);
        EXPECT_FALSE(log.contains(QStringLiteral("other: "))) << str(log);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.reason))) << str(log);
        if (!c.loginManagerOnBus) {
            ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        }
    }
}

TEST(SleepInhibitorWithoutBus, HoldsNothingAndSaysSoOnce)
{
    // A child of its own (the test program started again for this test only), whose first use of the
    // system bus is the inhibitor's, at an address where nothing listens.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QString nowhere = QDir::tempPath() + QStringLiteral("/tavlora-no-bus-%1/bus").arg(::getpid());
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(nowhere));
            QString log;
            bool held = true;
            {
                test::MessageLog logging;
                SleepInhibitor inhibitor(QStringLiteral("Tavlora"), QStringLiteral("Exporting"));
                held = inhibitor.isHeld();
                log = taken(logging);
            }
            std::fprintf(stderr, "held=%d debug=%d other=%d\n%s\n", int(held), debugLines(log),
                         int(log.contains(QStringLiteral("other: "))), qPrintable(log));
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "held=0 debug=1 other=0");
}

#include "SleepInhibitorTest.moc"
