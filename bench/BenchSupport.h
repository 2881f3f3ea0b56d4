#pragma once
// What the benchmarks share: ending with a message, quiet library output, CPU time, syncing an output,
// timing a run until its output is on disk, running an outside tool, ffprobe's view of a file, the
// top-level boxes of an MP4 file, and the summaries of a series of runs.

#include <QDir>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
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
// Writes size pseudo-random bytes (splitmix64: nothing a link could compress, made faster than a disk takes
// them) to path and syncs it.
void makeRandomFile(const QString& path, qint64 size);
// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 processStatusBytes(const char* field);
// Runs the program and answers its standard output; fails unless it ends with status 0.
QByteArray runTool(const QString& program, const QStringList& arguments);
// ffprobe's JSON for the given -show_entries.
QJsonObject probe(const QString& path, const QString& entries);
// A rate as ffprobe writes it ("25/1", "30000/1001"); 0 when there is none ("0/0").
double frameRate(const QString& ratio);

// One timed run: the time until its output was on disk, and the CPU time spent on the way by this
// process and by the programs it ran.
struct Times {
    double totalMs = 0;
    double selfCpuMs = 0;
    double childCpuMs = 0;
};
// Removes `output`, runs `work`, then syncs `output`: the times of all three but the removal.
Times timeUntilSynced(const QString& output, const std::function<void()>& work);
// Runs a program to its end with nothing read from it, timed as above. Fails unless the program ends
// with status 0.
Times timeProgram(const QString& program, const QStringList& arguments, const QString& output,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The top-level boxes of an MP4 file in file order: four-character type and where the box starts.
// Fails when they cannot be read.
struct TopLevelBox {
    QByteArray type;
    qint64 offset = 0;
};
std::vector<TopLevelBox> topLevelBoxes(const QString& path);
// Where the first top-level "mdat" box starts, -1 when there is none.
qint64 mdatOffset(const QString& path);

// A shipped preset's property list ("Presets/apple_720p"), read as the application reads it.
QVariantMap presetResource(const QString& name);

// The command line of a benchmark that times one clip: "<clip> <work folder> [runs per side]". A wrong
// one prints the usage and exits with status 2.
struct ClipArguments {
    QString clipPath;
    QDir work;
    int runs = 0;
};
ClipArguments clipArguments(int argc, char** argv, int defaultRuns);
// The ffmpeg program on the search path; fails when there is none.
QString ffmpegExecutable();

double median(std::vector<double> v);
// Runs one timed run of each side, the order alternating with the run's number, so that neither side
// always inherits the other's warm caches or busy machine.
void interleaved(int run, const std::function<void()>& ours, const std::function<void()>& theirs);
// The values, blank-separated, with the given decimals.
QString list(const std::vector<double>& v, int decimals = 1);

} // namespace tavlora::bench
