#pragma once

#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <optional>
#include <stop_token>

namespace vorlix {

// Runs `work` from the CoreSimulatorActor's queue and comes back through the event loop, as a
// hop to the actor and back does: other main-thread work may run on either side of it. Callers
// name the work before awaiting: g++ 12 destroys a temporary inside a co_await twice. A stop
// asked meanwhile is CancelledError once back, so the caller's owner, which may be gone by then,
// is not touched; the work itself has run.
template<typename T, typename Work>
Task<T> onSimulatorActor(Work work, std::stop_token stop = {})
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
    if (stop.stop_requested())
        throw CancelledError();
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->value);
}

} // namespace vorlix
