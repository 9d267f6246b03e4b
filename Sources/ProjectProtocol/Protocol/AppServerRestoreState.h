#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Foundation/Git/GitCommit.h"

#include <functional>
#include <variant>

namespace vorlix {

// Whether a project shows an earlier version: {"idle":{}} or {"previewing":{"commitID":…}}.
struct AppServerRestoreState {
    struct Idle {
        bool operator==(const Idle&) const = default;
        static constexpr auto codingFields() { return std::tuple {}; }
    };
    struct Previewing {
        GitCommit::ID commitID;
        bool operator==(const Previewing&) const = default;
    };

    using Value = std::variant<Idle, Previewing>;
    Value value;

    AppServerRestoreState() = default;
    AppServerRestoreState(Value state) : value(std::move(state)) { }
    AppServerRestoreState(Idle state) : value(state) { }
    AppServerRestoreState(Previewing state) : value(std::move(state)) { }

    bool isIdle() const { return std::holds_alternative<Idle>(value); }
    // The previewed commit, or nothing while idle.
    const GitCommit::ID* previewedCommit() const
    {
        const auto* previewing = std::get_if<Previewing>(&value);
        return previewing ? &previewing->commitID : nullptr;
    }

    bool operator==(const AppServerRestoreState&) const = default;
};

template<>
struct JSONCodec<AppServerRestoreState::Previewing> {
    static JSON encode(const AppServerRestoreState::Previewing& state, const Encoding& e)
    {
        JSON object = JSON::object();
        object.emplace("commitID", e.encode(state.commitID));
        return object;
    }
    static AppServerRestoreState::Previewing decode(const Decoding& d) { return { d.decode<GitCommit::ID>("commitID") }; }
};

template<>
struct JSONUnion<AppServerRestoreState::Value> {
    static constexpr std::string_view typeName = "AppServerRestoreState";
    static constexpr std::string_view discriminator = "";
    static constexpr JSONUnionCase cases[] = { { "idle" }, { "previewing" } };
};

VORLIX_JSON_UNION_EXTERN(AppServerRestoreState::Value);

} // namespace vorlix

template<>
struct std::hash<vorlix::AppServerRestoreState> {
    std::size_t operator()(const vorlix::AppServerRestoreState& state) const noexcept
    {
        const auto* commit = state.previewedCommit();
        return commit ? std::hash<vorlix::GitCommit::ID>()(*commit) : 0;
    }
};
