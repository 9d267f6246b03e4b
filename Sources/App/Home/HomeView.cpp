/*
 * Lays out the home screen: a toolbar, a sidebar of project tabs and remote machines, and a detail
 * pane for the current choice. The selection is a tab plus an optional machine, and the machine
 * wins while it is set. A click, a new session, a changed setting or newly found machines update
 * the members first; refreshSidebar(), refreshChrome() and rebuildDetail() then derive the widgets
 * from them and may be called repeatedly. The sidebar is rebuilt from scratch with its signals
 * blocked, whereas the detail is replaced just when one of its inputs differs. Relay discovery
 * needs a session and both relay settings.
 */
#include "App/Home/HomeView.h"

#include "App/Home/BetaBadge.h"
#include "App/Home/DiscoveredHostRow.h"
#include "App/Home/ServerDetailView.h"
#include "App/State/SessionProjectsWatch.h"
#include "App/Home/SettingsButton.h"
#include "App/Kit/SettingsKeys.h"
#include "App/SignIn/SessionPlaceholders.h"
#include "App/SignIn/SessionRestoreView.h"
#include "App/State/AppStateManager.h"
#include "App/Kit/FocusedValues.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectProtocol/Protocol/ProtocolCompatibility.h"
#include "Service/Relay/RelayDiscovery.h"
#include "Service/Session/Session.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QStyle>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The ideal widths are just the splitter's first sizes; the limits hold afterwards. With both
// columns shown the content needs at least 280 + 600 = 880 pixels, besides the splitter's handle.
constexpr int sidebarMinimumWidth = 280;
constexpr int sidebarIdealWidth = 320;
constexpr int sidebarMaximumWidth = 400;
constexpr int detailMinimumWidth = 600;
constexpr int detailIdealWidth = 800;
constexpr int homeMinimumHeight = 480;
constexpr int settingsButtonPadding = 8;
// Sidebar rows of machines carry the relay's identifier of the machine.
constexpr int hostRole = Qt::UserRole + 1;

QString tabLabel(ProjectListTab tab)
{
    return tab == ProjectListTab::agentProjects ? QStringLiteral("Agent") : QStringLiteral("Classic");
}

QString tabSymbol(ProjectListTab tab)
{
    return tab == ProjectListTab::agentProjects ? QStringLiteral("bolt.fill") : QStringLiteral("app");
}

// The badge right after the row's label: the row paints its own icon and text, and the widget
// over it holds the badge where the text ends. A press beside the badge selects the row.
class BadgedRowLabel final : public QWidget {
public:
    BadgedRowLabel(QListWidget& list, QListWidgetItem& row, BetaBadge* badge) : m_list(list), m_row(row)
    {
        auto* layout = new QHBoxLayout(this);
        const QFontMetrics metrics(list.font());
        // An unset icon size is invalid, and the font's height stands in for it. With a focus
        // margin of 3, a 16 pixel icon and a text 40 pixels wide, the badge starts at 2 * 3 + 16 +
        // 40 = 62 plus Theme::compact.
        const int iconSide = list.iconSize().isValid() ? list.iconSize().width() : metrics.height();
        // The style's margins around the icon and between it and the text.
        const int textStart = 2 * list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + iconSide + Theme::compact;
        layout->setContentsMargins(textStart + metrics.horizontalAdvance(row.text()), 0, 0, 0);
        layout->setSpacing(0);
        badge->setParent(this);
        layout->addWidget(badge, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        // The selection's own signal: the list's are held back while the sidebar is rebuilt.
        // The row is only compared, never read: it may be gone by then.
        const auto follow = [&list, row = &row, badge] { badge->setOnSelectedRow(list.currentItem() == row); };
        // The badge is the connection's context, so the connection ends when the row's widgets are
        // deleted and the lambda cannot reach a badge that is gone.
        connect(list.selectionModel(), &QItemSelectionModel::currentChanged, badge, follow);
        follow();
    }

protected:
    // This widget lies over the row and takes its mouse presses, so it has to select the row
    // itself; the list then reports the change as it would for a click on a plain row.
    void mousePressEvent(QMouseEvent*) override { m_list.setCurrentItem(&m_row); }

private:
    QListWidget& m_list;
    QListWidgetItem& m_row;
};

// A section's title over its rows: smaller and fainter than they are, and with room above it, so
// that its letters are not cut off at the list's top.
QListWidgetItem* sectionHeader(const QString& title, QListWidget& list)
{
    auto* header = new QListWidgetItem(title, &list);
    // A header carries neither a tab nor a machine, and the row handler would read its missing tab
    // as 0. Without flags it is disabled, so clicks and arrow keys do not make it current.
    header->setFlags(Qt::NoItemFlags);
    const Theme theme(list.palette());
    QFont font = theme.font(Theme::TypeSize::Footnote);
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    header->setForeground(theme.color(Theme::Role::SecondaryText));
    header->setTextAlignment(Qt::AlignLeading | Qt::AlignBottom);
    header->setSizeHint(QSize(0, QFontMetrics(font).height() + Theme::compact + Theme::tight));
    return header;
}

} // namespace

HomeView::HomeView(Environment environment, QWidget* parent) : QWidget(parent), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("home-view"));
    setMinimumHeight(homeMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(Theme::standard, Theme::tight, Theme::standard, Theme::tight);
    const QColor symbolColour = Theme(palette()).color(Theme::Role::Text);
    m_sidebarToggle = new QToolButton(this);
    m_sidebarToggle->setObjectName(QStringLiteral("sidebar-toggle"));
    m_sidebarToggle->setAccessibleName(QStringLiteral("Toggle Sidebar"));
    m_sidebarToggle->setToolTip(QStringLiteral("Toggle Sidebar"));
    m_sidebarToggle->setIcon(symbolIcon(QStringLiteral("sidebar.left"), symbolColour));
    connect(m_sidebarToggle, &QToolButton::clicked, this, [this] { setSidebarShown(!isSidebarVisible()); });
    bar->addWidget(m_sidebarToggle);
    m_newProject = new QToolButton(this);
    m_newProject->setObjectName(QStringLiteral("new-project"));
    m_newProject->setAccessibleName(QStringLiteral("New Project"));
    m_newProject->setToolTip(QStringLiteral("New Project"));
    m_newProject->setIcon(symbolIcon(QStringLiteral("plus"), symbolColour));
    // With a menu set, a press opens it; refreshChrome() takes the menu away for classic projects,
    // where the click itself is the action.
    m_newProject->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(m_newProject);
    bar->addSpacing(Theme::compact);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("home-title"));
    m_title->setFont(Theme(palette()).font(Theme::TypeSize::Title));
    bar->addWidget(m_title);
    bar->addStretch(1);
    layout->addLayout(bar);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_sidebarColumn = new QWidget(m_split);
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(sidebarMaximumWidth);
    auto* sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_sidebar = new QListWidget(m_sidebarColumn);
    m_sidebar->setObjectName(QStringLiteral("home-sidebar"));
    m_sidebar->setAccessibleName(QStringLiteral("Sidebar"));
    sidebarLayout->addWidget(m_sidebar, 1);
    // Pinned along the sidebar's bottom edge, across its width.
    auto* settingsBar = new QVBoxLayout();
    settingsBar->setContentsMargins(settingsButtonPadding, settingsButtonPadding, settingsButtonPadding, settingsButtonPadding);
    settingsBar->addWidget(new SettingsButton(m_environment.openSettings, m_sidebarColumn));
    sidebarLayout->addLayout(settingsBar);
    m_detail = new QWidget(m_split);
    m_detail->setObjectName(QStringLiteral("home-detail"));
    m_detail->setMinimumWidth(detailMinimumWidth);
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_split->addWidget(m_sidebarColumn);
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ sidebarIdealWidth, detailIdealWidth });
    layout->addWidget(m_split, 1);

    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        const QListWidgetItem* item = m_sidebar->item(row);
        if (const QVariant hostID = item->data(hostRole); hostID.isValid()) {
            if (!m_relayDiscovery)
                return;
            // select() rebuilds the sidebar and so deletes item. The loop goes on afterwards with
            // hostID, which is a copy, and item is not touched again.
            for (const auto& host : m_relayDiscovery->hosts().value())
                if (QString::fromStdString(host.id.rawValue) == hostID.toString())
                    select(host);
            return;
        }
        const auto tab = static_cast<ProjectListTab>(item->data(Qt::UserRole).toInt());
        if (tab != m_selection || m_selectedHost)
            select(tab);
    });
    // Both keys share this observer, and it reads both values again: turning one on while the
    // other is off still yields false.
    const auto relaySetting = [this](const auto&) {
        relaySettingDidChange(settingValue<SettingsKeys::RelayHostEnabled>(*m_environment.defaults)
            && settingValue<SettingsKeys::RelayBrowserEnabled>(*m_environment.defaults));
    };
    m_relayHostWatch = m_environment.defaults->observe(SettingsKeys::RelayHostEnabled::key, relaySetting);
    m_relayBrowserWatch = m_environment.defaults->observe(SettingsKeys::RelayBrowserEnabled::key, relaySetting);
    m_visibilityWatch = m_environment.defaults->observe(SettingsKeys::HomeSidebarVisibilitySetting::key, [this](const auto&) { refreshChrome(); });
    m_sessionWatch = m_environment.client->sessionChanges().observe([this](VorlixClient::Session*) { sessionDidChange(); });
    if (m_environment.servicesChanges)
        m_servicesWatch = m_environment.servicesChanges->observe([this](std::uint64_t) { rebuildDetail(); });

    // The session comes first, because restoreSavedTab() has to know whether there are classic
    // projects. The closing rebuildDetail() returns at once when the earlier calls already built
    // the same detail.
    sessionDidChange();
    publishMenuValues();
    restoreSavedTab();
    rebuildDetail();
}

HomeView::~HomeView()
{
    m_hostsWatch = {};
    // This refreshes the sidebar, which still exists at this point: child widgets are deleted by
    // QWidget's destructor, after this body.
    stopRelayDiscovery();
}

VorlixClient::Session* HomeView::session() const
{
    return m_environment.client->session();
}

bool HomeView::hasNonLearnProject() const
{
    const auto* current = session();
    return current && current->hasNonLearnProject();
}

// A machine's name takes precedence. The agent tab is titled Agent just when the classic tab
// stands beside it; as the single tab it is titled Projects.
QString HomeView::title() const
{
    if (m_selectedHost)
        return QString::fromStdString(m_selectedHost->name);
    if (m_selection == ProjectListTab::classicProjects)
        return QStringLiteral("Classic");
    return hasNonLearnProject() ? QStringLiteral("Agent") : QStringLiteral("Projects");
}

// The members are set before the refreshes because those read them. Choosing the current tab again
// does nothing, unless a machine is selected: then it leaves the machine.
void HomeView::select(ProjectListTab tab)
{
    if (tab == m_selection && !m_selectedHost)
        return;
    m_selection = tab;
    m_selectedHost.reset();
    // Every tab chosen is remembered.
    setSettingValue<SettingsKeys::HomeSelectedTab>(*m_environment.defaults, std::string(rawValue(tab)));
    refreshSidebar();
    refreshChrome();
    rebuildDetail();
    publishMenuValues();
}

// The tab stays in m_selection underneath the machine, so code that depends on the selection has
// to ask m_selectedHost first. The host is copied, since the sidebar's handler passes a reference
// into the discovery's list.
void HomeView::select(const RelayHost& host)
{
    if (m_selectedHost == host)
        return;
    // A machine is never remembered as the tab.
    m_selectedHost = host;
    refreshSidebar();
    refreshChrome();
    rebuildDetail();
    publishMenuValues();
}

std::optional<ProjectSource> HomeView::projectSource() const
{
    if (m_selectedHost)
        return std::nullopt;
    return m_selection == ProjectListTab::classicProjects ? ProjectSource::classic : ProjectSource::agent;
}

bool HomeView::isSidebarVisible() const
{
    return settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(*m_environment.defaults) != HomeSidebarVisibility::detailOnly;
}

void HomeView::setSidebarShown(bool shown)
{
    auto& defaults = *m_environment.defaults;
    // Before the first decision the sidebar follows the user without anything being stored.
    if (settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(defaults) == HomeSidebarVisibility::unset) {
        m_sidebarColumn->setVisible(shown);
        return;
    }
    // The column is not touched here: the observer on this key calls refreshChrome(), which reads
    // the stored value back and shows or hides it.
    setSettingValue<SettingsKeys::HomeSidebarVisibilitySetting>(defaults, shown ? HomeSidebarVisibility::all : HomeSidebarVisibility::detailOnly);
}

void HomeView::sessionDidChange()
{
    m_classicWatch.reset();
    if (auto* current = session()) {
        const auto changed = [this] {
            const bool now = hasNonLearnProject();
            // Just a flip of the answer matters: going from two such projects to three leaves it
            // true, and nothing is refreshed. The detail is left alone either way, since the
            // answer is not among its inputs.
            if (m_hadNonLearnProject == now)
                return;
            m_hadNonLearnProject = now;
            applyInitialSidebarVisibility();
            refreshSidebar();
            refreshChrome();
        };
        m_classicWatch = std::make_unique<SessionProjectsWatch>(*current, changed);
        m_hadNonLearnProject = hasNonLearnProject();
        startRelayDiscoveryIfNeeded();
        applyInitialSidebarVisibility();
    } else {
        m_hadNonLearnProject.reset();
        // The selection stays as it was.
        stopRelayDiscovery();
    }
    refreshSidebar();
    refreshChrome();
    rebuildDetail();
}

// Decides once: a stored value other than unset ends the function, so a later gain or loss of
// projects does not override what the user chose. Without a session there is nothing to judge by
// yet, and the setting stays unset.
void HomeView::applyInitialSidebarVisibility()
{
    auto& defaults = *m_environment.defaults;
    if (!session() || settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(defaults) != HomeSidebarVisibility::unset)
        return;
    // Users without classic projects have one tab: the sidebar starts hidden for them.
    setSettingValue<SettingsKeys::HomeSidebarVisibilitySetting>(
        defaults, hasNonLearnProject() ? HomeSidebarVisibility::automatic : HomeSidebarVisibility::detailOnly);
}

// A stored value that names no tab leaves the selection as it is. A saved classic tab falls back
// to the agent tab when there are no classic projects, because the sidebar then has no row for it.
void HomeView::restoreSavedTab()
{
    const auto saved = fromRawValue<ProjectListTab>(settingValue<SettingsKeys::HomeSelectedTab>(*m_environment.defaults));
    if (!saved)
        return;
    select(*saved == ProjectListTab::classicProjects && !hasNonLearnProject() ? ProjectListTab::agentProjects : *saved);
}

void HomeView::refreshSidebar()
{
    // clear() and setCurrentItem() would otherwise emit currentRowChanged, and its handler could
    // call select() and come back here in the middle of the rebuild.
    const QSignalBlocker blocker(m_sidebar);
    // The rows' own widgets (the badge, the machines' rows) go with them, at once off screen.
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (QWidget* shown = m_sidebar->itemWidget(item)) {
            shown->hide();
            m_sidebar->removeItemWidget(item);
        }
    }
    m_sidebar->clear();
    const QColor symbolColour = Theme(palette()).color(Theme::Role::Text);
    if (hasNonLearnProject()) {
        sectionHeader(QStringLiteral("Projects"), *m_sidebar);
        for (const auto tab : { ProjectListTab::agentProjects, ProjectListTab::classicProjects }) {
            auto* row = new QListWidgetItem(symbolIcon(tabSymbol(tab), symbolColour), tabLabel(tab), m_sidebar);
            row->setData(Qt::UserRole, static_cast<int>(tab));
            if (auto* badge = BetaBadge::make(tab))
                m_sidebar->setItemWidget(row, new BadgedRowLabel(*m_sidebar, *row, badge));
            if (tab == m_selection && !m_selectedHost)
                m_sidebar->setCurrentItem(row);
        }
    } else {
        auto* row = new QListWidgetItem(symbolIcon(QStringLiteral("bolt.fill"), symbolColour), QStringLiteral("Projects"), m_sidebar);
        row->setData(Qt::UserRole, static_cast<int>(ProjectListTab::agentProjects));
        if (m_selection == ProjectListTab::agentProjects && !m_selectedHost)
            m_sidebar->setCurrentItem(row);
    }
    const auto hosts = m_relayDiscovery ? m_relayDiscovery->hosts().value() : std::vector<RelayHost> {};
    if (hosts.empty())
        return;
    sectionHeader(QStringLiteral("Remote"), *m_sidebar);
    for (const auto& host : hosts) {
        auto* row = new QListWidgetItem(m_sidebar);
        // The identifier is stored rather than the host, so a click picks up the host's data as
        // discovery has it at that moment.
        row->setData(hostRole, QString::fromStdString(host.id.rawValue));
        // The name is the row's own text too, for readers of the list; shown by the row widget.
        row->setData(Qt::AccessibleTextRole, QString::fromStdString(host.name));
        auto* label = new DiscoveredHostRow(host.name, host.deviceType, host.minProtocolVersion, host.maxProtocolVersion);
        // The item has no visible text or icon of its own to take a height from, so it borrows the
        // widget's.
        row->setSizeHint(label->sizeHint());
        m_sidebar->setItemWidget(row, label);
        // Compared by ID, so a machine stays marked when its other details change. If it has left
        // the list no row is current, and m_selectedHost remains set.
        if (m_selectedHost && m_selectedHost->id == host.id)
            m_sidebar->setCurrentItem(row);
    }
}

// Brings the title, the sidebar column and the New Project button in line with the members. The
// button has three forms: no action for a machine, a menu for the agent tab, a plain click for the
// classic tab.
void HomeView::refreshChrome()
{
    m_title->setText(title());
    m_title->setAccessibleName(title());
    m_sidebarColumn->setVisible(isSidebarVisible());
    const bool signedIn = session() != nullptr;
    m_newProject->setEnabled(signedIn && !m_selectedHost);
    if (m_selectedHost) {
        // A plain button without an action while a machine is selected.
        if (auto* menu = m_newProject->menu()) {
            m_newProject->setMenu(nullptr);
            // deleteLater() waits for the event loop, so a refresh that happens while the menu is
            // still handling an action does not delete it underneath.
            menu->deleteLater();
        }
        m_newProject->disconnect(this);
    } else if (m_selection == ProjectListTab::agentProjects) {
        // An existing menu is kept, so repeated refreshes neither pile up menus nor replace one
        // that is open.
        if (!m_newProject->menu()) {
            auto* menu = new QMenu(m_newProject);
            QAction* action = menu->addAction(QStringLiteral("New Project…"));
            connect(action, &QAction::triggered, this, [this] { newProject(ProjectSource::agent); });
            QAction* gitHub = menu->addAction(QStringLiteral("Add GitHub Repository…"));
            gitHub->setObjectName(QStringLiteral("add-github-repository"));
            connect(gitHub, &QAction::triggered, this, [this] {
                if (m_environment.openWindow)
                    m_environment.openWindow("github-import");
            });
            m_newProject->setMenu(menu);
        }
        m_newProject->disconnect(this);
    } else {
        if (auto* menu = m_newProject->menu()) {
            m_newProject->setMenu(nullptr);
            menu->deleteLater();
        }
        // Without this each refresh would add another connection, and after three refreshes one
        // click would ask for three new projects.
        m_newProject->disconnect(this);
        connect(m_newProject, &QToolButton::clicked, this, [this] { newProject(ProjectSource::classic); });
    }
}

void HomeView::newProject(ProjectSource source)
{
    if (session())
        m_environment.openProjectWindow(OpenProject::makeNew(source));
}

void HomeView::rebuildDetail()
{
    auto* current = session();
    auto manager = current && m_environment.projectStateManager ? m_environment.projectStateManager() : nullptr;
    // Without a session the tab has no effect on the detail, so it is left out of the comparison:
    // changing tabs then keeps the restore view.
    const std::optional<ProjectListTab> tab = current ? std::optional(m_selection) : std::nullopt;
    // m_builtDetail tells the first call from later ones: with no session, manager, tab or
    // machine, the remembered inputs could equal the current ones before anything was built.
    if (m_builtDetail && current == m_builtForSession && manager == m_builtForManager && tab == m_builtForTab && m_selectedHost == m_builtForHost)
        return;
    m_builtDetail = true;
    m_builtForSession = current;
    m_builtForManager = manager;
    m_builtForTab = tab;
    m_builtForHost = m_selectedHost;

    std::unique_ptr<QWidget> next;
    // The order matters: a machine comes before the session check, and makeHostDetail() copes with
    // a missing session itself. With a session but no manager, an empty widget holds the place
    // until a later call finds changed inputs and builds the list.
    if (m_selectedHost) {
        next = makeHostDetail(*m_selectedHost);
    } else if (!current) {
        next = std::make_unique<SessionRestoreView>(*m_environment.client, [] { return SessionPlaceholders::largeProgress(); });
    } else if (manager) {
        auto environment = listEnvironment(current, manager);
        const auto source = m_selection == ProjectListTab::agentProjects ? ProjectList::Source::agent(manager->agentProjectController())
                                                                         : ProjectList::Source::classic();
        next = std::make_unique<ProjectList>(source, std::move(environment));
    } else {
        next = std::make_unique<QWidget>();
    }
    // Null unless the detail is itself a ProjectList; one that ServerDetailView makes for a
    // machine does not count.
    m_list = qobject_cast<ProjectList*>(next.get());
    QWidget* made = next.release();
    SessionPlaceholders::replaceChild(m_detail, m_detailContent, made);
    m_detailContent = made;
}

// The manager must not be null, as it is dereferenced here; both callers check it first.
ProjectList::Environment HomeView::listEnvironment(VorlixClient::Session* session, const std::shared_ptr<ProjectStateManager>& manager) const
{
    ProjectList::Environment environment;
    environment.session = session;
    environment.appStateManager = m_environment.appStateManager;
    environment.openProjectWindow = m_environment.openProjectWindow;
    environment.agentProjectController = manager->agentProjectController();
    environment.projectStateManager = manager;
    environment.gitHubAccountStore = m_environment.gitHubAccountStore;
    environment.defaults = m_environment.defaults;
    return environment;
}

std::unique_ptr<QWidget> HomeView::makeHostDetail(const RelayHost& host)
{
    // Versions are checked before the session, so an incompatible machine gets its own view even
    // while nobody is signed in.
    const auto compatibility = ProtocolCompatibility::check(host.minProtocolVersion, host.maxProtocolVersion);
    if (!compatibility.allowsConnection())
        return incompatibleHostView(host.name, compatibility);
    auto* current = session();
    // The manager is asked for only with a session, so once it is non-null current is too, and the
    // code below uses it unchecked.
    auto manager = current && m_environment.projectStateManager ? m_environment.projectStateManager() : nullptr;
    if (!manager)
        return std::make_unique<QWidget>();
    // The machine's projects in the ordinary list, over the controller of that machine.
    auto makeList = [environment = listEnvironment(current, manager)](std::shared_ptr<AgentProjectController> controller) -> std::unique_ptr<QWidget> {
        // The lambda may run after this function has returned, so it owns a copy of the
        // environment and makes a new list for each controller it is given.
        return std::make_unique<ProjectList>(ProjectList::Source::agent(std::move(controller)), environment);
    };
    return std::make_unique<ServerDetailView>(host.id.rawValue, ServerIdentity(ServerIdentity::Relay { host.id }), host.name,
        ServerDetailView::connectThroughRelay(host, m_environment.relayEnvironment.value_or(current->apiClient().environment()),
            current->apiClient().sessionToken().value_or("")),
        std::move(makeList));
}

void HomeView::startRelayDiscoveryIfNeeded()
{
    auto* current = session();
    // A running discovery is left as it is, so calling this again does not start a second one.
    if (!current || m_relayDiscovery || !settingValue<SettingsKeys::RelayHostEnabled>(*m_environment.defaults)
        || !settingValue<SettingsKeys::RelayBrowserEnabled>(*m_environment.defaults))
        return;
    m_relayDiscovery = std::make_unique<RelayDiscovery>(m_environment.relayEnvironment.value_or(current->apiClient().environment()),
        current->apiClient().sessionToken().value_or(""),
        Clock::current(), m_environment.wakeBusAddress);
    // The observer is in place before start(), so the first machines found also reach the sidebar.
    m_hostsWatch = m_relayDiscovery->hosts().observe([this](const auto&) { refreshSidebar(); });
    m_relayDiscovery->start();
}

void HomeView::stopRelayDiscovery()
{
    if (!m_relayDiscovery)
        return;
    // The watch goes first, so that stopping cannot call back into the sidebar. Discovery is reset
    // before the refresh because refreshSidebar() asks it for machines; with it gone the Remote
    // section disappears.
    m_hostsWatch = {};
    m_relayDiscovery->stop();
    m_relayDiscovery.reset();
    refreshSidebar();
}

void HomeView::relaySettingDidChange(bool isEnabled)
{
    if (isEnabled) {
        startRelayDiscoveryIfNeeded();
        return;
    }
    stopRelayDiscovery();
    // Turning the relay off also leaves a selected machine. The agent tab is chosen even if the
    // classic one lay beneath, and select() stores that choice.
    if (m_selectedHost)
        select(ProjectListTab::agentProjects);
}

} // namespace vorlix
