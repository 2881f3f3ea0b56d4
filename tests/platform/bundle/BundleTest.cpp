/*
 * Tests for the module that answers where the program's resources, its helper executables and its
 * per-user folders are. Resource lookup walks a list of search folders, an environment override
 * first. Names that climb out of the folder, and absolute names, find nothing. The per-user
 * folders are checked inside an isolated home. The private temporary, scratch and runtime folders
 * are made with mode 0700, and an existing folder that others could reach, that belongs to someone
 * else, or that is a link or a plain file is refused without any change.
 */
#include "platform/bundle/Bundle.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavlora;

namespace {

mode_t modeOf(const QString& path)
{
    // lstat rather than stat, so a symbolic link reports its own mode instead of its target's; a
    // failed call is reported and leaves a zero mode.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Keeps the permission bits together with setuid, setgid and sticky, so a result like 0700
    // also says none of those are set.
    return st.st_mode & 07777;
}

void touch(const QString& path)
{
    // Parent folders are made first; opening for writing creates the empty file, which closes when
    // f goes out of scope.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Sets an environment variable for one scope.
class EnvOverride {
public:
    // Remembers whether the variable was set at all, because an unset variable and one set to an
    // empty value differ, and restoring the latter would leave it set.
    EnvOverride(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

TEST(Bundle, Identity)
{
    EXPECT_EQ(bundle::identifier(), "org.tavlora.Tavlora");
    EXPECT_EQ(bundle::name(), "Tavlora");
    EXPECT_EQ(bundle::webSiteAddress(), "https://tavlora.org");
}

TEST(Bundle, VersionIsTheApplicationsElseTheBuildsProjectVersion)
{
    // The application version is cleared to see the fallback, then restored before any
    // expectation, so later tests see it unchanged whatever happens here.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    const QString built = bundle::version();
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    const QString set = bundle::version();
    QCoreApplication::setApplicationVersion(saved);

    // The build's version is the project's (CMake's "major.minor.patch"), never an empty string.
    const QByteArray cmake = test::sourceFileBytes(QStringLiteral("CMakeLists.txt"));
    // The space after the version makes sure the whole version matched: "1.2" alone would not
    // match "project(Tavlora VERSION 1.2.3 ".
    EXPECT_TRUE(cmake.contains("project(Tavlora VERSION " + built.toUtf8() + ' ')) << built.toStdString();
    EXPECT_EQ(built.count(QLatin1Char('.')), 2) << built.toStdString();
    EXPECT_EQ(set, "9.8.7");
}

TEST(Bundle, ResourceLookupOrderAndNames)
{
    QTemporaryDir res;
    touch(res.filePath("Defaults.plist"));
    touch(res.filePath("Presets/iPod.plist"));
    touch(res.filePath("README"));
    QDir(res.path()).mkpath("Presets_ffmpeg");
    // Set after the files exist; the override lasts until the end of this test.
    EnvOverride env("TAVLORA_RESOURCES", QFile::encodeName(res.path()));

    const QStringList dirs = bundle::resourceSearchDirs();
    ASSERT_GE(dirs.size(), 4);
    EXPECT_EQ(dirs[0], res.path());                 // the environment first
    EXPECT_TRUE(dirs[1].endsWith("/resources"));    // then the build tree
    EXPECT_TRUE(dirs.last().endsWith("/share/tavlora")); // the install prefix last
    EXPECT_EQ(bundle::resourcesDir(), res.path());

    struct Case {
        QString name, type;
        QString expected; // relative to the resources folder; empty = not found
    };
    // The type may come with or without its dot, or be empty when the name already has it; folders
    // count as resources too. A name climbing with "..", even one that would come back inside, and
    // an absolute path find nothing.
    const QList<Case> cases{
        {"Defaults", "plist", "Defaults.plist"},
        {"Defaults", ".plist", "Defaults.plist"},
        {"Defaults.plist", "", "Defaults.plist"},
        {"Presets/iPod", "plist", "Presets/iPod.plist"},
        {"README", "", "README"},
        {"Presets_ffmpeg", "", "Presets_ffmpeg"},
        {"Defaults", "xml", ""},
        {"Missing", "plist", ""},
        {"", "", ""},
        {"../Defaults", "plist", ""},
        {"Presets/../Defaults", "plist", ""},
        {res.filePath("Defaults"), "plist", ""},
    };
    for (const Case& c : cases) {
        const QString got = bundle::pathForResource(c.name, c.type);
        // Not found means a null QString, not merely an empty one.
        if (c.expected.isEmpty())
            EXPECT_TRUE(got.isNull()) << c.name.toStdString() << " -> " << got.toStdString();
        else
            EXPECT_EQ(got, res.filePath(c.expected)) << c.name.toStdString();
    }
}

TEST(Bundle, AMissingOverrideFolderFallsThrough)
{
    QTemporaryDir tmp;
    // The override names a folder that does not exist, so it is skipped rather than returned.
    EnvOverride env("TAVLORA_RESOURCES", QFile::encodeName(tmp.filePath("does-not-exist")));
    EXPECT_NE(bundle::resourcesDir(), tmp.filePath("does-not-exist"));
    EXPECT_TRUE(bundle::pathForResource("anything", "plist").isNull());
}

TEST(Bundle, ExecutablePath)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(bundle::executablePath(self), QCoreApplication::applicationFilePath()); // next to the running program
    EXPECT_TRUE(bundle::executablePath("NoSuchProgramAnywhere").isNull());
    // A relative name that climbs out is refused even though the program it names exists.
    EXPECT_TRUE(bundle::executablePath("../" + self).isNull());
    EXPECT_TRUE(bundle::executablePath("").isNull());
}

TEST(Bundle, StandardFoldersFollowXdg)
{
    test::IsolatedHome home;
    // The application's support folder is spelled "Tavlora" and the config folder "tavlora"; both
    // come from the isolated home.
    EXPECT_EQ(bundle::applicationSupportDir(), home.path() + "/.local/share/Tavlora");
    EXPECT_EQ(bundle::configDir(), home.path() + "/.config/tavlora");
    EXPECT_EQ(bundle::moviesDir(), home.path() + "/Videos");
    EXPECT_EQ(bundle::desktopDir(), home.path() + "/Desktop");
}

TEST(Bundle, PrivateTempDirIsCreatedPrivate)
{
    test::IsolatedHome home;
    // The expected path shows the temporary root lying under the isolated home, named after the
    // effective user id.
    const QString expected = home.path() + "/tmp/tavlora-" + QString::number(::geteuid());
    Result<QString> dir = bundle::privateTempDir();
    ASSERT_TRUE(dir.ok()) << dir.error().message.toStdString();
    EXPECT_EQ(*dir, expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    // A second call finds the folder it made earlier and accepts it rather than failing on an
    // existing name.
    EXPECT_TRUE(bundle::privateTempDir().ok()); // and accepted when it exists
    // A shared folder such as /tmp (sticky bit set) is a fine parent.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path() + "/tmp").constData(), 01777), 0);
    EXPECT_TRUE(bundle::privateTempDir().ok());

    Result<QString> scratch = bundle::scratchDir();
    ASSERT_TRUE(scratch.ok()) << scratch.error().message.toStdString();
    // scratchDir is a "Tavlora" folder inside the private temporary folder, made with the same
    // mode.
    EXPECT_EQ(*scratch, expected + "/Tavlora");
    EXPECT_EQ(modeOf(*scratch), 0700u);
}

TEST(Bundle, PrivateTempDirRefusesFoldersThatAreNotOurs)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path, const QString& base)> prepare;
    };
    const QList<Case> cases{
        {"world-writable", [](const QString& p, const QString&) {
             ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0777), 0);
         }},
        {"group-readable", [](const QString& p, const QString&) {
             ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0750), 0);
         }},
        {"owned by someone else", [](const QString& p, const QString&) {
             ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0);
             // Any owner other than ourselves will do: 65534, unless that is our own id, then
             // root; changing owners needs privileges, hence the skip.
             const uid_t other = ::geteuid() == 65534 ? 0 : 65534;
             if (::chown(QFile::encodeName(p).constData(), other, other) != 0)
                 GTEST_SKIP() << "cannot change owners here (not root)";
         }},
        {"symbolic link to a private folder", [](const QString& p, const QString& base) {
             const QString target = base + "/elsewhere";
             ASSERT_EQ(::mkdir(QFile::encodeName(target).constData(), 0700), 0);
             ASSERT_TRUE(QFile::link(target, p));
         }},
        {"a plain file", [](const QString& p, const QString&) { touch(p); }},
        {"in a shared folder without the sticky bit", [](const QString& p, const QString& base) {
             ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0777), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case, so one case's preparation cannot affect the next.
        test::IsolatedHome home;
        const QString base = home.path() + "/tmp";
        const QString path = base + "/tavlora-" + QString::number(::geteuid());
        // An ASSERT or skip inside a lambda only returns from the lambda, so the loop checks for
        // the skip itself.
        c.prepare(path, base);
        if (testing::Test::IsSkipped())
            continue;
        // Taken before the call so the check below can show the refusal did not chmod the folder.
        const mode_t before = modeOf(path);
        Result<QString> dir = bundle::privateTempDir();
        ASSERT_FALSE(dir.ok());
        EXPECT_TRUE(dir.error().message.contains(path)) << dir.error().message.toStdString();
        EXPECT_EQ(modeOf(path), before); // nothing repaired or written behind the user's back
        EXPECT_FALSE(bundle::scratchDir().ok());
        // A refused parent must not get a scratch folder made inside it.
        EXPECT_FALSE(QFileInfo::exists(path + "/Tavlora"));
    }
}

TEST(Bundle, RuntimeDirPrefersAPrivateXdgRuntimeDir)
{
    test::IsolatedHome home; // XDG_RUNTIME_DIR = <home>/run with mode 0700
    Result<QString> run = bundle::runtimeDir();
    ASSERT_TRUE(run.ok()) << run.error().message.toStdString();
    EXPECT_EQ(*run, home.path() + "/run/tavlora");
    EXPECT_EQ(modeOf(*run), 0700u);

    // A runtime folder open to others is not used; the private temporary folder stands in.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path() + "/run").constData(), 0755), 0);
    run = bundle::runtimeDir();
    ASSERT_TRUE(run.ok()) << run.error().message.toStdString();
    EXPECT_EQ(*run, home.path() + "/tmp/tavlora-" + QString::number(::geteuid()) + "/run");
    EXPECT_EQ(modeOf(*run), 0700u);
}
