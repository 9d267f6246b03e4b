#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <exception>
#include <memory>
#include <stop_token>
#include <type_traits>

namespace vorlix::detail {

// The hop shared by runInBackground() and SerialExecutor::run(): hands a job that runs fn to
// `dispatch` (which runs it on another thread), and resumes the caller on its own thread with
// fn's result or failure. A stop before fn starts keeps it from running; a stop by the time fn
// returns wins over its result. The caller always waits for fn to return.
template<typename R, typename Fn, typename Dispatch>
Task<R> runElsewhere(Fn fn, std::stop_token stop, Dispatch dispatch)
{
    auto result = std::make_shared<ResultSlot<R>>();
    auto wakeup = std::make_shared<Wakeup>();
    auto job = std::make_shared<Fn>(std::move(fn));
    dispatch([job, result, wakeup, stop] {
        try {
            if (stop.stop_requested())
                throw CancelledError();
            if constexpr (std::is_void_v<R>)
                (*job)();
            else
                result->value.emplace((*job)());
        } catch (...) {
            result->error = std::current_exception();
        }
        wakeup->fire();
    });
    co_await resumption(wakeup);
    // fn has returned; a stop meanwhile still wins, as on every house resumption.
    if (stop.stop_requested())
        throw CancelledError();
    if constexpr (std::is_void_v<R>)
        result->take();
    else
        co_return result->take();
}

} // namespace vorlix::detail
