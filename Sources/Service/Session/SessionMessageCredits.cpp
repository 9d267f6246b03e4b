#include "Service/Session/SessionMessageCredits.h"

#include "Service/Endpoints/MessageCreditEndpoints.h"

namespace vorlix {

// The application information is looked up before anything is sent, so a bundle without it
// fails the check, the charge and the refund with nothing on the wire. The usage cache is
// written only after the service answered, on the store the session holds at that moment.

SessionMessageCredits::SessionMessageCredits(VorlixClient& client, const AuthenticatedAPIClient& apiClient, std::function<SessionStorage&()> store)
    : m_client(client)
    , m_apiClient(apiClient)
    , m_store(std::move(store))
{
}

MessageUsage SessionMessageCredits::messageUsage() const
{
    if (const auto& cached = m_store().messageUsageCache().value())
        return *cached;
    // Shown until the first usage arrives: a subscriber with no lots and no free allowance.
    return MessageUsage { SubscriberMessageUsage {} };
}

Task<bool> SessionMessageCredits::canSendMessage(bool isSubscribed, std::int64_t amount, std::stop_token stop)
{
    AppInfo app = m_client.resolvedAppInfo();
    co_return co_await vorlix::canSendMessage(m_apiClient, isSubscribed, amount, std::move(app), stop);
}

Task<> SessionMessageCredits::attemptSendMessage(bool isSubscribed, std::int64_t amount, AIUsage usage, MessageID messageID,
    AIModel::Family modelFamily, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AppInfo app = m_client.resolvedAppInfo();
    auto answer = co_await vorlix::attemptSendMessage(
        m_apiClient, isSubscribed, amount, std::move(app), std::move(usage), std::move(messageID), modelFamily, stop);
    SessionLifetime::require(alive);
    m_store().setMessageUsageCache(std::move(answer));
}

Task<std::pair<bool, std::optional<std::string>>> SessionMessageCredits::canRefundMessage(MessageID messageID, std::stop_token stop)
{
    return vorlix::canRefundMessage(m_apiClient, std::move(messageID), stop);
}

Task<bool> SessionMessageCredits::attemptRefund(MessageID messageID, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    AppInfo app = m_client.resolvedAppInfo();
    auto [refunded, usage] = co_await vorlix::attemptRefund(m_apiClient, std::move(messageID), std::move(app), stop);
    SessionLifetime::require(alive);
    // The usage the service sends replaces the cache even when it refused the refund.
    m_store().setMessageUsageCache(std::move(usage));
    co_return refunded;
}

Task<> SessionMessageCredits::refreshMessageUsage(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_lifetime.token();
    auto usage = co_await vorlix::messageUsage(m_apiClient, stop);
    SessionLifetime::require(alive);
    m_store().setMessageUsageCache(std::move(usage));
}

} // namespace vorlix
