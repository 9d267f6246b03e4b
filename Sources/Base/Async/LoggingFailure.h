#pragma once

#include "Base/Async/Detach.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

#include <fmt/format.h>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vorlix {

namespace detail {
template<class T>
struct UnlessFailed {
    using type = std::optional<T>;
};
template<>
struct UnlessFailed<void> {
    using type = bool;
};

// Work that is called and ends before the call returns (a Task is awaited instead).
template<class F>
concept PlainWork = std::invocable<F&> && !QCoro::detail::isTask<std::invoke_result_t<F&>>::value;

template<class... Args>
void logFailure(const Logger& logger, Logger::Level level, fmt::format_string<Args..., std::string> format,
    const std::exception_ptr& failure, const Args&... args)
{
    if (logger.isEnabled(level))
        logger.log(level, fmt::format(fmt::runtime(fmt::string_view(format)), args..., describeFailure(failure)));
}

// Awaits the work; a stop passes on, any other failure goes to `report` and ends in none.
template<class T, class Report>
Task<typename UnlessFailed<T>::type> unlessFailed(Task<T> work, Report report)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            co_return true;
        } else {
            co_return co_await std::move(work);
        }
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        report(std::current_exception());
    }
    co_return typename UnlessFailed<T>::type {};
}
} // namespace detail

// What work run through loggingFailure() or ignoringFailure() hands back: its value, or none
// when it failed; for work without a value, whether it succeeded.
template<class T>
using UnlessFailed = typename detail::UnlessFailed<T>::type;

// Work whose failure is reported and then lived with. Awaits `work`: a stop (however wrapped)
// passes on as it came; any other failure is logged through `logger` and ends in none. The
// format's last placeholder takes the failure's text, `args` the ones before it:
//
//     co_await loggingFailure(repository.checkout(branch, stop), logger,
//         "Checkout of {} failed for project {}: {}", branch, project);
//     auto servers = co_await loggingFailure(fetchServers(stop), logger, "Failed to fetch servers: {}");
//     co_return std::move(servers).value_or(std::vector<Server> {});
//
// At error level unless a level is given. Name the outcome before testing it: g++ 12
// mishandles a co_await inside an if condition.
template<class T, class... Args>
Task<UnlessFailed<T>> loggingFailure(
    Task<T> work, Logger logger, Logger::Level level, fmt::format_string<Args..., std::string> format, Args... args)
{
    auto report = [logger = std::move(logger), level, format, ... args = std::move(args)](
                      const std::exception_ptr& failure) { detail::logFailure<Args...>(logger, level, format, failure, args...); };
    return detail::unlessFailed(std::move(work), std::move(report));
}

template<class T, class... Args>
Task<UnlessFailed<T>> loggingFailure(Task<T> work, Logger logger, fmt::format_string<Args..., std::string> format, Args... args)
{
    return loggingFailure<T, Args...>(std::move(work), std::move(logger), Logger::Level::Error, format, std::move(args)...);
}

// The same for work that does not suspend: calls `work` and hands back what it returns.
template<detail::PlainWork F, class... Args>
UnlessFailed<std::invoke_result_t<F&>> loggingFailure(
    F&& work, const Logger& logger, Logger::Level level, fmt::format_string<Args..., std::string> format, const Args&... args)
{
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            std::invoke(work);
            return true;
        } else {
            return std::invoke(work);
        }
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        detail::logFailure<Args...>(logger, level, format, std::current_exception(), args...);
    }
    return UnlessFailed<R> {};
}

template<detail::PlainWork F, class... Args>
UnlessFailed<std::invoke_result_t<F&>> loggingFailure(
    F&& work, const Logger& logger, fmt::format_string<Args..., std::string> format, const Args&... args)
{
    return loggingFailure<F, Args...>(std::forward<F>(work), logger, Logger::Level::Error, format, args...);
}

// Work whose failure changes nothing: awaits `work`, a stop passes on as it came, any other
// failure ends in none without a word. Say at the call why nothing is lost.
template<class T>
Task<UnlessFailed<T>> ignoringFailure(Task<T> work)
{
    return detail::unlessFailed(std::move(work), [](const std::exception_ptr&) {});
}

} // namespace vorlix
