/*
 * Turns the uses and results of tool calls into status lines: a title, a symbol and a pending
 * flag. Each line is computed afresh from its arguments, so a call moves from its running to its
 * finished wording when the line is built again with a result. Nearly all go through statusLine(),
 * and callers then add extras such as the tint, the animation key or the message for error
 * feedback. Where a tool answers in JSON, decodedResponse() reads it, and each line decides for
 * itself what undecodable text means.
 */
#include "Transcript/Cells/AppToolLines.h"

#include "AI/InApp/Tools/AvailableCapability.h"
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/JSON/JSONRecord.h"
#include "Base/Text/Text.h"
#include "Service/MCP/MCPServerDisplayNameCache.h"
#include "Transcript/Cells/TitleText.h"

#include <algorithm>
#include <set>

namespace vorlix {

namespace {

using StatusLine = TranscriptCellContent::StatusLine;

constexpr std::string_view ellipsis = "\u2026";

// Fields not set here keep their StatusLine defaults, and callers that need more set them on the
// returned line.
StatusLine statusLine(std::string title, std::string systemImage, bool isPending, TextTransition transition = TextTransition::opacity)
{
    StatusLine line;
    line.title = std::move(title);
    line.systemImage = std::move(systemImage);
    line.isPending = isPending;
    line.textContentTransition = transition;
    return line;
}

// The responses of the application's tools, as far as the lines read them.
enum class ToolOutcome { success, failure };
// Pairs each outcome with its spelling in the tool's JSON, so these strings must match what the
// tool writes.
constexpr auto rawTexts(ToolOutcome)
{
    return std::to_array<RawText<ToolOutcome>>({ { ToolOutcome::success, "success" }, { ToolOutcome::failure, "failure" } });
}
struct ToolOutcomeResponse {
    ToolOutcome result;
    static constexpr auto codingFields() { return std::tuple { jsonField("result", &ToolOutcomeResponse::result) }; }
};

enum class ASCAuthStatus { notConfigured, configured, configuredWithApp };
constexpr auto rawTexts(ASCAuthStatus)
{
    return std::to_array<RawText<ASCAuthStatus>>({ { ASCAuthStatus::notConfigured, "not_configured" }, { ASCAuthStatus::configured, "configured" },
        { ASCAuthStatus::configuredWithApp, "configured_with_app" } });
}
struct ASCAuthResponse {
    ASCAuthStatus status;
    static constexpr auto codingFields() { return std::tuple { jsonField("status", &ASCAuthResponse::status) }; }
};

// The response a result's text decodes to, or none. Only an object can be one, so the plain
// text most results are is turned away before the decoder is asked.
template<class Response>
std::optional<Response> decodedResponse(const std::string& content)
{
    // Leading whitespace is skipped first, so an indented object still reaches the decoder. Empty
    // or blank text, and an array such as "[]", give no response.
    const auto first = content.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || content[first] != '{')
        return std::nullopt;
    // Text that starts like an object but does not fit Response also counts as none. Only
    // DecodingError is absorbed; another exception would reach the caller.
    try {
        return JSONDecoder().decode<Response>(content);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// The line of a run of documentation calls: the entries listed once each, in order.
StatusLine docsLine(std::size_t uses, std::size_t results, bool isPending, const std::vector<std::string>& entries,
    std::string_view finishedPrefix, std::string_view runningPrefix, std::string_view finishedText, std::string_view runningText, std::string systemImage)
{
    // Counts must match, so two uses with one result still read as running. No uses at all also
    // counts as running, whatever isPending says.
    const bool finished = uses > 0 && uses == results && !isPending;
    std::string title;
    if (!entries.empty()) {
        std::vector<std::string> quoted;
        quoted.reserve(entries.size());
        for (const auto& entry : entries)
            quoted.push_back(straightQuoted(entry));
        // Only the running form gets the ellipsis here. The fixed texts used without entries bring
        // their own, so callers must include it in runningText.
        title = finished ? std::string(finishedPrefix) + joinedList(quoted) : std::string(runningPrefix) + joinedList(quoted) + std::string(ellipsis);
    } else {
        title = finished ? finishedText : runningText;
    }
    return statusLine(std::move(title), std::move(systemImage), !finished);
}

// Keeps the order of first appearance, which a sorted set would lose. The linear search suits
// short lists.
void addOnce(std::vector<std::string>& entries, const std::string& entry)
{
    if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(entry);
}

// Splits off the first grapheme rather than the first byte, so a multi-byte letter is not cut in
// half. The rest is lowercased: "gitHUB" becomes "Github".
std::string capitalised(std::string_view word)
{
    const std::string first = prefixGraphemes(word, 1);
    return uppercased(first) + lowercased(word.substr(first.size()));
}

// Pieces between "_" and "-", empty ones dropped.
std::vector<std::string_view> words(std::string_view text)
{
    // The pieces are views into the given text and must not outlive it.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // For "a__b" the ends found are 1, 2 and 4: "a" is kept, the empty piece between the
    // underscores is dropped, and "b" runs to the end. The minimum turns "no separator left" into
    // the text's size, which puts the next start past the end and stops the loop.
    while (start <= text.size()) {
        const auto end = std::min(text.find_first_of("_-", start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace

StatusLine resultErrorLine(const ToolResult& result)
{
    return statusLine(result.content, "exclamationmark.circle", false);
}

// A use without a title adds no entry but still counts towards the finished test, so the line
// waits for its result too.
StatusLine readDocsToolLine(const std::vector<ReadDocsToolUse>& uses, const std::vector<ToolResult>& results, bool isPending)
{
    std::vector<std::string> entries;
    for (const auto& use : uses) {
        if (use.requestedTitle)
            addOnce(entries, *use.requestedTitle);
    }
    return docsLine(uses.size(), results.size(), isPending, entries, "Read docs on ", "Reading docs on ", "Read docs", "Reading docs\u2026", "text.document");
}

// Queries that are absent or empty are left out of the list but still counted as uses.
StatusLine searchDocsToolLine(const std::vector<SearchDocsToolUse>& uses, const std::vector<ToolResult>& results, bool isPending)
{
    std::vector<std::string> entries;
    for (const auto& use : uses) {
        if (use.query && !use.query->empty())
            addOnce(entries, *use.query);
    }
    return docsLine(uses.size(), results.size(), isPending, entries, "Searched docs for ", "Searching docs for ", "Searched docs", "Searching docs\u2026",
        "magnifyingglass");
}

// Without a known display name, "mcp__my-server__list_items" becomes "My Server: List items": each
// word of the server is capitalised, but only the first of the tool.
std::string mcpToolTitle(const std::string& toolName)
{
    std::string_view name = toolName;
    if (name.starts_with("mcp__"))
        name.remove_prefix(5);
    // Only the first "__" after the prefix divides the name, so a tool name may contain more of
    // them. With none, the whole name is the server and the title has no colon.
    const auto separator = name.find("__");
    const std::string_view server = separator == std::string_view::npos ? name : name.substr(0, separator);
    const std::string_view tool = separator == std::string_view::npos ? std::string_view() : name.substr(separator + 2);

    std::string serverName;
    // The lookup uses the server part as it stands in the tool name, before any splitting or
    // change of case.
    if (auto displayName = MCPServerDisplayNameCache::shared().displayName(std::string(server))) {
        serverName = std::move(*displayName);
    } else {
        for (const auto word : words(server)) {
            if (!serverName.empty())
                serverName.push_back(' ');
            serverName.append(capitalised(word));
        }
    }
    std::string toolWords;
    const auto toolPieces = words(tool);
    // A tool name made only of separators, such as "-", has no words and is shown as it is. An
    // empty one stays empty and leaves the title with the server alone.
    if (toolPieces.empty()) {
        toolWords = tool;
    } else {
        for (const auto word : toolPieces) {
            if (toolWords.empty()) {
                toolWords.append(capitalised(word));
            } else {
                toolWords.push_back(' ');
                toolWords.append(lowercased(word));
            }
        }
    }
    std::string title = visibleText(serverName);
    if (!toolWords.empty())
        title += ": " + visibleText(toolWords);
    return title;
}

StatusLine mcpToolLine(const MCPToolItem& item)
{
    StatusLine line;
    // A failed call shows its own text in place of the tool's title. Otherwise the title stays the
    // same and only loses its ellipsis when the result arrives.
    if (item.toolResult && item.toolResult->isError)
        line = statusLine(item.toolResult->content, "exclamationmark.circle", false);
    else
        line = statusLine(mcpToolTitle(item.toolUse.toolName) + (item.toolResult ? "" : std::string(ellipsis)), "shippingbox", !item.toolResult);
    // Set after the branches because each of them assigns a whole new line, which would overwrite
    // it.
    line.errorFeedback = item.messageID;
    return line;
}

StatusLine addWidgetToolLine(const AddWidgetToPreviewToolItem& item)
{
    StatusLine line;
    if (!item.toolResult) {
        line = statusLine("Adding widget\u2026", "widget.small.badge.plus", true);
    } else {
        const auto response = decodedResponse<ToolOutcomeResponse>(item.toolResult->content);
        // A decoded outcome outranks the error flag: {"result":"failure"} reads as failed even
        // when isError is false. The flag decides only when the text is not such an object.
        const bool succeeded = response ? response->result == ToolOutcome::success : !item.toolResult->isError;
        line = statusLine(succeeded ? "Added widget" : "Failed to add widget", "widget.small.badge.plus", false);
    }
    line.errorFeedback = item.messageID;
    return line;
}

StatusLine buildProjectToolLine(const std::optional<ToolResult>& result)
{
    if (!result)
        return statusLine("Building project\u2026", "apple.terminal", true);
    // The build answers "[]" when it has no diagnostics to give; the error flag says nothing.
    const auto response = decodedResponse<ToolOutcomeResponse>(result->content);
    // An object is judged by its "result" field. Other text must be exactly "[]" to count as
    // success, so diagnostics or a plain message read as a failed build.
    if (response ? response->result == ToolOutcome::success : result->content == "[]") {
        auto line = statusLine("Build succeeded", "checkmark.circle", false);
        line.symbolColor = SymbolTint::green;
        return line;
    }
    return statusLine("Build failed", "xmark.circle", false);
}

StatusLine generateIconToolLine(const GenerateIconToolItem& item)
{
    // The placeholder symbol stays when the input has no "symbol" or holds something other than a
    // string there.
    std::string symbol = "app.dashed";
    if (const auto requested = item.input["symbol"]) {
        if (const auto* text = std::get_if<std::string>(&requested->value))
            symbol = *text;
    }
    StatusLine line;
    if (!item.toolResult)
        line = statusLine("Updating icon\u2026", symbol, true);
    else if (item.toolResult->content.starts_with("Icon saved to "))
        line = statusLine("Updated icon", symbol, false);
    else
        line = statusLine(item.toolResult->content, "exclamationmark.circle", false);
    line.errorFeedback = item.messageID;
    return line;
}

StatusLine buildLogToolLine(const std::vector<ToolResult>& results, bool isPending)
{
    // No results yet counts as pending even if the caller says otherwise.
    const bool pending = isPending || results.empty();
    return statusLine(pending ? "Reading build logs\u2026" : "Read build logs", "doc.text.magnifyingglass", pending);
}

StatusLine ascAuthToolLine(const std::optional<ToolResult>& result, bool hasPendingSetup)
{
    std::string title;
    if (!result) {
        // A call waiting for the user's answer is not shown as running: it takes the "not set up"
        // title and the non-pending line at the end.
        if (!hasPendingSetup)
            return statusLine("Setting up App Store Connect\u2026", "person.badge.key", true);
        title = "App Store Connect is not set up";
    } else if (result->isError) {
        title = "App Store Connect setup failed";
    } else if (const auto response = decodedResponse<ASCAuthResponse>(result->content);
               response && (response->status == ASCAuthStatus::configured || response->status == ASCAuthStatus::configuredWithApp)) {
        title = "App Store Connect ready";
    } else {
        title = "App Store Connect not configured";
    }
    return statusLine(std::move(title), "person.badge.key", false);
}

StatusLine setNameToolLine(const NameToolUse& use)
{
    // A use without a name is one still under way. The name is read only in the finished branch,
    // where it is known to be present.
    const bool pending = !use.name;
    auto line = statusLine(pending ? std::string("Updating project name\u2026") : "Updated project name to " + visibleText(*use.name), "character.cursor.ibeam",
        pending, TextTransition::numericCountingUp);
    // The key depends on the state alone, so one finished name replaced by another leaves it
    // unchanged.
    line.textAnimationKey = pending ? "pending" : "done";
    return line;
}

StatusLine setIconToolLine(const IconToolUse& use)
{
    const bool pending = !use.symbol;
    // The chosen symbol becomes the line's own image once known; until then the placeholder stands
    // in.
    auto line = statusLine(pending ? "Updating icon\u2026" : "Updated icon", pending ? "app.dashed" : *use.symbol, pending, TextTransition::numericCountingUp);
    line.textAnimationKey = pending ? "pending" : "done";
    return line;
}

StatusLine capabilityToolLine(const std::vector<CapabilityToolUse>& uses)
{
    // One use lacking its key or mode keeps the whole line in its updating form, even if the
    // others are complete.
    const bool incomplete = uses.empty() || std::any_of(uses.begin(), uses.end(), [](const auto& use) { return !use.key || !use.mode; });
    std::vector<AvailableCapability> known;
    std::set<std::string> modes;
    for (const auto& use : uses) {
        // Modes are collected before the key is checked, so a repeated or unknown capability still
        // counts when the verb is chosen.
        if (use.mode)
            modes.insert(*use.mode);
        // Each capability is listed once, in order of first use. Keys that the lookup does not
        // know are dropped and do not count towards singular or plural.
        if (!use.key || std::any_of(known.begin(), known.end(), [&](const auto& capability) { return capability.key == *use.key; }))
            continue;
        if (auto capability = AvailableCapability::lookup(*use.key))
            known.push_back(std::move(*capability));
    }
    std::string title = "Updating capability\u2026";
    if (!incomplete) {
        std::string verb = "Updated ";
        // A specific verb needs all uses to share one mode: two with "set" give "Enabled", while
        // "set" beside "remove" gives "Updated". A single mode not listed here also gives
        // "Updated".
        if (modes.size() == 1) {
            const std::string& mode = *modes.begin();
            verb = mode == "set" ? "Enabled " : mode == "remove" ? "Disabled " : mode == "read" ? "Read " : "Updated ";
        }
        std::vector<std::string> names;
        for (const auto& capability : known)
            names.push_back(capability.name);
        title = verb + joinedList(names) + (known.size() == 1 ? " capability" : " capabilities");
    }
    // One known capability lends the line its icon, even while the line is incomplete. None or
    // several use the general symbol.
    auto line = statusLine(std::move(title), known.size() == 1 ? known.front().icon : "puzzlepiece.extension", incomplete, TextTransition::numericCountingUp);
    line.textAnimationKey = incomplete ? "incomplete" : "complete";
    return line;
}

} // namespace vorlix
