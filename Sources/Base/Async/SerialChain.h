#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"

#include <memory>
#include <type_traits>

namespace vorlix {

// Runs jobs one after another in the order they were handed in: each waits for the job
// before it to end, whatever its outcome, then runs. A job's own result or failure goes to
// its caller only. Jobs already handed in still run if the chain is destroyed.
class SerialChain {
public:
    // job() -> Task<R>; the callable is kept alive until its task ends.
    template<typename Fn, typename R = typename std::invoke_result_t<Fn&>::value_type>
    Task<R> run(Fn job)
    {
        auto previous = std::exchange(m_tail, std::make_shared<detail::CompletionEvent>());
        return runAfter<Fn, R>(std::move(previous), m_tail, std::move(job));
    }

private:
    struct SetOnExit {
        std::shared_ptr<detail::CompletionEvent> event;
        ~SetOnExit() { event->set(); }
    };

    template<typename Fn, typename R>
    static Task<R> runAfter(std::shared_ptr<detail::CompletionEvent> previous,
        std::shared_ptr<detail::CompletionEvent> mine, Fn job)
    {
        SetOnExit guard { std::move(mine) };
        if (previous)
            co_await detail::CompletionEvent::wait(std::move(previous));
        co_return co_await job();
    }

    std::shared_ptr<detail::CompletionEvent> m_tail;
};

} // namespace vorlix
