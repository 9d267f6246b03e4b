#include "App/Entry/VorlixApp.h"

#include "App/Deploy/ASCAuthWindow.h"
#include "App/Entry/AfterFirstFrame.h"
#include "App/Entry/KeepAwakePrompt.h"
#include "App/GitHub/GitHubImportWindow.h"
#include "App/Home/HomeWindow.h"
#include "App/Home/HomeWindowContent.h"
#include "App/Kit/SettingsKeys.h"
#include "App/Menus/AboutView.h"
#include "App/Menus/MenuCommands.h"
#include "App/Menus/UpdateChecker.h"
#include "App/Settings/AppSettingsView.h"
#include "App/SignIn/SignInBrowser.h"
#include "App/URLActions/OpenedURLChannel.h"
#include "App/URLActions/URLActionHandler.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "App/Entry/AppServerSwitches.h"
#include "App/Entry/ClientSessionAgentProjects.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Server/AppServerHosting.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Race.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Net/LocalSocket/LocalSocketListener.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "UIShared/Theme/AppStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMetaObject>
#include <QWindow>

namespace vorlix {

// What is built for one signed-in user and dropped together.
struct VorlixApp::SignedIn {
    // The controller holds the session weakly; this is the one strong reference, pointing at
    // the client's session without owning it, and replaced at every new session so that no
    // weak reference outlives the session it names.
    std::shared_ptr<VorlixClient::Session> sessionHandle;
    User::ID userID;
    std::string email;
    std::unique_ptr<AppServer> server;
    std::shared_ptr<AppServerSwitches> switches;
    std::shared_ptr<LocalAppClient> localClient;
    std::shared_ptr<AgentProjectController> controller;
    std::shared_ptr<ProjectStateManager> projectStateManager;
};

namespace {

// What follows the first frame starts at the latest this long after the start.
constexpr std::chrono::milliseconds firstFrameLimit { 2000 };

std::shared_ptr<VorlixClient::Session> unownedHandle(VorlixClient::Session& session)
{
    return std::shared_ptr<VorlixClient::Session>(&session, [](VorlixClient::Session*) { });
}

Task<> nothing()
{
    co_return;
}

} // namespace

VorlixApp::VorlixApp(Options options)
    : m_options(std::move(options))
    , m_appStateManager(m_options.defaults)
    , m_signInPresenter(m_options.makeSignInPresenter ? m_options.makeSignInPresenter() : std::make_shared<SignInBrowser>())
    , m_gitHubAccountStore(m_signInPresenter)
    , m_client(std::make_unique<VorlixClient>(m_options.serviceEnvironment, AnalyticsProduct::vorlix))
    , m_simulatorRuntimes(std::make_unique<SimulatorRuntimes>())
    , m_simulatorSetupManager(std::make_unique<SimulatorSetupManager>(
          *m_simulatorRuntimes, m_client->analytics(), SimulatorSetupManager::FirstCheck::atFirstRefresh))
    , m_windows(this)
    , m_sleepInhibitor(m_options.systemBusAddress)
    , m_logger("app.vorlix.vorlix", "VorlixApp")
{
    performLaunchTasks();
    declareMenuBar();
    declareWindows();
    // Both reactions also run once now, for the state the process starts in.
    m_sessionWatch = m_client->sessionChanges().observe([this](VorlixClient::Session* session) { sessionPointerDidChange(session); });
    sessionPointerDidChange(m_client->session());
    m_keepAwakeWatch = m_options.defaults->observe(SettingsKeys::KeepAwakeEnabled::key,
        [this](const auto&) { keepAwakeSettingDidChange(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_options.defaults)); });
    keepAwakeSettingDidChange(settingValue<SettingsKeys::KeepAwakeEnabled>(*m_options.defaults));
    m_simulatorBudgetWatch = m_options.defaults->observe(SimulatorBudget::Setting::key,
        [this](const auto&) { simulatorBudgetSettingDidChange(settingValue<SimulatorBudget::Setting>(*m_options.defaults)); });
    simulatorBudgetSettingDidChange(settingValue<SimulatorBudget::Setting>(*m_options.defaults));
    // After the session reaction above, so that it finds the services of a new session built.
    m_homeWindow = std::make_unique<HomeWindow>(HomeWindow::Environment { m_client.get(), &m_appStateManager, &m_windows,
        [this] { return serverSwitches(); }, &m_signedInChanges, &m_storedSessionRead, m_options.defaults,
        [this](std::function<void()> work) { runAfterFirstFrame(std::move(work)); },
        [this] {
            if (m_afterFirstFrame)
                m_afterFirstFrame->startSettled();
        } });
    m_keepAwakePrompt = std::make_unique<KeepAwakePrompt>(*m_client, m_options.defaults,
        KeepAwakePrompt::Binding { &m_isShowingKeepAwakePrompt, [this](bool showing) { m_isShowingKeepAwakePrompt.set(showing); } },
        [this] { return m_windows.window("home-window"); });
}

VorlixApp::~VorlixApp()
{
    m_afterFirstFrame.reset();
    // A keychain read still on its way uses the client's persistor; it is bounded by the
    // keychain's own call timeout.
    {
        std::unique_lock lock(m_keychainRead->mutex);
        m_keychainRead->ownerGone = true;
        m_keychainRead->finished.wait(lock, [&] { return !m_keychainRead->running; });
    }
    m_openedURLs.reset();
    m_keepAwakePrompt.reset();
    m_homeWindow.reset();
    m_gitHubLoad.reset();
    m_windows.setDidMakeWindow({});
    m_keepAwakeWatch.reset();
    m_simulatorBudgetWatch.reset();
    m_simulatorBudgetTasks.clear();
    m_sessionWatch.reset();
    if (m_signedIn)
        detach(retire(std::exchange(m_signedIn, nullptr)), m_logger);
}

void VorlixApp::performLaunchTasks()
{
    // Linux window managers restore no windows and have no automatic tabbing, and there is no
    // crash-reporting service. What is left: the crash reporter's dialog setting that a run
    // ended before its restore left switched off is put back now (and at every quit), and the
    // simulator frameworks are loaded before the first simulator needs them. Nothing waits for
    // the loading; the bundles are read on a worker, and a failure is only logged.
    CrashReporterDialogSuppressor::shared().restoreAndObserveTermination();
    if (auto* application = QCoreApplication::instance())
        application->installEventFilter(this);
    // The window a later start brings back.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this] {
            QWidget* active = QApplication::activeWindow();
            if (active && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip)
                m_lastActiveWindow = active;
        });
    AppStyle::install();
    // Both run tools (xcode-select, xcodebuild): they start once the window that shows the
    // start's content is painted.
    m_afterFirstFrame = std::make_unique<AfterFirstFrame>(
        [this] {
            // Unless something asked for a check meanwhile.
            const SimulatorSetupManager::State& setup = m_simulatorSetupManager->state();
            if (setup.isLoading() && !setup.task())
                m_simulatorSetupManager->refresh();
            m_simulatorFrameworksPreload
                = TaskHandle([](std::stop_token stop) { return EmbeddedDevicePool::preloadSimulatorFrameworks(std::move(stop)); });
            for (auto& work : std::exchange(m_afterFirstFrameWork, {}))
                work();
        },
        firstFrameLimit);
}

void VorlixApp::runAfterFirstFrame(std::function<void()> work)
{
    if (m_afterFirstFrame && !m_afterFirstFrame->hasRun())
        m_afterFirstFrameWork.push_back(std::move(work));
    else
        work();
}

// The preview simulators live in the application's own device set and run as processes of their
// own, with the apps they launched; a window that closes gives its simulator back after a grace
// period that a quit does not wait for. So the first request to quit is held while every one of
// them is given back and shut down, within a bound, and is then made again: nothing the previews
// started outlives the application, and a simulator that will not stop cannot keep it from
// quitting. The windows stay up meanwhile.
bool VorlixApp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_previewSimulatorsEnded)
        return QObject::eventFilter(watched, event);
    // A start from now on waits for this instance to end and becomes the next, rather than
    // handing its request to an application on its way out.
    m_openedURLs.reset();
    if (!m_endingPreviewSimulators)
        m_endingPreviewSimulators = std::make_unique<TaskHandle>(
            this, [self = QPointer<VorlixApp>(this)](std::stop_token stop) { return endPreviewSimulatorsThenQuit(self, std::move(stop)); });
    return true;
}

Task<> VorlixApp::endPreviewSimulatorsThenQuit(QPointer<VorlixApp> self, std::stop_token stop)
{
    try {
        co_await race(EmbeddedDevicePool::shared().returnAllDevices(stop), previewSimulatorsShutdownLimit, stop);
    } catch (const TimeoutError&) {
        static const Logger logger("app.vorlix.vorlix", "VorlixApp");
        logger.error("the preview simulators did not shut down within {} seconds of the quit", previewSimulatorsShutdownLimit.count());
    }
    if (!self)
        co_return;
    self->m_previewSimulatorsEnded = true;
    // From the event loop, not from inside the held request's own delivery.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void VorlixApp::declareWindows()
{
    m_windows.declareWindow({ "home-window", "Home", [this] {
                                 HomeView::Environment home { m_client.get(), &m_appStateManager, m_windows.openProjectWindowAction(),
                                     [this] { return projectStateManager(); }, &m_signedInChanges, &m_gitHubAccountStore, m_options.defaults,
                                     [this](std::string_view id) { m_windows.openWindow(id); } };
                                 home.openSettings = openSettings();
                                 return std::make_unique<HomeWindowContent>(*m_client, m_signInPresenter, m_storedSessionRead, std::move(home));
                             } });
    declareProjectWindowGroup();
    declareSettingsWindow();
    m_windows.declareWindow({ std::string(GitHubImportWindowContent::windowID), "Add GitHub Repository", [this] {
                                 GitHubImportWindowContent::Environment import { m_client.get(), [this] { return projectStateManager(); },
                                     &m_signedInChanges, &m_gitHubAccountStore, m_windows.openProjectWindowAction(),
                                     [this] { m_windows.dismissWindow(GitHubImportWindowContent::windowID); } };
                                 return std::make_unique<GitHubImportWindowContent>(std::move(import));
                             } });
    m_windows.declareWindow({ "about", "About Vorlix", [] { return makeAboutWindow(); } });
    m_windows.declareWindow({ std::string(ASCAuthWindow::windowID), ASCAuthWindow::title, [this] {
                                 return std::make_unique<ASCAuthWindow>(
                                     *m_client, m_deployState, [this] { m_windows.dismissWindow(ASCAuthWindow::windowID); });
                             } });
}

void VorlixApp::declareSettingsWindow()
{
    m_windows.declareWindow({ std::string(AppSettingsView::windowID), "Settings", [this] {
                                 AppSettingsView::Environment settings;
                                 settings.client = m_client.get();
                                 settings.appStateManager = &m_appStateManager;
                                 settings.navigationState = &m_settingsNavigation;
                                 settings.gitHubAccountStore = &m_gitHubAccountStore;
                                 settings.deployState = &m_deployState;
                                 settings.defaults = m_options.defaults;
                                 settings.serverSignOutReset = [this] { return serverSignOutReset(); };
                                 settings.openWindow = [this](std::string_view id) { m_windows.openWindow(id); };
                                 settings.dismissWindow = [this] { m_windows.dismissWindow(AppSettingsView::windowID); };
                                 settings.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
                                 settings.dismissProjectWindow = [this](const OpenProject& project) {
                                     if (QWidget* window = m_windows.projectWindow(project))
                                         window->close();
                                 };
                                 // Only the project window: an erase that reopens the windows
                                 // it closed leaves Home as it found it.
                                 settings.openProjectWindow = [this](const OpenProject& project) { m_windows.openProjectWindow(project); };
                                 settings.eraseAllDevices = [this] { return eraseSimulatorDevices(QPointer<VorlixApp>(this)); };
                                 settings.simulatorSetup = simulatorSetupEnvironment();
                                 return std::make_unique<AppSettingsView>(std::move(settings));
                             } });
}

OpenSettingsAction VorlixApp::openSettings()
{
    return OpenSettingsAction { [this] {
                                   if (auto* window = dynamic_cast<AppSettingsView*>(m_windows.openWindow(AppSettingsView::windowID)))
                                       window->refresh();
                               },
        &m_settingsNavigation };
}

SimulatorSetupEnvironment VorlixApp::simulatorSetupEnvironment()
{
    return SimulatorSetupEnvironment { m_simulatorSetupManager.get(), &m_client->analytics(), {} };
}

std::function<Task<>()> VorlixApp::serverSignOutReset() const
{
    if (!m_signedIn || !m_signedIn->server)
        return nullptr;
    return [signedIn = m_signedIn] { return prepareServerForSignOut(signedIn); };
}

Task<> VorlixApp::prepareServerForSignOut(std::shared_ptr<SignedIn> signedIn)
{
    co_await signedIn->server->prepareForSignOut();
}

void VorlixApp::start()
{
    // Not stopped when this object goes: the restore holds the client weakly and the read on
    // the worker is waited for at destruction, so nothing resumes into what is gone.
    detach(restore(QPointer<VorlixClient>(m_client.get()), m_keychainRead, didReadStoredSession(), {}), m_logger);
    m_updateChecker->startQuietChecks();
}

std::function<void()> VorlixApp::didReadStoredSession()
{
    return [self = QPointer<VorlixApp>(this)] {
        if (self)
            self->m_storedSessionRead.set(true);
    };
}

Task<> VorlixApp::restore(QPointer<VorlixClient> client, std::shared_ptr<KeychainRead> read, std::function<void()> didRead, std::stop_token stop)
{
    if (!client)
        co_return;
    // The keychain answers over D-Bus with blocking calls: read it on a worker, so that the
    // restore below finds the stored session already in memory.
    SessionPersistor* persistor = &client->sessionPersistor();
    // Named first: a temporary inside co_await is miscompiled by g++ 12 (its captures go twice).
    auto readStored = [persistor, read] {
        {
            std::lock_guard lock(read->mutex);
            if (read->ownerGone)
                return false;
            read->running = true;
        }
        // Told however the read ends.
        struct Finished {
            KeychainRead& read;
            ~Finished()
            {
                std::lock_guard lock(read.mutex);
                read.running = false;
                read.finished.notify_all();
            }
        } finished { *read };
        return persistor->load().has_value();
    };
    const bool stored = co_await runInBackground(std::move(readStored), stop);
    if (!client)
        co_return;
    didRead();
    if (!stored)
        co_return;
    // The reason is the client's to log; a failed restore leaves the user signed out.
    co_await ignoringFailure(client->restoreSession(stop));
}

AppServer* VorlixApp::appServer() const
{
    return m_signedIn ? m_signedIn->server.get() : nullptr;
}

std::shared_ptr<ProjectServerSwitches> VorlixApp::serverSwitches() const
{
    return m_signedIn ? m_signedIn->switches : nullptr;
}

std::shared_ptr<ProjectStateManager> VorlixApp::projectStateManager() const
{
    return m_signedIn ? m_signedIn->projectStateManager : nullptr;
}

std::shared_ptr<AgentProjectController> VorlixApp::agentProjectController() const
{
    return m_signedIn ? m_signedIn->controller : nullptr;
}

void VorlixApp::sessionPointerDidChange(VorlixClient::Session* session)
{
    // The record's work runs on the session it was given: whenever the session ends or another
    // takes its place, the account part starts over.
    if (session != m_deployStateSession) {
        m_deployStateSession = session;
        m_deployState.reset();
    }
    const bool isSignedOut = session == nullptr;
    if (m_wasSignedOut != isSignedOut) {
        m_wasSignedOut = isSignedOut;
        sessionDidChange(isSignedOut);
        return;
    }
    if (!session || !m_signedIn)
        return;
    // Another session without a sign-out between. The same user keeps what was built; another
    // user must not work on in the earlier user's server (its commit author, its projects).
    if (session->user().id == m_signedIn->userID) {
        m_signedIn->sessionHandle = unownedHandle(*session);
        return;
    }
    dropSignedInServices();
    buildSignedInServices(*session);
}

void VorlixApp::sessionDidChange(bool isSignedOut)
{
    if (isSignedOut) {
        dropSignedInServices();
        m_appStateManager.resetLaunchFlags();
        m_gitHubAccountStore.setServerSwitches(nullptr);
        m_gitHubAccountStore.reset();
        return;
    }
    VorlixClient::Session* session = m_client->session();
    if (!session || m_signedIn)
        return;
    buildSignedInServices(*session);
}

void VorlixApp::buildSignedInServices(VorlixClient::Session& session)
{
    auto built = std::make_shared<SignedIn>();
    built->sessionHandle = unownedHandle(session);
    built->userID = session.user().id;
    built->email = session.user().email;

    QPointer<VorlixClient> client(m_client.get());
    // The token is read at every use: a renewed session of the same user keeps this server.
    ServiceSession service { m_client->apiClient().httpClient(), m_client->environment(),
        [client]() -> std::string {
            if (client && client->session())
                return client->session()->apiClient().token();
            return {};
        },
        std::make_shared<ClientSessionAgentProjects>(client, session.user().id) };
    AppServer::Environment environment = m_options.serverEnvironment();
    environment.defaults = m_options.defaults;
    built->server = m_options.makeServer ? m_options.makeServer(std::move(service), built->email, std::move(environment))
                                         : std::make_unique<AppServer>(std::move(service), built->email, std::move(environment));
    built->server->simulatorSessions().simulatorSetup().setManager(m_simulatorSetupManager.get());
    // The server may outlive this object while it winds down.
    built->server->hosting().setOnRemoteConnection([self = QPointer<VorlixApp>(this)] {
        if (self)
            self->remoteClientDidConnect();
    });
    // Serving on the local network stays off: that path is neither encrypted nor authenticated.
    // The relay host loads the TLS stack, which the window's content need not wait for.
    runAfterFirstFrame([this, weak = std::weak_ptr<SignedIn>(built)] {
        auto signedIn = weak.lock();
        if (signedIn && signedIn == m_signedIn && settingValue<SettingsKeys::RelayHostEnabled>(*m_options.defaults))
            signedIn->server->startRelayHostUnderHostName();
    });

    built->switches = std::make_shared<AppServerSwitches>(*built->server);
    built->localClient = std::make_shared<LocalAppClient>(*built->server);
    built->controller = AgentProjectController::make(built->localClient, std::nullopt, built->sessionHandle);
    built->controller->refreshMessageUsage = [client]() -> Task<> {
        if (client && client->session())
            return client->session()->refreshMessageUsage();
        return nothing();
    };
    built->projectStateManager = ProjectStateManager::make(built->controller);

    m_signedIn = built;
    m_gitHubAccountStore.setServerSwitches(built->switches);
    m_appStateManager.agentProjectController.set(built->controller);
    m_signedInChanges.set(m_signedInChanges.value() + 1);
    m_gitHubLoad = std::make_unique<TaskHandle>(this, [this, client](std::stop_token stop) -> Task<> {
        if (!client)
            return nothing();
        return m_gitHubAccountStore.load(*client, std::move(stop));
    });
}

void VorlixApp::dropSignedInServices()
{
    m_gitHubLoad.reset();
    if (!m_signedIn)
        return;
    m_appStateManager.agentProjectController.set(nullptr);
    m_gitHubAccountStore.setServerSwitches(nullptr);
    detach(retire(std::exchange(m_signedIn, nullptr)), m_logger);
    m_signedInChanges.set(m_signedInChanges.value() + 1);
}

// The dropped services end in order: the controller's connection, then the server's registry
// writer, so that nothing the user did is lost with them.
Task<> VorlixApp::retire(std::shared_ptr<SignedIn> signedIn)
{
    signedIn->projectStateManager.reset();
    if (auto connection = signedIn->controller->connection.value())
        co_await connection->disconnect();
    signedIn->controller.reset();
    signedIn->localClient.reset();
    co_await signedIn->server->projectRegistry().manifestWriter().finish();
}

void VorlixApp::keepAwakeSettingDidChange(bool isEnabled)
{
    if (isEnabled) {
        if (!m_sleepAssertion)
            m_sleepAssertion = m_sleepInhibitor.beginActivity(std::string(keepAwakeReason));
        return;
    }
    if (m_sleepAssertion) {
        m_sleepAssertion->end();
        m_sleepAssertion.reset();
    }
}

void VorlixApp::simulatorBudgetSettingDidChange(SimulatorBudget budget)
{
    m_simulatorBudgetTasks.remove_if([](const TaskHandle& task) { return task.isFinished(); });
    m_simulatorBudgetTasks.emplace_back(
        [self = QPointer<VorlixApp>(this), budget](std::stop_token stop) { return applySimulatorBudget(self, budget, std::move(stop)); });
}

Task<> VorlixApp::applySimulatorBudget(QPointer<VorlixApp> self, SimulatorBudget budget, std::stop_token stop)
{
    co_await EmbeddedDevicePool::shared().updateBudget(budget, stop);
    // Read after the wait: a server made meanwhile is told as well.
    if (!self)
        co_return;
    if (AppServer* server = self->appServer())
        co_await server->simulatorBudgetDidChange(stop);
}

Task<> VorlixApp::eraseSimulatorDevices(QPointer<VorlixApp> self)
{
    // Held until the erase has run, as a sign-out meanwhile would drop it.
    const std::shared_ptr<SignedIn> signedIn = self ? self->m_signedIn : nullptr;
    if (signedIn && signedIn->server)
        co_await signedIn->server->eraseSimulatorDevices();
    else
        co_await EmbeddedDevicePool::shared().eraseAllDevices();
}

void VorlixApp::remoteClientDidConnect()
{
    if (settingValue<SettingsKeys::HasShownKeepAwakePrompt>(*m_options.defaults))
        m_isShowingKeepAwakePrompt.set(false);
    else
        m_isShowingKeepAwakePrompt.set(!settingValue<SettingsKeys::KeepAwakeEnabled>(*m_options.defaults));
}

void VorlixApp::openURL(const QUrl& url)
{
    m_windows.openWindow("home-window");
    URLActionHandler::deliver(url);
}

bool VorlixApp::acceptOpenedURLs()
{
    if (!m_openedURLs)
        m_openedURLs = OpenedURLChannel::listen(
            [self = QPointer<VorlixApp>(this)](const QUrl& url) {
                if (self)
                    self->openURL(url);
            },
            [self = QPointer<VorlixApp>(this)] {
                if (self)
                    self->comeForward();
            });
    return m_openedURLs != nullptr;
}

void VorlixApp::comeForward()
{
    QWidget* window = m_lastActiveWindow.data();
    if (!window || !window->isVisible()) {
        m_windows.openWindow("home-window");
        return;
    }
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace vorlix
