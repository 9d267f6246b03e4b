// The requests that keep a project's files, branch and history up to date. None waits for
// its work: the user's file changes and the restores go onto the project's git chain, behind
// the git work queued before them, and clients learn the outcome from their subscriptions.
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Ports/AutoRunRequests.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

namespace {

using ContentMessage = ProjectContentSubscription::ServerMessage;

// What a restore's steps reach once the project's earlier git work is done: the services are
// the router's, there only while the router is.
struct RestoreServices {
    QPointer<RequestRouter> router;
    ProjectFiles& files;
    FanOut& fanOut;
    AutoRunRequests& autoRun;
    Logger logger;

    explicit operator bool() const { return !router.isNull(); }
};

// The repository step of a restore; false, and nobody told, when it failed.
template<class Step>
Task<bool> restoreStepSucceeded(Step step)
{
    co_return co_await ignoringFailure(step());
}

void setRestoreState(const RestoreServices& services, const AgentProject::ID& projectID, AppServerRestoreState state)
{
    services.files.restoreStates().set(projectID, state);
    services.fanOut.broadcastProjectContent({ ContentMessage(ContentMessage::RestoreStateChanged { std::move(state) }) }, projectID);
}

// The branch a restore left checked out, as clients see it; a failed read leaves it as it was.
Task<> refreshBranchAfterRestore(RestoreServices services, AgentProject::ID projectID, AgentProjectGitRepository repository)
{
    if (!services)
        co_return;
    try {
        co_await services.files.refreshCurrentBranch(projectID, std::move(repository));
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        if (services)
            services.logger.error("Could not read the branch of project {} after a restore: {}", shortProjectID(projectID.rawValue()),
                describeFailure(std::current_exception()));
    }
}

Task<> requestAutoRunIfAlive(RestoreServices services, AgentProject::ID projectID)
{
    if (services)
        co_await services.autoRun.requestAutoRun(std::move(projectID));
}

Task<> runStartPreview(RestoreServices services, AgentProject::ID projectID, AgentProjectGitRepository repository, GitCommit::ID commitID)
{
    if (!co_await restoreStepSucceeded([&] { return repository.startRestorePreview(commitID); }))
        co_return;
    if (services)
        setRestoreState(services, projectID, AppServerRestoreState::Previewing { commitID });
    co_await refreshBranchAfterRestore(services, projectID, repository);
    co_await requestAutoRunIfAlive(services, projectID);
}

Task<> runCancelPreview(RestoreServices services, AgentProject::ID projectID, AgentProjectGitRepository repository)
{
    if (!co_await restoreStepSucceeded([&] { return repository.cancelRestorePreview(); }))
        co_return;
    if (services)
        setRestoreState(services, projectID, AppServerRestoreState::Idle {});
    co_await refreshBranchAfterRestore(services, projectID, repository);
    co_await requestAutoRunIfAlive(services, projectID);
}

// What an apply needs of the server, as it was when the user asked.
struct ApplyRequest {
    // A project the service hosts gets the restored history pushed to it.
    bool pushToService = false;
    std::string serviceRemoteURL;
    Logger logger;
    std::optional<GitCommit::ID> previewedCommit;
};

Task<> pushRestoredHistory(AgentProjectGitRepository repository, std::string remoteURL, Logger logger, std::string label)
{
    const bool configured = co_await loggingFailure(
        repository.configureRemote(std::move(remoteURL)), logger, "Failed to push restored history for project {}: {}", label);
    if (!configured)
        co_return;
    const bool pushed
        = co_await loggingFailure(repository.pushToRemote(), logger, "Failed to push restored history for project {}: {}", label);
    if (pushed)
        logger.info("Pushed restored history for project {}", label);
}

Task<> runApply(RestoreServices services, AgentProject::ID projectID, AgentProjectGitRepository repository, ApplyRequest request)
{
    if (!co_await restoreStepSucceeded([&] { return repository.applyRestore(); }))
        co_return;
    // The project is restored here whatever becomes of the push.
    if (request.pushToService)
        co_await pushRestoredHistory(repository, request.serviceRemoteURL, request.logger, shortProjectID(projectID.rawValue()));
    if (services) {
        services.files.reminders().replaceAll(projectID, { restoredSnapshotNote(request.previewedCommit), AgentReminder::Source::other });
        setRestoreState(services, projectID, AppServerRestoreState::Idle {});
    }
    co_await refreshBranchAfterRestore(services, projectID, repository);
    if (services)
        co_await services.files.broadcastRestoreTimeline(projectID, repository);
    co_await requestAutoRunIfAlive(services, projectID);
}

} // namespace

Task<> RequestRouter::refreshGitHubBranchState(ClientMessage::RefreshGitHubBranchState request, ConnectionID, std::stop_token stop)
{
    m_files.scheduleGitHubBranchRefresh(request.projectID);
    return handler::done(std::move(stop));
}

Task<> RequestRouter::addLocalFiles(ClientMessage::AddLocalFiles request, ConnectionID, std::stop_token stop)
{
    m_files.noteFilesAdded(request.projectID, std::move(request.paths));
    return handler::done(std::move(stop));
}

Task<> RequestRouter::deleteFiles(ClientMessage::DeleteFiles request, ConnectionID, std::stop_token stop)
{
    m_files.deleteFiles(request.projectID, std::move(request.paths));
    return handler::done(std::move(stop));
}

// A restore asked for while the project's agent works is dropped, not deferred: the agent
// would go on writing into a tree that changed under it.
Task<> RequestRouter::startRestorePreview(ClientMessage::StartRestorePreview request, ConnectionID, std::stop_token stop)
{
    if (!m_agentSessions.session(request.projectID)) {
        auto session = m_sessions.projectSession(request.projectID);
        const RestoreServices services { this, m_files, m_fanOut, m_autoRun, m_logger };
        auto operation = [services, projectID = request.projectID, repository = session->gitRepository, commitID = request.commitID] {
            return runStartPreview(services, projectID, repository, commitID);
        };
        detach(session->enqueueGitOperation(std::move(operation)), m_logger);
    }
    return handler::done(std::move(stop));
}

Task<> RequestRouter::cancelRestorePreview(ClientMessage::CancelRestorePreview request, ConnectionID, std::stop_token stop)
{
    if (!m_agentSessions.session(request.projectID)) {
        auto session = m_sessions.projectSession(request.projectID);
        const RestoreServices services { this, m_files, m_fanOut, m_autoRun, m_logger };
        auto operation = [services, projectID = request.projectID, repository = session->gitRepository] {
            return runCancelPreview(services, projectID, repository);
        };
        detach(session->enqueueGitOperation(std::move(operation)), m_logger);
    }
    return handler::done(std::move(stop));
}

Task<> RequestRouter::applyRestore(ClientMessage::ApplyRestore request, ConnectionID, std::stop_token stop)
{
    if (!m_agentSessions.session(request.projectID)) {
        auto session = m_sessions.projectSession(request.projectID);
        const auto state = m_files.restoreState(request.projectID);
        ApplyRequest apply {
            .pushToService = m_registry.isLocalOnlyProject(request.projectID),
            .serviceRemoteURL = m_remotes.serviceGitRemoteURL(request.projectID.rawValue()),
            .logger = m_logger,
            .previewedCommit = state.previewedCommit() ? std::optional<GitCommit::ID>(*state.previewedCommit()) : std::nullopt,
        };
        const RestoreServices services { this, m_files, m_fanOut, m_autoRun, m_logger };
        auto operation = [services, projectID = request.projectID, repository = session->gitRepository, apply = std::move(apply)] {
            return runApply(services, projectID, repository, apply);
        };
        detach(session->enqueueGitOperation(std::move(operation)), m_logger);
    }
    return handler::done(std::move(stop));
}

} // namespace vorlix
