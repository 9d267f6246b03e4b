#pragma once

#include "Base/JSON/JSONCoding.h"

#include <tuple>

namespace vorlix {

// A request body without fields: sent as "{}", never as an empty body.
struct EmptyRequest {
    static constexpr auto codingFields() { return std::tuple {}; }
};

// An answer whose content nobody reads: any well-formed JSON is accepted (an object, an
// array, a string, a number), and so is an empty body, which the request layer reads as "{}".
struct IgnoredAnswer { };

template<>
struct JSONCodec<IgnoredAnswer> {
    static IgnoredAnswer decode(const Decoding&) { return {}; }
};

} // namespace vorlix
