// A client's update of a project takes two things from the record it sends: new icon bytes,
// which are installed, committed in the background and streamed to the icon subscribers, and a
// new name, which is stored and sent to the service. Every other field of the record is ignored.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Ports/SessionAgentProjects.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "XcodeProject/Assets/AppIconInstaller.h"

#include <QPointer>

namespace vorlix {

namespace {

constexpr std::string_view iconCommitTitle = "<commit_title>Update app icon</commit_title>";

// Zip archives, which an Icon Composer document travels as, start with "PK".
AppIconInstaller::IconType iconType(Data data)
{
    if (data.size() >= 2 && data[0] == 0x50 && data[1] == 0x4B)
        return AppIconInstaller::IconComposer { std::move(data) };
    return AppIconInstaller::Image { std::move(data) };
}

} // namespace

Task<> RequestRouter::updateProject(ClientMessage::UpdateProject request, ConnectionID, std::stop_token stop)
{
    QPointer<RequestRouter> self(this);
    const AgentProject::ID projectID = request.projectID;
    const auto folder = m_folders.projectDirectoryURL(projectID);

    if (request.record.iconData) {
        if (request.record.iconData->empty())
            AppIconInstaller::removeIcon(folder);
        else
            AppIconInstaller::install(iconType(std::move(*request.record.iconData)), folder);
        if (auto session = m_sessions.session(projectID))
            session->shouldAutoRunAfterTurn = true;
        m_turns.commitTurnChangesInBackground(projectID, std::nullopt, std::string(iconCommitTitle));
        const bool unchanged = [&] {
            auto icon = m_files.loadProjectIcon(projectID);
            const auto* cached = m_icons.cachedIcon(projectID);
            const bool same = icon ? cached && *cached == *icon : !cached;
            m_icons.setCachedIcon(projectID, std::move(icon));
            return same;
        }();
        // The subscribers get the icon again even when its bytes did not change.
        if (unchanged)
            m_icons.iconDidChange(projectID);
    }

    // The client that sent the record has it: nobody is told. A failed service update leaves the
    // name in memory, saved with the next save.
    auto pass = m_registry.pass("updating project " + shortProjectID(projectID.rawValue()), ProjectRegistry::Telling::nobody);
    const auto* record = m_registry.record(projectID);
    if (!record || record->name != request.record.name) {
        m_registry.renameProject(projectID, request.record.name, pass);
        static_cast<void>(co_await m_agentProjects.updateAgentProject(projectID, request.record.name, std::nullopt, std::nullopt, stop));
        ensureAlive(self);
    }

    // Changed now, in the session's copy of the project as in the record.
    m_registry.setUpdatedAt(projectID, touchedAt(m_agentProjects, projectID), pass);
    pass.end(ProjectRegistry::SaveFailure::thrown);
}

} // namespace vorlix
