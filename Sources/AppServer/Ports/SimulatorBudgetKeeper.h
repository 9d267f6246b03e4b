#pragma once

#include "Base/Async/Task.h"

#include <stop_token>

namespace vorlix {

// The user's simulator budget as the previews share it: after a slot gave up or got a device,
// or a subscriber came or went, every project's slots that wait for the budget try again.
class SimulatorBudgetKeeper {
public:
    virtual ~SimulatorBudgetKeeper() = default;

    virtual Task<> resumeBudgetLimitedSlots(std::stop_token stop = {}) = 0;
};

} // namespace vorlix
