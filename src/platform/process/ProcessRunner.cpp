/*
 * Runs one child through a QProcess built from the argument list, folder and environment, and
 * forwards its signals to the controller: start, each chunk of output or error text decoded per
 * stream, and the end with the exit code. The runner can be started only once; only a failed
 * start, which drops the QProcess, allows another try. The destructor cuts the signal links before
 * ending a running child, so the controller hears nothing during destruction.
 */
#include "platform/process/ProcessRunner.h"

#include <csignal>
#include <sys/prctl.h>

namespace tavlora {

ProcessRunner::ProcessRunner(ProcessRunnerController* controller, const QStringList& arguments,
                             const QString& workingDirectory, const QProcessEnvironment& environment, QObject* parent)
    : QObject(parent), m_controller(controller), m_arguments(arguments), m_workingDirectory(workingDirectory),
      m_environment(environment)
{
}

ProcessRunner::~ProcessRunner()
{
    if (m_process) {
        // Cut first: the finished signal raised during the waits below then reaches no lambda and
        // no controller.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            // Up to three seconds for SIGTERM, then SIGKILL and up to three more, so destruction
            // can block about six seconds.
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
    }
}

void ProcessRunner::setOutputEncoding(OutputEncoding encoding)
{
    m_encoding = encoding;
    // Fresh decoders drop any partial UTF-8 sequence held back from earlier chunks.
    m_outDecoder = QStringDecoder(QStringDecoder::Utf8);
    m_errDecoder = QStringDecoder(QStringDecoder::Utf8);
}

QString ProcessRunner::decode(QStringDecoder& decoder, const QByteArray& bytes) const
{
    if (m_encoding == OutputEncoding::Ascii)
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

bool ProcessRunner::startProcess(Error* error)
{
    // m_process stays set after the child ends, so a finished runner cannot be started again.
    if (m_process)
        return setError(error, {kTavloraErrorDomain, 1, QStringLiteral("The process has already been started.")});
    if (m_arguments.isEmpty() || m_arguments.first().isEmpty())
        return setError(error, {kTavloraErrorDomain, 2, QStringLiteral("No program to run.")});
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_arguments.first());
    m_process->setArguments(m_arguments.mid(1));
    m_process->setWorkingDirectory(m_workingDirectory);
    m_process->setProcessEnvironment(m_environment);
    // A null device on standard input means a child that reads input sees end of file at once,
    // rather than waiting.
    m_process->setStandardInputFile(QProcess::nullDevice());
    // The child ends with us: a program that is killed leaves no encoder running behind it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(m_process.get(), &QProcess::started, this, [this] {
        if (m_controller)
            m_controller->processStarted();
    });
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ProcessRunner::readOutput);
    connect(m_process.get(), &QProcess::readyReadStandardError, this, &ProcessRunner::readError);
    connect(m_process.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Whatever is still in the pipes comes before the termination.
        readOutput();
        readError();
        // Set before the controller is told, so processFinished() can read terminationReason().
        m_reason = status == QProcess::CrashExit ? TerminationReason::UncaughtSignal : TerminationReason::Exit;
        if (m_controller)
            m_controller->processFinished(code);
    });
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        const QString reason = m_process->errorString();
        // Disconnected before the reset so nothing the dying QProcess emits reaches the lambdas
        // above.
        m_process->disconnect(this);
        m_process.reset();
        return setError(error, {kTavloraErrorDomain, 3,
                                QStringLiteral("Could not start %1: %2").arg(m_arguments.first(), reason)});
    }
    return true;
}

void ProcessRunner::readOutput()
{
    if (!m_process)
        return;
    const QByteArray bytes = m_process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const QString text = decode(m_outDecoder, bytes);
    // A chunk that ends inside a UTF-8 character can decode to nothing; the held bytes come out
    // with the next chunk.
    if (m_controller && !text.isEmpty())
        m_controller->appendOutput(text);
}

void ProcessRunner::readError()
{
    if (!m_process)
        return;
    const QByteArray bytes = m_process->readAllStandardError();
    if (bytes.isEmpty())
        return;
    const QString text = decode(m_errDecoder, bytes);
    if (m_controller && !text.isEmpty())
        m_controller->appendError(text);
}

void ProcessRunner::stopProcess()
{
    if (isRunning())
        m_process->terminate();
}

void ProcessRunner::killProcess()
{
    if (isRunning())
        m_process->kill();
}

bool ProcessRunner::isRunning() const
{
    // Counts the Starting state as well as Running, so stopProcess() and killProcess() also act on
    // a child that is still starting.
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 ProcessRunner::processIdentifier() const
{
    // 0 before any start and after a failed one.
    return m_process ? m_process->processId() : 0;
}

} // namespace tavlora
