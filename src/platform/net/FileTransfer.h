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

// Every function here runs on the main thread; each operation's completion comes there exactly once (with
// NetCancelled after cancel()), unless the options' context is gone by then.
class FileTransferClient {
public:
    // Streams a local file straight to remotePath, replacing a file of that name. The folder must exist:
    // a missing one is an error (NetRemoteMissing) naming it. A failed upload can leave part of the file
    // at remotePath; FileUploader sends to a temporary name and moves the whole file into place.
    static TransferId upload(const RemoteServer& server, const RemoteTrust& trust, const QString& localPath,
                             const QString& remotePath, const TransferOptions& options,
                             std::function<void(Result<bool>)> completion);
    // Streams a remote file into localPath (written beside it first, then renamed into place; nothing
    // is left at localPath after a failure).
    static TransferId download(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                               const QString& localPath, const TransferOptions& options,
                               std::function<void(Result<bool>)> completion);
    // Whether a file exists at remotePath: true or false, or an error when the server cannot say (its
    // folder missing is NetRemoteMissing). An FTP server that does not answer SIZE is asked for the
    // names in the folder instead; when it cannot list them either, the answer is an error (NetOther).
    static TransferId exists(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                             const TransferOptions& options, std::function<void(Result<bool>)> completion);
    // Moves the file at fromPath to toPath on the same server (a rename; paths as for upload()).
    // With keepExisting, a file at toPath is never replaced: the answer is false and nothing moves.
    // SFTP servers refuse such a rename themselves, and WebDAV's MOVE is asked not to overwrite; FTP has
    // no rename that refuses, so toPath is looked at just before RNFR/RNTO (only a file created in the
    // moment between the two could still be replaced), and a server that can say neither by SIZE nor by a
    // listing gets nothing moved: an error. Without keepExisting a file at toPath is replaced, at once
    // where the server's rename replaces; where it refuses (SFTP, some FTP servers) the old file is
    // removed just before the rename. The answer is then true.
    static TransferId move(const RemoteServer& server, const RemoteTrust& trust, const QString& fromPath,
                           const QString& toPath, bool keepExisting, const TransferOptions& options,
                           std::function<void(Result<bool>)> completion);
    // Removes the file at remotePath (FTP DELE, SFTP rm, WebDAV DELETE): true, or an error, also when
    // there is no such file.
    static TransferId remove(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                             const TransferOptions& options, std::function<void(Result<bool>)> completion);
    // Also reaches the later transfers of an operation made of several (a look, then the rename).
    static void cancel(TransferId id);
};

// Where an upload's bytes go before the whole file is moved onto remotePath: a name in the same folder
// that no web server, podcast client or person takes for a finished file. It holds remotePath's name and
// tag (which tells uploads of the same name apart), and ends in kTemporaryRemoteSuffix; on FTP and SFTP it
// starts with a dot, so listings hide it (not on WebDAV, where many servers refuse every dot-file).
QString temporaryRemotePath(RemoteProtocol protocol, const QString& remotePath, const QString& tag);
inline const QString kTemporaryRemoteSuffix = QStringLiteral(".tavlora-part");
// Whether a file name (without folder) is one of those temporary names.
bool isTemporaryRemoteName(const QString& name);

// A batch of uploads to one server, sent one after another in the order added: the file-transfer
// client's "uploader". Every file is sent to its temporary name (temporaryRemotePath()) and only moved onto
// its final name once it has arrived whole, so a final name never holds part of a file. Uploads added with
// keepExisting never replace a file on the server: they move together to a free name, "movie.m4v" with
// "movie.jpg" becoming "movie_1.m4v" with "movie_1.jpg" (then _2 ... up to _256), none of whose names is
// taken. They must share the stem of the first of them ("movie" followed by "."). Before anything is sent,
// their names are looked at to choose the suffix (a server that cannot say lets them go on); they are then
// moved into place together once the last of them has arrived, each refusing a file already there (see
// FileTransferClient::move()), so a file that another client created meanwhile makes the whole group take
// the next free suffix (what was sent is renamed, not sent again). Other uploads (a podcast feed) replace
// what is there, each moved into place as soon as it has arrived: the file at that name stays whole and
// readable until the new one takes its place, and a failed upload leaves it as it was.
//
// Reports come as signals on the main thread: began() when the first file starts, progress() of the
// first file only, then finished() with the remote paths used (in the order added) or failed() with the
// first error; nothing after that. Destroying the uploader cancels what is still running.
//
// After a failure or cancel(), what the batch left on the server is removed in the background, best
// effort: the temporary files, and the members of a group whose move into place did not complete (a
// failed removal is not reported). Files already in place stay. A program that is killed mid-upload
// cannot do this: record temporaryPaths() before start() (with the server) and remove them, once more
// with FileTransferClient::remove(), at the next launch; a file under one of those names is never whole
// for sure.
class FileUploader : public QObject {
    Q_OBJECT
public:
    FileUploader(RemoteServer server, RemoteTrust trust, QObject* parent = nullptr);
    ~FileUploader() override;

    void addUpload(const QString& localPath, const QString& remotePath, bool keepExisting);
    void setMaxBytesPerSecond(qint64 limit) { m_maxBytesPerSecond = limit; }
    // The temporary names this batch may write on the server, one for each upload added, in that order.
    QStringList temporaryPaths() const;
    const RemoteServer& server() const { return m_server; }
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
        QString remotePath; // as added
        bool keepExisting = false;
        QString temporaryPath;
        QString onServer; // where this run's bytes for it are: empty (none yet), temporaryPath or its final name
    };
    QList<int> keptGroup() const; // indexes of the uploads added with keepExisting
    void probeNames(int suffix);
    void probeNext(int suffix, int index);
    void sendNext();
    void placeReplacing(int index);
    void placeGroup(int suffix, int position);
    void fail(const Error& error);
    void removeLeftovers();

    RemoteServer m_server;
    RemoteTrust m_trust;
    QList<Upload> m_uploads;
    qint64 m_maxBytesPerSecond = 0;
    TransferId m_current = 0;
    int m_next = 0;
    int m_suffix = 0;          // the kept group's, as chosen by looking at the names
    bool m_groupPlaced = false;
    bool m_running = false;
    bool m_began = false;
    quint64 m_round = 0; // completions of an earlier round (before a cancel or the end) are dropped
};

// The remote path for a name in a destination's folder: the name alone for the login folder ("/" or
// empty), otherwise the folder plus the name.
QString remotePathInFolder(const QString& initialDirectory, const QString& name);

} // namespace tavlora::net
