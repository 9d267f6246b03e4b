#pragma once

// The transcript pane of one project as a window shows it, over a controller of the in-process
// project server and a signed-in session: what the pane's whole-turn tests hold.
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/Session.h"

#include <memory>

namespace vorlix::test {

class TranscriptPaneHost {
protected:
    explicit TranscriptPaneHost(ProjectReference project) : project(OpenProject::existing(std::move(project))) { }

    void openPane(std::shared_ptr<AgentProjectController> controller, QSize size)
    {
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "session-token", user);
        manager = ProjectStateManager::make(std::move(controller));
        view = std::make_unique<TranscriptView>(Binding<OpenProject>::of(project), Binding<std::optional<std::string>>::of(restoreTitle),
            InputField::Services { manager, &app, session.get() }, UserDefaults::makeInMemory());
        view->resize(size);
        view->show();
    }
    // The pane goes before the controller it watches.
    void closePane()
    {
        view.reset();
        manager.reset();
        session.reset();
    }

    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<ProjectStateManager> manager;
    Observable<OpenProject> project;
    Observable<std::optional<std::string>> restoreTitle;
    std::unique_ptr<TranscriptView> view;
};

} // namespace vorlix::test
