// The built program, end to end, with HOME and the XDG folders in a temporary folder.
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace tavlora;

namespace {
const QString kProgram = QStringLiteral(TAVLORA_PROGRAM_PATH);

QProcessEnvironment offscreenEnvironment(bool quitAfterLaunch)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (quitAfterLaunch)
        env.insert(QStringLiteral("TAVLORA_QUIT_AFTER_LAUNCH"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("TAVLORA_QUIT_AFTER_LAUNCH"));
    return env;
}

struct ProgramRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray err;
};

ProgramRun runProgram(const QStringList& args, bool quitAfterLaunch)
{
    QProcess p;
    p.setProcessEnvironment(offscreenEnvironment(quitAfterLaunch));
    p.start(kProgram, args);
    ProgramRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.err = p.readAllStandardError();
    return r;
}
} // namespace

TEST(Program, StartsAndQuitsCleanlyOffscreen)
{
    test::IsolatedHome home;
    const ProgramRun r = runProgram({}, true);
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/.local/share/Tavlora/Tavlora.xml")).isFile());
}

TEST(Program, SecondLaunchHandsOverAndExitsWhileTheFirstRunsOn)
{
    test::IsolatedHome home;
    QProcess first;
    first.setProcessEnvironment(offscreenEnvironment(false));
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Wait until the first instance has taken the lock and listens.
    const QString socket = home.path() + QStringLiteral("/run/tavlora/Tavlora.socket");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(socket); }, 30000));

    const ProgramRun second = runProgram({QStringLiteral("/movies/handed.mov")}, false);
    EXPECT_EQ(second.status, QProcess::NormalExit);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    QByteArray firstErr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            firstErr += first.readAllStandardError();
            return firstErr.contains("handed.mov");
        },
        10000));

    // SIGTERM takes the ordinary quit path and ends cleanly.
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // With the first gone, the next launch is the owner again.
    const ProgramRun third = runProgram({}, true);
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
}

TEST(Program, LaunchAfterACrashTakesOverTheLock)
{
    test::IsolatedHome home;
    QProcess crashed;
    crashed.setProcessEnvironment(offscreenEnvironment(false));
    crashed.start(kProgram, {});
    ASSERT_TRUE(crashed.waitForStarted(10000));
    const QString socket = home.path() + QStringLiteral("/run/tavlora/Tavlora.socket");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(socket); }, 30000));
    ::kill(pid_t(crashed.processId()), SIGKILL);
    ASSERT_TRUE(crashed.waitForFinished(10000));

    // The lock and socket of the dead instance are still there; the next launch becomes the owner
    // (it does not report "already running") and quits cleanly.
    const ProgramRun next = runProgram({}, true);
    EXPECT_EQ(next.status, QProcess::NormalExit);
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_FALSE(next.err.contains("already running"));
}
