// The project table offscreen, driven with real key and mouse events: its menus, the selection
// it mirrors and hands back, opening, header clicks, and what its cells show.
#include "App/Home/TableContent.h"
#include "App/Kit/RelativeUpdateText.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Support/AppServer/UnreachableClient.h"
#include "Support/AwaitTask.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::projectTableTests {
namespace {

ProjectListItem classic(const std::string& name)
{
    ClassicProject project;
    project.id = ClassicProject::ID(name);
    project.name = name;
    project.updatedAt = Date(1000);
    return ProjectListItem::classic(project);
}

ProjectListEntryID entry(const std::string& name)
{
    return { ProjectReference(ClassicProject::ID(name)) };
}

struct TableRig : test::OfflineControllerRig {
    SelectionTracker tracker;
    ObservedField<std::vector<ProjectSortComparator>> sortOrder;
    std::vector<OpenProject> opened;
    std::vector<std::string> dismissed;
    TableContent table { tracker, sortOrder, controller,
        OpenProjectWindowAction { [this](const OpenProject& project) { opened.push_back(project); },
            [this](std::string_view id) { dismissed.emplace_back(id); } } };

    explicit TableRig(std::vector<ProjectListItem> items)
    {
        table.resize(500, 400);
        table.setProjects(std::move(items));
        table.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&table));
    }
    ProjectListItem agent(const std::string& id)
    {
        auto state = std::make_shared<AgentProjectState>();
        state->projectName.set(id);
        controller->statesByID.mutate([&](auto& states) { states[AgentProject::ID(id)] = state; });
        return ProjectListItem::agent(AgentProject::ID(id), *controller);
    }
    QPoint rowCentre(int row) { return table.visualRect(table.itemsModel().index(row, 0)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {}) { QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, rowCentre(row)); }
    bool press(Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, {});
        QApplication::sendEvent(&table, &event);
        return event.isAccepted();
    }
    static std::vector<QString> titles(const std::vector<TableContent::MenuEntry>& entries)
    {
        std::vector<QString> shown;
        for (const auto& entry : entries)
            shown.push_back(entry.title);
        return shown;
    }
};

TEST(TableContent, MenusOfferWhatAppliesToOneProjectAndOnlyDeleteToSeveral)
{
    TableRig rig({ classic("A"), classic("B"), classic("C") });
    rig.table.setProjects({ classic("A"), classic("B"), classic("C"), rig.agent("agent") });

    // One classic project: share, export, upgrade, a divider, duplicate or delete.
    auto menu = rig.table.menuEntries(0);
    EXPECT_EQ(TableRig::titles(menu),
        (std::vector<QString> { "Share…", "Export as Xcode Project…", "Upgrade to Vorlix Agent…", "", "Duplicate", "Delete" }));
    menu[2].action();
    ASSERT_TRUE(rig.table.pendingUpgradeProject.value());
    EXPECT_EQ(rig.table.pendingUpgradeProject.value()->name, "A");
    menu[1].action();
    EXPECT_EQ(rig.table.pendingExportProject.value(), ProjectReference(rig.table.pendingUpgradeProject.value()->id));
    menu[4].action();
    ASSERT_TRUE(rig.table.pendingDuplicateProject.value());
    EXPECT_EQ(rig.table.pendingDuplicateProject.value()->name, "A");
    // Without a session there is no link to make: the share menu stays away and lets go.
    menu[0].action();
    EXPECT_TRUE(test::spinUntil([&] { return !rig.table.pendingShareRef.value(); }));
    EXPECT_FALSE(rig.table.sharePicker().activeMenu());

    // An agent project is shared as a copy, exported, and has no upgrade or duplicate.
    menu = rig.table.menuEntries(3);
    EXPECT_EQ(TableRig::titles(menu), (std::vector<QString> { "Share Copy…", "Export as Xcode Project…", "", "Delete" }));
    menu[1].action();
    EXPECT_EQ(rig.table.pendingExportProject.value(), ProjectReference(AgentProject::ID("agent")));
    menu[3].action();
    EXPECT_EQ(rig.table.pendingDeleteProjects.value(), (std::unordered_set<ProjectReference> { ProjectReference(AgentProject::ID("agent")) }));

    // Three selected, the menu opened on one of them: delete, for all three.
    rig.tracker.setSelection({ entry("A"), entry("B"), entry("C") });
    menu = rig.table.menuEntries(1);
    EXPECT_EQ(TableRig::titles(menu), (std::vector<QString> { "Delete" }));
    menu[0].action();
    EXPECT_EQ(rig.table.pendingDeleteProjects.value(),
        (std::unordered_set<ProjectReference> { ProjectReference(ClassicProject::ID("A")), ProjectReference(ClassicProject::ID("B")),
            ProjectReference(ClassicProject::ID("C")) }));
    // On an unselected row the menu is for that row alone.
    EXPECT_EQ(TableRig::titles(rig.table.menuEntries(3)), (std::vector<QString> { "Share Copy…", "Export as Xcode Project…", "", "Delete" }));

    // Empty space, or a row that is gone.
    EXPECT_TRUE(rig.table.menuEntries(std::nullopt).empty());
    EXPECT_TRUE(rig.table.menuEntries(9).empty());
}

TEST(TableContent, TheViewMirrorsTheTrackerAndHandsClicksBackKeepingThePrimary)
{
    TableRig rig({ classic("A"), classic("B"), classic("C") });
    rig.tracker.setSelection({ entry("A"), entry("C") }, entry("C"));
    EXPECT_EQ(rig.table.selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(rig.table.selectionModel()->isRowSelected(0));
    EXPECT_TRUE(rig.table.selectionModel()->isRowSelected(2));

    // A Control click drops A: C, the primary, stays primary.
    rig.click(0, Qt::ControlModifier);
    EXPECT_EQ(rig.tracker.selectedProjects(), (SelectionTracker::Selection { entry("C") }));
    EXPECT_EQ(rig.tracker.primarySelection(), entry("C"));

    // A plain click selects that row alone, and it becomes primary.
    rig.click(1);
    EXPECT_EQ(rig.tracker.selectedProjects(), (SelectionTracker::Selection { entry("B") }));
    EXPECT_EQ(rig.tracker.primarySelection(), entry("B"));

    // New rows keep the selection shown.
    rig.table.setProjects({ classic("B"), classic("A") });
    EXPECT_TRUE(rig.table.selectionModel()->isRowSelected(0));
    EXPECT_FALSE(rig.table.selectionModel()->isRowSelected(1));
}

TEST(TableContent, ReturnOpensThePrimaryAndADoubleClickOpensOneOfSeveral)
{
    TableRig rig({ classic("A"), classic("B"), classic("C") });
    // Nothing selected: the key passes on.
    EXPECT_FALSE(rig.press(Qt::Key_Return));
    EXPECT_TRUE(rig.opened.empty());

    rig.tracker.setSelection({ entry("B") }, entry("B"));
    EXPECT_TRUE(rig.press(Qt::Key_Return));
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0], OpenProject::existing(ProjectReference(ClassicProject::ID("B"))));
    EXPECT_EQ(rig.dismissed, (std::vector<std::string> { "home-window" }));

    // Three selected, a Control double click on one of them: exactly one window.
    rig.opened.clear();
    rig.tracker.setSelection({ entry("A"), entry("B"), entry("C") });
    QTest::mouseDClick(rig.table.viewport(), Qt::LeftButton, Qt::ControlModifier, rig.rowCentre(2));
    EXPECT_EQ(rig.opened.size(), 1u);
}

TEST(TableContent, HeaderClicksWriteTheColumnsComparatorAndTurnItOnTheSecond)
{
    TableRig rig({ classic("A") });
    const struct {
        TableContent::Column column;
        ProjectListSortProperty property;
        SortOrder order;
    } clicks[] = {
        // The first click on each column sorts in its own direction.
        { TableContent::updatedColumn, ProjectListSortProperty::updatedAt, SortOrder::reverse },
        { TableContent::projectColumn, ProjectListSortProperty::name, SortOrder::forward },
        { TableContent::projectColumn, ProjectListSortProperty::name, SortOrder::reverse },
        { TableContent::platformsColumn, ProjectListSortProperty::platforms, SortOrder::forward },
        { TableContent::platformsColumn, ProjectListSortProperty::platforms, SortOrder::reverse },
        { TableContent::updatedColumn, ProjectListSortProperty::updatedAt, SortOrder::reverse },
    };
    for (const auto& click : clicks) {
        QTest::mouseClick(rig.table.horizontalHeader()->viewport(), Qt::LeftButton, {},
            QPoint(rig.table.horizontalHeader()->sectionViewportPosition(click.column) + 10, rig.table.horizontalHeader()->height() / 2));
        ASSERT_EQ(rig.sortOrder.value().size(), 1u);
        EXPECT_EQ(rig.sortOrder.value().front().property, click.property) << click.column;
        EXPECT_EQ(rig.sortOrder.value().front().order, click.order) << click.column;
        EXPECT_EQ(rig.sortOrder.value().front().controller, nullptr);
        EXPECT_EQ(rig.table.horizontalHeader()->sortIndicatorSection(), click.column);
    }
    EXPECT_EQ(rig.table.itemsModel().headerData(TableContent::platformsColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "Platforms");
}

// What the header hands the style for its sort arrow, as it draws.
class SortArrowRecorder final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        if (element == PE_IndicatorHeaderArrow)
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option))
                arrows.push_back(header->sortIndicator);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    mutable std::vector<QStyleOptionHeader::SortIndicator> arrows;
};

TEST(TableContent, TheSortArrowPointsUpForAForwardOrderAndDownForAReverseOne)
{
    TableRig rig({ classic("A"), classic("B") });
    auto* recorder = new SortArrowRecorder;
    rig.table.horizontalHeader()->setStyle(recorder);
    const struct {
        ProjectListSortProperty property;
        SortOrder order;
        QStyleOptionHeader::SortIndicator arrow;
    } cases[] = {
        { ProjectListSortProperty::updatedAt, SortOrder::reverse, QStyleOptionHeader::SortDown }, // "Newest"
        { ProjectListSortProperty::updatedAt, SortOrder::forward, QStyleOptionHeader::SortUp },
        { ProjectListSortProperty::name, SortOrder::forward, QStyleOptionHeader::SortUp }, // A to Z
        { ProjectListSortProperty::name, SortOrder::reverse, QStyleOptionHeader::SortDown },
    };
    for (const auto& sorted : cases) {
        ProjectSortComparator comparator;
        comparator.property = sorted.property;
        comparator.order = sorted.order;
        rig.sortOrder.set({ comparator });
        recorder->arrows.clear();
        rig.table.horizontalHeader()->grab();
        ASSERT_EQ(recorder->arrows.size(), 1u) << "one column shows the arrow";
        EXPECT_EQ(recorder->arrows.front(), sorted.arrow) << int(sorted.property) << " " << int(sorted.order);
    }
    rig.table.horizontalHeader()->setStyle(nullptr);
    delete recorder;
}

TEST(TableContent, CellsShowIPhoneWithoutKnownPlatformsAndNoDateForAnUnknownProject)
{
    test::OfflineControllerRig rig;
    const SupportedPlatforms iPhoneOnly(true, false, false, false);
    EXPECT_EQ(TableContent::shownPlatforms(classic("A"), rig.controller.get()), iPhoneOnly);
    const ProjectListItem unknown { ProjectListItem::Agent { AgentProject::ID("gone"), ProjectReference(AgentProject::ID("gone")) } };
    EXPECT_EQ(TableContent::shownPlatforms(unknown, rig.controller.get()), iPhoneOnly);
    EXPECT_EQ(TableContent::shownPlatforms(unknown, nullptr), iPhoneOnly);
    EXPECT_FALSE(unknown.updatedAt(rig.controller.get()));
}

TEST(TableContent, RelativeUpdateTextsUseTheTwoLargestNeighbouringUnits)
{
    const Date now = Date::fromUnix(1'750'000'000); // 2025-06-15T15:06:40Z
    const double minute = 60, hour = 3600, day = 86400;
    const struct {
        double secondsAgo;
        const char* expected;
    } cases[] = {
        { 20, "now" },
        { minute, "1 minute ago" },
        { 3 * hour + 5 * minute, "3 hours, 5 minutes ago" },
        { 2 * day + 3 * hour + 4 * minute, "2 days, 3 hours ago" },
        { 2 * day + 4 * minute, "2 days ago" },
        { 40 * day, "1 month, 9 days ago" },
        { 400 * day, "1 year, 1 month ago" },
        { 366 * day, "1 year ago" },
        { -5 * minute, "in 5 minutes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeUpdateText(now.addingTimeInterval(-c.secondsAgo), now).toStdString(), c.expected) << c.secondsAgo;
}

} // namespace
} // namespace vorlix::projectTableTests
