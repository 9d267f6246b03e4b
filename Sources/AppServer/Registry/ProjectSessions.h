#pragma once

#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Ports/ProjectFolderChanges.h"
#include "AppServer/Ports/ProjectFolderWatch.h"
#include "AppServer/Ports/ProjectHistoryPushes.h"
#include "AppServer/Ports/ProjectSessionUsers.h"
#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Ports/TurnCommitSteps.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class AppServerProjectSession;
class GitRemoteAccess;
class ProjectFolders;
class ProjectRegistry;
class ServiceGitCredentials;

// The sessions of the projects in use: each made on first use (its repository, its folder watch,
// its git chain) and kept in the registry until nothing uses the project any more. The folder
// watch and the repository's pushes tell those who observe them; what keeps a session open
// (subscriptions, previews) is asked at each release. Main thread only; the watch and the pushes
// hold this weakly and end once it is gone.
class ProjectSessions : public QObject, public SimulatorProjects, public TurnCommitSteps, public ProjectFolderWatch {
public:
    using ProjectSession = AppServerProjectSession;

    // What the sessions are made from, each made before them and outliving them.
    struct Services {
        ProjectRegistry& registry;
        const ProjectFolders& folders;
        // The service's remote of each project and the session's credentials for it.
        const GitRemoteAccess& remotes;
        const ServiceGitCredentials& credentials;
        // The folder watch's events.
        const AppServerEnvironment& environment;
        std::string commitAuthorEmail;
        Logger logger;
    };

    explicit ProjectSessions(Services services);
    ~ProjectSessions() override;
    ProjectSessions(const ProjectSessions&) = delete;
    ProjectSessions& operator=(const ProjectSessions&) = delete;

    // The session of a project in use, made on first use: repository, folder watch, git chain.
    std::shared_ptr<ProjectSession> projectSession(const AgentProject::ID& projectID);
    // The same, for a caller that then finds the session in the registry (a turn's commit).
    void openProjectSession(const AgentProject::ID& projectID) override { projectSession(projectID); }
    bool hasSession(const AgentProject::ID& projectID) const;
    // Whether the project's repository holds a commit, its session opened when it has none.
    Task<bool> hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // Drops the project's session when none of its users uses the project any more. The watch
    // stops at once; the project's git work runs to its end on the project's chain.
    Task<> releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // A folder renamed into place is watched again, and taken in as a change.
    void folderReplaced(const AgentProject::ID& projectID) override;

    // Those that keep sessions open, and those told of folder changes and pushes; each held
    // weakly, so that one made after the sessions may go first.
    template<class User>
    void addUser(User* user)
    {
        m_users.emplace_back(user);
    }
    template<class Observer>
    void observeFolderChanges(Observer* observer)
    {
        m_folderObservers.emplace_back(observer);
    }
    template<class Observer>
    void observeHistoryPushes(Observer* observer)
    {
        m_pushObservers.emplace_back(observer);
    }

private:
    bool isUsed(const AgentProject::ID& projectID) const;
    // The session's folder watch: each change is told to every observer, one after another; the
    // watch ends once none is left.
    void watchFolder(ProjectSession& session);
    static Task<bool> publishFolderChange(QPointer<ProjectSessions> sessions, AgentProject::ID projectID, std::stop_token stop);
    static Task<> publishHistoryPush(QPointer<ProjectSessions> sessions);

    Services m_services;
    std::vector<WeakPort<ProjectSessionUsers>> m_users;
    std::vector<WeakPort<ProjectFolderChanges>> m_folderObservers;
    std::vector<WeakPort<ProjectHistoryPushes>> m_pushObservers;
};

} // namespace vorlix
