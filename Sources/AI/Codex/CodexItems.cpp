#include "AI/Codex/CodexItems.h"

#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Async/Clock.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <limits>

namespace vorlix::CodexItems {

std::string stringOr(const JSON& object, std::string_view key, std::string fallback)
{
    const auto* value = stringMember(object, key);
    return value ? *value : fallback;
}

const std::string* stringMember(const JSON& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return found->get_ptr<const std::string*>();
}

const JSON* objectMember(const JSON& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

const JSON* arrayMember(const JSON& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? &*found : nullptr;
}

std::optional<std::int64_t> integerMember(const JSON& object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_integer() && !found->is_number_unsigned())
        return found->get<std::int64_t>();
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_float()) {
        // A whole number written with a fraction part (12.0) is still an integer; 12.5 is not.
        const double value = found->get<double>();
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (value >= -limit && value < limit && static_cast<double>(static_cast<std::int64_t>(value)) == value)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<JSON> parseJSON(std::string_view text)
{
    try {
        return JSONDecoder::parse(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

namespace {

const std::string* nonEmptyString(const JSON& object, std::string_view key)
{
    const auto* value = stringMember(object, key);
    return value && !value->empty() ? value : nullptr;
}

std::optional<std::string> compactJSON(const JSON& value)
{
    try {
        return writeJSON(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Counts saturate instead of wrapping: a report near the 64-bit limit is nonsense anyway, but
// it must not turn into a negative count.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t nonNegativeDifference(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return difference < 0 ? 0 : difference;
}

struct UsageKeys {
    std::string_view last, total, input, cachedInput, output, reasoningOutput, contextWindow;
};

std::optional<TokenUsage> tokenUsage(const JSON* report, const UsageKeys& keys)
{
    if (!report || !report->is_object())
        return std::nullopt;
    const JSON* counts = objectMember(*report, keys.last);
    if (!counts)
        counts = objectMember(*report, keys.total);
    if (!counts)
        return std::nullopt;
    const auto input = integerMember(*counts, keys.input).value_or(0);
    const auto cached = integerMember(*counts, keys.cachedInput).value_or(0);
    const auto output = integerMember(*counts, keys.output).value_or(0);
    const auto reasoning = integerMember(*counts, keys.reasoningOutput).value_or(0);
    TokenUsage result;
    result.usage.inputTokens = nonNegativeDifference(input, cached);
    result.usage.outputTokens = saturatingAdd(output, reasoning);
    result.usage.cacheCreationInputTokens = 0;
    result.usage.cacheReadInputTokens = cached;
    result.contextWindow = integerMember(*report, keys.contextWindow);
    return result;
}

// Trims horizontal blanks (space, tab and the other Unicode space separators) from both ends.
std::string_view trimBlanks(std::string_view text)
{
    auto isBlankAt = [&](std::int32_t offset, std::int32_t& next) {
        UChar32 c = 0;
        std::int32_t i = offset;
        U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
        next = i;
        return c >= 0 && u_isblank(c);
    };
    std::int32_t start = 0;
    std::int32_t next = 0;
    while (start < static_cast<std::int32_t>(text.size()) && isBlankAt(start, next))
        start = next;
    text.remove_prefix(static_cast<std::size_t>(start));
    // Scan forward for the end of the last non-blank character.
    std::int32_t end = 0;
    std::int32_t offset = 0;
    while (offset < static_cast<std::int32_t>(text.size())) {
        const bool blank = isBlankAt(offset, next);
        if (!blank)
            end = next;
        offset = next;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trimLineBreaks(std::string_view text)
{
    constexpr std::string_view breaks = "\n\r\v\f";
    const auto first = text.find_first_not_of(breaks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(breaks);
    return text.substr(first, last - first + 1);
}

// Lines end at a line feed; a carriage return directly before it makes one character with it
// that does not end the line.
std::vector<std::string_view> patchLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r'))
            continue;
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

void appendTextDelta(std::string_view delta, AIMessage& message)
{
    AITextBlock* first = message.content.empty() ? nullptr : std::get_if<AITextBlock>(&message.content.front().value);
    if (first)
        first->text.append(delta);
    else
        message.content.emplace_back(AITextBlock { std::string(delta), Clock::current().wallNow(), std::nullopt });
    message.isStreaming = true;
}

void appendReasoningDelta(std::string_view delta, AIMessage& message)
{
    AIThinkingBlock* first = message.content.empty() ? nullptr : std::get_if<AIThinkingBlock>(&message.content.front().value);
    if (first)
        first->thinking.append(delta);
    else
        message.content.emplace_back(
            AIThinkingBlock { {}, std::string(delta), message.startTime.value_or(Clock::current().wallNow()), std::nullopt });
    message.isStreaming = true;
}

std::string fileChangeResultText(const JSON& item)
{
    const JSON* changes = arrayMember(item, "changes");
    const bool allObjects = changes && !changes->empty()
        && std::all_of(changes->begin(), changes->end(), [](const JSON& change) { return change.is_object(); });
    if (allObjects) {
        std::string text;
        bool first = true;
        for (const auto& change : *changes) {
            const auto* path = stringMember(change, "path");
            if (!path)
                continue;
            if (!first)
                text += '\n';
            first = false;
            if (const auto* kind = stringMember(change, "kind"))
                text += *kind + ": ";
            text += *path;
        }
        return text;
    }
    return stringOr(item, "status");
}

std::string mcpToolCallResultText(const JSON& item)
{
    if (const JSON* error = objectMember(item, "error")) {
        if (const auto* message = stringMember(*error, "message"))
            return *message;
    }
    if (const JSON* result = objectMember(item, "result")) {
        const JSON* content = arrayMember(*result, "content");
        if (content && !content->empty()) {
            std::string text;
            bool any = false;
            for (const auto& entry : *content) {
                const auto* entryText = stringMember(entry, "text");
                if (!entryText)
                    continue;
                if (any)
                    text += '\n';
                any = true;
                text += *entryText;
            }
            if (any)
                return text;
            if (auto written = compactJSON(*content))
                return *written;
        }
        const auto structured = result->find("structuredContent");
        if (structured != result->end() && (structured->is_object() || structured->is_array())) {
            if (auto written = compactJSON(*structured))
                return *written;
        }
    }
    return stringOr(item, "status");
}

std::optional<TokenUsage> tokenUsageFromNotification(const JSON* report)
{
    return tokenUsage(
        report, { "last", "total", "inputTokens", "cachedInputTokens", "outputTokens", "reasoningOutputTokens", "modelContextWindow" });
}

std::optional<TokenUsage> tokenUsageFromStoredInfo(const JSON* info)
{
    return tokenUsage(info,
        { "last_token_usage", "total_token_usage", "input_tokens", "cached_input_tokens", "output_tokens", "reasoning_output_tokens",
            "model_context_window" });
}

std::string turnFailureMessage(const JSON& turn)
{
    if (const auto* error = nonEmptyString(turn, "error"))
        return *error;
    if (const JSON* error = objectMember(turn, "error")) {
        if (const auto* message = nonEmptyString(*error, "message"))
            return *message;
        if (const auto* description = nonEmptyString(*error, "description"))
            return *description;
    }
    return "Codex turn failed";
}

JSON imageEntries(const JSON* value, std::string_view entryType, std::string_view locatorKey)
{
    JSON entries = JSON::array();
    if (!value || !value->is_array())
        return entries;
    for (const auto& element : *value) {
        const std::string* locator = nullptr;
        if (element.is_string() && !element.get_ref<const std::string&>().empty())
            locator = element.get_ptr<const std::string*>();
        else if (element.is_object())
            locator = nonEmptyString(element, "url") ? nonEmptyString(element, "url") : nonEmptyString(element, "path");
        if (!locator)
            continue;
        JSON entry = JSON::object();
        entry["type"] = entryType;
        entry[std::string(locatorKey)] = *locator;
        entries.push_back(std::move(entry));
    }
    return entries;
}

JSON storedUserMessageItem(const JSON& payload, std::size_t n)
{
    JSON content = JSON::array();
    if (const auto* message = nonEmptyString(payload, "message"))
        content.push_back(JSON { { "type", "text" }, { "text", *message } });
    const auto images = payload.is_object() ? payload.find("images") : payload.end();
    for (auto& entry : imageEntries(images != payload.end() ? &*images : nullptr, "image", "url"))
        content.push_back(std::move(entry));
    return JSON { { "id", "codex-user-" + std::to_string(n) }, { "type", "userMessage" }, { "content", content } };
}

JSON storedAgentMessageItem(const JSON& payload, std::size_t n)
{
    return JSON { { "id", "codex-agent-" + std::to_string(n) }, { "type", "agentMessage" }, { "text", stringOr(payload, "message") } };
}

JSON storedReasoningItem(const JSON& payload, std::size_t n)
{
    JSON summary = JSON::array();
    const JSON* parts = arrayMember(payload, "summary");
    const bool allObjects = parts && std::all_of(parts->begin(), parts->end(), [](const JSON& part) { return part.is_object(); });
    if (allObjects) {
        for (const auto& part : *parts) {
            if (const auto* text = nonEmptyString(part, "text"))
                summary.push_back(*text);
        }
    }
    return JSON { { "id", "codex-reasoning-" + std::to_string(n) }, { "type", "reasoning" }, { "summary", summary } };
}

bool isShellPatch(std::string_view command)
{
    const auto start = command.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return false;
    command.remove_prefix(start);
    for (std::string_view program : { "apply_patch", "applypatch" }) {
        if (!command.starts_with(program))
            continue;
        const std::string_view rest = command.substr(program.size());
        if ((rest.empty() || rest.front() == ' ' || rest.front() == '\t' || rest.front() == '<' || rest.front() == '\n')
            && rest.find("*** Begin Patch") != std::string_view::npos)
            return true;
    }
    return false;
}

std::optional<JSON> storedFunctionCallItem(const JSON& payload, const std::string& callID)
{
    const std::string name = stringOr(payload, "name", "tool");
    const auto* arguments = stringMember(payload, "arguments");
    const auto parsedArguments = arguments ? parseJSON(*arguments) : std::nullopt;
    const bool argumentsAreObject = parsedArguments && parsedArguments->is_object();

    if (const auto* ns = nonEmptyString(payload, "namespace")) {
        std::string_view server = *ns;
        if (server.starts_with("mcp__"))
            server.remove_prefix(5);
        if (server.size() >= 2 && server.substr(server.size() - 2) == "__")
            server.remove_suffix(2);
        return JSON { { "id", callID }, { "type", "mcpToolCall" }, { "server", std::string(server) }, { "tool", name },
            { "arguments", argumentsAreObject ? *parsedArguments : JSON::object() }, { "status", "inProgress" } };
    }
    if (name != "exec_command")
        return std::nullopt;

    const JSON parsed = argumentsAreObject ? *parsedArguments : JSON::object();
    std::string command;
    if (const auto* cmd = stringMember(parsed, "cmd"))
        command = *cmd;
    else if (const auto* other = stringMember(parsed, "command"))
        command = *other;
    // A patch handed to the shell is not run by it: the agent applies it as a file change of its
    // own, and so it was shown while the turn ran.
    if (isShellPatch(command))
        return JSON { { "id", callID }, { "type", "fileChange" }, { "changes", applyPatchChanges(command) }, { "status", "inProgress" } };
    JSON item { { "id", callID }, { "type", "commandExecution" }, { "command", command }, { "status", "inProgress" } };
    if (const auto* description = nonEmptyString(parsed, "description"))
        item["description"] = *description;
    const std::string* directory = nullptr;
    if (parsed.contains("workdir"))
        directory = stringMember(parsed, "workdir");
    else
        directory = stringMember(parsed, "cwd");
    if (directory && !directory->empty())
        item["cwd"] = *directory;
    return item;
}

std::optional<std::int64_t> exitCodeFromOutput(std::string_view output)
{
    constexpr std::string_view marker = "Process exited with code ";
    const auto found = output.find(marker);
    if (found == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = output.substr(found + marker.size());
    std::int32_t end = 0;
    const auto length = static_cast<std::int32_t>(rest.size());
    while (end < length) {
        std::int32_t next = end;
        UChar32 c = 0;
        U8_NEXT(rest.data(), next, length, c);
        const bool numeric = c == '-' || (c >= 0 && u_getNumericValue(c) != U_NO_NUMERIC_VALUE);
        if (!numeric)
            break;
        end = next;
    }
    const std::string_view run = rest.substr(0, static_cast<std::size_t>(end));
    if (run.empty())
        return std::nullopt;
    // Only plain ASCII digits with an optional leading minus make a number; from_chars refuses
    // the rest (a second minus, other scripts' digits, values past 64 bits).
    std::int64_t value = 0;
    const auto [pointer, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (error != std::errc {} || pointer != run.data() + run.size())
        return std::nullopt;
    return value;
}

JSON mcpResultFromOutputText(std::string_view text)
{
    if (auto parsed = parseJSON(text); parsed && parsed->is_array())
        return JSON { { "content", std::move(*parsed) } };
    return JSON { { "content", JSON::array({ JSON { { "type", "text" }, { "text", std::string(text) } } }) } };
}

void applyFunctionCallOutput(const JSON& payload, JSON& item)
{
    const std::string output = stringOr(payload, "output");
    std::string_view text = output;
    constexpr std::string_view header = "Output:\n";
    constexpr std::string_view inner = "\nOutput:\n";
    if (text.starts_with(header))
        text.remove_prefix(header.size());
    else if (const auto found = text.find(inner); found != std::string_view::npos)
        text.remove_prefix(found + inner.size());
    const auto exitCode = exitCodeFromOutput(output);

    if (const auto* type = stringMember(item, "type"); type && *type == "mcpToolCall") {
        item["result"] = mcpResultFromOutputText(text);
        item["status"] = !exitCode || *exitCode == 0 ? "completed" : "failed";
        return;
    }
    if (const auto* type = stringMember(item, "type"); type && *type == "fileChange") {
        // A patch applied for the shell reports as the agent's own tool does, "Exit code: N".
        std::optional<std::int64_t> code = exitCode;
        constexpr std::string_view patchExit = "Exit code: ";
        if (const auto at = output.find(patchExit); !code && at != std::string::npos)
            code = exitCodeFromOutput("Process exited with code " + output.substr(at + patchExit.size()));
        item["status"] = code.value_or(0) != 0 ? "failed" : "completed";
        return;
    }
    item["aggregatedOutput"] = std::string(text);
    item["exitCode"] = exitCode.value_or(0);
    item["status"] = exitCode.value_or(0) != 0 ? "failed" : "completed";
}

JSON applyPatchChanges(std::string_view patch)
{
    struct Change {
        std::string path, kind, diff;
    };
    JSON changes = JSON::array();
    std::optional<Change> current;
    auto finish = [&] {
        if (current)
            changes.push_back(
                JSON { { "path", current->path }, { "kind", current->kind }, { "diff", std::string(trimLineBreaks(current->diff)) } });
        current.reset();
    };
    static constexpr std::pair<std::string_view, std::string_view> headers[] = {
        { "*** Update File: ", "update" },
        { "*** Add File: ", "add" },
        { "*** Delete File: ", "delete" },
    };
    for (const auto line : patchLines(patch)) {
        const auto header = std::find_if(
            std::begin(headers), std::end(headers), [&](const auto& candidate) { return line.starts_with(candidate.first); });
        if (header != std::end(headers)) {
            finish();
            const auto path = trimBlanks(line.substr(header->first.size()));
            if (!path.empty())
                current = Change { std::string(path), std::string(header->second), {} };
        } else if (line == "*** End Patch" || line == "*** Begin Patch") {
            finish();
        } else if (current) {
            current->diff.append(line);
            current->diff += '\n';
        }
    }
    finish();
    return changes;
}

std::optional<JSON> storedCustomToolCallItem(const JSON& payload, const std::string& callID)
{
    if (stringOr(payload, "name", "tool") != "apply_patch")
        return std::nullopt;
    return JSON { { "id", callID }, { "type", "fileChange" }, { "changes", applyPatchChanges(stringOr(payload, "input")) },
        { "status", "inProgress" } };
}

void applyCustomToolCallOutput(const JSON& payload, JSON& item)
{
    bool failed = false;
    if (const auto parsed = parseJSON(stringOr(payload, "output")); parsed && parsed->is_object()) {
        if (const JSON* metadata = objectMember(*parsed, "metadata")) {
            const auto code = integerMember(*metadata, "exit_code");
            failed = code && *code != 0;
        }
    }
    if (const auto* status = stringMember(payload, "status"); status && *status == "failed")
        failed = true;
    item["status"] = failed ? "failed" : "completed";
}

} // namespace vorlix::CodexItems
