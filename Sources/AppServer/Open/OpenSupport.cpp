/*
 * Prepares a project's repository for the service's remote, clones that remote into the folder,
 * and points the running session at the result. On success cloneServiceRemote calls folderReplaced
 * and then tells the sync, provided the server still exists. An ordinary failure comes back as
 * text, a cancellation as an exception.
 */
#include "AppServer/Open/OpenSupport.h"

#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Foundation/Utilities/TaggedText.h"

namespace vorlix::open_support {

namespace {

// The pointer is a by-value parameter, so it lives in the coroutine's frame. It turns null when
// the server is destroyed, and the refresh is then skipped.
Task<> refreshAfterPush(QPointer<AppServer> server)
{
    if (server)
        co_await server->refreshProjects();
}

} // namespace

bool hasVisibleEntries(const std::filesystem::path& folder)
{
    try {
        return directoryHasVisibleEntries(folder);
    } catch (const std::exception&) {
        return false;
    }
}

AgentProjectGitRepository serviceRepository(AppServer& server, const AgentProject::ID& projectID, const std::filesystem::path& folder)
{
    const auto remoteURL = server.serviceGitRemoteURL(projectID.rawValue());
    const QUrl remote(QString::fromStdString(remoteURL));
    // Dropping the path leaves the scheme, host and port for the headers to be bound to; the
    // pinned remote below keeps the full URL.
    GitRepository repository(folder, server.serviceGitAuthHeaders(), remote.adjusted(QUrl::RemovePath).toString().toStdString());
    repository.pinnedRemote = GitRepository::PinnedRemote { std::string(AgentProjectGitRepository::remoteName), remoteURL };
    QPointer<AppServer> self(&server);
    return AgentProjectGitRepository(std::move(repository), server.commitAuthorEmail(), false, [self] { return refreshAfterPush(self); });
}

void folderReplaced(AppServer& server, const AgentProject::ID& projectID)
{
    const auto session = server.projectRegistry().session(projectID);
    if (!session)
        return;
    // Watching starts before the rescan, so a change made between the two is not missed. The
    // rescan is detached, and callers must not assume it has finished on return.
    session->startMonitoring(server.environment().directoryEvents(session->projectURL), QPointer<AppServer>(&server));
    detach(server.projectFiles().rescanProject(projectID), server.logger());
}

Task<std::optional<std::string>> cloneServiceRemote(QPointer<AppServer> server, ProjectSync* sync, AgentProject::ID projectID,
    AgentProjectGitRepository repository, std::string remoteURL, std::filesystem::path folder, Logger logger, std::stop_token stop)
{
    const auto project = AppServer::shortProjectID(projectID.rawValue());
    logger.info("Cloning remote repo for project {}…", project);
    std::optional<std::string> failure;
    try {
        co_await ProjectFolderClone::clone(std::move(repository), std::move(remoteURL), folder, logger, stop);
    } catch (...) {
        // Cancellation must pass through, or the caller would take a stop for a failed clone.
        if (isCancellation(std::current_exception()))
            throw;
        failure = describeFailure(std::current_exception());
    }
    if (failure)
        co_return failure;
    logger.info("Cloned remote repo for project {}", project);
    // The server may have gone while the clone was awaited; the clone still counts as a success.
    if (server) {
        folderReplaced(*server, projectID);
        sync->serviceRemoteCloned(projectID);
    }
    co_return std::nullopt;
}

} // namespace vorlix::open_support
