/*
 * Reads a project's restore state and timeline, and turns a picked commit into preview, cancel and
 * apply requests to the server. What is kept between calls lives in the controller's per-project
 * state: the timeline subscription and the user's pick. refreshRestoreTimeline stores the
 * subscription that restoreTimeline reads, so until it has succeeded the timeline is absent and
 * the selection falls back on the pick or the previewed commit. selectVersion and
 * endVersionHistory change the local state at once and leave the sending to detached tasks.
 */
#include "ProjectClient/Controller/ProjectVersionHistory.h"

#include "ProjectClient/Controller/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"

namespace vorlix {

namespace {

// The first entry at or before the version the project shows now.
const AppServerRestoreTimelineContent::Entry* currentEntry(const AppServerRestoreTimelineContent& timeline)
{
    // With entries A (future), B (future), C, D the result is C. The pointer aims into the
    // timeline passed in, so the caller must keep that timeline alive while using it.
    for (const auto& entry : timeline.entries) {
        if (!entry.isFuture)
            return &entry;
    }
    // Reached for an empty list and for one that holds only future entries.
    return nullptr;
}

} // namespace

// Only a reference is kept, so the controller must outlive this object.
ProjectVersionHistory::ProjectVersionHistory(AgentProjectController& controller) : m_controller(controller)
{ }

// An empty result can mean an unknown project, no subscription, or a subscription whose state has
// no timeline.
std::optional<AppServerRestoreTimelineContent> ProjectVersionHistory::restoreTimeline(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto subscription = projectState ? projectState->restoreTimelineSubscription.value() : nullptr;
    return subscription ? subscription->state().timeline : std::nullopt;
}

std::optional<GitCommit::ID> ProjectVersionHistory::selectedVersionCommitID(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return std::nullopt;
    // The user's pick wins over the server's state, so the selection stays on it even when no
    // preview was started for it.
    if (const auto& picked = projectState->versionHistorySelectedCommitID.value())
        return picked;
    const auto restore = restoreState(projectID);
    if (const auto* previewed = restore.previewedCommit())
        return *previewed;
    const auto timeline = restoreTimeline(projectID);
    if (!timeline)
        return std::nullopt;
    // Without a pick or a preview, entries A (future), B, C select B.
    if (const auto* current = currentEntry(*timeline))
        return current->commitID;
    if (timeline->headCommitID)
        return timeline->headCommitID;
    // Any entries left here are all future ones, since currentEntry found none, so the front one
    // is the last resort.
    if (!timeline->entries.empty())
        return timeline->entries.front().commitID;
    return std::nullopt;
}

// Without a project or content the caller gets a default-constructed state, so it has no missing
// case to handle.
AppServerRestoreState ProjectVersionHistory::restoreState(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto content = projectState ? projectState->projectContentState() : std::nullopt;
    return content ? content->restoreState : AppServerRestoreState {};
}

std::optional<std::string> ProjectVersionHistory::currentBranchName(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto content = projectState ? projectState->projectContentState() : std::nullopt;
    return content ? content->currentBranchName : std::nullopt;
}

std::optional<QUrl> ProjectVersionHistory::currentBranchPullRequestURL(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto content = projectState ? projectState->projectContentState() : std::nullopt;
    return content ? content->currentBranchPullRequestURL : std::nullopt;
}

std::optional<DefaultBranchUpdateStatus> ProjectVersionHistory::defaultBranchUpdateStatus(const AgentProject::ID& projectID) const
{
    const auto projectState = m_controller.projectList().state(projectID);
    const auto content = projectState ? projectState->projectContentState() : std::nullopt;
    return content ? content->defaultBranchUpdateStatus : std::nullopt;
}

void ProjectVersionHistory::selectVersion(const AgentProject::ID& projectID, const GitCommit::ID& commitID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    // Kept however far the request below gets: the panel shows the pick either way.
    projectState->versionHistorySelectedCommitID.set(commitID);
    const auto restore = restoreState(projectID);
    const auto* previewed = restore.previewedCommit();
    // The commit is already being previewed, so a second request would change nothing.
    if (previewed && *previewed == commitID)
        return;
    // While the agent is busy the pick is recorded but no preview is started or cancelled.
    if (m_controller.conversation().isAgentBusy(projectID))
        return;
    const auto timeline = restoreTimeline(projectID);
    const auto* current = timeline ? currentEntry(*timeline) : nullptr;
    // Picking the version the project already shows needs no preview. If B is current and A is
    // being previewed, picking B cancels A's preview; with no preview running, nothing is sent.
    if (current && current->commitID == commitID) {
        if (previewed)
            detach(cancelPreviewTask(m_controller.connection.value(), projectID), AgentProjectController::logger());
        return;
    }
    detach(AgentProjectController::sendDroppingFailure(
               m_controller.connection.value(), AppServerClientMessage::StartRestorePreview { projectID, commitID }),
        AgentProjectController::logger());
}

Task<> ProjectVersionHistory::refreshRestoreTimeline(AgentProject::ID projectID, std::stop_token stop)
{
    // Keeps the controller alive across the awaits below. It must already be owned by a
    // shared_ptr, or this throws.
    auto self = m_controller.shared_from_this();
    if (!m_controller.projectList().state(projectID))
        m_controller.statesByID.mutate(
            [&](ProjectListSync::StatesByID& states) { states.emplace(projectID, std::make_shared<AgentProjectState>()); });
    // The old subscription is ended before a new one is requested. Without a connection it is just
    // dropped from the state, and no new one follows.
    if (const auto old = m_controller.projectList().state(projectID)->restoreTimelineSubscription.value()) {
        if (const auto current = m_controller.connection.value())
            co_await current->unsubscribe(old, stop);
        // The state is looked up afresh because the project may have been removed during the
        // await.
        if (const auto again = self->projectList().state(projectID))
            again->restoreTimelineSubscription.set(nullptr);
    }
    // Read again, as the connection may have changed while the old subscription was being ended.
    const auto current = self->connection.value();
    if (!current)
        co_return;
    RestoreTimelineSubscription resource { projectID };
    // No handler is needed: restoreTimeline reads the subscription's own state whenever it is
    // asked.
    SubscriptionEventHandler<RestoreTimelineSubscription> noHandler;
    auto granted = co_await AgentProjectController::subscribeOrNone(current, std::move(resource), std::move(noHandler), stop);
    if (!granted)
        co_return;
    if (const auto again = self->projectList().state(projectID)) {
        again->restoreTimelineSubscription.set(std::move(granted));
        co_return;
    }
    // Nobody is left to read it: ended at once, or the server would go on sending it.
    co_await current->unsubscribe(std::move(granted), stop);
}

// The arguments are taken by value because selectVersion detaches this task and returns, after
// which its own references may be dead.
Task<> ProjectVersionHistory::cancelPreviewTask(
    std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, std::stop_token stop)
{
    AppServerClientMessage request = AppServerClientMessage::CancelRestorePreview { std::move(projectID) };
    co_await AgentProjectController::sendDroppingFailure(std::move(connection), std::move(request), std::move(stop));
}

Task<bool> ProjectVersionHistory::applyRestore(AgentProject::ID projectID, std::stop_token stop)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        co_return false;
    const auto content = projectState->projectContentState();
    // With no restore in progress there is nothing to apply, so no request is sent.
    if (!content || content->restoreState.isIdle())
        co_return false;
    auto current = m_controller.connection.value();
    if (!current)
        co_return false;
    AppServerClientMessage request = AppServerClientMessage::ApplyRestore { std::move(projectID) };
    // The result reflects the sending alone; true does not mean that the server has finished the
    // restore.
    co_return co_await ignoringFailure(current->send(std::move(request), std::move(stop)));
}

void ProjectVersionHistory::endVersionHistory(const AgentProject::ID& projectID)
{
    const auto projectState = m_controller.projectList().state(projectID);
    if (!projectState)
        return;
    const bool wasPreviewing = !restoreState(projectID).isIdle();
    // Copied out before the state is cleared, so that the detached task can still unsubscribe it.
    // A later refreshRestoreTimeline then finds no old subscription to end.
    auto subscription = projectState->restoreTimelineSubscription.value();
    projectState->restoreTimelineSubscription.set(nullptr);
    projectState->versionHistorySelectedCommitID.set(std::nullopt);
    detach(endVersionHistoryTask(wasPreviewing, m_controller.connection.value(), projectID, std::move(subscription)),
        AgentProjectController::logger());
}

Task<> ProjectVersionHistory::endVersionHistoryTask(bool wasPreviewing, std::shared_ptr<AppServerConnection> connection,
    AgentProject::ID projectID, std::shared_ptr<Subscription<RestoreTimelineSubscription>> subscription, std::stop_token stop)
{
    if (!connection)
        co_return;
    // The cancel goes first and its failure is dropped, so the unsubscribe below still gets its
    // turn. The stop token is copied here because it is needed again there.
    if (wasPreviewing) {
        AppServerClientMessage request = AppServerClientMessage::CancelRestorePreview { std::move(projectID) };
        co_await AgentProjectController::sendDroppingFailure(connection, std::move(request), stop);
    }
    if (subscription)
        co_await connection->unsubscribe(std::move(subscription), std::move(stop));
}

} // namespace vorlix
