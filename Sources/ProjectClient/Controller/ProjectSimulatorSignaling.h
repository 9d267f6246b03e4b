#pragma once

#include "Service/Records/AgentProject.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "BuildPipeline/Preview/PreviewGroupEvent.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/RotationDirection.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class AgentProjectController;
struct ClientSignalingOutput;
class RemoteSimulatorRenderer;

// The client side of a project's previews: the simulator subscription, each slot's device
// information or video stream with its signalling and reconnects, and the slot commands.
// Main thread only.
class ProjectSimulatorSignaling {
public:
    explicit ProjectSimulatorSignaling(AgentProjectController& controller);
    ProjectSimulatorSignaling(const ProjectSimulatorSignaling&) = delete;
    ProjectSimulatorSignaling& operator=(const ProjectSimulatorSignaling&) = delete;

    // Makes the renderer of each new stream; tests give one that stays on the loopback address.
    std::function<std::shared_ptr<RemoteSimulatorRenderer>()> makeRemoteRenderer;

    // By the identifiers' texts in canonical composition, code point by code point.
    static std::vector<PreviewSlotID> orderedSlotIDs(std::vector<PreviewSlotID> slotIDs);

    // Subscribes the project's simulator resource when the project has a state and the
    // controller a connection; a refused subscription leaves it absent.
    Task<> subscribeSimulator(AgentProject::ID projectID, std::stop_token stop = {});
    // Holds the controller weakly; every event goes to handleSimulatorEvent.
    SubscriptionEventHandler<SimulatorSubscription> simulatorEventHandler(AgentProject::ID projectID);
    // Keeps the slots' device information and streams in step with the simulator
    // subscription's snapshots, events and stream signalling. Events of an unknown project
    // are dropped.
    void handleSimulatorEvent(SubscriptionTraits<SimulatorSubscription>::Event event, const AgentProject::ID& projectID);
    // Every operation below does nothing for an unknown project and never fails.
    // Forgets everything the client keeps of a slot and cancels its tasks.
    void resetSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void clearAllSlotStates(const AgentProject::ID& projectID);
    // The body of a slot's device-information task: a slot with information is shown
    // directly; one without is streamed.
    static Task<> fetchDeviceInfo(
        std::shared_ptr<AgentProjectController> self, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {});
    // Ends this client's side of a slot's stream. `markDisconnected` when the server reported
    // the end: a stream that had connected is then remembered as lost.
    void stopRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID, bool markDisconnected);
    // Asks the server to stop the slot's stream, then ends this client's side of it whether or
    // not the request went out; a failed request is logged.
    Task<> stopRemoteStream(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {});
    // Requests a stream for a slot that is ready, not held back by the preview limit, and has
    // neither device information (known or on its way) nor a stream.
    void startRemoteStreamIfNeeded(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    // At most one request is outstanding per slot; without a connection the slot stays
    // pending and nothing is sent.
    void requestRemoteStream(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void handlePreviewGroupEvent(const PreviewGroupEvent& event, const AgentProject::ID& projectID);
    // Answers the server's offer for a slot whose request was pending, with a new renderer.
    void handleStreamOffer(std::string sdp, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    // The window has the slot's first frame on screen.
    void noteFirstFrameRendered(const AgentProject::ID& projectID, const PreviewSlotID& slotID);

    // Slot commands: each goes out on the connection of the moment, none without one; a send
    // failure is dropped.
    void simulatorRun(const AgentProject::ID& projectID);
    void simulatorToggleAppearance(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorRotate(const AgentProject::ID& projectID, const PreviewSlotID& slotID, RotationDirection direction);
    void simulatorToggleKeyboard(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorSetContentSizeCategory(const AgentProject::ID& projectID, const PreviewSlotID& slotID, ContentSizeCategory category);
    void simulatorToggleIncreaseContrast(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorGoHome(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorLock(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorActivateSiri(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorPressSideButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorPressActionButton(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorOpenAppSwitcher(const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void simulatorActivateSlot(const AgentProject::ID& projectID, const PreviewSlotID& slotID);

private:
    // Whether the slot is in the ready preview group and has a device there.
    static bool isSlotReady(const AgentProjectState& state, const PreviewSlotID& slotID);
    void startDeviceInfoTask(AgentProjectState& state, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    void scheduleStreamReconnect(AgentProjectState& state, const AgentProject::ID& projectID, const PreviewSlotID& slotID);
    static Task<> sendStreamRequest(std::weak_ptr<AgentProjectController> controller, std::shared_ptr<AppServerConnection> connection,
        AgentProject::ID projectID, PreviewSlotID slotID);
    static Task<> forwardSignaling(std::shared_ptr<AsyncStream<ClientSignalingOutput>> events,
        std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {});
    static Task<> reconnectStream(std::weak_ptr<AgentProjectController> controller, Clock* clock, AgentProject::ID projectID,
        PreviewSlotID slotID, std::stop_token stop);

    AgentProjectController& m_controller;
};

} // namespace vorlix
