#include "Client/Session/Session.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Client/Endpoints/MessageCreditEndpoints.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <QPointer>

namespace vorlix {

// The application information is looked up before anything is sent, so a bundle without it
// fails the check, the charge and the refund with nothing on the wire. The usage cache is
// written only after the service answered, on the store the session holds at that moment.

namespace {

// Runs with its own client and copy of the session's API client: a report under way finishes
// with the token of the session that started it, even after that session signed out.
Task<> reportAgentSend(QPointer<VorlixClient> client, AuthenticatedAPIClient apiClient, std::string projectID,
    std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> modelFamily)
{
    try {
        if (!client)
            co_return;
        AppInfo app = client->resolvedAppInfo();
        co_await vorlix::trackAgentSend(std::move(apiClient), std::move(app), std::move(projectID), std::move(remoteApp), modelFamily);
    } catch (...) {
        CrashReporter::captureError(std::current_exception());
    }
}

} // namespace

MessageUsage VorlixClient::Session::messageUsage() const
{
    if (const auto& cached = storage().messageUsageCache().value())
        return *cached;
    // Shown until the first usage arrives: a subscriber with no lots and no free allowance.
    return MessageUsage { SubscriberMessageUsage {} };
}

Task<bool> VorlixClient::Session::canSendMessage(bool isSubscribed, std::int64_t amount, std::stop_token stop)
{
    AppInfo app = m_client.resolvedAppInfo();
    co_return co_await vorlix::canSendMessage(apiClient(), isSubscribed, amount, std::move(app), stop);
}

Task<> VorlixClient::Session::attemptSendMessage(bool isSubscribed, std::int64_t amount, AIUsage usage, MessageID messageID,
    AIModel::Family modelFamily, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AppInfo app = m_client.resolvedAppInfo();
    auto answer = co_await vorlix::attemptSendMessage(
        apiClient(), isSubscribed, amount, std::move(app), std::move(usage), std::move(messageID), modelFamily, stop);
    if (alive.expired())
        throw CancelledError();
    storage().setMessageUsageCache(std::move(answer));
}

void VorlixClient::Session::trackAgentSend(
    std::string projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> modelFamily)
{
    static const Logger logger("app.vorlix.vorlix", "VorlixClient");
    detach(reportAgentSend(QPointer<VorlixClient>(&m_client), apiClient(), std::move(projectID), std::move(remoteApp), modelFamily), logger);
}

Task<std::pair<bool, std::optional<std::string>>> VorlixClient::Session::canRefundMessage(MessageID messageID, std::stop_token stop)
{
    return vorlix::canRefundMessage(apiClient(), std::move(messageID), stop);
}

Task<bool> VorlixClient::Session::attemptRefund(MessageID messageID, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    AppInfo app = m_client.resolvedAppInfo();
    auto [refunded, usage] = co_await vorlix::attemptRefund(apiClient(), std::move(messageID), std::move(app), stop);
    if (alive.expired())
        throw CancelledError();
    // The usage the service sends replaces the cache even when it refused the refund.
    storage().setMessageUsageCache(std::move(usage));
    co_return refunded;
}

Task<> VorlixClient::Session::refreshMessageUsage(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    auto usage = co_await vorlix::messageUsage(apiClient(), stop);
    if (alive.expired())
        throw CancelledError();
    storage().setMessageUsageCache(std::move(usage));
}

} // namespace vorlix
