/*
 * Launches one program from a path, arguments and an optional environment, with standard input
 * empty and output either passed through to this program's own channels or discarded. When the
 * child ends, its exit code and whether it crashed are stored, then the m_onExit callback runs
 * with the task. A successful launch marks the task so it cannot be launched twice; a failed one
 * leaves it free to try again.
 */
#include "platform/process/Task.h"

namespace tavlora {

Task::Task(QObject* parent) : QObject(parent) {}

Task::~Task()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnected so m_onExit never runs while the task is being destroyed.
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

bool Task::launch(Error* error)
{
    if (m_launched)
        return setError(error, {kTavloraErrorDomain, 1, QStringLiteral("The task has already been launched.")});
    if (m_launchPath.isEmpty())
        return setError(error, {kTavloraErrorDomain, 2, QStringLiteral("The task has no launch path.")});
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_launchPath);
    m_process->setArguments(m_arguments);
    // Without m_hasEnv, QProcess gives the child this program's own environment.
    if (m_hasEnv)
        m_process->setProcessEnvironment(m_env);
    if (m_forwardOutput)
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    else {
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
    }
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Stored before the callback so it can read them.
        m_exitCode = code;
        m_crashed = status == QProcess::CrashExit;
        if (m_onExit)
            m_onExit(*this);
    });
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        const QString reason = m_process->errorString();
        // m_launched stays false, so launch() may be called again.
        m_process.reset();
        return setError(error, {kTavloraErrorDomain, 3,
                                QStringLiteral("Could not start %1: %2").arg(m_launchPath, reason)});
    }
    m_launched = true;
    return true;
}

bool Task::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 Task::processIdentifier() const
{
    return m_process ? m_process->processId() : 0;
}

void Task::terminate()
{
    if (isRunning())
        m_process->terminate();
}

void Task::kill()
{
    if (isRunning())
        m_process->kill();
}

bool Task::waitUntilExit(int timeoutMs)
{
    // Answers true at once when never launched or already ended; otherwise false means the timeout
    // passed with the child still running.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(timeoutMs);
}

} // namespace tavlora
