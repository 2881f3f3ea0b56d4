/*
 * Runs outside programs (ffmpeg, ffprobe, python3, xmllint, desktop-file-validate, dbus-daemon)
 * through runTool, which gives each a UTF-8 locale and a time limit, and turns their output into
 * fixtures, probes and verdicts. The guard classes change state the whole process shares
 * (environment variables, PATH, locale, file size limit, a mount, Qt's message handler) in their
 * constructors and put it back in their destructors, so each guard should end before anything it
 * changed is needed again. The waiting helpers drive the Qt event loop by hand, so queued work
 * runs while a test waits. MessageLog keeps its records in globals behind a mutex because Qt's
 * message handler is a plain function.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include <sys/mount.h>
#include <sys/stat.h>

namespace tavlora::test {

ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs, const QByteArray& stdinData)
{
    ToolResult r;
    QProcess p;
    // Outside readers print names and tags in the locale's character set; without a UTF-8 locale (a bare
    // machine sets none) mediainfo turns every non-ASCII character into "?".
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Starting has its own 10 s limit, separate from timeoutMs; when it fails, r keeps exitCode -1
    // and empty output.
    if (!p.waitForStarted(10000))
        return r;
    if (!stdinData.isEmpty())
        p.write(stdinData);
    // The write channel is closed even with no input, so a program that reads stdin to its end
    // finishes instead of waiting out the timeout.
    p.closeWriteChannel();
    // On timeout the child is killed and reaped before returning; its partial output is dropped
    // and exitCode stays -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // A crash also gives -1, so ok() holds only for a normal exit with status 0.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

const std::vector<UnreadableFileKind>& unreadableFileKinds()
{
    // Built once on the first call and shared by every caller; each make creates its kind at p and
    // answers whether the system call succeeded (the FIFO gets mode 0600).
    static const std::vector<UnreadableFileKind> kinds = {
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }},
        {"device through a link", [](const QString& p) { return QFile::link(QStringLiteral("/dev/null"), p); }},
        {"io error", [](const QString& p) { return QFile::link(QStringLiteral("/proc/self/mem"), p); }},
    };
    return kinds;
}

QByteArray zipArchive(const QList<QPair<QString, QByteArray>>& entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    QStringList args = {QStringLiteral("-c"),
                        QStringLiteral("import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                       "for n, b in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                       "    z.writestr(bytes.fromhex(n).decode(), bytes.fromhex(b))\n"
                                       "z.close()\n"),
                        path};
    // Names and data cross the argument list as hex, so NULs and arbitrary bytes survive; the
    // script decodes each pair, the name as UTF-8. Example: the entry ("a", "\x00") becomes the
    // arguments "61" and "00".
    for (const auto& [name, bytes] : entries)
        args << QString::fromLatin1(name.toUtf8().toHex()) << QString::fromLatin1(bytes.toHex());
    const ToolResult made = runTool(QStringLiteral("/usr/bin/python3"), args);
    if (!made.ok())
        ADD_FAILURE() << "making a ZIP archive: " << made.err.constData();
    // Read before the temporary folder is removed at return; empty when python3 made no file.
    return fileBytes(path);
}

bool makeMedia(const QStringList& args)
{
    // -nostdin keeps ffmpeg from reading the terminal, -y overwrites the output, and error-only
    // logging keeps the failure text short.
    QStringList all{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    all += args;
    const ToolResult r = runTool("ffmpeg", all);
    if (!r.ok())
        ADD_FAILURE() << "ffmpeg " << all.join(' ').toStdString() << " failed: " << r.err.toStdString();
    return r.ok();
}

bool makeClip(const QString& path, double seconds, bool video, bool audio, const QString& size,
              const QString& rate, const QStringList& extraOutputArgs)
{
    QStringList args;
    const QString d = QString::number(seconds);
    // Video is input 0 and audio the next input. Example: makeClip("x.mp4", 1.5) asks for
    // testsrc=size=320x240:rate=25:duration=1.5 and a 1.5 s sine.
    if (video)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate, d);
    if (audio)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(d);
    if (video)
        args << "-pix_fmt" << "yuv420p";
    // extraOutputArgs come after the inputs and before path, so ffmpeg takes them as output
    // options.
    args << extraOutputArgs << path;
    return makeMedia(args);
}

bool makeMovieWithTextTracks(const QString& movie, const QString& srt, double seconds, int textTracks)
{
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("testsrc=d=%1:s=160x120:r=10").arg(seconds)};
    // The same SubRip file is added once per track; mapping each input separately keeps them as
    // distinct streams. Example textTracks = 2: -i srt -i srt -map 0 -map 1 -map 2.
    for (int i = 0; i < textTracks; ++i)
        args << "-i" << srt;
    args << "-map" << "0";
    for (int i = 1; i <= textTracks; ++i)
        args << "-map" << QString::number(i);
    args << "-c:v" << "libx264" << "-c:s" << "mov_text" << "-metadata:s:s:0" << "language=ger" << movie;
    return makeMedia(args);
}

bool writeChapterMetadata(const QString& path, const QList<ChapterMark>& chapters)
{
    QByteArray text = ";FFMETADATA1\n";
    // TIMEBASE=1/1000 makes START and END milliseconds; titles go in as UTF-8 without escaping.
    for (const ChapterMark& c : chapters)
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + QByteArray::number(c.startMs) + "\nEND="
                + QByteArray::number(c.endMs) + "\ntitle=" + c.title.toUtf8() + '\n';
    return writeFileBytes(path, text);
}

QString ffprobeJson(const QString& path, const QStringList& extra)
{
    QStringList args{"-v", "error", "-print_format", "json", "-show_format", "-show_streams"};
    args << extra << path;
    // Only standard output is kept; when ffprobe fails it is empty, and probe then gets an empty
    // object from the unparsable text.
    return QString::fromUtf8(runTool("ffprobe", args).out);
}

QJsonObject probe(const QString& path, const QStringList& extra)
{
    return QJsonDocument::fromJson(ffprobeJson(path, extra).toUtf8()).object();
}

QByteArray frameAt(const QString& path, double seconds, const QString& pixFmt, const QString& vf)
{
    // -ss before -i seeks the input before decoding; "-" sends the raw frame to standard output,
    // width × height × channels bytes.
    QStringList args{"-v", "error", "-ss", QString::number(seconds), "-i", path, "-frames:v", "1"};
    if (!vf.isEmpty())
        args << "-vf" << vf;
    args << "-f" << "rawvideo" << "-pix_fmt" << pixFmt << "-";
    const ToolResult r = runTool("ffmpeg", args);
    if (!r.ok()) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << " failed: " << r.err.toStdString();
        return {};
    }
    return r.out;
}

int changedPixels(const QByteArray& a, const QByteArray& b, int channels, int threshold)
{
    if (a.isEmpty() || a.size() != b.size())
        return -1;
    int count = 0;
    // Steps over whole pixels, ignoring trailing bytes shorter than one. Example channels 3,
    // threshold 8: (10,20,30) against (10,29,30) differs by 9 in green and counts.
    for (qsizetype p = 0; p + channels <= a.size(); p += channels) {
        int most = 0;
        for (int c = 0; c < channels; ++c)
            most = std::max(most, std::abs(int(quint8(a[p + c])) - int(quint8(b[p + c]))));
        count += most > threshold;
    }
    return count;
}

QString xmlProblems(const QString& path)
{
    const ToolResult lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}, 30000);
    // -1 means xmllint did not start or did not finish within 30 s.
    if (lint.exitCode == -1)
        return QStringLiteral("xmllint did not run or did not finish (Debian package libxml2-utils)");
    if (lint.ok())
        return {};
    const QString complaint = QString::fromUtf8(lint.err).trimmed();
    // A failing exit with no error text still gives a non-empty answer, so a failure never reads
    // as no problems.
    return complaint.isEmpty() ? QStringLiteral("xmllint ended with status %1").arg(lint.exitCode) : complaint;
}

IsolatedHome::IsolatedHome()
{
    const QString base = m_dir.path();
    const QList<QPair<QByteArray, QString>> vars{
        {"HOME", base},
        {"XDG_CONFIG_HOME", base + "/.config"},
        {"XDG_DATA_HOME", base + "/.local/share"},
        {"XDG_CACHE_HOME", base + "/.cache"},
        {"XDG_RUNTIME_DIR", base + "/run"},
        {"TMPDIR", base + "/tmp"},
    };
    for (const auto& [name, value] : vars) {
        // An unset variable is saved as a null QByteArray, which the destructor uses to unset it
        // again rather than set it empty.
        m_saved.append({name, qgetenv(name.constData())});
        QDir().mkpath(value);
        qputenv(name.constData(), value.toUtf8());
    }
    // The runtime folder is made owner-only, as the XDG base directory rules require of it.
    QFile::setPermissions(base + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

IsolatedHome::~IsolatedHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

StandInProgram::StandInProgram(const QString& name, const QByteArray& script)
{
    // Without a folder m_valid stays false and PATH is left alone.
    if (!m_dir.isValid())
        return;
    m_path = m_dir.filePath(name);
    QByteArray body = script;
    if (body.isEmpty()) {
        // Each argument ends with a NUL, so texts with line breaks come back whole; the count goes first,
        // and the file appears only once complete.
        QByteArray out = QFile::encodeName(m_path + QStringLiteral(".args"));
        // Shell single-quote escaping: each ' becomes '\'' so any path fits inside the quoted
        // assignment.
        out.replace('\'', "'\\''");
        // Writing to .part and renaming makes the record appear whole. Example: a run with "a" and
        // "b c" writes "2\0a\0b c\0".
        body = "#!/bin/sh\nout='" + out + "'\n"
               "printf '%s\\0' \"$#\" \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
    }
    // On failure m_valid stays false, so the destructor leaves PATH as it is.
    if (!writeFileBytes(m_path, body)
        || !QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_savedPath);
    m_valid = true;
}

StandInProgram::~StandInProgram()
{
    if (m_valid)
        qputenv("PATH", m_savedPath);
}

QStringList StandInProgram::arguments(int timeoutMs)
{
    const QString file = m_path + QStringLiteral(".args");
    if (!waitUntil([&] { return QFileInfo::exists(file); }, timeoutMs))
        return {QStringLiteral("<not started>")};
    const QByteArray bytes = fileBytes(file);
    // Removed after reading, so a later call waits for a new run instead of returning this one
    // again.
    QFile::remove(file);
    QList<QByteArray> fields = bytes.split('\0');
    // Splitting "2\0a\0b c\0" gives "2", "a", "b c" and an empty last field, which is dropped
    // here.
    fields.removeLast(); // after the last field's end
    QStringList args;
    for (const QByteArray& field : fields)
        args << QString::fromUtf8(field);
    // The leading count must equal the remaining fields; on a mismatch the test fails but the
    // fields are still returned.
    if (args.isEmpty() || args.takeFirst().toInt() != args.size())
        ADD_FAILURE() << "the stand-in's record is damaged: " << bytes.toStdString();
    return args;
}

QString screenshotPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("TAVLORA_BINARY_DIR") + QStringLiteral("/tests/ui/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

QString desktopEntryComplaints(const QString& path)
{
    const ToolResult r = runTool(QStringLiteral("desktop-file-validate"), {path});
    // A zero exit gives any warnings trimmed; otherwise the status comes first, -1 when the tool
    // could not run.
    return r.ok() ? QString::fromUtf8(r.out + r.err).trimmed()
                  : QStringLiteral("exit %1: %2").arg(r.exitCode).arg(QString::fromUtf8(r.out + r.err));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Any earlier content is replaced; true only when every byte was written and flushed.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray sourceFileBytes(const QString& relativePath)
{
    const QString path = sourceDir() + QLatin1Char('/') + relativePath;
    QFile f(path);
    // A non-fatal expectation: an unreadable file fails the test, but empty bytes are returned and
    // the test goes on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

bool processIsAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    // The command name in parentheses may itself hold ')', so the last one is used; the state
    // letter sits two bytes after it. Example "42 (a) b) Z 1" gives state Z, so false.
    const qsizetype close = s.lastIndexOf(')');
    return close > 0 && s.mid(close + 2, 1) != "Z";
}

bool installed(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // pred is asked once more after the deadline, so a condition met during the last pass
        // still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from busy-spinning when no events are waiting.
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms)
{
    // pred is never true, so this runs events for the whole ms.
    waitUntil([] { return false; }, ms);
}

void turnEventLoop(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

ScopedLocale::ScopedLocale(const QByteArray& name)
    : m_savedC(std::setlocale(LC_ALL, nullptr))
{
    QByteArray otherSpelling = name;
    // Example: "de_DE.UTF-8" also tried as "de_DE.utf8", only when the first spelling fails.
    otherSpelling.replace(".UTF-8", ".utf8");
    m_inCLibrary = std::setlocale(LC_ALL, name.constData()) || std::setlocale(LC_ALL, otherSpelling.constData());
    // Qt gets the part before the dot: "de_DE.UTF-8" gives "de_DE", "C.UTF-8" gives "C". m_savedQt
    // was made from the default locale before this change.
    QLocale::setDefault(QLocale(QString::fromLatin1(name.left(name.indexOf('.')))));
}

ScopedLocale::~ScopedLocale()
{
    QLocale::setDefault(m_savedQt);
    std::setlocale(LC_ALL, m_savedC.c_str());
}

bool nearColor(const QColor& a, const QColor& b, int tolerance)
{
    // Inclusive bounds: with tolerance 2, 100 against 102 passes and 103 fails.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QByteArray pngBytes(QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? png : QByteArray();
}

QString sourceDir()
{
    const QByteArray env = qgetenv("TAVLORA_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(TAVLORA_SOURCE_DIR_FALLBACK) : QString::fromLocal8Bit(env);
}

QString resourcesDir()
{
    return sourceDir() + "/resources";
}

FileSizeLimit::FileSizeLimit(quint64 bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    // The previous handler is kept so the destructor can put it back.
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft one
    // back.
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
}

SmallDisk::SmallDisk(quint64 bytes)
{
    if (!m_dir.isValid())
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    // Without the right to mount this fails and m_mounted stays false, leaving a plain folder.
    m_mounted = ::mount("tavlora-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                        options.constData())
                == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

PrivateBus::~PrivateBus()
{
    // Never started, or already ended by kill(): nothing to stop.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // terminate asks politely; after 5 s the daemon is killed outright.
    if (!m_daemon.waitForFinished(5000))
        kill();
}

std::string PrivateBus::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        // m_missing lets startOrSkip and startAs choose a skip over a failure.
        m_missing = true;
        return kMissingReason;
    }
    if (!m_dir.isValid())
        return "no temporary folder for the bus";
    m_daemon.setProgram(daemon);
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:tmpdir=") + m_dir.path()});
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    m_daemon.start();
    if (!m_daemon.waitForStarted(10000))
        return "dbus-daemon did not start: " + m_daemon.errorString().toStdString();
    QByteArray out;
    // Reads until a whole line has come, each wait up to 10 s, and stops early when no more output
    // arrives.
    while (!out.contains('\n') && m_daemon.waitForReadyRead(10000))
        out += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(out).trimmed();
    if (m_address.isEmpty())
        return "dbus-daemon printed no address: " + m_daemon.readAllStandardError().toStdString();
    return {};
}

bool PrivateBus::startOrSkip()
{
    const std::string failure = start();
    // GoogleTest's skip and fatal assertions return from the function they are in, which returns nothing.
    [&] {
        // In both outcomes the function then returns false, and the caller must return at once.
        if (m_missing)
            GTEST_SKIP() << failure;
        ASSERT_TRUE(failure.empty()) << failure;
    }();
    return failure.empty();
}

bool PrivateBus::startAs(const char* addressVariable, std::string* skipReason, std::string* error)
{
    const std::string failure = start();
    if (!failure.empty()) {
        *(m_missing ? skipReason : error) = failure;
        return false;
    }
    // Set only after success, so a failed start leaves the environment as it was.
    qputenv(addressVariable, m_address.toUtf8());
    return true;
}

bool PrivateBus::kill()
{
    m_daemon.kill();
    return m_daemon.waitForFinished(5000);
}

namespace {

// The log's state: Qt's handler is a plain function, so it lives outside the object.
QMutex g_logMutex;
QList<MessageLog::Message> g_logged;
QtMessageHandler g_previousHandler = nullptr;

// The context is dropped; only type and text are kept, from whichever thread logs.
void logMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_logMutex);
    g_logged.append({type, text});
}

} // namespace

MessageLog::MessageLog()
{
    // Cleared first, so messages from an earlier log do not show up in this one.
    clear();
    g_previousHandler = qInstallMessageHandler(&logMessage);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(g_previousHandler);
}

QList<MessageLog::Message> MessageLog::messages() const
{
    QMutexLocker lock(&g_logMutex);
    // A copy under the lock, so callers read it without holding the mutex while other threads keep
    // logging.
    return g_logged;
}

QStringList MessageLog::lines() const
{
    QStringList lines;
    for (const Message& m : messages())
        lines << (m.type == QtDebugMsg ? QStringLiteral("debug: ") : QStringLiteral("other: ")) + m.text;
    return lines;
}

void MessageLog::clear()
{
    QMutexLocker lock(&g_logMutex);
    g_logged.clear();
}

} // namespace tavlora::test
