#pragma once

#include "ProjectProtocol/Protocol/SimulatorSnapshotState.h"
#include "ProjectProtocol/Subscriptions/SubscriptionResource.h"
#include "Base/JSON/JSONCoding.h"
#include "BuildPipeline/Preview/PreviewGroupEvent.h"
#include "BuildPipeline/Preview/PreviewGroupState.h"
#include "Service/Records/Identifiers.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// The preview simulators of one project: their group as the project server keeps it, and the
// signalling of a slot's video stream.
struct SimulatorSubscription {
    AgentProjectID projectID;

    bool operator==(const SimulatorSubscription&) const = default;
    static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &SimulatorSubscription::projectID) }; }
};

// What the project server sends a simulator subscriber. The stream messages go to one viewer
// only; the snapshot and the events to every subscriber of the project.
struct SimulatorServerMessages {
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
struct JSONUnion<SimulatorServerMessages::Value> {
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

VORLIX_JSON_UNION_EXTERN(SimulatorServerMessages::Value);

template<>
struct SubscriptionTraits<SimulatorSubscription> {
    struct State {
        bool isSetupIncomplete = false;
        bool hasReceivedSnapshot = false;
        // Shared: copies of a state see one group, and whoever observes it sees every message
        // applied to it.
        std::shared_ptr<PreviewGroupState> previewGroup = std::make_shared<PreviewGroupState>();
    };
    struct ServerMessage {
        using Value = SimulatorServerMessages::Value;
        Value value;
        ServerMessage(Value message) : value(std::move(message)) { }
    };
    // One per message, carrying its payload, in the variant's order: snapshotApplied,
    // eventApplied, streamOfferReceived, streamICECandidateReceived, streamEnded.
    struct Event {
        SimulatorServerMessages::Value value;
    };
    static constexpr std::string_view kind = "simulator";
    // Each with a group of its own.
    static State initialState() { return {}; }
    // The event is told after the state has changed, so its handler sees the new state. An
    // event before any snapshot is applied all the same; the stream messages change nothing.
    static void apply(const ServerMessage& message, State& state, SubscriptionContext<SimulatorSubscription>& context)
    {
        if (const auto* snapshot = std::get_if<SimulatorSnapshotState>(&message.value)) {
            if (const auto* ready = std::get_if<SimulatorSnapshotState::Ready>(&snapshot->value)) {
                state.isSetupIncomplete = false;
                state.previewGroup->apply(ready->snapshot);
            } else {
                state.isSetupIncomplete = true;
                state.previewGroup->reset();
            }
            state.hasReceivedSnapshot = true;
        } else if (const auto* event = std::get_if<PreviewGroupEvent>(&message.value)) {
            state.previewGroup->apply(*event);
        }
        context.emitEvent(Event { message.value });
    }
};

} // namespace vorlix
