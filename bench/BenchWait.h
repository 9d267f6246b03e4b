#pragma once

// Runs a task to its end on a local event loop and gives its value or throws its failure; the
// benchmark's main must have made a QCoreApplication.
#include "Base/Async/Task.h"

#include <QEventLoop>

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include <stdlib.h>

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

inline void wait(Task<> task)
{
    auto driver = [](Task<> inner) -> Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    wait(driver(std::move(task)));
}

// A home of the benchmark's own, so that settings and git's configuration come from nowhere else.
inline void useOwnHome(const std::filesystem::path& home)
{
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

} // namespace vorlix::bench
