#pragma once

// The whole application with its project windows, opened and closed through the window
// manager as the rest of the application does, signed in against the test's own service with
// the real in-process project server and controller behind them.
#include "SignedInAppFixture.h"

#include "App/ProjectWindow/ProjectWindow.h"

#include <QApplication>

#include <string>

namespace vorlix::test {

inline OpenProject existingAgentProject(const std::string& id)
{
    return OpenProject::existing(ProjectReference(AgentProjectID(id)));
}

class ProjectWindowIntegration : public SignedInAppIntegration {
protected:
    ProjectWindowContent* open(const OpenProject& project) { return dynamic_cast<ProjectWindowContent*>(SignedInAppIntegration::open(project)); }
    // Puts the window in front, as a click on it does.
    bool inFront(QWidget* window)
    {
        if (!window)
            return false;
        window->show();
        window->raise();
        window->activateWindow();
        return spinUntil([&] { return QApplication::activeWindow() == window; });
    }
};

} // namespace vorlix::test
