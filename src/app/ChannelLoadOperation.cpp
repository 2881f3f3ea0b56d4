#include "app/ChannelLoadOperation.h"

#include "model/PodcastFeed.h"
#include "platform/net/HttpClient.h"
#include "platform/net/NetError.h"

#include <QCoreApplication>
#include <QtDebug>

namespace tavlora {

namespace {

QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }

} // namespace

ChannelLoadOperation::ChannelLoadOperation(QUrl targetURL, QUrl destinationURI)
    : m_targetURL(std::move(targetURL)), m_destinationURI(std::move(destinationURI)), m_alive(std::make_unique<QObject>())
{
}

ChannelLoadOperation::~ChannelLoadOperation() = default;

void ChannelLoadOperation::start(AskToCreate ask, std::function<void(Outcome)> done)
{
    m_done = std::move(done);
    net::HttpRequest request;
    request.url = m_targetURL;
    request.options.maxBodyBytes = podcast::kMaxFeedBytes;
    request.options.context = m_alive.get();
    QPointer<QObject> alive = m_alive.get();
    net::HttpClient::send(request, [this, alive, ask = std::move(ask)](Result<net::HttpResponse> answer) {
        if (!alive)
            return;
        Outcome outcome;
        outcome.destinationURI = m_destinationURI;
        const bool notFound = answer.ok() && (answer->status == 404 || answer->status == 410);
        if (notFound) {
            qWarning("Error loading document (%s): not found", qUtf8Printable(m_targetURL.toDisplayString()));
            if (!ask) {
                outcome.error = Error(podcast::kPodcastErrorDomain, 0,
                                      localized("The podcast file could not be found at the destination %1.")
                                          .arg(m_targetURL.toDisplayString()));
                finish(std::move(outcome));
                return;
            }
            ask(m_targetURL, [this, alive, outcome](bool create) mutable {
                if (!alive)
                    return;
                if (create) {
                    Result<podcast::FeedDocument> feed = podcast::feedTemplate();
                    if (feed.ok()) {
                        outcome.feed = feed.value();
                        outcome.created = true;
                    } else {
                        outcome.error = feed.error();
                    }
                }
                finish(std::move(outcome));
            });
            return;
        }
        if (!answer.ok()) {
            outcome.error = answer.error();
        } else if (answer->status < 200 || answer->status > 299) {
            outcome.error = Error(net::kNetErrorDomain, net::NetHttpStatus,
                                  localized("The server answered the podcast file %1 with HTTP status %2.")
                                      .arg(m_targetURL.toDisplayString())
                                      .arg(answer->status));
        } else {
            Result<podcast::FeedDocument> feed = podcast::parseFeed(answer->body);
            if (feed.ok())
                outcome.feed = feed.value();
            else
                outcome.error = feed.error();
        }
        if (!outcome.error.isNull())
            qWarning("Error loading document (%s): %s", qUtf8Printable(m_targetURL.toDisplayString()),
                     qUtf8Printable(outcome.error.message));
        finish(std::move(outcome));
    });
}

void ChannelLoadOperation::finish(Outcome outcome)
{
    if (auto done = std::move(m_done))
        done(std::move(outcome));
}

} // namespace tavlora
