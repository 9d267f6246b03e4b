#pragma once

#include "App/Kit/AppSettingsTab.h"
#include "App/Kit/OpenProject.h"
#include "App/Settings/DeleteAccountConfirmationView.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/VorlixClient.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

class QLabel;
class QListWidget;
class QScrollArea;
class QToolButton;

namespace vorlix {

class AppStateManager;
class DeployState;
class GitHubAccountStore;

// The settings window: a sidebar of panes and the current pane beside it, with back and
// forward over the application's one settings history (Alt-Left, Alt-Right). It also owns the
// sign-out confirmation and what follows a deletion, whose buttons sit on the account pane.
// A pane is made afresh each time its tab becomes current. Main thread.
class AppSettingsView : public QMainWindow {
public:
    struct Environment {
        VorlixClient* client = nullptr;
        AppStateManager* appStateManager = nullptr;
        // The application's history; it outlives the window.
        SettingsNavigationState* navigationState = nullptr;
        GitHubAccountStore* gitHubAccountStore = nullptr;
        // The App Store Connect connection the developer pane shows.
        DeployState* deployState = nullptr;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        // Taken when a sign-out or a deletion starts: the project server's reset of its local
        // data, holding the server until it has run; none while no server runs.
        std::function<std::function<Task<>()>()> serverSignOutReset {};
        std::function<void(std::string_view)> openWindow {};
        std::function<void()> dismissWindow {};
        std::function<void(const QUrl&)> openURL {};
        // The project windows and the embedded simulators, for erasing the simulators' data.
        std::function<void(const OpenProject&)> dismissProjectWindow {};
        std::function<void(const OpenProject&)> openProjectWindow {};
        std::function<Task<>()> eraseAllDevices {};
        // The application's simulator setup, which the App Preview tab shows until it is complete.
        SimulatorSetupEnvironment simulatorSetup {};
        // The whole pane for the tabs this window does not make itself.
        std::function<std::unique_ptr<QWidget>(AppSettingsTab)> makePane {};
    };

    static constexpr std::string_view windowID = "settings";

    explicit AppSettingsView(Environment environment, QWidget* parent = nullptr);
    ~AppSettingsView() override;

    AppSettingsTab currentTab() const { return m_environment.navigationState->selection(); }
    // Shows the pane of the history's current entry; the actions call it after moving.
    void refresh();
    QWidget* currentPane() const { return m_pane; }
    QString detailTitle() const;
    QListWidget* sidebar() const { return m_sidebar; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QMessageBox* signOutConfirmation() const { return m_signOutAlert; }
    DeleteAccountConfirmationView* deletionSheet() const { return m_deletionSheet; }
    bool isSigningOut() const { return m_isSigningOut; }

    void showSignOutAlert();
    void showDeletion();

private:
    std::unique_ptr<QWidget> makePane(AppSettingsTab tab);
    void rebuildSidebar();
    void signOut();
    static Task<> finishSignOut(QPointer<AppSettingsView> self, VorlixClient::Session* session, std::function<Task<>()> serverReset,
        std::function<void(std::string_view)> openWindow, std::function<void()> dismissWindow);
    static Task<> deleteAccount(QPointer<AppSettingsView> self, QPointer<VorlixClient> client, Environment environment);

    Environment m_environment;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QScrollArea* m_detail = nullptr;
    QWidget* m_pane = nullptr;
    std::optional<AppSettingsTab> m_paneTab;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QPointer<QMessageBox> m_signOutAlert;
    QPointer<DeleteAccountConfirmationView> m_deletionSheet;
    bool m_isSigningOut = false;
    bool m_isVignettesVisible = false;
    ObservableSubscription m_sessionWatch;
    Logger m_logger;
};

} // namespace vorlix
