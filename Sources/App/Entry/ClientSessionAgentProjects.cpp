/*
 * Hands one user's project calls to the client's current session, which session() looks up and
 * matches against the user afresh at each call. The methods that return a task are not coroutines
 * themselves: they pass on the session's own task, or one from sessionGone or noSession that ends
 * in CancelledError. The match is made when the method is called, not again while the task runs.
 */
#include "App/Entry/ClientSessionAgentProjects.h"

#include "Base/Core/Error.h"
#include "Service/Session/Session.h"

namespace vorlix {

namespace {

template<class T>
Task<T> sessionGone()
{
    throw CancelledError();
    // Never reached, but it makes this function a coroutine, so the error travels in the returned
    // task instead of being thrown out of the call. T has to be default-constructible for it.
    co_return T {};
}

// The counterpart for tasks without a value, where there is no T to return.
Task<> noSession()
{
    throw CancelledError();
    co_return;
}

} // namespace

ClientSessionAgentProjects::ClientSessionAgentProjects(QPointer<VorlixClient> client, User::ID userID)
    : m_client(std::move(client))
    , m_userID(std::move(userID))
{
}

// Null when the client is gone, when nobody is signed in, or when the session is another user's.
// The pointer is not owned, so callers use it at once and do not store it.
VorlixClient::Session* ClientSessionAgentProjects::session() const
{
    auto* current = m_client ? m_client->session() : nullptr;
    return current && current->user().id == m_userID ? current : nullptr;
}

Task<> ClientSessionAgentProjects::refreshAgentProjects(std::stop_token stop)
{
    auto* current = session();
    return current ? current->refreshAgentProjects(std::move(stop)) : noSession();
}

// Copies the projects out in the order of the session's container, so the result stays usable
// after that session is replaced.
std::vector<AgentProject> ClientSessionAgentProjects::agentProjects() const
{
    std::vector<AgentProject> projects;
    if (const auto* current = session()) {
        projects.reserve(current->agentProjects().size());
        for (const auto& [id, project] : current->agentProjects())
            projects.push_back(project);
    }
    return projects;
}

std::optional<AgentProject> ClientSessionAgentProjects::agentProject(const AgentProject::ID& id) const
{
    const auto* current = session();
    if (!current)
        return std::nullopt;
    const auto found = current->agentProjects().find(id);
    // Also a copy: no reference into the session's store leaves this method.
    return found == current->agentProjects().end() ? std::nullopt : std::optional(found->second);
}

Task<AgentProject> ClientSessionAgentProjects::createAgentProject(
    std::optional<AgentProject::ID> id, std::string name, std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop)
{
    auto* current = session();
    // Only the chosen branch is evaluated, so the arguments are moved from only when there is a
    // session to take them.
    return current ? current->createAgentProject(std::move(id), std::move(name), std::move(githubImport), std::move(stop))
                   : sessionGone<AgentProject>();
}

Task<AgentProject> ClientSessionAgentProjects::updateAgentProject(AgentProject::ID id, std::optional<std::string> name,
    std::optional<std::string> githubBranch, std::optional<std::string> githubDefaultBranch, std::stop_token stop)
{
    auto* current = session();
    return current ? current->updateAgentProject(
                         std::move(id), std::move(name), std::move(githubBranch), std::move(githubDefaultBranch), std::move(stop))
                   : sessionGone<AgentProject>();
}

Task<> ClientSessionAgentProjects::deleteAgentProject(AgentProject::ID id, std::stop_token stop)
{
    auto* current = session();
    return current ? current->deleteAgentProject(std::move(id), std::move(stop)) : noSession();
}

Task<AgentProject> ClientSessionAgentProjects::uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop)
{
    auto* current = session();
    return current ? current->uploadAgentProjectAppIcon(std::move(projectID), std::move(icon), std::move(stop)) : sessionGone<AgentProject>();
}

void ClientSessionAgentProjects::touchAgentProject(const AgentProject::ID& id)
{
    // There is no task to carry an error here, so without a session the touch is silently dropped.
    if (auto* current = session())
        current->touchAgentProject(id);
}

Task<QUrl> ClientSessionAgentProjects::agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop)
{
    auto* current = session();
    return current ? current->agentProjectShareURL(std::move(projectID), std::move(stop)) : sessionGone<QUrl>();
}

Task<AgentProject::ID> ClientSessionAgentProjects::remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop)
{
    auto* current = session();
    return current ? current->remixSharedAgentProject(std::move(shareID), forceCopy, std::move(stop)) : sessionGone<AgentProject::ID>();
}

} // namespace vorlix
