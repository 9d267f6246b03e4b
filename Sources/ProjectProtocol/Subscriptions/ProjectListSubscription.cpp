/*
 * Keeps a map of projects in step with the server: a snapshot replaces it, while an upsert or a
 * delete changes one entry.
 */
#include "ProjectProtocol/Subscriptions/ProjectListSubscription.h"

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(ProjectListSubscription::ServerMessage::Value);

void SubscriptionTraits<ProjectListSubscription>::apply(
    const ServerMessage& message, State& state, SubscriptionContext<ProjectListSubscription>&)
{
    using M = ServerMessage;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, M::Snapshot>) {
                state.projects = m.projects;
                state.hasReceivedSnapshot = true;
            } else if constexpr (std::is_same_v<T, M::Upsert>) {
                // Adds an unknown project or overwrites a known one, so a repeated upsert changes
                // nothing.
                state.projects.insert_or_assign(m.projectID, m.record);
            } else {
                // Only Delete is left; erasing an ID that is not in the map does nothing.
                state.projects.erase(m.projectID);
            }
        },
        message.value);
}

} // namespace vorlix
