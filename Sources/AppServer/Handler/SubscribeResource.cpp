// "subscribeResource": the kind is matched exactly, the payload read as the kind's parameters,
// the identifier registered with the connection's stream and recorded in the kind's table,
// and then the kind's work starts. Registration always comes before the first suspension, so
// that what other work publishes meanwhile is kept for the subscriber. A payload that is not
// the kind's parameters is dropped without a trace; an unknown kind is logged.
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Files/PathSafety.h"

namespace vorlix {

namespace {

using SubscribeResource = AppServerClientMessage::SubscribeResource;
using ConnectionID = AppServerConnectionID;

// What the project list's snapshot is made with: the registry and the service's list are the
// server's, there as long as the router is.
struct ProjectListServices {
    ProjectRegistry* registry;
    ServiceProjectList* serviceProjects;
    AppServerConnections* connections;
    Logger logger;
};

// Registry changes made before the subscription are saved and reach the file first, and the
// registry is then read back from it. A file that lacks a snapshot (a write queued meanwhile,
// or one that failed) is older than the registry, which then stays as it is.
//
// Like the router's, the services are reached only while the router is there.
Task<> sendProjectList(QPointer<RequestRouter> router, ProjectListServices services, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, std::stop_token stop)
{
    co_await services.registry->flushToFile(stop);
    if (!router)
        co_return;
    if (!services.registry->reloadFromFile())
        services.logger.info("Kept the project registry in memory: its file lacks changes not yet written");
    co_await services.serviceProjects->loadProjectsFromDisk(stop);
    if (!router)
        co_return;
    try {
        co_await services.serviceProjects->syncAgentProjectsWithServer(stop);
    } catch (...) {
        // The snapshot is sent all the same: the service may simply be out of reach.
        if (isCancellation(std::current_exception()))
            throw;
        // The service's error text names the failure, never the session's credentials.
        if (router)
            services.logger.error("Syncing the project list with the service failed: {}", describeFailure(std::current_exception()));
    }
    if (!router)
        co_return;
    services.connections->send(connectionID, subscriptionID,
        ProjectListSubscription::ServerMessage(ProjectListSubscription::ServerMessage::Snapshot { services.registry->projects() }));
}

Task<> sendFileText(QPointer<RequestRouter> router, AppServerConnections* connections, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, FileTextSubscription parameters, std::stop_token stop)
{
    auto text = co_await router->files().readFileText(parameters.projectID, parameters.path, stop);
    if (router)
        connections->send(
            connectionID, subscriptionID, SubscriptionTraits<FileTextSubscription>::ServerMessage { text.value_or(std::string()) });
}

Task<> sendFileData(QPointer<RequestRouter> router, AppServerConnections* connections, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, FileDataSubscription parameters, std::stop_token stop)
{
    auto data = co_await router->files().readFileData(parameters.projectID, parameters.path, stop);
    if (router)
        connections->send(connectionID, subscriptionID, SubscriptionTraits<FileDataSubscription>::ServerMessage { data.value_or(Data()) });
}

// Runs as one of the project's git operations, so it reads the history between, never during,
// the others. The fan-out is the server's, there as long as the router is.
Task<> readRestoreTimeline(QPointer<RequestRouter> router, FanOut* fanOut, AgentProjectGitRepository repository, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID)
{
    if (!router)
        co_return;
    auto timeline = co_await repository.restoreTimeline(ProjectFiles::restoreTimelineLimit);
    if (router)
        fanOut->sendRestoreTimeline(ProjectFiles::restoreTimelineContent(timeline), connectionID, subscriptionID);
}

// The connections and the turn runner are the server's: they are there as long as the router is.
Task<> sendTranscript(QPointer<RequestRouter> router, AppServerConnections* connections, TurnRunner* turns, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, AgentProject::ID projectID, std::stop_token stop)
{
    auto message = co_await turns->loadTranscript(projectID, TranscriptSubscription::initialTurnLoadLimit, stop);
    if (!router)
        co_return;
    connections->send(connectionID, subscriptionID, message);
    // A window opened while the agent waits for an answer shows the question too.
    if (const auto session = turns->agentSessions().session(projectID)) {
        for (const auto& [requestId, request] : session->pendingPermissionRequests)
            connections->send(
                connectionID, subscriptionID, TranscriptServerMessage { TranscriptServerMessage::PermissionRequest { request } });
    }
}

} // namespace

bool RequestRouter::namesProjectFolder(const AgentProject::ID& projectID, const ClientMessage::SubscribeResource& request) const
{
    if (PathSafety::isSingleComponent(projectID.rawValue()))
        return true;
    m_logger.error("Refusing subscription {} ({}): its project identifier is not a single path component", request.subscriptionID.rawValue, request.kind);
    return false;
}

Task<> RequestRouter::subscribe(ClientMessage::SubscribeResource request, ConnectionID connectionID, std::stop_token stop)
{
    using handler::decodePayload;
    const std::string& kind = request.kind;
    const AppServerSubscriptionID& id = request.subscriptionID;
    QPointer<RequestRouter> self(this);
    // What the registry was changed with before the subscription goes to those who listened
    // before it; the new subscription learns it from its first value.
    m_registry.pass("taking a subscription").end();

    if (kind == "projectIcon") {
        const auto parameters = decodePayload<ProjectIconSubscription>(request.payload);
        if (!parameters || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.recordIcon(connectionID, id, *parameters);
        m_icons.restartIconSend(connectionID, id, parameters->projectID);
        return handler::done();
    }
    if (kind == "projectList") {
        if (!m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.recordProjectList(connectionID, id);
        return sendProjectList(
            self, ProjectListServices { &m_registry, &m_serviceProjectList, &m_connections, m_logger }, connectionID, id, std::move(stop));
    }
    if (kind == "fileText") {
        auto parameters = decodePayload<FileTextSubscription>(request.payload);
        if (!parameters || !namesProjectFolder(parameters->projectID, request)
            || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.record(connectionID, id, *parameters);
        m_sessions.projectSession(parameters->projectID);
        return sendFileText(self, &m_connections, connectionID, id, std::move(*parameters), std::move(stop));
    }
    if (kind == "fileData") {
        auto parameters = decodePayload<FileDataSubscription>(request.payload);
        if (!parameters || !namesProjectFolder(parameters->projectID, request)
            || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.record(connectionID, id, *parameters);
        m_sessions.projectSession(parameters->projectID);
        return sendFileData(self, &m_connections, connectionID, id, std::move(*parameters), std::move(stop));
    }
    if (kind == "restoreTimeline") {
        auto parameters = decodePayload<RestoreTimelineSubscription>(request.payload);
        if (!parameters || !namesProjectFolder(parameters->projectID, request)
            || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.record(connectionID, id, *parameters);
        auto session = m_sessions.projectSession(parameters->projectID);
        // Not awaited: the timeline comes once the project's earlier git work is done.
        auto reading = session->enqueueGitOperation([self, fanOut = &m_fanOut, repository = session->gitRepository, connectionID, id]() {
            return readRestoreTimeline(self, fanOut, repository, connectionID, id);
        });
        detach(std::move(reading), m_logger);
        return handler::done();
    }
    if (kind == "transcript") {
        auto parameters = decodePayload<TranscriptSubscription>(request.payload);
        if (!parameters || !namesProjectFolder(parameters->projectID, request)
            || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.record(connectionID, id, *parameters);
        m_sessions.projectSession(parameters->projectID);
        return sendTranscript(self, &m_connections, &m_turns, connectionID, id, parameters->projectID, std::move(stop));
    }
    if (kind == "projectContent") {
        auto parameters = decodePayload<ProjectContentSubscription>(request.payload);
        if (!parameters || !namesProjectFolder(parameters->projectID, request)
            || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.record(connectionID, id, *parameters);
        return m_opening.openProjectContent(connectionID, id, std::move(*parameters), std::move(stop));
    }
    if (kind == "shareProject") {
        auto parameters = decodePayload<ShareProjectSubscription>(request.payload);
        if (!parameters || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        return m_serviceProjectList.startSubscriptionRequest(connectionID, id, std::move(*parameters), std::move(stop));
    }
    if (kind == "simulator") {
        auto parameters = decodePayload<SimulatorSubscription>(request.payload);
        if (!parameters || !namesProjectFolder(parameters->projectID, request)
            || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.record(connectionID, id, *parameters);
        return m_simulator.sessions.operations().subscribeSimulator(connectionID, id, std::move(*parameters), std::move(stop));
    }
    if (kind == "remixProject") {
        auto parameters = decodePayload<RemixProjectSubscription>(request.payload);
        if (!parameters || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        return m_serviceProjectList.startSubscriptionRequest(connectionID, id, std::move(*parameters), std::move(stop));
    }
    if (kind == "githubAccount") {
        if (!m_connections.registerSubscription(connectionID, request))
            return handler::done();
        return m_serviceProjectList.startSubscriptionRequest(connectionID, id, GitHubAccountSubscription {}, std::move(stop));
    }
    if (kind == "githubConnected") {
        if (!m_connections.registerSubscription(connectionID, request))
            return handler::done();
        m_connections.recordGitHubConnected(connectionID, id);
        return m_serviceProjectList.startSubscriptionRequest(connectionID, id, GitHubConnectedSubscription {}, std::move(stop));
    }
    if (kind == "githubRepositories") {
        auto parameters = decodePayload<GitHubRepositoriesSubscription>(request.payload);
        if (!parameters || !m_connections.registerSubscription(connectionID, request))
            return handler::done();
        return m_serviceProjectList.startSubscriptionRequest(connectionID, id, std::move(*parameters), std::move(stop));
    }
    m_logger.error("[AppServer] Unknown subscription kind: {}", kind);
    return handler::done();
}

} // namespace vorlix
