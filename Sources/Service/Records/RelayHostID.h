#pragma once

#include "Base/JSON/JSONCodec.h"

#include <functional>
#include <string>

namespace vorlix {

// The identifier of a relay host: a bare JSON string.
struct RelayHostID {
    std::string rawValue;

    bool operator==(const RelayHostID&) const = default;
};

template<>
struct JSONCodec<RelayHostID> {
    static constexpr std::string_view typeName = "RelayHostID";
    static JSON encode(const RelayHostID& id, const Encoding&) { return id.rawValue; }
    static RelayHostID decode(const Decoding& d) { return RelayHostID { d.decode<std::string>() }; }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::RelayHostID> {
    std::size_t operator()(const vorlix::RelayHostID& id) const noexcept { return std::hash<std::string>()(id.rawValue); }
};
