// The connections as the previews' subscribers: what the simulator sessions send to the
// simulator subscriptions, and which projects those watch.
#include "AppServer/Connection/AppServerConnections.h"

#include <unordered_map>
#include <utility>

namespace vorlix {

// Goes through every connection but encodes the message once per encoder, since publish shares its
// payloads across them.
void AppServerConnections::broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID)
{
    publish(SubscriptionTraits<SimulatorSubscription>::kind, message, [&projectID](const JSON& parameters) {
        const auto found = parameters.find("projectID");
        // The checks run in this order because get_ref needs an existing string; parameters
        // without one simply don't match.
        return found != parameters.end() && found->is_string() && found->get_ref<const std::string&>() == projectID.rawValue();
    });
}

// Neither the project nor the subscription's kind is checked here: the two identifiers alone pick
// the receiver.
void AppServerConnections::sendSimulatorMessage(
    const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const SimulatorServerMessages::Value& message)
{
    send(connectionID, subscriptionID, message);
}

std::vector<SimulatorSubscribers::WatchedProject> AppServerConnections::watchedSimulatorProjects() const
{
    std::vector<WatchedProject> watched;
    std::unordered_map<AgentProject::ID, std::size_t> positions;
    for (const auto& [connectionID, state] : m_connections) {
        const bool remote = std::holds_alternative<AppServerConnectionSource::Remote>(state->source.value);
        for (const auto& [subscriptionID, subscription] : state->simulatorSubscriptions) {
            // The size is read before the push, so it is the index the new entry will get:
            // projects A, B, A yield 0, 1, then A's existing 0.
            const auto [position, added] = positions.try_emplace(subscription.projectID, watched.size());
            if (added)
                watched.push_back(WatchedProject { subscription.projectID, false });
            // Only ever raised, so one remote watcher is enough, whatever order the unordered map
            // yields.
            if (remote)
                watched[position->second].watchedRemotely = true;
        }
    }
    return watched;
}

bool AppServerConnections::isRemoteConnection(const ConnectionID& connectionID) const
{
    const auto found = m_connections.find(connectionID);
    // False also covers an unknown connection, so it doesn't prove a local one.
    return found != m_connections.end() && std::holds_alternative<AppServerConnectionSource::Remote>(found->second->source.value);
}

} // namespace vorlix
