#include "App/Entry/VorlixApp.h"

#include "App/ProjectWindow/ProjectWindow.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Service/Analytics/Analytics.h"

namespace vorlix {

// One window per project, each reading the signed-in services as they come and go.
void VorlixApp::declareProjectWindowGroup()
{
    m_windows.declareProjectWindows([this](const OpenProject& project) {
        ProjectWindowContent::Services services { m_client.get(), &m_appStateManager, &m_windows, &m_gitHubAccountStore,
            [this] { return projectStateManager(); }, &m_signedInChanges, m_options.defaults, openSettings(), &m_deployState,
            simulatorSetupEnvironment() };
        return std::make_unique<ProjectWindowContent>(project, std::move(services));
    });
}

} // namespace vorlix
