#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"
#include "Simulator/PrivateSimulatorBridge/DefaultKey.h"

#include <vector>

namespace vorlix {

// One I/O port of a device; it reads no keys of its own.
class CoreDeviceIOPort : public CoreSimulatorObject<DefaultKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;
    // What "descriptor" answers, or nothing.
    RtObject descriptor() const;
};

enum class CoreDeviceIOKey { ports };

constexpr auto rawTexts(CoreDeviceIOKey)
{
    return std::to_array<RawText<CoreDeviceIOKey>>({ { CoreDeviceIOKey::ports, "ioPorts" } });
}

// A device's I/O object, through whose ports its displays and screen capture are found.
class CoreDeviceIO : public CoreSimulatorObject<CoreDeviceIOKey> {
public:
    // None when "ioPorts" is not an array.
    static std::optional<CoreDeviceIO> make(const RtValue& base);

    std::vector<CoreDeviceIOPort> ports() const;
    // The descriptor of the first port whose display is the main one (display class 0).
    RtObject mainDisplayDescriptor() const;
    // The descriptor of the first port that can capture the screen.
    RtObject screenCaptureDescriptor() const;

private:
    using CoreSimulatorObject::CoreSimulatorObject;
};

} // namespace vorlix
