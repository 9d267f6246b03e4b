#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "ProjectProtocol/Connection/AppServerSimulatorDeviceInfo.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "AppServer/Simulator/SimulatorSlotAction.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "BuildPipeline/Build/BuildCoordinator.h"
#include "BuildPipeline/Preview/PreviewGroupController.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "Service/Records/AgentProject.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "Simulator/SimulatorHosting/SimulatorInputSink.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class SimulatorSessions;
class WebRTCStreamSession;

// The failure of the agent's build and add-widget operations; its text is what the agent reads.
class AppServerSimulatorBuildError : public Error {
public:
    enum class Case { failed, unavailable };

    static AppServerSimulatorBuildError failed(std::string message) { return { Case::failed, std::move(message) }; }
    static AppServerSimulatorBuildError unavailable() { return { Case::unavailable, {} }; }

    Case errorCase() const { return m_case; }
    std::string description() const override { return m_case == Case::failed ? m_message : "Build is not available"; }

private:
    AppServerSimulatorBuildError(Case errorCase, std::string message) : m_case(errorCase), m_message(std::move(message)) { }
    Case m_case;
    std::string m_message;
};

// The server side of one project's app preview, held by the project's session: the preview
// group controller, the count of simulator subscribers with the grace period after the last one
// left, the streams of its slots and the Mac build. Its tasks reach the simulator sessions that
// serve it through a QPointer and end once they are gone. It lives on the main thread with the
// server, so its fields need no lock; but every co_await of the operations that use it is a
// point where they may change, which is why those operations read them again afterwards.
class AppServerSimulatorSession : public std::enable_shared_from_this<AppServerSimulatorSession> {
public:
    using Controller = PreviewGroupController<EmbeddedRunDestination>;
    using BuildError = AppServerSimulatorBuildError;
    using DeviceInfo = AppServerSimulatorDeviceInfo;

    // How long the previews stay after the last subscriber left.
    static constexpr std::chrono::seconds releaseGracePeriod { 60 };

    // One viewer of a slot's stream: a subscription of a connection.
    struct StreamViewer {
        AppServerConnectionID connectionID;
        AppServerSubscriptionID subscriptionID;
    };
    // The stream of one slot. The frame registration and the input sink serve every viewer;
    // each viewer is one peer of the stream session, under a key never used again.
    struct ActiveStreamState {
        std::shared_ptr<WebRTCStreamSession> session;
        FrameConsumerRegistration frameConsumer;
        std::shared_ptr<SimulatorInputSink> inputSink;
        Device::ID deviceID;
        std::shared_ptr<TaskHandle> signalingTask;
        std::map<std::string, StreamViewer> connectionMap;
    };

    AppServerSimulatorSession(AgentProject::ID projectID, std::filesystem::path projectURL);
    ~AppServerSimulatorSession();
    AppServerSimulatorSession(const AppServerSimulatorSession&) = delete;
    AppServerSimulatorSession& operator=(const AppServerSimulatorSession&) = delete;

    const AgentProject::ID projectID;
    const std::filesystem::path projectURL;

    std::shared_ptr<Controller> previewController;
    // The controller's events, taken from it when it was made: the event pipe is their one
    // reader, and a pipe that starts again goes on where the last one stopped.
    std::shared_ptr<AsyncStream<PreviewGroupEvent>> previewEventStream;
    std::vector<std::string> lastMacBuildLogEntries;
    SupportedPlatforms cachedPlatforms { true, false, false, false };
    std::shared_ptr<BuildCoordinator> macBuildCoordinator;
    std::optional<AsyncStream<AutoRunChange>::Continuation> autoRunContinuation;
    bool autoRunEnabled = true;
    std::int64_t subscriberCount = 0;
    std::shared_ptr<TaskHandle> releaseGracePeriodTask;
    std::shared_ptr<TaskHandle> eventPipeTask;
    std::shared_ptr<TaskHandle> resumeAllSlotsTask;
    std::map<PreviewSlotID, ActiveStreamState> activeStreamsBySlotID;

    static const Logger& logger();

    // The controller's state as a snapshot; a fresh group's without a controller.
    PreviewGroupSnapshot previewGroupSnapshot() const;

    // Subscribers. Each answers the devices of the slots as they are now, for the budget.
    std::vector<Device> addSubscriber();
    // Only the removal that leaves no subscriber (also one at 0) starts a new grace period and
    // answers devices; the others answer none.
    std::vector<Device> removeSubscriber(QPointer<SimulatorSessions> sessions);
    // Takes the controller out, with the event pipe, the resume task and the auto-run stream
    // ended; none (and nothing changed) while someone subscribes or a grace period runs.
    std::shared_ptr<Controller> detachPreviewController();
    // The same whoever watches: the subscribers and a grace period stay as they are.
    std::shared_ptr<Controller> takePreviewController();
    // The devices of the controller's slots, in slot order; slots without one are left out.
    std::vector<Device> slotDevices() const;

    // The controller, made for the source and given the session's auto-run stream when it
    // lacks one; neither started nor shown.
    std::shared_ptr<Controller> ensureController(
        std::optional<BuildProject> buildProject, const BuildSettings::Source& source, EmbeddedDevicePool& pool);
    // Replaces the controller's auto-run source by one on a new stream of this session.
    void wireAutoRun(Controller& controller, const BuildSettings::Source& source, std::optional<BuildProject> buildProject);
    // The controller of the source: one following the folder's preview targets, preferring
    // the family of the imported project's platforms for an imported project.
    static std::shared_ptr<Controller> makeController(const BuildSettings::Source& source, EmbeddedDevicePool& pool);
    // A detected value replaces the cached platforms only when it names one.
    void refreshCachedPlatforms(const std::optional<SupportedPlatforms>& detected);
    // Starts forwarding the controller's events to the project's subscribers, ending the pipe
    // before; nothing without a controller.
    void startEventPipe(QPointer<SimulatorSessions> sessions);
    std::shared_ptr<AsyncStream<PreviewGroupEvent>> previewEvents() const;

    // Slot queries.
    std::optional<Device> device(const PreviewSlotID& slotID) const;
    std::optional<DeviceInfo> deviceInfo(const PreviewSlotID& slotID) const;
    // The first slot's device that is not a watch.
    std::optional<Device> runningPreviewDevice() const;
    std::optional<NavigateHomeAction> homeButtonAction(const PreviewSlotID& slotID) const;

    // The slot controls: each starts the controller's operation on the slot and returns at
    // once, without a controller it does nothing. The slot prints its own failures.
    void toggleAppearance(const PreviewSlotID& slotID);
    void setAppearance(Appearance appearance, const PreviewSlotID& slotID);
    void setOrientation(DeviceOrientation orientation, const PreviewSlotID& slotID);
    void rotate(RotationDirection direction, const PreviewSlotID& slotID);
    void toggleKeyboard(const PreviewSlotID& slotID);
    void setContentSizeCategory(ContentSizeCategory category, const PreviewSlotID& slotID);
    void toggleIncreaseContrast(const PreviewSlotID& slotID);
    void lock(const PreviewSlotID& slotID);
    void activateSiri(const PreviewSlotID& slotID);
    void pressSideButton(const PreviewSlotID& slotID);
    void pressActionButton(const PreviewSlotID& slotID);
    // The control the action names.
    void perform(const SimulatorSlotAction& action, const PreviewSlotID& slotID);
    // Puts the slots that hold no device back to idle, the last slot first, and answers the
    // slots in slot order; none without a controller.
    std::vector<PreviewSlotID> resetSlotsForResume();

    // Streams (main thread).
    std::optional<ActiveStreamState> takeStream(const PreviewSlotID& slotID);
    std::shared_ptr<SimulatorInputSink> inputSink(const PreviewSlotID& slotID) const;
    void removeStreamConnection(const PreviewSlotID& slotID, const std::string& key);
    void removeStreamConnections(const std::vector<std::string>& keys, const PreviewSlotID& slotID);
    void ensureSignalingTask(const PreviewSlotID& slotID, QPointer<SimulatorSessions> sessions);
    void markFirstFrameIfNeeded(const PreviewSlotID& slotID);
    // Sorted by the identifiers' text.
    std::vector<PreviewSlotID> activeStreamSlotIDs() const;

    // Ends every task and forgets controller and streams without waiting (sign-out, shutdown).
    void tearDown();

private:
    template<class Operation>
    void startSlotAction(Operation operation);

    static Task<> releaseAfterGracePeriod(
        QPointer<SimulatorSessions> sessions, std::shared_ptr<AppServerSimulatorSession> self, std::stop_token stop);
    static Task<> forwardEvents(QPointer<SimulatorSessions> sessions, std::shared_ptr<AppServerSimulatorSession> self,
        std::shared_ptr<AsyncStream<PreviewGroupEvent>> events, std::stop_token stop);
    static Task<> pumpSignaling(QPointer<SimulatorSessions> sessions, std::shared_ptr<AppServerSimulatorSession> self,
        std::shared_ptr<WebRTCStreamSession> session, PreviewSlotID slotID, std::stop_token stop);
};

} // namespace vorlix
