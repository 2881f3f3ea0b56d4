/*
 * Keeps a file that names a helper process by its id and kernel start time, and uses /proc to make
 * sure a recorded process is still that helper before sending it SIGTERM. record reads the start
 * time and writes "pid start" atomically; read parses the two numbers back; endLeftoverHelper
 * reads, removes the file, checks the record with isOurProcess and only then signals.
 */
#include "app/HelperPidFile.h"

#include "platform/process/ProcStat.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

HelperPidFile::HelperPidFile(QString path, QString helperExecutable)
    : m_path(std::move(path)), m_executable(std::move(helperExecutable))
{
}

namespace {

// The numbers of a stat line at the given field numbers (counted from 1, as proc(5) does), summed.
std::optional<quint64> sumOfStatFields(const QString& statPath, std::initializer_list<int> fieldNumbers)
{
    const QList<QByteArray> fields = procstat::fieldsAfterName(statPath);
    quint64 sum = 0;
    for (const int number : fieldNumbers) {
        // fieldsAfterName starts after the name, which is field 2, so field 3 is index 0 and field
        // 22 is index 19. A missing or non-numeric field gives nothing rather than a partial sum.
        const int index = number - 3;
        if (index < 0 || fields.size() <= index)
            return std::nullopt;
        bool ok = false;
        sum += fields[index].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return sum;
}

} // namespace

std::optional<quint64> HelperPidFile::processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    constexpr int kStartTime = 22;
    return sumOfStatFields(QStringLiteral("/proc/%1/stat").arg(pid), {kStartTime});
}

std::optional<quint64> HelperPidFile::mainThreadCpuTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // The main thread's own line: the whole process's would count threads that idle along beside a hung one.
    constexpr int kUserTime = 14, kSystemTime = 15;
    return sumOfStatFields(QStringLiteral("/proc/%1/task/%1/stat").arg(pid), {kUserTime, kSystemTime});
}

bool HelperPidFile::record(qint64 pid, Error* error)
{
    const auto start = processStartTime(pid);
    if (!start)
        return setError(error, {kTavloraErrorDomain, 1, QStringLiteral("Process %1 does not run.").arg(pid)});
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a reader
    // sees either the old record or the whole new one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return setError(error, {kTavloraErrorDomain, 2,
                                QStringLiteral("Could not write %1: %2").arg(m_path, file.errorString())});
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("%1 %2\n").arg(pid).arg(*start).toLatin1());
    if (!file.commit())
        return setError(error, {kTavloraErrorDomain, 2,
                                QStringLiteral("Could not write %1: %2").arg(m_path, file.errorString())});
    return true;
}

std::optional<HelperPidFile::Record> HelperPidFile::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 256 bytes and needs exactly two space-separated numbers. A pid of 0 or 1 is
    // refused.
    const QList<QByteArray> parts = file.read(256).trimmed().split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    Record r{parts[0].toLongLong(&ok1), parts[1].toULongLong(&ok2)};
    if (!ok1 || !ok2 || r.pid <= 1)
        return std::nullopt;
    return r;
}

void HelperPidFile::clear()
{
    QFile::remove(m_path);
}

bool HelperPidFile::isOurProcess(const Record& r, const QString& executable)
{
    if (r.pid <= 1)
        return false;
    const QString proc = QStringLiteral("/proc/%1").arg(r.pid);
    struct stat st {};
    // The /proc entry must exist and belong to the effective user.
    if (::stat(QFile::encodeName(proc).constData(), &st) != 0 || st.st_uid != geteuid())
        return false;
    // A different start time means the id now names another process.
    if (processStartTime(r.pid) != r.startTime)
        return false;
    QString running = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
    // A helper whose file was replaced (a new build or an update) still counts as ours.
    const QString deleted = QStringLiteral(" (deleted)");
    if (running.endsWith(deleted))
        running.chop(deleted.size());
    const QFileInfo expected(executable);
    const QString canonical = expected.canonicalFilePath();
    return !running.isEmpty() && (running == canonical || running == expected.absoluteFilePath());
}

bool HelperPidFile::endLeftoverHelper()
{
    const auto r = read();
    // The file is removed before the checks, so a stale record is never read twice.
    clear();
    if (!r || !isOurProcess(*r, m_executable))
        return false;
    return ::kill(pid_t(r->pid), SIGTERM) == 0;
}

} // namespace tavlora
