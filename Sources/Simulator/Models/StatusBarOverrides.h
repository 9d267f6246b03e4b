#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// What a simulator's status bar shows in place of its own values; absent items are left as
// the simulator has them. Codes are the simulator framework's numbers, kept raw.
struct StatusBarOverrides {
    enum class DataNetworkType : std::int64_t { wifi = 11 };
    enum class WiFiMode : std::int64_t { active = 3 };
    enum class CellularMode : std::int64_t { active = 3 };
    enum class BatteryState : std::int64_t { discharging = 0, charging = 1, charged = 2 };

    std::optional<std::int64_t> dataNetworkTypeRawValue;
    std::optional<std::string> timeString;
    std::optional<std::int64_t> wiFiModeRawValue;
    std::optional<std::int64_t> wiFiBarsRawValue;
    std::optional<std::int64_t> cellularModeRawValue;
    std::optional<std::string> operatorName;
    std::optional<std::int64_t> cellularBarsRawValue;
    std::optional<std::int64_t> batteryStateRawValue;
    std::optional<std::int64_t> batteryLevelRawValue;
    std::optional<bool> showNotCharging;

    struct Items {
        std::optional<DataNetworkType> dataNetworkType {};
        std::optional<std::string> timeString {};
        std::optional<WiFiMode> wiFiMode {};
        std::optional<std::int64_t> wiFiBars {};
        std::optional<CellularMode> cellularMode {};
        std::optional<std::string> operatorName {};
        std::optional<std::int64_t> cellularBars {};
        std::optional<BatteryState> batteryState {};
        std::optional<std::int64_t> batteryLevel {};
        std::optional<bool> showNotCharging {};
    };

    // Codes as their numbers; bars and level below 0 are raised to 0 (no upper bound).
    static StatusBarOverrides make(const Items& items);
    // Wi-Fi, three Wi-Fi bars, four cellular bars, "Carrier", discharging at 100 percent.
    static StatusBarOverrides standard(std::string timeString);

    bool operator==(const StatusBarOverrides&) const = default;

    static std::optional<DataNetworkType> dataNetworkType(std::int64_t raw);
    static std::optional<WiFiMode> wiFiMode(std::int64_t raw);
    static std::optional<CellularMode> cellularMode(std::int64_t raw);
    static std::optional<BatteryState> batteryState(std::int64_t raw);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::StatusBarOverrides> {
    std::size_t operator()(const vorlix::StatusBarOverrides& overrides) const noexcept;
};
