#include "platform/net/FileTransfer.h"
#include "platform/net/NetError.h"
#include "LocalFileServers.h"
#include "NetTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace tavlora;
using namespace tavlora::net;
using namespace tavlora::test;

namespace {

// Passwords that must never show up in a message, whatever went wrong.
const QString kWrongPassword = QStringLiteral("Wr0ng-Pa55-xyzzy");

// A transfer of a few megabytes through a server started for the test.
constexpr int kAnswerMs = 60000;

// OldFtp: an FTP server that knows only the original standard's commands (no SIZE).
enum class Kind { Ftp, Ftps, Vsftpd, OldFtp, Sftp, WebDav, SecureWebDav };

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Ftp: return "FTP";
    case Kind::Ftps: return "FTPS";
    case Kind::Vsftpd: return "FTPS (vsftpd)";
    case Kind::OldFtp: return "FTP without SIZE";
    case Kind::Sftp: return "SFTP";
    case Kind::WebDav: return "WebDAV";
    case Kind::SecureWebDav: return "Secure WebDAV";
    }
    return "?";
}

// A running server and what reaches it: the remote folder given by `folder` is the server's root().
struct Target {
    Kind kind;
    std::unique_ptr<LocalFileServer> server;
    RemoteServer remote;
    RemoteTrust trust;
    QString folder;

    QString remote_(const QString& name) const { return remotePathInFolder(folder, name); }
    QString onServer(const QString& name) const { return server->root() + QLatin1Char('/') + name; }
};

std::unique_ptr<Target> startTarget(Kind kind, qint64 ftpQuota = 0)
{
    auto t = std::make_unique<Target>();
    t->kind = kind;
    RemoteProtocol protocol = RemoteProtocol::Ftp;
    switch (kind) {
    case Kind::Ftp:
    case Kind::Ftps:
    case Kind::OldFtp:
        t->server = std::make_unique<LocalFtpServer>(
            LocalFtpServer::Options{kind == Kind::Ftps, ftpQuota, kind == Kind::OldFtp});
        break;
    case Kind::Vsftpd:
        t->server = std::make_unique<LocalVsftpdServer>();
        break;
    case Kind::Sftp:
        t->server = std::make_unique<LocalSftpServer>();
        protocol = RemoteProtocol::Sftp;
        break;
    case Kind::WebDav:
    case Kind::SecureWebDav:
        t->server = std::make_unique<LocalWebDavServer>(LocalWebDavServer::Options{kind == Kind::SecureWebDav});
        protocol = kind == Kind::WebDav ? RemoteProtocol::WebDav : RemoteProtocol::SecureWebDav;
        break;
    }
    if (!t->server->start()) {
        ADD_FAILURE() << nameOf(kind) << " server: " << t->server->errorString().toStdString();
        return nullptr;
    }
    t->remote = t->server->remote(protocol);
    t->trust = t->server->trust();
    t->folder = t->server->remoteFolder();
    // The SFTP key is not encrypted, so its passphrase is never used: it only has to stay out of messages.
    if (kind == Kind::Sftp)
        t->remote.password = kWrongPassword;
    return t;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

Result<bool> upload(const Target& t, const QString& local, const QString& remote, TransferOptions options = {},
                    const RemoteServer* server = nullptr, const RemoteTrust* trust = nullptr)
{
    std::optional<Result<bool>> got;
    FileTransferClient::upload(server ? *server : t.remote, trust ? *trust : t.trust, local, remote, options,
                               [&](Result<bool> r) { got = std::move(r); });
    return answerOf(got, kAnswerMs);
}

Result<bool> download(const Target& t, const QString& remote, const QString& local)
{
    std::optional<Result<bool>> got;
    FileTransferClient::download(t.remote, t.trust, remote, local, {}, [&](Result<bool> r) { got = std::move(r); });
    return answerOf(got, kAnswerMs);
}

Result<bool> exists(const Target& t, const QString& remote)
{
    std::optional<Result<bool>> got;
    FileTransferClient::exists(t.remote, t.trust, remote, {}, [&](Result<bool> r) { got = std::move(r); });
    return answerOf(got, kAnswerMs);
}

// The files in the server's folder, hidden ones included, by name.
QStringList filesOn(const Target& t)
{
    return QDir(t.server->root()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// What an uploader reported, signal by signal.
struct Reports {
    int began = 0;
    QList<QStringList> finished;
    QList<Error> failed;

    explicit Reports(FileUploader& uploader)
    {
        QObject::connect(&uploader, &FileUploader::began, [this] { ++began; });
        QObject::connect(&uploader, &FileUploader::finished, [this](const QStringList& paths) { finished.append(paths); });
        QObject::connect(&uploader, &FileUploader::failed, [this](const Error& e) { failed.append(e); });
    }
    bool ended() const { return !finished.isEmpty() || !failed.isEmpty(); }
    std::string failure() const { return failed.isEmpty() ? std::string() : failed.first().toString().toStdString(); }
};

std::string describe(const Result<bool>& r)
{
    return r.ok() ? (r.value() ? "true" : "false") : r.error().toString().toStdString();
}

// The error is of the given code and carries no password.
void expectError(const Result<bool>& r, int code, const std::string& what)
{
    ASSERT_FALSE(r.ok()) << what;
    EXPECT_EQ(r.error().domain, kNetErrorDomain) << what;
    EXPECT_EQ(r.error().code, code) << what << ": " << describe(r);
    EXPECT_FALSE(r.error().message.contains(kWrongPassword)) << what << ": " << describe(r);
    EXPECT_FALSE(r.error().message.contains(QLatin1String("secret"))) << what << ": " << describe(r);
}

class FileTransferTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(idle()); }
    QString local(const QString& name) const { return m_dir.filePath(name); }
    QString makeLocal(const QString& name, const QByteArray& bytes) const
    {
        EXPECT_TRUE(writeFileBytes(local(name), bytes));
        return local(name);
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(RemotePaths, AddressesKeepAbsoluteAndRelativePathsApart)
{
    EXPECT_EQ(remotePathInFolder("", "movie.m4v"), "movie.m4v");
    EXPECT_EQ(remotePathInFolder("/", "movie.m4v"), "movie.m4v");
    EXPECT_EQ(remotePathInFolder("/pub", "movie.m4v"), "/pub/movie.m4v");
    EXPECT_EQ(remotePathInFolder("/pub/", "movie.m4v"), "/pub/movie.m4v");
    EXPECT_EQ(remotePathInFolder("movies", "movie.m4v"), "movies/movie.m4v");

    struct Case {
        RemoteProtocol protocol;
        int port;
        QString path;
        QByteArray url;
    } cases[] = {
        // curl reads FTP paths from the login folder; an escaped slash makes them start at the root.
        {RemoteProtocol::Ftp, 0, "/pub/my movie #1.m4v", "ftp://example.org:21/%2Fpub/my%20movie%20%231.m4v"},
        {RemoteProtocol::Ftp, 2121, "movies/a.m4v", "ftp://example.org:2121/movies/a.m4v"},
        {RemoteProtocol::Sftp, 0, "/srv/a?.m4v", "sftp://example.org:22/srv/a%3F.m4v"},
        {RemoteProtocol::Sftp, 0, "movies/a.m4v", "sftp://example.org:22/~/movies/a.m4v"},
        {RemoteProtocol::WebDav, 8080, "dav/a%b.m4v", "http://example.org:8080/dav/a%25b.m4v"},
        {RemoteProtocol::SecureWebDav, 0, "/dav/", "https://example.org:443/dav/"},
    };
    for (const auto& c : cases) {
        RemoteServer server;
        server.protocol = c.protocol;
        server.host = "example.org";
        server.port = c.port;
        server.username = "user";
        server.password = "pw";
        EXPECT_EQ(server.urlForPath(c.path).toEncoded(), c.url) << c.path.toStdString();
    }
}

// Every protocol: a file of a few megabytes arrives byte for byte (also under a name that needs
// escaping, and over an older file of that name), is found by exists(), and comes back by download.
TEST_F(FileTransferTest, RoundTripOnEveryProtocol)
{
    const QByteArray bytes = randomBytes(3 << 20, 7);
    const QString source = makeLocal("source.m4v", bytes);
    for (Kind kind : {Kind::Ftp, Kind::Ftps, Kind::OldFtp, Kind::Sftp, Kind::WebDav, Kind::SecureWebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);
        const QString name = QStringLiteral("my movie #1.m4v");
        ASSERT_TRUE(writeFileBytes(t->onServer(name), "an older, shorter file"));
        qint64 lastSent = 0, lastTotal = 0;
        TransferOptions options;
        options.onProgress = [&](qint64 sent, qint64 total) {
            lastSent = sent;
            lastTotal = total;
        };
        const auto sent = upload(*t, source, t->remote_(name), options);
        ASSERT_TRUE(sent.ok()) << describe(sent) << t->server->log().toStdString();
        EXPECT_TRUE(fileBytes(t->onServer(name)) == bytes);
        EXPECT_EQ(lastSent, bytes.size());
        EXPECT_EQ(lastTotal, bytes.size());

        const auto found = exists(*t, t->remote_(name));
        EXPECT_TRUE(found.ok() && found.value()) << describe(found);
        const auto notFound = exists(*t, t->remote_("missing.m4v"));
        EXPECT_TRUE(notFound.ok() && !notFound.value()) << describe(notFound);

        const QString back = local(QStringLiteral("back-%1.m4v").arg(int(kind)));
        const auto got = download(*t, t->remote_(name), back);
        ASSERT_TRUE(got.ok()) << describe(got);
        EXPECT_TRUE(fileBytes(back) == bytes);
        EXPECT_FALSE(QFileInfo::exists(back + ".part"));
    }
}

// Relative paths start in the login folder: for this FTP server, its root.
TEST_F(FileTransferTest, FtpRelativePathsStartInTheLoginFolder)
{
    auto t = startTarget(Kind::Ftp);
    ASSERT_TRUE(t);
    ASSERT_TRUE(QDir(t->server->root()).mkpath("movies"));
    const auto sent = upload(*t, makeLocal("a.m4v", "relative"), "movies/a.m4v");
    ASSERT_TRUE(sent.ok()) << describe(sent);
    EXPECT_EQ(fileBytes(t->onServer("movies/a.m4v")), "relative");

    // Also for the uploader's renames, sent on a connection that was left in that folder.
    FileUploader uploader(t->remote, t->trust);
    uploader.addUpload(local("a.m4v"), "movies/a.m4v", true);
    uploader.addUpload(local("a.m4v"), "movies/feed.xml", false);
    Reports reports(uploader);
    uploader.start();
    ASSERT_TRUE(waitUntil([&] { return reports.ended(); }, 60000));
    ASSERT_TRUE(reports.failed.isEmpty()) << reports.failure();
    EXPECT_EQ(reports.finished.first(), QStringList({"movies/a_1.m4v", "movies/feed.xml"}));
    EXPECT_EQ(fileBytes(t->onServer("movies/a_1.m4v")), "relative");
    EXPECT_EQ(fileBytes(t->onServer("movies/feed.xml")), "relative");
}

TEST_F(FileTransferTest, RefusedLoginsMissingFoldersAndFilesAreTypedErrorsWithoutPasswords)
{
    const QString source = makeLocal("small.m4v", "small");
    for (Kind kind : {Kind::Ftp, Kind::Sftp, Kind::WebDav, Kind::SecureWebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);

        RemoteServer refused = t->remote;
        if (kind == Kind::Sftp)
            refused.username = QStringLiteral("nobody-of-this-name"); // the server only knows the key's user
        else
            refused.password = kWrongPassword;
        expectError(upload(*t, source, t->remote_("x.m4v"), {}, &refused), NetLoginDenied, "wrong login");
        EXPECT_FALSE(QFileInfo::exists(t->onServer("x.m4v")));

        const QString missingFolder = t->remote_("no such folder/x.m4v");
        const auto intoMissing = upload(*t, source, missingFolder);
        expectError(intoMissing, NetRemoteMissing, "upload into a missing folder");
        EXPECT_TRUE(intoMissing.error().message.contains("no such folder")) << describe(intoMissing);
        EXPECT_TRUE(intoMissing.error().message.contains(QStringLiteral("127.0.0.1:%1").arg(t->server->port())));
        EXPECT_FALSE(QFileInfo::exists(t->server->root() + "/no such folder"));

        const QString target = local("never.m4v");
        expectError(download(*t, t->remote_("missing.m4v"), target), NetRemoteMissing, "download of a missing file");
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    }
}

// FTP tells a missing folder from a missing file even when only asked whether a file exists.
TEST_F(FileTransferTest, FtpExistsInAMissingFolderIsAnError)
{
    auto t = startTarget(Kind::Ftp);
    ASSERT_TRUE(t);
    expectError(exists(*t, "/nowhere/movie.m4v"), NetRemoteMissing, "exists in a missing folder");
}

namespace {

// Fills the file system that holds folder to the last byte.
bool fillUp(const QString& folder)
{
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

} // namespace

// A server out of room, over the transfer and then from the start, never takes the upload. It is said to
// have no room where its answer tells so (FTP 452 or 552, SFTP's no-space status, HTTP 507). Where it
// does not, nothing is guessed: OpenSSH answers a failed write with SFTP's bare "failure" (which curl
// reports as it reports a lost connection), vsftpd with 426 or 451 or a dropped data connection, and
// lighttpd with status 500 when a body it has put aside does not fit (but 507 when one it holds in
// memory does not).
TEST_F(FileTransferTest, FullServersRefuseUploadsAndSayNoRoomWhereTheyTellIt)
{
    const QString big = makeLocal("big.m4v", randomBytes(2 << 20, 3));
    const QString tiny = makeLocal("tiny.m4v", "x");
    struct Case {
        const char* name;
        Kind kind;
        bool onSmallDisk; // otherwise the FTP server's quota stands for the full disk
        bool tellsMidTransfer;
        bool tellsFromTheStart;
    } cases[] = {
        {"FTP over its quota", Kind::Ftp, false, true, true},
        // The SFTP server refuses the write without saying why; that it still answers afterwards tells.
        {"SFTP on a full disk", Kind::Sftp, true, true, true},
        {"WebDAV on a full disk", Kind::WebDav, true, false, true},
        {"vsftpd on a full disk", Kind::Vsftpd, true, false, false},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SmallDisk> disk;
        if (c.onSmallDisk) {
            disk.emplace(256 << 10);
            if (!disk->mounted()) {
                skipped << QString::fromLatin1(c.name);
                continue;
            }
        }
        auto t = startTarget(c.kind, c.onSmallDisk ? 0 : 1 << 20);
        ASSERT_TRUE(t);
        // The SFTP server reaches any folder by its absolute path; the others only their root, where a
        // link leads to the small disk.
        QString folder = t->folder;
        if (disk && c.kind == Kind::Sftp)
            folder = disk->path();
        else if (disk) {
            ASSERT_TRUE(QFile::link(disk->path(), t->onServer("full")));
            folder = t->remote_("full");
        }
        for (const char* step : {"mid-transfer", "from the start"}) {
            SCOPED_TRACE(step);
            const bool first = step == std::string("mid-transfer");
            if (!first && disk) {
                ASSERT_TRUE(fillUp(disk->path()));
            }
            const QString remote = remotePathInFolder(folder, first ? "first.m4v" : "second.m4v");
            const auto r = upload(*t, first ? big : tiny, remote);
            ASSERT_FALSE(r.ok()) << t->server->log().toStdString();
            EXPECT_EQ(r.error().domain, kNetErrorDomain) << describe(r);
            if (first ? c.tellsMidTransfer : c.tellsFromTheStart) {
                EXPECT_EQ(r.error().code, NetNoSpace) << describe(r);
                const QString where = QStringLiteral("%1://127.0.0.1:%2").arg(t->remote.scheme()).arg(t->server->port());
                const QString expected = c.kind == Kind::Sftp
                    ? QStringLiteral("%1 refused to store more of %2: its disk is probably full, or a quota reached.")
                    : QStringLiteral("%1 has no room left for %2.");
                EXPECT_EQ(r.error().message, expected.arg(where, remote)) << describe(r);
            } else {
                EXPECT_NE(r.error().code, NetNoSpace) << describe(r);
                EXPECT_TRUE(r.error().message.contains(QStringLiteral("127.0.0.1:%1").arg(t->server->port())))
                    << describe(r);
            }
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "this machine does not allow mounting a small file system: "
                     << skipped.join(", ").toStdString();
}

TEST_F(FileTransferTest, ServerGoneMidUploadEndsWithAnError)
{
    const QString big = makeLocal("big.m4v", randomBytes(4 << 20, 5));
    for (Kind kind : {Kind::Ftp, Kind::Sftp, Kind::WebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);
        TransferOptions options;
        options.maxBytesPerSecond = 256 * 1024;
        options.lowSpeedSeconds = 5;
        LocalFileServer* server = t->server.get();
        options.onProgress = [server](qint64 sent, qint64) {
            if (sent > 0 && server->isRunning())
                server->stop();
        };
        const auto r = upload(*t, big, t->remote_("cut.m4v"), options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().domain, kNetErrorDomain) << describe(r);
        EXPECT_NE(r.error().code, NetCancelled) << describe(r);
        EXPECT_FALSE(r.error().message.contains(t->remote.password) && !t->remote.password.isEmpty()) << describe(r);
    }
}

TEST_F(FileTransferTest, SftpHostKeysMustBeKnownAndUnchanged)
{
    auto t = startTarget(Kind::Sftp);
    ASSERT_TRUE(t);
    const QString source = makeLocal("small.m4v", "small");

    const QString otherKey = local("other_ed25519");
    ASSERT_TRUE(runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", otherKey}).ok());
    const QByteArray otherPublic = fileBytes(otherKey + ".pub");
    const QList<QByteArray> fields = otherPublic.split(' ');
    ASSERT_GE(fields.size(), 2);

    struct Case {
        const char* name;
        QByteArray knownHosts;
        const char* says;
    } cases[] = {
        {"unknown host", "", "is not in"},
        {"changed key", "[127.0.0.1]:" + QByteArray::number(t->server->port()) + " " + fields[0] + " " + fields[1] + "\n",
         "does not match"},
    };
    for (const auto& c : cases) {
        RemoteTrust trust = t->trust;
        trust.knownHostsFile = local(QStringLiteral("known_hosts_%1").arg(QString::fromLatin1(c.name).replace(' ', '_')));
        ASSERT_TRUE(writeFileBytes(trust.knownHostsFile, c.knownHosts));
        const auto r = upload(*t, source, t->remote_("x.m4v"), {}, nullptr, &trust);
        expectError(r, NetHostKey, c.name);
        EXPECT_TRUE(r.error().message.contains(c.says)) << describe(r);
        EXPECT_TRUE(r.error().message.contains(trust.knownHostsFile)) << describe(r);
        EXPECT_FALSE(QFileInfo::exists(t->onServer("x.m4v")));
        EXPECT_EQ(fileBytes(trust.knownHostsFile), c.knownHosts); // never added to
    }
}

// Certificate checks stay on: a server whose certificate nobody vouches for is refused, and
// trusting its certificate as an extra one lets the same upload through.
TEST_F(FileTransferTest, SelfSignedServersNeedTheirCertificateTrusted)
{
    const QString source = makeLocal("small.m4v", "small");
    for (Kind kind : {Kind::Ftps, Kind::SecureWebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);
        RemoteTrust untrusted = t->trust;
        untrusted.extraCertificatesFile.clear();
        expectError(upload(*t, source, t->remote_("x.m4v"), {}, nullptr, &untrusted), NetTls, "untrusted");
        EXPECT_FALSE(QFileInfo::exists(t->onServer("x.m4v")));
        const auto r = upload(*t, source, t->remote_("x.m4v"));
        EXPECT_TRUE(r.ok()) << describe(r);
        EXPECT_EQ(fileBytes(t->onServer("x.m4v")), "small");
    }
}

// vsftpd, as set up by default, refuses a data connection that does not resume the TLS session of its
// control connection. The uploader's name probe and the upload after it are separate transfers over one
// connection, as are two uploads in a row: every one of them must bring the session along, and the
// whole of each upload must arrive.
TEST_F(FileTransferTest, FtpsDataConnectionsResumeTheControlConnectionsSession)
{
    auto t = startTarget(Kind::Vsftpd);
    ASSERT_TRUE(t);
    ASSERT_TRUE(writeFileBytes(t->onServer("movie.m4v"), "taken"));
    const QByteArray movie = randomBytes(1 << 20, 13);
    const QString movieFile = makeLocal("movie.m4v", movie);

    FileUploader uploader(t->remote, t->trust);
    uploader.addUpload(movieFile, t->remote_("movie.m4v"), true);
    QList<QStringList> finished;
    QList<Error> failed;
    QObject::connect(&uploader, &FileUploader::finished, [&](const QStringList& paths) { finished.append(paths); });
    QObject::connect(&uploader, &FileUploader::failed, [&](const Error& e) { failed.append(e); });
    uploader.start();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }, kAnswerMs));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().toString().toStdString() << t->server->log().toStdString();
    EXPECT_EQ(finished.first(), QStringList{t->remote_("movie_1.m4v")});
    EXPECT_TRUE(fileBytes(t->onServer("movie_1.m4v")) == movie);

    for (const char* name : {"first.m4v", "second.m4v"}) {
        const auto sent = upload(*t, makeLocal(name, name), t->remote_(name));
        EXPECT_TRUE(sent.ok()) << name << ": " << describe(sent) << t->server->log().toStdString();
        EXPECT_EQ(fileBytes(t->onServer(name)), name);
    }
    // Nothing else was left behind (a refused data connection leaves an empty file).
    EXPECT_EQ(QDir(t->server->root()).entryList(QDir::Files, QDir::Name),
              QStringList({"first.m4v", "movie.m4v", "movie_1.m4v", "second.m4v"}));
    EXPECT_EQ(fileBytes(t->onServer("movie.m4v")), "taken");
}

TEST_F(FileTransferTest, LocalFileProblemsAreLocalErrors)
{
    auto t = startTarget(Kind::Ftp);
    ASSERT_TRUE(t);
    ASSERT_TRUE(writeFileBytes(t->onServer("movie.m4v"), randomBytes(1 << 20, 9)));

    expectError(upload(*t, local("not-there.m4v"), "/a.m4v"), NetLocalFile, "missing local file");
    for (const auto& kind : unreadableFileKinds()) {
        const QString path = local(QStringLiteral("unreadable-%1").arg(QString::fromLatin1(kind.name)));
        if (!kind.make(path))
            continue;
        expectError(upload(*t, path, "/a.m4v"), NetLocalFile, kind.name);
    }
    expectError(download(*t, "/movie.m4v", local("no/such/folder/movie.m4v")), NetLocalFile, "missing local folder");

    const QString target = local("limited.m4v");
    {
        FileSizeLimit limit(64 * 1024);
        expectError(download(*t, "/movie.m4v", target), NetLocalFile, "write error");
    }
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + ".part"));
}

// The uploader's batch: uploads kept beside what exists are renamed together past every taken name,
// the others replace, the first file's progress is reported, and the paths used come back in order.
TEST_F(FileTransferTest, UploaderRenamesAGroupPastTakenNames)
{
    const QByteArray movie = randomBytes(1 << 20, 11);
    const QString movieFile = makeLocal("movie.m4v", movie);
    const QString posterFile = makeLocal("movie.jpg", "poster");
    const QString feedFile = makeLocal("podcast.xml", "<rss/>");
    for (Kind kind : {Kind::Ftp, Kind::Vsftpd, Kind::OldFtp, Kind::Sftp, Kind::WebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);
        ASSERT_TRUE(writeFileBytes(t->onServer("movie.m4v"), "taken"));
        ASSERT_TRUE(writeFileBytes(t->onServer("movie_1.jpg"), "taken"));
        ASSERT_TRUE(writeFileBytes(t->onServer("podcast.xml"), "old feed"));

        FileUploader uploader(t->remote, t->trust);
        uploader.addUpload(movieFile, t->remote_("movie.m4v"), true);
        uploader.addUpload(posterFile, t->remote_("movie.jpg"), true);
        uploader.addUpload(feedFile, t->remote_("podcast.xml"), false);
        int began = 0;
        QList<QStringList> finished;
        QList<Error> failed;
        QObject::connect(&uploader, &FileUploader::began, [&] { ++began; });
        QObject::connect(&uploader, &FileUploader::finished, [&](const QStringList& paths) { finished.append(paths); });
        QObject::connect(&uploader, &FileUploader::failed, [&](const Error& e) { failed.append(e); });
        qint64 lastTotal = -1;
        bool onlyFirst = true;
        QObject::connect(&uploader, &FileUploader::progress, [&](qint64, qint64 total) {
            onlyFirst &= total == movie.size();
            lastTotal = total;
        });
        uploader.start();
        EXPECT_EQ(began, 0); // nothing from inside start()
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 60000));
        ASSERT_TRUE(failed.isEmpty()) << failed.first().toString().toStdString();
        EXPECT_EQ(began, 1);
        EXPECT_TRUE(onlyFirst);
        EXPECT_EQ(lastTotal, movie.size());
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first(),
                  QStringList({t->remote_("movie_2.m4v"), t->remote_("movie_2.jpg"), t->remote_("podcast.xml")}));
        EXPECT_TRUE(fileBytes(t->onServer("movie_2.m4v")) == movie);
        EXPECT_EQ(fileBytes(t->onServer("movie_2.jpg")), "poster");
        EXPECT_EQ(fileBytes(t->onServer("podcast.xml")), "<rss/>");
        EXPECT_EQ(fileBytes(t->onServer("movie.m4v")), "taken");
        EXPECT_FALSE(uploader.isRunning());
        EXPECT_TRUE(idle());
        EXPECT_EQ(filesOn(*t), QStringList({"movie.m4v", "movie_1.jpg", "movie_2.jpg", "movie_2.m4v", "podcast.xml"}));
    }
}

// Another client creates a file of the group's name after the names were looked at, while ours is
// being sent: that file stays as it is, and the whole group moves on to the next free name.
TEST_F(FileTransferTest, UploaderNeverReplacesAFileCreatedWhileItSends)
{
    const QByteArray movie = randomBytes(1 << 20, 13);
    const QString movieFile = makeLocal("movie.m4v", movie);
    const QString posterFile = makeLocal("movie.jpg", "poster");
    struct Case {
        const char* name;
        const char* createdMeanwhile;
        QStringList expected; // on the server at the end
    } cases[] = {
        {"the movie's name", "movie.m4v", {"movie.m4v", "movie_1.jpg", "movie_1.m4v"}},
        // The movie's own name stays free, but the group keeps one suffix.
        {"the poster's name", "movie.jpg", {"movie.jpg", "movie_1.jpg", "movie_1.m4v"}},
    };
    for (Kind kind : {Kind::Ftp, Kind::OldFtp, Kind::Sftp, Kind::WebDav}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + c.name);
            auto t = startTarget(kind);
            ASSERT_TRUE(t);
            FileUploader uploader(t->remote, t->trust);
            uploader.addUpload(movieFile, t->remote_("movie.m4v"), true);
            uploader.addUpload(posterFile, t->remote_("movie.jpg"), true);
            Reports reports(uploader);
            const QString theirs = t->onServer(c.createdMeanwhile);
            QObject::connect(&uploader, &FileUploader::began, [&] { ASSERT_TRUE(writeFileBytes(theirs, "theirs")); });
            uploader.start();
            ASSERT_TRUE(waitUntil([&] { return reports.ended(); }, 60000));
            ASSERT_TRUE(reports.failed.isEmpty()) << reports.failure();
            EXPECT_EQ(reports.finished.first(), QStringList({t->remote_("movie_1.m4v"), t->remote_("movie_1.jpg")}));
            EXPECT_EQ(fileBytes(theirs), "theirs");
            EXPECT_TRUE(fileBytes(t->onServer("movie_1.m4v")) == movie);
            EXPECT_EQ(fileBytes(t->onServer("movie_1.jpg")), "poster");
            EXPECT_TRUE(idle());
            EXPECT_EQ(filesOn(*t), c.expected);
        }
    }
}

// A server that goes away mid-upload keeps no partial movie under the name a finished one would have.
TEST_F(FileTransferTest, UploaderLeavesNothingUnderTheFinalNameWhenTheServerGoes)
{
    const QString big = makeLocal("big.m4v", randomBytes(4 << 20, 17));
    for (Kind kind : {Kind::Ftp, Kind::Sftp, Kind::WebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);
        FileUploader uploader(t->remote, t->trust);
        uploader.setMaxBytesPerSecond(256 * 1024);
        uploader.addUpload(big, t->remote_("cut.m4v"), true);
        Reports reports(uploader);
        LocalFileServer* server = t->server.get();
        QObject::connect(&uploader, &FileUploader::progress, [server](qint64 sent, qint64) {
            if (sent > 0 && server->isRunning())
                server->stop();
        });
        uploader.start();
        ASSERT_TRUE(waitUntil([&] { return reports.ended(); }, 60000));
        ASSERT_EQ(reports.failed.size(), 1);
        EXPECT_TRUE(idle());
        EXPECT_FALSE(QFileInfo::exists(t->onServer("cut.m4v")));
        // What is left (the server was not there to remove it) is under the name the uploader gave beforehand.
        const QString temporary = uploader.temporaryPaths().value(0);
        EXPECT_TRUE(isTemporaryRemoteName(temporary)) << temporary.toStdString();
        for (const QString& name : filesOn(*t))
            EXPECT_EQ(t->remote_(name), temporary);
    }
}

// A full disk ends the upload with its error, and what it wrote before is removed.
TEST_F(FileTransferTest, UploaderRemovesWhatAFullDiskCutShort)
{
    auto t = startTarget(Kind::Ftp, 1 << 20);
    ASSERT_TRUE(t);
    FileUploader uploader(t->remote, t->trust);
    uploader.addUpload(makeLocal("big.m4v", randomBytes(2 << 20, 19)), "/big.m4v", true);
    Reports reports(uploader);
    uploader.start();
    ASSERT_TRUE(waitUntil([&] { return reports.ended(); }, 60000));
    ASSERT_EQ(reports.failed.size(), 1);
    EXPECT_EQ(reports.failed.first().code, NetNoSpace) << reports.failure();
    EXPECT_TRUE(idle());
    EXPECT_EQ(filesOn(*t), QStringList());
}

TEST_F(FileTransferTest, UploaderReportsTheFirstErrorAndNothingAfterItsEnd)
{
    auto t = startTarget(Kind::Ftp);
    ASSERT_TRUE(t);
    const QString first = makeLocal("first.m4v", "first");

    // The second file is missing: the first arrives, the batch fails once, the third is never sent.
    {
        FileUploader uploader(t->remote, t->trust);
        uploader.addUpload(first, "/first.m4v", false);
        uploader.addUpload(local("missing.m4v"), "/second.m4v", false);
        uploader.addUpload(first, "/third.m4v", false);
        int finished = 0;
        QList<Error> failed;
        QObject::connect(&uploader, &FileUploader::finished, [&] { ++finished; });
        QObject::connect(&uploader, &FileUploader::failed, [&](const Error& e) { failed.append(e); });
        uploader.start();
        ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 30000));
        EXPECT_EQ(failed.first().code, NetLocalFile) << failed.first().toString().toStdString();
        EXPECT_TRUE(idle());
        EXPECT_EQ(failed.size(), 1);
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(QFileInfo::exists(t->onServer("first.m4v")));
        EXPECT_FALSE(QFileInfo::exists(t->onServer("third.m4v")));
        EXPECT_EQ(filesOn(*t), QStringList({"first.m4v"}));
    }

    // Destroyed mid-upload: the transfer is cancelled, no signal follows, and what it had sent is removed.
    const QString big = makeLocal("big.m4v", randomBytes(4 << 20, 1));
    for (Kind kind : {Kind::Ftp, Kind::Sftp, Kind::WebDav}) {
        SCOPED_TRACE(nameOf(kind));
        auto target = startTarget(kind);
        ASSERT_TRUE(target);
        int reports = 0;
        auto* uploader = new FileUploader(target->remote, target->trust);
        uploader->setMaxBytesPerSecond(256 * 1024);
        uploader->addUpload(big, target->remote_("big.m4v"), true);
        bool sending = false;
        QObject::connect(uploader, &FileUploader::progress, [&](qint64 sent, qint64) { sending |= sent > 0; });
        QObject::connect(uploader, &FileUploader::finished, [&] { ++reports; });
        QObject::connect(uploader, &FileUploader::failed, [&] { ++reports; });
        uploader->start();
        ASSERT_TRUE(waitUntil([&] { return sending; }, 30000));
        delete uploader;
        EXPECT_TRUE(idle());
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(filesOn(*target), QStringList());
    }
}

// Paths go into FTP and SFTP commands as they are: one with a line break would end the command and
// start another, so it is refused before anything is sent.
TEST_F(FileTransferTest, PathsWithLineBreaksNeverBecomeCommands)
{
    for (Kind kind : {Kind::Ftp, Kind::Sftp}) {
        SCOPED_TRACE(nameOf(kind));
        auto t = startTarget(kind);
        ASSERT_TRUE(t);
        ASSERT_TRUE(writeFileBytes(t->onServer("keep.m4v"), "keep"));
        const QString keep = t->remote_("keep.m4v");
        const QString smuggled = kind == Kind::Ftp ? t->remote_("x\r\nDELE ") + keep : t->remote_("x\"\nrm \"") + keep;
        std::optional<Result<bool>> removed, moved;
        FileTransferClient::remove(t->remote, t->trust, smuggled, {}, [&](Result<bool> r) { removed = std::move(r); });
        FileTransferClient::move(t->remote, t->trust, keep, smuggled, false, {}, [&](Result<bool> r) { moved = std::move(r); });
        expectError(answerOf(removed, kAnswerMs), NetBadRequest, "remove");
        expectError(answerOf(moved, kAnswerMs), NetBadRequest, "move");
        EXPECT_EQ(fileBytes(t->onServer("keep.m4v")), "keep");
        EXPECT_EQ(filesOn(*t), QStringList({"keep.m4v"}));
    }
}
