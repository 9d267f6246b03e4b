// What the embedded pool does to a simulator around a hand-over, and the home-screen edits a
// borrower asks for.

#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Simulator/SimulatorHosting/HostKeyboardLanguage.h"
#include "Simulator/SimulatorHosting/PasteboardSyncRegistry.h"
#include "Simulator/SimulatorHosting/PhoneOverrides.h"
#include "Simulator/SimulatorHosting/WatchOverrides.h"

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Cause = SimulatorHostError::Case;

const Logger& embeddedDevicePreparationLogger()
{
    static const Logger instance("vorlix", "EmbeddedDevicePreparation");
    return instance;
}

constexpr auto bootPollInterval = 500ms;
constexpr double slowBootSeconds = 60.0;
constexpr std::string_view killall = "/usr/bin/killall";

// A file edit whose failure carries the step's own text.
template<typename Edit>
auto editing(std::string_view details, Edit&& edit)
{
    try {
        return edit();
    } catch (...) {
        throw simulatorPreparationFailure(std::string(details), std::current_exception());
    }
}

Task<> restart(CoreDevice device, std::string process, std::stop_token stop)
{
    std::vector<std::string> arguments { std::move(process) };
    co_await CoreDevice::spawn(std::move(device), std::string(killall), std::move(arguments), std::move(stop));
}

} // namespace

Task<CoreDevice> InternalDevicePool::verifyBootCompletion(Device device, std::function<void()> onSlowBoot, std::stop_token stop)
{
    CoreDevice core = co_await coreDevice(device, stop);
    embeddedDevicePreparationLogger().debug(
        "verifying the boot of {} ({}), state {}", device.id.description(), core.name(), int(core.state()));
    Clock& clock = Clock::current();
    const Date start = clock.wallNow();
    bool slowBootReported = false;
    try {
        for (;;) {
            checkCancellation(stop);
            const auto status = core.bootStatus();
            if (!status)
                throw SimulatorHostError(Cause::failedToBootSimulator,
                    { .internalDetails = "Missing SimDevice.bootStatus while verifying boot completion." });
            if (status->isTerminalStatus() == true) {
                embeddedDevicePreparationLogger().debug(
                    "{} ({}) finished booting, state {}", device.id.description(), core.name(), int(core.state()));
                co_return core;
            }
            if (onSlowBoot && !slowBootReported) {
                const double elapsed = clock.wallNow().timeIntervalSince(start);
                if (elapsed > slowBootSeconds)
                    onSlowBoot();
                slowBootReported = elapsed > slowBootSeconds;
            }
            co_await sleep(bootPollInterval, stop, clock);
        }
    } catch (const SimulatorHostError&) {
        throw;
    } catch (const CancelledError&) {
        throw SimulatorHostError(Cause::cancelled);
    } catch (...) {
        throw SimulatorHostError(Cause::failedToBootSimulator, { .underlyingError = std::current_exception() });
    }
}

fs::path EmbeddedDevicePool::dataDirectory(const CoreDevice& device) const
{
    return device.devicePath(deviceSetURL()) / "data";
}

Task<> EmbeddedDevicePool::prepareForReuse(CoreDevice device, std::stop_token stop)
{
    // A shutdown the pool began for the device while nobody held it ends first: the framework
    // refuses a second one, and a device still going down is not ready to use.
    if (const auto underWay = m_unlentShutdowns.find(device.id()); underWay != m_unlentShutdowns.end()) {
        const Event ended = underWay->second.ended;
        co_await ended.wait(stop);
    }
    if (device.isBooted())
        co_await CoreDevice::shutdown(device, stop);
    const fs::path data = dataDirectory(device);
    editing("Failed to reset home screen icon state before reusing simulator.", [&] { PhoneOverrides::resetHomeScreenIconState(data); });
}

Task<> EmbeddedDevicePool::bootAndPrepare(Device device, std::function<void()> onSlowBoot, bool syncLanguage, std::stop_token stop)
{
    CoreDevice core = co_await verifyBootCompletion(device, std::move(onSlowBoot), stop);
    const auto record = m_borrowedDeviceRecords.find(device.id);
    const bool hardwareKeyboard = record != m_borrowedDeviceRecords.end() && record->second.isHardwareKeyboardEnabled;
    try {
        core.setHardwareKeyboardEnabled(hardwareKeyboard, 0);
    } catch (...) {
        embeddedDevicePreparationLogger().debug("{} ({}): the hardware keyboard was not set: {}", device.id.description(), device.name,
            describeFailure(std::current_exception()));
    }
    if (syncLanguage) {
        try {
            co_await syncKeyboardLanguage(core, stop);
        } catch (...) {
            embeddedDevicePreparationLogger().debug("{} ({}): the keyboard language was not synced: {}", device.id.description(),
                device.name, describeFailure(std::current_exception()));
        }
    }
    co_await pasteboardSyncRegistry().registerDevice(device, core, stop);
    co_await updateWatchDefaultFace(core, stop);
}

Task<> EmbeddedDevicePool::updateWatchDefaultFace(CoreDevice device, std::stop_token stop)
{
    const auto type = device.deviceType();
    if (!type || type->family() != Device::Family::watch)
        co_return;
    const fs::path data = dataDirectory(device);
    const auto face = WatchOverrides::selectedFaceFile(data);
    if (!face)
        co_return;
    constexpr std::string_view failed = "Failed to update embedded watch simulator default face.";
    const std::string document = editing(failed, [&] { return WatchOverrides::readFaceDocument(*face); });
    if (!WatchOverrides::isUneditedDefaultFace(document))
        co_return;
    editing(failed, [&] { AtomicFile::write(*face, WatchOverrides::defaultFaceDocument()); });
    co_await restart(device, "nanotimekitd", stop);
    embeddedDevicePreparationLogger().debug("{} ({}): replaced the default watch face", device.id().description(), device.name());
}

Task<> EmbeddedDevicePool::makeAppVisible(std::string bundleIdentifier, Device device, std::stop_token stop)
{
    const DevicePoolBorrowedRecord record = borrowedRecord(device);
    if (record.visibleBundleIdentifier == bundleIdentifier)
        co_return;
    CoreDevice core = co_await coreDevice(device, stop);
    if (!core.isBooted())
        throw SimulatorHostError(Cause::deviceNotBooted);
    const fs::path data = dataDirectory(core);
    const bool changed = editing("Failed to make installed app visible on the simulator home screen.",
        [&] { return PhoneOverrides::makeAppVisible(bundleIdentifier, data); });
    if (changed)
        co_await restart(core, "SpringBoard", stop);
    if (const auto held = m_borrowedDeviceRecords.find(device.id); held != m_borrowedDeviceRecords.end())
        held->second.visibleBundleIdentifier = bundleIdentifier;
}

Task<> EmbeddedDevicePool::addWidget(std::string bundleIdentifier, std::string containerBundleIdentifier, std::string widgetIdentifier,
    Device device, std::stop_token stop)
{
    CoreDevice core = co_await coreDevice(device, stop);
    if (!core.isBooted())
        throw SimulatorHostError(Cause::deviceNotBooted);
    const fs::path data = dataDirectory(core);
    editing("Failed to add widget to the simulator home screen.",
        [&] { PhoneOverrides::addWidget(bundleIdentifier, containerBundleIdentifier, widgetIdentifier, data); });
    co_await restart(core, "SpringBoard", stop);
}

Task<> EmbeddedDevicePool::syncKeyboardLanguage(Device device, std::stop_token stop)
{
    CoreDevice core = co_await coreDevice(device, stop);
    if (!core.isBooted())
        throw SimulatorHostError(Cause::deviceNotBooted);
    co_await syncKeyboardLanguage(core, stop);
}

Task<> EmbeddedDevicePool::syncKeyboardLanguage(CoreDevice device, std::stop_token stop)
{
    // The actor is the main thread, where the host's input method is read.
    CoreSimulatorActor::shared().assertIsCurrent();
    const auto language = co_await HostKeyboardLanguage::current(stop);
    if (!language)
        throw simulatorPreparationFailure("Failed to determine the current macOS keyboard language.", nullptr);
    device.setKeyboardLanguage(*language);
    embeddedDevicePreparationLogger().debug(
        "Synced simulator keyboard language to {} ({} {})", *language, device.id().description(), device.name());
}

} // namespace vorlix
