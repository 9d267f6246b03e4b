#pragma once

#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Ports/ProjectFolderChanges.h"
#include "AppServer/Ports/ProjectFolderWatch.h"
#include "AppServer/Ports/ProjectHistoryPushes.h"
#include "AppServer/Ports/ProjectSessionUsers.h"
#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Ports/TurnCommitSteps.h"
#include "AppServer/Lifetime/SignOutStep.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AppServerProjectSession;
class GitRemoteAccess;
class ProjectGitChain;
class ProjectFolders;
class ProjectRegistry;
class ServiceGitCredentials;

// The sessions of the projects in use: each made on first use (its repository, its folder watch,
// its git chain) and kept here until nothing uses the project any more, and the projects' git
// chains, which outlive their sessions. The folder
// watch and the repository's pushes tell those who observe them; what keeps a session open
// (subscriptions, previews) is asked at each release. Main thread only; the watch and the pushes
// hold this weakly and end once it is gone.
class ProjectSessions : public QObject, public SimulatorProjects, public TurnCommitSteps, public ProjectFolderWatch, public SignOutStep {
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
    // The same, for a caller that then looks the session up (a turn's commit).
    void openProjectSession(const AgentProject::ID& projectID) override { projectSession(projectID); }
    // The session of a project in use; none for one not in use, which this does not open.
    std::shared_ptr<ProjectSession> session(const AgentProject::ID& projectID) const override;
    bool hasSession(const AgentProject::ID& projectID) const { return m_sessions.contains(projectID); }
    std::size_t sessionCount() const { return m_sessions.size(); }
    std::vector<AgentProject::ID> sessionProjectIDs() const;
    // The session of a deleted project, dropped whoever uses it. Its folder watch ends with it
    // once nothing else holds it.
    void removeSession(const AgentProject::ID& projectID) { m_sessions.erase(projectID); }
    // Every session, taken out: what the caller stops is no longer reachable.
    std::vector<std::shared_ptr<ProjectSession>> takeSessions();

    // The project's git chain, made on first use and kept while the sessions live, so that the
    // sessions a project has one after another share it.
    std::shared_ptr<ProjectGitChain> gitChain(const AgentProject::ID& projectID);
    // Every chain, taken out (sign-out): sessions made afterwards start new ones.
    std::vector<std::shared_ptr<ProjectGitChain>> takeGitChains();
    // The project's chain, taken out (the project is removed); none when it has none.
    std::shared_ptr<ProjectGitChain> takeGitChain(const AgentProject::ID& projectID);
    // Whether the project's repository holds a commit, its session opened when it has none.
    Task<bool> hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // Drops the project's session when none of its users uses the project any more. The watch
    // stops at once; the project's git work runs to its end on the project's chain.
    Task<> releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // A folder renamed into place is watched again, and taken in as a change.
    void folderReplaced(const AgentProject::ID& projectID) override;

    // Every session and chain taken out, each folder watch and the git work not yet started
    // stopped, and the work under way waited for: also that of projects whose session was
    // released while it ran. Sessions opened meanwhile are the next call's.
    Task<> endWork(std::stop_token stop = {}) override;
    void forgetUser() override { static_cast<void>(takeSessions()); }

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
    // Last, so that they go first: what their watches and pushes tell still finds its observers.
    std::unordered_map<AgentProject::ID, std::shared_ptr<ProjectSession>> m_sessions;
    std::unordered_map<AgentProject::ID, std::shared_ptr<ProjectGitChain>> m_gitChains;
};

} // namespace vorlix
