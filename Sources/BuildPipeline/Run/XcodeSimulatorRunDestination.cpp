/*
 * Runs an app on a simulator borrowed from a device pool. `prepareDevice` borrows and boots,
 * `install` and `launch` each read the device again and insist that it is booted, and
 * `releaseDevice` ends the loan. The pool does the device work and the app controller installs and
 * launches. Most pool and controller failures pass through `asRunDestinationFailure`;
 * `isDeviceBooted` sorts its own.
 */
#include "BuildPipeline/Run/XcodeSimulatorRunDestination.h"

#include "BuildPipeline/Run/RunDestinationFailures.h"
#include "Simulator/SimulatorHosting/XcodeSimulatorDevicePool.h"

namespace vorlix {

XcodeSimulatorRunDestination::XcodeSimulatorRunDestination(Device::Family preferredFamily)
    : XcodeSimulatorRunDestination(XcodeSimulatorDevicePool::shared(), std::nullopt, preferredFamily)
{ }

// The model is copied, not moved: arguments are evaluated in no fixed order, so a move could come
// before its family is read.
XcodeSimulatorRunDestination::XcodeSimulatorRunDestination(DeviceModel preferredDeviceModel)
    : XcodeSimulatorRunDestination(XcodeSimulatorDevicePool::shared(), preferredDeviceModel, preferredDeviceModel.family)
{ }

// The pool is kept as a plain pointer and must outlive this object and its copies. A given model's
// family should equal `preferredFamily`: `deviceRequest` uses the model's, `buildSettings` the
// other.
XcodeSimulatorRunDestination::XcodeSimulatorRunDestination(
    InternalDevicePool& pool, std::optional<DeviceModel> preferredDeviceModel, Device::Family preferredFamily)
    : m_pool(&pool)
    // No set of its own: simctl's default is Xcode's set, the one the pool lends from.
    , m_appController { SimctlExecutor { std::nullopt } }
    , m_preferredDeviceModel(std::move(preferredDeviceModel))
    , m_preferredFamily(preferredFamily)
{ }

// Asks the shared pool, whatever pool a particular destination was made over.
Task<std::vector<DeviceModel>> XcodeSimulatorRunDestination::availableDevices(std::set<Device::Family> families, std::stop_token stop)
{
    co_return co_await asRunDestinationFailure(XcodeSimulatorDevicePool::shared().deviceModels(std::move(families), std::move(stop)));
}

std::string XcodeSimulatorRunDestination::deviceLabel(const std::optional<Device>& device) const
{
    if (device)
        return device->name;
    if (m_preferredDeviceModel)
        return m_preferredDeviceModel->name;
    return simulatorFamilyLabel(m_preferredFamily);
}

DeviceRequest XcodeSimulatorRunDestination::deviceRequest() const
{
    if (m_preferredDeviceModel)
        return DeviceRequest { .name = DeviceRequest::NameMatch::exact(m_preferredDeviceModel->name),
            .deviceFamily = m_preferredDeviceModel->family,
            .runtime = DeviceRequest::RuntimePreference::any(),
            .shouldPrioritize = false };
    return DeviceRequest { .name = std::nullopt,
        .deviceFamily = m_preferredFamily,
        .runtime = DeviceRequest::RuntimePreference::any(),
        .shouldPrioritize = false };
}

// The settings come from the arguments and the preferred family alone. The session is not read,
// and target, bundle and signing team are left empty.
Task<BuildSettings> XcodeSimulatorRunDestination::buildSettings(
    BuildProject project, BuildSettings::Source source, const VorlixClient::Session*, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return BuildSettings {
        .project = std::move(project),
        .source = std::move(source),
        .destination = BuildSettings::Destination::simulator(),
        .deviceFamily = m_preferredFamily,
        .targetName = std::nullopt,
        .bundleID = std::nullopt,
        .signingTeamID = std::nullopt,
    };
}

Task<XcodeSimulatorRunDestination::RunSettings> XcodeSimulatorRunDestination::runSettings(
    BuildProject, BuildSettings::Source, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return RunSettings {};
}

// A failed borrow leaves nothing to give back, so it stays outside the `try`. On success the loan
// passes to the caller, who ends it with `releaseDevice`.
Task<DevicePreparationResult<Device>> XcodeSimulatorRunDestination::prepareDevice(bool, std::stop_token stop) const
{
    InternalDevicePool& pool = *m_pool;
    const DeviceBorrowResult borrowed = co_await asRunDestinationFailure(pool.borrowDevice(deviceRequest(), stop));
    // Tested before `device()` is dereferenced below, as a budget-limited result is handled
    // without a device.
    if (borrowed.isLimitedByBudget())
        co_return DevicePreparationResult<Device>::limitedByBudget();
    const Device device = *borrowed.device();

    std::exception_ptr bootFailure;
    try {
        Device booted = co_await pool.bootDevice(device, BootOptions::defaultOptions(), stop);
        co_await XcodeSimulatorDevicePool::openSimulatorApp(stop);
        // Read before the move: `.device` is initialised ahead of `.isNew`, which would otherwise
        // read a moved-from device.
        const bool isNew = booted.isNew;
        co_return DevicePreparationResult<Device>::prepared(
            PreparedDevice<Device> { .device = std::move(booted), .bezelImage = {}, .bezelPath = {}, .isNew = isNew });
    } catch (...) {
        // Only stored here, because `co_await` is not allowed inside a handler and giving the
        // device back has to be awaited. This also covers a device that booted when opening the
        // Simulator app then failed.
        bootFailure = std::current_exception();
    }
    // Given back whatever the failure, a stop included: nothing stays lent to nobody.
    co_await pool.returnDevice(device);
    rethrowAsRunDestinationFailure(bootFailure);
}

Task<> XcodeSimulatorRunDestination::releaseDevice(Device device, std::stop_token stop) const
{
    co_await m_pool->returnDevice(std::move(device), std::move(stop));
}

Task<> XcodeSimulatorRunDestination::resumeDevice(Device, std::stop_token) const
{
    co_return;
}

// Sorts a failed refresh by hand: a stop, in either of its two forms, is thrown as `cancelled`,
// and any other failure counts as not booted.
Task<bool> XcodeSimulatorRunDestination::isDeviceBooted(Device device, std::stop_token stop) const
{
    std::exception_ptr failure;
    try {
        const Device refreshed = co_await m_pool->refreshedDevice(std::move(device), stop);
        co_return refreshed.state == Device::State::booted;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        throw RunDestinationError::cancelled();
    try {
        std::rethrow_exception(failure);
    } catch (const SimulatorHostError& error) {
        // The pool can also report a stop as a host error with a cancelled cause. The throw leaves
        // the function, since the `catch (...)` next to it does not catch what a sibling handler
        // throws.
        if (error.cause() == SimulatorHostError::Case::cancelled)
            throw RunDestinationError::cancelled();
    } catch (...) { }
    co_return false;
}

// Returns the refreshed device, so callers go on with its current values instead of the copy they
// were given.
Task<Device> XcodeSimulatorRunDestination::requireBootedDevice(Device device, std::stop_token stop) const
{
    Device refreshed = co_await asRunDestinationFailure(m_pool->refreshedDevice(std::move(device), std::move(stop)));
    if (refreshed.state != Device::State::booted)
        throw RunDestinationError::deviceNotBooted();
    co_return refreshed;
}

// `m_appController` is read after the first wait, and a member coroutine keeps only a pointer to
// its object, so the destination must outlive the task.
Task<> XcodeSimulatorRunDestination::install(AppBundle app, Device device, std::stop_token stop) const
{
    const Device booted = co_await requireBootedDevice(std::move(device), stop);
    co_await asRunDestinationFailure(m_appController.install(app.bundleURL(), app.bundleIdentifier, booted, stop));
}

// Sends nothing to the device; only the stop is checked.
Task<> XcodeSimulatorRunDestination::returnToHomeScreen(Device, RunSettings, std::stop_token stop) const
{
    checkCancellation(stop);
    co_return;
}

Task<> XcodeSimulatorRunDestination::launch(
    AppBundle app, Device device, RunSettings, RunOutputHandler onOutput, std::stop_token stop) const
{
    const Device booted = co_await requireBootedDevice(std::move(device), stop);
    // Id and name come from the refreshed device. `app` and `booted` live in the coroutine's
    // frame, so they last as long as the awaited launch.
    co_await asRunDestinationFailure(m_appController.launch(app.bundleIdentifier, booted.id, booted.name, std::move(onOutput), stop));
}

Task<> XcodeSimulatorRunDestination::waitForBoot(Device device, std::function<void()> onBootDelayed, std::stop_token stop) const
{
    co_await asRunDestinationFailure(m_pool->verifyBootCompletion(std::move(device), std::move(onBootDelayed), std::move(stop)));
}

} // namespace vorlix
