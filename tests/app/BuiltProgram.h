#pragma once
// The built program run as a user runs it, for the tests that start it: on the offscreen platform unless a
// test says otherwise, its resources found as when it is run by hand, kept off the developer's session bus.
// The test target defines TAVLORA_PROGRAM_PATH.

#include "TestSupport.h"

#include "platform/core/Error.h"
#include "platform/plist/Plist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace tavlora::test::program {

inline const QString kProgram = QStringLiteral(TAVLORA_PROGRAM_PATH);

inline QProcessEnvironment offscreenEnvironment(bool quitAfterLaunch)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The programs find their resources (presets, default settings) as they do when run by hand.
    env.remove(QStringLiteral("TAVLORA_RESOURCES"));
    // No test program reaches the developer's session bus: there it would take the program's name from a
    // running copy or from a parallel test, and the desktop's launchers could drive it. The tests of the
    // bus give their own private one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tavlora-test-bus"));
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

// Starts the program that will own the instance, and waits until it has taken the lock and listens.
inline bool startFirstInstance(QProcess& first, const test::IsolatedHome& home, const QMap<QString, QString>& extraEnv = {})
{
    QProcessEnvironment env = offscreenEnvironment(false);
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
        env.insert(it.key(), it.value());
    first.setProcessEnvironment(env);
    first.start(kProgram, {});
    if (!first.waitForStarted(10000))
        return false;
    const QString socket = home.path() + QStringLiteral("/run/tavlora/Tavlora.socket");
    return test::waitUntil([&] { return QFileInfo::exists(socket); }, 30000);
}

// Sends SIGTERM (the ordinary quit path) and waits for the program to end; its last error output is added
// to err when given.
inline bool terminate(QProcess& program, QByteArray* err = nullptr)
{
    // A program that already ended has no id: 0 would signal this whole process group.
    if (const pid_t pid = pid_t(program.processId()); pid > 0)
        ::kill(pid, SIGTERM);
    const bool ended = program.waitForFinished(30000);
    if (err)
        *err += program.readAllStandardError();
    return ended;
}

inline ProgramRun runProgram(const QStringList& args, bool quitAfterLaunch)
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

// Collects the program's error output into err until it holds every one of pieces; false when timeoutMs
// passes first.
inline bool waitForOutput(QProcess& program, QByteArray& err, const QList<QByteArray>& pieces, int timeoutMs = 30000)
{
    return test::waitUntil(
        [&] {
            err += program.readAllStandardError();
            return std::all_of(pieces.begin(), pieces.end(),
                               [&](const QByteArray& piece) { return err.contains(piece); });
        },
        timeoutMs);
}

// The private settings folder (only its owner may enter it) as an earlier run left it, holding the settings
// file with these settings.
inline ::testing::AssertionResult writeSettings(const test::IsolatedHome& home, const QVariantMap& settings)
{
    const QString config = home.path() + "/.config/tavlora";
    if (!QDir().mkpath(config)
        || !QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return ::testing::AssertionFailure() << "cannot make " << config.toStdString();
    Error error;
    if (!plist::writeFile(config + "/org.tavlora.Tavlora.plist", settings, &error))
        return ::testing::AssertionFailure() << error.message.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace tavlora::test::program
