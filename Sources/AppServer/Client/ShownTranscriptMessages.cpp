#include "AppServer/Client/ShownTranscriptMessages.h"

#include "Client/Conversion/AgentMessageConversion.h"

namespace vorlix {

namespace {

// The synthetic entry that shows a sent message until the transcript holds it.
constexpr auto pendingUserMessageID = "pending-user-message";

} // namespace

std::vector<Message> ShownTranscriptMessages::messages(const AgentProject::ID& projectID, const TranscriptRef& transcript, bool showsTranscript,
    const std::optional<Pending>& pending, const ProjectReference& reference)
{
    auto& entry = m_entries[projectID];
    const bool sameTranscript = !entry.transcript.owner_before(transcript) && !transcript.owner_before(entry.transcript)
        && entry.transcript.expired() == !transcript;
    const auto generation = transcript ? transcript->stateGeneration() : 0;
    if (!sameTranscript || entry.generation != generation || entry.showsTranscript != showsTranscript) {
        entry.transcript = transcript;
        entry.generation = generation;
        entry.showsTranscript = showsTranscript;
        entry.converted.clear();
        if (transcript && showsTranscript) {
            const auto& source = transcript->state().messages;
            entry.converted.reserve(source.size());
            for (const auto& message : source) {
                AIMessage converted { .id = message.id, .role = message.role, .content = message.content, .isStreaming = message.isStreaming,
                    .endTurn = message.endTurn };
                entry.converted.push_back(makeMessage(converted, reference, std::nullopt));
            }
        }
    }
    if (entry.pending != pending) {
        entry.pending = pending;
        entry.pendingMessage.reset();
        if (pending) {
            AIMessage synthetic { .id = pendingUserMessageID, .role = AIMessage::Role::user, .content = { AIMessage::ContentBlock::text(pending->text) },
                .endTurn = pending->endTurn };
            entry.pendingMessage = makeMessage(synthetic, reference, std::nullopt);
        }
    }

    std::vector<Message> shown;
    shown.reserve(entry.converted.size() + (entry.pendingMessage ? 1 : 0));
    shown.insert(shown.end(), entry.converted.begin(), entry.converted.end());
    if (entry.pendingMessage)
        shown.push_back(*entry.pendingMessage);
    return shown;
}

} // namespace vorlix
