#include "platform/core/Files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

Result<QByteArray> readRegularFile(const QString& path, qint64 maxSize)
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
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fileError(ReadFailed, path, errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return fileError(NotARegularFile, path, S_ISDIR(st.st_mode) ? QStringLiteral("a folder, not a file")
                                                                    : QStringLiteral("not a regular file"));
    if (maxSize >= 0 && st.st_size > maxSize)
        return fileError(TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    // Back to blocking reads: a regular file never blocks, and some file systems treat the flag oddly.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fileError(ReadFailed, path, errnoText(errno));
        }
        if (n == 0)
            break;
        data.append(buffer, qsizetype(n));
        if (maxSize >= 0 && data.size() > maxSize) // the file grew while it was read
            return fileError(TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxSize));
    }
    return data;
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
