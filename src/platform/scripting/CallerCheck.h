#pragma once
// Who is calling: the user id of each caller of a published object, as the bus daemon knows it (never from
// anything the caller says), asked once per caller connection and never waited for. A question waited for
// on the thread that serves the bus would stop every other event of that thread (the windows, a second
// launch handing over its files, a quit signal) for each call, and behind a burst of calls it times out,
// which would refuse the program's own user.
//
// A call from a caller not yet known has its reply delayed while the daemon is asked. Once the answer is
// in, the call runs again, as a call on this process's own connection (which is known to be this user),
// and what it answers is passed on to the caller; a caller of another user gets the AccessDenied reply.
// Calls of one caller keep their order. When the daemon cannot answer, the waiting calls get the
// TryAgain reply and nothing is kept, so the caller's next call asks again.
//
// What the daemon said is kept per unique connection name (the daemon never gives one name twice),
// forgotten when that name leaves the bus, and for at most kMaxCallers callers at a time.
//
// Thread contract: make and use on the thread that serves the object's calls; everything runs there.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tavlora::scripting {

class CallerCheck : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxCallers = 4096;
    // Calls kept waiting for the daemon's answers, all callers together; more get the TryAgain reply.
    static constexpr qsizetype kMaxWaitingCalls = 20000;

    enum class Verdict {
        Allowed, // run the call now
        Refused, // another user, or no sender: the caller gets AccessDenied
        Busy,    // too many calls wait already: the caller gets TryAgain
        Deferred // its reply is delayed; the call runs again (or is refused) once the caller is known
    };

    // serviceName names the error replies ("<serviceName>.Error.AccessDenied").
    CallerCheck(const QDBusConnection& bus, const QString& serviceName, QObject* parent = nullptr);

    // For a call being delivered to the object (the message of its bus context). On Refused and Busy,
    // *why says what was found; the caller sends the error reply.
    Verdict check(const QDBusMessage& call, QString* why);
    // The message of the AccessDenied (Refused) or TryAgain (Busy) reply, with what was found.
    static QString refusalText(Verdict verdict, const QString& why);

    QString connectionName() const { return m_bus.name(); }
    // Callers known or being asked about (for tests).
    qsizetype callerCount() const { return m_callers.size(); }

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Caller {
        std::optional<uint> uid;    // what the daemon said; none while it is being asked
        QList<QDBusMessage> waiting; // calls kept, in order, until the answer
        int relaying = 0;           // calls run again whose answers have not come back yet
        bool left = false;          // the name has left the bus: forgotten once nothing is pending
        bool busy() const { return !waiting.isEmpty() || relaying > 0; }
    };

    void ask(const QString& name);
    void answered(const QString& name, const QDBusMessage& reply);
    // Runs call again on our own connection and passes its answer on to the caller.
    void relay(const QString& name, const QDBusMessage& call);
    void refuse(const QDBusMessage& call, bool tryAgain, const QString& why);
    void forgetIfDone(const QString& name);
    void makeRoom();

    QDBusConnection m_bus;
    QString m_serviceName;
    QHash<QString, Caller> m_callers;
    qsizetype m_waitingCalls = 0;
};

} // namespace tavlora::scripting
