#pragma once

#include "AI/InApp/AIAnalytics.h"
#include "AI/InApp/AIInstructions.h"
#include "AI/InApp/AIProxySettings.h"
#include "AI/InApp/AISnapshotContent.h"
#include "AI/Model/AIMessage.h"
#include "AI/Model/AIModel.h"
#include "Base/Async/AsyncChannel.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

class UserDefaults;

// What an AICoder needs besides its proxy: the store of its trim records and its time limits.
struct AICoderOptions {
    // Where "vorlix-trim-history-messages" is kept; the application's own settings when null.
    std::shared_ptr<UserDefaults> defaults;
    // A request that receives nothing for this long fails (a stalled answer included).
    Clock::Duration transferTimeout = std::chrono::seconds(120);
    Clock* clock = nullptr; // Clock::current() when null
};

// The in-process coding agent of classic projects. It answers one user message by running a
// conversation turn against the messages API with its six built-in tools, which change the
// project's snapshot. It keeps no conversation of its own: the history comes with each call.
//
// Lives on the main thread. Turns of different projects may run at once; stopResponse() is
// how one is stopped. Destroying the agent ends its running turns (their channels finish).
class AICoder {
public:
    // One element of a turn's output: a message as it now stands, with the project snapshot
    // current at that moment.
    using Output = std::pair<AIMessage, AISnapshotContent>;
    // Back-pressured: the turn waits for the reader to take each element, and ends (as after
    // a stop) once the reader is gone.
    using OutputChannel = AsyncChannel<Output>;

    AICoder(std::shared_ptr<AIAnalytics> analytics, AIProxySettings proxy, AICoderOptions options = {});
    ~AICoder();
    AICoder(const AICoder&) = delete;
    AICoder& operator=(const AICoder&) = delete;

    // Marks the project's running turn as stopped; the turn notices it after its next stream
    // event or tool step. A stop with no turn running is cleared by the project's next turn.
    void stopResponse(const std::string& projectID);

    // Prepares the history (which may count tokens over the network) and starts the turn in
    // the background; the returned channel carries, in order, the user message, every state
    // of each answer, each tool-result message, and any failure as a copy of a message with
    // its error set. It finishes when the turn ends. `stop` ends only the preparation.
    Task<OutputChannel> respond(AIMessage userMessage, std::vector<AIMessage> history, AISnapshotContent snapshot,
        AIInstructions instructions, AIModel model, std::string projectID, std::stop_token stop = {});

    // The history cut to fit the context window before `userMessage` is added. With more than
    // five user prompts: first everything before the project's recorded first message goes;
    // then, while the history and the new message count over tokenLimit, the earlier half of
    // the remaining user prompts is dropped, down to one. A count is the API's for the
    // messages with this system content and the tools, or the estimate when the API cannot
    // say. A trim that fits is recorded under trimRecordKey and reported to the analytics.
    Task<std::vector<AIMessage>> trimHistory(std::vector<AIMessage> history, AIMessage userMessage, AIInstructions instructions,
        AIModel model, std::string projectID, std::stop_token stop = {});

    // The steps of a turn's preparation, each on its own.
    // The system text: the coding prompt, then the user's instructions with their headings.
    static std::string makeSystemPrompt(const AIInstructions& instructions);
    // With empty code, a user prompt gains a reminder block saying so.
    static void appendEmptyCodeReminder(AIMessage& message);
    // Drops what the API would refuse: blank text and unsigned thinking before the last
    // message, tool uses without a result in the next message, tool results in the first.
    static void sanitizeHistory(std::vector<AIMessage>& history);
    // The token count when the API cannot give one: characters over two.
    static std::int64_t estimateTokens(const std::vector<AIMessage>& messages);

    // The user-defaults key of the trim records: project identifier to the id of the first
    // message its last trim kept.
    static constexpr const char* trimRecordKey = "vorlix-trim-history-messages";
    // The context the history is cut to, in tokens, for every model.
    static constexpr std::int64_t tokenLimit = 90000;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vorlix
