#pragma once
// File transfers to and from servers: FTP (with TLS when the server offers it), SFTP, WebDAV and secure
// WebDAV, run by the transfer core. Files stream from and to disk, so their size is not limited by
// memory. Every completion arrives on the main thread.
//
// Safety: certificates and host names are checked on every TLS connection (extra trusted certificates
// can be added, never checks turned off); an SFTP server's host key must be listed in the known-hosts
// file, or the connection is refused; passwords never appear in addresses, messages or logs.
//
// Remote paths: an absolute path ("/pub/movie.m4v") starts at the server's root, a relative one
// ("movie.m4v") at the folder the login lands in (the home folder for SFTP, the login folder for FTP,
// the server's root for WebDAV).

#include "platform/core/Error.h"
#include "platform/net/TransferCore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace tavlora::net {

enum class RemoteProtocol { Ftp, Sftp, WebDav, SecureWebDav };

struct RemoteServer {
    RemoteProtocol protocol = RemoteProtocol::Ftp;
    QString host;
    int port = 0; // 0: the protocol's usual port (21, 22, 80, 443)
    QString username;
    QString password; // also the passphrase of an SFTP private key

    // "ftp", "sftp", "http" or "https".
    QString scheme() const;
    int effectivePort() const;
    // The address of a remote path, without user or password. Folders end in "/".
    QUrl urlForPath(const QString& remotePath) const;
    // Whether a password goes over a connection that is not encrypted (WebDAV over plain HTTP; FTP when
    // the server offers no TLS is only known while connecting).
    bool sendsPasswordInClear() const { return protocol == RemoteProtocol::WebDav && !password.isEmpty(); }
};

// How connections are checked, from the user's settings.
struct RemoteTrust {
    QString extraCertificatesFile; // PEM certificates trusted beside the system's (self-signed servers)
    QString knownHostsFile;        // SSH known hosts; empty: ~/.ssh/known_hosts
    QString privateKeyFile;        // SSH key; empty: the first of ~/.ssh/id_ed25519, id_ecdsa, id_rsa
};

struct TransferOptions {
    QPointer<QObject> context; // when set and destroyed before the end, nothing is delivered
    // Bytes sent (or received) so far and the file's size, on the main thread.
    std::function<void(qint64 done, qint64 total)> onProgress;
    qint64 maxBytesPerSecond = 0; // 0: no limit
    int connectTimeoutMs = 30000;
    // Gives up when fewer than lowSpeedBytes per second went through for lowSpeedSeconds (a server
    // that stopped answering mid-transfer); 0 turns it off.
    int lowSpeedBytes = 1;
    int lowSpeedSeconds = 60;
};

class FileTransferClient {
public:
    // Streams a local file to remotePath, replacing a file of that name. The folder must exist:
    // a missing one is an error (NetRemoteMissing) naming it.
    static TransferId upload(const RemoteServer& server, const RemoteTrust& trust, const QString& localPath,
                             const QString& remotePath, const TransferOptions& options,
                             std::function<void(Result<bool>)> completion);
    // Streams a remote file into localPath (written beside it first, then renamed into place; nothing
    // is left at localPath after a failure).
    static TransferId download(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                               const QString& localPath, const TransferOptions& options,
                               std::function<void(Result<bool>)> completion);
    // Whether a file exists at remotePath: true or false, or an error when the server cannot say
    // (its folder missing is NetRemoteMissing).
    static TransferId exists(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                             const TransferOptions& options, std::function<void(Result<bool>)> completion);
    static void cancel(TransferId id);
};

// A batch of uploads to one server, sent one after another in the order added: the file-transfer
// client's "uploader". Uploads added with keepExisting never replace a file on the server: before
// anything is sent, they are renamed together, "movie.m4v" with "movie.jpg" becoming "movie_1.m4v" with
// "movie_1.jpg" (then _2 ... up to _256), until none of their names is taken. They must share the stem
// of the first of them ("movie" followed by "."). Other uploads replace what is there.
//
// Reports come as signals on the main thread: began() when the first file starts, progress() of the
// first file only, then finished() with the remote paths used (in the order added) or failed() with the
// first error; nothing after that. Destroying the uploader cancels what is still running.
class FileUploader : public QObject {
    Q_OBJECT
public:
    FileUploader(RemoteServer server, RemoteTrust trust, QObject* parent = nullptr);
    ~FileUploader() override;

    void addUpload(const QString& localPath, const QString& remotePath, bool keepExisting);
    void setMaxBytesPerSecond(qint64 limit) { m_maxBytesPerSecond = limit; }
    // Starts the batch, once every upload of it is added.
    void start();
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void began();
    void progress(qint64 sent, qint64 total);
    void finished(const QStringList& remotePaths);
    void failed(const tavlora::Error& error);

private:
    struct Upload {
        QString localPath;
        QString remotePath;
        bool keepExisting = false;
    };
    QList<int> keptGroup() const; // indexes of the uploads added with keepExisting
    void probeNames(int suffix);
    void probeNext(int suffix, int index);
    void sendNext();
    void fail(const Error& error);

    RemoteServer m_server;
    RemoteTrust m_trust;
    QList<Upload> m_uploads;
    qint64 m_maxBytesPerSecond = 0;
    TransferId m_current = 0;
    int m_next = 0;
    bool m_running = false;
    bool m_began = false;
    quint64 m_round = 0; // completions of an earlier round (before a cancel or the end) are dropped
};

// The remote path for a name in a destination's folder: the name alone for the login folder ("/" or
// empty), otherwise the folder plus the name.
QString remotePathInFolder(const QString& initialDirectory, const QString& name);

} // namespace tavlora::net
