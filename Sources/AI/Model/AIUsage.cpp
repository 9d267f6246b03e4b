#include "AI/Model/AIUsage.h"

namespace vorlix {

namespace {

struct Prices {
    double input = 0;
    double output = 0;
    double cacheWrite = 0;
    double cacheRead = 0;
};

Prices pricesPerMillion(const AIModel& model)
{
    switch (model.value().index()) {
    case 0: return { 3, 15, 3.75, 0.30 };
    case 1: return { 0.8, 4, 1.0, 0.08 };
    case 2: return { 15, 75, 18.75, 1.5 };
    default: return {};
    }
}

double cost(std::int64_t tokens, double pricePerMillion)
{
    return static_cast<double>(tokens) / 1'000'000.0 * pricePerMillion;
}

} // namespace

double AIUsage::estimatedCost(const AIModel& model) const
{
    const Prices prices = pricesPerMillion(model);
    return cost(inputTokens, prices.input) + cost(outputTokens, prices.output)
        + cost(cacheCreationInputTokens, prices.cacheWrite) + cost(cacheReadInputTokens, prices.cacheRead);
}

std::pair<std::int64_t, double> AIUsage::inputAndCostEstimate(const AIModel& model) const
{
    const Prices prices = pricesPerMillion(model);
    const std::int64_t input = inputTokens + cacheReadInputTokens;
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
    inputTokens += other.inputTokens;
    outputTokens += other.outputTokens;
    cacheCreationInputTokens += other.cacheCreationInputTokens;
    cacheReadInputTokens += other.cacheReadInputTokens;
    return *this;
}

} // namespace vorlix
