#pragma once

#include "AI/Model/AIModel.h"
#include "Base/JSON/JSONRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vorlix {

// Token usage of one message or turn.
struct AIUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationInputTokens = 0;
    std::int64_t cacheReadInputTokens = 0;
    std::optional<std::string> model {};

    // Input not served from the cache plus both cache counts; output is not input.
    std::int64_t totalInputTokens() const;

    // The four counts at the model's list prices per million tokens; GPT models have none.
    double estimatedCost(const AIModel& model) const;
    // (input + cache reads, their cost at the input price plus output at the output price).
    std::pair<std::int64_t, double> inputAndCostEstimate(const AIModel& model) const;

    // Sums the counts (a sum past the largest count stays there); the left side's model stays.
    AIUsage operator+(const AIUsage& other) const;
    AIUsage& operator+=(const AIUsage& other);

    bool operator==(const AIUsage&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("input_tokens", &AIUsage::inputTokens),
            jsonField("output_tokens", &AIUsage::outputTokens),
            jsonField("cache_creation_input_tokens", &AIUsage::cacheCreationInputTokens),
            jsonField("cache_read_input_tokens", &AIUsage::cacheReadInputTokens),
            jsonField("model", &AIUsage::model),
        };
    }
};

VORLIX_JSON_RECORD_EXTERN(AIUsage);

} // namespace vorlix
