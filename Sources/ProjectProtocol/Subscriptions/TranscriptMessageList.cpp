/*
 * Implements a copy-on-write message list in which messages, revisions and the identifier index
 * change together. Reads go through items, and in-place changes go through writable, which
 * separates this list from its copies first.
 */
#include "ProjectProtocol/Subscriptions/TranscriptMessageList.h"

#include <atomic>

namespace vorlix {

namespace {

// The first revision is 1. Relaxed ordering is enough because only the uniqueness of the number
// matters, not the order of other memory.
std::uint64_t nextRevision()
{
    static std::atomic<std::uint64_t> last { 0 };
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

const std::vector<AppServerTranscriptMessage>& TranscriptMessageList::items() const
{
    // A list never written to has no storage, so it lends out this shared empty vector.
    static const std::vector<AppServerTranscriptMessage> none;
    return m_storage ? m_storage->messages : none;
}

TranscriptMessageList::Storage& TranscriptMessageList::writable()
{
    if (!m_storage)
        m_storage = std::make_shared<Storage>();
    else if (m_storage.use_count() > 1)
        m_storage = std::make_shared<Storage>(*m_storage);
    return *m_storage;
}

void TranscriptMessageList::assign(std::vector<AppServerTranscriptMessage> messages)
{
    auto storage = std::make_shared<Storage>();
    storage->messages = std::move(messages);
    storage->firstPosition.reserve(storage->messages.size());
    storage->revisions.resize(storage->messages.size());
    for (std::size_t i = 0; i < storage->messages.size(); ++i) {
        storage->firstPosition.try_emplace(storage->messages[i].id, i); // the first of repeated identifiers
        storage->revisions[i] = nextRevision();
    }
    m_storage = std::move(storage);
}

void TranscriptMessageList::upsert(AppServerTranscriptMessage message)
{
    auto& storage = writable();
    const auto found = storage.firstPosition.find(message.id);
    if (found != storage.firstPosition.end()) {
        storage.messages[found->second] = std::move(message);
        storage.revisions[found->second] = nextRevision();
        return;
    }
    // The index entry goes in first: the current size is the new message's position, and the next
    // line moves the message away.
    storage.firstPosition.emplace(message.id, storage.messages.size());
    storage.messages.push_back(std::move(message));
    storage.revisions.push_back(nextRevision());
}

bool TranscriptMessageList::markLastAssistantMessageEndTurn()
{
    const auto& messages = items();
    for (std::size_t i = messages.size(); i-- > 0;) {
        if (messages[i].role == AIMessage::Role::assistant) {
            // Called only once a match is found, so a miss copies nothing. It may switch to new
            // storage, so the write goes through its result; position i is the same in the copy.
            auto& storage = writable();
            storage.messages[i].endTurn = true;
            storage.revisions[i] = nextRevision();
            return true;
        }
    }
    return false;
}

} // namespace vorlix
