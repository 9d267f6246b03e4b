#include "Simulator/PrivateSimulatorBridge/CoreDeviceRuntime.h"

#include "Simulator/Models/RuntimeVersion.h"

namespace vorlix {

std::optional<CoreDeviceRuntime> CoreDeviceRuntime::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !bridge::hasText(base, rawValue(Key::identifier)))
        return std::nullopt;
    return CoreDeviceRuntime(*object);
}

std::optional<SemanticVersion> CoreDeviceRuntime::version() const
{
    if (const auto text = string(Key::versionString))
        if (auto version = parseVersionLeniently(*text))
            return version;
    return parseRuntimeVersion(identifier());
}

std::optional<bool> CoreDeviceRuntime::supports(const CoreDeviceType& type) const
{
    static const Selector selector = Selector::named("supportsDeviceType:");
    const auto imp = bridge::methodImplementation(selector, base());
    if (!imp)
        return std::nullopt;
    return bridge::boolValue(callImp(*imp, base(), selector, type.base()));
}

DeviceRuntime CoreDeviceRuntime::deviceRuntime() const
{
    return { .id = identifier(), .name = name(), .version = version(), .isAvailable = available().value_or(false),
        .platformIdentifier = platformIdentifier() };
}

} // namespace vorlix
