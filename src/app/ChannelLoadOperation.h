#pragma once
// Reads a destination's podcast feed, from the web (following redirects) or, for a folder destination,
// from the folder itself (a file:// address), and parses it as a feed. A feed that is not there (HTTP 404
// or 410, no such file) may be started afresh from the template: the operation asks, and the answer
// decides. Any other failure (no connection, an error page, a file too large or not a feed) is an error:
// offering a fresh feed then would replace the episodes of a feed that exists but could not be read.
// Every read goes to the server itself (caches on the way are told to ask it), and a secure one trusts
// what the destination's uploads trust: the system's authorities and the user's extra certificates.

#include "platform/core/Error.h"
#include "platform/net/TransferCore.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace pugi {
class xml_document;
}

namespace tavlora {

class ChannelLoadOperation {
public:
    struct Outcome {
        std::shared_ptr<pugi::xml_document> feed; // null when none was loaded or made
        QUrl destinationURI;
        Error error;        // why there is no feed (null when the user cancelled)
    };
    // Asked when the feed is not found: answer(true) starts a new feed from the template.
    using AskToCreate = std::function<void(const QUrl& targetURL, std::function<void(bool create)> answer)>;

    // extraCertificatesFile: PEM certificates trusted beside the system's (the setting the uploads use).
    ChannelLoadOperation(QUrl targetURL, QUrl destinationURI, QString extraCertificatesFile);
    ~ChannelLoadOperation(); // a load still running delivers nothing

    QUrl targetURL() const { return m_targetURL; }

    // Starts the load; done runs once on the main thread, unless the operation is destroyed first.
    void start(AskToCreate ask, std::function<void(Outcome)> done);

private:
    void notFound();
    void handleText(const Error& error, const QByteArray& text);
    void finish(Outcome outcome);

    QUrl m_targetURL;
    QUrl m_destinationURI;
    QString m_extraCertificatesFile;
    std::unique_ptr<QObject> m_alive; // the transfer's context: gone with the operation
    AskToCreate m_ask;
    std::function<void(Outcome)> m_done;
};

} // namespace tavlora
