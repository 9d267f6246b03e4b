#include "AppServer/Sync/OpenSupport.h"

#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Ports/ProjectFolderWatch.h"
#include "AppServer/Ports/ServiceGitCredentials.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Foundation/Utilities/TaggedText.h"

namespace vorlix::open_support {

namespace {

Task<> refreshAfterPush(QPointer<ProjectSync> sync)
{
    if (sync)
        co_await sync->refreshProjects();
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

AgentProjectGitRepository serviceRepository(ProjectSync& sync, const AgentProject::ID& projectID, const std::filesystem::path& folder)
{
    const auto& services = sync.services();
    const auto remoteURL = services.remotes.serviceGitRemoteURL(projectID.rawValue());
    const QUrl remote(QString::fromStdString(remoteURL));
    GitRepository repository(folder, services.credentials.serviceGitAuthHeaders(), remote.adjusted(QUrl::RemovePath).toString().toStdString());
    repository.pinnedRemote = GitRepository::PinnedRemote { std::string(AgentProjectGitRepository::remoteName), remoteURL };
    QPointer<ProjectSync> self(&sync);
    return AgentProjectGitRepository(std::move(repository), services.commitAuthorEmail, false, [self] { return refreshAfterPush(self); });
}

Task<std::optional<std::string>> cloneServiceRemote(QPointer<ProjectSync> sync, AgentProject::ID projectID,
    AgentProjectGitRepository repository, std::string remoteURL, std::filesystem::path folder, Logger logger, std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    logger.info("Cloning remote repo for project {}…", project);
    std::optional<std::string> failure;
    try {
        co_await ProjectFolderClone::clone(std::move(repository), std::move(remoteURL), folder, logger, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        failure = describeFailure(std::current_exception());
    }
    if (failure)
        co_return failure;
    logger.info("Cloned remote repo for project {}", project);
    if (sync) {
        sync->services().folderWatch.folderReplaced(projectID);
        sync->serviceRemoteCloned(projectID);
    }
    co_return std::nullopt;
}

} // namespace vorlix::open_support
