#pragma once

#include "Base/Logging/Logger.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"

#include <QObject>

#include <string>

namespace vorlix {

class AgentBuilds;
class ASCAuthSetup;
class ProjectFolders;
class ProjectSessions;

// What a project's agents are given to work with: the tools they reach through the command
// socket. Main thread only; it holds no state of its own, and tools an agent still holds once
// it is gone answer "Build is not available".
class AgentToolCatalog : public QObject {
public:
    // What the catalog's tools use, each of which outlives the catalog.
    struct Services {
        ProjectSessions& sessions;
        const ProjectFolders& folders;
        ASCAuthSetup& ascAuth;
        AgentBuilds& builds;
        const Logger& logger;
    };

    explicit AgentToolCatalog(Services services);
    AgentToolCatalog(const AgentToolCatalog&) = delete;
    AgentToolCatalog& operator=(const AgentToolCatalog&) = delete;

    VorlixMCPToolRegistry appToolDefinitions(const std::string& projectID);

private:
    Services m_services;
};

} // namespace vorlix
