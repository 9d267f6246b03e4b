#pragma once

#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "Service/Endpoints/MessageUsage.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Records/Identifiers.h"
#include "Service/Transport/APIClient.h"

#include "Base/Async/Task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vorlix {

// Metering of messages against the account's credits.
Task<bool> canSendMessage(AuthenticatedAPIClient client, bool isSubscribed, std::int64_t amount, AppInfo app, std::stop_token stop = {});
// Charges a message; the usage after the charge.
Task<MessageUsage> attemptSendMessage(AuthenticatedAPIClient client, bool isSubscribed, std::int64_t amount, AppInfo app, AIUsage usage,
    MessageID messageID, AIModel::Family modelFamily, std::stop_token stop = {});
// Reports a message that a coding agent sent; whether the service counted it.
Task<bool> trackAgentSend(AuthenticatedAPIClient client, AppInfo app, std::string projectID, std::optional<AppInfo> remoteApp,
    std::optional<AIModel::Family> modelFamily, std::stop_token stop = {});
// Whether the message can be refunded, and why not when the service says.
Task<std::pair<bool, std::optional<std::string>>> canRefundMessage(
    AuthenticatedAPIClient client, MessageID messageID, std::stop_token stop = {});
// Whether the refund happened, and the usage after it.
Task<std::pair<bool, MessageUsage>> attemptRefund(
    AuthenticatedAPIClient client, MessageID messageID, AppInfo app, std::stop_token stop = {});
Task<MessageUsage> messageUsage(AuthenticatedAPIClient client, std::stop_token stop = {});

} // namespace vorlix
