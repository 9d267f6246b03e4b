#pragma once

#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Base/Observation/Observable.h"

#include <functional>
#include <memory>

namespace vorlix {

// A subscription's identifier, chosen by the client: fresh ones are random upper-case UUIDs.
struct SubscriptionID {
    AppServerSubscriptionID base;

    SubscriptionID() = default;
    explicit SubscriptionID(AppServerSubscriptionID id) : base(std::move(id)) { }

    bool operator==(const SubscriptionID&) const = default;
};

// The client's side of one subscription: its parameters, its identifier and its observed state,
// which changes only by the messages the server sends (receive) and by its owner's writes.
// Held by shared pointer: the router keeps it alive while it is registered. Main thread only.
template<SubscriptionResource R>
class Subscription {
public:
    using Traits = SubscriptionTraits<R>;
    using State = typename Traits::State;
    using ServerMessage = typename Traits::ServerMessage;
    using Event = typename Traits::Event;
    using ID = SubscriptionID;

    Subscription(R resource, ID id, std::function<void(const Event&)> onEvent = {})
        : m_resource(std::move(resource))
        , m_id(std::move(id))
        , m_state(Traits::initialState())
        , m_onEvent(std::move(onEvent))
    { }

    const R& resource() const { return m_resource; }
    const ID& id() const { return m_id; }

    const State& state() const { return m_state.value(); }
    // Observers hear of every message applied and every write, once each.
    Observable<State>& observableState() { return m_state; }
    // Grows with every message applied and every write.
    std::uint64_t stateGeneration() const { return m_state.generation(); }
    // The owner's own bookkeeping: one observed change.
    template<class Change>
    void updateState(Change&& change)
    {
        m_state.mutate(std::forward<Change>(change));
    }

    // Folds one message into the state as one observed change, then hands the events it
    // emitted to onEvent in order.
    void receive(const ServerMessage& message)
    {
        SubscriptionContext<R> context;
        m_state.mutate([&](State& state) { Traits::apply(message, state, context); });
        if (!m_onEvent)
            return;
        for (const Event& event : context.events)
            m_onEvent(event);
    }

private:
    R m_resource;
    ID m_id;
    Observable<State> m_state;
    std::function<void(const Event&)> m_onEvent;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::SubscriptionID> {
    std::size_t operator()(const vorlix::SubscriptionID& id) const noexcept
    {
        return std::hash<vorlix::AppServerSubscriptionID>()(id.base);
    }
};
