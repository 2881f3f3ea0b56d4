#include "platform/net/TransferCore.h"

#include "platform/core/Dispatch.h"
#include "platform/core/Files.h"
#include "platform/net/NetError.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <curl/curl.h>
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora::net {

namespace {

constexpr long kUploadBufferBytes = 1L << 20;

struct Job {
    TransferId id = 0;
    TransferRequest request;
    TransferCompletion completion;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    QByteArray urlBytes;
    QByteArray protocols;
    TransferResult result;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Progress is posted to the main thread at most once at a time, so a fast transfer cannot flood
    // the event queue.
    std::shared_ptr<std::atomic<bool>> progressPosted = std::make_shared<std::atomic<bool>>(false);
    qint64 lastReceived = -1;
    qint64 received = 0; // bytes of the answer kept, in the body or the file
    long httpStatus = 0; // of the last HTTP status line seen

    // Streaming from and to files: the descriptors are opened once in setUp, on the worker thread.
    int uploadFd = -1;
    qint64 uploadSize = 0;
    qint64 uploadRead = 0;
    qint64 uploadBase = 0; // where in the file the sent part starts
    int readErrno = 0;  // -1: the file became shorter while it was sent
    int downloadFd = -1;
    QByteArray partPath; // removed when the job ends without having been renamed into place
    int writeErrno = 0;

    ~Job()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
        if (uploadFd >= 0)
            ::close(uploadFd);
        if (downloadFd >= 0)
            ::close(downloadFd);
        if (!partPath.isEmpty())
            ::unlink(partPath.constData());
    }
};

bool isHttp(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QString systemMessage(int error)
{
    return error == -1 ? QStringLiteral("it changed while it was being sent") : QString::fromLocal8Bit(std::strerror(error));
}

Error localFileError(const QString& what, const QString& path, int error)
{
    return Error(kNetErrorDomain, error == ENOSPC || error == EDQUOT ? NetNoSpace : NetLocalFile,
                 QStringLiteral("Could not %1 the file \"%2\": %3").arg(what, path, systemMessage(error)));
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    const qint64 limit = job->request.maxBodyBytes;
    if (limit > 0 && job->received + qint64(n) > limit) {
        job->tooLarge = true;
        return 0; // curl stops the transfer with a write error
    }
    if (job->downloadFd >= 0) {
        job->writeErrno = files::writeAll(job->downloadFd, data, n);
        if (job->writeErrno != 0)
            return 0;
    } else {
        job->result.body.append(data, qsizetype(n));
    }
    job->received += qint64(n);
    return n;
}

// Records the HTTP status as it arrives. curl's own record of it (CURLINFO_RESPONSE_CODE) can be
// overwritten after the transfer: when the connection cache is full, curl closes the oldest connection
// through the handle that just finished, and closing an FTP connection stores the FTP server's reply.
size_t headerLine(char* data, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(n));
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() >= 2)
            job->httpStatus = parts[1].toLong();
        job->result.headers.clear(); // a new answer: a redirect's or an interim answer's lines are gone
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0 && job->result.headers.size() < 200) {
        job->result.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    return n;
}

size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    for (;;) {
        const size_t left = size_t(std::max<qint64>(0, job->uploadSize - job->uploadRead));
        const ssize_t r = left == 0 ? 0 : ::read(job->uploadFd, buffer, std::min(size * count, left));
        if (r > 0) {
            job->uploadRead += r;
            return size_t(r);
        }
        if (r == 0) {
            // Ending early would leave the server waiting for bytes that were announced and never come.
            if (job->uploadRead < job->uploadSize) {
                job->readErrno = -1;
                return CURL_READFUNC_ABORT;
            }
            return 0;
        }
        if (errno == EINTR)
            continue;
        job->readErrno = errno;
        return CURL_READFUNC_ABORT;
    }
}

// curl rewinds the body when it must send it again (HTTP authentication that needs a second round).
int seekBody(void* user, curl_off_t offset, int origin)
{
    auto* job = static_cast<Job*>(user);
    if (origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    const off_t at = ::lseek(job->uploadFd, off_t(job->uploadBase + offset), SEEK_SET);
    if (at < 0)
        return CURL_SEEKFUNC_FAIL;
    job->uploadRead = qint64(at) - job->uploadBase;
    return CURL_SEEKFUNC_OK;
}

// Hands fn to the main thread; while the program is shutting down (no application object any more)
// nothing is delivered, so no completion ever runs on the worker thread.
void deliver(std::function<void()> fn)
{
    if (!QCoreApplication::instance())
        return;
    runOnMain(std::move(fn));
}

void postProgress(Job& job, qint64 now, qint64 total)
{
    job.lastReceived = now;
    auto posted = job.progressPosted;
    auto callback = job.request.onProgress;
    auto context = job.request.context;
    const bool hasContext = job.request.hasContext;
    deliver([posted, callback, context, hasContext, now, total] {
        posted->store(false);
        if (hasContext && !context)
            return;
        callback(now, total);
    });
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
{
    auto* job = static_cast<Job*>(user);
    const bool upload = job->request.progressOfUpload;
    const curl_off_t now = upload ? upNow : downNow;
    const curl_off_t total = upload ? upTotal : downTotal;
    if (!job->request.onProgress || now <= 0 || now == job->lastReceived)
        return 0;
    if (job->progressPosted->exchange(true))
        return 0;
    postProgress(*job, qint64(now), qint64(total));
    return 0;
}

// curl's own words on how the transfer ended.
QString curlDetail(const Job& job, CURLcode code)
{
    return job.errorBuffer[0] ? QString::fromUtf8(job.errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));
}

// The generic reading of curl's result; what a code means for one protocol's server (a full disk, a
// refused login, a missing folder) is for the client of that protocol to judge from TransferResult.
Error errorForCurl(const Job& job, CURLcode code)
{
    if (job.readErrno != 0)
        return localFileError(QStringLiteral("read"), job.request.uploadFile, job.readErrno);
    if (job.writeErrno != 0)
        return localFileError(QStringLiteral("write"), job.request.downloadFile, job.writeErrno);
    const QString where = displayAddress(job.request.url);
    const QString detail = curlDetail(job, code);
    switch (code) {
    case CURLE_REMOTE_ACCESS_DENIED:
        return Error(kNetErrorDomain, NetOther, QStringLiteral("The server refused access to %1: %2").arg(where, detail));
    case CURLE_SSH:
        return Error(kNetErrorDomain, NetConnection, QStringLiteral("The SSH connection to %1 failed: %2").arg(where, detail));
    case CURLE_OPERATION_TIMEDOUT:
        return Error(kNetErrorDomain, NetTimeout, QStringLiteral("%1 did not answer in time.").arg(where));
    case CURLE_WRITE_ERROR:
        if (!job.tooLarge)
            break;
        [[fallthrough]];
    case CURLE_FILESIZE_EXCEEDED:
        return Error(kNetErrorDomain, NetTooLarge,
                     QStringLiteral("The answer from %1 is larger than the allowed %2 bytes.")
                         .arg(where, QString::number(job.request.maxBodyBytes)));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Error(kNetErrorDomain, NetBadRequest, QStringLiteral("Cannot request %1: %2").arg(where, detail));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
        return Error(kNetErrorDomain, NetConnection, QStringLiteral("Could not load %1: %2").arg(where, detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return Error(kNetErrorDomain, NetTls,
                     QStringLiteral("The secure connection to %1 failed: %2").arg(where, detail));
    default:
        break;
    }
    return Error(kNetErrorDomain, NetOther, QStringLiteral("Could not load %1: %2").arg(where, detail));
}

} // namespace

struct TransferCore::Impl {
    mutable QMutex mutex;
    std::vector<std::unique_ptr<Job>> incoming;   // started, not yet on the worker
    std::vector<TransferId> cancels;              // asked to cancel, not yet handled
    std::map<TransferId, std::unique_ptr<Job>> running; // worker thread only
    TransferId nextId = 1;
    int active = 0;
    bool stopping = false;
    CURLM* multi = nullptr;
    // TLS sessions, shared by every easy handle: a transfer that takes over a connection another one opened
    // (the connection cache is the multi handle's) can resume that connection's session for its own
    // further connections. An FTPS data connection must: vsftpd, by default, refuses one that does not
    // resume the control connection's session. Easy handles live on the worker thread alone (set up,
    // run and cleaned up there, or after it has ended), so the share is never used by two threads at
    // once and needs no lock callbacks.
    CURLSH* share = nullptr;
    std::thread worker;

    void loop();
    void finish(std::unique_ptr<Job> job, Error error);
    Error setUp(Job& job);
};

TransferCore::TransferCore() : d(std::make_unique<Impl>())
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    d->multi = curl_multi_init();
    d->share = curl_share_init();
    curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    d->worker = std::thread([impl = d.get()] { impl->loop(); });
}

TransferCore::~TransferCore()
{
    {
        QMutexLocker lock(&d->mutex);
        d->stopping = true;
    }
    curl_multi_wakeup(d->multi);
    d->worker.join();
    for (auto& [id, job] : d->running)
        curl_multi_remove_handle(d->multi, job->easy);
    d->running.clear();
    d->incoming.clear();
    curl_multi_cleanup(d->multi);
    curl_share_cleanup(d->share); // after the last easy handle that used it
}

TransferCore& TransferCore::shared()
{
    static TransferCore core;
    return core;
}

TransferId TransferCore::start(TransferRequest request, TransferCompletion completion)
{
    auto job = std::make_unique<Job>();
    job->request = std::move(request);
    job->completion = std::move(completion);
    job->result.url = job->request.url;
    TransferId id;
    {
        QMutexLocker lock(&d->mutex);
        id = d->nextId++;
        job->id = id;
        d->incoming.push_back(std::move(job));
        ++d->active;
    }
    curl_multi_wakeup(d->multi);
    return id;
}

void TransferCore::cancel(TransferId id)
{
    {
        QMutexLocker lock(&d->mutex);
        d->cancels.push_back(id);
    }
    curl_multi_wakeup(d->multi);
}

int TransferCore::activeCount() const
{
    QMutexLocker lock(&d->mutex);
    return d->active;
}

QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// Opens the file an upload streams from: a regular file that can be read, opened once.
Error openUpload(Job& job)
{
    const QString& path = job.request.uploadFile;
    // Nothing that could hang the worker thread in open() (a FIFO planted at the path) is opened.
    struct stat info {};
    const Result<int> opened = files::openRegularFile(path, &info);
    if (!opened)
        return Error(kNetErrorDomain, NetLocalFile, QStringLiteral("Could not read %1").arg(opened.error().message));
    const int fd = *opened;
    job.uploadFd = fd;
    // A first read up front: some files open and then fail every read.
    char probe = 0;
    if (::pread(fd, &probe, 1, 0) < 0)
        return localFileError(QStringLiteral("read"), path, errno);
    const qint64 size = qint64(info.st_size);
    const qint64 offset = job.request.uploadOffset;
    if (offset < 0 || offset > size)
        return Error(kNetErrorDomain, NetLocalFile,
                     QStringLiteral("Could not read %1 from byte %2: it has %3 bytes.").arg(path).arg(offset).arg(size));
    // A part asked for beyond the end means the file shrank since the part was chosen (and announced to the
    // server): sending less would leave the server waiting for bytes that never come.
    if (job.request.uploadLength > size - offset)
        return Error(kNetErrorDomain, NetLocalFile,
                     QStringLiteral("Could not read bytes %1 to %2 of %3: it has %4 bytes; it changed while it was "
                                    "being sent.")
                         .arg(offset)
                         .arg(offset + job.request.uploadLength - 1)
                         .arg(path)
                         .arg(size));
    job.uploadSize = job.request.uploadLength < 0 ? size - offset : job.request.uploadLength;
    job.uploadBase = offset;
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0)
        return localFileError(QStringLiteral("read"), path, errno);
    return {};
}

// Creates the file a download streams into, beside its final place.
Error openDownload(Job& job)
{
    const QString& path = job.request.downloadFile;
    const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
    // A leftover of an interrupted run is replaced; creating exclusively never follows a link put there.
    ::unlink(part.constData());
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return localFileError(QStringLiteral("write"), path, errno);
    job.downloadFd = fd;
    job.partPath = part;
    return {};
}

} // namespace

Error TransferCore::Impl::setUp(Job& job)
{
    const QUrl& url = job.request.url;
    const Error badAddress(kNetErrorDomain, NetBadRequest,
                           QStringLiteral("Cannot request the address \"%1\".").arg(displayAddress(url)));
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return badAddress;
    if (!job.request.uploadFile.isEmpty())
        if (Error e = openUpload(job))
            return e;
    if (!job.request.downloadFile.isEmpty())
        if (Error e = openDownload(job))
            return e;
    job.easy = curl_easy_init();
    if (!job.easy)
        return badAddress;
    CURL* e = job.easy;
    job.urlBytes = url.toEncoded();
    job.protocols = job.request.protocols;
    curl_easy_setopt(e, CURLOPT_URL, job.urlBytes.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    // Proxies from the environment are honoured, except for this machine, which never needs one.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, job.protocols.constData());
    // A secure request is never redirected onto a plain connection, where its answer could be tampered with.
    const QByteArray redirectProtocols = url.scheme() == QLatin1String("https") ? QByteArray("https") : job.protocols;
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols.constData());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, job.request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!job.request.extraCertificatesFile.isEmpty()) {
        // The extra certificates join the system's: OpenSSL looks in both the file and the folder.
        curl_easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(job.request.extraCertificatesFile).constData());
        curl_easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Tavlora");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(job.request.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(job.request.timeoutMs));
    if (job.request.maxBodyBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(job.request.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    if (isHttp(url)) {
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, headerLine);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &job);
    }
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, job.request.onProgress ? 0L : 1L);
    for (const auto& [name, value] : job.request.headers) {
        // A name with no value removes a header curl would send of its own (such as "Expect").
        const QByteArray line = value.isEmpty() ? name + ":" : name + ": " + value;
        job.headerList = curl_slist_append(job.headerList, line.constData());
    }
    if (job.headerList)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headerList);
    if (!job.request.username.isEmpty())
        curl_easy_setopt(e, CURLOPT_USERNAME, job.request.username.constData());
    if (!job.request.password.isEmpty())
        curl_easy_setopt(e, CURLOPT_PASSWORD, job.request.password.constData());
    if (job.uploadFd >= 0) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(e, CURLOPT_READDATA, &job);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &job);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.uploadSize));
        // SFTP sends each buffer the read callback fills as a pipeline of write requests, so curl's 64 kB
        // default leaves the link waiting on acknowledgements: a 1 MB buffer about doubles an SFTP upload's
        // speed (and costs FTP and HTTP nothing). A speed limit keeps the default, so its pace stays even.
        if (job.request.maxSendBytesPerSecond <= 0)
            curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    }
    if (job.request.maxSendBytesPerSecond > 0)
        curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(job.request.maxSendBytesPerSecond));
    if (job.request.maxReceiveBytesPerSecond > 0)
        curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(job.request.maxReceiveBytesPerSecond));
    if (job.request.lowSpeedBytes > 0 && job.request.lowSpeedSeconds > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, long(job.request.lowSpeedBytes));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(job.request.lowSpeedSeconds));
    }
    if (!job.request.method.isEmpty())
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, job.request.method.constData());
    if (job.uploadFd < 0 && (!job.request.body.isEmpty() || job.request.method == "PUT" || job.request.method == "POST")) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(job.request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, job.request.body.constData()); // the request outlives the transfer
    }
    if (job.request.configure && !job.request.configure(e))
        return badAddress;
    return {};
}

namespace {

// Keeps the file a download streamed into when the transfer succeeded, removes it otherwise.
Error settleDownload(Job& job, const Error& error)
{
    if (job.downloadFd < 0)
        return error;
    const int closed = ::close(job.downloadFd);
    const int closeErrno = errno;
    job.downloadFd = -1;
    if (!error.isNull())
        return error; // the destructor removes the partial file
    if (closed != 0)
        return localFileError(QStringLiteral("write"), job.request.downloadFile, closeErrno);
    // An HTTP error page is not the file that was asked for.
    if (isHttp(job.request.url) && (job.result.responseCode < 200 || job.result.responseCode > 299))
        return error;
    const QByteArray target = QFile::encodeName(job.request.downloadFile);
    if (::rename(job.partPath.constData(), target.constData()) != 0)
        return localFileError(QStringLiteral("write"), job.request.downloadFile, errno);
    job.partPath.clear();
    return error;
}

} // namespace

void TransferCore::Impl::finish(std::unique_ptr<Job> job, Error error)
{
    if (job->easy) {
        char* type = nullptr;
        if (curl_easy_getinfo(job->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            job->result.contentType = QByteArray(type);
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &job->result.responseCode);
        if (job->httpStatus > 0)
            job->result.responseCode = job->httpStatus;
        curl_off_t length = -1;
        if (curl_easy_getinfo(job->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            job->result.contentLength = qint64(length);
    }
    job->result.error = settleDownload(*job, error);
    // Neither curl's messages nor a server's reply may carry the password on to messages and logs.
    job->result.error.message = strikeSecrets(job->result.error.message, {job->request.password});
    job->result.curlMessage = strikeSecrets(job->result.curlMessage, {job->request.password});
    if (!job->result.error.isNull()) {
        job->result.body.clear(); // a failed transfer hands over no partial body
    } else if (job->request.onProgress && job->request.progressOfUpload) {
        curl_off_t sent = 0;
        if (job->easy)
            curl_easy_getinfo(job->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        if (sent > 0 && job->lastReceived != qint64(sent))
            postProgress(*job, qint64(sent), qint64(sent));
    } else if (job->request.onProgress && job->lastReceived != job->received) {
        // Progress may have been skipped while the main thread was busy; the last report is the whole body.
        curl_off_t expected = -1;
        if (job->easy)
            curl_easy_getinfo(job->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        const qint64 size = job->received;
        postProgress(*job, size, expected > 0 ? qint64(expected) : size);
    }
    auto completion = std::move(job->completion);
    auto context = job->request.context;
    const bool hasContext = job->request.hasContext;
    auto result = std::make_shared<TransferResult>(std::move(job->result));
    job.reset();
    deliver([this, completion = std::move(completion), context, hasContext, result] {
        {
            QMutexLocker lock(&mutex);
            --active;
        }
        if (hasContext && !context)
            return;
        if (completion)
            completion(std::move(*result));
    });
}

void TransferCore::Impl::loop()
{
    for (;;) {
        std::vector<std::unique_ptr<Job>> added;
        std::vector<TransferId> cancelled;
        {
            QMutexLocker lock(&mutex);
            if (stopping)
                return;
            added.swap(incoming);
            cancelled.swap(cancels);
        }
        for (auto& job : added) {
            if (std::find(cancelled.begin(), cancelled.end(), job->id) != cancelled.end()) {
                finish(std::move(job), Error(kNetErrorDomain, NetCancelled, QStringLiteral("The transfer was cancelled.")));
                continue;
            }
            if (Error failed = setUp(*job)) {
                finish(std::move(job), std::move(failed));
                continue;
            }
            curl_multi_add_handle(multi, job->easy);
            const TransferId id = job->id;
            running.emplace(id, std::move(job));
        }
        for (TransferId id : cancelled) {
            auto it = running.find(id);
            if (it == running.end())
                continue;
            auto job = std::move(it->second);
            running.erase(it);
            curl_multi_remove_handle(multi, job->easy);
            finish(std::move(job), Error(kNetErrorDomain, NetCancelled, QStringLiteral("The transfer was cancelled.")));
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Job* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
            const CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, msg->easy_handle);
            if (!raw)
                continue;
            auto it = running.find(raw->id);
            if (it == running.end())
                continue;
            auto job = std::move(it->second);
            running.erase(it);
            job->result.curlCode = int(code);
            Error error;
            if (code != CURLE_OK) {
                job->result.curlMessage = curlDetail(*job, code);
                error = errorForCurl(*job, code);
            }
            finish(std::move(job), std::move(error));
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

} // namespace tavlora::net
