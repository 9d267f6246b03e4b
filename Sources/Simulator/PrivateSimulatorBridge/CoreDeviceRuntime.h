#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDeviceType.h"

namespace vorlix {

enum class CoreDeviceRuntimeKey { identifier, name, versionString, available, platformIdentifier };

constexpr auto rawTexts(CoreDeviceRuntimeKey)
{
    using K = CoreDeviceRuntimeKey;
    return std::to_array<RawText<K>>({ { K::identifier, "identifier" }, { K::name, "name" }, { K::versionString, "versionString" },
        { K::available, "available" }, { K::platformIdentifier, "platformIdentifier" } });
}

// A framework runtime; made only for objects whose "identifier" is a text.
class CoreDeviceRuntime : public CoreSimulatorObject<CoreDeviceRuntimeKey> {
public:
    static std::optional<CoreDeviceRuntime> make(const RtValue& base);

    std::string identifier() const { return string(Key::identifier).value_or(""); }
    std::optional<std::string> name() const { return string(Key::name); }
    std::optional<std::string> platformIdentifier() const { return string(Key::platformIdentifier); }
    std::optional<bool> available() const { return boolean(Key::available); }
    // From "versionString", else from the identifier.
    std::optional<SemanticVersion> version() const;
    // The framework's answer; nothing when the runtime does not answer "supportsDeviceType:".
    std::optional<bool> supports(const CoreDeviceType& type) const;
    DeviceRuntime deviceRuntime() const;

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

enum class CoreDeviceBootStatusKey { isTerminalStatus };

constexpr auto rawTexts(CoreDeviceBootStatusKey)
{
    return std::to_array<RawText<CoreDeviceBootStatusKey>>({ { CoreDeviceBootStatusKey::isTerminalStatus, "isTerminalStatus" } });
}

// A device's boot status. Which statuses end a boot is the framework's to say.
class CoreDeviceBootStatus : public CoreSimulatorObject<CoreDeviceBootStatusKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;
    std::optional<bool> isTerminalStatus() const { return boolean(Key::isTerminalStatus); }
};

} // namespace vorlix
