#pragma once

#include "AppServer/Ports/AgentBuilds.h"
#include "AppServer/Ports/SimulatorDeviceInfos.h"
#include "AppServer/Ports/AutoRunRequests.h"
#include "AppServer/Ports/ProjectSessionUsers.h"
#include "AppServer/Ports/SimulatorOperations.h"
#include "AppServer/Records/AppServerConnectionID.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "Service/Records/AgentProject.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Streaming/WebRTC/PixelBuffer.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class EmbeddedDevicePool;
class ProjectBuildDescriptions;
class ProjectFolders;
class ProjectSessions;
class SimulatorProjects;
class SimulatorSetupWait;
class SimulatorSubscribers;
class WebRTCStreamSession;
struct SimulatorSlotAction;

// The previews of the projects in use (AppServer's simulator sessions): each project session's
// simulator session with its subscribers, controller, slot streams and Mac build, the device
// pool they borrow from, and the gate that holds simulator work back until the simulator setup
// is complete. Every operation looks the project's session up first and does nothing without
// one, unless it says otherwise. Main thread only, owned by the server; work that outlives an
// operation holds the sessions through a QPointer and ends once they are gone.
class SimulatorSessions : public QObject, public SimulatorOperations, public AgentBuilds, public SimulatorDeviceInfos, public ProjectSessionUsers {
public:
    using ConnectionID = AppServerConnectionID;
    using Session = AppServerSimulatorSession;
    // What stands in front of the sessions' own operations for everyone who reaches them, made
    // once with the sessions; none leaves the sessions themselves.
    using OperationsInFront = std::function<std::unique_ptr<SimulatorOperations>(SimulatorOperations& sessions)>;
    // Makes the stream session of a slot; one with the stream session's defaults unless set.
    using StreamSessionFactory = std::function<std::shared_ptr<WebRTCStreamSession>(std::function<void(const HIDEvent&, PixelSize)>)>;

    // What the previews ask of other parts of the server: the clients that watch them, the
    // project's sessions (its history, and the release the previews hold back while they wait
    // out their grace period), its folders and its build description. The budget the previews
    // share is their own.
    struct Services {
        SimulatorSubscribers& subscribers;
        ProjectSessions& projects;
        const ProjectFolders& folders;
        const ProjectBuildDescriptions& buildDescriptions;
        const Logger& logger;
        // The environment's choice (AppServerEnvironment::simulatorOperations).
        const OperationsInFront& operationsInFront;
    };

    explicit SimulatorSessions(Services services);
    ~SimulatorSessions() override;
    SimulatorSessions(const SimulatorSessions&) = delete;
    SimulatorSessions& operator=(const SimulatorSessions&) = delete;

    // What the request router, closing connections, the server and the sessions' own work
    // reach these operations through: the sessions themselves, or what the server's environment
    // put in front of them when they were made (it passes on what it does not replace).
    SimulatorOperations& operations() const { return *m_operations; }

    // The preview's automatic run as the rest of the server asks for it: through operations().
    AutoRunRequests& autoRunRequests() { return m_autoRunRequests; }

    // The projects' sessions as the previews were given them, for a project's session.
    SimulatorProjects& projects() { return m_projects; }
    // A project whose previews wait out their grace period keeps its session.
    bool usesProjectSession(const AgentProject::ID& projectID) const override;

    // The session of a project in use; none makes one.
    std::shared_ptr<Session> simulatorSession(const AgentProject::ID& projectID) const;
    // The pool the previews borrow from: the application's own unless a test gives another.
    EmbeddedDevicePool& embeddedDevicePool();
    void setEmbeddedDevicePool(EmbeddedDevicePool* pool) { m_embeddedDevicePool = pool; }
    void setStreamSessionFactory(StreamSessionFactory factory) { m_streamSessionFactory = std::move(factory); }

    // Subscribers and the budget. A new simulator subscription counts its project as watched
    // and tells the subscriber that the simulator setup is still to be done or, once the
    // preview group is up (brought up for it when it was not), its state (SimulatorSubscribe.cpp).
    Task<> subscribeSimulator(
        ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SimulatorSubscription parameters, std::stop_token stop = {}) override;
    Task<> addSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop = {}) override;
    Task<> resumeBudgetLimitedSlots(std::stop_token stop = {}) override;
    Task<> releaseSimulatorSession(AgentProject::ID projectID, std::stop_token stop = {});
    // Erases the pool's simulators under the previews: every project's previews end first,
    // watched or not, so that none of them keeps a device that is gone; then the pool erases;
    // then the projects still watched get new previews, which borrow new devices, and a `ready`
    // snapshot. A project whose grace period runs keeps it and is released at its end. Never fails.
    Task<> eraseAllDevices(std::stop_token stop = {});

    // Build source, platforms and the controller.
    // The folder's build source, the folder itself when it cannot be worked out.
    static Task<BuildSettings::Source> resolveBuildSource(std::filesystem::path projectURL, std::stop_token stop = {});
    // None for code; iPhone alone for a folder without preview targets.
    static std::optional<SupportedPlatforms> supportedPlatforms(const BuildSettings::Source& source);
    Task<std::optional<SupportedPlatforms>> resolveSupportedPlatforms(
        AgentProject::ID projectID, std::filesystem::path projectURL, std::stop_token stop = {}) override;
    // The controller, made for the folder's build source and shown, unless the project builds
    // for the Mac alone; ensurePreviewController does nothing when there is one.
    Task<> ensurePreviewController(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> preparePreviewController(AgentProject::ID projectID, std::stop_token stop = {});
    void broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID) override;
    void sendSimulatorMessage(
        const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const SimulatorServerMessages::Value& message);
    Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override;

    // Builds and controls (SimulatorActions.cpp).
    // One build for the Mac on the session's own coordinator: a failed build's diagnostics, or
    // none; a failure without diagnostics is BuildError::failed.
    Task<std::vector<Diagnostic>> buildForMac(
        std::shared_ptr<Session> session, BuildProject project, BuildSettings::Source source, std::stop_token stop = {});
    // The agent's build tool: BuildError::unavailable without a project description or
    // session. A project that builds for the Mac alone is built on the session's own
    // coordinator: a failed build's diagnostics, or none; a failure without diagnostics is
    // BuildError::failed.
    Task<std::vector<Diagnostic>> buildForAgent(AgentProject::ID projectID, std::stop_token stop = {}) override;
    Task<std::vector<Diagnostic>> addWidgetToPreview(AgentProject::ID projectID, std::string extensionBundleIdentifier,
        std::string containerBundleIdentifier, std::string widgetIdentifier, std::stop_token stop = {});
    Task<> simulatorRun(AgentProject::ID projectID, BuildProject project, std::stop_token stop = {}) override;
    Task<> simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override;
    void simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID) override;
    Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) override;
    void simulatorSlotAction(const AgentProject::ID& projectID, const PreviewSlotID& slotID, const SimulatorSlotAction& action) override;
    void resumeAllSlots(const AgentProject::ID& projectID);
    Task<> simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override;
    Task<> simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override;

    // Slot streams (SimulatorSlotStreams.cpp).
    std::vector<PreviewSlotID> activeStreamSlotIDs(const AgentProject::ID& projectID) const override;
    // Without a message to the viewers: their peers are closed.
    void stopAllStreams(Session& session);
    void stopSlotStream(Session& session, const PreviewSlotID& slotID);
    Task<> startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID,
        AppServerSubscriptionID subscriptionID, std::stop_token stop = {}) override;
    Task<> handleSimulatorStreamAnswer(
        AgentProject::ID projectID, PreviewSlotID slotID, std::string sdp, ConnectionID connectionID, std::stop_token stop = {}) override;
    Task<> handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string candidate,
        std::int32_t sdpMLineIndex, std::optional<std::string> sdpMid, ConnectionID connectionID, std::stop_token stop = {}) override;
    Task<> stopSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop = {}) override;
    void handleSimulatorStreamInput(
        const HIDEvent& event, PixelSize displaySize, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    Task<> pushCurrentFrame(
        std::shared_ptr<Session> session, PreviewSlotID slotID, std::shared_ptr<WebRTCStreamSession> stream, std::stop_token stop = {});

    // The simulator setup gate (SimulatorSetupGate.cpp). The wait is made on first use; its
    // completion brings every watched project's previews up (broadcastSimulatorSnapshots).
    SimulatorSetupWait& simulatorSetup();
    Task<bool> isSimulatorSetupComplete(SupportedPlatforms platforms, std::stop_token stop = {});
    void supportedPlatformsDidChange(const AgentProject::ID& projectID, const SupportedPlatforms& platforms) override;
    Task<bool> shouldSuppressAutoRun(AgentProject::ID projectID, std::stop_token stop = {});
    // Every project with simulator subscribers and an open session gets its preview controller
    // (made when missing) and a `ready` snapshot; projects watched from a remote connection get
    // their slots resumed first.
    Task<> broadcastSimulatorSnapshots(std::stop_token stop = {});

private:
    struct OperationsAutoRunRequests final : AutoRunRequests {
        explicit OperationsAutoRunRequests(SimulatorSessions& sessions) : sessions(sessions) { }
        Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) override
        {
            return sessions.operations().requestAutoRun(std::move(projectID), std::move(stop));
        }
        SimulatorSessions& sessions;
    };

    std::shared_ptr<WebRTCStreamSession> makeStreamSession(AgentProject::ID projectID, PreviewSlotID slotID);

    // First, so that what stands in front outlasts the rest of the sessions' state.
    std::unique_ptr<SimulatorOperations> m_inFront;
    SimulatorOperations* const m_operations;
    ProjectSessions& m_projectSessions;
    SimulatorSubscribers& m_subscribers;
    SimulatorProjects& m_projects;
    const ProjectFolders& m_folders;
    const ProjectBuildDescriptions& m_buildDescriptions;
    Logger m_logger;
    EmbeddedDevicePool* m_embeddedDevicePool = nullptr;
    StreamSessionFactory m_streamSessionFactory;
    std::unique_ptr<SimulatorSetupWait> m_simulatorSetup;
    OperationsAutoRunRequests m_autoRunRequests { *this };
};

} // namespace vorlix
