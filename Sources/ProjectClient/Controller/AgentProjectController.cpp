#include "ProjectClient/Controller/AgentProjectController.h"

#include "Base/Async/Detach.h"
#include "Base/Async/PostTo.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

const Logger& AgentProjectController::logger()
{
    static const Logger shared("Vorlix", "LocalProjectController");
    return shared;
}

AgentProjectController::AgentProjectController(std::shared_ptr<AppClient> client, std::optional<ServerIdentity> serverIdentity,
    std::weak_ptr<VorlixClient::Session> session, Clock& clock, std::string gitHubWebHost)
    : m_projectList(*this)
    , m_conversation(*this)
    , m_fileEditing(*this, clock)
    , m_versionHistory(*this)
    , m_simulatorSignaling(*this)
    , statesByID(m_projectList.statesByID)
    , githubImports(m_projectList.githubImports)
    , hasCompletedInitialLoad(m_projectList.hasCompletedInitialLoad)
    , openFileTasks(m_fileEditing.openFileTasks)
    , writeScheduler(m_fileEditing.writeScheduler)
    , makeRemoteRenderer(m_simulatorSignaling.makeRemoteRenderer)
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
    postTo(currentThreadContext(), [controller] { detach(connectAndListen(controller), AgentProjectController::logger()); });
    return controller;
}

// MARK: Connection

Task<> AgentProjectController::connectAndListen(std::shared_ptr<AgentProjectController> self)
{
    std::shared_ptr<AppServerConnection> opened;
    try {
        opened = co_await self->m_client->connect();
    } catch (...) {
        self->m_projectList.completeInitialLoad();
        self->connectionState.set(ConnectionState::disconnected);
        co_return;
    }
    self->connection.set(opened);
    // Made on demand: the ones of states made before the connection belong to none.
    for (const auto& [projectID, state] : self->statesByID.value()) {
        state->iconSubscription.set(nullptr);
        state->restoreTimelineSubscription.set(nullptr);
    }
    self->m_fileEditing.installWriteSend();

    std::shared_ptr<Subscription<ProjectListSubscription>> list;
    try {
        // Named first: a braced temporary inside co_await is miscompiled by g++ 12.
        ProjectListSubscription resource;
        list = co_await opened->subscribe(std::move(resource));
    } catch (...) {
        self->m_projectList.completeInitialLoad();
        self->connectionState.set(ConnectionState::disconnected);
        co_return;
    }
    std::weak_ptr<AgentProjectController> weak = self;
    TaskHandle observation([list, weak](std::stop_token stop) { return ProjectListSync::observeProjectList(list, weak, std::move(stop)); });
    self->connectionState.set(ConnectionState::connected);
    co_await self->resubscribeObservedProjects();

    // Subscriptions take their events through the router; this only sees the connection end.
    try {
        while (co_await opened->events().next()) { }
    } catch (...) {
        // A failing stream is an ended connection as well.
    }
    observation.cancel();
    self->m_projectList.completeInitialLoad();
    self->connectionState.set(ConnectionState::disconnected);
}

Task<> AgentProjectController::resubscribeObservedProjects(std::stop_token stop)
{
    auto self = shared_from_this();
    auto current = connection.value();
    if (!current)
        co_return;
    std::vector<std::pair<AgentProject::ID, std::shared_ptr<AgentProjectState>>> observed;
    for (const auto& [projectID, state] : statesByID.value()) {
        if (state->editorObservationCount.value() > 0)
            observed.emplace_back(projectID, state);
    }
    for (const auto& [projectID, state] : observed) {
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
            auto handler = self->fileEditing().projectContentEventHandler(projectID);
            state->projectContentSubscription.set(
                co_await AgentProjectController::subscribeOrNone(current, std::move(resource), std::move(handler), stop));
        }
        {
            TranscriptSubscription resource { projectID };
            auto handler = self->m_conversation.transcriptEventHandler(projectID);
            state->transcriptSubscription.set(
                co_await AgentProjectController::subscribeOrNone(current, std::move(resource), std::move(handler), stop));
        }
        {
            SimulatorSubscription resource { projectID };
            auto handler = self->simulatorSignaling().simulatorEventHandler(projectID);
            state->simulatorSubscription.set(
                co_await AgentProjectController::subscribeOrNone(current, std::move(resource), std::move(handler), stop));
        }
    }
}

// MARK: Controllers of other servers

namespace {

std::unordered_map<ServerIdentity, std::shared_ptr<AgentProjectController>>& remoteControllers()
{
    static std::unordered_map<ServerIdentity, std::shared_ptr<AgentProjectController>> registry;
    return registry;
}

} // namespace

std::shared_ptr<AgentProjectController> AgentProjectController::resolve(
    const ProjectReference& reference, std::shared_ptr<AgentProjectController> defaultController)
{
    const auto* remote = std::get_if<ProjectReference::Remote>(&reference.value);
    if (!remote)
        return defaultController;
    // A server nobody registered yet is served by the default controller rather than by none.
    auto registered = controller(remote->server);
    return registered ? registered : defaultController;
}

std::shared_ptr<AgentProjectController> AgentProjectController::controller(const ServerIdentity& identity)
{
    const auto& registry = remoteControllers();
    const auto found = registry.find(identity);
    return found == registry.end() ? nullptr : found->second;
}

void AgentProjectController::registerController(std::shared_ptr<AgentProjectController> controller, const ServerIdentity& identity)
{
    remoteControllers().insert_or_assign(identity, std::move(controller));
}

} // namespace vorlix
