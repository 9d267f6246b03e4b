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

// The failure of a request whose work a later part of the server brings.
[[noreturn]] inline void failNotHandledYet(std::string_view type)
{
    throw GenericError("No handler for " + std::string(type) + " yet");
}

inline Task<> notHandledYet(std::string type, std::stop_token stop = {})
{
    checkCancellation(stop);
    failNotHandledYet(type);
    co_return;
}

inline Task<> done(std::stop_token stop = {})
{
    checkCancellation(stop);
    co_return;
}

// The case a request's message holds, moved out of it (the caller has checked its type).
template<class Case, class Message>
Case take(Message& message)
{
    return std::get<Case>(std::move(message.value));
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
