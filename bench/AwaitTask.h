#pragma once

// Driving the house's tasks from a benchmark's loop: the Qt event loop runs until the task ends.

#include "Base/Async/Task.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <filesystem>
#include <optional>
#include <stdlib.h>

namespace vorlix::bench {

namespace detail {
template<class T>
Task<> store(Task<T> task, std::optional<T>* result)
{
    result->emplace(co_await std::move(task));
}

inline Task<> finish(Task<> task)
{
    co_await std::move(task);
}
} // namespace detail

template<class T>
T awaited(Task<T> task)
{
    std::optional<T> result;
    auto driver = detail::store(std::move(task), &result);
    while (!driver.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

inline void awaited(Task<> task)
{
    auto driver = detail::finish(std::move(task));
    while (!driver.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
