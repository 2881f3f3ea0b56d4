/*
 * Tests UserDefaults, a store of keyed values for one domain, saved as a plist file under the
 * .config/tavlora folder of the current home. A lookup takes the domain's own set value first,
 * then a value from an added suite, then a registered default; registered values are held in
 * memory and never written. The tests cover several areas: round trips of each plist type, typed
 * reads, suites, merging of writes from other instances and processes, use from many threads,
 * damaged and unreadable files, refused values and domains, defaults from a resource plist, and
 * the shared standard instance. Each test sets up test::IsolatedHome, and builds the paths it
 * expects from home.path(). fileContents checks the disk independently of any in-memory copy.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/plist/Plist.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;

namespace {

const QString kApp = QStringLiteral("org.tavlora.Tavlora");
const QString kHelper = QStringLiteral("org.tavlora.TavloraExportHelperApp");

// Reads the domain's file straight through plist::readFile rather than through a UserDefaults
// instance, so a test sees exactly what was written; a failed read is recorded as a test failure
// and gives an empty map.
QVariantMap fileContents(const QString& domain)
{
    Result<QVariant> r = plist::readFile(UserDefaults::pathForDomain(domain));
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return r ? r->toMap() : QVariantMap();
}

} // namespace

TEST(UserDefaults, SetValuesStandOverRegisteredOnes)
{
    test::IsolatedHome home;
    UserDefaults d(kApp);
    d.registerDefaults({{"count", 1}, {"name", "registered"}});
    EXPECT_EQ(d.integerForKey("count"), 1);
    d.setInteger(5, "count");
    EXPECT_EQ(d.integerForKey("count"), 5);
    EXPECT_EQ(d.stringForKey("name"), "registered");
    d.registerDefaults({{"count", 2}}); // registering again does not hide the set value
    EXPECT_EQ(d.integerForKey("count"), 5);
    // Removing the set value uncovers the latest registration, 2 and not the first 1, so a second
    // registerDefaults replaces the earlier default for that key.
    d.removeObjectForKey("count");
    EXPECT_EQ(d.integerForKey("count"), 2);
    // A key that was neither set nor registered reads as an invalid QVariant.
    EXPECT_FALSE(d.objectForKey("nothing").isValid());
    EXPECT_FALSE(fileContents(kApp).contains("count")); // registered values are never written
    EXPECT_FALSE(fileContents(kApp).contains("name"));
}

TEST(UserDefaults, ValuesPersistAcrossInstancesInAPrivatePlist)
{
    test::IsolatedHome home;
    // A fixed instant in UTC, so the date read back is compared against a known value.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        // The first instance is destroyed at the end of this scope, before the file is checked and
        // before a second instance reads it back.
        UserDefaults d(kApp);
        d.setBool(true, "addMetadataByDefault");
        d.setInteger(-3, "int");
        d.setDouble(0.25, "double");
        d.setObject("text", "string");
        // The explicit length of 2 keeps the leading zero byte; without it the QByteArray would
        // stop at that byte and be empty.
        d.setObject(QByteArray("\x00\x01", 2), "data");
        d.setObject(QVariantList{"a", 2}, "array");
        d.setObject(QVariantMap{{"k", "v"}}, "dict");
        d.setObject(when, "date");
    }
    const QString path = home.path() + "/.config/tavlora/org.tavlora.Tavlora.plist";
    EXPECT_EQ(UserDefaults::pathForDomain(kApp), path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the owner's read and write bits may be set: 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UserDefaults again(kApp);
    EXPECT_TRUE(again.boolForKey("addMetadataByDefault"));
    EXPECT_EQ(again.integerForKey("int"), -3);
    EXPECT_EQ(again.doubleForKey("double"), 0.25);
    EXPECT_EQ(again.stringForKey("string"), "text");
    EXPECT_EQ(again.dataForKey("data"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(again.arrayForKey("array"), (QVariantList{"a", 2LL}));
    EXPECT_EQ(again.dictionaryForKey("dict"), (QVariantMap{{"k", "v"}}));
    EXPECT_EQ(again.objectForKey("date").toDateTime(), when);
    EXPECT_EQ(QDir(home.path() + "/.config/tavlora").entryList(QDir::Files | QDir::Hidden),
              QStringList{"org.tavlora.Tavlora.plist"}); // no temporary or lock files left over
}

TEST(UserDefaults, TypedReadsConvertLikeTheirNamesSay)
{
    test::IsolatedHome home;
    UserDefaults d(kApp);
    // Registered values of many kinds, so that every typed getter is tried against every kind
    // without touching the file.
    d.registerDefaults({{"yes", "YES"},
                        {"true", "true"},
                        {"no", "NO"},
                        {"number text", "12"},
                        {"real text", "1.5"},
                        {"word", "hello"},
                        {"one", 1},
                        {"zero", 0},
                        {"real", 2.75},
                        {"flag", true},
                        {"list", QVariantList{"a"}},
                        {"data", QByteArray("x")}});
    // The expected result of each of the four typed reads for one key.
    struct Case {
        const char* key;
        bool b;
        qint64 i;
        double d;
        QString s;
    };
    // Worked examples: "1.5" reads as integer 1 and double 1.5; 2.75 reads as integer 2; "YES" is
    // true as a bool but 0 as an integer; true reads as integer 1 and as string "1"; lists, data
    // and missing keys give an empty string.
    const QList<Case> cases{
        {"yes", true, 0, 0.0, "YES"},
        {"true", true, 0, 0.0, "true"},
        {"no", false, 0, 0.0, "NO"},
        {"number text", true, 12, 12.0, "12"},
        {"real text", true, 1, 1.5, "1.5"},
        {"word", false, 0, 0.0, "hello"},
        {"one", true, 1, 1.0, "1"},
        {"zero", false, 0, 0.0, "0"},
        {"real", true, 2, 2.75, "2.75"},
        {"flag", true, 1, 1.0, "1"},
        {"list", false, 0, 0.0, QString()},
        {"data", false, 0, 0.0, QString()},
        {"missing", false, 0, 0.0, QString()},
    };
    // Each failure message carries the key, which tells the cases apart.
    for (const Case& c : cases) {
        EXPECT_EQ(d.boolForKey(c.key), c.b) << c.key;
        EXPECT_EQ(d.integerForKey(c.key), c.i) << c.key;
        EXPECT_EQ(d.doubleForKey(c.key), c.d) << c.key;
        EXPECT_EQ(d.stringForKey(c.key), c.s) << c.key;
    }
    // Container getters give an empty result when the stored value is of another kind.
    EXPECT_TRUE(d.arrayForKey("word").isEmpty());
    EXPECT_TRUE(d.dictionaryForKey("list").isEmpty());
    EXPECT_TRUE(d.dataForKey("word").isEmpty());
    // A list whose items are strings also reads as a string list.
    EXPECT_EQ(d.stringArrayForKey("list"), QStringList{"a"});
}

TEST(UserDefaults, TheHelperReadsTheApplicationDomainAsASuite)
{
    test::IsolatedHome home;
    UserDefaults app(kApp);
    app.setObject("from app", "shared");
    app.setObject("app value", "both");

    UserDefaults helper(kHelper);
    helper.registerDefaults({{"shared", "registered"}, {"onlyRegistered", 7}});
    // Before the suite is added, only the helper's registered value can answer.
    EXPECT_EQ(helper.stringForKey("shared"), "registered");
    helper.addSuiteNamed(kApp);
    EXPECT_EQ(helper.stringForKey("shared"), "from app");  // the suite stands over registered values
    // A key that only the registered layer has stays visible after the suite is added.
    EXPECT_EQ(helper.integerForKey("onlyRegistered"), 7);
    helper.setObject("helper value", "both");
    EXPECT_EQ(helper.stringForKey("both"), "helper value"); // the domain's own values stand over suites

    // A change the application makes later is seen without restarting the helper.
    app.setObject("changed", "shared");
    // No synchronize call is needed for this; synchronize must then succeed and must not change
    // the answer.
    EXPECT_EQ(helper.stringForKey("shared"), "changed");
    ASSERT_TRUE(helper.synchronize());
    EXPECT_EQ(helper.stringForKey("shared"), "changed");

    // Suites are read-only: the helper's writes go to its own file only.
    EXPECT_EQ(fileContents(kApp).value("both").toString(), "app value");
    // The helper's file holds only its own set key; values from suites and registered values are
    // not copied into it.
    EXPECT_EQ(fileContents(kHelper), (QVariantMap{{"both", "helper value"}}));

    // Merges all three layers with the same precedence that single lookups use.
    const QVariantMap all = helper.dictionaryRepresentation();
    EXPECT_EQ(all.value("both").toString(), "helper value");
    EXPECT_EQ(all.value("shared").toString(), "changed");
    EXPECT_EQ(all.value("onlyRegistered").toInt(), 7);

    helper.removeSuiteNamed(kApp);
    // Once the suite is removed, the registered value answers again.
    EXPECT_EQ(helper.stringForKey("shared"), "registered");
}

// Runs in a child process started by the next test: writes into the application's domain.
TEST(UserDefaults, ChildProcessWriter)
{
    // The environment variable decides whether this test runs, so an ordinary run of the whole
    // binary skips it.
    if (!qEnvironmentVariableIsSet("TAVLORA_DEFAULTS_CHILD"))
        GTEST_SKIP() << "runs only as the child of CrossProcessChangesAreMergedAndSeen";
    UserDefaults app(kApp);
    app.setObject("written by child", "child");
    app.setInteger(42, "counter");
}

TEST(UserDefaults, CrossProcessChangesAreMergedAndSeen)
{
    test::IsolatedHome home; // the child inherits the environment
    UserDefaults app(kApp);
    app.setObject("mine", "parent");
    app.setInteger(1, "counter");
    UserDefaults reader(kHelper);
    reader.addSuiteNamed(kApp);
    EXPECT_EQ(reader.integerForKey("counter"), 1);

    // Set before the child starts so that the child inherits it and runs ChildProcessWriter, and
    // cleared right after so this process no longer carries it.
    qputenv("TAVLORA_DEFAULTS_CHILD", "1");
    // Runs this same test binary again, filtered down to the child test.
    const test::ToolResult child = test::runTool(QCoreApplication::applicationFilePath(),
                                                 {"--gtest_filter=UserDefaults.ChildProcessWriter"});
    qunsetenv("TAVLORA_DEFAULTS_CHILD");
    ASSERT_TRUE(child.ok()) << child.out.toStdString() << child.err.toStdString();

    // The reader sees the child's keys through its suite, and the counter of 1 written by the
    // parent is now replaced by the child's 42.
    EXPECT_EQ(reader.stringForKey("child"), "written by child");
    EXPECT_EQ(reader.integerForKey("counter"), 42);
    ASSERT_TRUE(app.synchronize());
    EXPECT_EQ(app.stringForKey("child"), "written by child");

    // Our next write merges with the child's keys instead of overwriting them.
    app.setObject("after", "parent");
    // Both the child's key and the parent's new value must be present in the file.
    const QVariantMap file = fileContents(kApp);
    EXPECT_EQ(file.value("child").toString(), "written by child");
    EXPECT_EQ(file.value("parent").toString(), "after");
}

TEST(UserDefaults, TwoInstancesOfOneDomainDoNotLoseEachOthersWrites)
{
    test::IsolatedHome home;
    UserDefaults a(kApp);
    UserDefaults b(kApp);
    EXPECT_FALSE(b.objectForKey("x").isValid()); // b has read the (empty) domain
    a.setObject("from a", "x");
    // b read the domain before a wrote x, so b's write must merge with the file instead of writing
    // its older copy; otherwise x would vanish.
    b.setObject("from b", "y");
    // Removing a key that b never had must not drop a's x from the file either.
    b.removeObjectForKey("never set");
    const QVariantMap file = fileContents(kApp);
    EXPECT_EQ(file.value("x").toString(), "from a");
    EXPECT_EQ(file.value("y").toString(), "from b");
}

TEST(UserDefaults, ConcurrentUseFromManyThreads)
{
    test::IsolatedHome home;
    UserDefaults d(kApp);
    d.registerDefaults({{"base", 1}});
    QList<QThread*> threads;
    for (int t = 0; t < 6; ++t) {
        // d is captured by reference; this is sound only because every thread is waited on below
        // before d goes out of scope.
        threads << QThread::create([&d, t] {
            for (int i = 0; i < 15; ++i) {
                const QString key = QStringLiteral("t%1-%2").arg(t).arg(i);
                d.setInteger(i, key);
                EXPECT_EQ(d.integerForKey(key), i);
                EXPECT_EQ(d.integerForKey("base"), 1);
                d.dictionaryRepresentation();
            }
        });
        threads.last()->start();
    }
    // Each thread is waited on before it is deleted.
    for (QThread* th : threads) {
        th->wait();
        delete th;
    }
    // 6 threads times 15 keys gives 90 set keys, none lost to a race; the registered base is not
    // in the file.
    EXPECT_EQ(fileContents(kApp).size(), 6 * 15);
}

TEST(UserDefaults, EveryBrokenFileIsKeptAsideUnderItsOwnName)
{
    test::IsolatedHome home;
    const QString path = UserDefaults::pathForDomain(kApp);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Two damaged texts: an unclosed document, and an entity reference that is not defined.
    const QList<QByteArray> damaged = {"<plist><dict><key>a</key>", "<plist><string>&bogus;</string></plist>"};
    for (const QByteArray& bytes : damaged) {
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        UserDefaults d(kApp);
        EXPECT_TRUE(d.checkFileIsReadable(nullptr)); // damaged, not unreadable
        d.registerDefaults({{"a", "registered"}});
        EXPECT_EQ(d.stringForKey("a"), "registered");
        d.setObject("new", "b");
        // The damaged contents are replaced by a file holding only the newly set key.
        EXPECT_EQ(fileContents(kApp), (QVariantMap{{"b", "new"}}));
    }
    // Each damaged file is moved aside under a name with a ".broken-" suffix; the test expects two
    // distinct names, one per round.
    const QStringList asides =
        QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + ".broken-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(asides.size(), 2);
    QList<QByteArray> kept;
    for (const QString& name : asides) {
        QFile f(QFileInfo(path).absolutePath() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        kept << f.readAll();
    }
    // Both lists are sorted, so the comparison does not depend on the order in which the aside
    // names sort.
    std::sort(kept.begin(), kept.end());
    QList<QByteArray> expected = damaged;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
}

// A settings file that cannot be read is not damaged: it is reported, and neither moved nor written over.
TEST(UserDefaults, AnUnreadableFileIsReportedAndLeftAlone)
{
    for (const test::UnreadableFileKind& c : test::unreadableFileKinds()) {
        // Labels any failure with the kind of unreadable file being tried.
        SCOPED_TRACE(c.name);
        test::IsolatedHome home;
        const QString path = UserDefaults::pathForDomain(kApp);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(c.make(path));
        const QFileInfo before(path);
        UserDefaults d(kApp);
        Error err;
        EXPECT_FALSE(d.checkFileIsReadable(&err));
        // The reported error names the file's path.
        EXPECT_TRUE(err.message.contains(path)) << err.message.toStdString();
        d.setObject("new", "b"); // kept in memory, not written over the file
        EXPECT_EQ(d.stringForKey("b"), "new");
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        // The file keeps its kind, and no aside copy is made.
        EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({"*.broken*"}).isEmpty());
    }
}

TEST(UserDefaults, RefusesValuesAndDomainsWithoutAFileForm)
{
    test::IsolatedHome home;
    UserDefaults d(kApp);
    d.setObject("kept", "k");
    // A QPoint has no plist form, so the set is refused and the earlier value stays.
    d.setObject(QVariant::fromValue(QPoint(1, 2)), "k");
    // One unsupported value nested inside a map refuses the whole map.
    d.setObject(QVariantMap{{"inner", QVariant::fromValue(QPoint())}}, "k");
    EXPECT_EQ(d.stringForKey("k"), "kept");

    // Domains with a slash or dot-dot, and the empty domain, get no file path; their values live
    // in memory only.
    for (const QString domain : {"../evil", "a/b", "..", ""}) {
        UserDefaults bad(domain);
        EXPECT_TRUE(bad.filePath().isEmpty()) << domain.toStdString();
        bad.setObject("memory only", "x");
        EXPECT_EQ(bad.stringForKey("x"), "memory only");
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.config/evil.plist"));
    EXPECT_EQ(QDir(home.path() + "/.config/tavlora").entryList(QDir::Files), QStringList{"org.tavlora.Tavlora.plist"});
}

TEST(UserDefaults, RegisteredDefaultsFromTheResourcePlist)
{
    test::IsolatedHome home;
    const QString res = home.path() + "/resources";
    QDir().mkpath(res);
    // Saved so the resource folder setting can be put back at the end.
    const QByteArray saved = qgetenv("TAVLORA_RESOURCES");
    qputenv("TAVLORA_RESOURCES", QFile::encodeName(res));

    UserDefaults d(kApp);
    Error err;
    // A missing resource gives false and a message naming the file.
    EXPECT_FALSE(d.registerDefaultsFromResource("Defaults", &err)); // absent: tolerated, reported
    EXPECT_TRUE(err.message.contains("Defaults.plist"));

    ASSERT_TRUE(plist::writeFile(res + "/Defaults.plist", QVariantMap{{"useTurbo", true}, {"maxJobs", 2}}, &err));
    EXPECT_TRUE(d.registerDefaultsFromResource("Defaults", &err)) << err.message.toStdString();
    EXPECT_TRUE(d.boolForKey("useTurbo"));
    EXPECT_EQ(d.integerForKey("maxJobs"), 2);

    ASSERT_TRUE(plist::writeFile(res + "/List.plist", QVariantList{1}, &err));
    // A top-level array is refused; only a dictionary can supply defaults.
    EXPECT_FALSE(d.registerDefaultsFromResource("List", &err));
    QFile broken(res + "/Broken.plist");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not xml");
    broken.close();
    EXPECT_FALSE(d.registerDefaultsFromResource("Broken", &err));
    // Text that is not a plist fails with the plist reader's error domain.
    EXPECT_EQ(err.domain, plist::kPlistErrorDomain);

    qputenv("TAVLORA_RESOURCES", saved);
}

TEST(UserDefaults, StandardInstanceUsesTheBundleIdentifier)
{
    test::IsolatedHome home;
    // Clears the shared instance, so that it is built again under this test's home.
    UserDefaults::resetStandardUserDefaults();
    UserDefaults& d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d.domain(), kApp);
    EXPECT_EQ(d.filePath(), home.path() + "/.config/tavlora/org.tavlora.Tavlora.plist");
    d.setBool(true, "dontTellMeAboutPerian");
    // A separate instance reads the write back from the file.
    EXPECT_TRUE(UserDefaults(kApp).boolForKey("dontTellMeAboutPerian"));
    EXPECT_EQ(&UserDefaults::standardUserDefaults(), &d);
}
