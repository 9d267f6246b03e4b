// What the home window offers the menu bar: the refresh of its lists while someone is signed
// in, and the source a new project of the selected tab gets.
#include "App/Home/HomeView.h"

#include "App/Kit/FocusedValues.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Service/Session/Session.h"

namespace vorlix {

namespace {

const Logger& refreshLogger()
{
    static const Logger logger("app.vorlix.vorlix", "HomeView");
    return logger;
}

} // namespace

void HomeView::publishMenuValues()
{
    if (m_menuPublisher) {
        m_menuPublisher->invalidate();
        return;
    }
    m_menuPublisher = std::make_unique<FocusedValuePublisher>(this, [this](FocusedValues& values) {
        values.projectSource = projectSource();
        if (!session())
            return;
        QPointer<VorlixClient> client(m_environment.client);
        VorlixClient::Session* builtFor = session();
        const auto stateManager = m_environment.projectStateManager ? m_environment.projectStateManager() : nullptr;
        std::weak_ptr<AgentProjectController> controller = stateManager ? stateManager->agentProjectController() : nullptr;
        values.homeMenuActions = HomeMenuActions { [client, builtFor, controller] {
            // Each refresh goes on its own; a failure is logged and the lists stay as they were.
            if (client && client->session() == builtFor)
                detach(builtFor->refreshProjects(), refreshLogger());
            if (const auto agents = controller.lock())
                detach(agents->refreshProjects(), refreshLogger());
        } };
    });
}

} // namespace vorlix
