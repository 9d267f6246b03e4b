#pragma once

#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "Base/Core/Data.h"
#include "Base/JSON/JSONCoding.h"

#include <array>
#include <optional>
#include <string>

namespace vorlix {

// One message of one subscription, on its way to the client that opened it: the payload is
// the resource's message, encoded with the connection's encoder.
struct AppServerWireEvent {
    enum class EventType { message };

    friend constexpr auto rawTexts(EventType) { return std::to_array<RawText<EventType>>({ { EventType::message, "message" } }); }

    AppServerSubscriptionID subscriptionID { std::string() };
    EventType type = EventType::message;
    Data payload;
    // Part of the format; nothing here sets it.
    std::optional<std::string> coalescingKey {};

    bool operator==(const AppServerWireEvent&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("subscriptionID", &AppServerWireEvent::subscriptionID),
            jsonField("type", &AppServerWireEvent::type),
            jsonField("payload", &AppServerWireEvent::payload),
            jsonField("coalescingKey", &AppServerWireEvent::coalescingKey),
        };
    }
};

} // namespace vorlix
