// Moving a finished file to where it is kept: the one copy is never lost, nothing is replaced, and a
// move across file systems is only complete once the copy is checked.
#include "platform/core/Files.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
