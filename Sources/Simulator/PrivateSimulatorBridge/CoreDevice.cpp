#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

#include "Base/Async/AsyncStream.h"
#include "Platform/Mach/MachPorts.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <limits>
#include <system_error>

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

constexpr std::string_view simErrorDomain = "com.apple.CoreSimulator.SimError";
constexpr std::int64_t alreadyBootedCode = 405;

const Selector& selector(std::string_view name)
{
    // Made once per name, as the selector constants of the module are.
    static std::mutex mutex;
    static std::map<std::string, Selector, std::less<>> made;
    std::lock_guard lock(mutex);
    auto it = made.find(name);
    if (it == made.end())
        it = made.emplace(std::string(name), Selector::named(name)).first;
    return it->second;
}

Imp implementation(const RtObject& base, const Selector& sel, std::string_view missing = {})
{
    const auto imp = bridge::methodImplementation(sel, base);
    if (!imp)
        throw bridge::incompatibleFramework("SimDevice " + std::string(missing.empty() ? sel.name() : missing) + " selector missing");
    return *imp;
}

std::exception_ptr underlying(const RtErrorSlot& slot)
{
    return slot.error ? std::make_exception_ptr(*slot.error) : nullptr;
}

std::exception_ptr underlying(const RtValue& error)
{
    const auto* framework = error.as<std::shared_ptr<const RtError>>();
    return framework && *framework ? std::make_exception_ptr(**framework) : nullptr;
}

// A setter "…:error:": its arguments, then the error slot; NO is the failure given.
template<typename... Args>
void set(const RtObject& base, std::string_view name, const std::string& failure, Args&&... arguments)
{
    const Selector& sel = selector(name);
    const Imp imp = implementation(base, sel);
    RtErrorSlot slot;
    const RtValue answer = callImp(imp, base, sel, std::forward<Args>(arguments)..., &slot);
    if (!bridge::boolValue(answer).value_or(false))
        throw simulatorPreparationFailure(failure, underlying(slot));
}

std::int64_t ask(const RtObject& base, std::string_view name)
{
    const Selector& sel = selector(name);
    const Imp imp = implementation(base, sel);
    return bridge::intValue(callImp(imp, base, sel)).value_or(0);
}

std::string_view boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::optional<CoreDevice> CoreDevice::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object)
        return std::nullopt;
    const RtValue udid = bridge::valueForKey(base, rawValue(Key::udid));
    if (!udid.as<UUID>())
        return std::nullopt;
    return CoreDevice(*object, Device::ID { *udid.as<UUID>() });
}

std::string CoreDevice::name() const
{
    return string(Key::name).value_or("Unknown");
}

Device::State CoreDevice::stateOrShutdown() const
{
    const auto raw = bridge::intValue(value(Key::state));
    return stateFromSimDeviceState(raw && *raw >= 0 ? std::uint64_t(*raw) : 1);
}

Device::State CoreDevice::state() const
{
    const RtValue v = value(Key::state);
    if (const auto* unsignedState = v.as<std::uint64_t>())
        return stateFromSimDeviceState(*unsignedState);
    if (const auto* signedState = v.as<std::int64_t>())
        return *signedState < 0 ? Device::State::unknown : stateFromSimDeviceState(std::uint64_t(*signedState));
    return Device::State::shutdown;
}

std::optional<CoreDeviceBootStatus> CoreDevice::bootStatus() const
{
    auto status = object(Key::bootStatus);
    return status ? std::optional<CoreDeviceBootStatus>(CoreDeviceBootStatus(std::move(status))) : std::nullopt;
}

std::optional<std::string> CoreDevice::devicePath() const
{
    CoreSimulatorActor::shared().assertIsCurrent();
    return string(Key::devicePath);
}

std::optional<DeviceRuntime> CoreDevice::runtime() const
{
    const auto wrapped = CoreDeviceRuntime::make(object(Key::runtime));
    return wrapped ? std::optional<DeviceRuntime>(wrapped->deviceRuntime()) : std::nullopt;
}

std::optional<DeviceType> CoreDevice::deviceType() const
{
    const auto wrapped = CoreDeviceType::make(object(Key::deviceType));
    return wrapped ? std::optional<DeviceType>(wrapped->deviceType()) : std::nullopt;
}

BezelAssets CoreDevice::bezelAssets() const
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const auto type = CoreDeviceType::make(object(Key::deviceType));
    if (!type)
        return {};
    const auto bundle = type->bundlePath();
    if (!bundle)
        return {};
    return vorlix::bezelAssets(*bundle);
}

double CoreDevice::mainScreenScale() const
{
    const auto wrapped = CoreDeviceType::make(object(Key::deviceType));
    return wrapped ? wrapped->mainScreenScale() : 1.0;
}

std::optional<CoreDisplayDescriptor> CoreDevice::mainDisplayDescriptor() const
{
    return CoreDisplayDescriptor::mainDisplay(*this);
}

std::optional<CoreDeviceIO> CoreDevice::io() const
{
    const RtObject ports = object(Key::io);
    return ports ? CoreDeviceIO::make(ports) : std::nullopt;
}

fs::path CoreDevice::devicePath(const fs::path& deviceSet) const
{
    if (auto path = devicePath())
        return *path;
    return deviceSet / m_id.description();
}

std::uint32_t CoreDevice::machServicePort(const std::string& name) const
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const Selector& sel = selector("lookup:error:");
    const auto imp = bridge::methodImplementation(sel, base());
    if (!imp)
        throw bridge::incompatibleFramework("SimDevice lookup:error: selector missing");
    RtErrorSlot slot;
    const RtValue answer = callImp(*imp, base(), sel, name, &slot);
    const auto port = bridge::intValue(answer).value_or(0);
    if (port > 0 && port <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(port);
    throw SimulatorHostError(Cause::failedToPrepareSimulator,
        { .underlyingError = slot.error ? std::make_exception_ptr(*slot.error) : nullptr,
            .internalDetails = "Failed to resolve Mach service \"" + name + "\"." });
}

std::array<std::byte, 80> CoreDevice::orientationMessage(std::uint32_t port, DeviceOrientation orientation)
{
    // By the orientation's declaration order: portrait, landscapeLeft, upside down, landscapeRight.
    static constexpr std::uint32_t codes[] = { 1, 3, 2, 4 };
    std::array<std::byte, 80> message {};
    const auto put = [&](std::size_t offset, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            message[offset + i] = std::byte((value >> (8 * i)) & 0xff);
    };
    put(0, 0x13);
    put(4, 80);
    put(8, port);
    put(24, 0x20032);
    put(72, 4);
    put(76, codes[static_cast<std::size_t>(orientation)]);
    return message;
}

void CoreDevice::sendOrientationEvent(DeviceOrientation orientation) const
{
    const std::uint32_t port = machServicePort("PurpleWorkspacePort");
    const auto message = orientationMessage(port, orientation);
    const MachPorts::ReturnCode code = MachPorts::send(message);
    MachPorts::deallocate(port);
    if (code != MachPorts::success)
        throw SimulatorHostError(Cause::failedToPrepareSimulator,
            { .internalDetails = "mach_msg_send to PurpleWorkspacePort failed: " + MachPorts::errorString(code) + " (" + std::to_string(code)
                    + ")." });
}

bool CoreDevice::isPresentOnDisk(const fs::path& deviceSet) const
{
    const fs::path folder = devicePath(deviceSet);
    std::error_code error;
    return fs::exists(folder / "device.plist", error) && fs::exists(folder / "data", error);
}

Task<> CoreDevice::boot(CoreDevice device, RtValue::Dictionary options, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const Selector& sel = selector("bootAsyncWithOptions:completionHandler:");
    if (!bridge::methodImplementation(sel, device.base()))
        throw bridge::incompatibleFramework("SimDevice boot selector missing");
    std::vector<RtValue> arguments { RtValue(std::move(options)) };
    // No completion queue: the framework calls the block on a thread of its own.
    const auto values = co_await bridge::callWithCompletion(device.base(), sel, std::move(arguments), bridge::CompletionQueue::none, stop);
    const RtValue error = values.empty() ? RtValue() : values[0];
    const auto* framework = error.as<std::shared_ptr<const RtError>>();
    if (!framework || !*framework)
        co_return;
    if ((*framework)->domain() == simErrorDomain && (*framework)->code() == alreadyBootedCode)
        co_return;
    throw SimulatorHostError(Cause::failedToBootSimulator, { .underlyingError = underlying(error) });
}

Task<> CoreDevice::shutdown(CoreDevice device, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const Selector& sel = selector("shutdownAsyncWithCompletionQueue:completionHandler:");
    if (!bridge::methodImplementation(sel, device.base()))
        throw bridge::incompatibleFramework("SimDevice shutdown selector missing");
    const auto values = co_await bridge::callWithCompletion(device.base(), sel, {}, bridge::CompletionQueue::actor, stop);
    const RtValue error = values.empty() ? RtValue() : values[0];
    if (const auto exception = underlying(error))
        throw SimulatorHostError(Cause::failedToShutDownSimulator, { .underlyingError = exception });
}

Task<> CoreDevice::spawn(CoreDevice device, std::string path, std::vector<std::string> arguments, std::stop_token stop)
{
    CoreSimulatorActor& actor = CoreSimulatorActor::shared();
    actor.assertIsCurrent();
    const Selector& sel = selector("spawnAsyncWithPath:options:terminationQueue:terminationHandler:completionQueue:completionHandler:");
    const Imp imp = implementation(device.base(), sel);
    const std::string details = "Failed to spawn " + path + " in simulator.";

    RtValue::Array argv { RtValue(path) };
    for (auto& argument : arguments)
        argv.emplace_back(std::move(argument));
    RtValue::Dictionary options { { "arguments", RtValue(std::move(argv)) } };

    struct Ended { };
    auto [stream, continuation] = AsyncStream<Ended>::makeStream();
    // The first of the two blocks to report ends the wait; the other is told nothing.
    auto termination = std::make_shared<RtBlock>(RtBlock { [continuation = continuation](std::span<const RtValue>) {
        continuation.yield(Ended {});
        continuation.finish();
    } });
    auto completion = std::make_shared<RtBlock>(RtBlock { [continuation = continuation, details](std::span<const RtValue> values) {
        if (const auto error = values.empty() ? nullptr : underlying(values[0]))
            continuation.finish(std::make_exception_ptr(simulatorPreparationFailure(details, error)));
    } });
    callImp(imp, device.base(), sel, path, RtValue(std::move(options)), actor.queue(), RtBlockRef(termination), actor.queue(),
        RtBlockRef(completion));
    termination.reset();
    completion.reset();
    try {
        co_await stream.next(stop);
    } catch (const SimulatorHostError&) {
        throw;
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        throw simulatorPreparationFailure(details, std::current_exception());
    }
    actor.assertIsCurrent();
}

Appearance CoreDevice::appearance() const
{
    return appearanceFromInterfaceStyle(ask(base(), "currentUIInterfaceStyle"));
}

void CoreDevice::setAppearance(Appearance appearance) const
{
    set(base(), "setUIInterfaceStyle:error:", "Failed to set simulator appearance to " + std::string(rawValue(appearance)),
        interfaceStyle(appearance));
}

bool CoreDevice::isIncreaseContrastEnabled() const
{
    const std::int64_t mode = ask(base(), "currentIncreaseContrastMode");
    if (mode == 1 || mode == 2)
        return mode == 2;
    throw simulatorPreparationFailure("Unsupported simulator Increase Contrast mode: " + std::to_string(mode));
}

void CoreDevice::setIncreaseContrastEnabled(bool enabled) const
{
    set(base(), "setIncreaseContrastEnabled:error:", "Failed to set simulator Increase Contrast to " + std::string(boolText(enabled)) + ".",
        enabled);
}

ContentSizeCategory CoreDevice::contentSizeCategory() const
{
    const std::int64_t answer = ask(base(), "currentContentSizeCategory");
    if (const auto category = contentSizeCategoryFromRawValue(answer))
        return *category;
    throw simulatorPreparationFailure("Unsupported simulator content size category: " + std::to_string(answer));
}

void CoreDevice::setContentSizeCategory(ContentSizeCategory category) const
{
    set(base(), "setContentSizeCategory:error:",
        "Failed to set simulator content size category to " + std::string(displayName(category)) + ".", static_cast<std::int64_t>(category));
}

void CoreDevice::setLocation(double latitude, double longitude) const
{
    set(base(), "setLocationWithLatitude:andLongitude:error:", "Failed to set simulator location.", latitude, longitude);
}

void CoreDevice::setHardwareKeyboardEnabled(bool enabled, std::uint8_t keyboardType) const
{
    set(base(), "setHardwareKeyboardEnabled:keyboardType:error:",
        "Failed to set simulator hardware keyboard state to " + std::string(boolText(enabled)) + ".", enabled, std::uint64_t(keyboardType));
}

void CoreDevice::setKeyboardLanguage(const std::string& language) const
{
    set(base(), "setKeyboardLanguage:error:", "Failed to set simulator keyboard language to " + language + ".", language);
}

void CoreDevice::clearStatusBarOverrides() const
{
    set(base(), "clearStatusBarOverrides:error:", "Failed to clear simulator status bar overrides.", std::int64_t(0));
}

void CoreDevice::overrideStatusBarTime(const std::string& time) const
{
    set(base(), "overrideStatusBarTimeString:error:", "Failed to override simulator status bar time.", time);
}

void CoreDevice::overrideStatusBarDataNetworkType(std::uint64_t type) const
{
    set(base(), "overrideStatusBarDataNetworkType:error:", "Failed to override simulator status bar data network type.", type);
}

void CoreDevice::overrideStatusBarWiFi(std::uint64_t mode, std::uint64_t bars) const
{
    set(base(), "overrideStatusBarWiFiMode:bars:error:", "Failed to override simulator status bar Wi-Fi mode.", mode, bars);
}

void CoreDevice::overrideStatusBarCellular(std::uint64_t mode, const std::string& operatorName, std::uint64_t bars) const
{
    set(base(), "overrideStatusBarCellularMode:operatorName:bars:error:", "Failed to override simulator status bar cellular mode.", mode,
        operatorName, bars);
}

void CoreDevice::overrideStatusBarBattery(std::uint64_t state, std::uint64_t level, bool showNotCharging) const
{
    set(base(), "overrideStatusBarBatteryState:batteryLevel:showNotCharging:error:",
        "Failed to override simulator status bar battery state.", state, level, showNotCharging);
}

void CoreDevice::applyStatusBarOverrides(const StatusBarOverrides& overrides) const
{
    // Raw values pass unchanged; the framework takes them unsigned.
    auto raw = [](std::int64_t value) { return static_cast<std::uint64_t>(value); };
    clearStatusBarOverrides();
    if (overrides.timeString)
        overrideStatusBarTime(*overrides.timeString);
    if (overrides.dataNetworkTypeRawValue)
        overrideStatusBarDataNetworkType(raw(*overrides.dataNetworkTypeRawValue));
    if (overrides.wiFiModeRawValue)
        overrideStatusBarWiFi(raw(*overrides.wiFiModeRawValue), raw(overrides.wiFiBarsRawValue.value_or(0)));
    if (overrides.cellularModeRawValue)
        overrideStatusBarCellular(raw(*overrides.cellularModeRawValue), overrides.operatorName.value_or("Carrier"),
            raw(overrides.cellularBarsRawValue.value_or(0)));
    if (overrides.batteryStateRawValue)
        overrideStatusBarBattery(raw(*overrides.batteryStateRawValue), raw(overrides.batteryLevelRawValue.value_or(100)),
            overrides.showNotCharging.value_or(false));
}

} // namespace vorlix
