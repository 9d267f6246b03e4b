/*
 * Wraps a QWebSocket so that its signals reach plain callbacks and its calls take standard
 * strings. The QPointer turns null when Qt deletes the socket, and m_ended is set once the end is
 * announced; sending and closing check both and otherwise do nothing.
 */
#include "Net/HTTPServer/ServerWebSocket.h"

#include <QWebSocket>

namespace vorlix {

namespace {
QWebSocket* webSocket(const QPointer<QObject>& socket)
{
    return static_cast<QWebSocket*>(socket.data());
}
} // namespace

ServerWebSocket::ServerWebSocket(QObject* socket) : m_socket(socket)
{
    auto* ws = webSocket(m_socket);
    ws->setMaxAllowedIncomingMessageSize(maximumIncomingMessageSize);
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this](const QString& message) {
        if (onMessage)
            onMessage(Kind::text, message.toStdString());
    });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws, [this](const QByteArray& message) {
        if (onMessage)
            onMessage(Kind::binary, message.toStdString());
    });
}

ServerWebSocket::~ServerWebSocket()
{
    if (auto* ws = webSocket(m_socket)) {
        // Signals are cut first, because abort() can emit some and the message handlers capture
        // this object, which is going away.
        ws->disconnect();
        ws->abort();
        ws->deleteLater();
    }
}

void ServerWebSocket::sendText(const std::string& text)
{
    if (auto* ws = webSocket(m_socket); ws && !m_ended)
        ws->sendTextMessage(QString::fromStdString(text));
}

void ServerWebSocket::close(int code, const std::string& reason)
{
    if (auto* ws = webSocket(m_socket); ws && !m_ended)
        ws->close(static_cast<QWebSocketProtocol::CloseCode>(code), QString::fromStdString(reason));
}

bool ServerWebSocket::isOpen() const
{
    const auto* ws = webSocket(m_socket);
    return ws && !m_ended && ws->state() == QAbstractSocket::ConnectedState;
}

void ServerWebSocket::ended()
{
    if (m_ended)
        return;
    // Set before the callback runs, so a nested ended() returns at once and isOpen() is already
    // false for whoever is told.
    m_ended = true;
    // Whoever is told may drop the last other reference; the server still holds one.
    if (auto closed = std::move(onClosed))
        closed();
    onMessage = nullptr;
}

} // namespace vorlix
