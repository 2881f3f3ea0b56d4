#include "platform/net/FileTransfer.h"

#include "platform/net/NetError.h"
#include "platform/net/UrlQuery.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <atomic>
#include <curl/curl.h>
#include <memory>

namespace tavlora::net {

namespace {

enum class Operation { Upload, Download, Exists };

// The folder that holds a remote path, as the user wrote it ("" for the login folder).
QString parentFolder(const QString& remotePath)
{
    const int slash = remotePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : remotePath.left(slash);
}

QString folderForMessage(const QString& folder)
{
    return folder.isEmpty() ? QStringLiteral("(the login folder)") : folder;
}

// The path part of a transfer's address, escaped segment by segment.
QByteArray encodedPath(const RemoteServer& server, const QString& remotePath)
{
    const bool absolute = remotePath.startsWith(QLatin1Char('/'));
    QByteArray path;
    const QStringList segments = remotePath.split(QLatin1Char('/'));
    for (int i = absolute ? 1 : 0; i < segments.size(); ++i) {
        if (!path.isEmpty() || i > (absolute ? 1 : 0))
            path += '/';
        path += escapePathSegment(segments[i]).toLatin1();
    }
    switch (server.protocol) {
    case RemoteProtocol::Ftp:
        // curl takes an FTP path as relative to the login folder; an escaped slash first makes it
        // start at the server's root.
        return absolute ? "/%2F" + path : "/" + path;
    case RemoteProtocol::Sftp:
        return absolute ? "/" + path : "/~/" + path;
    case RemoteProtocol::WebDav:
    case RemoteProtocol::SecureWebDav:
        break;
    }
    return "/" + path;
}

QByteArray encodedHost(const QString& host)
{
    if (host.contains(QLatin1Char(':')))
        return "[" + host.toLatin1() + "]"; // an IPv6 address
    return QUrl::toAce(host);
}

// The server as messages name it: scheme, host and port, nothing of the login.
QString serverName(const RemoteServer& server)
{
    return QStringLiteral("%1://%2:%3")
        .arg(server.scheme(), QString::fromLatin1(encodedHost(server.host)))
        .arg(server.effectivePort());
}

QString knownHostsFileFor(const RemoteTrust& trust)
{
    return trust.knownHostsFile.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts") : trust.knownHostsFile;
}

QString privateKeyFileFor(const RemoteTrust& trust)
{
    if (!trust.privateKeyFile.isEmpty())
        return trust.privateKeyFile;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const QString candidate = QDir::homePath() + QStringLiteral("/.ssh/") + QLatin1String(name);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// What the SSH host-key check found, written on the worker thread and read in the completion.
struct HostKeyCheck {
    std::atomic<int> match{-1}; // a curl_khmatch, -1 before the check
};

int checkHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* data)
{
    static_cast<HostKeyCheck*>(data)->match.store(int(match));
    // Only a key already listed for this host is accepted; new keys are never added here, so a
    // first connection is a decision the user makes with ssh, where the fingerprint is shown.
    return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

// Everything the worker thread needs to set a protocol's options, copied out of the caller's values.
struct ProtocolSetup {
    RemoteProtocol protocol = RemoteProtocol::Ftp;
    QByteArray caFile;
    QByteArray knownHosts;
    QByteArray privateKey;
    QByteArray publicKey;
    QByteArray keyPassphrase;
    bool noBody = false;
    std::shared_ptr<HostKeyCheck> hostKey = std::make_shared<HostKeyCheck>();

    bool apply(CURL* e) const
    {
        bool ok = true;
        if (noBody)
            ok &= curl_easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
        if (!caFile.isEmpty()) {
            // The extra certificates join the system's: OpenSSL looks in both the file and the folder.
            ok &= curl_easy_setopt(e, CURLOPT_CAINFO, caFile.constData()) == CURLE_OK;
            ok &= curl_easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs") == CURLE_OK;
        }
        switch (protocol) {
        case RemoteProtocol::Ftp:
            // TLS whenever the server offers it, with the same certificate checks as everywhere else.
            ok &= curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_TRY)) == CURLE_OK;
            // TLS 1.2, not 1.3, on FTP: over TLS 1.3 (where sessions are handed over after the handshake)
            // the libcurl of Debian 12 loses the end of most uploads to vsftpd (426), and data connections
            // after the first may fail to resume the control connection's session, which vsftpd demands
            // (522). Over TLS 1.2 both hold, and FTPS servers all speak it.
            ok &= curl_easy_setopt(e, CURLOPT_SSLVERSION,
                                   long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2)) == CURLE_OK;
            ok &= curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE)) == CURLE_OK;
            break;
        case RemoteProtocol::Sftp:
            ok &= curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, knownHosts.constData()) == CURLE_OK;
            ok &= curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, checkHostKey) == CURLE_OK;
            ok &= curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, hostKey.get()) == CURLE_OK;
            ok &= curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES,
                                   long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD
                                        | CURLSSH_AUTH_AGENT)) == CURLE_OK;
            if (!privateKey.isEmpty())
                ok &= curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, privateKey.constData()) == CURLE_OK;
            if (!publicKey.isEmpty())
                ok &= curl_easy_setopt(e, CURLOPT_SSH_PUBLIC_KEYFILE, publicKey.constData()) == CURLE_OK;
            if (!keyPassphrase.isEmpty())
                ok &= curl_easy_setopt(e, CURLOPT_KEYPASSWD, keyPassphrase.constData()) == CURLE_OK;
            break;
        case RemoteProtocol::WebDav:
        case RemoteProtocol::SecureWebDav:
            ok &= curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST)) == CURLE_OK;
            // WebDAV servers speak HTTP/1.1; over HTTP/2 an upload that must be sent again after the
            // authentication round breaks on some of them (lighttpd 1.4.69 among them).
            ok &= curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
            break;
        }
        return ok;
    }
};

TransferRequest requestFor(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                           const TransferOptions& options, const std::shared_ptr<ProtocolSetup>& setup)
{
    TransferRequest request;
    request.url = server.urlForPath(remotePath);
    request.protocols = server.scheme().toLatin1();
    request.followRedirects = false;
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.timeoutMs = 0; // files of any size: a stalled transfer ends through the low-speed limit
    request.maxBodyBytes = 0;
    request.lowSpeedBytes = options.lowSpeedBytes;
    request.lowSpeedSeconds = options.lowSpeedSeconds;
    request.maxSendBytesPerSecond = options.maxBytesPerSecond;
    request.maxReceiveBytesPerSecond = options.maxBytesPerSecond;
    request.setContext(options.context.data());
    request.onProgress = options.onProgress;
    request.username = server.username.toUtf8();
    request.password = server.password.toUtf8();

    setup->protocol = server.protocol;
    if (!trust.extraCertificatesFile.isEmpty())
        setup->caFile = QFile::encodeName(trust.extraCertificatesFile);
    if (server.protocol == RemoteProtocol::Sftp) {
        setup->knownHosts = QFile::encodeName(knownHostsFileFor(trust));
        const QString key = privateKeyFileFor(trust);
        setup->privateKey = QFile::encodeName(key);
        if (!key.isEmpty() && QFileInfo::exists(key + QStringLiteral(".pub")))
            setup->publicKey = QFile::encodeName(key + QStringLiteral(".pub"));
        setup->keyPassphrase = request.password;
    }
    request.configure = [setup](CURL* e) { return setup->apply(e); };
    return request;
}

Error netError(int code, const QString& message)
{
    return Error(kNetErrorDomain, code, message);
}

// Turns a finished transfer into the answer of one operation, with messages that name the remote
// path and the server the way the user knows them. The core reads curl's result the way that holds for
// every protocol; what a result means for an FTP or SSH server is read here.
Result<bool> judge(const RemoteServer& server, const RemoteTrust& trust, Operation op, const QString& remotePath,
                   const TransferResult& result, const HostKeyCheck& hostKey)
{
    const QString where = serverName(server);
    const QString folder = folderForMessage(parentFolder(remotePath));
    const bool http = server.protocol == RemoteProtocol::WebDav || server.protocol == RemoteProtocol::SecureWebDav;
    const auto missingFolder = [&] {
        return netError(NetRemoteMissing, QStringLiteral("The folder %1 does not exist on %2.").arg(folder, where));
    };
    const auto missingFile = [&] {
        return netError(NetRemoteMissing, QStringLiteral("The file %1 does not exist on %2.").arg(remotePath, where));
    };
    const auto refused = [&] {
        return netError(NetLoginDenied,
                        QStringLiteral("%1 refused the login: check the user name and the password or key.").arg(where));
    };
    const auto noRoom = [&] {
        return netError(NetNoSpace, QStringLiteral("%1 has no room left for %2.").arg(where, remotePath));
    };

    if (!result.error.isNull()) {
        const Error& e = result.error;
        if (e.domain != kNetErrorDomain)
            return e;
        // The local file could not be read or written (or this machine's disk is full): the core's words,
        // which name that file, stand.
        if (e.code == NetLocalFile || e.code == NetNoSpace)
            return e;
        const bool ftp = server.protocol == RemoteProtocol::Ftp;
        // FTP servers say a disk or quota is full with 452 or 552, to the STOR itself or at its end.
        if (result.curlCode != CURLE_OK && ftp && (result.responseCode == 452 || result.responseCode == 552))
            return noRoom();
        switch (result.curlCode) {
        case CURLE_LOGIN_DENIED:
            return refused();
        case CURLE_REMOTE_FILE_NOT_FOUND:
            if (op == Operation::Exists)
                return false;
            // The file itself missing only means something for a download; an upload creates it.
            return op == Operation::Download ? missingFile() : missingFolder();
        case CURLE_REMOTE_ACCESS_DENIED:
            // An FTP server refuses the change into a folder this way, whether it is not there or may not
            // be entered.
            if (ftp)
                return netError(NetRemoteMissing, QStringLiteral("The folder %1 on %2 does not exist or may not be entered.")
                                                      .arg(folder, where));
            break;
        case CURLE_REMOTE_DISK_FULL:
            return noRoom();
        case CURLE_SSH:
            if (result.curlMessage.contains(QLatin1String("space"), Qt::CaseInsensitive)
                || result.curlMessage.contains(QLatin1String("quota"), Qt::CaseInsensitive))
                return noRoom();
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            if (server.protocol == RemoteProtocol::Sftp) {
                const QString file = knownHostsFileFor(trust);
                const bool changed = hostKey.match.load() == CURLKHMATCH_MISMATCH;
                const QString what = changed
                    ? QStringLiteral("The host key of %1 does not match the one in %2: the server's key changed, or "
                                     "someone is in between. Check with the server's administrator, then update that "
                                     "file with ssh.")
                    : QStringLiteral("The host key of %1 is not in %2. Connect once with ssh to this server and "
                                     "port, check the key it shows, and let ssh add it to that file.");
                return netError(NetHostKey, what.arg(where, file));
            }
            break;
        default:
            break;
        }
        // The core names the address it used, which for FTP and SFTP carries path markers of curl.
        return netError(e.code, QString(e.message).replace(displayAddress(result.url),
                                                              QStringLiteral("%1 on %2").arg(remotePath, where)));
    }
    if (!http)
        return true;

    const long status = result.responseCode;
    if (status >= 200 && status <= 299)
        return true;
    switch (status) {
    case 401:
    case 403:
        return refused();
    case 404:
        if (op == Operation::Exists)
            return false;
        return op == Operation::Download ? missingFile() : missingFolder();
    case 409: // a PUT into a collection that is not there
        return missingFolder();
    case 507:
        return noRoom();
    default:
        break;
    }
    return netError(NetHttpStatus,
                    QStringLiteral("%1 answered with HTTP status %2 for %3.").arg(where).arg(status).arg(remotePath));
}

TransferId run(const RemoteServer& server, const RemoteTrust& trust, Operation op, const QString& remotePath,
               TransferRequest request, const std::shared_ptr<ProtocolSetup>& setup,
               std::function<void(Result<bool>)> completion)
{
    auto check = setup->hostKey;
    return TransferCore::shared().start(
        std::move(request), [server, trust, op, remotePath, check, completion = std::move(completion)](TransferResult r) {
            if (completion)
                completion(judge(server, trust, op, remotePath, r, *check));
        });
}

// The stem shared by a group of uploads: the first one's file name up to its last dot.
QString stemOf(const QString& remotePath)
{
    const QString name = remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// remotePath with "_<suffix>" after the stem (or, for a name that does not share it, before its extension).
QString withSuffix(const QString& remotePath, const QString& stem, int suffix)
{
    if (suffix == 0)
        return remotePath;
    const int nameStart = remotePath.lastIndexOf(QLatin1Char('/')) + 1;
    const QString name = remotePath.mid(nameStart);
    int at;
    if (name == stem || name.startsWith(stem + QLatin1Char('.')))
        at = stem.size();
    else {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        at = dot > 0 ? dot : name.size();
    }
    return remotePath.left(nameStart) + name.left(at) + QStringLiteral("_%1").arg(suffix) + name.mid(at);
}

constexpr int kMaxNameSuffix = 256;

} // namespace

QString RemoteServer::scheme() const
{
    switch (protocol) {
    case RemoteProtocol::Ftp:
        return QStringLiteral("ftp");
    case RemoteProtocol::Sftp:
        return QStringLiteral("sftp");
    case RemoteProtocol::WebDav:
        return QStringLiteral("http");
    case RemoteProtocol::SecureWebDav:
        return QStringLiteral("https");
    }
    return {};
}

int RemoteServer::effectivePort() const
{
    if (port > 0)
        return port;
    switch (protocol) {
    case RemoteProtocol::Ftp:
        return 21;
    case RemoteProtocol::Sftp:
        return 22;
    case RemoteProtocol::WebDav:
        return 80;
    case RemoteProtocol::SecureWebDav:
        return 443;
    }
    return 0;
}

QUrl RemoteServer::urlForPath(const QString& remotePath) const
{
    const QByteArray address = scheme().toLatin1() + "://" + encodedHost(host) + ":"
        + QByteArray::number(effectivePort()) + encodedPath(*this, remotePath);
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

QString remotePathInFolder(const QString& initialDirectory, const QString& name)
{
    if (initialDirectory.isEmpty() || initialDirectory == QLatin1String("/"))
        return name;
    if (initialDirectory.endsWith(QLatin1Char('/')))
        return initialDirectory + name;
    return initialDirectory + QLatin1Char('/') + name;
}

TransferId FileTransferClient::upload(const RemoteServer& server, const RemoteTrust& trust, const QString& localPath,
                                      const QString& remotePath, const TransferOptions& options,
                                      std::function<void(Result<bool>)> completion)
{
    auto setup = std::make_shared<ProtocolSetup>();
    TransferRequest request = requestFor(server, trust, remotePath, options, setup);
    request.uploadFile = localPath;
    request.progressOfUpload = true;
    return run(server, trust, Operation::Upload, remotePath, std::move(request), setup, std::move(completion));
}

TransferId FileTransferClient::download(const RemoteServer& server, const RemoteTrust& trust,
                                        const QString& remotePath, const QString& localPath,
                                        const TransferOptions& options, std::function<void(Result<bool>)> completion)
{
    auto setup = std::make_shared<ProtocolSetup>();
    TransferRequest request = requestFor(server, trust, remotePath, options, setup);
    request.downloadFile = localPath;
    return run(server, trust, Operation::Download, remotePath, std::move(request), setup, std::move(completion));
}

TransferId FileTransferClient::exists(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                                      const TransferOptions& options, std::function<void(Result<bool>)> completion)
{
    auto setup = std::make_shared<ProtocolSetup>();
    setup->noBody = true;
    TransferRequest request = requestFor(server, trust, remotePath, options, setup);
    return run(server, trust, Operation::Exists, remotePath, std::move(request), setup, std::move(completion));
}

void FileTransferClient::cancel(TransferId id)
{
    TransferCore::shared().cancel(id);
}

FileUploader::FileUploader(RemoteServer server, RemoteTrust trust, QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_trust(std::move(trust))
{
}

FileUploader::~FileUploader()
{
    cancel();
}

void FileUploader::addUpload(const QString& localPath, const QString& remotePath, bool keepExisting)
{
    m_uploads.append({localPath, remotePath, keepExisting});
}

void FileUploader::start()
{
    if (m_running)
        return;
    m_running = true;
    m_began = false;
    m_next = 0;
    const quint64 round = ++m_round;
    // Reports never come from inside start(): the caller may still be connecting to them.
    QMetaObject::invokeMethod(
        this,
        [this, round] {
            if (round == m_round)
                probeNames(0);
        },
        Qt::QueuedConnection);
}

void FileUploader::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_round;
    if (m_current)
        FileTransferClient::cancel(m_current);
    m_current = 0;
}

QList<int> FileUploader::keptGroup() const
{
    QList<int> group;
    for (int i = 0; i < m_uploads.size(); ++i)
        if (m_uploads[i].keepExisting)
            group.append(i);
    return group;
}

void FileUploader::probeNames(int suffix)
{
    if (keptGroup().isEmpty()) {
        sendNext();
        return;
    }
    if (suffix > kMaxNameSuffix) {
        fail(Error(kNetErrorDomain, NetOther,
                   QStringLiteral("%1 already has files named like %2 up to the suffix _%3.")
                       .arg(serverName(m_server), m_uploads[keptGroup().first()].remotePath)
                       .arg(kMaxNameSuffix)));
        return;
    }
    probeNext(suffix, 0);
}

void FileUploader::probeNext(int suffix, int index)
{
    const QList<int> group = keptGroup();
    const QString stem = stemOf(m_uploads[group.first()].remotePath);
    if (index >= group.size()) {
        // No name of the group is taken with this suffix: the group uses it.
        for (int i : group)
            m_uploads[i].remotePath = withSuffix(m_uploads[i].remotePath, stem, suffix);
        sendNext();
        return;
    }
    const QString candidate = withSuffix(m_uploads[group[index]].remotePath, stem, suffix);
    TransferOptions options;
    options.context = this;
    const quint64 round = m_round;
    m_current = FileTransferClient::exists(m_server, m_trust, candidate, options, [this, round, suffix, index](Result<bool> taken) {
        if (round != m_round)
            return;
        m_current = 0;
        if (!taken.ok())
            fail(taken.error());
        else if (*taken)
            probeNames(suffix + 1);
        else
            probeNext(suffix, index + 1);
    });
}

void FileUploader::sendNext()
{
    if (m_next >= m_uploads.size()) {
        m_running = false;
        ++m_round;
        QStringList used;
        for (const Upload& u : m_uploads)
            used.append(u.remotePath);
        emit finished(used);
        return;
    }
    const int index = m_next;
    const Upload& upload = m_uploads[index];
    TransferOptions options;
    options.context = this;
    options.maxBytesPerSecond = m_maxBytesPerSecond;
    const quint64 round = m_round;
    if (index == 0)
        options.onProgress = [this, round](qint64 sent, qint64 total) {
            if (round == m_round)
                emit progress(sent, total);
        };
    m_current = FileTransferClient::upload(m_server, m_trust, upload.localPath, upload.remotePath, options,
                                           [this, round](Result<bool> sent) {
                                               if (round != m_round)
                                                   return;
                                               m_current = 0;
                                               if (!sent.ok()) {
                                                   fail(sent.error());
                                                   return;
                                               }
                                               ++m_next;
                                               sendNext();
                                           });
    if (!m_began) {
        m_began = true;
        emit began();
    }
}

void FileUploader::fail(const Error& error)
{
    m_running = false;
    ++m_round;
    emit failed(error);
}

} // namespace tavlora::net
