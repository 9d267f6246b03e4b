/*
 * Fills the project window's two toolbars once and from then on adjusts them in place. The
 * constructor builds both bars, starts watching the focused values, the share picker and the
 * set-up popover, then rebuilds. Later changes go through scheduleRebuild(), which folds them into
 * one queued rebuild(); that takes a single snapshot from the window's `state` callback and sets
 * visibility, enabled state and tint from it. Items are found by the object names of their
 * actions, so names and lookups must agree. The share link is the exception to updating in place:
 * it is made, replaced and removed as the project changes.
 */
#include "App/ProjectWindow/ProjectWindowToolbar.h"

#include "App/Kit/FocusedValues.h"
#include "App/ProjectEditor/ProjectView.h"
#include "App/Sharing/AgentProjectShareLink.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QAction>
#include <QMetaObject>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>

namespace vorlix {

namespace {

// A project's kind decides most of the rules below; `isNew` stands for a project that has no
// reference yet.
enum class Kind { isNew, classic, agent, remote };

Kind kind(const OpenProject& project)
{
    const auto* reference = project.reference();
    if (!reference)
        return Kind::isNew;
    // The cases follow the order of the alternatives in the reference's value: 0 is classic, 1 is
    // agent and whatever comes after counts as remote. Reordering those alternatives would change
    // the kinds without a compile error.
    switch (reference->value.index()) {
    case 0: return Kind::classic;
    case 1: return Kind::agent;
    default: return Kind::remote;
    }
}

// The bar starts without a parent. Its toggle action is hidden because a main window lists that
// action in its context menu, where the user could switch the bar off.
QToolBar* makeBar(const QString& name)
{
    auto* bar = new QToolBar(name);
    bar->setAccessibleName(name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return bar;
}

// The icon is coloured once, from the palette the button has now, so a button whose colour changes
// later needs a new icon, as rebuild() gives the version control button. The title stays set
// although only the icon is drawn.
QToolButton* makeButton(const QString& title, const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setIcon(symbolIcon(symbol, Theme(button->palette()).color(Theme::Role::Text)));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

// The spacer has no parent until a toolbar takes it over in addItem().
QWidget* makeSpacer(bool flexible)
{
    auto* spacer = new QWidget;
    if (flexible)
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    else
        spacer->setFixedWidth(Theme::wide);
    return spacer;
}

// A stretch that centres the principal item; not an item of its own.
QWidget* makeStretch()
{
    auto* stretch = new QWidget;
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return stretch;
}

// Until the run-target button is joined in: its title, help and enabled rule, and no popover.
RunTargetControl placeholderRunTargetControl(QWidget* parent)
{
    auto* button = makeButton(QStringLiteral("Run on…"), QStringLiteral("macbook.and.iphone"), QStringLiteral("Run on…"), parent);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The guarded pointer turns an update that arrives after the button is gone into a no-op.
    return { button, [button = QPointer(button)](const ExternalRunnerToolbarButtonFields& fields) {
                if (button)
                    button->setEnabled(fields.canRun);
            } };
}

// Names the visible items in bar order. Actions without an object name, such as the centring
// stretches, are left out.
std::vector<std::string> visibleItems(const QToolBar* bar)
{
    std::vector<std::string> names;
    if (!bar)
        return names;
    for (const QAction* action : bar->actions()) {
        if (action->isVisible() && !action->objectName().isEmpty())
            names.push_back(action->objectName().toStdString());
    }
    return names;
}

} // namespace

ProjectWindowToolbar::ProjectWindowToolbar(Window window, QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
    , m_sidebar(makeBar(QStringLiteral("Sidebar Toolbar")))
    , m_detail(makeBar(QStringLiteral("Detail Toolbar")))
{
    buildSidebar();
    buildDetail();
    m_watches.push_back(FocusedValueRegistry::shared().changes().observe([this](std::uint64_t) { scheduleRebuild(); }));
    m_watches.push_back(m_window.isShowingSharePicker.observe([this] { scheduleRebuild(); }));
    m_watches.push_back(m_window.showSimulatorSetupPopover.observe([this] { scheduleRebuild(); }));
    // The first rebuild runs at once rather than queued, so the bars already match the window when
    // the constructor returns.
    rebuild();
}

ProjectWindowToolbar::~ProjectWindowToolbar()
{
    // The watches end first, so no change can ask for a rebuild while the bars are being deleted.
    m_watches.clear();
    // Laid out by the window, the bars still go with the toolbars that fill them.
    delete m_sidebar;
    delete m_detail;
}

bool ProjectWindowToolbar::canRun(const OpenProject& project, bool hasSocketConnection)
{
    switch (kind(project)) {
    case Kind::remote: return false;
    // An agent project may run whether or not there is a socket connection; a new project falls
    // under the same connection rule as a classic one.
    case Kind::agent: return true;
    case Kind::classic:
    case Kind::isNew: break;
    }
    return hasSocketConnection;
}

bool ProjectWindowToolbar::systemHasToolbarSpacers()
{
    return true;
}

// The name goes on the action, not the widget, because visibility in a QToolBar is controlled
// through the action. The bar takes ownership of the widget.
QAction* ProjectWindowToolbar::addItem(QToolBar& bar, const char* name, QWidget* widget)
{
    QAction* action = bar.addWidget(widget);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void ProjectWindowToolbar::buildSidebar()
{
    m_versionControl = makeButton(QStringLiteral("Version Control"), QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"),
        QStringLiteral("Browse local version history"), m_sidebar);
    connect(m_versionControl, &QToolButton::clicked, this, [this] {
        // The click asks for the opposite of what the last rebuild drew, not of the window's state
        // at that moment: if the button was drawn with the history hidden, it sends true. The user
        // thus gets what the button showed.
        if (m_window.setVersionHistoryVisible)
            m_window.setVersionHistoryVisible(!m_versionHistoryShownWhenBuilt);
    });
    addItem(*m_sidebar, versionControlItem, m_versionControl);
    addItem(*m_sidebar, flexibleSpacerItem, makeSpacer(true));
}

// Items appear in the order they are added here. The stretches on either side of the picker are
// added without a name, so rebuild() never hides them and detailItems() does not report them.
void ProjectWindowToolbar::buildDetail()
{
    m_detail->addWidget(makeStretch());
    addItem(*m_detail, detailPanelPickerItem, new DetailPanelPicker(m_window.selectedDetailPanel));
    m_detail->addWidget(makeStretch());
    m_runTarget = m_window.runTargetControl ? m_window.runTargetControl(m_detail) : placeholderRunTargetControl(m_detail);
    addItem(*m_detail, runTargetItem, m_runTarget.widget);
    addItem(*m_detail, fixedSpacerItem, makeSpacer(false));
    // The share link goes before "Distribute App" once there is a project to share.
    m_distributeApp = makeButton(QStringLiteral("Distribute App"), QStringLiteral("appstore"), QStringLiteral("Distribute App"), m_detail);
    connect(m_distributeApp, &QToolButton::clicked, this, [this] {
        if (m_window.distributeApp)
            m_window.distributeApp();
    });
    addItem(*m_detail, distributeAppItem, m_distributeApp);
    m_projectSettings
        = makeButton(QStringLiteral("Project Settings"), QStringLiteral("gearshape"), QStringLiteral("Project Settings"), m_detail);
    connect(m_projectSettings, &QToolButton::clicked, this, [this] {
        if (m_window.openProjectSettings)
            m_window.openProjectSettings();
    });
    addItem(*m_detail, projectSettingsItem, m_projectSettings);
}

// Several changes in one turn of the event loop lead to a single rebuild: the first sets the flag
// and queues the call, the others return early. Qt drops the queued call if this object is
// destroyed first.
void ProjectWindowToolbar::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void ProjectWindowToolbar::rebuild()
{
    // Cleared before the work, so a change that comes in during the rebuild can queue another. A
    // direct call does not cancel one already queued; that one simply runs again.
    m_rebuildQueued = false;
    if (!m_sidebar || !m_detail || !m_window.state)
        return;
    const State state = m_window.state();
    const Kind projectKind = kind(state.project);
    const bool isAgentSource = projectKind == Kind::agent || projectKind == Kind::remote;
    // An explicit choice by the window wins over the system's answer.
    const bool withSpacers = m_window.withSpacers.value_or(systemHasToolbarSpacers());
    const auto show = [](QToolBar& bar, const char* name, bool visible) {
        for (QAction* action : bar.actions()) {
            if (action->objectName() == QLatin1String(name))
                action->setVisible(visible);
        }
    };

    // The sidebar's: the version history of an agent project, or of another machine's (which
    // cannot be browsed from here).
    show(*m_sidebar, versionControlItem, isAgentSource);
    show(*m_sidebar, flexibleSpacerItem, isAgentSource && withSpacers);
    // Kept for the click handler, which sends the opposite of this value.
    m_versionHistoryShownWhenBuilt = state.isVersionHistoryShown;
    // Another machine's project shows the button but never enables it; an agent project disables
    // it while the agent is busy or a version is being applied.
    m_versionControl->setEnabled(projectKind == Kind::agent && !state.isAgentBusy && !state.isApplyingVersionHistory);
    QPalette palette = m_versionControl->palette();
    const QColor tint = Theme(palette).color(state.isVersionHistoryShown ? Theme::Role::Accent : Theme::Role::Text);
    palette.setColor(QPalette::ButtonText, tint);
    m_versionControl->setPalette(palette);
    // The symbol is drawn in a fixed colour, so changing the palette alone would leave the old
    // tint on the icon.
    m_versionControl->setIcon(symbolIcon(QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"), tint));

    // The detail's.
    ExternalRunnerToolbarButtonFields fields;
    fields.supportedPlatforms = state.supportedPlatforms;
    fields.xcodeSimulatorPreviewMenuActions = state.xcodeSimulatorPreviewMenuActions;
    fields.physicalPreviewMenuActions = state.physicalPreviewMenuActions;
    fields.macPreviewMenuActions = state.macPreviewMenuActions;
    fields.embeddedPreviewMenuActions = state.embeddedPreviewMenuActions;
    fields.canRun = canRun(state.project, state.hasSocketConnection);
    fields.waitingForPairingDeviceID = state.waitingForPairingDeviceID;
    fields.showSetupPopover = m_window.showSimulatorSetupPopover;
    fields.simulatorSetupManager = m_window.simulatorSetupManager;
    // Called at every rebuild, even with unchanged fields, so an implementation has to cope with
    // repeats.
    if (m_runTarget.update)
        m_runTarget.update(fields);
    show(*m_detail, fixedSpacerItem, withSpacers);
    updateShareLink(state, isAgentSource && !state.hasGitHubImport);

    const bool idle = state.messageSendState == MessageSendState::idle;
    const bool canOpenSettings = idle && projectKind != Kind::isNew && !state.isRestoreModeActive;
    m_projectSettings->setEnabled(canOpenSettings);
    // Distribution needs everything the settings need and, for agent and remote projects, at least
    // one supported platform. An idle agent project with no platform has its settings enabled and
    // this button disabled; a classic project is not held to the platform rule.
    m_distributeApp->setEnabled(canOpenSettings && !(isAgentSource && !state.supportedPlatforms.hasAnyPlatform()));
}

void ProjectWindowToolbar::updateShareLink(const State& state, bool present)
{
    // Hiding the link is expressed as having no project ID, so the comparison below handles it
    // too. Going from none to A makes a link, A to A keeps it, A to B replaces it and A to none
    // removes it. A link whose button has been destroyed is made again.
    const auto projectID = present ? state.project.agentProjectID() : std::nullopt;
    if (projectID != m_shareLinkProjectID || (projectID && !m_shareLink)) {
        // A link is made for one project: another project gets a link of its own.
        if (m_shareLinkAction) {
            m_detail->removeAction(m_shareLinkAction);
            // Removing an action from the bar does not delete it. Deleting it also deletes the
            // button it holds, which clears `m_shareLink`.
            delete m_shareLinkAction;
            m_shareLinkAction = nullptr;
        }
        m_shareLinkProjectID = projectID;
        if (projectID) {
            const AgentProjectShareLink link(*projectID, m_window.controller ? m_window.controller() : nullptr);
            auto* button = link.makeButton(nullptr, m_window.isShowingSharePicker, SharingServicePicker::Edge::bottom);
            button->setToolTip(QStringLiteral("Share Copy"));
            button->setAccessibleName(QStringLiteral("Share Copy…"));
            m_shareLink = button;
            QAction* before = nullptr;
            for (QAction* action : m_detail->actions()) {
                if (action->objectName() == QLatin1String(distributeAppItem))
                    before = action;
            }
            // With no "Distribute App" action found, `before` stays null and the link goes to the
            // end of the bar.
            m_shareLinkAction = m_detail->insertWidget(before, button);
            m_shareLinkAction->setObjectName(QString::fromLatin1(shareLinkItem));
        }
    }
    // Another machine's project is shared whatever its agent does there.
    if (m_shareLink)
        m_shareLink->setEnabled(kind(state.project) == Kind::remote || !state.isAgentBusy);
}

std::vector<std::string> ProjectWindowToolbar::sidebarItems() const
{
    return visibleItems(m_sidebar);
}

std::vector<std::string> ProjectWindowToolbar::detailItems() const
{
    return visibleItems(m_detail);
}

// Finds hidden items as well as visible ones, and returns null for an unknown name or while there
// is no share link.
QWidget* ProjectWindowToolbar::itemWidget(std::string_view item) const
{
    for (const QToolBar* bar : { m_sidebar.data(), m_detail.data() }) {
        if (!bar)
            continue;
        for (QAction* action : bar->actions()) {
            if (action->objectName().toStdString() == item)
                return bar->widgetForAction(action);
        }
    }
    return nullptr;
}

} // namespace vorlix
