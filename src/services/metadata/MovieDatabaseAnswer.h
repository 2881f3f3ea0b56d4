#pragma once
// How the movie database's answers are judged, the same for the lookups and for the image
// configuration: a JSON document for a good answer, and for a refusal an error that tells the user what
// to do. A refused key (HTTP 401) names the setting that holds it and keeps the server's own words
// ("status_message"); a rate limit (HTTP 429) asks to try again later. The key never appears in a
// message, even where the server quotes it back.

#include "platform/core/Error.h"
#include "platform/net/HttpClient.h"

#include <QJsonDocument>
#include <QUrl>
#include <functional>

namespace tavlora::metadata {

// The answer to a request sent to url carrying key; any status, or the transfer's own failure.
Result<QJsonDocument> judgeMovieDatabaseAnswer(const QUrl& url, const QString& key,
                                               const Result<net::HttpResponse>& response);

// A GET of a movie-database address; completion runs on the main thread with the judged answer.
net::TransferId getMovieDatabaseJson(const QUrl& url, const QString& key, const net::HttpOptions& options,
                                     std::function<void(Result<QJsonDocument>)> completion);

} // namespace tavlora::metadata
