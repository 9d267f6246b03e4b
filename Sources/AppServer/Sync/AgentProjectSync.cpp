// Bringing the registry in line with the service's list of the user's agent projects. The sync
// does no git work and sends nothing itself; refreshProjects sends the registry afterwards.
//
// A project the service no longer lists is unlisted, never deleted: its folder may hold the
// only copy of work (a running agent, queued commits, history not pushed), so it is moved
// under "<base>/Orphaned/<date>/" and only its build products are removed.
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Ports/ConversationDiscovery.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ProjectListPublisher.h"
#include "AppServer/Ports/ProjectRemoval.h"
#include "AppServer/Ports/RunningTurns.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Repository/UnpublishedWork.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Files/PathSafety.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "AppServer/Registry/ProjectSessions.h"

#include <QPointer>

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// One folder name per sync run: "2026-12-19T05-40-00Z" (no ":" so that every file system takes it).
std::string orphanFolderName(Date date)
{
    auto name = date.iso8601();
    std::ranges::replace(name, ':', '-');
    return name;
}

} // namespace

Task<> ServiceProjectList::syncAgentProjectsWithServer(std::stop_token stop)
{
    QPointer<ServiceProjectList> self(this);
    const Logger logger = m_logger;
    logger.info("Syncing agent projects with server…");
    // Only these may be unlisted: a project made while the list is fetched is not on it yet.
    const auto knownBeforeFetch = m_registry.projectIDs();
    co_await m_services.agentProjects.refreshAgentProjects(stop);
    ensureAlive(self);
    // The session's store as the refresh left it: what the server records is what every window
    // of the session reads.
    const auto serviceProjects = m_services.agentProjects.agentProjects();

    std::unordered_set<AgentProject::ID> serviceIDs;
    for (const auto& project : serviceProjects)
        serviceIDs.insert(project.id);
    logger.info("Server returned {} agent project(s), {} agent project(s)", serviceProjects.size(), m_registry.projects().size());

    // The list's snapshot after the sync tells what it changes.
    auto pass = m_registry.pass("syncing the projects with the service", ProjectRegistry::Telling::nobody);
    for (const auto& project : serviceProjects) {
        const auto& projectID = project.id;
        if (!PathSafety::isSingleComponent(projectID.rawValue())) {
            logger.error("Skipping agent project with an identifier that names no folder: {}", projectID.rawValue());
            continue;
        }
        m_registry.recordServiceProject(projectID, project, pass);

        // The folder's own icon is the one the user edits; the service's stands in until a
        // clone holds one.
        auto icon = m_services.projectFiles.loadProjectIcon(projectID);
        m_services.icons.setCachedIcon(projectID, icon ? std::move(icon) : project.appIcon);

        const auto color = co_await project_description::accentColorText(m_services.folders.projectDirectoryURL(projectID), stop);
        ensureAlive(self);
        if (color)
            m_registry.setAccentColor(projectID, color, pass);
        if (project.supportedPlatforms) {
            m_registry.setSupportedPlatforms(projectID, project.supportedPlatforms, pass);
            m_services.tracking.setSupportedPlatforms(projectID, *project.supportedPlatforms);
        }

        const auto* current = m_registry.record(projectID);
        if (!current || !current->conversations.empty())
            continue;
        auto conversations = co_await m_services.conversations.discoverStoredConversations(projectID, stop);
        ensureAlive(self);
        current = m_registry.record(projectID);
        if (conversations.empty() || !current || !current->conversations.empty())
            continue;
        m_registry.restoreConversations(projectID, conversations, conversations.back().id, pass);
        logger.info("Recovered {} conversation(s) for project {}", conversations.size(), shortProjectID(projectID.rawValue()));
    }

    std::vector<AgentProject::ID> orphans;
    for (const auto& projectID : knownBeforeFetch) {
        if (m_registry.contains(projectID) && !serviceIDs.contains(projectID))
            orphans.push_back(projectID);
    }
    if (!orphans.empty()) {
        logger.info("Removing {} orphaned agent project(s) not found on server", orphans.size());
        co_await unlistOrphanedProjects(std::move(orphans), stop);
        ensureAlive(self);
    }

    // On disk before the sync is said to be complete: a failed save fails the sync.
    pass.end(ProjectRegistry::SaveFailure::thrown);
    logger.info("Agent project sync complete");
}

Task<> ServiceProjectList::unlistOrphanedProjects(std::vector<AgentProject::ID> orphans, std::stop_token stop)
{
    QPointer<ServiceProjectList> self(this);
    const Logger logger = m_logger;
    const fs::path orphanedFolder = m_services.environment.baseDirectoryURL / "Orphaned" / orphanFolderName(Clock::current().wallNow());
    for (const auto& projectID : orphans) {
        const auto shortID = shortProjectID(projectID.rawValue());
        if (m_services.turns.hasRunningTurn(projectID) || m_services.sessions.hasSession(projectID)) {
            logger.info("Keeping orphaned project {}: it is in use", shortID);
            continue;
        }
        const bool safeName = PathSafety::isSingleComponent(projectID.rawValue());
        const fs::path projectFolder = safeName ? m_services.folders.projectDirectoryURL(projectID) : fs::path {};
        // Named before the test: g++ 12 miscompiles a co_await inside a short-circuit.
        const bool unpublished = safeName ? co_await holdsUnpublishedWork(projectFolder, logger, stop) : false;
        if (unpublished) {
            ensureAlive(self);
            logger.info("Keeping orphaned project {}: its history has not reached its remote", shortID);
            continue;
        }
        ensureAlive(self);
        // A record that came or went while git was asked is no longer ours to unlist.
        if (!m_registry.contains(projectID) || m_services.turns.hasRunningTurn(projectID) || m_services.sessions.hasSession(projectID))
            continue;
        if (safeName) {
            std::error_code error;
            if (fs::symlink_status(projectFolder, error).type() != fs::file_type::not_found) {
                fs::create_directories(orphanedFolder, error);
                if (!error)
                    fs::rename(projectFolder, orphanedFolder / projectID.rawValue(), error);
                if (error) {
                    logger.error("Failed to move {} aside: {}", projectID.rawValue(), error.message());
                    continue;
                }
            }
            fs::remove_all(m_services.folders.buildsDirectoryURL(projectID), error);
            if (error)
                logger.error("Failed to remove {}: {}", projectID.rawValue(), error.message());
        }
        try {
            m_services.removal.removeProject(projectID);
        } catch (...) {
            logger.error("Failed to unlist orphaned project {}: {}", shortID, describeFailure(std::current_exception()));
        }
    }
    checkCancellation(stop);
}

Task<> ServiceProjectList::refreshProjects(std::stop_token stop)
{
    QPointer<ServiceProjectList> self(this);
    co_await ignoringFailure(syncAgentProjectsWithServer(stop));
    ensureAlive(self);
    m_services.projectList.broadcastProjectList(
        { ProjectListSubscription::ServerMessage(ProjectListSubscription::ServerMessage::Snapshot { m_registry.projects() }) });
}

} // namespace vorlix
