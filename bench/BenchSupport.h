#pragma once
// What the benchmarks share: ending with a message, quiet library output, CPU time, syncing an output,
// running an outside tool, ffprobe's view of a file, and the summaries of a series of runs.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace tavlora::bench {

// Prints "<program>: <message>" on the error output and exits with status 1.
[[noreturn]] void fail(const QString& message);
// Debug and info lines (the libraries' own progress) would bury the results; warnings still come through.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message);
// CPU time (user + system) in milliseconds of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpuMsOf(int who);
// Flushes the file to disk; fails when it cannot.
void syncFile(const QString& path);
// Runs the program and answers its standard output; fails unless it ends with status 0.
QByteArray runTool(const QString& program, const QStringList& arguments);
// ffprobe's JSON for the given -show_entries.
QJsonObject probe(const QString& path, const QString& entries);
double median(std::vector<double> v);
// The values, blank-separated, with the given decimals.
QString list(const std::vector<double>& v, int decimals = 1);

} // namespace tavlora::bench
