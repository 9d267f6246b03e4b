#pragma once

#include "Service/Classic/Commit.h"
#include "Transcript/Model/ToolUses.h"
#include "Transcript/Model/TranscriptItem.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// The items of a conversation that are not texts or tool calls: reasoning, compaction, the
// markers between turns, a user's own edit, the prompts that wait for the user and the footer.
namespace vorlix {

struct ThinkingItem {
    static constexpr std::string_view typeName = "ThinkingItem";
    MessageID messageID;
    int index = 0;
    bool isStreaming = false;
    bool isObsolete = false;
    // None for a redacted block.
    std::optional<std::string> thinking;
    // Seconds from the block's start to its stop, when both are known.
    std::optional<double> duration;
    TranscriptItemID id() const { return TranscriptItemID::contentBlock(messageID, index); }
    bool operator==(const ThinkingItem&) const = default;
};

struct CompactionItem {
    static constexpr std::string_view typeName = "CompactionItem";
    MessageID messageID;
    int index = 0;
    bool isStreaming = false;
    bool isObsolete = false;
    TranscriptItemID id() const { return TranscriptItemID::contentBlock(messageID, index); }
    bool operator==(const CompactionItem&) const = default;
};

struct ReflectionLimitItem {
    static constexpr std::string_view typeName = "ReflectionLimitItem";
    MessageID messageID;
    bool isObsolete = false;
    TranscriptItemID id() const { return TranscriptItemID::reflectionLimitReached(messageID); }
    bool operator==(const ReflectionLimitItem&) const = default;
};

struct NewConversationItem {
    static constexpr std::string_view typeName = "NewConversationItem";
    CommitID commitID;
    bool isObsolete = false;
    TranscriptItemID id() const { return TranscriptItemID::newConversation(commitID); }
    bool operator==(const NewConversationItem&) const = default;
};

struct UserEditItem {
    static constexpr std::string_view typeName = "UserEditItem";
    Commit commit;
    bool isCurrentCommit = false;
    bool isObsolete = false;
    TranscriptItemID id() const { return TranscriptItemID::userEdit(commit.id); }
    bool operator==(const UserEditItem&) const = default;
};

// At most one per transcript: its identity has no payload.
struct PermissionPromptItem {
    static constexpr std::string_view typeName = "PermissionPromptItem";
    std::string requestId;
    std::string toolName;
    std::vector<AskQuestion> questions;
    TranscriptItemID id() const { return TranscriptItemID::permissionPrompt(); }
    bool operator==(const PermissionPromptItem&) const = default;
};

struct ASCSetupPromptItem {
    static constexpr std::string_view typeName = "ASCSetupPromptItem";
    std::string requestID;
    TranscriptItemID id() const { return TranscriptItemID::ascSetupPrompt(); }
    bool operator==(const ASCSetupPromptItem&) const = default;
};

// The controls under an agent's response: rollback to the turn's commit, and feedback.
struct ResponseFooterTranscriptItem {
    struct Item {
        struct Rollback {
            CommitID commitID;
            bool isCurrentSnapshot = false;
            bool operator==(const Rollback&) const = default;
        };
        struct Feedback {
            bool operator==(const Feedback&) const = default;
        };
        std::variant<Rollback, Feedback> value;

        static Item rollback(CommitID commitID, bool isCurrentSnapshot) { return { Rollback { std::move(commitID), isCurrentSnapshot } }; }
        static Item feedback() { return { Feedback {} }; }
        bool operator==(const Item&) const = default;
    };

    static constexpr std::string_view typeName = "ResponseFooterTranscriptItem";
    CommitID commitID;
    MessageID messageID;
    bool isObsolete = false;
    std::vector<Item> items;
    TranscriptItemID id() const { return TranscriptItemID::messageComponent(messageID, TranscriptItemID::MessageComponent::responseFooter()); }
    bool operator==(const ResponseFooterTranscriptItem&) const = default;
};

} // namespace vorlix
