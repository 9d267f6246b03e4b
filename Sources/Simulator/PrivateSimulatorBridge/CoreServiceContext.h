#pragma once

#include "Simulator/PrivateSimulatorBridge/CoreDeviceRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceType.h"

#include <vector>

namespace vorlix {

enum class CoreServiceContextKey { supportedDeviceTypes, supportedRuntimes };

constexpr auto rawTexts(CoreServiceContextKey)
{
    using K = CoreServiceContextKey;
    return std::to_array<RawText<K>>({ { K::supportedDeviceTypes, "supportedDeviceTypes" }, { K::supportedRuntimes, "supportedRuntimes" } });
}

// The framework's service context for one developer folder. Used on the actor's thread.
class CoreServiceContext : public CoreSimulatorObject<CoreServiceContextKey> {
public:
    using CoreSimulatorObject::CoreSimulatorObject;

    // Throws SimulatorHostError: incompatibleFramework without the selector,
    // coreSimulatorDeviceSetNotFound (the framework's error underneath) when no set is answered.
    CoreDeviceSet deviceSet(const std::string& path) const;

    // In the framework's order; elements without a text "identifier" are left out.
    std::vector<CoreDeviceType> supportedDeviceTypes() const;
    std::vector<CoreDeviceRuntime> supportedRuntimes() const;
};

} // namespace vorlix
