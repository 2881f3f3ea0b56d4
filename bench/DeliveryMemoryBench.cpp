// Our memory over a series of deliveries to a server, in one process, the way the program makes them.
//
//   bench_delivery_memory <work folder> [deliveries, default 10] [file size in MB, default 1024]
//
// The program's own controller (AppDelegate, with its store and settings in the work folder) delivers one
// finished export after another to an SFTP and then to an FTP destination on 127.0.0.1 (the tests' own
// servers). Each export ends as the helper ends one: its start, a progress report for every percent and
// its end reach the controller as the helper relays them, the movie is placed in the scratch folder under
// the task's name (a hard link to the file made once, so the delivery's removal of it costs nothing), and
// the controller is told that the export is done. From there everything is the program's: uploadMovie(),
// the uploader and the transfer core with the upload's progress, the end of the upload, the log entry, the
// task marked done and the media item removed. After each delivery the server's copy is checked for size
// and removed, and the event loop runs for a moment (as between deliveries in the program) before the
// resident size is read.
//
// The goal: the resident size after the last delivery at most 10 % above the one after the first, which
// already holds everything a delivery needs once (libraries, the connections' set-up, the store). A
// process that keeps something of every delivery grows past it. A missed goal exits 1 with the line that
// names it.

#include "BenchSupport.h"
#include "ServerScene.h"
#include "LocalFileServers.h"
#include "TestDestinations.h"
#include "app/AppDelegate.h"
#include "export/ExportJob.h"
#include "export/ExportPayloads.h"
#include "model/CatalogueSeeder.h"
#include "model/Destination.h"
#include "model/ExportTask.h"
#include "model/FileRevealer.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace tavlora;
using namespace tavlora::bench;

namespace {

constexpr int kDefaultDeliveries = 10;
constexpr qint64 kDefaultMegabytes = 1024;
constexpr double kGoalRatio = 1.10;
// The helper relays an export's progress at most twice a second: any export of a gigabyte, which takes
// well over a minute, sends at least this many reports.
constexpr int kExportReports = 100;

double megabytes(qint64 bytes)
{
    return double(bytes) / 1048576.0;
}

// Runs the event loop until done() holds; fails after timeoutMs.
void runUntil(const std::function<bool()>& done, int timeoutMs, const QString& what)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(20);
    if (!done())
        loop.exec();
    if (!done())
        fail(QStringLiteral("%1 did not end within %2 s").arg(what).arg(timeoutMs / 1000));
}

// Lets the event loop run for a while: what the program does between two deliveries.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What a run sets up, kept outside main: fail() ends the program without unwinding main, and even then
// the servers must stop and the files (a gigabyte on each end) go away. Its folder holds the program's
// folders, the movie and the media items' sources.
std::unique_ptr<QTemporaryDir> home;
std::unique_ptr<ServerScene> scene;

// A home folder of the run's own, so the controller's settings, store and folders never reach the user's.
void isolateHome(const QString& home)
{
    const QList<QPair<const char*, QString>> vars{
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
        {"XDG_RUNTIME_DIR", home + QStringLiteral("/run")},
    };
    for (const auto& [name, value] : vars) {
        if (!QDir().mkpath(value))
            fail(QStringLiteral("cannot create %1").arg(value));
        qputenv(name, QFile::encodeName(value));
    }
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No session bus: the launcher's progress and count stay off the user's desktop.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

struct Series {
    const char* protocol = "";
    std::vector<qint64> resident; // after each delivery
    std::vector<double> seconds;  // each delivery's
};

class Deliveries {
public:
    Deliveries(AppDelegate& controller, const QString& movie, qint64 size, const QDir& sources)
        : m_controller(controller), m_movie(movie), m_size(size), m_sources(sources)
    {
    }

    // Delivers the movie `count` times to the destination, whose files land in serverFolder.
    Series run(const char* protocol, Destination* destination, const QString& serverFolder, int count)
    {
        Series series;
        series.protocol = protocol;
        store::ManagedObjectContext* context = m_controller.storeStack().managedObjectContext();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1-delivery-%2").arg(QLatin1String(protocol)).arg(i + 1);
            // The media item as an import leaves it; its source is never read on the way to a server.
            const QString source = m_sources.filePath(name + QStringLiteral(".mov"));
            if (QFile placeholder(source); !placeholder.open(QIODevice::WriteOnly))
                fail(QStringLiteral("cannot write %1").arg(source));
            auto* item = context->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
            item->setInfile(source);
            item->setValueForKey(name, QStringLiteral("outfile"));
            item->setValueForKey(qint64(25 * 60), QStringLiteral("frames"));
            item->setValueForKey(qint64(1280), QStringLiteral("width"));
            item->setValueForKey(qint64(720), QStringLiteral("height"));
            item->movieIsLoading = false;
            item->setDestinationWithoutCheckingForAltKey(destination);
            ExportTask* task = item->addToExportQueue();
            if (!task)
                fail(QStringLiteral("the media item could not be queued"));

            // The export as the helper reports it (each report in a turn of the event loop of its own, as
            // they come from the helper), then the movie in the scratch folder and the completion.
            task->markAsPreparing();
            const QVariantMap attributes{{kExportTaskObjectURIKey, task->uriRepresentation()}};
            const auto report = [&](int phase, double percent) {
                const ExportProgress progress{QStringLiteral("Exporting"), phase, percent, attributes};
                if (!m_controller.movieShouldContinueOperation(progress))
                    fail(QStringLiteral("the controller stopped the export"));
                QCoreApplication::processEvents();
            };
            report(kExportPhaseBegin, 0);
            for (int percent = 1; percent <= kExportReports; ++percent)
                report(kExportPhaseProgress, double(percent) / kExportReports);
            report(kExportPhaseEnd, 1);
            const QString exported = task->outfilePath();
            const QString delivered = QDir(serverFolder).filePath(QFileInfo(exported).fileName());
            QFile::remove(exported);
            if (::link(QFile::encodeName(m_movie).constData(), QFile::encodeName(exported).constData()) != 0
                && !QFile::copy(m_movie, exported))
                fail(QStringLiteral("cannot place the movie at %1").arg(exported));
            QElapsedTimer timer;
            timer.start();
            ExportJob job = m_controller.exportJobForTask(task, false);
            job.didSucceed = true;
            m_controller.exportMovieDone(job);
            runUntil([&] { return task->isDeleted() || task->isComplete(); }, 30 * 60 * 1000,
                     QStringLiteral("%1 delivery %2").arg(QLatin1String(protocol)).arg(i + 1));
            series.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            if (!task->isDeleted() && task->status() != ExportTask::Status::Done)
                fail(QStringLiteral("%1 delivery %2 failed: %3")
                         .arg(QLatin1String(protocol))
                         .arg(i + 1)
                         .arg(task->statusMessage()));
            const qint64 arrived = QFileInfo(delivered).size();
            if (arrived != m_size)
                fail(QStringLiteral("%1 delivery %2 left %3 bytes at %4 instead of %5")
                         .arg(QLatin1String(protocol))
                         .arg(i + 1)
                         .arg(arrived)
                         .arg(delivered)
                         .arg(m_size));
            if (QFileInfo::exists(exported))
                fail(QStringLiteral("the delivered movie was left in the scratch folder"));
            QFile::remove(delivered);
            QFile::remove(source);
            idle(500);
            series.resident.push_back(processStatusBytes("VmRSS"));
            std::printf("%s delivery %2d: %6.1f s, resident %7.1f MB\n", protocol, i + 1, series.seconds.back(),
                        megabytes(series.resident.back()));
            std::fflush(stdout);
        }
        return series;
    }

private:
    AppDelegate& m_controller;
    QString m_movie;
    qint64 m_size;
    QDir m_sources;
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc >= 3 ? std::atoi(argv[2]) : kDefaultDeliveries;
    const qint64 mb = argc >= 4 ? std::atoll(argv[3]) : kDefaultMegabytes;
    const QString workPath = argc >= 2 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath() : QString();
    if (argc < 2 || argc > 4 || count < 2 || mb < 1 || !QFileInfo(workPath).isDir()) {
        std::fprintf(stderr, "usage: %s work-folder [deliveries, at least 2] [file size in MB]\n", argv[0]);
        return 2;
    }
    const QDir work(workPath);
    // The home folder is the run's own before anything reads it (the settings, the program's folders).
    home = std::make_unique<QTemporaryDir>(work.filePath(QStringLiteral("home.XXXXXX")));
    if (!home->isValid())
        fail(QStringLiteral("cannot create a folder in %1").arg(work.path()));
    isolateHome(home->path());

    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    AppDelegate::initialize();
    // The desktop's notifications, sounds and reveals are not part of what is measured.
    notify::setHandler([](const QString&, const QString&, const QString&) {});
    FileRevealer::setHandler([](const QString&, const QString&) {});

    scene = std::make_unique<ServerScene>(work, QStringLiteral("deliveries.XXXXXX"));
    const QDir files(scene->files.path());
    const qint64 size = mb << 20;
    const QString movie = scene->makeSource(QStringLiteral("movie.m4v"), mb);

    test::LocalSftpServer& sftp = scene->sftp;
    test::LocalFtpServer& ftp = scene->ftp;
    scene->startServers();

    // The program's folders, laid out as on a real machine; both private, as the program makes them.
    AppPaths paths;
    paths.supportDir = files.filePath(QStringLiteral("support/Tavlora"));
    paths.scratchDir = files.filePath(QStringLiteral("tmp/Tavlora"));
    paths.runtimeDir = files.filePath(QStringLiteral("run"));
    for (const QString& dir : {paths.runtimeDir, paths.scratchDir}) {
        if (!QDir().mkpath(dir))
            fail(QStringLiteral("cannot create %1").arg(dir));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    auto controller = std::make_unique<AppDelegate>(paths);
    controller->movieImporter(); // what media items need (the scratch folder)
    StoreStack& stack = controller->storeStack();
    CatalogueSeeder(stack).setupDefaultDestinations();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(sftp.knownHostsFile(), QStringLiteral("sshKnownHostsFile"));
    defaults.setObject(sftp.privateKeyFile(), QStringLiteral("sshPrivateKeyFile"));
    Destination* sftpDestination = test::testServerDestination(stack, QStringLiteral("SFTP"), sftp.port(),
                                                               sftp.username(), QString(), sftp.root());
    Destination* ftpDestination = test::testServerDestination(stack, QStringLiteral("FTP"), ftp.port(), ftp.username(),
                                                              ftp.password(), QStringLiteral("/"));

    std::printf("%d deliveries of a %lld MB movie each to sshd's internal SFTP (port %d), then to pyftpdlib FTP "
                "(port %d), on 127.0.0.1, through the program's controller\n",
                count, mb, sftp.port(), ftp.port());
    std::fflush(stdout);
    const QString sources = files.filePath(QStringLiteral("sources"));
    if (!QDir().mkpath(sources))
        fail(QStringLiteral("cannot create %1").arg(sources));
    Deliveries deliveries(*controller, movie, size, QDir(sources));
    std::vector<Series> results;
    results.push_back(deliveries.run("SFTP", sftpDestination, sftp.root(), count));
    results.push_back(deliveries.run("FTP", ftpDestination, ftp.root(), count));

    bool missed = false;
    for (const Series& s : results) {
        const double ratio = double(s.resident.back()) / double(s.resident.front());
        std::printf("%-4s resident after 1 delivery: %7.1f MB, after %d deliveries: %7.1f MB; ratio %.3f "
                    "(goal <= %.2f)\n",
                    s.protocol, megabytes(s.resident.front()), count, megabytes(s.resident.back()), ratio, kGoalRatio);
        if (ratio > kGoalRatio) {
            std::printf("GOAL MISSED: after %d %s deliveries our resident memory is more than 10 %% above its size "
                        "after the first\n",
                        count, s.protocol);
            missed = true;
        }
    }
    std::fflush(stdout);
    controller->applicationWillTerminate();
    controller.reset();
    scene.reset();
    home.reset();
    return missed ? 1 : 0;
}
