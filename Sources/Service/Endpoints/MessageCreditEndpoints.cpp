/*
 * Asks the service whether a message may be sent, charges it, reports agent messages and handles
 * refunds. The functions keep no state and do no credit arithmetic: each sends one request and
 * returns what the service decided. A refusal expressed in an answer, such as canSend being false,
 * is an ordinary return value and not an error. The usage returned by a charge or refund can
 * replace the one the caller last showed.
 */
#include "Service/Endpoints/MessageCreditEndpoints.h"

namespace vorlix {

namespace {

struct CanSendRequest {
    bool isSubscribed = false;
    std::int64_t amount = 0;
    AppInfo app;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("is_subscribed", &CanSendRequest::isSubscribed),
            jsonField("amount", &CanSendRequest::amount),
            jsonField("app", &CanSendRequest::app),
        };
    }
};

struct CanSendResponse {
    bool canSend = false;
    static constexpr auto codingFields() { return std::tuple { jsonField("can_send", &CanSendResponse::canSend) }; }
};

// Repeats the three fields of the can-send request and adds what was used, which message it was
// and the model family.
struct AttemptSendRequest {
    bool isSubscribed = false;
    std::int64_t amount = 0;
    AppInfo app;
    AIUsage usage;
    // The JSON key here is "message_client_id", while both refund requests send a MessageID as
    // "message_id". The keys must not be unified on this side alone.
    MessageID messageID;
    // The braces give the enum a defined starting value; attemptSendMessage always overwrites it.
    AIModel::Family modelFamily {};
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("is_subscribed", &AttemptSendRequest::isSubscribed),
            jsonField("amount", &AttemptSendRequest::amount),
            jsonField("app", &AttemptSendRequest::app),
            jsonField("usage", &AttemptSendRequest::usage),
            jsonField("message_client_id", &AttemptSendRequest::messageID),
            jsonField("model_family", &AttemptSendRequest::modelFamily),
        };
    }
};

// Nests the usage under a "usage" key, unlike the answer to messages/usage, which is the usage
// object itself.
struct UsageResponse {
    MessageUsage usage;
    static constexpr auto codingFields() { return std::tuple { jsonField("usage", &UsageResponse::usage) }; }
};

struct TrackAgentSendRequest {
    AppInfo app;
    std::string projectID;
    // Optional, as is the model family below, so a caller can report an agent message without
    // knowing either.
    std::optional<AppInfo> remoteApp;
    std::optional<AIModel::Family> modelFamily;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("app", &TrackAgentSendRequest::app),
            jsonField("project_id", &TrackAgentSendRequest::projectID),
            jsonField("remote_app", &TrackAgentSendRequest::remoteApp),
            jsonField("model_family", &TrackAgentSendRequest::modelFamily),
        };
    }
};

struct TrackAgentSendResponse {
    bool tracked = false;
    static constexpr auto codingFields() { return std::tuple { jsonField("tracked", &TrackAgentSendResponse::tracked) }; }
};

struct CanRefundRequest {
    MessageID messageID;
    static constexpr auto codingFields() { return std::tuple { jsonField("message_id", &CanRefundRequest::messageID) }; }
};

struct CanRefundResponse {
    bool canRefund = false;
    // May be empty whichever way the answer goes, so callers must not rely on a text being there
    // when canRefund is false.
    std::optional<std::string> reason;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("can_refund", &CanRefundResponse::canRefund),
            jsonField("reason", &CanRefundResponse::reason),
        };
    }
};

struct RefundRequest {
    MessageID messageID;
    AppInfo app;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("message_id", &RefundRequest::messageID),
            jsonField("app", &RefundRequest::app),
        };
    }
};

struct RefundResponse {
    bool refunded = false;
    // Required even when refunded is false, so attemptRefund always has a usage to return.
    MessageUsage usage;
    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("refunded", &RefundResponse::refunded),
            jsonField("usage", &RefundResponse::usage),
        };
    }
};

} // namespace

// At a call, bool and integer convert to each other silently, so swapping isSubscribed and amount
// would compile; keep their order in mind.
Task<bool> canSendMessage(AuthenticatedAPIClient client, bool isSubscribed, std::int64_t amount, AppInfo app, std::stop_token stop)
{
    const CanSendRequest request { isSubscribed, amount, std::move(app) };
    const auto answer = co_await client.post<CanSendResponse>("messages/can-send", request, stop);
    co_return answer.canSend;
}

Task<MessageUsage> attemptSendMessage(AuthenticatedAPIClient client, bool isSubscribed, std::int64_t amount, AppInfo app, AIUsage usage,
    MessageID messageID, AIModel::Family modelFamily, std::stop_token stop)
{
    // The fields are filled by position and must follow the order of the struct. The moves leave
    // the parameters spent, so nothing after this line may read them.
    const AttemptSendRequest request { isSubscribed, amount, std::move(app), std::move(usage), std::move(messageID), modelFamily };
    auto answer = co_await client.post<UsageResponse>("messages/attempt-send", request, stop);
    // The answer is deliberately not const, since std::move on a const object would copy the
    // usage. Functions that return only a bool can keep theirs const.
    co_return std::move(answer.usage);
}

Task<bool> trackAgentSend(AuthenticatedAPIClient client, AppInfo app, std::string projectID, std::optional<AppInfo> remoteApp,
    std::optional<AIModel::Family> modelFamily, std::stop_token stop)
{
    const TrackAgentSendRequest request { std::move(app), std::move(projectID), std::move(remoteApp), modelFamily };
    // A false result means that the service answered without counting the message; a failed
    // request surfaces as an exception from the await instead.
    const auto answer = co_await client.post<TrackAgentSendResponse>("messages/track-agent-send", request, stop);
    co_return answer.tracked;
}

Task<std::pair<bool, std::optional<std::string>>> canRefundMessage(AuthenticatedAPIClient client, MessageID messageID, std::stop_token stop)
{
    const CanRefundRequest request { std::move(messageID) };
    auto answer = co_await client.post<CanRefundResponse>("messages/can-refund", request, stop);
    // The pair is built from the members' types, so the first part is the verdict and the second
    // the optional reason.
    co_return std::pair { answer.canRefund, std::move(answer.reason) };
}

Task<std::pair<bool, MessageUsage>> attemptRefund(AuthenticatedAPIClient client, MessageID messageID, AppInfo app, std::stop_token stop)
{
    const RefundRequest request { std::move(messageID), std::move(app) };
    auto answer = co_await client.post<RefundResponse>("messages/attempt-refund", request, stop);
    co_return std::pair { answer.refunded, std::move(answer.usage) };
}

Task<MessageUsage> messageUsage(AuthenticatedAPIClient client, std::stop_token stop)
{
    // Decoded directly by the JSONCodec of MessageUsage, with no wrapping record.
    co_return co_await client.get<MessageUsage>("messages/usage", stop);
}

} // namespace vorlix
