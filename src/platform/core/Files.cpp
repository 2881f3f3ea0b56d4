#include "platform/core/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tavlora::files {
namespace {

Error fileError(FileErrorCode code, const QString& path, const QString& why)
{
    return Error(kFileErrorDomain, code, QStringLiteral("%1: %2").arg(path, why));
}

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

// Appends what read() gives until the end of the file or until `data` holds `upTo` bytes (< 0: no bound).
bool readInto(int fd, QByteArray& data, qint64 upTo, int* err)
{
    char buffer[65536];
    while (upTo < 0 || data.size() < upTo) {
        const size_t want = upTo < 0 ? sizeof buffer : size_t(std::min<qint64>(qint64(sizeof buffer), upTo - data.size()));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, qsizetype(n));
    }
    return true;
}

// The contents of the opened regular file fd, whose fstat() is st, up to maxSize bytes (< 0: no limit):
// a file that is larger, or grows past it while it is read, is refused as TooLarge.
Result<QByteArray> readOpenedFile(int fd, const struct stat& st, const QString& path, qint64 maxSize)
{
    if (maxSize >= 0 && st.st_size > maxSize)
        return fileError(TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    int err = 0;
    // One byte past the limit is enough to see that the file grew while it was read.
    if (!readInto(fd, data, maxSize < 0 ? -1 : maxSize + 1, &err))
        return fileError(ReadFailed, path, errnoText(err));
    if (maxSize >= 0 && data.size() > maxSize)
        return fileError(TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    return data;
}

// Puts the finished file `from` at `to` without replacing anything there: a rename that refuses to
// replace, or, where the file system cannot make a rename refuse, a hard link (which never replaces)
// and then removing the old name. A file system with neither fails the move. Answers errno, 0 on success.
int placeWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot refuse a replacement on its own.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    return errno;
}

// Copies the open file `in` into the new file `out`: the kernel's copy where it can, plain reads and
// writes where it cannot. Answers errno, 0 on success.
int copyContents(int in, int out)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            return 0;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        break; // not offered between these two files: copy by hand from where it stopped
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (const int err = writeAll(out, buffer, size_t(n)))
            return err;
    }
}

Error moveError(const QString& from, const QString& to, const QString& why, FileErrorCode code = MoveFailed)
{
    return Error(kFileErrorDomain, code, QStringLiteral("%1 could not be moved to %2: %3").arg(from, to, why));
}

// Tells the copy's watcher that its partial copy is gone, on every way out of the copy.
struct CopyEndNotice {
    const MoveOptions& options;
    const QString& to;
    ~CopyEndNotice()
    {
        if (options.copyEnded)
            options.copyEnded(to);
    }
};

// The copy: a partial copy beside the target, checked, then put in place without replacing anything.
Result<bool> copyBeside(const QString& from, const QString& to, const MoveOptions& options)
{
    struct stat st {};
    const Result<int> in = openRegularFile(from, &st);
    if (!in)
        return moveError(from, to, in.error().message);
    Closer inCloser{*in};

    if (options.copyBegins)
        options.copyBegins(to);
    const CopyEndNotice endNotice{options, to};
    const QFileInfo target(to);
    QByteArray temp = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                                        + QStringLiteral(".partial-XXXXXX"));
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return moveError(from, to, errnoText(errno));
    int err = copyContents(*in, out);
    struct stat copied {};
    if (err == 0 && ::fchmod(out, options.mode.value_or(st.st_mode & 07777)) != 0)
        err = errno;
    if (err == 0 && ::fsync(out) != 0)
        err = errno;
    if (err == 0 && ::fstat(out, &copied) != 0)
        err = errno;
    ::close(out);
    if (err == 0 && copied.st_size != st.st_size) {
        ::unlink(temp.constData());
        return moveError(from, to, QStringLiteral("the copy has %1 bytes instead of %2")
                                       .arg(qint64(copied.st_size))
                                       .arg(qint64(st.st_size)));
    }
    if (err == 0)
        err = placeWithoutReplacing(temp, QFile::encodeName(to));
    if (err != 0) {
        ::unlink(temp.constData());
        return moveError(from, to, err == EEXIST ? QStringLiteral("a file of that name exists") : errnoText(err),
                         err == EEXIST ? TargetExists : MoveFailed);
    }
    return true;
}

// The move across file systems: the checked copy in place, then the source removed.
Result<bool> copyThenRemove(const QString& from, const QString& to, const MoveOptions& options)
{
    if (Result<bool> copied = copyBeside(from, to, options); !copied)
        return copied;
    // The copy is complete and in place. A source that cannot be removed leaves two copies, never none.
    if (::unlink(QFile::encodeName(from).constData()) != 0)
        qWarning("%s was copied to %s but could not be removed: %s", qUtf8Printable(from), qUtf8Printable(to),
                 qUtf8Printable(errnoText(errno)));
    return true;
}

bool isTaken(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

Result<int> openRegularFile(const QString& path, struct stat* st)
{
    const QByteArray name = QFile::encodeName(path);
    // Devices, FIFOs and sockets are refused before they are opened (opening some devices does
    // something). The type is checked again on the opened descriptor, and O_NONBLOCK keeps a FIFO put in
    // the file's place in between from making the open wait for a writer.
    struct stat before {};
    if (::stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        return fileError(NotARegularFile, path, S_ISDIR(before.st_mode) ? QStringLiteral("a folder, not a file")
                                                                        : QStringLiteral("not a regular file"));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        return fileError(e == ENXIO ? NotARegularFile : CannotOpen, path,
                         e == ENXIO ? QStringLiteral("not a regular file") : errnoText(e));
    }
    if (::fstat(fd, st) != 0) {
        const int e = errno;
        ::close(fd);
        return fileError(ReadFailed, path, errnoText(e));
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(fd);
        return fileError(NotARegularFile, path, S_ISDIR(st->st_mode) ? QStringLiteral("a folder, not a file")
                                                                     : QStringLiteral("not a regular file"));
    }
    // Back to blocking reads: a regular file never blocks, and some file systems treat the flag oddly.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += w;
        n -= size_t(w);
    }
    return 0;
}

mode_t newFileMode()
{
    // The umask can only be read from the kernel's status of the process; setting it to read it back
    // would change it for every thread for a moment.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

QString sidePathFor(const QString& path, const QString& extension)
{
    // A name without an extension gets one added.
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > nameStart ? path.left(dot) : path) + QLatin1Char('.') + extension;
}

QString freeGroupPathFor(const QString& target, const QStringList& sideExtensions, int maxSuffix)
{
    const auto groupTaken = [&sideExtensions](const QString& p) {
        if (isTaken(p))
            return true;
        for (const QString& extension : sideExtensions)
            if (isTaken(sidePathFor(p, extension)))
                return true;
        return false;
    };
    if (!groupTaken(target))
        return target;
    const QFileInfo info(target);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? target : target.left(target.size() - suffix.size() - 1);
    QString candidate = target;
    for (int n = 1; n <= maxSuffix; ++n) {
        candidate = suffix.isEmpty() ? QStringLiteral("%1_%2").arg(stem).arg(n)
                                     : QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(suffix);
        if (!groupTaken(candidate))
            return candidate;
    }
    return candidate;
}

QString freePathFor(const QString& target, int maxSuffix)
{
    return freeGroupPathFor(target, {}, maxSuffix);
}

Result<bool> moveFile(const QString& from, const QString& to, const MoveOptions& options)
{
    const QByteArray source = QFile::encodeName(from);
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return moveError(from, to, errnoText(errno), CannotOpen);
    if (!S_ISREG(st.st_mode))
        return moveError(from, to, QStringLiteral("not a regular file"), NotARegularFile);
    // The mode is given through a descriptor of the file itself once it is in place: by then another
    // program may have put something else at either name.
    const int fd = options.mode ? ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                                : -1;
    const int openError = fd < 0 ? errno : 0;
    const int err = placeWithoutReplacing(source, QFile::encodeName(to));
    if (err == 0 && options.mode) {
        const int modeError = fd < 0 ? openError : (::fchmod(fd, *options.mode) == 0 ? 0 : errno);
        if (modeError != 0) // a file system without modes (FAT): the file is delivered as it allows
            qWarning("%s could not be given the mode %o: %s", qUtf8Printable(to), unsigned(*options.mode),
                     qUtf8Printable(errnoText(modeError)));
    }
    if (fd >= 0)
        ::close(fd);
    if (err == 0)
        return true;
    if (err == EXDEV)
        return copyThenRemove(from, to, options);
    return moveError(from, to, err == EEXIST ? QStringLiteral("a file of that name exists") : errnoText(err),
                     err == EEXIST ? TargetExists : MoveFailed);
}

Result<bool> copyFile(const QString& from, const QString& to, const MoveOptions& options)
{
    return copyBeside(from, to, options);
}

namespace {

Result<QString> moveToFreeName(const QString& from, const QString& target, const QStringList& sideExtensions,
                               int maxSuffix, const MoveOptions& options)
{
    for (int attempt = 1;; ++attempt) {
        const QString path = freeGroupPathFor(target, sideExtensions, maxSuffix);
        const Result<bool> moved = moveFile(from, path, options);
        if (moved)
            return path;
        if (moved.error().code != TargetExists || attempt == 3)
            return moved.error();
    }
}

} // namespace

Result<QString> moveToFreeGroupPath(const QString& from, const QString& target, const QStringList& sideExtensions,
                                    const MoveOptions& options)
{
    return moveToFreeName(from, target, sideExtensions, 256, options);
}

Result<QString> moveToFreePath(const QString& from, const QString& target, int maxSuffix, const MoveOptions& options)
{
    return moveToFreeName(from, target, {}, maxSuffix, options);
}

Result<QString> moveIntoFolder(const QString& from, const QString& folder, const MoveOptions& options)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return Error(kFileErrorDomain, FolderNotMade, QStringLiteral("%1 could not be made").arg(folder));
    return moveToFreePath(from, QDir(folder).filePath(QFileInfo(from).fileName()), 256, options);
}

bool isPartialCopyName(const QString& fileName, const QString& targetName)
{
    const QString prefix = QLatin1Char('.') + targetName + QStringLiteral(".partial-");
    if (targetName.isEmpty() || fileName.size() != prefix.size() + 6 || !fileName.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < fileName.size(); ++i) {
        const QChar c = fileName.at(i);
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

PartialCopyCleanup removePartialCopiesOf(const QString& target)
{
    PartialCopyCleanup cleanup;
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString targetName = info.fileName();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return cleanup; // a folder that is gone holds no leftover
    Closer dirCloser{dir};
    // Each entry is judged and removed through the descriptor of the folder opened, without following a
    // link at its name.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isPartialCopyName(name, targetName))
            continue;
        const QByteArray entry = QFile::encodeName(name);
        const QString path = QDir(folder).filePath(name);
        struct stat st {};
        if (::fstatat(dir, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue; // not a copy of ours
        if (::unlinkat(dir, entry.constData(), 0) == 0)
            cleanup.removed << path;
        else
            cleanup.failed << QStringLiteral("%1: %2").arg(path, errnoText(errno));
    }
    return cleanup;
}

Result<QByteArray> readRegularFile(const QString& path, qint64 maxSize)
{
    struct stat st {};
    const Result<int> fd = openRegularFile(path, &st);
    if (!fd)
        return fd.error();
    Closer closer{*fd};
    return readOpenedFile(*fd, st, path, maxSize);
}

Result<QByteArray> readRegularFileHead(const QString& path, qint64 bytes)
{
    struct stat st {};
    const Result<int> fd = openRegularFile(path, &st);
    if (!fd)
        return fd.error();
    Closer closer{*fd};
    QByteArray data;
    int err = 0;
    if (!readInto(*fd, data, std::max<qint64>(bytes, 0), &err))
        return fileError(ReadFailed, path, errnoText(err));
    return data;
}

bool setFileMimeTypeAttribute(const QString& path, const QByteArray& mimeType)
{
    return ::setxattr(QFile::encodeName(path).constData(), "user.mime_type", mimeType.constData(),
                      size_t(mimeType.size()), 0)
           == 0;
}

QString unusedAsidePath(const QString& path, const QString& tag)
{
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int i = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++i)
        target = base + QStringLiteral("-%1").arg(i);
    return target;
}

namespace {

// Whether a file's owner and mode keep it to this user.
bool isPrivate(const struct stat& st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

Result<QByteArray> readPrivateFile(const QString& path, qint64 maxSize)
{
    const QByteArray name = QFile::encodeName(path);
    // Judged before the open, so a file open to others is never read, and again on the descriptor, in
    // case the file was swapped in between.
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? fileError(NotFound, path, QStringLiteral("no such file"))
                               : fileError(CannotOpen, path, errnoText(errno));
    const auto judge = [&](const struct stat& s) -> Error {
        if (S_ISLNK(s.st_mode))
            return fileError(NotARegularFile, path, QStringLiteral("a symbolic link, not a file"));
        if (!S_ISREG(s.st_mode))
            return fileError(NotARegularFile, path, QStringLiteral("not a regular file"));
        if (!isPrivate(s))
            return fileError(NotPrivate, path, QStringLiteral("other users may read or change it"));
        return {};
    };
    if (Error e = judge(st))
        return e;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT)
            return fileError(NotFound, path, QStringLiteral("no such file"));
        if (e == ELOOP)
            return fileError(NotARegularFile, path, QStringLiteral("a symbolic link, not a file"));
        return fileError(CannotOpen, path, errnoText(e));
    }
    Closer closer{fd};
    if (::fstat(fd, &st) != 0)
        return fileError(ReadFailed, path, errnoText(errno));
    if (Error e = judge(st))
        return e;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return readOpenedFile(fd, st, path, maxSize);
}

std::optional<AtomicWriteFailure> writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                                                      const QString& tempPrefix)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // mkostemp creates the file exclusively (never through a link planted at the name) with mode 0600;
    // fchmod then gives it the caller's mode, whatever the umask.
    QByteArray temp = QFile::encodeName(folder + QLatin1Char('/') + tempPrefix + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return AtomicWriteFailure{"create", errno};
    const char* step = "write";
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (err == 0)
        err = writeAll(fd, bytes.constData(), size_t(bytes.size()));
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        step = "close";
    }
    if (err == 0 && ::rename(temp.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        err = errno;
        step = "rename";
    }
    if (err != 0) {
        ::unlink(temp.constData());
        return AtomicWriteFailure{step, err};
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

Result<bool> writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QString tempPrefix = QLatin1Char('.') + QFileInfo(path).fileName() + QStringLiteral(".new-");
    if (const std::optional<AtomicWriteFailure> failed = writeFileAtomically(path, bytes, 0600, tempPrefix))
        return fileError(WriteFailed, path, errnoText(failed->error));
    return true;
}

QString reasonOf(const Error& error, const QString& path)
{
    const QString prefix = path + QStringLiteral(": ");
    return error.message.startsWith(prefix) ? error.message.mid(prefix.size()) : error.message;
}

} // namespace tavlora::files
