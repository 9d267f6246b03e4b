// The last two stages of opening a project: the record is brought in line with what the
// folder now says (icon, name, accent colour, platforms), then the subscriber gets its first
// snapshot and the project's conversations are backfilled into the metadata repository.
#include "AppServer/Sync/ProjectOpening.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ProjectHistoryUpdates.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Ports/RunningTurns.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

Task<> ProjectOpening::refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop)
{
    if (!m_registry.contains(projectID))
        co_return;
    QPointer<ProjectOpening> self(this);
    const auto folder = m_services.folders.projectDirectoryURL(projectID);
    // Each change waits for the pass's end, with the refresh, where the project list is told once.
    auto pass = m_registry.pass("refreshing " + shortProjectID(projectID.rawValue()));
    bool iconChanged = false;

    if (auto icon = m_services.projectFiles.loadProjectIcon(projectID);
        icon && (!m_services.icons.cachedIcon(projectID) || *m_services.icons.cachedIcon(projectID) != *icon)) {
        // Restarts every icon stream of the project.
        m_services.icons.setCachedIcon(projectID, std::move(icon));
        m_services.projectFiles.pushProjectIconInBackground(projectID);
        iconChanged = true;
    }

    const auto name = co_await project_description::appDisplayName(folder / project_description::fileName, stop);
    ensureAlive(self);
    auto& registry = m_registry;
    if (const auto* record = registry.record(projectID); name && (!record || record->name != *name)) {
        registry.renameProject(projectID, *name, pass);
        m_services.projectFiles.renameProjectOnService(projectID, *name);
    }

    const auto accentColor = co_await project_description::accentColorText(folder, stop);
    ensureAlive(self);
    if (const auto* record = registry.record(projectID); accentColor && (!record || record->accentColor != accentColor))
        registry.setAccentColor(projectID, accentColor, pass);

    // Detection may look for an Xcode project: once per project, until it answers.
    if (!m_services.tracking.supportedPlatforms(projectID)) {
        const auto platforms = co_await m_services.simulator.operations().resolveSupportedPlatforms(projectID, folder, stop);
        ensureAlive(self);
        if (platforms) {
            m_services.tracking.setSupportedPlatforms(projectID, *platforms);
            if (const auto* record = registry.record(projectID); !record || record->supportedPlatforms != platforms)
                registry.setSupportedPlatforms(projectID, platforms, pass);
        }
    }

    // An icon change alone is told as well.
    if (iconChanged && registry.contains(projectID))
        pass.tell(projectID, { .list = true });
}

Task<> ProjectOpening::sendFirstProjectContentSnapshot(
    AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop)
{
    using Message = ProjectContentSubscription::ServerMessage;
    QPointer<ProjectOpening> self(this);
    const auto session = m_services.sessions.projectSession(projectID);
    const bool isAgentRunning = m_services.turns.hasRunningTurn(projectID);
    if (!m_services.tracking.currentBranchName(projectID)) {
        // A folder that is no repository has no branch to show.
        co_await ignoringFailure(m_services.history.refreshCurrentBranch(projectID, session->gitRepository, stop));
        ensureAlive(self);
    }
    auto& tracking = m_services.tracking;
    const auto branch = tracking.currentBranchName(projectID).value_or(std::nullopt);

    ProjectContentSnapshot snapshot;
    snapshot.fileTree = session->fileTree;
    snapshot.sendState = isAgentRunning ? AppServerSendState::sending : AppServerSendState::idle;
    snapshot.restoreState = m_services.projectFiles.restoreState(projectID);
    snapshot.supportedPlatforms = tracking.supportedPlatforms(projectID).value_or(SupportedPlatforms(true, false, false, false));
    snapshot.currentBranchName = branch;
    if (branch) {
        if (const auto url = tracking.pullRequestURL(projectID); url && url->branch == *branch)
            snapshot.currentBranchPullRequestURL = url->value;
        if (const auto status = tracking.defaultBranchUpdateStatus(projectID); status && status->branch == *branch)
            snapshot.defaultBranchUpdateStatus = status->value;
    }
    if (m_connections.contains(connectionID))
        m_connections.send(connectionID, subscriptionID, Message(Message::SnapshotMessage { std::move(snapshot) }));

    m_services.projectFiles.syncMetadataInBackground(projectID, [](MetadataSyncCoordinator& coordinator, auto conversations) {
        return coordinator.backfillExistingConversations(std::move(conversations));
    });
}

} // namespace vorlix
