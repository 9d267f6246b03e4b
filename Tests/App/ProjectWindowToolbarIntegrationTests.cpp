// The toolbars of real project windows, signed in against the test's own service with the
// in-process project server behind them: what each kind of project shows over its two columns,
// and what their items do to the window.
#include "ProjectWindowFixture.h"

#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindow.h"
#include "App/ProjectWindow/ProjectWindowToolbar.h"
#include "Support/AppServer/Settle.h"
#include "UIShared/Controls/SharingServicePicker.h"

#include <QAbstractButton>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>

namespace vorlix {
namespace {

using test::ProjectWindowIntegration;
using test::settle;
using test::spinUntil;
using Toolbar = ProjectWindowToolbar;

QAbstractButton* toolbarButton(const Toolbar& toolbar, const char* item)
{
    return qobject_cast<QAbstractButton*>(toolbar.itemWidget(item));
}

TEST_F(ProjectWindowIntegration, EachKindOfProjectShowsItsToolbarsOverItsTwoColumns)
{
    signInAndLoad();
    addProject("p1", {});
    const OpenProject remote = OpenProject::existing(
        ProjectReference(ProjectReference::Remote { AgentProjectID("p1"), ServerIdentity(ServerIdentity::Bonjour { "elsewhere" }) }));
    const struct {
        const char* name;
        OpenProject project;
        bool hasSidebarItems;
        bool hasShareLink;
        bool canRun;
        bool versionControl;
    } cases[] = {
        // Signed in, the classic window holds its project's edit stream, and so can run.
        { "classic", OpenProject::existing(ProjectReference(ClassicProjectID("c1"))), false, false, true, false },
        { "agent", test::existingAgentProject("p1"), true, true, true, true },
        { "remote", remote, true, true, false, false },
    };
    for (const auto& c : cases) {
        auto* view = open(c.project)->loggedInView();
        ASSERT_TRUE(view && view->toolbar()) << c.name;
        settle();
        const Toolbar& toolbar = *view->toolbar();
        EXPECT_EQ(toolbar.sidebarToolbar()->parentWidget(), view->splitView()->widget(0)) << c.name;
        EXPECT_EQ(toolbar.detailToolbar()->parentWidget(), view->splitView()->widget(1)) << c.name;
        EXPECT_EQ(!toolbar.sidebarItems().empty(), c.hasSidebarItems) << c.name;
        const auto detail = toolbar.detailItems();
        EXPECT_EQ(std::ranges::count(detail, Toolbar::shareLinkItem), c.hasShareLink ? 1 : 0) << c.name;
        EXPECT_EQ(toolbar.itemWidget(Toolbar::runTargetItem)->isEnabled(), c.canRun) << c.name;
        EXPECT_EQ(toolbarButton(toolbar, Toolbar::versionControlItem)->isEnabled(), c.versionControl) << c.name;
        EXPECT_TRUE(toolbarButton(toolbar, Toolbar::projectSettingsItem)->isEnabled()) << c.name;
        // The detail's one "View" picker is the toolbar's.
        EXPECT_EQ(view->detail()->findChildren<QWidget*>().count(toolbar.itemWidget(Toolbar::detailPanelPickerItem)), 1);
    }
}

TEST_F(ProjectWindowIntegration, TheToolbarsItemsActOnTheirWindow)
{
    signInAndLoad();
    addProject("p1", {});
    auto* view = open(test::existingAgentProject("p1"))->loggedInView();
    ASSERT_TRUE(view && view->toolbar());
    Toolbar& toolbar = *view->toolbar();

    toolbarButton(toolbar, Toolbar::versionControlItem)->click();
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::versionHistory);
    // In restore mode the settings wait, and the button closes the history again.
    ASSERT_TRUE(spinUntil([&] { return !toolbarButton(toolbar, Toolbar::projectSettingsItem)->isEnabled(); }));
    EXPECT_FALSE(toolbarButton(toolbar, Toolbar::distributeAppItem)->isEnabled());
    toolbarButton(toolbar, Toolbar::versionControlItem)->click();
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::conversation);

    ASSERT_TRUE(spinUntil([&] { return toolbarButton(toolbar, Toolbar::projectSettingsItem)->isEnabled(); }));
    toolbarButton(toolbar, Toolbar::projectSettingsItem)->click();
    EXPECT_TRUE(view->showAgentProjectSettings().value());
    view->showAgentProjectSettings().set(false);
    toolbarButton(toolbar, Toolbar::distributeAppItem)->click();
    EXPECT_TRUE(view->showProjectSettings().value());
    view->showProjectSettings().set(false);

    // The menu's "Share Copy…" opens the share menu of the toolbar's link, the window's only one.
    std::vector<const QObject*> pickers;
    for (const QObject* object : view->window()->findChildren<QObject*>()) {
        if (dynamic_cast<const SharingServicePicker*>(object))
            pickers.push_back(object);
    }
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0]->parent(), toolbar.itemWidget(Toolbar::shareLinkItem));

    for (auto* choice : toolbar.itemWidget(Toolbar::detailPanelPickerItem)->findChildren<QAbstractButton*>()) {
        if (choice->accessibleName() == "Source Files")
            choice->click();
    }
    EXPECT_EQ(view->selectedDetailPanel(), DetailPanel::sourceFiles);
}

} // namespace
} // namespace vorlix
