#pragma once

// The whole application signed in against the test's own service, with the real in-process
// project server and controller, and helpers to open and close its windows as the rest of the
// application does.
#include "VorlixAppFixture.h"

#include "App/Kit/OpenProjectWindowAction.h"
#include "App/State/AppStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"

#include <unordered_map>

namespace vorlix::test {

class SignedInAppIntegration : public VorlixAppIntegration {
protected:
    // What the application is made with; a test may add to it.
    virtual VorlixApp::Options appOptions() { return options(); }
    void SetUp() override
    {
        VorlixAppIntegration::SetUp();
        app = std::make_unique<VorlixApp>(appOptions());
        app->start();
        ASSERT_TRUE(spinUntil([&] { return app->storedSessionRead().value(); }));
    }
    void TearDown() override
    {
        // The windows go first, and what their projects started on the server ends before it.
        for (const auto& [id, project] : std::unordered_map(app->appStateManager().openProjectWindowsByID())) {
            if (auto* window = app->windows().projectWindow(project))
                window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (auto controller = app->agentProjectController()) {
            EXPECT_TRUE(spinUntil([&] {
                for (const auto& [projectID, state] : controller->statesByID.value()) {
                    if (state->editorObservationCount.value() > 0)
                        return false;
                }
                return controller->teardownTasks.value().empty();
            }));
        }
        if (auto* server = app->appServer()) {
            for (const auto& session : test::projectSessions(*server).takeSessions()) {
                awaitTask(session->waitForGitWork());
                session->monitorTask.cancel();
                EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
            }
        }
        app.reset();
        settle();
        VorlixAppIntegration::TearDown();
    }

    void signInAndLoad()
    {
        signIn(app->client(), "u1", firstToken);
        ASSERT_TRUE(app->agentProjectController());
        ASSERT_TRUE(spinUntil([&] { return app->agentProjectController()->hasCompletedInitialLoad.value(); }));
        // Home's launch routine answers an empty account with a new project's window; the
        // tests start from Home alone.
        ASSERT_TRUE(spinUntil([&] { return app->appStateManager().hasCompletedInitialProjectLoad.value(); }));
        if (auto* fresh = app->windows().projectWindow(OpenProject::makeNew(ProjectSource::agent)))
            close(fresh);
        ASSERT_TRUE(homeShows());
    }
    AgentProjectController& controller() { return *app->agentProjectController(); }
    // A project of the server, saved in its registry and reported by its list to the controller.
    void addProject(const std::string& id, AppServerProjectRecord record)
    {
        auto& server = *app->appServer();
        server.projectRegistry().registerProject(AgentProjectID(id), record);
        server.projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        server.fanOut().broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { AgentProjectID(id), record } });
        ASSERT_TRUE(spinUntil([&] { return controller().projectList().state(AgentProjectID(id)) != nullptr; }));
    }
    QWidget* open(const OpenProject& project)
    {
        app->windows().openProjectWindowAction()(project);
        return app->windows().projectWindow(project);
    }
    QWidget* home() { return app->windows().window("home-window"); }
    bool homeShows() { return home() && home()->isVisible(); }
    // Closes the window as its title bar does and lets it go.
    void close(QWidget* window)
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    bool gone(const OpenProject& project)
    {
        return spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return app->windows().projectWindow(project) == nullptr;
        });
    }

    std::unique_ptr<VorlixApp> app;
};

} // namespace vorlix::test
