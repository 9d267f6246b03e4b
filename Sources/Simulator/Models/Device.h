#pragma once

#include "Base/Core/UUID.h"
#include "Base/JSON/JSONRawText.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// A snapshot of one simulator as a device pool lends it out. Two snapshots describe the same
// simulator when their ids are equal; the record itself has no equality.
struct Device {
    // The simulator's UDID.
    struct ID {
        UUID rawValue;

        // The upper-case UUID text.
        std::string description() const { return rawValue.uuidString(); }
        bool operator==(const ID&) const = default;
        auto operator<=>(const ID&) const = default;
    };

    enum class Family { any, iphone, ipad, watch, unknown };
    enum class State { creating, shutdown, booting, booted, shuttingDown, unknown };

    ID id;
    std::string name;
    std::optional<std::string> runtimeName;
    std::optional<SemanticVersion> runtimeVersion;
    Family family;
    bool hasActionButton;
    State state;
    bool isEmbedded;
    bool isNew;
    UUID borrowToken;
};

constexpr auto rawTexts(Device::Family)
{
    using F = Device::Family;
    return std::to_array<RawText<F>>({
        { F::any, "any" },
        { F::iphone, "iphone" },
        { F::ipad, "ipad" },
        { F::watch, "watch" },
        { F::unknown, "unknown" },
    });
}

constexpr auto rawTexts(Device::State)
{
    using S = Device::State;
    return std::to_array<RawText<S>>({
        { S::creating, "creating" },
        { S::shutdown, "shutdown" },
        { S::booting, "booting" },
        { S::booted, "booted" },
        { S::shuttingDown, "shuttingDown" },
        { S::unknown, "unknown" },
    });
}

// "iphone", "ipad", "watch" in the lower-cased name, first hit wins; never `any`.
Device::Family familyFromModelName(std::string_view modelName);
std::string_view displayName(Device::Family family);
std::string_view symbolName(Device::Family family);
std::string_view slashedSymbolName(Device::Family family);
// iPhone, then iPad, then watch; `any` and `unknown` last and tied.
std::weak_ordering compareFamilies(Device::Family lhs, Device::Family rhs);

// The simulator framework's state numbers 0 to 4; any other number is `unknown`.
Device::State stateFromSimDeviceState(std::uint64_t simDeviceState);

// {"rawValue": "UPPER-CASE-UUID"}
template<>
struct JSONCodec<Device::ID> {
    static constexpr std::string_view typeName = "ID";
    static JSON encode(const Device::ID& id, const Encoding& e);
    static Device::ID decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::Device::ID> {
    std::size_t operator()(const vorlix::Device::ID& id) const noexcept { return std::hash<vorlix::UUID>()(id.rawValue); }
};
