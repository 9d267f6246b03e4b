#pragma once

#include "Base/JSON/JSONRecord.h"

#include <functional>
#include <string>

namespace vorlix {

// The identifier a client chooses for one of its subscriptions; every event of the
// subscription carries it back. Coded as {"rawValue": text}, never as a bare string.
struct AppServerSubscriptionID {
    std::string rawValue;

    // A fresh identifier: a random UUID's upper-case text.
    AppServerSubscriptionID();
    explicit AppServerSubscriptionID(std::string text) : rawValue(std::move(text)) { }

    bool operator==(const AppServerSubscriptionID&) const = default;
    auto operator<=>(const AppServerSubscriptionID&) const = default;

    static constexpr auto codingFields() { return std::tuple { jsonField("rawValue", &AppServerSubscriptionID::rawValue) }; }
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AppServerSubscriptionID> {
    std::size_t operator()(const vorlix::AppServerSubscriptionID& id) const noexcept { return std::hash<std::string>()(id.rawValue); }
};
