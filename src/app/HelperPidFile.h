#pragma once
// Records which process is our export helper, so a later launch can end a helper left over by a crash
// without signalling anything by name. The file holds the process id and the process's start time;
// before signalling, the recorded process must still run, belong to this user, have started at the
// recorded time (the id was not reused) and run the helper executable.

#include "platform/core/Error.h"

#include <QString>
#include <optional>

namespace tavlora {

class HelperPidFile {
public:
    struct Record {
        qint64 pid = 0;
        quint64 startTime = 0; // clock ticks after boot, as the kernel reports it
    };

    // path: the pid file in the private runtime folder; helperExecutable: the helper's path.
    HelperPidFile(QString path, QString helperExecutable);

    const QString& path() const { return m_path; }

    // Writes the record of a running process (mode 0600, replaced atomically).
    bool record(qint64 pid, Error* error = nullptr);
    std::optional<Record> read() const;
    void clear();

    // When the recorded process is still our helper, sends it SIGTERM. The file is removed either way.
    // Answers whether a process was signalled.
    bool endLeftoverHelper();

    // Whether pid is a process of this user, started at startTime, running executable.
    static bool isOurProcess(const Record& r, const QString& executable);
    // The kernel's start time of a process; nothing when it does not exist.
    static std::optional<quint64> processStartTime(qint64 pid);
    // The processor time (user and system, in clock ticks) the process's main thread has used so far;
    // nothing when it does not exist. A stopped or blocked thread adds none.
    static std::optional<quint64> mainThreadCpuTime(qint64 pid);

private:
    QString m_path;
    QString m_executable;
};

} // namespace tavlora
