/*
 * Drives one preview slot from build to running app as a state machine kept in a shared Core.
 * Public methods act on that Core directly or start static coroutines that take it as a parameter,
 * so work under way does not depend on the controller's lifetime. A run resolves its settings,
 * acquires a device unless the held one is booted, and hands the app to a task of its own.
 * Outcomes pass through setStatus, which moves the internal status, the observable one and the
 * event stream together. Identity is replaced before a running task is cancelled, so the cancelled
 * launch finds itself superseded.
 */
#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Detach.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"
#include "BuildPipeline/Preview/PreviewSlotSupport.h"
#include "BuildPipeline/Run/DeviceCoordinator.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Simulator/Display/RotationDirection.h"
#include "Simulator/Models/SimulatorHostEvent.h"

#include <memory>
#include <optional>

namespace vorlix {

// The live side of one preview slot: holds its device through a device coordinator, runs the
// built app there, keeps the slot's own status and tells everything that happens to the slot
// as PreviewSlotEvents on `events` (one consumer, the group). It never decides to run by
// itself. Main thread only.
//
// Every run carries the identity the group gave it; work that resumes to find another
// identity current does nothing more, which is all that keeps a superseded run from touching
// the slot. The coordinator's handler and the launch hold the slot weakly; the work a host
// event starts holds it until it ends.
template<RunDestination Destination>
class PreviewSlotController {
public:
    using Handle = typename Destination::Handle;
    using Coordinator = DeviceCoordinator<Destination>;

    explicit PreviewSlotController(Destination destination, Clock& clock = Clock::current())
        : m_core(std::make_shared<Core>(std::move(destination), clock))
    {
        // The coordinator lives inside the Core and keeps this handler, so a strong pointer here
        // would make the Core own itself and never be destroyed.
        std::weak_ptr<Core> weak = m_core;
        m_core->deviceCoordinator.setOnEvent([weak](const PreviewSlotEvent& event) {
            if (auto core = weak.lock())
                core->forward(event);
        });
    }
    // Ends the stream for its consumer even when a coroutine still holds the Core and keeps it
    // alive past the controller.
    ~PreviewSlotController() { m_core->continuation.finish(); }
    PreviewSlotController(const PreviewSlotController&) = delete;
    PreviewSlotController& operator=(const PreviewSlotController&) = delete;

    AsyncStream<PreviewSlotEvent>& events() { return m_core->events; }
    const Observable<RunStatus>& status() const { return m_core->status; }
    const Observable<UUID>& activeRunID() const { return m_core->activeRunID; }
    const Observable<DeviceOrientation>& simulatorOrientation() const { return m_core->simulatorOrientation; }
    const Observable<std::optional<ContentSizeCategory>>& contentSizeCategory() const { return m_core->contentSizeCategory; }
    DeviceOrientation defaultOrientation() const { return m_core->defaultOrientation; }
    const Coordinator& deviceCoordinator() const { return m_core->deviceCoordinator; }
    std::optional<Handle> activeDevice() const { return m_core->deviceCoordinator.device(); }
    std::optional<QImage> bezelImage() const { return m_core->deviceCoordinator.bezelImage(); }
    std::optional<QPainterPath> bezelPath() const { return m_core->deviceCoordinator.bezelPath(); }

    // Takes the group's new run, clears the device's log and cancels the running app, which it
    // hands back; the slot is building.
    std::shared_ptr<TaskHandle> startBuild(const UUID& runID)
    {
        // The new identity comes first: a launch cancelled below that resumes later compares its
        // old identity, finds a mismatch and leaves the building status alone. The running task
        // must be fetched before setStatus, because the Running status holds it and Building
        // replaces that status.
        Core& core = *m_core;
        core.activeRunID.set(runID);
        core.deviceCoordinator.clearLogs();
        std::shared_ptr<TaskHandle> running = core.runningTask();
        if (running)
            running->cancel();
        core.setStatus({ InternalRunStatus::Building {} });
        return running;
    }

    Task<BuildSettings> buildSettings(
        BuildProject project, BuildSettings::Source source, const VorlixClient::Session* session, std::stop_token stop = {}) const
    {
        return m_core->deviceCoordinator.destination().buildSettings(std::move(project), std::move(source), session, std::move(stop));
    }

    // A late failure of an older run is dropped: after startBuild(B), failRun(error, A) changes
    // nothing, and the slot goes on showing B's build.
    void failRun(const RunDestinationError& error, const UUID& runID)
    {
        if (m_core->activeRunID.value() == runID)
            m_core->setStatus({ InternalRunStatus::Error { error } });
    }
    void failBuild(const BuildCoordinator::BuildError& error, const UUID& runID)
    {
        if (m_core->activeRunID.value() == runID)
            m_core->setStatus({ InternalRunStatus::BuildError { error } });
    }

    // Makes sure a device is held and available, then launches the app and returns without
    // waiting for it. Never fails: what goes wrong shows in the status.
    Task<> run(AppBundle appBundle, BuildProject project, BuildSettings::Source source, UUID runID,
        std::shared_ptr<TaskHandle> previousRunTask = nullptr, std::stop_token stop = {})
    {
        return run(m_core, std::move(appBundle), std::move(project), std::move(source), runID, std::move(previousRunTask), std::move(stop));
    }

    // A new identity, idle, and the device given back.
    Task<> stop(std::stop_token stop = {}) { return stopSlot(m_core, std::move(stop)); }
    // The device given back; status and identity stay.
    Task<> releaseDevice(std::stop_token stop = {}) { return releaseDevice(m_core, std::move(stop)); }
    // Whether the slot is ready and not in error afterwards.
    Task<bool> acquireDevice(bool prioritize, std::stop_token stop = {}) { return acquireDevice(m_core, prioritize, std::move(stop)); }
    // Answers true when this call changed the status, and false when a device is held or the slot
    // is preparing already. Any other status, an error included, gives way to preparing as long as
    // no device is held.
    bool markPreparingDevice()
    {
        Core& core = *m_core;
        if (core.deviceCoordinator.device() || std::holds_alternative<InternalRunStatus::PreparingDevice>(core.internalStatus.value))
            return false;
        core.setStatus({ InternalRunStatus::PreparingDevice {} });
        return true;
    }
    Task<> resumeDevice(std::stop_token stop = {}) { return resumeDevice(m_core, std::move(stop)); }
    // Back to idle, told like any change of status, when the slot holds no device and is not
    // idle already; its identity stays, so a run of it still under way may go on.
    void resetForResume()
    {
        Core& core = *m_core;
        if (core.deviceCoordinator.device() || std::holds_alternative<InternalRunStatus::Idle>(core.internalStatus.value))
            return;
        core.setStatus({ InternalRunStatus::Idle {} });
    }
    // Parks the slot when the destination no longer has its device, and un-parks it when it does.
    Task<> refreshAvailability(std::stop_token stop = {}) { return refreshAvailability(m_core, std::move(stop)); }

    // What the slot's simulator view reports.
    void handle(const SimulatorHostEvent& hostEvent)
    {
        using Kind = SimulatorHostEvent::Kind;
        // This function is synchronous, so work that must wait is detached, with a logger to go
        // with it. No stop token reaches that work, which therefore runs to its own end. A first
        // frame goes straight to the coordinator.
        switch (hostEvent.kind) {
        case Kind::connected: return;
        case Kind::disconnected: detach(refreshAvailability(m_core, {}), preview_slot::logger()); return;
        case Kind::firstFrame: m_core->deviceCoordinator.handleFirstFrame(); return;
        case Kind::error:
            if (!hostEvent.error || hostEvent.error->cause() == SimulatorHostError::Case::cancelled)
                return;
            // The error is copied into the coroutine's parameter, so the host event may be gone by
            // the time the work resumes.
            detach(handleHostError(m_core, *hostEvent.error), preview_slot::logger());
            return;
        }
    }

    void clearLogs() { m_core->deviceCoordinator.clearLogs(); }
    void markConsoleRead() { m_core->deviceCoordinator.markConsoleRead(); }

    PreviewSlotSnapshot snapshot(const PreviewSlotID& id, const std::string& label) const
    {
        const Core& core = *m_core;
        const Coordinator& coordinator = core.deviceCoordinator;
        std::optional<DeviceDescriptor> descriptor;
        // Without a held device the descriptor stays empty, and the rest of the snapshot is still
        // filled in.
        if (const auto device = coordinator.device()) {
            descriptor = deviceDescriptor(*device);
            // As the acquisition told it: the outline the coordinator holds, or none.
            if (descriptor)
                descriptor->screenBezelPath
                    = coordinator.bezelPath() ? std::optional(bezelPathText(*coordinator.bezelPath())) : std::nullopt;
        }
        const auto logs = coordinator.logs();
        // The values are passed by position, so this list has to follow the order of the
        // snapshot's fields; two neighbouring flags swapped by mistake would still compile.
        return PreviewSlotSnapshot { id, label, core.status.value(), std::move(descriptor), DeviceLogLines(logs.begin(), logs.end()),
            coordinator.isWaitingForBoot(), coordinator.isBootDelayed().value(), coordinator.isNewDevice(), coordinator.hasRenderedFrame(),
            core.simulatorOrientation.value(), core.contentSizeCategory.value(), coordinator.destination().preferredFamily() };
    }

    // The device controls: each acts on the held device through the action its handle offers,
    // and does nothing without a device or that action. A failure is printed, never shown in
    // the status.
    Task<> toggleAppearance(std::stop_token stop = {}) { return act<ToggleAppearanceAction>("toggleAppearance", std::move(stop)); }
    Task<> setAppearance(Appearance appearance, std::stop_token stop = {})
    {
        return act<SetAppearanceAction>(withArgument("setAppearance", preview_slot::caseName(appearance)), std::move(stop), appearance);
    }
    Task<> toggleKeyboard(std::stop_token stop = {}) { return act<ToggleKeyboardAction>("toggleKeyboard", std::move(stop)); }
    Task<> setContentSizeCategory(ContentSizeCategory category, std::stop_token stop = {})
    {
        return setContentSizeCategory(m_core, category, std::move(stop));
    }
    Task<> toggleIncreaseContrast(std::stop_token stop = {})
    {
        return act<ToggleIncreaseContrastAction>("toggleIncreaseContrast", std::move(stop));
    }
    Task<> lock(std::stop_token stop = {}) { return act<LockDeviceAction>("lock", std::move(stop)); }
    Task<> activateSiri(std::stop_token stop = {}) { return act<ActivateSiriAction>("activateSiri", std::move(stop)); }
    Task<> pressSideButton(std::stop_token stop = {}) { return act<PressSideButtonAction>("pressSideButton", std::move(stop)); }
    Task<> pressActionButton(std::stop_token stop = {}) { return act<PressActionButtonAction>("pressActionButton", std::move(stop)); }
    Task<> setOrientation(DeviceOrientation orientation, std::stop_token stop = {})
    {
        return setOrientation(m_core, orientation, std::move(stop));
    }
    Task<> rotate(RotationDirection direction, std::stop_token stop = {})
    {
        // The target orientation is worked out when the call is made, from the orientation
        // recorded then, and not when the device action finally runs.
        return setOrientation(m_core, rotated(m_core->simulatorOrientation.value(), direction), std::move(stop));
    }
    // The only control whose failure reaches the caller.
    Task<SimulatorScreenshot> captureScreenshot(std::optional<std::filesystem::path> destination = std::nullopt, std::stop_token stop = {})
    {
        return m_core->deviceCoordinator.captureScreenshot(std::move(destination), std::move(stop));
    }

private:
    // Everything a coroutine may need after a suspension, kept apart from the controller so that
    // it can be shared. The references below point into this object's own channel, so a Core must
    // stay where it was built and is neither copied nor moved.
    struct Core {
        Core(Destination destination, Clock& clock)
            : defaultOrientation(
                destination.preferredFamily() == Device::Family::ipad ? DeviceOrientation::landscapeLeft : DeviceOrientation::portrait)
            , deviceCoordinator(std::move(destination), clock)
            , simulatorOrientation(defaultOrientation)
        { }

        // Must stay declared before deviceCoordinator and simulatorOrientation. Members are
        // initialised in declaration order: this one reads the destination before the
        // coordinator's initialiser moves it away, and simulatorOrientation then starts from this
        // value. An iPad destination gives landscapeLeft, any other family portrait.
        const DeviceOrientation defaultOrientation;
        Coordinator deviceCoordinator;
        // The stream and its one producer; nothing is ever dropped.
        std::pair<AsyncStream<PreviewSlotEvent>, typename AsyncStream<PreviewSlotEvent>::Continuation> channel
            = AsyncStream<PreviewSlotEvent>::makeStream(AsyncStream<PreviewSlotEvent>::BufferingPolicy::unbounded());
        // Shorthands for the two halves of channel, which has to be declared above them so that it
        // exists when they are bound.
        AsyncStream<PreviewSlotEvent>& events = channel.first;
        typename AsyncStream<PreviewSlotEvent>::Continuation& continuation = channel.second;
        // The detailed status, with the running task or the error inside. The observable status
        // below is derived from it, and both are written in setStatus alone, so they cannot drift
        // apart.
        InternalRunStatus internalStatus { InternalRunStatus::Idle {} };
        Observable<RunStatus> status { RunStatus::idle() };
        // Starts as a random identity, so the comparisons with a run's identity work from the
        // beginning without a case for no run.
        Observable<UUID> activeRunID { UUID::random() };
        Observable<DeviceOrientation> simulatorOrientation;
        Observable<std::optional<ContentSizeCategory>> contentSizeCategory;

        // The result of the yield is dropped on purpose: the buffer is unbounded, so there is no
        // overflow to react to.
        void yieldEvent(PreviewSlotEvent event) { static_cast<void>(continuation.yield(std::move(event))); }

        void forward(const PreviewSlotEvent& event)
        {
            // A device that comes or goes starts from the slot's own orientation and text size.
            if (event.as<PreviewSlotEvent::DeviceAcquired>() || event.as<PreviewSlotEvent::DeviceReleased>()) {
                // Reset before the event is yielded, so a consumer that reads these fields on
                // hearing of the device finds the new values. No separate orientation or text size
                // event goes out; the device event implies both.
                simulatorOrientation.set(defaultOrientation);
                contentSizeCategory.set(std::nullopt);
            } else if (const auto* changed = event.as<PreviewSlotEvent::ContentSizeCategoryChanged>()) {
                contentSizeCategory.set(changed->category);
            }
            yieldEvent(event);
        }

        void setStatus(InternalRunStatus next)
        {
            // Copied before anything changes, as the capture call below needs the old and the new
            // status side by side.
            const RunStatus previous = status.value();
            internalStatus = std::move(next);
            const RunStatus current(internalStatus);
            preview_slot::captureHostErrorOfStatus(previous, current);
            // The event follows the public status, not the internal one. Going from Running with
            // one task to Running with another replaces the task inside internalStatus, yet the
            // public status compares equal, so nothing is yielded here; run makes up for that case
            // itself.
            if (status.set(current))
                yieldEvent(PreviewSlotEvent { PreviewSlotEvent::StatusChanged { current } });
        }

        // Null in every status but Running. Since the status holds the handle, callers fetch it
        // before setStatus puts another status in its place.
        std::shared_ptr<TaskHandle> runningTask() const
        {
            const auto* running = std::get_if<InternalRunStatus::Running>(&internalStatus.value);
            return running ? running->task : nullptr;
        }

        bool isLimitedByBudget() const { return std::holds_alternative<InternalRunStatus::LimitedByBudget>(internalStatus.value); }
    };

    // Builds the operation's name for failure reports: lock and now would become lock(now).
    static std::string withArgument(std::string_view operation, std::string_view argument)
    {
        return std::string(operation) + "(" + std::string(argument) + ")";
    }

    // The action of that type the handle offers, found by the handle's own functions.
    template<class Action>
    static std::optional<Action> actionOf(const Handle& handle)
    {
        // Resolved at compile time, one branch for each action type. The last branch has no test
        // and stands for rotation, so a new action type needs a branch of its own above it.
        if constexpr (std::is_same_v<Action, ToggleAppearanceAction>)
            return toggleAppearanceAction(handle);
        else if constexpr (std::is_same_v<Action, SetAppearanceAction>)
            return setAppearanceAction(handle);
        else if constexpr (std::is_same_v<Action, ToggleKeyboardAction>)
            return toggleKeyboardAction(handle);
        else if constexpr (std::is_same_v<Action, SetContentSizeCategoryAction>)
            return setContentSizeCategoryAction(handle);
        else if constexpr (std::is_same_v<Action, ToggleIncreaseContrastAction>)
            return toggleIncreaseContrastAction(handle);
        else if constexpr (std::is_same_v<Action, LockDeviceAction>)
            return lockDeviceAction(handle);
        else if constexpr (std::is_same_v<Action, ActivateSiriAction>)
            return activateSiriAction(handle);
        else if constexpr (std::is_same_v<Action, PressSideButtonAction>)
            return pressSideButtonAction(handle);
        else if constexpr (std::is_same_v<Action, PressActionButtonAction>)
            return pressActionButtonAction(handle);
        else
            return rotateDeviceAction(handle);
    }

    // The action with its argument, if it takes one.
    template<class Action>
    using Invocation = std::function<Task<>(const Action&)>;

    template<class Action, class... Arguments>
    static Invocation<Action> invocation(Arguments... arguments)
    {
        // The arguments are captured by value because the action is called later, from inside
        // perform, when the control method that received them has already returned.
        return [arguments...](const Action& action) { return action(arguments...); };
    }

    template<class Action, class... Arguments>
    Task<> act(std::string operation, std::stop_token stop, Arguments... arguments)
    {
        return performOnly(m_core, std::move(operation), invocation<Action>(arguments...), std::move(stop));
    }

    template<class Action>
    static Task<> performOnly(std::shared_ptr<Core> core, std::string operation, Invocation<Action> invoke, std::stop_token stop)
    {
        // Drops the answer of perform, so that controls with nothing to do afterwards can offer a
        // plain Task. Any failure has been reported by then.
        co_await perform(std::move(core), std::move(operation), std::move(invoke), std::move(stop));
    }

    // Runs the held device's action; answers whether it succeeded (a failure is printed).
    template<class Action>
    static Task<bool> perform(std::shared_ptr<Core> core, std::string operation, Invocation<Action> invoke, std::stop_token stop)
    {
        // The stop token counts up to this point. It is not passed to the action, so an action
        // that has begun runs to its end even if a stop is requested meanwhile.
        const std::optional<Handle> device = core->deviceCoordinator.device();
        if (!device || stop.stop_requested())
            co_return false;
        const std::optional<Action> action = actionOf<Action>(*device);
        if (!action)
            co_return false;
        std::exception_ptr failure;
        try {
            co_await invoke(*action);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            preview_slot::reportActionFailure(operation, failure);
            co_return false;
        }
        co_return true;
    }

    static Task<> setContentSizeCategory(std::shared_ptr<Core> core, ContentSizeCategory category, std::stop_token stop)
    {
        const bool done = co_await perform(core, withArgument("setContentSizeCategory", preview_slot::caseName(category)),
            invocation<SetContentSizeCategoryAction>(category), stop);
        // A failed or missing action leaves the recorded category as it was, so the field keeps
        // showing the last size known to have been applied.
        if (!done)
            co_return;
        core->contentSizeCategory.set(category);
        // Told again even when it was applied already: the device may have been changed behind the slot's back.
        core->yieldEvent(PreviewSlotEvent { PreviewSlotEvent::ContentSizeCategoryChanged { category } });
    }

    static Task<> setOrientation(std::shared_ptr<Core> core, DeviceOrientation orientation, std::stop_token stop)
    {
        const bool done = co_await perform(
            core, withArgument("setOrientation", preview_slot::caseName(orientation)), invocation<RotateDeviceAction>(orientation), stop);
        // Compared only now: of two overlapping rotations, the one that ends last decides.
        if (done && core->simulatorOrientation.set(orientation))
            core->yieldEvent(PreviewSlotEvent { PreviewSlotEvent::OrientationChanged { orientation } });
    }

    // Brings the slot to a launched app in steps: settings, device, launch. The parameters are
    // taken by value and live in the coroutine's frame, so they stay valid across suspensions
    // whatever the caller does with its own objects.
    static Task<> run(std::shared_ptr<Core> core, AppBundle appBundle, BuildProject project, BuildSettings::Source source, UUID runID,
        std::shared_ptr<TaskHandle> previousRunTask, std::stop_token stop)
    {
        // Captures by reference, which holds up because core, runID and stop live in the same
        // coroutine frame as the lambda. A suspension may let another run take over, so the answer
        // is asked for again rather than remembered.
        const auto isCurrent = [&] { return core->activeRunID.value() == runID && !stop.stop_requested(); };
        if (!isCurrent())
            co_return;
        const Destination destination = core->deviceCoordinator.destination();
        // Failures are carried out of the handler in this pointer because C++ forbids co_await
        // inside a catch block, and failWith has to be awaited.
        std::exception_ptr failure;
        std::optional<typename Destination::RunSettings> settings;
        bool parked = false;
        try {
            // Settings come before any acquisition, so a project whose settings cannot be resolved
            // ends in failWith without asking for a device.
            settings = co_await destination.runSettings(std::move(project), std::move(source), stop);
            bool available = false;
            if (const std::optional<Handle> device = core->deviceCoordinator.device()) {
                // A held device that is booted is used as it is and acquisition is skipped. A held
                // device that is not booted takes the same path as no device at all: the
                // coordinator is reset to booting and asked to acquire.
                available = co_await destination.isDeviceBooted(*device, stop);
                if (!isCurrent())
                    co_return;
                if (!available)
                    core->deviceCoordinator.resetToBooting();
            } else {
                core->deviceCoordinator.resetToBooting();
            }
            if (!isCurrent())
                co_return;
            if (!available) {
                const auto result = co_await core->deviceCoordinator.acquire(std::move(previousRunTask), false, stop);
                // A superseded run leaves here even when the budget refused it; otherwise it would
                // mark the newer run's slot as limited.
                if (core->activeRunID.value() != runID)
                    co_return;
                parked = result == Coordinator::AcquisitionResult::limitedByBudget;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await failWith(core, runID, failure);
            co_return;
        }
        if (parked) {
            // The device is not released here, and the slot gets a fresh identity, so this run
            // counts as superseded from now on.
            co_await markLimitedByBudget(core, false);
            co_return;
        }
        if (core->activeRunID.value() != runID)
            co_return;
        // Read before setStatus, which would make it Running in any case and hide whether this is
        // a restart.
        const RunStatus before = core->status.value();
        std::weak_ptr<Core> weak = core;
        // The status names the launch before it starts: a launch that ends at once then finds
        // itself current, and its outcome is not overwritten.
        auto task = std::make_shared<TaskHandle>();
        core->setStatus({ InternalRunStatus::Running { task } });
        // A restart from running to running changes no status, yet the group must hear that a run began.
        if (before.isRunning())
            core->yieldEvent(PreviewSlotEvent { PreviewSlotEvent::StatusChanged { RunStatus::running() } });
        *task = TaskHandle([weak, appBundle, settings = *settings, runID](
                               std::stop_token launchStop) { return launch(weak, appBundle, settings, runID, launchStop); });
    }

    // Runs the app to its end and writes the outcome to the slot, provided the slot still exists
    // and still belongs to this run. The Core is locked twice, before and after the app, and not
    // held in between.
    static Task<> launch(
        std::weak_ptr<Core> weak, AppBundle appBundle, typename Destination::RunSettings settings, UUID runID, std::stop_token stop)
    {
        std::exception_ptr failure;
        {
            auto core = weak.lock();
            if (!core)
                co_return;
            // The run holds what it needs of the device itself; the slot is not kept for it.
            Task<> running = core->deviceCoordinator.run(std::move(appBundle), std::move(settings), stop);
            // Without this reset the frame would own the slot for as long as the app runs, and a
            // closed slot would live on with it.
            core.reset();
            try {
                co_await std::move(running);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // Locked afresh, since the slot may have gone or moved on to another run while the app was
        // running. In both cases the outcome is dropped.
        auto core = weak.lock();
        if (!core || core->activeRunID.value() != runID)
            co_return;
        if (!failure) {
            // An app that ends without a failure leaves the slot idle; the device stays held.
            core->setStatus({ InternalRunStatus::Idle {} });
            co_return;
        }
        const RunDestinationError error = preview_slot::asRunDestinationError(failure);
        // The status is left to whoever cancelled the task; startBuild, for example, has set it to
        // building by now.
        if (error.isCancelled())
            co_return;
        const bool parked = co_await parkIfDeviceUnavailable(core);
        // The identity is compared again because the availability check suspends. If startBuild(B)
        // comes in during that check, the error of run A is discarded and B keeps its building
        // status.
        if (!parked && core->activeRunID.value() == runID)
            core->setStatus({ InternalRunStatus::Error { error } });
    }

    static Task<> failWith(std::shared_ptr<Core> core, UUID runID, std::exception_ptr failure)
    {
        const RunDestinationError error = preview_slot::asRunDestinationError(failure);
        if (core->activeRunID.value() != runID || error.isCancelled())
            co_return;
        if (!co_await parkIfDeviceUnavailable(core))
            core->setStatus({ InternalRunStatus::Error { error } });
    }

    // Parks the slot under a new identity. Calling it on a slot that is limited already keeps
    // identity and status, so repeated reports of a lost device produce one event. The release at
    // the end is independent of that: it happens when asked for, with a null task if the slot was
    // parked before.
    static Task<> markLimitedByBudget(std::shared_ptr<Core> core, bool releasingDevice)
    {
        std::shared_ptr<TaskHandle> running;
        if (!core->isLimitedByBudget()) {
            running = core->runningTask();
            // Replaced before the cancel, so the launch that wakes up from it no longer matches
            // and cannot put idle or an error over the limited status.
            core->activeRunID.set(UUID::random());
            if (running)
                running->cancel();
            core->setStatus({ InternalRunStatus::LimitedByBudget {} });
        }
        if (releasingDevice)
            co_await core->deviceCoordinator.release(running);
    }

    // Answers true when a device is held and the destination reports it as not booted; the slot is
    // parked then. With no device, or when the question itself fails, it answers false and the
    // caller shows the failure it started with.
    static Task<bool> parkIfDeviceUnavailable(std::shared_ptr<Core> core)
    {
        const std::optional<Handle> device = core->deviceCoordinator.device();
        if (!device)
            co_return false;
        const Destination destination = core->deviceCoordinator.destination();
        bool booted = true;
        try {
            booted = co_await destination.isDeviceBooted(*device);
        } catch (...) {
            co_return false;
        }
        if (booted)
            co_return false;
        co_await markLimitedByBudget(core, false);
        co_return true;
    }

    static Task<> refreshAvailability(std::shared_ptr<Core> core, std::stop_token stop)
    {
        const std::optional<Handle> device = core->deviceCoordinator.device();
        if (!device)
            co_return;
        const Destination destination = core->deviceCoordinator.destination();
        std::optional<bool> booted;
        try {
            booted = co_await destination.isDeviceBooted(*device, stop);
        } catch (const std::exception& error) {
            // Not knowing is no reason to park: a failed question leaves the status and the device
            // as they are.
            preview_slot::logger().debug("Could not tell whether the slot's device is available: {}", displayDescription(error));
            co_return;
        }
        if (*booted) {
            // A booted device changes nothing but a limited status. A slot that is building,
            // running or in error keeps what it shows.
            if (core->isLimitedByBudget())
                core->setStatus({ InternalRunStatus::Idle {} });
        } else {
            co_await markLimitedByBudget(core, false);
        }
    }

    static Task<> stopSlot(std::shared_ptr<Core> core, std::stop_token stop)
    {
        // Identity first, then the task, then the status: work that resumes during the release
        // finds itself superseded, and the task handle is taken while the Running status still
        // holds it. Observers see idle before the device has actually been given back.
        core->activeRunID.set(UUID::random());
        std::shared_ptr<TaskHandle> running = core->runningTask();
        core->setStatus({ InternalRunStatus::Idle {} });
        co_await core->deviceCoordinator.release(running, stop);
    }

    static Task<> releaseDevice(std::shared_ptr<Core> core, std::stop_token stop)
    {
        co_await core->deviceCoordinator.release(core->runningTask(), stop);
    }

    static Task<bool> acquireDevice(std::shared_ptr<Core> core, bool prioritize, std::stop_token stop)
    {
        // Fetched before the status changes, because PreparingDevice would replace the Running
        // status and the handle with it.
        std::shared_ptr<TaskHandle> running = core->runningTask();
        // A parked slot that asks without priority goes on showing limited until it is granted a
        // device. If refused again, markLimitedByBudget finds it limited already and sends no
        // event. If granted, it passes through preparing to idle. With priority, preparing shows
        // at once.
        const bool wasParked = !prioritize && core->isLimitedByBudget();
        if (!wasParked)
            core->setStatus({ InternalRunStatus::PreparingDevice {} });
        core->deviceCoordinator.resetToBooting();
        std::optional<typename Coordinator::AcquisitionResult> result;
        std::exception_ptr failure;
        try {
            result = co_await core->deviceCoordinator.acquire(std::move(running), prioritize, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const RunDestinationError error = preview_slot::asRunDestinationError(failure);
            if (!error.isCancelled())
                core->setStatus({ InternalRunStatus::Error { error } });
            co_return false;
        }
        if (*result == Coordinator::AcquisitionResult::limitedByBudget) {
            co_await markLimitedByBudget(core, false);
            co_return false;
        }
        if (wasParked)
            core->setStatus({ InternalRunStatus::PreparingDevice {} });
        if (core->status.value().isError()) {
            core->setStatus({ InternalRunStatus::Idle {} });
            co_return false;
        }
        // Idle replaces preparing and nothing else, so a build that began while the device was
        // being acquired keeps its own status.
        if (std::holds_alternative<InternalRunStatus::PreparingDevice>(core->internalStatus.value))
            core->setStatus({ InternalRunStatus::Idle {} });
        co_return true;
    }

    static Task<> resumeDevice(std::shared_ptr<Core> core, std::stop_token stop)
    {
        const std::optional<Handle> device = core->deviceCoordinator.device();
        if (!device)
            co_return;
        const Destination destination = core->deviceCoordinator.destination();
        // A failure here is not caught, so it goes to the caller and a limited slot stays limited.
        co_await destination.resumeDevice(*device, stop);
        if (core->isLimitedByBudget())
            core->setStatus({ InternalRunStatus::Idle {} });
    }

    static Task<> handleHostError(std::shared_ptr<Core> core, SimulatorHostError error)
    {
        using C = SimulatorHostError::Case;
        const C cause = error.cause();
        // These three causes settle that the device is lost to this slot, so it is parked and the
        // device released without asking the destination. For any other cause the destination is
        // asked: a device that is not booted parks the slot with the device kept, while a booted
        // one lets the error show in the status.
        if (cause == C::deviceNotEmbedded || cause == C::deviceBorrowedByAnotherWindow || cause == C::deviceNoLongerAvailable) {
            co_await markLimitedByBudget(core, true);
            co_return;
        }
        if (co_await parkIfDeviceUnavailable(core))
            co_return;
        preview_slot::logger().debug("The slot's simulator failed: {}", error.displayDescription());
        core->setStatus({ InternalRunStatus::Error { RunDestinationError(error) } });
    }

    // Set in the constructor and not replaced afterwards, so methods use it without a null check.
    // Coroutines receive their own copy of the pointer instead of reading this member after a
    // suspension.
    std::shared_ptr<Core> m_core;
};

} // namespace vorlix
