/*
 * Wraps four ports of the turn runner so that a test can replace single operations with functions
 * of its own. Each call looks at the matching function at that moment and otherwise forwards the
 * same arguments to the wrapped port, so a function can be set or cleared between calls. The
 * wrappers hold plain references, so the wrapped ports must outlive them.
 */
#pragma once

#include "AppServer/Ports/AgentSendReports.h"
#include "AppServer/Ports/ConversationMetadataSync.h"
#include "AppServer/Ports/RemoteSync.h"
#include "AppServer/Ports/TurnCommits.h"

#include <functional>
#include <utility>

namespace vorlix::test {

// Stand-ins for the turn runner's ports. Each is made over the port it replaces (`real`): an
// operation whose function a test has not set is that port's own, so a test changes only what
// it looks at and may still call through to the real work from its function.

class FakeTurnCommits final : public TurnCommits {
public:
    using TurnChanges = std::function<Task<>(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
        std::optional<std::string> commitTitle, std::stop_token stop)>;
    using InterruptedTurn = std::function<Task<>(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)>;

    // In real(real) the outer name is the member and the inner one the parameter.
    explicit FakeTurnCommits(TurnCommits& real)
        : real(real)
    { }

    Task<> commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID, std::optional<std::string> commitTitle,
        std::stop_token stop) override
    {
        // Arguments are moved only inside the branch that returns, so the forwarding call below
        // still gets them intact.
        if (onCommitTurnChanges)
            return onCommitTurnChanges(std::move(projectID), std::move(conversationID), std::move(commitTitle), std::move(stop));
        return real.commitTurnChanges(std::move(projectID), std::move(conversationID), std::move(commitTitle), std::move(stop));
    }
    // Nothing is started ahead for a commit a test makes itself.
    std::shared_ptr<PreparedTurnCommit> prepareTurnCommit(const AgentProject::ID& projectID, const Conversation::ID& conversationID) override
    {
        // Depends on the turn-commit function alone; setting only onCommitInterruptedTurn leaves
        // preparation to the real port.
        return onCommitTurnChanges ? nullptr : real.prepareTurnCommit(projectID, conversationID);
    }
    Task<> commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop) override
    {
        // Replaced independently of commitTurnChanges: a test that sets only that function still
        // gets the real commit for interrupted turns.
        if (onCommitInterruptedTurn)
            return onCommitInterruptedTurn(std::move(projectID), std::move(conversationID), std::move(stop));
        return real.commitInterruptedTurn(std::move(projectID), std::move(conversationID), std::move(stop));
    }

    // A test's function reaches the real work through this reference. Calling the fake's own
    // method instead would find the function still set and enter it again without end.
    TurnCommits& real;
    // If this holds a lambda that is itself a coroutine, its captures live in this object and not
    // in the task, so it must not be reassigned or cleared while such a task is suspended. The
    // same goes for the other functions here that return a task.
    TurnChanges onCommitTurnChanges;
    InterruptedTurn onCommitInterruptedTurn;
};

class FakeConversationMetadataSync final : public ConversationMetadataSync {
public:
    using Sync = std::function<Task<>(
        AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop)>;

    explicit FakeConversationMetadataSync(ConversationMetadataSync& real)
        : real(real)
    { }

    Task<> syncConversationMetadata(
        AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop) override
    {
        // An empty turnResult is passed on as it is, to the test's function or to the real port.
        if (onSyncConversationMetadata)
            return onSyncConversationMetadata(std::move(projectID), std::move(conversationID), std::move(turnResult), std::move(stop));
        return real.syncConversationMetadata(std::move(projectID), std::move(conversationID), std::move(turnResult), std::move(stop));
    }

    ConversationMetadataSync& real;
    Sync onSyncConversationMetadata;
};

class FakeAgentSendReports final : public AgentSendReports {
public:
    using Track = std::function<void(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family)>;

    explicit FakeAgentSendReports(AgentSendReports& real)
        : real(real)
    { }

    void trackAgentSend(const AgentProject::ID& projectID, std::optional<AppInfo> remoteApp, std::optional<AIModel::Family> family) override
    {
        // The one operation here without a task: the test's function runs to its end before the
        // caller continues, and what it throws reaches the caller directly.
        if (onTrackAgentSend)
            onTrackAgentSend(projectID, std::move(remoteApp), family);
        else
            real.trackAgentSend(projectID, std::move(remoteApp), family);
    }

    AgentSendReports& real;
    Track onTrackAgentSend;
};

class FakeRemoteSync final : public RemoteSync {
public:
    using Pull = std::function<Task<>(AgentProject::ID projectID, std::stop_token stop)>;

    explicit FakeRemoteSync(RemoteSync& real)
        : real(real)
    { }

    Task<> syncWithRemote(AgentProject::ID projectID, std::stop_token stop) override
    {
        // Both arms move from the same parameters, which works because the conditional operator
        // evaluates only the chosen one.
        return onSyncWithRemote ? onSyncWithRemote(std::move(projectID), std::move(stop)) : real.syncWithRemote(std::move(projectID), std::move(stop));
    }

    RemoteSync& real;
    Pull onSyncWithRemote;
};

} // namespace vorlix::test
