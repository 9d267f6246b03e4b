#include "Simulator/Models/StatusBarOverrides.h"

#include "Base/Core/Hashing.h"

#include <algorithm>
#include <functional>

namespace vorlix {

namespace {

template<class E>
std::optional<std::int64_t> rawOf(const std::optional<E>& code)
{
    if (!code)
        return std::nullopt;
    return static_cast<std::int64_t>(*code);
}

std::optional<std::int64_t> notBelowZero(const std::optional<std::int64_t>& number)
{
    if (!number)
        return std::nullopt;
    return std::max<std::int64_t>(*number, 0);
}

} // namespace

StatusBarOverrides StatusBarOverrides::make(const Items& items)
{
    StatusBarOverrides overrides;
    overrides.dataNetworkTypeRawValue = rawOf(items.dataNetworkType);
    overrides.timeString = items.timeString;
    overrides.wiFiModeRawValue = rawOf(items.wiFiMode);
    overrides.wiFiBarsRawValue = notBelowZero(items.wiFiBars);
    overrides.cellularModeRawValue = rawOf(items.cellularMode);
    overrides.operatorName = items.operatorName;
    overrides.cellularBarsRawValue = notBelowZero(items.cellularBars);
    overrides.batteryStateRawValue = rawOf(items.batteryState);
    overrides.batteryLevelRawValue = notBelowZero(items.batteryLevel);
    overrides.showNotCharging = items.showNotCharging;
    return overrides;
}

StatusBarOverrides StatusBarOverrides::standard(std::string timeString)
{
    return make({
        .dataNetworkType = DataNetworkType::wifi,
        .timeString = std::move(timeString),
        .wiFiMode = WiFiMode::active,
        .wiFiBars = 3,
        .cellularMode = CellularMode::active,
        .operatorName = "Carrier",
        .cellularBars = 4,
        .batteryState = BatteryState::discharging,
        .batteryLevel = 100,
        .showNotCharging = false,
    });
}

std::optional<StatusBarOverrides::DataNetworkType> StatusBarOverrides::dataNetworkType(std::int64_t raw)
{
    return raw == 11 ? std::optional(DataNetworkType::wifi) : std::nullopt;
}

std::optional<StatusBarOverrides::WiFiMode> StatusBarOverrides::wiFiMode(std::int64_t raw)
{
    return raw == 3 ? std::optional(WiFiMode::active) : std::nullopt;
}

std::optional<StatusBarOverrides::CellularMode> StatusBarOverrides::cellularMode(std::int64_t raw)
{
    return raw == 3 ? std::optional(CellularMode::active) : std::nullopt;
}

std::optional<StatusBarOverrides::BatteryState> StatusBarOverrides::batteryState(std::int64_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<BatteryState>(raw);
}

} // namespace vorlix

std::size_t std::hash<vorlix::StatusBarOverrides>::operator()(const vorlix::StatusBarOverrides& o) const noexcept
{
    auto part = [](const auto& value) -> std::size_t {
        using T = typename std::decay_t<decltype(value)>::value_type;
        return value ? vorlix::hashCombine(1, std::hash<T>()(*value)) : 0;
    };
    std::size_t seed = part(o.dataNetworkTypeRawValue);
    for (std::size_t next : { part(o.timeString), part(o.wiFiModeRawValue), part(o.wiFiBarsRawValue), part(o.cellularModeRawValue),
             part(o.operatorName), part(o.cellularBarsRawValue), part(o.batteryStateRawValue), part(o.batteryLevelRawValue),
             part(o.showNotCharging) })
        seed = vorlix::hashCombine(seed, next);
    return seed;
}
