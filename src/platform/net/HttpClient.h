#pragma once
// HTTP(S) requests run by the transfer core; every answer arrives on the main thread. The GETs (raw,
// JSON and image answers) judge what came: HTTP error statuses, broken JSON and unreadable images are
// errors, and a failed request never hands over a partial body. send() judges no status: it carries a
// request of any method and hands over whatever answer came; only a transfer that did not go through
// is an error.

#include "platform/core/Error.h"
#include "platform/net/TransferCore.h"

#include <QImage>
#include <QJsonDocument>

namespace tavlora::net {

struct HttpOptions {
    int connectTimeoutMs = 15000;
    int timeoutMs = 30000;
    qint64 maxBodyBytes = 8 << 20;
    QString extraCertificatesFile; // PEM certificates trusted beside the system's authorities
    QList<QPair<QByteArray, QByteArray>> headers;
    QObject* context = nullptr; // when set and destroyed before the answer, nothing is delivered
    std::function<void(qint64 received, qint64 total)> onProgress;
};

struct HttpResponse {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The value of a header line of the answer (name in any case); empty when there is none.
    QByteArray header(const QByteArray& name) const { return headerValue(headers, name); }
};

// A request of any method, with its body from memory (streamed uploads build a TransferRequest).
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    HttpOptions options; // headers, limits, context
    bool followRedirects = false; // up to a few, never from https to http; the last answer is the one judged
};

// A web service's refusal in its own words, from the error JSON it answered with: Google's API error
// object {"error":{"message","errors":[{"message"}]}}, a sign-in service's {"error_description"} or
// {"error":"code"}, or a movie database's {"status_code":N,"status_message"}; empty when the answer says
// nothing readable. It may quote what the service was sent: callers strike their secrets
// (strikeSecrets()) before it goes on.
QString serviceExplanation(const QByteArray& body);
// The same, or "HTTP status N" when the answer says nothing readable.
QString serviceMessage(long status, const QByteArray& body);

// Asks for a JSON answer, as getJson() does.
inline void acceptJson(HttpOptions& options)
{
    options.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
}

class HttpClient {
public:
    static TransferId get(const QUrl& url, const HttpOptions& options,
                          std::function<void(Result<HttpResponse>)> completion);
    // The answer must be a JSON object or array.
    static TransferId getJson(const QUrl& url, const HttpOptions& options,
                              std::function<void(Result<QJsonDocument>)> completion);
    static TransferId getImage(const QUrl& url, const HttpOptions& options,
                               std::function<void(Result<QImage>)> completion);
    // Any answer is a response, whatever its status (the caller judges it); only a transfer that did not
    // go through is an error. Redirects are followed only when asked.
    static TransferId send(const HttpRequest& request, std::function<void(Result<HttpResponse>)> completion);
    static void cancel(TransferId id);

    // Checks a finished transfer the way get() does; the JSON and image readers build on it.
    static Result<HttpResponse> checkResponse(TransferResult result);
    // The error of an answer with an HTTP error status, as get() reports it (NetHttpStatus).
    static Error statusError(const QUrl& url, long status);
    static Result<QJsonDocument> parseJson(const QUrl& url, const QByteArray& body);
};

} // namespace tavlora::net
