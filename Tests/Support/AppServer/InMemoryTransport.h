#pragma once

#include "Net/Transport/AppTransport.h"
#include "Base/Async/Event.h"
#include "Base/Core/Error.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace vorlix::test {

// A send on a transport that is closed, or whose peer is gone.
class InMemoryTransportClosed : public Error {
public:
    std::string description() const override { return "The in-memory transport is closed."; }
};

// Two ends of one in-memory channel: what one end sends, the other reads, whole and in order.
// A test can hold an end's sends (stall), make its peer vanish without a close, and count
// closes, so both sides of a connection run for real with nothing but the channel faked.
// Main thread only. Header-only, so only tests that link the project server include it.
class InMemoryTransport : public AppTransport, public std::enable_shared_from_this<InMemoryTransport> {
public:
    static std::pair<std::shared_ptr<InMemoryTransport>, std::shared_ptr<InMemoryTransport>> makePair();

    Task<> send(Data message, std::stop_token stop = {}) override;
    AsyncStream<Data>& messages() override { return m_messages; }
    Task<> close(std::stop_token stop = {}) override;

    // From now on this end's sends wait (as over a slow network) until resumeSends(); a close
    // meanwhile fails them, as a message cut off half-way.
    void stallSends();
    void resumeSends();
    // The peer disappears without closing: this end's messages end and its sends fail.
    void dropPeer();

    int closeCount() const { return m_closeCount; }
    std::size_t stalledSendCount() const { return m_stalledSends; }
    std::size_t deliveredCount() const { return m_delivered; }
    bool isClosed() const { return m_closed; }

private:
    explicit InMemoryTransport(std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream);

    AsyncStream<Data> m_messages;
    AsyncStream<Data>::Continuation m_incoming;
    std::weak_ptr<InMemoryTransport> m_peer;
    std::optional<Event> m_stall;
    bool m_closed = false;
    bool m_peerGone = false;
    int m_closeCount = 0;
    std::size_t m_stalledSends = 0;
    std::size_t m_delivered = 0;

    static Task<> deliver(std::weak_ptr<InMemoryTransport> self, Data message, std::stop_token stop);
};

inline InMemoryTransport::InMemoryTransport(std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
    : m_messages(std::move(stream.first))
    , m_incoming(std::move(stream.second))
{
}

inline std::pair<std::shared_ptr<InMemoryTransport>, std::shared_ptr<InMemoryTransport>> InMemoryTransport::makePair()
{
    std::shared_ptr<InMemoryTransport> a(new InMemoryTransport(AsyncStream<Data>::makeStream()));
    std::shared_ptr<InMemoryTransport> b(new InMemoryTransport(AsyncStream<Data>::makeStream()));
    a->m_peer = b;
    b->m_peer = a;
    return { a, b };
}

inline Task<> InMemoryTransport::send(Data message, std::stop_token stop)
{
    return deliver(weak_from_this(), std::move(message), std::move(stop));
}

inline Task<> InMemoryTransport::deliver(std::weak_ptr<InMemoryTransport> weak, Data message, std::stop_token stop)
{
    auto self = weak.lock();
    if (!self || self->m_closed || self->m_peerGone)
        throw InMemoryTransportClosed();
    if (self->m_stall) {
        auto stall = *self->m_stall;
        ++self->m_stalledSends;
        struct Count {
            std::shared_ptr<InMemoryTransport> self;
            ~Count() { --self->m_stalledSends; }
        } count { self };
        co_await stall.wait(stop);
    }
    if (self->m_closed || self->m_peerGone)
        throw InMemoryTransportClosed();
    auto peer = self->m_peer.lock();
    if (!peer || peer->m_incoming.yield(std::move(message)) != AsyncStream<Data>::YieldResult::Enqueued)
        throw InMemoryTransportClosed();
    ++self->m_delivered;
}

inline Task<> InMemoryTransport::close(std::stop_token)
{
    ++m_closeCount;
    if (!m_closed) {
        m_closed = true;
        if (m_stall)
            std::exchange(m_stall, std::nullopt)->set();
        m_incoming.finish();
        if (auto peer = m_peer.lock()) {
            peer->m_peerGone = true;
            peer->m_incoming.finish();
            if (peer->m_stall)
                std::exchange(peer->m_stall, std::nullopt)->set();
        }
    }
    co_return;
}

inline void InMemoryTransport::stallSends()
{
    if (!m_stall)
        m_stall.emplace();
}

inline void InMemoryTransport::resumeSends()
{
    if (m_stall)
        std::exchange(m_stall, std::nullopt)->set();
}

inline void InMemoryTransport::dropPeer()
{
    m_peerGone = true;
    m_incoming.finish();
    if (m_stall)
        std::exchange(m_stall, std::nullopt)->set();
}

} // namespace vorlix::test
