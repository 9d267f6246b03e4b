#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "Service/Records/AgentProject.h"

#include <vector>

namespace vorlix {

// The clients that watch projects' previews: their simulator subscriptions, each on its
// connection, and what is sent to them.
class SimulatorSubscribers {
public:
    // A project a simulator subscription names, and whether one of those is a connection from
    // another device.
    struct WatchedProject {
        AgentProject::ID projectID;
        bool watchedRemotely = false;
        bool operator==(const WatchedProject&) const = default;
    };

    virtual ~SimulatorSubscribers() = default;

    // To every simulator subscription of the project on every connection; a subscriber the
    // message cannot be written for is skipped.
    virtual void broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID) = 0;
    // To one subscription of one connection; nothing once it is gone.
    virtual void sendSimulatorMessage(
        const AppServerConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const SimulatorServerMessages::Value& message)
        = 0;
    // Each watched project once, in the order the connections and their subscriptions are met.
    virtual std::vector<WatchedProject> watchedSimulatorProjects() const = 0;
    // Whether the connection comes from another device; false once it is gone.
    virtual bool isRemoteConnection(const AppServerConnectionID& connectionID) const = 0;
};

} // namespace vorlix
