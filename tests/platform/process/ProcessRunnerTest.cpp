// The process runner: the order of its reports, the child's exact environment and folder, text
// decoding across chunks, stopping, and start failures.
#include "platform/process/ProcessRunner.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {
// Collapses consecutive chunks of one stream into a single "out" or "err" event, so `events`
// records the order of kinds of report, not how many chunks arrived. For example, three stdout
// chunks followed by one stderr chunk give "out","err".
struct Recorder : ProcessRunnerController {
    QStringList events;
    QString out, err;
    // -1000 marks "never finished", so a test that reads `status` without `processFinished` having
    // run fails visibly instead of matching a real status.
    int status = -1000;
    bool finished = false;
    void processStarted() override { events << "started"; }
    void appendOutput(const QString& t) override
    {
        if (events.isEmpty() || events.last() != "out")
            events << "out";
        out += t;
    }
    void appendError(const QString& t) override
    {
        if (events.isEmpty() || events.last() != "err")
            events << "err";
        err += t;
    }
    void processFinished(int s) override
    {
        events << "finished";
        status = s;
        finished = true;
    }
};

const QString kSh = QStringLiteral("/bin/sh");

// Turns a start failure into a test failure that carries the error text. Otherwise it waits up to
// 30000 ms for `processFinished`, and returns false on timeout.
bool runToEnd(Recorder& r, ProcessRunner& runner)
{
    Error e;
    if (!runner.startProcess(&e)) {
        ADD_FAILURE() << e.toString().toStdString();
        return false;
    }
    return test::waitUntil([&] { return r.finished; }, 30000);
}
} // namespace

TEST(ProcessRunner, ReportsStartOutputErrorAndExitStatusInOrder)
{
    Recorder r;
    // The `sleep 0.2` separates the stdout write from the stderr write, so the expected order of
    // out before err does not depend on how the two pipes are polled.
    ProcessRunner runner(&r, {kSh, QStringLiteral("-c"), QStringLiteral("printf 'frame=  1'; sleep 0.2; printf 'oops' >&2; exit 3")});
    ASSERT_TRUE(runToEnd(r, runner));
    EXPECT_EQ(r.events, (QStringList{"started", "out", "err", "finished"}));
    EXPECT_EQ(r.out, QStringLiteral("frame=  1"));
    EXPECT_EQ(r.err, QStringLiteral("oops"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(runner.terminationReason(), ProcessRunner::TerminationReason::Exit);
    EXPECT_FALSE(runner.isRunning());
}

TEST(ProcessRunner, LargeOutputArrivesWholeBeforeTheEnd)
{
    Recorder r;
    // 20000 lines of error output, as a long ffmpeg run gives.
    ProcessRunner runner(&r, {kSh, QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 20000 ]; do echo 0123456789 >&2; i=$((i+1)); done")});
    ASSERT_TRUE(runToEnd(r, runner));
    // Each line is ten digits plus a newline, so 20000 × 11 = 220000 characters. This proves that
    // no chunk is lost and that all of them arrive before "finished".
    EXPECT_EQ(r.err.size(), 20000 * 11);
    EXPECT_EQ(r.events.last(), QStringLiteral("finished"));
}

TEST(ProcessRunner, ChildGetsExactlyItsEnvironmentAndFolder)
{
    QTemporaryDir dir;
    // The environment holds only this one variable, so `env` printing exactly one line shows that
    // the parent's environment is not merged in.
    QProcessEnvironment env;
    env.insert(QStringLiteral("FFMPEG_DATADIR"), QStringLiteral("/data/presets"));
    Recorder r;
    ProcessRunner runner(&r, {QStringLiteral("/usr/bin/env")}, dir.path(), env);
    ASSERT_TRUE(runToEnd(r, runner));
    EXPECT_EQ(r.out, QStringLiteral("FFMPEG_DATADIR=/data/presets\n"));

    Recorder r2;
    ProcessRunner pwd(&r2, {QStringLiteral("/bin/pwd")}, dir.path(), env);
    ASSERT_TRUE(runToEnd(r2, pwd));
    // `canonicalPath` resolves symbolic links on both sides, so a temporary folder reached through
    // a link still compares equal.
    EXPECT_EQ(QDir(r2.out.trimmed()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

TEST(ProcessRunner, TextDecoding)
{
    struct Case {
        const char* name;
        ProcessRunner::OutputEncoding encoding;
        QString script;
        QString expected;
    };
    // In the high-byte case, byte \351 comes out as U+00E9. Ascii decoding therefore maps each
    // byte to the code point of the same value rather than rejecting it.
    const Case cases[] = {
        // "é" in UTF-8 split across two writes still comes out as one character.
        {"utf-8 split", ProcessRunner::OutputEncoding::Utf8, QStringLiteral("printf '\\303'; sleep 0.2; printf '\\251'"),
         QStringLiteral("\u00e9")},
        {"ascii", ProcessRunner::OutputEncoding::Ascii, QStringLiteral("printf 'time=00:00:01.00'"),
         QStringLiteral("time=00:00:01.00")},
        {"ascii with a high byte", ProcessRunner::OutputEncoding::Ascii, QStringLiteral("printf 'a\\351b'"),
         QStringLiteral("a\u00e9b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ProcessRunner runner(&r, {kSh, QStringLiteral("-c"), c.script});
        // Set before `runToEnd` starts the child, so every chunk is decoded with the case's
        // encoding.
        runner.setOutputEncoding(c.encoding);
        ASSERT_TRUE(runToEnd(r, runner));
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(ProcessRunner, StopEndsTheChildAndReportsTheSignal)
{
    Recorder r;
    ProcessRunner runner(&r, {QStringLiteral("/bin/sleep"), QStringLiteral("30")});
    ASSERT_TRUE(runner.startProcess());
    EXPECT_TRUE(runner.isRunning());
    EXPECT_GT(runner.processIdentifier(), 0);
    runner.stopProcess();
    ASSERT_TRUE(test::waitUntil([&] { return r.finished; }));
    // Status 15 with reason `UncaughtSignal` means the child ended by signal 15 (SIGTERM) rather
    // than exiting with code 15.
    EXPECT_EQ(r.status, 15);
    EXPECT_EQ(runner.terminationReason(), ProcessRunner::TerminationReason::UncaughtSignal);
}

TEST(ProcessRunner, StartFailuresReportNothing)
{
    // The cases are an empty argument list, a single empty program name, and a program path that
    // does not exist.
    const QStringList cases[] = {{}, {QString()}, {QStringLiteral("/nonexistent/ffmpeg"), QStringLiteral("-i")}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Recorder r;
        ProcessRunner runner(&r, args);
        Error e;
        EXPECT_FALSE(runner.startProcess(&e));
        EXPECT_FALSE(e.message.isEmpty());
        // Delivers any queued callbacks before checking, so a report sent late for a failed start
        // would still be seen here.
        QCoreApplication::processEvents();
        EXPECT_TRUE(r.events.isEmpty());
    }
    // A runner starts once.
    Recorder r;
    ProcessRunner runner(&r, {QStringLiteral("/bin/true")});
    ASSERT_TRUE(runner.startProcess());
    Error e;
    // The second start is refused while the first child may still be running. The wait that
    // follows keeps the runner alive until that child has finished.
    EXPECT_FALSE(runner.startProcess(&e));
    EXPECT_TRUE(test::waitUntil([&] { return r.finished; }));
}
