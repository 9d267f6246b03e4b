#include "ProjectClient/Controller/ShownTranscriptMessages.h"

#include "Service/Conversion/AgentMessageConversion.h"

#include <algorithm>

namespace vorlix {

namespace {

// The synthetic entry that shows a sent message until the transcript holds it.
constexpr auto pendingUserMessageID = "pending-user-message";

} // namespace

std::size_t ShownTranscriptMessages::convert(Entry& entry, const TranscriptMessageList& source, const ProjectReference& reference)
{
    // What a message converts to depends on the project it is shown for.
    if (entry.reference != reference) {
        entry.reference = reference;
        entry.converted.clear();
    }
    std::size_t first = std::min(entry.converted.size(), source.size());
    // A message keeps its revision only while it stays where it is: the list replaces messages
    // in place and appends, and a new list gives every message a new revision. So a message
    // is converted again exactly when the revision at its place changed.
    entry.converted.resize(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto revision = source.revision(i);
        auto& converted = entry.converted[i];
        if (converted.message && converted.revision == revision)
            continue;
        first = std::min(first, i);
        const auto& message = source[i];
        AIMessage aiMessage { .id = message.id, .role = message.role, .content = message.content, .isStreaming = message.isStreaming,
            .endTurn = message.endTurn };
        converted = { revision, std::make_shared<const Message>(makeMessage(aiMessage, reference, std::nullopt)) };
    }
    return first;
}

const ShownTranscriptMessages::Messages& ShownTranscriptMessages::messages(const AgentProject::ID& projectID,
    const TranscriptRef& transcript, bool showsTranscript, const std::optional<Pending>& pending, const ProjectReference& reference)
{
    auto& entry = m_entries[projectID];
    const bool sameTranscript = !entry.transcript.owner_before(transcript) && !transcript.owner_before(entry.transcript)
        && entry.transcript.expired() == !transcript;
    const auto generation = transcript ? transcript->stateGeneration() : 0;
    // The shown list is written again from the first place that changed.
    std::size_t firstChanged = entry.converted.size();
    if (!sameTranscript || entry.generation != generation || entry.showsTranscript != showsTranscript || entry.reference != reference) {
        entry.transcript = transcript;
        entry.generation = generation;
        entry.showsTranscript = showsTranscript;
        if (transcript && showsTranscript) {
            firstChanged = convert(entry, transcript->state().messages, reference);
        } else {
            entry.converted.clear();
            firstChanged = 0;
        }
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

    // Only the messages from the first changed place on are written, the pending one always:
    // the rest are the same objects.
    auto& shown = entry.shown;
    shown.resize(std::min(shown.size(), firstChanged));
    for (std::size_t i = shown.size(); i < entry.converted.size(); ++i)
        shown.push_back(entry.converted[i].message);
    if (entry.pendingMessage)
        shown.push_back(entry.pendingMessage);
    return shown;
}

} // namespace vorlix
