/*
 * Wraps a variant of two states and describes its JSON form: the union description names the
 * cases, and the codec of Ready hands over to the snapshot's own.
 */
#pragma once

#include "Base/JSON/JSONCoding.h"
#include "BuildPipeline/Preview/PreviewGroupSnapshot.h"

#include <variant>

namespace vorlix {

// What the simulator resource reports: setup still to do, or the preview group's snapshot.
struct SimulatorSnapshotState {
    struct SetupIncomplete {
        bool operator==(const SetupIncomplete&) const = default;
        static constexpr auto codingFields() { return std::tuple {}; }
    };
    struct Ready {
        PreviewGroupSnapshot snapshot;
        bool operator==(const Ready&) const = default;
    };

    using Value = std::variant<SetupIncomplete, Ready>;
    Value value;

    // The constructors are implicit, so either state, or a whole variant, can be passed or
    // returned where the wrapper is expected.
    SimulatorSnapshotState(Value state) : value(std::move(state)) { }
    SimulatorSnapshotState(SetupIncomplete state) : value(state) { }
    SimulatorSnapshotState(Ready state) : value(std::move(state)) { }

    bool operator==(const SimulatorSnapshotState&) const = default;
};

template<>
struct JSONCodec<SimulatorSnapshotState::Ready> {
    // Writes the snapshot itself with no key for the member around it, and decode() reads that
    // same shape.
    static JSON encode(const SimulatorSnapshotState::Ready& ready, const Encoding& e) { return e.encode(ready.snapshot); }
    static SimulatorSnapshotState::Ready decode(const Decoding& d) { return { d.decode<PreviewGroupSnapshot>() }; }
};

template<>
struct JSONUnion<SimulatorSnapshotState::Value> {
    static constexpr std::string_view typeName = "SimulatorSnapshotState";
    static constexpr std::string_view discriminator = "";
    // The names stand in the order of the variant's alternatives; keep the two in step when adding
    // a state.
    static constexpr JSONUnionCase cases[] = { { "setupIncomplete" }, { "ready", JSONUnionCase::Unlabelled } };
};

VORLIX_JSON_UNION_EXTERN(SimulatorSnapshotState::Value);

} // namespace vorlix
