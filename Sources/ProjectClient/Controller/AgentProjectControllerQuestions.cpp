/*
 * Puts questions to the server by opening a subscription and taking the first result its state
 * shows, through the shared helper askServer. The GitHub connection is different: it is followed
 * as a stream of booleans by a background task that waits for a connection, subscribes and
 * forwards the known values. One-off questions throw RequestError when there is no connection or
 * no success, while the stream simply finishes.
 */
#include "ProjectClient/Controller/AgentProjectController.h"

#include "ProjectClient/Controller/FirstSubscriptionResult.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Foundation/Observation/AsyncObservations.h"

namespace vorlix {

namespace {

// A question whose subscription ends without an answer fails with the request's own text; a
// stopped caller gets CancelledError, and the subscription is ended either way.
template<SubscriptionResource R, class Result, class Value = std::remove_cvref_t<decltype(std::declval<typename Result::Success&>().value)>>
Task<Value> askServer(std::shared_ptr<AppServerConnection> connection, R resource, std::string failureText, std::stop_token stop)
{
    // The connection was read by the caller at the time of the question, so a missing one fails at
    // once instead of waiting for a later connection.
    if (!connection)
        throw AgentProjectController::RequestError::notConnected();
    // An empty optional means that the state holds no result yet.
    std::function<std::optional<Result>(const typename SubscriptionTraits<R>::State&)> take = [](const auto& state) { return state.result; };
    auto result = co_await firstSubscriptionResult<R, Result>(std::move(connection), std::move(resource), std::move(take),
        AgentProjectController::logger(), stop);
    // No result at all gives the caller's own text, such as "Share request failed". A failure sent
    // by the server is handled next and carries the server's text.
    if (!result)
        throw AgentProjectController::RequestError::serverError(std::move(failureText));
    if (const auto* failure = std::get_if<typename Result::Failure>(&result->value))
        throw AgentProjectController::RequestError::serverError(failure->error);
    // The failure alternative has been ruled out above, so the success value can be moved out.
    co_return std::move(std::get<typename Result::Success>(result->value).value);
}

} // namespace

// MARK: GitHub

Task<std::optional<GitHubAccount>> AgentProjectController::fetchGitHubAccount(std::stop_token stop)
{
    GitHubAccountSubscription resource;
    co_return co_await askServer<GitHubAccountSubscription, GitHubAccountSubscription::Result>(
        connection.value(), std::move(resource), "GitHub account request failed", stop);
}

Task<std::vector<GitHubRepository>> AgentProjectController::fetchGitHubRepositories(std::int64_t installationID, std::stop_token stop)
{
    GitHubRepositoriesSubscription resource { installationID };
    co_return co_await askServer<GitHubRepositoriesSubscription, GitHubRepositoriesSubscription::Result>(
        connection.value(), std::move(resource), "GitHub repositories request failed", stop);
}

AsyncStream<bool> AgentProjectController::gitHubConnectionUpdates()
{
    // The buffer is unbounded, so values yielded before the consumer reads them are kept in order.
    auto [stream, continuation] = AsyncStream<bool>::makeStream(AsyncStream<bool>::BufferingPolicy::unbounded());
    // A weak pointer lets the controller go away while somebody still holds the stream.
    std::weak_ptr<AgentProjectController> weak = weak_from_this();
    auto task = std::make_shared<TaskHandle>(
        [weak, continuation = continuation](std::stop_token stop) { return followGitHubConnection(weak, continuation, stop); });
    // The consumer's end stops the watch; the handle is held by the stream until then.
    continuation.setOnTermination([task](auto) { task->cancel(); });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

// Works in two stages: it waits for the first non-null connection, then forwards the linked state
// from a subscription on it. The paths out, errors and stops included, finish the continuation, so
// a consumer is not left waiting.
Task<> AgentProjectController::followGitHubConnection(
    std::weak_ptr<AgentProjectController> controller, AsyncStream<bool>::Continuation continuation, std::stop_token stop)
{
    std::shared_ptr<AppServerConnection> current;
    try {
        {
            if (controller.expired()) {
                continuation.finish();
                co_return;
            }
            // Only the first connection counts: a controller never connects twice.
            AsyncObservations<std::shared_ptr<AppServerConnection>> connections(
                AsyncStream<std::shared_ptr<AppServerConnection>>::BufferingPolicy::bufferingNewest(1),
                [controller](ObservationTracker& tracker) -> std::shared_ptr<AppServerConnection> {
                    // The controller is locked for one reading at a time, so the observation does
                    // not keep it alive between changes.
                    auto alive = controller.lock();
                    if (!alive)
                        return nullptr;
                    // Registering the read with the tracker is what makes a later change of the
                    // connection produce a new value.
                    tracker.read(alive->connection.changes());
                    return alive->connection.value();
                });
            auto values = connections.makeAsyncIterator();
            while (auto next = co_await values.next(stop)) {
                // A null value means either not connected yet, in which case the loop waits on, or
                // a controller that has gone, which the check below tells apart.
                if (*next) {
                    current = *next;
                    break;
                }
                if (controller.expired())
                    break;
            }
        }
        if (!current) {
            continuation.finish();
            co_return;
        }
        GitHubConnectedSubscription resource;
        // No event handler is needed, because the values are read from the subscription's
        // observable state.
        SubscriptionEventHandler<GitHubConnectedSubscription> noHandler;
        auto subscription = co_await current->subscribe(std::move(resource), std::move(noHandler), stop);
        // Errors while iterating, a stop among them, are swallowed here so that the subscription
        // is still ended below.
        try {
            // Only the newest state is buffered, so quick changes in between may be skipped.
            AsyncObservations<std::optional<bool>> linked(AsyncStream<std::optional<bool>>::BufferingPolicy::bufferingNewest(1),
                [subscription](ObservationTracker& tracker) { return tracker.read(subscription->observableState()).isConnected; });
            auto values = linked.makeAsyncIterator();
            while (auto next = co_await values.next(stop)) {
                // The outer optional ends the loop and the inner one means that the answer is not
                // known yet. The states nullopt, false, true therefore yield false, true.
                if (*next)
                    continuation.yield(**next);
            }
        } catch (...) {
        }
        // The ending runs detached and without the stop token, since that token may already have
        // been stopped.
        detach(detail::endSubscriptionQuietly(current, std::move(subscription)), AgentProjectController::logger());
    } catch (...) {
    }
    // The stream never fails: it finishes.
    continuation.finish();
}

// MARK: Sharing and remixing

Task<QUrl> AgentProjectController::shareProject(AgentProject::ID projectID, std::stop_token stop)
{
    ShareProjectSubscription resource { std::move(projectID) };
    co_return co_await askServer<ShareProjectSubscription, ShareProjectSubscription::ShareResult>(
        connection.value(), std::move(resource), "Share request failed", stop);
}

Task<AgentProject::ID> AgentProjectController::remixProject(std::string shareID, bool forceCopy, std::stop_token stop)
{
    RemixProjectSubscription resource { AgentProjectShareIdentifier(std::move(shareID)), forceCopy };
    // The answer is the new project's raw identifier, which is wrapped in the ID type only on
    // return.
    auto projectID = co_await askServer<RemixProjectSubscription, RemixProjectSubscription::Result>(
        connection.value(), std::move(resource), "Remix request failed", stop);
    co_return AgentProject::ID(std::move(projectID));
}

} // namespace vorlix
