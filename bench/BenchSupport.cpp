/*
 * Shared helpers for the benchmarks, all on one pattern: any failure goes to fail(), which prints
 * and exits, so callers never check a result. timeUntilSynced() is the timing core. It reads CPU
 * usage from getrusage before and after, runs the work, then calls syncFile(). timeProgram()
 * builds on it, and the MP4 box helpers read files through the shared BoxReader.
 */
#include "BenchSupport.h"

#include "platform/bundle/Bundle.h"
#include "platform/mp4/BoxReader.h"
#include "platform/plist/Plist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tavlora::bench {

void fail(const QString& message)
{
    // A bench may fail before its QCoreApplication exists (DeliveryMemoryBench isolates its home
    // folder first), so the name falls back to "bench".
    const QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                          : QStringLiteral("bench");
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(message));
    // std::exit runs the destructors of static objects but not of main's locals, which is why
    // DeliveryMemoryBench keeps its servers and folders in globals.
    std::exit(1);
}

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

double cpuMsOf(int who)
{
    rusage u{};
    getrusage(who, &u);
    // Seconds and microseconds are summed separately, then scaled: 1 s and 500000 µs give 1000 +
    // 500 = 1500 ms.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // When the open fails, fail() exits before close is reached.
    if (fd < 0 || ::fsync(fd) != 0)
        fail(QStringLiteral("cannot sync %1").arg(path));
    ::close(fd);
}

void makeRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(path));
    // A 4 MiB buffer holds 524288 words and is refilled for every chunk.
    std::vector<quint64> block((4 << 20) / sizeof(quint64));
    // The fixed seed makes every run write the same bytes.
    quint64 state = 0x9e3779b97f4a7c15ULL;
    for (qint64 written = 0; written < size;) {
        for (quint64& word : block) {
            quint64 z = (state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        // The last chunk is cut to what remains. For 10 MiB, the writes are 4, 4 and 2 MiB.
        const qint64 n = std::min<qint64>(size - written, qint64(block.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char*>(block.data()), n) != n)
            fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        written += n;
    }
    file.close();
    syncFile(path);
}

qint64 processStatusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read /proc/self/status"));
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    fail(QStringLiteral("/proc/self/status has no %1").arg(QLatin1String(field)));
}

QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    // With standard input on the null device, the tool cannot wait for terminal input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    // A timeout of -1 waits without limit, so a hung tool hangs the bench.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    return p.readAllStandardOutput();
}

QJsonObject probe(const QString& path, const QString& entries)
{
    const QByteArray json = runTool(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                               QStringLiteral("-show_entries"), entries,
                                                               QStringLiteral("-of"), QStringLiteral("json"), path});
    return QJsonDocument::fromJson(json).object();
}

double frameRate(const QString& ratio)
{
    const QStringList parts = ratio.split(QLatin1Char('/'));
    // A rate without a slash divides by 1: "25" gives 25. "30000/1001" gives about 29.97. "0/0"
    // has denominator 0 and gives 0.
    const double denominator = parts.value(1, QStringLiteral("1")).toDouble();
    return denominator > 0 ? parts.value(0).toDouble() / denominator : 0;
}

Times timeUntilSynced(const QString& output, const std::function<void()>& work)
{
    // The output is removed first, so a stale file cannot be synced in place of the new one.
    QFile::remove(output);
    Times t;
    // RUSAGE_CHILDREN counts only children that have ended and been waited for, so the work must
    // wait for its programs before returning.
    const double selfBefore = cpuMsOf(RUSAGE_SELF);
    const double childrenBefore = cpuMsOf(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    work();
    // The sync is inside the timed span, so the time runs until the data is on disk, not just
    // until it is written to the cache.
    syncFile(output);
    t.totalMs = double(timer.nsecsElapsed()) / 1e6;
    t.selfCpuMs = cpuMsOf(RUSAGE_SELF) - selfBefore;
    t.childCpuMs = cpuMsOf(RUSAGE_CHILDREN) - childrenBefore;
    return t;
}

Times timeProgram(const QString& program, const QStringList& arguments, const QString& output,
                  const QProcessEnvironment& environment)
{
    // The lambda captures by reference; this is sound only because timeUntilSynced runs it before
    // returning.
    return timeUntilSynced(output, [&] {
        QProcess p;
        p.setProgram(program);
        p.setArguments(arguments);
        p.setProcessEnvironment(environment);
        // All three streams go to the null device, so output that is never read costs nothing and
        // cannot fill a pipe.
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start();
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("%1 failed (%2)").arg(QFileInfo(program).fileName()).arg(p.exitCode()));
    });
}

std::vector<TopLevelBox> topLevelBoxes(const QString& path)
{
    const Result<mp4::BoxReader> reader = mp4::BoxReader::open(path);
    if (!reader)
        fail(QStringLiteral("cannot read the boxes of %1: %2").arg(path, reader.error().message));
    std::vector<TopLevelBox> boxes;
    for (const mp4::Box& box : reader->root().children)
        boxes.push_back({mp4::fourccToString(box.type).toLatin1(), qint64(box.offset)});
    return boxes;
}

qint64 mdatOffset(const QString& path)
{
    for (const TopLevelBox& box : topLevelBoxes(path))
        if (box.type == "mdat")
            return box.offset;
    return -1;
}

QVariantMap presetResource(const QString& name)
{
    const QString path = bundle::pathForResource(name, QStringLiteral("xml"));
    if (path.isEmpty())
        fail(QStringLiteral("the preset %1.xml is not among the resources").arg(name));
    const Result<QVariant> preset = plist::readFile(path);
    if (!preset)
        fail(QStringLiteral("cannot read %1: %2").arg(path, preset.error().message));
    return preset->toMap();
}

ClipArguments clipArguments(int argc, char** argv, int defaultRuns)
{
    ClipArguments a;
    // With any other argument count, runs stays 0 and the check below prints the usage. A runs
    // argument that is not a number gives 0 through atoi and also prints the usage.
    if (argc == 3 || argc == 4) {
        a.clipPath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
        a.work = QDir(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath());
        a.runs = argc == 4 ? std::atoi(argv[3]) : defaultRuns;
    }
    if (a.runs < 1 || !a.work.exists()) {
        std::fprintf(stderr, "usage: %s clip work-folder [runs per side]\n", argv[0]);
        std::exit(2);
    }
    return a;
}

QString ffmpegExecutable()
{
    const QString executable = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (executable.isEmpty())
        fail(QStringLiteral("ffmpeg is not on the search path"));
    return executable;
}

void interleaved(int run, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    // Even runs put ours first and odd runs put theirs first: run 0 is ours then theirs, run 1 is
    // theirs then ours.
    if (run % 2 == 0) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With an even count, this returns the lower of the two middle values. For 4 values, that is
    // index 1 after sorting.
    return v[(v.size() - 1) / 2];
}

QString list(const std::vector<double>& v, int decimals)
{
    QStringList s;
    for (double x : v)
        s << QString::number(x, 'f', decimals);
    return s.join(QLatin1Char(' '));
}

} // namespace tavlora::bench
