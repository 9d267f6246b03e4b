#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "AppServer/Metadata/MetadataGitRepository.h"
#include "AppServer/Metadata/MetadataRepoWriter.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlix {

struct MetadataRepoReader;

// Keeps one project's conversation-metadata repository in step with the server's record of the
// project and pushes each change to its remote; brings the conversations back from it.
//
// It lives on the main thread. Its operations suspend while git runs and files are copied, so
// the turn protocol keeps two operations of one project apart: each takes the turn at its start
// (or queues for it behind every earlier caller) and hands it on when it ends. No operation
// throws but for a stop; each failure ends in one log line. A stop kills the git that runs
// (a clone, a commit, a push: each leaves the repository as it was or as it would be after)
// and ends the operation in CancelledError with the turn handed on; whatever was committed
// and not pushed goes with the next sync.
class MetadataSyncCoordinator {
public:
    // A clone is made in ".<folder>" + cloneMarker + a random UUID beside its folder.
    static constexpr std::string_view cloneMarker = ".clone-";
    // The stored transcripts of the agent of a family for this project (none: not known). Asked
    // on the main thread; what it gives is read and written on a worker.
    using AgentTranscripts = std::function<std::shared_ptr<const AgentConnection::StoredTranscripts>(AIModel::Family family)>;

    // The parts of the project's record that the repository mirrors: its conversations, in
    // order, and the active one.
    struct ProjectConversations {
        std::vector<Conversation> conversations;
        std::optional<Conversation::ID> conversationID;
    };

    // The usage of one agent turn: its counts and its context window, each optional.
    struct TurnUsage {
        std::optional<AIUsage> usage;
        std::optional<std::int64_t> contextWindow;
    };

    MetadataSyncCoordinator(std::string projectID, MetadataGitRepository manager, MetadataRepoWriter writer, std::string remoteURL,
        AgentTranscripts agentTranscripts);

    Task<> syncConversation(ProjectConversations record, std::string conversationID, std::optional<std::string> codeCommit,
        std::optional<TurnUsage> turnUsage, std::stop_token stop = {});
    Task<> syncActiveConversation(ProjectConversations record, std::stop_token stop = {});
    Task<> syncRename(ProjectConversations record, std::string conversationID, std::stop_token stop = {});
    Task<> backfillExistingConversations(ProjectConversations record, std::stop_token stop = {});
    // True only when every transcript that exists was copied and the remote holds the local
    // "main" (commits an earlier push left behind are pushed too): only then may the agents'
    // own copies be removed.
    Task<bool> syncAllTranscripts(ProjectConversations record, std::stop_token stop = {});
    // The conversations of the repository's manifest (in its order) and its active one, their
    // transcripts put back where the agents look (except those in existingConversationIDs, and
    // any an agent holds by the time its copy is put in place). Nothing when the repository
    // cannot be had or lists no conversation.
    Task<std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>> restoreConversations(
        std::set<std::string> existingConversationIDs, std::stop_token stop = {});

    // Told, during a sync, of the conversations the repository lists and the record it was given
    // lacks, their transcripts already back where the agents look (one there already is kept):
    // for the record to take them in. A restore that failed, was stopped, or never ran because a
    // turn had recorded its own conversation first leaves them only in the repository.
    using ListedConversations = std::function<void(std::vector<Conversation>)>;
    void setListedConversationsHandler(ListedConversations handler) { m_state->listedConversations = std::move(handler); }

    // The turn, as the operations take it (exposed for tests of its order).
    bool isSyncInProgress() const { return m_state->isSyncInProgress; }
    std::size_t waiterCount() const { return m_state->syncWaiters.size(); }

    static MetadataManifest makeManifest(const ProjectConversations& record);

private:
    struct State {
        State(MetadataGitRepository gitRepository) : manager(std::move(gitRepository)) { }

        Logger logger { "VorlixAppServer", "MetadataSyncCoordinator" };
        std::string projectID;
        MetadataGitRepository manager;
        MetadataRepoWriter writer;
        std::string remoteURL;
        AgentTranscripts agentTranscripts;
        ListedConversations listedConversations;
        bool isSyncInProgress = false;
        std::deque<Event> syncWaiters;

        // The first 8 characters of the project ID, as log lines show it.
        std::string shortProjectID() const { return projectID.substr(0, 8); }
        std::filesystem::path directory() const { return manager.repo.directoryURL(); }
    };
    using Shared = std::shared_ptr<State>;

    static std::string describe(const std::exception& error);
    // The one log line of a sync ("Metadata sync<kind> completed/failed for project …") and the
    // turn handed on.
    static void finishSync(
        State& state, std::string_view kind, const std::optional<std::string>& failure, const std::exception_ptr& stopped = nullptr);

    // The operations are static over a shared copy of the state, so they never outlive it.
    static Task<> waitForTurn(Shared state);
    static void releaseTurn(State& state);
    // What an operation's one catch makes of the error: a stop is kept to be raised again
    // once the turn is handed on, anything else described as the failure.
    static void sortOut(const std::exception& error, std::optional<std::string>& failure, std::exception_ptr& stopped);
    // Whether a repository already there is first brought level with its remote: taken up to a
    // remote that is ahead when the remote can be reached (a sync, which writes the manifest over
    // what it finds), or synchronized, a failure raised (the restore).
    enum class Freshness { caughtUp, upToDate };
    static Task<> ensureRepository(Shared state, Freshness freshness, std::stop_token stop);
    static Task<> catchUpIfReachable(Shared state, std::stop_token stop);
    static Task<> writeManifest(Shared state, MetadataManifest manifest);
    // True when a transcript existed and was copied; false when there was none to copy.
    static Task<bool> copyTranscriptToRepository(Shared state, std::string sessionID, AIModel::Family family);
    // The repository's copy of a transcript put where the agent of `family` looks, unless the
    // agent holds one of the conversation when it is put there: the agent's is never replaced.
    static Task<> copyTranscriptBack(Shared state, std::string sessionID, std::string name, Date updatedAt, AIModel::Family family);
    // The conversation's transcript put back where its agent looks; never fails, a copy that
    // fails is logged.
    static Task<> restoreTranscript(Shared state, MetadataConversationEntry entry);
    // A conversation of the manifest as a record lists it, with the usage its session file keeps
    // (none when that cannot be read, which is logged).
    static Conversation listedConversation(const State& state, const MetadataRepoReader& reader, const MetadataConversationEntry& entry);
    // The conversations of the repository's manifest that `record` lacks, handed to
    // listedConversations once their transcripts are back.
    static Task<> offerUnrecordedConversations(Shared state, ProjectConversations record);

    static Task<> conversationSync(Shared state, ProjectConversations record, std::string conversationID,
        std::optional<std::string> codeCommit, std::optional<TurnUsage> turnUsage, std::stop_token stop);
    static Task<> activeSync(Shared state, ProjectConversations record, std::stop_token stop);
    static Task<> renameSync(Shared state, ProjectConversations record, std::string conversationID, std::stop_token stop);
    static Task<> backfill(Shared state, ProjectConversations record, std::stop_token stop);
    static Task<bool> allTranscripts(Shared state, ProjectConversations record, std::stop_token stop);
    static Task<std::optional<std::pair<std::vector<Conversation>, std::optional<std::string>>>> restore(
        Shared state, std::set<std::string> existing, std::stop_token stop);

    Shared m_state;
};

} // namespace vorlix
