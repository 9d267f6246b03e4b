// What the project list offers the menu bar: the one selected project, to share, and the
// controller that serves it.
#include "App/Home/ProjectList.h"

#include "App/Menus/FocusedValues.h"
#include "AppServer/Client/AgentProjectController.h"

namespace vorlix {

void ProjectList::publishMenuValues()
{
    m_menuPublisher = std::make_unique<FocusedValuePublisher>(this, [this](FocusedValues& values) {
        values.shareableProject = shareableProject();
        values.agentProjectController = m_environment.agentProjectController;
    });
    m_menuSelectionWatch = m_selectionTracker.selectedProjectsChanges().observe([this](std::uint64_t) { m_menuPublisher->invalidate(); });
}

} // namespace vorlix
