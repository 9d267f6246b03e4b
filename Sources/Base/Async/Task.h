#pragma once

#include <QCoro/QCoroTask>

namespace vorlix {

// Every coroutine of ours returns a Task. It starts at once when called and keeps running
// when the Task object is dropped (the frame frees itself at the end), so a dropped Task is a
// detached one: prefer TaskHandle when the work must be stoppable.
template<typename T = void>
using Task = QCoro::Task<T>;

} // namespace vorlix
