#include "AppServer/Server/MetadataSync.h"

namespace vorlix {

MetadataSync::MetadataSync(HasProject hasProject, MakeCoordinator makeCoordinator)
    : m_hasProject(std::move(hasProject))
    , m_makeCoordinator(std::move(makeCoordinator))
{
}

std::optional<MetadataSyncCoordinator> MetadataSync::coordinator(const AgentProject::ID& projectID)
{
    if (!m_hasProject(projectID))
        return std::nullopt;
    if (auto existing = m_coordinators.find(projectID); existing != m_coordinators.end())
        return existing->second;
    auto made = m_makeCoordinator(projectID);
    if (made)
        m_coordinators.emplace(projectID, *made);
    return made;
}

} // namespace vorlix
