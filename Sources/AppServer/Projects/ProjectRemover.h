#pragma once

#include "AppServer/Ports/ProjectRemoval.h"

namespace vorlix {

class IconStreams;
class ProjectFiles;
class ProjectRegistry;
class ProjectSessions;
class ProjectTracking;

// A deleted project leaves every service that keeps something of it: the registry (its record),
// the project sessions (its session and git chain), the project files' restore states and reminders, the tracking of its
// folder, its icon streams. Then the registry is saved and the project-list subscribers told;
// a save that fails is thrown, and nobody is told.
// Main thread only.
class ProjectRemover : public ProjectRemoval {
public:
    struct Services {
        ProjectRegistry& registry;
        ProjectSessions& sessions;
        ProjectFiles& files;
        ProjectTracking& tracking;
        IconStreams& icons;
    };

    explicit ProjectRemover(Services services) : m_services(services) { }

    void removeProject(const AgentProject::ID& projectID) override;

private:
    Services m_services;
};

} // namespace vorlix
