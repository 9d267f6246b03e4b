#pragma once

#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "Base/Async/Task.h"
#include "Service/Endpoints/MessageUsage.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Records/Identifiers.h"
#include "Service/Session/SessionLifetime.h"
#include "Service/Session/SessionStorage.h"
#include "Service/Session/VorlixClient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace vorlix {

// A session's message credits: the checks, the charge and the refund, through the session's
// service client; the answers that carry a usage replace the cached one in the store held at
// that moment (given as a function at construction). Main thread only.
class SessionMessageCredits {
public:
    SessionMessageCredits(VorlixClient& client, const AuthenticatedAPIClient& apiClient, std::function<SessionStorage&()> store);
    SessionMessageCredits(const SessionMessageCredits&) = delete;
    SessionMessageCredits& operator=(const SessionMessageCredits&) = delete;

    Task<bool> canSendMessage(bool isSubscribed, std::int64_t amount, std::stop_token stop = {});
    Task<> attemptSendMessage(bool isSubscribed, std::int64_t amount, AIUsage usage, MessageID messageID, AIModel::Family modelFamily,
        std::stop_token stop = {});
    Task<std::pair<bool, std::optional<std::string>>> canRefundMessage(MessageID messageID, std::stop_token stop = {});
    Task<bool> attemptRefund(MessageID messageID, std::stop_token stop = {});
    Task<> refreshMessageUsage(std::stop_token stop = {});
    MessageUsage messageUsage() const;

private:
    VorlixClient& m_client;
    const AuthenticatedAPIClient& m_apiClient;
    std::function<SessionStorage&()> m_store;
    SessionLifetime m_lifetime;
};

} // namespace vorlix
