#pragma once

#include "Service/Classic/Commit.h"
#include "Service/Records/Message.h"
#include "Service/Session/VorlixClient.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vorlix {

// One turn of a project's history (a prompt with everything the agent answered until the next
// prompt), a run of messages that no prompt opens, or one edit the user made by hand.
struct HistoryEntry {
    struct Messages {
        // The prompt that opened the turn; for a run no prompt opens, its oldest message.
        Message baseMessage;
        // The commit that carries the base message (classic projects).
        std::optional<Commit> baseCommit;
        std::vector<Message> subsequentMessages;

        bool operator==(const Messages&) const = default;
    };

    struct UserEdit {
        Commit commit;
        bool operator==(const UserEdit&) const = default;
    };

    using Content = std::variant<Messages, UserEdit>;

    struct ID {
        struct MessagesCase {
            MessageID id;
            bool operator==(const MessagesCase&) const = default;
        };
        struct UserEditCase {
            CommitID id;
            bool operator==(const UserEditCase&) const = default;
        };
        std::variant<MessagesCase, UserEditCase> value;
        bool operator==(const ID&) const = default;
    };

    // History after a classic project's rollback commit, still shown.
    bool isObsolete = false;
    // The commits of the entry, oldest first; empty for agent projects.
    std::vector<Commit> commits;
    Content content;

    ID id() const;
    const Messages* messages() const { return std::get_if<Messages>(&content); }
    const UserEdit* userEdit() const { return std::get_if<UserEdit>(&content); }

    bool operator==(const HistoryEntry&) const = default;
};

// A user message with a text or an image opens a turn; tool results alone do not.
bool startsTurn(const Message& message);

struct HistoryEntries {
    // Oldest first.
    std::vector<HistoryEntry> entries;
    // Older history exists beyond these.
    bool hasMore = false;
    bool operator==(const HistoryEntries&) const = default;
};

// Where the newest `limit` turns of `count` messages (oldest first) begin and end, oldest
// first, as half-open index ranges; `opensTurn(i)` says whether message i starts a turn.
struct AgentTurnSpans {
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Span> spans;
    // Older messages exist before these.
    bool hasMore = false;
};
AgentTurnSpans makeAgentTurnSpans(std::size_t count, const std::function<bool(std::size_t)>& opensTurn, int limit);

// The newest `limit` turns of an agent project's messages (oldest first).
HistoryEntries makeAgentHistoryEntries(const std::vector<Message>& messages, int limit);

// The newest `limit` entries of a classic project's commit line: the live chain (oldest
// first), then the obsolete one after the rollback commit. A message commit whose message the
// lookup lacks is left out. Called with a limit of at least 1.
HistoryEntries makeClassicHistoryEntries(const std::vector<Commit>& commits, const std::vector<Commit>& obsoleteCommits, int limit,
    const std::function<std::optional<Message>(const MessageID&)>& messageForID);

// The same over the session's commit line of the project and its messages (pending changes
// applied).
HistoryEntries makeClassicHistoryEntries(const VorlixClient::Session& session, const ClassicProjectID& projectID, int limit);

} // namespace vorlix

template<>
struct std::hash<vorlix::HistoryEntry::ID> {
    std::size_t operator()(const vorlix::HistoryEntry::ID& id) const noexcept;
};
