#pragma once

#include "Base/Async/Event.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"

#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vorlix {

// Runs jobs one after another in the order they were handed in: each waits for the job
// before it to end, whatever its outcome, then runs. A job's own result or failure goes to
// its caller only. Jobs already handed in still run if the chain is destroyed.
class SerialChain {
public:
    // job() -> Task<R>; the callable is kept alive until its task ends. A stop requested while
    // the job waits for its turn ends it with CancelledError when the turn comes, without
    // running it (the order of the chain is kept either way).
    template<typename Fn, typename R = typename std::invoke_result_t<Fn&>::value_type>
    Task<R> run(Fn job, std::stop_token stop = {})
    {
        auto previous = std::exchange(m_tail, Event());
        return runAfter<Fn, R>(std::move(previous), *m_tail, std::move(job), std::move(stop));
    }

private:
    struct SetOnExit {
        Event event;
        ~SetOnExit() { event.set(); }
    };

    template<typename Fn, typename R>
    static Task<R> runAfter(std::optional<Event> previous, Event mine, Fn job, std::stop_token stop)
    {
        SetOnExit guard { std::move(mine) };
        if (previous)
            co_await previous->wait();
        checkCancellation(stop);
        co_return co_await job();
    }

    std::optional<Event> m_tail;
};

} // namespace vorlix
