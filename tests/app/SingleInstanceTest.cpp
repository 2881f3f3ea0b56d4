// One instance per user: the lock's owner listens, a later launch hands its files over.
#include "app/SingleInstance.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace tavlora;

namespace {
// Plays the second launch on another thread; the main thread keeps serving the first instance.
SingleInstance::Outcome secondLaunch(const QString& dir, const QStringList& files, Error* error = nullptr)
{
    auto result = std::async(std::launch::async, [&] {
        SingleInstance second(dir);
        return second.start(files, error);
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

QTemporaryDir makeRuntimeDir()
{
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}
} // namespace

TEST(SingleInstance, SecondLaunchHandsItsFilesToTheFirst)
{
    QTemporaryDir dir = makeRuntimeDir();
    SingleInstance first(dir.path());
    QList<QStringList> received;
    first.setFilesHandler([&](const QStringList& f) { received << f; });
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
    EXPECT_TRUE(first.isPrimary());

    const QString relative = QStringLiteral("movie with spaces.mov");
    const QStringList files{QStringLiteral("/movies/a.mp4"), relative, QStringLiteral("/movies/ünïcode \"q\".mkv")};
    EXPECT_EQ(secondLaunch(dir.path(), files), SingleInstance::Outcome::HandedOver);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), (QStringList{files[0], QDir::current().absoluteFilePath(relative), files[2]}));

    // A plain second launch (no files) still reaches the running instance.
    EXPECT_EQ(secondLaunch(dir.path(), {}), SingleInstance::Outcome::HandedOver);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].isEmpty());

    // Once the first gives up the lock, the next launch becomes the owner.
    first.release();
    SingleInstance third(dir.path());
    EXPECT_EQ(third.start({}), SingleInstance::Outcome::Primary);
}

TEST(SingleInstance, SocketLeftByACrashedOwnerDoesNotBlockTheNextOwner)
{
    QTemporaryDir dir = makeRuntimeDir();
    SingleInstance probe(dir.path());
    {
        QFile stale(probe.socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first(dir.path());
    int calls = 0;
    first.setFilesHandler([&](const QStringList&) { ++calls; });
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
    EXPECT_EQ(secondLaunch(dir.path(), {QStringLiteral("/x.mov")}), SingleInstance::Outcome::HandedOver);
    EXPECT_TRUE(test::waitUntil([&] { return calls == 1; }));
}

TEST(SingleInstance, MalformedMessagesAreRefusedAndServingGoesOn)
{
    QTemporaryDir dir = makeRuntimeDir();
    SingleInstance first(dir.path());
    QList<QStringList> received;
    first.setFilesHandler([&](const QStringList& f) { received << f; });
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);

    for (const QByteArray& bad : {QByteArray("not json\n"), QByteArray("[1,2]\n"), QByteArray("{\"files\": 5}\n")}) {
        SCOPED_TRACE(bad.toStdString());
        QLocalSocket s;
        s.connectToServer(first.socketPath());
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(bad);
        s.flush();
        // Either dropped or answered with no files; never a crash, never a made-up file.
        test::waitUntil([&] { return s.state() == QLocalSocket::UnconnectedState || s.bytesAvailable() > 0; }, 3000);
    }
    for (const QStringList& r : received)
        EXPECT_TRUE(r.isEmpty());
    received.clear();
    EXPECT_EQ(secondLaunch(dir.path(), {QStringLiteral("/ok.mov")}), SingleInstance::Outcome::HandedOver);
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), QStringList{QStringLiteral("/ok.mov")});
}

// The running instance may be busy for longer than a launch used to wait (5 seconds): the launch waits as
// long as the owner holds the lock, and the files arrive once it serves again. An owner that gives the
// lock up while a launch waits leaves the launch to become the owner itself.
TEST(SingleInstance, ALaunchWaitsForABusyOwnerAndTakesOverFromOneThatQuits)
{
    QTemporaryDir dir = makeRuntimeDir();
    {
        SingleInstance first(dir.path());
        QList<QStringList> received;
        first.setFilesHandler([&](const QStringList& f) { received << f; });
        ASSERT_EQ(first.start({}), SingleInstance::Outcome::Primary);
        Error error;
        auto second = std::async(std::launch::async, [&] {
            SingleInstance launch(dir.path());
            return launch.start({QStringLiteral("/movies/busy.mov")}, &error);
        });
        // The owner's event loop is held up longer than the old limit.
        QThread::sleep(6);
        while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        EXPECT_EQ(second.get(), SingleInstance::Outcome::HandedOver) << error.message.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(received.first(), QStringList{QStringLiteral("/movies/busy.mov")});
    }
    {
        auto first = std::make_unique<SingleInstance>(dir.path());
        ASSERT_EQ(first->start({}), SingleInstance::Outcome::Primary);
        std::atomic<bool> becameOwner = false;
        Error error;
        auto second = std::async(std::launch::async, [&] {
            SingleInstance launch(dir.path());
            const SingleInstance::Outcome outcome = launch.start({QStringLiteral("/movies/late.mov")}, &error);
            becameOwner = launch.isPrimary();
            return outcome;
        });
        // The owner quits without serving the launch that waits for it.
        QThread::msleep(1500);
        first.reset();
        EXPECT_EQ(second.get(), SingleInstance::Outcome::Primary) << error.message.toStdString();
        EXPECT_TRUE(becameOwner);
    }
}

TEST(SingleInstance, FailsClearlyWithoutAUsableFolderOrPeer)
{
    Error err;
    SingleInstance missing(QStringLiteral("/nonexistent/tavlora-run"));
    EXPECT_EQ(missing.start({}, &err), SingleInstance::Outcome::Failed);
    EXPECT_FALSE(err.message.isEmpty());

    // The lock is held but nobody answers on the socket (an owner hung at start): the launch fails
    // instead of starting a second instance.
    QTemporaryDir dir = makeRuntimeDir();
    SingleInstance probe(dir.path());
    QLockFile lock(probe.lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    err = {};
    EXPECT_EQ(secondLaunch(dir.path(), {}, &err), SingleInstance::Outcome::Failed);
    EXPECT_TRUE(err.message.contains(QStringLiteral("already running")));
}
