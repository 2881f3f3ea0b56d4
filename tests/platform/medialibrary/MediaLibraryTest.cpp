// The media library: where its folder is (the videos folder, or the setting), which kind goes into
// which subfolder, names that are taken, and that a failed add leaves the file where it was.
#include "platform/medialibrary/MediaLibrary.h"
#include "platform/defaults/UserDefaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <vector>

using namespace tavlora;
using test::str;

namespace {

class MediaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are reset before each test so that a folder setting left by an earlier test
        // cannot move libraryFolder away from the videos folder.
        UserDefaults::resetStandardUserDefaults();
        // The videos folder as the desktop names it, not the "Videos" fallback.
        ASSERT_TRUE(test::writeFileBytes(home.path() + "/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"));
        // The expected library is the videos folder named in user-dirs.dirs ("Filme", relative to
        // $HOME) with "Tavlora" appended; the fallback "Videos" folder must not be chosen.
        library = home.path() + "/Filme/Tavlora";
        // Source files live in scratch, outside the library, so a test can tell whether addFile
        // took them away or left them in place.
        ASSERT_TRUE(QDir().mkpath(home.path() + "/scratch"));
    }
    void TearDown() override
    {
        // Resetting again keeps the folder values that a test stores out of the next test.
        UserDefaults::resetStandardUserDefaults();
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions that
    // return void.
    QString scratchFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.path() + "/scratch/" + name;
        EXPECT_TRUE(test::writeFileBytes(path, bytes));
        return path;
    }

    test::IsolatedHome home;
    QString library;
};

} // namespace

TEST_F(MediaLibraryTest, FolderIsInTheVideosFolderUnlessTheSettingNamesOne)
{
    EXPECT_EQ(str(MediaLibrary::libraryFolder()), str(library));

    struct Case {
        const char* setting;
        QString expected;
    };
    // "~" expands to the home path, a trailing slash is dropped, and an empty string counts as no
    // setting.
    const std::vector<Case> cases = {
        {"~/Media Library", home.path() + "/Media Library"},
        {"/srv/media/", "/srv/media"},
        {"", library}, // an emptied setting falls back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each case overwrites the value stored by the one before, so every case sees only its own
        // setting.
        UserDefaults::standardUserDefaults().setObject(QString::fromUtf8(c.setting), MediaLibrary::kFolderKey);
        EXPECT_EQ(str(MediaLibrary::libraryFolder()), str(c.expected));
        EXPECT_EQ(str(MediaLibrary::folderForKind(MediaLibrary::Kind::Movie)), str(c.expected + "/Movies"));
        EXPECT_EQ(str(MediaLibrary::folderForKind(MediaLibrary::Kind::TVShow)), str(c.expected + "/TV Shows"));
    }
}

TEST_F(MediaLibraryTest, FilesLandInTheirKindsFolderUnderAFreeName)
{
    struct Case {
        int mediaKind; // as tagged in the file
        const char* name;
        QString expected;
    };
    // The cases run in order against one shared library, so each sees the files earlier ones
    // added: media kind 0 lands in Movies, Holiday.m4v is taken there, so it gets _1 and the next
    // gets _2, while TV Shows still has a free Holiday.m4v.
    const std::vector<Case> cases = {
        {9, "Holiday.m4v", library + "/Movies/Holiday.m4v"},
        {10, "Pilot.m4v", library + "/TV Shows/Pilot.m4v"},
        {0, "Holiday.m4v", library + "/Movies/Holiday_1.m4v"}, // the first is kept
        {9, "Holiday.m4v", library + "/Movies/Holiday_2.m4v"},
        {10, "Holiday.m4v", library + "/TV Shows/Holiday.m4v"}, // a clash only within one kind
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.expected.toStdString());
        // The bytes differ per case ("movie 0", "movie 1", ...), so a file's content shows which
        // add produced it.
        const QByteArray bytes = "movie " + QByteArray::number(qulonglong(i));
        // The same scratch name is written again in later cases; this works because each
        // successful add removed the earlier source.
        const QString source = scratchFile(c.name, bytes);
        const Result<QString> added = MediaLibrary::addFile(source, MediaLibrary::kindForMediaKind(c.mediaKind));
        ASSERT_TRUE(added.ok()) << str(added.error().message);
        EXPECT_EQ(str(*added), str(c.expected));
        // The source is gone after a successful add, so the file was moved, not copied.
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(test::fileBytes(c.expected), bytes);
    }
    // The first Holiday.m4v still holds case 0's bytes: a later file with the same name never
    // replaces it.
    EXPECT_EQ(test::fileBytes(library + "/Movies/Holiday.m4v"), "movie 0");
}

TEST_F(MediaLibraryTest, FailedAddLeavesTheFileWhereItWas)
{
    // Even root cannot make a folder where a regular file is.
    ASSERT_TRUE(QDir().mkpath(library));
    // A regular file named "Movies" occupies the kind's folder path, so the add has to fail.
    ASSERT_TRUE(test::writeFileBytes(library + "/Movies", "not a folder"));
    const QString source = scratchFile("Holiday.m4v", "the movie");
    const Result<QString> added = MediaLibrary::addFile(source, MediaLibrary::Kind::Movie);
    ASSERT_FALSE(added.ok());
    // The error message must name the file that could not be added.
    EXPECT_TRUE(added.error().message.contains("Holiday.m4v")) << str(added.error().message);
    EXPECT_EQ(test::fileBytes(source), "the movie");
    EXPECT_EQ(test::fileBytes(library + "/Movies"), "not a folder");

    // A source that does not exist also fails and names the file, and nothing appears in TV Shows.
    const Result<QString> missing = MediaLibrary::addFile(home.path() + "/scratch/Gone.m4v", MediaLibrary::Kind::TVShow);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().message.contains("Gone.m4v")) << str(missing.error().message);
    EXPECT_TRUE(QDir(library + "/TV Shows").isEmpty());
}
