#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreSimulatorObject.h"

namespace vorlix {

enum class CoreDeviceSetKey { setPath };

constexpr auto rawTexts(CoreDeviceSetKey)
{
    return std::to_array<RawText<CoreDeviceSetKey>>({ { CoreDeviceSetKey::setPath, "setPath" } });
}

// A framework device set; its operations come with the device sets themselves.
class CoreDeviceSet : public CoreSimulatorObject<CoreDeviceSetKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;
};

} // namespace vorlix
