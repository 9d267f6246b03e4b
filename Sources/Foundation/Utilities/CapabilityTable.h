#pragma once

#include "Base/JSON/JSONCodec.h"

#include <filesystem>
#include <optional>

namespace vorlix {

// The capability table shipped beside the program as the resource "Capabilities.plist": an
// array with one dictionary per capability ("key", "infoPlistKeys", "entitlements", and the
// in-app agent's texts). The in-app agent's catalogue and the project generator's capability
// definitions are both read from it, each keeping what it needs.
struct CapabilityTable {
    // The installed resource; none when it is missing.
    static std::optional<std::filesystem::path> resourceURL();

    // The file as JSON of the same shape. Throws FileSystemError when it cannot be read (or is
    // over the property-list size bound) and PropertyListError when it is not a property list.
    static JSON read(const std::filesystem::path& path);
};

} // namespace vorlix
