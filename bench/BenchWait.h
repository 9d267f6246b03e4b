#pragma once

// Runs a task to its end on a local event loop and gives its value or throws its failure; the
// benchmark's main must have made a QCoreApplication.
#include "Base/Async/Task.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <filesystem>
#include <memory>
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

// Runs the event loop until `condition` holds: for work that reports its end only through state
// (a session gone from its registry). A timer keeps the loop waking while nothing else comes.
template<typename Condition>
void waitUntil(Condition condition)
{
    QTimer tick;
    tick.start(1);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A benchmark's scene whose end needs the event loop (a server, its connections): made on first
// use and ended by main while the application still exists, which a function-local static
// would outlive.
template<typename T>
class LoopScene {
public:
    static T& get()
    {
        auto& scene = holder();
        if (!scene)
            scene = std::make_unique<T>();
        return *scene;
    }
    static void end() { holder().reset(); }

private:
    static std::unique_ptr<T>& holder()
    {
        static std::unique_ptr<T> scene;
        return scene;
    }
};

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
