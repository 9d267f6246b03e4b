/*
 * Adds up token counts and estimates what they cost. Prices follow the model passed in, not the
 * usage's own model member. Counts are summed as saturating integers and turned into floating
 * point only for the cost.
 */
#include "AI/Model/AIUsage.h"

#include <limits>

namespace vorlix {

VORLIX_JSON_RECORD_INSTANTIATE(AIUsage);

namespace {

struct Prices {
    double input = 0;
    double output = 0;
    double cacheWrite = 0;
    double cacheRead = 0;
};

Prices pricesPerMillion(const AIModel& model)
{
    // Goes by the variant index, so the cases stand for sonnet, haiku and opus in that order; GPT
    // falls to all-zero prices and thus costs 0.
    switch (model.value().index()) {
    case 0: return { 3, 15, 3.75, 0.30 };
    case 1: return { 0.8, 4, 1.0, 0.08 };
    case 2: return { 15, 75, 18.75, 1.5 };
    default: return {};
    }
}

// Counts come from agents and the service; a sum that would overflow stops at the largest
// count instead of wrapping into nonsense (or worse).
std::int64_t saturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which end was
    // passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

double cost(std::int64_t tokens, double pricePerMillion)
{
    // Converted before dividing, so small counts keep their fraction: 500 tokens at 3 per million
    // cost 0.0015.
    return static_cast<double>(tokens) / 1'000'000.0 * pricePerMillion;
}

} // namespace

double AIUsage::estimatedCost(const AIModel& model) const
{
    const Prices prices = pricesPerMillion(model);
    return cost(inputTokens, prices.input) + cost(outputTokens, prices.output) + cost(cacheCreationInputTokens, prices.cacheWrite)
        + cost(cacheReadInputTokens, prices.cacheRead);
}

std::pair<std::int64_t, double> AIUsage::inputAndCostEstimate(const AIModel& model) const
{
    const Prices prices = pricesPerMillion(model);
    // Cache reads are charged as ordinary input here and cache writes are left out: a million
    // cache reads on Sonnet give 3, against 0.30 in estimatedCost().
    const std::int64_t input = saturatingSum(inputTokens, cacheReadInputTokens);
    return { input, cost(input, prices.input) + cost(outputTokens, prices.output) };
}

AIUsage AIUsage::operator+(const AIUsage& other) const
{
    AIUsage sum = *this;
    sum += other;
    return sum;
}

AIUsage& AIUsage::operator+=(const AIUsage& other)
{
    inputTokens = saturatingSum(inputTokens, other.inputTokens);
    outputTokens = saturatingSum(outputTokens, other.outputTokens);
    cacheCreationInputTokens = saturatingSum(cacheCreationInputTokens, other.cacheCreationInputTokens);
    cacheReadInputTokens = saturatingSum(cacheReadInputTokens, other.cacheReadInputTokens);
    return *this;
}

std::int64_t AIUsage::totalInputTokens() const
{
    return saturatingSum(saturatingSum(inputTokens, cacheCreationInputTokens), cacheReadInputTokens);
}

} // namespace vorlix
