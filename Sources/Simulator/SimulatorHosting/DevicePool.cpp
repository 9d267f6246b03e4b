#include "Simulator/SimulatorHosting/DevicePool.h"

namespace vorlix {

const BootOptions& BootOptions::defaultOptions()
{
    static const BootOptions options;
    return options;
}

RtValue::Dictionary BootOptions::frameworkOptions() const
{
    RtValue::Dictionary options { { "persist", false } };
    if (!environment.empty()) {
        RtValue::Dictionary variables;
        for (const auto& [name, value] : environment)
            variables.emplace(name, value);
        options.emplace("env", std::move(variables));
    }
    return options;
}

} // namespace vorlix
