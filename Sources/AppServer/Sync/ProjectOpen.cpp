// Opening a project's content: the folder is made usable (synced with the service remote, or
// cloned from it or from GitHub when empty), then the later stages run. Every git step queues on
// the project's git chain, behind a turn's commit or push, and none runs while an agent turn is
// under way: the agent writes the folder and its turn commits at its end. A failure is logged
// and the open goes on with whatever the folder holds.
#include "AppServer/Sync/ProjectOpening.h"

#include "AppServer/Sync/ConversationRestore.h"
#include "AppServer/Sync/GitHubWebHost.h"

#include "AppServer/Ports/ProjectFolderWatch.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/RunningTurns.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Registry/ShortProjectID.h"

#include "AppServer/Sync/OpenSupport.h"
#include "AppServer/Open/ProjectFolderClone.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"

#include <QPointer>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view turnRunning = "an agent turn is running in the project";

bool hasEntry(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool hasGitFolder(const fs::path& folder)
{
    return hasEntry(folder / ".git");
}

// A running turn's agent writes the folder: its own commit comes at the turn's end, so the
// open's git work is skipped as after a failure.
bool turnIsRunning(const RunningTurns& turns, const AgentProject::ID& projectID, const Logger& logger)
{
    if (!turns.hasRunningTurn(projectID))
        return false;
    logger.error("Git sync failed for project {}, continuing with local state: {}", shortProjectID(projectID.rawValue()), turnRunning);
    return true;
}

// The service sync of a folder with history: what is uncommitted is committed first, then
// "origin" is pointed at the service and brought level with it (fast-forward, or a push of
// what only this machine has; never a bare force).
Task<> syncWithService(QPointer<ProjectOpening> sync, AgentProject::ID projectID, AgentProjectGitRepository repository, std::string remoteURL,
    Logger logger, std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    if (!sync || turnIsRunning(sync->services().turns, projectID, logger))
        co_return;
    std::optional<std::string> failure;
    try {
        if (!co_await repository.hasCommittedHistory(stop)) {
            logger.info("Project {} has no committed history yet; using local files until the first reply commit", project);
            co_return;
        }
        logger.info("Syncing with remote for project {}…", project);
        const auto leftOut = co_await repository.commitCompletedTurn(std::nullopt, stop);
        if (!leftOut.empty())
            logger.info("Left {} paths git refuses out of the commit of project {}", leftOut.size(), project);
        co_await repository.configureRemote(remoteURL, stop);
        co_await repository.pullFromRemote(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        failure = describeFailure(std::current_exception());
    }
    if (failure)
        logger.error("Git sync failed for project {}, continuing with local state: {}", project, *failure);
    else
        logger.info("Synced with remote for project {}", project);
}

Task<> cloneFromService(QPointer<ProjectOpening> sync, AgentProject::ID projectID, AgentProjectGitRepository repository,
    std::string remoteURL, fs::path folder, Logger logger, std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    if (!sync || turnIsRunning(sync->services().turns, projectID, logger))
        co_return;
    // Work queued before this clone may have filled the folder meanwhile.
    if (hasGitFolder(folder) || open_support::hasVisibleEntries(folder))
        co_return;
    if (auto failure = co_await open_support::cloneServiceRemote(sync, projectID, repository, remoteURL, folder, logger, stop))
        logger.error("Git sync failed for project {}, continuing with local state: {}", project, *failure);
}

Task<> cloneFromGitHubSteps(QPointer<ProjectOpening> sync, AgentProject::ID projectID, GitHubImport githubImport, fs::path folder, Logger logger,
    std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw FileSystemError("create", folder, error.value());
    if (!github_web_host::isValidRepositorySlug(githubImport.repoSlug))
        throw GenericError("the repository name \"" + githubImport.repoSlug + "\" is not of the form owner/name");
    ensureAlive(sync);
    const auto headers = co_await sync->services().remotes.gitHubAuthHeaders(projectID, stop);
    ensureAlive(sync);
    if (!headers)
        throw GenericError("no GitHub installation token could be had");
    const auto cloneURL = github_web_host::baseURL(sync->services().environment).toString(QUrl::FullyEncoded).toStdString() + githubImport.repoSlug + ".git";
    // The token goes to the GitHub host alone: no redirect may carry it elsewhere.
    const auto origin = GitRepository::originOf(cloneURL);
    if (!origin)
        throw GenericError("the GitHub base URL is not an http(s) URL");
    const AgentProjectGitRepository repository(GitRepository(folder, *headers, *origin), sync->services().commitAuthorEmail, true);
    co_await ProjectFolderClone::clone(repository, cloneURL, folder, logger, stop);
    ensureAlive(sync);
    sync->services().folderWatch.folderReplaced(projectID);

    // The record may have changed its branch while the clone ran.
    const auto* record = sync->services().registry.record(projectID);
    const auto branch = record ? record->githubBranch : std::nullopt;
    if (branch) {
        const auto current = (co_await ignoringFailure(repository.currentBranchName(stop))).value_or(std::nullopt);
        if (current != branch)
            co_await loggingFailure(
                repository.checkout(*branch, stop), logger, "Failed to check out branch {} for project {}: {}", *branch, project);
    }
    logger.info("Cloned GitHub repo for project {}", project);
}

Task<> cloneFromGitHub(QPointer<ProjectOpening> sync, AgentProject::ID projectID, GitHubImport githubImport, fs::path folder, Logger logger,
    std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    if (hasGitFolder(folder) || open_support::hasVisibleEntries(folder))
        co_return;
    logger.info("Cloning GitHub repo {} for project {}…", githubImport.repoSlug, project);
    std::optional<std::string> failure;
    try {
        if (!sync)
            co_return;
        if (sync->services().turns.hasRunningTurn(projectID))
            throw GenericError(std::string(turnRunning));
        co_await cloneFromGitHubSteps(sync, projectID, std::move(githubImport), std::move(folder), logger, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        failure = describeFailure(std::current_exception());
    }
    if (failure)
        logger.error("GitHub clone failed for project {}, continuing with local state: {}", project, *failure);
}

} // namespace

Task<> ProjectOpening::openProjectContent(
    ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters, std::stop_token stop)
{
    QPointer<ProjectOpening> self(this);
    const AgentProject::ID projectID = parameters.projectID;
    co_await prepareProjectFolder(projectID, stop);
    ensureAlive(self);
    co_await m_services.conversationRestore.restoreConversationsIfNeeded(projectID, stop);
    ensureAlive(self);
    co_await refreshProjectMetadata(projectID, stop);
    ensureAlive(self);
    co_await sendFirstProjectContentSnapshot(projectID, connectionID, subscriptionID, stop);
}

Task<> ProjectOpening::prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop)
{
    const auto* record = m_registry.record(projectID);
    if (!record)
        co_return;
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    QPointer<ProjectOpening> self(this);
    const auto chain = m_services.sessions.gitChain(projectID);
    const bool hasHistory = hasEntry(m_services.folders.gitDirectoryURL(projectID));

    if (!record->githubImport) {
        auto repository = open_support::serviceRepository(*this, projectID, folder);
        auto remote = m_services.remotes.serviceGitRemoteURL(projectID.rawValue());
        if (hasHistory) {
            auto sync = [self, projectID, repository, remote, logger = m_logger, stop] {
                return syncWithService(self, projectID, repository, remote, logger, stop);
            };
            co_await chain->run(std::move(sync), stop);
        } else if (open_support::hasVisibleEntries(folder)) {
            m_logger.info("Project {} has local files and no git history yet; using local files until the first reply commit",
                shortProjectID(projectID.rawValue()));
        } else {
            auto clone = [self, projectID, repository, remote, folder, logger = m_logger, stop] {
                return cloneFromService(self, projectID, repository, remote, folder, logger, stop);
            };
            co_await chain->run(std::move(clone), stop);
        }
        co_return;
    }

    // An imported project is never pulled on open: its branch is the user's to move.
    if (hasHistory)
        co_return;
    if (open_support::hasVisibleEntries(folder)) {
        m_logger.info("GitHub-imported project {} has local files and no git history yet; leaving as-is",
            shortProjectID(projectID.rawValue()));
        co_return;
    }
    auto clone = [self, projectID, githubImport = *record->githubImport, folder, logger = m_logger, stop] {
        return cloneFromGitHub(self, projectID, githubImport, folder, logger, stop);
    };
    co_await chain->run(std::move(clone), stop);
}

} // namespace vorlix
