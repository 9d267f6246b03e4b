/*
 * Builds the project browser: a search field, display mode buttons and an order menu above a stack
 * of pages for loading, no projects, and the grid or table. Display mode and sort order live in
 * the settings; the controls write them there, and observers bring the widgets into line. Changes
 * in the projects lead to refresh, which picks the page and hands newly filtered and sorted
 * entries to the view in use. Entries come from the source's agent controller if it has one,
 * otherwise from the session's classic projects. A classic list also starts one network load when
 * it is first shown.
 */
#include "App/Home/ProjectList.h"

#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/Projects/UpgradeClassicProjectSheet.h"
#include "App/Projects/UpgradeToAgentAlerts.h"

#include "App/State/GitHubAccountStore.h"
#include "App/URLActions/URLActionHandler.h"
#include "App/Home/ConfirmationDialogs.h"
#include "App/Home/GridContent.h"
#include "App/State/SessionProjectsWatch.h"
#include "App/Home/TableContent.h"
#include "App/Kit/FocusedValues.h"
#include "App/SignIn/SessionPlaceholders.h"
#include "App/State/AppStateManager.h"
#include "App/Transcript/AgentPopoverContent.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Console.h"
#include "Base/Text/LocalizedSearch.h"
#include "Service/Session/Session.h"
#include "UIShared/Controls/Popover.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <unordered_map>
#include <unordered_set>

namespace vorlix {

namespace {

// The pointer must not be null, since it is rethrown to find its type; the callers here pass the
// exception of the handler they are in. Error is tried first, so its own description is used
// before what().
std::string errorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// The labels of the two orders, which read by the property they order.
std::pair<QString, QString> orderLabels(ProjectListSortProperty property)
{
    switch (property) {
    case ProjectListSortProperty::name: return { QStringLiteral("A-Z"), QStringLiteral("Z-A") };
    case ProjectListSortProperty::platforms: return { QStringLiteral("iPhone First"), QStringLiteral("Mac First") };
    // Leaves the switch for the return below, which therefore also serves as the answer for a
    // value outside the enumeration.
    case ProjectListSortProperty::updatedAt: break;
    }
    return { QStringLiteral("Newest"), QStringLiteral("Oldest") };
}

QPushButton* capsuleButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    // One width for the buttons that makeNoProjects stacks, whatever their titles.
    button->setFixedWidth(180);
    return button;
}

// The controller that holds the project: its host's for another machine's, none when that
// host is gone.
std::shared_ptr<AgentProjectController> projectOwner(
    const ProjectReference& reference, const std::shared_ptr<AgentProjectController>& controller)
{
    // Never the default for another machine's project: this machine may hold a project of
    // the same identifier.
    if (const auto remote = reference.serverIdentity())
        return AgentProjectController::controller(*remote);
    // Reached just for a reference without a server identity, which belongs to the controller
    // passed in. That may be null, so callers test the result.
    return controller;
}

} // namespace

// The order of the steps matters. The order button needs its menu before buildOrderMenu, the empty
// page must exist before showUpgradeButtons, and the grid before showDisplayMode, which may put a
// table beside it in the stack. The closing refresh relies on all of them.
ProjectList::ProjectList(Source source, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_environment(std::move(environment))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(Theme::standard, Theme::tight, Theme::standard, Theme::tight);
    bar->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("project-search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(240);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { setFilter(text.toStdString()); });
    bar->addWidget(m_search);
    // "Display Mode": grid, then list, one checked.
    auto* modes = new QButtonGroup(this);
    const Theme theme(palette());
    // Each tuple carries the address of the member that receives its button, so one loop body
    // creates both.
    for (auto [button, mode, title, symbol] :
        { std::tuple { &m_gridMode, ProjectListDisplayMode::grid, QStringLiteral("Grid"), QStringLiteral("square.grid.2x2") },
            std::tuple { &m_listMode, ProjectListDisplayMode::list, QStringLiteral("List"), QStringLiteral("list.bullet") } }) {
        *button = new QToolButton(this);
        (*button)->setObjectName(QStringLiteral("display-mode-") + QString::fromUtf8(rawValue(mode).data()));
        (*button)->setAccessibleName(title);
        (*button)->setToolTip(title);
        (*button)->setCheckable(true);
        (*button)->setIcon(symbolIcon(symbol, theme.color(Theme::Role::Text)));
        modes->addButton(*button);
        // A click writes the setting and nothing else. The observer of that setting switches the
        // view, so a change made elsewhere takes the same path.
        connect(*button, &QToolButton::clicked, this,
            [this, mode = mode] { setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*m_environment.defaults, mode); });
        bar->addWidget(*button);
    }
    m_order = new QToolButton(this);
    m_order->setObjectName(QStringLiteral("project-order"));
    m_order->setAccessibleName(QStringLiteral("Order"));
    m_order->setToolTip(QStringLiteral("Order"));
    m_order->setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down"), Theme(palette()).color(Theme::Role::Text)));
    m_order->setPopupMode(QToolButton::InstantPopup);
    m_order->setMenu(new QMenu(m_order));
    bar->addWidget(m_order);
    layout->addLayout(bar);

    auto* pages = new QWidget(this);
    m_stack = new QStackedLayout(pages);
    layout->addWidget(pages, 1);
    // Ownership passes from the unique pointer to Qt: adding the widget to the stack gives it a
    // parent that deletes it.
    m_loading = SessionPlaceholders::largeProgress().release();
    m_stack->addWidget(m_loading);
    m_noProjects = makeNoProjects().release();
    m_stack->addWidget(m_noProjects);
    showUpgradeButtons();
    m_grid = new GridContent(
        m_selectionTracker, m_source.controller, m_environment.openProjectWindow, m_environment.projectStateManager, m_environment.session);
    m_grid->setObjectName(QStringLiteral("project-grid"));
    m_gridDialogs = new ConfirmationDialogs(m_grid, m_selectionTracker, m_grid->pendingDuplicateProject, m_grid->pendingDeleteProjects,
        m_environment.session, m_environment.agentProjectController);
    m_stack->addWidget(m_grid);
    const auto listSession = [session = m_environment.session] { return session; };
    m_upgradeAlerts = new UpgradeToAgentAlerts(
        { listSession, [controller = m_environment.agentProjectController] { return controller; }, m_environment.openProjectWindow }, this);
    m_exportModifier = new ExportAsXcodeProjectSheetModifier({ listSession, {}, {} }, this);
    // The grid lasts as long as the list, so its observers go with the general ones. The table's
    // are kept apart because the table comes and goes.
    watchPendingActions(m_grid->pendingUpgradeProject, m_grid->pendingExportProject, m_watches);

    buildOrderMenu();
    // Either sort setting leads to the same three steps: the menu's checks and labels, the table's
    // header order, then the entries themselves.
    m_sortPropertyWatch = m_environment.defaults->observe(SettingsKeys::ProjectListSortPropertySetting::key, [this](const auto&) {
        buildOrderMenu();
        syncTableSortOrder();
        refresh();
    });
    m_sortOrderWatch = m_environment.defaults->observe(SettingsKeys::ProjectListSortOrderSetting::key, [this](const auto&) {
        buildOrderMenu();
        syncTableSortOrder();
        refresh();
    });
    // The view must be switched before the refresh, which fills whichever view is present; a new
    // table has no entries until then.
    m_displayModeWatch = m_environment.defaults->observe(SettingsKeys::ProjectListDisplayModeSetting::key, [this](const auto&) {
        showDisplayMode();
        refresh();
    });
    // Brought into line with the settings before its observer is attached, so this first write
    // does not come back through applyTableSortOrder.
    syncTableSortOrder();
    m_tableSortOrderWatch = m_tableSortOrder.changes().observe([this](std::uint64_t) { applyTableSortOrder(); });
    showDisplayMode();
    m_watches.push_back(m_networkLoadingState.observe([this](NetworkLoadingState) { refresh(); }));
    watchSources();
    publishMenuValues();
    refresh();
    if (auto* session = m_environment.session) {
        // The list goes with its session, and the handler with the list.
        m_urlActions = new URLActionHandler(
            { [session] { return session; }, m_environment.projectStateManager, m_environment.openProjectWindow }, this);
    }
}

ProjectList::~ProjectList() = default;

// Lists each project that is not an import, and one project per GitHub import. Say an import has A
// dated day 1, B dated day 3 and C undated: A is noted first, B replaces it as the later one, C is
// passed over for want of a date, and B is listed. When the store has loaded without an account,
// imports are left out altogether.
std::vector<ProjectListItem> ProjectList::agentEntries(const AgentProjectController& controller, bool isLoadedWithoutAccount)
{
    // The newest project of each import, as the controller's newest-first lists put it first:
    // a dated one before an undated one, of equal dates the first met.
    const auto& states = controller.statesByID.value();
    std::unordered_map<GitHubImportID, std::pair<const AgentProjectID*, std::optional<Date>>> newest;
    for (const auto& [projectID, state] : states) {
        if (!state || !state->githubImportID.value())
            continue;
        const auto& date = state->projectUpdatedAt.value();
        // Keeps pointers to the map's own keys, which stay valid because the map is not changed in
        // this function.
        auto [found, isNew] = newest.try_emplace(*state->githubImportID.value(), &projectID, date);
        // An undated project never replaces the one noted; a dated one replaces an undated one or
        // an older one. The strict comparison keeps the first of two equal dates.
        if (!isNew && date && (!found->second.second || *date > *found->second.second))
            found->second = { &projectID, date };
    }
    std::unordered_set<AgentProjectID> latestImports;
    for (const auto& [importID, latest] : newest)
        latestImports.insert(*latest.first);
    // One pass over the states: what projectIDs() and githubImportID() would each look up.
    std::vector<ProjectListItem> items;
    items.reserve(states.size());
    for (const auto& [projectID, state] : states) {
        // A project whose state is null cannot be matched to an import, so it is listed like an
        // ordinary one.
        if (state && state->githubImportID.value() && (isLoadedWithoutAccount || !latestImports.contains(projectID)))
            continue;
        items.push_back(ProjectListItem::agent(projectID, controller));
    }
    return items;
}

// Projects of the learn kind are left out of the browser; a session with nothing else gives an
// empty list.
std::vector<ProjectListItem> ProjectList::classicEntries(const VorlixClient::Session& session)
{
    std::vector<ProjectListItem> items;
    for (auto& [id, project] : session.projects())
        if (project.kind != ClassicProject::ProjectKind::learn)
            items.push_back(ProjectListItem::classic(std::move(project)));
    return items;
}

// Filters before sorting, so hidden entries cost no comparisons. The search looks at the name
// alone, and the controller is passed along because agent projects take their names from it. An
// empty filter keeps everything.
void ProjectList::filterAndSort(std::vector<ProjectListItem>& items, const std::string& filter, ProjectListSortProperty property,
    ProjectListSortOrder order, const AgentProjectController* controller)
{
    if (!filter.empty()) {
        const LocalizedSearch search(filter);
        std::erase_if(items, [&](const ProjectListItem& item) { return !search.isFound(item.name(controller)); });
    }
    ProjectSortComparator::fromSettings(property, order, controller).sort(items);
}

void ProjectList::confirmDeleteSelection()
{
    // Nothing to delete, or a confirmation is already open; a second request must not stack
    // another dialog.
    if (m_selectionTracker.selectedProjects().empty() || m_deleteConfirmation)
        return;
    // The selection is read again when the user confirms, so what gets deleted is the selection at
    // that moment. The guarded pointer covers an answer that comes after the list is gone.
    m_deleteConfirmation = ConfirmationDialogs::openDeleteConfirmation(this, deleteConfirmationTitle(), [self = QPointer(this)] {
        if (self)
            self->deleteSelectedProjects();
    });
}

// Counts distinct projects rather than selected entries: two entries that refer to the same
// project count as one, and the title then names it instead of giving a number.
QString ProjectList::deleteConfirmationTitle() const
{
    std::unordered_set<ProjectReference> references;
    for (const auto& id : m_selectionTracker.selectedProjects())
        references.insert(id.project);
    if (references.size() >= 2)
        return QStringLiteral("Are you sure that you want to delete %1 projects?").arg(references.size());
    if (references.empty())
        return QStringLiteral("Are you sure that you want to delete the selected project?");
    // Named as the list shows it; one the search hides is not named at all.
    std::string name = "this project";
    for (const auto& item : items()) {
        if (item.id().project == *references.begin()) {
            name = item.name(controller());
            break;
        }
    }
    return QStringLiteral("Are you sure that you want to delete ") + QString::fromStdString(name) + QStringLiteral("?");
}

void ProjectList::deleteSelectedProjects()
{
    // Copied out of the selection now, because the deletion runs on after this function returns
    // and the selection may change meanwhile.
    ConfirmationDialogs::References references;
    for (const auto& id : m_selectionTracker.selectedProjects())
        references.insert(id.project);
    if (references.empty())
        return;
    static const Logger logger("Vorlix", "ProjectList");
    // The tracker is a member of this list and is passed by address, so the guarded pointer to the
    // list goes with it to tell whether it still exists.
    detach(ConfirmationDialogs::deleteAndDeselect(std::move(references), QPointer<QObject>(this), &m_selectionTracker, m_environment.session,
               m_environment.agentProjectController),
        logger);
}

// Classic projects go to the service together in one request, then agent projects are deleted one
// at a time through their controllers. A failed request is logged and the agent part still runs; a
// cancellation ends the whole task. The references and the controller are taken by value, so they
// last across the suspension, while the session must be kept alive by the caller.
Task<> ProjectList::deleteProjects(std::unordered_set<ProjectReference> references, VorlixClient::Session* session,
    std::shared_ptr<AgentProjectController> controller, std::stop_token stop)
{
    std::vector<ClassicProject::ID> classic;
    for (const auto& reference : references)
        if (const auto id = reference.classicProjectID())
            classic.push_back(*id);
    if (!classic.empty() && session) {
        try {
            co_await session->deleteProjects(std::move(classic), stop);
        } catch (...) {
            // A cancellation is not a failure to log; it has to reach the caller so that the steps
            // below do not run.
            if (isCancellation(std::current_exception()))
                throw;
            Console::line("Failed to delete network projects: " + errorDescription(std::current_exception()));
        }
    }
    // A stop after the service's part leaves the agent projects as they are.
    if (stop.stop_requested())
        throw CancelledError();
    for (const auto& reference : references) {
        const auto projectID = reference.agentProjectID();
        if (!projectID)
            continue;
        // Looked up for each reference, since one selection can mix projects of this machine with
        // those of others. A project whose host is gone is skipped.
        const auto holder = projectOwner(reference, controller);
        if (!holder)
            continue;
        // Every project of one GitHub import goes with the one listed.
        if (const auto importID = holder->projectList().githubImportID(*projectID)) {
            // The list shows just the newest project of an import. Were B deleted alone, its older
            // sibling A would take its place in the list and the project would seem to come back.
            for (const auto& sibling : holder->projectList().projectIDs(*importID))
                holder->deleteProject(sibling);
        } else {
            holder->deleteProject(*projectID);
        }
    }
}

bool ProjectList::isLoadedWithoutAccount() const
{
    const auto* store = m_environment.gitHubAccountStore;
    // Without a store the answer is false, so agentEntries keeps listing the imports.
    return store && store->isLoadedWithoutAccount();
}

// Built anew on each call from the current projects, filter and settings; nothing is cached, so
// callers in a loop should keep the result. A source with a controller takes precedence over the
// session.
std::vector<ProjectListItem> ProjectList::items() const
{
    std::vector<ProjectListItem> items;
    if (m_source.controller)
        items = agentEntries(*m_source.controller, isLoadedWithoutAccount());
    else if (m_environment.session)
        items = classicEntries(*m_environment.session);
    filterAndSort(items, m_filter, settingValue<SettingsKeys::ProjectListSortPropertySetting>(*m_environment.defaults),
        settingValue<SettingsKeys::ProjectListSortOrderSetting>(*m_environment.defaults), controller());
    return items;
}

// Takes no account of the search filter. A search without matches therefore leaves an empty grid
// or table on display and does not bring up the page for having no projects.
bool ProjectList::hasProjects() const
{
    if (m_source.controller)
        return !m_source.controller->projectList().projectIDs().empty();
    if (!m_environment.session)
        return false;
    return m_environment.session->hasNonLearnProject();
}

// Gives an entry just when exactly one is selected and the list shows it. A selected project that
// the search hides yields nothing, because items() has already dropped it.
std::optional<ProjectListItem> ProjectList::selectedItem() const
{
    const auto& selected = m_selectionTracker.selectedProjects();
    if (selected.size() != 1)
        return std::nullopt;
    for (auto& item : items())
        if (item.id() == *selected.begin())
            return item;
    return std::nullopt;
}

const std::optional<ProjectReference> ProjectList::shareableProject() const
{
    if (auto item = selectedItem())
        return item->id().project;
    return std::nullopt;
}

// Serves both typing in the field and calls from elsewhere. For a call with "ab", the filter is
// stored, setText makes the field report its change, the nested call finds "ab" already stored and
// returns, and a single refresh follows. Storing after setText would break that.
void ProjectList::setFilter(std::string filter)
{
    if (filter == m_filter)
        return;
    m_filter = std::move(filter);
    if (m_search->text().toStdString() != m_filter)
        m_search->setText(QString::fromStdString(m_filter));
    refresh();
}

void ProjectList::watchSources()
{
    const auto changed = [this](std::uint64_t) { refresh(); };
    if (const auto& controller = m_source.controller) {
        // The set of projects has changed here, so the observers of the single states must be
        // rebuilt as well before the entries are read again.
        m_watches.push_back(controller->statesByID.changes().observe([this](std::uint64_t) {
            watchProjectStates();
            refresh();
        }));
        watchProjectStates();
        m_watches.push_back(controller->githubImports.changes().observe(changed));
        m_watches.push_back(controller->hasCompletedInitialLoad.changes().observe(changed));
        // The session's classic projects decide whether "No Projects" offers their upgrade.
        if (auto* session = m_environment.session)
            m_classicWatch = std::make_unique<SessionProjectsWatch>(*session, [this] { showUpgradeButtons(); });
    } else if (auto* session = m_environment.session) {
        // For a classic list the session's projects are the entries themselves, so a change calls
        // for a full refresh and not just for the upgrade buttons.
        m_classicWatch = std::make_unique<SessionProjectsWatch>(*session, [this] { refresh(); });
    }
    // Whether an account is loaded decides if imported projects are listed, so both parts of that
    // answer are observed.
    if (auto* store = m_environment.gitHubAccountStore) {
        m_watches.push_back(store->account.changes().observe(changed));
        m_watches.push_back(store->didLoadAccount.changes().observe(changed));
    }
}

void ProjectList::watchProjectStates()
{
    // What the entries and their order read of each project, changed in place by the
    // controller: one refresh for however many of them change together.
    m_stateWatches.clear();
    const auto later = [this](std::uint64_t) {
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        // Runs on a later turn of the event loop with this list as its context, so Qt drops the
        // call if the list is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the refresh, so that a change arriving during it can queue
                // another one.
                m_refreshQueued = false;
                refresh();
            },
            Qt::QueuedConnection);
    };
    for (const auto& [projectID, state] : m_source.controller->statesByID.value()) {
        // A project without a state has nothing to observe; it is picked up when the map next
        // changes and this runs again.
        if (!state)
            continue;
        m_stateWatches.push_back(state->projectName.changes().observe(later));
        m_stateWatches.push_back(state->projectUpdatedAt.changes().observe(later));
        m_stateWatches.push_back(state->listSupportedPlatforms.changes().observe(later));
        m_stateWatches.push_back(state->githubImportID.changes().observe(later));
    }
}

// Chooses between three pages in order: loading until the source has its first load, the empty
// page when it holds no projects, otherwise the entries. An agent source asks its controller
// whether it is loaded, a classic one relies on the list's own loading state.
void ProjectList::refresh()
{
    const bool loaded = m_source.controller ? m_source.controller->hasCompletedInitialLoad.value()
                                            : m_networkLoadingState.value() == NetworkLoadingState::loaded;
    if (!loaded) {
        showState(Shown::loading);
        return;
    }
    if (!hasProjects()) {
        showState(Shown::noProjects);
        return;
    }
    // Filled before the page is shown, because showState may scroll to the primary selection and
    // needs its row to be there.
    if (m_table)
        m_table->setProjects(items());
    else
        m_grid->setProjects(items());
    showState(Shown::projects);
}

// Whether a table exists is what tells list mode from grid mode; there is no separate flag that
// could disagree.
QWidget* ProjectList::content() const
{
    return m_table ? static_cast<QWidget*>(m_table) : m_grid;
}

// Leaves a table in place for list mode and none for grid mode. It neither fills the new table nor
// brings it to the front, so the caller follows it with refresh.
void ProjectList::showDisplayMode()
{
    const bool list = settingValue<SettingsKeys::ProjectListDisplayModeSetting>(*m_environment.defaults) == ProjectListDisplayMode::list;
    // Setting the check marks does not emit clicked, so the setting is not written back from here.
    m_gridMode->setChecked(!list);
    m_listMode->setChecked(list);
    if (list == (m_table != nullptr))
        return;
    // The table starts anew each time it is chosen; the selection is the list's and stays.
    if (m_table) {
        // These observers hold references to fields of the table, so they must end before it does.
        m_tableActionWatches.clear();
        m_stack->removeWidget(m_table);
        // Deleted from the event loop and not on the spot, so the table is not destroyed under a
        // call of its own that may have led here.
        m_table->deleteLater();
        m_table = nullptr;
        return;
    }
    m_table = new TableContent(
        m_selectionTracker, m_tableSortOrder, m_source.controller, m_environment.openProjectWindow, m_environment.session);
    m_table->setObjectName(QStringLiteral("project-table"));
    watchPendingActions(m_table->pendingUpgradeProject, m_table->pendingExportProject, m_tableActionWatches);
    m_stack->addWidget(m_table);
}

// Treats each field as a request that is taken once: the value is read, the field is emptied, and
// the project goes to its dialog. The change caused by emptying finds no value and does nothing,
// and asking for the same project again counts as a new request. The observers refer to the
// fields, so the fields must outlive the subscriptions put in the vector.
void ProjectList::watchPendingActions(ObservedField<std::optional<ClassicProject>>& upgrade,
    ObservedField<std::optional<ProjectReference>>& exportProject, std::vector<ObservableSubscription>& into)
{
    into.push_back(upgrade.changes().observe([this, &upgrade](std::uint64_t) {
        if (auto project = upgrade.value()) {
            upgrade.set(std::nullopt);
            m_upgradeAlerts->setPendingProject(std::move(project));
        }
    }));
    into.push_back(exportProject.changes().observe([this, &exportProject](std::uint64_t) {
        if (auto reference = exportProject.value()) {
            exportProject.set(std::nullopt);
            m_exportModifier->setProjectReference(std::move(reference));
        }
    }));
}

// Carries the settings over to the table's header; applyTableSortOrder goes the other way. Each
// writes just when the values differ, which is what stops the two from calling each other without
// end.
void ProjectList::syncTableSortOrder()
{
    const auto& defaults = *m_environment.defaults;
    const ProjectSortComparator wanted
        = ProjectSortComparator::fromSettings(settingValue<SettingsKeys::ProjectListSortPropertySetting>(defaults),
            settingValue<SettingsKeys::ProjectListSortOrderSetting>(defaults), nullptr);
    if (m_tableSortOrder.value() != std::vector { wanted })
        m_tableSortOrder.set({ wanted });
}

void ProjectList::applyTableSortOrder()
{
    // A copy, because writing a setting below can run syncTableSortOrder through the observers and
    // replace the field while this function still uses its first element.
    const auto current = m_tableSortOrder.value();
    // The table must have some order, so an emptied one is restored from the settings.
    if (current.empty()) {
        syncTableSortOrder();
        return;
    }
    auto& defaults = *m_environment.defaults;
    const auto& first = current.front();
    if (settingValue<SettingsKeys::ProjectListSortPropertySetting>(defaults) != first.property)
        setSettingValue<SettingsKeys::ProjectListSortPropertySetting>(defaults, first.property);
    // The comparator's direction is translated for its property before it is compared with the
    // setting, which stores natural or reversed.
    const auto stored = ProjectSortComparator::storedOrder(first.property, first.order);
    if (settingValue<SettingsKeys::ProjectListSortOrderSetting>(defaults) != stored)
        setSettingValue<SettingsKeys::ProjectListSortOrderSetting>(defaults, stored);
    // The settings hold a single property. If the table reports name and then updated, name is
    // stored and the field is cut down to it.
    if (current.size() > 1)
        m_tableSortOrder.set({ first });
}

void ProjectList::showState(Shown shown)
{
    // Worked out before the page and m_shown change. It is true on coming from another page or on
    // swapping grid and table, and false for a refresh of what is already on display, which must
    // not move the user's scroll position.
    const bool gridAppears = shown == Shown::projects && (m_shown != Shown::projects || m_stack->currentWidget() != content());
    m_shown = shown;
    switch (shown) {
    case Shown::loading: m_stack->setCurrentWidget(m_loading); break;
    case Shown::noProjects: m_stack->setCurrentWidget(m_noProjects); break;
    case Shown::projects: m_stack->setCurrentWidget(content()); break;
    }
    // The grid or table opens on the primary selection, in the middle of the pane.
    if (gridAppears)
        if (const auto& primary = m_selectionTracker.primarySelection()) {
            if (m_table)
                m_table->scrollToCentre(*primary);
            else
                m_grid->scrollToCentre(*primary);
        }
}

// Builds the empty page once, for the kind of source the list was given. The actions depend on
// that source: no new project for another machine's list, and the upgrade buttons just for an
// agent list with a session.
std::unique_ptr<QWidget> ProjectList::makeNoProjects()
{
    const bool classic = m_source.isClassic();
    auto view = SessionPlaceholders::contentUnavailable(
        QStringLiteral("No Projects"), classic ? QStringLiteral("app") : QStringLiteral("bolt.fill"));
    view->setObjectName(QStringLiteral("no-projects"));
    // The placeholder's layout is taken to be a vertical box that ends in a stretch; the
    // insertions at the end of this function depend on both.
    auto* layout = qobject_cast<QVBoxLayout*>(view->layout());
    const QString description
        = classic ? QStringLiteral("Build an app by chatting with AI") : QStringLiteral("Build a version-controlled, multi-file project");
    auto* text = new QLabel(description, view.get());
    text->setAccessibleName(description);
    text->setAlignment(Qt::AlignCenter);
    auto* actions = new QVBoxLayout();
    actions->setSpacing(Theme::compact);
    actions->setContentsMargins(0, Theme::tight, 0, 0);
    // Another machine's projects are made on that machine.
    const bool remote = m_source.controller && m_source.controller->serverIdentity().has_value();
    if (!remote) {
        auto* newProject = capsuleButton(QStringLiteral("New Project"), view.get());
        newProject->setObjectName(QStringLiteral("new-project-button"));
        adaptiveProminentButtonStyle(newProject);
        connect(newProject, &QPushButton::clicked, this, [this] { openNewProject(); });
        actions->addWidget(newProject, 0, Qt::AlignHCenter);
    }
    // Offered on the agent list while the session holds classic projects to upgrade; they
    // come and go with those projects (showUpgradeButtons).
    if (!classic && m_environment.session) {
        auto* upgrade = capsuleButton(QStringLiteral("Upgrade a Classic Project"), view.get());
        upgrade->setObjectName(QStringLiteral("upgrade-classic-project-button"));
        connect(upgrade, &QPushButton::clicked, this, [this] { showUpgradeInfo(); });
        actions->addWidget(upgrade, 0, Qt::AlignHCenter);
        auto* moreInformation = capsuleButton(QStringLiteral("More Information"), view.get());
        moreInformation->setObjectName(QStringLiteral("more-information-button"));
        connect(moreInformation, &QPushButton::clicked, this, [moreInformation] {
            showPopover(new AgentPopoverContent(std::nullopt), moreInformation, PopoverEdge::below);
        });
        actions->addWidget(moreInformation, 0, Qt::AlignHCenter);
        // Kept so that showUpgradeButtons can show and hide them later. They are made together, so
        // testing one of them covers both.
        m_upgradeButton = upgrade;
        m_moreInformationButton = moreInformation;
    }
    // Between the title and the closing stretch.
    const int end = layout->count() - 1;
    layout->insertWidget(end, text);
    layout->insertLayout(end + 1, actions);
    return view;
}

// Does nothing on a list that was built without these buttons. Otherwise both follow whether the
// session still has a project to upgrade.
void ProjectList::showUpgradeButtons()
{
    if (!m_upgradeButton)
        return;
    const bool offered = m_environment.session && m_environment.session->hasNonLearnProject();
    m_upgradeButton->setVisible(offered);
    m_moreInformationButton->setVisible(offered);
}

void ProjectList::showUpgradeInfo()
{
    // One sheet at a time: a further click while it is held opens no second one.
    if (m_upgradeInfo)
        return;
    auto* sheet = new UpgradeClassicProjectSheet(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_upgradeInfo = sheet;
    sheet->show();
}

// Rebuilt from scratch whenever a sort setting changes, because the two order labels depend on the
// property: sorting by name offers A-Z and Z-A, sorting by platforms offers iPhone First and Mac
// First.
void ProjectList::buildOrderMenu()
{
    QMenu* menu = m_order->menu();
    menu->clear();
    auto& defaults = *m_environment.defaults;
    const auto property = settingValue<SettingsKeys::ProjectListSortPropertySetting>(defaults);
    const auto order = settingValue<SettingsKeys::ProjectListSortOrderSetting>(defaults);
    menu->addSection(QStringLiteral("Sort by"));
    // An action group is exclusive by default, so checking one choice unchecks the others; the
    // orders below get a group of their own.
    auto* properties = new QActionGroup(menu);
    const std::pair<ProjectListSortProperty, QString> propertyChoices[] = {
        { ProjectListSortProperty::name, QStringLiteral("Name") },
        { ProjectListSortProperty::platforms, QStringLiteral("Platforms") },
        { ProjectListSortProperty::updatedAt, QStringLiteral("Updated") },
    };
    for (const auto& [choice, title] : propertyChoices) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(choice == property);
        properties->addAction(action);
        // Triggered comes from choosing the entry and not from setChecked above, so building the
        // menu writes no setting.
        connect(action, &QAction::triggered, this,
            [this, choice = choice] { setSettingValue<SettingsKeys::ProjectListSortPropertySetting>(*m_environment.defaults, choice); });
    }
    menu->addSeparator();
    auto* orders = new QActionGroup(menu);
    const auto [natural, reversed] = orderLabels(property);
    for (const auto& [choice, title] :
        { std::pair { ProjectListSortOrder::natural, natural }, std::pair { ProjectListSortOrder::reversed, reversed } }) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(choice == order);
        orders->addAction(action);
        connect(action, &QAction::triggered, this,
            [this, choice = choice] { setSettingValue<SettingsKeys::ProjectListSortOrderSetting>(*m_environment.defaults, choice); });
    }
}

// The load waits for the first showing, so a list that is created but not yet shown makes no
// request.
void ProjectList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startInitialLoadIfNeeded();
}

void ProjectList::startInitialLoadIfNeeded()
{
    // Agent lists are left out, since their controller reports its own first load. The flag makes
    // this a single attempt: hiding and showing the list again does not repeat it.
    if (!m_source.isClassic() || m_networkLoadingState.value() != NetworkLoadingState::unloaded || m_initialLoadChecked)
        return;
    m_initialLoadChecked = true;
    // The projects held since an earlier load show at once; the refresh still runs.
    if (m_environment.appStateManager && m_environment.appStateManager->hasCompletedInitialProjectLoad.value())
        m_networkLoadingState.set(NetworkLoadingState::loaded);
    // Owned by the list's life: it ends with the list, and the list goes with the session.
    m_initialLoad
        = std::make_unique<TaskHandle>(this, [list = QPointer<ProjectList>(this)](std::stop_token) { return loadNetworkProjects(list); });
}

// Takes a guarded pointer instead of running as a member, because the list can be destroyed while
// the request is suspended. The pointer is tested again after each step that could have ended the
// list.
Task<> ProjectList::loadNetworkProjects(QPointer<ProjectList> list)
{
    if (!list)
        co_return;
    // A list already marked as loaded keeps showing its projects during the request; going back to
    // loading would replace them with the progress page.
    if (list->m_networkLoadingState.value() != NetworkLoadingState::loaded)
        list->m_networkLoadingState.set(NetworkLoadingState::loading);
    if (auto* session = list->m_environment.session) {
        try {
            co_await session->refreshProjects();
        } catch (...) {
            // A cancelled load ends here without marking anything as loaded. Other failures are
            // logged and the load goes on to count as done, so the list shows the projects it
            // holds or the empty page, not endless progress.
            if (isCancellation(std::current_exception()))
                throw;
            Console::line("Failed to refresh projects: " + errorDescription(std::current_exception()));
        }
    }
    if (!list)
        co_return;
    auto& environment = list->m_environment;
    const bool noAgentProjects
        = !environment.agentProjectController || environment.agentProjectController->projectList().projectIDs().empty();
    // Both kinds must be absent: with agent projects around, an empty classic list neither clears
    // the selection nor opens a window.
    if (!list->hasProjects() && noAgentProjects) {
        list->m_selectionTracker.setSelection({});
        if (environment.appStateManager && !environment.appStateManager->hasHandledEmptyProjectsLaunch.value()) {
            // Marked before the window opens, so that nothing set off by opening it can find the
            // launch unhandled and open a second one.
            environment.appStateManager->hasHandledEmptyProjectsLaunch.set(true);
            environment.openProjectWindow(OpenProject::makeNew(ProjectSource::classic));
        }
    }
    // Opening a window runs code outside this list that may close it. The environment is a
    // reference into the list, so it must not be touched before this test.
    if (!list)
        co_return;
    if (environment.appStateManager)
        environment.appStateManager->hasCompletedInitialProjectLoad.set(true);
    // Comes last, because its observer refreshes the list and with that replaces the progress
    // page.
    list->m_networkLoadingState.set(NetworkLoadingState::loaded);
}

void ProjectList::openNewProject()
{
    // The new project is of the kind this list shows, classic or agent.
    m_environment.openProjectWindow(OpenProject::makeNew(m_source.isClassic() ? ProjectSource::classic : ProjectSource::agent));
}

} // namespace vorlix
