/*
 * Fills a project window with either the logged-in view or a placeholder, depending on whether
 * there is both a session and a project state manager. Changes to the project, the session or the
 * manager arrive through observers, which swap the content and then rebuild the watches behind the
 * title and the GitHub account check. Showing the window registers it with the app state and
 * starts a session restore if a placeholder is up; an accepted close or destruction unregisters
 * it. Closes that the code itself decides on are queued to the event loop, because the decision is
 * often made inside a notification or while the window is being shown.
 */
#include "App/ProjectWindow/ProjectWindow.h"

#include "App/ProjectEditor/ProjectLoadingView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectEditorSubscription.h"
#include "App/Settings/AISubscriptionReuseAlert.h"
#include "App/Shell/LostMessageAlert.h"
#include "App/SignIn/SessionPlaceholders.h"
#include "App/State/AppStateManager.h"
#include "App/State/GitHubAccountStore.h"
#include "App/State/ProjectStateManager.h"
#include "App/State/SessionStoreWatch.h"
#include "App/Windows/WindowManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/LoggingFailure.h"
#include "Service/Session/Session.h"
#include "Transcript/Model/HistoryEntry.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace vorlix {

ProjectWindowContent::ProjectWindowContent(OpenProject project, Services services, QWidget* parent)
    : QWidget(parent), m_project(std::make_shared<Observable<OpenProject>>(std::move(project))), m_services(std::move(services))
{
    resize(defaultSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Command-S does nothing in a project window, rather than reaching a view inside it.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    save->setContext(Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, [] { });

    // Recorded before the session is watched, so that sessionDidChange can tell a sign-out from a
    // window that was opened while signed out. A missing client counts as signed out.
    m_wasSignedOut = !m_services.client || !m_services.client->session();
    m_projectWatch = m_project->observe([this](const OpenProject&) { projectDidChange(); });
    if (m_services.client)
        m_sessionWatch = m_services.client->sessionChanges().observe([this](VorlixClient::Session*) { sessionDidChange(); });
    if (m_services.projectStateManagerChanges)
        m_servicesWatch = m_services.projectStateManagerChanges->observe([this](std::uint64_t) {
            refreshContent();
            rewatch();
        });
    // The widget is not visible yet, so a placeholder made here starts no restore; showEvent does
    // that.
    refreshContent();
    rewatch();
    if (m_services.defaults)
        new AISubscriptionReuseAlert(this, m_services.client, m_services.defaults, m_services.openSettings);
    m_lostMessageAlert = new LostMessageAlert(
        Binding<OpenProject>::of(m_project), [client = QPointer<VorlixClient>(m_services.client)] { return client && client->session(); },
        m_services.defaults, this);
    // The task works on a copy of the project value and a guarded client pointer, so it reads
    // nothing from this widget. projectDidChange replaces it when the value changes.
    m_classicLoad = std::make_unique<TaskHandle>(this, [client = QPointer<VorlixClient>(m_services.client), value = m_project->value()](std::stop_token stop) {
        return loadClassicProjectIfNeeded(client, value, std::move(stop));
    });
}

ProjectWindowContent::~ProjectWindowContent()
{
    // Covers a window destroyed without an accepted close. The home window is not opened from
    // here, even if the app state asks for it.
    unregister(false);
    // These watches call back into this object, so they are dropped before the views are deleted.
    m_titleWatches.clear();
    m_sessionProjectsWatch.reset();
    // Before the value the view is bound to goes with this object's members.
    delete m_loggedIn.data();
    delete m_placeholder.data();
}

// Finds the name where the kind of project keeps it: the session's records for a classic project,
// the serving controller's list for the others. "Project" stands in while the source of the name
// is not available.
std::string ProjectWindowContent::title() const
{
    const auto project = m_project->value();
    if (project.newSource())
        return "New Project";
    const auto manager = m_services.projectStateManager ? m_services.projectStateManager() : nullptr;
    if (const auto classicID = project.classicProjectID()) {
        const auto* session = m_services.client ? m_services.client->session() : nullptr;
        if (!session)
            return "Project";
        const auto projects = session->projects();
        const auto found = projects.find(*classicID);
        return found == projects.end() ? "Project" : found->second.name;
    }
    if (!manager)
        return "Project";
    // New and classic projects have returned by now, and both dereferences rely on what is left
    // having a reference and an agent project ID.
    const auto controller = windowProjectController(*project.reference(), manager->agentProjectController());
    return controller ? controller->projectList().projectName(*project.agentProjectID()) : "Project";
}

// True only for a project referenced directly by its agent ID, not for a remote one, and only once
// the account store has loaded and found no account. A project without a known GitHub import ID
// gives false, so a window is not closed on incomplete data.
bool ProjectWindowContent::isMissingLinkedGitHubAccount() const
{
    const auto project = m_project->value();
    const auto* reference = project.reference();
    const auto* agent = reference ? std::get_if<AgentProjectID>(&reference->value) : nullptr;
    if (!agent || !m_services.gitHubAccountStore || !m_services.gitHubAccountStore->isLoadedWithoutAccount())
        return false;
    const auto manager = m_services.projectStateManager ? m_services.projectStateManager() : nullptr;
    const auto controller = manager ? manager->agentProjectController() : nullptr;
    return controller && controller->projectList().githubImportID(*agent).has_value();
}

// Can be called at any time: it does nothing when the right content is already up. A manager
// without a session counts as none, so the logged-in view is not built without both.
void ProjectWindowContent::refreshContent()
{
    auto* session = m_services.client ? m_services.client->session() : nullptr;
    auto manager = session && m_services.projectStateManager ? m_services.projectStateManager() : nullptr;
    if (manager) {
        // The view is kept while the manager is the same object; a new manager gets a new view,
        // since the old one was built on the previous manager.
        if (m_loggedIn && m_shownStateManager == manager)
            return;
        // startSessionRestore refuses to run while this handle is set, so clearing it lets a later
        // placeholder start a restore of its own.
        m_restoreTask.reset();
        m_shownStateManager = manager;
        auto view = std::make_unique<LoggedInView>(Binding<OpenProject>::of(m_project),
            LoggedInView::Services { manager, m_services.appStateManager, session, m_services.defaults,
                m_services.windows ? m_services.windows->openProjectWindowAction() : OpenProjectWindowAction {},
                m_services.deployState, m_services.client,
                [windows = m_services.windows](std::string_view id) {
                    if (windows)
                        windows->openWindow(id);
                },
                m_services.simulatorSetup, m_services.openSettings });
        QWidget* made = view.release();
        SessionPlaceholders::replaceChild(this, m_loggedIn ? static_cast<QWidget*>(m_loggedIn) : m_placeholder.data(), made);
        m_loggedIn = static_cast<LoggedInView*>(made);
        m_placeholder = nullptr;
        return;
    }
    m_shownStateManager.reset();
    // The placeholder stays if the session changes but is still unusable, which also leaves a
    // running restore alone.
    if (m_placeholder)
        return;
    // The view goes with the next turn of the loop; the session it was made with may go sooner.
    if (m_loggedIn)
        m_loggedIn->retire();
    // A new project has nothing to load, so it gets an empty widget instead of the loading view.
    std::unique_ptr<QWidget> placeholder
        = m_project->value().newSource() ? std::make_unique<QWidget>() : std::make_unique<ProjectLoadingView>();
    QWidget* made = placeholder.release();
    SessionPlaceholders::replaceChild(this, m_loggedIn.data(), made);
    m_placeholder = made;
    m_loggedIn = nullptr;
    // A hidden window waits for showEvent to start the restore.
    if (isVisible())
        startSessionRestore();
}

void ProjectWindowContent::startSessionRestore()
{
    // The handle stays set after its task has finished, so hiding and showing the window again
    // does not repeat the attempt for the same placeholder.
    if (!m_placeholder || m_restoreTask)
        return;
    m_restoreTask = std::make_unique<TaskHandle>(this, [client = QPointer<VorlixClient>(m_services.client), window = QPointer<QWidget>(this)](std::stop_token stop) {
        return restoreSessionOrClose(client, window, std::move(stop));
    });
}

// Drops and rebuilds the watches that depend on the current project, session and manager. The
// observers that call this directly are held in other members, so none of them is destroyed during
// its own call.
void ProjectWindowContent::rewatch()
{
    m_titleWatches.clear();
    const auto again = [this](auto) {
        // Made again from the event loop, never inside one of their own notifications.
        QMetaObject::invokeMethod(this, [this] { rewatch(); }, Qt::QueuedConnection);
    };
    const auto tell = [this](auto) {
        refreshTitle();
        checkGitHubAccount();
    };
    // A classic project's name is its record's in the session, as stored and as changed by
    // uploads still on their way.
    m_sessionProjectsWatch.reset();
    if (auto* session = m_services.client ? m_services.client->session() : nullptr)
        m_sessionProjectsWatch = std::make_unique<SessionStoreWatch>(*session, SessionStoreWatch::Records::projects, [tell] { tell(0); });
    if (auto* store = m_services.gitHubAccountStore) {
        m_titleWatches.push_back(store->didLoadAccount.changes().observe(tell));
        m_titleWatches.push_back(store->account.changes().observe(tell));
        m_titleWatches.push_back(store->error.changes().observe(tell));
    }
    const auto project = m_project->value();
    const auto manager = m_services.projectStateManager ? m_services.projectStateManager() : nullptr;
    if (manager && project.agentProjectID()) {
        if (const auto controller = windowProjectController(*project.reference(), manager->agentProjectController())) {
            // The name and import ID are watched on one particular state object. When the set of
            // states changes, that object may have appeared or been replaced, so the watches are
            // made again.
            m_titleWatches.push_back(controller->statesByID.changes().observe(again));
            if (const auto state = controller->projectList().state(*project.agentProjectID())) {
                m_titleWatches.push_back(state->projectName.changes().observe(tell));
                m_titleWatches.push_back(state->githubImportID.changes().observe(tell));
            }
        }
    }
    // Read once after the watches are in place, to pick up what changed while nothing was being
    // watched.
    refreshTitle();
    checkGitHubAccount();
}

void ProjectWindowContent::refreshTitle()
{
    const auto text = QString::fromStdString(title());
    if (windowTitle() != text)
        setWindowTitle(text);
}

void ProjectWindowContent::projectDidChange()
{
    const auto value = m_project->value();
    if (m_isRegistered && m_services.appStateManager)
        m_services.appStateManager->updateProjectWindow(m_projectWindowID, value);
    // The window manager is given the top-level window, which need not be this widget.
    if (m_services.windows)
        m_services.windows->updateProjectWindowValue(window(), value);
    // Another project can mean another controller and another state object, so the old watches
    // would follow the wrong project.
    rewatch();
    m_classicLoad = std::make_unique<TaskHandle>(this, [client = QPointer<VorlixClient>(m_services.client), value](std::stop_token stop) {
        return loadClassicProjectIfNeeded(client, value, std::move(stop));
    });
}

void ProjectWindowContent::sessionDidChange()
{
    // The client is not checked because the watch that calls this is made only when there is one.
    const bool signedOut = !m_services.client->session();
    // Only the step from signed in to signed out closes the window. With m_wasSignedOut false and
    // no session this is true; a window opened while signed out has m_wasSignedOut true, so it
    // stays up for its restore.
    const bool signingOut = signedOut && !m_wasSignedOut;
    m_wasSignedOut = signedOut;
    refreshContent();
    rewatch();
    if (signingOut)
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void ProjectWindowContent::checkGitHubAccount()
{
    // Queued because this is reached from the constructor, from showEvent and from store
    // notifications, where closing at once would act on a window still in use by the caller.
    if (isMissingLinkedGitHubAccount())
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void ProjectWindowContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startSessionRestore();
    // A show event can come more than once; the flag keeps one registration until unregister
    // clears it, after which a new show registers the window again.
    if (m_isRegistered || !m_services.appStateManager)
        return;
    m_isRegistered = true;
    m_services.appStateManager->registerProjectWindow(m_projectWindowID, m_project->value());
    checkGitHubAccount();
}

void ProjectWindowContent::closeEvent(QCloseEvent* event)
{
    // The base class runs first, and a close that ends up refused leaves the window registered.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        unregister(true);
}

void ProjectWindowContent::unregister(bool mayReopenHome)
{
    if (!m_isRegistered || !m_services.appStateManager)
        return;
    // Cleared before the calls below, so a close followed by destruction unregisters once: the
    // destructor's call returns at the check above.
    m_isRegistered = false;
    const bool reopenHome = m_services.appStateManager->unregisterProjectWindow(m_projectWindowID);
    if (reopenHome && mayReopenHome && m_services.windows)
        m_services.windows->openWindow("home-window");
}

// Holds guarded pointers because the client and the window can both go while it is suspended, so
// each is checked again before use. With no stored session it goes straight on to closing the
// window.
Task<> ProjectWindowContent::restoreSessionOrClose(QPointer<VorlixClient> client, QPointer<QWidget> window, std::stop_token stop)
{
    if (!client || client->session())
        co_return;
    if (client->hasStoredSession()) {
        // The failure is dropped because the outcome is read from client->session() below: a
        // session keeps the window open, none closes it.
        co_await ignoringFailure(client->restoreSession(stop));
    }
    if (!client)
        co_return;
    if (auto* session = client->session()) {
        // A failed refresh does not close the window, since the session itself is there.
        co_await ignoringFailure(session->refreshProjects(stop));
        co_return;
    }
    // From the event loop: the window may be showing for the first time right now.
    if (window)
        QMetaObject::invokeMethod(window.data(), [window] {
            if (window)
                window->close();
        }, Qt::QueuedConnection);
}

Task<> ProjectWindowContent::loadClassicProjectIfNeeded(QPointer<VorlixClient> client, OpenProject project, std::stop_token stop)
{
    const auto classicID = project.classicProjectID();
    auto* session = client ? client->session() : nullptr;
    if (!classicID || !session)
        co_return;
    const auto stored = makeClassicHistoryEntries(*session, *classicID, 1);
    // Both are required to skip the fetch: a project whose record is known but which has no stored
    // history entries is still fetched.
    if (session->projects().contains(*classicID) && !stored.entries.empty())
        co_return;
    // A project that fails to load is loaded again when the window's value changes or it shows again.
    co_await ignoringFailure(session->fetchProject(*classicID, stop));
}

} // namespace vorlix
