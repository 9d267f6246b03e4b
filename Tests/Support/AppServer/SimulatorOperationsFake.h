#pragma once

#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Ports/SimulatorOperations.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Simulator/SimulatorSessions.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vorlix::test {

// What a test puts in front of a server's simulator sessions, made once with the server (through
// its environment's simulatorOperations) from what it passes on to.
using SimulatorFront = std::function<std::unique_ptr<SimulatorOperations>(SimulatorOperations& next)>;

// Stands in front of a server's simulator sessions, so that what the requests, closing
// connections and the sessions' own work ask of them can be seen or replaced: every operation
// passes on to what it was made in front of (what stood in front before, or the sessions
// themselves), unless a subclass replaces it.
class PassingSimulatorOperations : public SimulatorOperations {
public:
    explicit PassingSimulatorOperations(SimulatorOperations& next) : m_next(next) { }
    PassingSimulatorOperations(const PassingSimulatorOperations&) = delete;
    PassingSimulatorOperations& operator=(const PassingSimulatorOperations&) = delete;

    Task<> subscribeSimulator(
        ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SimulatorSubscription parameters, std::stop_token stop = {}) override
    {
        return m_next.subscribeSimulator(connectionID, std::move(subscriptionID), std::move(parameters), std::move(stop));
    }
    std::vector<PreviewSlotID> activeStreamSlotIDs(const AgentProject::ID& projectID) const override
    {
        return m_next.activeStreamSlotIDs(projectID);
    }
    Task<> stopSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop = {}) override
    {
        return m_next.stopSimulatorStream(std::move(projectID), std::move(slotID), connectionID, std::move(stop));
    }
    Task<> removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop = {}) override
    {
        return m_next.removeSimulatorSubscriber(std::move(projectID), std::move(stop));
    }
    Task<> resumeBudgetLimitedSlots(std::stop_token stop = {}) override { return m_next.resumeBudgetLimitedSlots(std::move(stop)); }
    void broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID) override
    {
        m_next.broadcastSimulator(message, projectID);
    }
    Task<std::optional<SupportedPlatforms>> resolveSupportedPlatforms(
        AgentProject::ID projectID, std::filesystem::path projectURL, std::stop_token stop = {}) override
    {
        return m_next.resolveSupportedPlatforms(std::move(projectID), std::move(projectURL), std::move(stop));
    }
    void supportedPlatformsDidChange(const AgentProject::ID& projectID, const SupportedPlatforms& platforms) override
    {
        m_next.supportedPlatformsDidChange(projectID, platforms);
    }
    Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) override
    {
        return m_next.requestAutoRun(std::move(projectID), std::move(stop));
    }
    Task<> simulatorRun(AgentProject::ID projectID, BuildProject project, std::stop_token stop = {}) override
    {
        return m_next.simulatorRun(std::move(projectID), std::move(project), std::move(stop));
    }
    Task<> simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override
    {
        return m_next.simulatorActivateSlot(std::move(projectID), std::move(slotID), std::move(stop));
    }
    void simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID) override
    {
        m_next.simulatorHandleFirstFrame(projectID, slotID);
    }
    Task<> simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override
    {
        return m_next.simulatorGoHome(std::move(projectID), std::move(slotID), std::move(stop));
    }
    Task<> simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop = {}) override
    {
        return m_next.simulatorOpenAppSwitcher(std::move(projectID), std::move(slotID), std::move(stop));
    }
    void simulatorSlotAction(const AgentProject::ID& projectID, const PreviewSlotID& slotID, const SimulatorSlotAction& action) override
    {
        m_next.simulatorSlotAction(projectID, slotID, action);
    }
    Task<> startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID,
        AppServerSubscriptionID subscriptionID, std::stop_token stop = {}) override
    {
        return m_next.startSimulatorStream(std::move(projectID), std::move(slotID), connectionID, std::move(subscriptionID), std::move(stop));
    }
    Task<> handleSimulatorStreamAnswer(
        AgentProject::ID projectID, PreviewSlotID slotID, std::string sdp, ConnectionID connectionID, std::stop_token stop = {}) override
    {
        return m_next.handleSimulatorStreamAnswer(std::move(projectID), std::move(slotID), std::move(sdp), connectionID, std::move(stop));
    }
    Task<> handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string candidate,
        std::int32_t sdpMLineIndex, std::optional<std::string> sdpMid, ConnectionID connectionID, std::stop_token stop = {}) override
    {
        return m_next.handleSimulatorStreamICECandidate(
            std::move(projectID), std::move(slotID), std::move(candidate), sdpMLineIndex, std::move(sdpMid), connectionID, std::move(stop));
    }

private:
    SimulatorOperations& m_next;
};

// What `behind` makes, with what `front` makes in front of it; either may be empty.
inline SimulatorFront stackedSimulatorFronts(SimulatorFront behind, SimulatorFront front)
{
    // Owns both, the front going first.
    class Stacked final : public PassingSimulatorOperations {
    public:
        Stacked(std::unique_ptr<SimulatorOperations> behind, std::unique_ptr<SimulatorOperations> front)
            : PassingSimulatorOperations(*front)
            , m_behind(std::move(behind))
            , m_front(std::move(front))
        { }

    private:
        std::unique_ptr<SimulatorOperations> m_behind;
        std::unique_ptr<SimulatorOperations> m_front;
    };
    if (!behind)
        return front;
    if (!front)
        return behind;
    return [behind = std::move(behind), front = std::move(front)](SimulatorOperations& next) -> std::unique_ptr<SimulatorOperations> {
        auto inner = behind(next);
        auto outer = front(*inner);
        return std::make_unique<Stacked>(std::move(inner), std::move(outer));
    };
}

// The environment with `front` in front of what it already puts in front of the simulator
// sessions (or of the sessions themselves).
inline AppServerEnvironment inFrontOfSimulator(AppServerEnvironment environment, SimulatorFront front)
{
    environment.simulatorOperations = stackedSimulatorFronts(std::move(environment.simulatorOperations), std::move(front));
    return environment;
}

// Notes, for each automatic-run request, whether the project's session was armed for a run
// when it came (a run follows only then), and passes the request on.
class AutoRunNoting : public PassingSimulatorOperations {
public:
    AutoRunNoting(SimulatorOperations& next, AppServer& server, std::vector<bool>& requests)
        : PassingSimulatorOperations(next)
        , m_server(server)
        , m_requests(requests)
    { }

    Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) override
    {
        const auto session = m_server.projectSessions().session(projectID);
        m_requests.push_back(session && session->shouldAutoRunAfterTurn);
        return PassingSimulatorOperations::requestAutoRun(std::move(projectID), std::move(stop));
    }

private:
    AppServer& m_server;
    std::vector<bool>& m_requests;
};

// What AutoRunNoting notes of a server, held as the server's first base so that the notes are
// there for as long as its simulator sessions are.
struct NotedAutoRuns {
    struct AutoRuns {
        std::vector<bool> requests;
    };
    AutoRuns autoRuns;
};

} // namespace vorlix::test
