// The agent turn's operations, carried by the turn runner.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Turns/TurnRunner.h"

namespace vorlix {

Task<> AppServer::sendMessage(ClientMessage::SendMessage request, ConnectionID connectionID, std::stop_token stop)
{
    return m_turnRunner->sendMessage(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::stopAgent(ClientMessage::StopAgent request, ConnectionID connectionID, std::stop_token stop)
{
    return m_turnRunner->stopAgent(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::respondToQuestion(ClientMessage::RespondToQuestion request, ConnectionID connectionID, std::stop_token stop)
{
    return m_turnRunner->respondToQuestion(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::setActiveConversation(ClientMessage::SetActiveConversation request, ConnectionID connectionID, std::stop_token stop)
{
    return m_turnRunner->setActiveConversation(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::setConversationModel(ClientMessage::SetConversationModel request, ConnectionID connectionID, std::stop_token stop)
{
    return m_turnRunner->setConversationModel(std::move(request), connectionID, std::move(stop));
}

Task<> AppServer::loadTranscriptHistory(ClientMessage::LoadTranscriptHistory request, ConnectionID connectionID, std::stop_token stop)
{
    return m_turnRunner->loadTranscriptHistory(std::move(request), connectionID, std::move(stop));
}

std::optional<AIModel::Family> AppServer::storedModelFamily(
    const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const
{
    return m_turnRunner->storedModelFamily(projectID, conversationID);
}

std::optional<AIModel::Family> AppServer::conversationModel(const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    return m_turnRunner->conversationModel(projectID, conversationID);
}

Task<> AppServer::handleAgentOutputLine(std::string line, AgentProject::ID projectID, std::stop_token stop)
{
    return m_turnRunner->handleAgentOutputLine(std::move(line), std::move(projectID), std::move(stop));
}

void AppServer::endTurnWithError(const AgentProject::ID& projectID, std::shared_ptr<AgentSession> session, const std::string& message,
    const std::optional<std::string>& errorType, AgentErrorReport report)
{
    m_turnRunner->endTurnWithError(projectID, std::move(session), message, errorType, report);
}

bool AppServer::endAgentSessionIfCurrent(const AgentProject::ID& projectID, const std::shared_ptr<AgentSession>& session)
{
    return m_turnRunner->endAgentSessionIfCurrent(projectID, session);
}

void AppServer::reportAgentInactivity(const AgentProject::ID& projectID, Clock::Duration idle)
{
    m_turnRunner->reportAgentInactivity(projectID, idle);
}

std::string AppServer::agentErrorText(std::string_view message, const std::optional<std::string>& errorType)
{
    return TurnRunner::agentErrorText(message, errorType);
}

bool AppServer::shouldReportAgentError(std::string_view text)
{
    return TurnRunner::shouldReportAgentError(text);
}

Task<> AppServer::commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
    std::optional<std::string> commitTitle, std::stop_token stop)
{
    return m_turnRunner->commitTurnChanges(std::move(projectID), std::move(conversationID), std::move(commitTitle), std::move(stop));
}

Task<> AppServer::commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    return m_turnRunner->commitInterruptedTurn(std::move(projectID), std::move(conversationID), std::move(stop));
}

Task<std::optional<std::string>> AppServer::runCommitTitleQuery(CommitTitleQuery query, std::stop_token stop)
{
    return m_turnRunner->runCommitTitleQuery(std::move(query), std::move(stop));
}

void AppServer::trackAgentSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family)
{
    m_turnRunner->trackAgentSend(projectID, std::move(remoteApp), family);
}

Task<TranscriptServerMessage> AppServer::loadTranscript(AgentProject::ID projectID, std::int64_t turnLoadLimit, std::stop_token stop)
{
    return m_turnRunner->loadTranscript(std::move(projectID), turnLoadLimit, std::move(stop));
}

Task<> AppServer::reloadTranscript(AgentProject::ID projectID, std::stop_token stop)
{
    return m_turnRunner->reloadTranscript(std::move(projectID), std::move(stop));
}

AppServer::TranscriptWindow AppServer::transcriptWindow(const std::vector<AIMessage>& messages, std::int64_t turnLoadLimit)
{
    return TurnRunner::transcriptWindow(messages, turnLoadLimit);
}

} // namespace vorlix
