#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

// Helpers shared by the fuzz targets. A target is one LLVMFuzzerTestOneInput that feeds its
// input to one decoder the way the decoder's real caller does, and lets through only what that
// caller does not expect: a sanitizer report, a hang, or an exception the caller would not catch.
namespace vorlix::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size)
{
    return size ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view();
}

inline Data bytes(const std::uint8_t* data, std::size_t size)
{
    return size ? Data(data, data + size) : Data {};
}

// The input's lines, without their "\n", as a line reader hands them on (a last line without
// one included).
inline std::vector<std::string_view> lines(std::string_view input)
{
    std::vector<std::string_view> result;
    while (!input.empty()) {
        const auto end = input.find('\n');
        result.push_back(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    return result;
}

// The input cut into messages: each is a length byte then that many bytes (fewer at the end),
// so a corpus file can hold a sequence of binary messages and mutations keep most of them whole.
inline std::vector<Data> lengthPrefixedMessages(const std::uint8_t* data, std::size_t size)
{
    std::vector<Data> messages;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t end = std::min(size, at + length);
        messages.emplace_back(data + at, data + end);
        at = end;
    }
    return messages;
}

// A folder of this process's own under the temporary folder, removed when the process ends.
// Made once: the fuzzer calls the target many times.
struct TemporaryFolder {
    std::filesystem::path path;

    explicit TemporaryFolder(std::string_view name)
        : path(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// The one application object the targets that need an event loop share; made on first use and
// kept for the life of the process, as the fuzzer calls the target many times.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "vorlix-fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
}

// Runs what the event loop has queued, until nothing is: work that ended with the task (a
// transport's reader told to stop) finishes here, before the next input or the leak check.
inline void drainEvents()
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

namespace detail {
template<class>
struct TaskValue;
template<class T>
struct TaskValue<Task<T>> {
    using type = T;
};

template<class T>
struct RunState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
};

template<class T>
Task<> drive(std::shared_ptr<RunState<T>> state, Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}
} // namespace detail

// Starts the task `make` gives, once the application exists (a task runs up to its first
// suspension as it is made, and may start a timer there), then runs the event loop until the
// task ends and rethrows its failure. A task still running after the deadline is a hang, which
// the target reports by aborting: a decoder must not wait on its input.
template<class Make>
auto run(Make make, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    ensureApplication();
    auto task = make();
    using T = typename detail::TaskValue<decltype(task)>::type;
    auto state = std::make_shared<detail::RunState<T>>();
    auto driver = detail::drive<T>(state, std::move(task));
    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        timer.start(deadline);
        state->loop.exec();
    }
    if (!state->done)
        std::abort();
    drainEvents();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace vorlix::fuzz
