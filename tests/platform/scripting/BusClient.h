#pragma once
// An outside client for tests of services that live on the test's own thread: gdbus (or another bus tool)
// runs as a child process while the event loop keeps turning, so the service can answer it. Its replies,
// printed in GVariant text ("([{'name': <'x'>}],)"), are read back into QVariants.

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace tavlora::test {

struct BusReply {
    int exitCode = -1; // -1: not started or did not end in time
    QString out;
    QString err;
    bool ok() const { return exitCode == 0; }
    // The error name of a refused call, as gdbus ("GDBus.Error:<name>: ...") or dbus-send ("Error <name>: ...")
    // prints it; empty when there is none.
    QString errorName() const
    {
        for (const QString& lead : {QStringLiteral("GDBus.Error:"), QStringLiteral("Error ")}) {
            const qsizetype at = err.indexOf(lead);
            if (at < 0)
                continue;
            const qsizetype from = at + lead.size();
            const qsizetype end = err.indexOf(QLatin1Char(':'), from);
            return err.mid(from, end < 0 ? -1 : end - from).trimmed();
        }
        return {};
    }
};

// Runs program with args, turning the event loop until it ends (within timeoutMs). childSetUp runs in the
// child before it starts the program (to change its user, say).
inline BusReply runWhileServing(const QString& program, const QStringList& args, int timeoutMs = 60000,
                                const std::function<void()>& childSetUp = {},
                                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    if (childSetUp)
        p.setChildProcessModifier(childSetUp);
    p.start(program, args);
    BusReply reply;
    if (!p.waitForStarted(10000))
        return reply;
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return reply;
    }
    reply.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    reply.out = QString::fromUtf8(p.readAllStandardOutput());
    reply.err = QString::fromUtf8(p.readAllStandardError());
    return reply;
}

// A string argument for gdbus in GVariant text, so that gdbus never reads it as another type.
inline QString gvariantString(const QString& s)
{
    QString out = QStringLiteral("'");
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

// Reads the GVariant text gdbus prints: tuples and arrays become QVariantLists, dictionaries QVariantMaps
// (keys as text), variants their value, strings, booleans and numbers (a double when written with a
// point or exponent) themselves. Type annotations ("@a{sv}", "int64") are skipped.
class GVariantText {
public:
    static QVariant parse(const QString& text, bool* ok = nullptr)
    {
        GVariantText p(text);
        QVariant v = p.value();
        p.spaces();
        const bool good = p.m_ok && p.m_at == p.m_text.size();
        if (ok)
            *ok = good;
        return good ? v : QVariant();
    }

private:
    explicit GVariantText(const QString& text) : m_text(text) {}

    bool more() const { return m_at < m_text.size(); }
    QChar peek() const { return more() ? m_text.at(m_at) : QChar(); }
    void spaces()
    {
        while (more() && peek().isSpace())
            ++m_at;
    }
    void expect(QChar c)
    {
        spaces();
        if (peek() == c)
            ++m_at;
        else
            m_ok = false;
    }
    QVariant value()
    {
        spaces();
        if (!more()) {
            m_ok = false;
            return {};
        }
        const QChar c = peek();
        if (c == QLatin1Char('@')) {
            while (more() && !peek().isSpace())
                ++m_at;
            return value();
        }
        if (c.isLetter()) {
            const qsizetype from = m_at;
            while (more() && peek().isLetterOrNumber())
                ++m_at;
            const QString word = m_text.mid(from, m_at - from);
            if (word == QLatin1String("true") || word == QLatin1String("false"))
                return word == QLatin1String("true");
            if (word == QLatin1String("nothing"))
                return {};
            return value(); // a type keyword before its value
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('['))
            return list(c == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char(']'));
        if (c == QLatin1Char('{'))
            return dictionary();
        if (c == QLatin1Char('<')) {
            ++m_at;
            QVariant v = value();
            expect(QLatin1Char('>'));
            return v;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return string();
        return number();
    }
    QVariant list(QChar close)
    {
        ++m_at;
        QVariantList items;
        spaces();
        while (m_ok && more() && peek() != close) {
            items << value();
            spaces();
            if (peek() == QLatin1Char(','))
                ++m_at;
            spaces();
        }
        expect(close);
        return items;
    }
    QVariant dictionary()
    {
        ++m_at;
        QVariantMap entries;
        spaces();
        while (m_ok && more() && peek() != QLatin1Char('}')) {
            const QString key = value().toString();
            expect(QLatin1Char(':'));
            entries.insert(key, value());
            spaces();
            if (peek() == QLatin1Char(','))
                ++m_at;
            spaces();
        }
        expect(QLatin1Char('}'));
        return entries;
    }
    QVariant string()
    {
        const QChar quote = m_text.at(m_at++);
        QString out;
        while (more() && peek() != quote) {
            QChar c = m_text.at(m_at++);
            if (c != QLatin1Char('\\') || !more()) {
                out += c;
                continue;
            }
            c = m_text.at(m_at++);
            const auto hex = [&](int digits) {
                const uint code = m_text.mid(m_at, digits).toUInt(nullptr, 16);
                m_at += digits;
                return QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            };
            switch (c.unicode()) {
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 'a': out += QLatin1Char('\a'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'v': out += QLatin1Char('\v'); break;
            case 'u': out += hex(4); break;
            case 'U': out += hex(8); break;
            default: out += c;
            }
        }
        expect(quote);
        return out;
    }
    QVariant number()
    {
        const qsizetype from = m_at;
        while (more() && (peek().isLetterOrNumber() || peek() == QLatin1Char('-') || peek() == QLatin1Char('+')
                          || peek() == QLatin1Char('.')))
            ++m_at;
        const QString text = m_text.mid(from, m_at - from);
        bool ok = false;
        QVariant v;
        if (!text.startsWith(QLatin1String("0x")) && (text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e'))))
            v = text.toDouble(&ok);
        else
            v = text.toLongLong(&ok, 0);
        if (!ok)
            m_ok = false;
        return v;
    }

    QString m_text;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// A connection of this process to the bus at address, under a name of its own, for tests that send many
// calls at once; closed when it goes (a connection dropped unclosed makes the bus library abort).
class BusConnection {
public:
    BusConnection(const QString& address, const QString& name)
        : m_name(name), m_bus(QDBusConnection::connectToBus(address, name))
    {
    }
    ~BusConnection() { close(); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    QDBusConnection& bus() { return m_bus; }
    bool isConnected() const { return !m_closed && m_bus.isConnected(); }
    // Leaves the bus at once (a connection closes only once no object refers to it).
    void close()
    {
        if (!m_closed) {
            m_bus = QDBusConnection(QString());
            QDBusConnection::disconnectFromBus(m_name);
        }
        m_closed = true;
    }
    // Blocks until the daemon has passed on every message sent before (it answers each connection's
    // messages in order); false when it did not answer.
    bool flush()
    {
        QDBusPendingCall id = m_bus.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        id.waitForFinished();
        return !id.isError();
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_closed = false;
};

// A call of member on interface at path of service, with string arguments.
inline QDBusMessage busCall(const QString& service, const QString& path, const QString& member,
                            const QStringList& stringArguments = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, service, member);
    for (const QString& a : stringArguments)
        m << a;
    return m;
}

// The error of the first failed call among calls ("" when none failed) and how many failed; all must
// have finished.
inline QString firstFailure(const QList<QDBusPendingCall>& calls, int* failed = nullptr)
{
    QString first;
    int count = 0;
    for (const QDBusPendingCall& c : calls)
        if (c.isError() && count++ == 0)
            first = c.error().name() + QStringLiteral(": ") + c.error().message();
    if (failed)
        *failed = count;
    return first;
}

inline bool allFinished(const QList<QDBusPendingCall>& calls)
{
    for (const QDBusPendingCall& c : calls)
        if (!c.isFinished())
            return false;
    return true;
}

// The program gdbus, or an empty string when it is not installed (Debian package libglib2.0-bin).
inline QString gdbusProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gdbus"));
}
inline constexpr const char* kGdbusMissing = "gdbus is not installed (Debian package libglib2.0-bin)";

// `gdbus call` of interface.method at dest's path on the bus at address, each argument a string.
inline BusReply gdbusCall(const QString& address, const QString& dest, const QString& path, const QString& method,
                          const QStringList& stringArguments = {})
{
    QStringList args{QStringLiteral("call"), QStringLiteral("--address"), address, QStringLiteral("--dest"), dest,
                     QStringLiteral("--object-path"), path, QStringLiteral("--method"), method};
    for (const QString& a : stringArguments)
        args << gvariantString(a);
    return runWhileServing(gdbusProgram(), args);
}

// The single value a successful `gdbus call` printed (its one-element tuple opened); invalid otherwise.
inline QVariant replyValue(const BusReply& reply)
{
    bool ok = false;
    const QVariantList tuple = GVariantText::parse(reply.out.trimmed(), &ok).toList();
    return reply.ok() && ok && tuple.size() == 1 ? tuple.constFirst() : QVariant();
}

} // namespace tavlora::test
