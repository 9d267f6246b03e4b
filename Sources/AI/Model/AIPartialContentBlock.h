#pragma once

#include "Base/JSON/JSONRawText.h"

#include <string>
#include <variant>

namespace vorlix {

// A block while it streams in: strings only, no times and no JSON form.
struct PartialTextBlock {
    std::string text;
};

struct PartialToolUseBlock {
    std::string id;
    std::string name;
    // The raw JSON text of the input deltas; parsed only when the block stops.
    std::string input;
};

struct PartialThinkingBlock {
    std::string signature;
    std::string thinking;
};

struct PartialRedactedThinkingBlock {
    std::string data;
};

using PartialContentBlock = std::variant<PartialTextBlock, PartialToolUseBlock, PartialThinkingBlock, PartialRedactedThinkingBlock>;

// Which partial block is open. Tool results and images never stream.
enum class PartialContentBlockType { text, toolUse, thinking, redactedThinking };

constexpr auto rawTexts(PartialContentBlockType)
{
    using T = PartialContentBlockType;
    return std::to_array<RawText<T>>({
        { T::text, "text" },
        { T::toolUse, "tool_use" },
        { T::thinking, "thinking" },
        { T::redactedThinking, "redacted_thinking" },
    });
}

} // namespace vorlix
