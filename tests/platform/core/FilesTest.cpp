// Moving a finished file to where it is kept: the one copy is never lost, nothing is replaced, and a
// move across file systems is only complete once the copy is checked. Private files (keys, tokens): read
// only when nobody else could have read or changed them, replaced whole or not at all.
#include "platform/core/Files.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavlora;
using tavlora::test::fileBytes;
using tavlora::test::writeFileBytes;

namespace {

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) % 251);
    return data;
}

// The names in a folder, hidden ones included: a move must leave no half-written copy behind.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace

TEST(FreePath, CountsUpFromTheTakenNameAndKeepsTheExtension)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("movie.m4v");
    EXPECT_EQ(files::freePathFor(target), target);
    writeFileBytes(target, "a");
    writeFileBytes(dir.filePath("movie_1.m4v"), "b");
    EXPECT_EQ(files::freePathFor(target), dir.filePath("movie_2.m4v"));
    // Without an extension the number goes at the end; after the last allowed number that one is answered.
    writeFileBytes(dir.filePath("notes"), "c");
    EXPECT_EQ(files::freePathFor(dir.filePath("notes")), dir.filePath("notes_1"));
    writeFileBytes(dir.filePath("movie_2.m4v"), "d");
    EXPECT_EQ(files::freePathFor(target, 2), dir.filePath("movie_2.m4v"));
}

// A file with side files: a taken name of any of them moves the whole group on; the side names follow the
// last extension ("movie.orig.png" for "orig.png").
TEST(FreePath, AGroupTakesTheFirstNumberFreeForAllItsNames)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("movie.mp4");
    EXPECT_EQ(files::freeGroupPathFor(target, {"jpg", "png"}), target);
    writeFileBytes(dir.filePath("movie.jpg"), "someone's picture");
    writeFileBytes(dir.filePath("movie_1.orig.png"), "someone's copy");
    EXPECT_EQ(files::freeGroupPathFor(target, {"png"}), target);
    EXPECT_EQ(files::freeGroupPathFor(target, {"jpg"}), dir.filePath("movie_1.mp4"));
    EXPECT_EQ(files::freeGroupPathFor(target, {"jpg", "orig.png"}), dir.filePath("movie_2.mp4"));
    EXPECT_EQ(files::sidePathFor(dir.filePath("movie_2.mp4"), "orig.png"), dir.filePath("movie_2.orig.png"));
    // A link of that name counts as taken, even one that leads nowhere.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("movie_2.png")));
    EXPECT_EQ(files::freeGroupPathFor(target, {"jpg", "png", "orig.png"}), dir.filePath("movie_3.mp4"));
}

// A taken name moves the file to the next free one; when every allowed name is taken the move fails
// as a clash, and both the file and what holds the names stay as they were.
TEST(MoveToFreePath, MovesPastATakenNameAndFailsWhenAllAreTaken)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("movie.m4v");
    ASSERT_TRUE(writeFileBytes(target, "kept"));
    const QString from = dir.filePath("out.m4v");
    ASSERT_TRUE(writeFileBytes(from, "first"));
    const Result<QString> moved = files::moveToFreePath(from, target);
    ASSERT_TRUE(moved.ok()) << moved.error().message.toStdString();
    EXPECT_EQ(*moved, dir.filePath("movie_1.m4v"));
    EXPECT_EQ(fileBytes(*moved), QByteArray("first"));
    EXPECT_FALSE(QFileInfo::exists(from));

    ASSERT_TRUE(writeFileBytes(from, "second"));
    const Result<QString> clash = files::moveToFreePath(from, target, 1);
    ASSERT_FALSE(clash.ok());
    EXPECT_EQ(clash.error().code, files::TargetExists);
    EXPECT_EQ(fileBytes(from), QByteArray("second"));
    EXPECT_EQ(fileBytes(target), QByteArray("kept"));
    EXPECT_EQ(fileBytes(dir.filePath("movie_1.m4v")), QByteArray("first"));
}

TEST(MoveFile, WithinAFileSystemMovesAndNeverReplaces)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("out.m4v");
    const QString to = dir.filePath("kept.m4v");
    ASSERT_TRUE(writeFileBytes(from, pattern(1000)));
    ASSERT_TRUE(files::moveFile(from, to).ok());
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(fileBytes(to), pattern(1000));

    // A file at the target stays as it was, and so does the source.
    ASSERT_TRUE(writeFileBytes(from, "new"));
    const Result<bool> clash = files::moveFile(from, to);
    ASSERT_FALSE(clash.ok());
    EXPECT_EQ(clash.error().code, files::TargetExists);
    EXPECT_EQ(fileBytes(from), QByteArray("new"));
    EXPECT_EQ(fileBytes(to), pattern(1000));

    // Nothing to move, a folder, a folder that does not exist: errors naming the file, nothing changes.
    EXPECT_EQ(files::moveFile(dir.filePath("missing"), dir.filePath("x")).error().code, files::CannotOpen);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    EXPECT_EQ(files::moveFile(dir.filePath("sub"), dir.filePath("y")).error().code, files::NotARegularFile);
    const Result<bool> noFolder = files::moveFile(from, dir.filePath("nowhere/out.m4v"));
    ASSERT_FALSE(noFolder.ok());
    EXPECT_TRUE(noFolder.error().message.contains(from));
    EXPECT_EQ(fileBytes(from), QByteArray("new"));
}

TEST(MoveFile, AcrossFileSystemsCopiesChecksThenRemoves)
{
    test::SmallDisk disk(8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not allow mounting a small file system";
    QTemporaryDir dir;
    const QString from = dir.filePath("out.m4v");
    const QByteArray data = pattern(3 << 20);
    ASSERT_TRUE(writeFileBytes(from, data));
    QFile::setPermissions(from, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

    const QString to = disk.path() + "/out.m4v";
    ASSERT_TRUE(files::moveFile(from, to).ok());
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(fileBytes(to), data);
    EXPECT_EQ(QFileInfo(to).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup), QFileDevice::ReadGroup);
    EXPECT_EQ(entries(disk.path()), QStringList{"out.m4v"});

    // No replacing across file systems either.
    ASSERT_TRUE(writeFileBytes(from, "second"));
    EXPECT_EQ(files::moveFile(from, to).error().code, files::TargetExists);
    EXPECT_EQ(fileBytes(from), QByteArray("second"));
    EXPECT_EQ(entries(disk.path()), QStringList{"out.m4v"});
}

TEST(MoveFile, AFullDiskKeepsTheOnlyCopyWhereItWas)
{
    test::SmallDisk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "this machine does not allow mounting a small file system";
    QTemporaryDir dir;
    const QString from = dir.filePath("big.m4v");
    const QByteArray data = pattern(3 << 20);
    ASSERT_TRUE(writeFileBytes(from, data));

    const Result<bool> moved = files::moveFile(from, disk.path() + "/big.m4v");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code, files::MoveFailed);
    EXPECT_TRUE(moved.error().message.contains(from)) << moved.error().message.toStdString();
    EXPECT_EQ(fileBytes(from), data);
    EXPECT_TRUE(entries(disk.path()).isEmpty()) << entries(disk.path()).join(' ').toStdString();
}

// A file into a folder that does not exist yet: the folders are made, a taken name is passed over, and a
// folder that cannot be made is named in the error while the file stays where it was.
TEST(MoveIntoFolder, MakesTheFolderAndKeepsTakenNames)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("out.m4v");
    const QString folder = dir.filePath("Movies/Tavlora");
    ASSERT_TRUE(writeFileBytes(from, "first"));
    const Result<QString> moved = files::moveIntoFolder(from, folder);
    ASSERT_TRUE(moved.ok()) << moved.error().message.toStdString();
    EXPECT_EQ(*moved, folder + "/out.m4v");
    EXPECT_EQ(fileBytes(*moved), QByteArray("first"));

    ASSERT_TRUE(writeFileBytes(from, "second"));
    EXPECT_EQ(files::moveIntoFolder(from, folder).valueOr({}), folder + "/out_1.m4v");
    EXPECT_FALSE(QFileInfo::exists(from));

    ASSERT_TRUE(writeFileBytes(from, "third"));
    ASSERT_TRUE(writeFileBytes(dir.filePath("blocked"), "a file, not a folder"));
    const Result<QString> blocked = files::moveIntoFolder(from, dir.filePath("blocked/inside"));
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, files::FolderNotMade);
    EXPECT_TRUE(blocked.error().message.contains(dir.filePath("blocked/inside")))
        << blocked.error().message.toStdString();
    EXPECT_EQ(fileBytes(from), QByteArray("third"));
}

// What a copy killed halfway left beside its target is removed; nothing else is, however alike its name:
// another target's partial copy, a name that is not quite ours, a folder or a link of our name (whose
// target stays too).
TEST(PartialCopies, OnlyTheTargetsOwnLeftoversAreRemoved)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("movie.mp4");
    const QString leftover = dir.filePath(".movie.mp4.partial-Ab12Cd");
    ASSERT_TRUE(writeFileBytes(leftover, "half a movie"));
    const QStringList others = {".other.mp4.partial-Ab12Cd", ".movie.mp4.partial-Ab12C", ".movie.mp4.partial-Ab12C_",
                                "movie.mp4.partial-Ab12Cd", "movie.mp4"};
    for (const QString& name : others)
        ASSERT_TRUE(writeFileBytes(dir.filePath(name), "someone's"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(".movie.mp4.partial-Folder"));
    const QString elsewhere = dir.filePath("precious");
    ASSERT_TRUE(writeFileBytes(elsewhere, "precious"));
    ASSERT_TRUE(QFile::link(elsewhere, dir.filePath(".movie.mp4.partial-Linked")));
    EXPECT_TRUE(files::isPartialCopyName(".movie.mp4.partial-Ab12Cd", "movie.mp4"));

    const files::PartialCopyCleanup cleanup = files::removePartialCopiesOf(target);
    EXPECT_EQ(cleanup.removed, QStringList{leftover});
    EXPECT_TRUE(cleanup.failed.isEmpty()) << cleanup.failed.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    for (const QString& name : others)
        EXPECT_EQ(fileBytes(dir.filePath(name)), QByteArray("someone's")) << name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(".movie.mp4.partial-Folder")).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(".movie.mp4.partial-Linked")).isSymLink());
    EXPECT_EQ(fileBytes(elsewhere), QByteArray("precious"));
    EXPECT_TRUE(files::removePartialCopiesOf(dir.filePath("gone/movie.mp4")).removed.isEmpty());
}

// Each way a private file can be unsafe to trust is refused before its bytes are used, and the error
// names the file. A FIFO put at the name must not make the reader wait for a writer.
TEST(PrivateFile, ReadRefusesWhatOthersCouldReachAndWhatIsNotAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("token.json");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(writeFileBytes(elsewhere, "secret"));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0600), 0);
    const auto privateFile = [&](mode_t mode) {
        return writeFileBytes(path, "secret") && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    struct Case {
        const char* name;
        std::function<bool()> make;
        qint64 limit;
        int code; // 0: read
    };
    const Case cases[] = {
        {"private", [&] { return privateFile(0600); }, 6, 0},
        {"missing", [] { return true; }, 64, files::NotFound},
        {"group may read", [&] { return privateFile(0640); }, 64, files::NotPrivate},
        {"others may write", [&] { return privateFile(0602); }, 64, files::NotPrivate},
        {"link to a private file", [&] { return QFile::link(elsewhere, path); }, 64, files::NotARegularFile},
        {"folder", [&] { return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0; }, 64, files::NotARegularFile},
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, 64, files::NotARegularFile},
        {"past the limit", [&] { return privateFile(0600); }, 5, files::TooLarge},
    };
    for (const Case& c : cases) {
        QFile::remove(path);
        QDir().rmdir(path);
        ASSERT_TRUE(c.make()) << c.name;
        const Result<QByteArray> read = files::readPrivateFile(path, c.limit);
        if (c.code == 0) {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message.toStdString();
            EXPECT_EQ(*read, QByteArray("secret")) << c.name;
            continue;
        }
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().code, c.code) << c.name << ": " << read.error().message.toStdString();
        EXPECT_TRUE(read.error().message.contains(path)) << c.name;
    }
}

// A write replaces the whole file with one readable by its owner only, whatever was there, and leaves
// no temporary file beside it; one that fails leaves the old file and nothing else. The folder is the
// caller's to make: a missing one is not made.
TEST(PrivateFile, WriteReplacesTheWholeFileOrNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("token.json");
    ASSERT_TRUE(writeFileBytes(path, "old and longer"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_TRUE(files::writePrivateFile(path, "new").ok());
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(files::readPrivateFile(path, 64).valueOr({}), QByteArray("new"));
    EXPECT_EQ(entries(dir.path()), QStringList{"token.json"});

    // The name is taken by a folder: the rename is the step that fails, and its temporary file goes.
    const QString folder = dir.filePath("taken");
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    const std::optional<files::AtomicWriteFailure> failed =
        files::writeFileAtomically(folder, "x", 0600, "taken.saving-");
    ASSERT_TRUE(failed.has_value());
    EXPECT_STREQ(failed->step, "rename");
    EXPECT_EQ(files::writePrivateFile(folder, "x").error().code, files::WriteFailed);
    EXPECT_EQ(entries(dir.path()), QStringList{"token.json"});

    const QString nowhere = dir.filePath("missing/token.json");
    const Result<bool> noFolder = files::writePrivateFile(nowhere, "new");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().code, files::WriteFailed);
    EXPECT_TRUE(noFolder.error().message.contains(nowhere)) << noFolder.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}
