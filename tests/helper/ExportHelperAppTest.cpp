// The helper's progress relay (throttle with an injected clock, failures of the client) and the helper
// program's own behaviour as a process: it registers under its name, serves a client, refuses bad
// input without ending, ends with its client's connection and dies with its parent.
#include "export/HelperProtocol.h"
#include "helper/ExportHelperApp.h"
#include "platform/link/Connection.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace tavlora;
using namespace std::chrono_literals;

namespace {

// Tests drive ExportHelperApp in two ways: in process, with a recording client and an injected
// steady clock so that throttling depends only on times the test sets, and as a child process
// reached over a local socket in a private runtime directory. RecordingClient keeps every report
// it is handed and returns an answer and a reachability the test can change, which shows what the
// helper forwards and how it treats a stop, a failed report or a vanished client. The process
// fixture's start must run before any connection, because it waits for the socket file to appear;
// TearDown kills a helper that is still running.
class RecordingClient : public ExportClient {
public:
    QList<ExportProgress> received;
    // Defaults to true, so forwarded reports let the export go on; tests set it to false or to an
    // Error to check how a stop or a failed report is carried back.
    Result<bool> answer = true;
    // Only consulted in the tests after a report has failed: a reachable client lets the export
    // continue, an unreachable one stops it.
    bool reachable = true;
    Result<bool> movieShouldContinueOperation(const ExportProgress& p) override
    {
        received << p;
        return answer;
    }
    bool isReachable() const override { return reachable; }
};

// One row of the throttle table: the clock time in milliseconds from the clock's origin, the phase
// reported, and whether the client must receive it.
struct RelayStep {
    int atMs;
    int phase;
    bool forwarded;
};

} // namespace

TEST(ExportHelperRelay, PassesProgressEveryHalfSecondAndAlwaysTheStartAndEnd)
{
    // Captured by reference in the clock lambda, so each assignment in the loop below moves the
    // helper's notion of the present.
    auto now = std::chrono::steady_clock::time_point{};
    ExportHelperApp helper(nullptr, [&] { return now; });
    auto client = std::make_shared<RecordingClient>();
    helper.registerClient(client);

    // Traced: begin at 0 opens a 500 ms window, so 100 and 499 are held and 500 passes; the end at
    // 700 restarts the window, so 900 is held and 1200 (700 + 500) passes; a begin at 1201 passes
    // although it falls inside the new window.
    const RelayStep steps[] = {
        {0, kExportPhaseBegin, true},      // the start always goes, and opens the half second
        {100, kExportPhaseProgress, false}, // inside it: answered at once, not passed on
        {499, kExportPhaseProgress, false},
        {500, kExportPhaseProgress, true}, // the half second is over
        {600, kExportPhaseProgress, false},
        {700, kExportPhaseEnd, true},       // the end always goes...
        {900, kExportPhaseProgress, false}, // ...and restarts the half second
        {1200, kExportPhaseProgress, true},
        {1201, kExportPhaseBegin, true},
    };
    int expected = 0;
    for (const RelayStep& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.atMs << " ms, phase " << s.phase);
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(s.atMs);
        // Held-back reports are still answered true, just as forwarded ones are, since the
        // client's answer stays at its default.
        EXPECT_TRUE(helper.movieShouldContinueOperation({QStringLiteral("export"), s.phase, 0.5, {}}));
        expected += s.forwarded ? 1 : 0;
        EXPECT_EQ(client->received.size(), expected);
    }

    // Reports the application follows directly are never held back.
    client->received.clear();
    // All five reports share one clock time, so each arriving at the client shows reportProgress
    // skips the throttle.
    for (int i = 0; i < 5; ++i)
        helper.reportProgress({QStringLiteral("export"), kExportPhaseProgress, 0.1 * i, {}});
    EXPECT_EQ(client->received.size(), 5);
}

TEST(ExportHelperRelay, AnswersAndFailuresOfTheClient)
{
    auto now = std::chrono::steady_clock::time_point{};
    ExportHelperApp helper(nullptr, [&] { return now; });
    const ExportProgress start{QStringLiteral("export"), kExportPhaseBegin, 0.0, {}};
    // No client has been registered yet.
    EXPECT_TRUE(helper.movieShouldContinueOperation(start)) << "no client: nothing to ask";

    auto client = std::make_shared<RecordingClient>();
    helper.registerClient(client);
    client->answer = false;
    EXPECT_FALSE(helper.movieShouldContinueOperation(start)) << "the application's stop is carried back";

    // A report that fails on its way lets the export go on, unless the application is gone.
    client->answer = Error(QStringLiteral("test"), 1, QStringLiteral("garbled answer"));
    // An Error from a reachable client is treated as a lost report, not as a stop.
    EXPECT_TRUE(helper.movieShouldContinueOperation(start));
    client->reachable = false;
    EXPECT_FALSE(helper.movieShouldContinueOperation(start));

    // A second registration replaces the first client.
    auto second = std::make_shared<RecordingClient>();
    helper.registerClient(second);
    // A use count of one means the helper released its reference to the first client.
    EXPECT_EQ(client.use_count(), 1);
    EXPECT_TRUE(helper.reportProgress(start));
    EXPECT_EQ(second->received.size(), 1);
}

TEST(ExportHelperRelay, ExporterOutcomeIsPassedThrough)
{
    struct Fails : Exporter {
        ExportOutcome exportMovie(const ExportJob&, ExportHelperApp&) override { return {false, "disk full"}; }
    };
    ExportHelperApp helper(std::make_unique<Fails>());
    // The outcome's third member stays default, so the helper adds nothing to what the exporter
    // returned.
    EXPECT_EQ(helper.exportMovie({}), (ExportOutcome{false, "disk full", {}}));
}

// --- the helper as a process -----------------------------------------------------------------------

namespace {

class HelperProcess : public testing::Test {
protected:
    QTemporaryDir runtime;
    QProcess helper;

    void SetUp() override
    {
        // The runtime directory is limited to its owner before any helper is started in it.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(5000);
        }
    }
    QString socketPath() const { return helperSocketPath(runtime.path()); }
    // Defaults to the scripted helper; the environment variable points the helper at the runtime
    // directory, and merged channels let output() read everything the helper prints from one
    // stream.
    void start(const QString& program = QStringLiteral(SCRIPTED_HELPER_PATH))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHelperRuntimeDirVariable), runtime.path());
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(program, {});
        ASSERT_TRUE(helper.waitForStarted(5000));
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(socketPath()); }));
    }
    QString output()
    {
        // Waits at most 100 ms for new output, then returns whatever is buffered, which may be
        // empty.
        helper.waitForReadyRead(100);
        return QString::fromUtf8(helper.readAll());
    }
};

} // namespace

TEST_F(HelperProcess, RegistersServesAndEndsWithItsClient)
{
    // The real helper program, not the scripted one, so the answer checked below is the shipped
    // behaviour.
    start(QStringLiteral(REAL_HELPER_PATH));
    link::Connection client;
    ASSERT_TRUE(client.connectAndWait(socketPath(), 5000));
    ASSERT_TRUE(client.callAndWait(kRegisterClientMethod, {}, 10000).ok());

    // The program as shipped answers an export it cannot do with a clear failure, not silence.
    ExportJob job;
    job.infilePath = QStringLiteral("/movies/a.mov");
    job.outfilePath = runtime.filePath(QStringLiteral("a.m4v"));
    const Result<QByteArray> reply = client.callAndWait(kExportMovieMethod, encodeExportJob(job), 10000);
    ASSERT_TRUE(reply.ok()) << qPrintable(reply.error().message);
    const Result<ExportOutcome> outcome = decodeExportOutcome(reply.value());
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->didSucceed);
    EXPECT_FALSE(outcome->errorDescription.isEmpty());

    client.close(QStringLiteral("test done"));
    // Closing the only client's connection ends the helper with a normal exit and code 1.
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 1);
    const QString log = QString::fromUtf8(helper.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("helperApp registered: ") + helperConnectionName())) << qPrintable(log);
}

TEST_F(HelperProcess, BadInputClosesThatConnectionOnly)
{
    start();
    const QList<QPair<const char*, QByteArray>> bad = {
        {"over the cap", QByteArray("\x7f\xff\xff\xff", 4)},
        {"truncated", QByteArray("\x00\x00\x00\x20" "abc", 7)},
        {"unknown message", link::frame(QByteArray("\x01\x00\x00\x00\x01\x00\x05" "hello", 12))},
        {"reply to no call", link::frame(QByteArray("\x02\x00\x00\x00\x09", 5))},
        {"not a message", link::frame(QByteArray("\x01", 1))},
    };
    // Each bad input gets a fresh raw socket, so one case's closed connection cannot hide
    // another's.
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        QLocalSocket raw;
        raw.connectToServer(socketPath());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(bytes);
        raw.flush();
        // For this case the test closes the connection itself rather than waiting for the helper
        // to close it.
        if (QByteArray(name) == "truncated")
            raw.disconnectFromServer();
        else
            EXPECT_TRUE(test::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 5000))
                << "the helper closes a connection that sends bad input";
    }
    // The helper lives on and still serves a proper client.
    EXPECT_EQ(helper.state(), QProcess::Running);
    link::Connection client;
    ASSERT_TRUE(client.connectAndWait(socketPath(), 5000));
    EXPECT_TRUE(client.callAndWait(kRegisterClientMethod, {}, 10000).ok());
    // Both rejections must have been logged while the helper kept running.
    const QString log = output();
    EXPECT_TRUE(log.contains(QStringLiteral("over the limit"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("unknown message"))) << qPrintable(log);
}

TEST_F(HelperProcess, DiesWithTheProcessThatStartedIt)
{
    // A stand-in parent starts the helper and is then killed without a chance to clean up.
    QProcess parent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHelperRuntimeDirVariable), runtime.path());
    parent.setProcessEnvironment(env);
    // The shell exports its own PID, starts the helper in the background, prints the helper's PID
    // for the test to read, then waits so it stays alive as the parent until killed.
    const QString script = QStringLiteral("export TAVLORA_PARENT_PID=$$; \"%1\" & echo $!; wait").arg(SCRIPTED_HELPER_PATH);
    parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(parent.waitForStarted(5000));
    ASSERT_TRUE(parent.waitForReadyRead(5000));
    const pid_t helperPid = pid_t(parent.readLine().trimmed().toLongLong());
    ASSERT_GT(helperPid, 0);
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(socketPath()); }));
    ::kill(pid_t(parent.processId()), SIGKILL);
    parent.waitForFinished(5000);
    // Allows up to ten seconds for the helper to end after its parent is gone.
    EXPECT_TRUE(test::waitUntil([&] { return !test::processIsAlive(helperPid); }, 10000))
        << "the helper outlived its parent";
}
