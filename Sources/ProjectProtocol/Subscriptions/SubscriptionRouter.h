#pragma once

#include "ProjectProtocol/Protocol/AppServerWireEvent.h"
#include "ProjectProtocol/Subscriptions/Subscription.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace vorlix {

// Hands each wire event of a connection to the subscription it belongs to. A payload that
// does not decode as the kind's message is dropped: the subscription keeps its state and
// applies the next one. Main thread only.
class SubscriptionRouter {
public:
    using Sink = std::function<void(const AppServerWireEvent&)>;

    // Replaces any sink under the same identifier; keeps the subscription alive until unregistered.
    template<SubscriptionResource R>
    void registerSubscription(std::shared_ptr<Subscription<R>> subscription)
    {
        const AppServerSubscriptionID id = subscription->id().base;
        m_wireEventSinks.insert_or_assign(
            id, [subscription = std::move(subscription), decoder = JSONDecoder()](const AppServerWireEvent& event) {
                std::optional<typename SubscriptionTraits<R>::ServerMessage> message;
                try {
                    message.emplace(decoder.decode<typename SubscriptionTraits<R>::ServerMessage>(event.payload));
                } catch (const DecodingError&) {
                    return; // a message this kind cannot read changes nothing
                }
                subscription->receive(*message);
            });
    }

    template<SubscriptionResource R>
    void unregisterSubscription(const Subscription<R>& subscription)
    {
        m_wireEventSinks.erase(subscription.id().base);
    }

    // Nothing happens for an identifier that has no subscription.
    void route(const AppServerWireEvent& event);

    bool isEmpty() const { return m_wireEventSinks.empty(); }

private:
    std::unordered_map<AppServerSubscriptionID, Sink> m_wireEventSinks;
};

} // namespace vorlix
