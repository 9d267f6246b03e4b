#pragma once

#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The signed-in user's agent projects, under "projects/v2", and their shares, under "share/".
// Identifiers go into the path as one percent-encoded segment each.
Task<std::vector<AgentProject>> agentProjects(AuthenticatedAPIClient client, std::stop_token stop = {});
Task<AgentProject> createAgentProject(AuthenticatedAPIClient client, std::optional<AgentProject::ID> id, std::string name,
    std::optional<GitHubImport::CreateRequest> githubImport = std::nullopt, std::stop_token stop = {});
Task<AgentProject> updateAgentProject(AuthenticatedAPIClient client, AgentProject::ID id, std::optional<std::string> name,
    std::optional<std::string> githubBranch = std::nullopt, std::optional<std::string> githubDefaultBranch = std::nullopt,
    std::stop_token stop = {});
Task<> deleteAgentProject(AuthenticatedAPIClient client, AgentProject::ID id, std::stop_token stop = {});
Task<AgentProject> setAgentProjectAppIcon(AuthenticatedAPIClient client, AgentProject::ID id, AppIcon appIcon, std::stop_token stop = {});
// The share link; a "url" that is not a URL fails with serverError "Invalid URL returned from server".
Task<QUrl> shareAgentProject(AuthenticatedAPIClient client, AgentProject::ID id, std::stop_token stop = {});
Task<AgentProject> remixAgentProject(AuthenticatedAPIClient client, std::string shareID, bool forceCopy, std::stop_token stop = {});
Task<AgentProject> approveAgentProjectFirstRun(AuthenticatedAPIClient client, AgentProject::ID id, std::stop_token stop = {});
// A share that does not exist fails with notFound.
Task<AgentProjectShareRecord> agentProjectShare(AuthenticatedAPIClient client, std::string identifier, std::stop_token stop = {});

} // namespace vorlix
