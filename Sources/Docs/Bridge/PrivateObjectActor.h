#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vorlix {

// The one serial executor on which every call into the private frameworks runs, so at most
// one such call is in flight in the whole process. It has its own thread; a caller hops on
// with run() and comes back to its own thread with the result. While a caller waits for
// something else (an embedding completion), other calls run in between.
class PrivateObjectActor {
public:
    // Created on first use and never released.
    static PrivateObjectActor& shared();

    // Runs fn on the actor and resumes the caller on its thread with fn's result or failure.
    // The caller waits for fn to return, so what fn refers to stays valid.
    template<typename Fn, typename R = std::invoke_result_t<Fn&>>
    Task<R> run(Fn fn)
    {
        auto result = std::make_shared<detail::ResultSlot<R>>();
        auto wakeup = std::make_shared<detail::Wakeup>();
        auto job = std::make_shared<Fn>(std::move(fn));
        enqueue([job, result, wakeup] {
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

    // True on the actor's own thread.
    bool isCurrent() const;

private:
    PrivateObjectActor();
    void enqueue(std::function<void()> job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::thread::id m_thread;
};

} // namespace vorlix
