/*
 * Provides the shared pieces for scripting over D-Bus: error names built from the service name,
 * string argument checks, publication of one object, and the base class whose slots use them.
 * ScriptingService registers the object first, then claims the name, and undoes the registration
 * when the claim fails. ScriptableObject creates a CallerCheck for the connection a call arrives
 * on and turns its verdicts, like failed argument checks, into logged error replies.
 */
#include "platform/scripting/ScriptingService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QtGlobal>

namespace tavlora::scripting {

namespace {

// Each enumerator has its own text; "Failed" is reached only for a value outside the enumeration.
const char* failureName(Failure failure)
{
    switch (failure) {
    case Failure::AccessDenied:
        return "AccessDenied";
    case Failure::InvalidArgument:
        return "InvalidArgument";
    case Failure::NoSuchObject:
        return "NoSuchObject";
    case Failure::TryAgain:
        return "TryAgain";
    }
    return "Failed";
}

// Characters that would break a log line or hide text where a name or path is shown.
bool isControlCharacter(QChar c)
{
    // The Cc category covers the C0 controls, DEL and the C1 controls; U+2028 and U+2029 are added
    // as the line and paragraph separators.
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

// For example, "org.example.App" with TryAgain gives "org.example.App.Error.TryAgain".
QString errorName(const QString& serviceName, Failure failure)
{
    return serviceName + QStringLiteral(".Error.") + QLatin1String(failureName(failure));
}

// The checks run in a fixed order (characters, bytes, each character, absolute path), and the
// first problem found is reported.
QString stringProblem(const QString& value, const StringRule& rule)
{
    if (rule.maxCharacters > 0 && value.size() > rule.maxCharacters)
        return QStringLiteral("is longer than %1 characters").arg(rule.maxCharacters);
    // The two limits can differ. For example, 300 copies of "é" are 300 UTF-16 units but 600 UTF-8
    // bytes, so a 500-character limit passes them and a 512-byte limit refuses them.
    if (rule.maxUtf8Bytes > 0 && value.toUtf8().size() > rule.maxUtf8Bytes)
        return QStringLiteral("is longer than %1 bytes").arg(rule.maxUtf8Bytes);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Positions are reported from 1, and the code unit is printed as four hex digits, so a tab
        // at index 0 reads "U+0009 at position 1".
        if (!rule.allowControlCharacters && isControlCharacter(c))
            return QStringLiteral("contains the control character U+%1 at position %2")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                .arg(i + 1);
        // Half a character cannot be encoded for the system (the bus never delivers one; a direct call might).
        if (c.isHighSurrogate() ? i + 1 == value.size() || !value.at(i + 1).isLowSurrogate()
                                : c.isLowSurrogate() && (i == 0 || !value.at(i - 1).isHighSurrogate()))
            return QStringLiteral("contains an incomplete character at position %1").arg(i + 1);
    }
    // An empty value fails this check, since it does not begin with "/".
    if (rule.absolutePath && !value.startsWith(QLatin1Char('/')))
        return QStringLiteral("is not an absolute path (it must begin with \"/\")");
    return {};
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
    // Withdrawing first releases any earlier publication, so publishing again never leaves the old
    // name or path behind.
    withdraw();
    const auto refuse = [&](const QString& reason) {
        qInfo("%s cannot be scripted: %s", qUtf8Printable(m_serviceName), qUtf8Printable(reason));
        return setError(error, Error(kTavloraErrorDomain, 1, reason));
    };
    // The bus interface is needed to claim the name, so a connection without one is treated as no
    // bus.
    if (!m_bus.isConnected() || !m_bus.interface())
        return refuse(m_bus.lastError().isValid() ? QStringLiteral("no bus (%1)").arg(m_bus.lastError().message())
                                                  : QStringLiteral("no bus"));
    if (!m_bus.registerObject(m_objectPath, object,
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableProperties))
        return refuse(QStringLiteral("the object path %1 is taken").arg(m_objectPath));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = m_bus.interface()->registerService(
        m_serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply, or any result other than ServiceRegistered (for example, the name already
    // has an owner), unregisters the path again, leaving nothing registered.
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
    // The flag is cleared first, so a second call does nothing; the path is unregistered even when
    // the bus can no longer release the name.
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
    // The cache of callers belongs to one connection, so a call arriving on a connection with a
    // different name replaces the check and everything it had stored.
    if (!m_callers || m_callers->connectionName() != connection().name())
        m_callers = std::make_unique<CallerCheck>(connection(), m_serviceName);
    QString why;
    const CallerCheck::Verdict verdict = m_callers->check(message(), &why);
    switch (verdict) {
    case CallerCheck::Verdict::Allowed:
        return true;
    // The reply has already been delayed and the call will run again, so the slot must return
    // without acting.
    case CallerCheck::Verdict::Deferred:
        return false;
    case CallerCheck::Verdict::Refused:
    case CallerCheck::Verdict::Busy:
        break;
    }
    // Busy becomes the TryAgain reply and Refused becomes AccessDenied, each with the text that
    // says what was found.
    fail(verdict == CallerCheck::Verdict::Busy ? Failure::TryAgain : Failure::AccessDenied,
         CallerCheck::refusalText(verdict, why));
    return false;
}

bool ScriptableObject::checkArgument(const QString& name, const QString& value, const StringRule& rule) const
{
    const QString problem = stringProblem(value, rule);
    if (problem.isEmpty())
        return true;
    // For example, an argument "path" given as "tmp" with absolutePath set produces: The argument
    // "path" is not an absolute path (it must begin with "/").
    fail(Failure::InvalidArgument, QStringLiteral("The argument \"%1\" %2.").arg(name, problem));
    return false;
}

void ScriptableObject::fail(Failure failure, const QString& message) const
{
    // A direct call is logged under a placeholder name and gets no reply, since there is no bus
    // message to answer.
    const QString call = calledFromDBus() ? this->message().member() : QStringLiteral("(direct call)");
    qInfo("Script call %s refused: %s", qUtf8Printable(call), qUtf8Printable(message));
    if (calledFromDBus())
        sendErrorReply(errorName(m_serviceName, failure), message);
}

} // namespace tavlora::scripting
