/*
 * Converts a device orientation to the platform's number and to a drawing angle, and works out the
 * orientation after a quarter turn.
 */
#include "Simulator/Display/DeviceOrientation.h"

namespace vorlix {

// Not the raw value: landscapeLeft is coded as 1 but gives 3 here.
std::int64_t deviceOrientationValue(DeviceOrientation orientation)
{
    switch (orientation) {
    case DeviceOrientation::portrait: return 1;
    case DeviceOrientation::portraitUpsideDown: return 2;
    case DeviceOrientation::landscapeLeft: return 3;
    case DeviceOrientation::landscapeRight: return 4;
    }
    return 1;
}

double rotationDegrees(DeviceOrientation orientation)
{
    switch (orientation) {
    case DeviceOrientation::portrait: return 0;
    case DeviceOrientation::landscapeLeft: return -90;
    case DeviceOrientation::portraitUpsideDown: return 180;
    case DeviceOrientation::landscapeRight: return 90;
    }
    return 0;
}

DeviceOrientation rotated(DeviceOrientation orientation, RotationDirection direction)
{
    static constexpr std::array<DeviceOrientation, 4> clockwise {
        DeviceOrientation::portrait,
        DeviceOrientation::landscapeRight,
        DeviceOrientation::portraitUpsideDown,
        DeviceOrientation::landscapeLeft,
    };
    std::size_t at = 0;
    while (clockwise[at] != orientation)
        ++at;
    // Three steps forward equal one step back without the unsigned index going below zero:
    // landscapeRight (1) turned left gives (1 + 3) % 4 = 0, portrait.
    return clockwise[(at + (direction == RotationDirection::right ? 1 : 3)) % 4];
}

} // namespace vorlix
