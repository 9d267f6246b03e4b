// What the server publishes reaches each matching subscription of every connection as a
// subscription event on the connection's fair queue. A message is written once per encoder,
// not once per subscriber, and only when some subscriber wants it.
#include "AppServer/FanOut/FanOut.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Registry/ProjectRegistry.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlix {

namespace {

using ConnectionID = AppServerConnectionID;
using ConnectionState = AppServerConnectionState;

// Every subscription of the table whose parameters `matches` accepts, on every connection but
// `skipped`, gets `message`.
template<class Parameters, class Message, class Match>
void fanOut(const AppServerConnections& connections, std::unordered_map<AppServerSubscriptionID, Parameters> ConnectionState::*table,
    const Message& message, Match matches, std::optional<ConnectionID> skipped = std::nullopt)
{
    // Lives for this one call, so its cached bytes belong to this `message` alone and are shared
    // by the connections visited below.
    EncodedPayloads payloads;
    connections.forEachConnection([&](const ConnectionID& connectionID, const ConnectionState& state) {
        if (skipped && *skipped == connectionID)
            return;
        for (const auto& [subscriptionID, parameters] : state.*table) {
            if (!matches(parameters))
                continue;
            // Asked only after a match, so a message nobody wants is not encoded at all. A null
            // payload means it could not be written with this encoder, and the subscriber is
            // passed over while the loop goes on. The event takes its own copy of the bytes, since
            // the cached ones serve the next subscriber too.
            if (const Data* payload = payloads.payload(state.stream->encoder(), message))
                state.stream->enqueue(AppServerWireEvent { subscriptionID, AppServerWireEvent::EventType::message, *payload }, subscriptionID);
        }
    });
}

// Walks the value recursively and adds up lengths without writing it out. For {"path":"a.txt"} it
// gives 8 for the object, 4 + 4 for the key and 5 + 2 for the string, 23 in all, where the compact
// text has 16 characters. Escapes are not counted, so a string full of quotes or line breaks can
// come out longer than its estimate.
std::size_t estimatedSize(const JSON& value)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().size() + 2;
    // The whole cost of a number, a boolean or null, and the starting cost of an object or array,
    // so an empty container still counts 8.
    std::size_t size = 8;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            size += key.size() + 4 + estimatedSize(member);
    } else if (value.is_array()) {
        for (const auto& member : value)
            size += 1 + estimatedSize(member);
    }
    return size;
}

// About the size of the message's update as written, for the pending bytes of a queue until it
// is: the texts and data it carries, and a little for each field around them.
std::size_t estimatedSize(const AIMessage& message)
{
    // A flat amount for the update around the blocks. With a 36-byte id and one text block of 1000
    // bytes, the result is 160 + 36 + 96 + 1000 = 1292.
    std::size_t size = 160 + message.id.size();
    for (const auto& block : message.content) {
        // Charged before the kind is known, so a block that matches none of the branches below
        // still counts 96.
        size += 96;
        const auto& value = block.value;
        if (const auto* text = std::get_if<AITextBlock>(&value))
            size += text->text.size();
        else if (const auto* use = std::get_if<AIToolUseBlock>(&value))
            size += use->id.size() + use->name.size() + estimatedSize(use->input);
        else if (const auto* result = std::get_if<AIToolResultBlock>(&value))
            size += result->id.size() + result->name.size() + result->content.size();
        else if (const auto* image = std::get_if<AIImageBlock>(&value)) {
            // The length of the base64 text or of the URL, whichever the source holds; a URL's
            // image is not fetched or measured.
            if (const auto* data = std::get_if<AIImageBlock::Source::Base64>(&image->source.value))
                size += data->data.size();
            else if (const auto* url = std::get_if<AIImageBlock::Source::URL>(&image->source.value))
                size += url->url.size();
        } else if (const auto* thinking = std::get_if<AIThinkingBlock>(&value))
            size += thinking->thinking.size() + thinking->signature.size();
        else if (const auto* redacted = std::get_if<AIRedactedThinkingBlock>(&value))
            size += redacted->data.size();
    }
    return size;
}

// The predicate keeps a reference to the ID, not a copy, so it must not outlive the caller's
// `projectID`. Passing it straight into `fanOut`, which is finished with it on return, keeps to
// that.
auto ofProject(const AgentProject::ID& projectID)
{
    return [&projectID](const auto& parameters) { return parameters.projectID == projectID; };
}

} // namespace

// Both are held by reference, so the connections and the registry have to outlive this object.
FanOut::FanOut(AppServerConnections& connections, const ProjectRegistry& registry) : m_connections(connections), m_registry(registry) { }

void FanOut::broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID)
{
    fanOut(m_connections, &ConnectionState::transcriptSubscriptions, message, ofProject(projectID));
}

void FanOut::enqueueTranscriptEvent(const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID, const AIMessage& message)
{
    if (!conversationID)
        return;
    // Three cases end here: a project the registry does not know, one without an active
    // conversation, and one whose active conversation is another. The check is made when the
    // message is queued, not when it is written.
    const auto* record = m_registry.record(projectID);
    if (!record || !record->conversationID || *record->conversationID != *conversationID)
        return;
    // Written when a subscriber's connection takes it, once per encoder: a streamed message is
    // updated line by line, faster than windows read, and most updates are replaced unread.
    std::shared_ptr<const TranscriptServerMessage> upsert;
    // One deferred payload for each encoder met in this call, keyed by the encoder's address.
    // Streams that return the same encoder object share an entry; two encoders that are merely
    // alike do not.
    std::vector<std::pair<const JSONEncoder*, std::shared_ptr<DeferredPayload>>> payloads;
    m_connections.forEachConnection([&](const ConnectionID&, const ConnectionState& state) {
        for (const auto& [subscriptionID, parameters] : state.transcriptSubscriptions) {
            if (parameters.projectID != projectID)
                continue;
            const JSONEncoder* encoder = &state.stream->encoder();
            auto known = std::find_if(payloads.begin(), payloads.end(), [&](const auto& entry) { return entry.first == encoder; });
            if (known == payloads.end()) {
                // Built at the first subscription that matches, so a message without subscribers
                // is never copied. Later encoders share the same object, and each encode function
                // holds a reference to it, which keeps it alive after this call returns.
                if (!upsert)
                    upsert = std::make_shared<const TranscriptServerMessage>(
                        TranscriptServerMessage::MessageUpsert { AppServerTranscriptMessage(message) });
                // The stream keeps its encoder for as long as it lives, and the payload lives no
                // longer than the streams it is queued on.
                auto encode = [encoder, upsert] { return dataFromString(encoder->encode(*upsert)); };
                // The real size is unknown until the encode function runs, so the estimate stands
                // in for it in the queue's count of pending bytes.
                payloads.emplace_back(encoder, std::make_shared<DeferredPayload>(std::move(encode), estimatedSize(message), message.id));
                known = std::prev(payloads.end());
            }
            // Subscriptions with the same encoder queue the same payload object, so one encoding
            // can serve them all. The message ID goes along so that a later update can take the
            // place of this one while it waits.
            state.stream->enqueueDeferredTranscriptUpsert(known->second, message.id, subscriptionID);
        }
    });
}

void FanOut::broadcastTranscriptMessage(const std::string& text, const AgentProject::ID& projectID)
{
    // Takes the immediate path, not the deferred one, and does not look at the active
    // conversation: every transcript subscriber of the project is told.
    broadcastTranscript(TranscriptServerMessage::AgentError { text }, projectID);
}

// `writer` leaves out the whole connection, so another subscription to the same file on that
// connection gets nothing either. With no writer given, no connection is left out.
void FanOut::broadcastFileText(const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, std::optional<ConnectionID> writer)
{
    const SubscriptionTraits<FileTextSubscription>::ServerMessage message { text };
    fanOut(
        m_connections, &ConnectionState::fileTextSubscriptions, message,
        [&](const FileTextSubscription& parameters) { return parameters.projectID == projectID && parameters.path == path; }, writer);
}

void FanOut::sendFileTextTo(
    const std::string& text, const AgentProject::ID& projectID, const ProjectFilePath& path, const ConnectionID& connectionID)
{
    const auto state = m_connections.state(connectionID);
    if (!state)
        return;
    const SubscriptionTraits<FileTextSubscription>::ServerMessage message { text };
    // Both project and path must match, since the same relative path can exist in many projects.
    // One connection may hold several subscriptions to the file, and each is sent the text under
    // its own ID.
    for (const auto& [subscriptionID, parameters] : state->fileTextSubscriptions) {
        if (parameters.projectID == projectID && parameters.path == path)
            m_connections.send(connectionID, subscriptionID, message);
    }
}

void FanOut::sendRestoreTimeline(const AppServerRestoreTimelineContent& timeline, const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID)
{
    m_connections.send(connectionID, subscriptionID, timeline);
}

void FanOut::broadcastProjectContent(const std::vector<ProjectContentSubscription::ServerMessage>& messages, const AgentProject::ID& projectID)
{
    // One full pass over the connections for each message, so a subscription is queued the
    // messages in the order of the list. An empty list sends nothing.
    for (const auto& message : messages)
        fanOut(m_connections, &ConnectionState::projectContentSubscriptions, message, ofProject(projectID));
}

void FanOut::broadcastProjectList(const std::vector<ProjectListSubscription::ServerMessage>& messages)
{
    // Selected by the subscription kind alone: no matcher is passed, as a project-list message is
    // not tied to one project's subscribers.
    for (const auto& message : messages)
        publish(SubscriptionTraits<ProjectListSubscription>::kind, message);
}

void FanOut::broadcastSendState(AppServerSendState state, const AgentProject::ID& projectID)
{
    // The state travels as a list of one, so it reaches the same subscriptions as other project
    // content.
    broadcastProjectContent({ ProjectContentSubscription::ServerMessage::SendStateChanged { state } }, projectID);
}

} // namespace vorlix
