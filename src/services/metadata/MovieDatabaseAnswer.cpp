#include "services/metadata/MovieDatabaseAnswer.h"

#include "platform/net/NetError.h"
#include "platform/net/UrlQuery.h"
#include "services/metadata/MetadataHub.h"

namespace tavlora::metadata {

namespace {

constexpr long kUnauthorized = 401;
constexpr long kTooManyRequests = 429;
// A server's explanation is a sentence or two; anything longer is cut.
constexpr qsizetype kMaxServerMessage = 300;

// The key as typed and as it travels in a query, either of which a server or curl may quote.
QList<QByteArray> secretsOf(const QString& key)
{
    if (key.isEmpty())
        return {};
    return {key.toUtf8(), net::escapeQueryValue(key).toUtf8()};
}

QString withServerWords(QString text, const QString& serverMessage)
{
    if (!serverMessage.isEmpty())
        text += QStringLiteral(" The server said: \"%1\"").arg(serverMessage);
    return text;
}

} // namespace

Result<QJsonDocument> judgeMovieDatabaseAnswer(const QUrl& url, const QString& key,
                                               const Result<net::HttpResponse>& response)
{
    if (!response.ok()) {
        Error error = response.error();
        error.message = net::strikeSecrets(error.message, secretsOf(key));
        return error;
    }
    const long status = response->status;
    if (status >= 200 && status <= 299) {
        auto document = net::HttpClient::parseJson(url, response->body);
        if (!document.ok()) {
            Error error = document.error();
            error.message = net::strikeSecrets(error.message, secretsOf(key));
            return error;
        }
        return document;
    }
    // The database's own explanation ({"status_code":7,"status_message":"..."}), which may quote the key.
    const QString serverMessage =
        net::strikeSecrets(net::serviceExplanation(response->body).trimmed(), secretsOf(key), kMaxServerMessage);
    if (status == kUnauthorized)
        return Error(kMetadataErrorDomain, MetadataKeyRefused,
                     withServerWords(QStringLiteral("The movie database refused the API key. Check the key in "
                                                    "the Metadata preferences (the setting \"%1\").")
                                         .arg(kMovieDatabaseAPIKey),
                                     serverMessage));
    if (status == kTooManyRequests)
        return Error(kMetadataErrorDomain, MetadataRateLimited,
                     withServerWords(QStringLiteral("The movie database is limiting requests at the moment. "
                                                    "Try again later."),
                                     serverMessage));
    Error error = net::HttpClient::statusError(url, status);
    error.message = withServerWords(error.message, serverMessage);
    return error;
}

net::TransferId getMovieDatabaseJson(const QUrl& url, const QString& key, const net::HttpOptions& options,
                                     std::function<void(Result<QJsonDocument>)> completion)
{
    // send() hands over refusals with their body, which is where the server explains them.
    net::HttpRequest request;
    request.url = url;
    request.options = options;
    // The movie database may move an address; send() still never follows one from https to http.
    request.followRedirects = true;
    net::acceptJson(request.options);
    return net::HttpClient::send(request, [url, key, completion = std::move(completion)](
                                              Result<net::HttpResponse> response) {
        completion(judgeMovieDatabaseAnswer(url, key, response));
    });
}

} // namespace tavlora::metadata
