#pragma once

#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/JSON/JSONCodec.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace vorlix::handler {

inline Task<> done(std::stop_token stop = {})
{
    checkCancellation(stop);
    co_return;
}

// A subscription's parameters, read with a decoder of default settings; nothing when the
// payload is not the kind's JSON.
template<class Parameters>
std::optional<Parameters> decodePayload(const Data& payload)
{
    try {
        return JSONDecoder().decode<Parameters>(payload);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace vorlix::handler
