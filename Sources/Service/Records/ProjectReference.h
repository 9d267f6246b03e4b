#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Service/Records/Identifiers.h"
#include "Service/Records/ServerIdentity.h"

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// Names any project: a classic project of the service, an agent project of this Mac's own
// project server, or one served by another Mac. JSON: a string, the classic identifier as it
// is or "local:" and the agent identifier. A remote reference has no text form and is never
// written (encoding one fails); none results from reading.
struct ProjectReference {
    struct Remote {
        AgentProjectID id;
        ServerIdentity server;
        bool operator==(const Remote&) const = default;
    };

    // The cases in order: classic, agent, remote.
    using Value = std::variant<ClassicProjectID, AgentProjectID, Remote>;
    Value value;

    ProjectReference() = default;
    ProjectReference(ClassicProjectID id) : value(std::move(id)) { }
    ProjectReference(AgentProjectID id) : value(std::move(id)) { }
    ProjectReference(Remote remote) : value(std::move(remote)) { }

    bool isAgentProject() const { return value.index() != 0; }
    std::optional<ClassicProjectID> classicProjectID() const;
    // Only a project of this Mac's own server.
    std::optional<AgentProjectID> localAgentProjectID() const;
    // A local or a remote agent project.
    std::optional<AgentProjectID> agentProjectID() const;
    std::optional<ServerIdentity> serverIdentity() const;

    // "classic(…)", "agent(…)" or "remote(…, bonjour(…))", for logs.
    std::string debugDescription() const;

    bool operator==(const ProjectReference&) const = default;
};

template<>
struct JSONCodec<ProjectReference> {
    static constexpr std::string_view typeName = "ProjectReference";
    static JSON encode(const ProjectReference& reference, const Encoding&);
    static ProjectReference decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::ProjectReference> {
    std::size_t operator()(const vorlix::ProjectReference& reference) const noexcept;
};
