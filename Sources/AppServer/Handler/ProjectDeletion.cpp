// Deleting a project for good: its service record, its three folders (project, builds,
// conversation metadata) and everything the server keeps for it. The service's refusal does
// not stop the local deletion; a folder that cannot be removed does.
//
// Removing a folder takes as long as its files do, so the folders are first moved aside, each
// in one step, under names the next start clears (StartupRecovery): a server killed at any
// instant leaves every folder either whole and still the listed project's, or aside, never a
// half-removed folder in the project's place nor one that nothing lists.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Metadata/MetadataGitRepository.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/ProjectRemoval.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Open/StartupRecovery.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"

#include <QPointer>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// A folder of the project, and where it waits for its removal.
struct SetAside {
    fs::path place;
    fs::path aside;
};

// None when there is no such folder.
std::optional<SetAside> moveAside(const fs::path& folder)
{
    SetAside moved { folder, StartupRecovery::deletionSibling(folder) };
    std::error_code error;
    fs::rename(folder, moved.aside, error);
    if (!error)
        return moved;
    if (error == std::errc::no_such_file_or_directory)
        return std::nullopt;
    throw FileSystemError("remove", folder, error.value());
}

// Removes the folders in turn. The first that cannot be removed goes back to its place with the
// later ones, and its error is thrown: the deletion stops at that folder, as it would have had
// each been removed where it stood.
void removeSetAside(const std::vector<SetAside>& folders, const Logger& logger)
{
    for (std::size_t index = 0; index < folders.size(); ++index) {
        std::error_code error;
        fs::remove_all(folders[index].aside, error);
        if (!error)
            continue;
        for (std::size_t back = index; back < folders.size(); ++back) {
            std::error_code moveError;
            fs::rename(folders[back].aside, folders[back].place, moveError);
            if (moveError)
                logger.error("Could not put {} back after a failed deletion: {}", folders[back].place.string(), moveError.message());
        }
        throw FileSystemError("remove", folders[index].place, error.value());
    }
}

} // namespace

Task<> RequestRouter::deleteProject(ClientMessage::DeleteProject request, ConnectionID, std::stop_token stop)
{
    QPointer<RequestRouter> self(this);
    const AgentProject::ID projectID = request.projectID;
    const std::vector<fs::path> folders { m_folders.projectDirectoryURL(projectID), m_folders.buildsDirectoryURL(projectID),
        *MetadataGitRepository::directoryURL(m_environment.baseDirectoryURL, projectID.rawValue()) };
    m_logger.info("Deleting agent project ({}…) from server", shortProjectID(projectID.rawValue()));

    std::optional<std::string> serviceFailure;
    try {
        co_await m_agentProjects.deleteAgentProject(projectID, stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        serviceFailure = describeFailure(std::current_exception());
    }
    ensureAlive(self);
    if (serviceFailure)
        m_logger.error("Failed to delete agent project on server: {}", *serviceFailure);
    m_metadataSync.remove(projectID);

    // Nothing may still write into the folders once they go: the agent is stopped (its turn
    // ends idle, with no checkpoint commit of a project about to vanish), the folder watch
    // ends, git work not yet started is dropped and the work under way is waited for.
    if (const auto agent = m_agentSessions.session(projectID)) {
        agent->forceStop();
        m_turns.endAgentSessionIfCurrent(projectID, agent);
    }
    if (const auto session = m_sessions.session(projectID))
        session->monitorTask.cancel();
    m_sessions.removeSession(projectID);
    if (const auto chain = m_sessions.takeGitChain(projectID)) {
        chain->cancelWork();
        co_await chain->waitForWork(stop);
        ensureAlive(self);
    }

    std::vector<SetAside> setAside;
    try {
        for (const auto& folder : folders)
            if (auto moved = moveAside(folder))
                setAside.push_back(std::move(*moved));
    } catch (...) {
        // The folders before the one that could not be moved are removed; it and the later ones stay.
        try {
            removeSetAside(setAside, m_logger);
        } catch (const std::exception& failure) {
            m_logger.error("Could not remove a folder of project {}: {}", shortProjectID(projectID.rawValue()), failure.what());
        }
        throw;
    }
    removeSetAside(setAside, m_logger);
    m_removal.removeProject(projectID);
}

} // namespace vorlix
