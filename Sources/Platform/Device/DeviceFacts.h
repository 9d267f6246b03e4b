#pragma once

#include "Base/Core/ScopedOverride.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlix {

// What the application says about the machine it runs on: the model name and the physical
// memory in whole gibibytes. On Linux the model is the firmware's product name as the kernel
// publishes it (DMI), and the memory comes from sysinfo(2).
struct DeviceFacts {
    // Absent when the kernel publishes no product name (no DMI tables, or an empty one).
    std::optional<std::string> model;
    std::uint64_t memoryGB = 0;

    bool operator==(const DeviceFacts&) const = default;

    // Read once per process on first use, from any thread, and kept.
    static DeviceFacts current();
    // Reads the facts now, with the kernel's files under `root` ("/" for this machine).
    static DeviceFacts read(const std::filesystem::path& root);

    // What current() answers instead while it lives (tests).
    using Override = ScopedOverride<DeviceFacts, DeviceFacts>;
};

} // namespace vorlix
