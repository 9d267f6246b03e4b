#pragma once

#include "AppServer/Ports/RemoteSync.h"
#include "AppServer/Records/AppServerConnectionID.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <stop_token>
#include <string>

namespace vorlix {

struct AppServerEnvironment;
class AppServerConnections;
class ConversationRestore;
class GitRemoteAccess;
class IconStreams;
class ProjectFiles;
class ProjectFolders;
class ProjectFolderWatch;
class ProjectHistoryPushes;
class ProjectHistoryUpdates;
class ProjectRegistry;
class ProjectSessions;
class ProjectTracking;
class RunningTurns;
class ServiceGitCredentials;
class SimulatorSessions;

// A project's folder brought in line with where it comes from, and the project opened on it:
// the opening of a project's content (its folder synced with or cloned from the service or
// GitHub, its conversations restored, its record refreshed from the folder, the first
// snapshot), the pull before a turn, and the bundle-identifier rewrite of a freshly cloned
// remix. Every git step queues on the project's git chain.
//
// Owned by the server and gone with it; main thread only. Work that awaits holds the opening
// through a QPointer and ends as CancelledError once it is gone.
class ProjectOpening : public QObject, public RemoteSync {
public:
    using ConnectionID = AppServerConnectionID;

    // What the opening uses, each the server's and outliving it.
    struct Services {
        ProjectRegistry& registry;
        // The project's session, its git chain and repository, and the folder's watch, renewed
        // after a clone.
        ProjectSessions& sessions;
        ProjectFolderWatch& folderWatch;
        ProjectFolders& folders;
        // The service's remote and GitHub's credentials, as a turn's commit gets them; the
        // GitHub web host is the environment's.
        GitRemoteAccess& remotes;
        ServiceGitCredentials& credentials;
        const AppServerEnvironment& environment;
        // No git work of the open runs while an agent turn is under way.
        RunningTurns& turns;
        // The stage that brings the project's conversations back.
        ConversationRestore& conversationRestore;
        // The folder's icon, name and platforms pushed to the service, the restore state, the
        // history and branch sent after git work, and the metadata backfill awaited by nobody.
        ProjectFiles& projectFiles;
        ProjectHistoryUpdates& history;
        ProjectTracking& tracking;
        IconStreams& icons;
        // The platforms of a folder's build source.
        SimulatorSessions& simulator;
        // The first snapshot's subscriber.
        AppServerConnections& connections;
        // What a push of the service's repository tells: the project list has news.
        ProjectHistoryPushes& pushes;
        std::string commitAuthorEmail;
        Logger logger;
    };

    explicit ProjectOpening(Services services);
    ProjectOpening(const ProjectOpening&) = delete;
    ProjectOpening& operator=(const ProjectOpening&) = delete;

    // What the opening was given, for the steps of its work that run apart from it (OpenSupport.h).
    const Services& services() const { return m_services; }

    // What a new project-content subscription starts: the stages of opening a project, each
    // awaited, ending with its first snapshot:
    // prepareProjectFolder (sync with the service remote, or a clone of it or of the GitHub
    // repository into an empty folder), the conversations' restore, refreshProjectMetadata and
    // sendFirstProjectContentSnapshot. Their git work queues on the project's git chain; none of
    // them reports a failure to the client, each logs it.
    Task<> openProjectContent(ConnectionID connectionID, AppServerSubscriptionID subscriptionID, ProjectContentSubscription parameters,
        std::stop_token stop = {});
    Task<> prepareProjectFolder(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop = {});
    Task<> sendFirstProjectContentSnapshot(
        AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop = {});

    // The pull before a turn.
    Task<> syncWithRemote(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // A freshly cloned remix gets a bundle identifier of its own: "Project.json" is rewritten
    // at once, the commit and push are queued on the project's git chain.
    void rewriteRemixBundleIDIfNeeded(const AgentProject::ID& projectID);

    // After a clone of the service's remote into a project's folder: the remix rewrite.
    void serviceRemoteCloned(const AgentProject::ID& projectID);

private:
    Services m_services;
    ProjectRegistry& m_registry;
    AppServerConnections& m_connections;
    Logger m_logger;
};

} // namespace vorlix
