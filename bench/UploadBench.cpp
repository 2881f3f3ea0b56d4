// Our upload of a large file to an SFTP and to an FTP server against curl's command line sending the same
// file to the same server.
//
//   bench_upload <work folder> [runs per side, default 3] [file size in MB, default 1024]
//
// The servers are the tests' own, on 127.0.0.1 (OpenSSH's sshd with its internal SFTP server, key login;
// pyftpdlib), so both sides meet the same server, at the same speed. Our side is the application's
// uploader (FileUploader, which streams the file through the transfer core, with its progress reports
// followed as the application follows them); the other side is `curl -T <file> <url>` with the same
// login: for SFTP the same key and the server listed in ~/.ssh/known_hosts of a home folder made for it
// (curl checks the host key there; that it really does is tried once with a home whose list is empty),
// for FTP the same user and password, and --ssl so that curl too asks for TLS first, as we do.
//
// The file is made once, of pseudo-random bytes (nothing a link could compress), and synced. Every run
// starts with no file on the server (removing it is not timed) and ends when the sender is done; the
// uploaded file's size is checked after every run and its bytes after the first of each side (not timed).
// The runs alternate which side goes first, and the medians are compared: the goal is ours within 10 % of
// curl's (ours / curl <= 1.10) for each protocol. Memory must stay flat: our process's peak resident size
// may grow by at most 64 MB while it uploads the file, whatever the file's size. A missed goal exits 1
// with the line that names it. Times are printed, never asserted elsewhere: the machine is shared.

#include "BenchSupport.h"
#include "ServerScene.h"
#include "LocalFileServers.h"
#include "platform/net/FileTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace tavlora;
using namespace tavlora::bench;
using namespace tavlora::net;

namespace {

constexpr int kDefaultRuns = 3;
constexpr qint64 kDefaultMegabytes = 1024;
constexpr double kGoalRatio = 1.10;
constexpr qint64 kMemoryGoalBytes = 64LL << 20;
const QString kRemoteName = QStringLiteral("upload.bin");

// Fails unless the two files hold the same bytes.
void checkSameBytes(const QString& original, const QString& uploaded, const char* what)
{
    QFile a(original);
    QFile b(uploaded);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1 or %2").arg(original, uploaded));
    std::vector<char> x(1 << 20), y(1 << 20);
    for (qint64 at = 0;;) {
        const qint64 n = a.read(x.data(), qint64(x.size()));
        const qint64 m = b.read(y.data(), qint64(y.size()));
        if (n != m || std::memcmp(x.data(), y.data(), size_t(std::max<qint64>(n, 0))) != 0)
            fail(QStringLiteral("%1 did not arrive intact: it differs from byte %2 on").arg(QLatin1String(what)).arg(at));
        if (n <= 0)
            return;
        at += n;
    }
}

// The peak resident size starts again from the current one (Linux keeps it resettable); answers the
// size to measure growth from: the current size after a reset, the old peak when it cannot be reset.
qint64 resetPeakMemory()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    return processStatusBytes(reset ? "VmRSS" : "VmHWM");
}

struct Side {
    const char* protocol = "";
    test::LocalFileServer* server = nullptr;
    RemoteServer remote;
    RemoteTrust trust;
    QString remotePath; // as our uploader is given it
    QString curlUrl;
    QStringList curlLogin;
    QProcessEnvironment curlEnvironment;
    std::vector<double> ours, theirs, paired;
    qint64 peakGrowth = 0;

    QString onServer() const { return server->root() + QLatin1Char('/') + kRemoteName; }
};

struct OurRun {
    double ms = 0;
    qint64 memoryGrowth = 0;
    int progressReports = 0;
};

OurRun uploadOurs(const Side& side, const QString& file, qint64 size)
{
    OurRun run;
    FileUploader uploader(side.remote, side.trust);
    uploader.addUpload(file, side.remotePath, false);
    QEventLoop loop;
    QString error;
    qint64 lastSent = 0;
    QObject::connect(&uploader, &FileUploader::progress, [&](qint64 sent, qint64) {
        ++run.progressReports;
        lastSent = sent;
    });
    QObject::connect(&uploader, &FileUploader::finished, &loop, &QEventLoop::quit);
    QObject::connect(&uploader, &FileUploader::failed, [&](const Error& e) {
        error = e.message;
        loop.quit();
    });
    const qint64 baseline = resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    uploader.start();
    loop.exec();
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.memoryGrowth = processStatusBytes("VmHWM") - baseline;
    if (!error.isEmpty())
        fail(QStringLiteral("our %1 upload failed: %2").arg(QLatin1String(side.protocol), error));
    if (lastSent != size)
        fail(QStringLiteral("our %1 upload last reported %2 of %3 bytes sent").arg(QLatin1String(side.protocol)).arg(lastSent).arg(size));
    return run;
}

// Runs curl to its end; answers its exit code and error output.
int runCurl(const QString& curl, const QStringList& arguments, const QProcessEnvironment& environment, QString* errors)
{
    QProcess p;
    p.setProgram(curl);
    p.setArguments(arguments);
    p.setProcessEnvironment(environment);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit) {
        *errors = p.errorString();
        return -1;
    }
    *errors = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return p.exitCode();
}

QStringList curlArguments(const Side& side, const QString& file)
{
    return QStringList{QStringLiteral("-sS"), QStringLiteral("-T"), file} + side.curlLogin + QStringList{side.curlUrl};
}

double uploadCurl(const QString& curl, const Side& side, const QString& file)
{
    QString errors;
    QElapsedTimer timer;
    timer.start();
    const int code = runCurl(curl, curlArguments(side, file), side.curlEnvironment, &errors);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (code != 0)
        fail(QStringLiteral("curl's %1 upload failed (%2): %3").arg(QLatin1String(side.protocol)).arg(code).arg(errors));
    return ms;
}

void checkSize(const Side& side, qint64 size, const char* who)
{
    const qint64 arrived = QFileInfo(side.onServer()).size();
    if (arrived != size)
        fail(QStringLiteral("%1 %2 upload left %3 bytes on the server instead of %4")
                 .arg(QLatin1String(who), QLatin1String(side.protocol)).arg(arrived).arg(size));
}

// A home folder for curl whose ~/.ssh/known_hosts holds `knownHosts`, and an environment that makes curl
// look there (curl prefers CURL_HOME and XDG_CONFIG_HOME to HOME).
QProcessEnvironment curlHome(const QString& home, const QByteArray& knownHosts)
{
    if (!QDir().mkpath(home + QStringLiteral("/.ssh")))
        fail(QStringLiteral("cannot create %1/.ssh").arg(home));
    QFile file(home + QStringLiteral("/.ssh/known_hosts"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(knownHosts) != knownHosts.size())
        fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("CURL_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("SSH_AUTH_SOCK"));
    return environment;
}

// What a run sets up, kept outside main: fail() ends the program without unwinding main, and even then
// the servers must stop and the files (a gigabyte on each end) go away. Its folder holds the file to
// send and curl's home folders.
std::unique_ptr<ServerScene> scene;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int runs = argc >= 3 ? std::atoi(argv[2]) : kDefaultRuns;
    const qint64 megabytes = argc >= 4 ? std::atoll(argv[3]) : kDefaultMegabytes;
    const QDir work(argc >= 2 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath() : QString());
    if (argc < 2 || argc > 4 || runs < 1 || megabytes < 1 || !work.exists()) {
        std::fprintf(stderr, "usage: %s work-folder [runs per side] [file size in MB]\n", argv[0]);
        return 2;
    }
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        fail(QStringLiteral("curl is not on the search path"));

    scene = std::make_unique<ServerScene>(work, QStringLiteral("upload.XXXXXX"));
    const QDir files(scene->files.path());
    const qint64 size = megabytes << 20;
    const QString file = scene->makeSource(QStringLiteral("source.bin"), megabytes);

    test::LocalSftpServer& sftp = scene->sftp;
    test::LocalFtpServer& ftp = scene->ftp;
    scene->startServers();

    QFile knownHosts(sftp.knownHostsFile());
    if (!knownHosts.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(sftp.knownHostsFile()));

    Side sftpSide;
    sftpSide.protocol = "SFTP";
    sftpSide.server = &sftp;
    sftpSide.remote = sftp.remote(RemoteProtocol::Sftp);
    sftpSide.trust = sftp.trust();
    sftpSide.remotePath = sftpSide.onServer();
    sftpSide.curlUrl = sftpSide.remote.urlForPath(sftpSide.remotePath).toString(QUrl::FullyEncoded);
    sftpSide.curlLogin = {QStringLiteral("-u"), sftp.username() + QLatin1Char(':'), QStringLiteral("--key"),
                          sftp.privateKeyFile(), QStringLiteral("--pubkey"), sftp.privateKeyFile() + QStringLiteral(".pub")};
    sftpSide.curlEnvironment = curlHome(files.filePath(QStringLiteral("home-listed")), knownHosts.readAll());

    Side ftpSide;
    ftpSide.protocol = "FTP";
    ftpSide.server = &ftp;
    ftpSide.remote = ftp.remote(RemoteProtocol::Ftp);
    ftpSide.remotePath = QStringLiteral("/") + kRemoteName;
    ftpSide.curlUrl = ftpSide.remote.urlForPath(ftpSide.remotePath).toString(QUrl::FullyEncoded);
    ftpSide.curlLogin = {QStringLiteral("-u"), ftpSide.remote.username + QLatin1Char(':') + ftpSide.remote.password,
                         QStringLiteral("--ssl")};
    ftpSide.curlEnvironment = QProcessEnvironment::systemEnvironment();

    // curl must check the host key as we do: with no key listed for the server, it has to refuse it
    // (CURLE_PEER_FAILED_VERIFICATION, its exit status 60).
    {
        Side unlisted = sftpSide;
        unlisted.curlEnvironment = curlHome(files.filePath(QStringLiteral("home-unlisted")), QByteArray());
        const QString small = files.filePath(QStringLiteral("host-key-check.bin"));
        makeRandomFile(small, 1024);
        QString errors;
        const int code = runCurl(curl, curlArguments(unlisted, small), unlisted.curlEnvironment, &errors);
        if (code != 60)
            fail(QStringLiteral("curl did not refuse an SFTP server whose host key it does not know (exit status %1: "
                                "%2), so the comparison would not be like for like")
                     .arg(code)
                     .arg(errors));
        QFile::remove(small);
        QFile::remove(sftpSide.onServer());
    }

    std::printf("file: %lld MB; servers on 127.0.0.1: sshd's internal SFTP (port %d), pyftpdlib FTP (port %d)\n",
                megabytes, sftp.port(), ftp.port());
    for (const Side* side : {&sftpSide, &ftpSide}) {
        QString line = curlArguments(*side, file).join(QLatin1Char(' '));
        if (!side->remote.password.isEmpty())
            line.replace(QLatin1Char(':') + side->remote.password, QStringLiteral(":***")); // no password in output
        std::printf("curl (%s): %s %s\n", side->protocol, qPrintable(curl), qPrintable(line));
    }
    std::printf("runs per side: %d, interleaved; the file is removed from the server before every run\n", runs);
    std::fflush(stdout);

    int reports = 0;
    for (Side* side : {&sftpSide, &ftpSide}) {
        for (int run = 0; run < runs; ++run) {
            auto doOurs = [&] {
                QFile::remove(side->onServer());
                const OurRun r = uploadOurs(*side, file, size);
                side->ours.push_back(r.ms);
                side->peakGrowth = std::max(side->peakGrowth, r.memoryGrowth);
                reports = r.progressReports;
                checkSize(*side, size, "our");
                if (run == 0)
                    checkSameBytes(file, side->onServer(), "our upload");
            };
            auto doTheirs = [&] {
                QFile::remove(side->onServer());
                side->theirs.push_back(uploadCurl(curl, *side, file));
                checkSize(*side, size, "curl's");
                if (run == 0)
                    checkSameBytes(file, side->onServer(), "curl's upload");
            };
            interleaved(run, doOurs, doTheirs);
            QFile::remove(side->onServer());
            side->paired.push_back(side->ours.back() / side->theirs.back());
            std::printf("%s run %d: ours %.1f ms (%d progress reports), curl %.1f ms\n", side->protocol, run + 1,
                        side->ours.back(), reports, side->theirs.back());
            std::fflush(stdout);
        }
    }

    bool missed = false;
    for (const Side* side : {&sftpSide, &ftpSide}) {
        const double oursMs = median(side->ours);
        const double theirsMs = median(side->theirs);
        const double ratio = oursMs / theirsMs;
        const double mb = double(size) / 1048576.0;
        std::printf("%-4s ours: median %9.1f ms, %7.1f MB/s   (runs: %s)\n", side->protocol, oursMs, mb / oursMs * 1e3,
                    qPrintable(list(side->ours)));
        std::printf("%-4s curl: median %9.1f ms, %7.1f MB/s   (runs: %s)\n", side->protocol, theirsMs,
                    mb / theirsMs * 1e3, qPrintable(list(side->theirs)));
        std::printf("%-4s ours / curl: %.3f (goal <= %.2f; run by run: %s); our peak memory grew by %.1f MB "
                    "(goal <= %lld MB)\n",
                    side->protocol, ratio, kGoalRatio, qPrintable(list(side->paired, 3)),
                    double(side->peakGrowth) / 1048576.0, kMemoryGoalBytes >> 20);
        std::fflush(stdout);
        if (ratio > kGoalRatio) {
            std::printf("GOAL MISSED: our %s upload takes more than 10 %% longer than curl's\n", side->protocol);
            missed = true;
        }
        if (side->peakGrowth > kMemoryGoalBytes) {
            std::printf("GOAL MISSED: our memory grows by more than 64 MB during a %lld MB %s upload (not flat)\n",
                        megabytes, side->protocol);
            missed = true;
        }
    }
    scene.reset();
    return missed ? 1 : 0;
}
