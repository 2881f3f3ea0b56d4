/*
 * Loads one destination's podcast feed and reports the result once through the done callback.
 * start picks a local read or an HTTP request; both go to notFound when there is no feed and to
 * handleText otherwise, and both end in finish. The m_alive object is the shared guard: the queued
 * local answer, the HTTP answer and the create question all check it or run on it, so nothing
 * arrives after the operation is destroyed.
 */
#include "app/ChannelLoadOperation.h"

#include "model/PodcastFeed.h"
#include "platform/core/Localizable.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"
#include "platform/core/Files.h"

#include <QFileInfo>
#include <QPointer>

#include <QCoreApplication>
#include <QtDebug>

namespace tavlora {

ChannelLoadOperation::ChannelLoadOperation(QUrl targetURL, QUrl destinationURI, QString extraCertificatesFile)
    : m_targetURL(std::move(targetURL)),
      m_destinationURI(std::move(destinationURI)),
      m_extraCertificatesFile(std::move(extraCertificatesFile)),
      m_alive(std::make_unique<QObject>())
{
}

ChannelLoadOperation::~ChannelLoadOperation() = default;

void ChannelLoadOperation::start(AskToCreate ask, std::function<void(Outcome)> done)
{
    m_done = std::move(done);
    m_ask = std::move(ask);
    if (m_targetURL.isLocalFile()) {
        // A folder destination's feed: read at once, answered on a later pass of the loop like a download.
        const QString path = m_targetURL.toLocalFile();
        // A dangling symbolic link counts as present, so reading it fails as an error instead of
        // offering a fresh feed.
        const bool missing = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
        Result<QByteArray> text = missing ? Result<QByteArray>(QByteArray())
                                          : files::readRegularFile(path, podcast::kMaxFeedBytes + 1);
        // Queued on the operation's own object: nothing runs once the operation is gone.
        QMetaObject::invokeMethod(
            m_alive.get(),
            [this, missing, text = std::move(text)]() mutable {
                if (missing)
                    notFound();
                else if (!text.ok())
                    handleText(text.error(), {});
                else
                    handleText({}, text.value());
            },
            Qt::QueuedConnection);
        // Returns before any request is made: a local address never reaches the network.
        return;
    }
    net::HttpRequest request;
    request.url = m_targetURL;
    request.options.maxBodyBytes = podcast::kMaxFeedBytes;
    request.options.extraCertificatesFile = m_extraCertificatesFile;
    // A copy a cache on the way kept may lack what was added to the feed since.
    request.options.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    request.options.context = m_alive.get(); // nothing is delivered once the operation is gone
    request.followRedirects = true; // feeds move (to https, to a new host) and say so with a redirect
    net::HttpClient::send(request, [this](Result<net::HttpResponse> answer) {
        // 404 and 410 are checked only on a received answer and before any other status, since
        // only they lead to the offer of a fresh feed.
        if (answer.ok() && (answer->status == 404 || answer->status == 410)) {
            notFound();
            return;
        }
        if (!answer.ok()) {
            handleText(answer.error(), {});
        } else if (answer->status < 200 || answer->status > 299) {
            handleText(Error(net::kNetErrorDomain, net::NetHttpStatus,
                             Localizable::tr("The server answered the podcast file %1 with HTTP status %2.")
                                 .arg(m_targetURL.toDisplayString())
                                 .arg(answer->status)),
                       {});
        } else {
            handleText({}, answer->body);
        }
    });
}

void ChannelLoadOperation::notFound()
{
    Outcome outcome;
    outcome.destinationURI = m_destinationURI;
    qWarning("Error loading document (%s): not found", qUtf8Printable(m_targetURL.toDisplayString()));
    const QUrl url = m_targetURL; // the answer may end this operation
    // Without a way to ask, a missing feed is reported as an error.
    if (!m_ask) {
        outcome.error = Error(podcast::kPodcastErrorDomain, podcast::FeedNotFound,
                              Localizable::tr("The podcast file could not be found at the destination %1.")
                                  .arg(url.toDisplayString()));
        finish(std::move(outcome));
        return;
    }
    QPointer<QObject> alive = m_alive.get();
    // The answer may come later; if the operation is gone by then, the guard drops it. An answer
    // of false finishes with no feed and a null error, which means the user cancelled.
    m_ask(url, [this, alive, outcome](bool create) mutable {
        if (!alive)
            return;
        if (create) {
            // A template that cannot be made is reported as the error instead of a feed.
            Result<podcast::FeedDocument> feed = podcast::feedTemplate();
            if (feed.ok())
                outcome.feed = feed.value();
            else
                outcome.error = feed.error();
        }
        finish(std::move(outcome));
    });
}

// A transfer error is passed through unchanged; only text that arrived is parsed, and any failure
// is logged once here.
void ChannelLoadOperation::handleText(const Error& error, const QByteArray& text)
{
    Outcome outcome;
    outcome.destinationURI = m_destinationURI;
    outcome.error = error;
    if (error.isNull()) {
        Result<podcast::FeedDocument> feed = podcast::parseFeed(text);
        if (feed.ok())
            outcome.feed = feed.value();
        else
            outcome.error = feed.error();
    }
    if (!outcome.error.isNull())
        qWarning("Error loading document (%s): %s", qUtf8Printable(m_targetURL.toDisplayString()),
                 qUtf8Printable(outcome.error.message));
    finish(std::move(outcome));
}

void ChannelLoadOperation::finish(Outcome outcome)
{
    // m_done is emptied before it is called, so done runs at most once, and the operation may be
    // destroyed inside done.
    if (auto done = std::move(m_done))
        done(std::move(outcome));
}

} // namespace tavlora
