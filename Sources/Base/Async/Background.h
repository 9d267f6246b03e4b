#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace vorlix {

// Runs blocking or CPU-heavy `fn` on the shared worker pool and resumes the caller on its own
// thread with fn's result, or rethrows what fn threw. The caller always waits for fn to
// return, so whatever fn refers to stays valid; a long fn should watch a stop token itself.
template<typename Fn, typename R = std::invoke_result_t<Fn&>>
Task<R> runInBackground(Fn fn)
{
    auto result = std::make_shared<detail::ResultSlot<R>>();
    auto wakeup = std::make_shared<detail::Wakeup>();
    auto job = std::make_shared<Fn>(std::move(fn));
    (void)QtConcurrent::run([job, result, wakeup] {
        try {
            if constexpr (std::is_void_v<R>)
                (*job)();
            else
                result->value.emplace((*job)());
        } catch (...) {
            result->error = std::current_exception();
        }
        wakeup->fire();
    });
    co_await detail::resumption(wakeup);
    if constexpr (std::is_void_v<R>)
        result->take();
    else
        co_return result->take();
}

} // namespace vorlix
