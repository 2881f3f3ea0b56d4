#pragma once
// Scripting from outside the program: one object published on a D-Bus bus (the session bus) at a fixed
// path under a well-known name, so that scripts and other programs can call it with gdbus, dbus-send or
// busctl. This layer knows nothing of what the object offers; it publishes it, and gives its calls what
// each of them needs before it acts: the caller check, the argument rules and the error replies.
//
// Errors go back as D-Bus error replies named after the service: "<service>.Error.AccessDenied",
// "<service>.Error.InvalidArgument", "<service>.Error.NoSuchObject" and "<service>.Error.TryAgain" (the
// caller could not be checked just now; the same call may well succeed), each with a message for people.
//
// Thread contract: make, publish and destroy on the thread whose event loop serves the bus calls (the
// main thread); the object's slots are called there.

#include "platform/core/Error.h"
#include "platform/scripting/CallerCheck.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <memory>

namespace tavlora::scripting {

enum class Failure { AccessDenied, InvalidArgument, NoSuchObject, TryAgain };

// "<serviceName>.Error.AccessDenied" and so on.
QString errorName(const QString& serviceName, Failure failure);

// What a string argument may be. Limits of 0 mean none.
struct StringRule {
    qsizetype maxCharacters = 0; // UTF-16 code units, as the string arrives
    qsizetype maxUtf8Bytes = 0;  // the encoded size, for file paths the system measures in bytes
    bool allowControlCharacters = false; // C0/C1 controls, DEL and line/paragraph separators
    bool absolutePath = false;           // must begin with "/"
};

// Why value breaks rule ("is longer than 1024 characters"), or an empty string when it keeps it.
QString stringProblem(const QString& value, const StringRule& rule);

// Publishes one object on a bus: registers it at the path with its scriptable slots and properties (their
// introspection data included), then claims the name, so the object is there as soon as the name is seen.
// The name is neither queued for nor taken from another owner. Destroying the service (or withdraw())
// releases the name and the path.
class ScriptingService {
public:
    ScriptingService(const QDBusConnection& bus, const QString& serviceName, const QString& objectPath);
    ~ScriptingService();
    ScriptingService(const ScriptingService&) = delete;
    ScriptingService& operator=(const ScriptingService&) = delete;

    // False, with nothing left registered and the reason in *error, when there is no bus, the path is
    // taken or the name has another owner. Writes one log line either way. object must outlive the
    // publication.
    bool publish(QObject* object, Error* error = nullptr);
    void withdraw();
    bool isPublished() const { return m_published; }

    QString serviceName() const { return m_serviceName; }
    QString objectPath() const { return m_objectPath; }
    QDBusConnection connection() const { return m_bus; }

private:
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_objectPath;
    bool m_published = false;
};

// The base of a published object. Its slots begin with callerAllowed() and checkArgument() and end a
// refused call with fail(); each of these answers the bus call with an error reply and logs one line.
// Called directly (not from the bus), the caller check passes and refusals are only logged.
// The caller check waits for nothing (see CallerCheck.h): the first call of a caller not yet known
// returns from its slot at once, its reply delayed, and the slot runs again once the bus has said who
// the caller is. A slot must therefore do nothing before callerAllowed() that it could not do twice.
class ScriptableObject : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit ScriptableObject(const QString& serviceName, QObject* parent = nullptr);

protected:
    // The caller runs as this program's user. Otherwise the slot returns at once: the AccessDenied (or
    // TryAgain) reply has been sent, or the call runs again once the caller is known.
    bool callerAllowed() const;
    // value keeps rule; otherwise the InvalidArgument reply, naming the argument, has been sent.
    bool checkArgument(const QString& name, const QString& value, const StringRule& rule) const;
    // Sends the error reply; the slot's own return value is then not sent.
    void fail(Failure failure, const QString& message) const;

private:
    QString m_serviceName;
    mutable std::unique_ptr<CallerCheck> m_callers; // made on the first call from a bus
};

} // namespace tavlora::scripting
