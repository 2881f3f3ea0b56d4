// The helper's pid file: a leftover helper is signalled only when the recorded process is still ours.
#include "app/HelperPidFile.h"
#include "platform/process/Task.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {
// The pid files below are given this program as the helper, so processes started from it count as
// the recorded helper.
const QString kFakeHelper = QStringLiteral(FAKE_HELPER_PATH);

// A launch failure is an EXPECT, not an ASSERT, because ASSERT cannot be used in a function that
// returns a value. The Task is returned either way.
std::unique_ptr<Task> startProcess(const QString& program, const QStringList& args = {})
{
    auto t = std::make_unique<Task>();
    t->setLaunchPath(program);
    t->setArguments(args);
    EXPECT_TRUE(t->launch());
    return t;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // An ASSERT here returns only from writeFile, and the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(HelperPidFile, RecordReadClearAndPrivateMode)
{
    QTemporaryDir dir;
    HelperPidFile file(dir.filePath(QStringLiteral("helper.pid")), kFakeHelper);
    auto helper = startProcess(kFakeHelper);
    ASSERT_TRUE(file.record(helper->processIdentifier()));
    const auto r = file.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->pid, helper->processIdentifier());
    // The recorded start time must equal the live process's own start time.
    EXPECT_EQ(r->startTime, HelperPidFile::processStartTime(r->pid).value());
    // In Qt's permission flags, 0x0077 covers the read, write and execute bits for group and
    // other.
    EXPECT_EQ(QFile::permissions(file.path()) & 0x0077, 0) << "group/other may not read the pid file";
    file.clear();
    EXPECT_FALSE(file.read().has_value());
    // A process that does not run cannot be recorded.
    Error err;
    EXPECT_FALSE(file.record(0x3fffffff, &err));
    EXPECT_FALSE(err.message.isEmpty());
}

TEST(HelperPidFile, EndsTheRecordedHelper)
{
    QTemporaryDir dir;
    HelperPidFile file(dir.filePath(QStringLiteral("helper.pid")), kFakeHelper);
    auto helper = startProcess(kFakeHelper);
    ASSERT_TRUE(file.record(helper->processIdentifier()));
    EXPECT_TRUE(file.endLeftoverHelper());
    // Waits up to 10 s for the signalled helper to end.
    ASSERT_TRUE(helper->waitUntilExit(10000));
    EXPECT_TRUE(helper->crashed()) << "ended by the signal";
    EXPECT_FALSE(QFile::exists(file.path()));
}

// Each case leaves a process running that must survive endLeftoverHelper().
TEST(HelperPidFile, NeverSignalsAProcessThatIsNotOurHelper)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("helper.pid"));
    // A live process that is not the helper, and 30 s outlasts every case.
    auto other = startProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    const qint64 pid = other->processIdentifier();
    // Its real start time, so the first case matches both pid and start time and differs only in
    // the program.
    const quint64 start = HelperPidFile::processStartTime(pid).value();

    struct Case {
        const char* name;
        QByteArray contents;
    };
    const Case cases[] = {
        {"another program under the recorded id", QByteArray::number(pid) + ' ' + QByteArray::number(start)},
        {"id reused: start time differs", QByteArray::number(pid) + ' ' + QByteArray::number(start + 1)},
        {"garbage", "not a pid"},
        {"init", "1 1"},
        {"negative id", QByteArray("-") + QByteArray::number(pid) + ' ' + QByteArray::number(start)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.contents);
        HelperPidFile file(path, kFakeHelper);
        EXPECT_FALSE(file.endLeftoverHelper());
        // Every case drops the file, even the one whose pid and start time match a running
        // process.
        EXPECT_FALSE(QFile::exists(path)) << "a stale record is dropped";
        EXPECT_TRUE(other->isRunning());
    }
    // And a helper that was recorded but has ended: nothing to signal.
    auto helper = startProcess(kFakeHelper);
    HelperPidFile file(path, kFakeHelper);
    ASSERT_TRUE(file.record(helper->processIdentifier()));
    // Ending and waiting for the helper first means the recorded pid no longer runs when
    // endLeftoverHelper looks at it.
    helper->terminate();
    ASSERT_TRUE(helper->waitUntilExit(10000));
    EXPECT_FALSE(file.endLeftoverHelper());
    EXPECT_TRUE(other->isRunning());
}
