#include "AppServer/Transport/RelayTransport.h"

#include "Base/Core/Error.h"
#include "Client/Relay/RelayClientConnection.h"

namespace vorlix {

namespace {

Task<> forward(AsyncStream<RelayClientConnection::Message> frames, AsyncStream<Data>::Continuation continuation, std::stop_token stop)
{
    while (auto frame = co_await frames.next(stop)) {
        if (auto* bytes = std::get_if<Data>(&*frame))
            continuation.yield(std::move(*bytes));
        else
            continuation.yield(dataFromString(std::get<std::string>(*frame)));
    }
    continuation.finish();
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
    m_forwarding = TaskHandle([frames, continuation = m_continuation](std::stop_token stop) { return forward(std::move(*frames), continuation, stop); });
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
