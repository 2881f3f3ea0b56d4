#include "ui/ApplicationMain.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TavloraApplication.h"
#include "platform/launcher/LauncherEntry.h"
#include "ui/help/ProductInfo.h"
#include "ui/l10n/Localizer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindow.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <functional>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlora {

namespace {

// SIGTERM and SIGINT (logout, Ctrl-C) go through the ordinary quit path: the signal handler only
// writes a byte to a socket that the event loop watches.
int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &b, 1);
}

void installSignalHandlers(std::function<void()> quit, QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [quit = std::move(quit)] {
        char b;
        [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &b, 1);
        quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

QStringList fileArguments(const QStringList& args)
{
    QStringList files;
    bool onlyFiles = false;
    for (const QString& a : args.mid(1)) {
        if (!onlyFiles && a == QLatin1String("--"))
            onlyFiles = true;
        else if (onlyFiles || !a.startsWith(QLatin1Char('-')))
            files << a;
    }
    return files;
}

} // namespace

int runApplication(int argc, char** argv)
{
    // A write past the file size limit fails with an error the writer reports and undoes, instead of
    // ending the program in the middle of changing a file. Set before anything is written.
    ::signal(SIGXFSZ, SIG_IGN);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    QApplication::setOrganizationDomain(QStringLiteral("tavlora.org"));
    QApplication::setApplicationVersion(ui::product::version());
    // The desktop entry the window belongs to: the same one the launcher badge names.
    QApplication::setDesktopFileName(QString(launcher::kDefaultDesktopFileId).chopped(int(qstrlen(".desktop"))));
    QApplication::setQuitOnLastWindowClosed(false); // the controller decides

    const QStringList files = fileArguments(QApplication::arguments());
    AppDelegate::initialize();
    ui::l10n::installTranslations();
    const Result<AppPaths> standardPaths = AppPaths::standard();
    if (!standardPaths) {
        std::fprintf(stderr, "Tavlora: %s\n", qUtf8Printable(standardPaths.error().message));
        return 1;
    }
    const AppPaths& paths = *standardPaths;

    SingleInstance instance(paths.runtimeDir);
    Error error;
    switch (instance.start(files, &error)) {
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::Failed:
        std::fprintf(stderr, "Tavlora: %s\n", qUtf8Printable(error.message));
        return 1;
    case SingleInstance::Outcome::Primary:
        break;
    }

    AppDelegate delegate(paths);
    delegate.setScratchFolderOwner(true);
    // A store or settings file that cannot be read stops the program before anything could replace it.
    if (!delegate.openStoreAndSettings(&error)) {
        std::fprintf(stderr, "Tavlora cannot start: %s\nNothing was changed. Make the file readable (or move it "
                             "away) and start Tavlora again.\n",
                     qUtf8Printable(error.message));
        instance.release();
        return 1;
    }
    TavloraApplication app(delegate);
    ui::ProgramWindow program(delegate, app);
    ui::MainWindow& window = program.window();

    instance.setFilesHandler([&](const QStringList& handed) {
        qInfo("Another launch handed over %lld file(s): %s", qlonglong(handed.size()),
              qUtf8Printable(handed.join(QStringLiteral(", "))));
        delegate.applicationOpenFiles(handed);
        window.raise();
        window.activateWindow();
    });
    // A quit from outside: tests may first take a picture of the window as it is (TAVLORA_WINDOW_SNAPSHOT
    // names the file), before the quit path clears the lists.
    const QString snapshot = qEnvironmentVariable("TAVLORA_WINDOW_SNAPSHOT");
    const auto quit = [&app, &program, snapshot] {
        if (!snapshot.isEmpty() && !app.isTerminating() && !program.saveSnapshot(snapshot))
            qWarning("Could not write the window's picture to %s", qUtf8Printable(snapshot));
        app.terminate();
    };
    installSignalHandlers(quit, &qapp);

    delegate.awakeFromNib();
    window.show();
    if (!files.isEmpty())
        delegate.applicationOpenFiles(files);

    const bool quitAfterLaunch = qgetenv("TAVLORA_QUIT_AFTER_LAUNCH") == "1";
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (quitAfterLaunch)
            quit();
    });
    const int status = qapp.exec();
    instance.release();
    return status;
}

} // namespace tavlora
