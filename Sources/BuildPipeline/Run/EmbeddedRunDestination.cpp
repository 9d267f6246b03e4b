/*
 * Carries a run on a simulator lent by the embedded device pool: picks build settings, borrows and
 * boots the device, then installs and launches the app through simctl. prepareDevice comes first,
 * since the device it hands out is what the later calls take, and releaseDevice gives that loan
 * back. The pool holds the device's state; none of it is kept here, so install, launch and the
 * home press each ask the pool afresh through requireBootedDevice. Failures mostly become run
 * destination errors, apart from steps where one just means a missing frame, an unusable device or
 * a boot left undone.
 */
#include "BuildPipeline/Run/EmbeddedRunDestination.h"

#include "Base/Async/Sleep.h"
#include "Base/Logging/Logger.h"
#include "BuildPipeline/Run/RunDestinationFailures.h"
#include "Simulator/Display/CanvasBezelShape.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

namespace vorlix {

namespace {

const Logger& embeddedRunDestinationLogger()
{
    static const Logger instance("BuildPipeline", "EmbeddedRunDestination");
    return instance;
}

using Cause = SimulatorHostError::Case;

// The pool stopped lending the device while it booted: to the slot that is the same as no room.
bool lostTheLoan(Cause cause)
{
    // For example, deviceBorrowedByAnotherWindow during the boot makes prepareDevice answer
    // limitedByBudget, while a cause outside these three is reported as an error.
    return cause == Cause::deviceNotEmbedded || cause == Cause::deviceBorrowedByAnotherWindow || cause == Cause::deviceNoLongerAvailable;
}

} // namespace

EmbeddedRunDestination::EmbeddedRunDestination(Device::Family preferredFamily)
    : EmbeddedRunDestination(EmbeddedDevicePool::shared(), EmbeddedDevicePool::deviceSetPath(), preferredFamily)
{ }

// The pool is held by pointer and not owned, so it must outlive this destination and its copies.
// deviceSetPath must be the set this pool lends from, because simctl looks for the borrowed device
// there.
EmbeddedRunDestination::EmbeddedRunDestination(EmbeddedDevicePool& pool, std::string deviceSetPath, Device::Family preferredFamily)
    : m_pool(&pool)
    , m_appController { SimctlExecutor { std::move(deviceSetPath) } }
    , m_preferredFamily(preferredFamily)
{ }

Task<std::vector<DeviceModel>> EmbeddedRunDestination::availableDevices(std::set<Device::Family> families, std::stop_token stop)
{
    co_return co_await asRunDestinationFailure(EmbeddedDevicePool::shared().deviceModels(std::move(families), std::move(stop)));
}

std::string EmbeddedRunDestination::deviceLabel(const std::optional<Device>& device) const
{
    return device ? device->name : simulatorFamilyLabel(m_preferredFamily);
}

Task<BuildSettings> EmbeddedRunDestination::buildSettings(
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

Task<EmbeddedRunDestination::RunSettings> EmbeddedRunDestination::runSettings(
    BuildProject project, BuildSettings::Source source, std::stop_token stop) const
{
    checkCancellation(stop);
    // A declared capability settles it without touching the disk. Otherwise a directory source has
    // its Project.json looked into, and any other source answers false.
    if (project.capabilities.contains("location"))
        co_return RunSettings { true };
    if (const auto* directory = std::get_if<BuildSettings::Source::Directory>(&source.value))
        co_return RunSettings { XcodeProjectGenerator::projectRequestsLocation(directory->url / "Project.json") };
    co_return RunSettings { false };
}

Task<DevicePreparationResult<Device>> EmbeddedRunDestination::prepareDevice(bool prioritize, std::stop_token stop) const
{
    EmbeddedDevicePool& pool = *m_pool;
    const DeviceRequest request { .name = std::nullopt,
        .deviceFamily = m_preferredFamily,
        .runtime = DeviceRequest::RuntimePreference::any(),
        .shouldPrioritize = prioritize };
    const DeviceBorrowResult borrowed = co_await asRunDestinationFailure(pool.borrowDevice(request, stop));
    if (borrowed.isLimitedByBudget())
        co_return DevicePreparationResult<Device>::limitedByBudget();
    // A full budget has returned above, so a device is present here. This copy stays untouched
    // through the boot, because it is what goes back to the pool if the boot fails.
    const Device device = *borrowed.device();

    std::optional<BezelAssets> bezel;
    try {
        bezel = co_await pool.bezel(device, stop);
    } catch (...) {
        // The frame is decoration: without it the device still boots and is prepared with no
        // bezel.
        embeddedRunDestinationLogger().debug("no bezel for {}: {}", device.id.description(), describeFailure(std::current_exception()));
    }

    // C++ forbids co_await inside a catch handler, so the failure is kept here and the device is
    // returned after the handler has ended.
    std::exception_ptr bootFailure;
    try {
        Device booted = co_await pool.bootDevice(device, BootOptions::defaultOptions(), stop);
        PreparedDevice<Device> prepared { .device = std::move(booted), .bezelImage = {}, .bezelPath = {}, .isNew = false };
        // Read from prepared.device, as booted has already been moved from.
        prepared.isNew = prepared.device.isNew;
        if (bezel) {
            // Drawn here, once per prepared device: the canvas shows it from the first frame.
            if (bezel->bezelImage) {
                QImage picture = bezel->bezelImage->image();
                if (!picture.isNull())
                    prepared.bezelImage = std::move(picture);
            }
            if (bezel->bezelPath)
                prepared.bezelPath = painterPath(*bezel->bezelPath);
        }
        co_return DevicePreparationResult<Device>::prepared(std::move(prepared));
    } catch (...) {
        bootFailure = std::current_exception();
    }
    // Given back whatever the failure, a stop included: nothing stays lent to nobody.
    co_await pool.returnDevice(device);
    try {
        // Rethrown to learn its type. A lost loan becomes limitedByBudget; everything else falls
        // through to the end, where it is reported as a run destination failure.
        std::rethrow_exception(bootFailure);
    } catch (const SimulatorHostError& error) {
        if (lostTheLoan(error.cause()))
            co_return DevicePreparationResult<Device>::limitedByBudget();
    } catch (...) { }
    rethrowAsRunDestinationFailure(bootFailure);
}

Task<> EmbeddedRunDestination::releaseDevice(Device device, std::stop_token stop) const
{
    co_await m_pool->returnDevice(std::move(device), std::move(stop));
}

Task<> EmbeddedRunDestination::resumeDevice(Device device, std::stop_token stop) const
{
    EmbeddedDevicePool& pool = *m_pool;
    // Copied, since device itself is moved into the boot below, which comes after the retained
    // mark is cleared.
    std::vector<Device> resumed { device };
    co_await pool.setRetained(false, std::move(resumed), stop);
    try {
        co_await pool.bootDevice(std::move(device), BootOptions::defaultOptions(), stop);
    } catch (...) {
        embeddedRunDestinationLogger().debug("resuming a device: its boot failed: {}", describeFailure(std::current_exception()));
    }
}

Task<bool> EmbeddedRunDestination::isDeviceBooted(Device device, std::stop_token stop) const
{
    EmbeddedDevicePool& pool = *m_pool;
    if (!pool.isWithinBudget(device))
        co_return false;
    // A stop fails the check; any other failure only means the device is not usable.
    const auto usable = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const SimulatorHostError& error) {
            // The pool's own cancelled cause is turned into the run destination's, and a
            // CancelledError passes as it is. Every other path ends in false, so this helper
            // either throws or answers false.
            if (error.cause() == Cause::cancelled)
                throw RunDestinationError::cancelled();
        } catch (const CancelledError&) {
            throw;
        } catch (...) { }
        return false;
    };
    std::exception_ptr failure;
    try {
        const Device refreshed = co_await pool.refreshedDevice(device, stop);
        if (refreshed.state == Device::State::booted)
            co_return true;
        // Still lent but not running, so it is booted here; true follows once that boot has
        // returned without failing.
        co_await pool.bootDevice(refreshed, BootOptions::defaultOptions(), stop);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return usable(failure);
}

Task<Device> EmbeddedRunDestination::requireBootedDevice(Device device, std::stop_token stop) const
{
    // Unlike isDeviceBooted, this boots nothing. Callers go on with the refreshed device rather
    // than the one passed in, whose state may be out of date.
    Device refreshed = co_await asRunDestinationFailure(m_pool->refreshedDevice(std::move(device), std::move(stop)));
    if (refreshed.state != Device::State::booted)
        throw RunDestinationError::deviceNotBooted();
    co_return refreshed;
}

Task<> EmbeddedRunDestination::install(AppBundle app, Device device, std::stop_token stop) const
{
    const Device booted = co_await requireBootedDevice(std::move(device), stop);
    co_await asRunDestinationFailure(m_appController.install(app.bundleURL(), app.bundleIdentifier, booted, stop));
}

Task<> EmbeddedRunDestination::returnToHomeScreen(Device device, RunSettings, std::stop_token stop) const
{
    const Device booted = co_await requireBootedDevice(std::move(device), stop);
    co_await asRunDestinationFailure(m_pool->goHome(booted, stop));
}

Task<> EmbeddedRunDestination::launch(
    AppBundle app, Device device, RunSettings settings, RunOutputHandler onOutput, std::stop_token stop) const
{
    const Device booted = co_await requireBootedDevice(std::move(device), stop);
    if (settings.requiresLocationMirroring)
        m_pool->startLocationForwarding(booted);
    co_await asRunDestinationFailure(m_appController.launch(app.bundleIdentifier, booted.id, booted.name, std::move(onOutput), stop));
}

Task<> EmbeddedRunDestination::waitForBoot(Device device, std::function<void()> onBootDelayed, std::stop_token stop) const
{
    // Read once before the boot, so a change of the setting during it does not affect this
    // preparation.
    const bool followKeyboardLanguage = settingValue<SimulatorKeyboardLanguageSyncPreference>(*UserDefaults::standard());
    co_await asRunDestinationFailure(
        m_pool->bootAndPrepare(std::move(device), std::move(onBootDelayed), followKeyboardLanguage, std::move(stop)));
}

} // namespace vorlix
