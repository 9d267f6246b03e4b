#pragma once

#include "AppServer/Lifetime/SignOutStep.h"
#include "AI/Agent/ContentPart.h"
#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "AppServer/Projects/AgentReminderQueue.h"
#include "AppServer/Ports/AgentReminders.h"
#include "AppServer/Ports/AutoRunRequests.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ProjectFolderChanges.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Ports/ConversationRecords.h"
#include "AppServer/Ports/ProjectHistoryUpdates.h"
#include "AppServer/Projects/ProjectRestoreStates.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Protocol/DefaultBranchUpdateStatus.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class FanOut;
class GitHubInstallationTokenBroker;
class MetadataSync;
class ProjectRegistry;
class ProjectSessions;
class ProjectTracking;
class SimulatorSessions;
class SessionAgentProjects;
struct ServiceSession;

// Project folders as clients and agents see them: the user's own file changes (each a commit on
// the project's git chain and a reminder for the agent), the rescan after a change in the
// folder, file texts for subscribers, the folder's icon, the restore timeline, and the
// checked-out branch with its GitHub state. Owns the agent's reminders and the projects'
// restore states. Main thread only; work that outlives a call holds this weakly and ends once
// it is gone.
class ProjectFiles : public QObject,
                     public AgentReminders,
                     public ConversationRecords,
                     public ProjectHistoryUpdates,
                     public ProjectFolderChanges,
                     public SignOutStep {
public:
    using MetadataSyncOperation = std::function<Task<>(MetadataSyncCoordinator&, MetadataSyncCoordinator::ProjectConversations)>;

    // What the service's work tells those watching it, in the order they began to: each rescan
    // of a project's folder (whether its watch or a request asked for it) as it begins and again
    // once it has run to its end, and each read of the checked-out branch and each restore
    // timeline sent to the project's watchers as it begins.
    enum class Step { rescanBegan, rescanEnded, branchRead, restoreTimelineSent };
    using StepWatcher = std::function<void(Step step, const AgentProject::ID& projectID)>;
    // Each of the user's file changes as the window handed it over, before its commit: files
    // added (no directory) or moved into `directory`.
    using FileChangeWatcher = std::function<void(
        const AgentProject::ID& projectID, const std::vector<ProjectFilePath>& paths, const std::optional<ProjectFilePath>& directory)>;

    // What the service uses of the rest of the server, each of which outlives it.
    struct Services {
        ProjectRegistry& registry;
        ProjectTracking& tracking;
        // Where file texts, project content, conversations and restore timelines go out.
        FanOut& fanOut;
        const ProjectFolders& folders;
        ProjectSessions& sessions;
        AutoRunRequests& autoRun;
        // The platforms a folder builds for, and the simulator setup's look at new ones.
        SimulatorSessions& simulator;
        MetadataSync& metadataSync;
        // GitHub's credentials for an imported project's default-branch comparison.
        GitRemoteAccess& gitHubHeaders;
        GitHubInstallationTokenBroker& gitHubTokens;
        const ServiceSession& session;
        // Where a project's new name, icon, branch and modification time go.
        SessionAgentProjects& agentProjects;
        const Logger& logger;
    };

    explicit ProjectFiles(Services services);
    ~ProjectFiles() override;

    AgentReminderQueue& reminders() { return m_reminders; }
    const AgentReminderQueue& reminders() const { return m_reminders; }
    ProjectRestoreStates& restoreStates() { return m_restoreStates; }
    // The pending reminders and restore states go with the user, and with the server.
    void forgetUser() override
    {
        m_reminders.clear();
        m_restoreStates.clear();
    }
    void noteProjectFiles(const AgentProject::ID& projectID) override;
    void addReminder(AgentReminder reminder, const AgentProject::ID& projectID) override;
    std::vector<AgentReminder> pendingReminders(const AgentProject::ID& projectID) const override { return m_reminders.pending(projectID); }
    std::optional<std::vector<AgentReminder>> takeReminders(const AgentProject::ID& projectID) override { return m_reminders.take(projectID); }
    std::vector<ContentPart> takeReminderText(const AgentProject::ID& projectID, std::vector<ContentPart> parts) override;
    bool hasPendingReminder(const AgentProject::ID& projectID, AgentReminder::Source source) const override;
    // Idle unless an earlier version of the project is being previewed.
    AppServerRestoreState restoreState(const AgentProject::ID& projectID) const override;

    // The turn lifecycle commits what the user added or moved and reminds the agent of it.
    // Moved paths come in pairs: each item's old project-relative path, then its new one.
    void noteFilesAdded(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths);
    void noteFilesMoved(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths, ProjectFilePath directory);
    // Removes the files (to the Trash) and commits that on the project's git chain; like the
    // files the window added or moved, the change is then reminded to the agent. Paths that
    // would lead outside the project are dropped; during a restore preview nothing is done.
    void deleteFiles(const AgentProject::ID& projectID, std::set<ProjectFilePath> paths);

    Task<> rescanProject(AgentProject::ID projectID, std::stop_token stop = {});
    // What the project's folder watch tells: the folder is rescanned.
    Task<> projectFolderChanged(AgentProject::ID projectID, std::stop_token stop = {}) override { return rescanProject(std::move(projectID), std::move(stop)); }
    // A project file as a subscriber reads it: nothing when the identifier is not one path
    // component, when the path leads outside the project folder (absolute, "..", a link out),
    // or when the file cannot be read (as UTF-8 text, for the text). Read on a worker.
    Task<std::optional<std::string>> readFileText(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});
    Task<std::optional<Data>> readFileData(AgentProject::ID projectID, ProjectFilePath path, std::stop_token stop = {});
    // Sends the files' texts, read now, to every file-text subscription of them on every
    // connection; a file that cannot be read goes as the empty text.
    Task<> publishFileText(AgentProject::ID projectID, std::set<ProjectFilePath> paths, std::stop_token stop = {});
    // The project's icon as its folder holds it; none without one.
    std::optional<AppIcon> loadProjectIcon(const AgentProject::ID& projectID) const;
    // Uploads the folder's icon to the service; nothing without one, a failure is logged.
    Task<> pushProjectIconToServer(AgentProject::ID projectID, std::stop_token stop = {});
    // The same, awaited by nobody; nothing once this service is gone.
    void pushProjectIconInBackground(const AgentProject::ID& projectID);

    // At most this many commits of a project's history make up its restore timeline.
    static constexpr int restoreTimelineLimit = 200;
    // The repository's restore timeline as clients get it; empty, and not detached, when it
    // cannot be read.
    static Task<AppServerRestoreTimelineContent> restoreTimelineContent(AgentProjectGitRepository repository, std::stop_token stop = {});
    static AppServerRestoreTimelineContent restoreTimelineContent(const AgentProjectGitRepository::RestoreTimeline& timeline);
    // Reads the history once and sends it to every restore-timeline subscription of the project.
    Task<> broadcastRestoreTimeline(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop = {}) override;
    void renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name) override;
    void syncActiveConversationInBackground(const AgentProject::ID& projectID) override;
    // One metadata sync over the project's conversations as its record holds them when the sync
    // starts, awaited by nobody; nothing once the record, its coordinator or this service is
    // gone. The coordinator logs its own outcome.
    void syncMetadataInBackground(const AgentProject::ID& projectID, MetadataSyncOperation operation);
    // Tells the service the project's new name, awaited by nobody; a failure is logged.
    void renameProjectOnService(const AgentProject::ID& projectID, std::string name);

    // Reads the checked-out branch and records a change (broadcast, GitHub state reset and
    // refreshed). A failed read is thrown.
    Task<> refreshCurrentBranch(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop = {}) override;
    void checkOutConversationBranch(const AgentProject::ID& projectID, std::string branch) override;
    // Mirrors the branch into an imported project's active conversation, record and service.
    void syncGitHubBranch(const AgentProject::ID& projectID, const std::optional<std::string>& branch);
    // Starts a new refresh of the pull request and default-branch state, ending the one before.
    void scheduleGitHubBranchRefresh(const AgentProject::ID& projectID) override;
    void setCurrentBranchPullRequestURL(std::optional<QUrl> url, const std::string& branch, const AgentProject::ID& projectID);
    void setDefaultBranchUpdateStatus(
        std::optional<DefaultBranchUpdateStatus> status, const std::string& branch, const AgentProject::ID& projectID);

    void watchSteps(StepWatcher watcher) { m_stepWatchers.push_back(std::move(watcher)); }
    void watchFileChanges(FileChangeWatcher watcher) { m_fileChangeWatchers.push_back(std::move(watcher)); }

private:
    void closeNow() override { forgetUser(); }
    // A user's file change: its commit (whether one was made) and the note for the agent.
    using FileChangeCommit = std::function<Task<bool>(const AgentProjectGitRepository&)>;
    void queueFileChange(const AgentProject::ID& projectID, FileChangeCommit commit, AgentReminder reminder);
    // The change's turn on the project's git chain: its commit, then the note and an auto-run,
    // unless a restore is under way or the service went.
    static Task<> runFileChange(
        QPointer<ProjectFiles> files, AgentProject::ID projectID, AgentProjectGitRepository repository, FileChangeCommit commit, AgentReminder reminder);
    Task<> rescanFolder(AgentProject::ID projectID, std::stop_token stop);
    // One rescan: the folder listed, its changes published and acted on.
    Task<> scanFolder(AgentProject::ID projectID, std::stop_token stop);
    void tell(Step step, const AgentProject::ID& projectID) const;
    void tellFileChange(
        const AgentProject::ID& projectID, const std::vector<ProjectFilePath>& paths, const std::optional<ProjectFilePath>& directory) const;

    Services m_services;
    ProjectRegistry& m_projectRegistry;
    ProjectTracking& m_projectTracking;
    AgentReminderQueue m_reminders;
    ProjectRestoreStates m_restoreStates;
    std::vector<StepWatcher> m_stepWatchers;
    std::vector<FileChangeWatcher> m_fileChangeWatchers;
};

} // namespace vorlix
