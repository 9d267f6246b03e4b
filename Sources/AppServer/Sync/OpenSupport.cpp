/*
 * Helpers for the stage of opening that readies a project's folder: one looks for visible content,
 * one builds the repository bound to the service's remote, and one fills an empty folder from that
 * remote. The opening can be destroyed while a clone or push is awaited, so the asynchronous steps
 * hold it through a QPointer and test that before using it.
 */
#include "AppServer/Sync/OpenSupport.h"

#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Ports/ProjectFolderWatch.h"
#include "AppServer/Ports/ProjectHistoryPushes.h"
#include "AppServer/Ports/ServiceGitCredentials.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Foundation/Utilities/TaggedText.h"

namespace vorlix::open_support {

namespace {

// The project list is the server's, there as long as the opening is.
Task<> refreshAfterPush(QPointer<ProjectOpening> opening, ProjectHistoryPushes* pushes)
{
    if (opening)
        co_await pushes->historyPushed();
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

AgentProjectGitRepository serviceRepository(ProjectOpening& opening, const AgentProject::ID& projectID, const std::filesystem::path& folder)
{
    const auto& services = opening.services();
    const auto remoteURL = services.remotes.serviceGitRemoteURL(projectID.rawValue());
    const QUrl remote(QString::fromStdString(remoteURL));
    // The headers are tied to the remote URL with its path removed, so they belong to the host
    // rather than to one repository.
    GitRepository repository(folder, services.credentials.serviceGitAuthHeaders(), remote.adjusted(QUrl::RemovePath).toString().toStdString());
    repository.pinnedRemote = GitRepository::PinnedRemote { std::string(AgentProjectGitRepository::remoteName), remoteURL };
    QPointer<ProjectOpening> self(&opening);
    // The callback captures the guarded pointer, not the reference, because the repository is
    // copied into queued work that can outlast this call.
    return AgentProjectGitRepository(
        std::move(repository), services.commitAuthorEmail, false, [self, pushes = &services.pushes] { return refreshAfterPush(self, pushes); });
}

Task<std::optional<std::string>> cloneServiceRemote(QPointer<ProjectOpening> opening, AgentProject::ID projectID,
    AgentProjectGitRepository repository, std::string remoteURL, std::filesystem::path folder, Logger logger, std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    logger.info("Cloning remote repo for project {}…", project);
    std::optional<std::string> failure;
    try {
        co_await ProjectFolderClone::clone(std::move(repository), std::move(remoteURL), folder, logger, stop);
    } catch (...) {
        // Cancellation is passed on, so a stopped open ends here instead of being reported as a
        // failed clone and carrying on.
        if (isCancellation(std::current_exception()))
            throw;
        failure = describeFailure(std::current_exception());
    }
    if (failure)
        co_return failure;
    logger.info("Cloned remote repo for project {}", project);
    // Tested only after the clone, since the opening may have gone during the wait; the cloned
    // files stay either way.
    if (opening) {
        opening->services().folderWatch.folderReplaced(projectID);
        opening->serviceRemoteCloned(projectID);
    }
    co_return std::nullopt;
}

} // namespace vorlix::open_support
