#include "model/DestinationPasswordKey.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavlora::DestinationPasswordKey {

namespace {

QMutex g_mutex;
QHash<QString, QByteArray> g_cache; // by key file path: tests and suites may move the config folder

Error keyError(int code, const QString& message)
{
    return Error(kTavloraErrorDomain, code, message);
}

// The key as files::readPrivateFile() reads a private file, told in the key's own words.
Result<QByteArray> readKeyFile(const QString& path)
{
    const auto notPrivate = [&] {
        return keyError(EPERM, QStringLiteral("The password key file %1 is not a private %2-byte file of this user; "
                                              "stored passwords cannot be read until it is fixed or removed.")
                                   .arg(path)
                                   .arg(kSecretSize));
    };
    const auto cannotOpen = [&](int e) {
        return keyError(e, QStringLiteral("The password key file %1 cannot be opened: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(e))));
    };
    Result<QByteArray> bytes = files::readPrivateFile(path, kSecretSize);
    if (!bytes.ok()) {
        switch (bytes.error().code) {
        case files::NotFound:
            return cannotOpen(ENOENT);
        case files::CannotOpen: // a private file of this user that still cannot be opened: no read permission
            return keyError(EACCES, QStringLiteral("The password key file %1 cannot be opened: %2")
                                        .arg(path, files::reasonOf(bytes.error(), path)));
        case files::ReadFailed:
            return keyError(EIO, QStringLiteral("The password key file %1 could not be read.").arg(path));
        case files::NotARegularFile:
            // A link is never followed, and is reported as the refused open of one.
            if (QFileInfo(path).isSymLink())
                return cannotOpen(ELOOP);
            return notPrivate();
        default: // open to others, another user's, or too large
            return notPrivate();
        }
    }
    if (bytes->size() != kSecretSize)
        return notPrivate();
    return bytes;
}

// Writes a new secret under a temporary name and links it into place, so a second process never reads
// a half-written key; when another process won the race, its key is used.
Result<QByteArray> createKeyFile(const QString& path)
{
    QByteArray bytes(kSecretSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kSecretSize) != 1)
        return keyError(EIO, QStringLiteral("No random bytes for the password key."));
    const QString temp = path + QStringLiteral(".%1.tmp").arg(::getpid());
    const QByteArray tempNative = QFile::encodeName(temp);
    ::unlink(tempNative.constData());
    const int fd = ::open(tempNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return keyError(errno, QStringLiteral("The password key file %1 cannot be created: %2")
                                   .arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    bool ok = ::write(fd, bytes.constData(), size_t(kSecretSize)) == kSecretSize;
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) {
        ::unlink(tempNative.constData());
        return keyError(EIO, QStringLiteral("The password key file %1 could not be written.").arg(temp));
    }
    const QByteArray native = QFile::encodeName(path);
    const int linked = ::link(tempNative.constData(), native.constData());
    const int linkErrno = errno;
    ::unlink(tempNative.constData());
    if (linked != 0) {
        if (linkErrno == EEXIST)
            return readKeyFile(path);
        return keyError(linkErrno, QStringLiteral("The password key file %1 cannot be created: %2")
                                       .arg(path, QString::fromLocal8Bit(std::strerror(linkErrno))));
    }
    return bytes;
}

} // namespace

QString keyFilePath()
{
    return QDir(bundle::configDir()).filePath(kFileName);
}

Result<QByteArray> secret()
{
    const QString path = keyFilePath();
    QMutexLocker lock(&g_mutex);
    if (auto it = g_cache.constFind(path); it != g_cache.constEnd())
        return *it;
    Result<QString> folder = bundle::privateConfigDir();
    if (!folder.ok())
        return folder.error();
    Result<QByteArray> key = QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? readKeyFile(path)
                                                                                    : createKeyFile(path);
    if (key.ok())
        g_cache.insert(path, key.value());
    return key;
}

Result<QString> passphraseForUuid(const QString& uuid)
{
    Result<QByteArray> key = secret();
    if (!key.ok())
        return key.error();
    return QString::fromLatin1(key.value().toHex()) + QLatin1Char(':') + uuid;
}

} // namespace tavlora::DestinationPasswordKey
