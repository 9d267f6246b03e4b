/*
 * Looks up a project's coordinator through a replaceable port, which leads to lookUp() unless
 * replaced; lookUp() checks for a record, then the kept coordinators, then asks the maker.
 */
#include "AppServer/Server/MetadataSync.h"

namespace vorlix {

MetadataSync::MetadataSync(HasProject hasProject, MakeCoordinator makeCoordinator)
    : m_hasProject(std::move(hasProject))
    , m_makeCoordinator(std::move(makeCoordinator))
    , m_ports { .coordinator = [this](const AgentProject::ID& projectID) { return lookUp(projectID); } }
{
}

std::optional<MetadataSyncCoordinator> MetadataSync::coordinator(const AgentProject::ID& projectID)
{
    return m_ports.coordinator(projectID);
}

std::optional<MetadataSyncCoordinator> MetadataSync::lookUp(const AgentProject::ID& projectID)
{
    if (!m_hasProject(projectID))
        return std::nullopt;
    if (auto existing = m_coordinators.find(projectID); existing != m_coordinators.end())
        return existing->second;
    auto made = m_makeCoordinator(projectID);
    // A maker that answers none leaves nothing behind, so the next lookup asks it again.
    if (made)
        m_coordinators.emplace(projectID, *made);
    return made;
}

} // namespace vorlix
