#pragma once

#include "Service/Records/Identifiers.h"

#include <cstddef>
#include <string>
#include <variant>

namespace vorlix {

// The stable identity of one transcript row, made from persistent identifiers only, so that a
// rebuild from the same conversation gives the same identifiers. Rows are never ordered by it.
struct TranscriptItemID {
    // Which part of a message a row shows.
    struct MessageComponent {
        struct ContentBlockContent {
            // The block's position in the message, from 0.
            int index = 0;
            bool operator==(const ContentBlockContent&) const = default;
        };
        struct RollbackControl {
            bool operator==(const RollbackControl&) const = default;
        };
        struct ResponseFooter {
            bool operator==(const ResponseFooter&) const = default;
        };

        // The cases in order; the order is part of the hash.
        std::variant<ContentBlockContent, RollbackControl, ResponseFooter> value;

        static MessageComponent contentBlockContent(int index) { return { ContentBlockContent { index } }; }
        static MessageComponent rollbackControl() { return { RollbackControl {} }; }
        static MessageComponent responseFooter() { return { ResponseFooter {} }; }

        bool operator==(const MessageComponent&) const = default;
    };

    struct Placeholder {
        bool operator==(const Placeholder&) const = default;
    };
    struct Interrupted {
        MessageID messageID;
        bool operator==(const Interrupted&) const = default;
    };
    struct PermissionPrompt {
        bool operator==(const PermissionPrompt&) const = default;
    };
    struct AscSetupPrompt {
        bool operator==(const AscSetupPrompt&) const = default;
    };
    struct NewConversation {
        CommitID commitID;
        bool operator==(const NewConversation&) const = default;
    };
    struct MessageComponentOf {
        MessageID id;
        MessageComponent component;
        bool operator==(const MessageComponentOf&) const = default;
    };
    struct UserEdit {
        CommitID commitID;
        bool operator==(const UserEdit&) const = default;
    };
    struct ReflectionLimitReached {
        MessageID messageID;
        bool operator==(const ReflectionLimitReached&) const = default;
    };
    struct HasMoreHistory {
        bool operator==(const HasMoreHistory&) const = default;
    };

    // The cases in order; the order is part of the hash.
    using Value = std::variant<Placeholder, Interrupted, PermissionPrompt, AscSetupPrompt, NewConversation, MessageComponentOf,
        UserEdit, ReflectionLimitReached, HasMoreHistory>;
    Value value;

    static TranscriptItemID placeholder() { return { Placeholder {} }; }
    static TranscriptItemID interrupted(MessageID id) { return { Interrupted { std::move(id) } }; }
    static TranscriptItemID permissionPrompt() { return { PermissionPrompt {} }; }
    static TranscriptItemID ascSetupPrompt() { return { AscSetupPrompt {} }; }
    static TranscriptItemID newConversation(CommitID id) { return { NewConversation { std::move(id) } }; }
    static TranscriptItemID messageComponent(MessageID id, MessageComponent component)
    {
        return { MessageComponentOf { std::move(id), component } };
    }
    // The row of one content block: the common case.
    static TranscriptItemID contentBlock(MessageID id, int index)
    {
        return messageComponent(std::move(id), MessageComponent::contentBlockContent(index));
    }
    static TranscriptItemID userEdit(CommitID id) { return { UserEdit { std::move(id) } }; }
    static TranscriptItemID reflectionLimitReached(MessageID id) { return { ReflectionLimitReached { std::move(id) } }; }
    static TranscriptItemID hasMoreHistory() { return { HasMoreHistory {} }; }

    template<class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }

    // A text for logs and test failures.
    std::string description() const;

    bool operator==(const TranscriptItemID&) const = default;
};

// The case's number, then the payload: the message or commit identifier's text, and for a
// message component its case number and then its index.
std::size_t hashValue(const TranscriptItemID::MessageComponent& component);
std::size_t hashValue(const TranscriptItemID& id);

} // namespace vorlix

template<>
struct std::hash<vorlix::TranscriptItemID> {
    std::size_t operator()(const vorlix::TranscriptItemID& id) const noexcept { return vorlix::hashValue(id); }
};

template<>
struct std::hash<vorlix::TranscriptItemID::MessageComponent> {
    std::size_t operator()(const vorlix::TranscriptItemID::MessageComponent& component) const noexcept
    {
        return vorlix::hashValue(component);
    }
};
