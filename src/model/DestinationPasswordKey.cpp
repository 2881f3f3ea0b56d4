#include "model/DestinationPasswordKey.h"

#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora::DestinationPasswordKey {

namespace {

QMutex g_mutex;
QHash<QString, QByteArray> g_cache; // by key file path: tests and suites may move the config folder

Error keyError(int code, const QString& message)
{
    return Error(kTavloraErrorDomain, code, message);
}

Result<QByteArray> readKeyFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return keyError(errno, QStringLiteral("The password key file %1 cannot be opened: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != kSecretSize) {
        ::close(fd);
        return keyError(EPERM, QStringLiteral("The password key file %1 is not a private %2-byte file of this user; "
                                              "stored passwords cannot be read until it is fixed or removed.")
                                   .arg(path)
                                   .arg(kSecretSize));
    }
    QByteArray bytes(kSecretSize, '\0');
    qsizetype got = 0;
    while (got < kSecretSize) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(kSecretSize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got != kSecretSize)
        return keyError(EIO, QStringLiteral("The password key file %1 could not be read.").arg(path));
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
    const QString dir = bundle::configDir();
    const QString path = QDir(dir).filePath(kFileName);
    QMutexLocker lock(&g_mutex);
    if (auto it = g_cache.constFind(path); it != g_cache.constEnd())
        return *it;
    QDir().mkpath(QFileInfo(dir).absolutePath()); // the config home itself may not exist yet
    Result<QString> folder = bundle::ensurePrivateDir(dir);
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
