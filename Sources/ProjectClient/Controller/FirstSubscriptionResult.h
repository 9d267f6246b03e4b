#pragma once

#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Foundation/Observation/AsyncObservations.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorlix {

namespace detail {
template<SubscriptionResource R>
Task<> endSubscriptionQuietly(std::shared_ptr<AppServerConnection> connection, std::shared_ptr<Subscription<R>> subscription)
{
    try {
        co_await connection->unsubscribe(std::move(subscription));
    } catch (...) {
        // The answer is in; the server forgets the subscription with the connection anyway.
    }
}
} // namespace detail

// A question the server answers through a subscription (an account, a share link, a file's
// bytes): subscribes without a handler, waits for the first state in which `take` finds a
// result, holding only the newest state meanwhile, and ends the subscription in a task of its
// own on every way out, ignoring that task's failure. Nothing when the connection closes
// first. A failure to subscribe, and a stop, reach the caller. Main thread only.
template<SubscriptionResource R, class Result>
Task<std::optional<Result>> firstSubscriptionResult(std::shared_ptr<AppServerConnection> connection, R resource,
    std::function<std::optional<Result>(const typename SubscriptionTraits<R>::State&)> take, Logger logger, std::stop_token stop = {})
{
    auto subscription = co_await connection->subscribe(std::move(resource), {}, stop);
    // Absent once the connection has closed; otherwise what the state answers so far.
    using Seen = std::optional<std::optional<Result>>;
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
        AsyncObservations<Seen> observations(AsyncStream<Seen>::BufferingPolicy::bufferingNewest(1), [connection, subscription, take](ObservationTracker& tracker) {
            if (!tracker.read(connection->connectedState()))
                return Seen();
            return Seen(take(tracker.read(subscription->observableState())));
        });
        auto seen = observations.makeAsyncIterator();
        while (auto next = co_await seen.next(stop)) {
            if (!*next)
                break;
            if (**next) {
                result = std::move(**next);
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    detach(detail::endSubscriptionQuietly(connection, subscription), logger);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace vorlix
