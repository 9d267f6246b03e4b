/*
 * Turns stream-JSON lines, taken one at a time and in order, into at most one result each. parse
 * reads a line's "type" and hands it to the matching method; stream events grow a message in
 * m_messageBuilder, while "assistant" and "user" lines bring whole ones. State carries over
 * between lines: tool names for later user messages, the last usage for the turn's result, and the
 * ids that let a retry or a finished compaction take the place of an earlier message. A line that
 * cannot be decoded gives an empty result, but a result line with unreadable metadata still ends
 * the turn.
 */
#include "AI/ClaudeCode/ClaudeOutputParser.h"

#include "AI/Agent/LineKeys.h"
#include "AI/ClaudeCode/CLIUserMessage.h"
#include "AI/Model/AILogger.h"
#include "Base/Async/Clock.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Redaction.h"
#include "Base/Text/Text.h"

#include <utility>

namespace vorlix {

using namespace ClaudeLineKeys;
using Result = ClaudeOutputParser::ParseResult;

namespace {

// Lines carry tool inputs, file contents and tool results, any of which may hold a secret, so a
// line that cannot be read is logged by its size only, never by its text.
std::string lineForLog(std::string_view line)
{
    return redacted(line) + " (" + std::to_string(line.size()) + " bytes)";
}

std::string newUUID()
{
    return UUID::random().uuidString();
}

// Token counts of one message, each accepted under a snake_case or a camelCase key. Only the
// output count is required; without it the decoding throws and the line or event that carries it
// is dropped.
struct LineUsage {
    std::int64_t outputTokens = 0;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> thinkingTokens;
    std::optional<std::int64_t> cacheCreationInputTokens;
    std::optional<std::int64_t> cacheReadInputTokens;

    static LineUsage decode(const Decoding& d)
    {
        d.expectObject();
        return LineUsage {
            required<std::int64_t>(d, "output_tokens", "outputTokens"),
            optional<std::int64_t>(d, "input_tokens", "inputTokens"),
            optional<std::int64_t>(d, "thinking_tokens", "thinkingTokens"),
            optional<std::int64_t>(d, "cache_creation_input_tokens", "cacheCreationInputTokens"),
            optional<std::int64_t>(d, "cache_read_input_tokens", "cacheReadInputTokens"),
        };
    }

    // Stream events report output with thinking counted in: 100 output tokens and 40 thinking
    // tokens give 140, and an absent thinking count adds nothing.
    std::int64_t outputWithThinking() const { return outputTokens + thinkingTokens.value_or(0); }
};

// An unknown type throws, and since the message decoder does not catch it, one such block loses
// the whole message and not just itself.
AIMessage::ContentBlock decodeContentBlock(const Decoding& d, Date now)
{
    // Kept as a decoding of its own so that the error for an unknown type is raised on the "type"
    // value and not on the whole block.
    const Decoding typeDecoding = d.nested("type");
    const auto type = typeDecoding.decode<std::string>();
    if (type == "text")
        return AITextBlock { d.decode<std::string>("text"), std::nullopt, now };
    if (type == "tool_use") {
        return AIToolUseBlock { d.decode<std::string>("id"), d.decode<std::string>("name"), AIToolInputCoding::decode(d.nested("input")),
            std::nullopt, now };
    }
    // A thinking block may come without a signature, which becomes an empty string; the thinking
    // text itself is required.
    if (type == "thinking")
        return AIThinkingBlock { d.decodeIfPresent<std::string>("signature").value_or(""), d.decode<std::string>("thinking"), std::nullopt,
            now };
    if (type == "redacted_thinking")
        return AIRedactedThinkingBlock { d.decode<std::string>("data"), std::nullopt, now };
    typeDecoding.throwDataCorrupted("Unknown content block type: " + type);
}

// The provider's message object of an "assistant" line or a "message_start" event.
struct LineMessage {
    std::string id;
    std::string model;
    std::vector<AIMessage::ContentBlock> content;
    LineUsage usage;

    // "type" and "role" are decoded and thrown away: the point is that a message without them, or
    // with something other than a string there, is refused.
    static LineMessage decode(const Decoding& d, Date now)
    {
        d.expectObject();
        LineMessage message;
        message.id = d.decode<std::string>("id");
        (void)d.decode<std::string>("type");
        message.model = d.decode<std::string>("model");
        (void)d.decode<std::string>("role");
        const Decoding content = d.nested("content");
        content.expectArray();
        for (std::size_t i = 0; i < content.json().size(); ++i) {
            auto block = decodeContentBlock(content.element(i), now);
            // Redacted thinking is decoded first and then left out, so a malformed block still
            // fails the message. Thinking, redacted thinking and text give a content of two
            // blocks.
            if (!std::holds_alternative<AIRedactedThinkingBlock>(block.value))
                message.content.push_back(std::move(block));
        }
        message.usage = LineUsage::decode(d.nested("usage"));
        return message;
    }
};

std::optional<std::string> optionalString(const Decoding& d, std::string_view snake, std::string_view camel)
{
    return optional<std::string>(d, snake, camel);
}

// The event of a "stream_event" line, as the builder takes it; none for events it has no use for.
struct LineStreamEvent {
    // At most one of the two is set. An error returns before an event is built, and an event type
    // with no use here leaves both empty.
    std::optional<std::string> errorMessage;
    std::optional<StreamEvent> event;

    // The optional parts are decoded first, whatever the type, and the type then picks the one it
    // needs. A malformed part therefore fails the whole event even where its type would not have
    // used it.
    static LineStreamEvent decode(const Decoding& e, Date now)
    {
        e.expectObject();
        const auto type = e.decode<std::string>("type");
        std::optional<StreamEvent::ContentBlockStart> blockStart;
        if (const auto block = e.nestedIfPresent(pick(e, "content_block", "contentBlock"))) {
            blockStart = StreamEvent::ContentBlockStart { block->decode<std::string>("type"), block->decodeIfPresent<std::string>("id"),
                block->decodeIfPresent<std::string>("name"), block->decodeIfPresent<std::string>("text"),
                block->decodeIfPresent<std::string>("thinking"), block->decodeIfPresent<std::string>("data") };
        }
        std::optional<LineMessage> message;
        if (const auto m = e.nestedIfPresent("message"))
            message = LineMessage::decode(*m, now);
        std::optional<StreamEvent::ContentBlockDelta> delta;
        if (const auto d = e.nestedIfPresent("delta")) {
            d->expectObject();
            // Every field may be absent, because the delta of a "message_delta" event is not a
            // content delta and carries no type; an empty type stands in for it.
            delta = StreamEvent::ContentBlockDelta { d->decodeIfPresent<std::string>("type").value_or(""),
                d->decodeIfPresent<std::string>("text"), optionalString(*d, "partial_json", "partialJson"),
                d->decodeIfPresent<std::string>("thinking"), d->decodeIfPresent<std::string>("signature") };
        }
        std::optional<LineUsage> usage;
        if (const auto u = e.nestedIfPresent("usage"))
            usage = LineUsage::decode(*u);
        const auto requestID = e.decodeIfPresent<std::string>("requestID");
        (void)e.decodeIfPresent<std::int64_t>("index");

        LineStreamEvent result;
        // An event that carries an error object is an error whatever its type says, and the other
        // parts decoded so far are dropped.
        if (const auto error = e.nestedIfPresent("error")) {
            (void)error->decode<std::string>("type");
            result.errorMessage = error->decode<std::string>("message");
            return result;
        }
        if (type == "message_start") {
            StreamEvent::MessageStart start;
            start.requestID = requestID;
            // A start without a message object still yields an event, only without an id and with
            // its counts left at their defaults.
            if (message) {
                start.messageID = message->id;
                start.inputTokens = message->usage.inputTokens.value_or(0);
                start.outputTokens = message->usage.outputWithThinking();
                start.cacheReadInputTokens = message->usage.cacheReadInputTokens.value_or(0);
                start.cacheCreationInputTokens = message->usage.cacheCreationInputTokens.value_or(0);
            }
            result.event = StreamEvent { start };
        } else if (type == "content_block_start") {
            if (blockStart)
                result.event = StreamEvent { *blockStart };
        } else if (type == "content_block_delta") {
            if (delta)
                result.event = StreamEvent { *delta };
        } else if (type == "message_delta") {
            // Without a usage object the event still goes out, with an output count of 0.
            result.event = StreamEvent { StreamEvent::MessageDelta { usage ? usage->outputWithThinking() : 0 } };
        } else if (type == "content_block_stop") {
            result.event = StreamEvent { StreamEvent::ContentBlockStop {} };
        } else if (type == "message_stop") {
            result.event = StreamEvent { StreamEvent::MessageStop {} };
        }
        return result;
    }
};

// Claude Code closes an attempt whose stream broke off with a message stop of its own that names
// the first block it gave up; nothing when the stop is a proper one.
std::optional<std::size_t> abandonedFrom(const Decoding& line)
{
    // A mark that cannot be read is treated like no mark, so a malformed one does not cost a
    // message that is otherwise finished.
    try {
        const auto abandoned = line.nestedIfPresent(pick(line, "abandoned_blocks", "abandonedBlocks"));
        if (!abandoned)
            return std::nullopt;
        const auto index = optional<std::int64_t>(*abandoned, "from_block_index", "fromBlockIndex");
        // Tested before the cast: -1 turned into an unsigned size would be a huge index instead of
        // an invalid one.
        if (!index || *index < 0)
            return std::nullopt;
        return static_cast<std::size_t>(*index);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Compaction is shown as an assistant message with a single tool use block, and message and block
// share the id. The running and the finished form are built separately, so the caller passes the
// same id to make the second replace the first. The finished one starts and stops at the same
// moment, now.
AIMessage compactionMessage(std::string id, bool running, Date now)
{
    AIMessage message;
    message.id = id;
    message.role = AIMessage::Role::assistant;
    message.content.push_back(AIToolUseBlock { id, "Compaction", JSON::object(), now, running ? std::nullopt : std::optional(now) });
    message.isStreaming = running;
    message.startTime = now;
    if (!running)
        message.stopTime = now;
    return message;
}

// The content is either one plain string, which becomes a single text block, or a list of parts.
// toolNames maps tool use ids to names as recordCompleted gathered them from earlier assistant
// messages. A line without a uuid gets a random one.
AIMessage userMessageFrom(const CLIUserMessage& line, const std::map<std::string, std::string>& toolNames, Date now)
{
    AIMessage message;
    message.id = line.uuid.value_or(newUUID());
    message.role = AIMessage::Role::user;
    if (const auto* text = std::get_if<std::string>(&line.message.content)) {
        message.content.push_back(AITextBlock { *text, std::nullopt, now });
        return message;
    }
    message.content = ContentPart::contentBlocks(std::get<std::vector<ContentPart>>(line.message.content), toolNames, now);
    return message;
}

} // namespace

// Forgets the half-built message, the open compaction and the retry ids, so lines of a new stream
// are not joined to messages of the one before.
void ClaudeOutputParser::reset()
{
    m_messageBuilder = StreamingMessageBuilder();
    m_toolNames.clear();
    m_compactionUUID.reset();
    m_shouldDropNextUserAfterCompactBoundary = false;
    m_latestAssistantUsageForTurn.reset();
    m_latestTurnResult.reset();
    m_abandonedMessageID.reset();
    m_retriedMessageIDs.clear();
}

// Decoding happens in two steps: the type first, then the rest in the method for that type. Bad
// JSON or a missing type ends here with an empty result.
Result ClaudeOutputParser::parse(std::string_view line)
{
    if (line.empty())
        return {};
    JSON json;
    std::string type;
    JSONDecoder decoder;
    try {
        json = JSONDecoder::parse(line);
        type = Decoding(json, decoder).decode<std::string>("type");
    } catch (const DecodingError&) {
        aiLogger().debug("ClaudeOutputParser: failed to decode line type: {}", lineForLog(line));
        return {};
    }
    const Decoding d(json, decoder);
    if (type == "stream_event")
        return parseStreamEvent(d, line);
    if (type == "assistant")
        return parseAssistant(d);
    if (type == "user")
        return parseUser(d);
    if (type == "system")
        return parseSystem(d);
    if (type == "ai-title")
        return parseTitle(d, line);
    // Passed on as text, since decodeTurnResult parses the line again by its own stricter reading
    // of the keys.
    if (type == "result")
        return parseResult(line);
    if (type == "control_request")
        return parseControlRequest(d);
    // Line types not listed above are passed over without a log entry.
    return {};
}

// Called for each assistant message that is reported complete. The usage is replaced and not added
// up: messages with 50 and then 80 output tokens leave 80 for the turn's result. A message without
// usage leaves the earlier value in place.
void ClaudeOutputParser::recordCompleted(const AIMessage& message)
{
    if (message.role != AIMessage::Role::assistant)
        return;
    if (message.usage)
        m_latestAssistantUsageForTurn = message.usage;
    // User lines refer to a tool call by its id alone, so the name is remembered here for
    // parseUser.
    for (const auto& block : message.content) {
        if (const auto* toolUse = std::get_if<AIToolUseBlock>(&block.value))
            m_toolNames[toolUse->id] = toolUse->name;
    }
}

// An event passes through up to three steps: it is decoded, its message id is swapped if it starts
// a retry, and the builder takes it in. Only a completed message is then checked for abandoned
// blocks and recorded.
Result ClaudeOutputParser::parseStreamEvent(const Decoding& line, std::string_view text)
{
    LineStreamEvent event;
    try {
        event = LineStreamEvent::decode(line.nested("event"), Clock::current().wallNow());
    } catch (const DecodingError&) {
        aiLogger().debug("ClaudeOutputParser: failed to decode stream_event: {}", lineForLog(text));
        return {};
    }
    // Returned without touching the builder, so a message under construction is left as it was.
    if (event.errorMessage)
        return { Result::Error { *event.errorMessage, std::nullopt } };
    if (!event.event)
        return {};
    // The retry of an attempt given up whole answers in its place, under the attempt's id, so the
    // conversation keeps one answer and no stale piece of the broken one.
    if (auto* start = std::get_if<StreamEvent::MessageStart>(&event.event->value); start && m_abandonedMessageID) {
        // The whole "assistant" line of the retry still carries the retry's own id, so the pair is
        // kept for parseAssistant. If msg_A was given up and msg_B starts, the map gets msg_B to
        // msg_A, and both the stream and the later line appear as msg_A. This has to precede the
        // exchange below, which empties the abandoned id.
        if (start->messageID)
            m_retriedMessageIDs[*start->messageID] = *m_abandonedMessageID;
        // Emptying the id in the same step means only the next start is renamed; the one after it
        // keeps its own id.
        start->messageID = std::exchange(m_abandonedMessageID, std::nullopt);
    }
    StreamEventResult processed = m_messageBuilder.process(*event.event);
    switch (processed.kind) {
    case StreamEventResult::Kind::message: return { Result::PartialMessage { std::move(*processed.message) } };
    case StreamEventResult::Kind::complete: {
        AIMessage message = std::move(*processed.message);
        // The message has been moved out, so a fresh builder takes the next one and none of these
        // blocks leak into it.
        m_messageBuilder = StreamingMessageBuilder();
        // A broken-off attempt keeps only the blocks before the first one given up (an
        // interrupted turn keeps what it said). Given up whole, it stays open and empty until the
        // retry takes its place.
        if (const auto kept = abandonedFrom(line)) {
            // Index 0 means that not even the first block is kept. The message goes out as partial
            // again, with no content and no stop time, and its id waits for the next message
            // start.
            if (*kept == 0) {
                m_abandonedMessageID = message.id;
                message.content.clear();
                message.isStreaming = true;
                message.stopTime.reset();
                // Leaves before recordCompleted, so the usage and tool names of an attempt given
                // up whole are not remembered.
                return { Result::PartialMessage { std::move(message) } };
            }
            // With three blocks and an index of 1, the blocks at 1 and 2 are erased and the first
            // stays. An index at or past the end erases nothing; without this test the iterator
            // would point beyond the content.
            if (message.content.size() > *kept)
                message.content.erase(message.content.begin() + static_cast<std::ptrdiff_t>(*kept), message.content.end());
        }
        // Recorded after the cut, so tool calls among the abandoned blocks do not enter
        // m_toolNames.
        recordCompleted(message);
        return { Result::CompleteMessage { std::move(message) } };
    }
    case StreamEventResult::Kind::none: break;
    }
    return {};
}

// The line brings the message whole, so it bypasses the builder and is reported complete at once,
// under the same id as its streamed form.
Result ClaudeOutputParser::parseAssistant(const Decoding& line)
{
    const Date now = Clock::current().wallNow();
    LineMessage lineMessage;
    try {
        lineMessage = LineMessage::decode(line.nested("message"), now);
    } catch (const DecodingError& error) {
        aiLogger().debug("ClaudeOutputParser: failed to decode assistant message: {}", error.description());
        return {};
    }
    // Lines with this marker in place of a model name are dropped before they are recorded, so
    // their usage cannot replace that of a real answer.
    if (lineMessage.model == "<synthetic>")
        return {};
    AIMessage message;
    const auto retried = m_retriedMessageIDs.find(lineMessage.id);
    // A retry keeps the id of the attempt it replaced; under its own id the answer would appear a
    // second time beside the streamed one.
    message.id = retried == m_retriedMessageIDs.end() ? lineMessage.id : retried->second;
    message.role = AIMessage::Role::assistant;
    message.content = std::move(lineMessage.content);
    const LineUsage& usage = lineMessage.usage;
    message.usage = AIUsage { usage.inputTokens.value_or(0), usage.outputTokens, usage.cacheCreationInputTokens.value_or(0),
        usage.cacheReadInputTokens.value_or(0), std::nullopt };
    message.stopTime = now;
    recordCompleted(message);
    return { Result::CompleteMessage { std::move(message) } };
}

Result ClaudeOutputParser::parseUser(const Decoding& line)
{
    // Set by the compact_boundary line. Exactly one user line is swallowed, whatever it holds, and
    // the flag is cleared before returning so that the next one gets through.
    if (m_shouldDropNextUserAfterCompactBoundary) {
        m_shouldDropNextUserAfterCompactBoundary = false;
        return {};
    }
    CLIUserMessage user;
    try {
        user = CLIUserMessage::decode(line);
    } catch (const DecodingError& error) {
        aiLogger().debug("ClaudeOutputParser: failed to decode user message: {}", error.description());
        return {};
    }
    // An absent flag counts as false; a single true one is enough to keep the line out of the
    // conversation.
    if (user.isSynthetic.value_or(false) || user.isCompactSummary.value_or(false) || user.isMeta.value_or(false))
        return {};
    return { Result::CompleteMessage { userMessageFrom(user, m_toolNames, Clock::current().wallNow()) } };
}

// One line type serves several purposes, told apart by "subtype". Session start is tried first,
// then the two compaction steps; other subtypes give nothing.
Result ClaudeOutputParser::parseSystem(const Decoding& line)
{
    std::optional<std::string> subtype;
    try {
        subtype = line.decodeIfPresent<std::string>("subtype");
    } catch (const DecodingError&) {
        return {};
    }
    // Session start: only when the line also carries its session id and a well-formed model.
    try {
        // A missing session id throws into the empty catch below, and the line goes on to the
        // status and compact_boundary checks, which do not need one.
        const auto sessionID = required<std::string>(line, "session_id", "sessionId");
        const auto model = line.decodeIfPresent<std::string>("model");
        if (subtype == "init") {
            // Remembered for decodeTurnResult, which uses it to find this model's context window.
            // An init line without a model leaves it empty.
            m_currentModel = model;
            return { Result::SessionStarted { sessionID } };
        }
    } catch (const DecodingError&) { }
    std::optional<std::string> uuid;
    try {
        uuid = line.decodeIfPresent<std::string>("uuid");
    } catch (const DecodingError&) {
        return {};
    }
    if (subtype == "status") {
        std::optional<std::string> status;
        // A status that is not a string stays empty, fails the comparison and so yields nothing,
        // without ending in an exception.
        try {
            status = line.decodeIfPresent<std::string>("status");
        } catch (const DecodingError&) { }
        if (status == "compacting") {
            const std::string id = uuid.value_or(newUUID());
            // Keeps the id of the running compaction until its boundary line arrives, which has a
            // uuid of its own.
            m_compactionUUID = id;
            return { Result::PartialMessage { compactionMessage(id, true, Clock::current().wallNow()) } };
        }
    }
    if (subtype == "compact_boundary") {
        // With a status line of uuid "u1" and a boundary of uuid "u2", the finished message gets
        // "u1" and completes the one already shown. When no compaction was announced, the
        // boundary's own uuid is used, or a random one.
        const std::string id = m_compactionUUID ? *m_compactionUUID : uuid.value_or(newUUID());
        m_compactionUUID.reset();
        // The next user line belongs to the compaction and not to the user's side of the
        // conversation, so parseUser is told to skip it.
        m_shouldDropNextUserAfterCompactBoundary = true;
        return { Result::CompleteMessage { compactionMessage(id, false, Clock::current().wallNow()) } };
    }
    return {};
}

Result ClaudeOutputParser::parseTitle(const Decoding& line, std::string_view text)
{
    std::string title;
    try {
        title = required<std::string>(line, "ai_title", "aiTitle");
    } catch (const DecodingError&) {
        aiLogger().debug("ClaudeOutputParser: failed to decode ai-title: {}", lineForLog(text));
        return {};
    }
    // A title made of nothing but white space is empty after trimming and is not reported.
    title = trimmed(title);
    if (title.empty())
        return {};
    return { Result::AITitle { std::move(title) } };
}

// Looks for a JSON error object inside the text, from the first brace on. 'API Error: 529
// {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}' gives the message
// "Overloaded" and the type "overloaded_error". Text without a brace, with broken JSON or with no
// "error" in it comes back whole and without a type.
std::pair<std::string, std::optional<std::string>> ClaudeOutputParser::errorDetails(std::string_view resultText)
{
    const auto brace = resultText.find('{');
    if (brace == std::string_view::npos)
        return { std::string(resultText), std::nullopt };
    try {
        const JSON json = JSONDecoder::parse(resultText.substr(brace));
        JSONDecoder decoder;
        const Decoding d(json, decoder);
        (void)d.decode<std::string>("type");
        const auto error = d.nestedIfPresent("error");
        if (!error)
            return { std::string(resultText), std::nullopt };
        error->expectObject();
        const auto type = error->decodeIfPresent<std::string>("type");
        const auto message = error->decodeIfPresent<std::string>("message");
        // An error object without a message still passes on its type, with the whole text as the
        // message.
        return { message.value_or(std::string(resultText)), type };
    } catch (const DecodingError&) {
        return { std::string(resultText), std::nullopt };
    }
}

// The result line's own keys are read exactly as written, without the snake_case leniency.
std::optional<TurnResult> ClaudeOutputParser::decodeTurnResult(std::string_view text) const
{
    // One try block covers the whole line: a single value of the wrong kind loses all of the
    // metadata, and the caller then falls back to defaults.
    try {
        const JSON json = JSONDecoder::parse(text);
        JSONDecoder decoder;
        const Decoding d(json, decoder);
        d.expectObject();
        const auto isError = d.decodeIfPresent<bool>("is_error");
        const auto result = d.decodeIfPresent<std::string>("result");
        const auto usage = d.decodeIfPresent<AIUsage>("usage");
        std::optional<std::int64_t> contextWindow;
        if (const auto modelUsage = d.nestedIfPresent("modelUsage")) {
            std::optional<std::int64_t> current;
            std::optional<std::int64_t> first;
            // Each model used in the turn has an entry. The window of the model named at session
            // start is looked for, and the first window met is kept as a substitute.
            modelUsage->forEachMember([&](const std::string& model, const Decoding& entry) {
                entry.expectObject();
                const auto window = entry.decodeIfPresent<std::int64_t>("contextWindow");
                if (window && m_currentModel && model == *m_currentModel)
                    current = window;
                if (window && !first)
                    first = window;
            });
            // With windows of 200000 for "a" and 1000000 for "b", visited in that order, a current
            // model "b" gives 1000000, while an unlisted or unknown one gives 200000. Without any
            // window the value stays empty.
            contextWindow = current ? current : first;
        }
        TurnResult turn;
        turn.usage = usage;
        turn.contextWindow = contextWindow;
        turn.isError = isError.value_or(false);
        // "result" also holds the answer text of a successful turn, so errorMessage may be set
        // without an error; isError has to be checked first.
        if (result) {
            auto [message, type] = errorDetails(*result);
            turn.errorMessage = std::move(message);
            turn.errorType = std::move(type);
        }
        return turn;
    } catch (const DecodingError&) {
        aiLogger().debug("ClaudeOutputParser: failed to decode result metadata");
        return std::nullopt;
    }
}

// Closes the turn: the result is stored for latestTurnResult before returning, so it can be read
// after a failed turn as well as after a good one.
Result ClaudeOutputParser::parseResult(std::string_view text)
{
    const auto metadata = decodeTurnResult(text);
    TurnResult turn = metadata.value_or(TurnResult {});
    // The last assistant message's usage takes precedence over the line's own: if the line says
    // 900 input tokens and the message said 300, the turn reports 300.
    if (m_latestAssistantUsageForTurn)
        turn.usage = m_latestAssistantUsageForTurn;
    m_latestTurnResult = turn;
    // Cleared so that a following turn without assistant usage falls back to its own result line
    // and not to this turn's numbers.
    m_latestAssistantUsageForTurn.reset();
    if (turn.isError)
        return { Result::Error { turn.errorMessage.value_or("Unknown error"), turn.errorType } };
    return { Result::TurnComplete {} };
}

Result ClaudeOutputParser::parseControlRequest(const Decoding& line)
{
    CLIControlRequestEnvelope envelope;
    try {
        envelope = CLIControlRequestEnvelope::decode(line);
    } catch (const DecodingError& error) {
        aiLogger().debug("ClaudeOutputParser: failed to decode control_request: {}", error.description());
        return {};
    }
    // The classification decides what the caller must do: an initialisation only needs its id
    // acknowledged, a tool permission carries the full request to be decided on, and an ignored
    // request gives an empty result, so it gets no response.
    auto classification = envelope.classify();
    switch (classification.kind) {
    case CLIControlRequestEnvelope::Classification::Kind::initialize:
        return { Result::ControlInitialize { std::move(classification.requestId) } };
    case CLIControlRequestEnvelope::Classification::Kind::toolPermission:
        // A classification of this kind has to carry its permission, because it is dereferenced
        // without a test.
        return { Result::ControlRequest { std::move(*classification.permission) } };
    case CLIControlRequestEnvelope::Classification::Kind::ignored: break;
    }
    return {};
}

AIMessage ClaudeOutputParser::userMessage(const std::vector<ContentPart>& parts)
{
    return ContentPart::userMessage(parts);
}

} // namespace vorlix
