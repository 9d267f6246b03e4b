#pragma once

#include "AppServer/Ports/SessionAgentProjects.h"
#include "Service/Account/User.h"
#include "Service/Session/VorlixClient.h"

#include <QPointer>

namespace vorlix {

// The project server's way to its user's session: each action goes to the client's session of
// the moment, which a renewed sign-in of the same user replaces, so long as it is that user's.
// Without one (signed out, or another user signed in while this user's server winds down) an
// action ends as CancelledError and the store reads as empty: the server's work for a user
// never reaches another user's account. Main thread only.
class ClientSessionAgentProjects final : public SessionAgentProjects {
public:
    ClientSessionAgentProjects(QPointer<VorlixClient> client, User::ID userID);

    Task<> refreshAgentProjects(std::stop_token stop = {}) override;
    std::vector<AgentProject> agentProjects() const override;
    std::optional<AgentProject> agentProject(const AgentProject::ID& id) const override;
    Task<AgentProject> createAgentProject(std::optional<AgentProject::ID> id, std::string name,
        std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop = {}) override;
    Task<AgentProject> updateAgentProject(AgentProject::ID id, std::optional<std::string> name, std::optional<std::string> githubBranch,
        std::optional<std::string> githubDefaultBranch, std::stop_token stop = {}) override;
    Task<> deleteAgentProject(AgentProject::ID id, std::stop_token stop = {}) override;
    Task<AgentProject> uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop = {}) override;
    void touchAgentProject(const AgentProject::ID& id) override;
    Task<QUrl> agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop = {}) override;
    Task<AgentProject::ID> remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop = {}) override;

private:
    VorlixClient::Session* session() const;

    QPointer<VorlixClient> m_client;
    User::ID m_userID;
};

} // namespace vorlix
