#pragma once

#include "Service/Records/AgentProject.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "ProjectClient/Controller/FileContent.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Connection/AppServerSimulatorDeviceInfo.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"
#include "ProjectProtocol/Subscriptions/Subscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Date.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Session/ObservedField.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Models/SimulatorHostError.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <QPainterPath>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix {

class RemoteSimulatorRenderer;

// The client's picture of one project of a project server: the fields of its listed record,
// its live subscriptions (with the last state of a replaced one, shown until the new one has
// its first snapshot), the editor's open file and the file list's selection, and the per-slot
// bookkeeping of its previews. Views hold it; the controller writes it. Every field is
// observed: a write of an equal value tells nobody, except for the fields marked notifyAlways,
// whose values have no meaningful equality. Changing an entry of a map or set in place
// (mutate) always tells. Releasing a state cancels no task and ends no subscription.
// Main thread only.
class AgentProjectState {
public:
    template<class R>
    using SubscriptionRef = std::shared_ptr<Subscription<R>>;
    using ContentState = SubscriptionTraits<ProjectContentSubscription>::State;
    using TranscriptState = SubscriptionTraits<TranscriptSubscription>::State;
    using SimulatorState = SubscriptionTraits<SimulatorSubscription>::State;
    // A slot's task: cancelled by whoever removes it (a task compares by identity).
    using SlotTask = std::shared_ptr<TaskHandle>;

    // The client end of a slot's video stream: its renderer and the task that carries the
    // renderer's answer and candidates to the server.
    struct RemoteStreamState {
        std::shared_ptr<RemoteSimulatorRenderer> renderer;
        SlotTask signalingTask;
    };

    // A GitHub import started here whose project record does not carry the import yet.
    struct PendingGitHubImport {
        std::string repoSlug;
        std::int64_t installationID = 0;
    };

    AgentProjectState() = default;
    AgentProjectState(const AgentProjectState&) = delete;
    AgentProjectState& operator=(const AgentProjectState&) = delete;

    // The listed record's fields.
    ObservedField<std::optional<std::string>> projectName;
    ObservedField<std::optional<Date>> projectCreatedAt;
    ObservedField<std::optional<Date>> projectUpdatedAt;
    ObservedField<std::optional<std::string>> projectAccentColor;
    ObservedField<bool> isRemix { false };
    ObservedField<std::optional<GitHubImport::ID>> githubImportID;
    ObservedField<std::optional<std::string>> githubBranch;
    ObservedField<std::optional<PendingGitHubImport>, FieldWrites::notifyAlways> pendingGitHubImport;
    ObservedField<std::optional<SupportedPlatforms>> listSupportedPlatforms;

    ObservedField<SubscriptionRef<ProjectContentSubscription>, FieldWrites::notifyAlways> projectContentSubscription;
    ObservedField<std::optional<ContentState>, FieldWrites::notifyAlways> previousProjectContentState;
    ObservedField<std::shared_ptr<FileContent>, FieldWrites::notifyAlways> fileContent;
    ObservedField<std::set<ProjectFilePath>> selectedPaths;
    ObservedField<std::set<ProjectFilePath>> expandedPaths;
    ObservedField<std::vector<Conversation>, FieldWrites::notifyAlways> listConversations;
    ObservedField<std::optional<Conversation::ID>> listConversationID;
    ObservedField<SubscriptionRef<TranscriptSubscription>, FieldWrites::notifyAlways> transcriptSubscription;
    ObservedField<std::optional<TranscriptState>, FieldWrites::notifyAlways> previousTranscriptState;
    ObservedField<bool> shouldShowDistributeForASCSetup { false };
    // The project's distribution builds: made with the state, kept for its life.
    const std::unique_ptr<DistributionBuildManager> distributionBuildManager = std::make_unique<DistributionBuildManager>();
    // A sent user message not yet part of the transcript.
    ObservedField<std::optional<std::string>> pendingUserMessageText;
    // The last failure to deliver a request for this project.
    ObservedField<std::optional<std::string>> transportError;
    ObservedField<SubscriptionRef<RestoreTimelineSubscription>, FieldWrites::notifyAlways> restoreTimelineSubscription;
    ObservedField<std::optional<GitCommit::ID>> versionHistorySelectedCommitID;
    ObservedField<SubscriptionRef<SimulatorSubscription>, FieldWrites::notifyAlways> simulatorSubscription;
    ObservedField<std::optional<SimulatorState>, FieldWrites::notifyAlways> previousSimulatorState;

    // Per-slot bookkeeping of the previews. A slot whose device information is known is shown
    // directly and never streamed.
    ObservedField<std::map<PreviewSlotID, AppServerSimulatorDeviceInfo>, FieldWrites::notifyAlways> simulatorDeviceInfoBySlotID;
    ObservedField<std::map<PreviewSlotID, RemoteStreamState>, FieldWrites::notifyAlways> remoteStreamsBySlotID;
    ObservedField<std::map<PreviewSlotID, SlotTask>> deviceInfoTasksBySlotID;
    ObservedField<std::set<PreviewSlotID>> pendingRemoteStreamRequestsBySlotID;
    ObservedField<std::map<PreviewSlotID, SlotTask>> streamReconnectTasksBySlotID;
    ObservedField<std::map<PreviewSlotID, bool>> didDisconnectRemoteStreamAfterConnectionBySlotID;
    // Raised and lowered by the project's observation, never below 0.
    ObservedField<std::int64_t> editorObservationCount { 0 };
    ObservedField<std::map<PreviewSlotID, bool>> hasRenderedFirstFrameBySlotID;
    ObservedField<SubscriptionRef<ProjectIconSubscription>, FieldWrites::notifyAlways> iconSubscription;

    // Content, transcript and errors.
    // The live content state once it has its snapshot; before that the saved one, else the
    // live one still empty; none without a content subscription.
    std::optional<ContentState> projectContentState() const;
    // The same state read in place, for a reader that must not copy a long file list: valid
    // until the subscription or the saved state next changes.
    const ContentState* projectContentStateInPlace() const;
    // The content's platforms, else the listed ones, else iPhone alone.
    SupportedPlatforms supportedPlatforms() const;
    std::optional<std::int64_t> buildConfigurationRevision() const;
    bool isSendInProgress() const;
    // Whether the project has something to build: a top-level ".xcodeproj" or ".xcworkspace"
    // folder or a top-level "Project.json" file; none until the content's snapshot.
    std::optional<bool> hasProjectFile() const;
    // As the content state, except that a saved state shows this client's own pending choice
    // of conversation from the live one.
    std::optional<TranscriptState> transcriptState() const;
    // Whether that state has older history to load, without copying its messages.
    bool hasMoreTranscriptHistory() const;
    // The agent's error from the live transcript, else the transport's.
    std::optional<std::string> currentError() const;
    bool insufficientCredits() const;
    std::optional<ToolPermissionRequest> pendingPermissionRequest() const;
    std::optional<std::string> pendingASCSetupRequestID() const;
    bool isObservedByEditor() const { return editorObservationCount.value() > 0; }

    // Simulator and preview group. The slot reads answer from the ready group, and as for a
    // slot the group does not have while there is none.
    std::optional<SimulatorState> simulatorState() const;
    bool isSimulatorSetupIncomplete() const;
    // Present when the simulator state has its snapshot and set-up is complete.
    std::optional<PreviewGroupSnapshot> readyPreviewGroup() const;
    std::optional<PreviewSlotSnapshot> slotSnapshot(const std::optional<PreviewSlotID>& slotID) const;
    bool isSlotLimited(const PreviewSlotID& slotID) const;
    std::optional<std::string> slotErrorMessage(const std::optional<PreviewSlotID>& slotID) const;
    DeviceOrientation deviceOrientation(const std::optional<PreviewSlotID>& slotID) const;
    std::optional<double> screenCornerRadius(const std::optional<PreviewSlotID>& slotID) const;
    std::optional<double> screenAspectRatio(const std::optional<PreviewSlotID>& slotID) const;
    // The outline the slot's device descriptor carries, none without one.
    std::optional<QPainterPath> screenBezelPath(const std::optional<PreviewSlotID>& slotID) const;
    // What covers the slot's screen: the snapshot's own loading text; else, for a slot whose
    // device this client knows, "Starting…" until this window has drawn the slot's first frame;
    // else none.
    std::optional<SimulatorLoadingInfo> loadingInfo(const std::optional<PreviewSlotID>& slotID) const;
    // Whether the slot shows its running app, nothing covering it.
    bool isSlotPresentingApp(const std::optional<PreviewSlotID>& slotID) const;
    // A failure of a slot's simulator shown in this window becomes the slot's runtime error in
    // the mirrored group only: the project server is not told, and its next snapshot replaces it.
    // A cancelled one, or a slot the ready group does not have, changes nothing.
    void applyLocalHostError(const PreviewSlotID& slotID, const SimulatorHostError& error);
    // The ready preview group's build output or device logs; false without a ready group.
    bool hasConsoleContent() const;
    bool hasUnreadConsoleContent() const;
    // Kept by the preview group: dropped while there is none to keep it.
    void setHasUnreadConsoleContent(bool unread);
    bool isLastRunAutomatic() const;
    // Every slot with bookkeeping of its own here.
    std::set<PreviewSlotID> trackedSlotIDs() const;

private:
    std::shared_ptr<PreviewGroupState> readyGroupState() const;
};

} // namespace vorlix
