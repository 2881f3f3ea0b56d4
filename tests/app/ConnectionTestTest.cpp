// "Test Connection" of a destination, end to end with the real controller: folders checked by writing
// into them, servers on 127.0.0.1 signed in to as an upload would (FTP, WebDAV, SFTP), the sheet's states
// in order, a new test ending the one still running, and the password kept out of every message.
#include "app/AppDelegate.h"
#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "DesktopRecorder.h"
#include "LocalFileServers.h"
#include "LocalHttpServer.h"
#include "ProgramFolders.h"
#include "TestDestinations.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tavlora;
using test::str;
using test::waitUntil;

namespace {

const QString kWrongPassword = QStringLiteral("Wr0ng-Pa55-never-shown");

class ConnectionTest : public testing::Test {
protected:
    test::IsolatedHome home;
    QTemporaryDir root;
    std::unique_ptr<AppDelegate> d;
    QList<AppDelegate::ConnectionTestSheet> shown; // every state the sheet was given, in order
    std::unique_ptr<test::MessageLog> messages;

    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        d = std::make_unique<AppDelegate>(test::programFoldersUnder(root));
        Error error;
        ASSERT_TRUE(d->openStoreAndSettings(&error)) << qPrintable(error.message);
        d->catalogueSeeder().setupDefaultDestinations();
        ASSERT_TRUE(waitUntil([&] { return d->catalogueSeeder().isIdle(); }, 60000));
        d->setConnectionTestSheetPresenter([this](const AppDelegate::ConnectionTestSheet& s) { shown << s; });
        messages = std::make_unique<test::MessageLog>();
    }
    void TearDown() override
    {
        messages.reset();
        d.reset();
        UserDefaults::resetStandardUserDefaults();
    }
    store::ManagedObjectContext* context() { return d->storeStack().managedObjectContext(); }

    Destination* destination(const QString& typeName, const QString& folder)
    {
        return test::testDestination(d->storeStack(), typeName, folder);
    }
    Destination* server(const QString& typeName, const test::LocalFileServer& s, const QString& password,
                        const QString& folder)
    {
        return test::testServerDestination(d->storeStack(), typeName, s.port(), s.username(), password, folder);
    }
    Destination* builtin(const char* identifier)
    {
        return dynamic_cast<Destination*>(d->storeStack().fetchDestinationWithIdentifier(QLatin1String(identifier)));
    }
    // Runs a test to its end and answers the last state shown.
    AppDelegate::ConnectionTestSheet outcome(Destination* dest)
    {
        shown.clear();
        d->testConnection(dest);
        EXPECT_TRUE(waitUntil([&] { return !shown.isEmpty() && !shown.last().busy; }, 60000)) << "no outcome";
        return shown.isEmpty() ? AppDelegate::ConnectionTestSheet{} : shown.last();
    }
    // The outcome with what must hold for every test: it began busy with Cancel, and ended once.
    void expectOutcome(Destination* dest, bool success, const QString& infoContains = {})
    {
        const AppDelegate::ConnectionTestSheet end = outcome(dest);
        ASSERT_EQ(shown.size(), 2) << "the busy sheet, then one outcome";
        EXPECT_TRUE(shown[0].busy);
        EXPECT_EQ(shown[0].icon, QStringLiteral("connect_32"));
        EXPECT_EQ(shown[0].button, QStringLiteral("Cancel"));
        EXPECT_EQ(end.icon, success ? QStringLiteral("ok_32") : QStringLiteral("warning_32")) << str(end.info);
        EXPECT_EQ(end.title, success ? QStringLiteral("Destination Test Successful")
                                     : QStringLiteral("Destination Test Failed"));
        EXPECT_EQ(end.button, QStringLiteral("OK"));
        if (!infoContains.isEmpty()) {
            EXPECT_TRUE(end.info.contains(infoContains)) << str(end.info) << " lacks " << str(infoContains);
        }
        EXPECT_FALSE(d->connectionTestSheet().busy);
    }
    void expectPasswordNeverShown(const QString& password)
    {
        for (const AppDelegate::ConnectionTestSheet& s : shown)
            EXPECT_FALSE((s.title + s.info).contains(password)) << str(s.info);
        for (const test::MessageLog::Message& m : messages->messages())
            EXPECT_FALSE(m.text.contains(password)) << str(m.text);
    }
};

TEST_F(ConnectionTest, AFolderPassesOnlyWhenAFileCanBeMadeInIt)
{
    const QString good = root.filePath(QStringLiteral("Movies folder"));
    const QString locked = root.filePath(QStringLiteral("locked"));
    const QString plainFile = root.filePath(QStringLiteral("not a folder"));
    QDir().mkpath(good);
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(test::writeFileBytes(plainFile, "x"));
    struct Case {
        const char* name;
        QString folder;
        bool success;
        QString says;
    };
    const Case cases[] = {
        {"a folder that can be written", good, true, {}},
        {"a missing folder", root.filePath(QStringLiteral("gone/away")), false, root.filePath(QStringLiteral("gone/away"))},
        {"a file where the folder should be", plainFile, false, plainFile},
        {"a folder that cannot be written", locked, false, locked},
        {"no folder at all", QString(), false, QStringLiteral("names no folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder == locked && geteuid() == 0)
            continue; // the superuser writes anywhere
        expectOutcome(destination(QStringLiteral("File"), c.folder), c.success, c.says);
    }
    EXPECT_EQ(QDir(good).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "the test file is removed again";
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A full disk or quota: the test file is made but cannot be written. The outcome says so, and the
// file does not stay behind in the user's folder.
TEST_F(ConnectionTest, AFolderThatTakesNoBytesFailsAndKeepsNoTestFile)
{
    const QString full = root.filePath(QStringLiteral("full"));
    QDir().mkpath(full);
    {
        const test::FileSizeLimit noRoom(0); // as on a full disk or quota
        expectOutcome(destination(QStringLiteral("File"), full), false, full);
    }
    EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ConnectionTest, AnFtpServerIsSignedInToWithTheStoredPassword)
{
    test::LocalFtpServer ftp;
    ASSERT_TRUE(ftp.start()) << qPrintable(ftp.errorString());
    QDir(ftp.root()).mkpath(QStringLiteral("episodes"));

    expectOutcome(server(QStringLiteral("FTP"), ftp, ftp.password(), QStringLiteral("/")), true);
    expectOutcome(server(QStringLiteral("FTP"), ftp, ftp.password(), QStringLiteral("/episodes")), true);
    expectOutcome(server(QStringLiteral("FTP"), ftp, ftp.password(), QStringLiteral("/elsewhere")), false,
                  QStringLiteral("/elsewhere"));

    // A wrong password is refused by the server, and no message shows it.
    expectOutcome(server(QStringLiteral("FTP"), ftp, kWrongPassword, QStringLiteral("/")), false,
                  QStringLiteral("Wrong username/password!"));
    expectPasswordNeverShown(kWrongPassword);

    expectOutcome(server(QStringLiteral("FTP"), ftp, ftp.password(), QStringLiteral("/")), true);
    expectPasswordNeverShown(ftp.password());
}

TEST_F(ConnectionTest, WebDavAndSftpServersAreCheckedLikeTheirUploads)
{
    test::LocalWebDavServer dav;
    ASSERT_TRUE(dav.start()) << qPrintable(dav.errorString());
    QDir(dav.root()).mkpath(QStringLiteral("cast"));
    expectOutcome(server(QStringLiteral("WebDAV"), dav, dav.password(), QStringLiteral("/cast")), true);
    expectOutcome(server(QStringLiteral("WebDAV"), dav, dav.password(), QStringLiteral("/nowhere")), false,
                  QStringLiteral("/nowhere"));
    expectOutcome(server(QStringLiteral("WebDAV"), dav, kWrongPassword, QStringLiteral("/cast")), false,
                  QStringLiteral("Wrong username/password!"));
    expectPasswordNeverShown(kWrongPassword);

    test::LocalSftpServer sftp;
    ASSERT_TRUE(sftp.start()) << qPrintable(sftp.errorString());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QDir(sftp.root()).mkpath(QStringLiteral("cast"));
    // Without the server's host key among the known hosts the sign-in is refused, as for an upload.
    expectOutcome(server(QStringLiteral("SFTP"), sftp, QString(), sftp.root() + QStringLiteral("/cast")), false,
                  QStringLiteral("host key"));
    defaults.setObject(sftp.knownHostsFile(), QStringLiteral("sshKnownHostsFile"));
    defaults.setObject(sftp.privateKeyFile(), QStringLiteral("sshPrivateKeyFile"));
    expectOutcome(server(QStringLiteral("SFTP"), sftp, QString(), sftp.root() + QStringLiteral("/cast")), true);
    expectOutcome(server(QStringLiteral("SFTP"), sftp, QString(), sftp.root() + QStringLiteral("/missing")), false,
                  QStringLiteral("/missing"));
}

// Many WebDAV servers refuse every name that starts with a dot (403), which reads as a refused login.
TEST_F(ConnectionTest, AWebDavServerThatRefusesDotFilesStillPasses)
{
    test::LocalHttpServer dav;
    ASSERT_TRUE(dav.start());
    dav.setFallback([](const test::RecordedRequest& r) {
        test::HttpAnswer answer;
        answer.contentType = "text/plain";
        if (r.path().contains("/."))
            answer.status = 403;
        else if (r.path() != "/cast/" && r.path() != "/cast")
            answer.status = 404;
        return answer;
    });
    expectOutcome(test::testServerDestination(d->storeStack(), QStringLiteral("WebDAV"),
                                              dav.baseUrl().section(QLatin1Char(':'), -1).toInt(),
                                              QStringLiteral("someone"), QStringLiteral("secret"), QStringLiteral("/cast")),
                  true);
    EXPECT_EQ(dav.requests().size(), 2) << "a file in the folder, then the folder";
}

TEST_F(ConnectionTest, DestinationsWithoutAFolderOfTheirOwnSayWhatTheyChecked)
{
    const QString library = root.filePath(QStringLiteral("Library"));
    UserDefaults::standardUserDefaults().setObject(library, MediaLibrary::kFolderKey);
    expectOutcome(builtin("itunes"), true);
    EXPECT_TRUE(QFileInfo(library).isDir()) << "the library is made as its first movie would make it";

    expectOutcome(builtin("sameassource"), true); // its folder is each movie's own

    // No YouTube client in the settings: the outcome names what to fill in, and no browser opens.
    {
        const test::DesktopRecorder desktop;
        expectOutcome(builtin("youtube"), false, AppDelegate::kYouTubeClientIDKey);
        EXPECT_EQ(desktop.calls, QList<test::DesktopCall>());
    }

    // A server without an address never tries the network.
    Destination* noHost = destination(QStringLiteral("FTP"), QStringLiteral("/"));
    expectOutcome(noHost, false, QStringLiteral("names no server address"));
}

TEST_F(ConnectionTest, ANewTestOrCancelEndsTheOneStillRunning)
{
    // A server that accepts the connection and never greets: the check would wait until its time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            accepted << s;
    });
    const auto dropped = [&] {
        return !accepted.isEmpty() && accepted.last()->state() == QAbstractSocket::UnconnectedState;
    };
    Destination* hanging = destination(QStringLiteral("FTP"), QStringLiteral("/"));
    hanging->setHost(QStringLiteral("127.0.0.1"));
    hanging->setPort(QString::number(silent.serverPort()));
    hanging->setUsername(QStringLiteral("someone"));
    hanging->setPassword(kWrongPassword);

    // A folder test started while the server check waits takes its place: only its outcome shows.
    const QString folder = root.filePath(QStringLiteral("here"));
    QDir().mkpath(folder);
    shown.clear();
    d->testConnection(hanging);
    ASSERT_TRUE(waitUntil([&] { return !accepted.isEmpty(); }, 30000));
    d->testConnection(destination(QStringLiteral("File"), folder));
    ASSERT_TRUE(waitUntil([&] { return dropped() && shown.size() >= 3; }, 30000)) << shown.size();
    test::turnEventLoop(20); // room for a stray answer of the ended check
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[0].busy && shown[1].busy);
    EXPECT_EQ(shown[2].icon, QStringLiteral("ok_32"));

    // Cancel ends it too, and nothing is shown after it.
    shown.clear();
    accepted.clear();
    d->testConnection(hanging);
    ASSERT_TRUE(waitUntil([&] { return !accepted.isEmpty(); }, 30000));
    d->cancelConnectionTest();
    EXPECT_FALSE(d->connectionTestSheet().busy);
    ASSERT_TRUE(waitUntil(dropped, 30000)) << "the connection is closed";
    test::turnEventLoop(20);
    EXPECT_EQ(shown.size(), 1);
    expectPasswordNeverShown(kWrongPassword);
}

} // namespace
