/*
 * Queries, prints, codes and hashes references to classic projects, local agent projects and agent
 * projects on a remote server. Most functions test the variant's alternatives in turn and treat
 * the last as remote, so a new alternative needs a branch in each of them. The text form covers
 * only the first two kinds, told apart by a prefix. The coding of ProjectSource and the hash of
 * ServerIdentity live here as well.
 */
#include "Service/Records/ProjectReference.h"

#include "Base/Core/RecordHashing.h"
#include "Service/Records/ProjectSource.h"

namespace vorlix {

namespace {

// Encoding and decoding share this prefix: "local:abc" is the agent project abc, and plain "abc"
// the classic project abc.
constexpr std::string_view agentPrefix = "local:";

std::string serverDescription(const ServerIdentity& server)
{
    if (const auto* bonjour = std::get_if<ServerIdentity::Bonjour>(&server.value))
        return "bonjour(" + bonjour->id + ")";
    return "relay(" + std::get<ServerIdentity::Relay>(server.value).id.rawValue + ")";
}

} // namespace

std::optional<ClassicProjectID> ProjectReference::classicProjectID() const
{
    if (const auto* id = std::get_if<ClassicProjectID>(&value))
        return *id;
    return std::nullopt;
}

std::optional<AgentProjectID> ProjectReference::localAgentProjectID() const
{
    if (const auto* id = std::get_if<AgentProjectID>(&value))
        return *id;
    return std::nullopt;
}

// Gives the identifier wherever the agent project lives, so the result alone does not tell a local
// project from a remote one; serverIdentity does.
std::optional<AgentProjectID> ProjectReference::agentProjectID() const
{
    if (const auto* remote = std::get_if<Remote>(&value))
        return remote->id;
    return localAgentProjectID();
}

std::optional<ServerIdentity> ProjectReference::serverIdentity() const
{
    if (const auto* remote = std::get_if<Remote>(&value))
        return remote->server;
    return std::nullopt;
}

std::string ProjectReference::debugDescription() const
{
    if (const auto* id = std::get_if<ClassicProjectID>(&value))
        return "classic(" + id->base + ")";
    if (const auto* id = std::get_if<AgentProjectID>(&value))
        return "agent(" + id->base + ")";
    const auto& remote = std::get<Remote>(value);
    return "remote(" + remote.id.base + ", " + serverDescription(remote.server) + ")";
}

// Throws for a remote reference, so callers that may hold one have to handle EncodingError.
JSON JSONCodec<ProjectReference>::encode(const ProjectReference& reference, const Encoding&)
{
    if (const auto* id = std::get_if<ClassicProjectID>(&reference.value))
        return id->base;
    if (const auto* id = std::get_if<AgentProjectID>(&reference.value))
        return std::string(agentPrefix) + id->base;
    // Any text would read back as another project.
    throw EncodingError("A remote project reference has no text form.");
}

ProjectReference JSONCodec<ProjectReference>::decode(const Decoding& d)
{
    std::string text = d.decode<std::string>();
    // The match is case-sensitive. "local:" alone gives an agent project with an empty identifier,
    // and text without the prefix, empty text included, is a classic project.
    if (text.starts_with(agentPrefix))
        return AgentProjectID(text.substr(agentPrefix.size()));
    return ClassicProjectID(std::move(text));
}

JSON JSONCodec<ProjectSource>::encode(ProjectSource source, const Encoding&)
{
    JSON object = JSON::object();
    // The case is the object's only key and its value is an empty object: {"network": {}} for
    // classic, {"local": {}} for agent.
    object.emplace(source == ProjectSource::classic ? "network" : "local", JSON::object());
    return object;
}

ProjectSource JSONCodec<ProjectSource>::decode(const Decoding& d)
{
    d.expectObject();
    // Only the key's presence counts, not its value. Should both keys be present, classic wins
    // because it is tested first.
    if (d.json().contains("network"))
        return ProjectSource::classic;
    if (d.json().contains("local"))
        return ProjectSource::agent;
    d.throwDataCorrupted("Unknown ProjectSource case");
}

} // namespace vorlix

std::size_t std::hash<vorlix::ServerIdentity>::operator()(const vorlix::ServerIdentity& identity) const noexcept
{
    const std::string& id = std::holds_alternative<vorlix::ServerIdentity::Bonjour>(identity.value)
        ? std::get<vorlix::ServerIdentity::Bonjour>(identity.value).id
        : std::get<vorlix::ServerIdentity::Relay>(identity.value).id.rawValue;
    // Mixing in the index helps a Bonjour and a relay server with the same identifier text to hash
    // differently.
    return vorlix::hashCombine(identity.value.index(), std::hash<std::string>()(id));
}

std::size_t std::hash<vorlix::ProjectReference>::operator()(const vorlix::ProjectReference& reference) const noexcept
{
    using vorlix::hashCombine;
    // Starts from the alternative's index, since a classic and an agent project can carry the same
    // text.
    std::size_t seed = reference.value.index();
    if (const auto* id = std::get_if<vorlix::ClassicProjectID>(&reference.value))
        return hashCombine(seed, std::hash<std::string>()(id->base));
    if (const auto* id = std::get_if<vorlix::AgentProjectID>(&reference.value))
        return hashCombine(seed, std::hash<std::string>()(id->base));
    // The function is noexcept, so an alternative not handled above would make std::get end the
    // program instead of throwing to the caller.
    const auto& remote = std::get<vorlix::ProjectReference::Remote>(reference.value);
    seed = hashCombine(seed, std::hash<std::string>()(remote.id.base));
    // The server takes part as well, so one project identifier on two servers gives two distinct
    // inputs to the hash.
    return hashCombine(seed, std::hash<vorlix::ServerIdentity>()(remote.server));
}
