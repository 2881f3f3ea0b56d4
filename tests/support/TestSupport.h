#pragma once
// Shared helpers for the tests: temporary folders, outside programs (ffmpeg, ffprobe, mediainfo...),
// an isolated home folder, waiting on the event loop, and how a QString shows in a failed comparison.

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QLocale>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>

namespace tavlora::test {

struct ToolResult {
    int exitCode = -1;     // -1 when the program could not be started or timed out
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Runs a program with an argument list (never through a shell).
ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs = 120000,
                   const QByteArray& stdinData = {});

// The bytes of a ZIP archive of (name, data) entries, deflated, made by Python's zipfile, which stores
// names as given ("../x" included). Fails the current test (ADD_FAILURE) when it cannot be made.
QByteArray zipArchive(const QList<QPair<QString, QByteArray>>& entries);

// Makes a media fixture: runs `ffmpeg -hide_banner -loglevel error -y <args>`. Fails the current test
// (ADD_FAILURE) with ffmpeg's error output when it does not succeed.
bool makeMedia(const QStringList& args);

// A lavfi clip: seconds of testsrc (size WxH at rate) and/or a sine tone, into path (format from extension).
bool makeClip(const QString& path, double seconds = 2.0, bool video = true, bool audio = true,
              const QString& size = QStringLiteral("320x240"), const QString& rate = QStringLiteral("25"),
              const QStringList& extraOutputArgs = {});

// A clip of seconds (testsrc, 160x120 at 10 frames a second, H.264) with textTracks text subtitle tracks
// made from the SubRip file srt: 'tx3g' in MP4, QuickTime text in MOV. The first track is German ("ger"),
// the others carry no language.
bool makeMovieWithTextTracks(const QString& movie, const QString& srt, double seconds = 2.0, int textTracks = 1);

// A chapter of an ffmpeg metadata file: from startMs to endMs (milliseconds), with its title.
struct ChapterMark {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString title;
};
// Writes an ffmpeg metadata file (";FFMETADATA1") with these chapters, for a movie made with it as an
// input and -map_chapters or -map_metadata; false when it cannot be written.
bool writeChapterMetadata(const QString& path, const QList<ChapterMark>& chapters);

QString ffprobeJson(const QString& path, const QStringList& extra = {});
// ffprobe's view of a media file as a JSON object: the format and the streams, and whatever extra asks
// for ({"-show_chapters"}, {"-count_packets"}).
QJsonObject probe(const QString& path, const QStringList& extra = {});

// The picture at `seconds` of a movie's first video stream as raw pixels of pixFmt (ffmpeg's names:
// rgb24, rgba, gray), after the filter chain vf when one is given; empty when ffmpeg fails, which
// fails the current test with its error output.
QByteArray frameAt(const QString& path, double seconds, const QString& pixFmt = QStringLiteral("rgb24"),
                   const QString& vf = {});
// How many pixels of two raw frames of the same size and format (channels bytes a pixel) differ by
// more than threshold in some channel: more than compression noise. -1 when either is empty or the
// sizes differ.
int changedPixels(const QByteArray& a, const QByteArray& b, int channels, int threshold);

// What xmllint finds wrong in an XML file: empty when it reads the file without a complaint, otherwise
// its complaint (or that it did not run, naming its package).
QString xmlProblems(const QString& path);

// Points HOME and the XDG folders at a private temporary folder for the lifetime of the object, and
// restores the old values afterwards.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

// An outside program stood in for while the object lives: script (a whole file, "#!/bin/sh" first) is
// written as name into a private folder that goes first on PATH; PATH comes back as it was found. Without
// a script, the stand-in records the arguments of each run for arguments() to read.
class StandInProgram {
public:
    explicit StandInProgram(const QString& name, const QByteArray& script = {});
    ~StandInProgram();
    StandInProgram(const StandInProgram&) = delete;
    StandInProgram& operator=(const StandInProgram&) = delete;

    // Whether the program is in place: written, executable and first on PATH.
    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    // The arguments of the recording stand-in's latest run, once it has written them all; each run is
    // read once. {"<not started>"} when no run has come within timeoutMs.
    QStringList arguments(int timeoutMs = 10000);

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_savedPath;
    bool m_valid = false;
};

// Ways to put something at a path that exists but cannot be read as a file, even by root: a FIFO (which
// would block a plain open), a folder, a device behind a link, and a link to a file whose read fails with
// an I/O error (/proc/self/mem at offset 0). make() answers whether it succeeded.
struct UnreadableFileKind {
    const char* name;
    std::function<bool(const QString& path)> make;
};
const std::vector<UnreadableFileKind>& unreadableFileKinds();

// A lower file size limit for this process while it lives: writes past it fail with EFBIG (even for
// root) instead of the default signal ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
};

// A small file system of its own (a tmpfs of `bytes`) mounted on a temporary folder while the object
// lives: a full disk, or another file system for moves across file systems. Mounting needs the right to
// mount; where the machine does not give it, mounted() is false and the folder is a plain one.
class SmallDisk {
public:
    explicit SmallDisk(quint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// A D-Bus daemon of the test's own, listening in a private temporary folder, for tests that put stand-in
// services on a bus. It ends with the object.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon: an empty answer when it runs, otherwise why not. missing() tells that the
    // program is not installed (the tests then skip, naming the package).
    std::string start();
    // Starts the daemon for the running test: true when it runs. Otherwise the test is skipped (the
    // daemon is not installed) or has failed with why, and the caller returns at once.
    bool startOrSkip();
    // The set-up of a suite whose stand-in services share this bus: starts it and points the environment
    // variable addressVariable (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS) at it, so the
    // program's own connection of that kind, made afterwards, reaches it. True when that is done;
    // otherwise *skipReason is set when the daemon is not installed, *error for any other failure.
    bool startAs(const char* addressVariable, std::string* skipReason, std::string* error);
    bool missing() const { return m_missing; }
    QString address() const { return m_address; }
    qint64 processId() const { return m_daemon.processId(); }
    // Ends the daemon at once (the bus goes away under its clients); false when it would not end.
    bool kill();

    static constexpr const char* kMissingReason =
        "dbus-daemon is not installed (Debian package dbus-daemon; scripts/install-deps adds it)";

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    bool m_missing = false;
};

// Records the messages Qt's logging is given (qDebug, qWarning... from any thread) while it lives, in
// place of printing them; the handler installed before comes back when it ends. One at a time.
class MessageLog {
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QList<Message> messages() const;
    // Each message as "debug: <text>", or "other: <text>" for every other type.
    QStringList lines() const;
    void clear();
};

// Whether a process runs. A zombie nobody has reaped yet counts as gone (a container's first process
// may never reap the orphans it inherits).
bool processIsAlive(qint64 pid);

// Whether an outside program is installed: found on PATH.
bool installed(const QString& program);
// Why a test that needs one of these programs is skipped, naming the Debian package that brings it.
inline constexpr const char* kXdgMimeMissing = "xdg-mime is not installed (Debian package xdg-utils)";
inline constexpr const char* kXdgOpenMissing = "xdg-open is not installed (Debian package xdg-utils)";
inline constexpr const char* kGioMissing = "gio is not installed (Debian package libglib2.0-bin)";
inline constexpr const char* kDbusSendMissing = "dbus-send is not installed (Debian package dbus-bin)";
inline constexpr const char* kDesktopFileValidateMissing =
    "desktop-file-validate is not installed (Debian package desktop-file-utils)";

// Spins the event loop until pred() is true or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Spins the event loop for ms: a moment for the program to do what nothing outside shows.
void spin(int ms);
// Lets the event loop run the calls queued so far and, over the following turns, those they queue in
// turn: one turn for each hop a chain of queued calls takes.
void turnEventLoop(int turns);

// A locale while it lives, named as the C library names it ("de_DE.UTF-8", "C.UTF-8"): Qt's default
// locale becomes the one of its language and country (the C locale for "C..."), and so does the C
// library's where the machine has it (under this name or its ".utf8" spelling); both come back as they
// were found.
class ScopedLocale {
public:
    explicit ScopedLocale(const QByteArray& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    // Whether the C library's locale changed too (false: the machine lacks the locale).
    bool inCLibrary() const { return m_inCLibrary; }

private:
    QLocale m_savedQt;
    std::string m_savedC;
    bool m_inCLibrary = false;
};

// A German locale (decimal comma, German month names) while it lives.
class GermanLocale : public ScopedLocale {
public:
    GermanLocale() : ScopedLocale("de_DE.UTF-8") {}
};

// A picture of size filled with color, as PNG bytes; empty when it cannot be written.
QByteArray pngBytes(QSize size, const QColor& color);
// Whether two colours differ by at most tolerance in each of red, green and blue (alpha aside): the same
// colour after scaling, blending or compression.
bool nearColor(const QColor& a, const QColor& b, int tolerance);

// A QString for GoogleTest's comparisons, which print std::string as text.
inline std::string str(const QString& s) { return s.toStdString(); }

QString sourceDir();   // the project's source folder
// Where a test keeps a picture for people to look at: <build>/tests/ui/screenshots/<name>.png. The
// folder is made.
QString screenshotPath(const QString& name);
// The bytes of a file (empty when it cannot be read), and a file written with bytes (false when that fails).
QByteArray fileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);
// What desktop-file-validate says about a desktop entry file: empty when it has nothing to say (warnings
// count), else its words (and exit status).
QString desktopEntryComplaints(const QString& path);
// The bytes of a file of the source tree (a path relative to it); fails the current test when unreadable.
QByteArray sourceFileBytes(const QString& relativePath);
QString resourcesDir(); // resources/ of the source tree

} // namespace tavlora::test

// How GoogleTest shows a QString in a failed comparison: its text in quotes, not its bytes. In the
// global namespace, where GoogleTest looks for it beside QString.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
