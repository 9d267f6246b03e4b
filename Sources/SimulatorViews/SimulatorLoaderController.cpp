#include "SimulatorViews/SimulatorLoaderController.h"

#include "Base/Async/Clock.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "SimulatorViews/ActorHop.h"

namespace vorlix {

namespace {

using Cause = SimulatorHostError::Case;

const Logger& simulatorLoaderControllerLogger()
{
    static const Logger instance("vorlix", "SimulatorLoader");
    return instance;
}

bool isCancellation(const SimulatorHostError& error)
{
    return error.cause() == Cause::cancelled;
}

} // namespace

SimulatorLoaderController::SimulatorLoaderController() = default;

SimulatorLoaderController::~SimulatorLoaderController()
{
    // A wait still registered hears nothing more; its handler goes with the set's registration.
    teardownDescriptorWait();
}

void SimulatorLoaderController::update(const std::optional<Device>& device)
{
    if (!device) {
        if (!m_resolvedDevice && !m_connectingDeviceID && !m_connectionTask)
            return;
        reset();
        return;
    }
    if (m_resolvedDevice && m_resolvedDevice->id() == device->id)
        return;
    if (m_connectingDeviceID == device->id)
        return;
    if (m_lastConnectionFailure && m_lastConnectionFailure->id == device->id
        && Clock::current().wallNow().timeIntervalSince(m_lastConnectionFailure->timestamp) < connectionRetryDelay)
        return;
    startConnection(*device);
}

void SimulatorLoaderController::reset()
{
    if (!m_resolvedDevice && !m_connectingDeviceID && !m_displayDescriptor && !m_connectionTask && !m_lastError)
        return;
    if (m_connectionTask)
        m_connectionTask->cancel();
    m_connectionTask.reset();
    m_attempt.reset();
    teardownDescriptorWait();
    m_connectingDeviceID.reset();
    m_displayDescriptor.reset();
    m_resolvedDevice.reset();
    m_lastError.reset();
    emit changed();
}

void SimulatorLoaderController::startConnection(const Device& device)
{
    if ((m_resolvedDevice && m_resolvedDevice->id() == device.id) || m_connectingDeviceID == device.id)
        return;
    reset();
    m_connectingDeviceID = device.id;
    simulatorLoaderControllerLogger().debug("connecting to {} ({})", device.id.description(), device.name);
    const UUID attempt = UUID::random();
    m_attempt = attempt;
    // Guarded by the controller: once it is gone, the attempt ends at its next suspension.
    m_connectionTask.emplace(this, [this, device, attempt](std::stop_token stop) { return performConnection(device, attempt, stop); });
    emit changed();
}

Task<> SimulatorLoaderController::performConnection(Device device, UUID attempt, std::stop_token stop)
{
    std::optional<SimulatorHostError> failure;
    std::optional<CoreDisplayDescriptor> display;
    std::optional<CoreDevice> core;
    try {
        core = co_await resolveCoreDevice(device, stop);
        const CoreDevice resolved = *core;
        const auto readState = [resolved] { return resolved.stateOrShutdown(); };
        const Device::State state = co_await onSimulatorActor<Device::State>(readState, stop);
        if (state != Device::State::booted)
            throw SimulatorHostError(Cause::deviceNotBooted);
        co_await waitForDisplayDescriptor(resolved, device, stop);
        const auto readDisplay = [resolved] { return resolved.mainDisplayDescriptor(); };
        display = co_await onSimulatorActor<std::optional<CoreDisplayDescriptor>>(readDisplay, stop);
        if (!display)
            throw SimulatorHostError(Cause::displayDescriptorMissing);
    } catch (const SimulatorHostError& error) {
        failure = error;
    } catch (const CancelledError&) {
        failure = SimulatorHostError(Cause::cancelled);
    }
    // A stop comes from a reset, which has cleared this attempt's fields, or from the
    // controller's end: either way nothing of it is touched again.
    if (stop.stop_requested())
        co_return;
    // An attempt that was replaced while it was suspended leaves its successor's fields alone.
    if (m_attempt != attempt)
        co_return;
    if (!failure) {
        m_displayDescriptor = display;
        m_resolvedDevice = core;
        m_lastConnectionFailure.reset();
        m_lastError.reset();
        simulatorLoaderControllerLogger().debug("connected to {}", device.id.description());
    } else if (!isCancellation(*failure)) {
        m_lastConnectionFailure = ConnectionFailure { device.id, Clock::current().wallNow() };
        m_lastError = failure;
        simulatorLoaderControllerLogger().debug("could not connect to {}: {}", device.id.description(), failure->description());
    }
    finishConnection(attempt);
}

void SimulatorLoaderController::finishConnection(const UUID& attempt)
{
    if (m_attempt != attempt)
        return;
    m_connectingDeviceID.reset();
    // This very work runs in the handle: dropping it only asks a stop of work that suspends no more.
    m_connectionTask.reset();
    m_attempt.reset();
    emit changed();
}

} // namespace vorlix
