#pragma once

#include "AI/Agent/AgentParseResult.h"
#include "AI/Agent/ContentPart.h"
#include "AI/Agent/StreamingMessageBuilder.h"
#include "AI/Model/AIMessage.h"
#include "AI/Model/StoredConversationLoadResult.h"
#include "AI/Model/TurnResult.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// Turns the stream-JSON lines Claude Code prints, one at a time and in order, into conversation
// messages and turn events. A plain value: the project server owns one per agent session and
// resets it at the start of every turn; the stored-transcript reader runs a fresh one per file.
class ClaudeOutputParser {
public:
    using ParseResult = AgentParseResult;

    ClaudeOutputParser() = default;

    // The start of a turn: everything but the session's model is forgotten.
    void reset();
    // One line without its terminator. Never fails: what cannot be read gives None.
    ParseResult parse(std::string_view line);

    const std::optional<TurnResult>& latestTurnResult() const { return m_latestTurnResult; }
    const std::optional<std::string>& currentModel() const { return m_currentModel; }

    // The conversation message of the user's own prompt.
    static AIMessage userMessage(const std::vector<ContentPart>& parts);

    // The text of each JSON record of a stored transcript, records broken across lines joined.
    static std::vector<std::string> storedRecords(std::string_view text);
    // Rebuilds a stored conversation: its messages, its last turn's outcome and its title.
    static StoredConversationLoadResult loadStoredConversation(std::string_view text);
    // `length` bytes of the file at `offset`; nothing when they cannot be read.
    using TranscriptReader = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)>;
    // The last `turnLimit` turns of a stored conversation (see StoredConversationTail), exactly
    // as loadStoredConversation and that cut would give them. Reads a transcript of `size` bytes from its end, `chunkSize` bytes at a time, parsing only
    // the records of the turns given; the rest of the file is only checked. Nothing when the
    // file cannot be read or is not UTF-8.
    static std::optional<StoredConversationTail> loadStoredConversationTail(
        const TranscriptReader& read, std::uint64_t size, std::int64_t turnLimit, std::size_t chunkSize = 256 * 1024);

    // The error message and type inside a result text (an API error object after a prefix);
    // the whole text and no type when it holds none.
    static std::pair<std::string, std::optional<std::string>> errorDetails(std::string_view resultText);

private:
    ParseResult parseStreamEvent(const Decoding& line, std::string_view text);
    ParseResult parseAssistant(const Decoding& line);
    ParseResult parseUser(const Decoding& line);
    ParseResult parseSystem(const Decoding& line);
    ParseResult parseTitle(const Decoding& line, std::string_view text);
    ParseResult parseResult(std::string_view text);
    ParseResult parseControlRequest(const Decoding& line);
    std::optional<TurnResult> decodeTurnResult(std::string_view text) const;
    void recordCompleted(const AIMessage& message);

    StreamingMessageBuilder m_messageBuilder;
    std::map<std::string, std::string> m_toolNames;
    std::optional<std::string> m_compactionUUID;
    bool m_shouldDropNextUserAfterCompactBoundary = false;
    std::optional<AIUsage> m_latestAssistantUsageForTurn;
    std::optional<std::string> m_currentModel;
    std::optional<TurnResult> m_latestTurnResult;
    // A streamed attempt given up whole, waiting for its retry to take its id; and the retries'
    // own ids with the attempt's id each answers under.
    std::optional<std::string> m_abandonedMessageID;
    std::map<std::string, std::string> m_retriedMessageIDs;
};

} // namespace vorlix
