// The pull before a turn: the agent starts from the remote's latest committed state. Each pull
// or clone is one operation on the project's git chain, so it never overlaps a commit, a push
// or another pull of the project; the turn waits for it, and a failure only costs the turn the
// remote's newest commits (logged).
#include "AppServer/Sync/ProjectOpening.h"

#include "AppServer/Sync/OpenSupport.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Repository/OriginHeaders.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// The folder decides between three paths: with a ".git" and at least one commit it is pulled, with
// visible files but no ".git" it is left alone, and otherwise it is cloned into. Parameters are
// taken by value because the coroutine's frame must keep them after the lambda that started it is
// gone.
Task<> pullOrCloneService(QPointer<ProjectOpening> sync, AgentProject::ID projectID, fs::path folder,
    AgentProjectGitRepository repository, std::string remoteURL, Logger logger, std::stop_token stop)
{
    const auto project = shortProjectID(projectID.rawValue());
    std::error_code error;
    // Any kind of ".git" entry counts, even a dangling link, since the link itself is examined and
    // not its target. The error code keeps a failed lookup from throwing.
    if (fs::exists(fs::symlink_status(folder / ".git", error))) {
        std::optional<std::string> failure;
        try {
            if (!co_await repository.hasCommittedHistory(stop)) {
                logger.info("Skipping remote pull for project {}; no local commits exist yet", project);
                co_return;
            }
            // Set before every pull, so the fetch goes to the address passed in, whatever the
            // repository had configured earlier.
            co_await repository.configureRemote(remoteURL, stop);
            co_await repository.pullFromRemote(stop);
        } catch (...) {
            // A stop travels on to the waiting turn as a cancellation; caught here, it would be
            // logged as a failed pull and the turn would carry on.
            if (isCancellation(std::current_exception()))
                throw;
            failure = describeFailure(std::current_exception());
        }
        if (failure)
            logger.error("Pull failed for project {}: {}", project, *failure);
        else
            logger.info("Pulled remote changes for project {}", project);
        co_return;
    }
    // Starter files that were never committed are not replaced by a clone.
    if (open_support::hasVisibleEntries(folder)) {
        logger.info("Skipping remote pull for project {}; local starter files have not been committed yet", project);
        co_return;
    }
    // A returned text is the failure to log; an empty optional means there is nothing to report.
    if (auto failure = co_await open_support::cloneServiceRemote(sync, projectID, repository, remoteURL, folder, logger, stop))
        logger.error("Pull failed for project {}: {}", project, *failure);
}

// Imported projects are only ever pulled: a folder without ".git" ends the operation quietly
// instead of being cloned into.
Task<> pullImported(QPointer<ProjectOpening> sync, AgentProject::ID projectID, fs::path folder, AgentProjectGitRepository repository,
    Logger logger, std::stop_token stop)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder / ".git", error)) || !sync)
        co_return;
    const auto headers = co_await sync->services().remotes.gitHubAuthHeaders(projectID, stop);
    // The opening may have been destroyed while the headers were awaited, so the pointer is tested
    // again. Without headers no pull is tried.
    if (!headers || !sync)
        co_return;
    std::optional<std::string> failure;
    try {
        const auto github = co_await OriginHeaders::bound(repository, *headers, stop);
        co_await github.pullCurrentBranchIfFastForward(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        failure = describeFailure(std::current_exception());
    }
    if (failure)
        logger.error("Pull failed for imported project {}: {}", shortProjectID(projectID.rawValue()), *failure);
}

} // namespace

Task<> ProjectOpening::syncWithRemote(AgentProject::ID projectID, std::stop_token stop)
{
    const auto* record = m_registry.record(projectID);
    if (!record)
        co_return;
    // Read before the first suspension, so the record pointer is not used after a wait during
    // which the registry may change.
    const bool imported = record->githubImport.has_value();
    QPointer<ProjectOpening> self(this);
    const auto session = m_services.sessions.projectSession(projectID);
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    if (!imported) {
        // The operation may start only after earlier git work, so it captures copies and a
        // QPointer rather than a bare "this".
        auto operation = [self, projectID, folder, repository = session->gitRepository,
                             remote = m_services.remotes.serviceGitRemoteURL(projectID.rawValue()), logger = m_logger,
                             stop] { return pullOrCloneService(self, projectID, folder, repository, remote, logger, stop); };
        co_await session->enqueueGitOperation(std::move(operation), stop);
        co_return;
    }
    auto operation = [self, projectID, folder, repository = session->gitRepository, logger = m_logger, stop] {
        return pullImported(self, projectID, folder, repository, logger, stop);
    };
    co_await session->enqueueGitOperation(std::move(operation), stop);
}

} // namespace vorlix
