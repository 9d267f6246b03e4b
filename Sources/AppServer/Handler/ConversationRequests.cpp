// The requests of a project's conversations whose work comes with the conversation, turn and
// turn-control parts of the server: until then each fails.
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Server/AppServer.h"

namespace vorlix {

Task<> AppServer::setActiveConversation(ClientMessage::SetActiveConversation, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("setActiveConversation", std::move(stop));
}

Task<> AppServer::setConversationModel(ClientMessage::SetConversationModel, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("setConversationModel", std::move(stop));
}

Task<> AppServer::stopAgent(ClientMessage::StopAgent, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("stopAgent", std::move(stop));
}

Task<> AppServer::respondToQuestion(ClientMessage::RespondToQuestion, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("respondToQuestion", std::move(stop));
}

Task<> AppServer::loadTranscriptHistory(ClientMessage::LoadTranscriptHistory, ConnectionID, std::stop_token stop)
{
    return handler::notHandledYet("loadTranscriptHistory", std::move(stop));
}

Task<TranscriptServerMessage> AppServer::loadTranscript(AgentProject::ID, std::int64_t, std::stop_token stop)
{
    checkCancellation(stop);
    co_return TranscriptServerMessage(TranscriptServerMessage::Snapshot {});
}

} // namespace vorlix
