// The child-process task: launching with an argument list, running state, termination, failures.
#include "platform/process/Task.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace tavlora;

TEST(Task, LaunchRunTerminate)
{
    Task task;
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.processIdentifier(), 0);
    task.terminate(); // not launched: nothing happens

    bool ended = false;
    task.setTerminationHandler([&](Task&) { ended = true; });
    task.setLaunchPath(QStringLiteral("/bin/sleep"));
    task.setArguments({QStringLiteral("30")});
    Error err;
    ASSERT_TRUE(task.launch(&err)) << err.toString().toStdString();
    EXPECT_TRUE(task.isRunning());
    EXPECT_GT(task.processIdentifier(), 0);

    // A task launches once.
    EXPECT_FALSE(task.launch(&err));
    EXPECT_FALSE(err.message.isEmpty());

    task.terminate();
    ASSERT_TRUE(task.waitUntilExit(10000));
    EXPECT_FALSE(task.isRunning());
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
}

TEST(Task, KillEndsAStoppedChildThatTerminateDoesNotReach)
{
    Task task;
    task.kill(); // not launched: nothing happens
    // A child that handles SIGTERM, as a program that cleans up does.
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready")); // made by the child once its trap is set
    task.setLaunchPath(QStringLiteral("/bin/sh"));
    task.setArguments({QStringLiteral("-c"), QStringLiteral("trap 'exit 0' TERM; : > \"$0\"; while :; do sleep 1; done"), ready});
    ASSERT_TRUE(task.launch());
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(ready); }, 10000));
    ASSERT_EQ(::kill(pid_t(task.processIdentifier()), SIGSTOP), 0);
    // Its SIGTERM stays pending while it is stopped, however long one waits.
    task.terminate();
    EXPECT_FALSE(task.waitUntilExit(300));
    EXPECT_TRUE(task.isRunning());
    task.kill();
    ASSERT_TRUE(task.waitUntilExit(10000));
    EXPECT_FALSE(task.isRunning());
}

TEST(Task, ArgumentsAreNotInterpretedByAShell)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    // Were the argument run through a shell, the ';' would start a second command creating the file.
    Task task;
    task.setLaunchPath(QStringLiteral("/bin/echo"));
    task.setArguments({QStringLiteral("x; touch %1").arg(victim)});
    ASSERT_TRUE(task.launch());
    ASSERT_TRUE(task.waitUntilExit(10000));
    EXPECT_EQ(task.terminationStatus(), 0);
    EXPECT_FALSE(QFile::exists(victim));
}

TEST(Task, LaunchFailuresGiveAReason)
{
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"empty path", QString()},
        {"missing program", QStringLiteral("/nonexistent/TavloraExportHelperApp")},
        {"not executable", QStringLiteral("/etc/hostname")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task task;
        task.setLaunchPath(c.path);
        Error err;
        EXPECT_FALSE(task.launch(&err));
        EXPECT_FALSE(err.message.isEmpty());
        EXPECT_FALSE(task.isRunning());
        EXPECT_FALSE(task.isLaunched());
    }
}

TEST(Task, DestroyingARunningTaskEndsTheChild)
{
    qint64 pid = 0;
    {
        Task task;
        task.setLaunchPath(QStringLiteral("/bin/sleep"));
        task.setArguments({QStringLiteral("30")});
        ASSERT_TRUE(task.launch());
        pid = task.processIdentifier();
    }
    // The child was reaped, so its /proc entry is gone.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
}
