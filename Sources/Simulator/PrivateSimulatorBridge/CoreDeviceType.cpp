#include "Simulator/PrivateSimulatorBridge/CoreDeviceType.h"

namespace vorlix {

std::optional<CoreDeviceType> CoreDeviceType::make(const RtValue& base)
{
    const auto* object = base.as<RtObject>();
    if (!object || !bridge::hasText(base, rawValue(Key::identifier)))
        return std::nullopt;
    return CoreDeviceType(*object);
}

double CoreDeviceType::mainScreenScale() const
{
    static const Selector selector = Selector::named("mainScreenScale");
    const auto imp = bridge::methodImplementation(selector, base());
    if (!imp)
        return 1.0;
    return bridge::doubleValue(callImp(*imp, base(), selector)).value_or(1.0);
}

DeviceType CoreDeviceType::deviceType() const
{
    return { .id = identifier(), .name = name(), .bundlePath = bundlePath() };
}

} // namespace vorlix
