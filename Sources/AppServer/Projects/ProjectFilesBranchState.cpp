/*
 * Keeps a project's checked-out branch, and the GitHub state that depends on it, in step with the
 * repository. A read that finds a new branch records and broadcasts it, mirrors it to the record
 * and service, clears the pull request and default-branch state and schedules a refresh that looks
 * both up again. Checkouts and the refresh's git work take their turn on the session's git chain.
 * The free coroutines hold a QPointer and a copy of the services, whose references are only
 * promised to be valid while the ProjectFiles lives, so the pointer is checked before they are
 * used.
 */
#include "AppServer/Projects/ProjectFiles.h"

#include "AppServer/Projects/ProjectTracking.h"
#include "ProjectProtocol/Repository/DefaultBranchNames.h"
#include "AppServer/Repository/OriginHeaders.h"
#include "AppServer/Repository/PullRequestLookup.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Repository/GitHubInstallationTokenBroker.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Records/ServiceSession.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "AppServer/Ports/SessionAgentProjects.h"

#include <QPointer>

namespace vorlix {

namespace {

using BranchChange = ProjectContentSubscription::ServerMessage;

Task<> syncBranchToService(QPointer<ProjectFiles> files, ProjectFiles::Services services, AgentProject::ID projectID, std::string branch)
{
    // A live `files` is what shows that the references in `services` can still be used.
    if (!files)
        co_return;
    const Logger logger = services.logger;
    co_await loggingFailure(services.agentProjects.updateAgentProject(projectID, std::nullopt, std::move(branch), std::nullopt), logger,
        "Failed to sync GitHub branch to server: {}");
}

// The checked-out branch as the project's git chain reads it, after the work queued before;
// none for a detached head or a failed read.
Task<std::optional<std::string>> branchOnGitChain(std::shared_ptr<AppServerProjectSession> session)
{
    auto read = [repository = session->gitRepository]() -> Task<std::optional<std::string>> {
        auto name = co_await ignoringFailure(repository.currentBranchName());
        // ignoringFailure adds an outer optional that is empty after a failed read, while the
        // inner one is empty for a detached head; value_or folds the two into a single none.
        co_return std::move(name).value_or(std::nullopt);
    };
    co_return co_await session->enqueueGitOperation(std::move(read));
}

// Both lookups end in a value, never a failure: they run side by side and each is awaited.
Task<std::optional<QUrl>> lookUpPullRequest(
    QPointer<ProjectFiles> files, ProjectFiles::Services services, GitHubImport githubImport, std::string branch)
{
    try {
        // A branch listed in DefaultBranchNames gets no lookup and so never has a pull request
        // URL.
        if (!files || DefaultBranchNames::contains(branch))
            co_return std::nullopt;
        // The client and base URL are taken before the token is awaited. After that only locals
        // and parameters are used, so `files` needs no second check.
        const auto client = services.session.httpClient;
        const auto apiBaseURL = services.tracking.pullRequestAPIBaseURL();
        const auto token = co_await services.gitHubTokens.cachedToken(githubImport.installationID);
        co_return co_await PullRequestLookup::openPullRequestURL(client, apiBaseURL, githubImport.repoSlug, branch, token.token);
    } catch (...) {
        co_return std::nullopt;
    }
}

Task<std::optional<DefaultBranchUpdateStatus>> lookUpDefaultBranchStatus(QPointer<ProjectFiles> files, ProjectFiles::Services services,
    std::shared_ptr<AppServerProjectSession> session, AgentProject::ID projectID, std::string branch)
{
    try {
        if (!files)
            co_return std::nullopt;
        // Awaited before the comparison is queued, so the wait for credentials does not hold up
        // the project's git chain. Without headers there is no comparison.
        const auto headers = co_await services.gitHubHeaders.gitHubAuthHeaders(projectID);
        if (!headers)
            co_return std::nullopt;
        auto compare
            = [repository = session->gitRepository, headers = *headers, branch]() -> Task<std::optional<DefaultBranchUpdateStatus>> {
            const auto github = co_await OriginHeaders::bound(repository, headers);
            co_return co_await github.defaultBranchUpdateStatus(branch);
        };
        co_return co_await session->enqueueGitOperation(std::move(compare));
    } catch (...) {
        // A cancellation ends as none too. The caller looks at its stop token before storing the
        // results, so a none from a replaced refresh does not overwrite newer state.
        co_return std::nullopt;
    }
}

Task<> refreshGitHubBranchState(QPointer<ProjectFiles> files, ProjectFiles::Services services, AgentProject::ID projectID, std::stop_token stop)
{
    if (stop.stop_requested() || !files)
        co_return;
    auto session = services.sessions.projectSession(projectID);
    const auto branch = co_await branchOnGitChain(session);
    ensureAlive(files);
    // Looked up after the await, since the registry may have changed meanwhile. The pointer is not
    // used past the next await: lookUpPullRequest takes the import by value.
    const auto* record = services.registry.record(projectID);
    // A project that is not imported, a detached head and a failed branch read all clear both
    // values. The setters take a plain string, so a missing branch is passed as the empty one.
    if (!record || !record->githubImport || !branch) {
        files->setCurrentBranchPullRequestURL(std::nullopt, branch.value_or(std::string()), projectID);
        files->setDefaultBranchUpdateStatus(std::nullopt, branch.value_or(std::string()), projectID);
        co_return;
    }
    auto pullRequest = lookUpPullRequest(files, services, *record->githubImport, *branch);
    auto status = lookUpDefaultBranchStatus(files, services, session, projectID, *branch);
    const auto url = co_await std::move(pullRequest);
    const auto update = co_await std::move(status);
    // A newer refresh has taken over: its answer is the one to keep.
    if (stop.stop_requested() || !files)
        co_return;
    files->setCurrentBranchPullRequestURL(url, *branch, projectID);
    files->setDefaultBranchUpdateStatus(update, *branch, projectID);
}

Task<> runGitHubBranchRefresh(
    QPointer<ProjectFiles> files, ProjectFiles::Services services, AgentProject::ID projectID, std::uint64_t token, std::stop_token stop)
{
    // Held until finishRefresh has run, so that a failed refresh is also marked as finished, and
    // then rethrown. The token tells the tracking which refresh has ended, as another may have
    // replaced it.
    std::exception_ptr failure;
    try {
        co_await refreshGitHubBranchState(files, services, projectID, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (files)
        services.tracking.finishRefresh(projectID, token);
    if (failure)
        std::rethrow_exception(failure);
}

Task<> checkOut(
    QPointer<ProjectFiles> files, AgentProject::ID projectID, AgentProjectGitRepository repository, std::string branch, Logger logger)
{
    const auto project = shortProjectID(projectID.rawValue());
    const bool checkedOut = co_await loggingFailure(
        repository.repo.checkout(branch), logger, "Session-switch checkout of {} failed for project {}: {}", branch, project);
    // After a failed checkout, already logged, the tracked branch is left as it was.
    if (!checkedOut)
        co_return;
    logger.info("Checked out {} for project {} on session switch", branch, project);
    if (!files)
        co_return;
    // This runs as an operation on the git chain, so the refresh reads the repository directly.
    // Queueing another operation and awaiting it here would wait for this one to end.
    co_await ignoringFailure(files->refreshCurrentBranch(projectID, repository));
}

} // namespace

Task<> ProjectFiles::refreshCurrentBranch(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop)
{
    QPointer<ProjectFiles> self(this);
    tell(Step::branchRead, projectID);
    const auto name = co_await repository.currentBranchName(stop);
    if (!self)
        throw CancelledError();
    // `known` is empty until a branch has been recorded, which differs from a recorded detached
    // head. A first read that finds a detached head therefore counts as a change and is broadcast;
    // a second one ends here.
    if (const auto known = self->m_projectTracking.currentBranchName(projectID); known && *known == name) {
        // Mirrored even when unchanged, because the active conversation or the record may not hold
        // this branch yet.
        self->syncGitHubBranch(projectID, name);
        co_return;
    }
    self->m_projectTracking.setCurrentBranchName(projectID, name);
    self->m_services.fanOut.broadcastProjectContent(
        { ProjectContentSubscription::ServerMessage(BranchChange::CurrentBranchNameChanged { name }) }, projectID);
    self->syncGitHubBranch(projectID, name);
    // The old branch's values are cleared before the new lookups start, so clients do not see them
    // beside the new name in the meantime.
    self->setCurrentBranchPullRequestURL(std::nullopt, name.value_or(std::string()), projectID);
    self->setDefaultBranchUpdateStatus(std::nullopt, name.value_or(std::string()), projectID);
    self->scheduleGitHubBranchRefresh(projectID);
}

void ProjectFiles::checkOutConversationBranch(const AgentProject::ID& projectID, std::string branch)
{
    auto session = m_services.sessions.projectSession(projectID);
    // The operation may start after this call has returned, so it holds copies and a guarded
    // pointer, not `this`.
    auto operation = [files = QPointer<ProjectFiles>(this), projectID, repository = session->gitRepository, branch = std::move(branch),
                         logger = m_services.logger] { return checkOut(files, projectID, repository, branch, logger); };
    detach(session->enqueueGitOperation(std::move(operation)), m_services.logger);
}

void ProjectFiles::syncGitHubBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch)
{
    const auto* found = m_projectRegistry.record(projectID);
    if (!found || !found->githubImport)
        return;
    // Compared before recordConversationBranch is called, since that may update the record; a
    // comparison made afterwards could find no difference and the service would not be told.
    const bool githubBranchChanged = found->githubBranch != branch;
    auto pass = m_projectRegistry.pass("a branch change of " + shortProjectID(projectID.rawValue()));
    if (!m_projectRegistry.recordConversationBranch(projectID, branch, pass))
        return;
    // Told before the service hears of the branch.
    pass.end();
    if (!githubBranchChanged)
        return;
    // A detached head is passed to the registry above but not sent to the service: from "main" to
    // "feature" sends "feature", from "main" to none sends nothing.
    if (branch)
        detach(syncBranchToService(QPointer<ProjectFiles>(this), m_services, projectID, *branch), m_services.logger);
}

void ProjectFiles::scheduleGitHubBranchRefresh(const AgentProject::ID& projectID)
{
    QPointer<ProjectFiles> self(this);
    // The task is built inside the callback because it needs the token handed out there, which it
    // later gives back to finishRefresh. It outlives this call, so the inner lambda captures by
    // value.
    m_projectTracking.replaceRefresh(projectID, [&](std::uint64_t token) {
        return TaskHandle([self, services = m_services, projectID, token](
                              std::stop_token stop) { return runGitHubBranchRefresh(self, services, projectID, token, stop); });
    });
}

void ProjectFiles::setCurrentBranchPullRequestURL(std::optional<QUrl> url, const std::string& branch, const AgentProject::ID& projectID)
{
    // The tracked entry takes a copy of `url`, because the broadcast moves from it afterwards.
    // Nothing is sent unless the tracking returns true.
    if (m_projectTracking.setPullRequestURL(projectID, { branch, url }))
        m_services.fanOut.broadcastProjectContent(
            { ProjectContentSubscription::ServerMessage(BranchChange::CurrentBranchPullRequestURLChanged { std::move(url) }) }, projectID);
}

void ProjectFiles::setDefaultBranchUpdateStatus(
    std::optional<DefaultBranchUpdateStatus> status, const std::string& branch, const AgentProject::ID& projectID)
{
    // As with the URL, the status is tracked together with the branch it was found for, and copied
    // before the broadcast moves it.
    if (m_projectTracking.setDefaultBranchUpdateStatus(projectID, { branch, status }))
        m_services.fanOut.broadcastProjectContent(
            { ProjectContentSubscription::ServerMessage(BranchChange::DefaultBranchUpdateStatusChanged { std::move(status) }) }, projectID);
}

} // namespace vorlix
