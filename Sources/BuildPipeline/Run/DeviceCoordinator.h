#pragma once

#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Preview/BezelPathText.h"
#include "BuildPipeline/Run/RunCoordinator.h"

#include <QImage>
#include <QPainterPath>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace vorlix {

// Holds the device of one preview slot: acquires it from the slot's destination (which may
// refuse for the budget), waits after the first frame until it has booted, runs apps on it
// through its run coordinator, and gives it back. Every change the slot mirrors is reported as
// one PreviewSlotEvent. Used on the main thread.
//
// Acquisitions and boot waits outlive the calls that start them; each carries a fresh token
// kept in the state, and one whose token is no longer there changes nothing. Superseded work
// is also cancelled, and a device it obtained anyway is given back. Discarding the coordinator
// neither cancels nor gives back: the owner releases first.
template<RunDestination Destination>
class DeviceCoordinator {
public:
    using Handle = typename Destination::Handle;
    using RunSettings = typename Destination::RunSettings;
    using EventHandler = std::function<void(const PreviewSlotEvent&)>;

    enum class AcquisitionResult { acquired, limitedByBudget };

    struct ActiveDevice {
        Handle device;
        std::optional<QImage> bezelImage;
        std::optional<QPainterPath> bezelPath;
        bool isNew = false;
        std::shared_ptr<RunCoordinator<Destination>> runCoordinator;
    };

    explicit DeviceCoordinator(Destination destination, Clock& clock = Clock::current())
        : m_core(std::make_shared<Core>(std::move(destination), clock))
    { }
    DeviceCoordinator(const DeviceCoordinator&) = delete;
    DeviceCoordinator& operator=(const DeviceCoordinator&) = delete;

    const Destination& destination() const { return m_core->destination; }

    // A run coordinator made at an acquisition keeps the handler set then.
    const EventHandler& onEvent() const { return m_core->onEvent; }
    void setOnEvent(EventHandler handler) { m_core->onEvent = std::move(handler); }

    // True after the destination said the current boot is taking long.
    const Observable<bool>& isBootDelayed() const { return m_core->isBootDelayed; }
    void setBootDelayed(bool delayed) { m_core->setBootDelayed(delayed); }

    // The held device while booting or active.
    const ActiveDevice* activeDevice() const { return m_core->activeDevice(); }
    std::optional<Handle> device() const
    {
        const ActiveDevice* active = activeDevice();
        return active ? std::optional<Handle>(active->device) : std::nullopt;
    }
    std::optional<QImage> bezelImage() const { return activeDevice() ? activeDevice()->bezelImage : std::nullopt; }
    std::optional<QPainterPath> bezelPath() const { return activeDevice() ? activeDevice()->bezelPath : std::nullopt; }
    bool isNewDevice() const { return activeDevice() && activeDevice()->isNew; }
    bool hasRenderedFrame() const { return std::holds_alternative<Active>(m_core->state); }
    bool isWaitingForBoot() const
    {
        const auto* booting = std::get_if<Booting>(&m_core->state);
        return booting && booting->task;
    }
    bool isStarting() const { return std::holds_alternative<Starting>(m_core->state); }
    bool isIdle() const { return std::holds_alternative<Idle>(m_core->state); }
    // The console of the held device's last run; empty without a device.
    std::deque<std::string> logs() const { return activeDevice() ? activeDevice()->runCoordinator->logs().value() : std::deque<std::string> {}; }

    // Gives back whatever device is held (after cancelling and awaiting `runTask`, the run on
    // it), then asks the destination for a new one. Throws RunDestinationError: the
    // destination's own, or cancelled when a newer acquire or a release came first.
    Task<AcquisitionResult> acquire(std::shared_ptr<TaskHandle> runTask = nullptr, bool shouldPrioritize = false, std::stop_token stop = {})
    {
        return acquire(m_core, std::move(runTask), shouldPrioritize, std::move(stop));
    }
    // Ends any acquisition or boot wait and gives the device back after `runTask` has ended.
    // Never fails; a stop only ends the wait for the run, the device still goes back.
    Task<> release(std::shared_ptr<TaskHandle> runTask = nullptr, std::stop_token stop = {}) { return release(m_core, std::move(runTask), std::move(stop)); }
    // Called before every acquire: the held device counts as not booted again.
    void resetToBooting() { m_core->resetToBooting(); }
    // The slot's view showed its first frame: wait for the boot to finish.
    void handleFirstFrame() { m_core->handleFirstFrame(); }

    // Through the device's capture action; screenshotUnavailable without a device or action.
    Task<SimulatorScreenshot> captureScreenshot(std::optional<std::filesystem::path> destination = std::nullopt, std::stop_token stop = {})
    {
        const ActiveDevice* active = activeDevice();
        std::optional<CaptureScreenshotAction> action = active ? captureScreenshotAction(active->device) : std::nullopt;
        return captureScreenshot(std::move(action), std::move(destination), std::move(stop));
    }

    // On the held device; returns at once without one. Throws RunDestinationError.
    Task<> run(AppBundle app, RunSettings settings, std::stop_token stop = {})
    {
        const ActiveDevice* active = activeDevice();
        return run(active ? active->runCoordinator : nullptr, std::move(app), std::move(settings), std::move(stop));
    }

    void clearLogs()
    {
        if (const ActiveDevice* active = activeDevice())
            active->runCoordinator->clearLogs();
    }
    void markConsoleRead()
    {
        if (const auto* active = std::get_if<Active>(&m_core->state))
            active->record->runCoordinator->markConsoleRead();
    }

private:
    using Record = std::shared_ptr<const ActiveDevice>;

    // What an acquisition ends with; kept apart from its task so the task's own log stays
    // quiet about refusals and stops, which the caller reads here.
    struct Acquisition {
        TaskHandle task;
        std::optional<AcquisitionResult> result;
        std::exception_ptr failure;
    };
    struct Starting {
        UUID token;
        std::shared_ptr<Acquisition> acquisition;
    };
    struct Booting {
        Record record;
        UUID token;
        // Present while waiting for the boot to finish.
        std::shared_ptr<TaskHandle> task;
    };
    struct Active {
        Record record;
    };
    struct Idle { };
    using State = std::variant<Starting, Booting, Active, Idle>;

    struct Core : std::enable_shared_from_this<Core> {
        Core(Destination destination, Clock& clock) : destination(std::move(destination)), clock(clock) { }

        Destination destination;
        Clock& clock;
        State state = Idle {};
        EventHandler onEvent;
        Observable<bool> isBootDelayed { false };

        void report(const PreviewSlotEvent& event) const
        {
            if (onEvent)
                onEvent(event);
        }

        void setBootDelayed(bool delayed)
        {
            if (isBootDelayed.set(delayed))
                report(PreviewSlotEvent { PreviewSlotEvent::BootDelayChanged { delayed } });
        }

        const ActiveDevice* activeDevice() const
        {
            if (const auto* booting = std::get_if<Booting>(&state))
                return booting->record.get();
            if (const auto* active = std::get_if<Active>(&state))
                return active->record.get();
            return nullptr;
        }

        bool isCurrentAcquisition(const UUID& token) const
        {
            const auto* starting = std::get_if<Starting>(&state);
            return starting && starting->token == token;
        }

        bool isCurrentBootWait(const UUID& token) const
        {
            const auto* booting = std::get_if<Booting>(&state);
            return booting && booting->token == token;
        }

        // Takes the held device out of the state, stopping what runs for it without a word.
        Record takePrevious()
        {
            Record previous;
            if (auto* starting = std::get_if<Starting>(&state)) {
                starting->acquisition->task.cancel();
            } else if (auto* booting = std::get_if<Booting>(&state)) {
                if (booting->task)
                    booting->task->cancel();
                previous = booting->record;
            } else if (auto* active = std::get_if<Active>(&state)) {
                previous = active->record;
            }
            return previous;
        }

        void resetToBooting()
        {
            setBootDelayed(false);
            Record record;
            if (auto* booting = std::get_if<Booting>(&state)) {
                if (booting->task) {
                    report(PreviewSlotEvent { PreviewSlotEvent::WaitingForBootChanged { false } });
                    booting->task->cancel();
                }
                record = booting->record;
            } else if (auto* active = std::get_if<Active>(&state)) {
                record = active->record;
            }
            if (record)
                state = Booting { record, UUID::random(), nullptr };
        }

        void handleFirstFrame();
    };

    static Task<> endRun(std::shared_ptr<TaskHandle> runTask, std::stop_token stop = {})
    {
        if (!runTask)
            co_return;
        runTask->cancel();
        try {
            co_await runTask->result(stop);
        } catch (...) {
        }
    }

    static Task<> giveBack(Destination destination, Handle device)
    {
        try {
            co_await destination.releaseDevice(device);
        } catch (...) {
        }
    }

    static Task<AcquisitionResult> acquire(std::shared_ptr<Core> core, std::shared_ptr<TaskHandle> runTask, bool shouldPrioritize,
        std::stop_token stop)
    {
        Record previous = core->takePrevious();
        const UUID token = UUID::random();
        auto acquisition = std::make_shared<Acquisition>();
        // The state names the acquisition before its task starts, so the task's first check
        // finds its own token.
        core->state = Starting { token, acquisition };
        std::weak_ptr<Acquisition> outcome = acquisition;
        acquisition->task = TaskHandle([core, token, runTask, shouldPrioritize, previous, outcome](std::stop_token taskStop) {
            return acquisitionTask(core, token, runTask, shouldPrioritize, previous, outcome, taskStop);
        });
        try {
            co_await acquisition->task.result(stop);
        } catch (...) {
            acquisition->failure = std::current_exception();
        }
        if (acquisition->failure) {
            try {
                std::rethrow_exception(acquisition->failure);
            } catch (const RunDestinationError&) {
                throw;
            } catch (const std::exception& error) {
                if (isCancellation(error))
                    throw RunDestinationError::cancelled();
                const auto* described = dynamic_cast<const Error*>(&error);
                throw RunDestinationError::genericError(described ? described->displayDescription() : std::string(error.what()));
            }
        }
        const AcquisitionResult result = *acquisition->result;
        co_return result;
    }

    static Task<> acquisitionTask(std::shared_ptr<Core> core, UUID token, std::shared_ptr<TaskHandle> runTask, bool shouldPrioritize,
        Record previous, std::weak_ptr<Acquisition> outcome, std::stop_token stop)
    {
        std::exception_ptr failure;
        std::optional<AcquisitionResult> result;
        try {
            result = co_await acquireDevice(core, token, std::move(runTask), shouldPrioritize, std::move(previous), stop);
        } catch (...) {
            failure = std::current_exception();
        }
        if (auto acquisition = outcome.lock()) {
            acquisition->result = result;
            acquisition->failure = failure;
        }
    }

    static Task<AcquisitionResult> acquireDevice(std::shared_ptr<Core> core, UUID token, std::shared_ptr<TaskHandle> runTask,
        bool shouldPrioritize, Record previous, std::stop_token stop)
    {
        // Before any check: a superseded acquisition still gives back the device it took over.
        if (previous) {
            co_await endRun(std::move(runTask));
            co_await giveBack(core->destination, previous->device);
            previous.reset();
        }
        if (!core->isCurrentAcquisition(token) || stop.stop_requested())
            throw RunDestinationError::cancelled();
        const Destination destination = core->destination;
        const DevicePreparationResult<Handle> prepared = co_await destination.prepareDevice(shouldPrioritize, stop);
        if (prepared.isLimitedByBudget()) {
            if (!core->isCurrentAcquisition(token))
                throw RunDestinationError::cancelled();
            core->state = Idle {};
            co_return AcquisitionResult::limitedByBudget;
        }
        const PreparedDevice<Handle>& device = *prepared.preparedDevice();
        if (!core->isCurrentAcquisition(token) || stop.stop_requested()) {
            co_await giveBack(destination, device.device);
            throw RunDestinationError::cancelled();
        }
        auto runCoordinator = std::make_shared<RunCoordinator<Destination>>(destination, device.device, core->clock);
        runCoordinator->setOnEvent(core->onEvent);
        auto record = std::make_shared<const ActiveDevice>(ActiveDevice { device.device, device.bezelImage, device.bezelPath, device.isNew, runCoordinator });
        core->state = Booting { record, UUID::random(), nullptr };
        if (std::optional<DeviceDescriptor> descriptor = deviceDescriptor(device.device)) {
            descriptor->screenBezelPath = device.bezelPath ? std::optional<std::string>(bezelPathText(*device.bezelPath)) : std::nullopt;
            core->report(PreviewSlotEvent { PreviewSlotEvent::DeviceAcquired { std::move(*descriptor), device.isNew } });
        }
        if (std::optional<ReadContentSizeCategoryAction> read = readContentSizeCategoryAction(device.device)) {
            std::optional<ContentSizeCategory> category;
            try {
                category = co_await (*read)();
            } catch (...) {
            }
            if (category)
                core->report(PreviewSlotEvent { PreviewSlotEvent::ContentSizeCategoryChanged { *category } });
        }
        co_return AcquisitionResult::acquired;
    }

    static Task<> release(std::shared_ptr<Core> core, std::shared_ptr<TaskHandle> runTask, std::stop_token stop)
    {
        core->setBootDelayed(false);
        if (std::holds_alternative<Idle>(core->state))
            co_return;
        Record previous = core->takePrevious();
        core->state = Idle {};
        core->report(PreviewSlotEvent { PreviewSlotEvent::DeviceReleased {} });
        if (!previous)
            co_return;
        co_await endRun(std::move(runTask), stop);
        co_await giveBack(core->destination, previous->device);
    }

    // Holds the coordinator weakly: one dropped meanwhile is not kept alive for its device.
    static Task<> bootWait(std::weak_ptr<Core> weak, Destination destination, Handle device, UUID token, std::stop_token stop)
    {
        const auto onBootDelayed = [weak] {
            if (auto core = weak.lock())
                core->setBootDelayed(true);
        };
        try {
            co_await destination.waitForBoot(device, onBootDelayed, stop);
        } catch (const RunDestinationError& error) {
            if (error.isCancelled())
                co_return;
        } catch (const std::exception& error) {
            if (isCancellation(error))
                co_return;
        }
        auto core = weak.lock();
        if (!core || !core->isCurrentBootWait(token))
            co_return;
        Record record = std::get<Booting>(core->state).record;
        core->setBootDelayed(false);
        // A delay callback of this wait may have run just now; the state is looked up again.
        if (!core->isCurrentBootWait(token))
            co_return;
        core->state = Active { std::move(record) };
        core->report(PreviewSlotEvent { PreviewSlotEvent::RenderedFirstFrame {} });
    }

    static Task<SimulatorScreenshot> captureScreenshot(std::optional<CaptureScreenshotAction> action, std::optional<std::filesystem::path> destination,
        std::stop_token stop)
    {
        if (!action)
            throw RunDestinationError::screenshotUnavailable();
        checkCancellation(stop);
        co_return co_await (*action)(std::move(destination));
    }

    static Task<> run(std::shared_ptr<RunCoordinator<Destination>> runCoordinator, AppBundle app, RunSettings settings, std::stop_token stop)
    {
        if (!runCoordinator)
            co_return;
        co_await runCoordinator->run(std::move(app), std::move(settings), std::move(stop));
    }

    std::shared_ptr<Core> m_core;
};

template<RunDestination Destination>
void DeviceCoordinator<Destination>::Core::handleFirstFrame()
{
    auto* booting = std::get_if<Booting>(&state);
    if (!booting)
        return;
    if (booting->task)
        booting->task->cancel();
    const UUID token = UUID::random();
    auto task = std::make_shared<TaskHandle>();
    const Record record = booting->record;
    state = Booting { record, token, task };
    report(PreviewSlotEvent { PreviewSlotEvent::WaitingForBootChanged { true } });
    // Started once the state names it, so a wait that ends at once finds its own token.
    std::weak_ptr<Core> weak = this->shared_from_this();
    *task = TaskHandle([weak, destination = destination, device = record->device, token](std::stop_token stop) {
        return bootWait(weak, destination, device, token, stop);
    });
}

} // namespace vorlix
