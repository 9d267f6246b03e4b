/*
 * Binds the registry and the project folders to the free functions of the handler namespace, so
 * that callers of the NewProjects interface pass only what concerns the project. It keeps two
 * references and no state of its own, so both must outlive it.
 */
#include "AppServer/Handler/NewProjectFolders.h"

#include "AppServer/Handler/NewProjectFolder.h"

#include <QPointer>

namespace vorlix {

NewProjectFolders::NewProjectFolders(ProjectRegistry& registry, const ProjectFolders& folders)
    : m_registry(registry)
    , m_folders(folders)
{
}

std::filesystem::path NewProjectFolders::upgradeFolder(const AgentProject::ID& projectID) const
{
    return handler::upgradeFolder(m_registry, m_folders, projectID);
}

void NewProjectFolders::markUnregistered(const std::filesystem::path& folder)
{
    handler::markUnregistered(folder);
}

void NewProjectFolders::registerNewProject(const AgentProject::ID& projectID, AppServerProjectRecord record, const AgentProject& created)
{
    handler::registerNewProject(m_registry, projectID, std::move(record), created);
}

Task<> NewProjectFolders::clearUnregisteredMark(AgentProject::ID projectID, std::filesystem::path folder, std::stop_token stop)
{
    // This object is the owner: once it is destroyed the QPointer is null, and the resumed task
    // returns without touching the registry.
    return handler::clearUnregisteredMark(QPointer<QObject>(this), &m_registry, std::move(projectID), std::move(folder), std::move(stop));
}

} // namespace vorlix
