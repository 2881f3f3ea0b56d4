#include "helper/HelperMain.h"

#include "export/HelperProtocol.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/link/Connection.h"
#include "platform/link/Server.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <clocale>
#include <QPointer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavlora {

namespace {

// The application over the link.
class LinkExportClient : public ExportClient {
public:
    explicit LinkExportClient(link::Connection* connection) : m_connection(connection) {}

    Result<bool> movieShouldContinueOperation(const ExportProgress& progress) override
    {
        if (!isReachable())
            return Error(link::kLinkErrorDomain, link::ConnectionLost, QStringLiteral("the application is gone"));
        const Result<QByteArray> reply = m_connection->callAndWait(kShouldContinueMethod, encodeExportProgress(progress));
        if (!reply.ok())
            return reply.error();
        return decodeContinueAnswer(reply.value());
    }
    bool isReachable() const override { return m_connection && m_connection->isOpen(); }

private:
    QPointer<link::Connection> m_connection;
};

Result<QString> helperRuntimeDir()
{
    const QString given = qEnvironmentVariable(kHelperRuntimeDirVariable);
    if (!given.isEmpty())
        return bundle::ensurePrivateDir(given);
    return bundle::runtimeDir();
}

Result<QString> helperScratchDir()
{
    const QString given = qEnvironmentVariable(kHelperScratchDirVariable);
    if (!given.isEmpty())
        return bundle::ensurePrivateDir(given);
    return bundle::scratchDir();
}

// A helper outlives nothing: it ends with the process that started it, even when that one is killed.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    bool ok = false;
    const qint64 parent = qEnvironmentVariableIntValue(kHelperParentPidVariable, &ok);
    // The parent may have died before the request above took effect.
    if (ok && parent > 0 && ::getppid() != pid_t(parent)) {
        qWarning("The application that started the export helper is gone");
        ::_exit(1);
    }
}

} // namespace

int runExportHelper(int argc, char** argv,
                    const std::function<std::unique_ptr<Exporter>(const QString& scratchDir)>& makeExporter)
{
    // Writes past the file size limit fail and are undone by the writer rather than ending the helper.
    ::signal(SIGXFSZ, SIG_IGN);
    dieWithParent();
    // No window ever: the offscreen platform gives text drawing without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt takes the desktop's locale for the C library too; FFmpeg and the encoders read numbers in their
    // options with it ("4.0" is no number in German), so numbers are read the C way.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("TavloraExportHelperApp"));
    // The application's settings domain, with its registered defaults, is the helper's too.
    Error defaultsError;
    if (!UserDefaults::standardUserDefaults().registerDefaultsFromResource(QStringLiteral("Defaults"), &defaultsError))
        qWarning("The default settings could not be read: %s", qUtf8Printable(defaultsError.message));

    const Result<QString> scratch = helperScratchDir();
    if (!scratch.ok())
        qWarning("No scratch folder: %s", qUtf8Printable(scratch.error().message));
    ExportHelperApp helper(makeExporter(scratch.ok() ? scratch.value() : QString()));
    link::Server server;
    QPointer<link::Connection> clientConnection;

    QObject::connect(&server, &link::Server::newConnection, &server, [&](link::Connection* connection) {
        QObject::connect(connection, &link::Connection::died, &app, [&clientConnection, connection] {
            // Only the application's own connection ends the helper; a stray peer that was turned away
            // does not.
            if (connection == clientConnection) {
                qInfo("The connection to the application died; the export helper ends");
                QCoreApplication::exit(1);
            }
        });
        connection->setCallHandler([&, connection](const QString& method, const QByteArray& body) -> Result<QByteArray> {
            if (method == kRegisterClientMethod) {
                clientConnection = connection;
                helper.registerClient(std::make_shared<LinkExportClient>(connection));
                return QByteArray();
            }
            if (method == kExportMovieMethod) {
                const Result<ExportJob> job = decodeExportJob(body);
                if (!job.ok())
                    return encodeExportOutcome(
                        {false, QStringLiteral("The export job could not be read: %1").arg(job.error().message)});
                return encodeExportOutcome(helper.exportMovie(job.value()));
            }
            return Error(link::kLinkErrorDomain, link::UnknownMessage,
                         QStringLiteral("an unknown message \"%1\"").arg(method));
        });
    });

    const QString name = helperConnectionName();
    const Result<QString> dir = helperRuntimeDir();
    Error error;
    if (dir.ok() && server.listen(helperSocketPath(dir.value()), &error)) {
        qInfo("helperApp registered: %s", qUtf8Printable(name));
    } else {
        qWarning("Error registering helperApp: %s",
                 qUtf8Printable(dir.ok() ? error.message : dir.error().message));
    }
    return app.exec();
}

} // namespace tavlora
