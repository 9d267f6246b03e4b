#pragma once

#include "Base/Async/Task.h"
#include "Simulator/Display/Appearance.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Models/Device.h"
#include "Simulator/Models/StatusBarOverrides.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceIO.h"
#include "Simulator/PrivateSimulatorBridge/CoreDisplayDescriptor.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceRuntime.h"
#include "Simulator/PrivateSimulatorBridge/DeviceBezel.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

enum class CoreDeviceKey { udid, name, state, available, devicePath, runtime, deviceType, io, bootStatus };

constexpr auto rawTexts(CoreDeviceKey)
{
    using K = CoreDeviceKey;
    return std::to_array<RawText<K>>(
        { { K::udid, "UDID" }, { K::name, "name" }, { K::state, "state" }, { K::available, "available" }, { K::devicePath, "devicePath" },
            { K::runtime, "runtime" }, { K::deviceType, "deviceType" }, { K::io, "io" }, { K::bootStatus, "bootStatus" } });
}

// One simulator of the frameworks. Nothing but its UDID is kept: every value is read afresh.
// Used on the CoreSimulatorActor's thread; failures are SimulatorHostErrors.
class CoreDevice final : public CoreSimulatorObject<CoreDeviceKey> {
public:
    // None when the object's "UDID" is not a UUID.
    static std::optional<CoreDevice> make(const RtValue& base);

    const Device::ID& id() const { return m_id; }
    // The same object, as the target of the accessibility requests.
    const RtObject& accessibilityBase() const { return base(); }

    std::string name() const;
    Device::State state() const;
    bool isBooted() const { return state() == Device::State::booted; }
    // What a connecting view or loader goes by: no readable state counts as shut down.
    Device::State stateOrShutdown() const;
    std::optional<bool> isAvailable() const { return boolean(Key::available); }
    std::optional<CoreDeviceBootStatus> bootStatus() const;
    std::optional<std::string> devicePath() const;
    std::optional<DeviceRuntime> runtime() const;
    std::optional<DeviceType> deviceType() const;
    double mainScreenScale() const;
    std::optional<CoreDeviceIO> io() const;
    // The display whose framebuffer is shown (see CoreDisplayDescriptor::mainDisplay).
    std::optional<CoreDisplayDescriptor> mainDisplayDescriptor() const;

    // The device's folder: its "devicePath", else the set's folder and the upper-case UDID.
    std::filesystem::path devicePath(const std::filesystem::path& deviceSet) const;
    // Whether "device.plist" and then "data" are in that folder.
    bool isPresentOnDisk(const std::filesystem::path& deviceSet) const;

    // "The device is booted already" (the framework's 405) counts as success.
    static Task<> boot(CoreDevice device, RtValue::Dictionary options, std::stop_token stop = {});
    static Task<> shutdown(CoreDevice device, std::stop_token stop = {});
    // Returns once the program has ended, whatever its status.
    static Task<> spawn(CoreDevice device, std::string path, std::vector<std::string> arguments, std::stop_token stop = {});

    // The device type's bezel picture and screen outline; every problem leaves a field absent.
    BezelAssets bezelAssets() const;

    // A service's send right inside the running simulator; the caller deallocates it
    // (MachPorts).
    std::uint32_t machServicePort(const std::string& name) const;
    // Turns the simulated device; the message goes to its workspace service.
    void sendOrientationEvent(DeviceOrientation orientation) const;
    void setOrientation(DeviceOrientation orientation) const { sendOrientationEvent(orientation); }
    // The token that names the device to the accessibility translator; none without one.
    std::optional<std::string> accessibilityPlatformTranslationToken() const;
    // Hands one translator request to the device: over its accessibility connection, waiting
    // for the response, else sent without waiting for one (nil then). Never fails; nil for
    // anything missing. Runs on the caller's thread.
    RtValue sendAccessibilityRequest(const RtValue& request) const;
    // The 80 bytes of the orientation event for a send right.
    static std::array<std::byte, 80> orientationMessage(std::uint32_t port, DeviceOrientation orientation);

    Appearance appearance() const;
    void setAppearance(Appearance appearance) const;
    bool isIncreaseContrastEnabled() const;
    void setIncreaseContrastEnabled(bool enabled) const;
    ContentSizeCategory contentSizeCategory() const;
    void setContentSizeCategory(ContentSizeCategory category) const;
    void setLocation(double latitude, double longitude) const;
    void setHardwareKeyboardEnabled(bool enabled, std::uint8_t keyboardType = 0) const;
    void setKeyboardLanguage(const std::string& language) const;

    // Clears, then sets each group the value has, in a fixed order; stops at the first failure.
    void applyStatusBarOverrides(const StatusBarOverrides& overrides) const;
    void clearStatusBarOverrides() const;
    void overrideStatusBarTime(const std::string& time) const;
    void overrideStatusBarDataNetworkType(std::uint64_t type) const;
    void overrideStatusBarWiFi(std::uint64_t mode, std::uint64_t bars) const;
    void overrideStatusBarCellular(std::uint64_t mode, const std::string& operatorName, std::uint64_t bars) const;
    void overrideStatusBarBattery(std::uint64_t state, std::uint64_t level, bool showNotCharging) const;

private:
    CoreDevice(RtObject base, Device::ID id) : CoreSimulatorObject(std::move(base)), m_id(id) { }
    Device::ID m_id;
};

} // namespace vorlix
