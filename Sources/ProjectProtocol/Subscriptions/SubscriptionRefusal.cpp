/*
 * Encodes a refusal as the failure message of the refused kind. The transcript has its own error
 * case and is handled first; the four kinds that share GitHubSubscriptionFailure are then tried in
 * turn.
 */
#include "ProjectProtocol/Subscriptions/SubscriptionRefusal.h"

#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/JSON/JSONCodec.h"

namespace vorlix {

namespace {

template<class R>
std::optional<Data> failureOf(std::string_view kind, const std::string& reason, const JSONEncoder& encoder)
{
    // An empty result means "not this kind" and lets the caller's loop go on to the next
    // candidate.
    if (kind != SubscriptionTraits<R>::kind)
        return std::nullopt;
    using ServerMessage = typename SubscriptionTraits<R>::ServerMessage;
    return dataFromString(encoder.encode(ServerMessage { GitHubSubscriptionFailure { reason } }));
}

} // namespace

std::optional<Data> subscriptionRefusal(std::string_view kind, const std::string& reason, const JSONEncoder& encoder)
{
    if (kind == SubscriptionTraits<TranscriptSubscription>::kind)
        return dataFromString(encoder.encode(TranscriptServerMessage(TranscriptServerMessage::AgentError { reason })));
    // The instantiations share one signature, so they fit in a single list of function pointers. A
    // new kind that fails with GitHubSubscriptionFailure has to be added here, or its refusal
    // yields nothing.
    for (auto refusal : { failureOf<GitHubAccountSubscription>, failureOf<GitHubRepositoriesSubscription>,
             failureOf<ShareProjectSubscription>, failureOf<RemixProjectSubscription> }) {
        if (auto payload = refusal(kind, reason, encoder))
            return payload;
    }
    return std::nullopt;
}

} // namespace vorlix
