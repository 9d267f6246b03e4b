#pragma once

#include "Base/JSON/JSONCoding.h"

#include <concepts>
#include <string_view>
#include <vector>

namespace vorlix {

// What each kind of resource subscription defines, in one traits type per resource value R:
//
//     template<>
//     struct SubscriptionTraits<ProjectListSubscription> {
//         using State = …;          // the client's state of one subscription
//         using ServerMessage = …;  // what the server sends, coded as JSON
//         using Event = …;          // what apply reports; NoSubscriptionEvent when nothing
//         static constexpr std::string_view kind = "projectList";
//         static State initialState();
//         static void apply(const ServerMessage&, State&, SubscriptionContext<R>&);
//     };
//
// The resource value itself holds the subscription's parameters: it is coded as JSON (the
// "payload" of the subscribe request) and compared.
template<class R>
struct SubscriptionTraits;

// The event type of kinds that report nothing: no value of it can exist.
struct NoSubscriptionEvent {
    NoSubscriptionEvent() = delete;
};

// Collects the events of one apply step, in emission order; they are delivered after the
// state change, so a callback never sees a half-applied message.
template<class R>
struct SubscriptionContext {
    using Event = typename SubscriptionTraits<R>::Event;

    std::vector<Event> events {};

    // "emit" is a keyword of Qt's.
    void emitEvent(Event event) { events.push_back(std::move(event)); }
};

template<class R>
concept SubscriptionResource = std::equality_comparable<R> && requires(const R& resource, const JSON& json, const JSONEncoder& encoder,
    const typename SubscriptionTraits<R>::ServerMessage& message, typename SubscriptionTraits<R>::State& state,
    SubscriptionContext<R>& context)
{
    typename SubscriptionTraits<R>::State;
    typename SubscriptionTraits<R>::ServerMessage;
    typename SubscriptionTraits<R>::Event;
    {
        SubscriptionTraits<R>::kind
        } -> std::convertible_to<std::string_view>;
    {
        SubscriptionTraits<R>::initialState()
        } -> std::same_as<typename SubscriptionTraits<R>::State>;
    SubscriptionTraits<R>::apply(message, state, context);
    encoder.encode(resource);
    JSONDecoder().decodeFromJSON<R>(json);
    encoder.encode(message);
    JSONDecoder().decodeFromJSON<typename SubscriptionTraits<R>::ServerMessage>(json);
};

} // namespace vorlix
