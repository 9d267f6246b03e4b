#pragma once

#include "AI/Agent/AgentParseResult.h"
#include "AI/Codex/CodexItems.h"
#include "AI/Model/AIMessage.h"
#include "AI/Model/StoredConversationLoadResult.h"
#include "AI/Model/TurnResult.h"
#include "Base/Core/Date.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlix {

// Turns the lines the Codex app-server prints, one at a time and in order, into conversation
// messages and turn events, in the same result form as the Claude Code parser. A plain value
// owned by one agent session; the project server resets it at the start of every turn.
class CodexOutputParser {
public:
    using ParseResult = AgentParseResult;
    using TokenUsage = CodexItems::TokenUsage;

    // One decoded JSON-RPC line; a member of the wrong type is left out.
    struct Envelope {
        std::optional<std::int64_t> id {};
        std::optional<std::string> method {};
        JSON params = JSON::object();
        std::optional<JSON> result {};
        std::optional<JSON> error {};
    };

    void reset();
    ParseResult parseNotification(std::string_view line);

    const std::map<std::string, AIMessage>& activeMessages() const { return m_activeMessages; }
    const std::optional<TokenUsage>& latestTokenUsage() const { return m_latestTokenUsage; }
    const std::optional<Date>& previousEventTime() const { return m_previousEventTime; }
    const std::optional<TurnResult>& latestTurnResult() const { return m_latestTurnResult; }

    // The tool uses the last line ended (their item completed, or the turn ended while they ran),
    // each as its final message. A line yields one result; the session applies these before it,
    // so that a tool use shown as running is closed as the stored conversation shows it.
    std::vector<AIMessage> takeFinishedToolUses() { return std::exchange(m_finishedToolUses, {}); }

    // Nothing when the line is not a JSON object.
    static std::optional<Envelope> parseEnvelope(std::string_view line);
    // The thread a line is about: "threadId" or "thread"."id" of the params, then of the result.
    static std::optional<std::string> threadID(const JSON& params, const JSON* result);
    static std::optional<std::string> threadID(std::string_view line);
    // True for a response with a result object to the request with this id.
    static bool isResult(std::string_view line, std::int64_t requestID);

    // The message of an item as it starts (streaming) or as a stored call shows it (finished).
    static std::optional<AIMessage> startedItemMessage(const JSON& item, bool streaming, Date time);
    // The finished message of a completed item; takes an open message of the item out of the store.
    AIMessage completedItemMessage(const JSON& item, Date time);
    // The tool result of a finished tool item.
    static AIMessage toolResultMessage(const JSON& item, Date time);

    // Rebuilds a conversation from the text of a stored session file.
    static StoredConversationLoadResult parseStoredSession(std::string_view text);

private:
    ParseResult parseStartedItem(const JSON& params, Date time, bool& movesClock);
    // An "error" notification: when the program will retry, the messages still open are given up.
    ParseResult abandonOpenMessages(const JSON& params);
    // Queues the final message of a running tool use: of the completed item's, or of all at the end of a turn.
    void finishToolUse(const JSON& item, Date time);
    void finishOpenToolUses(Date time);

    std::map<std::string, AIMessage> m_activeMessages;
    std::optional<TokenUsage> m_latestTokenUsage;
    std::optional<Date> m_previousEventTime;
    std::optional<TurnResult> m_latestTurnResult;
    // Tool uses shown as running, by item id, until their item completes or the turn ends.
    std::map<std::string, AIMessage> m_openToolUses;
    std::vector<AIMessage> m_finishedToolUses;
    // Items given up when a stream broke off, oldest first, each waiting for a retried item to
    // take its id; and the retried items' own ids with the id each answers under.
    std::deque<std::string> m_abandonedItemIDs;
    std::map<std::string, std::string> m_retriedItemIDs;
};

} // namespace vorlix
