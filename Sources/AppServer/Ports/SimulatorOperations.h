/*
 * Callers reach preview sessions through one abstract class with no state of its own. Operations
 * that may wait return a Task and take their arguments by value, with a stop token; the immediate
 * ones return directly and borrow by reference. A stream is begun for a subscription, then its
 * answer, candidates and stop are addressed by project, slot and connection.
 */
#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "Base/Async/Task.h"
#include "BuildPipeline/Build/BuildProject.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Service/Records/AgentProject.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// A forward declaration is enough because the action is only passed by reference; code that builds
// or reads one needs the full definition.
struct SimulatorSlotAction;

// What the server's other parts and its clients' requests reach of the simulator sessions: the
// simulator subscriptions and their streams, the budget's retries, the broadcasts, the platforms
// a folder supports, the automatic run and the slots' controls. The sessions implement it;
// every caller reaches them through it.
class SimulatorOperations {
public:
    using ConnectionID = AppServerConnectionID;

    virtual ~SimulatorOperations() = default;

    virtual Task<> subscribeSimulator(
        ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SimulatorSubscription parameters, std::stop_token stop = {})
        = 0;
    virtual std::vector<PreviewSlotID> activeStreamSlotIDs(const AgentProject::ID& projectID) const = 0;
    virtual Task<> stopSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop = {}) = 0;
    // Carries neither connection nor subscription, so the call itself tells only which project
    // lost a subscriber.
    virtual Task<> removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
    // Takes no project because the budget is shared: a device given up in one project can let a
    // slot in another proceed.
    virtual Task<> resumeBudgetLimitedSlots(std::stop_token stop = {}) = 0;
    virtual void broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID) = 0;
    virtual Task<std::optional<SupportedPlatforms>> resolveSupportedPlatforms(
        AgentProject::ID projectID, std::filesystem::path projectURL, std::stop_token stop = {})
        = 0;
    virtual void supportedPlatformsDidChange(const AgentProject::ID& projectID, const SupportedPlatforms& platforms) = 0;
    virtual Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) = 0;
    virtual Task<> simulatorRun(AgentProject::ID projectID, BuildProject project, std::stop_token stop = {}) = 0;
    virtual Task<> simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) = 0;
    virtual void simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID) = 0;
    virtual Task<> simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) = 0;
    virtual Task<> simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) = 0;
    virtual void simulatorSlotAction(const AgentProject::ID& projectID, const PreviewSlotID& slotID, const SimulatorSlotAction& action) = 0;
    // The subscription is named here and in none of the later stream calls, so the link from
    // stream to subscription has to be made at this point.
    virtual Task<> startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID,
        AppServerSubscriptionID subscriptionID, std::stop_token stop = {})
        = 0;
    // The client sends the SDP answer, so the offer comes from the server's side.
    virtual Task<> handleSimulatorStreamAnswer(
        AgentProject::ID projectID, PreviewSlotID slotID, std::string sdp, ConnectionID connectionID, std::stop_token stop = {})
        = 0;
    // The index counts the SDP's media sections from zero, so 0 with no mid still identifies the
    // first section.
    virtual Task<> handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string candidate,
        std::int32_t sdpMLineIndex, std::optional<std::string> sdpMid, ConnectionID connectionID, std::stop_token stop = {})
        = 0;
};

} // namespace vorlix
