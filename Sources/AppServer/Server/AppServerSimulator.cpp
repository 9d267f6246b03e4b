// The server's simulator operations, carried out by its simulator sessions (Simulator/); those
// tests vary go through the sessions' port.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Simulator/SimulatorSessions.h"

#include <utility>

namespace vorlix {

std::shared_ptr<AppServer::SimulatorSession> AppServer::simulatorSession(const AgentProject::ID& projectID) const
{
    return m_simulatorSessions->simulatorSession(projectID);
}

void AppServer::setEmbeddedDevicePool(EmbeddedDevicePool* pool)
{
    m_simulatorSessions->setEmbeddedDevicePool(pool);
}

void AppServer::setStreamSessionFactory(StreamSessionFactory factory)
{
    m_simulatorSessions->setStreamSessionFactory(std::move(factory));
}

Task<> AppServer::addSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->addSimulatorSubscriber(std::move(projectID), std::move(stop));
}

Task<> AppServer::removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->port().removeSimulatorSubscriber(std::move(projectID), std::move(stop));
}

Task<> AppServer::resumeBudgetLimitedSlots(std::stop_token stop)
{
    return m_simulatorSessions->port().resumeBudgetLimitedSlots(std::move(stop));
}

Task<> AppServer::releaseSimulatorSession(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->releaseSimulatorSession(std::move(projectID), std::move(stop));
}

Task<std::optional<SupportedPlatforms>> AppServer::resolveSupportedPlatforms(
    AgentProject::ID projectID, std::filesystem::path projectURL, std::stop_token stop)
{
    return m_simulatorSessions->port().resolveSupportedPlatforms(std::move(projectID), std::move(projectURL), std::move(stop));
}

Task<> AppServer::ensurePreviewController(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->ensurePreviewController(std::move(projectID), std::move(stop));
}

void AppServer::broadcastSimulator(const SimulatorServerMessages::Value& message, const AgentProject::ID& projectID)
{
    m_simulatorSessions->port().broadcastSimulator(message, projectID);
}

void AppServer::sendSimulatorMessage(
    const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const SimulatorServerMessages::Value& message)
{
    m_simulatorSessions->sendSimulatorMessage(connectionID, subscriptionID, message);
}

Task<std::optional<AppServerSimulatorDeviceInfo>> AppServer::simulatorDeviceInfo(
    AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    return m_simulatorSessions->simulatorDeviceInfo(std::move(projectID), std::move(slotID), std::move(stop));
}

Task<std::vector<Diagnostic>> AppServer::buildForAgent(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->buildForAgent(std::move(projectID), std::move(stop));
}

Task<std::vector<Diagnostic>> AppServer::addWidgetToPreview(AgentProject::ID projectID, std::string extensionBundleIdentifier,
    std::string containerBundleIdentifier, std::string widgetIdentifier, std::stop_token stop)
{
    return m_simulatorSessions->addWidgetToPreview(std::move(projectID), std::move(extensionBundleIdentifier),
        std::move(containerBundleIdentifier), std::move(widgetIdentifier), std::move(stop));
}

Task<> AppServer::simulatorRun(AgentProject::ID projectID, BuildProject project, std::stop_token stop)
{
    return m_simulatorSessions->port().simulatorRun(std::move(projectID), std::move(project), std::move(stop));
}

Task<> AppServer::simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    return m_simulatorSessions->port().simulatorActivateSlot(std::move(projectID), std::move(slotID), std::move(stop));
}

void AppServer::simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID)
{
    m_simulatorSessions->port().simulatorHandleFirstFrame(projectID, slotID);
}

Task<> AppServer::simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    return m_simulatorSessions->port().simulatorGoHome(std::move(projectID), std::move(slotID), std::move(stop));
}

Task<> AppServer::simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token stop)
{
    return m_simulatorSessions->port().simulatorOpenAppSwitcher(std::move(projectID), std::move(slotID), std::move(stop));
}

void AppServer::simulatorSlotAction(const AgentProject::ID& projectID, const PreviewSlotID& slotID, const SimulatorSlotAction& action)
{
    m_simulatorSessions->port().simulatorSlotAction(projectID, slotID, action);
}

void AppServer::resumeAllSlots(const AgentProject::ID& projectID)
{
    m_simulatorSessions->resumeAllSlots(projectID);
}

Task<> AppServer::requestAutoRun(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->port().requestAutoRun(std::move(projectID), std::move(stop));
}

std::vector<PreviewSlotID> AppServer::activeStreamSlotIDs(const AgentProject::ID& projectID) const
{
    return m_simulatorSessions->port().activeStreamSlotIDs(projectID);
}

void AppServer::stopSlotStream(SimulatorSession& session, const PreviewSlotID& slotID)
{
    m_simulatorSessions->stopSlotStream(session, slotID);
}

Task<> AppServer::startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID,
    AppServerSubscriptionID subscriptionID, std::stop_token stop)
{
    return m_simulatorSessions->port().startSimulatorStream(
        std::move(projectID), std::move(slotID), connectionID, std::move(subscriptionID), std::move(stop));
}

Task<> AppServer::handleSimulatorStreamAnswer(
    AgentProject::ID projectID, PreviewSlotID slotID, std::string sdp, ConnectionID connectionID, std::stop_token stop)
{
    return m_simulatorSessions->port().handleSimulatorStreamAnswer(
        std::move(projectID), std::move(slotID), std::move(sdp), connectionID, std::move(stop));
}

Task<> AppServer::handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string candidate,
    std::int32_t sdpMLineIndex, std::optional<std::string> sdpMid, ConnectionID connectionID, std::stop_token stop)
{
    return m_simulatorSessions->port().handleSimulatorStreamICECandidate(
        std::move(projectID), std::move(slotID), std::move(candidate), sdpMLineIndex, std::move(sdpMid), connectionID, std::move(stop));
}

Task<> AppServer::stopSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop)
{
    return m_simulatorSessions->port().stopSimulatorStream(std::move(projectID), std::move(slotID), connectionID, std::move(stop));
}

Task<> AppServer::pushCurrentFrame(
    std::shared_ptr<SimulatorSession> session, PreviewSlotID slotID, std::shared_ptr<WebRTCStreamSession> stream, std::stop_token stop)
{
    return m_simulatorSessions->pushCurrentFrame(std::move(session), std::move(slotID), std::move(stream), std::move(stop));
}

// MARK: The simulator setup gate

SimulatorSetupWait& AppServer::simulatorSetup()
{
    return m_simulatorSessions->simulatorSetup();
}

Task<bool> AppServer::isSimulatorSetupComplete(SupportedPlatforms platforms, std::stop_token stop)
{
    return m_simulatorSessions->isSimulatorSetupComplete(std::move(platforms), std::move(stop));
}

void AppServer::supportedPlatformsDidChange(const AgentProject::ID& projectID, const SupportedPlatforms& platforms)
{
    m_simulatorSessions->port().supportedPlatformsDidChange(projectID, platforms);
}

Task<bool> AppServer::shouldSuppressAutoRun(AgentProject::ID projectID, std::stop_token stop)
{
    return m_simulatorSessions->shouldSuppressAutoRun(std::move(projectID), std::move(stop));
}

} // namespace vorlix
