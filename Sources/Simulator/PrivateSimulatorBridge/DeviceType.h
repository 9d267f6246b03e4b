#pragma once

#include "Foundation/Versions/SemanticVersion.h"
#include "Simulator/Models/Device.h"

#include <optional>
#include <string>

namespace vorlix {

// A device type of the frameworks as the rest of the application keeps it.
struct DeviceType {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> bundlePath;

    // The family of the name (unknown without one).
    Device::Family family() const;
    // From the type's profile.plist ("supportedFeatures") and capabilities.plist: the watch's
    // and the phone's action-button features, or a phone's ringer-button capability.
    bool hasActionButton() const;

    bool operator==(const DeviceType&) const = default;
};

// A runtime of the frameworks as the rest of the application keeps it.
struct DeviceRuntime {
    std::string id;
    std::optional<std::string> name;
    std::optional<SemanticVersion> version;
    bool isAvailable = false;
    std::optional<std::string> platformIdentifier;

    bool operator==(const DeviceRuntime&) const = default;
};

} // namespace vorlix
