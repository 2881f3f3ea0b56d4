#include "ui/ApplicationMain.h"

#include "app/AppDelegate.h"
#include "app/LaunchArguments.h"
#include "app/ProgramDesktopEntry.h"
#include "app/ScriptingInterface.h"
#include "app/SingleInstance.h"
#include "app/TavloraApplication.h"
#include "platform/launcher/LauncherEntry.h"
#include "ui/browser/WebViewController.h"
#include "ui/help/ProductInfo.h"
#include "ui/l10n/Localizer.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <functional>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlora {

namespace {

// SIGTERM and SIGINT (logout, Ctrl-C) quit without asking: the session is ending, and a question left
// on the screen would only end in SIGKILL. The signal handler only writes a byte to a socket that the
// event loop watches.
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

// The files and addresses to open: the arguments that are no options ("file:" URIs read as their paths).
arguments::OpenRequests launchRequests(const QStringList& args)
{
    QStringList files;
    bool onlyFiles = false;
    for (const QString& a : args.mid(1)) {
        if (!onlyFiles && a == QLatin1String("--"))
            onlyFiles = true;
        else if (onlyFiles || !a.startsWith(QLatin1Char('-')))
            files << a;
    }
    return arguments::openRequests(files);
}

// "--install-desktop-entry" (before any "--"): the program only writes its desktop entry and ends.
bool asksToInstallDesktopEntry(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--") == 0)
            return false;
        if (qstrcmp(argv[i], "--install-desktop-entry") == 0)
            return true;
    }
    return false;
}

// Without windows, so it also runs where there is no display (an install over ssh).
int installDesktopEntry(int argc, char** argv)
{
    QCoreApplication core(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    return installDesktopEntryCommand(QCoreApplication::applicationFilePath(),
                                      args.mid(args.indexOf(QStringLiteral("--install-desktop-entry")) + 1));
}

} // namespace

int runApplication(int argc, char** argv)
{
    // A write past the file size limit fails with an error the writer reports and undoes, instead of
    // ending the program in the middle of changing a file. Set before anything is written.
    ::signal(SIGXFSZ, SIG_IGN);
    if (asksToInstallDesktopEntry(argc, argv))
        return installDesktopEntry(argc, argv);
    // The subtitle browser's engine shares its drawing contexts with the windows; asked before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ui::WebViewController::registerUrlSchemes();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    QApplication::setOrganizationDomain(QStringLiteral("tavlora.org"));
    QApplication::setApplicationVersion(ui::product::version());
    // The desktop entry the window belongs to: the same one the launcher badge names.
    QApplication::setDesktopFileName(QString(launcher::kDefaultDesktopFileId).chopped(int(qstrlen(".desktop"))));
    QApplication::setQuitOnLastWindowClosed(false); // the controller decides

    const arguments::OpenRequests launch = launchRequests(QApplication::arguments());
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
    // Files and "tavlora:" addresses alike go to a running instance.
    switch (instance.start(launch.files + launch.addresses, &error)) {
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
    // Scripts reach the running program on the session bus. Without a bus, or with the name owned by another
    // program, it runs on unscripted; publish() says so in the log.
    ScriptingInterface scripting(delegate);
    scripting.publish(QDBusConnection::sessionBus());
    TavloraApplication app(delegate);
    ui::ProgramWindow program(delegate, app);
    ui::MainWindow& window = program.window();

    instance.setFilesHandler([&](const QStringList& handed) {
        const arguments::OpenRequests requests = arguments::openRequests(handed);
        // The addresses are logged by their handler, without the lists they may carry.
        qInfo("Another launch handed over %lld file(s) and %lld address(es): %s", qlonglong(requests.files.size()),
              qlonglong(requests.addresses.size()), qUtf8Printable(requests.files.join(QStringLiteral(", "))));
        // A plain second launch (nothing to open) only brings the window to the front.
        if (!requests.files.isEmpty())
            delegate.applicationOpenFiles(requests.files);
        for (const QString& address : requests.addresses)
            delegate.handleOpenLocation(address);
        window.raise();
        window.activateWindow();
    });
    // A quit from outside: tests may first take a picture of the window as it is (TAVLORA_WINDOW_SNAPSHOT
    // names the file), before the quit path clears the lists.
    const QString snapshot = qEnvironmentVariable("TAVLORA_WINDOW_SNAPSHOT");
    const auto quit = [&app, &program, snapshot](bool ask) {
        if (!snapshot.isEmpty() && !app.isTerminating() && !program.saveSnapshot(snapshot))
            qWarning("Could not write the window's picture to %s", qUtf8Printable(snapshot));
        if (ask)
            app.terminate();
        else
            app.terminateWithoutAsking();
    };
    installSignalHandlers(
        [quit] {
            qInfo("Quitting on a signal, without asking");
            quit(false);
        },
        &qapp);

    delegate.awakeFromNib();
    window.show();
    if (!launch.files.isEmpty())
        delegate.applicationOpenFiles(launch.files);
    // Handled once the launch has finished (the handler waits for it).
    for (const QString& address : launch.addresses)
        delegate.handleOpenLocation(address);

    const bool quitAfterLaunch = qgetenv("TAVLORA_QUIT_AFTER_LAUNCH") == "1";
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (quitAfterLaunch)
            quit(true);
    });
    const int status = qapp.exec();
    instance.release();
    return status;
}

} // namespace tavlora
