#pragma once

#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Service/Records/Identifiers.h"

#include <optional>

namespace vorlix {

// The earlier versions of one project that a user can preview and restore; each message is a
// whole timeline that replaces the one before.
struct RestoreTimelineSubscription {
    AgentProjectID projectID;

    bool operator==(const RestoreTimelineSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &RestoreTimelineSubscription::projectID) }; }
};

template<>
struct SubscriptionTraits<RestoreTimelineSubscription> {
    struct State {
        std::optional<AppServerRestoreTimelineContent> timeline {};
        bool operator==(const State&) const = default;
    };
    using ServerMessage = AppServerRestoreTimelineContent;
    using Event = NoSubscriptionEvent;
    static constexpr std::string_view kind = "restoreTimeline";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<RestoreTimelineSubscription>&)
    {
        state.timeline = message;
    }
};

} // namespace vorlix
