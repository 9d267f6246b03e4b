#pragma once

#include "Base/Async/RunElsewhere.h"
#include "Base/Async/Task.h"

#include <condition_variable>
#include <deque>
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
        return detail::runElsewhere<R>(std::move(fn), std::move(stop), [this](std::function<void()> job) { enqueue(std::move(job)); });
    }

    // True on the executor's own thread.
    bool isCurrent() const;

private:
    void enqueue(std::function<void()> job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vorlix
