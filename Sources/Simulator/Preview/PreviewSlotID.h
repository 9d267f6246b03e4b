#pragma once

#include "Base/JSON/JSONCodec.h"

#include <functional>
#include <string>

namespace vorlix {

// The stable identity of one device position in a preview group. Any text is taken as it is;
// coded as the bare string.
struct PreviewSlotID {
    std::string rawValue;

    PreviewSlotID() = default;
    explicit PreviewSlotID(std::string text) : rawValue(std::move(text)) { }

    bool operator==(const PreviewSlotID&) const = default;
    auto operator<=>(const PreviewSlotID&) const = default;
};

template<>
struct JSONCodec<PreviewSlotID> {
    static constexpr std::string_view typeName = "PreviewSlotID";
    static JSON encode(const PreviewSlotID& id, const Encoding&) { return id.rawValue; }
    static PreviewSlotID decode(const Decoding& d) { return PreviewSlotID(d.decode<std::string>()); }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::PreviewSlotID> {
    std::size_t operator()(const vorlix::PreviewSlotID& id) const noexcept { return std::hash<std::string>()(id.rawValue); }
};
