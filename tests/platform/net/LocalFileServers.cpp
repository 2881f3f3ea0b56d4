#include "LocalFileServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <optional>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace tavlora::test {

namespace {

// The processes below pid, children first found through /proc (sshd's connection processes start
// sessions of their own, so a process group would not reach them).
QList<qint64> descendantsOf(qint64 pid)
{
    // Breadth-first search: each parent taken from the queue costs a full scan of /proc. The found
    // check keeps a pid from being queued twice. Example: pid 100 with child 101, which has child
    // 102, gives [101, 102].
    QList<qint64> found;
    QList<qint64> parents{pid};
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool numeric = false;
            const qint64 child = entry.toLongLong(&numeric);
            if (!numeric)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces, so read after the last ')'.
            const QByteArray line = stat.readAll();
            // Two bytes past the last ')' the fields begin with the state, so fields[1] is the
            // parent pid. Example: "12 (a b) S 1 ..." splits into "S", "1", ..., and the parent is
            // 1.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == parent && !found.contains(child)) {
                found.append(child);
                parents.append(child);
            }
        }
    }
    return found;
}

// The servers serve the benchmarks too, which are built without the tests' support library: what they
// need of it is here.

// The project's source folder, where the FTP server's script lives; TAVLORA_SOURCE_DIR_FALLBACK is
// defined by whatever builds this file.
QString sourceDir()
{
    // An empty variable counts as unset, so the build-time fallback is used.
    const QByteArray env = qgetenv("TAVLORA_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(TAVLORA_SOURCE_DIR_FALLBACK) : QString::fromLocal8Bit(env);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array, the same as an empty file, so callers
    // cannot tell the two apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a helper program (openssl, ssh-keygen) to its end: nothing when it succeeded, otherwise why not
// (its error output).
std::optional<QString> toolFailure(const QString& program, const QStringList& args)
{
    QProcess p;
    // A null standard input keeps a tool that asks a question from waiting for an answer. A run
    // longer than 120 s, a crash and a nonzero exit code all count as failures.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return why.isEmpty() ? p.errorString() : why;
    }
    return std::nullopt;
}

bool writeText(const QString& path, const QByteArray& text, QFile::Permissions permissions = {})
{
    QFile f(path);
    // A short write or a failed flush returns false. Permissions are applied only when some are
    // given, so the default keeps the mode the file was created with.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush())
        return false;
    return permissions == QFile::Permissions() || QFile::setPermissions(path, permissions);
}

QByteArray quoted(const QString& path)
{
    // Double quotes let the sshd and lighttpd configurations take paths that contain spaces.
    return "\"" + QFile::encodeName(path) + "\"";
}

} // namespace

LocalFileServer::LocalFileServer()
{
    // The served folder exists from construction, so tests can fill it before start().
    QDir(m_dir.path()).mkpath(QStringLiteral("root"));
}

LocalFileServer::~LocalFileServer()
{
    // Stopping here keeps server processes from outliving the object.
    stop();
}

QString LocalFileServer::root() const
{
    return m_dir.filePath(QStringLiteral("root"));
}

QString LocalFileServer::work(const QString& name) const
{
    return m_dir.filePath(name);
}

QString LocalFileServer::log() const
{
    // Combines the captured error output with the server's own log, once start() has named one in
    // m_logFile.
    QByteArray text = fileBytes(work(QStringLiteral("stderr.log")));
    if (!m_logFile.isEmpty())
        text += fileBytes(m_logFile);
    return QString::fromUtf8(text);
}

bool LocalFileServer::fail(const QString& why)
{
    // Returning false lets each start step end with "return fail(...)", and the stop leaves no
    // half-started server behind.
    m_error = why;
    stop();
    return false;
}

bool LocalFileServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void LocalFileServer::stop()
{
    if (!m_process)
        return;
    // Descendants are gathered before the parent is killed: once it dies they are reparented, and
    // their parent pid no longer leads back to pid.
    if (m_process->state() != QProcess::NotRunning) {
        const qint64 pid = m_process->processId();
        const QList<qint64> children = descendantsOf(pid);
        ::kill(pid_t(pid), SIGKILL);
        for (qint64 child : children)
            ::kill(pid_t(child), SIGKILL);
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

int LocalFileServer::freePort()
{
    // Port 0 lets the system choose a free port. The probe releases it on return, before the
    // server binds it, and 0 is returned if listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool LocalFileServer::launch(const QString& program, const QStringList& args, const std::function<bool()>& ready,
                             int timeoutMs)
{
    // A missing program fails with a message naming it, not with a QProcess error.
    if (!QFileInfo(program).isExecutable())
        return fail(QStringLiteral("%1 is not installed (scripts/install-deps installs it).").arg(program));
    m_process = std::make_unique<QProcess>();
    // Error output is appended, not truncated, so log() shows the output of every launch in this
    // working folder.
    m_process->setStandardErrorFile(work(QStringLiteral("stderr.log")), QIODevice::Append);
    m_process->start(program, args);
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("%1 did not start: %2").arg(program, m_process->errorString()));
    // Each pass checks ready() and then waits at most 20 ms on the process, so an exit is noticed
    // quickly and the deadline is checked about that often.
    const QDeadlineTimer deadline(timeoutMs);
    while (!ready()) {
        // Waiting on the process itself ends the wait at once when the server gives up.
        if (m_process->waitForFinished(20) || m_process->state() == QProcess::NotRunning)
            return fail(QStringLiteral("%1 ended at start: %2").arg(program, log()));
        if (deadline.hasExpired())
            return fail(QStringLiteral("%1 was not ready in time: %2").arg(program, log()));
    }
    return true;
}

bool LocalFileServer::makeCertificate(KeyType type)
{
    m_certificate = work(QStringLiteral("server-cert.pem"));
    m_key = work(QStringLiteral("server-key.pem"));
    QStringList args{"req", "-x509", "-nodes", "-keyout", m_key, "-out", m_certificate, "-days", "2",
                     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"};
    // RSA keys are 2048-bit, and the other choice is an EC key on the P-256 curve (prime256v1).
    if (type == KeyType::Rsa)
        args << "-newkey" << "rsa:2048";
    else
        args << "-newkey" << "ec" << "-pkeyopt" << "ec_paramgen_curve:prime256v1";
    const std::optional<QString> failed = toolFailure(QStringLiteral("openssl"), args);
    if (failed) {
        m_certificate.clear();
        return fail(QStringLiteral("openssl could not make a test certificate: %1").arg(*failed));
    }
    return true;
}

// A TCP connection to 127.0.0.1:port goes through.
static bool accepts(int port)
{
    // A listener that does not accept within 500 ms counts as not ready yet.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(500);
}

bool LocalFtpServer::start()
{
    // The certificate is made first because its paths are passed to the script.
    if (m_options.tls && !makeCertificate())
        return false;
    const QString script = sourceDir() + QStringLiteral("/tests/platform/net/local_ftp_server.py");
    QStringList args{script, "--root", root(), "--user", username(), "--password", password()};
    if (m_options.tls)
        args << "--cert" << m_certificate << "--key" << m_key;
    if (m_options.quotaBytes > 0)
        args << "--quota" << QString::number(m_options.quotaBytes);
    if (m_options.readLimit > 0)
        args << "--read-limit" << QString::number(m_options.readLimit);
    if (m_options.basicCommandsOnly)
        args << "--basic-commands-only";
    QByteArray announced;
    // Standard output is collected across polls, because the "PORT n" line may arrive in pieces.
    // Example: "PORT 40123\n" gives at = 0 and end = 10, and mid(5, 5) reads 40123. A port of 0 or
    // text that is not a number keeps the server not ready.
    return launch(QStringLiteral("/usr/bin/python3"), args, [this, &announced] {
        announced += m_process->readAllStandardOutput();
        const int at = announced.indexOf("PORT ");
        const int end = announced.indexOf('\n', at);
        if (at < 0 || end < 0)
            return false;
        m_port = announced.mid(at + 5, end - at - 5).trimmed().toInt();
        return m_port > 0;
    });
}

LocalVsftpdServer::LocalVsftpdServer()
    // Nobody else on this machine may log in while the server runs: its anonymous login writes as the
    // user running the test, anywhere that user may.
    : m_password(QStringLiteral("secret-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')))
{
}

bool LocalVsftpdServer::start()
{
    const QString vsftpd = QStringLiteral("/usr/sbin/vsftpd");
    if (!QFileInfo(vsftpd).isExecutable())
        return fail(QStringLiteral("%1 is not installed (scripts/install-deps installs it).").arg(vsftpd));
    // vsftpd's default ciphers below TLS 1.3 are ECDHE-RSA ones: its certificate has an RSA key, as
    // rsa_cert_file says.
    if (!makeCertificate(KeyType::Rsa))
        return false;
    // The empty, read-only folder vsftpd wants for shutting in its unprivileged parts: one of its own, so
    // that nothing depends on the one the package makes.
    const QString empty = work(QStringLiteral("empty"));
    // Owner read and search only: vsftpd wants this folder not writable.
    if (!QDir().mkpath(empty) || !QFile::setPermissions(empty, QFile::ReadOwner | QFile::ExeOwner))
        return fail(QStringLiteral("cannot create %1").arg(empty));
    // The passwords the anonymous login accepts (vsftpd's list of "e-mail addresses"): ours alone.
    const QString passwords = work(QStringLiteral("passwords"));
    // The file holds the one accepted password on a single line and is readable only by its owner.
    if (!writeText(passwords, m_password.toUtf8() + "\n", QFile::ReadOwner | QFile::WriteOwner))
        return fail(QStringLiteral("cannot write %1").arg(passwords));

    // The port is chosen before the configuration is written, because vsftpd is told to listen on
    // it.
    m_port = freePort();
    m_logFile = work(QStringLiteral("vsftpd.log"));
    const QByteArray config = "listen=YES\n"
        "listen_address=127.0.0.1\n"
        "listen_port=" + QByteArray::number(m_port) + "\n"
        "background=NO\n"
        // Without root, vsftpd only runs as the user who started it; as root too, so that it behaves the
        // same either way and the files it writes belong to whoever runs the test.
        "run_as_launching_user=YES\n"
        "secure_chroot_dir=" + QFile::encodeName(empty) + "\n"
        "local_enable=NO\n"
        "anonymous_enable=YES\n"
        "no_anon_password=NO\n"
        "secure_email_list_enable=YES\n"
        "email_password_file=" + QFile::encodeName(passwords) + "\n"
        "anon_root=" + QFile::encodeName(root()) + "\n"
        "write_enable=YES\n"
        "anon_upload_enable=YES\n"
        "anon_other_write_enable=YES\n" // renaming and replacing files, as an ordinary login may
        "anon_umask=077\n"
        "ssl_enable=YES\n"
        "allow_anon_ssl=YES\n"
        "force_anon_logins_ssl=YES\n"
        "force_anon_data_ssl=YES\n"
        "require_ssl_reuse=YES\n" // vsftpd's default, spelt out: the point of this server
        "rsa_cert_file=" + QFile::encodeName(m_certificate) + "\n"
        "rsa_private_key_file=" + QFile::encodeName(m_key) + "\n"
        // Passive data ports are left to vsftpd, which picks a free one for each transfer.
        "pasv_enable=YES\n"
        "pasv_address=127.0.0.1\n"
        "xferlog_enable=YES\n"
        "xferlog_std_format=NO\n"
        "log_ftp_protocol=YES\n"
        "vsftpd_log_file=" + QFile::encodeName(m_logFile) + "\n";
    const QString configFile = work(QStringLiteral("vsftpd.conf"));
    if (!writeText(configFile, config))
        return fail(QStringLiteral("cannot write vsftpd.conf"));
    // The port is copied so that the readiness check does not reach into the object; the server is
    // ready once it accepts a TCP connection.
    const int port = m_port;
    return launch(vsftpd, {configFile}, [port] { return accepts(port); });
}

QString LocalSftpServer::username() const
{
    // The login is the effective user's name, and it is empty when that user has no passwd entry.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool LocalSftpServer::start()
{
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    if (!QFileInfo(sshd).isExecutable())
        return fail(QStringLiteral("%1 is not installed (scripts/install-deps installs it).").arg(sshd));
    if (username().isEmpty())
        return fail(QStringLiteral("the current user has no name, so the SFTP login is unknown."));
    const QString hostKey = work(QStringLiteral("host_ed25519"));
    // Makes two ed25519 key pairs without a passphrase: the server's host key and the client's
    // login key.
    for (const QString& key : {hostKey, privateKeyFile()}) {
        if (const auto failed = toolFailure(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key}))
            return fail(QStringLiteral("ssh-keygen failed: %1").arg(*failed));
    }
    const QByteArray userKey = fileBytes(privateKeyFile() + QStringLiteral(".pub"));
    const QByteArray hostPublic = fileBytes(hostKey + QStringLiteral(".pub"));
    // The client's public key is the only key sshd accepts for the login.
    if (!writeText(work(QStringLiteral("authorized_keys")), userKey, QFile::ReadOwner | QFile::WriteOwner))
        return fail(QStringLiteral("cannot write authorized_keys"));
    // The privilege-separation folder sshd insists on when it runs as root.
    if (::geteuid() == 0 && !QDir().mkpath(QStringLiteral("/run/sshd")))
        return fail(QStringLiteral("cannot create /run/sshd"));

    m_port = freePort();
    const QStringList hostKeyFields = QString::fromLatin1(hostPublic).split(QLatin1Char(' '));
    if (hostKeyFields.size() < 2)
        return fail(QStringLiteral("ssh-keygen wrote no host key"));
    if (!writeText(knownHostsFile(), QStringLiteral("[127.0.0.1]:%1 %2 %3\n")
                                         .arg(m_port)
                                         .arg(hostKeyFields[0], hostKeyFields[1].trimmed())
                                         .toLatin1()))
        return fail(QStringLiteral("cannot write known_hosts"));
    // Only key logins are allowed and every session is forced into the built-in SFTP server.
    // StrictModes off keeps sshd from rejecting the working folder's owners and modes.
    const QByteArray config = "Port " + QByteArray::number(m_port) + "\n"
        "ListenAddress 127.0.0.1\n"
        "HostKey " + quoted(hostKey) + "\n"
        "PidFile " + quoted(work(QStringLiteral("sshd.pid"))) + "\n"
        "AuthorizedKeysFile " + quoted(work(QStringLiteral("authorized_keys"))) + "\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "PermitRootLogin prohibit-password\n"
        "UsePAM no\n"
        "StrictModes no\n"
        "Subsystem sftp internal-sftp\n"
        "ForceCommand internal-sftp\n"
        "LogLevel VERBOSE\n";
    const QString configFile = work(QStringLiteral("sshd_config"));
    if (!writeText(configFile, config))
        return fail(QStringLiteral("cannot write sshd_config"));
    // -D keeps sshd in the foreground as the child launch() watches, and -E sends its log to the
    // file that the readiness check reads.
    m_logFile = work(QStringLiteral("sshd.log"));
    // sshd logs "Server listening on ..." once its socket is open.
    return launch(sshd, {"-D", "-f", configFile, "-E", m_logFile},
                  [this] { return fileBytes(m_logFile).contains("Server listening on"); });
}

bool LocalWebDavServer::start()
{
    const QString lighttpd = QStringLiteral("/usr/sbin/lighttpd");
    const QString modules = QStringLiteral("/usr/lib/lighttpd");
    if (!QFileInfo(lighttpd).isExecutable())
        return fail(QStringLiteral("%1 is not installed (scripts/install-deps installs it).").arg(lighttpd));
    // The WebDAV and authentication modules are always needed; mod_openssl is needed only for TLS.
    QStringList needed{"mod_webdav", "mod_auth", "mod_authn_file"};
    if (m_options.tls)
        needed << "mod_openssl";
    for (const QString& module : needed)
        if (!QFileInfo::exists(modules + "/" + module + ".so"))
            return fail(QStringLiteral("lighttpd's %1 is not installed (scripts/install-deps installs it).").arg(module));
    if (m_options.tls && !makeCertificate())
        return false;
    // The plain authentication backend reads "name:password" lines; the uploads folder is where
    // lighttpd keeps request bodies while they arrive.
    if (!writeText(work(QStringLiteral("users")), (username() + ":" + password() + "\n").toUtf8())
        || !QDir().mkpath(work(QStringLiteral("uploads"))))
        return fail(QStringLiteral("cannot write the user file"));

    m_port = freePort();
    QByteArray config = "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\""
        + QByteArray(m_options.tls ? ", \"mod_openssl\"" : "") + ")\n"
        "server.document-root = " + quoted(root()) + "\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = " + QByteArray::number(m_port) + "\n"
        "server.errorlog = " + quoted(work(QStringLiteral("server.log"))) + "\n"
        "server.upload-dirs = (" + quoted(work(QStringLiteral("uploads"))) + ")\n"
        "webdav.activate = \"enable\"\n"
        "webdav.is-readonly = \"disable\"\n"
        "auth.backend = \"plain\"\n"
        "auth.backend.plain.userfile = " + quoted(work(QStringLiteral("users"))) + "\n";
    const QByteArray loginRequired =
        "auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"tavlora\", \"require\" => \"valid-user\"))\n";
    // With publicReads, the login rule applies only to methods other than GET and HEAD, so anyone
    // can read but only the user can write.
    config += m_options.publicReads ? "$HTTP[\"request-method\"] !~ \"^(GET|HEAD)$\" {\n" + loginRequired + "}\n"
                                    : loginRequired;
    if (m_options.tls)
        config += "ssl.engine = \"enable\"\n"
                  "ssl.pemfile = " + quoted(m_certificate) + "\n"
                  "ssl.privkey = " + quoted(m_key) + "\n";
    const QString configFile = work(QStringLiteral("lighttpd.conf"));
    if (!writeText(configFile, config))
        return fail(QStringLiteral("cannot write lighttpd.conf"));
    m_logFile = work(QStringLiteral("server.log"));
    const int port = m_port;
    // -m points lighttpd at the module folder checked above.
    return launch(lighttpd, {"-D", "-f", configFile, "-m", modules}, [port] { return accepts(port); });
}

net::RemoteServer LocalFileServer::remote(net::RemoteProtocol protocol) const
{
    // The port is set by start(), and the username and password come from the server's own
    // username() and password().
    net::RemoteServer server;
    server.protocol = protocol;
    server.host = QStringLiteral("127.0.0.1");
    server.port = m_port;
    server.username = username();
    server.password = password();
    return server;
}

} // namespace tavlora::test
