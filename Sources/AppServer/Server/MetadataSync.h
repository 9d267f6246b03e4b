#pragma once

#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "Service/Records/AgentProject.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>

namespace vorlix {

// The conversation-metadata coordinators of the projects, each made on first use for a project
// with a record and kept until sign-out or shutdown. Main thread only.
class MetadataSync {
public:
    // Whether the registry holds the project; the coordinator's maker, none when the project's
    // folder or remote cannot be named.
    using HasProject = std::function<bool(const AgentProject::ID&)>;
    using MakeCoordinator = std::function<std::optional<MetadataSyncCoordinator>(const AgentProject::ID&)>;

    MetadataSync(HasProject hasProject, MakeCoordinator makeCoordinator);

    // The project's coordinator; none for a project without a record.
    std::optional<MetadataSyncCoordinator> coordinator(const AgentProject::ID& projectID);
    bool contains(const AgentProject::ID& projectID) const { return m_coordinators.contains(projectID); }
    std::size_t count() const { return m_coordinators.size(); }
    void remove(const AgentProject::ID& projectID) { m_coordinators.erase(projectID); }
    void clear() { m_coordinators.clear(); }

private:
    HasProject m_hasProject;
    MakeCoordinator m_makeCoordinator;
    std::unordered_map<AgentProject::ID, MetadataSyncCoordinator> m_coordinators;
};

} // namespace vorlix
