/*
 * Owns a QLocalServer and turns each accepted socket into a Connection whose parent is the server.
 * listen() must come first; after that, acceptPending() runs on each newConnection signal and
 * hands on only the connections whose peer passed the check.
 */
#include "platform/link/Server.h"

#include "platform/link/Connection.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace tavlora::link {

Server::Server(qsizetype maxFrame, QObject* parent) : QObject(parent), m_maxFrame(maxFrame) {}

Server::~Server()
{
    close();
}

bool Server::listen(const QString& path, Error* error)
{
    // Listening again first drops the old server; removeServer() clears a socket file left at the
    // path so that listen() does not fail on it.
    close();
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket file to our own user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return setError(error, Error(kLinkErrorDomain, ListenFailed,
                                     QStringLiteral("Could not listen on %1: %2").arg(path, reason)));
    }
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, &Server::acceptPending);
    return true;
}

void Server::close()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void Server::acceptPending()
{
    while (m_server) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        auto* connection = new Connection(m_maxFrame, this);
        if (m_peerCheck)
            connection->setPeerCheck(m_peerCheck);
        // This is hooked up before adoptSocket(), so a connection that dies there, such as one
        // with a refused peer, is still deleted.
        connect(connection, &Connection::died, connection, &QObject::deleteLater);
        connection->adoptSocket(socket);
        if (connection->isOpen())
            emit newConnection(connection);
    }
}

} // namespace tavlora::link
