#pragma once

#include "Base/JSON/JSONRecord.h"

#include <functional>
#include <string>

namespace vorlix {

// The identifier a client chooses for one of its subscriptions; every event of the
// subscription carries it back. Coded as {"rawValue": text}, never as a bare string.
//
// Only a new subscription wants a fresh identifier. A record that holds one and is decoded
// (an event, a subscribe request) starts from an empty text instead, {std::string()}: the
// decoder overwrites it, and a random draw there would be a system call per frame for nothing.
struct AppServerSubscriptionID {
    std::string rawValue;

    // A fresh identifier: a random UUID's upper-case text.
    AppServerSubscriptionID();
    explicit AppServerSubscriptionID(std::string text) : rawValue(std::move(text)) { }

    bool operator==(const AppServerSubscriptionID&) const = default;
    auto operator<=>(const AppServerSubscriptionID&) const = default;

    static constexpr auto codingFields() { return std::tuple { jsonField("rawValue", &AppServerSubscriptionID::rawValue) }; }
};

// The record's coding, except that decoding builds the value from the text it reads instead
// of starting from a fresh identifier.
template<>
struct JSONCodec<AppServerSubscriptionID> : JSONEncodeOnlyRecord<AppServerSubscriptionID> {
    static AppServerSubscriptionID decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AppServerSubscriptionID> {
    std::size_t operator()(const vorlix::AppServerSubscriptionID& id) const noexcept { return std::hash<std::string>()(id.rawValue); }
};
