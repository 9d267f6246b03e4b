/*
 * Registers this machine with the relay and serves each client announced there as a connection to
 * the project server. One event loop handles the host's events in order and maintains two maps in
 * State: the transports that take incoming bytes and the tasks that run bridge(). A payload passes
 * from deliver() into the client's budgeted stream, is opened by EncryptedTransport, is counted
 * against a second budget and reaches AppServerBridge; replies return through
 * ClientTransport::send(). The loop and the bridges hold State weakly and lock it before each use.
 */
#include "AppServer/Transport/RelayServerListener.h"

#include "AppServer/Connection/AppServerBridge.h"
#include "Net/Transport/AppTransport.h"
#include "AppServer/Connection/BudgetedTransport.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectProtocol/Connection/EncryptedTransport.h"
#include "Base/Async/Detach.h"
#include "Base/Async/StreamBudget.h"
#include "Service/Relay/RelayHostConnection.h"
#include "Service/Relay/RelayHostDeviceType.h"

#include <algorithm>

namespace vorlix {

// One relay client's bytes as they come off the host connection, and its way back through it.
class RelayServerListener::ClientTransport : public AppTransport {
public:
    ClientTransport(std::shared_ptr<RelayHostConnection> host, RelayClientID clientId, std::size_t budget)
        : ClientTransport(std::move(host), std::move(clientId), budget, AsyncStream<Data>::makeStream())
    {
    }

    // Outgoing messages go straight to the host connection, addressed by client; the budget below
    // covers only what comes in.
    Task<> send(Data message, std::stop_token stop = {}) override { return m_host->send(m_clientId, std::move(message), std::move(stop)); }
    AsyncStream<Data>& messages() override { return m_messages; }
    // Ends what this side reads; the relay keeps the client until it leaves.
    Task<> close(std::stop_token stop = {}) override
    {
        finish();
        // Closed by now, whatever the stop: it can only end the caller's wait, reported as such.
        if (stop.stop_requested())
            throw CancelledError();
        co_return;
    }

    // False, dropping them, when the bytes would pass the budget.
    bool deliver(Data bytes) { return m_incoming.yield(std::move(bytes)) != StreamBudget<Data>::Outcome::OverBudget; }
    void finish() { m_incoming.continuation().finish(); }

private:
    // Takes both ends of one stream: the reading end goes to messages(), the writing end into the
    // budget. Bytes are charged as opaque because they are still encrypted here; bridge() charges
    // the opened messages separately.
    ClientTransport(std::shared_ptr<RelayHostConnection> host, RelayClientID clientId, std::size_t budget,
        std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
        : m_host(std::move(host))
        , m_clientId(std::move(clientId))
        , m_messages(std::move(stream.first))
        , m_incoming(std::move(stream.second), budget, PeerMessageCharge::opaque)
    {
    }

    std::shared_ptr<RelayHostConnection> m_host;
    RelayClientID m_clientId;
    AsyncStream<Data> m_messages;
    // Boxes wait here until the encrypted transport opens them.
    StreamBudget<Data> m_incoming;
};

const Logger& RelayServerListener::logger()
{
    static const Logger instance("VorlixAppServer", "RelayServerListener");
    return instance;
}

RelayServerListener::RelayServerListener(WeakPort<ConnectionOpener> server, std::function<void()> onClientConnected, Clock& clock, std::size_t clientByteBudget)
    : m_state(std::make_shared<State>())
{
    m_state->server = server;
    m_state->onClientConnected = std::move(onClientConnected);
    // Only the address is kept, and it is handed on to each bridge, so the clock must outlive them
    // as well as this object.
    m_state->clock = &clock;
    m_state->clientByteBudget = clientByteBudget;
}

// Does not call stop(). State goes with its last strong reference, and a startOn() that is still
// registering holds one.
RelayServerListener::~RelayServerListener() = default;

Task<> RelayServerListener::start(VorlixClientEnvironment environment, std::string sessionToken, std::string name, std::stop_token stop)
{
    // The coroutine is static and owns a reference to State, so it does not touch the listener
    // after a suspension.
    return startOn(m_state, environment, std::move(sessionToken), std::move(name), std::move(stop));
}

Task<> RelayServerListener::startOn(
    std::shared_ptr<State> state, VorlixClientEnvironment environment, std::string sessionToken, std::string name, std::stop_token stop)
{
    if (state->hostConnection)
        co_return;
    logger().info("Starting relay host '{}'", name);
    auto host = std::make_shared<RelayHostConnection>(environment, std::move(sessionToken), *state->clock);
    // Stored before the first suspension: a second start() during registration then returns at
    // once, and stop() can find the connection and end it.
    state->hostConnection = host;
    // Listening from before the registration: a client the relay announces right behind it
    // waits in the stream until the loop below reads it.
    auto events = std::make_shared<AsyncStream<RelayHostConnection::ClientEvent>>(host->events());
    co_await host->connect(name, currentProtocolVersion, currentRelayHostDeviceType(), stop);
    // A stop while registering ends the registration, and the connect above with it.
    const auto hostId = host->hostId().value();
    logger().info("Relay host registered as {}", hostId ? hostId->rawValue : std::string("unknown"));
    // The lambda is no coroutine itself; it calls eventLoop(), which takes its arguments by value
    // and so does not depend on the lambda's captures staying alive.
    state->eventLoopTask = TaskHandle([weak = Weak(state), events](std::stop_token loopStop) { return eventLoop(weak, events, loopStop); });
}

Task<> RelayServerListener::eventLoop(Weak weak, std::shared_ptr<AsyncStream<RelayHostConnection::ClientEvent>> events, std::stop_token stop)
{
    using Event = RelayHostConnection::ClientEvent;
    while (auto event = co_await events->next(stop)) {
        // Locked anew for each event and released before the next wait, so an idle loop does not
        // keep State alive. Handlers run to completion in between, which means a client is entered
        // in the maps before its first frame is looked up.
        auto state = weak.lock();
        if (!state)
            co_return;
        if (const auto* connected = std::get_if<Event::Connected>(&event->value))
            clientConnected(state, connected->clientId);
        else if (const auto* gone = std::get_if<Event::Disconnected>(&event->value))
            clientDisconnected(*state, gone->clientId);
        else if (auto* data = std::get_if<Event::DataFrame>(&event->value))
            deliver(state, data->clientId, std::move(data->payload), false);
        else if (auto* text = std::get_if<Event::TextFrame>(&event->value))
            deliver(state, text->clientId, dataFromString(text->payload), true);
    }
    if (weak.lock())
        logger().info("Relay host event loop ended");
}

void RelayServerListener::clientConnected(const std::shared_ptr<State>& state, const RelayClientID& client)
{
    // The relay should not announce a client it has already announced; if it does, the new
    // announcement wins and what was held for the old one ends.
    if (auto held = state->clientTransports.find(client); held != state->clientTransports.end()) {
        held->second->finish();
        state->clientTransports.erase(held);
    }
    state->clientBridgeTasks.erase(client);

    logger().info("Relay client connected: {} (active clients: {})", client.rawValue, state->clientTransports.size());
    // The handler runs before this client is in either map, so the counts it can read do not
    // include the client yet.
    if (state->onClientConnected)
        callGuarded("the relay client-connected handler", state->onClientConnected);
    auto transport = std::make_shared<ClientTransport>(state->hostConnection, client, state->clientByteBudget);
    // Entered before the bridge starts, so that the bridge's cleanup finds it. Frames that arrive
    // during the key exchange collect in its stream.
    state->clientTransports[client] = transport;
    // The bridge gets copies of all it needs to serve. State is only needed for dropping the
    // client and for the final cleanup.
    auto bridging = [weak = Weak(state), client, transport, server = state->server, clock = state->clock, budget = state->clientByteBudget](
                        std::stop_token stop) { return bridge(weak, client, transport, server, clock, budget, stop); };
    state->clientBridgeTasks[client] = TaskHandle(std::move(bridging));
}

void RelayServerListener::clientDisconnected(State& state, const RelayClientID& client)
{
    logger().info("Relay client disconnected: {}", client.rawValue);
    if (auto held = state.clientTransports.find(client); held != state.clientTransports.end()) {
        // Ending the stream tells a bridge that is still reading that no more bytes will come. A
        // client already dropped has no transport left but still has its bridge entry, which goes
        // below.
        held->second->finish();
        state.clientTransports.erase(held);
    }
    state.clientBridgeTasks.erase(client);
}

void RelayServerListener::deliver(const std::shared_ptr<State>& state, const RelayClientID& client, Data payload, bool isText)
{
    auto held = state->clientTransports.find(client);
    // Also reached for a client that was dropped, or whose bridge has ended, while the relay goes
    // on forwarding its frames. The payload is discarded.
    if (held == state->clientTransports.end()) {
        if (isText)
            logger().error("Text for unknown client {}", client.rawValue);
        else
            logger().error("Data for unknown client {} ({} bytes)", client.rawValue, payload.size());
        return;
    }
    // Copied out of the map because dropClient() erases the entry, and a reference into it would
    // dangle.
    auto transport = held->second;
    if (!transport->deliver(std::move(payload)))
        dropClient(*state, client, transport);
}

void RelayServerListener::dropClient(State& state, const RelayClientID& client, const std::shared_ptr<ClientTransport>& transport)
{
    // Reached from either budget, the encrypted bytes or the opened messages. Comparing the
    // transport makes a second report do nothing, and keeps a late report for an old connection
    // from dropping a client that has been announced again.
    auto held = state.clientTransports.find(client);
    if (held == state.clientTransports.end() || held->second != transport)
        return;
    logger().error("Dropping relay client {}: more than {} bytes wait for the server", client.rawValue, state.clientByteBudget);
    transport->finish();
    state.clientTransports.erase(held);
    // What waits for the server is dropped with the bridge; the entry stays until the relay
    // says the client left.
    if (auto bridging = state.clientBridgeTasks.find(client); bridging != state.clientBridgeTasks.end())
        bridging->second.cancel();
}

Task<> RelayServerListener::bridge(Weak weak, RelayClientID client, std::shared_ptr<ClientTransport> transport, WeakPort<ConnectionOpener> server,
    Clock* clock, std::size_t budget, std::stop_token stop)
{
    std::shared_ptr<EncryptedTransport> encrypted;
    try {
        encrypted = co_await EncryptedTransport::make(transport, stop, *clock);
    } catch (...) {
        // A cancelled exchange is an ordinary end and is not logged as a failure. The exception
        // stops here in both cases: `encrypted` stays null, serving is skipped and the cleanup at
        // the end still runs.
        if (!isCancellation(std::current_exception()))
            logger().error("Key exchange failed for client {}: {}", client.rawValue, describeFailure(std::current_exception()));
        transport->finish();
    }
    if (encrypted) {
        // State is captured weakly, but the transport strongly, since dropClient() needs it to
        // recognise which connection is meant.
        auto onOverBudget = [weak, client, transport] {
            if (auto state = weak.lock())
                dropClient(*state, client, transport);
        };
        // The same figure is applied a second time, to decoded messages. With the default, a
        // client may have 64 MiB of encrypted bytes waiting and, counted apart, 64 MiB of opened
        // messages.
        auto served = std::make_shared<BudgetedTransport>(encrypted, budget, PeerMessageCharge::decoded, onOverBudget);
        co_await AppServerBridge::serve(served, server, stop, *clock);
    }
    if (auto state = weak.lock()) {
        auto held = state->clientTransports.find(client);
        // If the client was announced again while this bridge was ending, the map already holds
        // the newer transport, which must stay. The task's own entry is not erased here; that is
        // left to the disconnect event, a new announcement or stop().
        if (held != state->clientTransports.end() && held->second == transport)
            state->clientTransports.erase(held);
    }
}

void RelayServerListener::stop()
{
    State& state = *m_state;
    logger().info("Stopping relay host ({} active clients)", state.clientBridgeTasks.size());
    // The loop is cancelled first, so that it does not add clients while the existing ones are
    // being ended.
    state.eventLoopTask.cancel();
    // Moved into a local before iterating: a bridge that ends erases its transport from the member
    // map, which could invalidate an iterator over it. The clear() is there because a moved-from
    // map has no guaranteed content.
    auto transports = std::move(state.clientTransports);
    state.clientTransports.clear();
    for (auto& [client, transport] : transports)
        transport->finish();
    // Taken out the same way, so the member map is already empty when the first task is cancelled.
    auto bridges = std::move(state.clientBridgeTasks);
    state.clientBridgeTasks.clear();
    for (auto& [client, task] : bridges)
        task.cancel();
    // The member is null before disconnect() runs, so start() can register again afterwards; with
    // no host connection there is nothing to do.
    if (auto host = std::exchange(state.hostConnection, nullptr))
        host->disconnect();
}

} // namespace vorlix
