#pragma once

#include "AI/Model/AIContentBlocks.h"
#include "AI/Model/AIUsage.h"
#include "Base/Core/Error.h"

#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// One message of a conversation with any agent, independent of the provider. Its JSON form is
// "id", "role" and "content" only; everything else lives in memory.
struct AIMessage {
    enum class Role { user, assistant };

    friend constexpr auto rawTexts(Role)
    {
        return std::to_array<RawText<Role>>({ { Role::user, "user" }, { Role::assistant, "assistant" } });
    }

    // The failure that ended a message; its display description is what the user sees.
    class Error : public vorlix::Error {
    public:
        enum class Case { anthropicRequestFailed, noContentReceived };

        static Error anthropicRequestFailed(std::exception_ptr underlyingError);
        static Error noContentReceived();

        Case errorCase() const { return m_case; }
        // The carried failure, on the one underlying() chain of every error.
        const std::exception_ptr& underlyingError() const { return underlying(); }
        std::string description() const override;

    private:
        Error(Case kind, std::exception_ptr underlying) : vorlix::Error(std::move(underlying)), m_case(kind) { }

        Case m_case;
    };

    struct ContentBlock {
        // The cases in order: text, toolUse, toolResult, image, thinking, redactedThinking.
        using Value = std::variant<AITextBlock, AIToolUseBlock, AIToolResultBlock, AIImageBlock, AIThinkingBlock, AIRedactedThinkingBlock>;
        Value value;

        ContentBlock(AITextBlock block) : value(std::move(block)) { }
        ContentBlock(AIToolUseBlock block) : value(std::move(block)) { }
        ContentBlock(AIToolResultBlock block) : value(std::move(block)) { }
        ContentBlock(AIImageBlock block) : value(std::move(block)) { }
        ContentBlock(AIThinkingBlock block) : value(std::move(block)) { }
        ContentBlock(AIRedactedThinkingBlock block) : value(std::move(block)) { }
        explicit ContentBlock(Value v) : value(std::move(v)) { }

        static ContentBlock text(std::string text) { return AITextBlock { std::move(text), {}, {} }; }
        static ContentBlock image(AIImageBlock::Source::Base64::MediaType mediaType, std::string base64Data)
        {
            return AIImageBlock { AIImageBlock::Source::Base64 { mediaType, std::move(base64Data) } };
        }

        // Stamps a timed block that has started and not stopped; anything else stays as it is.
        void stopIfInProgress(Date at);
    };

    std::string id {};
    Role role = Role::user;
    std::vector<ContentBlock> content {};
    std::optional<Error> error {};
    bool isStreaming = false;
    bool endTurn = false;
    std::optional<std::string> requestID {};
    std::optional<AIUsage> usage {};
    std::optional<Date> startTime {};
    std::optional<Date> firstTokenTime {};
    std::optional<Date> stopTime {};

    // A user message with nothing but whitespace text (or nothing at all).
    bool isBlankUserMessage() const;
    // A user message with text or an image, as opposed to one carrying only tool results.
    bool isUserPrompt() const;
    std::optional<double> timeToFirstToken() const;
    std::optional<double> duration() const;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("id", &AIMessage::id),
            jsonField("role", &AIMessage::role),
            jsonField("content", &AIMessage::content),
        };
    }
};

template<>
struct JSONUnion<AIMessage::ContentBlock::Value> {
    static constexpr std::string_view typeName = "ContentBlock";
    static constexpr std::string_view discriminator = "type";
    static constexpr JSONUnionCase cases[] = {
        { "text" },
        { "tool_use" },
        { "tool_result" },
        { "image" },
        { "thinking" },
        { "redacted_thinking" },
    };
};

VORLIX_JSON_UNION_EXTERN(AIMessage::ContentBlock::Value);
VORLIX_JSON_RECORD_EXTERN(AIMessage);

} // namespace vorlix
