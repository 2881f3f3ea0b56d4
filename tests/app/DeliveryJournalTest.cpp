// The record of deliveries in flight: a save across disks killed halfway leaves a partial copy that the
// next launch removes, guided by the record alone; what an upload left on a server is only named, and
// never with its login.
#include "app/DeliveryJournal.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavlora;
using test::fileBytes;
using test::writeFileBytes;

namespace {

// What the child below is to do: "<record>\n<from>\n<to>".
const char* const kChildVariable = "TAVLORA_JOURNAL_CHILD";

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Runs in a child process started by the next test: a save across file systems, its record told of the
// copy, killed with SIGKILL once the copy has written some of the movie. Writing past the file size
// limit set when the copy begins raises SIGXFSZ, whose handler sends the SIGKILL: the kill comes at the
// same point of every run, and no clean-up of the program's runs after it.
TEST(DeliveryJournal, ChildKilledDuringACopy)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "runs only as the child of AKilledSaveAcrossDisksLeavesWhatTheNextLaunchRemoves";
    const QStringList args = qEnvironmentVariable(kChildVariable).split(QLatin1Char('\n'));
    ASSERT_EQ(args.size(), 3);
    DeliveryJournal journal(args[0]);
    files::MoveOptions options = journal.deliveryMoveOptions();
    std::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
    options.copyBegins = [&journal](const QString& to) {
        journal.recordLocalPartial(to);
        const rlimit limit{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    (void)files::moveFile(args[1], args[2], options);
    ADD_FAILURE() << "the copy was not killed";
}

TEST(DeliveryJournal, AKilledSaveAcrossDisksLeavesWhatTheNextLaunchRemoves)
{
    test::SmallDisk disk(8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not allow mounting a small file system";
    QTemporaryDir dir;
    const QString record = dir.filePath("data/" + DeliveryJournal::kFileName);
    const QString from = dir.filePath("movie.mp4");
    const QByteArray movie(1 << 20, 'm');
    ASSERT_TRUE(writeFileBytes(from, movie));
    const QString to = disk.path() + "/movie.mp4";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), record + "\n" + from + "\n" + to);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DeliveryJournal.ChildKilledDuringACopy"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
        << child.readAllStandardOutput().constData() << child.readAllStandardError().constData();

    // What the killed save left: a partial copy beside the target, the movie where it was, the record.
    const QStringList left = entries(disk.path());
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(files::isPartialCopyName(left[0], "movie.mp4")) << left[0].toStdString();
    EXPECT_EQ(fileBytes(from), movie);
    EXPECT_EQ(modeOf(record), mode_t(0600)) << "the record is the user's alone";
    // A file of someone else's that looks like a partial copy of another name is no leftover of ours.
    ASSERT_TRUE(writeFileBytes(disk.path() + "/.other.mp4.partial-Xy12Zz", "someone's"));

    DeliveryJournal next(record);
    const DeliveryJournal::Cleanup cleanup = next.cleanUpAfterEarlierRun();
    EXPECT_TRUE(cleanup.problem.isEmpty()) << cleanup.problem.toStdString();
    EXPECT_EQ(cleanup.removed, QStringList{disk.path() + "/" + left[0]});
    EXPECT_EQ(entries(disk.path()), QStringList{".other.mp4.partial-Xy12Zz"});
    EXPECT_FALSE(QFileInfo::exists(record)) << "once dealt with, the record is struck";
}

// An upload's temporary remote name is recorded with the server's address but never its login, struck
// when the upload ends, and a killed run's are answered at the next launch. A record that others could
// have changed is not acted on.
TEST(DeliveryJournal, RemoteLeftoversAreNamedWithoutTheLogin)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(DeliveryJournal::kFileName);
    const net::RemoteServer sftp{net::RemoteProtocol::Sftp, "media.example.org", 2222, "alice", "s3cret-never-shown"};
    const net::RemoteServer ftp{net::RemoteProtocol::Ftp, "ftp.example.org", 0, "bob", "an0ther-secret"};
    {
        DeliveryJournal killed(record);
        killed.recordRemotePartial("My Server", sftp, "/srv/pub/.movie.mp4.part");
        killed.recordRemotePartial("My Server", sftp, "/srv/pub/.done.mp4.part");
        killed.recordRemotePartial("Login Folder", ftp, ".episode.mp4.part");
        killed.endRemotePartial(sftp, "/srv/pub/.done.mp4.part");
    }
    const QByteArray bytes = fileBytes(record);
    for (const char* secret : {"alice", "s3cret-never-shown", "bob", "an0ther-secret"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;

    ASSERT_TRUE(QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup));
    const DeliveryJournal::Cleanup refused = DeliveryJournal(record).cleanUpAfterEarlierRun();
    EXPECT_FALSE(refused.problem.isEmpty());
    EXPECT_TRUE(refused.remote.isEmpty());

    ASSERT_TRUE(QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const DeliveryJournal::Cleanup cleanup = DeliveryJournal(record).cleanUpAfterEarlierRun();
    ASSERT_EQ(cleanup.remote.size(), 2);
    EXPECT_EQ(cleanup.remote[0].destinationName, "My Server");
    EXPECT_EQ(cleanup.remote[0].serverAddress, "sftp://media.example.org:2222");
    EXPECT_EQ(cleanup.remote[0].folder, "/srv/pub");
    EXPECT_EQ(cleanup.remote[0].fileName, ".movie.mp4.part");
    EXPECT_EQ(cleanup.remote[1].serverAddress, "ftp://ftp.example.org:21");
    EXPECT_EQ(cleanup.remote[1].folder, "") << "a relative path lies in the folder the login starts in";
    EXPECT_EQ(cleanup.remote[1].fileName, ".episode.mp4.part");
    EXPECT_FALSE(QFileInfo::exists(record));
}
