#pragma once

#include "Base/JSON/JSONRawText.h"
#include "Foundation/Versions/SemanticVersion.h"
#include "Simulator/Models/Device.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// Which simulator a caller wants from a device pool.
struct DeviceRequest {
    struct NameMatch {
        enum class Kind { exact, contains };
        Kind kind;
        std::string text;

        static NameMatch exact(std::string text) { return { Kind::exact, std::move(text) }; }
        static NameMatch contains(std::string text) { return { Kind::contains, std::move(text) }; }
        bool operator==(const NameMatch&) const = default;
    };

    struct RuntimePreference {
        enum class Kind { exact, minimum, any };
        Kind kind = Kind::any;
        SemanticVersion version {};

        static RuntimePreference exact(SemanticVersion version) { return { Kind::exact, version }; }
        static RuntimePreference minimum(SemanticVersion version) { return { Kind::minimum, version }; }
        static RuntimePreference any() { return {}; }
        bool operator==(const RuntimePreference& other) const
        {
            return kind == other.kind && (kind == Kind::any || version == other.version);
        }
    };

    std::optional<NameMatch> name;
    Device::Family deviceFamily;
    RuntimePreference runtime;
    bool shouldPrioritize;

    // `name contains "…"`, `family iphone`, `runtime >= 18.0` joined with ", "; "any simulator"
    // when nothing narrows the request.
    std::string description() const;

    bool operator==(const DeviceRequest&) const = default;
};

// A simulator's state as a value of its own, with the same texts as Device::State.
enum class DeviceState { creating, shutdown, booting, booted, shuttingDown, unknown };

constexpr auto rawTexts(DeviceState)
{
    return std::to_array<RawText<DeviceState>>({
        { DeviceState::creating, "creating" },
        { DeviceState::shutdown, "shutdown" },
        { DeviceState::booting, "booting" },
        { DeviceState::booted, "booted" },
        { DeviceState::shuttingDown, "shuttingDown" },
        { DeviceState::unknown, "unknown" },
    });
}

} // namespace vorlix
