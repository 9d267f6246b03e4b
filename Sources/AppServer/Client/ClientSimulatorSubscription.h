#pragma once

#include "AppServer/Protocol/SimulatorSnapshotState.h"
#include "AppServer/Subscriptions/SimulatorSubscription.h"
#include "AppServer/Subscriptions/SubscriptionResource.h"
#include "BuildPipeline/Preview/PreviewGroupEvent.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// The client's side of the simulator resource: the preview group as the server last described
// it, and the signalling of a slot's video stream. The group is kept as the server's last
// snapshot; until the client keeps a group state of its own, an event does not change it.
struct ClientSimulatorMessages {
    struct StreamOffer {
        PreviewSlotID slotID;
        std::string sdp;
        bool operator==(const StreamOffer&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("slotID", &StreamOffer::slotID), jsonField("sdp", &StreamOffer::sdp) };
        }
    };
    struct StreamICECandidate {
        PreviewSlotID slotID;
        std::string candidate;
        std::int32_t sdpMLineIndex = 0;
        std::optional<std::string> sdpMid {};
        bool operator==(const StreamICECandidate&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("slotID", &StreamICECandidate::slotID), jsonField("candidate", &StreamICECandidate::candidate),
                jsonField("sdpMLineIndex", &StreamICECandidate::sdpMLineIndex), jsonField("sdpMid", &StreamICECandidate::sdpMid) };
        }
    };
    struct StreamEnded {
        PreviewSlotID slotID;
        bool operator==(const StreamEnded&) const = default;
        static constexpr auto codingFields() { return std::tuple { jsonField("slotID", &StreamEnded::slotID) }; }
    };

    // snapshot, event, streamOffer, streamICECandidate, streamEnded.
    using Value = std::variant<SimulatorSnapshotState, PreviewGroupEvent, StreamOffer, StreamICECandidate, StreamEnded>;
};

template<>
struct JSONUnion<ClientSimulatorMessages::Value> {
    static constexpr std::string_view typeName = "ServerMessage";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = {
        { "snapshot", JSONUnionCase::Unlabelled },
        { "event", JSONUnionCase::Unlabelled },
        { "streamOffer" },
        { "streamICECandidate" },
        { "streamEnded" },
    };
};

VORLIX_JSON_UNION_EXTERN(ClientSimulatorMessages::Value);

template<>
struct SubscriptionTraits<SimulatorSubscription> {
    struct State {
        bool isSetupIncomplete = false;
        bool hasReceivedSnapshot = false;
        PreviewGroupSnapshot previewGroup {};
        bool operator==(const State&) const = default;
    };
    struct ServerMessage {
        using Value = ClientSimulatorMessages::Value;
        Value value;
        ServerMessage(Value message) : value(std::move(message)) { }
    };
    // One per message, carrying its payload: snapshotApplied, eventApplied,
    // streamOfferReceived, streamICECandidateReceived, streamEnded, in the variant's order.
    struct Event {
        ClientSimulatorMessages::Value value;
    };
    static constexpr std::string_view kind = "simulator";
    static State initialState() { return {}; }
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<SimulatorSubscription>& context)
    {
        if (const auto* snapshot = std::get_if<SimulatorSnapshotState>(&message.value)) {
            if (const auto* ready = std::get_if<SimulatorSnapshotState::Ready>(&snapshot->value)) {
                state.isSetupIncomplete = false;
                state.previewGroup = ready->snapshot;
            } else {
                state.isSetupIncomplete = true;
                state.previewGroup = {};
            }
            state.hasReceivedSnapshot = true;
        }
        context.emitEvent(Event { message.value });
    }
};

} // namespace vorlix
