#pragma once

// Runs a task to its end on a local event loop and gives its value or throws its failure; the
// benchmark's main must have made a QCoreApplication.
#include "Base/Async/Task.h"

#include <QEventLoop>

#include <exception>
#include <optional>
#include <utility>

namespace vorlix::bench {

template<typename T>
T wait(Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    auto driver = [&]() -> Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = driver();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

} // namespace vorlix::bench
