#pragma once

#include "AI/InApp/AICoder.h"
#include "AI/InApp/AISnapshotContent.h"
#include "AI/Model/AIMessage.h"
#include "AI/Model/AIUsage.h"
#include "Base/Async/Clock.h"
#include "Base/Core/Data.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/Commit.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Classic/ProjectSnapshot.h"
#include "Service/Records/Message.h"
#include "Service/Session/SessionStorage.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The working state of one classic message send, from the user's records to the operations
// that go up at the end: it turns each batch of the agent's output into stored messages and
// commits (writing only what differs from the store), collects the operations that describe
// every finished message, adds up the usage of finished messages, and remembers what it
// overwrote so that a failed turn can take back its own writes and nothing else. Main thread.
class MessageSendTurn {
public:
    using Storage = SessionStorage;

    // Where the send starts: the user's ids, and the newest message, commit and snapshot of
    // the project's current history (each absent when no commit has one).
    struct Start {
        ClassicProject::ID projectID;
        Message::ID userMessageID;
        Commit::ID userCommitID;
        bool startsNewConversation = false;
        std::optional<Message::ID> lastMessageID;
        std::optional<Commit::ID> lastCommitID;
        std::optional<ProjectSnapshot::ID> lastSnapshotID;
        // The project content the user sent with.
        AISnapshotContent snapshot;
    };

    MessageSendTurn(Start start, Clock& clock = Clock::current());

    // The user's message and its commit as the transcript shows them at once.
    Message userMessage(std::vector<Message::ContentBlock> content) const;
    Commit userCommit() const;
    // Stores both, points the project at the commit and clears its rollback.
    void recordUserMessage(Storage& storage, Message message, Commit commit);

    // Each message of the batch in order, with the snapshot of the batch's last element (a
    // streaming state directly followed by a newer state of the same message is passed over).
    // Stops at the first message that carries an error and returns that error; the messages
    // before it are handled, it and those after it are not.
    std::optional<AIMessage::Error> handleBatch(Storage& storage, const std::vector<AICoder::Output>& batch);

    // Takes back this send's writes: its messages and commits go back to what they were (or
    // go), and the project's current and rollback commits return only where they still hold
    // what the send wrote. Whatever else changed the store meanwhile stays.
    void undo(Storage& storage) const;

    // setRollbackCommit(none) first, then per finished message: the snapshot when the content
    // changed, the message, its commit and setCurrentCommit.
    const std::vector<ProjectOperation>& operations() const { return m_operations; }
    // The token totals of the finished messages, with the given model.
    AIUsage usage(std::optional<std::string> model) const;

private:
    void handleMessage(Storage& storage, const AIMessage& aiMessage, const AISnapshotContent& snapshot);
    void writeCurrentCommit(Storage& storage, const Commit::ID& commitID);
    // A new random (version 4) UUID's text in lower case.
    std::string newIdentifier();

    Start m_start;
    Clock* m_clock;
    // Agent message id, as the agent gave it, to the commit that records it.
    std::unordered_map<std::string, Commit::ID> m_commitIDs;
    std::vector<ProjectOperation> m_operations;
    std::optional<Message::ID> m_previousMessageID;
    std::optional<Commit::ID> m_previousCommitID;
    std::optional<ProjectSnapshot::ID> m_snapshotID;
    AISnapshotContent m_recordedSnapshot;
    AIUsage m_totals;
    Data m_spareRandom; // secure random bytes not yet made into identifiers

    // What each entry held before this send first wrote it (none: it was new).
    std::unordered_map<Message::ID, std::optional<Message>> m_messagesBefore;
    std::unordered_map<Commit::ID, std::optional<Commit>> m_commitsBefore;
    struct ProjectPointers {
        std::optional<Commit::ID> currentBefore;
        std::optional<Commit::ID> rollbackBefore;
        std::optional<Commit::ID> currentWritten;
        bool recorded = false;
    };
    ProjectPointers m_pointers;
};

} // namespace vorlix
