// The last two stages of opening a project: the record is brought in line with what the
// folder now says (icon, name, accent colour, platforms), then the subscriber gets its first
// snapshot and the project's conversations are backfilled into the metadata repository.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Open/OpenSupport.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/ManifestSaving.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Server/ServerLifetime.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Error.h"

#include <QPointer>

namespace vorlix {

// Each part below compares what the folder says with what is already held and sets `recordChanged`
// only on a difference, so a refresh that finds nothing new neither saves nor broadcasts. The
// registry is asked for the record again after every wait, because the record may have changed or
// gone meanwhile.
Task<> AppServer::refreshProjectMetadata(AgentProject::ID projectID, std::stop_token stop)
{
    if (!m_projectRegistry->contains(projectID))
        co_return;
    // The server may be destroyed while a co_await is pending. Each wait is therefore followed by
    // ensureAlive(self) before the server or its registry is touched again.
    QPointer<AppServer> self(this);
    const auto folder = projectDirectoryURL(projectID);
    const auto project = shortProjectID(projectID.rawValue());
    bool recordChanged = false;

    // An icon that cannot be loaded leaves the cached one in place; only a first or a different
    // icon goes on.
    if (auto icon = loadProjectIcon(projectID); icon && (!cachedIcon(projectID) || *cachedIcon(projectID) != *icon)) {
        // Restarts every icon stream of the project.
        setCachedIcon(projectID, std::move(icon));
        pushProjectIconInBackground(projectID);
        recordChanged = true;
    }

    const auto name = co_await project_description::appDisplayName(folder / project_description::fileName, stop);
    ensureAlive(self);
    auto& registry = *self->m_projectRegistry;
    // A description without a name keeps the recorded name. A changed one goes to the registry and
    // to the service together.
    if (const auto* record = registry.record(projectID); name && (!record || record->name != *name)) {
        registry.renameProject(projectID, *name);
        self->renameProjectOnService(projectID, *name);
        recordChanged = true;
    }

    const auto accentColor = co_await project_description::accentColorText(folder, stop);
    ensureAlive(self);
    // A folder that gives no colour does not clear the one in the record.
    if (const auto* record = registry.record(projectID); accentColor && (!record || record->accentColor != accentColor)) {
        registry.setAccentColor(projectID, accentColor);
        recordChanged = true;
    }

    // Detection may look for an Xcode project: once per project, until it answers.
    if (!self->projectTracking().supportedPlatforms(projectID)) {
        const auto platforms = co_await self->resolveSupportedPlatforms(projectID, folder, stop);
        ensureAlive(self);
        // Without an answer nothing is stored, so the next refresh tries the detection again.
        if (platforms) {
            self->projectTracking().setSupportedPlatforms(projectID, *platforms);
            if (const auto* record = registry.record(projectID); !record || record->supportedPlatforms != platforms) {
                registry.setSupportedPlatforms(projectID, platforms);
                recordChanged = true;
            }
        }
    }

    const auto* record = registry.record(projectID);
    if (!recordChanged || !record)
        co_return;
    // Copied because `record` points into the registry, while the broadcast takes a value of its
    // own to move from.
    auto published = *record;
    saveManifestOrLog(*self, "refreshing " + project);
    self->broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { projectID, std::move(published) } });
}

// The branch is looked up first if it is not yet known, as the pull request and update status
// depend on it. That lookup is the only wait here; the backfill is started after the send and is
// not awaited.
Task<> AppServer::sendFirstProjectContentSnapshot(
    AgentProject::ID projectID, ConnectionID connectionID, AppServerSubscriptionID subscriptionID, std::stop_token stop)
{
    using Message = ProjectContentSubscription::ServerMessage;
    QPointer<AppServer> self(this);
    const auto session = projectSession(projectID);
    const bool isAgentRunning = agentSessions().session(projectID) != nullptr;
    // The tracked name is an optional inside an optional: an empty outer one means that no lookup
    // has answered yet, an empty inner one that there is no branch. Only the first case needs the
    // refresh; value_or(std::nullopt) below then folds both into "no branch".
    if (!m_projectTracking->currentBranchName(projectID)) {
        // A folder that is no repository has no branch to show.
        co_await ignoringFailure(refreshCurrentBranch(projectID, session->gitRepository, stop));
        ensureAlive(self);
    }
    auto& tracking = self->projectTracking();
    const auto branch = tracking.currentBranchName(projectID).value_or(std::nullopt);

    ProjectContentSnapshot snapshot;
    snapshot.fileTree = session->fileTree;
    snapshot.sendState = isAgentRunning ? AppServerSendState::sending : AppServerSendState::idle;
    snapshot.restoreState = self->restoreState(projectID);
    // A default for this snapshot alone: it is not stored in the tracking, so
    // refreshProjectMetadata still sees that detection has not answered.
    snapshot.supportedPlatforms = tracking.supportedPlatforms(projectID).value_or(SupportedPlatforms(true, false, false, false));
    snapshot.currentBranchName = branch;
    if (branch) {
        // The URL is kept with the branch it was found for. After a switch from "a" to "b", a URL
        // still held for "a" is left out; the update status follows the same rule.
        if (const auto url = tracking.pullRequestURL(projectID); url && url->branch == *branch)
            snapshot.currentBranchPullRequestURL = url->value;
        if (const auto status = tracking.defaultBranchUpdateStatus(projectID); status && status->branch == *branch)
            snapshot.defaultBranchUpdateStatus = status->value;
    }
    // The subscriber may have disconnected during the wait. Only the send depends on it: the
    // backfill below runs either way.
    if (self->connections().contains(connectionID))
        self->connections().send(connectionID, subscriptionID, Message(Message::SnapshotMessage { std::move(snapshot) }));

    self->syncMetadataInBackground(projectID, [](MetadataSyncCoordinator& coordinator, auto conversations) {
        return coordinator.backfillExistingConversations(std::move(conversations));
    });
}

} // namespace vorlix
