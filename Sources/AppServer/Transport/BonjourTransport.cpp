/*
 * Carries whole messages over a QTcpSocket, each as a four-byte big-endian length followed by that
 * many bytes. Socket signals drive readFrames(), which yields complete messages into an
 * AsyncStream; sendFrame() writes one frame and then waits for the socket's buffer to drain. Both
 * directions share m_finished: once finish() sets it, reading stops and a sender gives up at its
 * next check.
 */
#include "AppServer/Transport/BonjourTransport.h"

#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <QObject>
#include <QTcpSocket>

#include <limits>

namespace vorlix {

namespace {

enum WakeReason { Activity = 0, Stopped = 1 };

// Suspends until the socket reports progress of any kind or the stop is requested.
Task<WakeReason> socketActivity(QTcpSocket* socket, std::stop_token stop)
{
    auto wakeup = std::make_shared<detail::Wakeup>();
    // Receiver of the connections below. It lives in this coroutine's frame, so when the wait ends
    // they are removed and nothing stays attached to the socket.
    QObject context;
    auto fire = [wakeup] { wakeup->fire(Activity); };
    QObject::connect(socket, &QTcpSocket::connected, &context, fire);
    QObject::connect(socket, &QTcpSocket::bytesWritten, &context, fire);
    QObject::connect(socket, &QTcpSocket::disconnected, &context, fire);
    QObject::connect(socket, &QTcpSocket::errorOccurred, &context, fire);
    QObject::connect(socket, &QTcpSocket::destroyed, &context, fire);
    // If the stop was already requested, the callback runs right here in the constructor, before
    // the wait begins.
    std::stop_callback onStop(stop, [wakeup] { wakeup->fire(Stopped); });
    const int reason = co_await detail::resumption(wakeup);
    co_return reason == Stopped ? Stopped : Activity;
}

GenericError connectionGone(QTcpSocket* socket)
{
    // UnknownSocketError is also what Qt reports when no error has occurred, so its text would say
    // nothing useful.
    if (!socket || socket->error() == QAbstractSocket::UnknownSocketError)
        return GenericError("The connection is closed.");
    return GenericError(socket->errorString().toStdString());
}

} // namespace

BonjourTransport::BonjourTransport(std::unique_ptr<QTcpSocket> socket)
    : BonjourTransport(std::move(socket), AsyncStream<Data>::makeStream())
{ }

// makeStream() returns both ends together; delegating with the pair lets each member be
// initialised from its own half.
BonjourTransport::BonjourTransport(std::unique_ptr<QTcpSocket> socket, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
    : m_socket(std::move(socket))
    , m_messages(std::move(stream.first))
    , m_continuation(std::move(stream.second))
{
    QTcpSocket* raw = m_socket.get();
    QObject::connect(raw, &QTcpSocket::readyRead, raw, [this] { readFrames(); });
    // Bytes that arrived with the end are read before the stream ends, so a last whole frame
    // is not lost; a frame cut off by the end is never delivered.
    QObject::connect(raw, &QTcpSocket::disconnected, raw, [this] {
        readFrames();
        finish();
    });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw, [this](QAbstractSocket::SocketError error) {
        // Qt emits this error before disconnected(), so finishing without reading would lose
        // frames that are already buffered. After other errors the buffer is not read.
        if (error == QAbstractSocket::RemoteHostClosedError)
            readFrames();
        finish();
    });
    // Signals emitted before the connections above were made are not repeated, so the present
    // state is checked once. An outgoing socket must therefore have begun connecting before it is
    // passed in, or the stream ends at once.
    if (raw->state() == QAbstractSocket::UnconnectedState)
        finish();
    else if (raw->bytesAvailable() > 0)
        readFrames();
}

BonjourTransport::~BonjourTransport()
{
    // This is QObject::disconnect(): it removes the signal handlers and does not close the
    // connection. Destroying the socket can emit signals, and the handlers would then use a
    // transport that is being destroyed.
    if (m_socket)
        m_socket->disconnect();
    finish();
}

void BonjourTransport::readFrames()
{
    QTcpSocket* socket = m_socket.get();
    while (!m_finished) {
        // The length is kept between calls, so a header can arrive well before its body. Zero is a
        // valid length, distinct from no length read yet.
        if (!m_pendingLength) {
            if (socket->bytesAvailable() < 4)
                return;
            unsigned char header[4];
            socket->read(reinterpret_cast<char*>(header), 4);
            // Bytes 00 00 01 2C give 256 + 44 = 300. The casts come first because a plain byte
            // would be promoted to int and shifted into its sign bit.
            const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16)
                | (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
            if (length > maximumMessageLength) {
                closeNow();
                return;
            }
            m_pendingLength = length;
        }
        if (socket->bytesAvailable() < qint64(*m_pendingLength))
            return;
        // Allocated only once the whole body has arrived; an announced length alone takes no
        // memory. A zero length yields an empty message.
        Data message(*m_pendingLength);
        if (!message.empty())
            socket->read(reinterpret_cast<char*>(message.data()), qint64(message.size()));
        m_pendingLength.reset();
        m_continuation.yield(std::move(message));
    }
}

void BonjourTransport::finish()
{
    // Several paths end here for one connection: the error, the disconnection, closeNow() and the
    // destructor. Only the first ends the stream.
    if (m_finished)
        return;
    m_finished = true;
    m_continuation.finish();
}

Task<> BonjourTransport::close(std::stop_token)
{
    closeNow();
    co_return;
}

void BonjourTransport::closeNow()
{
    // abort() discards unsent bytes instead of waiting for them. An unconnected socket skips it,
    // so finish() is called in its own right.
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    finish();
}

Task<> BonjourTransport::send(Data message, std::stop_token stop)
{
    // The coroutine's frame holds a shared reference, keeping the socket alive while a send waits.
    // The transport must therefore be owned by a shared_ptr.
    return sendFrame(shared_from_this(), std::move(message), std::move(stop));
}

Task<> BonjourTransport::sendFrame(std::shared_ptr<BonjourTransport> transport, Data message, std::stop_token stop)
{
    if (message.size() > maximumMessageLength)
        throw GenericError("A message of " + std::to_string(message.size()) + " bytes is larger than the connection carries.");
    QTcpSocket* socket = transport->m_socket.get();
    // An outgoing connection may still be on its way; its outcome decides.
    while (socket->state() == QAbstractSocket::HostLookupState || socket->state() == QAbstractSocket::ConnectingState) {
        if (co_await socketActivity(socket, stop) == Stopped)
            throw CancelledError();
    }
    if (transport->m_finished || socket->state() != QAbstractSocket::ConnectedState)
        throw connectionGone(socket);
    const auto length = static_cast<std::uint32_t>(message.size());
    const char header[4] = { char(length >> 24), char(length >> 16), char(length >> 8), char(length) };
    // Both parts go into the socket's buffer before the loop runs again, so they leave as one
    // frame without first being copied into one buffer of ours.
    if (socket->write(header, 4) != 4
        || (length > 0 && socket->write(reinterpret_cast<const char*>(message.data()), qint64(length)) != qint64(length)))
        throw connectionGone(socket);
    // The socket has its own copy by now, so ours need not be held during the wait.
    message = {};
    // Waiting slows the sender to the pace of the connection. The buffer is shared, so frames of
    // other sends count as well, and a stop here ends only the wait: bytes already written are not
    // taken back.
    while (socket->bytesToWrite() > 0) {
        if (transport->m_finished || socket->state() != QAbstractSocket::ConnectedState)
            throw connectionGone(socket);
        if (co_await socketActivity(socket, stop) == Stopped)
            throw CancelledError();
    }
}

} // namespace vorlix
