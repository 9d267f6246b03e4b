// The server's operations of project open, the pull before a turn and the registry's syncs:
// each is the ProjectSync service's (Open/, Sync/).
#include "AppServer/Server/AppServer.h"
#include "AppServer/Turns/TurnRunner.h"

#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Sync/ProjectSync.h"

namespace vorlix {

Task<> AppServer::prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop)
{
    return m_projectSync->prepareProjectFolder(std::move(projectID), std::move(stop));
}

Task<> AppServer::restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop)
{
    return m_projectSync->restoreConversationsIfNeeded(std::move(projectID), std::move(stop));
}

Task<> AppServer::refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop)
{
    return m_projectSync->refreshProjectMetadata(std::move(projectID), std::move(stop));
}

Task<> AppServer::sendFirstProjectContentSnapshot(
    AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop)
{
    return m_projectSync->sendFirstProjectContentSnapshot(std::move(projectID), connectionID, std::move(subscriptionID), std::move(stop));
}

void AppServer::rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID)
{
    m_projectSync->rewriteRemixBundleIDIfNeeded(projectID);
}

QUrl AppServer::gitHubWebBaseURL() const
{
    return m_projectSync->gitHubWebBaseURL();
}

bool AppServer::isValidRepositorySlug(std::string_view slug)
{
    return ProjectSync::isValidRepositorySlug(slug);
}

Task<> AppServer::loadProjectsFromDisk(std::stop_token stop)
{
    return m_projectSync->loadProjectsFromDisk(std::move(stop));
}

Task<> AppServer::syncAgentProjectsWithServer(std::stop_token stop)
{
    return m_projectSync->syncAgentProjectsWithServer(std::move(stop));
}

Task<> AppServer::refreshProjects(std::stop_token stop)
{
    return m_projectSync->refreshProjects(std::move(stop));
}

std::optional<bool> AppServer::hostGitHubIsConnected() const
{
    return m_projectSync->hostGitHubIsConnected();
}

void AppServer::setHostGitHubIsConnected(std::optional<bool> connected)
{
    m_projectSync->setHostGitHubIsConnected(connected);
}

void AppServer::broadcastGitHubConnected(bool isConnected)
{
    m_projectSync->broadcastGitHubConnected(isConnected);
}

} // namespace vorlix
