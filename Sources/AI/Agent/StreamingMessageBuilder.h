#pragma once

#include "AI/Model/AIMessage.h"
#include "AI/Model/AIPartialContentBlock.h"
#include "AI/Model/AIUsage.h"
#include "Base/Core/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// One event of a streamed assistant message, as a model provider sends it.
struct StreamEvent {
    struct MessageStart {
        std::optional<std::string> messageID {};
        std::optional<std::string> requestID {};
        std::int64_t inputTokens = 0;
        std::int64_t outputTokens = 0;
        std::int64_t cacheReadInputTokens = 0;
        std::int64_t cacheCreationInputTokens = 0;
    };
    struct ContentBlockStart {
        std::string type {};
        std::optional<std::string> id {};
        std::optional<std::string> name {};
        std::optional<std::string> text {};
        std::optional<std::string> thinking {};
        std::optional<std::string> data {};
    };
    struct ContentBlockDelta {
        std::string type {};
        std::optional<std::string> text {};
        std::optional<std::string> partialJson {};
        std::optional<std::string> thinking {};
        std::optional<std::string> signature {};
    };
    struct MessageDelta {
        std::int64_t outputTokens = 0;
    };
    struct ContentBlockStop { };
    struct MessageStop { };

    using Value = std::variant<MessageStart, ContentBlockStart, ContentBlockDelta, MessageDelta, ContentBlockStop, MessageStop>;
    Value value;
};

// What a processed event gives its owner: a snapshot to show, the finished message, or nothing.
struct StreamEventResult {
    enum class Kind { message, complete, none };
    Kind kind = Kind::none;
    std::optional<AIMessage> message;

    static StreamEventResult none() { return {}; }
    static StreamEventResult snapshot(AIMessage m) { return { Kind::message, std::move(m) }; }
    static StreamEventResult complete(AIMessage m) { return { Kind::complete, std::move(m) }; }
};

// Assembles one streamed assistant message. After every block start, delta and stop it gives a
// provisional snapshot (the open block shown with what arrived so far); at the message stop
// the complete message, without a block still open. A plain value owned by one parser or task.
class StreamingMessageBuilder {
public:
    StreamingMessageBuilder();

    StreamEventResult process(const StreamEvent& event);
    // Closes the open block (if any) into the content and returns the snapshot.
    AIMessage finishContentBlock();
    AIMessage currentMessage() const;
    AIMessage completeMessage() const;
    void applyMessageDelta(std::int64_t outputTokens);

    // The JSON object a tool input's text holds; an empty object for empty, incomplete,
    // malformed or non-object text.
    static JSON parseToolInput(std::string_view text);

    const std::optional<std::string>& messageID() const { return m_messageID; }
    const AIUsage& usage() const { return m_usage; }

private:
    // Follows a tool input's JSON text as it grows, so it is parsed only once it can be one
    // complete object: parsing every partial text again would cost the square of its length.
    class ToolInputTracker {
    public:
        void reset();
        void append(std::string_view piece);
        // The parsed input for `text` (the text this tracker has seen).
        JSON input(const std::string& text) const;

    private:
        std::size_t m_depth = 0;
        bool m_started = false;
        bool m_inString = false;
        bool m_escaped = false;
        bool m_closed = false;
        bool m_hopeless = false; // not an object, or text after its end
        mutable std::optional<std::pair<std::size_t, JSON>> m_parsed; // by text length
    };

    std::optional<AIMessage::ContentBlock> partialBlock(std::optional<Date> stopTime) const;
    enum class Phase { streaming, complete };
    AIMessage message(std::vector<AIMessage::ContentBlock> content, Phase phase) const;

    std::optional<std::string> m_messageID;
    std::optional<std::string> m_requestID;
    AIUsage m_usage;
    std::vector<AIMessage::ContentBlock> m_contentBlocks;
    std::optional<PartialContentBlockType> m_partialContentBlockType;
    PartialTextBlock m_partialTextBlock;
    PartialToolUseBlock m_partialToolUseBlock;
    ToolInputTracker m_toolInput;
    PartialThinkingBlock m_partialThinkingBlock;
    PartialRedactedThinkingBlock m_partialRedactedThinkingBlock;
    Date m_startTime;
    std::optional<Date> m_firstTokenTime;
    std::optional<Date> m_contentBlockStartTime;
};

} // namespace vorlix
