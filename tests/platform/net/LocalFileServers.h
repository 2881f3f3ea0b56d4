#pragma once
// Real file servers on 127.0.0.1 for transfer tests: FTP (pyftpdlib, optionally with TLS and a quota
// that stands for a full disk), FTPS as vsftpd demands it (TLS required, data connections resuming the
// control connection's TLS session), SFTP (OpenSSH's sshd on a free port, key login only) and WebDAV
// (lighttpd with mod_webdav, optionally over TLS). Each runs as a child process with its files in a
// temporary folder, on a free port, and is ready when start() returns true. start() returns false with
// errorString() when the server cannot run (a missing program is an error, not a reason to skip).
// stop() kills the server at once, connections included; the destructor stops it too.

#include "platform/net/FileTransfer.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace tavlora::test {

// What the servers have in common: a temporary folder, a child process, a port and why start() failed.
class LocalFileServer {
public:
    LocalFileServer();
    virtual ~LocalFileServer();
    LocalFileServer(const LocalFileServer&) = delete;
    LocalFileServer& operator=(const LocalFileServer&) = delete;

    virtual bool start() = 0;
    // Kills the server and every process it started (the server is gone mid-transfer).
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }
    // The folder the server's files live in (FTP: the login folder; WebDAV: the document root; SFTP:
    // an ordinary folder, reached with absolute paths).
    QString root() const;
    QString errorString() const { return m_error; }
    // The server's own log, for a failing test's output.
    QString log() const;
    // The login the server accepts: the FTP and WebDAV servers know this user and password; the SFTP
    // server lets its own user in with a key, and has no password.
    virtual QString username() const { return QStringLiteral("tavlora"); }
    virtual QString password() const { return QStringLiteral("secret"); }
    // The remote folder a transfer names to reach root(): the login folder "/" (FTP, WebDAV), or root()
    // itself by its absolute path (SFTP).
    virtual QString remoteFolder() const { return QStringLiteral("/"); }
    // The server's certificate (PEM), to be trusted as an extra certificate; empty without TLS.
    QString certificateFile() const { return m_certificate; }

    // How a transfer over protocol reaches this server: its address on 127.0.0.1 and its login.
    net::RemoteServer remote(net::RemoteProtocol protocol) const;
    // What a transfer must trust to reach it: its certificate (and, for SFTP, its host key and the key
    // the user logs in with).
    virtual net::RemoteTrust trust() const { return {m_certificate, {}, {}}; }

protected:
    QString work(const QString& name) const; // a file in the private temporary folder
    bool fail(const QString& why);
    // Starts program; the server is ready once ready() says so (checked until timeoutMs).
    bool launch(const QString& program, const QStringList& args, const std::function<bool()>& ready,
                int timeoutMs = 20000);
    // A self-signed certificate for 127.0.0.1, see certificateFile(); with an EC key, or an RSA key for
    // servers whose default ciphers want one.
    enum class KeyType { Ec, Rsa };
    bool makeCertificate(KeyType type = KeyType::Ec);
    static int freePort();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
    QString m_logFile;
    QString m_certificate;
    QString m_key;
};

class LocalFtpServer : public LocalFileServer {
public:
    struct Options {
        bool tls = false;        // TLS offered (explicit FTPS), never required
        qint64 quotaBytes = 0;   // >0: uploads past this many bytes in all end with reply 552
        // Only the original standard's commands, as an old server: SIZE, MDTM, MLST and MLSD are answered
        // "500 not understood".
        bool basicCommandsOnly = false;
        qint64 readLimit = 0; // >0: uploads are read at no more than this many bytes a second (no TLS)
    };
    LocalFtpServer() = default;
    explicit LocalFtpServer(Options options) : m_options(options) {}

    bool start() override;

private:
    Options m_options;
};

// vsftpd with TLS required on the login and on every data connection, and its default demand that a data
// connection resume the TLS session of its control connection (require_ssl_reuse): the FTPS server most
// Linux systems run, set up the way a server that insists on TLS is. vsftpd checks the logins of real
// users through a PAM service, which only a file under /etc/pam.d can name, and without root it lets no
// real user in at all; so the login is the anonymous one, with uploads allowed and a password of its
// own, made afresh for each server. vsftpd runs as whoever runs the test, and is not shut into root()
// (that needs root): relative paths start there.
class LocalVsftpdServer : public LocalFileServer {
public:
    LocalVsftpdServer();
    bool start() override;
    QString username() const override { return QStringLiteral("anonymous"); }
    QString password() const override { return m_password; }
    // Without a chroot (which needs root), "/" is this machine's root: root() is reached by its path.
    QString remoteFolder() const override { return root(); }

private:
    QString m_password;
};

class LocalSftpServer : public LocalFileServer {
public:
    bool start() override;
    // The current user, who logs in with privateKeyFile() (an unencrypted ed25519 key).
    QString username() const override;
    QString password() const override { return {}; }
    QString remoteFolder() const override { return root(); }
    QString privateKeyFile() const { return work(QStringLiteral("user_ed25519")); }
    // Lists this server's host key as "[127.0.0.1]:<port> <key>".
    QString knownHostsFile() const { return work(QStringLiteral("known_hosts")); }
    net::RemoteTrust trust() const override { return {certificateFile(), knownHostsFile(), privateKeyFile()}; }
};

class LocalWebDavServer : public LocalFileServer {
public:
    struct Options {
        bool tls = false;         // https instead of http
        bool publicReads = false; // GET and HEAD need no login (a podcast's feed and episodes), the rest does
    };
    LocalWebDavServer() = default;
    explicit LocalWebDavServer(Options options) : m_options(options) {}

    bool start() override;

private:
    Options m_options;
};

} // namespace tavlora::test
