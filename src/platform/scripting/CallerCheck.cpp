/*
 * Decides, without ever blocking, whether a bus call may run, judged by the caller's user id as
 * the bus daemon reports it. check() answers at once for this process's own connection and for
 * callers whose id is already stored. Otherwise it delays the call's reply, queues the call on the
 * caller's entry and, for a new caller, sends one GetConnectionUnixUser question through ask().
 * answered() then refuses the queued calls or hands them to relay(), which sends each call again
 * to this process's own connection and passes the answer back. The waiting and relaying counts,
 * together with NameOwnerChanged, let forgetIfDone() decide when an entry may be dropped.
 */
#include "platform/scripting/CallerCheck.h"

#include "platform/scripting/ScriptingService.h"

#include <QDBusPendingCallWatcher>

#include <unistd.h>

namespace tavlora::scripting {

namespace {
const QString kDaemonService = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString kDaemonInterface = QStringLiteral("org.freedesktop.DBus");
} // namespace

// Busy gets the try-again wording; every other verdict gets the wording about the user.
QString CallerCheck::refusalText(Verdict verdict, const QString& why)
{
    if (verdict == Verdict::Busy)
        return QStringLiteral("The caller could not be checked just now (%1); try the call again.").arg(why);
    return QStringLiteral("Only the user running this program may script it (%1).").arg(why);
}

CallerCheck::CallerCheck(const QDBusConnection& bus, const QString& serviceName, QObject* parent)
    : QObject(parent), m_bus(bus), m_serviceName(serviceName)
{
    // One subscription for every name: what leaves is forgotten. (Should it fail, the bound on the
    // number of callers still holds the memory.)
    m_bus.connect(kDaemonService, kDaemonPath, kDaemonInterface, QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString,QString,QString)));
}

CallerCheck::Verdict CallerCheck::check(const QDBusMessage& call, QString* why)
{
    // Writes the reason only when why is non-null; Allowed and Deferred returns leave *why
    // untouched.
    const auto verdict = [why](Verdict v, const QString& reason) {
        if (why)
            *why = reason;
        return v;
    };
    // The sender is the caller's unique connection name, which is the key of m_callers.
    const QString name = call.service();
    if (name.isEmpty())
        return verdict(Verdict::Refused, QStringLiteral("the message names no sender"));
    // Our own connection is this process: the calls run again below come this way.
    if (name == m_bus.baseService())
        return Verdict::Allowed;

    auto it = m_callers.find(name);
    // With a stored id, an entry is busy only while relays are pending, because answered() empties
    // waiting before it sets the id.
    if (it != m_callers.end() && it->uid) {
        if (*it->uid != uint(::getuid()))
            return verdict(Verdict::Refused, QStringLiteral("the caller runs as user %1").arg(*it->uid));
        if (!it->busy())
            return Verdict::Allowed;
        // Earlier calls of this caller are still being run again: this one goes the same way, after them.
        call.setDelayedReply(true);
        relay(name, call);
        return Verdict::Deferred;
    }
    // This limit applies only to calls that would be queued; callers with a known id skip it. A
    // caller still being asked also arrives here and is queued behind its earlier calls.
    if (m_waitingCalls >= kMaxWaitingCalls)
        return verdict(Verdict::Busy, QStringLiteral("too many calls are waiting for their callers to be known"));
    // A new caller gets an entry and exactly one question; later calls from that name are only
    // appended to waiting. When makeRoom() frees nothing, the call is answered Busy and no entry
    // is made.
    if (it == m_callers.end()) {
        makeRoom();
        if (m_callers.size() >= kMaxCallers)
            return verdict(Verdict::Busy, QStringLiteral("too many callers are being checked at once"));
        it = m_callers.insert(name, Caller{});
        ask(name);
    }
    // The delayed reply keeps Qt from sending the slot's return value; the real reply comes later
    // from relay() or refuse().
    call.setDelayedReply(true);
    it->waiting.append(call);
    ++m_waitingCalls;
    return Verdict::Deferred;
}

void CallerCheck::ask(const QString& name)
{
    QDBusMessage question = QDBusMessage::createMethodCall(kDaemonService, kDaemonPath, kDaemonInterface,
                                                           QStringLiteral("GetConnectionUnixUser"));
    question << name;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question), this);
    // The name is captured by value, so the answer finds its entry by name even if the hash has
    // been rehashed meanwhile.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, watcher] {
        watcher->deleteLater();
        answered(name, watcher->reply());
    });
}

void CallerCheck::answered(const QString& name, const QDBusMessage& reply)
{
    const auto it = m_callers.find(name);
    if (it == m_callers.end())
        return;
    // Taking the queue out first leaves busy() to depend only on relays, and the total count drops
    // by as many calls as were queued.
    const QList<QDBusMessage> waiting = std::exchange(it->waiting, {});
    m_waitingCalls -= waiting.size();
    bool ok = false;
    // The id is read only from a normal reply with exactly one argument that converts to uint. For
    // example, a reply of 1000 gives uid 1000 with ok true, while an error reply leaves ok false.
    const uint uid = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
                         ? reply.arguments().constFirst().toUInt(&ok)
                         : 0;
    // The entry is erased before the refusals are sent, so the caller's next call sends a fresh
    // question.
    if (!ok) {
        // Not known, and not kept: a later call of this caller asks again.
        m_callers.erase(it);
        const QString why = reply.type() == QDBusMessage::ErrorMessage
                                ? QStringLiteral("the bus could not tell who the caller is: %1").arg(reply.errorMessage())
                                : QStringLiteral("the bus answered no user id for the caller");
        for (const QDBusMessage& call : waiting)
            refuse(call, true, why);
        return;
    }
    it->uid = uid;
    // Compared with this process's real user id; each queued call is then either refused or
    // relayed, in its original order.
    if (uid != uint(::getuid())) {
        for (const QDBusMessage& call : waiting)
            refuse(call, false, QStringLiteral("the caller runs as user %1").arg(uid));
    } else {
        for (const QDBusMessage& call : waiting)
            relay(name, call);
    }
    // A name that left the bus while its question was pending is dropped here, unless its relays
    // are still running.
    forgetIfDone(name);
}

void CallerCheck::relay(const QString& name, const QDBusMessage& call)
{
    // Same path, interface, member and arguments, but sent to our own unique name. When the slot
    // runs again, check() sees its own connection as the sender and allows it at once.
    QDBusMessage again = QDBusMessage::createMethodCall(m_bus.baseService(), call.path(), call.interface(), call.member());
    again.setArguments(call.arguments());
    ++m_callers[name].relaying;
    // A call to our own connection is delivered here directly (or through the daemon, which says it is
    // ours); either way nothing waits for it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(again), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name, call, watcher] {
        watcher->deleteLater();
        // The entry is looked up again because it may have been forgotten since the relay was
        // sent.
        if (const auto it = m_callers.find(name); it != m_callers.end()) {
            --it->relaying;
            forgetIfDone(name);
        }
        // A caller that asked for no reply is sent nothing.
        if (!call.isReplyRequired())
            return;
        const QDBusMessage answer = watcher->reply();
        // An error answer is passed on with its own name and message; any other answer sends its
        // arguments back to the original caller.
        m_bus.send(answer.type() == QDBusMessage::ErrorMessage
                       ? call.createErrorReply(answer.errorName(), answer.errorMessage())
                       : call.createReply(answer.arguments()));
    });
}

void CallerCheck::refuse(const QDBusMessage& call, bool tryAgain, const QString& why)
{
    // tryAgain picks both the wording and the error name: TryAgain for a daemon that could not
    // answer, AccessDenied for a foreign user.
    const Verdict verdict = tryAgain ? Verdict::Busy : Verdict::Refused;
    const QString text = refusalText(verdict, why);
    qInfo("Script call %s refused: %s", qUtf8Printable(call.member()), qUtf8Printable(text));
    if (call.isReplyRequired())
        m_bus.send(call.createErrorReply(
            errorName(m_serviceName, tryAgain ? Failure::TryAgain : Failure::AccessDenied), text));
}

// An empty newOwner means the name has been released; only entries already in m_callers are
// marked.
void CallerCheck::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    // Only unique names (":1.42") are callers; they leave once, when their connection closes.
    if (!newOwner.isEmpty() || !name.startsWith(QLatin1Char(':')))
        return;
    const auto it = m_callers.find(name);
    if (it == m_callers.end())
        return;
    // The entry stays until its pending calls are done, because answered() and relay() still look
    // it up by name.
    it->left = true;
    forgetIfDone(name);
}

void CallerCheck::forgetIfDone(const QString& name)
{
    const auto it = m_callers.find(name);
    // An entry without an id is never dropped here, so a pending question always finds its entry.
    if (it != m_callers.end() && it->left && !it->busy() && it->uid)
        m_callers.erase(it);
}

void CallerCheck::makeRoom()
{
    // Only entries with a known id and nothing pending are removed. If every entry is still being
    // asked or relaying, the table stays full and check() answers Busy.
    if (m_callers.size() < kMaxCallers)
        return;
    // A caller forgotten here is only asked about again on its next call.
    m_callers.removeIf([](const QHash<QString, Caller>::iterator it) { return it->uid && !it->busy(); });
}

} // namespace tavlora::scripting
