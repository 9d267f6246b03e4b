// The requests that keep a project's files, branch and history up to date. None waits for
// its work: the user's file changes and the restores go onto the project's git chain, behind
// the git work queued before them, and clients learn the outcome from their subscriptions.
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Server/AppServer.h"

#include "AppServer/Projects/AgentContextTexts.h"
#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

namespace {

using ContentMessage = ProjectContentSubscription::ServerMessage;

// The repository step of a restore; false, and nobody told, when it failed.
template<class Step>
Task<bool> restoreStepSucceeded(Step step)
{
    co_return co_await ignoringFailure(step());
}

void setRestoreState(AppServer& server, const AgentProject::ID& projectID, AppServerRestoreState state)
{
    server.projectFiles().restoreStates().set(projectID, state);
    server.broadcastProjectContent({ ContentMessage(ContentMessage::RestoreStateChanged { std::move(state) }) }, projectID);
}

// The branch a restore left checked out, as clients see it; a failed read leaves it as it was.
Task<> refreshBranchAfterRestore(QPointer<AppServer> server, AgentProject::ID projectID, AgentProjectGitRepository repository)
{
    if (!server)
        co_return;
    try {
        co_await server->projectFiles().refreshCurrentBranch(projectID, std::move(repository));
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        if (server)
            server->logger().error("Could not read the branch of project {} after a restore: {}",
                AppServer::shortProjectID(projectID.rawValue()), describeFailure(std::current_exception()));
    }
}

Task<> requestAutoRunIfAlive(QPointer<AppServer> server, AgentProject::ID projectID)
{
    if (server)
        co_await server->simulatorSessions().autoRunRequests().requestAutoRun(std::move(projectID));
}

Task<> runStartPreview(QPointer<AppServer> server, AgentProject::ID projectID, AgentProjectGitRepository repository, GitCommit::ID commitID)
{
    if (!co_await restoreStepSucceeded([&] { return repository.startRestorePreview(commitID); }))
        co_return;
    if (server)
        setRestoreState(*server, projectID, AppServerRestoreState::Previewing { commitID });
    co_await refreshBranchAfterRestore(server, projectID, repository);
    co_await requestAutoRunIfAlive(server, projectID);
}

Task<> runCancelPreview(QPointer<AppServer> server, AgentProject::ID projectID, AgentProjectGitRepository repository)
{
    if (!co_await restoreStepSucceeded([&] { return repository.cancelRestorePreview(); }))
        co_return;
    if (server)
        setRestoreState(*server, projectID, AppServerRestoreState::Idle {});
    co_await refreshBranchAfterRestore(server, projectID, repository);
    co_await requestAutoRunIfAlive(server, projectID);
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

Task<> runApply(QPointer<AppServer> server, AgentProject::ID projectID, AgentProjectGitRepository repository, ApplyRequest request)
{
    if (!co_await restoreStepSucceeded([&] { return repository.applyRestore(); }))
        co_return;
    // The project is restored here whatever becomes of the push.
    if (request.pushToService)
        co_await pushRestoredHistory(repository, request.serviceRemoteURL, request.logger, AppServer::shortProjectID(projectID.rawValue()));
    if (server) {
        server->projectFiles().reminders().replaceAll(projectID, { restoredSnapshotNote(request.previewedCommit), AgentReminder::Source::other });
        setRestoreState(*server, projectID, AppServerRestoreState::Idle {});
    }
    co_await refreshBranchAfterRestore(server, projectID, repository);
    if (server)
        co_await server->projectFiles().broadcastRestoreTimeline(projectID, repository);
    co_await requestAutoRunIfAlive(server, projectID);
}

} // namespace

Task<> RequestRouter::refreshGitHubBranchState(ClientMessage::RefreshGitHubBranchState request, ConnectionID, std::stop_token stop)
{
    m_server.projectFiles().scheduleGitHubBranchRefresh(request.projectID);
    return handler::done(std::move(stop));
}

Task<> RequestRouter::addLocalFiles(ClientMessage::AddLocalFiles request, ConnectionID, std::stop_token stop)
{
    m_server.projectFiles().noteFilesAdded(request.projectID, std::move(request.paths));
    return handler::done(std::move(stop));
}

Task<> RequestRouter::deleteFiles(ClientMessage::DeleteFiles request, ConnectionID, std::stop_token stop)
{
    m_server.projectFiles().deleteFiles(request.projectID, std::move(request.paths));
    return handler::done(std::move(stop));
}

// A restore asked for while the project's agent works is dropped, not deferred: the agent
// would go on writing into a tree that changed under it.
Task<> RequestRouter::startRestorePreview(ClientMessage::StartRestorePreview request, ConnectionID, std::stop_token stop)
{
    if (!m_agentSessions.session(request.projectID)) {
        auto session = m_server.projectSession(request.projectID);
        auto operation = [server = QPointer<AppServer>(&m_server), projectID = request.projectID, repository = session->gitRepository,
                             commitID = request.commitID] { return runStartPreview(server, projectID, repository, commitID); };
        detach(session->enqueueGitOperation(std::move(operation)), m_logger);
    }
    return handler::done(std::move(stop));
}

Task<> RequestRouter::cancelRestorePreview(ClientMessage::CancelRestorePreview request, ConnectionID, std::stop_token stop)
{
    if (!m_agentSessions.session(request.projectID)) {
        auto session = m_server.projectSession(request.projectID);
        auto operation = [server = QPointer<AppServer>(&m_server), projectID = request.projectID, repository = session->gitRepository] {
            return runCancelPreview(server, projectID, repository);
        };
        detach(session->enqueueGitOperation(std::move(operation)), m_logger);
    }
    return handler::done(std::move(stop));
}

Task<> RequestRouter::applyRestore(ClientMessage::ApplyRestore request, ConnectionID, std::stop_token stop)
{
    if (!m_agentSessions.session(request.projectID)) {
        auto session = m_server.projectSession(request.projectID);
        const auto state = m_server.projectFiles().restoreState(request.projectID);
        ApplyRequest apply {
            .pushToService = m_server.isLocalOnlyProject(request.projectID),
            .serviceRemoteURL = m_server.serviceGitRemoteURL(request.projectID.rawValue()),
            .logger = m_logger,
            .previewedCommit = state.previewedCommit() ? std::optional<GitCommit::ID>(*state.previewedCommit()) : std::nullopt,
        };
        auto operation = [server = QPointer<AppServer>(&m_server), projectID = request.projectID, repository = session->gitRepository,
                             apply = std::move(apply)] { return runApply(server, projectID, repository, apply); };
        detach(session->enqueueGitOperation(std::move(operation)), m_logger);
    }
    return handler::done(std::move(stop));
}

} // namespace vorlix
