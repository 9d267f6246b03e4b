#pragma once

#include "AI/Model/AIMessage.h"
#include "AI/Model/AIUsage.h"
#include "Base/JSON/CodingPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The pieces of the Codex output parser that work on one app-server item, one usage report or
// one stored session record at a time. Items are the app-server's JSON objects; a stored session
// file's records are normalised into the same objects so that live and reloaded conversations
// go through one conversion. A key whose value has the wrong JSON type counts as absent:
// nothing is converted between numbers and strings.
namespace CodexItems {

struct TokenUsage {
    AIUsage usage {};
    std::optional<std::int64_t> contextWindow {};

    bool operator==(const TokenUsage&) const = default;
};

// Streamed agent text goes into the message's first block when that is a text block.
void appendTextDelta(std::string_view delta, AIMessage& message);
// Streamed reasoning-summary text goes into the first block when that is a thinking block.
void appendReasoningDelta(std::string_view delta, AIMessage& message);

// The result text shown for a finished "fileChange" item: one "kind: path" line per change.
std::string fileChangeResultText(const JSON& item);
// The result text shown for a finished "mcpToolCall" item.
std::string mcpToolCallResultText(const JSON& item);

// The "tokenUsage" object of "thread/tokenUsage/updated" ("last" preferred over "total").
std::optional<TokenUsage> tokenUsageFromNotification(const JSON* tokenUsage);
// The "info" object of a stored "token_count" event.
std::optional<TokenUsage> tokenUsageFromStoredInfo(const JSON* info);

// The message of a "turn/completed" whose turn failed.
std::string turnFailureMessage(const JSON& turn);

// Stored session records; n counts the messages read from the file so far and makes the ids.
JSON storedUserMessageItem(const JSON& payload, std::size_t n);
JSON storedAgentMessageItem(const JSON& payload, std::size_t n);
JSON storedReasoningItem(const JSON& payload, std::size_t n);
// Shell commands and MCP tool calls; nothing for the calls a conversation does not show. A
// patch handed to the shell tool is the file change the agent made of it.
std::optional<JSON> storedFunctionCallItem(const JSON& payload, const std::string& callID);
// Whether a shell command is a patch for the agent to apply ("apply_patch <<'EOF'" and the patch).
bool isShellPatch(std::string_view command);
void applyFunctionCallOutput(const JSON& payload, JSON& item);
// Patches; nothing for other custom tools.
std::optional<JSON> storedCustomToolCallItem(const JSON& payload, const std::string& callID);
void applyCustomToolCallOutput(const JSON& payload, JSON& item);

// Image locators of a list (strings, or objects with "url" or else "path"), as entries.
JSON imageEntries(const JSON* value, std::string_view entryType, std::string_view locatorKey);
// The per-file sections of a patch handed to the agent's patch tool.
JSON applyPatchChanges(std::string_view patch);
// An MCP result object from a tool's output text: its JSON list, or the text as one entry.
JSON mcpResultFromOutputText(std::string_view text);
// The number after "Process exited with code " in a shell tool's output.
std::optional<std::int64_t> exitCodeFromOutput(std::string_view output);

// Reading helpers shared with the parser: a member of the given JSON type, else nothing.
const std::string* stringMember(const JSON& object, std::string_view key);
// The string member, or `fallback` when there is none.
std::string stringOr(const JSON& object, std::string_view key, std::string fallback = {});
const JSON* objectMember(const JSON& object, std::string_view key);
const JSON* arrayMember(const JSON& object, std::string_view key);
std::optional<std::int64_t> integerMember(const JSON& object, std::string_view key);
// The text parsed as JSON; nothing when it is not JSON.
std::optional<JSON> parseJSON(std::string_view text);

} // namespace CodexItems

} // namespace vorlix
