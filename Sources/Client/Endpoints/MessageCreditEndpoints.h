#pragma once

#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "Client/Endpoints/MessageUsage.h"
#include "Client/Environment/AppInfo.h"
#include "Client/Records/Identifiers.h"
#include "Client/Transport/APIClient.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vorlix {

// Metering of messages against the account's credits.
QCoro::Task<bool> canSendMessage(AuthenticatedAPIClient client, bool isSubscribed, std::int64_t amount, AppInfo app);
// Charges a message; the usage after the charge.
QCoro::Task<MessageUsage> attemptSendMessage(AuthenticatedAPIClient client, bool isSubscribed, std::int64_t amount,
                                             AppInfo app, AIUsage usage, MessageID messageID,
                                             AIModel::Family modelFamily);
// Reports a message that a coding agent sent; whether the service counted it.
QCoro::Task<bool> trackAgentSend(AuthenticatedAPIClient client, AppInfo app, std::string projectID,
                                 std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> modelFamily);
// Whether the message can be refunded, and why not when the service says.
QCoro::Task<std::pair<bool, std::optional<std::string>>> canRefundMessage(AuthenticatedAPIClient client, MessageID messageID);
// Whether the refund happened, and the usage after it.
QCoro::Task<std::pair<bool, MessageUsage>> attemptRefund(AuthenticatedAPIClient client, MessageID messageID, AppInfo app);
QCoro::Task<MessageUsage> messageUsage(AuthenticatedAPIClient client);

} // namespace vorlix
