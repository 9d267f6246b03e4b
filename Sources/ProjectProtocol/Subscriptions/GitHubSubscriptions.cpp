/*
 * Instantiates the JSON union code for the server messages of the three GitHub subscriptions
 * declared in the header.
 */
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(GitHubAccountSubscription::ServerMessage::Value);
VORLIX_JSON_UNION_INSTANTIATE(GitHubConnectedSubscription::ServerMessage::Value);
VORLIX_JSON_UNION_INSTANTIATE(GitHubRepositoriesSubscription::ServerMessage::Value);

} // namespace vorlix
