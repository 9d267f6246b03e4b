/*
 * Builds the project server's services one after another in the constructor, handing each
 * references to services made before it, and then wires the calls that run the other way. Client
 * requests pass from the connections to the request router, which works through the turn, opening,
 * file and simulator services, while the fan-out publishes back through the same connections. The
 * registry and the agent provisioning are state shared throughout. Services that end something at
 * sign-out are collected in a list as they are made. The methods after the constructor hand
 * hosting calls on to the hosting service.
 */
#include "AppServer/Server/AppServer.h"

#include "AppServer/Server/AgentProvisioning.h"

#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServerHosting.h"
#include "AppServer/Tools/AgentToolCatalog.h"
#include "AppServer/Tools/ProjectBuildDescriber.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Registry/RegistryPublisher.h"
#include "AppServer/Handler/NewProjectFolders.h"
#include "AppServer/Projects/ProjectRemover.h"
#include "AppServer/Open/StartupRecovery.h"
#include "AppServer/Server/StoredTranscripts.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Turns/TurnCommitter.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Sync/ConversationRestore.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "AppServer/Sync/ServiceProjectList.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"

namespace vorlix {

namespace {

// The command socket's tool requests hold the catalog weakly: once it is gone they answer with
// an empty registry.
Task<VorlixMCPToolRegistry> provideTools(QPointer<AgentToolCatalog> catalog, std::string projectID)
{
    // The pointer is tested when the body runs, so a catalog that went after the request was
    // handed over counts as gone. The parameters are taken by value so that the coroutine frame
    // holds its own copies; a lambda that was itself the coroutine would lose its captures
    // together with the lambda object.
    if (!catalog)
        co_return VorlixMCPToolRegistry {};
    co_return catalog->appToolDefinitions(projectID);
}

// What closing a connection asks of the simulator sessions, through their operations(); nothing once
// they are gone.
Task<> stopSimulatorStreamOn(QPointer<SimulatorSessions> sessions, AgentProject::ID projectID, PreviewSlotID slotID,
    AppServer::ConnectionID connectionID, std::stop_token stop)
{
    // With the sessions gone the task simply completes: the closing connection gets no failure and
    // has nothing to wait for.
    if (sessions)
        co_await sessions->operations().stopSimulatorStream(std::move(projectID), std::move(slotID), connectionID, std::move(stop));
}

Task<> removeSimulatorSubscriberOn(QPointer<SimulatorSessions> sessions, AgentProject::ID projectID, std::stop_token stop)
{
    if (sessions)
        co_await sessions->operations().removeSimulatorSubscriber(std::move(projectID), std::move(stop));
}

} // namespace

// The services are made in the body, not in the initializer list: their pointers are declared
// ahead of the environment and the session, so an initializer would run before the values a
// service needs exist. The compiler does not check the order of the statements below: a service
// moved above one it uses would dereference an empty unique_ptr. If something throws part-way, the
// members are destroyed, but the body of the destructor does not run.
AppServer::AppServer(ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_session(std::move(session))
{
    // Every change of an agent project on the service goes through the session's actions, so
    // that the session's store of them agrees with the registry.
    if (!m_session.agentProjects)
        throw GenericError("A project server needs its session's agent-project actions");
    // Before the registry's first save and before any git command of a project; the registry
    // as the file holds it tells the projects' folders from leftovers.
    m_projectRegistry = std::make_unique<ProjectRegistry>(AgentProvisioning::manifestURL(m_environment.baseDirectoryURL));
    // Both recovery steps run while nothing else has been handed the registry, so no other service
    // can read or change a record in between. The second works on the registry as the first left
    // it.
    StartupRecovery::run(m_environment.baseDirectoryURL, *m_projectRegistry, m_logger);
    StartupRecovery::adoptUnregisteredProjects(m_environment.baseDirectoryURL, *m_projectRegistry, m_logger);
    // The list holds plain pointers and owns nothing; the unique_ptr members keep the services
    // alive. A service's place in it follows from when it was made, so moving a push changes the
    // order in which things end.
    m_signOutSteps.push_back(m_projectRegistry.get());
    // The e-mail is moved away here, so the parameter must not be read again. Services further
    // down that need it ask the provisioning for it.
    m_agentProvisioning = std::make_unique<AgentProvisioning>(
        AgentProvisioning::Services { .environment = m_environment, .session = m_session, .registry = *m_projectRegistry, .logger = m_logger },
        std::move(commitAuthorEmail));
    m_signOutSteps.push_back(m_agentProvisioning.get());
    // The provisioning appears here as folders, remotes and credentials: one object in three
    // roles, each named for what the receiving service needs of it. The same pattern recurs below,
    // for instance with the project files as history, reminders and folder.
    m_projectSessions = std::make_unique<ProjectSessions>(ProjectSessions::Services { .registry = *m_projectRegistry,
        .folders = *m_agentProvisioning,
        .remotes = *m_agentProvisioning,
        .credentials = *m_agentProvisioning,
        .environment = m_environment,
        .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
        .logger = m_logger });
    m_signOutSteps.push_back(m_projectSessions.get());
    // The project list, the project opening and the turn runner are all given this same registry,
    // so a turn the runner records is visible to the other two.
    m_agentSessions = std::make_unique<AgentSessionRegistry>();
    m_signOutSteps.push_back(m_agentSessions.get());
    m_connections = std::make_unique<AppServerConnections>(*m_projectSessions);
    m_signOutSteps.push_back(m_connections.get());
    // Has to exist before the publisher, the project files and the turn services, which send
    // through it.
    m_fanOut = std::make_unique<FanOut>(*m_connections, *m_projectRegistry);
    // What the registry was changed with so far is saved at the end of this turn of the event
    // loop; the fan-out tells the project list and the transcripts.
    m_registryPublisher = std::make_unique<RegistryPublisher>(
        RegistryPublisher::Services { .registry = *m_projectRegistry, .projectList = *m_fanOut, .transcripts = *m_fanOut, .logger = m_logger });
    m_iconStreams = std::make_unique<IconStreams>(*m_connections);
    // Needs no other service. It is shared by reference from here on, so what one service notes
    // about a project is what the others find.
    m_projectTracking = std::make_unique<ProjectTracking>();
    m_buildDescriber = std::make_unique<ProjectBuildDescriber>(*m_projectRegistry, *m_projectTracking);
    // The connections are given here as the subscribers. The opposite path, from a closing
    // connection into these sessions, cannot be set yet and is connected at the end of the
    // constructor.
    m_simulatorSessions = std::make_unique<SimulatorSessions>(SimulatorSessions::Services { .subscribers = *m_connections,
        .projects = *m_projectSessions,
        .folders = *m_agentProvisioning,
        .buildDescriptions = *m_buildDescriber,
        .logger = m_logger,
        .operationsInFront = m_environment.simulatorOperations });
    m_storedTranscripts = std::make_unique<StoredTranscripts>(
        StoredTranscripts::Services { .registry = *m_projectRegistry, .agentSetup = *m_agentProvisioning, .agents = m_environment });
    m_metadataSync = std::make_unique<MetadataSync>(MetadataSync::Services { .registry = *m_projectRegistry,
        .sessions = *m_projectSessions,
        .agentSetup = *m_agentProvisioning,
        .credentials = *m_agentProvisioning,
        .environment = m_environment,
        .session = m_session,
        .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
        .logger = m_logger });
    m_signOutSteps.push_back(m_metadataSync.get());
    // The set-up is given a callback instead of the fan-out itself, so it can do no more with it
    // than send a transcript message to one project.
    m_ascSetup = std::make_unique<AppStoreConnectSetup>(
        m_session, [fanOut = m_fanOut.get()](const TranscriptServerMessage& message, const AgentProject::ID& projectID) {
            // A plain pointer is enough: the fan-out is declared ahead of the set-up and members
            // are destroyed in reverse order, so it is still there for as long as the set-up
            // exists.
            fanOut->broadcastTranscript(message, projectID);
        });
    m_signOutSteps.push_back(m_ascSetup.get());
    // Comes after the simulator sessions and the App Store Connect set-up because both are handed
    // to it as references.
    m_toolCatalog = std::make_unique<AgentToolCatalog>(AgentToolCatalog::Services { .sessions = *m_projectSessions,
        .folders = *m_agentProvisioning,
        .ascAuth = *m_ascSetup,
        .builds = *m_simulatorSessions,
        .logger = m_logger });
    // Gets only a weak port to the connections, so hosting does not keep them alive. The call
    // reads m_connections, which must therefore be set by now.
    m_hosting = std::make_unique<AppServerHosting>(connectionOpener(), m_session);
    // Dereferencing the session's agent-project actions relies on the check at the top of the
    // constructor, here and in the services below that take them. The auto-run requests come from
    // the simulator sessions, which is one reason those are made earlier.
    m_projectFiles = std::make_unique<ProjectFiles>(ProjectFiles::Services { .registry = *m_projectRegistry,
        .tracking = *m_projectTracking,
        .fanOut = *m_fanOut,
        .folders = *m_agentProvisioning,
        .sessions = *m_projectSessions,
        .autoRun = m_simulatorSessions->autoRunRequests(),
        .simulator = *m_simulatorSessions,
        .metadataSync = *m_metadataSync,
        .gitHubHeaders = *m_agentProvisioning,
        .gitHubTokens = m_agentProvisioning->gitHubTokenBroker(),
        .session = m_session,
        .agentProjects = *m_session.agentProjects,
        .logger = m_logger });
    // The last entry. Taken in reverse, the list ends the project files first, then the App Store
    // Connect set-up, the metadata sync, the connections, the agent sessions, the project
    // sessions, the provisioning and finally the registry. Each thus ends before the listed
    // services it was given.
    m_signOutSteps.push_back(m_projectFiles.get());
    m_projectRemover = std::make_unique<ProjectRemover>(ProjectRemover::Services { .registry = *m_projectRegistry,
        .sessions = *m_projectSessions,
        .files = *m_projectFiles,
        .tracking = *m_projectTracking,
        .icons = *m_iconStreams });
    m_newProjects = std::make_unique<NewProjectFolders>(*m_projectRegistry, *m_agentProvisioning);
    m_conversationRestore = std::make_unique<ConversationRestore>(ConversationRestore::Services { .registry = *m_projectRegistry,
        .metadataSync = *m_metadataSync,
        .conversations = *m_storedTranscripts,
        .environment = m_environment,
        .logger = m_logger });
    // Takes the remover, the new-project folders and the agent sessions, so it can be made only
    // after those three.
    m_serviceProjectList = std::make_unique<ServiceProjectList>(ServiceProjectList::Services { .registry = *m_projectRegistry,
        .agentProjects = *m_session.agentProjects,
        .session = m_session,
        .connections = *m_connections,
        .projectList = *m_fanOut,
        .projectFiles = *m_projectFiles,
        .icons = *m_iconStreams,
        .tracking = *m_projectTracking,
        .folders = *m_agentProvisioning,
        .conversations = *m_storedTranscripts,
        .turns = *m_agentSessions,
        .sessions = *m_projectSessions,
        .removal = *m_projectRemover,
        .environment = m_environment,
        .newProjects = *m_newProjects,
        .remotes = *m_agentProvisioning,
        .history = *m_projectFiles,
        .logger = m_logger });
    // Depends on the project list, given here as the pushes, and on the conversation restore; the
    // turn runner in turn takes this service as its sync. That fixes its place between them.
    m_projectOpening = std::make_unique<ProjectOpening>(ProjectOpening::Services { .registry = *m_projectRegistry,
        .sessions = *m_projectSessions,
        .folderWatch = *m_projectSessions,
        .folders = *m_agentProvisioning,
        .remotes = *m_agentProvisioning,
        .credentials = *m_agentProvisioning,
        .environment = m_environment,
        .turns = *m_agentSessions,
        .conversationRestore = *m_conversationRestore,
        .projectFiles = *m_projectFiles,
        .history = *m_projectFiles,
        .tracking = *m_projectTracking,
        .icons = *m_iconStreams,
        .simulator = *m_simulatorSessions,
        .connections = *m_connections,
        .pushes = *m_serviceProjectList,
        .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
        .logger = m_logger });
    m_turnCommitter = std::make_unique<TurnCommitter>(TurnCommitter::Services { .registry = *m_projectRegistry,
        .transcripts = *m_fanOut,
        .reminders = *m_projectFiles,
        .agents = m_environment,
        .agentSetup = *m_agentProvisioning,
        .history = *m_projectFiles,
        .commitSteps = *m_projectSessions,
        .remotes = *m_agentProvisioning,
        .logger = m_logger });
    // Made after the committer and the opening, which it holds as its commits and its sync.
    m_turnRunner = std::make_unique<TurnRunner>(TurnRunner::Services { .registry = *m_projectRegistry,
        .sessions = *m_projectSessions,
        .agentSessions = *m_agentSessions,
        .connections = *m_connections,
        .transcripts = *m_fanOut,
        .reminders = *m_projectFiles,
        .sync = *m_projectOpening,
        .tracking = *m_projectTracking,
        .agents = m_environment,
        .session = m_session,
        .agentSetup = *m_agentProvisioning,
        .storedConversations = *m_storedTranscripts,
        .conversations = *m_projectFiles,
        .metadata = *m_metadataSync,
        .history = *m_projectFiles,
        .commits = *m_turnCommitter,
        .ascSetup = *m_ascSetup,
        .autoRun = m_simulatorSessions->autoRunRequests(),
        .folder = *m_projectFiles,
        .logger = m_logger });
    // Made last because it refers to services from every stage above, the turn runner included. No
    // service takes the router when it is made; the connections learn of it through the call
    // below.
    m_requestRouter = std::make_unique<RequestRouter>(
        RequestRouter::Services { .registry = *m_projectRegistry,
            .connections = *m_connections,
            .turns = *m_turnRunner,
            .metadataSync = *m_metadataSync,
            .opening = *m_projectOpening,
            .serviceProjectList = *m_serviceProjectList,
            .ascSetup = *m_ascSetup,
            .fanOut = *m_fanOut,
            .folders = *m_agentProvisioning,
            .removal = *m_projectRemover,
            .environment = m_environment,
            .session = m_session,
            .agentProjects = *m_session.agentProjects,
            .projects = *m_projectSessions,
            .simulator = { *m_simulatorSessions, *m_buildDescriber },
            .files = *m_projectFiles,
            .icons = *m_iconStreams,
            .sessions = *m_projectSessions,
            .autoRun = m_simulatorSessions->autoRunRequests(),
            .remotes = *m_agentProvisioning,
            .gitHubHeaders = *m_agentProvisioning,
            .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
            .logger = m_logger });

    // Connected once everything is made: the requests go to the router, a closing connection's
    // previews to the simulator sessions, the agents' tool requests to the catalog.
    QPointer<SimulatorSessions> simulator(m_simulatorSessions.get());
    // The router was made with a reference to the connections, so the connections could not be
    // given the router when they were made. This call closes that circle.
    m_connections->connectRequestHandler(*m_requestRouter);
    // The connections are declared ahead of the simulator sessions and so outlive them during
    // destruction. The callbacks therefore hold a QPointer, which turns null when the sessions go,
    // and each looks at it at the time of the call.
    m_connections->connectPreviews(AppServerConnections::Previews {
        .activeStreamSlotIDs =
            [simulator](const AgentProject::ID& projectID) {
                // An empty list tells the caller that no stream is running, which holds once the
                // sessions are gone.
                return simulator ? simulator->operations().activeStreamSlotIDs(projectID) : std::vector<PreviewSlotID> {};
            },
        .stopSimulatorStream =
            [simulator](AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop) {
                return stopSimulatorStreamOn(simulator, std::move(projectID), std::move(slotID), connectionID, std::move(stop));
            },
        .removeSimulatorSubscriber = [simulator](AgentProject::ID projectID,
                                         std::stop_token stop) { return removeSimulatorSubscriberOn(simulator, std::move(projectID), std::move(stop)); },
    });
    // The provisioning outlives the catalog in the same way, hence the QPointer again. The
    // callback is set before the command server is started below, so the first tool request
    // already finds it.
    m_agentProvisioning->connectTools([catalog = QPointer<AgentToolCatalog>(m_toolCatalog.get())](
                                          std::string projectID) { return provideTools(catalog, std::move(projectID)); });
    // Later, from the event loop: once whoever made the server has finished setting it up.
    QPointer<AgentProvisioning> provisioning(m_agentProvisioning.get());
    // Only the start is put off. The lambda captures the provisioning, not the server, and tests
    // it when it runs, as the provisioning may be gone by then.
    postTo(this, [provisioning] {
        if (provisioning)
            provisioning->startMCPCommandServer();
    });
}

// Defaulted here and not in the header, because destroying the unique_ptr members needs the
// complete service types, which the header only declares.
AppServer::~AppServer() = default;

WeakPort<ConnectionOpener> AppServer::connectionOpener()
{
    // Each call makes a new port to the same connections, without a share in their ownership.
    return WeakPort<ConnectionOpener>(m_connections.get());
}

// MARK: Hosting

void AppServer::startBonjourListener()
{
    m_hosting->startBonjourListener();
}

void AppServer::stopBonjourListener()
{
    m_hosting->stopBonjourListener();
}

BonjourServerListener* AppServer::bonjourListener() const
{
    return m_hosting->bonjourListener();
}

void AppServer::startRelayHost(std::string deviceName)
{
    m_hosting->startRelayHost(std::move(deviceName));
}

void AppServer::stopRelayHost()
{
    m_hosting->stopRelayHost();
}

void AppServer::startRelayHostUnderHostName()
{
    // Goes through startRelayHost, so the rules for a listener already held or a failed start are
    // the same as for a name given by the caller.
    startRelayHost(AppServerBridge::hostName());
}

bool AppServer::isRelayHostActive()
{
    // Asks the hosting class and not m_hosting: the listener belongs to the whole process, so the
    // answer can be had without a server and may concern a listener that an earlier server
    // started.
    return AppServerHosting::isRelayHostActive();
}

} // namespace vorlix
