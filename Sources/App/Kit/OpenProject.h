#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Records/ProjectSource.h"

#include <functional>
#include <optional>
#include <variant>

namespace vorlix {

// The project a project window shows: one that exists, or a window for a project of a kind
// that is not created yet. It keys the per-project send state and is what the window group
// stores for each of its windows, so reading it back never fails.
struct OpenProject {
    struct Existing {
        ProjectReference reference;
        bool operator==(const Existing&) const = default;
    };
    struct New {
        ProjectSource source;
        bool operator==(const New&) const = default;
    };
    using Value = std::variant<Existing, New>;
    Value value;

    static OpenProject existing(ProjectReference reference) { return { Existing { std::move(reference) } }; }
    static OpenProject makeNew(ProjectSource source) { return { New { source } }; }

    const ProjectReference* reference() const;
    const ProjectSource* newSource() const;
    // An existing agent or remote project.
    std::optional<AgentProjectID> agentProjectID() const;
    std::optional<ClassicProjectID> classicProjectID() const;

    bool operator==(const OpenProject&) const = default;
};

// {"existing": <reference>} or {"new": <source>}. A remote reference is written as a new agent
// window: remote references have no stored form.
template<>
struct JSONCodec<OpenProject> {
    static constexpr std::string_view typeName = "OpenProject";
    static JSON encode(const OpenProject& project, const Encoding& e);
    static OpenProject decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::OpenProject> {
    std::size_t operator()(const vorlix::OpenProject& project) const noexcept;
};
