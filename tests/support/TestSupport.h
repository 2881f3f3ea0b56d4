#pragma once
// Shared helpers for the tests: temporary folders, outside programs (ffmpeg, ffprobe, mediainfo...),
// an isolated home folder, and waiting on the event loop.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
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

// Makes a media fixture: runs `ffmpeg -hide_banner -loglevel error -y <args>`. Fails the current test
// (ADD_FAILURE) with ffmpeg's error output when it does not succeed.
bool makeMedia(const QStringList& args);

// A lavfi clip: seconds of testsrc (size WxH at rate) and/or a sine tone, into path (format from extension).
bool makeClip(const QString& path, double seconds = 2.0, bool video = true, bool audio = true,
              const QString& size = QStringLiteral("320x240"), const QString& rate = QStringLiteral("25"),
              const QStringList& extraOutputArgs = {});

QString ffprobeJson(const QString& path, const QStringList& extra = {});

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

// Spins the event loop until pred() is true or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

QString sourceDir();   // the project's source folder
// The bytes of a file (empty when it cannot be read), and a file written with bytes (false when that fails).
QByteArray fileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);
// The bytes of a file of the source tree (a path relative to it); fails the current test when unreadable.
QByteArray sourceFileBytes(const QString& relativePath);
QString resourcesDir(); // resources/ of the source tree

} // namespace tavlora::test
