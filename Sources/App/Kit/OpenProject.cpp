/*
 * Reads, stores and hashes the two-way choice between an existing project and a new one. The id
 * getters, the encoder and the hash go through reference(), and where it is null the last two take
 * newSource() instead. Decoding tries the stored reference first, then the kind, then a new agent
 * window, so a damaged record still yields a value.
 */
#include "App/Kit/OpenProject.h"

#include "Base/JSON/DecodingError.h"

namespace vorlix {

const ProjectReference* OpenProject::reference() const
{
    if (const auto* existing = std::get_if<Existing>(&value))
        return &existing->reference;
    return nullptr;
}

const ProjectSource* OpenProject::newSource() const
{
    if (const auto* made = std::get_if<New>(&value))
        return &made->source;
    return nullptr;
}

std::optional<AgentProjectID> OpenProject::agentProjectID() const
{
    if (const auto* existing = reference())
        return existing->agentProjectID();
    return std::nullopt;
}

std::optional<ClassicProjectID> OpenProject::classicProjectID() const
{
    if (const auto* existing = reference())
        return existing->classicProjectID();
    return std::nullopt;
}

JSON JSONCodec<OpenProject>::encode(const OpenProject& project, const Encoding& e)
{
    JSON object = JSON::object();
    if (const auto* reference = project.reference()) {
        // A remote project does not survive a round trip: it is written as {"new": agent} and read
        // back as a new agent window, unequal to the original.
        if (std::holds_alternative<ProjectReference::Remote>(reference->value))
            object["new"] = JSONCodec<ProjectSource>::encode(ProjectSource::agent, e);
        else
            object["existing"] = JSONCodec<ProjectReference>::encode(*reference, e);
    } else {
        // Without a reference the value holds a New, so newSource() is not null here.
        object["new"] = JSONCodec<ProjectSource>::encode(*project.newSource(), e);
    }
    return object;
}

OpenProject JSONCodec<OpenProject>::decode(const Decoding& d)
{
    const auto fallback = OpenProject::makeNew(ProjectSource::agent);
    if (!d.json().is_object())
        return fallback;
    // Each key has its own try, so a bad "existing" does not stop "new" from being read. When both
    // are readable, "existing" wins.
    try {
        if (auto reference = d.decodeIfPresent<ProjectReference>("existing"))
            return OpenProject::existing(std::move(*reference));
    } catch (const DecodingError&) {
        // An unreadable reference falls through to the window's kind.
    }
    try {
        if (auto source = d.decodeIfPresent<ProjectSource>("new"))
            return OpenProject::makeNew(*source);
    } catch (const DecodingError&) {
    }
    return fallback;
}

} // namespace vorlix

std::size_t std::hash<vorlix::OpenProject>::operator()(const vorlix::OpenProject& project) const noexcept
{
    // References hash to even numbers and new windows to odd ones, so the two kinds never collide:
    // an inner hash of 3 gives 6 here and 7 below.
    if (const auto* reference = project.reference())
        return std::hash<vorlix::ProjectReference> {}(*reference) * 2;
    return std::hash<int> {}(static_cast<int>(*project.newSource())) * 2 + 1;
}
