#pragma once

#include "Base/Core/UUID.h"
#include "Simulator/PrivateSimulatorBridge/CoreDevice.h"

#include <optional>
#include <string>

namespace vorlix {

// A pool's record of one lent device. A Device value is honoured only while its borrowToken is
// this record's.
struct DevicePoolBorrowedRecord {
    CoreDevice device;
    UUID borrowToken;
    // Created for this borrow rather than reused.
    bool isNew = false;
    // The pool's memory of the simulator's hardware-keyboard state.
    bool isHardwareKeyboardEnabled = false;
    bool shouldShutdownOnRelease = false;
    // The app last made visible on the home screen.
    std::optional<std::string> visibleBundleIdentifier;
};

} // namespace vorlix
