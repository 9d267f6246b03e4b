#pragma once

#include "AppServer/Ports/SimulatorOperations.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Simulator/SimulatorSessions.h"

#include <utility>
#include <vector>

namespace vorlix::test {

// Put in front of a server's simulator sessions, so that what the requests, closing
// connections and the sessions' own work ask of them can be seen or replaced: every operation
// passes on to what stood in front of them before (or to the sessions themselves, when given
// them), unless a subclass replaces it. In front from when it is made until it goes.
class PassingSimulatorOperations : public SimulatorOperations {
public:
    explicit PassingSimulatorOperations(SimulatorSessions& sessions) : PassingSimulatorOperations(sessions, sessions.port()) { }
    PassingSimulatorOperations(SimulatorSessions& sessions, SimulatorOperations& next) : m_sessions(sessions), m_next(next)
    {
        sessions.setPort(*this);
    }
    ~PassingSimulatorOperations() override
    {
        if (&m_sessions.port() == this)
            m_sessions.setPort(m_next);
    }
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

protected:
    // The sessions this stands in front of.
    SimulatorSessions& sessions() const { return m_sessions; }

private:
    SimulatorSessions& m_sessions;
    SimulatorOperations& m_next;
};

// Notes, for each automatic-run request, whether the project's session was armed for a run
// when it came (a run follows only then), and passes the request on.
class AutoRunNoting : public PassingSimulatorOperations {
public:
    AutoRunNoting(SimulatorSessions& sessions, const ProjectSessions& projects) : PassingSimulatorOperations(sessions), m_projects(projects) { }

    std::vector<bool> requests;

    Task<> requestAutoRun(AgentProject::ID projectID, std::stop_token stop = {}) override
    {
        const auto session = m_projects.session(projectID);
        requests.push_back(session && session->shouldAutoRunAfterTurn);
        return PassingSimulatorOperations::requestAutoRun(std::move(projectID), std::move(stop));
    }

private:
    const ProjectSessions& m_projects;
};

} // namespace vorlix::test
