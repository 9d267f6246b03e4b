// Project folders as clients and agents see them: the server's operations carried out by its
// project-files service (Projects/).
#include "AppServer/Server/AppServer.h"

#include "AppServer/Projects/ProjectFiles.h"

namespace vorlix {

AgentReminderQueue& AppServer::reminders()
{
    return m_projectFiles->reminders();
}

const AgentReminderQueue& AppServer::reminders() const
{
    return m_projectFiles->reminders();
}

ProjectRestoreStates& AppServer::restoreStates()
{
    return m_projectFiles->restoreStates();
}

void AppServer::addReminder(AgentReminder reminder, const AgentProject::ID& projectID)
{
    m_projectFiles->addReminder(std::move(reminder), projectID);
}

AppServerRestoreState AppServer::restoreState(const AgentProject::ID& projectID) const
{
    return m_projectFiles->restoreState(projectID);
}

void AppServer::noteFilesAdded(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths)
{
    m_projectFiles->noteFilesAdded(projectID, std::move(paths));
}

void AppServer::noteFilesMoved(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths, ProjectFilePath directory)
{
    m_projectFiles->noteFilesMoved(projectID, std::move(paths), std::move(directory));
}

void AppServer::deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths)
{
    m_projectFiles->deleteFiles(projectID, std::move(paths));
}

Task<> AppServer::rescanProject(AgentProject::ID projectID, std::stop_token stop)
{
    return m_projectFiles->rescanProject(std::move(projectID), std::move(stop));
}

Task<> AppServer::publishFileText(AgentProject::ID projectID, std::set<ProjectFilePath> paths, std::stop_token stop)
{
    return m_projectFiles->publishFileText(std::move(projectID), std::move(paths), std::move(stop));
}

std::optional<AppIcon> AppServer::loadProjectIcon(const AgentProject::ID& projectID) const
{
    return m_projectFiles->loadProjectIcon(projectID);
}

Task<> AppServer::pushProjectIconToServer(AgentProject::ID projectID, std::stop_token stop)
{
    return m_projectFiles->pushProjectIconToServer(std::move(projectID), std::move(stop));
}

void AppServer::pushProjectIconInBackground(const AgentProject::ID& projectID)
{
    m_projectFiles->pushProjectIconInBackground(projectID);
}

Task<AppServerRestoreTimelineContent> AppServer::restoreTimelineContent(AgentProjectGitRepository repository, std::stop_token stop)
{
    return ProjectFiles::restoreTimelineContent(std::move(repository), std::move(stop));
}

Task<> AppServer::broadcastRestoreTimeline(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop)
{
    return m_projectFiles->broadcastRestoreTimeline(std::move(projectID), std::move(repository), std::move(stop));
}

void AppServer::syncMetadataInBackground(const AgentProject::ID& projectID, MetadataSyncOperation operation)
{
    m_projectFiles->syncMetadataInBackground(projectID, std::move(operation));
}

void AppServer::renameProjectOnService(const AgentProject::ID& projectID, std::string name)
{
    m_projectFiles->renameProjectOnService(projectID, std::move(name));
}

Task<> AppServer::refreshCurrentBranch(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop)
{
    return m_projectFiles->refreshCurrentBranch(std::move(projectID), std::move(repository), std::move(stop));
}

void AppServer::syncGitHubBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch)
{
    m_projectFiles->syncGitHubBranch(projectID, branch);
}

void AppServer::scheduleGitHubBranchRefresh(const AgentProject::ID& projectID)
{
    m_projectFiles->scheduleGitHubBranchRefresh(projectID);
}

void AppServer::setCurrentBranchPullRequestURL(std::optional<QUrl> url, const std::string& branch, const AgentProject::ID& projectID)
{
    m_projectFiles->setCurrentBranchPullRequestURL(std::move(url), branch, projectID);
}

void AppServer::setDefaultBranchUpdateStatus(
    std::optional<DefaultBranchUpdateStatus> status, const std::string& branch, const AgentProject::ID& projectID)
{
    m_projectFiles->setDefaultBranchUpdateStatus(std::move(status), branch, projectID);
}

} // namespace vorlix
