#pragma once
// GET requests over HTTP(S) with raw, JSON and image answers, run by the transfer core. Every answer
// arrives on the main thread; HTTP error statuses, broken JSON and unreadable images are errors, and a
// failed request never hands over a partial body.

#include "platform/core/Error.h"
#include "platform/net/TransferCore.h"

#include <QImage>
#include <QJsonDocument>

namespace tavlora::net {

struct HttpOptions {
    int connectTimeoutMs = 15000;
    int timeoutMs = 30000;
    qint64 maxBodyBytes = 8 << 20;
    QList<QPair<QByteArray, QByteArray>> headers;
    QObject* context = nullptr; // when set and destroyed before the answer, nothing is delivered
    std::function<void(qint64 received, qint64 total)> onProgress;
};

struct HttpResponse {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

class HttpClient {
public:
    static TransferId get(const QUrl& url, const HttpOptions& options,
                          std::function<void(Result<HttpResponse>)> completion);
    // The answer must be a JSON object or array.
    static TransferId getJson(const QUrl& url, const HttpOptions& options,
                              std::function<void(Result<QJsonDocument>)> completion);
    static TransferId getImage(const QUrl& url, const HttpOptions& options,
                               std::function<void(Result<QImage>)> completion);
    static void cancel(TransferId id);

    // Checks a finished transfer the way get() does; the JSON and image readers build on it.
    static Result<HttpResponse> checkResponse(TransferResult result);
    static Result<QJsonDocument> parseJson(const QUrl& url, const QByteArray& body);
};

} // namespace tavlora::net
