#include "App/Home/HomeWindow.h"

#include "App/Kit/SettingsKeys.h"
#include "App/State/AppStateManager.h"
#include "App/Windows/WindowManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/ProjectServerSwitches.h"
#include "Base/Async/LoggingFailure.h"
#include "Service/Session/Session.h"
#include "Service/Session/VorlixClient.h"

namespace vorlix {

HomeWindow::HomeWindow(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_logger("app.vorlix.vorlix", "HomeWindow")
{
    m_server = server();
    if (m_environment.servicesChanges)
        m_servicesWatch = m_environment.servicesChanges->observe([this](std::uint64_t) { servicesDidChange(); });
    const auto mayHaveChanged = [this](auto) { needsSignInMayHaveChanged(); };
    if (m_environment.storedSessionRead)
        m_readWatch = m_environment.storedSessionRead->observe(mayHaveChanged);
    m_sessionWatch = m_environment.client->sessionChanges().observe([this](VorlixClient::Session* session) {
        const bool isAbsent = session == nullptr;
        if (m_sessionAbsent != isAbsent) {
            m_sessionAbsent = isAbsent;
            sessionAbsenceDidChange(isAbsent);
        }
        needsSignInMayHaveChanged();
    });
    m_persistorWatch = m_environment.client->sessionPersistorChanges().observe(mayHaveChanged);
    m_relayHostWatch = m_environment.defaults->observe(SettingsKeys::RelayHostEnabled::key,
        [this](const auto&) { relayHostSettingDidChange(settingValue<SettingsKeys::RelayHostEnabled>(*m_environment.defaults)); });

    // Both first calls, for the state the window is made in.
    m_sessionAbsent = m_environment.client->session() == nullptr;
    sessionAbsenceDidChange(*m_sessionAbsent);
    needsSignInMayHaveChanged();
}

HomeWindow::~HomeWindow() = default;

std::shared_ptr<ProjectServerSwitches> HomeWindow::server() const
{
    return m_environment.serverSwitches ? m_environment.serverSwitches() : nullptr;
}

void HomeWindow::servicesDidChange()
{
    // Kept until another replaces it: a sign-out drops it before the window hears of it.
    if (auto current = server())
        m_server = current;
}

void HomeWindow::needsSignInMayHaveChanged()
{
    // Until the stored session has been read the client cannot tell whether one exists.
    if (m_environment.storedSessionRead && !m_environment.storedSessionRead->value())
        return;
    const bool now = m_environment.client->needsSignIn();
    const bool old = m_needsSignIn.value_or(now);
    if (m_needsSignIn == now)
        return;
    m_needsSignIn = now;
    needsSignInDidChange(old, now);
}

void HomeWindow::needsSignInDidChange(bool oldValue, bool newValue)
{
    auto& state = *m_environment.appStateManager;
    if (newValue) {
        m_environment.windows->openWindow(windowID);
        tellStartSettled();
        return;
    }
    if (m_environment.client->session() || state.hasCompletedInitialProjectLoad.value()) {
        // Only a sign-in that has just happened asks for the routine.
        if (oldValue)
            startLaunchRoutine();
        return;
    }
    // A stored session that is not restored yet.
    startLaunchRoutine();
}

void HomeWindow::startLaunchRoutine()
{
    m_launch = std::make_unique<TaskHandle>(this, [self = QPointer<HomeWindow>(this)](std::stop_token stop) { return handleLaunch(self, std::move(stop)); });
}

Task<> HomeWindow::handleLaunch(QPointer<HomeWindow> self, std::stop_token stop)
{
    if (!self)
        co_return;
    // However the routine ends, it has opened what the start shows.
    struct Settled {
        QPointer<HomeWindow> window;
        ~Settled()
        {
            if (window)
                window->tellStartSettled();
        }
    } settled { self };
    AppStateManager& state = *self->m_environment.appStateManager;
    WindowManager& windows = *self->m_environment.windows;
    VorlixClient& client = *self->m_environment.client;
    if (state.hasCompletedInitialProjectLoad.value())
        co_return;
    try {
        // A session that is there already (a sign-in) has nothing to restore: the stored one
        // would replace it.
        if (!client.session())
            co_await client.restoreSession(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // The reason is the client's to log; the window shows the sign-in or the restore's error.
        windows.openWindow(windowID);
        co_return;
    }
    // The window (and with it the services above) may have gone while this waited.
    if (!self)
        co_return;
    auto* session = client.session();
    if (!session) {
        windows.openWindow(windowID);
        co_return;
    }
    // Should the refresh fail, the decision below goes by the classic projects already held.
    co_await ignoringFailure(session->refreshProjects(stop));
    if (!self)
        co_return;
    std::shared_ptr<AgentProjectController> controller = state.agentProjectController.value();
    if (controller)
        co_await controller->projectList().waitForInitialLoad(stop);
    if (!self)
        co_return;
    const bool hasAgentProject = controller && !controller->projectList().projectIDs().empty();
    state.hasCompletedInitialProjectLoad.set(true);
    session = client.session();
    if (!hasAgentProject && !(session && session->hasNonLearnProject())) {
        state.hasHandledEmptyProjectsLaunch.set(true);
        if (state.openProjectWindowCount() == 0)
            windows.openProjectWindow(OpenProject::makeNew(ProjectSource::agent));
        co_return;
    }
    if (state.openProjectWindowCount() == 0)
        windows.openWindow(windowID);
}

void HomeWindow::tellStartSettled()
{
    if (m_environment.startSettled)
        m_environment.startSettled();
}

void HomeWindow::sessionAbsenceDidChange(bool isAbsent)
{
    // At a sign-out the application has already let go of the server; the one the window knew
    // is still winding down, and still holds its listeners.
    auto current = isAbsent ? m_server : server();
    if (!isAbsent && current)
        m_server = current;
    // Serving on the local network is never left on across a change of user.
    if (current)
        current->stopLocalNetworkListener();
    if (isAbsent || !settingValue<SettingsKeys::RelayHostEnabled>(*m_environment.defaults)) {
        if (current)
            current->stopRelayHost();
        return;
    }
    if (m_environment.client->session() && current)
        startRelayHostAfterFirstFrame();
}

// The relay host loads the TLS stack, which the window's content need not wait for; what
// holds then decides.
void HomeWindow::startRelayHostAfterFirstFrame()
{
    auto start = [self = QPointer<HomeWindow>(this)] {
        if (!self || !self->m_environment.client->session() || !settingValue<SettingsKeys::RelayHostEnabled>(*self->m_environment.defaults))
            return;
        if (const auto current = self->server())
            current->startRelayHostUnderHostName();
    };
    if (m_environment.afterFirstFrame)
        m_environment.afterFirstFrame(std::move(start));
    else
        start();
}

void HomeWindow::relayHostSettingDidChange(bool isEnabled)
{
    auto current = m_environment.client->session() ? server() : m_server;
    if (!current)
        return;
    if (!isEnabled) {
        current->stopLocalNetworkListener();
        current->stopRelayHost();
        return;
    }
    if (m_environment.client->session())
        current->startRelayHostUnderHostName();
}

} // namespace vorlix
