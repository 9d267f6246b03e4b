#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/SessionLifetime.h"
#include "Service/Session/SessionRecords.h"
#include "Service/Transport/APIClient.h"

#include <QUrl>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// A session's projects on the service, classic and agent: listing, making, copying, changing,
// sharing and deleting them through the session's service client. What the service answers is
// written through the session's records (the store held at that moment, merged as the records
// merge), once it has answered and only while this part lives; a failure leaves the store as it
// was. Main thread only.
class SessionProjectActions {
public:
    SessionProjectActions(const AuthenticatedAPIClient& apiClient, SessionRecords& records);
    SessionProjectActions(const SessionProjectActions&) = delete;
    SessionProjectActions& operator=(const SessionProjectActions&) = delete;

    // What the session's operations of the same names do.
    Task<> refreshProjects(std::stop_token stop = {});
    Task<> fetchProject(ClassicProject::ID id, std::stop_token stop = {});
    Task<ClassicProject::ID> createProject(std::string name, std::stop_token stop = {});
    Task<> deleteProjects(std::vector<ClassicProject::ID> ids, std::stop_token stop = {});
    Task<ClassicProject::ID> remixProject(ClassicProject::ID id, std::stop_token stop = {});
    Task<ClassicProject::ID> remixSharedProject(std::string shareID, std::stop_token stop = {});
    Task<ClassicProject::ID> duplicateProject(ClassicProject::ID id, std::stop_token stop = {});
    Task<ClassicProject::ID> learnProject(ClassicProject::ID id, std::stop_token stop = {});
    Task<> importProject(ClassicProject::ID id, std::string code, std::optional<std::string> iconSymbol,
        std::optional<std::string> accentColor, std::optional<std::string> foregroundColor, std::optional<std::string> backgroundColor,
        std::stop_token stop = {});
    Task<QUrl> shareURL(ClassicProject::ID projectID, std::stop_token stop = {});
    Task<std::int64_t> uploadAppIcon(ClassicProject::ID projectID, AppIcon::MediaType mediaType, Data data, std::stop_token stop = {});
    Task<> removeAppIcon(ClassicProject::ID projectID, std::stop_token stop = {});

    Task<> refreshAgentProjects(std::stop_token stop = {});
    Task<AgentProject> createAgentProject(std::optional<AgentProject::ID> id, std::string name,
        std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop = {});
    Task<AgentProject> updateAgentProject(AgentProject::ID id, std::optional<std::string> name, std::optional<std::string> githubBranch,
        std::optional<std::string> githubDefaultBranch, std::stop_token stop = {});
    Task<> deleteAgentProject(AgentProject::ID id, std::stop_token stop = {});
    Task<AgentProject> uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop = {});
    Task<AgentProject> approveFirstRun(AgentProject::ID projectID, std::stop_token stop = {});
    void touchAgentProject(const AgentProject::ID& id);
    Task<QUrl> agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop = {});
    Task<AgentProject::ID> remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop = {});
    Task<SharedProjectPreview> sharedProjectPreview(std::string identifier, std::stop_token stop = {});
    Task<ProjectReference> openSharedProject(std::string identifier, bool forceCopy, std::stop_token stop = {});

private:
    const AuthenticatedAPIClient& m_apiClient;
    SessionRecords& m_records;
    SessionLifetime m_lifetime;
};

} // namespace vorlix
