#include "platform/scripting/ScriptingService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QtGlobal>

#include <unistd.h>

namespace tavlora::scripting {

namespace {

const char* failureName(Failure failure)
{
    switch (failure) {
    case Failure::AccessDenied:
        return "AccessDenied";
    case Failure::InvalidArgument:
        return "InvalidArgument";
    case Failure::NoSuchObject:
        return "NoSuchObject";
    }
    return "Failed";
}

// Characters that would break a log line or hide text where a name or path is shown.
bool isControlCharacter(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString errorName(const QString& serviceName, Failure failure)
{
    return serviceName + QStringLiteral(".Error.") + QLatin1String(failureName(failure));
}

QString stringProblem(const QString& value, const StringRule& rule)
{
    if (rule.maxCharacters > 0 && value.size() > rule.maxCharacters)
        return QStringLiteral("is longer than %1 characters").arg(rule.maxCharacters);
    if (rule.maxUtf8Bytes > 0 && value.toUtf8().size() > rule.maxUtf8Bytes)
        return QStringLiteral("is longer than %1 bytes").arg(rule.maxUtf8Bytes);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!rule.allowControlCharacters && isControlCharacter(c))
            return QStringLiteral("contains the control character U+%1 at position %2")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                .arg(i + 1);
        // Half a character cannot be encoded for the system (the bus never delivers one; a direct call might).
        if (c.isHighSurrogate() ? i + 1 == value.size() || !value.at(i + 1).isLowSurrogate()
                                : c.isLowSurrogate() && (i == 0 || !value.at(i - 1).isHighSurrogate()))
            return QStringLiteral("contains an incomplete character at position %1").arg(i + 1);
    }
    if (rule.absolutePath && !value.startsWith(QLatin1Char('/')))
        return QStringLiteral("is not an absolute path (it must begin with \"/\")");
    return {};
}

bool senderIsThisUser(const QDBusConnection& bus, const QDBusMessage& message, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (message.service().isEmpty())
        return refuse(QStringLiteral("the message names no sender"));
    // Asked of the daemon directly and blocking: the answer comes from the bus, and no other call can
    // slip in while we wait.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    ask << message.service();
    const QDBusMessage reply = bus.call(ask, QDBus::Block);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return refuse(QStringLiteral("the bus could not tell who the caller is: %1").arg(reply.errorMessage()));
    bool ok = false;
    const uint uid = reply.arguments().constFirst().toUInt(&ok);
    if (!ok)
        return refuse(QStringLiteral("the bus answered no user id for the caller"));
    if (uid != uint(::getuid()))
        return refuse(QStringLiteral("the caller runs as user %1").arg(uid));
    return true;
}

ScriptingService::ScriptingService(const QDBusConnection& bus, const QString& serviceName, const QString& objectPath)
    : m_bus(bus), m_serviceName(serviceName), m_objectPath(objectPath)
{
}

ScriptingService::~ScriptingService()
{
    withdraw();
}

bool ScriptingService::publish(QObject* object, Error* error)
{
    withdraw();
    const auto refuse = [&](const QString& reason) {
        qInfo("%s cannot be scripted: %s", qUtf8Printable(m_serviceName), qUtf8Printable(reason));
        return setError(error, Error(kTavloraErrorDomain, 1, reason));
    };
    if (!m_bus.isConnected() || !m_bus.interface())
        return refuse(m_bus.lastError().isValid() ? QStringLiteral("no bus (%1)").arg(m_bus.lastError().message())
                                                  : QStringLiteral("no bus"));
    if (!m_bus.registerObject(m_objectPath, object,
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableProperties))
        return refuse(QStringLiteral("the object path %1 is taken").arg(m_objectPath));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(m_objectPath);
        return refuse(claimed.isValid() ? QStringLiteral("another program owns the name %1 on the bus").arg(m_serviceName)
                                        : QStringLiteral("the name %1 could not be claimed: %2")
                                              .arg(m_serviceName, claimed.error().message()));
    }
    m_published = true;
    qInfo("Scripting interface %s published at %s", qUtf8Printable(m_serviceName), qUtf8Printable(m_objectPath));
    return true;
}

void ScriptingService::withdraw()
{
    if (!m_published)
        return;
    m_published = false;
    if (m_bus.isConnected() && m_bus.interface())
        m_bus.interface()->unregisterService(m_serviceName);
    m_bus.unregisterObject(m_objectPath);
}

ScriptableObject::ScriptableObject(const QString& serviceName, QObject* parent)
    : QObject(parent), m_serviceName(serviceName)
{
}

bool ScriptableObject::callerAllowed() const
{
    if (!calledFromDBus())
        return true;
    QString why;
    if (senderIsThisUser(connection(), message(), &why))
        return true;
    fail(Failure::AccessDenied, QStringLiteral("Only the user running this program may script it (%1).").arg(why));
    return false;
}

bool ScriptableObject::checkArgument(const QString& name, const QString& value, const StringRule& rule) const
{
    const QString problem = stringProblem(value, rule);
    if (problem.isEmpty())
        return true;
    fail(Failure::InvalidArgument, QStringLiteral("The argument \"%1\" %2.").arg(name, problem));
    return false;
}

void ScriptableObject::fail(Failure failure, const QString& message) const
{
    const QString call = calledFromDBus() ? this->message().member() : QStringLiteral("(direct call)");
    qInfo("Script call %s refused: %s", qUtf8Printable(call), qUtf8Printable(message));
    if (calledFromDBus())
        sendErrorReply(errorName(m_serviceName, failure), message);
}

} // namespace tavlora::scripting
