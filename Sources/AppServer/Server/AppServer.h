#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Ports/SimulatorDeviceInfos.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "AppServer/Records/ServiceSession.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Connection/AppClient.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class AgentProvisioning;
class AgentToolCatalog;
class LocalProjectFiles;
class NewProjectFolders;
class ProjectSessions;
class ProjectBuildDescriber;
class AppServerConnection;
class BonjourServerListener;
class AgentSessionRegistry;
class TurnCommitter;
class TurnRunner;
class AppServerConnections;
class AppServerHosting;
class AppStoreConnectSetup;
class FanOut;
class MetadataSync;
class StoredTranscripts;
class ProjectRegistry;
class RegistryPublisher;
class SignOutStep;
class ProjectRemover;
class RequestRouter;
class ConversationRestore;
class ProjectOpening;
class ServiceProjectList;
// The types the server's operations name (AppServer::ProjectSession …), each in a header of
// its own so that the services need not include this one.
class AppServerProjectSession;
class ProjectFiles;
class ProjectTracking;
class SimulatorSessions;
class IconStreams;
class AppServerSimulatorBuildError;
struct AppServerSimulatorDeviceInfo;

// The project server: the one object, made at sign-in, that owns every agent project on this
// machine: the registry, each project's folder and repository, the sessions of projects in
// use, and what coding agents receive (environment, credentials, parameters). It lives on the
// main thread, so its state needs no lock, but every co_await is a point where other work may
// change it: operations look records up afresh after each. Work that outlives one operation
// holds the server through a QPointer and ends, or answers with a failure, once it is gone.
//
// It makes the services in the order of what they use, each given what it uses when it is made,
// and wires them; callers reach a service through its accessor below. No service is given the
// server itself. What it does itself is hosting, sign-out and shutdown, which span services.
class AppServer : public QObject {
public:
    using Environment = AppServerEnvironment;
    using Projects = ManifestWriter::Projects;
    using ProjectSession = AppServerProjectSession;

    using ConnectionID = AppServerConnectionID;

    // Only schedules work: the registry writer starts at once, the command socket right after
    // the caller returns to the event loop.
    AppServer(ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent = nullptr);
    ~AppServer() override;

    // The sessions of the projects in use (Registry/ProjectSessions.h): opened on first use,
    // released once nothing uses the project.
    ProjectSessions& projectSessions() { return *m_projectSessions; }
    const ProjectSessions& projectSessions() const { return *m_projectSessions; }

    // Project folders as clients see them (Projects/): file reads, rescans, icons, the restore
    // timeline, the current branch with its GitHub state, reminders and file changes.
    using ProjectTracking = vorlix::ProjectTracking;
    ProjectTracking& projectTracking() { return *m_projectTracking; }
    const ProjectTracking& projectTracking() const { return *m_projectTracking; }
    ProjectFiles& projectFiles() { return *m_projectFiles; }

    // Files the window brought into a project (AppServerFileImport.cpp).
    using FileSystemInfo = AppServerFileSystemInfo;
    // The project folders as the in-process client reads and imports into them, held weakly.
    std::shared_ptr<LocalProjectFiles> localProjectFiles();
    // What the server publishes to its clients (FanOut/FanOut.h).
    FanOut& fanOut() { return *m_fanOut; }
    // The project icons and the icon subscriptions' streams.
    IconStreams& iconStreams() { return *m_iconStreams; }

    // Client connections (Connection/AppServerConnections.*), whose requests the request router
    // carries out; the in-process client and the listeners hold them weakly.
    AppServerConnections& connections() { return *m_connections; }
    WeakPort<ConnectionOpener> connectionOpener();

    // The requests, carried out by the request router (Handler/RequestRouter.h).
    using ClientMessage = AppServerClientMessage;

    // Simulator sessions (Simulator/): each project session's previews, which clients' requests
    // and closing connections reach directly.
    using SimulatorBuildError = AppServerSimulatorBuildError;
    using SimulatorDeviceInfo = AppServerSimulatorDeviceInfo;
    SimulatorSessions& simulatorSessions() { return *m_simulatorSessions; }
    // The user's simulator budget changed (the pool has taken it already): every project's
    // previews look at it again, pausing what lost its device and running what may now.
    Task<> simulatorBudgetDidChange(std::stop_token stop = {});
    // Erases the application's own simulators (Settings' "Erase Simulator Data"): every
    // project's previews let their devices go first, and those still watched come back on new
    // ones. Never fails.
    Task<> eraseSimulatorDevices(std::stop_token stop = {});
    // The slots' devices with their bezels, for the in-process client: the simulator sessions',
    // held weakly.
    WeakPort<SimulatorDeviceInfos> simulatorDevices();

    // Local-network hosting (AppServerHosting): a listener advertised on the
    // local network whose clients are bridged to this server. Its traffic is neither encrypted
    // nor authenticated, so the application never switches it on by itself. Starting makes a
    // listener unless one runs; when none can be made (no avahi daemon, no system bus) hosting
    // stays off without a report. Stopping withdraws it; accepted clients stay connected.
    void startBonjourListener();
    void stopBonjourListener();
    BonjourServerListener* bonjourListener() const;

    const Logger& logger() const { return m_logger; }
    const Environment& environment() const { return m_environment; }
    const ServiceSession& session() const { return m_session; }

    // The services, each the only owner of its state.
    // The project registry: records and "Projects.json" (its writer).
    ProjectRegistry& projectRegistry() { return *m_projectRegistry; }
    const ProjectRegistry& projectRegistry() const { return *m_projectRegistry; }
    // App Store Connect set-up: the pending prompts and their answers.
    AppStoreConnectSetup& ascSetup() { return *m_ascSetup; }
    const AppStoreConnectSetup& ascSetup() const { return *m_ascSetup; }
    // The conversation-metadata coordinators, made on first use, and the syncs through them.
    MetadataSync& metadataSync() { return *m_metadataSync; }
    const MetadataSync& metadataSync() const { return *m_metadataSync; }
    // The conversations the agents stored of each project, read back.
    StoredTranscripts& storedTranscripts() { return *m_storedTranscripts; }
    // The agent turns; the running turn of each project is in the agent sessions, which the
    // sync asks too.
    TurnRunner& turnRunner() { return *m_turnRunner; }
    const TurnRunner& turnRunner() const { return *m_turnRunner; }
    // Local-network and relay hosting; also where the relay's connection callback is set.
    AppServerHosting& hosting() { return *m_hosting; }
    // What every agent run is given, the server's folders and the command socket.
    AgentProvisioning& agentProvisioning() { return *m_agentProvisioning; }
    const AgentProvisioning& agentProvisioning() const { return *m_agentProvisioning; }
    // The tools a project's agents reach through the command socket.
    AgentToolCatalog& toolCatalog() { return *m_toolCatalog; }
    // Where each client request is carried out, and what a deleted project's state ends with.
    RequestRouter& requestRouter() { return *m_requestRouter; }
    ProjectRemover& projectRemover() { return *m_projectRemover; }

    // The registry as the service lists the projects (its repair, its sync with the service, the
    // classic upgrade) and the one-off share, remix and GitHub requests, with the host's GitHub
    // link (Sync/ServiceProjectList.h).
    ServiceProjectList& serviceProjectList() { return *m_serviceProjectList; }
    // The conversations brought back from the metadata repositories (Sync/ConversationRestore.h).
    ConversationRestore& conversationRestore() { return *m_conversationRestore; }
    // Project open, the pull before a turn and a cloned remix's rewrite (Sync/ProjectOpening.h).
    ProjectOpening& projectOpening() { return *m_projectOpening; }

    // Sign-out and shutdown (AppServerSignOut.cpp).
    // Deletes the user's local project data and drops every project's state; open connections
    // stay. Agents are stopped and git work has ended before anything is deleted; a project
    // whose history has not reached its remote is kept, as are the agents' transcripts when
    // they could not all be synced.
    Task<> prepareForSignOut(std::stop_token stop = {});
    // Stops agents, ends every project's git work, closes every connection's events and the
    // registry writer (everything queued before is on disk).
    Task<> shutdown(std::stop_token stop = {});

    // Relay hosting (AppServerHosting): this machine registered at the
    // service's relay under the device name, each relay client bridged to this server over an
    // encrypted transport. One listener serves the whole process: it outlives a sign-out, and
    // a later server finds the one an earlier server started. Starting does nothing while a
    // listener is held, also while its registration is under way; a failed start is logged
    // and lets a later start try again. Main thread only.
    void startRelayHost(std::string deviceName);
    void stopRelayHost();
    // Relay hosting as the start-up switches it on: under this machine's name.
    void startRelayHostUnderHostName();
    static bool isRelayHostActive();

private:
    // Tests reach the registry itself, for what no operation of the server does: taking its
    // sessions at teardown, waiting on a project's git chain, dropping records mid-operation.
    friend struct AppServerTestAccess;

    // In the order they are made in the constructor's body, each after what it uses, so that
    // each goes before what it uses. Declared ahead of the environment and the session, as what
    // a service still reaches while it goes is another service.
    std::unique_ptr<ProjectRegistry> m_projectRegistry;
    // Saves what is still marked when it goes, after every service that may change a record.
    std::unique_ptr<RegistryPublisher> m_registryPublisher;
    std::unique_ptr<AgentProvisioning> m_agentProvisioning;
    std::unique_ptr<ProjectSessions> m_projectSessions;
    std::unique_ptr<AgentSessionRegistry> m_agentSessions;
    std::unique_ptr<AppServerConnections> m_connections;
    std::unique_ptr<FanOut> m_fanOut;
    std::unique_ptr<IconStreams> m_iconStreams;
    std::unique_ptr<ProjectTracking> m_projectTracking;
    std::unique_ptr<ProjectBuildDescriber> m_buildDescriber;
    std::unique_ptr<SimulatorSessions> m_simulatorSessions;
    std::unique_ptr<StoredTranscripts> m_storedTranscripts;
    std::unique_ptr<MetadataSync> m_metadataSync;
    std::unique_ptr<AppStoreConnectSetup> m_ascSetup;
    std::unique_ptr<AgentToolCatalog> m_toolCatalog;
    std::unique_ptr<AppServerHosting> m_hosting;
    std::unique_ptr<ProjectFiles> m_projectFiles;
    std::unique_ptr<ProjectRemover> m_projectRemover;
    std::unique_ptr<NewProjectFolders> m_newProjects;
    std::unique_ptr<ConversationRestore> m_conversationRestore;
    std::unique_ptr<ServiceProjectList> m_serviceProjectList;
    std::unique_ptr<ProjectOpening> m_projectOpening;
    std::unique_ptr<TurnCommitter> m_turnCommitter;
    std::unique_ptr<TurnRunner> m_turnRunner;
    std::unique_ptr<RequestRouter> m_requestRouter;
    // The services that end something at sign-out and shutdown, in the order they were made;
    // they end in the reverse order (AppServerSignOut.cpp).
    std::vector<SignOutStep*> m_signOutSteps;

    Logger m_logger { "VorlixAppServer", "AppServer" };
    Environment m_environment;
    ServiceSession m_session;
};

} // namespace vorlix
