#include "platform/net/FileTransfer.h"

#include "platform/net/NetError.h"
#include "platform/net/UrlQuery.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <atomic>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <optional>

namespace tavlora::net {

namespace {

enum class Operation { Upload, Download, Exists, List, Move, Remove };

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
    bool namesOnly = false; // an FTP folder's listing gives bare names (NLST)
    // FTP or SFTP commands sent after the login, nothing else being sent. An FTP connection that is used
    // again may still be in the folder of its last transfer, so FTP's go after curl has changed back to
    // the login folder (CURLOPT_POSTQUOTE); an SFTP server has no current folder.
    QList<QByteArray> commands;
    mutable curl_slist* commandList = nullptr; // built on the worker thread, freed with the setup
    bool refused = false; // fails the request before anything is sent
    std::shared_ptr<HostKeyCheck> hostKey = std::make_shared<HostKeyCheck>();

    ProtocolSetup() = default;
    ProtocolSetup(const ProtocolSetup&) = delete;
    ProtocolSetup& operator=(const ProtocolSetup&) = delete;
    ~ProtocolSetup()
    {
        if (commandList)
            curl_slist_free_all(commandList);
    }

    bool apply(CURL* e) const
    {
        if (refused)
            return false;
        bool ok = true;
        if (noBody)
            ok &= curl_easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
        if (namesOnly)
            ok &= curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L) == CURLE_OK;
        if (!commands.isEmpty() && !commandList) {
            for (const QByteArray& command : commands)
                commandList = curl_slist_append(commandList, command.constData());
            const CURLoption when = protocol == RemoteProtocol::Ftp ? CURLOPT_POSTQUOTE : CURLOPT_QUOTE;
            ok &= commandList && curl_easy_setopt(e, when, commandList) == CURLE_OK;
        }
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

// A finished transfer, as the next step of an operation sees it.
using StepCompletion = std::function<void(const TransferResult&, const HostKeyCheck&)>;

TransferId runStep(TransferRequest request, const std::shared_ptr<ProtocolSetup>& setup, StepCompletion completion)
{
    auto check = setup->hostKey;
    return TransferCore::shared().start(std::move(request),
                                        [check, completion = std::move(completion)](TransferResult r) {
                                            completion(r, *check);
                                        });
}

TransferId run(const RemoteServer& server, const RemoteTrust& trust, Operation op, const QString& remotePath,
               TransferRequest request, const std::shared_ptr<ProtocolSetup>& setup,
               std::function<void(Result<bool>)> completion)
{
    return runStep(std::move(request), setup,
                   [server, trust, op, remotePath, completion = std::move(completion)](const TransferResult& r,
                                                                                      const HostKeyCheck& hostKey) {
                       if (completion)
                           completion(judge(server, trust, op, remotePath, r, hostKey));
                   });
}

Error cancelledError()
{
    return netError(NetCancelled, QStringLiteral("The transfer was cancelled."));
}

// An operation made of several transfers one after another (a look, then the act) is known to its caller
// by an id of its own, above every id the core gives, through which cancel() reaches whichever transfer
// runs. Only the main thread touches these.
struct Chain {
    TransferId id = 0;
    TransferId current = 0; // the running transfer's id, or an inner operation's
    bool cancelled = false;
};

constexpr TransferId kFirstChainId = TransferId(1) << 63;

// The operations still running. An operation whose answer was dropped with its context's end is gone
// from here once nothing holds it any more.
std::map<TransferId, std::weak_ptr<Chain>>& chains()
{
    static std::map<TransferId, std::weak_ptr<Chain>> running;
    return running;
}

std::shared_ptr<Chain> newChain()
{
    static TransferId next = kFirstChainId;
    auto& running = chains();
    std::erase_if(running, [](const auto& entry) { return entry.second.expired(); });
    auto chain = std::make_shared<Chain>();
    chain->id = next++;
    running[chain->id] = chain;
    return chain;
}

// Gives an operation's answer to its caller and forgets the operation.
template <class T>
void conclude(const std::shared_ptr<Chain>& chain, const std::function<void(Result<T>)>& completion, Result<T> answer)
{
    chains().erase(chain->id);
    if (completion)
        completion(std::move(answer));
}

void cancelAny(TransferId id)
{
    if (id < kFirstChainId) {
        TransferCore::shared().cancel(id);
        return;
    }
    const auto it = chains().find(id);
    if (it == chains().end())
        return;
    if (const std::shared_ptr<Chain> chain = it->second.lock()) {
        chain->cancelled = true;
        cancelAny(chain->current);
    }
}

QString fileNameOf(const QString& remotePath)
{
    return remotePath.mid(remotePath.lastIndexOf(QLatin1Char('/')) + 1);
}

enum class Presence { Absent, Present, Unknown };

// Whether a file is at remotePath. An FTP server's answer to SIZE says so (curl's look otherwise
// succeeds for any name); a server that does not know SIZE is asked for the names in the folder, and
// when it cannot give them either the answer is Unknown.
TransferId probe(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                 const TransferOptions& options, std::function<void(Result<Presence>)> completion)
{
    auto chain = newChain();
    auto setup = std::make_shared<ProtocolSetup>();
    setup->noBody = true;
    TransferRequest request = requestFor(server, trust, remotePath, options, setup);
    const bool needsSize = server.protocol == RemoteProtocol::Ftp && !remotePath.endsWith(QLatin1Char('/'));
    chain->current = runStep(std::move(request), setup, [=](const TransferResult& r, const HostKeyCheck& hostKey) {
        const Result<bool> found = judge(server, trust, Operation::Exists, remotePath, r, hostKey);
        if (!found.ok())
            return conclude<Presence>(chain, completion, found.error());
        if (!*found || !needsSize || r.contentLength >= 0)
            return conclude<Presence>(chain, completion, *found ? Presence::Present : Presence::Absent);
        if (chain->cancelled)
            return conclude<Presence>(chain, completion, cancelledError());

        const QString folder = parentFolder(remotePath);
        auto listSetup = std::make_shared<ProtocolSetup>();
        listSetup->namesOnly = true;
        // The folder's own address ends in "/" (also the root's, which curl would otherwise take for a file).
        TransferRequest list = requestFor(server, trust, folder.isEmpty() ? folder : folder + QLatin1Char('/'),
                                          options, listSetup);
        list.maxBodyBytes = 64 << 20;
        const QByteArray name = fileNameOf(remotePath).toUtf8();
        chain->current = runStep(std::move(list), listSetup, [=](const TransferResult& r, const HostKeyCheck& hostKey) {
            switch (r.curlCode) {
            case CURLE_REMOTE_FILE_NOT_FOUND:
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_FTP_COULDNT_RETR_FILE:
                // The server does not list this folder for us.
                return conclude<Presence>(chain, completion, Presence::Unknown);
            default:
                break;
            }
            const Result<bool> listed = judge(server, trust, Operation::List, folder + QLatin1Char('/'), r, hostKey);
            if (!listed.ok())
                return conclude<Presence>(chain, completion, listed.error());
            // One name a line, sometimes with the folder before it.
            for (QByteArray line : r.body.split('\n')) {
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.mid(line.lastIndexOf('/') + 1) == name)
                    return conclude<Presence>(chain, completion, Presence::Present);
            }
            conclude<Presence>(chain, completion, Presence::Absent);
        });
    });
    return chain->id;
}

// A remote path as the argument of an FTP or SFTP command, or nothing when it cannot be one: a line
// break would end the command early and start another.
std::optional<QByteArray> commandArgument(RemoteProtocol protocol, const QString& remotePath)
{
    if (remotePath.isEmpty() || remotePath.contains(QLatin1Char('\r')) || remotePath.contains(QLatin1Char('\n'))
        || remotePath.contains(QChar(0)))
        return std::nullopt;
    QByteArray bytes = remotePath.toUtf8();
    if (protocol == RemoteProtocol::Ftp)
        return bytes; // the rest of the line, spaces and all
    // curl reads an SFTP command's arguments as words: quoted, with a backslash before quotes and backslashes.
    bytes.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + bytes + '"';
}

// FTP or SFTP commands run one after another on a connection in the login folder, nothing else sent;
// the first that fails ends the transfer (CURLE_QUOTE_ERROR). A path that cannot be sent fails it
// before anything is sent.
TransferRequest commandRequest(const RemoteServer& server, const RemoteTrust& trust, const TransferOptions& options,
                               const std::shared_ptr<ProtocolSetup>& setup,
                               const QList<QPair<const char*, QStringList>>& commands)
{
    setup->noBody = true;
    for (const auto& [verb, paths] : commands) {
        QByteArray line(verb);
        for (const QString& path : paths) {
            const std::optional<QByteArray> argument = commandArgument(server.protocol, path);
            if (!argument)
                setup->refused = true;
            line += ' ' + argument.value_or(QByteArray());
        }
        setup->commands.append(line);
    }
    return requestFor(server, trust, QString(), options, setup);
}

QString unsendableName(const RemoteServer& server, const QString& remotePath)
{
    return QStringLiteral("The name %1 cannot be sent to %2: it holds a line break.").arg(remotePath, serverName(server));
}

// Turns a finished move or removal into its answer: true when done, and for a move that may not
// replace, false when WebDAV's MOVE found the target taken. A command the server refused is said here;
// the rest is read as for every transfer.
Result<bool> judgeChange(const RemoteServer& server, const RemoteTrust& trust, Operation op, const QString& path,
                         const QString& target, const TransferResult& r, const HostKeyCheck& hostKey)
{
    const QString where = serverName(server);
    const bool http = server.protocol == RemoteProtocol::WebDav || server.protocol == RemoteProtocol::SecureWebDav;
    if (r.curlCode == CURLE_QUOTE_ERROR) {
        // curl's words carry the server's reply code (FTP) or its status (SFTP).
        if (op == Operation::Remove)
            return netError(NetOther, QStringLiteral("%1 did not remove %2: %3").arg(where, path, r.curlMessage));
        return netError(NetOther,
                        QStringLiteral("%1 did not rename %2 to %3: %4").arg(where, path, target, r.curlMessage));
    }
    if (http && r.error.isNull()) {
        if (r.responseCode == 412 && op == Operation::Move)
            return false;
        if (r.responseCode == 404)
            return netError(NetRemoteMissing, QStringLiteral("The file %1 does not exist on %2.").arg(path, where));
    }
    // A refused MOVE (409) is about the target's folder.
    return judge(server, trust, op, op == Operation::Move ? target : path, r, hostKey);
}

// One rename (FTP RNFR/RNTO, SFTP rename, WebDAV MOVE); replaceExisting is only for WebDAV, where the
// other protocols' servers decide.
TransferId renameOnce(const RemoteServer& server, const RemoteTrust& trust, const QString& from, const QString& to,
                      bool replaceExisting, const TransferOptions& options, StepCompletion completion)
{
    auto setup = std::make_shared<ProtocolSetup>();
    switch (server.protocol) {
    case RemoteProtocol::Ftp:
        return runStep(commandRequest(server, trust, options, setup, {{"RNFR", {from}}, {"RNTO", {to}}}), setup,
                       std::move(completion));
    case RemoteProtocol::Sftp:
        return runStep(commandRequest(server, trust, options, setup, {{"rename", {from, to}}}), setup,
                       std::move(completion));
    case RemoteProtocol::WebDav:
    case RemoteProtocol::SecureWebDav:
        break;
    }
    TransferRequest request = requestFor(server, trust, from, options, setup);
    request.method = "MOVE";
    request.headers = {{"Destination", server.urlForPath(to).toEncoded()},
                       {"Overwrite", replaceExisting ? QByteArray("T") : QByteArray("F")}};
    request.maxBodyBytes = 1 << 20;
    return runStep(std::move(request), setup, std::move(completion));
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

QString temporaryRemotePath(RemoteProtocol protocol, const QString& remotePath, const QString& tag)
{
    const int nameStart = remotePath.lastIndexOf(QLatin1Char('/')) + 1;
    const bool hidden = protocol == RemoteProtocol::Ftp || protocol == RemoteProtocol::Sftp;
    const QString prefix = hidden ? QStringLiteral(".") : QString();
    const QString ending = QLatin1Char('.') + tag + kTemporaryRemoteSuffix;
    // Servers take names of up to 255 bytes: a long name is shortened here (whole characters), never the ending.
    QString name = remotePath.mid(nameStart);
    while (!name.isEmpty() && (prefix + name + ending).toUtf8().size() > 255)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return remotePath.left(nameStart) + prefix + name + ending;
}

bool isTemporaryRemoteName(const QString& name)
{
    return name.endsWith(kTemporaryRemoteSuffix);
}

namespace {

// upload(), with messages that name shownPath (the file's final name rather than its temporary one).
TransferId startUpload(const RemoteServer& server, const RemoteTrust& trust, const QString& localPath,
                       const QString& remotePath, const QString& shownPath, const TransferOptions& options,
                       std::function<void(Result<bool>)> completion)
{
    auto setup = std::make_shared<ProtocolSetup>();
    TransferRequest request = requestFor(server, trust, remotePath, options, setup);
    request.uploadFile = localPath;
    request.progressOfUpload = true;
    if (server.protocol != RemoteProtocol::Sftp)
        return run(server, trust, Operation::Upload, shownPath, std::move(request), setup, std::move(completion));

    // An SFTP server answers a write it cannot make (a full disk, a quota) with a bare failure, which
    // libcurl reports as an error of the SSH layer, just like a lost connection. A server that still
    // answers afterwards, and holds the file, refused the write; one that does not was lost.
    auto chain = newChain();
    chain->current = runStep(std::move(request), setup, [=](const TransferResult& r, const HostKeyCheck& hostKey) {
        const Result<bool> sent = judge(server, trust, Operation::Upload, shownPath, r, hostKey);
        if (sent.ok() || r.curlCode != CURLE_SSH || chain->cancelled)
            return conclude<bool>(chain, completion, sent);
        TransferOptions lookOptions = options;
        lookOptions.onProgress = nullptr;
        chain->current = probe(server, trust, remotePath, lookOptions, [=](Result<Presence> there) {
            if (there.ok() && *there == Presence::Present && !chain->cancelled)
                return conclude<bool>(chain, completion,
                                      netError(NetNoSpace, QStringLiteral("%1 refused to store more of %2: its disk is "
                                                                          "probably full, or a quota reached.")
                                                               .arg(serverName(server), shownPath)));
            conclude<bool>(chain, completion, sent);
        });
    });
    return chain->id;
}

} // namespace

TransferId FileTransferClient::upload(const RemoteServer& server, const RemoteTrust& trust, const QString& localPath,
                                      const QString& remotePath, const TransferOptions& options,
                                      std::function<void(Result<bool>)> completion)
{
    return startUpload(server, trust, localPath, remotePath, remotePath, options, std::move(completion));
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
    const QString where = serverName(server);
    return probe(server, trust, remotePath, options,
                 [where, remotePath, completion = std::move(completion)](Result<Presence> found) {
                     if (!completion)
                         return;
                     if (!found.ok())
                         completion(found.error());
                     else if (*found == Presence::Unknown)
                         completion(netError(NetOther, QStringLiteral("%1 cannot say whether %2 exists: it answers "
                                                                      "neither SIZE nor a listing of its folder.")
                                                           .arg(where, remotePath)));
                     else
                         completion(*found == Presence::Present);
                 });
}

namespace {

// The steps of FileTransferClient::move(), sharing what they need.
struct MoveSteps : std::enable_shared_from_this<MoveSteps> {
    RemoteServer server;
    RemoteTrust trust;
    QString from;
    QString to;
    TransferOptions options;
    std::function<void(Result<bool>)> completion;
    std::shared_ptr<Chain> chain = newChain();
    std::optional<QString> unsendable; // a path that cannot go into a command

    Result<bool> answer(const TransferResult& r, const HostKeyCheck& hostKey) const
    {
        if (unsendable)
            return netError(NetBadRequest, unsendableName(server, *unsendable));
        return judgeChange(server, trust, Operation::Move, from, to, r, hostKey);
    }

    void finish(Result<bool> answer) { conclude<bool>(chain, completion, std::move(answer)); }

    // Whether the next step may start; after cancel() the answer is given here instead.
    bool goesOn()
    {
        if (chain->cancelled)
            finish(cancelledError());
        return !chain->cancelled;
    }

    // One rename and its answer: WebDAV's MOVE replaces or refuses as asked (so does a command that is never
    // sent, whose transfer fails before it starts).
    void renameOnly(bool keepExisting)
    {
        auto self = shared_from_this();
        chain->current = renameOnce(server, trust, from, to, !keepExisting, options,
                                    [self](const TransferResult& r, const HostKeyCheck& hostKey) {
                                        self->finish(self->answer(r, hostKey));
                                    });
    }

    // A plain rename first, which replaces on most FTP servers and moves the file in one step. Where it is
    // refused (SFTP servers refuse whenever the target exists, some FTP servers too), the old file is
    // removed and the rename sent again.
    void replacing()
    {
        auto self = shared_from_this();
        chain->current = renameOnce(server, trust, from, to, true, options,
                                    [self](const TransferResult& r, const HostKeyCheck& hostKey) {
                                        if (r.curlCode != CURLE_QUOTE_ERROR)
                                            return self->finish(self->answer(r, hostKey));
                                        if (self->goesOn())
                                            self->removeThenRename(self->answer(r, hostKey));
                                    });
    }

    void removeThenRename(const Result<bool>& refused)
    {
        auto self = shared_from_this();
        auto setup = std::make_shared<ProtocolSetup>();
        TransferRequest request = server.protocol == RemoteProtocol::Ftp
            ? commandRequest(server, trust, options, setup, {{"DELE", {to}}, {"RNFR", {from}}, {"RNTO", {to}}})
            : commandRequest(server, trust, options, setup, {{"rm", {to}}, {"rename", {from, to}}});
        chain->current = runStep(std::move(request), setup,
                                 [self, refused](const TransferResult& r, const HostKeyCheck& hostKey) {
                                     // When even this is refused, the first refusal says why.
                                     const Result<bool> replaced = self->answer(r, hostKey);
                                     self->finish(replaced.ok() || r.curlCode != CURLE_QUOTE_ERROR ? replaced : refused);
                                 });
    }

    // The SFTP server refuses to rename onto an existing file; a refusal for another reason (rights) is
    // told apart by looking at the target.
    void keepingOnSftp()
    {
        auto self = shared_from_this();
        chain->current = renameOnce(server, trust, from, to, false, options,
                                    [self](const TransferResult& r, const HostKeyCheck& hostKey) {
                                        const Result<bool> moved = self->answer(r, hostKey);
                                        if (r.curlCode != CURLE_QUOTE_ERROR)
                                            return self->finish(moved);
                                        if (!self->goesOn())
                                            return;
                                        self->chain->current = probe(self->server, self->trust, self->to, self->options,
                                                                     [self, moved](Result<Presence> there) {
                                            if (!there.ok())
                                                self->finish(there.error());
                                            else
                                                self->finish(*there == Presence::Present ? Result<bool>(false) : moved);
                                        });
                                    });
    }

    // FTP's rename replaces on most servers: the target is looked at just before it.
    void keepingOnFtp()
    {
        auto self = shared_from_this();
        chain->current = probe(server, trust, to, options, [self](Result<Presence> there) {
            if (!there.ok())
                return self->finish(there.error());
            if (*there == Presence::Present)
                return self->finish(false);
            if (*there == Presence::Unknown)
                return self->finish(netError(NetOther, QStringLiteral("%1 cannot say whether %2 is free: it answers "
                                                                      "neither SIZE nor a listing of its folder, so "
                                                                      "nothing is put there.")
                                                           .arg(serverName(self->server), self->to)));
            if (!self->goesOn())
                return;
            self->chain->current = renameOnce(self->server, self->trust, self->from, self->to, false, self->options,
                                              [self](const TransferResult& r, const HostKeyCheck& hostKey) {
                                                  self->finish(self->answer(r, hostKey));
                                              });
        });
    }
};

} // namespace

TransferId FileTransferClient::move(const RemoteServer& server, const RemoteTrust& trust, const QString& fromPath,
                                    const QString& toPath, bool keepExisting, const TransferOptions& options,
                                    std::function<void(Result<bool>)> completion)
{
    auto steps = std::make_shared<MoveSteps>();
    steps->server = server;
    steps->trust = trust;
    steps->from = fromPath;
    steps->to = toPath;
    steps->options = options;
    steps->completion = std::move(completion);
    if (server.protocol == RemoteProtocol::Ftp || server.protocol == RemoteProtocol::Sftp) {
        for (const QString& path : {fromPath, toPath})
            if (!steps->unsendable && !commandArgument(server.protocol, path))
                steps->unsendable = path;
    }
    if (steps->unsendable || server.protocol == RemoteProtocol::WebDav
        || server.protocol == RemoteProtocol::SecureWebDav)
        steps->renameOnly(keepExisting);
    else if (!keepExisting)
        steps->replacing();
    else if (server.protocol == RemoteProtocol::Sftp)
        steps->keepingOnSftp();
    else
        steps->keepingOnFtp();
    return steps->chain->id;
}

TransferId FileTransferClient::remove(const RemoteServer& server, const RemoteTrust& trust, const QString& remotePath,
                                      const TransferOptions& options, std::function<void(Result<bool>)> completion)
{
    auto setup = std::make_shared<ProtocolSetup>();
    TransferRequest request;
    switch (server.protocol) {
    case RemoteProtocol::Ftp:
        request = commandRequest(server, trust, options, setup, {{"DELE", {remotePath}}});
        break;
    case RemoteProtocol::Sftp:
        request = commandRequest(server, trust, options, setup, {{"rm", {remotePath}}});
        break;
    case RemoteProtocol::WebDav:
    case RemoteProtocol::SecureWebDav:
        request = requestFor(server, trust, remotePath, options, setup);
        request.method = "DELETE";
        request.maxBodyBytes = 1 << 20;
        break;
    }
    const bool unsendable = setup->refused;
    return runStep(std::move(request), setup,
                   [=, completion = std::move(completion)](const TransferResult& r, const HostKeyCheck& hostKey) {
                       if (!completion)
                           return;
                       if (unsendable)
                           completion(netError(NetBadRequest, unsendableName(server, remotePath)));
                       else
                           completion(judgeChange(server, trust, Operation::Remove, remotePath, {}, r, hostKey));
                   });
}

void FileTransferClient::cancel(TransferId id)
{
    cancelAny(id);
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
    // Each its own tag: two uploads of one name (here or from another program) never share a temporary file.
    const QString tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_uploads.append({localPath, remotePath, keepExisting, temporaryRemotePath(m_server.protocol, remotePath, tag), {}});
}

QStringList FileUploader::temporaryPaths() const
{
    QStringList paths;
    for (const Upload& u : m_uploads)
        paths.append(u.temporaryPath);
    return paths;
}

void FileUploader::start()
{
    if (m_running)
        return;
    m_running = true;
    m_began = false;
    m_next = 0;
    m_suffix = 0;
    m_groupPlaced = false;
    for (Upload& u : m_uploads)
        u.onServer.clear();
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
    removeLeftovers();
}

QList<int> FileUploader::keptGroup() const
{
    QList<int> group;
    for (int i = 0; i < m_uploads.size(); ++i)
        if (m_uploads[i].keepExisting)
            group.append(i);
    return group;
}

namespace {

Error namesTaken(const RemoteServer& server, const QString& remotePath)
{
    return Error(kNetErrorDomain, NetOther,
                 QStringLiteral("%1 already has files named like %2 up to the suffix _%3.")
                     .arg(serverName(server), remotePath)
                     .arg(kMaxNameSuffix));
}

} // namespace

void FileUploader::probeNames(int suffix)
{
    if (keptGroup().isEmpty()) {
        sendNext();
        return;
    }
    if (suffix > kMaxNameSuffix) {
        fail(namesTaken(m_server, m_uploads[keptGroup().first()].remotePath));
        return;
    }
    probeNext(suffix, 0);
}

// Looking first saves sending the group to a name that is plainly taken; what decides is the move into
// place at the end, which refuses a taken name. So a server that cannot say (Unknown) lets the group go on.
void FileUploader::probeNext(int suffix, int index)
{
    const QList<int> group = keptGroup();
    const QString stem = stemOf(m_uploads[group.first()].remotePath);
    if (index >= group.size()) {
        m_suffix = suffix;
        sendNext();
        return;
    }
    const QString candidate = withSuffix(m_uploads[group[index]].remotePath, stem, suffix);
    TransferOptions options;
    options.context = this;
    const quint64 round = m_round;
    m_current = probe(m_server, m_trust, candidate, options, [this, round, suffix, index](Result<Presence> taken) {
        if (round != m_round)
            return;
        m_current = 0;
        if (!taken.ok())
            fail(taken.error());
        else if (*taken == Presence::Present)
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
            used.append(u.onServer);
        emit finished(used);
        return;
    }
    const int index = m_next;
    Upload& upload = m_uploads[index];
    TransferOptions options;
    options.context = this;
    options.maxBytesPerSecond = m_maxBytesPerSecond;
    const quint64 round = m_round;
    if (index == 0)
        options.onProgress = [this, round](qint64 sent, qint64 total) {
            if (round == m_round)
                emit progress(sent, total);
        };
    upload.onServer = upload.temporaryPath;
    m_current = startUpload(m_server, m_trust, upload.localPath, upload.temporaryPath, upload.remotePath, options,
                            [this, round, index](Result<bool> sent) {
                                if (round != m_round)
                                    return;
                                m_current = 0;
                                if (!sent.ok()) {
                                    // Refused at the door, the upload created nothing: no removal (another
                                    // refused login) follows.
                                    const int code = sent.error().domain == kNetErrorDomain ? sent.error().code : 0;
                                    if (code == NetLoginDenied || code == NetHostKey || code == NetTls
                                        || code == NetRemoteMissing)
                                        m_uploads[index].onServer.clear();
                                    fail(sent.error());
                                    return;
                                }
                                ++m_next;
                                const QList<int> group = keptGroup();
                                if (!m_uploads[index].keepExisting)
                                    placeReplacing(index);
                                else if (index == group.last())
                                    placeGroup(m_suffix, 0);
                                else
                                    sendNext();
                            });
    if (!m_began) {
        m_began = true;
        emit began();
    }
}

void FileUploader::placeReplacing(int index)
{
    TransferOptions options;
    options.context = this;
    const quint64 round = m_round;
    const Upload& upload = m_uploads[index];
    m_current = FileTransferClient::move(m_server, m_trust, upload.onServer, upload.remotePath, false, options,
                                         [this, round, index](Result<bool> moved) {
                                             if (round != m_round)
                                                 return;
                                             m_current = 0;
                                             if (!moved.ok()) {
                                                 fail(moved.error());
                                                 return;
                                             }
                                             m_uploads[index].onServer = m_uploads[index].remotePath;
                                             sendNext();
                                         });
}

// Moves the group's files, in the order added, onto their names with suffix; a name found taken sends
// the whole group, those already moved included, on to the next suffix.
void FileUploader::placeGroup(int suffix, int position)
{
    const QList<int> group = keptGroup();
    if (position >= group.size()) {
        m_groupPlaced = true;
        sendNext();
        return;
    }
    const int index = group[position];
    const QString target = withSuffix(m_uploads[index].remotePath, stemOf(m_uploads[group.first()].remotePath), suffix);
    if (m_uploads[index].onServer == target) {
        placeGroup(suffix, position + 1);
        return;
    }
    TransferOptions options;
    options.context = this;
    const quint64 round = m_round;
    m_current = FileTransferClient::move(m_server, m_trust, m_uploads[index].onServer, target, true, options,
                                         [this, round, suffix, position, index, target](Result<bool> moved) {
                                             if (round != m_round)
                                                 return;
                                             m_current = 0;
                                             if (!moved.ok())
                                                 fail(moved.error());
                                             else if (*moved) {
                                                 m_uploads[index].onServer = target;
                                                 placeGroup(suffix, position + 1);
                                             } else if (suffix >= kMaxNameSuffix)
                                                 fail(namesTaken(m_server, m_uploads[keptGroup().first()].remotePath));
                                             else
                                                 placeGroup(suffix + 1, 0);
                                         });
}

void FileUploader::fail(const Error& error)
{
    m_running = false;
    ++m_round;
    removeLeftovers();
    emit failed(error);
}

// Removes what this run left on the server out of place: temporary files, and the members of a group
// whose move into place did not complete. Nothing waits for these removals and nothing is told of them;
// they outlive the uploader.
void FileUploader::removeLeftovers()
{
    for (Upload& u : m_uploads) {
        const bool unfinished = u.onServer == u.temporaryPath || (u.keepExisting && !m_groupPlaced);
        if (!u.onServer.isEmpty() && unfinished)
            FileTransferClient::remove(m_server, m_trust, u.onServer, {}, {});
        if (unfinished)
            u.onServer.clear();
    }
}

} // namespace tavlora::net
