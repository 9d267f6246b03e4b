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

    // Where a lookup of a coordinator calls out, so that a test can count lookups or leave a
    // project without a metadata repository: the kept coordinators (lookUp) unless replaced.
    struct Ports {
        std::function<std::optional<MetadataSyncCoordinator>(const AgentProject::ID&)> coordinator;
    };

    MetadataSync(HasProject hasProject, MakeCoordinator makeCoordinator);
    MetadataSync(const MetadataSync&) = delete;
    MetadataSync& operator=(const MetadataSync&) = delete;

    Ports& ports() { return m_ports; }

    // The project's coordinator (through the port); none for a project without a record.
    std::optional<MetadataSyncCoordinator> coordinator(const AgentProject::ID& projectID);
    bool contains(const AgentProject::ID& projectID) const { return m_coordinators.contains(projectID); }
    std::size_t count() const { return m_coordinators.size(); }
    void remove(const AgentProject::ID& projectID) { m_coordinators.erase(projectID); }
    void clear() { m_coordinators.clear(); }

private:
    std::optional<MetadataSyncCoordinator> lookUp(const AgentProject::ID& projectID);

    HasProject m_hasProject;
    MakeCoordinator m_makeCoordinator;
    std::unordered_map<AgentProject::ID, MetadataSyncCoordinator> m_coordinators;
    Ports m_ports;
};

} // namespace vorlix
