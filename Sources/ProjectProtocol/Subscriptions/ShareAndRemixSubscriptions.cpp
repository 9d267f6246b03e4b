/*
 * Turns a server reply to a share request into a stored result. A reply that claims success still
 * becomes a failure when its URL cannot be used, so observers find either a valid QUrl or an error
 * text.
 */
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(ShareProjectSubscription::ServerMessage::Value);
VORLIX_JSON_UNION_INSTANTIATE(RemixProjectSubscription::ServerMessage::Value);

void SubscriptionTraits<ShareProjectSubscription>::apply(
    const ServerMessage& message, State& state, SubscriptionContext<ShareProjectSubscription>&)
{
    using Result = ShareProjectSubscription::ShareResult;
    if (const auto* failure = std::get_if<GitHubSubscriptionFailure>(&message.value)) {
        state.result = Result { Result::Failure { failure->error } };
        return;
    }
    const std::string& text = std::get<ShareProjectSubscription::Success>(message.value).url;
    // StrictMode stops Qt from repairing malformed text, which would otherwise pass the validity
    // check below.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        state.result = Result { Result::Failure { "Invalid share URL returned by server" } };
    else
        state.result = Result { Result::Success { url } };
}

} // namespace vorlix
