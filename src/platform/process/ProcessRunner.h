#pragma once
// A child process driven through pipes, reporting to a controller: that it started, each chunk of its
// standard output and error output as text, and its termination with the exit status. Reports arrive on
// the thread that made the runner (the main thread for the controller), output always before the
// termination. The child gets exactly the environment it is given and its arguments as a list.

#include "platform/core/Error.h"

#include <QObject>
#include <QProcess>
#include <QStringDecoder>
#include <QStringList>

#include <memory>

namespace tavlora {

class ProcessRunnerController {
public:
    virtual ~ProcessRunnerController() = default;
    virtual void processStarted() {}
    virtual void appendOutput(const QString& text) { Q_UNUSED(text) }
    virtual void appendError(const QString& text) { Q_UNUSED(text) }
    // status: the exit code, or the signal number when a signal ended the process.
    virtual void processFinished(int status) { Q_UNUSED(status) }
};

class ProcessRunner : public QObject {
    Q_OBJECT
public:
    enum class OutputEncoding { Ascii, Utf8 };
    enum class TerminationReason { Exit, UncaughtSignal };

    // arguments[0] is the executable's path, the rest its arguments. environment is the child's whole
    // environment. The controller must outlive the runner or be cleared with setController(nullptr).
    ProcessRunner(ProcessRunnerController* controller, const QStringList& arguments,
                  const QString& workingDirectory = QStringLiteral("."),
                  const QProcessEnvironment& environment = QProcessEnvironment(), QObject* parent = nullptr);
    ~ProcessRunner() override; // ends a running child without reporting

    void setController(ProcessRunnerController* controller) { m_controller = controller; }
    // ASCII bytes outside 0-127 come through as Latin-1 characters; UTF-8 sequences split between two
    // chunks are joined.
    void setOutputEncoding(OutputEncoding encoding);

    // Starts the child; answers false with the reason when it cannot be started (then nothing is reported).
    bool startProcess(Error* error = nullptr);
    // Asks the child to end (SIGTERM); its termination is reported as usual.
    void stopProcess();
    // Ends the child at once (SIGKILL), for one that does not heed stopProcess(); reported as usual.
    void killProcess();
    bool isRunning() const;
    qint64 processIdentifier() const;
    TerminationReason terminationReason() const { return m_reason; }

private:
    void readOutput();
    void readError();
    QString decode(QStringDecoder& decoder, const QByteArray& bytes) const;

    ProcessRunnerController* m_controller;
    QStringList m_arguments;
    QString m_workingDirectory;
    QProcessEnvironment m_environment;
    OutputEncoding m_encoding = OutputEncoding::Utf8;
    QStringDecoder m_outDecoder{QStringDecoder::Utf8};
    QStringDecoder m_errDecoder{QStringDecoder::Utf8};
    std::unique_ptr<QProcess> m_process;
    TerminationReason m_reason = TerminationReason::Exit;
};

} // namespace tavlora
