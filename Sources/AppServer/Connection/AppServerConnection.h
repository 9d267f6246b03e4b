#pragma once

#include "AppServer/Protocol/AppServerClientMessage.h"
#include "AppServer/Protocol/AppServerEvent.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <unordered_map>

namespace vorlix {

// The handle through which a client talks to a project server: it sends requests, routes each
// incoming event to the subscription it belongs to and republishes it on events(), and closes.
// It knows nothing of where messages go: its maker supplies the incoming events, the operation
// that delivers one request and the one that tells the other side the connection is closed
// (the server for in-process clients and bridged remote clients, a transport for a remote
// client). Main thread only.
class AppServerConnection : public std::enable_shared_from_this<AppServerConnection> {
public:
    using SendOperation = std::function<Task<>(AppServerClientMessage, std::stop_token)>;
    using DisconnectOperation = std::function<Task<>()>;
    using WireEventSink = std::function<void(const AppServerWireEvent&)>;

    // Starts forwarding the incoming events before it returns. The forwarding holds the
    // connection weakly: dropping the last reference without disconnect() tells the other side
    // nothing, and forwarding goes on until the incoming events end.
    static std::shared_ptr<AppServerConnection> make(
        AsyncStream<AppServerEvent> incoming, SendOperation send, DisconnectOperation disconnect);

    AppServerConnection(const AppServerConnection&) = delete;
    AppServerConnection& operator=(const AppServerConnection&) = delete;

    // Runs the send operation; its failure reaches the caller unchanged.
    Task<> send(AppServerClientMessage message, std::stop_token stop = {});

    // Closes the connection: the disconnect operation runs at most once, and never once the
    // other side went away first.
    Task<> disconnect(std::stop_token stop = {});
    // disconnect() without waiting for it.
    void disconnectInBackground();

    // Every incoming event in arrival order, after its subscription's sink has taken it. One
    // reader; ends after the connection closes or the other side goes away.
    AsyncStream<AppServerEvent>& events() { return m_events; }

    bool isConnected() const { return m_isConnected.value(); }
    const Observable<bool>& connectedState() const { return m_isConnected; }
    // Present from construction until disconnect(); kept (finished) when the other side ended it.
    bool hasForwardingTask() const { return m_forwarding != nullptr; }

    // Where the events of one subscription go; a later sink for the same identifier replaces
    // it. Events for an identifier without a sink are only republished.
    void setWireEventSink(const AppServerSubscriptionID& id, WireEventSink sink);
    void removeWireEventSink(const AppServerSubscriptionID& id);

private:
    struct Routing {
        std::unordered_map<AppServerSubscriptionID, WireEventSink> sinks;
        void route(const AppServerWireEvent& event) const;
    };
    struct Forwarding;

    AppServerConnection(SendOperation send, DisconnectOperation disconnect);

    static Task<> forward(std::shared_ptr<Forwarding> forwarding, std::weak_ptr<AppServerConnection> connection);
    static Task<> runDisconnect(std::shared_ptr<AppServerConnection> self);

    std::shared_ptr<Routing> m_routing = std::make_shared<Routing>();
    SendOperation m_send;
    DisconnectOperation m_disconnect;
    Observable<bool> m_isConnected { false };
    std::shared_ptr<Forwarding> m_forwarding;
    AsyncStream<AppServerEvent> m_events;
    std::optional<AsyncStream<AppServerEvent>::Continuation> m_eventsContinuation;
};

} // namespace vorlix
