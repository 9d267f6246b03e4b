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
#include "Base/Async/TaskHandle.h"

#include <chrono>
#include <cstdint>
#include <map>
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

    // The input tokens of the messages with this system content and the tools; an estimate
    // when the API cannot say. Never fails (but for a stop).
    Task<std::int64_t> countTokens(
        std::vector<AIMessage> messages, AIInstructions instructions, AIModel model, std::stop_token stop = {});

    // The history cut to fit the context window before `userMessage` is added (see the .cpp).
    Task<std::vector<AIMessage>> trimHistory(std::vector<AIMessage> history, AIMessage userMessage, AIInstructions instructions,
        AIModel model, std::string projectID, std::stop_token stop = {});

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::map<std::uint64_t, TaskHandle> m_turns;
    std::uint64_t m_nextTurn = 0;
};

} // namespace vorlix
