#pragma once

#include "AI/Agent/ContentPart.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// A user line of Claude Code's stream-JSON: what the driver writes for a turn, and what Claude
// Code prints for the tool results and prompts it records. The flags and the uuid only come
// from Claude Code; the driver never sets them.
struct CLIUserMessage {
    struct MessageContent {
        // A bare JSON string or an array of parts.
        using Content = std::variant<std::string, std::vector<ContentPart>>;

        std::string role = "user";
        Content content;
    };

    std::string type = "user";
    MessageContent message;
    std::optional<bool> isSynthetic {};
    std::optional<bool> isCompactSummary {};
    std::optional<bool> isMeta {};
    std::optional<std::string> uuid {};

    // The turn the driver writes: type and role "user", the parts in order, nothing else.
    static CLIUserMessage turn(std::vector<ContentPart> parts);
    static CLIUserMessage turn(std::string text);

    // The line for Claude Code's standard input, keys in snake_case, without the line feed.
    std::string encodedLine() const;

    // Reads a user line; keys in either snake_case or camelCase.
    static CLIUserMessage decode(const Decoding& d);
};

} // namespace vorlix
