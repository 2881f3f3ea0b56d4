#include "platform/net/TransferCore.h"

#include "platform/core/Dispatch.h"
#include "platform/net/NetError.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <curl/curl.h>
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace tavlora::net {

namespace {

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

    ~Job()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
    }
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* job = static_cast<Job*>(user);
    const size_t n = size * count;
    const qint64 limit = job->request.maxBodyBytes;
    if (limit > 0 && job->result.body.size() + qint64(n) > limit) {
        job->tooLarge = true;
        return 0; // curl stops the transfer with a write error
    }
    job->result.body.append(data, qsizetype(n));
    return n;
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

Error errorForCurl(const Job& job, CURLcode code)
{
    const QString where = displayAddress(job.request.url);
    const QString detail = job.errorBuffer[0] ? QString::fromUtf8(job.errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(code));
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return Error(kNetErrorDomain, NetTimeout, QStringLiteral("%1 did not answer in time.").arg(where));
    case CURLE_FILESIZE_EXCEEDED:
        return Error(kNetErrorDomain, NetTooLarge,
                     QStringLiteral("The answer from %1 is larger than the allowed %2 bytes.")
                         .arg(where, QString::number(job.request.maxBodyBytes)));
    case CURLE_WRITE_ERROR:
        if (job.tooLarge)
            return Error(kNetErrorDomain, NetTooLarge,
                         QStringLiteral("The answer from %1 is larger than the allowed %2 bytes.")
                             .arg(where, QString::number(job.request.maxBodyBytes)));
        break;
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
        return Error(kNetErrorDomain, NetConnection, QStringLiteral("Could not load %1: %2").arg(where, detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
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
    std::thread worker;

    void loop();
    void finish(std::unique_ptr<Job> job, Error error);
    bool setUp(Job& job);
};

TransferCore::TransferCore() : d(std::make_unique<Impl>())
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    d->multi = curl_multi_init();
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

bool TransferCore::Impl::setUp(Job& job)
{
    const QUrl& url = job.request.url;
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    job.easy = curl_easy_init();
    if (!job.easy)
        return false;
    CURL* e = job.easy;
    job.urlBytes = url.toEncoded();
    job.protocols = job.request.protocols;
    curl_easy_setopt(e, CURLOPT_URL, job.urlBytes.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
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
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Tavlora");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(job.request.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(job.request.timeoutMs));
    if (job.request.maxBodyBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(job.request.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, job.request.onProgress ? 0L : 1L);
    for (const auto& [name, value] : job.request.headers) {
        const QByteArray line = name + ": " + value;
        job.headerList = curl_slist_append(job.headerList, line.constData());
    }
    if (job.headerList)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headerList);
    if (job.request.configure && !job.request.configure(e))
        return false;
    return true;
}

void TransferCore::Impl::finish(std::unique_ptr<Job> job, Error error)
{
    if (job->easy) {
        char* type = nullptr;
        if (curl_easy_getinfo(job->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            job->result.contentType = QByteArray(type);
        curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &job->result.responseCode);
    }
    job->result.error = std::move(error);
    if (!job->result.error.isNull())
        job->result.body.clear(); // a failed transfer hands over no partial body
    else if (job->request.onProgress && !job->request.progressOfUpload
             && job->lastReceived != job->result.body.size()) {
        // Progress may have been skipped while the main thread was busy; the last report is the whole body.
        curl_off_t expected = -1;
        if (job->easy)
            curl_easy_getinfo(job->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        const qint64 size = job->result.body.size();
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
            if (!setUp(*job)) {
                const QString where = displayAddress(job->request.url);
                finish(std::move(job), Error(kNetErrorDomain, NetBadRequest,
                                             QStringLiteral("Cannot request the address \"%1\".").arg(where)));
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
            Error error = code == CURLE_OK ? Error() : errorForCurl(*job, code);
            finish(std::move(job), std::move(error));
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

} // namespace tavlora::net
