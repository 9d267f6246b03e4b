/*
 * Serves one remote client over a transport, from the hello to the teardown. The hello is checked
 * first; only then is a connection opened through the server and two detached coroutines started:
 * one sends the client's requests into the connection one by one, the other moves the connection's
 * events into a batcher. The serving coroutine itself drains that batcher into the transport. The
 * event side shares one PumpState, whose stop source ends the sending when the caller stops or too
 * many bytes wait. However the sending ends, both coroutines are told to stop before the
 * connection is disconnected and the transport closed.
 */
#include "AppServer/Connection/AppServerBridge.h"

#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Race.h"
#include "Base/JSON/JSONCodec.h"


namespace vorlix {

namespace {

// A default Hello stands for a failed exchange, so the early returns of acceptHello give back
// Hello {} and only its last one says accepted.
struct Hello {
    enum class Outcome { accepted, ended };
    Outcome outcome = Outcome::ended;
    AppServerHello hello {};
};

// Takes the transport by value: the coroutine's own copy keeps it alive for as long as the wait
// runs.
Task<std::optional<Data>> firstMessage(std::shared_ptr<AppTransport> transport, std::stop_token stop)
{
    co_return co_await transport->messages().next(std::move(stop));
}

AppServerHelloResponse response(std::optional<std::string> rejection)
{
    AppServerHelloResponse answer;
    answer.protocolVersion = AppServerBridge::protocolVersion;
    answer.deviceType = AppServerDeviceType::mac;
    answer.deviceName = AppServerBridge::hostName();
    answer.rejected = rejection.has_value();
    answer.rejectionReason = std::move(rejection);
    return answer;
}

// Sends a rejection if it can; whether it arrived changes nothing.
Task<> sendRejection(std::shared_ptr<AppTransport> transport, std::string reason)
{
    try {
        co_await transport->send(dataFromString(JSONEncoder().encode(response(std::move(reason)))));
    } catch (...) { }
}

// Reports failure through its result and leaves the transport open in every case; serveWithBudget
// closes it. The clock is passed in so that the timeout runs on the caller's time.
Task<Hello> acceptHello(std::shared_ptr<AppTransport> transport, Clock* clock, std::stop_token stop)
{
    const Logger& log = AppServerBridge::logger();
    std::optional<Data> first;
    bool timedOut = false;
    auto wait = [transport](std::stop_token inner) { return firstMessage(transport, std::move(inner)); };
    try {
        auto waiting = withTimeout(AppServerBridge::helloTimeout, std::move(wait), stop, *clock);
        first = co_await std::move(waiting);
    } catch (const TimeoutError&) {
        // Kept apart from the other failures for the log alone: a silent client and one that left
        // read differently there.
        timedOut = true;
    } catch (...) {
        // Stopped, or the transport failed: as if the client had left.
    }
    if (timedOut) {
        log.error("Client sent no Hello within {} seconds", AppServerBridge::helloTimeout.count());
        co_return Hello {};
    }
    // Also reached when the wait was stopped or threw, since first is then still empty.
    if (!first) {
        log.error("Client disconnected before sending Hello");
        co_return Hello {};
    }
    AppServerHello hello;
    try {
        hello = JSONDecoder().decode<AppServerHello>(*first);
    } catch (...) {
        log.error("Failed to decode Hello: {}", describeFailure(std::current_exception()));
        co_return Hello {};
    }
    log.info("Client hello: {} ({}) v{}", hello.deviceName, rawValue(hello.deviceType), hello.protocolVersion);
    // An exact match: a client one version newer is turned away just like an older one, and the
    // reason names both versions.
    if (hello.protocolVersion != AppServerBridge::protocolVersion) {
        co_await sendRejection(transport,
            fmt::format("Unsupported protocol version {} (server is v{})", hello.protocolVersion, AppServerBridge::protocolVersion));
        log.error("Rejected client: protocol version {} != {}", hello.protocolVersion, AppServerBridge::protocolVersion);
        co_return Hello {};
    }
    // Only the application's own windows are local, and they never come over a transport.
    if (std::holds_alternative<AppServerConnectionSource::Local>(hello.connectionSource.value)) {
        co_await sendRejection(transport, "Remote clients cannot connect as local");
        log.error("Rejected client: a remote client claimed the local source");
        co_return Hello {};
    }
    try {
        co_await transport->send(dataFromString(JSONEncoder().encode(response(std::nullopt))));
    } catch (...) {
        log.error("Failed to send HelloResponse: {}", describeFailure(std::current_exception()));
        co_return Hello {};
    }
    co_return Hello { Hello::Outcome::accepted, std::move(hello) };
}

// Requests one after another: the next is read only once the server has carried out the last.
// A request still waiting when the client has closed is dropped, not carried out: the transport
// may hold several a client sent just before it went, and one that ran long must not let the
// rest act for a client that is gone.
Task<> forwardClientMessages(std::shared_ptr<AppTransport> transport, std::shared_ptr<AppServerConnection> connection, std::stop_token stop)
{
    const JSONDecoder decoder;
    for (;;) {
        auto message = co_await nextMessageOrEnd(transport, stop);
        if (!message || transport->messages().hasEnded())
            break;
        std::optional<AppServerClientMessage> request;
        try {
            request.emplace(decoder.decode<AppServerClientMessage>(*message));
        } catch (...) {
            // Not a request: dropped, the next one is served.
            AppServerBridge::logger().error("Dropped a request that does not decode: {}", describeFailure(std::current_exception()));
            continue;
        }
        try {
            co_await connection->send(std::move(*request));
        } catch (...) {
            // The request failed on the server; the client hears of results through events.
        }
    }
    // Reached once no further request will be read. Disconnecting ends the connection's events,
    // which makes the pump finish the batcher and so lets serveWithBudget leave its loop.
    co_await connection->disconnect();
}

// Held by shared pointer on both sides, since the detached pump may outlive the serving coroutine.
struct PumpState {
    AppServerBridge::EventBatcher batcher;
    bool overBudget = false;
    // Ends the sender's wait and a send held by a client that stopped reading.
    std::stop_source abort;
};

// Reads events without waiting for the transport, so what a slow client has not taken piles up in
// the batcher, where it can be measured. A budget of 100 lets 100 pending bytes stand and gives up
// at 101.
Task<> pumpEvents(
    std::shared_ptr<AppServerConnection> connection, std::shared_ptr<PumpState> state, std::size_t budget, std::stop_token stop)
{
    for (;;) {
        std::optional<AppServerEvent> event;
        try {
            event = co_await connection->events().next(stop);
        } catch (...) { }
        if (!event)
            break;
        state->batcher.append(std::move(*event));
        if (state->batcher.pendingBytes() > budget) {
            // Set before the stop is requested: the sender that the stop wakes reads this flag to
            // tell a full queue from a plain end.
            state->overBudget = true;
            state->abort.request_stop();
            break;
        }
    }
    // Runs on each way out of the loop, as the sender learns only from this that no further batch
    // will come.
    state->batcher.finish();
}

} // namespace

const Logger& AppServerBridge::logger()
{
    static const Logger instance("VorlixAppServer", "AppServerBridge");
    return instance;
}

std::string AppServerBridge::hostName()
{
    return AppServerHello::thisDeviceName();
}

Task<> AppServerBridge::serve(std::shared_ptr<AppTransport> transport, WeakPort<ConnectionOpener> server, std::stop_token stop, Clock& clock)
{
    return serveWithBudget(std::move(transport), server, pendingByteBudget, std::move(stop), clock);
}

Task<> AppServerBridge::serveWithBudget(
    std::shared_ptr<AppTransport> transport, WeakPort<ConnectionOpener> server, std::size_t byteBudget, std::stop_token stop, Clock& clock)
{
    auto hello = co_await acceptHello(transport, &clock, stop);
    // The server may have gone during the hello; an accepted client then just sees its transport
    // close, with nothing opened for it.
    if (hello.outcome != Hello::Outcome::accepted || !server) {
        co_await transport->close();
        co_return;
    }

    auto opening = server->openConnection(hello.hello.connectionSource);
    auto connection = co_await std::move(opening);
    std::stop_source forwarderStop;
    detach(forwardClientMessages(transport, connection, forwarderStop.get_token()), logger());
    auto pump = std::make_shared<PumpState>();
    std::stop_source pumpStop;
    detach(pumpEvents(connection, pump, byteBudget, pumpStop.get_token()), logger());

    // Runs at once if stop was requested already, so a stop that came during the hello or the
    // opening still ends the loop below. The captured copy of the stop source shares its state
    // with the original.
    std::stop_callback forwardStop(stop, [abort = pump->abort]() mutable { abort.request_stop(); });
    const std::stop_token sendStop = pump->abort.get_token();
    const JSONEncoder encoder;
    bool sending = true;
    while (sending) {
        std::optional<std::vector<AppServerEvent>> batch;
        try {
            batch = co_await pump->batcher.nextBatch(sendStop);
        } catch (...) { }
        // Over budget, a batch already in hand is dropped as well.
        if (!batch || pump->overBudget)
            break;
        for (const AppServerEvent& event : *batch) {
            try {
                co_await transport->send(dataFromString(encoder.encode(event)), sendStop);
            } catch (...) {
                // The outer loop has to end too: sending later events after a failed one would
                // leave a gap in what the client sees.
                sending = false;
                break;
            }
        }
    }
    if (pump->overBudget)
        logger().error("Closing connection of {}: more than {} bytes of events wait for it", hello.hello.deviceName, byteBudget);

    // The pump and the forwarder are stopped first, so that neither stays waiting on what is torn
    // down next. The forwarder may have disconnected already; the connection runs its disconnect
    // operation at most once.
    pumpStop.request_stop();
    forwarderStop.request_stop();
    co_await connection->disconnect();
    co_await transport->close();
}

} // namespace vorlix
