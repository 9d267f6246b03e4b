#include "AppServer/Client/ShownTranscriptMessages.h"

#include "Client/Conversion/AgentMessageConversion.h"

namespace vorlix {

namespace {

// The synthetic entry that shows a sent message until the transcript holds it.
constexpr auto pendingUserMessageID = "pending-user-message";

} // namespace

void ShownTranscriptMessages::convert(Entry& entry, const TranscriptMessageList& source, const ProjectReference& reference)
{
    // What a message converts to depends on the project it is shown for.
    if (entry.reference != reference) {
        entry.reference = reference;
        entry.converted.clear();
    }
    // A message keeps its revision only while it stays where it is: the list replaces messages
    // in place and appends, and a new list gives every message a new revision. So a message
    // is converted again exactly when the revision at its place changed.
    entry.converted.resize(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto revision = source.revision(i);
        auto& converted = entry.converted[i];
        if (converted.message && converted.revision == revision)
            continue;
        const auto& message = source[i];
        AIMessage aiMessage { .id = message.id, .role = message.role, .content = message.content, .isStreaming = message.isStreaming,
            .endTurn = message.endTurn };
        converted = { revision, std::make_shared<const Message>(makeMessage(aiMessage, reference, std::nullopt)) };
    }
}

ShownTranscriptMessages::Messages ShownTranscriptMessages::messages(const AgentProject::ID& projectID, const TranscriptRef& transcript,
    bool showsTranscript, const std::optional<Pending>& pending, const ProjectReference& reference)
{
    auto& entry = m_entries[projectID];
    const bool sameTranscript = !entry.transcript.owner_before(transcript) && !transcript.owner_before(entry.transcript)
        && entry.transcript.expired() == !transcript;
    const auto generation = transcript ? transcript->stateGeneration() : 0;
    if (!sameTranscript || entry.generation != generation || entry.showsTranscript != showsTranscript || entry.reference != reference) {
        entry.transcript = transcript;
        entry.generation = generation;
        entry.showsTranscript = showsTranscript;
        if (transcript && showsTranscript)
            convert(entry, transcript->state().messages, reference);
        else
            entry.converted.clear();
    }
    if (entry.pending != pending || (entry.pendingMessage && entry.pendingMessage->projectID != reference)) {
        entry.pending = pending;
        entry.pendingMessage.reset();
        if (pending) {
            AIMessage synthetic { .id = pendingUserMessageID, .role = AIMessage::Role::user, .content = { AIMessage::ContentBlock::text(pending->text) },
                .endTurn = pending->endTurn };
            entry.pendingMessage = std::make_shared<const Message>(makeMessage(synthetic, reference, std::nullopt));
        }
    }

    Messages shown;
    shown.reserve(entry.converted.size() + (entry.pendingMessage ? 1 : 0));
    for (const auto& converted : entry.converted)
        shown.push_back(converted.message);
    if (entry.pendingMessage)
        shown.push_back(entry.pendingMessage);
    return shown;
}

} // namespace vorlix
