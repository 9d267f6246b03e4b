// A project's session makes its previews and ends them: defined beside the previews, so that
// the registry's records need not know them.
#include "AppServer/Registry/AppServerProjectSession.h"

#include "AppServer/Simulator/AppServerSimulatorSession.h"

namespace vorlix {

AppServerProjectSession::AppServerProjectSession(
    AgentProject::ID id, std::filesystem::path url, AgentProjectGitRepository repository, std::shared_ptr<ProjectGitChain> chain)
    : projectID(std::move(id))
    , projectURL(std::move(url))
    , gitRepository(std::move(repository))
    , simulatorSession(std::make_shared<AppServerSimulatorSession>(projectID, projectURL))
    , m_gitChain(std::move(chain))
{
}

AppServerProjectSession::~AppServerProjectSession()
{
    simulatorSession->tearDown();
}

} // namespace vorlix
