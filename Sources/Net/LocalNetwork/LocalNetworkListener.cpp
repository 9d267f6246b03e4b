/*
 * Binds a TCP server on construction, then on its newConnection signal takes the waiting sockets
 * one by one, passing those the admit callback lets through to the accepted callback as
 * transports.
 */
#include "Net/LocalNetwork/LocalNetworkListener.h"

#include "Base/Core/Error.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace vorlix {

LocalNetworkListener::LocalNetworkListener(std::uint16_t port, BonjourTransport::Limits limits, Admit admit, Accepted accepted)
    : m_limits(limits)
    , m_admit(std::move(admit))
    , m_accepted(std::move(accepted))
    , m_server(std::make_unique<QTcpServer>())
{
    if (!m_server->listen(QHostAddress::Any, port))
        throw GenericError("Cannot listen for local-network connections: " + m_server->errorString().toStdString());
    // Read back from the server because for port 0 the system picks the number.
    m_port = m_server->serverPort();
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { acceptPending(); });
}

LocalNetworkListener::~LocalNetworkListener() = default;

bool LocalNetworkListener::isListening() const
{
    return m_server && m_server->isListening();
}

void LocalNetworkListener::close()
{
    if (isListening())
        m_server->close();
}

void LocalNetworkListener::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The server is the socket's Qt parent and would delete it when destroyed, though the
        // transport owning it may outlive the listener.
        socket->setParent(nullptr);
        std::unique_ptr<QTcpSocket> owned(socket);
        // An empty callback admits everyone; it is asked again per socket, after earlier ones were
        // handed over, so a limit on connections holds within one pass.
        if (m_admit && !m_admit()) {
            owned->abort();
            continue;
        }
        m_accepted(std::make_shared<BonjourTransport>(std::move(owned), m_limits));
    }
}

} // namespace vorlix
