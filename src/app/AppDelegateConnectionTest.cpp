// The controller's "Test Connection": whether a destination can take a movie now, checked the way a
// delivery would reach it, with the sheet that shows the check while it runs and its outcome after.
//
//  - a folder: it exists, and a file can be made in it and removed again (on a worker thread: a folder
//    on a network mount may take its time to answer);
//  - a server: a sign-in with the destination's server address, user and password (deciphered by the
//    model) and the trust of the settings, asking whether the destination's folder is there;
//  - the media library: its folder, as a folder (it is made when missing, as the first movie would);
//  - YouTube: the account, by asking for an access token (a kept one, or a refreshed one); without a
//    sign-in the outcome says so rather than opening the browser for a check;
//  - "same as source": nothing to check, the folder changes with each movie.
//
// One check at a time: it lives as a child object of the controller, and replacing or deleting that
// object ends the check; answers that arrive for an ended check are dropped. Everything here runs on the
// main thread except the folder check itself.
#include "app/AppDelegate.h"

#include "model/Destination.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localizable.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "platform/net/NetError.h"
#include "platform/net/OAuthSession.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <functional>

namespace tavlora {

namespace {

const QString kCheckObjectName = QStringLiteral("connectionTestCheck");

// The running check. Deleting it cancels its transfer; its QPointer tells late answers apart.
class ConnectionCheck : public QObject {
public:
    explicit ConnectionCheck(QObject* owner) : QObject(owner) { setObjectName(kCheckObjectName); }
    ~ConnectionCheck() override
    {
        if (transfer)
            net::FileTransferClient::cancel(transfer);
    }
    net::TransferId transfer = 0;
};

// Why a movie could not be written into folder; empty when a file could be made there and removed.
// Touches no store object: runs on a worker thread.
QString folderProblem(const QString& folder)
{
    if (folder.isEmpty())
        return Localizable::tr("The destination names no folder.");
    const QFileInfo info(folder);
    if (!info.exists())
        return Localizable::tr("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder));
    if (!info.isDir())
        return Localizable::tr("%1 is not a folder.").arg(QDir::toNativeSeparators(folder));
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tavlora-test-XXXXXX")));
    probe.setAutoRemove(false); // removed below, where a file that will not go is reported
    if (!probe.open())
        return Localizable::tr("Tavlora cannot create files in the folder %1: %2")
            .arg(QDir::toNativeSeparators(folder), probe.errorString());
    // Where the file system allows it, Qt makes the file without a name and links it into the folder
    // when the name is first asked for: asking now proves a named file can be made, as a movie needs,
    // and from here on the file is removed whatever happens, a full disk or quota included.
    const QString path = probe.fileName();
    const bool written = probe.write("Tavlora", 7) == 7 && probe.flush();
    const QString writeProblem = probe.errorString();
    probe.close();
    const bool removed = QFile::remove(path);
    if (!written)
        return Localizable::tr("Tavlora cannot create files in the folder %1: %2")
            .arg(QDir::toNativeSeparators(folder), writeProblem);
    if (!removed)
        return Localizable::tr("Tavlora could create a file in the folder %1 but not remove it again.")
            .arg(QDir::toNativeSeparators(folder));
    return {};
}

// Signs in to the server and asks whether folder is there: true, false, or why the server could not
// say. The transfer layer answers "is there a file at this path"; what that means for a folder differs
// by protocol, and is decided here:
//  - FTP: the path as a folder ("dir/") makes the server change into it, which fails for a missing one;
//  - SFTP: the path as a folder would only be listed, which a request without a body skips, so the
//    folder is looked at as a path ("dir"), which the server finds or not;
//  - WebDAV: servers commonly refuse to show a folder itself (403) even to a user they let in, so the
//    sign-in is proved first with a file in the folder (absent or not, the answer then comes from the
//    folder, not the login), and a refusal for the folder afterwards means it is there but not listed.
// The running transfer's ID is kept on check, whose end cancels it.
void checkRemoteFolder(const net::RemoteServer& server, const net::RemoteTrust& trust, const QString& folder,
                       ConnectionCheck* check, std::function<void(Result<bool>)> done)
{
    net::TransferOptions options;
    options.context = check;
    const QString asFolder = net::remotePathInFolder(folder, QString());
    switch (server.protocol) {
    case net::RemoteProtocol::Ftp:
        check->transfer = net::FileTransferClient::exists(server, trust, asFolder, options, std::move(done));
        return;
    case net::RemoteProtocol::Sftp: {
        QString path = asFolder;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        check->transfer = net::FileTransferClient::exists(server, trust, path, options, std::move(done));
        return;
    }
    case net::RemoteProtocol::WebDav:
    case net::RemoteProtocol::SecureWebDav:
        break;
    }
    // Its name has no leading dot: many servers refuse dot-files to everyone (403), which would read as
    // a refused login.
    const QString probe = net::remotePathInFolder(folder, QStringLiteral("tavlora-connection-test-%1")
                                                              .arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                   QLatin1Char('0')));
    QPointer<ConnectionCheck> alive(check);
    check->transfer = net::FileTransferClient::exists(
        server, trust, probe, options, [alive, server, trust, asFolder, done](Result<bool> signedIn) {
            if (!alive)
                return;
            if (!signedIn.ok()) {
                done(signedIn);
                return;
            }
            net::TransferOptions options;
            options.context = alive.data();
            alive->transfer = net::FileTransferClient::exists(
                server, trust, asFolder.isEmpty() ? QStringLiteral("/") : asFolder, options,
                [done](Result<bool> there) {
                    const bool unlisted = !there.ok() && there.error().domain == net::kNetErrorDomain &&
                                          there.error().code == net::NetLoginDenied;
                    done(unlisted ? Result<bool>(true) : there);
                });
        });
}

} // namespace

void AppDelegate::cancelConnectionTest()
{
    delete findChild<ConnectionCheck*>(kCheckObjectName, Qt::FindDirectChildrenOnly);
    m_connectionTestSheet.busy = false;
}

void AppDelegate::testConnection(Destination* destination)
{
    cancelConnectionTest(); // a new test ends the one still running
    if (!destination || destination->isDeleted())
        return;
    showTestConnectionSheet(destination);
    auto* check = new ConnectionCheck(this);
    QPointer<ConnectionCheck> running(check);
    // Each outcome is presented once, and only while its check is the one running.
    const auto end = [running] {
        if (!running)
            return false;
        running->transfer = 0; // it has ended: there is nothing left to cancel
        delete running.data();
        return true;
    };
    const auto succeed = [this, end] {
        if (end())
            testConnectionSuccess();
    };
    const auto fail = [this, end](const QString& message) {
        if (end())
            testConnectionFailureWithMessage(message);
    };

    const QString identifier = destination->identifier();
    if (identifier == QLatin1String("sameassource")) {
        succeed(); // each movie goes beside its own source: there is no folder to check beforehand
        return;
    }
    if (identifier == QLatin1String("youtube")) {
        net::OAuthSession& session = youTubeSession();
        if (session.config().missingFields().isEmpty() && !session.isSignedIn()) {
            fail(Localizable::tr("Tavlora is not signed in to YouTube yet. Sign in with the destination's YouTube "
                                 "account, or with the first upload."));
            return;
        }
        // Without a client this answers at once with the settings to fill in; signed in, it refreshes the
        // token when it ran out, which proves the account still lets Tavlora in.
        session.accessToken([succeed, fail](Result<QByteArray> token) {
            if (token.ok())
                succeed();
            else
                fail(token.error().message);
        });
        return;
    }

    const bool mediaLibrary = identifier == QLatin1String("itunes");
    if (mediaLibrary || destination->isFileDestination()) {
        const QString folder = mediaLibrary ? MediaLibrary::libraryFolder() : destination->initialDirectory();
        if (mediaLibrary)
            QDir().mkpath(folder); // the library's folder is made with its first movie anyway
        dispatchAsync([folder, succeed, fail] {
            const QString problem = folderProblem(folder);
            runOnMain([problem, succeed, fail] { problem.isEmpty() ? succeed() : fail(problem); });
        });
        return;
    }

    if (!destination->isFTPDestination()) {
        fail(Localizable::tr("The destination %1 has no connection type to test.").arg(destination->name()));
        return;
    }
    const Result<net::RemoteServer> server = destination->remoteServer();
    if (!server.ok()) {
        fail(server.error().message);
        return;
    }
    if (server->host.trimmed().isEmpty()) {
        fail(Localizable::tr("The destination %1 names no server address.").arg(destination->name()));
        return;
    }
    const QString folder = destination->initialDirectory();
    const QString where = folder.isEmpty() || folder == QLatin1String("/") ? QStringLiteral("/") : folder;
    const QString missing = Localizable::tr("The folder %1 does not exist on %2.").arg(where, server->host);
    checkRemoteFolder(*server, remoteTrust(), folder, check, [succeed, fail, missing](Result<bool> answer) {
        if (!answer.ok())
            fail(serverProblem(answer.error()));
        else if (answer.value())
            succeed();
        else
            fail(missing);
    });
}

} // namespace tavlora
