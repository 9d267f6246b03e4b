#include "ProjectClient/Connection/RemoteAppClient.h"

#include "Base/Async/Detach.h"
#include "Base/Async/Race.h"
#include "Base/JSON/JSONCodec.h"

#include <utility>

namespace vorlix {

namespace {

Task<> sendRequest(std::shared_ptr<AppTransport> transport, AppServerClientMessage message, std::stop_token stop)
{
    // Encoded before the first suspension; both ends code with default settings.
    Data bytes = dataFromString(JSONEncoder().encode(message));
    co_await transport->send(std::move(bytes), std::move(stop));
}

Task<> closeAfterStoppingReader(std::shared_ptr<AppTransport> transport, std::shared_ptr<std::stop_source> reader)
{
    reader->request_stop();
    co_await transport->close();
}

// The only reader of the transport once the hello exchange is over.
Task<> decodeEvents(std::shared_ptr<AppTransport> transport, AsyncStream<AppServerEvent>::Continuation out, std::stop_token stop)
{
    const JSONDecoder decoder;
    for (;;) {
        auto message = co_await nextMessageOrEnd(transport, stop);
        if (!message)
            break;
        try {
            out.yield(decoder.decode<AppServerEvent>(*message));
        } catch (...) {
            RemoteAppClient::logger().error("Failed to decode ServerEvent: {}", describeFailure(std::current_exception()));
        }
    }
    out.finish();
}

} // namespace

const Logger& RemoteAppClient::logger()
{
    static const Logger instance("VorlixAppServer", "RemoteAppClient");
    return instance;
}

RemoteAppClient::RemoteAppClient(std::shared_ptr<AppTransport> transport, AppServerHello hello, Clock& clock)
    : m_transport(std::move(transport))
    , m_hello(std::move(hello))
    , m_clock(&clock)
{
}

Task<std::shared_ptr<AppServerConnection>> RemoteAppClient::connect(std::stop_token stop)
{
    return connectOver(m_transport, m_hello, m_clock, std::move(stop));
}

Task<std::shared_ptr<AppServerConnection>> RemoteAppClient::connectOver(
    std::shared_ptr<AppTransport> transport, AppServerHello hello, Clock* clock, std::stop_token stop)
{
    std::exception_ptr failure;
    bool timedOut = false;
    // Named, not a temporary inside co_await: g++ 12 mishandles closures made there.
    auto work = [transport, hello](std::stop_token inner) { return handshake(transport, hello, std::move(inner)); };
    try {
        auto exchange = withTimeout(handshakeTimeout, std::move(work), stop, *clock);
        co_return co_await std::move(exchange);
    } catch (const TimeoutError&) {
        timedOut = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (timedOut)
        logger().error("Connection handshake timed out");
    co_await transport->close();
    if (timedOut)
        throw AppServerConnectionError::disconnectedDuringHandshake();
    std::rethrow_exception(failure);
}

Task<std::shared_ptr<AppServerConnection>> RemoteAppClient::handshake(
    std::shared_ptr<AppTransport> transport, AppServerHello hello, std::stop_token stop)
{
    co_await transport->send(dataFromString(JSONEncoder().encode(hello)), stop);
    auto first = co_await transport->messages().next(stop);
    if (!first)
        throw AppServerConnectionError::disconnectedDuringHandshake();
    const auto response = JSONDecoder().decode<AppServerHelloResponse>(*first);
    if (response.rejected)
        throw AppServerConnectionError::rejected(response.rejectionReason.value_or("Unknown reason"));
    // The server decides on versions and rejects; the client only reports what it reached.
    logger().info("Connected to {} ({}) v{}", response.deviceName, rawValue(response.deviceType), response.protocolVersion);

    auto [events, continuation] = AsyncStream<AppServerEvent>::makeStream();
    auto reader = std::make_shared<std::stop_source>();
    // When the connection stops listening, the reader stops reading the transport.
    continuation.setOnTermination([reader](auto) { reader->request_stop(); });
    detach(decodeEvents(transport, continuation, reader->get_token()), logger());
    co_return AppServerConnection::make(
        std::move(events),
        [transport](AppServerClientMessage message, std::stop_token sendStop) {
            return sendRequest(transport, std::move(message), std::move(sendStop));
        },
        [transport, reader]() { return closeAfterStoppingReader(transport, reader); });
}

} // namespace vorlix
