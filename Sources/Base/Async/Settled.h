#pragma once

#include "Base/Async/Task.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlix {

// How a task ended, kept for later: its value or its failure.
template<class T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }
    // Hands back the value, or rethrows the failure.
    T take() &&
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template<>
struct Settled<void> {
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }
    // Rethrows the failure, if any.
    void take() &&
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Awaits a task already running and keeps its failure instead of raising it, so that work
// started side by side is all awaited before the first failure among it is raised (an early
// raise would leave the others running unobserved):
//
//     auto a = readA(stop); auto b = readB(stop);           // both running
//     auto first = co_await settled(std::move(a));
//     auto second = co_await settled(std::move(b));
//     use(std::move(first).take(), std::move(second).take());
//
// Takes no stop token of its own: the task was made with one, and a stop ends it as a failure
// (CancelledError) that take() raises like any other.
template<class T>
Task<Settled<T>> settled(Task<T> task)
{
    Settled<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace vorlix
