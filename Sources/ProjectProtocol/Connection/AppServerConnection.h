#pragma once

#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Subscriptions/Subscription.h"
#include "ProjectProtocol/Subscriptions/SubscriptionRouter.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace vorlix {

// What a subscription reports its resource's events to.
template<class R>
using SubscriptionEventHandler = std::function<void(const typename SubscriptionTraits<R>::Event&)>;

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

    // Opens a subscription to one resource. Its events are routed to it from the moment it is
    // made, so nothing the server sends in answer to the request is missed; it stays routed
    // when encoding or sending the request fails (the failure reaches the caller).
    template<SubscriptionResource R>
    Task<std::shared_ptr<Subscription<R>>> subscribe(R resource, SubscriptionEventHandler<R> onEvent = {}, std::stop_token stop = {});
    // Closes a subscription this connection opened: its events stop reaching it at once; the
    // server is told, and a failure to tell it is not the caller's concern.
    template<SubscriptionResource R>
    Task<> unsubscribe(std::shared_ptr<Subscription<R>> subscription, std::stop_token stop = {});

private:
    struct Forwarding;

    AppServerConnection(SendOperation send, DisconnectOperation disconnect);

    static Task<> forward(std::shared_ptr<Forwarding> forwarding, std::weak_ptr<AppServerConnection> connection);
    static Task<> runDisconnect(std::shared_ptr<AppServerConnection> self);
    static Task<> sendUnsubscribe(SendOperation send, AppServerSubscriptionID id, std::stop_token stop);

    // Shared with the forwarding, which outlives the connection when its last reference goes.
    std::shared_ptr<SubscriptionRouter> m_router = std::make_shared<SubscriptionRouter>();
    JSONEncoder m_encoder;
    SendOperation m_send;
    DisconnectOperation m_disconnect;
    Observable<bool> m_isConnected { false };
    std::shared_ptr<Forwarding> m_forwarding;
    AsyncStream<AppServerEvent> m_events;
    std::optional<AsyncStream<AppServerEvent>::Continuation> m_eventsContinuation;
};

template<SubscriptionResource R>
Task<std::shared_ptr<Subscription<R>>> AppServerConnection::subscribe(R resource, SubscriptionEventHandler<R> onEvent, std::stop_token stop)
{
    auto subscription = std::make_shared<Subscription<R>>(std::move(resource), SubscriptionID(), std::move(onEvent));
    m_router->registerSubscription(subscription);
    AppServerClientMessage request = AppServerClientMessage::SubscribeResource {
        subscription->id().base, std::string(SubscriptionTraits<R>::kind), dataFromString(m_encoder.encode(subscription->resource())) };
    // Copied: nothing of this object is touched once the send suspends.
    auto send = m_send;
    co_await send(std::move(request), std::move(stop));
    co_return subscription;
}

template<SubscriptionResource R>
Task<> AppServerConnection::unsubscribe(std::shared_ptr<Subscription<R>> subscription, std::stop_token stop)
{
    m_router->unregisterSubscription(*subscription);
    return sendUnsubscribe(m_send, subscription->id().base, std::move(stop));
}

} // namespace vorlix
