// The server's request operations, carried out by the request router (Handler/RequestRouter.h).
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectGitChain.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix {

Task<> AppServer::handle(AppServerClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->handle(std::move(message), connectionID, std::move(stop));
}

Task<> AppServer::createProject(ClientMessage::CreateProject request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->createProject(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::importGitHubProject(ClientMessage::ImportGitHubProject request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->importGitHubProject(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::deleteProject(ClientMessage::DeleteProject request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->deleteProject(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::updateProject(ClientMessage::UpdateProject request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->updateProject(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::refreshGitHubBranchState(ClientMessage::RefreshGitHubBranchState request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->refreshGitHubBranchState(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::writeFile(ClientMessage::WriteFile request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->writeFile(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::addLocalFiles(ClientMessage::AddLocalFiles request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->addLocalFiles(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::deleteFiles(ClientMessage::DeleteFiles request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->deleteFiles(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::startRestorePreview(ClientMessage::StartRestorePreview request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->startRestorePreview(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::cancelRestorePreview(ClientMessage::CancelRestorePreview request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->cancelRestorePreview(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::applyRestore(ClientMessage::ApplyRestore request, ConnectionID connectionID, std::stop_token stop)
{
    return m_requestRouter->applyRestore(std::move(request), connectionID, std::move(stop));
}

// A deleted project leaves every service that keeps something of it.
void AppServer::removeProject(const AgentProject::ID& projectID)
{
    m_projectRegistry->removeRecord(projectID);
    if (const auto session = m_projectRegistry->session(projectID)) {
        session->monitorTask.cancel();
        m_projectRegistry->removeSession(projectID);
    }
    // Work queued for the removed project ends without running; a project made later under the
    // same identifier gets a chain of its own.
    if (const auto chain = m_projectRegistry->takeGitChain(projectID))
        chain->cancelWork();
    m_projectFiles->restoreStates().removeProject(projectID);
    m_projectTracking->removeProject(projectID);
    m_projectFiles->reminders().removeProject(projectID);
    m_iconStreams->removeProject(projectID);
    saveManifest();
    broadcastProjectList({ ProjectListSubscription::ServerMessage::Delete { projectID } });
}

} // namespace vorlix
