#pragma once

#include "AppServer/Ports/NewProjects.h"

#include <QObject>

namespace vorlix {

class ProjectFolders;
class ProjectRegistry;

// The folders and registration of the projects the sync makes here (an upgraded classic
// project), as the project requests make theirs (NewProjectFolder.h). Main thread only.
class NewProjectFolders : public QObject, public NewProjects {
public:
    NewProjectFolders(ProjectRegistry& registry, const ProjectFolders& folders);

    std::filesystem::path upgradeFolder(const AgentProject::ID& projectID) const override;
    void markUnregistered(const std::filesystem::path& folder) override;
    void registerNewProject(const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created) override;
    // The registry is reached only while this is there.
    Task<> clearUnregisteredMark(AgentProject::ID projectID, std::filesystem::path folder, std::stop_token stop = {}) override;

private:
    ProjectRegistry& m_registry;
    const ProjectFolders& m_folders;
};

} // namespace vorlix
