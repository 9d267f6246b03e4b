/*
 * Builds the storage paths by joining names only. Project and build folders share underBase, which
 * checks the base and the identifier, so both have the same layout and the same cases without a
 * result.
 */
#include "ProjectProtocol/Storage/ProjectStorage.h"

#include "AI/Agent/AgentResources.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/PathSafety.h"

namespace vorlix {

namespace {

std::optional<std::filesystem::path> libraryBase()
{
    auto library = AppPaths::library();
    if (library.empty())
        return std::nullopt;
    return library / "Vorlix";
}

std::optional<std::filesystem::path> underBase(std::string_view folder, const AgentProject::ID& projectID)
{
    auto base = libraryBase();
    // An identifier such as "../x" would lead out of the folder, so it gives no path. A plain "p1"
    // under "Projects" gives "<library>/Vorlix/Projects/p1".
    if (!base || !PathSafety::isSingleComponent(projectID.rawValue()))
        return std::nullopt;
    return *base / folder / projectID.rawValue();
}

} // namespace

std::optional<std::filesystem::path> ProjectStorage::projectURL(const AgentProject::ID& projectID)
{
    return underBase("Projects", projectID);
}

std::optional<std::filesystem::path> ProjectStorage::buildURL(const AgentProject::ID& projectID)
{
    return underBase("Builds", projectID);
}

std::optional<std::filesystem::path> ProjectStorage::ascExecutableURL()
{
    auto resources = AgentResources::folder();
    if (!resources)
        return std::nullopt;
    return *resources / AgentResources::agentsFolder / "bin" / "asc";
}

} // namespace vorlix
