// The server's fan-out operations, carried out by the fan-out (FanOut/FanOut.cpp).
#include "AppServer/Server/AppServerFanOut.h"

#include "AppServer/Server/AppServer.h"
#include "AppServer/FanOut/FanOut.h"

namespace vorlix {

// Like the other forwards here, this dereferences m_fanOut unchecked, so the fan-out must exist
// before the first call and outlast the last one.
void AppServer::broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID)
{
    m_fanOut->broadcastTranscript(message, projectID);
}

void AppServer::broadcastFileText(const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, std::optional<ConnectionID> writer)
{
    m_fanOut->broadcastFileText(text, projectID, path, writer);
}

// The connection is required here, whereas broadcastFileText hands its optional writer on as it
// is, empty or not.
void AppServer::sendFileTextTo(
    const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, const ConnectionID& connectionID)
{
    m_fanOut->sendFileTextTo(text, projectID, path, connectionID);
}

void AppServer::broadcastConversationsChanged(const AgentProject::ID& projectID)
{
    m_fanOut->broadcastConversationsChanged(projectID);
}

// The messages go on as one batch in the order given; an empty vector is forwarded too, not
// dropped here.
void AppServer::broadcastProjectContent(const std::vector<ProjectContentSubscription::ServerMessage>& messages, const AgentProject::ID& projectID)
{
    m_fanOut->broadcastProjectContent(messages, projectID);
}

} // namespace vorlix
