#include "platform/process/ProcStat.h"

#include <QFile>

#include <cerrno>
#include <csignal>

namespace tavlora::procstat {

QList<QByteArray> fieldsAfterName(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces and parentheses: fields count from the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 2).split(' ');
}

bool processRuns(qint64 pid)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    const QList<QByteArray> fields = fieldsAfterName(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray state = fields.value(0);
    return state != "Z" && state != "X";
}

} // namespace tavlora::procstat
