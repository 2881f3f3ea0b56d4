/*
 * Runs HTTP requests through the shared transfer core and turns each finished transfer into a
 * typed answer. requestFor() copies the caller's options into a TransferRequest. get() starts that
 * request on TransferCore::shared() and passes every result through checkResponse(), so transport
 * errors and statuses outside 2xx become errors. getJson() and getImage() build on get() and parse
 * the body only after it passed. send() adds a method, a body and redirect handling, and reports
 * an answer of any status as a response.
 */
#include "platform/net/HttpClient.h"

#include "platform/net/NetError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

namespace tavlora::net {

namespace {

// Builds the transfer shared by get() and send(), copying each option field by field and allowing
// only http and https as protocols; send() then sets the method, body and redirects on top.
TransferRequest requestFor(const QUrl& url, const HttpOptions& options)
{
    TransferRequest request;
    request.url = url;
    request.protocols = "http,https";
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.timeoutMs = options.timeoutMs;
    request.maxBodyBytes = options.maxBodyBytes;
    request.extraCertificatesFile = options.extraCertificatesFile;
    request.headers = options.headers;
    request.setContext(options.context);
    request.onProgress = options.onProgress;
    return request;
}

// The answer of a transfer that went through, whatever its status.
HttpResponse responseOf(TransferResult result)
{
    HttpResponse response;
    response.status = result.responseCode;
    response.body = std::move(result.body);
    response.contentType = std::move(result.contentType);
    response.headers = std::move(result.headers);
    return response;
}

} // namespace

QString serviceExplanation(const QByteArray& body)
{
    // A body that is not a JSON object reads as an empty object, so every lookup below is empty
    // and so is the result.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonValue errorValue = root.value(QLatin1String("error"));
    const QJsonObject error = errorValue.toObject();
    const QJsonObject first = error.value(QLatin1String("errors")).toArray().first().toObject();
    // The first non-empty candidate wins. For example, {"error":"invalid_grant"} has no object
    // under "error", so the first three lookups are empty and errorValue.toString() gives
    // "invalid_grant".
    QString message = error.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = first.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = root.value(QLatin1String("error_description")).toString();
    if (message.isEmpty())
        message = errorValue.toString();
    if (message.isEmpty())
        message = root.value(QLatin1String("status_message")).toString();
    return message;
}

QString serviceMessage(long status, const QByteArray& body)
{
    const QString message = serviceExplanation(body);
    // For example, status 503 with an unreadable body gives "HTTP status 503".
    return message.isEmpty() ? QStringLiteral("HTTP status %1").arg(status) : message;
}

Error HttpClient::statusError(const QUrl& url, long status)
{
    return Error(kNetErrorDomain, NetHttpStatus,
                 QStringLiteral("The server at %1 answered with HTTP status %2.").arg(displayAddress(url)).arg(status));
}

Result<HttpResponse> HttpClient::checkResponse(TransferResult result)
{
    // A transport error is reported before the status is looked at, so a failed transfer never
    // shows its code.
    if (!result.error.isNull())
        return result.error;
    // Only 200–299 pass. For example, 204 is a response with an empty body, while 304 or 404
    // become NetHttpStatus and the body is dropped.
    if (result.responseCode < 200 || result.responseCode > 299)
        return statusError(result.url, result.responseCode);
    return responseOf(std::move(result));
}

TransferId HttpClient::send(const HttpRequest& request, std::function<void(Result<HttpResponse>)> completion)
{
    TransferRequest transfer = requestFor(request.url, request.options);
    transfer.followRedirects = request.followRedirects;
    // GET is carried as an empty method, so only other methods are set on the transfer explicitly.
    transfer.method = request.method == "GET" ? QByteArray() : request.method;
    transfer.body = request.body;
    return TransferCore::shared().start(std::move(transfer), [completion = std::move(completion)](TransferResult result) {
        // Only a transfer that did not go through is an error here; the status is left to the
        // caller.
        if (!result.error.isNull()) {
            completion(result.error);
            return;
        }
        completion(responseOf(std::move(result)));
    });
}

Result<QJsonDocument> HttpClient::parseJson(const QUrl& url, const QByteArray& body)
{
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // A parse error or a null document is refused. An empty body is named as such instead of with
    // the parser's wording.
    if (parseError.error != QJsonParseError::NoError || doc.isNull())
        return Error(kNetErrorDomain, NetBadJson,
                     QStringLiteral("The answer from %1 is not valid JSON (%2).")
                         .arg(displayAddress(url),
                              body.isEmpty() ? QStringLiteral("empty answer") : parseError.errorString()));
    return doc;
}

TransferId HttpClient::get(const QUrl& url, const HttpOptions& options,
                           std::function<void(Result<HttpResponse>)> completion)
{
    return TransferCore::shared().start(requestFor(url, options),
                                        [completion = std::move(completion)](TransferResult result) {
                                            completion(checkResponse(std::move(result)));
                                        });
}

TransferId HttpClient::getJson(const QUrl& url, const HttpOptions& options,
                               std::function<void(Result<QJsonDocument>)> completion)
{
    // Works on a copy, so the caller's options do not gain the Accept header.
    HttpOptions withAccept = options;
    acceptJson(withAccept);
    // The URL is captured by value so that parseJson() can name the address in its message after
    // this call has returned.
    return get(url, withAccept, [url, completion = std::move(completion)](Result<HttpResponse> response) {
        if (!response.ok()) {
            completion(response.error());
            return;
        }
        completion(parseJson(url, response->body));
    });
}

TransferId HttpClient::getImage(const QUrl& url, const HttpOptions& options,
                                std::function<void(Result<QImage>)> completion)
{
    return get(url, options, [url, completion = std::move(completion)](Result<HttpResponse> response) {
        if (!response.ok()) {
            completion(response.error());
            return;
        }
        // QImage::fromData() guesses the format from the bytes. A null image means no readable
        // format, and becomes NetBadImage.
        QImage image = QImage::fromData(response->body);
        if (image.isNull()) {
            completion(Error(kNetErrorDomain, NetBadImage,
                             QStringLiteral("The answer from %1 is not an image.").arg(displayAddress(url))));
            return;
        }
        completion(std::move(image));
    });
}

void HttpClient::cancel(TransferId id)
{
    // The id is the one returned when the transfer was started; cancelling goes straight to the
    // shared core.
    TransferCore::shared().cancel(id);
}

} // namespace tavlora::net
