#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"
#include "Simulator/PrivateSimulatorBridge/DeviceType.h"

namespace vorlix {

enum class CoreDeviceTypeKey { identifier, name, bundlePath };

constexpr auto rawTexts(CoreDeviceTypeKey)
{
    using K = CoreDeviceTypeKey;
    return std::to_array<RawText<K>>({ { K::identifier, "identifier" }, { K::name, "name" }, { K::bundlePath, "bundlePath" } });
}

// A framework device type; made only for objects whose "identifier" is a text.
class CoreDeviceType : public CoreSimulatorObject<CoreDeviceTypeKey> {
public:
    static std::optional<CoreDeviceType> make(const RtValue& base);

    // Read anew each time; empty if the object has lost it since.
    std::string identifier() const { return string(Key::identifier).value_or(""); }
    std::optional<std::string> name() const { return string(Key::name); }
    std::optional<std::string> bundlePath() const { return string(Key::bundlePath); }
    // 1.0 when the object does not answer it.
    double mainScreenScale() const;
    DeviceType deviceType() const;

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

} // namespace vorlix
