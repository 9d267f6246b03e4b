#pragma once

#include "AI/Model/AIUsage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlix {

// How an agent turn ended, as the agent reported it.
struct TurnResult {
    std::optional<AIUsage> usage {};
    std::optional<std::int64_t> contextWindow {};
    bool isError = false;
    std::optional<std::string> errorMessage {};
    std::optional<std::string> errorType {};

    bool operator==(const TurnResult&) const = default;
};

} // namespace vorlix
