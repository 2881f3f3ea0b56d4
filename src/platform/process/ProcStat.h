#pragma once
// What the kernel says of a process in /proc/<pid>/stat: its fields, and whether it still runs.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tavlora::procstat {

// The fields of a stat line (a process's or a thread's, at statPath) from the state on: field 3 of the
// line, counted from 1 as proc(5) does, is index 0. None when it cannot be read.
QList<QByteArray> fieldsAfterName(const QString& statPath);

// Whether process pid runs: it exists and has not ended. One that has ended but that its parent has not
// collected yet (a zombie) has closed its files and sockets, and counts as ended.
bool processRuns(qint64 pid);

} // namespace tavlora::procstat
