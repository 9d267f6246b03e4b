#pragma once

#include "App/State/GitHubAccountStore.h"
#include "App/Deploy/DeployState.h"
#include "App/Kit/AppSettingsTab.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Windows/WindowManager.h"
#include "AppServer/Server/AppServer.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/WebAuthenticationSession.h"
#include "Service/Session/VorlixClient.h"
#include "Platform/Power/SleepInhibitor.h"
#include "Simulator/Models/SimulatorBudget.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class AfterFirstFrame;
class AgentProjectController;
class SimulatorRuntimes;
class HomeWindow;
class KeepAwakePrompt;
class LocalAppClient;
class LocalSocketListener;
class MenuCommands;
class ProjectServerSwitches;
class UpdateChecker;

// The application object: it makes the long-lived services, declares the windows, builds the
// signed-in user's project server, in-process client, project client controller and send
// state when a session appears (and drops them when it goes), and holds the keep-awake
// activity while that setting is on. Main thread only.
class VorlixApp : public QObject {
public:
    using MakeServer = std::function<std::unique_ptr<AppServer>(ServiceSession, std::string commitAuthorEmail, AppServer::Environment)>;

    // What the process hands in; tests hand in their own world.
    struct Options {
        VorlixClient::Environment serviceEnvironment = VorlixClient::Environment::production;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        // The bus logind is on; the system bus when empty.
        QString systemBusAddress {};
        std::function<AppServer::Environment()> serverEnvironment = &AppServer::Environment::live;
        // The project server of a session; a plain AppServer when not set.
        MakeServer makeServer {};
        // What shows the web sign-in pages; the in-app browser when not set.
        std::function<std::shared_ptr<WebAuthenticationSession::Presenter>()> makeSignInPresenter {};
        // Where releases are announced; the build's own feed when not set.
        std::optional<QUrl> updateFeedURL {};
    };

    static constexpr std::string_view keepAwakeReason = "User has enabled 'Keep this computer awake' for Vorlix Remote.";
    // How long the quit waits for the preview simulators to shut down.
    static constexpr std::chrono::seconds previewSimulatorsShutdownLimit { 15 };

    explicit VorlixApp(Options options);
    ~VorlixApp() override;

    // Restores the stored session in a task: the keychain is read off the main thread and the
    // sign-in resumes on it. The home window's reactions decide what opens once it is read.
    void start();
    // Becomes true once the start has read the stored session (present or not).
    const Observable<bool>& storedSessionRead() const { return m_storedSessionRead; }

    VorlixClient& client() { return *m_client; }
    // Made right after the client, before any window: whether this machine can run simulators.
    SimulatorRuntimes& simulatorRuntimes() { return *m_simulatorRuntimes; }
    SimulatorSetupManager& simulatorSetupManager() { return *m_simulatorSetupManager; }
    AppStateManager& appStateManager() { return m_appStateManager; }
    DeployState& deployState() { return m_deployState; }
    GitHubAccountStore& gitHubAccountStore() { return m_gitHubAccountStore; }
    WindowManager& windows() { return m_windows; }
    MenuCommands& menuCommands() { return *m_menuCommands; }
    UpdateChecker& updateChecker() { return *m_updateChecker; }
    // Opens the settings window "settings", at a pane when one is given; without one (the
    // menu's command) at the pane that is current.
    OpenSettingsAction openSettings();
    // What the setup wizard reads wherever it shows: the project windows and the settings.
    SimulatorSetupEnvironment simulatorSetupEnvironment();
    SettingsNavigationState& settingsNavigationState() { return m_settingsNavigation; }
    UserDefaults& defaults() { return *m_options.defaults; }

    // Present while someone is signed in.
    AppServer* appServer() const;
    // The switches of that server, or none while signed out.
    std::shared_ptr<ProjectServerSwitches> serverSwitches() const;
    std::shared_ptr<ProjectStateManager> projectStateManager() const;
    std::shared_ptr<AgentProjectController> agentProjectController() const;
    // Tells readers whenever the signed-in services are built or dropped.
    const Observable<std::uint64_t>& signedInServicesChanges() const { return m_signedInChanges; }

    // The keep-awake activity, while the setting is on.
    const std::shared_ptr<SleepInhibitor::Activity>& sleepAssertion() const { return m_sleepAssertion; }
    bool isShowingKeepAwakePrompt() const { return m_isShowingKeepAwakePrompt.value(); }
    const Observable<bool>& keepAwakePromptChanges() const { return m_isShowingKeepAwakePrompt; }
    void setShowingKeepAwakePrompt(bool showing) { m_isShowingKeepAwakePrompt.set(showing); }
    // The question itself, over the home window.
    KeepAwakePrompt& keepAwakePrompt() { return *m_keepAwakePrompt; }

    // The project server's callback for a client that connected through the relay.
    void remoteClientDidConnect();

    // A URL or file opened with the application: the home window comes forward and the
    // signed-in project list carries it out (or the next one made, when none is on show).
    void openURL(const QUrl& url);
    // Takes what later starts of the program hand over: their URLs, and their requests to
    // come forward; false when another instance takes them already.
    bool acceptOpenedURLs();
    // A later start without a link or file: the window the user worked in last comes forward,
    // or "Home" when none is on show.
    void comeForward();
    // Runs `work` once the first frame has been painted (at once when it has been), or once the
    // start's limit for it has passed.
    void runAfterFirstFrame(std::function<void()> work);

private:
    struct SignedIn;

    void performLaunchTasks();
    void declareWindows();
    void declareProjectWindowGroup();
    void declareMenuBar();
    void declareSettingsWindow();
    // The project server's reset of its local data for a sign-out, holding the server until it
    // has run; none while signed out.
    std::function<Task<>()> serverSignOutReset() const;
    void sessionPointerDidChange(VorlixClient::Session* session);
    void sessionDidChange(bool isSignedOut);
    void buildSignedInServices(VorlixClient::Session& session);
    void dropSignedInServices();
    void keepAwakeSettingDidChange(bool isEnabled);
    // The pool takes the new budget first, then the project server (one present by then).
    void simulatorBudgetSettingDidChange(SimulatorBudget budget);
    static Task<> applySimulatorBudget(QPointer<VorlixApp> self, SimulatorBudget budget, std::stop_token stop);
    // Settings' erase of the application's simulators: through the project server while there
    // is one, so that its previews let their devices go and come back on new ones.
    static Task<> eraseSimulatorDevices(QPointer<VorlixApp> self);
    // The keychain read on a worker: the client's persistor must outlive it.
    struct KeychainRead {
        std::mutex mutex;
        std::condition_variable finished;
        bool running = false;
        // Set when the application object goes: a read that has not started yet never does.
        bool ownerGone = false;
    };
    // `didRead` is told on the main thread once the keychain has been read.
    static Task<> restore(QPointer<VorlixClient> client, std::shared_ptr<KeychainRead> read, std::function<void()> didRead, std::stop_token stop);
    std::function<void()> didReadStoredSession();
    static Task<> retire(std::shared_ptr<SignedIn> signedIn);
    static Task<> prepareServerForSignOut(std::shared_ptr<SignedIn> signedIn);
    // The application's quit waits for the project server to stop and for the simulators the
    // previews booted to go down.
    bool eventFilter(QObject* watched, QEvent* event) override;
    static Task<> endPreviewSimulatorsThenQuit(QPointer<VorlixApp> self, std::stop_token stop);

    Options m_options;
    AppStateManager m_appStateManager;
    // The App Store Connect connection, made right after the display settings.
    DeployState m_deployState;
    // Shows the web pages of signing in and of linking GitHub.
    std::shared_ptr<WebAuthenticationSession::Presenter> m_signInPresenter;
    GitHubAccountStore m_gitHubAccountStore;
    std::unique_ptr<VorlixClient> m_client;
    std::unique_ptr<SimulatorRuntimes> m_simulatorRuntimes;
    std::unique_ptr<SimulatorSetupManager> m_simulatorSetupManager;
    // Both outlive the windows that read them.
    Observable<bool> m_storedSessionRead { false };
    // Lives with the application, not the window: reopening shows the pane that was current.
    SettingsNavigationState m_settingsNavigation { AppSettingsTab::account };
    WindowManager m_windows;
    // Made before any window, which each show the menus.
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<MenuCommands> m_menuCommands;
    SleepInhibitor m_sleepInhibitor;
    std::shared_ptr<SleepInhibitor::Activity> m_sleepAssertion;
    Observable<bool> m_isShowingKeepAwakePrompt { false };
    std::unique_ptr<HomeWindow> m_homeWindow;
    std::unique_ptr<KeepAwakePrompt> m_keepAwakePrompt;
    std::shared_ptr<SignedIn> m_signedIn;
    Observable<std::uint64_t> m_signedInChanges { 0 };
    std::optional<bool> m_wasSignedOut;
    std::unique_ptr<TaskHandle> m_gitHubLoad;
    TaskHandle m_simulatorFrameworksPreload;
    // Starts the simulator setup's first check and the preload above; goes before both.
    std::unique_ptr<AfterFirstFrame> m_afterFirstFrame;
    // What else waits for the first frame (runAfterFirstFrame), in order.
    std::vector<std::function<void()>> m_afterFirstFrameWork;
    std::shared_ptr<KeychainRead> m_keychainRead = std::make_shared<KeychainRead>();
    ObservableSubscription m_sessionWatch;
    VorlixClient::Session* m_deployStateSession = nullptr;
    std::optional<UserDefaults::Observation> m_keepAwakeWatch;
    std::optional<UserDefaults::Observation> m_simulatorBudgetWatch;
    // One per change, each run to its end: a later one does not stop an earlier sweep.
    std::list<TaskHandle> m_simulatorBudgetTasks;
    std::unique_ptr<LocalSocketListener> m_openedURLs;
    // The top-level window that was active last, which comeForward() brings back.
    QPointer<QWidget> m_lastActiveWindow;
    std::unique_ptr<TaskHandle> m_endingPreviewSimulators;
    bool m_previewSimulatorsEnded = false;
    Logger m_logger;
};

} // namespace vorlix
