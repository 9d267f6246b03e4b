#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDevicePair.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceType.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

namespace vorlix {

enum class CoreDeviceSetKey { devices, devicePairs, setPath };

constexpr auto rawTexts(CoreDeviceSetKey)
{
    using K = CoreDeviceSetKey;
    return std::to_array<RawText<K>>({ { K::devices, "devices" }, { K::devicePairs, "devicePairs" }, { K::setPath, "setPath" } });
}

// A folder of simulators the frameworks manage. Used on the CoreSimulatorActor's thread, except
// for defaultSetURL.
class CoreDeviceSet : public CoreSimulatorObject<CoreDeviceSetKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;

    static constexpr std::string_view pathVariable = "VORLIX_SIMULATOR_DEVICE_SET_PATH";
    using Notification = std::map<std::string, RtValue, std::less<>>;
    using NotificationHandler = std::function<void(const Notification&)>;

    // The application's set: the variable when set and not empty, else Xcode's set when the
    // user chose it, else "<Application Support>/<bundle identifier>/SimulatorHost/Devices".
    // Only computed: the folder may not exist.
    static std::filesystem::path defaultSetURL();
    // The same for a main bundle of that identifier (none: an unbundled program).
    static std::filesystem::path defaultSetURL(const std::optional<std::string>& bundleIdentifier);
    // Xcode's own set, the one its Simulator app shows: "~/Library/Developer/CoreSimulator/Devices".
    static std::filesystem::path xcodeDefaultSetURL();

    std::optional<std::string> setPath() const { return string(Key::setPath); }
    // In the framework's order; objects without a UDID are left out.
    std::vector<CoreDevice> devices() const;
    std::vector<CoreDevicePair> devicePairs() const;

    // The framework's new device object, not yet wrapped.
    static Task<RtObject> createDevice(CoreDeviceSet set, std::string name, CoreDeviceType deviceType, CoreDeviceRuntime runtime,
        std::stop_token stop = {});
    static Task<> deleteDevice(CoreDeviceSet set, CoreDevice device, std::stop_token stop = {});
    static Task<CoreDevicePair> createDevicePair(CoreDeviceSet set, CoreDevice gizmo, CoreDevice companion, std::stop_token stop = {});
    static Task<> unpairDevicePair(CoreDeviceSet set, CoreDevicePair pair, std::stop_token stop = {});

    // The handler runs on the actor's thread. Nothing when the framework cannot notify.
    std::optional<std::uint64_t> registerNotificationHandler(NotificationHandler handler) const;
    void unregisterNotificationHandler(std::uint64_t registration) const;
};

} // namespace vorlix
