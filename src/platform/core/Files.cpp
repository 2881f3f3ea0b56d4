#include "platform/core/Files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Opens a regular file for reading, or the regular file a symbolic link leads to; refuses anything else
// without an open that could block. The caller closes the descriptor.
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

} // namespace

Result<QByteArray> readRegularFile(const QString& path, qint64 maxSize)
{
    struct stat st {};
    const Result<int> fd = openRegularFile(path, &st);
    if (!fd)
        return fd.error();
    Closer closer{*fd};
    if (maxSize >= 0 && st.st_size > maxSize)
        return fileError(TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxSize));

    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    int err = 0;
    // One byte past the limit is enough to see that the file grew while it was read.
    if (!readInto(*fd, data, maxSize < 0 ? -1 : maxSize + 1, &err))
        return fileError(ReadFailed, path, errnoText(err));
    if (maxSize >= 0 && data.size() > maxSize)
        return fileError(TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    return data;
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

} // namespace tavlora::files
