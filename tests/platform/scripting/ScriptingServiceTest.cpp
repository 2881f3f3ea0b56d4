// The scripting layer: the rules string arguments are held to, an object published on a private bus and
// called by gdbus, the name kept by its first owner, no bus costing one log line, and callers of another
// user refused by what the bus daemon says of them.
#include "platform/scripting/ScriptingService.h"
#include "BusClient.h"
#include "TestSupport.h"

#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace tavlora;
using namespace tavlora::scripting;
using test::str;

// Each case pairs a value with a rule and the exact problem text `stringProblem` must give; an
// empty problem means the value is accepted.
TEST(ScriptingStringRules, RefuseWhatBreaksTheRuleAndNothingElse)
{
    const StringRule id{.maxCharacters = 8};
    const StringRule path{.maxUtf8Bytes = 8, .absolutePath = true};
    const StringRule text{.allowControlCharacters = true};
    struct Case {
        const char* name;
        QString value;
        StringRule rule;
        const char* problem; // "" when the value keeps the rule
    };
    // Positions count from 1: in "a\tb" the tab is at position 2. The emoji is two UTF-16 units
    // but passes as one character, while a lone high surrogate is reported as incomplete. The
    // over-limit path is 1 + 4 × 2 = 9 UTF-8 bytes against a limit of 8. An empty id passes, but
    // an empty path fails the leading-slash test. The control-character check still applies to
    // paths.
    const std::vector<Case> cases = {
        {"at the character limit", QStringLiteral("abcdefgh"), id, ""},
        {"one character over", QStringLiteral("abcdefghi"), id, "is longer than 8 characters"},
        {"empty", QString(), id, ""},
        {"tab", QStringLiteral("a\tb"), id, "contains the control character U+0009 at position 2"},
        {"line feed", QStringLiteral("a\n"), id, "contains the control character U+000a at position 2"},
        {"delete", QStringLiteral("\x7f"), id, "contains the control character U+007f at position 1"},
        {"C1 control", QStringLiteral("a\u0085"), id, "contains the control character U+0085 at position 2"},
        {"line separator", QStringLiteral("a\u2028"), id, "contains the control character U+2028 at position 2"},
        {"NUL", QString(QChar(0)), id, "contains the control character U+0000 at position 1"},
        {"lone surrogate", QString(QChar(0xd800)), id, "contains an incomplete character at position 1"},
        {"surrogate pair", QString::fromUcs4(U"\U0001F600"), id, ""},
        {"controls allowed", QStringLiteral("a\tb\n"), text, ""},
        {"absolute path at the byte limit", QStringLiteral("/abcdefg"), path, ""},
        // 5 characters, 9 bytes: paths are measured as the system stores them.
        {"path over the byte limit", QStringLiteral("/\u00e9\u00e9\u00e9\u00e9"), path, "is longer than 8 bytes"},
        {"relative path", QStringLiteral("a/b"), path, "is not an absolute path (it must begin with \"/\")"},
        {"empty path", QString(), path, "is not an absolute path (it must begin with \"/\")"},
        {"control in a path", QStringLiteral("/a\rb"), path, "contains the control character U+000d at position 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(str(stringProblem(c.value, c.rule)), c.problem);
    }
}

TEST(ScriptingErrors, AreNamedAfterTheService)
{
    // The error name is the service name, then ".Error.", then the failure's name, so each
    // service's refusals sit in its own namespace.
    EXPECT_EQ(str(errorName(QStringLiteral("org.example.Echo"), Failure::AccessDenied)),
              "org.example.Echo.Error.AccessDenied");
    EXPECT_EQ(str(errorName(QStringLiteral("org.example.Echo"), Failure::InvalidArgument)),
              "org.example.Echo.Error.InvalidArgument");
    EXPECT_EQ(str(errorName(QStringLiteral("org.example.Echo"), Failure::NoSuchObject)),
              "org.example.Echo.Error.NoSuchObject");
}

namespace {

// `kService` serves both as the bus name and as the interface named in `Q_CLASSINFO`, which the
// error names and the gdbus method names rely on.
const QString kService = QStringLiteral("org.example.Echo");
const QString kPath = QStringLiteral("/org/example/Echo");

// A published object as an application would write one: each slot checks its caller and arguments first.
class EchoObject : public ScriptableObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.Echo")
public:
    EchoObject() : ScriptableObject(kService) {}
    // Counts only calls that passed both checks, so a test can tell refused calls from served
    // ones.
    int served = 0;

public slots:
    Q_SCRIPTABLE QString Echo(const QString& text)
    {
        // Returns an empty string after a refusal. The caller still receives the named error, not
        // the empty reply, as the cases in `ServesThisUserAndAnswersRefusalsWithNamedErrors` show.
        if (!callerAllowed() || !checkArgument(QStringLiteral("text"), text, {.maxCharacters = 8}))
            return {};
        ++served;
        return text;
    }
    Q_SCRIPTABLE void Find(const QString& name)
    {
        // For an allowed caller, `Find` always fails with `NoSuchObject` and a message that quotes
        // the name asked for.
        if (callerAllowed())
            fail(Failure::NoSuchObject, QStringLiteral("There is no \"%1\".").arg(name));
    }
};

class ScriptingServiceOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When the private bus cannot start, `startOrSkip` returns false and the test is skipped.
        // Returning here keeps the rest of `SetUp` from running against a bus that is not there.
        if (!m_bus.startOrSkip())
            return;
        if (test::gdbusProgram().isEmpty())
            GTEST_SKIP() << test::kGdbusMissing;
        m_connection = QDBusConnection::connectToBus(m_bus.address(), kConnectionName);
        ASSERT_TRUE(m_connection.isConnected());
    }
    // Disconnects by name so each test's connection is closed; `BusClient.h` notes that a
    // connection dropped unclosed makes the bus library abort.
    void TearDown() override { QDBusConnection::disconnectFromBus(kConnectionName); }

    test::BusReply call(const char* method, const QStringList& args = {})
    {
        // Builds "org.example.Echo.<method>", the interface-qualified member name that `gdbus
        // --method` expects.
        return test::gdbusCall(m_bus.address(), kService, kPath, kService + QLatin1Char('.') + QLatin1String(method), args);
    }
    // Asks the daemon itself through gdbus. A failed or unreadable reply gives an invalid
    // `QVariant`, whose `toBool` is false.
    bool nameHasOwner()
    {
        const test::BusReply r = test::gdbusCall(m_bus.address(), QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), {kService});
        return test::replyValue(r).toBool();
    }

    const QString kConnectionName = QStringLiteral("tavlora-scripting-test");
    test::PrivateBus m_bus;
    // Starts with an empty connection name and is replaced in `SetUp` by the one connected to the
    // private bus.
    QDBusConnection m_connection{QString()};
};

} // namespace

TEST_F(ScriptingServiceOnBus, ServesThisUserAndAnswersRefusalsWithNamedErrors)
{
    EchoObject echo;
    ScriptingService service(m_connection, kService, kPath);
    ASSERT_TRUE(service.publish(&echo));
    EXPECT_TRUE(nameHasOwner());

    const test::BusReply served = call("Echo", {QStringLiteral("hello")});
    ASSERT_TRUE(served.ok()) << str(served.err);
    EXPECT_EQ(str(test::replyValue(served).toString()), "hello");

    struct Case {
        const char* name;
        const char* method;
        QString argument;
        const char* error;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"too long", "Echo", QStringLiteral("123456789"), "org.example.Echo.Error.InvalidArgument",
         "The argument \"text\" is longer than 8 characters."},
        {"control character", "Echo", QStringLiteral("a\x01"), "org.example.Echo.Error.InvalidArgument",
         "The argument \"text\" contains the control character U+0001 at position 2."},
        {"nothing found", "Find", QStringLiteral("it"), "org.example.Echo.Error.NoSuchObject", "There is no \"it\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::BusReply r = call(c.method, {c.argument});
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(str(r.errorName()), c.error) << str(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << str(r.err);
    }
    // Only "hello" was served; the three refused calls leave the counter alone.
    EXPECT_EQ(echo.served, 1);

    // After `withdraw`, the name has no owner and a call to it fails.
    service.withdraw();
    EXPECT_FALSE(nameHasOwner());
    EXPECT_FALSE(call("Echo", {QStringLiteral("again")}).ok());
}

TEST_F(ScriptingServiceOnBus, TheFirstOwnerKeepsTheNameAndASecondIsToldWhy)
{
    EchoObject first, second;
    // Held by pointer so the first service can be destroyed partway through, which frees the name
    // for the second.
    auto firstService = std::make_unique<ScriptingService>(m_connection, kService, kPath);
    ASSERT_TRUE(firstService->publish(&first));

    const QString otherName = QStringLiteral("tavlora-scripting-second");
    {
        // A second connection under its own name acts as another program competing for the same
        // bus name.
        QDBusConnection other = QDBusConnection::connectToBus(m_bus.address(), otherName);
        ScriptingService secondService(other, kService, kPath);
        Error error;
        EXPECT_FALSE(secondService.publish(&second, &error));
        EXPECT_FALSE(secondService.isPublished());
        EXPECT_TRUE(error.message.contains(QStringLiteral("another program owns the name org.example.Echo")))
            << str(error.message);
        ASSERT_TRUE(call("Echo", {QStringLiteral("first")}).ok());
        EXPECT_EQ(first.served, 1);
        EXPECT_EQ(second.served, 0);

        // Once the first has gone, the name is free for the next.
        firstService.reset();
        // Destroying the first service alone releases the name; nothing else is done before
        // checking.
        EXPECT_FALSE(nameHasOwner());
        ASSERT_TRUE(secondService.publish(&second, &error)) << str(error.message);
        ASSERT_TRUE(call("Echo", {QStringLiteral("second")}).ok());
        EXPECT_EQ(second.served, 1);
    }
    // Runs after the block, so `secondService` and its `QDBusConnection` copy are gone before the
    // named connection is closed.
    QDBusConnection::disconnectFromBus(otherName);
}

// The caller check waits for nothing: a burst of calls costs one question to the daemon per caller, and
// what the daemon said of a caller holds for the calls it sent before it left the bus. Checked with a
// question per call, the calls still queued when their caller left were refused as of no known user.
TEST_F(ScriptingServiceOnBus, ABurstOfCallsIsServedAndTheCallersOwnUserNeverRefused)
{
    EchoObject echo;
    ScriptingService service(m_connection, kService, kPath);
    ASSERT_TRUE(service.publish(&echo));
    test::MessageLog log;

    const auto echoCall = [](const QString& text) { return test::busCall(kService, kPath, QStringLiteral("Echo"), {text}); };

    // Answered calls, all sent before the first is served.
    constexpr int kAnswered = 1500;
    // A connection of its own, separate from the service's. Its 1500 calls are all queued before
    // this thread returns to the event loop, so none is served before the last is sent.
    test::BusConnection answered(m_bus.address(), QStringLiteral("tavlora-scripting-burst-answered"));
    ASSERT_TRUE(answered.isConnected());
    QList<QDBusPendingCall> calls;
    for (int i = 0; i < kAnswered; ++i)
        calls << answered.bus().asyncCall(echoCall(QStringLiteral("a")));

    // A caller that was served once, then sends calls without waiting for answers and leaves the bus
    // before they are served (the service, on this thread, serves nothing until the end of the block).
    constexpr int kUnanswered = 1500;
    {
        test::BusConnection leaving(m_bus.address(), QStringLiteral("tavlora-scripting-burst-leaving"));
        ASSERT_TRUE(leaving.isConnected());
        QDBusPendingCall first = leaving.bus().asyncCall(echoCall(QStringLiteral("first")));
        // The one answered call from this caller is served while its connection is still on the
        // bus.
        ASSERT_TRUE(test::waitUntil([&] { return first.isFinished(); }));
        ASSERT_FALSE(first.isError()) << str(first.error().message());
        for (int i = 0; i < kUnanswered; ++i)
            ASSERT_TRUE(leaving.bus().send(echoCall(QStringLiteral("b"))));
        // Makes sure the daemon has passed on all 1500 one-way calls before the connection closes
        // at the end of the block. Without it, some might never reach the service, and the
        // departed-caller case would go untested.
        ASSERT_TRUE(leaving.flush());
    }

    ASSERT_TRUE(test::waitUntil([&] { return test::allFinished(calls); }, 120000));
    int failed = 0;
    const QString failure = test::firstFailure(calls, &failed);
    EXPECT_EQ(failed, 0) << str(failure);
    // The bus delivers in order: the leaving caller's calls are served before this one.
    QDBusPendingCall last = answered.bus().asyncCall(echoCall(QStringLiteral("last")));
    ASSERT_TRUE(test::waitUntil([&] { return last.isFinished(); }, 60000));
    EXPECT_FALSE(last.isError()) << str(last.error().message());
    // 1500 answered, plus 1 `first`, plus 1500 from the departed caller, plus 1 `last`, gives 3002
    // served calls.
    EXPECT_EQ(echo.served, kAnswered + 1 + kUnanswered + 1);
    const QString lines = log.lines().join(QLatin1Char('\n'));
    // A refused call would leave a line containing "refused" in the log. Only the first 2000
    // characters are shown on failure, to keep the output short.
    EXPECT_FALSE(lines.contains(QStringLiteral("refused"))) << str(lines.left(2000));
}

TEST(ScriptingServiceWithoutBus, FailsQuietlyWithOneLogLine)
{
    const QString name = QStringLiteral("tavlora-scripting-nobus");
    // Points at a socket that cannot exist, so the connection fails without contacting any daemon.
    QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name);
    ASSERT_FALSE(noBus.isConnected());
    test::MessageLog log;
    {
        EchoObject echo;
        ScriptingService service(noBus, kService, kPath);
        Error error;
        EXPECT_FALSE(service.publish(&echo, &error));
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("no bus"))) << str(error.message);
    }
    QDBusConnection::disconnectFromBus(name);
    // Exactly one message is logged, counting both the failed publish and the destruction of the
    // service.
    EXPECT_EQ(log.lines().size(), 1) << str(log.lines().join('\n'));
}

// A bus that lets every user connect (a session bus lets in only its owner), so a caller of another user
// can reach the service and be refused by the service itself. Needs root to run the caller as another user.
TEST(ScriptingServiceCallerCheck, RefusesACallerOfAnotherUser)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "running a caller as another user needs root";
    if (test::gdbusProgram().isEmpty())
        GTEST_SKIP() << test::kGdbusMissing;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << test::PrivateBus::kMissingReason;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The other user must be able to reach the socket.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    // Listens on a socket in the temporary folder, authenticates with EXTERNAL so the daemon
    // learns each caller's user id from the socket, and allows every user to connect, send, own
    // names and receive.
    ASSERT_TRUE(test::writeFileBytes(
        config, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <listen>unix:path=%1</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow user=\"*\"/>\n"
                               "    <allow send_destination=\"*\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "    <allow receive_sender=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n")
                    .arg(dir.filePath(QStringLiteral("bus")))
                    .toUtf8()));
    QProcess bus;
    // `--nofork` keeps the daemon as this process's child so it can be killed at the end.
    // `--print-address=1` writes its address to standard output, which is read below.
    bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    QByteArray printed;
    // Reads until a full line arrives, or until 10000 ms pass without more output, in which case
    // the address stays empty and the assertion fails.
    while (!printed.contains('\n') && bus.waitForReadyRead(10000))
        printed += bus.readAllStandardOutput();
    const QString address = QString::fromUtf8(printed).trimmed();
    ASSERT_FALSE(address.isEmpty()) << bus.readAllStandardError().constData();

    const QString connectionName = QStringLiteral("tavlora-scripting-anyuser");
    // Closed however the test ends: a connection dropped unclosed makes the bus library abort.
    struct CloseOnExit {
        QString name;
        // The destructor runs on every exit from the test, including an early return from a failed
        // `ASSERT`.
        ~CloseOnExit() { QDBusConnection::disconnectFromBus(name); }
    } closeConnection{connectionName};
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
        ASSERT_TRUE(connection.isConnected()) << str(connection.lastError().message());
        EchoObject echo;
        ScriptingService service(connection, kService, kPath);
        ASSERT_TRUE(service.publish(&echo));

        const QStringList args{QStringLiteral("call"), QStringLiteral("--address"), address, QStringLiteral("--dest"),
                               kService, QStringLiteral("--object-path"), kPath, QStringLiteral("--method"),
                               kService + QStringLiteral(".Echo"), test::gvariantString(QStringLiteral("hi"))};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        const test::BusReply other = test::runWhileServing(
            test::gdbusProgram(), args, 60000,
            [] {
                // Runs in the child before gdbus starts. Groups and group are dropped before the
                // user because once `setuid` has left root, the other two calls would be refused.
                // Exiting with 99 on any failure keeps gdbus from running with root's rights.
                const gid_t nogroup = 65534;
                if (::setgroups(1, &nogroup) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            },
            environment);
        EXPECT_FALSE(other.ok());
        EXPECT_EQ(str(other.errorName()), "org.example.Echo.Error.AccessDenied") << str(other.err);
        // The refusal names the caller's user id, which the service learned from the daemon.
        EXPECT_TRUE(other.err.contains(QStringLiteral("runs as user 65534"))) << str(other.err);
        EXPECT_EQ(echo.served, 0);

        // The same call run as this process's own user, with no child set-up, is served, so the
        // earlier refusal came from the user check alone.
        const test::BusReply same = test::runWhileServing(test::gdbusProgram(), args);
        EXPECT_TRUE(same.ok()) << str(same.err);
        EXPECT_EQ(echo.served, 1);
    }
    // The daemon was started with `--nofork`, so it ends only when killed here.
    bus.kill();
    bus.waitForFinished(5000);
}

#include "ScriptingServiceTest.moc"
