/*
 * Sends each desktop request either to the handler given to setHandler or to a program started
 * detached with a single argument. The handler sits in a function-local static guarded by g_mutex.
 * currentHandler copies it out, so the handler runs with the lock released and may itself call
 * setHandler. revealFile asks the file manager over D-Bus asynchronously when a session bus and an
 * application object exist, and falls back to xdg-open on the folder. openURL, openLocalFile and
 * composeMail check their input before anything is handed over.
 */
#include "platform/desktop/Desktop.h"

#include "platform/core/Localizable.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

namespace tavlora::desktop {

namespace {

QMutex g_mutex;
// A function-local static, so the slot is built on first use.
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
    // The folder is opened, not the file, because xdg-open on the file would open it in its
    // program.
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
        qWarning("The folder %s could not be opened", qPrintable(folder));
}

// Hands target to the handler when one is set (answering true), else leaves it to the caller.
bool handled(const QString& action, const QString& target)
{
    // The copy keeps the handler alive while it runs, even if another thread replaces it
    // meanwhile.
    if (Handler h = currentHandler()) {
        h(action, target);
        return true;
    }
    return false;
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
    if (handled(QStringLiteral("reveal"), absolute))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without an application object there is nothing to parent the watcher to and no thread to
    // hear the reply, so xdg-open is used at once.
    if (!bus.isConnected() || !QCoreApplication::instance()) {
        openFolderWithXdgOpen(absolute);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // Any D-Bus error, no owner of the FileManager1 name among them, falls back to xdg-open.
    // absolute is captured by value because revealFile has returned by the time the answer
    // arrives, and the watcher deletes itself either way.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [absolute](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openFolderWithXdgOpen(absolute);
        w->deleteLater();
    });
}

bool isWebAddress(const QUrl& url)
{
    // The scheme comparison is case-sensitive and relies on QUrl keeping schemes in lower case.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void openURL(const QUrl& url)
{
    if (!isWebAddress(url)) {
        qWarning("Not opened: %s is no web address", qPrintable(url.toString()));
        return;
    }
    // Fully encoded, so the argument starts with the scheme and can never start with "-".
    const QString address = url.toString(QUrl::FullyEncoded);
    if (handled(QStringLiteral("open"), address))
        return;
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
        qWarning("The address %s could not be opened", qPrintable(address));
}

void openLocalFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Checked here rather than left to xdg-open, which would report a missing file only on its own
    // error output, where nobody sees it.
    if (!info.isFile()) {
        qWarning("Not opened: %s is no file", qPrintable(path));
        return;
    }
    const QString absolute = info.absoluteFilePath();
    if (handled(QStringLiteral("open-file"), absolute))
        return;
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {absolute}))
        qWarning("The file %s could not be opened", qPrintable(absolute));
}

QUrl mailAddress(const QString& subject, const QString& body, const QString& attachment)
{
    QString lines = body;
    // CR LF is first turned into LF, so each line break becomes exactly one CR LF: "a\r\nb\nc"
    // gives "a\r\nb\r\nc".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Escaped by hand: QUrlQuery would leave "&", "=" and "+" of a text as they are.
    QByteArray address =
        "mailto:?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(lines);
    if (!attachment.isEmpty())
        address += "&attach=" + QUrl::toPercentEncoding(QFileInfo(attachment).absoluteFilePath());
    // The bytes are already percent-encoded, so StrictMode parses them as built.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

Error composeMail(const QString& subject, const QString& body, const QString& attachment)
{
    // Checked here: xdg-email refuses a missing attachment only on its own error output, where nobody
    // sees it.
    if (!attachment.isEmpty() && !QFileInfo(attachment).isFile())
        return Error(kDesktopErrorDomain, AttachmentMissing,
                     Localizable::tr("The file to attach, %1, does not exist.").arg(attachment));
    const QString address = mailAddress(subject, body, attachment).toString(QUrl::FullyEncoded);
    if (handled(QStringLiteral("mail"), address))
        return {};
    // Looked up beforehand, so a missing program is told apart from one that fails to start.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return Error(kDesktopErrorDomain, MailProgramMissing,
                     Localizable::tr("No mail hand-off (xdg-email) is installed."));
    if (!QProcess::startDetached(program, {address}))
        return Error(kDesktopErrorDomain, MailProgramFailed, Localizable::tr("The mail program could not be started."));
    return {};
}

} // namespace tavlora::desktop
