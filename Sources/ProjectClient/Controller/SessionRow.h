/*
 * Describes a picker row as plain data that can be compared, hashed and named by a text id. Its
 * kind is a variant that holds either a project's or a conversation's identifier, and both id()
 * and the hash start from it. Equality covers the other fields too, so a new message date makes a
 * row unequal to its former self while its id stays the same.
 */
#pragma once

#include "ProjectProtocol/Protocol/Conversation.h"
#include "Base/Core/Date.h"
#include "Base/Core/Hashing.h"
#include "Service/Records/AgentProject.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// One entry of a project window's session picker: another project of the same GitHub import,
// or one conversation of the project.
struct SessionRow {
    class Kind {
    public:
        struct Sibling {
            AgentProject::ID projectID;
            bool operator==(const Sibling&) const = default;
        };
        struct ConversationCase {
            Conversation::ID conversationID;
            bool operator==(const ConversationCase&) const = default;
        };
        using Value = std::variant<Sibling, ConversationCase>;

        static Kind sibling(AgentProject::ID projectID) { return Kind(Sibling { std::move(projectID) }); }
        static Kind conversation(Conversation::ID conversationID) { return Kind(ConversationCase { std::move(conversationID) }); }

        const Value& value() const { return m_value; }
        bool operator==(const Kind&) const = default;

    private:
        // Private, so callers name the case through sibling() or conversation().
        explicit Kind(Value value) : m_value(std::move(value)) { }
        Value m_value;
    };

    Kind kind;
    std::string name;
    std::optional<std::string> branch;
    std::optional<Date> lastMessageAt;
    bool isActive = false;

    // "sibling:<project>" or "conversation:<conversation>".
    std::string id() const;

    bool operator==(const SessionRow&) const = default;
};

} // namespace vorlix

// Equal rows must hash alike, so only what equality compares may be mixed in; leaving a field out
// would merely cause more collisions.
template<>
struct std::hash<vorlix::SessionRow> {
    std::size_t operator()(const vorlix::SessionRow& row) const noexcept
    {
        using vorlix::hashCombine;
        // The id names the case and its payload.
        std::size_t seed = std::hash<std::string>()(row.id());
        seed = hashCombine(seed, std::hash<std::string>()(row.name));
        seed = hashCombine(seed, std::hash<std::optional<std::string>>()(row.branch));
        // A row without a date mixes in a fixed number instead.
        seed = hashCombine(seed, row.lastMessageAt ? std::hash<double>()(row.lastMessageAt->secondsSinceReferenceDate) : 0x5e55u);
        return hashCombine(seed, row.isActive ? 1 : 0);
    }
};
