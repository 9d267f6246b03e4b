#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

namespace vorlix {

// Runs blocking or CPU-heavy `fn` on the shared worker pool and resumes the caller on its own
// thread with fn's result, or rethrows what fn threw. The caller always waits for fn to
// return, so whatever fn refers to stays valid. A stop requested before fn starts ends this
// with CancelledError without running fn; once fn runs, only fn can stop itself, so a long fn
// captures the token and watches it. A stop requested by the time fn returns wins over its
// result (CancelledError).
template<typename Fn, typename R = std::invoke_result_t<Fn&>>
Task<R> runInBackground(Fn fn, std::stop_token stop = {})
{
    auto result = std::make_shared<detail::ResultSlot<R>>();
    auto wakeup = std::make_shared<detail::Wakeup>();
    auto job = std::make_shared<Fn>(std::move(fn));
    (void)QtConcurrent::run([job, result, wakeup, stop] {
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
    co_await detail::resumption(wakeup);
    // fn has returned; a stop meanwhile still wins, as on every house resumption.
    if (stop.stop_requested())
        throw CancelledError();
    if constexpr (std::is_void_v<R>)
        result->take();
    else
        co_return result->take();
}

} // namespace vorlix
