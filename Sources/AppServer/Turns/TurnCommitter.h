#pragma once

#include "AppServer/Ports/CommitTitles.h"
#include "AppServer/Ports/TurnCommits.h"
#include "Base/Logging/Logger.h"

#include <QObject>

#include <chrono>
#include <unordered_map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

class AgentReminders;
class AgentTurnSetup;
struct AppServerEnvironment;
class GitRemoteAccess;
class ProjectHistoryUpdates;
class ProjectRegistry;
class TranscriptPublisher;
class TurnCommitSteps;

// A turn's changes committed to the project's history and pushed (Turns/): the title asked of
// the conversation's own model on a fork of it, the commit queued behind the project's other
// git work, then the push to the service's remote or to the checked-out GitHub branch. Made by
// the server before the turn runner, which is given it; main thread only. Work queued on a
// project's git chain holds it weakly and skips what is left once it is gone.
class TurnCommitter final : public QObject, public CommitTitles, public TurnCommits {
public:
    // What the committer uses, each made before it by the same server and there as long as it is.
    struct Services {
        ProjectRegistry& registry;
        // What the project's transcript watchers are told of a commit that failed or left files out.
        TranscriptPublisher& transcripts;
        // The restore preview, during which nothing is committed.
        AgentReminders& reminders;
        // The agent factory: the title query's agent.
        const AppServerEnvironment& agents;
        // What the title query's agent is started with.
        AgentTurnSetup& agentSetup;
        // What a commit's history change is followed by.
        ProjectHistoryUpdates& history;
        // The project's session for a commit.
        TurnCommitSteps& commitSteps;
        // The service's remote and GitHub's credentials for a commit's push.
        GitRemoteAccess& remotes;
        Logger logger;
    };

    explicit TurnCommitter(Services services);
    ~TurnCommitter() override;

    // The agent's answer on a fork of the conversation; none for any failure and for an agent
    // that cannot be asked on a fork.
    Task<std::optional<std::string>> runCommitTitleQuery(CommitTitleQuery query, std::stop_token stop = {}) override;
    // Commits what the project's working tree holds after a turn, titled by `commitTitle` (in
    // "<commit_title>" tags) or by the model, and pushes it. Never fails; returns once the
    // commit is done.
    Task<> commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
        std::optional<std::string> commitTitle, std::stop_token stop = {}) override;
    // Commits what an interrupted turn left in the project folder under the checkpoint title, as
    // a finished turn's changes are committed and pushed; nothing during a restore preview, for
    // a project removed meanwhile or without a project session. Never fails but for a stop.
    Task<> commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {}) override;
    // The title query of the conversation's turn, its program started now: the commit that asks for the conversation's title hands it the prompt, unless what
    // it would be started with has changed by then (another model, another sign-in), and then
    // it is ended and the query runs as a whole. Nothing during a restore preview.
    std::shared_ptr<PreparedTurnCommit> prepareTurnCommit(const AgentProject::ID& projectID, const Conversation::ID& conversationID) override;
    // The agent's forked query with its program started now; none for an agent that cannot be
    // asked on a fork or cannot start one ahead.
    std::unique_ptr<PreparedCommitTitle> prepareCommitTitleQuery(CommitTitleQuery query) override;

    // What the commit's queued git work reaches while the committer is there.
    TranscriptPublisher& transcripts() { return m_services.transcripts; }
    AgentReminders& reminders() { return m_services.reminders; }
    ProjectHistoryUpdates& history() { return m_services.history; }
    GitRemoteAccess& remotes() { return m_services.remotes; }

    // How long a commit waits for the title query's answer.
    static constexpr std::chrono::seconds commitTitleTimeout { 60 };
    // The title query's instructions.
    static const std::string& commitTitlePrompt();
    // The title an interrupted turn is committed under, in the form of a title query's answer.
    static constexpr std::string_view interruptedTurnCommitTitle = "<commit_title>Checkpoint interrupted turn</commit_title>";

private:
    struct PreparedTitle;

    // What the title query of the conversation is started with now, its run secret issued.
    CommitTitleQuery titleQuery(const AgentProject::ID& projectID, const Conversation::ID& conversationID, const std::string& runSecret) const;
    // The query prepared for the conversation's commit, when it is still what would be started now;
    // taken from the project either way.
    std::shared_ptr<PreparedTitle> takePreparedTitle(const AgentProject::ID& projectID, const Conversation::ID& conversationID);

    Services m_services;
    // Held by the turn that prepared it; gone with it when its commit never asks.
    std::unordered_map<AgentProject::ID, std::weak_ptr<PreparedTitle>> m_preparedTitles;
};

} // namespace vorlix
