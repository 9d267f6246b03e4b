/*
 * Sets up the in-app coding agent and prepares what it sends to the model: the system prompt, a
 * history the Messages API accepts, and a history short enough for the token limit. Tools, client,
 * settings and clock live in one Shared object. The coroutines hold it by shared pointer, so it
 * outlives the agent while one of them runs. trimHistory measures with countTokens, which asks the
 * service and falls back to estimateTokens. The place of a successful cut is stored per project,
 * and the next trim starts from it.
 */
#include "AI/InApp/AICoder.h"

#include "AI/InApp/AICoderShared.h"
#include "AI/InApp/CodingSystemPrompt.h"
#include "AI/InApp/MessagesAPI/MessagesRequest.h"
#include "AI/InApp/Tools/CapabilityTool.h"
#include "AI/InApp/Tools/CodeEditTool.h"
#include "AI/InApp/Tools/CodeGrepTool.h"
#include "AI/InApp/Tools/CodeReadTool.h"
#include "AI/InApp/Tools/SetIconTool.h"
#include "AI/InApp/Tools/SetNameTool.h"
#include "AI/Model/AILogger.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Text/Text.h"

#include <algorithm>

namespace vorlix {

namespace {

std::vector<std::unique_ptr<Tool>> makeTools()
{
    std::vector<std::unique_ptr<Tool>> tools;
    tools.push_back(std::make_unique<CodeEditTool>());
    tools.push_back(std::make_unique<CodeReadTool>());
    tools.push_back(std::make_unique<CodeGrepTool>());
    tools.push_back(std::make_unique<SetIconTool>());
    tools.push_back(std::make_unique<SetNameTool>());
    tools.push_back(std::make_unique<CapabilityTool>());
    return tools;
}

// Gives each tool's name, description and input schema in the form the API expects, in the order
// of `tools`. Shared builds this list once, and token counting sends it along so that the tools
// are counted too.
JSON clientForm(const std::vector<std::unique_ptr<Tool>>& tools)
{
    JSON list = JSON::array();
    for (const auto& tool : tools)
        list.push_back(JSON { { "name", tool->name() }, { "description", tool->description() }, { "input_schema", tool->inputSchema() } });
    return list;
}

MessagesAPIClient::Configuration clientConfiguration(const AIProxySettings& proxy, const AICoderOptions& options)
{
    MessagesAPIClient::Configuration configuration;
    configuration.baseURL = proxy.serviceURL;
    configuration.apiKey = proxy.partialKey;
    configuration.apiVersion = "2023-06-01";
    configuration.transferTimeout = options.transferTimeout;
    return configuration;
}

} // namespace

// Settings left out of the options fall back to the standard defaults and the current clock. Only
// a pointer to the clock is kept, so a clock passed in must outlive this object.
AICoder::Shared::Shared(std::shared_ptr<AIAnalytics> analyticsSink, AIProxySettings proxy, AICoderOptions options)
    : tools(makeTools())
    , antClient(clientConfiguration(proxy, options), options.clock ? *options.clock : Clock::current())
    , analytics(std::move(analyticsSink))
    , defaults(options.defaults ? std::move(options.defaults) : UserDefaults::standard())
    , clock(options.clock ? options.clock : &Clock::current())
{
    // Needs the finished `tools`, so it is filled in the body instead of depending on the members'
    // declaration order.
    antTools = clientForm(tools);
}

AICoder::AICoder(std::shared_ptr<AIAnalytics> analytics, AIProxySettings proxy, AICoderOptions options)
    : m_shared(std::make_shared<Shared>(std::move(analytics), std::move(proxy), std::move(options)))
{ }

AICoder::~AICoder()
{
    // Running turns end with the agent: their stop is requested and their channels finish.
    m_shared->closed = true;
    // The turns are moved out before they are destroyed, so code that runs during their teardown
    // does not meet the container while it is being cleared. `closed` is already set by then.
    auto turns = std::move(m_shared->turns);
    turns.clear();
}

// Only leaves a mark for the project in the shared state. This call cancels nothing itself.
void AICoder::stopResponse(const std::string& projectID)
{
    m_shared->stoppedResponses.insert(projectID);
}


// Global instructions come before project ones, and the sentence on adhering to them appears once,
// ahead of whichever comes first. With no instructions the result is the plain coding prompt.
std::string AICoder::makeSystemPrompt(const AIInstructions& instructions)
{
    static constexpr std::string_view adhere = "\n\nUser instructions are shown below. Be sure to adhere to these instructions. IMPORTANT: "
                                               "These instructions OVERRIDE any default behavior and you MUST follow them exactly as written.";
    std::string text = codingSystemPrompt();
    if (!instructions.global.empty()) {
        text += adhere;
        text += "\n\nContents of global instructions (applies to all projects):\n\n";
        text += instructions.global;
    } else if (!instructions.project.empty()) {
        text += adhere;
    }
    if (!instructions.project.empty()) {
        text += "\n\nContents of project instructions (applies to this project only):\n\n";
        text += instructions.project;
    }
    return text;
}

// Adds the warning after the user's own blocks. Messages that are not user prompts, or that have
// no content, stay unchanged.
void AICoder::appendEmptyCodeReminder(AIMessage& message)
{
    if (!message.isUserPrompt() || message.content.empty())
        return;
    message.content.push_back(AIMessage::ContentBlock::text("<system-reminder>Warning: the code is empty.</system-reminder>"));
}

namespace {

bool isBlankText(const AIMessage::ContentBlock& block)
{
    const auto* text = std::get_if<AITextBlock>(&block.value);
    return text && trimmed(text->text).empty();
}

// The Messages API accepts thinking blocks back only with their signature, so one without it
// cannot be sent again.
bool isUnsignedThinking(const AIMessage::ContentBlock& block)
{
    const auto* thinking = std::get_if<AIThinkingBlock>(&block.value);
    return thinking && thinking->signature.empty();
}

bool holdsResultFor(const AIMessage& message, const std::string& id)
{
    return std::any_of(message.content.begin(), message.content.end(), [&](const AIMessage::ContentBlock& block) {
        const auto* result = std::get_if<AIToolResultBlock>(&block.value);
        return result && result->id == id;
    });
}

void logDroppedUse(const AIToolUseBlock& use)
{
    aiLogger().error("Filtering out tool use {}:{} without a corresponding result from history.", use.name, use.id);
}

} // namespace

// Edits the history in place so that each tool use is answered in the very next message, as the
// Messages API requires. Inner messages are checked against their successor; the first and last
// need passes of their own because they lack a neighbour on one side.
void AICoder::sanitizeHistory(std::vector<AIMessage>& history)
{
    if (history.empty())
        return;
    const std::size_t last = history.size() - 1;
    // Only contents change in this loop, so `next` stays valid and indexes keep their meaning. No
    // tool result is removed here, so cleaning one message cannot change the verdict on another.
    for (std::size_t m = 0; m < last; ++m) {
        const AIMessage& next = history[m + 1];
        std::erase_if(history[m].content, [&](const AIMessage::ContentBlock& block) {
            if (isBlankText(block) || isUnsignedThinking(block))
                return true;
            const auto* use = std::get_if<AIToolUseBlock>(&block.value);
            if (use && !holdsResultFor(next, use->id)) {
                logDroppedUse(*use);
                return true;
            }
            return false;
        });
    }
    // Nothing comes before the first message, so a tool result in it cannot have a matching use.
    std::erase_if(history.front().content, [](const AIMessage::ContentBlock& block) {
        const auto* result = std::get_if<AIToolResultBlock>(&block.value);
        if (result)
            aiLogger().error("Filtering out tool result {}:{} without a corresponding use from history.", result->name, result->id);
        return result != nullptr;
    });
    // Nothing follows the last message, so each tool use in it is unanswered. Blank text is kept
    // here, unlike in earlier messages. With a single message the loop above does nothing, and
    // this pass and the one before both work on that message.
    std::erase_if(history.back().content, [](const AIMessage::ContentBlock& block) {
        if (const auto* use = std::get_if<AIToolUseBlock>(&block.value)) {
            logDroppedUse(*use);
            return true;
        }
        return isUnsignedThinking(block);
    });
    // Comes last, so the pairs above were compared as real neighbours. The history may end up
    // empty.
    std::erase_if(history, [](const AIMessage& message) { return message.content.empty(); });
}

// Adds up characters, with flat amounts for tool blocks, and halves the sum, so two characters
// count as one token. A text of 300 characters and one tool use add (300 + 200) / 2 = 250 to the
// fixed part. User instructions are not included.
std::int64_t AICoder::estimateTokens(const std::vector<AIMessage>& messages)
{
    // The prompt and the five fixed tool descriptions (the capability tool's is not counted).
    static const std::int64_t fixed = [] {
        // Runs on the first call only; later calls reuse the stored sum.
        std::int64_t sum = static_cast<std::int64_t>(graphemeCount(codingSystemPrompt()));
        for (const std::string& description : { CodeEditTool().description(), CodeReadTool().description(), CodeGrepTool().description(),
                 SetIconTool().description(), SetNameTool().description() })
            sum += static_cast<std::int64_t>(graphemeCount(description));
        return sum;
    }();
    std::int64_t sum = fixed;
    for (const AIMessage& message : messages) {
        for (const AIMessage::ContentBlock& block : message.content) {
            std::visit(
                [&](const auto& b) {
                    using B = std::decay_t<decltype(b)>;
                    if constexpr (std::is_same_v<B, AITextBlock>) {
                        sum += static_cast<std::int64_t>(graphemeCount(b.text));
                    } else if constexpr (std::is_same_v<B, AIToolUseBlock>) {
                        sum += 200;
                    } else if constexpr (std::is_same_v<B, AIToolResultBlock>) {
                        sum += static_cast<std::int64_t>(graphemeCount(b.content)) + 100;
                    } else if constexpr (std::is_same_v<B, AIImageBlock>) {
                        // Doubled, so that after the final halving each base64 character counts as
                        // one token. Any other image source adds 100, which is 50 after halving.
                        if (const auto* base64 = std::get_if<AIImageBlock::Source::Base64>(&b.source.value))
                            sum += 2 * static_cast<std::int64_t>(graphemeCount(base64->data));
                        else
                            sum += 100;
                    } else if constexpr (std::is_same_v<B, AIThinkingBlock>) {
                        sum += static_cast<std::int64_t>(graphemeCount(b.thinking));
                    } else {
                        // Takes each remaining kind of block, which must have a `data` string for
                        // this to compile.
                        sum += static_cast<std::int64_t>(graphemeCount(b.data));
                    }
                },
                block.value);
        }
    }
    return sum / 2;
}

// Parameters are taken by value because the coroutine may suspend, and references to a caller's
// objects could dangle by then.
Task<std::int64_t> AICoder::Shared::countTokens(std::shared_ptr<Shared> shared, std::vector<AIMessage> messages,
    AIInstructions instructions, AIModel model, std::stop_token stop)
{
    const std::string body
        = messagesRequest::countTokensRequestBody(messages, model, makeSystemPrompt(instructions), shared->antTools);
    // A failed request does not reach the caller: it is logged at debug level and comes back
    // empty, and the local estimate takes its place. `body` is a named local, so it lives in the
    // coroutine frame across the wait.
    const auto counted = co_await loggingFailure(shared->antClient.countTokens(body, stop), aiLogger(), Logger::Level::Debug,
        "Failed to count tokens via API, falling back to estimation: {}");
    if (!counted)
        co_return estimateTokens(messages);
    const std::int64_t count = *counted;
    co_return count;
}

// Returns the history, or its newest part starting at a user prompt. The new message is counted
// with it but is not added to the result.
Task<std::vector<AIMessage>> AICoder::Shared::trimHistory(std::shared_ptr<Shared> shared, std::vector<AIMessage> history,
    AIMessage userMessage, AIInstructions instructions, AIModel model, std::string projectID, std::stop_token stop)
{
    const auto isPrompt = [](const AIMessage& message) { return message.isUserPrompt(); };
    // With five prompts or fewer nothing is counted, and a cut stored earlier is not applied.
    if (std::count_if(history.begin(), history.end(), isPrompt) <= 5)
        co_return history;

    UserDefaults::Dictionary record;
    // All projects share one dictionary under this key, so the whole of it is read here and
    // written back at the end with one entry changed.
    if (auto stored = shared->defaults->dictionary(trimRecordKey))
        record = std::move(*stored);
    std::optional<std::string> keptID;
    if (const auto entry = record.find(projectID); entry != record.end() && entry->second.ifString())
        keptID = *entry->second.ifString();

    // Repeats the last stored cut first, so messages dropped then are not counted again. If the
    // stored message is no longer in the history, the erased range is empty and all of it stays.
    if (keptID) {
        const auto kept = std::find_if(history.begin(), history.end(), [&](const AIMessage& m) { return m.id == *keptID; });
        history.erase(history.begin(), kept == history.end() ? history.begin() : kept);
    }

    // Prompts are the only places where a cut may fall, so the kept part does not begin between a
    // tool use and its result.
    std::vector<std::size_t> prompts;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (history[i].isUserPrompt())
            prompts.push_back(i);
    if (prompts.size() <= 1)
        co_return history;

    // The tokens of the history from `from` on, followed by the new message.
    auto tokensFrom = [&](std::size_t from) {
        // Copies the messages for each count, so `history` itself stays whole until the cut is
        // settled.
        std::vector<AIMessage> counted(history.begin() + static_cast<std::ptrdiff_t>(from), history.end());
        counted.push_back(userMessage);
        return countTokens(shared, std::move(counted), instructions, model, stop);
    };

    const std::int64_t before = co_await tokensFrom(0);
    if (before <= tokenLimit)
        co_return history;
    std::int64_t after = before;
    do {
        // Drops the older half of the possible starts, rounded down: from 7 prompts to 4, then 2,
        // then 1. At least two are present on entry, so each round removes one or more and leaves
        // one for front().
        prompts.erase(prompts.begin(), prompts.begin() + static_cast<std::ptrdiff_t>(prompts.size() / 2));
        after = co_await tokensFrom(prompts.front());
    } while (after > tokenLimit && prompts.size() > 1);
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(prompts.front()));
    // Even the newest prompt alone is over the limit. The shortened history is returned, but the
    // cut is neither stored nor reported.
    if (after > tokenLimit)
        co_return history;

    if (shared->analytics)
        shared->analytics->track("Trimmed history for context window", JSON { { "tokenCountBefore", before }, { "tokenCountAfter", after } });
    aiLogger().debug("Trimmed history to fit within token limits. Before: {}, After: {}", before, after);
    // The first message is now the prompt at the cut, and its id is what the next trim looks up.
    record.insert_or_assign(projectID, UserDefaults::Value(history.front().id));
    shared->defaults->set(trimRecordKey, UserDefaults::Value(std::move(record)));
    co_return history;
}

// Not a coroutine itself: it hands the task its own reference to the shared state, so the task can
// go on after the agent is destroyed.
Task<std::vector<AIMessage>> AICoder::trimHistory(std::vector<AIMessage> history, AIMessage userMessage, AIInstructions instructions,
    AIModel model, std::string projectID, std::stop_token stop)
{
    return Shared::trimHistory(m_shared, std::move(history), std::move(userMessage), std::move(instructions), std::move(model),
        std::move(projectID), std::move(stop));
}

} // namespace vorlix
