#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QtDebug>

namespace tavlora::desktop {

namespace {

QMutex g_mutex;
Handler& handlerSlot()
{
    static Handler h;
    return h;
}

Handler currentHandler()
{
    QMutexLocker lock(&g_mutex);
    return handlerSlot();
}

void openFolderWithXdgOpen(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
        qWarning("The folder %s could not be opened", qPrintable(folder));
}

} // namespace

void setHandler(Handler handler)
{
    QMutexLocker lock(&g_mutex);
    handlerSlot() = std::move(handler);
}

void revealFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (Handler h = currentHandler()) {
        h(QStringLiteral("reveal"), absolute);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !QCoreApplication::instance()) {
        openFolderWithXdgOpen(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [absolute](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openFolderWithXdgOpen(absolute);
        w->deleteLater();
    });
}

void openURL(const QUrl& url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        qWarning("Not opened: %s is no web address", qPrintable(url.toString()));
        return;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    if (Handler h = currentHandler()) {
        h(QStringLiteral("open"), address);
        return;
    }
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
        qWarning("The address %s could not be opened", qPrintable(address));
}

} // namespace tavlora::desktop
