/*
 * Carries two independent optional figures of a turn between peers as one JSON record, whose keys
 * are the ones codingFields() lists; either figure may be absent without the other.
 */
#pragma once

#include "AI/Model/AIUsage.h"
#include "Base/JSON/JSONRecord.h"

#include <cstdint>
#include <optional>

namespace vorlix {

// The usage figures of a finished agent turn.
struct AppServerTurnResult {
    std::optional<AIUsage> usage {};
    std::optional<std::int64_t> contextWindow {};

    bool operator==(const AppServerTurnResult&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("usage", &AppServerTurnResult::usage),
            jsonField("contextWindow", &AppServerTurnResult::contextWindow),
        };
    }
};

} // namespace vorlix
