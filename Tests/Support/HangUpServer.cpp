/*
 * Listens on a loopback port, counts the requests that arrive whole across all connections and
 * picks the reply by that count. Each connection gathers bytes in a buffer of its own until head
 * and body are complete; then the request line is recorded and the socket is answered or closed.
 */
#include "Support/HangUpServer.h"

#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace vorlix::test {

HangUpServer::HangUpServer(std::size_t answered) : m_answered(answered)
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no loopback port");
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
}

void HangUpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Shared with the lambda, so the buffer lasts as long as the socket's connection to it.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            if (!socket->isOpen())
                return;
            received->append(socket->readAll());
            const auto headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = received->left(headEnd);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // With a head of 80 bytes and a body of 10, nothing happens before byte 94.
            if (received->size() < headEnd + 4 + length)
                return;
            m_requestLines.push_back(head.left(head.indexOf("\r\n")).toStdString());
            received->remove(0, headEnd + 4 + length);
            // The request is already counted here: with m_answered at 1, the first gives 1 <= 1
            // and is answered, the second is cut off.
            if (m_requestLines.size() <= m_answered) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                return;
            }
            socket->close();
            socket->deleteLater();
        });
    }
}

} // namespace vorlix::test
