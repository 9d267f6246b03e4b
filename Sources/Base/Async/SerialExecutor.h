#pragma once

#include "Base/Async/Resumption.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace vorlix {

// A thread of its own on which blocking calls run one at a time, in the order they were handed
// in: for a component that must serialise calls into something that is not thread-safe. Work
// that only needs to leave the main thread goes to runInBackground() instead. A caller hops on
// with run() and comes back to its own thread with the result; while it waits, other callers'
// jobs run. The thread lives as long as the executor; destroying it lets the jobs already handed
// in run, then joins.
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Runs fn on the executor's thread and resumes the caller on its own thread with fn's result,
    // or rethrows what fn threw. The caller always waits for fn to return, so whatever fn refers
    // to stays valid. A stop requested before fn starts ends this with CancelledError without
    // running fn; once fn runs, only fn can stop itself. A stop requested by the time fn returns
    // wins over its result.
    template<typename Fn, typename R = std::invoke_result_t<Fn&>>
    Task<R> run(Fn fn, std::stop_token stop = {})
    {
        auto result = std::make_shared<Result<R>>();
        Resumption done;
        auto job = std::make_shared<Fn>(std::move(fn));
        enqueue([job, result, done, stop] {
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
            done.fire();
        });
        co_await done;
        if (stop.stop_requested())
            throw CancelledError();
        if (result->error)
            std::rethrow_exception(result->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*result->value);
    }

    // True on the executor's own thread.
    bool isCurrent() const;

private:
    template<typename R>
    struct Result {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value {};
        std::exception_ptr error;
    };

    void enqueue(std::function<void()> job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vorlix
