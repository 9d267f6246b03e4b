#include "AppServer/Projects/ProjectRemover.h"

#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Registry/ShortProjectID.h"

namespace vorlix {

void ProjectRemover::removeProject(const AgentProject::ID& projectID)
{
    auto& registry = m_services.registry;
    // Saved and told once the server's state for the project is gone; a failed save fails the
    // removal and tells nobody.
    auto pass = registry.pass("removing project " + shortProjectID(projectID.rawValue()));
    registry.removeRecord(projectID, pass);
    auto& sessions = m_services.sessions;
    if (const auto session = sessions.session(projectID)) {
        session->monitorTask.cancel();
        sessions.removeSession(projectID);
    }
    // Work queued for the removed project ends without running; a project made later under the
    // same identifier gets a chain of its own.
    if (const auto chain = sessions.takeGitChain(projectID))
        chain->cancelWork();
    m_services.files.restoreStates().removeProject(projectID);
    m_services.tracking.removeProject(projectID);
    m_services.files.reminders().removeProject(projectID);
    m_services.icons.removeProject(projectID);
    pass.end(ProjectRegistry::SaveFailure::thrown);
}

} // namespace vorlix
