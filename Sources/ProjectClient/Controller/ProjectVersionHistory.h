#pragma once

#include "Service/Records/AgentProject.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "ProjectProtocol/Protocol/AppServerRestoreState.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/DefaultBranchUpdateStatus.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"
#include "Base/Async/Task.h"
#include "Foundation/Git/GitCommit.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

class AgentProjectController;

// A project's version history as this client shows it: the restore timeline, the picked
// version, its preview on the server and the apply or end of that preview, and the branch the
// project is on. Main thread only.
class ProjectVersionHistory {
public:
    explicit ProjectVersionHistory(AgentProjectController& controller);
    ProjectVersionHistory(const ProjectVersionHistory&) = delete;
    ProjectVersionHistory& operator=(const ProjectVersionHistory&) = delete;

    // The live timeline subscription's timeline; none before the server sent it. Observed reads.
    std::optional<AppServerRestoreTimelineContent> restoreTimeline(const AgentProject::ID& projectID) const;
    // The user's pick, else the previewed commit, else the timeline's current entry, its head or
    // its first entry.
    std::optional<GitCommit::ID> selectedVersionCommitID(const AgentProject::ID& projectID) const;
    // Idle without a content state.
    AppServerRestoreState restoreState(const AgentProject::ID& projectID) const;
    std::optional<std::string> currentBranchName(const AgentProject::ID& projectID) const;
    std::optional<QUrl> currentBranchPullRequestURL(const AgentProject::ID& projectID) const;
    std::optional<DefaultBranchUpdateStatus> defaultBranchUpdateStatus(const AgentProject::ID& projectID) const;
    // Records the pick, then previews it on the server, or ends the preview when it is the
    // current version; neither while the agent works or when it is already the previewed one.
    void selectVersion(const AgentProject::ID& projectID, const GitCommit::ID& commitID);
    // Replaces the project's timeline subscription, the old one ended on the server first. A
    // state is made for a project not listed yet.
    Task<> refreshRestoreTimeline(AgentProject::ID projectID, std::stop_token stop = {});
    // True when the apply of the running preview was handed to the connection.
    Task<bool> applyRestore(AgentProject::ID projectID, std::stop_token stop = {});
    // Drops the timeline and the pick at once; the preview's cancel and then the unsubscribe go
    // out from a task of their own.
    void endVersionHistory(const AgentProject::ID& projectID);
    static Task<> cancelPreviewTask(std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID, std::stop_token stop = {});
    static Task<> endVersionHistoryTask(bool wasPreviewing, std::shared_ptr<AppServerConnection> connection, AgentProject::ID projectID,
        std::shared_ptr<Subscription<RestoreTimelineSubscription>> subscription, std::stop_token stop = {});

private:
    AgentProjectController& m_controller;
};

} // namespace vorlix
