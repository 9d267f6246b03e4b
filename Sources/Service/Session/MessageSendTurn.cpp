/*
 * Turns one send into writes to the session store and a list of operations built alongside.
 * recordUserMessage comes first, storing the user's records and noting what they replaced.
 * handleBatch then passes agent messages to handleMessage, which links them to the last finished
 * one, and writeCurrentCommit moves the project to their commit. A streaming state touches only
 * the store, while a finished one also adds operations, usage and the links the next message
 * builds on. undo works from the remembered values and leaves operations and totals as they are.
 */
#include "Service/Session/MessageSendTurn.h"

#include "Base/Core/Crypto.h"
#include "Base/Core/UUID.h"
#include "Service/Conversion/AgentMessageConversion.h"

namespace vorlix {

namespace {

// Identifiers drawn this many at a time: each draw from the secure random source costs
// microseconds, a cost a long streamed turn would otherwise pay per message.
constexpr std::size_t identifiersPerDraw = 32;

// Stores the value under its id unless the same value is there. `found` is the entry's place in
// the stored map as looked up by the caller (one lookup serves the comparison and what the
// caller reads); the first time the send touches an id, what the entry held before is
// remembered.
template<typename Map, typename Put>
void writeEntry(const Map& stored, typename Map::const_iterator found, typename Map::mapped_type value, bool firstWrite,
    std::unordered_map<typename Map::key_type, std::optional<typename Map::mapped_type>>& before, Put&& put)
{
    const bool exists = found != stored.end();
    // Must run before put, while the entry still holds its old value. It also comes before the
    // equality check, so an entry that needed no write is remembered too. try_emplace keeps the
    // first value recorded for an id.
    if (firstWrite)
        before.try_emplace(value.id, exists ? std::optional(found->second) : std::nullopt);
    if (exists && found->second == value)
        return;
    put(std::move(value));
}

// Puts back what each entry held before the first write, or removes an entry that was new.
template<typename ID, typename Value, typename Put, typename Erase>
void restoreEntries(const std::unordered_map<ID, std::optional<Value>>& before, Put&& put, Erase&& erase)
{
    for (const auto& [id, value] : before) {
        if (value)
            put(*value);
        else
            erase(id);
    }
}

} // namespace

// The later initialisers read m_start, not the moved-from parameter, which works because m_start
// is declared first in the class.
MessageSendTurn::MessageSendTurn(Start start, Clock& clock)
    : m_start(std::move(start))
    , m_clock(&clock)
    , m_previousMessageID(m_start.lastMessageID)
    , m_previousCommitID(m_start.lastCommitID)
    , m_snapshotID(m_start.lastSnapshotID)
    , m_recordedSnapshot(m_start.snapshot)
{
    // Registers the user's message under its commit in advance. If the agent's output includes
    // that message, handleMessage reuses this commit and does not make a second one.
    m_commitIDs.emplace(m_start.userMessageID.base, m_start.userCommitID);
    m_operations.push_back(ProjectOperation::setRollbackCommit(std::nullopt));
}

Message MessageSendTurn::userMessage(std::vector<Message::ContentBlock> content) const
{
    Message message { m_start.userMessageID, ProjectReference(m_start.projectID) };
    message.contentBlocks = std::move(content);
    message.role = Message::Role::user;
    message.previousMessageId = m_start.lastMessageID;
    message.isPartOfInFlightResponseChain = true;
    message.hasError = false;
    message.isStreaming = false;
    message.endTurn = false;
    return message;
}

Commit MessageSendTurn::userCommit() const
{
    Commit commit;
    commit.id = m_start.userCommitID;
    commit.kind = Commit::Kind::message;
    commit.projectID = m_start.projectID;
    commit.previousCommitID = m_start.lastCommitID;
    commit.messageID = m_start.userMessageID;
    // The user's message changes no project content, so its commit refers to the snapshot that was
    // already the newest, or to none.
    commit.projectSnapshotID = m_start.lastSnapshotID;
    commit.createdAt = m_clock->wallNow();
    commit.updatedAt = commit.createdAt;
    commit.startsNewConversation = m_start.startsNewConversation;
    return commit;
}

// The user's id is already in m_commitIDs, so handleMessage never counts it as first seen. Passing
// true for the first write here is therefore what lets undo restore these two entries.
void MessageSendTurn::recordUserMessage(Storage& storage, Message message, Commit commit)
{
    const auto& messages = storage.messages().value();
    const auto storedMessage = messages.find(message.id);
    writeEntry(messages, storedMessage, std::move(message), true, m_messagesBefore,
        [&](Message value) { storage.putMessage(std::move(value)); });
    const auto& commits = storage.commits().value();
    const auto storedCommit = commits.find(commit.id);
    writeEntry(commits, storedCommit, std::move(commit), true, m_commitsBefore,
        [&](Commit value) { storage.putCommit(std::move(value)); });
    const auto& projects = storage.projects().value();
    const auto project = projects.find(m_start.projectID);
    // Without the project the message and commit stay stored, but no pointer is recorded or moved,
    // and undo then leaves the pointers alone.
    if (project == projects.end())
        return;
    // Recorded once per send, so the values are those from before its first pointer write and not
    // ones the send itself set.
    if (!m_pointers.recorded) {
        m_pointers.currentBefore = project->second.currentCommitID;
        m_pointers.rollbackBefore = project->second.rollbackCommitID;
        m_pointers.recorded = true;
    }
    // Each pointer is its own change, as observers expect of every write to the store.
    storage.modifyProject(m_start.projectID, [&](ClassicProject& stored) { stored.currentCommitID = m_start.userCommitID; });
    m_pointers.currentWritten = m_start.userCommitID;
    storage.modifyProject(m_start.projectID, [](ClassicProject& stored) { stored.rollbackCommitID = std::nullopt; });
}

std::optional<AIMessage::Error> MessageSendTurn::handleBatch(Storage& storage, const std::vector<AICoder::Output>& batch)
{
    if (batch.empty())
        return std::nullopt;
    const AISnapshotContent& snapshot = batch.back().second;
    // For example, with A streaming, A streaming, B streaming, A finished, the first A is passed
    // over. The second A is written because B follows it, and B and the finished A are written as
    // well. The error check comes before the skip, so an error on a streaming state that would be
    // passed over still stops the batch.
    for (std::size_t index = 0; index < batch.size(); ++index) {
        const AIMessage& aiMessage = batch[index].first;
        if (aiMessage.error)
            return aiMessage.error;
        // A state still being written that the next element of the batch replaces would only
        // be overwritten within this batch: it adds no operation and changes nothing the next
        // one reads, so only the newest state is written and observers hear of it once.
        if (aiMessage.isStreaming && index + 1 < batch.size() && batch[index + 1].first.id == aiMessage.id)
            continue;
        handleMessage(storage, aiMessage, snapshot);
    }
    return std::nullopt;
}

void MessageSendTurn::handleMessage(Storage& storage, const AIMessage& aiMessage, const AISnapshotContent& snapshot)
{
    Message message = makeMessage(aiMessage, ProjectReference(m_start.projectID), snapshot.code);
    const auto& messages = storage.messages().value();
    const auto storedMessage = messages.find(message.id);
    // A stored message keeps its link. Once a message has finished, m_previousMessageID is its own
    // id, and taking that here would make it follow itself.
    if (storedMessage != messages.end())
        message.previousMessageId = storedMessage->second.previousMessageId;
    else
        message.previousMessageId = m_previousMessageID;
    message.hasError = false;
    message.isPartOfInFlightResponseChain = true;

    Commit commit;
    // A message met for the first time: what the send writes for it from now on is its own.
    bool firstSight = false;
    if (const auto mapped = m_commitIDs.find(aiMessage.id); mapped != m_commitIDs.end()) {
        commit.id = mapped->second;
        // Only the user's own commit can start a new conversation; commits made for the agent's
        // messages never do.
        commit.startsNewConversation = m_start.startsNewConversation && commit.id == m_start.userCommitID;
    } else {
        commit.id = Commit::ID(newIdentifier());
        // Later states of this message find the same commit, so a streamed message has one commit
        // however many states arrive.
        m_commitIDs.emplace(aiMessage.id, commit.id);
        commit.startsNewConversation = false;
        firstSight = true;
    }
    commit.kind = Commit::Kind::message;
    commit.projectID = m_start.projectID;
    commit.previousCommitID = m_previousCommitID;
    commit.messageID = message.id;
    commit.createdAt = m_clock->wallNow();
    commit.updatedAt = commit.createdAt;

    if (!aiMessage.isStreaming) {
        // Usage is added for finished states only, because a streaming message may pass through
        // here many times.
        if (aiMessage.usage)
            m_totals += *aiMessage.usage;
        // Compared with the last recorded content, which begins as what the user sent. If two
        // messages finish with the same changed content, the first adds a snapshot operation and
        // the second just refers to that snapshot.
        if (snapshot != m_recordedSnapshot) {
            ProjectSnapshot::ID snapshotID(newIdentifier());
            // m_snapshotID still names the older snapshot here and goes in as the last argument,
            // so it may be replaced only after this call.
            m_operations.push_back(ProjectOperation::createOrUpdateSnapshot(snapshotID, snapshot.name, snapshot.code, snapshot.iconSymbol,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, snapshot.capabilities, m_snapshotID));
            m_recordedSnapshot = snapshot;
            m_snapshotID = std::move(snapshotID);
        }
    }
    // While a message streams, this is the last recorded snapshot, even if the content has already
    // moved on; a new one appears only when a message finishes.
    message.snapshotID = m_snapshotID;
    commit.projectSnapshotID = m_snapshotID;
    if (!aiMessage.isStreaming) {
        // The order matters: the snapshot above, the message, then the commit naming both, and
        // last the pointer to that commit, so each operation refers to things already listed.
        m_operations.push_back(ProjectOperation::createOrUpdateMessage(message));
        m_operations.push_back(ProjectOperation::createCommit(commit));
        m_operations.push_back(ProjectOperation::setCurrentCommit(commit.id));
        m_previousCommitID = commit.id;
        m_previousMessageID = message.id;
    }

    // Copied now because commit is moved into writeEntry below, while its id is still needed for
    // the lookup and the project pointer.
    const Commit::ID commitID = commit.id;
    writeEntry(messages, storedMessage, std::move(message), firstSight, m_messagesBefore,
        [&](Message value) { storage.putMessage(std::move(value)); });
    const auto& commits = storage.commits().value();
    const auto storedCommit = commits.find(commitID);
    writeEntry(commits, storedCommit, std::move(commit), firstSight, m_commitsBefore,
        [&](Commit value) { storage.putCommit(std::move(value)); });
    writeCurrentCommit(storage, commitID);
}

void MessageSendTurn::writeCurrentCommit(Storage& storage, const Commit::ID& commitID)
{
    const auto& projects = storage.projects().value();
    const auto project = projects.find(m_start.projectID);
    // Repeated states of one message stop here after the first, so observers hear of one pointer
    // change per commit.
    if (project == projects.end() || project->second.currentCommitID == commitID)
        return;
    if (!m_pointers.recorded) {
        m_pointers.currentBefore = project->second.currentCommitID;
        m_pointers.rollbackBefore = project->second.rollbackCommitID;
        m_pointers.recorded = true;
    }
    storage.modifyProject(m_start.projectID, [&](ClassicProject& stored) { stored.currentCommitID = commitID; });
    m_pointers.currentWritten = commitID;
}

void MessageSendTurn::undo(Storage& storage) const
{
    restoreEntries(
        m_messagesBefore, [&](const Message& value) { storage.putMessage(value); }, [&](const Message::ID& id) { storage.eraseMessage(id); });
    restoreEntries(
        m_commitsBefore, [&](const Commit& value) { storage.putCommit(value); }, [&](const Commit::ID& id) { storage.eraseCommit(id); });
    if (!m_pointers.recorded)
        return;
    const auto& projects = storage.projects().value();
    const auto project = projects.find(m_start.projectID);
    if (project == projects.end())
        return;
    // A pointer that someone else moved since is theirs now.
    if (m_pointers.currentWritten && project->second.currentCommitID == m_pointers.currentWritten) {
        storage.modifyProject(m_start.projectID, [&](ClassicProject& stored) { stored.currentCommitID = m_pointers.currentBefore; });
    }
    // The send only ever clears the rollback, so an old value returns only if there was one and
    // the field is still empty.
    if (m_pointers.rollbackBefore && !project->second.rollbackCommitID) {
        storage.modifyProject(m_start.projectID, [&](ClassicProject& stored) { stored.rollbackCommitID = m_pointers.rollbackBefore; });
    }
}

std::string MessageSendTurn::newIdentifier()
{
    // One draw is 16 * 32 = 512 bytes, enough for 32 identifiers. The bytes are stored reversed so
    // that pop_back, which is cheap, hands them out in the order drawn.
    if (m_spareRandom.size() < 16) {
        const Data drawn = secureRandomBytes(16 * identifiersPerDraw);
        m_spareRandom.assign(drawn.rbegin(), drawn.rend());
    }
    UUID::Bytes bytes {};
    for (auto& byte : bytes) {
        byte = m_spareRandom.back();
        m_spareRandom.pop_back();
    }
    // The high four bits become 4 and the low four stay random, so 0xab becomes 0x4b. In the line
    // below the top two bits become 10, so 0xff becomes 0xbf.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return UUID(bytes).lowercased();
}

AIUsage MessageSendTurn::usage(std::optional<std::string> model) const
{
    AIUsage usage = m_totals;
    usage.model = std::move(model);
    return usage;
}

} // namespace vorlix
