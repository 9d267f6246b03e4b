#include "Net/LocalNetwork/BonjourTransport.h"

#include "Base/Async/PostTo.h"
#include "Base/Core/Error.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace vorlix {

namespace {

enum WakeReason { Activity = 0, Stopped = 1 };

// How a send waiting for its frame to leave is woken.
enum SendOutcome { Taken = 0, SendStopped = 1, Gone = 2 };

// A header alone never makes us set aside more than this for its payload; a larger payload
// grows as its bytes arrive.
constexpr std::size_t initialPayloadReservation = 16u * 1024u * 1024u;

// How much the socket reads ahead into its own buffer at one wake-up: headers and small frames
// come through it; the rest of a payload goes from the system straight into the message.
constexpr qint64 socketReadAheadSize = 64 * 1024;

// How much of a payload one wake-up reads straight from the system before it lets the event
// loop run again (the socket wakes us again for the rest).
constexpr std::size_t directReadBudget = 16u * 1024u * 1024u;

// A payload from this size on is not copied to be sent: the socket's write buffer refers to the
// message itself. Only its first few KiB (up to where the lent part starts, below) are copied,
// behind the header, so the header does not leave as a segment of its own (the socket writes one
// buffer at a time); more would only add to the copying (measured: 16 or 48 KiB were no faster).
constexpr std::size_t lentPayloadSize = 64 * 1024;
constexpr std::size_t copiedPayloadLead = 2 * 1024;

// Where within a page the lent part of a payload starts. The system copies it into pages of its
// own, usually from their start, and the receiving system copies it out of those into the
// receiver's buffer; on some processors either copy runs several times slower when its
// destination lies a few bytes past its source's offset within a page (seen here: 16 bytes past
// made a whole exchange of 1 MiB messages 2-2.5x slower). Mid-page is as far from that as it
// gets, for the sender's copy and for a receiver whose buffer sits where the sender's did.
constexpr std::uintptr_t pageSize = 4096;
constexpr std::uintptr_t lentPageOffset = 2048;

// The frame buffer kept between sends: large enough for the usual messages, small enough that
// an idle connection does not hold on to the memory of one exceptional frame.
constexpr qsizetype keptFrameBufferCapacity = 4 * 1024 * 1024;

// Suspends until the socket reports progress of any kind or the stop is requested.
Task<WakeReason> socketActivity(QTcpSocket* socket, std::stop_token stop)
{
    Resumption wakeup;
    QObject context;
    auto fire = [wakeup] { wakeup.fire(Activity); };
    QObject::connect(socket, &QTcpSocket::connected, &context, fire);
    QObject::connect(socket, &QTcpSocket::bytesWritten, &context, fire);
    QObject::connect(socket, &QTcpSocket::disconnected, &context, fire);
    QObject::connect(socket, &QTcpSocket::errorOccurred, &context, fire);
    QObject::connect(socket, &QTcpSocket::destroyed, &context, fire);
    std::stop_callback onStop(stop, [wakeup] { wakeup.fire(Stopped); });
    const int reason = co_await wakeup;
    co_return reason == Stopped ? Stopped : Activity;
}

GenericError connectionGone(QTcpSocket* socket)
{
    if (!socket || socket->error() == QAbstractSocket::UnknownSocketError)
        return GenericError("The connection is closed.");
    return GenericError(socket->errorString().toStdString());
}

} // namespace

BonjourTransport::BonjourTransport(std::unique_ptr<QTcpSocket> socket)
    : BonjourTransport(std::move(socket), Limits {})
{ }

BonjourTransport::BonjourTransport(std::unique_ptr<QTcpSocket> socket, Limits limits)
    : BonjourTransport(std::move(socket), limits, AsyncStream<Data>::makeStream())
{ }

BonjourTransport::BonjourTransport(
    std::unique_ptr<QTcpSocket> socket, Limits limits, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
    : m_socket(std::move(socket))
    , m_messages(std::move(stream.first))
    , m_continuation(std::move(stream.second))
    , m_limits(limits)
{
    QTcpSocket* raw = m_socket.get();
    raw->setReadBufferSize(socketReadAheadSize);
    QObject::connect(raw, &QTcpSocket::readyRead, raw, [this] { readFrames(); });
    // Bytes that arrived with the end are read before the stream ends, so a last whole frame
    // is not lost; a frame cut off by the end is never delivered.
    QObject::connect(raw, &QTcpSocket::disconnected, raw, [this] {
        readFrames();
        finish();
    });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            readFrames();
        finish();
    });
    // The per-channel signal, unlike bytesWritten, is emitted for every write, nested or not,
    // so no send is left waiting for bytes that already left.
    QObject::connect(raw, &QTcpSocket::channelBytesWritten, raw, [this](int, qint64) { bytesTaken(); });
    if (raw->state() == QAbstractSocket::UnconnectedState)
        finish();
    else if (raw->bytesAvailable() > 0)
        readFrames();
}

std::shared_ptr<BonjourTransport> BonjourTransport::connectTo(const std::string& address, const std::string& hostName, std::uint16_t port, int interfaceIndex)
{
    auto socket = std::make_unique<QTcpSocket>();
    QHostAddress host(QString::fromStdString(address));
    if (host.isNull()) {
        socket->connectToHost(QString::fromStdString(hostName), port);
    } else {
        // A link-local address means nothing without the interface it was found on.
        if (host.protocol() == QAbstractSocket::IPv6Protocol && host.isLinkLocal() && interfaceIndex >= 0)
            host.setScopeId(QString::number(interfaceIndex));
        socket->connectToHost(host, port);
    }
    return std::make_shared<BonjourTransport>(std::move(socket));
}

BonjourTransport::~BonjourTransport()
{
    if (m_socket)
        m_socket->disconnect();
    finish();
    // Lent payloads go after the socket (their declaration order), which drops whatever of them
    // it still holds.
}

void BonjourTransport::readFrames()
{
    readFramesFromSocket();
    updateFrameDeadline();
}

void BonjourTransport::readFramesFromSocket()
{
    QTcpSocket* socket = m_socket.get();
    std::size_t budget = directReadBudget;
    // When the socket's read-ahead is not full, it read all the system held a moment ago: asking
    // the system again would most likely find nothing (the socket wakes us for what comes next).
    const bool systemMayHoldMore = socket->bytesAvailable() >= socketReadAheadSize;
    while (!m_finished) {
        if (!m_pendingLength) {
            if (socket->bytesAvailable() < 4)
                return;
            unsigned char header[4];
            if (socket->read(reinterpret_cast<char*>(header), 4) != 4)
                return;
            const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16)
                | (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
            if (length > m_limits.maximumIncomingLength) {
                closeNow();
                return;
            }
            m_pendingLength = length;
            m_incoming.reserve(std::min<std::size_t>(length, initialPayloadReservation));
        }
        const std::size_t length = *m_pendingLength;
        const std::size_t have = m_incoming.size();
        if (have < length) {
            // What the socket read ahead comes first; the rest of the payload comes straight from
            // the system, so it is copied once, into the message.
            std::size_t got = 0;
            if (const qint64 buffered = socket->bytesAvailable(); buffered > 0) {
                const std::size_t take = std::min(length - have, std::size_t(buffered));
                got = std::size_t(std::max<qint64>(socket->read(incomingRoom(take), qint64(take)), 0));
                m_incoming.resize(have + got);
            } else if (systemMayHoldMore && budget > 0) {
                got = readPayloadDirectly(std::min(length - have, budget));
                budget -= got;
            }
            if (got == 0)
                return;
            if (m_incoming.size() < length)
                continue;
        }
        m_pendingLength.reset();
        m_frameStartedAt.reset();
        m_continuation.yield(std::exchange(m_incoming, Data {}));
    }
}

void BonjourTransport::updateFrameDeadline()
{
    Clock* clock = m_limits.clock;
    const bool inFrame = !m_finished && (m_pendingLength || m_socket->bytesAvailable() > 0);
    if (!clock || !inFrame) {
        m_frameStartedAt.reset();
        m_frameDeadline.reset();
        m_frameAlarm.reset();
        return;
    }
    if (!m_frameStartedAt)
        m_frameStartedAt = clock->continuousNow();
    Clock::Duration deadline = *m_frameStartedAt + m_limits.frameGrace;
    if (m_pendingLength && m_limits.minimumFrameRate > 0)
        deadline += std::chrono::seconds(*m_pendingLength / m_limits.minimumFrameRate);
    if (m_frameDeadline == deadline)
        return;
    m_frameDeadline = deadline;
    // The clock may call from any thread; the socket is this transport's, and a call posted to it
    // is dropped once the transport (and so the socket) is gone.
    m_frameAlarm = clock->scheduleAlarm(deadline, [this, socket = m_socket.get()] { postTo(socket, [this] { closeNow(); }); });
}

char* BonjourTransport::incomingRoom(std::size_t count)
{
    const std::size_t have = m_incoming.size();
    if (have + count > m_incoming.capacity())
        m_incoming.reserve(std::min(std::size_t(*m_pendingLength), std::max(have + count, 2 * m_incoming.capacity())));
    m_incoming.resize(have + count);
    return reinterpret_cast<char*>(m_incoming.data() + have);
}

std::size_t BonjourTransport::readPayloadDirectly(std::size_t most)
{
    // Only while the socket owns a live connection: an end or a failure is the socket's to find
    // and report, after every byte that came before it, so only bytes the system already holds
    // are read here (a read of those never meets the end or takes the failure away).
    if (m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->isValid())
        return 0;
    const int descriptor = int(m_socket->socketDescriptor());
    int ready = 0;
    if (descriptor < 0 || ::ioctl(descriptor, FIONREAD, &ready) != 0 || ready <= 0)
        return 0;
    const std::size_t have = m_incoming.size();
    const std::size_t want = std::min(most, std::size_t(ready));
    char* room = incomingRoom(want);
    ssize_t got = 0;
    do
        got = ::recv(descriptor, room, want, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    m_incoming.resize(have + std::size_t(std::max<ssize_t>(got, 0)));
    return std::size_t(std::max<ssize_t>(got, 0));
}

void BonjourTransport::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pendingLength.reset();
    m_frameAlarm.reset();
    m_incoming = {};
    if (m_socket)
        releaseLentPayloads();
    for (const PendingSend& send : std::exchange(m_pendingSends, {}))
        send.wakeup.fire(Gone);
    m_continuation.finish();
}

Task<> BonjourTransport::close(std::stop_token stop)
{
    closeNow();
    // Closed by now, whatever the stop: it can only end the caller's wait, reported as such.
    if (stop.stop_requested())
        throw CancelledError();
    co_return;
}

void BonjourTransport::closeNow()
{
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    finish();
}

Task<> BonjourTransport::send(Data message, std::stop_token stop)
{
    return sendFrame(shared_from_this(), std::move(message), std::move(stop));
}

QByteArray BonjourTransport::takeFrameBuffer(qsizetype size)
{
    // A buffer the socket still shares holds a frame not yet sent: it stays the socket's.
    if (m_frameBuffer.isDetached() && m_frameBuffer.capacity() >= size) {
        QByteArray frame = std::exchange(m_frameBuffer, QByteArray());
        frame.resize(size);
        return frame;
    }
    return QByteArray(size, Qt::Uninitialized);
}

std::uint64_t BonjourTransport::queueFrame(Data message)
{
    const auto length = static_cast<std::uint32_t>(message.size());
    const bool lent = message.size() >= lentPayloadSize;
    std::size_t copied = message.size();
    if (lent) {
        const auto lentStart = reinterpret_cast<std::uintptr_t>(message.data() + copiedPayloadLead);
        copied = copiedPayloadLead + (pageSize + lentPageOffset - lentStart % pageSize) % pageSize;
    }
    QByteArray frame = takeFrameBuffer(qsizetype(4 + copied));
    char* bytes = frame.data();
    bytes[0] = char(length >> 24);
    bytes[1] = char(length >> 16);
    bytes[2] = char(length >> 8);
    bytes[3] = char(length);
    if (copied > 0)
        std::memcpy(bytes + 4, message.data(), copied);
    // The socket may hold on to the buffer itself rather than a copy until it is sent, which
    // takeFrameBuffer respects.
    if (m_socket->write(frame) != frame.size())
        throw connectionGone(m_socket.get());
    m_bytesQueued += std::uint64_t(frame.size());
    if (frame.capacity() <= keptFrameBufferCapacity)
        m_frameBuffer = std::move(frame);
    if (lent) {
        // Kept before the socket can refer to it. A buffer this large the socket shares rather
        // than copies; moving the message keeps its bytes where they are.
        const auto rest
            = QByteArray::fromRawData(reinterpret_cast<const char*>(message.data() + copied), qsizetype(message.size() - copied));
        m_lentPayloads.push_back({ m_bytesQueued + std::uint64_t(rest.size()), std::move(message) });
        if (m_socket->write(rest) != rest.size())
            throw connectionGone(m_socket.get());
        m_bytesQueued += std::uint64_t(rest.size());
    }
    return m_bytesQueued;
}

std::uint64_t BonjourTransport::bytesReleased() const
{
    return m_bytesQueued - std::uint64_t(m_socket->bytesToWrite());
}

void BonjourTransport::releaseLentPayloads()
{
    // What the socket no longer holds, written or dropped, it no longer refers to.
    const std::uint64_t released = bytesReleased();
    while (!m_lentPayloads.empty() && m_lentPayloads.front().end <= released)
        m_lentPayloads.pop_front();
}

void BonjourTransport::bytesTaken()
{
    releaseLentPayloads();
    const std::uint64_t taken = bytesReleased();
    // Frames leave in the order they were queued, so the sends done are at the front.
    auto done = m_pendingSends.begin();
    while (done != m_pendingSends.end() && done->end <= taken) {
        done->wakeup.fire(Taken);
        ++done;
    }
    m_pendingSends.erase(m_pendingSends.begin(), done);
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
    const std::uint64_t end = transport->queueFrame(std::move(message));
    if (transport->bytesReleased() >= end)
        co_return;
    // One wakeup for the whole frame, however many writes the system takes it in.
    Resumption wakeup;
    transport->m_pendingSends.push_back({ end, wakeup });
    struct Withdraw {
        BonjourTransport* transport;
        Resumption wakeup;
        ~Withdraw()
        {
            std::erase_if(transport->m_pendingSends, [this](const PendingSend& send) { return send.wakeup == wakeup; });
        }
    } withdraw { transport.get(), wakeup };
    std::stop_callback onStop(stop, [wakeup] { wakeup.fire(SendStopped); });
    switch (co_await wakeup) {
    case Taken: co_return;
    case SendStopped: throw CancelledError();
    default: throw connectionGone(socket);
    }
}

} // namespace vorlix
