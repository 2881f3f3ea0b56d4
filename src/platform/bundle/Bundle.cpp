/*
 * Tells the program where its resources, helper programs and per-user folders are, and makes
 * private folders. The lookups try fixed candidate lists, built from an environment variable,
 * build-tree and install-prefix paths and the running program's folder, and take the first
 * candidate that exists. Every private folder comes from ensurePrivateDir(). It refuses a parent
 * that others may write to without the sticky bit, creates one level with mode 0700, and then
 * checks with lstat that the folder is a real folder owned by the effective user and closed to
 * group and others. scratchDir() and runtimeDir() build on privateTempDir(), so an Error from it
 * passes through unchanged.
 */
#include "platform/bundle/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora::bundle {
namespace {

QString programDir()
{
    // Without an application object, the folder comes from the kernel's link to the running
    // executable.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

Error bundleError(const QString& message)
{
    return Error(kTavloraErrorDomain, 1, message);
}

// why must not be null. lstat reports a symbolic link as a link instead of following it, so a link
// at the name is refused rather than judged by its target.
bool isPrivateDir(const QString& path, QString* why)
{
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = QStringLiteral("it is a symbolic link");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("it is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("it belongs to user %1").arg(st.st_uid);
        return false;
    }
    // 077 holds every group and other permission bit. For example, mode 0750 gives 0050 and is
    // refused, and the message shows the mode as "750".
    if ((st.st_mode & 077) != 0) {
        *why = QStringLiteral("it is open to other users (mode %1)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

} // namespace

QString identifier()
{
    return QStringLiteral("org.tavlora.Tavlora");
}

QString name()
{
    return QStringLiteral("Tavlora");
}

QString webSiteAddress()
{
    return QStringLiteral("https://tavlora.org");
}

QString version()
{
    const QString set = QCoreApplication::applicationVersion();
    // An application object with an empty version falls back to the build's TAVLORA_VERSION.
    return set.isEmpty() ? QStringLiteral(TAVLORA_VERSION) : set;
}

QStringList resourceSearchDirs()
{
    QStringList dirs;
    const QString env = qEnvironmentVariable("TAVLORA_RESOURCES");
    if (!env.isEmpty())
        dirs << env;
    // The order is the search order, so the environment variable overrides the build tree, and the
    // build tree overrides an installed copy.
    dirs << QStringLiteral(TAVLORA_BUNDLE_BINARY_DIR "/resources") << QStringLiteral(TAVLORA_BUNDLE_SOURCE_DIR "/resources")
         << QDir::cleanPath(programDir() + QStringLiteral("/../share/tavlora"))
         << QStringLiteral(TAVLORA_BUNDLE_INSTALL_PREFIX "/share/tavlora");
    return dirs;
}

QString resourcesDir()
{
    const QStringList dirs = resourceSearchDirs();
    for (const QString& dir : dirs)
        if (QFileInfo(dir).isDir())
            return QDir(dir).absolutePath();
    // When no candidate exists, the last one, the install prefix's folder, is returned anyway.
    return dirs.last();
}

QString pathForResource(const QString& name, const QString& type)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return {};
    QString file = name;
    if (!type.isEmpty())
        file += type.startsWith(QLatin1Char('.')) ? type : QLatin1Char('.') + type;
    // SkipEmptyParts drops doubled and trailing slashes, so "Presets//iPod/" becomes
    // "Presets/iPod". A type of "m4v" or ".m4v" gives the same file name.
    const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return {};
    const QString path = resourcesDir() + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return QFileInfo::exists(path) ? path : QString();
}

QString executablePath(const QString& programName)
{
    // Only bare program names are looked up, since a name with a slash could point outside the
    // candidate folders.
    if (programName.isEmpty() || programName.contains(QLatin1Char('/')))
        return {};
    const QStringList candidates{
        programDir() + QLatin1Char('/') + programName,
        QStringLiteral(TAVLORA_BUNDLE_BINARY_DIR "/src/helper/") + programName,
        QStringLiteral(TAVLORA_BUNDLE_BINARY_DIR "/src/app/") + programName,
        QStringLiteral(TAVLORA_BUNDLE_BINARY_DIR "/bin/") + programName,
        QStringLiteral(TAVLORA_BUNDLE_BINARY_DIR "/") + programName,
        QStringLiteral(TAVLORA_BUNDLE_INSTALL_PREFIX "/bin/") + programName,
    };
    for (const QString& c : candidates) {
        const QFileInfo info(c);
        // The first candidate that is a regular file with execute permission wins, in the order
        // above.
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

QString applicationSupportDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tavlora");
}

QString moviesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

QString desktopDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString configDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tavlora");
}

Result<QString> ensurePrivateDir(const QString& path)
{
    // In a folder that others may write to without the sticky bit, anyone could rename our folder away
    // and put their own in its place.
    const QString parent = QFileInfo(path).absolutePath();
    struct stat pst {};
    // A parent that cannot be stat'ed passes this test; mkdir below then fails on it.
    if (::stat(QFile::encodeName(parent).constData(), &pst) == 0 && (pst.st_mode & (S_IWGRP | S_IWOTH)) &&
        !(pst.st_mode & S_ISVTX))
        return bundleError(QStringLiteral("Refusing to use the folder \"%1\": its parent is writable by others")
                               .arg(path));
    const QByteArray p = QFile::encodeName(path);
    // EEXIST also comes back when a file or link holds the name; isPrivateDir() below refuses
    // those.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return bundleError(QStringLiteral("Cannot create the private folder \"%1\": %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Checked after creating too: the folder may have been there already, made by someone else.
    QString why;
    if (!isPrivateDir(path, &why))
        return bundleError(QStringLiteral("Refusing to use the folder \"%1\": %2").arg(path, why));
    return path;
}

Result<QString> privateConfigDir()
{
    const QString dir = configDir();
    QDir().mkpath(QFileInfo(dir).absolutePath()); // a failure shows in ensurePrivateDir()'s answer
    return ensurePrivateDir(dir);
}

Result<QString> privateTempDir()
{
    QString base = qEnvironmentVariable("TMPDIR");
    // A relative TMPDIR is ignored, so the folder never depends on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStringLiteral("/tmp");
    // Trailing slashes are dropped, so "/tmp/" gives "/tmp/tavlora-1000" for uid 1000.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return ensurePrivateDir(base + QStringLiteral("/tavlora-") + QString::number(::geteuid()));
}

Result<QString> scratchDir()
{
    Result<QString> temp = privateTempDir();
    if (!temp)
        return temp.error();
    return ensurePrivateDir(*temp + QStringLiteral("/Tavlora"));
}

Result<QString> runtimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    // XDG_RUNTIME_DIR itself must pass the private check; the reason a check fails is dropped, and
    // the temporary folder is used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && isPrivateDir(xdg, &why))
        return ensurePrivateDir(QDir::cleanPath(xdg) + QStringLiteral("/tavlora"));
    Result<QString> temp = privateTempDir();
    if (!temp)
        return temp.error();
    return ensurePrivateDir(*temp + QStringLiteral("/run"));
}

} // namespace tavlora::bundle
