#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/GitHubImport.h"

#include <QUrl>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The signed-in session's own actions on the user's agent projects. Each makes the same request
// of the service as the endpoint of its name and then records the answer in the session's
// store of agent projects, which every window reads (the share links, the preview's run
// requests, the exported Xcode project): the server makes its agent-project changes through
// these so that the store and the server's registry agree. A failure leaves the store as it
// was; work whose session has gone ends as CancelledError. Main thread only.
class SessionAgentProjects {
public:
    virtual ~SessionAgentProjects() = default;

    // The store replaced by the service's list (and the session's project cache written).
    virtual Task<> refreshAgentProjects(std::stop_token stop = {}) = 0;
    // What the store holds now.
    virtual std::vector<AgentProject> agentProjects() const = 0;
    virtual std::optional<AgentProject> agentProject(const AgentProject::ID& id) const = 0;

    virtual Task<AgentProject> createAgentProject(std::optional<AgentProject::ID> id, std::string name,
        std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop = {})
        = 0;
    virtual Task<AgentProject> updateAgentProject(AgentProject::ID id, std::optional<std::string> name,
        std::optional<std::string> githubBranch, std::optional<std::string> githubDefaultBranch, std::stop_token stop = {})
        = 0;
    virtual Task<> deleteAgentProject(AgentProject::ID id, std::stop_token stop = {}) = 0;
    virtual Task<AgentProject> uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop = {}) = 0;
    // The stored project marked as changed now, without a request; nothing when not stored.
    virtual void touchAgentProject(const AgentProject::ID& id) = 0;
    virtual Task<QUrl> agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
    // The new project is stored; its identifier is returned.
    virtual Task<AgentProject::ID> remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop = {}) = 0;
};

// Marks the project as just changed in the session's store and answers the time its copy now
// holds, which the registry's record then takes so that both show the same order. A store
// without the project (one not listed to this session yet) keeps the change's time all the
// same: the record must not lose its date for it.
inline Date touchedAt(SessionAgentProjects& projects, const AgentProject::ID& id)
{
    projects.touchAgentProject(id);
    const auto stored = projects.agentProject(id);
    return stored ? stored->updatedAt : Clock::current().wallNow();
}

} // namespace vorlix
