#pragma once

#include "Base/JSON/JSONCoding.h"

#include <tuple>

namespace vorlix {

// A request body without fields: sent as "{}", never as an empty body.
struct EmptyRequest {
    static constexpr auto codingFields() { return std::tuple {}; }
};

} // namespace vorlix
