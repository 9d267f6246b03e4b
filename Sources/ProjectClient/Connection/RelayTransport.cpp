#include "ProjectClient/Connection/RelayTransport.h"

#include "Base/Async/PacedContinuation.h"
#include "Base/Core/Error.h"
#include "Service/Relay/RelayClientConnection.h"

#include <variant>

namespace vorlix {

namespace {

// One frame at a time, at the reader's pace: what the reader has not taken waits in the relay
// connection's stream, whose backlog limit then holds for this transport and whatever reads it.
// Frames end when the relay connection does, or when that limit cut this reader off; the
// channel is then over, and the connection is let go, so the peer hears it too.
Task<> forward(AsyncStream<RelayClientConnection::Message> frames, PacedContinuation<Data> out, std::weak_ptr<RelayClientConnection> client,
    std::stop_token stop)
{
    while (auto frame = co_await frames.next(stop)) {
        Data bytes
            = std::holds_alternative<Data>(*frame) ? std::get<Data>(std::move(*frame)) : dataFromString(std::get<std::string>(*frame));
        if (!co_await out.yield(std::move(bytes), stop))
            co_return;
    }
    out.finish();
    if (auto connection = client.lock())
        connection->disconnect();
}

} // namespace

RelayTransport::RelayTransport(std::shared_ptr<RelayClientConnection> client) : RelayTransport(std::move(client), AsyncStream<Data>::makeStream()) { }

RelayTransport::RelayTransport(std::shared_ptr<RelayClientConnection> client, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
    : m_client(std::move(client))
    , m_messages(std::move(stream.first))
    , m_continuation(std::move(stream.second))
{
    // Taken now, so that no frame arriving before the forwarding first runs is missed.
    auto frames = std::make_shared<AsyncStream<RelayClientConnection::Message>>(m_client->messages());
    m_forwarding
        = TaskHandle([frames, out = PacedContinuation<Data>(m_continuation), client = std::weak_ptr<RelayClientConnection>(m_client)](
                         std::stop_token stop) { return forward(std::move(*frames), out, client, stop); });
}

RelayTransport::~RelayTransport() = default;

Task<> RelayTransport::send(Data message, std::stop_token stop)
{
    return m_client->send(std::move(message), std::move(stop));
}

Task<> RelayTransport::close(std::stop_token stop)
{
    m_client->disconnect();
    m_continuation.finish();
    // Closed by now, whatever the stop: it can only end the caller's wait, reported as such.
    if (stop.stop_requested())
        throw CancelledError();
    co_return;
}

} // namespace vorlix
