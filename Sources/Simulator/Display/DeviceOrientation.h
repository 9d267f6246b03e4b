#pragma once

#include "Simulator/Display/IntegerRawValue.h"
#include "Simulator/Display/RotationDirection.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vorlix {

// How a simulator's device is held. Coded as its raw value, 0 to 3.
enum class DeviceOrientation : std::int64_t { portrait = 0, landscapeLeft = 1, portraitUpsideDown = 2, landscapeRight = 3 };

inline constexpr std::array<DeviceOrientation, 4> allDeviceOrientations {
    DeviceOrientation::portrait,
    DeviceOrientation::landscapeLeft,
    DeviceOrientation::portraitUpsideDown,
    DeviceOrientation::landscapeRight,
};

constexpr std::optional<DeviceOrientation> deviceOrientationFromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<DeviceOrientation>(raw);
}

// The platform's device-orientation number: portrait 1, upside down 2, landscape left 3, right 4.
std::int64_t deviceOrientationValue(DeviceOrientation orientation);
double rotationDegrees(DeviceOrientation orientation);
// One quarter turn: right goes portrait → landscapeRight → upside down → landscapeLeft.
DeviceOrientation rotated(DeviceOrientation orientation, RotationDirection direction);

template<>
struct JSONCodec<DeviceOrientation> {
    static constexpr std::string_view typeName = "DeviceOrientation";
    static JSON encode(DeviceOrientation value, const Encoding&) { return static_cast<std::int64_t>(value); }
    static DeviceOrientation decode(const Decoding& d)
    {
        return detail::decodeIntegerRawValue<DeviceOrientation>(d, typeName, deviceOrientationFromRawValue);
    }
};

} // namespace vorlix
