// The end of a deleted project's state in the server.
#include "AppServer/Projects/ProjectGitChain.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix {

// A deleted project leaves every service that keeps something of it.
void AppServer::removeProject(const AgentProject::ID& projectID)
{
    m_projectRegistry->removeRecord(projectID);
    if (const auto session = m_projectRegistry->session(projectID)) {
        session->monitorTask.cancel();
        m_projectRegistry->removeSession(projectID);
    }
    // Work queued for the removed project ends without running; a project made later under the
    // same identifier gets a chain of its own.
    if (const auto chain = m_projectRegistry->takeGitChain(projectID))
        chain->cancelWork();
    restoreStates().removeProject(projectID);
    m_projectTracking->removeProject(projectID);
    reminders().removeProject(projectID);
    m_iconStreams->removeProject(projectID);
    saveManifest();
    broadcastProjectList({ ProjectListSubscription::ServerMessage::Delete { projectID } });
}

} // namespace vorlix
