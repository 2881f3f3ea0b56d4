#include "platform/power/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavlora {

namespace {
constexpr int kCallTimeoutMs = 1000;
} // namespace

SleepInhibitor::SleepInhibitor(const QString& who, const QString& why)
{
    // Debug lines only: the job goes on either way, and a warning here would alarm the user about a
    // desktop that simply has no login manager.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qDebug("Sleep is not blocked: no system bus (%s)", qPrintable(bus.lastError().message()));
        return;
    }
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        qDebug("Sleep is not blocked: the system bus cannot pass file descriptors");
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
    // Block, not BlockWithGui: nothing else of the program may run while it waits.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qDebug("Sleep is not blocked: %s", qPrintable(reply.errorMessage()));
        return;
    }
    const QVariantList arguments = reply.arguments();
    const QDBusUnixFileDescriptor lock =
        arguments.size() == 1 ? qvariant_cast<QDBusUnixFileDescriptor>(arguments.first()) : QDBusUnixFileDescriptor();
    if (!lock.isValid()) {
        qDebug("Sleep is not blocked: the login manager answered without a lock (signature %s)",
               qPrintable(reply.signature()));
        return;
    }
    // The reply's copy closes with the reply; ours lives with this object. Close-on-exec, so a program
    // we start cannot keep the machine awake after we let go.
    m_fd = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0)
        qDebug("Sleep is not blocked: the lock could not be kept (%s)", strerror(errno));
}

SleepInhibitor::~SleepInhibitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tavlora
