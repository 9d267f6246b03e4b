#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <memory>
#include <mutex>

class QObject;

namespace vorlix::detail {

// Resumes one suspended coroutine exactly once, on the thread it suspended on, through that
// thread's event loop. fire() may be called from any thread, any number of times: the first
// call wins and its reason is what the coroutine reads. Resuming through the loop (never
// inline) keeps a producer or a stop request from running the consumer's code on its stack.
class Wakeup : public std::enable_shared_from_this<Wakeup> {
public:
    // Returns whether this call was the first.
    bool fire(int reason = 0);
    bool hasFired() const;
    int reason() const;

    // False when it had already fired: the coroutine then goes on without suspending.
    bool suspend(std::coroutine_handle<> handle);

private:
    mutable std::mutex m_mutex;
    bool m_fired = false;
    int m_reason = 0;
    std::coroutine_handle<> m_handle;
    QObject* m_anchor = nullptr;
};

class WakeupAwaiter {
public:
    explicit WakeupAwaiter(std::shared_ptr<Wakeup> wakeup) : m_wakeup(std::move(wakeup)) { }
    bool await_ready() const { return m_wakeup->hasFired(); }
    bool await_suspend(std::coroutine_handle<> handle) { return m_wakeup->suspend(handle); }
    int await_resume() const { return m_wakeup->reason(); }

private:
    std::shared_ptr<Wakeup> m_wakeup;
};

// `co_await resumption(w)` suspends until w fires and yields its reason.
inline WakeupAwaiter resumption(std::shared_ptr<Wakeup> wakeup)
{
    return WakeupAwaiter(std::move(wakeup));
}

// Where a value or failure made on one side waits for the other side to pick it up.
template<typename T>
struct ResultSlot {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;

    // Hands back the value, or rethrows the failure. Both leave the slot: the thread that
    // filled it may be the last to let go of it, and an exception the caller goes on reading
    // must not be destroyed there.
    T take()
    {
        if (error)
            std::rethrow_exception(std::exchange(error, nullptr));
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }
};

} // namespace vorlix::detail
