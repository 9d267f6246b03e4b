// What the project list offers the menu bar: the one selected project, to share, and the
// controller that serves it.
#include "App/Home/ProjectList.h"

#include "App/Kit/FocusedValues.h"
#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/Projects/UpgradeToAgentAlerts.h"
#include "ProjectClient/Controller/AgentProjectController.h"

namespace vorlix {

void ProjectList::publishMenuValues()
{
    m_menuPublisher = std::make_unique<FocusedValuePublisher>(this, [this](FocusedValues& values) {
        values.shareableProject = shareableProject();
        // The controller that serves the listed projects: a remote host's for its list, none for
        // the classic one; the share entry asks it for the selected project's link.
        values.agentProjectController = m_source.controller;
        QPointer<ProjectList> list(this);
        if (!m_selectionTracker.selectedProjects().empty())
            values.deleteAction = [list] {
                if (list)
                    list->confirmDeleteSelection();
            };
        const auto item = selectedItem();
        if (!item)
            return;
        QPointer<ProjectList> self(this);
        if (const auto* classic = item->classicProject())
            values.upgradeToAgentAction = [self, project = *classic] {
                if (self)
                    self->m_upgradeAlerts->setPendingProject(project);
            };
        values.exportAsXcodeProjectAction = [self, reference = item->id().project] {
            if (self)
                self->m_exportModifier->setProjectReference(reference);
        };
    });
    m_menuSelectionWatch = m_selectionTracker.selectedProjectsChanges().observe([this](std::uint64_t) { m_menuPublisher->invalidate(); });
}

} // namespace vorlix
