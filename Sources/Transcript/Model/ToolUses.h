#pragma once

#include "Service/Records/JSONObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The inputs of tool calls as the transcript reads them. A member counts only when it holds
// the expected JSON kind: a string for text, a whole number for counts (2.0 is not one).
namespace vorlix {

struct AskQuestion {
    struct Option {
        std::string label;
        // Empty when the input gave none.
        std::string description;
        bool operator==(const Option&) const = default;
    };

    std::string question;
    std::string header;
    std::vector<Option> options;
    bool multiSelect = false;
    bool operator==(const AskQuestion&) const = default;
};

// The questions of a question tool's "questions" value: one per element that is a non-empty
// object with a string "question" and a string "header"; anything but an array gives none.
std::vector<AskQuestion> parseQuestions(const JSONObject::Value& value);
std::vector<AskQuestion> parseQuestions(const JSON& value);

struct EditToolUse {
    std::string id;
    std::optional<std::string> oldString;
    std::optional<std::string> newString;
    std::optional<std::string> filePath;
    EditToolUse(std::string id, const JSONObject& input);
    EditToolUse(std::string id, std::optional<std::string> oldString, std::optional<std::string> newString,
        std::optional<std::string> filePath)
        : id(std::move(id)), oldString(std::move(oldString)), newString(std::move(newString)), filePath(std::move(filePath))
    {
    }
    bool operator==(const EditToolUse&) const = default;
};

struct WriteToolUse {
    std::string id;
    std::optional<std::string> content;
    std::optional<std::string> filePath;
    WriteToolUse(std::string id, const JSONObject& input);
    WriteToolUse(std::string id, std::optional<std::string> content, std::optional<std::string> filePath)
        : id(std::move(id)), content(std::move(content)), filePath(std::move(filePath))
    {
    }
    bool operator==(const WriteToolUse&) const = default;
};

struct ReadToolUse {
    std::string id;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
    std::optional<std::string> filePath;
    ReadToolUse(std::string id, const JSONObject& input);
    ReadToolUse(std::string id, std::optional<std::int64_t> offset, std::optional<std::int64_t> limit, std::optional<std::string> filePath)
        : id(std::move(id)), offset(offset), limit(limit), filePath(std::move(filePath))
    {
    }
    bool operator==(const ReadToolUse&) const = default;
};

struct GrepToolUse {
    std::string id;
    std::optional<std::string> pattern;
    std::optional<std::string> outputMode;
    GrepToolUse(std::string id, const JSONObject& input);
    bool operator==(const GrepToolUse&) const = default;
};

struct GlobToolUse {
    std::string id;
    std::optional<std::string> pattern;
    GlobToolUse(std::string id, const JSONObject& input);
    bool operator==(const GlobToolUse&) const = default;
};

struct WebSearchToolUse {
    std::string id;
    std::optional<std::string> query;
    WebSearchToolUse(std::string id, const JSONObject& input);
    bool operator==(const WebSearchToolUse&) const = default;
};

struct WebFetchToolUse {
    std::string id;
    std::optional<std::string> url;
    WebFetchToolUse(std::string id, const JSONObject& input);
    bool operator==(const WebFetchToolUse&) const = default;
};

struct IconToolUse {
    std::string id;
    // "symbol"; only when the input has no "symbol" member at all, "icon_name".
    std::optional<std::string> symbol;
    IconToolUse(std::string id, const JSONObject& input);
    bool operator==(const IconToolUse&) const = default;
};

struct NameToolUse {
    std::string id;
    std::optional<std::string> name;
    NameToolUse(std::string id, const JSONObject& input);
    bool operator==(const NameToolUse&) const = default;
};

struct CapabilityToolUse {
    std::string id;
    std::optional<std::string> key;
    std::optional<std::string> mode;
    CapabilityToolUse(std::string id, const JSONObject& input);
    bool operator==(const CapabilityToolUse&) const = default;
};

struct SearchDocsToolUse {
    std::string id;
    std::optional<std::string> query;
    SearchDocsToolUse(std::string id, const JSONObject& input);
    bool operator==(const SearchDocsToolUse&) const = default;
};

struct ReadDocsToolUse {
    std::string id;
    std::optional<std::string> identifier;
    // The page's name in the transcript, from the identifier.
    std::optional<std::string> requestedTitle;
    ReadDocsToolUse(std::string id, const JSONObject& input);
    // For a non-empty identifier, its last non-empty "/"-separated piece (the identifier itself
    // when it has none); none for an empty one.
    static std::optional<std::string> title(std::string_view identifier);
    bool operator==(const ReadDocsToolUse&) const = default;
};

struct BashToolUse {
    std::string id;
    std::optional<std::string> command;
    std::optional<std::string> description;
    BashToolUse(std::string id, const JSONObject& input);
    bool operator==(const BashToolUse&) const = default;
};

struct AskToolUse {
    std::string id;
    std::vector<AskQuestion> questions;
    AskToolUse(std::string id, const JSONObject& input);
    bool operator==(const AskToolUse&) const = default;
};

struct MCPToolUse {
    std::string id;
    // The whole tool name, lower-cased.
    std::string toolName;
    bool operator==(const MCPToolUse&) const = default;
};

} // namespace vorlix
