#pragma once

#include "App/Kit/AppSettingsTab.h"
#include "App/Kit/OpenProject.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Base/Observation/Observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class DeployState;

class AgentProjectController;
class AppStateManager;
class GitHubAccountStore;
class LostMessageAlert;
class ProjectStateManager;
class SessionStoreWatch;
class UserDefaults;
class VorlixClient;
class WindowManager;

// The root of one project window (the "main-window" group keeps one per OpenProject value):
// the signed-in window view once the session and its send state exist, a placeholder until
// then. It registers with the open-project-window list so that the home window gives way to
// project windows and comes back when the last one closes, keeps its title, and closes itself
// when nobody is or can be signed in, at sign-out, and for a GitHub-imported agent project
// once the GitHub account has loaded without one. Main thread.
class ProjectWindowContent final : public QWidget {
public:
    // What every project window is given by the application.
    struct Services {
        VorlixClient* client = nullptr;
        AppStateManager* appStateManager = nullptr;
        WindowManager* windows = nullptr;
        GitHubAccountStore* gitHubAccountStore = nullptr;
        // The signed-in send state, absent while nobody is signed in, and what tells of its
        // coming and going.
        std::function<std::shared_ptr<ProjectStateManager>()> projectStateManager;
        const Observable<std::uint64_t>* projectStateManagerChanges = nullptr;
        std::shared_ptr<UserDefaults> defaults;
        // Where the offer to use an agent subscription of the user's own leads.
        OpenSettingsAction openSettings {};
        // The application's App Store Connect connection, for the distribution settings.
        DeployState* deployState = nullptr;
        // This machine's simulator setup, shown by the app preview while it is not complete.
        SimulatorSetupEnvironment simulatorSetup {};
    };

    static constexpr QSize defaultSize { 1200, 720 };

    ProjectWindowContent(OpenProject project, Services services, QWidget* parent = nullptr);
    ~ProjectWindowContent() override;

    const UUID& projectWindowID() const { return m_projectWindowID; }
    OpenProject project() const { return m_project->value(); }
    void setProject(OpenProject project) { m_project->set(std::move(project)); }
    std::string title() const;
    bool isMissingLinkedGitHubAccount() const;
    // The window view once signed in, else none.
    LoggedInView* loggedInView() const { return m_loggedIn; }
    LostMessageAlert* lostMessageAlert() const { return m_lostMessageAlert; }
    QWidget* placeholder() const { return m_placeholder; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshContent();
    void startSessionRestore();
    void refreshTitle();
    void rewatch();
    void projectDidChange();
    void sessionDidChange();
    void checkGitHubAccount();
    void unregister(bool mayReopenHome);
    static Task<> restoreSessionOrClose(QPointer<VorlixClient> client, QPointer<QWidget> window, std::stop_token stop);
    static Task<> loadClassicProjectIfNeeded(QPointer<VorlixClient> client, OpenProject project, std::stop_token stop);

    std::shared_ptr<Observable<OpenProject>> m_project;
    Services m_services;
    UUID m_projectWindowID = UUID::random();
    std::shared_ptr<ProjectStateManager> m_shownStateManager;
    bool m_wasSignedOut = true;
    bool m_isRegistered = false;
    QPointer<LoggedInView> m_loggedIn;
    QPointer<QWidget> m_placeholder;
    LostMessageAlert* m_lostMessageAlert = nullptr;
    std::unique_ptr<TaskHandle> m_restoreTask;
    std::unique_ptr<TaskHandle> m_classicLoad;
    ObservableSubscription m_projectWatch;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_servicesWatch;
    std::vector<ObservableSubscription> m_titleWatches;
    std::unique_ptr<SessionStoreWatch> m_sessionProjectsWatch;
};

} // namespace vorlix
