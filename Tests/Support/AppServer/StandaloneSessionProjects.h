/*
 * Runs the session's project actions over a client and a record store that one object owns, so a
 * server can be given a whole session from just a transport, an environment and a token.
 * Operations that change or fetch projects go to the actions, while the two lookups read the store
 * directly and make no request. The function at the end builds such an object and puts it into a
 * session together with the same transport and environment.
 */
#pragma once

// The session's agent-project actions for a project server made without the application: the
// session's own actions and store over the server's transport and token, as a signed-in
// session of the application would hold them.
#include "AppServer/Ports/SessionAgentProjects.h"
#include "Service/Session/SessionProjectActions.h"
#include "Service/Session/SessionRecords.h"

#include <memory>
#include <string>

namespace vorlix::test {

class StandaloneSessionProjects final : public SessionAgentProjects {
public:
    // No user id: no project cache on disk.
    StandaloneSessionProjects(std::shared_ptr<HTTPClient> httpClient, VorlixClientEnvironment environment, std::string token,
        std::string userID = {})
        : m_client(std::move(httpClient), std::move(token), std::move(environment))
        , m_records(userID)
        , m_actions(m_client, m_records)
    { }

    // Takes no user id, so objects made here get the constructor's default; call the constructor
    // to set one.
    static std::shared_ptr<StandaloneSessionProjects> make(
        std::shared_ptr<HTTPClient> httpClient, VorlixClientEnvironment environment, std::string token)
    {
        return std::make_shared<StandaloneSessionProjects>(std::move(httpClient), std::move(environment), std::move(token));
    }

    // The store the actions keep, for a test to look at or to seed.
    SessionStorage& storage() { return m_records.storage(); }

    // Like the other forwarding methods, this is no coroutine: it hands back the actions' own
    // task, and nothing here keeps this object alive while that task is awaited.
    Task<> refreshAgentProjects(std::stop_token stop = {}) override { return m_actions.refreshAgentProjects(std::move(stop)); }
    std::vector<AgentProject> agentProjects() const override
    {
        // Copies the stored projects in the map's iteration order and drops the keys; an empty
        // store gives an empty vector.
        std::vector<AgentProject> projects;
        for (const auto& [id, project] : m_records.storage().agentProjects().value())
            projects.push_back(project);
        return projects;
    }
    std::optional<AgentProject> agentProject(const AgentProject::ID& id) const override
    {
        const auto& stored = m_records.storage().agentProjects().value();
        const auto found = stored.find(id);
        // Wrapping the found project in std::optional gives both branches one type, which nullopt
        // converts to. The result is a copy, so it stays valid when the store changes later.
        return found == stored.end() ? std::nullopt : std::optional(found->second);
    }
    Task<AgentProject> createAgentProject(std::optional<AgentProject::ID> id, std::string name,
        std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop = {}) override
    {
        return m_actions.createAgentProject(std::move(id), std::move(name), std::move(githubImport), std::move(stop));
    }
    Task<AgentProject> updateAgentProject(AgentProject::ID id, std::optional<std::string> name, std::optional<std::string> githubBranch,
        std::optional<std::string> githubDefaultBranch, std::stop_token stop = {}) override
    {
        return m_actions.updateAgentProject(std::move(id), std::move(name), std::move(githubBranch), std::move(githubDefaultBranch), std::move(stop));
    }
    Task<> deleteAgentProject(AgentProject::ID id, std::stop_token stop = {}) override
    {
        return m_actions.deleteAgentProject(std::move(id), std::move(stop));
    }
    Task<AgentProject> uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop = {}) override
    {
        return m_actions.uploadAgentProjectAppIcon(std::move(projectID), std::move(icon), std::move(stop));
    }
    void touchAgentProject(const AgentProject::ID& id) override { m_actions.touchAgentProject(id); }
    Task<QUrl> agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop = {}) override
    {
        return m_actions.agentProjectShareURL(std::move(projectID), std::move(stop));
    }
    Task<AgentProject::ID> remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop = {}) override
    {
        return m_actions.remixSharedAgentProject(std::move(shareID), forceCopy, std::move(stop));
    }

private:
    // Members are initialised in the order they are declared, and m_actions is built from the two
    // before it, so it has to stay last. It is also destroyed first, while the client and the
    // records still exist.
    AuthenticatedAPIClient m_client;
    SessionRecords m_records;
    SessionProjectActions m_actions;
};

// A server's session: the transport, the deployment and the token, with the session's actions
// over them.
inline ServiceSession standaloneServiceSession(
    std::shared_ptr<HTTPClient> httpClient, VorlixClientEnvironment environment, std::function<std::string()> token)
{
    // Copies the transport and environment and calls token before the next line moves all three
    // away. The actions keep the string from this one call, while the session keeps the function:
    // if it returns A now and B later, the actions still use A. An empty function throws
    // std::bad_function_call here.
    auto projects = StandaloneSessionProjects::make(httpClient, environment, token());
    return ServiceSession { std::move(httpClient), std::move(environment), std::move(token), std::move(projects) };
}

} // namespace vorlix::test
