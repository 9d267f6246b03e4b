/*
 * Completes a local project source with folder defaults, and gives every source kind one common
 * identity that can key hashed containers.
 */
#include "BuildPipeline/Preview/AutoRunSource.h"

#include "Base/Core/Hashing.h"

#include <memory>

namespace vorlix {

namespace {

Task<BuildSettings::Source> buildFolder(std::filesystem::path url)
{
    co_return BuildSettings::Source::directory(std::move(url));
}

} // namespace

// The parameter url is copied, not moved, into the member, since the initialisers after it still
// read the parameter.
LocalProjectAutoRunSource::LocalProjectAutoRunSource(ID id, std::filesystem::path url,
    std::optional<BuildSettings::Source> initialBuildSource, std::function<Task<BuildSettings::Source>()> buildSource,
    std::function<AsyncStream<AutoRunChange>()> changes)
    : id(id)
    , url(url)
    , initialBuildSource(initialBuildSource ? std::move(*initialBuildSource) : BuildSettings::Source::directory(url))
    , buildSource(buildSource ? std::move(buildSource) : [url] { return buildFolder(url); })
    , changes(std::move(changes))
{ }

AutoRunSource::ID AutoRunSource::id() const
{
    return std::visit([](const auto& source) { return ID { source.id }; }, m_value);
}

} // namespace vorlix

std::size_t std::hash<vorlix::AutoRunSource::ID>::operator()(const vorlix::AutoRunSource::ID& id) const noexcept
{
    // The kind is mixed in because equality looks at it too: one address under two kinds makes two
    // unequal identities, which should rarely share a hash.
    const std::size_t kind = id.value.index();
    const std::uintptr_t raw = std::visit([](const auto& identity) { return identity.rawValue; }, id.value);
    return vorlix::hashCombine(vorlix::hashCombine(0, kind), static_cast<std::size_t>(raw));
}
