#pragma once

#include "ProjectProtocol/Protocol/AppServerWireEvent.h"
#include "Base/JSON/JSONCoding.h"

#include <variant>

namespace vorlix {

// Everything the project server sends a client: one message of one of its subscriptions.
struct AppServerEvent {
    struct SubscriptionEvent {
        AppServerWireEvent wireEvent;
        bool operator==(const SubscriptionEvent&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("wireEvent", &SubscriptionEvent::wireEvent) }; }
    };

    using Value = std::variant<SubscriptionEvent>;
    Value value;

    AppServerEvent(Value event) : value(std::move(event)) { }
    AppServerEvent(SubscriptionEvent event) : value(std::move(event)) { }

    const AppServerWireEvent& wireEvent() const { return std::get<SubscriptionEvent>(value).wireEvent; }

    bool operator==(const AppServerEvent&) const = default;
};

template<>
struct JSONUnion<AppServerEvent::Value> {
    static constexpr std::string_view typeName = "AppServerEvent";
    static constexpr std::string_view discriminatorTypeName = "TypeIdentifier";
    static constexpr std::string_view discriminator = "type";
    static constexpr JSONUnionCase cases[] = { { "subscriptionEvent" } };
};

VORLIX_JSON_UNION_EXTERN(AppServerEvent::Value);

} // namespace vorlix
