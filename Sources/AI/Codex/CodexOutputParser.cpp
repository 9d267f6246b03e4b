/*
 * Turns the app-server's JSON lines into parse results, one line at a time, and builds chat
 * messages out of its items. parseNotification is the stateful way in: text and reasoning stay in
 * m_activeMessages while they stream, and tool calls wait in m_openToolUses until their item or
 * the turn completes, then move to m_finishedToolUses. Because reasoning is timed from the
 * previous event and usage is reported before the turn ends, a parser has to see the lines of a
 * conversation in order. After a broken stream it also maps the retry's item ids onto the ids
 * given up, so messages already shown are replaced. The envelope and thread-id helpers keep no
 * state.
 */
#include "AI/Codex/CodexOutputParser.h"

#include "AI/Codex/Shell/ParsedCommand.h"
#include "AI/Model/ShellWords.h"
#include "Base/Core/UUID.h"
#include "Base/Text/Text.h"
#include "Base/Async/Clock.h"

namespace vorlix {

using namespace CodexItems;
using Result = CodexOutputParser::ParseResult;

namespace {

// Without an id every call makes a different one, so callers read it once and keep the result.
std::string idOrNewUUID(const JSON& item)
{
    if (const auto* id = stringMember(item, "id"))
        return *id;
    return UUID::random().uuidString();
}

std::optional<Date> millisecondsMember(const JSON& params, std::string_view key)
{
    const auto found = params.find(key);
    if (found == params.end() || !found->is_number())
        return std::nullopt;
    // Dividing as a double keeps the fraction: 1500 ms is 1.5 s.
    return Date::fromUnix(found->get<double>() / 1000.0);
}

// A line's time is its completion, else its start, else the wall clock, so a line without a
// timestamp still gets a time.
Date eventTime(const JSON& params)
{
    if (auto completed = millisecondsMember(params, "completedAtMs"))
        return *completed;
    if (auto started = millisecondsMember(params, "startedAtMs"))
        return *started;
    return Clock::current().wallNow();
}

std::string errorText(const JSON& error)
{
    // An empty message counts as none and the search goes on to data.message, so the user is not
    // shown a blank error.
    if (const auto* message = stringMember(error, "message"); message && !message->empty())
        return *message;
    if (const JSON* data = objectMember(error, "data")) {
        if (const auto* message = stringMember(*data, "message"); message && !message->empty())
            return *message;
    }
    return "Codex request failed";
}

std::optional<std::string> threadName(const JSON& params)
{
    // The order of the array is the order of preference. The third slot stays null unless there is
    // a thread object, and a name that is blank after trimming gives way to the next candidate.
    const std::string* candidates[] = { stringMember(params, "name"), stringMember(params, "threadName"), nullptr };
    if (const JSON* thread = objectMember(params, "thread"))
        candidates[2] = stringMember(*thread, "name");
    for (const auto* candidate : candidates) {
        if (!candidate)
            continue;
        if (auto name = trimmed(*candidate); !name.empty())
            return name;
    }
    return std::nullopt;
}

// Parts "A" and "B" give "A\n\nB", the same separator that parseNotification adds when a new
// summary part begins, so streamed and completed text line up.
std::string joinedSummary(const JSON& item)
{
    std::string text;
    const JSON* summary = arrayMember(item, "summary");
    if (!summary)
        return text;
    // A flag is used, as testing for empty text would lose the separator after a first part that
    // is an empty string. Parts that are not strings add no separator.
    bool first = true;
    for (const auto& part : *summary) {
        if (!part.is_string())
            continue;
        if (!first)
            text += "\n\n";
        first = false;
        text += part.get<std::string>();
    }
    return text;
}

std::string resolvedPath(const std::string& path, const std::optional<std::string>& directory)
{
    if (!directory || directory->empty() || path.starts_with('/'))
        return path;
    // The path a.txt in directory /w/ becomes /w/a.txt, and in / it becomes /a.txt. This only
    // joins: ".." and symbolic links are left as they are.
    std::string_view base = *directory;
    if (base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base) + "/" + path;
}

bool isShellWrapper(const std::vector<std::string>& words)
{
    if (words.size() != 3 || (words[1] != "-lc" && words[1] != "-c"))
        return false;
    // For /bin/bash this leaves bash. For a bare name rfind returns npos, and npos + 1 wraps to 0,
    // so the whole word is kept.
    const std::string_view program = std::string_view(words[0]).substr(words[0].rfind('/') + 1);
    return program == "bash" || program == "sh" || program == "zsh";
}

// The command text is kept apart from the input; startedItemMessage puts it in as "command", while
// toolResultMessage needs only the name.
struct CommandToolUse {
    std::string name;
    JSON input = JSON::object();
    std::string displayCommand;
};

// How a shell command shows: reading one file as "Read", listing as "Glob", searching as "Grep",
// anything else as "Bash". Only the first command of a compound line decides.
CommandToolUse commandToolUse(const JSON& item)
{
    const std::string command = stringOr(item, "command");
    const auto* cwd = stringMember(item, "cwd");
    const std::optional<std::string> directory = cwd ? std::optional(*cwd) : std::nullopt;
    // Live items carry the shell wrapper ("/bin/bash -lc '...'"), stored calls only the script.
    // A bare script goes through the same wrapper, so that its operators and redirections are
    // read as a shell reads them: "echo hi > a && cat a" writes a file, it does not just read one.
    auto words = splitShellWords(command);
    // Text that cannot be split into words, or is not a three-word wrapper call, is handed over
    // whole as the script of a wrapper. The command "ls src" becomes the words bash, -lc and "ls
    // src".
    if (!words || !isShellWrapper(*words))
        words = std::vector<std::string> { "bash", "-lc", command };
    const auto parsed = ParsedCommand::parse(*words);
    // When the parser finds no command in it, the text is shown unchanged under Bash.
    if (parsed.empty())
        return { "Bash", JSON::object(), command };
    const auto& first = parsed.front();
    CommandToolUse use { "Bash", JSON::object(), first.cmd() };
    if (const auto* read = first.as<ParsedCommand::Read>()) {
        use.name = "Read";
        // Only a read file's path is made absolute with the item's cwd; the paths of a listing or
        // a search stay as they were written.
        use.input["file_path"] = resolvedPath(read->path, directory);
    } else if (const auto* list = first.as<ParsedCommand::ListFiles>()) {
        use.name = "Glob";
        if (list->path)
            use.input["pattern"] = *list->path;
    } else if (const auto* search = first.as<ParsedCommand::Search>()) {
        use.name = "Grep";
        if (search->query)
            use.input["pattern"] = *search->query;
        if (search->path)
            use.input["path"] = *search->path;
    }
    return use;
}

JSON fileChangeInput(const JSON& item)
{
    JSON input = JSON::object();
    const JSON* changes = arrayMember(item, "changes");
    // One entry that is not an object makes the whole list unusable and the input stays empty. The
    // check also lets the code below look up members in each entry without testing its type.
    if (!changes || !std::all_of(changes->begin(), changes->end(), [](const JSON& c) { return c.is_object(); }))
        return input;
    if (!changes->empty()) {
        // The file shown is that of the first change only; the others appear just in the diff.
        if (const auto* path = stringMember(changes->front(), "path"))
            input["file_path"] = *path;
    }
    // Each change adds its path on one line and its diff below, so several files can share one
    // text. A change lacking either is left out, and no "diff" key is set when nothing was
    // gathered.
    std::string diff;
    bool first = true;
    for (const auto& change : *changes) {
        const auto* path = stringMember(change, "path");
        const auto* changeDiff = stringMember(change, "diff");
        if (!path || !changeDiff)
            continue;
        if (!first)
            diff += '\n';
        first = false;
        diff += *path + "\n" + *changeDiff;
    }
    if (!diff.empty())
        input["diff"] = diff;
    return input;
}

// The id a line names its item by: the item's own, or the "itemId" of a delta.
std::string* itemIDOf(JSON& params)
{
    // The pointer leads into params itself, so the caller can rewrite the id in place. Once there
    // is an "item" member it alone decides; "itemId" is not tried after it.
    if (const auto item = params.find("item"); item != params.end()) {
        if (!item->is_object())
            return nullptr;
        const auto id = item->find("id");
        return id != item->end() && id->is_string() ? id->get_ptr<std::string*>() : nullptr;
    }
    const auto id = params.find("itemId");
    return id != params.end() && id->is_string() ? id->get_ptr<std::string*>() : nullptr;
}

std::string mcpToolName(const JSON& item)
{
    // Server "files" and tool "read" give mcp__files__read. The tool use and its result both get
    // their name here, so the two match.
    return "mcp__" + stringOr(item, "server", "mcp") + "__" + stringOr(item, "tool", "tool");
}

} // namespace

void CodexOutputParser::reset()
{
    *this = CodexOutputParser {};
}

std::optional<CodexOutputParser::Envelope> CodexOutputParser::parseEnvelope(std::string_view line)
{
    // Members of the wrong type are left out of the envelope and do not reject the line; only text
    // that is not a JSON object gives nothing.
    auto parsed = parseJSON(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    Envelope envelope;
    envelope.id = integerMember(*parsed, "id");
    // An id counts only when written as an integer: 2.0 is dropped and cannot match request 2.
    if (const auto found = parsed->find("id"); found != parsed->end() && !found->is_number_integer())
        envelope.id.reset();
    if (const auto* method = stringMember(*parsed, "method"))
        envelope.method = *method;
    if (const JSON* params = objectMember(*parsed, "params"))
        envelope.params = *params;
    if (const JSON* result = objectMember(*parsed, "result"))
        envelope.result = *result;
    if (const JSON* error = objectMember(*parsed, "error"))
        envelope.error = *error;
    return envelope;
}

std::optional<std::string> CodexOutputParser::threadID(const JSON& params, const JSON* result)
{
    // Stands in for a missing result so that the loop has no null to dereference. It must outlive
    // the loop, which holds its address. In params as in the result, "threadId" is preferred over
    // the thread object's own id.
    const JSON empty = JSON::object();
    for (const JSON* source : { &params, result ? result : &empty }) {
        if (const auto* id = stringMember(*source, "threadId"))
            return *id;
        if (const JSON* thread = objectMember(*source, "thread")) {
            if (const auto* id = stringMember(*thread, "id"))
                return *id;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CodexOutputParser::threadID(std::string_view line)
{
    const auto envelope = parseEnvelope(line);
    if (!envelope)
        return std::nullopt;
    return threadID(envelope->params, envelope->result ? &*envelope->result : nullptr);
}

bool CodexOutputParser::isResult(std::string_view line, std::int64_t requestID)
{
    const auto envelope = parseEnvelope(line);
    // An absent id compares unequal to any request id. An error reply, or a result that is not an
    // object, also gives false.
    return envelope && envelope->id == requestID && envelope->result.has_value();
}

std::optional<AIMessage> CodexOutputParser::startedItemMessage(const JSON& item, bool streaming, Date time)
{
    // Serves twice: with streaming on when an item starts, and with streaming off when
    // finishToolUse reads the completed item again. An item lacking an id or a type, or of a type
    // not handled below, gives nothing.
    const auto* id = stringMember(item, "id");
    const auto* type = stringMember(item, "type");
    if (!id || !type)
        return std::nullopt;
    AIMessage message;
    message.id = *id;
    message.role = AIMessage::Role::assistant;
    message.startTime = time;
    // Off streaming, start and stop are both the given time; finishToolUse then puts back the real
    // start.
    message.stopTime = streaming ? std::nullopt : std::optional(time);
    message.isStreaming = streaming;
    const std::optional<Date> blockStop = streaming ? std::nullopt : std::optional(time);

    if (*type == "commandExecution") {
        auto use = commandToolUse(item);
        // The text shown is that of the parsed first command, not the wrapper's full line.
        use.input["command"] = use.displayCommand;
        if (const auto* description = stringMember(item, "description"); description && !description->empty())
            use.input["description"] = *description;
        message.content.emplace_back(AIToolUseBlock { *id, use.name, std::move(use.input), time, blockStop });
    } else if (*type == "fileChange") {
        message.content.emplace_back(AIToolUseBlock { *id, "Edit", fileChangeInput(item), time, blockStop });
    } else if (*type == "mcpToolCall") {
        const JSON* arguments = objectMember(item, "arguments");
        message.content.emplace_back(AIToolUseBlock { *id, mcpToolName(item), arguments ? *arguments : JSON::object(), time, blockStop });
    } else if (*type == "agentMessage") {
        message.content.emplace_back(AITextBlock { stringOr(item, "text"), time, std::nullopt });
        // Agent text is left open whatever the streaming argument says; completedItemMessage is
        // what closes it.
        message.isStreaming = true;
        message.stopTime.reset();
    } else if (*type == "reasoning") {
        message.content.emplace_back(AIThinkingBlock { "", joinedSummary(item), time, blockStop });
    } else {
        return std::nullopt;
    }
    return message;
}

AIMessage CodexOutputParser::completedItemMessage(const JSON& item, Date time)
{
    const std::string id = idOrNewUUID(item);
    const std::string type = stringOr(item, "type");
    std::optional<AIMessage> active;
    if (type == "agentMessage" || type == "reasoning") {
        // Taking the message out of the map ends its streaming. It is moved from before the erase,
        // which destroys the entry.
        if (const auto found = m_activeMessages.find(id); found != m_activeMessages.end()) {
            active = std::move(found->second);
            m_activeMessages.erase(found);
        }
    }
    if (type == "agentMessage") {
        AIMessage message = active ? std::move(*active) : AIMessage { .id = id, .role = AIMessage::Role::assistant };
        if (!active)
            message.startTime = time;
        // The completed text replaces the streamed deltas, so a lost delta does no lasting harm.
        // An item without text keeps what was streamed.
        if (const auto* text = stringMember(item, "text")) {
            message.content.clear();
            message.content.emplace_back(AITextBlock { *text, message.startTime, time });
        }
        message.isStreaming = false;
        message.endTurn = true;
        message.stopTime = time;
        return message;
    }
    if (type == "reasoning") {
        // Read before the next line moves the message away. Reasoning that was never shown as it
        // streamed is timed from the previous event, since that is when the thinking began.
        const std::optional<Date> start = active ? active->startTime : m_previousEventTime;
        AIMessage message = active ? std::move(*active) : AIMessage { .id = id, .role = AIMessage::Role::assistant };
        if (!active)
            message.startTime = start.value_or(time);
        message.content.clear();
        message.content.emplace_back(AIThinkingBlock { "", joinedSummary(item), start, time });
        message.isStreaming = false;
        message.stopTime = time;
        return message;
    }
    // Everything that is neither text nor reasoning ends up as a tool result.
    return toolResultMessage(item, time);
}

AIMessage CodexOutputParser::toolResultMessage(const JSON& item, Date time)
{
    const std::string id = idOrNewUUID(item);
    const std::string type = stringOr(item, "type");
    const std::string status = stringOr(item, "status");
    // The block carries the item's own id, the same as the tool-use block's, which ties the result
    // to its call. The message takes the suffix "-result" so that its id differs from the tool-use
    // message's.
    AIToolResultBlock block { id, {}, {}, false };
    if (type == "fileChange") {
        block.name = "Edit";
        block.content = fileChangeResultText(item);
        // A file change is an error unless it completed, while an MCP call is one only when its
        // status is "failed".
        block.isError = status != "completed";
    } else if (type == "mcpToolCall") {
        block.name = mcpToolName(item);
        block.content = mcpToolCallResultText(item);
        block.isError = status == "failed";
    } else {
        // The name is worked out from the command again, so a call shown as Read has a result
        // named Read.
        block.name = commandToolUse(item).name;
        block.content = stringOr(item, "aggregatedOutput");
        const auto exitCode = integerMember(item, "exitCode");
        // A completed command with exit code 1 is an error; one that reports no exit code is
        // judged by its status alone.
        block.isError = status != "completed" || (exitCode && *exitCode != 0);
    }
    AIMessage message;
    message.id = id + "-result";
    message.role = AIMessage::Role::user;
    message.startTime = time;
    message.stopTime = time;
    message.content.emplace_back(std::move(block));
    return message;
}

Result CodexOutputParser::parseStartedItem(const JSON& params, Date time, bool& movesClock)
{
    const JSON* item = objectMember(params, "item");
    if (!item)
        return {};
    const bool reasoning = stringOr(*item, "type") == "reasoning";
    // With the previous event at 10 s and the reasoning item reported at 14 s, the block starts at
    // 10 s and so covers the time spent thinking.
    auto message = startedItemMessage(*item, true, reasoning ? m_previousEventTime.value_or(time) : time);
    if (!message)
        return {};
    // Leaves the previous event time where it was, so later lines of the same reasoning are
    // measured from the same point.
    if (reasoning)
        movesClock = false;
    // Reading the front is valid because every message startedItemMessage returns has exactly one
    // block.
    const auto& first = message->content.front().value;
    if (std::holds_alternative<AITextBlock>(first)) {
        m_activeMessages[message->id] = *message;
        return { Result::PartialMessage { std::move(*message) } };
    }
    if (const auto* thinking = std::get_if<AIThinkingBlock>(&first)) {
        // Reasoning without a summary is neither shown nor stored; a later summary delta creates
        // the message when there is text.
        if (thinking->thinking.empty())
            return {};
        m_activeMessages[message->id] = *message;
    } else {
        m_openToolUses[message->id] = *message;
    }
    return { Result::PartialMessage { std::move(*message) } };
}

void CodexOutputParser::finishToolUse(const JSON& item, Date time)
{
    const auto* id = stringMember(item, "id");
    // Items that were never opened as a tool use, agent messages among them, stop here and change
    // nothing.
    const auto open = id ? m_openToolUses.find(*id) : m_openToolUses.end();
    if (open == m_openToolUses.end())
        return;
    // The completed item is read again: it may carry more than it did when it started.
    auto finished = startedItemMessage(item, false, time);
    // If the completed item no longer reads as a tool use, the version kept from its start is
    // used.
    if (!finished || !std::holds_alternative<AIToolUseBlock>(finished->content.front().value))
        finished = open->second;
    // Copied before the erase, after which the iterator and its message are gone.
    const auto start = open->second.startTime;
    m_openToolUses.erase(open);
    finished->startTime = start;
    finished->stopTime = time;
    finished->isStreaming = false;
    for (auto& block : finished->content) {
        if (auto* use = std::get_if<AIToolUseBlock>(&block.value)) {
            use->startTime = start;
            use->stopTime = time;
        }
    }
    m_finishedToolUses.push_back(std::move(*finished));
}

void CodexOutputParser::finishOpenToolUses(Date time)
{
    std::vector<AIMessage> open;
    for (auto& [id, message] : m_openToolUses)
        open.push_back(std::move(message));
    m_openToolUses.clear();
    // Queues the calls in the order they began; those with equal start times keep the order they
    // were collected in.
    std::stable_sort(open.begin(), open.end(), [](const AIMessage& a, const AIMessage& b) { return a.startTime < b.startTime; });
    for (auto& message : open) {
        message.isStreaming = false;
        message.stopTime = time;
        for (auto& block : message.content)
            block.stopIfInProgress(time);
        m_finishedToolUses.push_back(std::move(message));
    }
}

Result CodexOutputParser::parseNotification(std::string_view line)
{
    auto envelope = parseEnvelope(line);
    if (!envelope)
        return {};
    // After a broken stream the program retries under new item ids; the first item of the retry
    // that shows answers under the id of what was given up, so it takes that message's place.
    std::optional<std::string> takingOver;
    if (std::string* itemID = itemIDOf(envelope->params)) {
        if (const auto retried = m_retriedItemIDs.find(*itemID); retried != m_retriedItemIDs.end()) {
            *itemID = retried->second;
        } else if (!m_abandonedItemIDs.empty() && !m_activeMessages.contains(*itemID)) {
            // The swap is only tried here and is made lasting after the line has been parsed. If
            // m1 was given up and the retry streams as m2, this line is read as m1; once it shows
            // something, m2 is mapped to m1 and its later lines take the branch above.
            takingOver = *itemID;
            *itemID = m_abandonedItemIDs.front();
        }
    }
    // Bound after the id was rewritten, so everything below sees the id the message is shown
    // under.
    const JSON& params = envelope->params;
    const Date time = eventTime(params);
    bool movesClock = true;
    // Wrapped in a lambda so that each early return still passes through the retry and clock
    // updates at the end.
    auto result = [&]() -> Result {
        // Checked before the method, so a line with an error object is reported as an error
        // whatever else it carries.
        if (envelope->error)
            return { Result::Error { errorText(*envelope->error), std::nullopt } };
        if (envelope->id == 2) {
            // A line with id 2 that names no thread falls through to the method checks.
            if (auto thread = threadID(params, envelope->result ? &*envelope->result : nullptr))
                return { Result::SessionStarted { std::move(*thread) } };
        }
        if (!envelope->method)
            return {};
        const std::string& method = *envelope->method;
        if (method == "thread/started") {
            if (auto thread = threadID(params, envelope->result ? &*envelope->result : nullptr))
                return { Result::SessionStarted { std::move(*thread) } };
            return {};
        }
        if (method == "thread/name/updated") {
            if (auto name = threadName(params))
                return { Result::AITitle { std::move(*name) } };
            return {};
        }
        if (method == "item/started")
            return parseStartedItem(params, time, movesClock);
        if (method == "item/agentMessage/delta" || method == "item/reasoning/summaryTextDelta") {
            const bool text = method == "item/agentMessage/delta";
            // Reasoning deltas do not move the clock, which would shorten the thinking time
            // measured from the previous event.
            movesClock = text;
            const auto* itemID = stringMember(params, "itemId");
            const auto* delta = stringMember(params, "delta");
            if (!itemID || !delta)
                return {};
            auto found = m_activeMessages.find(*itemID);
            // A delta can be the first sign of a message, as when a reasoning item started without
            // a summary. The message is then created here, under the id that later deltas look up.
            if (found == m_activeMessages.end()) {
                AIMessage message { .id = *itemID, .role = AIMessage::Role::assistant };
                message.isStreaming = true;
                if (text) {
                    const Date now = Clock::current().wallNow();
                    message.startTime = now;
                    message.content.emplace_back(AITextBlock { "", now, std::nullopt });
                } else {
                    const Date start = m_previousEventTime.value_or(time);
                    message.startTime = start;
                    message.content.emplace_back(AIThinkingBlock { "", "", start, std::nullopt });
                }
                found = m_activeMessages.emplace(*itemID, std::move(message)).first;
            }
            if (text)
                appendTextDelta(*delta, found->second);
            else
                appendReasoningDelta(*delta, found->second);
            // Returns a copy of the whole message so far, not just the new piece, so the receiver
            // can replace what it shows.
            return { Result::PartialMessage { found->second } };
        }
        if (method == "item/reasoning/summaryPartAdded") {
            movesClock = false;
            const auto* itemID = stringMember(params, "itemId");
            const auto found = itemID ? m_activeMessages.find(*itemID) : m_activeMessages.end();
            // With no message open yet, as before the first summary delta, no separator is added
            // and the text does not begin with blank lines.
            if (found == m_activeMessages.end())
                return {};
            appendReasoningDelta("\n\n", found->second);
            return { Result::PartialMessage { found->second } };
        }
        if (method == "item/completed") {
            const JSON* item = objectMember(params, "item");
            if (!item)
                return {};
            // The user's own message is shown from what was sent; it is no tool result.
            if (stringOr(*item, "type") == "userMessage")
                return {};
            if (stringOr(*item, "type") == "reasoning") {
                movesClock = false;
                const auto* id = stringMember(*item, "id");
                // Reasoning that never streamed and has no summary is dropped, since it would only
                // show as an empty block.
                if (id && !m_activeMessages.contains(*id) && joinedSummary(*item).empty())
                    return {};
            }
            // By the time the caller receives the result, the finished call is already in
            // m_finishedToolUses.
            finishToolUse(*item, time);
            return { Result::CompleteMessage { completedItemMessage(*item, time) } };
        }
        if (method == "error")
            return abandonOpenMessages(params);
        if (method == "thread/tokenUsage/updated") {
            // Each report replaces the last, and one that cannot be read clears it. The value is
            // held until turn/completed copies it into the turn's result.
            m_latestTokenUsage = tokenUsageFromNotification(objectMember(params, "tokenUsage"));
            return {};
        }
        if (method == "turn/completed") {
            // An item the program never reported complete still ends with the turn, failed or not.
            finishOpenToolUses(time);
            const JSON* turn = objectMember(params, "turn");
            // A failed turn yields an error in place of TurnComplete, after the open tool calls
            // were closed above.
            if (turn && stringOr(*turn, "status") == "failed")
                return { Result::Error { turnFailureMessage(*turn), std::nullopt } };
            TurnResult turnResult;
            if (m_latestTokenUsage) {
                turnResult.usage = m_latestTokenUsage->usage;
                turnResult.contextWindow = m_latestTokenUsage->contextWindow;
            }
            m_latestTurnResult = turnResult;
            return { Result::TurnComplete {} };
        }
        return {};
    }();
    // A line that showed nothing does not use up an abandoned id; the next new item tries the same
    // one. The front is still the id tried above, because parsing only ever adds at the back.
    if (takingOver && !result.is<Result::None>()) {
        m_retriedItemIDs[*takingOver] = m_abandonedItemIDs.front();
        m_abandonedItemIDs.pop_front();
    }
    if (movesClock)
        m_previousEventTime = time;
    return result;
}

Result CodexOutputParser::abandonOpenMessages(const JSON& params)
{
    const auto willRetry = params.find("willRetry");
    // Only a willRetry of true counts; without a retry nothing would come to replace the messages,
    // so they stay open. Tool calls in m_openToolUses are not touched.
    if (willRetry == params.end() || !willRetry->is_boolean() || !willRetry->get<bool>() || m_activeMessages.empty())
        return {};
    std::vector<AIMessage> open;
    for (auto& [id, message] : m_activeMessages)
        open.push_back(std::move(message));
    m_activeMessages.clear();
    // The order decides who replaces whom: ids are reused from the front. With r1 open since 5 s
    // and m1 since 8 s, the retry's first visible item becomes r1 and its second m1.
    std::stable_sort(open.begin(), open.end(), [](const AIMessage& a, const AIMessage& b) { return a.startTime < b.startTime; });
    for (const auto& message : open)
        m_abandonedItemIDs.push_back(message.id);
    // What the first of them said so far goes now; it stays open until the retry takes its place.
    AIMessage first = std::move(open.front());
    // The emptied message goes out under its old id and still streaming, which replaces the
    // partial text shown so far. It is no longer in m_activeMessages, so the retry begins with
    // fresh content.
    first.content.clear();
    first.isStreaming = true;
    first.stopTime.reset();
    return { Result::PartialMessage { std::move(first) } };
}

} // namespace vorlix
