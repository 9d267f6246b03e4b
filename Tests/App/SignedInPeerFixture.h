#pragma once

// The controller's peer fixture with what a window of the project is given besides the
// controller: a signed-in session, the app-wide state and the send state, and the window's own
// project and restore title. Shared by the views' peer tests.
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "AppServer/ControllerPeerFixture.h"
#include "Service/Session/Session.h"

#include <memory>
#include <optional>
#include <string>

namespace vorlix::test {

class SignedInPeerFixture : public ControllerPeerFixture {
protected:
    void TearDown() override
    {
        manager.reset();
        session.reset();
        ControllerPeerFixture::TearDown();
    }

    void signIn()
    {
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        session = std::make_unique<VorlixClient::Session>(client, "session-token", user);
        manager = ProjectStateManager::make(controller);
    }

    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> session;
    AppStateManager app { UserDefaults::makeInMemory() };
    std::shared_ptr<ProjectStateManager> manager;
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(projectID)) };
    Observable<std::optional<std::string>> restoreTitle;
};

} // namespace vorlix::test
