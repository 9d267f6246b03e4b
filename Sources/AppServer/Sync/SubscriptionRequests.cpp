// The share, remix and GitHub subscriptions: each asks the service once and sends its answer
// as the subscription's only message. The request runs on its own, so the connection's next
// message need not wait for the service; an answer for a connection gone meanwhile is dropped.
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Records/ServiceSession.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "Service/Endpoints/GitHubEndpoints.h"

#include <QPointer>

namespace vorlix {

namespace {

using ConnectionID = ServiceProjectList::ConnectionID;

// The text a user is shown for the service's failure.
GitHubSubscriptionFailure failureMessage(const std::exception_ptr& failure)
{
    if (const auto* error = findInChain<Error>(failure))
        return { error->displayDescription() };
    return { describeFailure(failure) };
}

// What the service answers, as the subscription's message; a failure as its text, a stop as a stop.
// The connections the list was given: reached only while it lives.
template<class Message, class Ask, class Succeed>
Task<> answerOnce(QPointer<ServiceProjectList> sync, AppServerConnections* connections, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, Ask ask, Succeed succeed)
{
    std::optional<Message> message;
    try {
        auto result = co_await ask();
        message = Message { succeed(std::move(result)) };
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        message = Message { failureMessage(std::current_exception()) };
    }
    if (sync)
        connections->send(connectionID, subscriptionID, *message);
}

// Learnt once: the first answer stays until the host's GitHub link is announced as changed. A
// service out of reach counts as connected, so that nothing is hidden that may work. The list
// and its connections are reached only while it lives.
Task<> answerGitHubConnected(QPointer<ServiceProjectList> sync, AppServerConnections* connections,
    AuthenticatedAPIClient client, ConnectionID connectionID, AppServerSubscriptionID subscriptionID)
{
    const auto account = co_await ignoringFailure(gitHubAccount(client));
    const bool connected = !account || account->has_value();
    if (!sync)
        co_return;
    if (!sync->hostGitHubIsConnected())
        sync->setHostGitHubIsConnected(connected);
    const GitHubConnectedSubscription::Snapshot snapshot { *sync->hostGitHubIsConnected() };
    connections->send(connectionID, subscriptionID, GitHubConnectedSubscription::ServerMessage { snapshot });
}

} // namespace

void ServiceProjectList::broadcastGitHubConnected(bool isConnected)
{
    m_hostGitHubIsConnected = isConnected;
    m_connections.publish(
        "githubConnected", GitHubConnectedSubscription::ServerMessage { GitHubConnectedSubscription::Snapshot { isConnected } });
}

Task<> ServiceProjectList::startSubscriptionRequest(
    ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SubscriptionRequest request, std::stop_token stop)
{
    checkCancellation(stop);
    QPointer<ServiceProjectList> self(this);
    const auto client = m_services.session.client();
    std::optional<Task<>> answer;
    if (const auto* share = std::get_if<ShareProjectSubscription>(&request)) {
        auto ask = [projects = &m_services.agentProjects, projectID = share->projectID] { return projects->agentProjectShareURL(projectID); };
        auto succeed = [](const QUrl& url) { return ShareProjectSubscription::Success { url.toString(QUrl::FullyEncoded).toStdString() }; };
        answer = answerOnce<ShareProjectSubscription::ServerMessage>(
            self, &m_connections, connectionID, subscriptionID, std::move(ask), succeed);
    } else if (const auto* remix = std::get_if<RemixProjectSubscription>(&request)) {
        auto ask = [projects = &m_services.agentProjects, shareID = remix->shareID.rawValue(), forceCopy = remix->forceCopy] {
            return projects->remixSharedAgentProject(shareID, forceCopy);
        };
        auto succeed = [](const AgentProject::ID& projectID) { return RemixProjectSubscription::Success { projectID.rawValue() }; };
        answer = answerOnce<RemixProjectSubscription::ServerMessage>(
            self, &m_connections, connectionID, subscriptionID, std::move(ask), succeed);
    } else if (std::holds_alternative<GitHubAccountSubscription>(request)) {
        auto ask = [client] { return gitHubAccount(client); };
        auto succeed = [](std::optional<GitHubAccount> account) { return GitHubAccountSubscription::Snapshot { std::move(account) }; };
        answer = answerOnce<GitHubAccountSubscription::ServerMessage>(
            self, &m_connections, connectionID, subscriptionID, std::move(ask), succeed);
    } else if (const auto* repositories = std::get_if<GitHubRepositoriesSubscription>(&request)) {
        auto ask = [client, installationID = repositories->installationID] { return gitHubRepositories(client, installationID); };
        auto succeed = [](std::vector<GitHubRepository> list) { return GitHubRepositoriesSubscription::Snapshot { std::move(list) }; };
        answer = answerOnce<GitHubRepositoriesSubscription::ServerMessage>(
            self, &m_connections, connectionID, subscriptionID, std::move(ask), succeed);
    } else if (m_hostGitHubIsConnected) {
        // Known already: the answer goes before the handler returns.
        m_connections.send(connectionID, subscriptionID,
            GitHubConnectedSubscription::ServerMessage { GitHubConnectedSubscription::Snapshot { *m_hostGitHubIsConnected } });
    } else {
        answer = answerGitHubConnected(self, &m_connections, client, connectionID, subscriptionID);
    }
    if (answer)
        detach(std::move(*answer), m_logger);
    co_return;
}

} // namespace vorlix
