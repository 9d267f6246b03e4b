#pragma once

#include "Base/Async/RunElsewhere.h"
#include "Base/Async/Task.h"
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
    return detail::runElsewhere<R>(std::move(fn), std::move(stop), [](auto job) { (void)QtConcurrent::run(std::move(job)); });
}

} // namespace vorlix
