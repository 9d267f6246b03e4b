#pragma once

#include "ProjectProtocol/Protocol/AppServerTranscriptMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The loaded messages of a conversation, oldest first, with an index from identifier to the
// first position that holds it. A streamed message arrives as many upserts of one identifier,
// usually at the end of a long list: the index keeps each one from scanning the list.
//
// Every message carries a revision, new each time it is written, so that a reader can keep
// what it derived from a message until that message changes. Revisions are unique within the
// process, so one read from another list (a copy that changed on its own, a reloaded page)
// never passes for this one's.
//
// Copies share the messages until one of them writes: a transcript's state is copied for
// every notification of its observers, and the messages are nearly all of it.
class TranscriptMessageList {
public:
    TranscriptMessageList() = default;
    explicit TranscriptMessageList(std::vector<AppServerTranscriptMessage> messages) { assign(std::move(messages)); }

    const std::vector<AppServerTranscriptMessage>& items() const;
    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const AppServerTranscriptMessage& operator[](std::size_t i) const { return items()[i]; }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }
    std::uint64_t revision(std::size_t i) const { return m_storage->revisions[i]; }

    void assign(std::vector<AppServerTranscriptMessage> messages);
    // Replaces the first message with the same identifier in place, or appends.
    void upsert(AppServerTranscriptMessage message);
    // Marks the last assistant message as ending its turn; false when there is none.
    bool markLastAssistantMessageEndTurn();

private:
    struct Storage {
        std::vector<AppServerTranscriptMessage> messages;
        std::vector<std::uint64_t> revisions;
        std::unordered_map<std::string, std::size_t> firstPosition;
    };
    // This list's own storage, copied first when another list shares it.
    Storage& writable();

    std::shared_ptr<Storage> m_storage;
};

} // namespace vorlix
