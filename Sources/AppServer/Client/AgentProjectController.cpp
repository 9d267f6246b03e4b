/*
 * Keeps one observable state per project in step with the app server's project list, over one
 * connection. make posts connectAndListen, which connects, subscribes to the list and stays until
 * the connection ends; meanwhile observeProjectList passes the lists to syncProjectList, which
 * adds, updates and removes entries of statesByID. The first list applied, or a failure before it,
 * completes the initial load and wakes those in waitForInitialLoad. File writes go out through
 * writeScheduler, whose send function looks up the current connection at each call.
 */
#include "AppServer/Client/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Logging/Logger.h"
#include "Foundation/Observation/AsyncObservations.h"

#include <algorithm>

namespace vorlix {

namespace {

// Waiters of the initial load are resumed with these reasons.
constexpr int initialLoadCompleted = 1;
constexpr int waiterStopped = 2;

} // namespace

const Logger& AgentProjectController::logger()
{
    static const Logger shared("Vorlix", "LocalProjectController");
    return shared;
}

// Only stores its parts. Connecting is left to make, because weak_from_this and shared_from_this
// work only once a shared_ptr owns the controller. The clock is kept by pointer and must outlive
// the controller.
AgentProjectController::AgentProjectController(std::shared_ptr<AppClient> client, std::optional<ServerIdentity> serverIdentity,
    std::weak_ptr<VorlixClient::Session> session, Clock& clock, std::string gitHubWebHost)
    : writeScheduler(clock)
    , m_client(std::move(client))
    , m_clock(&clock)
    , m_serverIdentity(std::move(serverIdentity))
    , m_session(std::move(session))
    , m_gitHubWebHost(std::move(gitHubWebHost))
{
}

std::shared_ptr<AgentProjectController> AgentProjectController::make(std::shared_ptr<AppClient> client,
    std::optional<ServerIdentity> serverIdentity, std::weak_ptr<VorlixClient::Session> session, Clock& clock, std::string gitHubWebHost)
{
    std::shared_ptr<AgentProjectController> controller(
        new AgentProjectController(std::move(client), std::move(serverIdentity), std::move(session), clock, std::move(gitHubWebHost)));
    // From the event loop, as a task of its own: the maker sees the controller connecting.
    postTo(currentThreadContext(), [controller] { detach(connectAndListen(controller), logger()); });
    return controller;
}

std::shared_ptr<AgentProjectState> AgentProjectController::state(const AgentProject::ID& projectID) const
{
    const auto& states = statesByID.value();
    const auto found = states.find(projectID);
    return found == states.end() ? nullptr : found->second;
}

// MARK: Connection

Task<> AgentProjectController::connectAndListen(std::shared_ptr<AgentProjectController> self)
{
    // self is a strong reference held for the whole coroutine, so the controller lives at least
    // until its connection ends, even when nobody else keeps it.
    std::shared_ptr<AppServerConnection> opened;
    try {
        opened = co_await self->m_client->connect();
    } catch (...) {
        // A failed connect completes the load too, or those waiting for it would not be resumed. A
        // completed load therefore means that the waiting is over, not that a list has come;
        // connectionState tells of the failure.
        self->completeInitialLoad();
        self->connectionState.set(ConnectionState::disconnected);
        co_return;
    }
    self->connection.set(opened);
    // Made on demand: the ones of states made before the connection belong to none.
    for (const auto& [projectID, state] : self->statesByID.value()) {
        state->iconSubscription.set(nullptr);
        state->restoreTimelineSubscription.set(nullptr);
    }
    self->installWriteSend();

    std::shared_ptr<Subscription<ProjectListSubscription>> list;
    try {
        // Named first: a braced temporary inside co_await is miscompiled by g++ 12.
        ProjectListSubscription resource;
        list = co_await opened->subscribe(std::move(resource));
    } catch (...) {
        self->completeInitialLoad();
        self->connectionState.set(ConnectionState::disconnected);
        co_return;
    }
    std::weak_ptr<AgentProjectController> weak = self;
    TaskHandle observation([list, weak](std::stop_token stop) { return observeProjectList(list, weak, std::move(stop)); });
    self->connectionState.set(ConnectionState::connected);
    co_await self->resubscribeObservedProjects();

    // Subscriptions take their events through the router; this only sees the connection end.
    try {
        while (co_await opened->events().next()) { }
    } catch (...) {
        // A failing stream is an ended connection as well.
    }
    observation.cancel();
    // The connection can end before the first list came, so the load is completed here as well;
    // after a list this does nothing. statesByID is left as it is, with the projects last known.
    self->completeInitialLoad();
    self->connectionState.set(ConnectionState::disconnected);
}

void AgentProjectController::installWriteSend()
{
    // The scheduler is a member of the controller, so a shared_ptr in its send function would be a
    // cycle that keeps both alive.
    std::weak_ptr<AgentProjectController> weak = weak_from_this();
    writeScheduler.setSend([weak](AgentProjectID projectID, ProjectFilePath path, std::string text) -> Task<> {
        auto controller = weak.lock();
        if (!controller || !controller->connection.value())
            co_return;
        // The connection is held by its own copy and the controller let go before the send, so a
        // slow send does not prolong the controller's life.
        auto connection = controller->connection.value();
        controller.reset();
        AppServerClientMessage request = AppServerClientMessage::WriteFile { std::move(projectID), std::move(path), std::move(text) };
        co_await connection->send(std::move(request));
    });
}

Task<> AgentProjectController::waitForInitialLoad(std::stop_token stop)
{
    // A completed load wins over a stop: with both, the call returns normally.
    if (hasCompletedInitialLoad.value())
        co_return;
    if (stop.stop_requested())
        throw CancelledError();
    // The map outlives this wait: the controller is held until it ends.
    auto self = shared_from_this();
    const auto id = m_nextContinuationID++;
    Resumption resumption;
    m_initialSnapshotContinuations.emplace(id, resumption);
    std::stop_callback onStop(stop, [resumption] { resumption.fire(waiterStopped); });
    const int reason = co_await resumption;
    // Needed after a stop, when the entry is still in the map; a completed load has emptied the
    // map already.
    self->m_initialSnapshotContinuations.erase(id);
    if (reason == waiterStopped)
        throw CancelledError();
}

void AgentProjectController::completeInitialLoad()
{
    if (hasCompletedInitialLoad.value())
        return;
    // The flag goes up before the waiters are fired, so a later waitForInitialLoad returns at once
    // and does not enter a map that will not be fired again.
    hasCompletedInitialLoad.set(true);
    // The map is swapped for an empty one first: a resumed waiter erases its own id, which must
    // not touch the map this loop walks over.
    for (const auto& [id, resumption] : std::exchange(m_initialSnapshotContinuations, {}))
        resumption.fire(initialLoadCompleted);
}

// MARK: Project list

Task<> AgentProjectController::observeProjectList(
    std::shared_ptr<Subscription<ProjectListSubscription>> subscription, std::weak_ptr<AgentProjectController> controller, std::stop_token stop)
{
    // Only the newest list counts: lists that came while one was being applied are skipped.
    using List = ProjectListSubscription::State;
    AsyncObservations<std::shared_ptr<const List>> observations(AsyncStream<std::shared_ptr<const List>>::BufferingPolicy::bufferingNewest(1),
        [subscription](ObservationTracker& tracker) {
            tracker.read(subscription->observableState());
            // Not copied: the list is read when it is applied, by then the newest there is.
            return std::shared_ptr<const List>(subscription, &subscription->state());
        });
    auto lists = observations.makeAsyncIterator();
    while (auto list = co_await lists.next(stop)) {
        // Before the snapshot the state does not say which projects exist. Applied, a list still
        // empty would remove every state and complete the initial load too early.
        if (!(*list)->hasReceivedSnapshot)
            continue;
        if (auto alive = controller.lock())
            alive->syncProjectList(**list);
    }
}

void AgentProjectController::applyRecord(AgentProjectState& state, const AppServerProjectRecord& record, bool isExisting)
{
    state.projectName.set(record.name);
    state.projectCreatedAt.set(record.createdAt);
    state.projectUpdatedAt.set(record.updatedAt);
    state.projectAccentColor.set(record.accentColor);
    state.isRemix.set(record.isRemix);
    state.githubImportID.set(record.githubImport ? std::optional(record.githubImport->id) : std::nullopt);
    state.githubBranch.set(record.githubBranch);
    // Cleared only once the record of a known project carries the import itself; a list that comes
    // earlier, without it, leaves the pending import standing.
    if (isExisting && record.githubImport)
        state.pendingGitHubImport.set(std::nullopt);
    state.listSupportedPlatforms.set(record.supportedPlatforms);
    state.listConversations.set(record.conversations);
    state.listConversationID.set(record.conversationID);
}

// Makes statesByID hold exactly the listed projects. With states for A and B and a list of A and
// C, B is removed, A's state is updated in place, so those holding it see the change, and C gets a
// new one.
void AgentProjectController::syncProjectList(const ProjectListSubscription::State& list)
{
    const auto& projects = list.projects;
    // Collected first, because erasing while walking over the map would invalidate the iterator in
    // use.
    std::vector<AgentProject::ID> vanished;
    for (const auto& [projectID, state] : statesByID.value()) {
        if (!projects.contains(projectID))
            vanished.push_back(projectID);
    }
    for (const auto& projectID : vanished) {
        auto state = statesByID.value().at(projectID);
        if (auto icon = state->iconSubscription.value()) {
            std::weak_ptr<AgentProjectController> weak = weak_from_this();
            // Runs from the event loop, not in the midst of applying the list, so the connection
            // is looked up again then and may be gone.
            postTo(currentThreadContext(), [weak, icon] {
                auto controller = weak.lock();
                if (!controller || !controller->connection.value())
                    return;
                detach(controller->connection.value()->unsubscribe(icon), logger());
            });
        }
        statesByID.mutate([&](StatesByID& states) { states.erase(projectID); });
    }

    // Built anew from each list, so an import no longer listed drops out. It is set before the
    // records are applied: a state's new githubImportID is then already found in githubImports.
    GitHubImports imports;
    for (const auto& [projectID, record] : projects) {
        if (record.githubImport)
            imports.insert_or_assign(record.githubImport->id, *record.githubImport);
    }
    githubImports.set(std::move(imports));

    for (const auto& [projectID, record] : projects) {
        if (auto existing = state(projectID)) {
            applyRecord(*existing, record, true);
            continue;
        }
        auto created = std::make_shared<AgentProjectState>();
        // Filled before it enters the map, so an observer of statesByID does not meet a state
        // without its record.
        applyRecord(*created, record, false);
        statesByID.mutate([&, &id = projectID](StatesByID& states) { states.emplace(id, std::move(created)); });
    }
    // Last, so that a resumed waiter finds the states of the whole list.
    completeInitialLoad();
}

Task<> AgentProjectController::resubscribeObservedProjects(std::stop_token stop)
{
    auto self = shared_from_this();
    auto current = connection.value();
    if (!current)
        co_return;
    // A copy, since syncProjectList may change statesByID during the waits below; the shared_ptr
    // keeps a state usable even when its project is removed meanwhile.
    std::vector<std::pair<AgentProject::ID, std::shared_ptr<AgentProjectState>>> observed;
    for (const auto& [projectID, state] : statesByID.value()) {
        if (state->editorObservationCount.value() > 0)
            observed.emplace_back(projectID, state);
    }
    for (const auto& [projectID, state] : observed) {
        // The states are saved before the subscriptions are replaced, as they are read from the
        // old ones. An absent subscription is saved as none, except for the transcript, which
        // falls back to its initial state.
        const auto& content = state->projectContentSubscription.value();
        state->previousProjectContentState.set(content ? std::optional(content->state()) : std::nullopt);
        const auto& transcript = state->transcriptSubscription.value();
        state->previousTranscriptState.set(transcript ? transcript->state() : SubscriptionTraits<TranscriptSubscription>::initialState());
        const auto& simulator = state->simulatorSubscription.value();
        state->previousSimulatorState.set(simulator ? std::optional(simulator->state()) : std::nullopt);
        // A subscription that cannot be made stays absent, leaving the saved state shown; the
        // next one is still tried.
        {
            ProjectContentSubscription resource { projectID };
            auto handler = self->projectContentEventHandler(projectID);
            state->projectContentSubscription.set(co_await subscribeOrNone(current, std::move(resource), std::move(handler), stop));
        }
        {
            TranscriptSubscription resource { projectID };
            auto handler = self->transcriptEventHandler(projectID);
            state->transcriptSubscription.set(co_await subscribeOrNone(current, std::move(resource), std::move(handler), stop));
        }
        {
            SimulatorSubscription resource { projectID };
            auto handler = self->simulatorEventHandler(projectID);
            state->simulatorSubscription.set(co_await subscribeOrNone(current, std::move(resource), std::move(handler), stop));
        }
    }
}

} // namespace vorlix
