#pragma once

#include "Net/Transport/AppTransport.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/Resumption.h"
#include "Base/Core/Data.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stop_token>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QTcpSocket;

namespace vorlix {

// The project server's messages over one plain TCP connection on the local network: each
// message is a 4-byte big-endian length followed by that many bytes, in both directions.
// Used on the main thread (the socket belongs to it); the listener wraps accepted
// connections in one, the browser's clients wrap their outgoing connection in one.
class BonjourTransport : public AppTransport, public std::enable_shared_from_this<BonjourTransport> {
public:
    static constexpr std::string_view serviceType = "_vorlix._tcp.";
    struct TXTKey {
        static constexpr std::string_view deviceType = "devT";
        static constexpr std::string_view minProtocolVersion = "minV";
        static constexpr std::string_view maxProtocolVersion = "maxV";
    };

    // A peer may announce up to 4 GiB; no message of the project server comes near this (the
    // largest, a file's bytes, stays well below), so a larger header ends the connection
    // instead of making us buffer whatever the peer claims.
    static constexpr std::uint32_t maximumMessageLength = 256u * 1024u * 1024u;

    // What the receiving end holds its peer to. Without them (the browser's side, which chose
    // the server it talks to) a frame may be as long as the field allows and take any time.
    struct Limits {
        std::uint32_t maximumIncomingLength = maximumMessageLength;
        // A frame that has begun must be whole by its deadline: `frameGrace` after its first byte,
        // plus a second for every `minimumFrameRate` bytes its header announces, so a peer that
        // stops in the middle of one does not hold the connection for ever while a slow one may
        // still send a large one. No deadline without a clock.
        Clock* clock = nullptr;
        std::chrono::seconds frameGrace { 10 };
        std::size_t minimumFrameRate = 256 * 1024;
    };

    // Takes a socket that is connected or still connecting; reading starts once it is
    // connected. Nothing else may read from or write to the socket afterwards. Held in a
    // shared_ptr (a send in flight keeps it alive).
    explicit BonjourTransport(std::unique_ptr<QTcpSocket> socket);
    BonjourTransport(std::unique_ptr<QTcpSocket> socket, Limits limits);
    // A transport over a new TCP connection to a discovered endpoint, which starts at once: to
    // the address when there is one (a link-local IPv6 one on the interface it was found on,
    // when that is known: 0 or more), else to the host name.
    static std::shared_ptr<BonjourTransport> connectTo(const std::string& address, const std::string& hostName, std::uint16_t port, int interfaceIndex);
    ~BonjourTransport() override;
    BonjourTransport(const BonjourTransport&) = delete;
    BonjourTransport& operator=(const BonjourTransport&) = delete;

    // Writes one framed message and returns once the system has taken every byte of it.
    // Throws GenericError when the connection is gone or fails, or the message is larger
    // than maximumMessageLength; a stop throws CancelledError.
    Task<> send(Data message, std::stop_token stop = {}) override;
    // The whole messages from the peer in arrival order; ends when the connection ends (peer
    // closed, failure, a frame cut off, too large or past its deadline, close()). One reader.
    AsyncStream<Data>& messages() override { return m_messages; }
    // Drops the connection and ends `messages`; safe to call any number of times.
    Task<> close(std::stop_token stop = {}) override;
    void closeNow();

private:
    BonjourTransport(
        std::unique_ptr<QTcpSocket> socket, Limits limits, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream);
    // A send waiting for the system to take the last byte of its frame.
    struct PendingSend {
        std::uint64_t end; // in bytes handed to the socket since it was opened
        Resumption wakeup;
    };

    // A payload the socket's write buffer refers to rather than holding a copy of.
    struct LentPayload {
        std::uint64_t end; // in bytes handed to the socket since it was opened
        Data bytes;
    };

    static Task<> sendFrame(std::shared_ptr<BonjourTransport> transport, Data message, std::stop_token stop);
    QByteArray takeFrameBuffer(qsizetype size);
    std::uint64_t queueFrame(Data message);
    // Bytes handed to the socket that it no longer holds: written, or dropped with the connection.
    std::uint64_t bytesReleased() const;
    void releaseLentPayloads();
    void bytesTaken();
    void readFrames();
    void readFramesFromSocket();
    // Room for `count` more bytes at the end of the payload read so far (growing by doubling, up
    // to the frame's length); the caller trims it to what it really read.
    char* incomingRoom(std::size_t count);
    std::size_t readPayloadDirectly(std::size_t most);
    // Arms, moves or drops the deadline of the frame being read, after each read.
    void updateFrameDeadline();
    void finish();

    // Declared before the socket so they outlive it: until the socket has written a lent
    // payload's bytes, dropped them (abort) or been destroyed, its write buffer points into them.
    std::deque<LentPayload> m_lentPayloads;
    std::unique_ptr<QTcpSocket> m_socket;
    AsyncStream<Data> m_messages;
    AsyncStream<Data>::Continuation m_continuation;
    // The length of the frame whose payload is awaited, once its header has been read, and the
    // part of that payload read so far (filled as bytes arrive: the little the socket read ahead
    // is copied in, the rest the system copies straight into it, so no other buffer ever holds a
    // large payload and each message is the only memory its bytes pass through).
    std::optional<std::uint32_t> m_pendingLength;
    Data m_incoming;
    // A small frame, or the start of a large one, goes to the socket as one buffer, which the
    // socket shares until it is sent; the next that fits reuses it instead of allocating again.
    QByteArray m_frameBuffer;
    Limits m_limits;
    // When the frame being read began (its first byte, header included) and the alarm that
    // ends the connection if it is not whole by its deadline.
    std::optional<Clock::Duration> m_frameStartedAt;
    std::optional<Clock::Duration> m_frameDeadline;
    std::unique_ptr<Clock::Alarm> m_frameAlarm;
    std::uint64_t m_bytesQueued = 0;
    std::vector<PendingSend> m_pendingSends;
    bool m_finished = false;
};

} // namespace vorlix
