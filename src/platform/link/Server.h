#pragma once
// Listens on a local socket in a private folder and hands each accepted peer over as a Connection.
// The socket file is made for our user only; peers are checked again by the kernel's credentials
// (PeerCheck) before they get a Connection.

#include "platform/core/Error.h"
#include "platform/link/Frames.h"

#include <QObject>

class QLocalServer;

namespace tavlora::link {

class Connection;

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(qsizetype maxFrame = kDefaultMaxFrame, QObject* parent = nullptr);
    ~Server() override;

    void setPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }

    // Listens at path, replacing a socket file a dead process left there.
    bool listen(const QString& path, Error* error = nullptr);
    void close();
    QString path() const { return m_path; }

signals:
    // A peer that passed the check. The server is its parent; set its handler at once.
    void newConnection(tavlora::link::Connection* connection);

private:
    void acceptPending();

    QLocalServer* m_server = nullptr;
    qsizetype m_maxFrame;
    PeerCheck m_peerCheck;
    QString m_path;
};

} // namespace tavlora::link
