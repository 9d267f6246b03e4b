#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Foundation/Versions/SemanticVersion.h"
#include "Simulator/Models/Device.h"

#include <optional>
#include <string>
#include <string_view>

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

    // Read afresh on every call; a missing or malformed file reads as nothing.
    // A property list under the bundle's "Contents/Resources" whose top level is a dictionary.
    std::optional<JSON> resourcePropertyList(std::string_view name) const;
    // A flag of profile.plist's "supportedFeatures"; false unless it is there and set.
    bool supportedFeature(std::string_view feature) const;
    // A flag of capabilities.plist's "capabilities"; nothing when absent or not a flag.
    std::optional<bool> capability(std::string_view name) const;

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
