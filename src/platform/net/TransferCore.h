#pragma once
// The engine under every network transfer: libcurl easy handles driven by one curl multi loop on a
// worker thread of its own. Callers describe a transfer, get an id back at once, and receive progress
// and the single completion on the main thread. Protocol clients (HTTP, and the file transfers over
// FTP, SFTP and WebDAV) build on this by filling in the request and, where they need more, the
// configure hook. Bodies live in memory, or stream from and to files for transfers of any size.
// Transfers share connections and TLS sessions: one that reuses a connection of an earlier one also
// resumes its TLS session on the connections it opens beside it (an FTPS data connection).

#include "platform/core/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

typedef void CURL;

namespace tavlora::net {

using TransferId = quint64;

struct TransferRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Schemes curl may use for this transfer and for redirects (curl's comma-separated list).
    QByteArray protocols = "http,https";
    bool followRedirects = true;
    // PEM certificates trusted beside the system's authorities (a server whose certificate a private
    // authority signed, or a self-signed one). Certificates and host names are checked all the same.
    QString extraCertificatesFile;
    int connectTimeoutMs = 15000;
    int timeoutMs = 60000;            // the whole transfer; 0 means no limit
    qint64 maxBodyBytes = 32 << 20;   // answers larger than this end the transfer; 0 means no limit
    // Extra options for the easy handle (uploads, other protocols). Runs on the worker thread before
    // the transfer starts; it must only set options on the handle. Returning false fails the request.
    std::function<bool(CURL*)> configure;
    // When set, nothing is delivered once this object has been destroyed.
    QPointer<QObject> context;
    bool hasContext = false;
    // Called on the main thread as bytes arrive (received, expected or 0 when unknown); after a
    // successful download the last report counts the whole body. With progressOfUpload the counts are
    // of the bytes sent instead.
    std::function<void(qint64 received, qint64 total)> onProgress;
    bool progressOfUpload = false;

    // Credentials go to curl on their own, never in the address. The password is also struck from
    // every message the transfer produces.
    QByteArray username;
    QByteArray password;
    // The request body streams from this file (an upload: FTP STOR, SFTP write, HTTP PUT). A file that
    // cannot be read fails the transfer with NetLocalFile.
    QString uploadFile;
    // With uploadFile: only this part of the file is sent (a chunk of a resumable upload); a length
    // below 0 means up to the end. A part that reaches past the file's end fails with NetLocalFile: the
    // bytes announced for it would never come.
    qint64 uploadOffset = 0;
    qint64 uploadLength = -1;
    // An HTTP method other than curl's choice (GET, or PUT for an upload), such as "POST" or "PUT".
    QByteArray method;
    // A request body held in memory (form fields, JSON). With method "PUT" or "POST" and no body, an
    // empty one is sent.
    QByteArray body;
    // The answer streams into "<downloadFile>.part" beside it instead of the body, and is renamed into
    // place only when the transfer succeeds (for HTTP also with a 2xx status); otherwise it is removed.
    // A full disk fails with NetNoSpace, other write errors with NetLocalFile. maxBodyBytes still applies.
    QString downloadFile;
    qint64 maxSendBytesPerSecond = 0;    // 0: no limit
    qint64 maxReceiveBytesPerSecond = 0; // 0: no limit
    // Gives up (NetTimeout) when fewer than lowSpeedBytes per second went through for lowSpeedSeconds;
    // 0 turns it off.
    int lowSpeedBytes = 0;
    int lowSpeedSeconds = 0;

    void setContext(QObject* o) { context = o; hasContext = o != nullptr; }
};

struct TransferResult {
    Error error;               // null when the transfer itself went through
    long responseCode = 0;     // the protocol's status (HTTP status for HTTP)
    // The size the server gave for the body (HTTP Content-Length; for FTP the answer to SIZE, also
    // without a body), -1 when it gave none.
    qint64 contentLength = -1;
    QByteArray body;
    QByteArray contentType;
    // The header lines of the last HTTP answer (after redirects and interim answers), names as sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    QUrl url;                  // the address asked for
    // curl's own result (a CURLcode) and its words on it (password struck), for clients that judge what
    // it means for their protocol: error carries only the reading that holds for every protocol.
    int curlCode = 0;
    QString curlMessage;
};

// The value of a header line (name in any case); empty when there is none.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name);

using TransferCompletion = std::function<void(TransferResult)>;

class TransferCore {
public:
    TransferCore();
    ~TransferCore(); // cancels what is still running; nothing more is delivered
    TransferCore(const TransferCore&) = delete;
    TransferCore& operator=(const TransferCore&) = delete;

    static TransferCore& shared();

    // Starts the transfer; completion runs exactly once on the main thread (with a NetCancelled error
    // after cancel()), unless the request's context is gone by then or the program is shutting down.
    TransferId start(TransferRequest request, TransferCompletion completion);
    // Cancelling a finished or unknown transfer does nothing.
    void cancel(TransferId id);
    // Transfers started and not yet handed to their completion.
    int activeCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tavlora::net
