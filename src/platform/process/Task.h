#pragma once
// A child process started from a launch path with an argument list (never a shell line), in the manner
// of the platform's task object: configure, launch once, ask whether it runs, terminate, wait.

#include "platform/core/Error.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavlora {

class Task : public QObject {
    Q_OBJECT
public:
    explicit Task(QObject* parent = nullptr);
    ~Task() override; // terminates a running child and reaps it

    void setLaunchPath(const QString& path) { m_launchPath = path; }
    QString launchPath() const { return m_launchPath; }
    void setArguments(const QStringList& args) { m_arguments = args; }
    void setEnvironment(const QProcessEnvironment& env) { m_env = env; m_hasEnv = true; }
    // Where the child's output goes; by default it is discarded (a chatty child cannot block on a full pipe).
    void setForwardOutput(bool forward) { m_forwardOutput = forward; }

    // Starts the child. A task launches once; a second launch, an empty launch path or a program that
    // cannot be started answers false with the reason.
    bool launch(Error* error = nullptr);
    bool isLaunched() const { return m_launched; }
    bool isRunning() const;
    qint64 processIdentifier() const; // 0 before launch
    // Sends SIGTERM; nothing when not running. A stopped child gets it only once it is continued.
    void terminate();
    // Sends SIGKILL, which ends even a stopped or hung child; nothing when not running.
    void kill();
    // Waits for the child to end (timeoutMs < 0: no limit); answers whether it has ended.
    bool waitUntilExit(int timeoutMs = -1);
    int terminationStatus() const { return m_exitCode; }
    bool crashed() const { return m_crashed; }

    // Called on the task's thread when the child ends.
    void setTerminationHandler(std::function<void(Task&)> handler) { m_onExit = std::move(handler); }

private:
    QString m_launchPath;
    QStringList m_arguments;
    QProcessEnvironment m_env;
    bool m_hasEnv = false;
    bool m_forwardOutput = false;
    std::unique_ptr<QProcess> m_process;
    bool m_launched = false;
    int m_exitCode = 0;
    bool m_crashed = false;
    std::function<void(Task&)> m_onExit;
};

} // namespace tavlora
