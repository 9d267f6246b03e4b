#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Settled.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Build/BuildCoordinator.h"
#include "BuildPipeline/Preview/AutoRunMonitor.h"
#include "BuildPipeline/Preview/AutoRunSource.h"
#include "BuildPipeline/Preview/PreviewGroupState.h"
#include "BuildPipeline/Preview/PreviewGroupSupport.h"
#include "BuildPipeline/Preview/PreviewSlotController.h"
#include "BuildPipeline/Preview/PreviewTargetResolution.h"
#include "BuildPipeline/Preview/ResolvedPreviewTarget.h"
#include "BuildPipeline/Run/EmbeddedRunDestination.h"
#include "BuildPipeline/Run/RunTargetOption.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Session/Session.h"
#include "Service/Session/VorlixClient.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// The live side of one project's previews: an ordered set of slots, each a slot controller on
// its own run destination, whose every change reaches the group's state and its event stream
// through one path (emitEvent), in one order, so that a remote mirror that applies the stream
// to a snapshot sees what the controller sees. Main thread only.
//
// The controller owns its slots, their controllers and every task it starts. Those tasks hold
// it only weakly (through `m_alive`): destroying the controller cancels them and finishes the
// stream, and one that resumes afterwards finds it gone and ends.
template<RunDestination Destination>
class PreviewGroupController {
public:
    using SlotController = PreviewSlotController<Destination>;
    using Handle = typename Destination::Handle;
    using TaskHandles = std::map<PreviewSlotID, std::shared_ptr<TaskHandle>>;

    struct SlotRecord {
        Destination destination;
        std::shared_ptr<SlotController> controller;
        // The preview target the slot shows; absent for a slot of the default build.
        std::optional<std::string> targetID;
        std::optional<std::string> targetName;
    };
    using SlotRecords = std::map<PreviewSlotID, SlotRecord>;

    // With one slot on the destination, under a new lower-case UUID.
    PreviewGroupController(std::shared_ptr<VorlixClient::Session> session, Destination destination,
        std::optional<std::filesystem::path> buildDirectoryURL = std::nullopt)
        : m_session(std::move(session))
        , m_buildDirectoryURL(std::move(buildDirectoryURL))
    {
        std::weak_ptr<int> alive = m_alive;
        m_buildCoordinator.onEvent() = [this, alive](const BuildCoordinator::Event& event) {
            if (alive.expired())
                return;
            if (const auto* changed = std::get_if<BuildCoordinator::BuildOutputChanged>(&event))
                emitEvent({ PreviewGroupEvent::BuildOutputChanged { changed->text } });
            else
                emitEvent({ PreviewGroupEvent::BuildOutputCleared {} });
        };
        addSlot(std::move(destination), PreviewSlotID(UUID::random().lowercased()), std::nullopt, std::nullopt, std::nullopt, false);
        refreshSlotAvailability();
    }

    ~PreviewGroupController()
    {
        m_alive.reset();
        if (const auto& task = m_autoRunTask.value())
            task->cancel();
        for (const auto& [id, task] : m_slotEventTasksByID.value())
            task->cancel();
        for (const auto& [id, task] : m_companionPairingTasksByID.value())
            task->cancel();
        m_continuation.finish();
    }
    PreviewGroupController(const PreviewGroupController&) = delete;
    PreviewGroupController& operator=(const PreviewGroupController&) = delete;

    const std::shared_ptr<VorlixClient::Session>& session() const { return m_session; }
    BuildCoordinator& buildCoordinator() { return m_buildCoordinator; }
    const std::optional<std::filesystem::path>& buildDirectoryURL() const { return m_buildDirectoryURL; }
    // One consumer; it ends when the controller goes.
    AsyncStream<PreviewGroupEvent>& events() { return m_channel.first; }
    const PreviewGroupState& state() const { return m_state; }
    // The console operations views call on the state itself.
    PreviewGroupState& state() { return m_state; }

    const Observable<std::shared_ptr<TaskHandle>>& autoRunTask() const { return m_autoRunTask; }
    void setAutoRunTask(std::shared_ptr<TaskHandle> task) { m_autoRunTask.set(std::move(task)); }
    const Observable<std::shared_ptr<AutoRunMonitor>>& autoRunMonitor() const { return m_autoRunMonitor; }
    const Observable<TaskHandles>& slotEventTasksByID() const { return m_slotEventTasksByID; }
    const Observable<TaskHandles>& companionPairingTasksByID() const { return m_companionPairingTasksByID; }
    const Observable<SlotRecords>& slotRecordsByID() const { return m_slotRecordsByID; }
    const Observable<std::vector<PreviewSlotID>>& slotOrder() const { return m_slotOrder; }
    const Observable<UUID>& activeRunID() const { return m_activeRunID; }
    void setActiveRunID(const UUID& id) { m_activeRunID.set(id); }
    const Observable<bool>& isAppeared() const { return m_isAppeared; }
    void setIsAppeared(bool appeared) { m_isAppeared.set(appeared); }
    const Observable<std::vector<Diagnostic>>& lastBuildDiagnostics() const { return m_lastBuildDiagnostics; }
    void setLastBuildDiagnostics(std::vector<Diagnostic> diagnostics) { m_lastBuildDiagnostics.set(std::move(diagnostics)); }

    // What views read of the group through the controller.
    const Observable<RunStatus>& status() const { return m_state.status(); }
    // None while the state holds no text.
    std::optional<std::string> buildOutput() const
    {
        const std::string& text = m_state.buildOutput().value();
        return text.empty() ? std::nullopt : std::optional(text);
    }
    bool hasUnreadConsoleContent() const { return m_state.hasUnreadConsoleContent().value(); }
    bool hasConsoleContent() const { return m_state.hasConsoleContent(); }
    RunTrigger lastRunTrigger() const { return m_state.lastRunTrigger().value(); }
    // Told to the group only when it changes.
    void setLastRunTrigger(RunTrigger trigger)
    {
        if (m_state.lastRunTrigger().value() != trigger)
            emitEvent({ PreviewGroupEvent::RunTriggered { trigger } });
    }
    // The last build's log, one entry per non-empty line; empty before any build.
    std::vector<std::string> buildLogLines() const { return m_buildCoordinator.lastBuildLogLines(); }

    // The one way the group changes: the event is applied to the state, then put on the stream.
    // A slot status equal to the one the state shows is not applied again (it would only tell
    // every slot's observers of nothing), but it is still put on the stream.
    void emitEvent(PreviewGroupEvent event)
    {
        if (!repeatsSlotStatus(event))
            m_state.apply(event);
        static_cast<void>(m_continuation.yield(std::move(event)));
    }

    // Registers a slot under an identifier not in use yet, at the index when that lies within
    // the slots (else at the end), and tells the group; with `readyDevice`, the slot gets its
    // device in the background.
    PreviewSlotID addSlot(Destination destination, PreviewSlotID id, std::optional<std::string> targetID,
        std::optional<std::string> targetName, std::optional<std::int64_t> index, bool readyDevice)
    {
        auto controller = std::make_shared<SlotController>(destination);
        m_slotRecordsByID.mutate([&](SlotRecords& records) {
            records.insert_or_assign(id, SlotRecord { std::move(destination), controller, std::move(targetID), std::move(targetName) });
        });
        std::vector<PreviewSlotID> order = m_slotOrder.value();
        const auto count = static_cast<std::int64_t>(order.size());
        std::int64_t insertionIndex = count;
        if (index && *index >= 0 && *index <= count)
            insertionIndex = *index;
        order.insert(order.begin() + insertionIndex, id);
        m_slotOrder.set(std::move(order));

        emitEvent({ PreviewGroupEvent::SlotAdded { controller->snapshot(id, label(id)), insertionIndex } });

        auto stream = std::make_shared<AsyncStream<PreviewSlotEvent>>(std::move(controller->events()));
        auto forwarding = std::make_shared<TaskHandle>([this, alive = std::weak_ptr<int>(m_alive), stream, id](
                                                           std::stop_token stop) { return forward(this, alive, stream, id, stop); });
        m_slotEventTasksByID.mutate([&](TaskHandles& tasks) { tasks.insert_or_assign(id, std::move(forwarding)); });

        if (readyDevice)
            detach(readyDeviceLater(this, m_alive, id), preview_group::logger());
        return id;
    }

    // Unregisters a slot and tells the group; hands back where it was and its controller, whose
    // device and shutdown are the caller's. Nothing for an unknown slot.
    std::optional<std::pair<std::size_t, std::shared_ptr<SlotController>>> removeSlot(const PreviewSlotID& slotID)
    {
        // A copy: the caller's may be the very element of the order that goes.
        const PreviewSlotID id = slotID;
        const std::vector<PreviewSlotID>& order = m_slotOrder.value();
        const auto position = std::find(order.begin(), order.end(), id);
        if (position == order.end())
            return std::nullopt;
        const auto index = static_cast<std::size_t>(position - order.begin());
        std::shared_ptr<SlotController> controller;
        m_slotRecordsByID.mutate([&](SlotRecords& records) {
            if (const auto found = records.find(id); found != records.end()) {
                controller = found->second.controller;
                records.erase(found);
            }
        });
        if (!controller)
            return std::nullopt;
        std::shared_ptr<TaskHandle> forwarding;
        m_slotEventTasksByID.mutate([&](TaskHandles& tasks) {
            if (const auto found = tasks.find(id); found != tasks.end()) {
                forwarding = std::move(found->second);
                tasks.erase(found);
            }
        });
        if (forwarding)
            forwarding->cancel();
        cancelCompanionPairing(id);
        m_slotOrder.mutate([&](std::vector<PreviewSlotID>& ids) { ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index)); });
        emitEvent({ PreviewGroupEvent::SlotRemoved { id } });
        refreshSlotAvailability();
        return std::pair { index, std::move(controller) };
    }

    // Puts a fresh slot on another destination in the place of one that shows no preview
    // target (those follow the targets alone); the old slot stops in the background. Answers
    // the new slot, or nothing when none was replaced.
    std::optional<PreviewSlotID> replaceSlot(const PreviewSlotID& id, Destination destination, bool readyDevice)
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        if (const auto found = records.find(id); found != records.end() && found->second.targetID)
            return std::nullopt;
        auto removed = removeSlot(id);
        if (!removed)
            return std::nullopt;
        const PreviewSlotID replacement = addSlot(std::move(destination), PreviewSlotID(UUID::random().lowercased()), std::nullopt,
            std::nullopt, static_cast<std::int64_t>(removed->first), readyDevice);
        refreshSlotAvailability();
        refreshGroupStatus();
        detach(stopLater(std::move(removed->second)), preview_group::logger());
        return replacement;
    }

    // The name a slot is shown under: a slot of a target is named after its device family, and
    // after its target too where two targets share a family; a slot of the default build after
    // the device it holds. "Preview" for an unknown slot.
    std::string label(const PreviewSlotID& id) const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        const auto found = records.find(id);
        if (found == records.end())
            return "Preview";
        const SlotRecord& record = found->second;
        if (!record.targetName)
            return record.destination.deviceLabel(record.controller->activeDevice());
        std::string deviceLabel = record.destination.deviceLabel(std::nullopt);
        std::map<std::optional<Device::Family>, std::set<std::string>> namesByFamily;
        for (const auto& [slotID, other] : records) {
            if (other.targetName)
                namesByFamily[other.destination.preferredFamily()].insert(*other.targetName);
        }
        const bool namesShared = std::ranges::any_of(namesByFamily, [](const auto& entry) { return entry.second.size() >= 2; });
        if (!namesShared)
            return deviceLabel;
        return *record.targetName + std::string(preview_group::labelSeparator) + deviceLabel;
    }

    // Takes one event of a slot into the group: first as it is, then what follows from it.
    void handleSlotEvent(const PreviewSlotEvent& event, const PreviewSlotID& slotID)
    {
        emitEvent({ PreviewGroupEvent::SlotEvent { slotID, event } });
        if (event.as<PreviewSlotEvent::StatusChanged>()) {
            refreshSlotAvailability();
            refreshGroupStatus();
        } else if (event.as<PreviewSlotEvent::DeviceAcquired>()) {
            refreshLabel(slotID);
            startCompanionPairing(slotID);
        } else if (event.as<PreviewSlotEvent::DeviceReleased>()) {
            cancelCompanionPairing(slotID);
            refreshLabel(slotID);
        }
    }

    // The preview-limit flag and the runnable slots, from the slots' statuses.
    void refreshSlotAvailability()
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        const bool reached = std::ranges::any_of(records,
            [](const auto& entry) { return entry.second.controller->status().value().statusCase() == RunStatus::Case::limitedByBudget; });
        if (reached != m_state.isPreviewLimitReached().value())
            emitEvent({ PreviewGroupEvent::PreviewLimitReachedChanged { reached } });
        applyRunnableSlotIDs(computeRunnableSlotIDs());
    }

    // Every slot, in order, that the budget does not hold back.
    std::vector<PreviewSlotID> computeRunnableSlotIDs() const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        std::vector<PreviewSlotID> runnable;
        for (const PreviewSlotID& id : m_slotOrder.value()) {
            const auto found = records.find(id);
            if (found == records.end() || found->second.controller->status().value().statusCase() != RunStatus::Case::limitedByBudget)
                runnable.push_back(id);
        }
        return runnable;
    }

    // Publishes the runnable slots that have records, when they differ from the state's; while
    // the group is shown, the slots that have just become runnable get a device (where they
    // lack one) and run, in the background.
    void applyRunnableSlotIDs(std::vector<PreviewSlotID> slotIDs);

    // Bringing previews up and running slots (defined in PreviewGroupRuns.h).
    //
    // The group is shown: from the next turn every slot that may run gets its device, the
    // first one ahead of other groups; when any did and `requestRun`, a run is asked for.
    void appear(bool requestRun);
    // An immediate run of the auto-run source, when one is installed.
    Task<> requestRun(std::stop_token stop = {});
    // (Re)starts one slot: its device got or claimed again, the budget re-checked, then a run of
    // that slot alone. Nothing for an unknown slot or one that gets no device.
    Task<> runSlot(const PreviewSlotID& id, std::stop_token stop = {});
    // A group run of the auto-run source's present request, restricted to the slots; nothing
    // without a source or a request.
    Task<> runSlots(std::set<PreviewSlotID> slotIDs, std::stop_token stop = {});
    // Every slot asks whether its device is still held for it; while shown, those the budget
    // paused try again, and the ones that got a device run.
    Task<> reevaluateBudget(std::stop_token stop = {});
    // Shows a slot without a device as preparing at once, as if it had said so itself.
    void markSlotPreparing(const PreviewSlotID& id);
    // Puts a slot that holds no device back to idle before it is resumed; nothing for an
    // unknown slot, one with a device or one already idle.
    void resetSlotForResume(const PreviewSlotID& id)
    {
        if (const auto controller = slotController(id))
            controller->resetForResume();
    }
    // Whether the slot lacks a device and is not getting one.
    bool needsDevice(const PreviewSlotID& id) const;

    // Auto-run: the source whose changes run the group (none stops that), with the project to
    // build. The same source again only updates its monitor; another replaces the monitor and
    // the loop that runs its requests, abandoning the run of the old one.
    void setAutoRunSource(std::optional<AutoRunSource> source, std::optional<BuildProject> project);
    // What the source builds before any change; none for code.
    static std::optional<BuildSettings::Source> buildSource(const AutoRunSource& source);

    // The group's status from its slots', told only when it changes. The records are the slots
    // of the order, and no rule of the fold depends on the order: they are taken as they are.
    void refreshGroupStatus()
    {
        preview_group::GroupStatusFold fold;
        for (const auto& [id, record] : m_slotRecordsByID.value())
            fold.add(record.controller->status().value());
        RunStatus folded = fold.result();
        if (!(folded == m_state.status().value()))
            emitEvent({ PreviewGroupEvent::StatusChanged { std::move(folded) } });
    }

    // Companion pairing: a watch slot's simulator paired with its phone slot's, at most one
    // task per pair, kept under the pair's key.
    //
    // The key of the pair a slot belongs to: its watch slot while that has a record, else the
    // slot itself; none outside a pair.
    std::optional<PreviewSlotID> companionPairingSlotID(const PreviewSlotID& id) const
    {
        const std::optional<PreviewSlotID> companion = m_state.companionSlotID(id);
        if (!companion)
            return std::nullopt;
        if (isWatchSlot(id))
            return id;
        if (isWatchSlot(*companion))
            return companion;
        return id;
    }

    // (Re)starts the pairing of the slot's pair; it runs from the next turn of the event loop.
    void startCompanionPairing(const PreviewSlotID& id)
    {
        const std::optional<PreviewSlotID> key = companionPairingSlotID(id);
        if (!key)
            return;
        cancelCompanionPairingForKey(*key);
        auto task = std::make_shared<TaskHandle>(
            [this, alive = std::weak_ptr<int>(m_alive), key = *key](std::stop_token stop) { return pairLater(this, alive, key, stop); });
        m_companionPairingTasksByID.mutate([&](TaskHandles& tasks) { tasks.insert_or_assign(*key, std::move(task)); });
    }
    void cancelCompanionPairing(const PreviewSlotID& id)
    {
        if (const std::optional<PreviewSlotID> key = companionPairingSlotID(id))
            cancelCompanionPairingForKey(*key);
    }
    void cancelCompanionPairingForKey(const PreviewSlotID& key)
    {
        // Nobody hears of a key without a task.
        if (!m_companionPairingTasksByID.value().contains(key))
            return;
        std::shared_ptr<TaskHandle> removed;
        m_companionPairingTasksByID.mutate([&](TaskHandles& tasks) {
            const auto found = tasks.find(key);
            removed = std::move(found->second);
            tasks.erase(found);
        });
        removed->cancel();
    }
    void cancelAllCompanionPairings()
    {
        for (const auto& [key, task] : m_companionPairingTasksByID.value())
            task->cancel();
        m_companionPairingTasksByID.set({});
    }

    // Boots and prepares both simulators of the slot's pair side by side, then pairs them. Ends
    // quietly without a pair, a device on either side, or simulators; every failure is only
    // logged.
    Task<> pairCompanionDevices(const PreviewSlotID& id, std::stop_token stop = {})
    {
        const std::optional<PreviewSlotID> companion = m_state.companionSlotID(id);
        if (!companion)
            return nothingToPair();
        const bool slotIsWatch = isWatchSlot(id);
        const PreviewSlotID& watchSide = slotIsWatch ? id : *companion;
        const PreviewSlotID& phoneSide = slotIsWatch ? *companion : id;
        const SlotRecords& records = m_slotRecordsByID.value();
        const auto watchRecord = records.find(watchSide);
        if (watchRecord == records.end())
            return nothingToPair();
        const std::optional<Handle> watch = watchRecord->second.controller->activeDevice();
        if (!watch)
            return nothingToPair();
        const auto phoneRecord = records.find(phoneSide);
        if (phoneRecord == records.end())
            return nothingToPair();
        const std::optional<Handle> phone = phoneRecord->second.controller->activeDevice();
        if (!phone)
            return nothingToPair();
        if constexpr (std::is_same_v<Handle, Device> && requires(const Destination& d) {
                          {
                              d.pool()
                              } -> std::same_as<EmbeddedDevicePool&>;
                      })
            return pairSimulators(&watchRecord->second.destination.pool(), *watch, *phone, std::move(stop));
        else
            return nothingToPair();
    }

    // The slot queries of views and the project server, which know slots by identifier only.
    // An unknown slot answers none, false, nothing or `large`.
    std::shared_ptr<SlotController> slotController(const PreviewSlotID& id) const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        const auto found = records.find(id);
        return found == records.end() ? nullptr : found->second.controller;
    }
    std::optional<Handle> device(const PreviewSlotID& id) const
    {
        const auto controller = slotController(id);
        return controller ? controller->activeDevice() : std::nullopt;
    }
    std::optional<QImage> bezelImage(const PreviewSlotID& id) const
    {
        const auto controller = slotController(id);
        return controller ? controller->bezelImage() : std::nullopt;
    }
    std::optional<QPainterPath> bezelPath(const PreviewSlotID& id) const
    {
        const auto controller = slotController(id);
        return controller ? controller->bezelPath() : std::nullopt;
    }
    // Whether the slot's device offers the control; nothing is done on the device.
    bool canToggleAppearance(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return toggleAppearanceAction(h); });
    }
    bool canToggleKeyboard(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return toggleKeyboardAction(h); });
    }
    bool canSetContentSizeCategory(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return setContentSizeCategoryAction(h); });
    }
    bool canToggleIncreaseContrast(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return toggleIncreaseContrastAction(h); });
    }
    bool canSetOrientation(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return rotateDeviceAction(h); });
    }
    bool canPressSideButton(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return pressSideButtonAction(h); });
    }
    bool canActivateSiri(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return activateSiriAction(h); });
    }
    bool canPressActionButton(const PreviewSlotID& id) const
    {
        return offers(id, [](const Handle& h) { return pressActionButtonAction(h); });
    }
    // Only of a running slot whose picture no loading overlay covers.
    bool canCaptureScreenshot(const PreviewSlotID& id) const
    {
        const auto controller = slotController(id);
        if (!controller || !controller->status().value().isRunning())
            return false;
        if (!offers(*controller, [](const Handle& h) { return captureScreenshotAction(h); }))
            return false;
        const PreviewSlotSnapshot* snapshot = snapshotOf(id);
        return !snapshot || !snapshot->loadingInfo();
    }
    DeviceLogLines logs(const PreviewSlotID& id) const
    {
        const PreviewSlotSnapshot* snapshot = snapshotOf(id);
        return snapshot ? snapshot->deviceLogs : DeviceLogLines {};
    }
    std::optional<SimulatorLoadingInfo> loadingInfo(const PreviewSlotID& id) const
    {
        const PreviewSlotSnapshot* snapshot = snapshotOf(id);
        return snapshot ? snapshot->loadingInfo() : std::nullopt;
    }
    ContentSizeCategory contentSizeCategory(const PreviewSlotID& id) const
    {
        const PreviewSlotSnapshot* snapshot = snapshotOf(id);
        return snapshot && snapshot->contentSizeCategory ? *snapshot->contentSizeCategory : ContentSizeCategory::large;
    }

    // Preview targets: what a folder or an imported project previews, and the slots of each.
    static std::vector<ResolvedPreviewTarget> resolvedPreviewTargets(const BuildSettings::Source& source)
    {
        return preview_group::resolvedPreviewTargets(source);
    }
    static std::vector<preview_group::EmbeddedSlot> embeddedSlotSpecs(const ResolvedPreviewTarget& target)
    {
        return preview_group::embeddedSlotSpecs(target);
    }
    static void embedWatchApp(const std::filesystem::path& watchBundleURL, const std::filesystem::path& phoneBundleURL)
    {
        preview_group::embedWatchApp(watchBundleURL, phoneBundleURL);
    }

    // A run's slots, each with its controller, in slot order.
    struct ChosenSlot {
        PreviewSlotID id;
        std::shared_ptr<SlotController> controller;
    };
    // The task each chosen slot's app was running before the run (null when none).
    using PreviousRunTasks = std::map<PreviewSlotID, std::shared_ptr<TaskHandle>>;
    using AppBundlesBySlot = std::map<PreviewSlotID, AppBundle>;
    // One build and the slots, in slot order, that run its product.
    struct BuildPlan {
        BuildSettings settings;
        std::vector<PreviewSlotID> slotIDs;
    };

    // Only a slot the budget holds back cannot run; an unknown one can.
    bool canRunSlot(const PreviewSlotID& id) const
    {
        const auto controller = slotController(id);
        return !controller || controller->status().value().statusCase() != RunStatus::Case::limitedByBudget;
    }

    // Without a restriction every slot may run; a slot the budget holds back never does.
    std::vector<ChosenSlot> slotsToRun(const std::optional<std::set<PreviewSlotID>>& restrictedTo) const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        std::vector<ChosenSlot> chosen;
        for (const PreviewSlotID& id : m_slotOrder.value()) {
            if (!canRunSlot(id) || (restrictedTo && !restrictedTo->contains(id)))
                continue;
            if (const auto found = records.find(id); found != records.end())
                chosen.push_back({ id, found->second.controller });
        }
        return chosen;
    }

    // Every chosen slot joins the run and is building; what its app was running is handed back.
    PreviousRunTasks prepareSlotsForRun(const std::vector<ChosenSlot>& chosen, const UUID& runID)
    {
        PreviousRunTasks previous;
        for (const ChosenSlot& slot : chosen)
            previous.insert_or_assign(slot.id, slot.controller->startBuild(runID));
        return previous;
    }

    // The slot whose settings the run builds with: the first that does not prefer a watch (a
    // watch app's build alone would not give the phone app), else the first.
    std::optional<ChosenSlot> primarySlot(const std::vector<ChosenSlot>& chosen) const
    {
        if (chosen.empty())
            return std::nullopt;
        const SlotRecords& records = m_slotRecordsByID.value();
        for (const ChosenSlot& slot : chosen) {
            const auto found = records.find(slot.id);
            if (found == records.end() || found->second.destination.preferredFamily() != Device::Family::watch)
                return slot;
        }
        return chosen.front();
    }

    // The build of one target, for the slots that show it; none when no slot does.
    std::optional<BuildPlan> buildPlan(const ResolvedPreviewTarget& target, const BuildSettings& base) const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        std::vector<PreviewSlotID> slotIDs;
        for (const PreviewSlotID& id : m_slotOrder.value()) {
            const auto found = records.find(id);
            if (found != records.end() && found->second.targetID == target.targetID)
                slotIDs.push_back(id);
        }
        if (slotIDs.empty())
            return std::nullopt;
        BuildSettings settings = base;
        settings.deviceFamily = primaryDeviceFamily(target.platforms);
        settings.targetName = target.targetID;
        settings.bundleID = target.bundleIdentifier;
        return BuildPlan { std::move(settings), std::move(slotIDs) };
    }

    // Throws the coordinator's BuildError.
    Task<AppBundle> build(BuildSettings settings, std::stop_token stop = {})
    {
        return m_buildCoordinator.build(std::move(settings), m_buildDirectoryURL, std::move(stop));
    }

    // Tells analytics which Xcode builds, in the background; nothing when the version cannot be
    // read or the analytics have gone by then.
    void recordXcodeVersion()
    {
        if (!m_session)
            return;
        detach(recordXcodeVersion(m_session->client().analyticsReference()), preview_group::logger());
    }

    // Runs the slot's bundle, handing over what its app ran before; none without a bundle. The
    // run is not the caller's child: it ends when a newer run takes the slot, not when the
    // caller is cancelled.
    std::shared_ptr<TaskHandle> startRunTask(const ChosenSlot& slot, const AppBundlesBySlot& bundles, const BuildProject& project,
        const BuildSettings::Source& source, const UUID& runID, const PreviousRunTasks& previous) const
    {
        const auto bundle = bundles.find(slot.id);
        if (bundle == bundles.end())
            return nullptr;
        const auto before = previous.find(slot.id);
        std::shared_ptr<TaskHandle> previousRun = before == previous.end() ? nullptr : before->second;
        return std::make_shared<TaskHandle>(
            [controller = slot.controller, appBundle = bundle->second, project, source, runID, previousRun](
                std::stop_token) { return controller->run(appBundle, project, source, runID, previousRun); });
    }

    // Brings the slots in line with the targets: unwanted slots go (and stop in the background),
    // kept ones move to their place and keep their controller and device, missing ones are made
    // (readying their device while the group is shown), then labels, limit and status follow.
    std::vector<ResolvedPreviewTarget> reconcileSlots(std::vector<ResolvedPreviewTarget> targets)
    {
        cancelAllCompanionPairings();
        PreviewGroupState::CompanionSlotPairs pairs;
        for (const ResolvedPreviewTarget& target : targets) {
            if (!target.companionTargetID)
                continue;
            const auto phone = std::ranges::find(targets, *target.companionTargetID, &ResolvedPreviewTarget::targetID);
            if (phone != targets.end())
                pairs.insert_or_assign(PreviewSlotID(embeddedSlotKey(*phone, Device::Family::iphone)),
                    PreviewSlotID(embeddedSlotKey(target, Device::Family::watch)));
        }
        if (pairs != m_state.companionSlotPairs().value())
            emitEvent({ PreviewGroupEvent::CompanionSlotPairsChanged { std::move(pairs) } });

        std::vector<preview_group::EmbeddedSlot> wantedSlots;
        for (const ResolvedPreviewTarget& target : targets)
            std::ranges::move(embeddedSlotSpecs(target), std::back_inserter(wantedSlots));
        std::set<PreviewSlotID> wantedIDs;
        for (const auto& entry : wantedSlots)
            wantedIDs.insert(entry.slotID);

        for (const PreviewSlotID& id : std::vector(m_slotOrder.value())) {
            if (wantedIDs.contains(id))
                continue;
            if (auto removed = removeSlot(id))
                detach(stopLater(std::move(removed->second)), preview_group::logger());
        }

        for (std::size_t i = 0; i < wantedSlots.size(); ++i) {
            const auto& entry = wantedSlots[i];
            if (m_slotRecordsByID.value().contains(entry.slotID)) {
                m_slotRecordsByID.mutate([&](SlotRecords& records) {
                    SlotRecord& record = records.at(entry.slotID);
                    record.targetID = entry.targetID;
                    record.targetName = entry.targetName;
                });
                moveSlot(entry.slotID, i);
                continue;
            }
            std::optional<Destination> destination = Destination::make(entry.family);
            if (!destination)
                continue;
            addSlot(std::move(*destination), entry.slotID, entry.targetID, entry.targetName, static_cast<std::int64_t>(i),
                m_isAppeared.value());
        }

        for (const PreviewSlotID& id : std::vector(m_slotOrder.value()))
            refreshLabel(id);
        refreshSlotAvailability();
        refreshGroupStatus();
        return targets;
    }

    // Only embedded groups that build a folder or an imported project follow preview targets;
    // every other group has none.
    std::vector<ResolvedPreviewTarget> refreshPreviewTargets(const BuildSettings::Source& source)
    {
        if constexpr (std::is_same_v<Destination, EmbeddedRunDestination>) {
            if (!std::holds_alternative<BuildSettings::Source::Code>(source.value))
                return reconcileSlots(resolvedPreviewTargets(source));
        }
        return {};
    }

    // The group run: builds once (once per preview target with slots), embeds a paired watch
    // app into its phone app, runs the product on every chosen slot and returns when those runs
    // have. A newer run (or a stop) makes this one stale: it then ends at its next check without
    // touching any status. Never fails; outcomes show in the slots, the group status and the
    // diagnostics.
    Task<> buildAndRun(BuildSettings::Source source, BuildProject project, std::optional<RunTargetOption> target, RunTrigger trigger,
        std::optional<std::set<PreviewSlotID>> slotIDs, std::stop_token stop = {})
    {
        return runGroup(
            this, m_alive, std::move(source), std::move(project), std::move(target), trigger, std::move(slotIDs), std::move(stop));
    }

    // Stops everything: the run in flight is abandoned, the build cancelled, the console's build
    // output and diagnostics cleared, the group idle, and every slot stopped, one after another.
    // The slots, their order and the auto-run stay.
    Task<> stop(std::stop_token stop = {})
    {
        m_activeRunID.set(UUID::random());
        m_lastBuildDiagnostics.set({});
        m_buildCoordinator.xcodebuildExecutor().cancel();
        m_buildCoordinator.setBuildOutput(std::nullopt);
        cancelAllCompanionPairings();
        emitEvent({ PreviewGroupEvent::StatusChanged { RunStatus::idle() } });
        return eachSlotInTurn(this, m_alive, m_slotOrder.value(), &SlotController::stop, std::move(stop));
    }

    void clearConsole()
    {
        m_buildCoordinator.setBuildOutput(std::nullopt);
        forEachSlot([](SlotController& controller) { controller.clearLogs(); });
        m_state.clearConsole();
    }

    void markConsoleRead()
    {
        m_buildCoordinator.setHasUnreadConsoleContent(false);
        forEachSlot([](SlotController& controller) { controller.markConsoleRead(); });
        m_state.markConsoleRead();
    }

    // Throws RunDestinationError: screenshotUnavailable for an unknown slot, else the slot's.
    Task<SimulatorScreenshot> captureScreenshot(
        const PreviewSlotID& slotID, std::optional<std::filesystem::path> destination = std::nullopt, std::stop_token stop = {})
    {
        const auto controller = slotController(slotID);
        if (!controller)
            return unavailableScreenshot();
        return controller->captureScreenshot(std::move(destination), std::move(stop));
    }

    // The device commands of one slot; an unknown slot is left alone. The slot logs its own failures.
    Task<> toggleAppearance(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.toggleAppearance(stop); });
    }
    Task<> setAppearance(Appearance appearance, const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.setAppearance(appearance, stop); });
    }
    Task<> toggleKeyboard(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.toggleKeyboard(stop); });
    }
    Task<> setContentSizeCategory(ContentSizeCategory category, const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.setContentSizeCategory(category, stop); });
    }
    Task<> toggleIncreaseContrast(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.toggleIncreaseContrast(stop); });
    }
    Task<> lock(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.lock(stop); });
    }
    Task<> activateSiri(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.activateSiri(stop); });
    }
    Task<> pressSideButton(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.pressSideButton(stop); });
    }
    Task<> pressActionButton(const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.pressActionButton(stop); });
    }
    Task<> setOrientation(DeviceOrientation orientation, const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.setOrientation(orientation, stop); });
    }
    Task<> rotate(RotationDirection direction, const PreviewSlotID& slotID, std::stop_token stop = {})
    {
        return onSlot(slotID, [&](SlotController& c) { return c.rotate(direction, stop); });
    }

    // The previews have left the screen: pairings end and every slot hands its device back, one
    // after another. Runs, statuses and the auto-run are left as they are.
    Task<> disappear(std::stop_token stop = {})
    {
        m_isAppeared.set(false);
        cancelAllCompanionPairings();
        return eachSlotInTurn(this, m_alive, m_slotOrder.value(), &SlotController::releaseDevice, std::move(stop));
    }

    // What a slot's simulator view reports; an unknown slot's reports are dropped.
    void handle(const SimulatorHostEvent& hostEvent, const PreviewSlotID& slotID)
    {
        if (const auto controller = slotController(slotID))
            controller->handle(hostEvent);
    }

    // What views read of the slots ("slots" is a Qt keyword).
    const std::vector<PreviewSlotSnapshot>& previewSlots() const { return m_state.previewSlots().value(); }
    std::vector<PreviewSlotID> slotIDs() const { return m_state.slotIDs(); }
    std::optional<PreviewSlotSnapshot> slot(const PreviewSlotID& id) const { return m_state.slot(id); }
    bool isSlotLimited(const PreviewSlotID& id) const { return m_state.isSlotLimited(id); }

    // The identifier text of the slot that shows the target on the family.
    static std::string embeddedSlotKey(const ResolvedPreviewTarget& target, Device::Family family)
    {
        return preview_group::embeddedSlotKey(target, family);
    }

private:
    bool repeatsSlotStatus(const PreviewGroupEvent& event) const
    {
        const auto* slotEvent = event.as<PreviewGroupEvent::SlotEvent>();
        const auto* changed = slotEvent ? slotEvent->event.as<PreviewSlotEvent::StatusChanged>() : nullptr;
        if (!changed)
            return false;
        const PreviewSlotSnapshot* snapshot = snapshotOf(slotEvent->slotID);
        return snapshot && snapshot->status == changed->status;
    }

    // The state's snapshot of the slot, read in place: a slot's log may be long.
    const PreviewSlotSnapshot* snapshotOf(const PreviewSlotID& id) const
    {
        const std::vector<PreviewSlotSnapshot>& snapshots = m_state.previewSlots().value();
        const auto found = std::ranges::find(snapshots, id, &PreviewSlotSnapshot::id);
        return found == snapshots.end() ? nullptr : &*found;
    }

    bool isWatchSlot(const PreviewSlotID& id) const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        const auto found = records.find(id);
        return found != records.end() && found->second.destination.preferredFamily() == Device::Family::watch;
    }

    void refreshLabel(const PreviewSlotID& id)
    {
        std::string next = label(id);
        const PreviewSlotSnapshot* snapshot = snapshotOf(id);
        if (snapshot && snapshot->label == next)
            return;
        emitEvent({ PreviewGroupEvent::SlotLabelChanged { id, std::move(next) } });
    }

    // The action is asked for and dropped at once.
    template<class ActionOf>
    static bool offers(const SlotController& controller, ActionOf actionOf)
    {
        const std::optional<Handle> device = controller.activeDevice();
        return device && actionOf(*device).has_value();
    }
    template<class ActionOf>
    bool offers(const PreviewSlotID& id, ActionOf actionOf) const
    {
        const auto controller = slotController(id);
        return controller && offers(*controller, actionOf);
    }

    // Hands the slot's events to the group until the stream ends, the group goes or the slot
    // leaves it.
    static Task<> forward(PreviewGroupController* self, std::weak_ptr<int> alive, std::shared_ptr<AsyncStream<PreviewSlotEvent>> stream,
        PreviewSlotID id, std::stop_token stop)
    {
        while (auto event = co_await stream->next(stop)) {
            if (alive.expired() || !self->m_slotRecordsByID.value().contains(id))
                co_return;
            self->handleSlotEvent(*event, id);
        }
    }

    static Task<> readyDeviceLater(PreviewGroupController* self, std::weak_ptr<int> alive, PreviewSlotID id)
    {
        co_await preview_group::nextTurn();
        if (alive.expired())
            co_return;
        const auto controller = self->slotController(id);
        if (!controller)
            co_return;
        // The slot controller is held for the acquisition; the group is not.
        co_await controller->acquireDevice(false);
    }

    static Task<> stopLater(std::shared_ptr<SlotController> controller)
    {
        co_await preview_group::nextTurn();
        co_await controller->stop();
    }

    static Task<> pairLater(PreviewGroupController* self, std::weak_ptr<int> alive, PreviewSlotID key, std::stop_token stop)
    {
        co_await preview_group::nextTurn(stop);
        if (alive.expired())
            co_return;
        co_await self->pairCompanionDevices(key, stop);
    }

    static Task<> nothingToPair() { co_return; }

    static Task<> bringUpRunnable(
        PreviewGroupController* self, std::weak_ptr<int> alive, std::set<PreviewSlotID> holding, std::vector<PreviewSlotID> needing);
    static Task<> bringUpOnAppear(PreviewGroupController* self, std::weak_ptr<int> alive, bool requestRun);
    static Task<> runOneSlot(PreviewGroupController* self, std::weak_ptr<int> alive, PreviewSlotID id, std::stop_token stop);
    static Task<> reevaluate(PreviewGroupController* self, std::weak_ptr<int> alive, std::stop_token stop);
    static Task<> autoRunLoop(PreviewGroupController* self, std::weak_ptr<int> alive,
        std::shared_ptr<AsyncStream<AutoRunMonitor::RunRequest>> runs, std::stop_token stop);
    static Task<> runRequest(
        PreviewGroupController* self, std::weak_ptr<int> alive, AutoRunMonitor::RunRequest request, std::stop_token stop);
    void refreshPreviewTargetsOfSource(const AutoRunSource& source);

    // A kept slot at its wanted place, told as an addition at that place.
    void moveSlot(const PreviewSlotID& id, std::size_t wantedIndex)
    {
        const std::vector<PreviewSlotID>& order = m_slotOrder.value();
        const auto position = std::ranges::find(order, id);
        if (position == order.end() || static_cast<std::size_t>(position - order.begin()) == wantedIndex)
            return;
        const auto from = position - order.begin();
        std::size_t to = 0;
        m_slotOrder.mutate([&](std::vector<PreviewSlotID>& ids) {
            ids.erase(ids.begin() + from);
            to = std::min(wantedIndex, ids.size());
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(to), id);
        });
        const auto controller = slotController(id);
        emitEvent({ PreviewGroupEvent::SlotAdded { controller->snapshot(id, label(id)), static_cast<std::int64_t>(to) } });
    }

    // A classic project is built from the session's newer description of it where there is one.
    BuildProject currentProject(BuildProject project) const
    {
        const auto* classic = std::get_if<ClassicProjectID>(&project.reference.value);
        if (!classic || !m_session)
            return project;
        const auto projects = m_session->projects();
        const auto found = projects.find(*classic);
        return found == projects.end() ? project : BuildProject(found->second);
    }

    bool isCurrent(const UUID& runID) const { return m_activeRunID.value() == runID; }

    static Task<> runGroup(PreviewGroupController* self, std::weak_ptr<int> alive, BuildSettings::Source source, BuildProject requested,
        std::optional<RunTargetOption> target, RunTrigger trigger, std::optional<std::set<PreviewSlotID>> slotIDs, std::stop_token stop)
    {
        const BuildProject project = self->currentProject(std::move(requested));
        const std::vector<ResolvedPreviewTarget> targets = self->refreshPreviewTargets(source);
        if (self->m_slotOrder.value().empty())
            co_return;
        const UUID runID = UUID::random();
        self->m_activeRunID.set(runID);
        self->m_lastBuildDiagnostics.set({});
        self->emitEvent({ PreviewGroupEvent::RunTriggered { trigger } });
        self->m_buildCoordinator.xcodebuildExecutor().cancel();
        self->m_buildCoordinator.setBuildOutput(std::nullopt);
        const std::vector<ChosenSlot> chosen = self->slotsToRun(slotIDs);
        const PreviousRunTasks previous = self->prepareSlotsForRun(chosen, runID);
        const std::optional<ChosenSlot> primary = self->primarySlot(chosen);
        if (!primary)
            co_return;

        Settled<BuildSettings> base = co_await settled(primary->controller->buildSettings(project, source, self->m_session.get(), stop));
        if (alive.expired())
            co_return;
        if (base.failed()) {
            self->reportSettingsFailure(base.error, chosen, runID);
            co_return;
        }
        const std::vector<BuildPlan> plans = self->buildPlans(targets, *base.value, target);
        if (!self->isCurrent(runID) || stop.stop_requested())
            co_return;
        self->emitEvent({ PreviewGroupEvent::StatusChanged { RunStatus::building() } });
        self->recordXcodeVersion();

        AppBundlesBySlot bundles;
        for (const BuildPlan& plan : plans) {
            Settled<AppBundle> built = co_await settled(self->build(plan.settings, stop));
            if (alive.expired())
                co_return;
            if (built.failed()) {
                self->reportBuildFailure(built.error, chosen, runID);
                co_return;
            }
            for (const PreviewSlotID& id : plan.slotIDs)
                bundles.insert_or_assign(id, *built.value);
        }
        if (!self->isCurrent(runID) || stop.stop_requested())
            co_return;
        self->m_lastBuildDiagnostics.set({});

        for (const PreviewSlotID& id : std::vector(self->m_slotOrder.value())) {
            if (!self->isWatchSlot(id))
                continue;
            const std::optional<PreviewSlotID> phone = self->m_state.companionSlotID(id);
            if (!phone)
                continue;
            co_await settled(self->pairCompanionDevices(id, stop));
            if (alive.expired())
                co_return;
            const auto watchBundle = bundles.find(id);
            const auto phoneBundle = bundles.find(*phone);
            if (watchBundle == bundles.end() || phoneBundle == bundles.end())
                continue;
            try {
                embedWatchApp(watchBundle->second.bundleURL(), phoneBundle->second.bundleURL());
            } catch (const std::exception& error) {
                preview_group::logger().error("Failed to embed watch bundle in phone bundle: {}", error.what());
            }
        }
        if (!self->isCurrent(runID) || stop.stop_requested())
            co_return;

        std::vector<std::shared_ptr<TaskHandle>> runs;
        for (const ChosenSlot& slot : chosen) {
            if (auto run = self->startRunTask(slot, bundles, project, source, runID, previous))
                runs.push_back(std::move(run));
        }
        // The runs are not this run's children: a stop of the caller only ends the waiting.
        for (const auto& run : runs) {
            co_await settled(run->result(stop));
            if (stop.stop_requested())
                co_return;
        }
    }

    // One build per target that slots show; without targets, one of the primary slot's settings
    // (with the run target asked for, if any) for every slot.
    std::vector<BuildPlan> buildPlans(
        const std::vector<ResolvedPreviewTarget>& targets, const BuildSettings& base, const std::optional<RunTargetOption>& target) const
    {
        std::vector<BuildPlan> plans;
        if (targets.empty()) {
            BuildSettings settings = base;
            if (target) {
                settings.targetName = target->id;
                settings.bundleID = target->bundleIdentifier;
            }
            plans.push_back({ std::move(settings), m_slotOrder.value() });
            return plans;
        }
        for (const ResolvedPreviewTarget& each : targets) {
            if (auto plan = buildPlan(each, base))
                plans.push_back(std::move(*plan));
        }
        return plans;
    }

    void reportSettingsFailure(const std::exception_ptr& failure, const std::vector<ChosenSlot>& chosen, const UUID& runID)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const RunDestinationError& error) {
            if (!isCurrent(runID) || error.isCancelled())
                return;
            for (const ChosenSlot& slot : chosen)
                slot.controller->failRun(error, runID);
            refreshGroupStatus();
        } catch (...) {
            if (!isCancellation(failure))
                preview_group::logger().error("Preview build settings failed: {}", describeFailure(failure));
        }
    }

    void reportBuildFailure(const std::exception_ptr& failure, const std::vector<ChosenSlot>& chosen, const UUID& runID)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const BuildCoordinator::BuildError& error) {
            using Case = BuildCoordinator::BuildError::Case;
            if (error.errorCase() == Case::cancelled || !isCurrent(runID))
                return;
            m_lastBuildDiagnostics.set(error.errorCase() == Case::buildFailed ? error.diagnostics() : std::vector<Diagnostic> {});
            for (const ChosenSlot& slot : chosen)
                slot.controller->failBuild(error, runID);
            refreshGroupStatus();
        } catch (...) {
            if (!isCancellation(failure))
                preview_group::logger().error("Preview build failed: {}", describeFailure(failure));
        }
    }

    template<class Fn>
    void forEachSlot(Fn fn) const
    {
        const SlotRecords& records = m_slotRecordsByID.value();
        for (const PreviewSlotID& id : m_slotOrder.value()) {
            if (const auto found = records.find(id); found != records.end())
                fn(*found->second.controller);
        }
    }

    template<class Fn>
    Task<> onSlot(const PreviewSlotID& id, Fn fn)
    {
        const auto controller = slotController(id);
        if (!controller)
            return nothingToPair();
        return fn(*controller);
    }

    static Task<SimulatorScreenshot> unavailableScreenshot()
    {
        throw RunDestinationError::screenshotUnavailable();
        co_return SimulatorScreenshot {};
    }

    // The slots of the order as it was when called, each looked up again at its turn, so one
    // removed meanwhile is skipped.
    static Task<> eachSlotInTurn(PreviewGroupController* self, std::weak_ptr<int> alive, std::vector<PreviewSlotID> order,
        Task<> (SlotController::*operation)(std::stop_token), std::stop_token stop)
    {
        for (const PreviewSlotID& id : order) {
            if (alive.expired())
                co_return;
            const auto controller = self->slotController(id);
            if (controller)
                co_await ((*controller).*operation)(stop);
        }
    }

    static Task<> recordXcodeVersion(std::weak_ptr<Analytics> analytics)
    {
        const std::optional<SemanticVersion> version = co_await DeveloperDirectory::xcodeVersion(false);
        if (!version)
            co_return;
        if (const auto target = analytics.lock())
            target->setXcodeVersion(version->description());
    }

    // The watch's job is awaited first; when it fails, the phone's is stopped and awaited before
    // the failure is told.
    static Task<> pairSimulators(EmbeddedDevicePool* pool, Device watch, Device phone, std::stop_token stop)
    {
        std::stop_source watchStop;
        std::stop_source phoneStop;
        const std::stop_callback onStop(stop, [&] {
            watchStop.request_stop();
            phoneStop.request_stop();
        });
        Task<> watchJob = pool->bootAndPrepare(watch, {}, false, watchStop.get_token());
        Task<> phoneJob = pool->bootAndPrepare(phone, {}, false, phoneStop.get_token());
        Settled<void> watchBoot = co_await settled(std::move(watchJob));
        if (watchBoot.failed()) {
            phoneStop.request_stop();
            co_await settled(std::move(phoneJob));
            preview_group::reportPairingFailure(watchBoot.error);
            co_return;
        }
        Settled<void> phoneBoot = co_await settled(std::move(phoneJob));
        if (phoneBoot.failed()) {
            preview_group::reportPairingFailure(phoneBoot.error);
            co_return;
        }
        Settled<void> paired = co_await settled(pool->pairDevices(std::move(watch), std::move(phone), stop));
        if (paired.failed())
            preview_group::reportPairingFailure(paired.error);
    }

    std::shared_ptr<VorlixClient::Session> m_session;
    BuildCoordinator m_buildCoordinator;
    std::optional<std::filesystem::path> m_buildDirectoryURL;
    Observable<std::shared_ptr<TaskHandle>> m_autoRunTask;
    Observable<std::shared_ptr<AutoRunMonitor>> m_autoRunMonitor;
    Observable<TaskHandles> m_slotEventTasksByID;
    Observable<TaskHandles> m_companionPairingTasksByID;
    std::pair<AsyncStream<PreviewGroupEvent>, typename AsyncStream<PreviewGroupEvent>::Continuation> m_channel
        = AsyncStream<PreviewGroupEvent>::makeStream(AsyncStream<PreviewGroupEvent>::BufferingPolicy::unbounded());
    typename AsyncStream<PreviewGroupEvent>::Continuation& m_continuation = m_channel.second;
    Observable<SlotRecords> m_slotRecordsByID;
    Observable<std::vector<PreviewSlotID>> m_slotOrder;
    Observable<UUID> m_activeRunID { UUID::random() };
    Observable<bool> m_isAppeared { false };
    PreviewGroupState m_state;
    Observable<std::vector<Diagnostic>> m_lastBuildDiagnostics;
    // Tasks hold this weakly: expired, the controller is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vorlix

#include "BuildPipeline/Preview/PreviewGroupRuns.h"
