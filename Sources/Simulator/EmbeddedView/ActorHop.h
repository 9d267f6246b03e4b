#pragma once

#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <functional>

namespace vorlix {

// Runs `work` from the CoreSimulatorActor's queue and comes back through the event loop, as a
// hop to the actor and back does: other main-thread work may run on either side of it. Callers
// name the work before awaiting: g++ 12 destroys a temporary inside a co_await twice.
template<typename T, typename Work>
Task<T> onSimulatorActor(Work work)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    const Resumption resumption;
    CoreSimulatorActor::shared().queue()->async([outcome, resumption, work = std::move(work)] {
        try {
            outcome->value.emplace(work());
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        resumption.fire();
    });
    co_await resumption;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->value);
}

} // namespace vorlix
