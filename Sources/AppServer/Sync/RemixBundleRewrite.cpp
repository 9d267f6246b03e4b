// The bundle identifiers of a freshly cloned remix, rebased onto its own identifier, committed
// and pushed back to the service, so that its builds never install over the original's app.
#include "AppServer/Sync/ProjectOpening.h"

#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ProjectHistoryUpdates.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "XcodeProject/Generator/ScaffoldBundleID.h"

#include <QPointer>

namespace vorlix {

namespace {

constexpr std::string_view rewriteCommitTitle = "<commit_title>Update bundle ID after remix</commit_title>";

// The history and branch are sent only while the opening lives.
struct RewriteJob {
    QPointer<ProjectOpening> sync;
    AgentProjectGitRepository repository;
    AgentProject::ID projectID;
    std::string remoteURL;
    Logger logger;
    std::string shortID;
};

// A branch that cannot be read is no reason to keep the commit from the service.
Task<> refreshBranch(RewriteJob job)
{
    co_await loggingFailure(job.sync->services().history.refreshCurrentBranch(job.projectID, job.repository), job.logger,
        "Failed to read the current branch of project {}: {}", job.shortID);
}

Task<> commitAndPushRewrite(RewriteJob job)
{
    try {
        co_await job.repository.commitCompletedTurn(std::string(rewriteCommitTitle));
        if (job.sync)
            co_await job.sync->services().history.broadcastRestoreTimeline(job.projectID, job.repository);
        if (job.sync)
            co_await refreshBranch(job);
        co_await job.repository.configureRemote(job.remoteURL);
        // Never a bare force: a remote "main" this clone lacks is kept as a restore branch.
        co_await job.repository.pushToRemote();
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        job.logger.error("Failed to commit/push bundle ID rewrite for {}: {}", job.shortID, describeFailure(std::current_exception()));
        co_return;
    }
    job.logger.info("Pushed bundle ID rewrite for remix {}", job.shortID);
}

} // namespace

void ProjectOpening::rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID)
{
    const auto shortID = shortProjectID(projectID.rawValue());
    std::optional<std::string> oldIdentifier;
    try {
        oldIdentifier = rebaseScaffoldBundleID(m_services.folders.projectDirectoryURL(projectID), projectID.rawValue());
    } catch (...) {
        m_logger.error("Bundle ID rewrite check failed for project {}: {}", shortID, describeFailure(std::current_exception()));
        return;
    }
    if (!oldIdentifier)
        return;
    m_logger.info("Rebased scaffold bundle ID from {} to {} for remix copy", shortProjectID(*oldIdentifier), shortID);
    auto session = m_services.sessions.projectSession(projectID);
    RewriteJob job { QPointer<ProjectOpening>(this), session->gitRepository, projectID, m_services.remotes.serviceGitRemoteURL(projectID.rawValue()),
        m_logger, shortID };
    detach(session->enqueueGitOperation([job = std::move(job)] { return commitAndPushRewrite(job); }), m_logger);
}

} // namespace vorlix
