// The project window's toolbars over a window state the test sets: which items each bar shows
// for each kind of project, which can be used, what they ask of the window, and that a rebuild
// updates the items it keeps rather than making them anew.
#include "App/ProjectWindow/ProjectWindowToolbar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using Toolbar = ProjectWindowToolbar;

OpenProject classicProject()
{
    return OpenProject::existing(ProjectReference(ClassicProjectID("c1")));
}

OpenProject agentProject(const std::string& id = "p1")
{
    return OpenProject::existing(ProjectReference(AgentProjectID(id)));
}

OpenProject remoteProject()
{
    return OpenProject::existing(
        ProjectReference(ProjectReference::Remote { AgentProjectID("r1"), ServerIdentity(ServerIdentity::Bonjour { "elsewhere" }) }));
}

// A test changes m_state and calls rebuild(). The toolbar reads the state through a closure on
// this fixture, writes back through the bindings, and leaves a name in m_called when a button asks
// something of the window. Closures and bindings refer to the fixture's members, so a toolbar must
// be gone before the fixture is, which holds for one kept as a local of a test body.
class ProjectWindowToolbars : public ::testing::Test {
protected:
    std::unique_ptr<Toolbar> make(std::optional<bool> withSpacers = true)
    {
        // The initialisers go by position. The share picker and the set-up popover have the same
        // binding type, and the distribution and settings callbacks the same shape, so swapping
        // either pair would still compile and connect the wrong parts.
        Toolbar::Window window {
            [this] { return m_state; },
            Binding<DetailPanel>::of(m_panel),
            Binding<bool>::of(m_sharePicker),
            Binding<bool>::of(m_setupPopover),
            [] { return nullptr; },
            nullptr,
            [this](bool visible) { m_called.push_back(visible ? "showVersionHistory" : "hideVersionHistory"); },
            [this] { m_called.push_back("distributeApp"); },
            [this] { m_called.push_back("openProjectSettings"); },
            [this](QWidget* parent) {
                ++m_runTargetsMade;
                auto* button = new QToolButton(parent);
                // The control pairs the button with the function that takes new fields. Building a
                // toolbar calls that function once and a rebuild calls it again, so the last entry
                // of m_fields is what the button shows now.
                return RunTargetControl { button, [this, button](const ExternalRunnerToolbarButtonFields& fields) {
                                             m_fields.push_back(fields);
                                             button->setEnabled(fields.canRun);
                                         } };
            },
            withSpacers,
        };
        return std::make_unique<Toolbar>(std::move(window));
    }
    static bool enabled(const Toolbar& toolbar, const char* item)
    {
        QWidget* widget = toolbar.itemWidget(item);
        // A missing item throws instead of counting as disabled, so an expected false cannot pass
        // because the item is absent.
        if (!widget)
            throw std::runtime_error(std::string("no item ") + item);
        return widget->isEnabled();
    }

    Toolbar::State m_state;
    Observable<DetailPanel> m_panel { DetailPanel::appPreview };
    Observable<bool> m_sharePicker { false };
    Observable<bool> m_setupPopover { false };
    std::vector<std::string> m_called;
    int m_runTargetsMade = 0;
    std::vector<ExternalRunnerToolbarButtonFields> m_fields;
};

TEST_F(ProjectWindowToolbars, EachKindOfProjectGetsItsItemsInOrderAndRunsWhereItCan)
{
    const std::vector<std::string> agentSidebar { Toolbar::versionControlItem, Toolbar::flexibleSpacerItem };
    const std::vector<std::string> withShareLink { Toolbar::detailPanelPickerItem, Toolbar::runTargetItem, Toolbar::fixedSpacerItem,
        Toolbar::shareLinkItem, Toolbar::distributeAppItem, Toolbar::projectSettingsItem };
    const std::vector<std::string> withoutShareLink { Toolbar::detailPanelPickerItem, Toolbar::runTargetItem, Toolbar::fixedSpacerItem,
        Toolbar::distributeAppItem, Toolbar::projectSettingsItem };
    // The edit stream matters to classic projects: they can run with it and not without it, while
    // the agent rows run without one and the remote row cannot run even with one. Compared with
    // the plain agent row, a GitHub import takes away the share link and leaves the other
    // expectations alone.
    const struct {
        const char* name;
        OpenProject project;
        bool hasSocketConnection;
        bool hasGitHubImport;
        std::vector<std::string> sidebar;
        std::vector<std::string> detail;
        bool canRun;
        bool versionControl;
    } cases[] = {
        { "classic without an edit stream", classicProject(), false, false, {}, withoutShareLink, false, false },
        { "classic with its edit stream", classicProject(), true, false, {}, withoutShareLink, true, false },
        { "agent", agentProject(), false, false, agentSidebar, withShareLink, true, true },
        { "agent imported from GitHub", agentProject(), false, true, agentSidebar, withoutShareLink, true, true },
        { "remote", remoteProject(), true, false, agentSidebar, withShareLink, false, false },
    };
    for (const auto& c : cases) {
        // A fresh state keeps one row's connection or import from leaking into the next.
        m_state = {};
        m_state.project = c.project;
        m_state.hasSocketConnection = c.hasSocketConnection;
        m_state.hasGitHubImport = c.hasGitHubImport;
        m_state.supportedPlatforms = SupportedPlatforms(true, false, false, false);
        const auto toolbar = make();
        EXPECT_EQ(toolbar->sidebarItems(), c.sidebar) << c.name;
        EXPECT_EQ(toolbar->detailItems(), c.detail) << c.name;
        EXPECT_EQ(enabled(*toolbar, Toolbar::runTargetItem), c.canRun) << c.name;
        // back() on an empty vector is undefined, so the test stops here if no fields were handed
        // over. The vector grows over the rows, and its last entry belongs to this row's toolbar.
        ASSERT_FALSE(m_fields.empty());
        EXPECT_EQ(m_fields.back().canRun, c.canRun) << c.name;
        // A classic project lists no sidebar items, yet its version control button exists and is
        // disabled; were it missing, enabled() would throw.
        EXPECT_EQ(enabled(*toolbar, Toolbar::versionControlItem), c.versionControl) << c.name;
        EXPECT_TRUE(enabled(*toolbar, Toolbar::distributeAppItem)) << c.name;
        EXPECT_TRUE(enabled(*toolbar, Toolbar::projectSettingsItem)) << c.name;
    }
}

TEST_F(ProjectWindowToolbars, WithoutTheNewerSystemsLookBothSpacersAreMissingAndTheOrderStays)
{
    m_state.project = agentProject();
    // Compared with the agent row of the first table, the sidebar goes from two entries to one and
    // the detail bar from six to five, with the share link moving up from index 3 to index 2.
    const auto toolbar = make(false);
    EXPECT_EQ(toolbar->sidebarItems(), std::vector<std::string> { Toolbar::versionControlItem });
    EXPECT_EQ(toolbar->detailItems(),
        (std::vector<std::string> { Toolbar::detailPanelPickerItem, Toolbar::runTargetItem, Toolbar::shareLinkItem,
            Toolbar::distributeAppItem, Toolbar::projectSettingsItem }));
}

TEST_F(ProjectWindowToolbars, VersionControlFlipsTheHistoryAsBuiltAndWaitsForTheAgentAndARestore)
{
    m_state.project = agentProject();
    const auto toolbar = make();
    auto* button = qobject_cast<QAbstractButton*>(toolbar->itemWidget(Toolbar::versionControlItem));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), "Browse local version history");
    button->click();
    // The callback merely records the request, so the test sets the new state itself and rebuilds
    // before the second click can ask for the opposite.
    m_state.isVersionHistoryShown = true;
    toolbar->rebuild();
    button->click();
    EXPECT_EQ(m_called, (std::vector<std::string> { "showVersionHistory", "hideVersionHistory" }));

    // A working agent holds back the history and a local share, not another machine's share.
    const struct {
        OpenProject project;
        bool busy;
        bool applying;
        bool versionControl;
        bool shareLink;
    } cases[] = {
        { agentProject(), true, false, false, false },
        { agentProject(), false, true, false, true },
        { remoteProject(), true, false, false, true },
    };
    // Version control is off for a remote project even when idle, as the first table shows, so the
    // last row says something new about the share link alone. The middle row shows that applying a
    // version holds back the history but not the link.
    for (const auto& c : cases) {
        m_state.project = c.project;
        m_state.isAgentBusy = c.busy;
        m_state.isApplyingVersionHistory = c.applying;
        toolbar->rebuild();
        EXPECT_EQ(enabled(*toolbar, Toolbar::versionControlItem), c.versionControl);
        EXPECT_EQ(enabled(*toolbar, Toolbar::shareLinkItem), c.shareLink);
    }
}

TEST_F(ProjectWindowToolbars, DistributionAndSettingsWaitForAnIdleProjectOutsideRestoreMode)
{
    // Sending and restore mode hold back both buttons. Missing platforms hold back distribution
    // alone, and just for the agent and remote rows; the classic row can distribute with none.
    const struct {
        const char* name;
        OpenProject project;
        SupportedPlatforms platforms;
        MessageSendState sendState;
        bool restoring;
        bool distribute;
        bool settings;
    } cases[] = {
        { "sending", agentProject(), SupportedPlatforms(true, false, false, false), MessageSendState::sending, false, false, false },
        { "restore mode", agentProject(), SupportedPlatforms(true, false, false, false), MessageSendState::idle, true, false, false },
        { "agent without platforms", agentProject(), SupportedPlatforms(), MessageSendState::idle, false, false, true },
        { "remote without platforms", remoteProject(), SupportedPlatforms(), MessageSendState::idle, false, false, true },
        { "classic without platforms", classicProject(), SupportedPlatforms(), MessageSendState::idle, false, true, true },
    };
    // One toolbar serves the whole table, so the loop also checks that a rebuild switches a button
    // back on after a row that disabled it.
    const auto toolbar = make();
    for (const auto& c : cases) {
        m_state.project = c.project;
        m_state.supportedPlatforms = c.platforms;
        m_state.messageSendState = c.sendState;
        m_state.isRestoreModeActive = c.restoring;
        toolbar->rebuild();
        EXPECT_EQ(enabled(*toolbar, Toolbar::distributeAppItem), c.distribute) << c.name;
        EXPECT_EQ(enabled(*toolbar, Toolbar::projectSettingsItem), c.settings) << c.name;
    }
    m_called.clear();
    // click() does nothing on a disabled button, so these clicks rely on the last row, the classic
    // one, having left both enabled. A row added after it has to do the same.
    qobject_cast<QAbstractButton*>(toolbar->itemWidget(Toolbar::distributeAppItem))->click();
    qobject_cast<QAbstractButton*>(toolbar->itemWidget(Toolbar::projectSettingsItem))->click();
    EXPECT_EQ(m_called, (std::vector<std::string> { "distributeApp", "openProjectSettings" }));
}

TEST_F(ProjectWindowToolbars, ARebuildHandsTheRunTargetButtonFreshFieldsAndKeepsItsItems)
{
    m_state.project = agentProject();
    m_state.supportedPlatforms = SupportedPlatforms(true, false, true, false);
    m_state.waitingForPairingDeviceID = "device-1";
    const auto toolbar = make();
    QWidget* runTarget = toolbar->itemWidget(Toolbar::runTargetItem);
    QWidget* shareLink = toolbar->itemWidget(Toolbar::shareLinkItem);
    QWidget* picker = toolbar->itemWidget(Toolbar::detailPanelPickerItem);
    ASSERT_TRUE(runTarget && shareLink && picker);
    ASSERT_EQ(m_fields.size(), 1u);
    EXPECT_EQ(m_fields[0].supportedPlatforms, SupportedPlatforms(true, false, true, false));
    EXPECT_EQ(m_fields[0].waitingForPairingDeviceID, "device-1");
    // The fields carry a binding rather than a plain value, so setting it here writes through to
    // m_setupPopover.
    m_fields[0].showSetupPopover.set(true);
    EXPECT_TRUE(m_setupPopover.value()) << "the set-up popover's flag is the window's";

    m_state.macPreviewMenuActions.status = RunStatus::running();
    // Clearing the ID checks that a value that has gone away is passed on as empty and does not
    // linger from the previous fields.
    m_state.waitingForPairingDeviceID.reset();
    toolbar->rebuild();
    EXPECT_EQ(m_runTargetsMade, 1);
    EXPECT_EQ(toolbar->itemWidget(Toolbar::runTargetItem), runTarget);
    EXPECT_EQ(toolbar->itemWidget(Toolbar::shareLinkItem), shareLink) << "the same project keeps its link";
    EXPECT_EQ(toolbar->itemWidget(Toolbar::detailPanelPickerItem), picker);
    EXPECT_EQ(m_fields.back().macPreviewMenuActions.status, RunStatus::running());
    EXPECT_FALSE(m_fields.back().waitingForPairingDeviceID);

    // Another project gets a link of its own, still before "Distribute App"; a classic one none.
    m_state.project = agentProject("p2");
    toolbar->rebuild();
    // Once the project changes, the old shareLink pointer may dangle, and a new widget could even
    // reuse its address. The test therefore asks for presence and position and does not compare
    // pointers.
    EXPECT_NE(toolbar->itemWidget(Toolbar::shareLinkItem), nullptr);
    // Index 3 follows the picker at 0, the run target at 1 and the fixed spacer at 2.
    EXPECT_EQ(toolbar->detailItems()[3], Toolbar::shareLinkItem);
    m_state.project = classicProject();
    toolbar->rebuild();
    EXPECT_EQ(toolbar->itemWidget(Toolbar::shareLinkItem), nullptr);

    // The picker is the window's detail panel.
    QAbstractButton* sourceFiles = nullptr;
    for (auto* button : picker->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == "Source Files")
            sourceFiles = button;
    }
    ASSERT_TRUE(sourceFiles);
    sourceFiles->click();
    EXPECT_EQ(m_panel.value(), DetailPanel::sourceFiles);
}

TEST_F(ProjectWindowToolbars, WithoutARunTargetButtonAPlainOneFollowsCanRun)
{
    m_state.project = classicProject();
    // The list ends before the run target factory and the spacer choice, which keep their
    // defaults, so the toolbar has to make the run button itself.
    Toolbar::Window window { [this] { return m_state; }, Binding<DetailPanel>::of(m_panel), Binding<bool>::of(m_sharePicker),
        Binding<bool>::of(m_setupPopover), {}, nullptr, {}, {}, {} };
    Toolbar toolbar(std::move(window));
    auto* button = qobject_cast<QAbstractButton*>(toolbar.itemWidget(Toolbar::runTargetItem));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Run on…");
    EXPECT_EQ(button->toolTip(), "Run on…");
    EXPECT_FALSE(button->isEnabled());
    m_state.hasSocketConnection = true;
    toolbar.rebuild();
    // The pointer from before the rebuild still serves, as the toolbar updates its plain button in
    // place. For a classic project the connection alone turns canRun on.
    EXPECT_TRUE(button->isEnabled());
}

} // namespace
} // namespace vorlix
