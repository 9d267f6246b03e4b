#pragma once

#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace vorlix {

// Every coroutine of ours returns a Task, and only this spelling of it. It starts at once when
// called and keeps running when the Task object is dropped (the frame frees itself at the
// end), so a dropped Task is work nobody hears fail: that is why it is [[nodiscard]]. Await it,
// hand it to a TaskHandle (stoppable, guarded by its owner), or give it up on purpose with
// detach(task, logger) (Base/Async/Detach.h), which logs a failure; never drop it.
// It is QCoro's task under a house name: co_await, qCoro(), QCoro::waitFor and QCoro::connect
// take it as they take QCoro's own.
template<typename T = void>
class [[nodiscard]] Task : public QCoro::Task<T> {
public:
    Task() noexcept = default;
    // The coroutine machinery makes QCoro's task; this adopts it (and any QCoro-made task).
    Task(QCoro::Task<T>&& task) noexcept : QCoro::Task<T>(std::move(task)) { }
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
};

} // namespace vorlix

namespace QCoro::detail {
// Lets QCoro's own helpers (then(), connect()) recognise the house task as a task.
template<typename T>
struct isTask<vorlix::Task<T>> : std::true_type {
    using return_type = T;
};
} // namespace QCoro::detail
