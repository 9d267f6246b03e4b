// What the server publishes reaches each matching subscription of every connection as a
// subscription event on the connection's fair queue. A message is written once per encoder,
// not once per subscriber, and only when some subscriber wants it.
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/ProjectRegistry.h"

#include <optional>

namespace vorlix {

namespace {

using ConnectionID = AppServer::ConnectionID;
using ConnectionState = AppServer::ConnectionState;

// Every subscription of the table whose parameters `matches` accepts, on every connection but
// `skipped`, gets `message`.
template<class Parameters, class Message, class Match>
void fanOut(const AppServerConnections& connections, std::unordered_map<AppServerSubscriptionID, Parameters> ConnectionState::*table,
    const Message& message, Match matches, std::optional<ConnectionID> skipped = std::nullopt)
{
    EncodedPayloads payloads;
    connections.forEachConnection([&](const ConnectionID& connectionID, const ConnectionState& state) {
        if (skipped && *skipped == connectionID)
            return;
        for (const auto& [subscriptionID, parameters] : state.*table) {
            if (!matches(parameters))
                continue;
            if (const Data* payload = payloads.payload(state.stream->encoder(), message))
                state.stream->enqueue(AppServerWireEvent { subscriptionID, AppServerWireEvent::EventType::message, *payload }, subscriptionID);
        }
    });
}

auto ofProject(const AgentProject::ID& projectID)
{
    return [&projectID](const auto& parameters) { return parameters.projectID == projectID; };
}

} // namespace

void AppServer::broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID)
{
    fanOut(*m_connections, &ConnectionState::transcriptSubscriptions, message, ofProject(projectID));
}

void AppServer::enqueueTranscriptEvent(const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID, const AIMessage& message)
{
    if (!conversationID)
        return;
    const auto* record = m_projectRegistry->record(projectID);
    if (!record || !record->conversationID || *record->conversationID != *conversationID)
        return;
    const TranscriptServerMessage upsert(TranscriptServerMessage::MessageUpsert { AppServerTranscriptMessage(message) });
    EncodedPayloads payloads;
    m_connections->forEachConnection([&](const ConnectionID&, const ConnectionState& state) {
        for (const auto& [subscriptionID, parameters] : state.transcriptSubscriptions) {
            if (parameters.projectID != projectID)
                continue;
            if (const Data* payload = payloads.payload(state.stream->encoder(), upsert))
                state.stream->enqueueTranscriptUpsertPayload(*payload, message.id, subscriptionID);
        }
    });
}

void AppServer::broadcastTranscriptMessage(const std::string& text, const AgentProject::ID& projectID)
{
    broadcastTranscript(TranscriptServerMessage::AgentError { text }, projectID);
}

void AppServer::broadcastFileText(const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, std::optional<ConnectionID> writer)
{
    const SubscriptionTraits<FileTextSubscription>::ServerMessage message { text };
    fanOut(
        *m_connections, &ConnectionState::fileTextSubscriptions, message,
        [&](const FileTextSubscription& parameters) { return parameters.projectID == projectID && parameters.path == path; }, writer);
}

void AppServer::broadcastConversationsChanged(const AgentProject::ID& projectID)
{
    const auto* record = m_projectRegistry->record(projectID);
    broadcastTranscript(
        TranscriptServerMessage::ConversationsChanged { record ? record->conversations : std::vector<Conversation> {} }, projectID);
}

void AppServer::sendRestoreTimeline(const AppServerRestoreTimelineContent& timeline, const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID)
{
    m_connections->send(connectionID, subscriptionID, timeline);
}

void AppServer::broadcastProjectContent(const std::vector<ProjectContentSubscription::ServerMessage>& messages, const AgentProject::ID& projectID)
{
    for (const auto& message : messages)
        fanOut(*m_connections, &ConnectionState::projectContentSubscriptions, message, ofProject(projectID));
}

void AppServer::broadcastSendState(AppServerSendState state, const AgentProject::ID& projectID)
{
    broadcastProjectContent({ ProjectContentSubscription::ServerMessage::SendStateChanged { state } }, projectID);
}

} // namespace vorlix
