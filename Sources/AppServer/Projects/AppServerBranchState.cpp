/*
 * Keeps a project's checked-out branch, and what GitHub says about it, in step between the
 * repository, the project's record, the clients and the service. readCurrentBranch compares the
 * name with the tracked one; a change is stored and broadcast, clears the old pull request and
 * default branch status, and schedules a refresh that looks both up again. The setters at the end
 * broadcast only what the tracking accepts as new. The coroutines outlive the calls that start
 * them, so they hold QPointers and test them again after waiting.
 */
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Projects/ProjectTracking.h"
#include "ProjectProtocol/Repository/DefaultBranchNames.h"
#include "AppServer/Repository/OriginHeaders.h"
#include "AppServer/Repository/PullRequestLookup.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/ManifestSaving.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Server/ServerLifetime.h"
#include "AppServer/Server/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "Service/Endpoints/AgentProjectEndpoints.h"

#include <QPointer>

namespace vorlix {

namespace {

using Change = ProjectContentSubscription::ServerMessage;

Task<> syncBranchToService(QPointer<AppServer> server, AgentProject::ID projectID, std::string branch)
{
    if (!server)
        co_return;
    // The logger is copied because the server may be gone by the time the request fails. A failure
    // is only logged; the branch change already made locally stands.
    const Logger logger = server->logger();
    co_await loggingFailure(updateAgentProject(server->session().client(), projectID, std::nullopt, std::move(branch)), logger,
        "Failed to sync GitHub branch to server: {}");
}

// The checked-out branch as the project's git chain reads it, after the work queued before;
// none for a detached head or a failed read.
Task<std::optional<std::string>> branchOnGitChain(std::shared_ptr<AppServer::ProjectSession> session)
{
    // The closure holds its own copy of the repository, as it may run only after other queued
    // work.
    auto read = [repository = session->gitRepository]() -> Task<std::optional<std::string>> {
        auto name = co_await ignoringFailure(repository.currentBranchName());
        // ignoringFailure wraps the optional name in another optional. Flattening it makes a
        // failed read and a detached head look the same to the caller.
        co_return std::move(name).value_or(std::nullopt);
    };
    co_return co_await session->enqueueGitOperation(std::move(read));
}

// Both lookups end in a value, never a failure: they run side by side and each is awaited.
Task<std::optional<QUrl>> lookUpPullRequest(QPointer<AppServer> server, GitHubImport githubImport, std::string branch)
{
    try {
        // A default branch is taken to have no pull request of its own, so neither a token nor a
        // request is spent on it.
        if (!server || DefaultBranchNames::contains(branch))
            co_return std::nullopt;
        // The client and the address are fetched before the token is awaited; after that wait the
        // server is not touched again.
        const auto client = server->session().httpClient;
        const auto apiBaseURL = server->projectTracking().pullRequestAPIBaseURL();
        const auto token = co_await server->agentProvisioning().gitHubTokenBroker().cachedToken(githubImport.installationID);
        co_return co_await PullRequestLookup::openPullRequestURL(client, apiBaseURL, githubImport.repoSlug, branch, token.token);
    } catch (...) {
        // Every failure, a refused token or a broken connection alike, reads as "no pull request".
        co_return std::nullopt;
    }
}

Task<std::optional<DefaultBranchUpdateStatus>> lookUpDefaultBranchStatus(
    QPointer<AppServer> server, std::shared_ptr<AppServer::ProjectSession> session, AgentProject::ID projectID, std::string branch)
{
    try {
        if (!server)
            co_return std::nullopt;
        const auto headers = co_await server->agentProvisioning().gitHubAuthHeaders(projectID);
        // Without headers for the project the comparison is not even queued.
        if (!headers)
            co_return std::nullopt;
        // Repository, headers and branch are copied into the closure, because the comparison waits
        // its turn on the git chain.
        auto compare
            = [repository = session->gitRepository, headers = *headers, branch]() -> Task<std::optional<DefaultBranchUpdateStatus>> {
            const auto github = co_await OriginHeaders::bound(repository, headers);
            co_return co_await github.defaultBranchUpdateStatus(branch);
        };
        // Awaited inside the try so that a failure of the queued operation also ends up as no
        // status.
        co_return co_await session->enqueueGitOperation(std::move(compare));
    } catch (...) {
        co_return std::nullopt;
    }
}

Task<> refreshGitHubBranchState(QPointer<AppServer> server, AgentProject::ID projectID, std::stop_token stop)
{
    if (stop.stop_requested() || !server)
        co_return;
    auto session = server->projectSession(projectID);
    const auto branch = co_await branchOnGitChain(session);
    // The server may have gone during the git read, so it is checked before the registry is used.
    ensureAlive(server);
    const auto* record = server->projectRegistry().record(projectID);
    // A removed project, one that is not a GitHub import and an unknown branch all clear both
    // values, so clients keep no answer from an earlier state.
    if (!record || !record->githubImport || !branch) {
        server->setCurrentBranchPullRequestURL(std::nullopt, branch.value_or(std::string()), projectID);
        server->setDefaultBranchUpdateStatus(std::nullopt, branch.value_or(std::string()), projectID);
        co_return;
    }
    // Both lookups take their arguments by value. `record` points into the registry and is not
    // used once this coroutine waits again, when the registry may have changed.
    auto pullRequest = lookUpPullRequest(server, *record->githubImport, *branch);
    auto status = lookUpDefaultBranchStatus(server, session, projectID, *branch);
    const auto url = co_await std::move(pullRequest);
    const auto update = co_await std::move(status);
    // A newer refresh has taken over: its answer is the one to keep.
    if (stop.stop_requested() || !server)
        co_return;
    // Each answer is handed over with the branch it was asked for, not with whichever branch is
    // checked out by now.
    server->setCurrentBranchPullRequestURL(url, *branch, projectID);
    server->setDefaultBranchUpdateStatus(update, *branch, projectID);
}

Task<> runGitHubBranchRefresh(QPointer<AppServer> server, AgentProject::ID projectID, std::uint64_t token, std::stop_token stop)
{
    // The failure is held back so that finishRefresh is called after success and failure alike,
    // and only then passed on.
    std::exception_ptr failure;
    try {
        co_await refreshGitHubBranchState(server, projectID, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (server)
        server->projectTracking().finishRefresh(projectID, token);
    if (failure)
        std::rethrow_exception(failure);
}

Task<> checkOut(
    QPointer<AppServer> server, AgentProject::ID projectID, AgentProjectGitRepository repository, std::string branch, Logger logger)
{
    const auto project = shortProjectID(projectID.rawValue());
    const bool checkedOut = co_await loggingFailure(
        repository.repo.checkout(branch), logger, "Session-switch checkout of {} failed for project {}: {}", branch, project);
    // After a failed checkout, already logged, the tracked branch is left as it was.
    if (!checkedOut)
        co_return;
    logger.info("Checked out {} for project {} on session switch", branch, project);
    if (!server)
        co_return;
    // This is awaited as part of the queued checkout, so that operation ends only after the
    // refresh. Nothing awaited here may wait for later work on the same git chain, or both would
    // wait for each other.
    co_await ignoringFailure(server->refreshCurrentBranch(projectID, repository));
}

} // namespace

Task<> ProjectFiles::refreshCurrentBranch(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop)
{
    // The closure holds a QPointer instead of `this` and checks it when it runs, in case the
    // object is gone by then.
    return run(m_hooks.refreshCurrentBranch, projectID, [self = QPointer<ProjectFiles>(this), projectID, repository, stop] {
        return alive(self).readCurrentBranch(projectID, repository, stop);
    });
}

Task<> ProjectFiles::readCurrentBranch(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop)
{
    QPointer<ProjectFiles> self(this);
    const auto name = co_await repository.currentBranchName(stop);
    // Throws instead of returning, so that the caller does not take an abandoned read for a
    // finished one. From here on members are reached through `self`.
    if (!self)
        throw CancelledError();
    // With nothing tracked yet `known` is empty, so a project's first read counts as a change and
    // is announced.
    if (const auto known = self->m_projectTracking.currentBranchName(projectID); known && *known == name) {
        // The record is still brought up to date: its branch is stored apart from the tracked name
        // and can differ from it.
        self->syncGitHubBranch(projectID, name);
        co_return;
    }
    self->m_projectTracking.setCurrentBranchName(projectID, name);
    self->m_server.broadcastProjectContent(
        { ProjectContentSubscription::ServerMessage(Change::CurrentBranchNameChanged { name }) }, projectID);
    self->syncGitHubBranch(projectID, name);
    // The old branch's answers are cleared at once. After a switch from "feature-a" to "feature-b"
    // clients would otherwise show the pull request of "feature-a" until the lookups end.
    self->setCurrentBranchPullRequestURL(std::nullopt, name.value_or(std::string()), projectID);
    self->setDefaultBranchUpdateStatus(std::nullopt, name.value_or(std::string()), projectID);
    self->scheduleGitHubBranchRefresh(projectID);
}

void ProjectFiles::checkOutConversationBranch(const AgentProject::ID& projectID, std::string branch)
{
    auto session = m_server.projectSession(projectID);
    // Returns without waiting for the checkout. checkOut takes its arguments by value, so the
    // running coroutine has its own copies and does not depend on this closure.
    auto operation = [server = QPointer<AppServer>(&m_server), projectID, repository = session->gitRepository, branch = std::move(branch),
                         logger = m_server.logger()] { return checkOut(server, projectID, repository, branch, logger); };
    detach(session->enqueueGitOperation(std::move(operation)), m_server.logger());
}

void ProjectFiles::syncGitHubBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch)
{
    const auto* found = m_projectRegistry.record(projectID);
    if (!found || !found->githubImport)
        return;
    // Has to be worked out before recordConversationBranch, which may change the record `found`
    // points to.
    const bool githubBranchChanged = found->githubBranch != branch;
    // False means there was nothing to record, so neither the manifest nor any client is bothered.
    if (!m_projectRegistry.recordConversationBranch(projectID, branch))
        return;
    // Looked up again to get the state after the change, and copied because it is moved into the
    // project list message below.
    auto record = *m_projectRegistry.record(projectID);
    const auto conversations = record.conversations;
    saveManifestOrLog(m_projectRegistry, m_services.logger, "a branch change of " + shortProjectID(projectID.rawValue()));
    m_server.broadcastTranscript(TranscriptServerMessage::ConversationsChanged { conversations }, projectID);
    // When only the conversation's branch differed, the transcript's watchers are told, but the
    // project list and the service are not.
    if (!githubBranchChanged)
        return;
    m_server.broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { projectID, std::move(record) } });
    // With no branch the list is updated but nothing is sent to the service.
    if (branch)
        detach(syncBranchToService(QPointer<AppServer>(&m_server), projectID, *branch), m_server.logger());
}

void ProjectFiles::scheduleGitHubBranchRefresh(const AgentProject::ID& projectID)
{
    QPointer<AppServer> self(&m_server);
    // The outer closure captures by reference and is meant to be called during replaceRefresh; the
    // inner one copies, because the task runs on after this method has returned.
    m_projectTracking.replaceRefresh(projectID, [&](std::uint64_t token) {
        return TaskHandle([self, projectID, token](std::stop_token stop) { return runGitHubBranchRefresh(self, projectID, token, stop); });
    });
}

void ProjectFiles::setCurrentBranchPullRequestURL(std::optional<QUrl> url, const std::string& branch, const AgentProject::ID& projectID)
{
    // The tracking gets a copy of the address first; only then is it moved into the message. The
    // message carries no branch, just the new value or none.
    if (m_projectTracking.setPullRequestURL(projectID, { branch, url }))
        m_server.broadcastProjectContent(
            { ProjectContentSubscription::ServerMessage(Change::CurrentBranchPullRequestURLChanged { std::move(url) }) }, projectID);
}

void ProjectFiles::setDefaultBranchUpdateStatus(
    std::optional<DefaultBranchUpdateStatus> status, const std::string& branch, const AgentProject::ID& projectID)
{
    // As for the pull request: stored together with its branch, and broadcast only if the tracking
    // reports a change, so repeated refreshes with the same answer stay silent.
    if (m_projectTracking.setDefaultBranchUpdateStatus(projectID, { branch, status }))
        m_server.broadcastProjectContent(
            { ProjectContentSubscription::ServerMessage(Change::DefaultBranchUpdateStatusChanged { std::move(status) }) }, projectID);
}

} // namespace vorlix
