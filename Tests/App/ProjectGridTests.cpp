// The project grid offscreen, driven with real key and mouse events: its columns, keyboard
// moves and ranges, clicks, opening, menus, and pictures of its tiles.
#include "App/Home/GridContent.h"
#include "App/Home/ProjectGridOption.h"
#include "App/Home/ProjectTableNameCell.h"
#include "App/State/ProjectStateManager.h"
#include "Support/AppServer/UnreachableClient.h"
#include "Support/AwaitTask.h"
#include "Support/PngBytes.h"
#include "Support/Widgets/GoldenImages.h"
#include "UIShared/Theme/Theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix::projectGridTests {
namespace {

using test::spinUntil;

// The name doubles as the project's ID, so two items with one name would share an entry, and
// entry(name) finds the item again. The update time counts back from the current clock rather than
// being a fixed date, so the project's age is the same in each run: 2 hours unless the caller says
// otherwise.
ProjectListItem classic(const std::string& name, std::optional<Data> icon = std::nullopt, double hoursAgo = 2)
{
    ClassicProject project;
    project.id = ClassicProject::ID(name);
    project.name = name;
    project.updatedAt = Date::fromUnix(static_cast<double>(QDateTime::currentSecsSinceEpoch()) - hoursAgo * 3600);
    if (icon)
        project.appIcon = AppIcon::make(AppIcon::MediaType::png, *icon);
    return ProjectListItem::classic(project);
}

// Builds the key from the name exactly as classic() builds the project's ID. The two must stay in
// step, or lookups by name stop matching the grid's rows.
ProjectListEntryID entry(const std::string& name)
{
    return { ProjectReference(ClassicProject::ID(name)) };
}

SelectionTracker::Selection entries(std::initializer_list<const char*> names)
{
    SelectionTracker::Selection set;
    for (const char* name : names)
        set.insert(entry(name));
    return set;
}

// A grid of classic projects named as given, without a controller, whose opened projects are
// recorded.
struct GridRig {
    // The tracker and the two vectors are declared before the grid because the grid works on the
    // tracker and its callbacks write to the vectors. Members are destroyed in reverse order, so
    // the grid goes first, while what it refers to still exists.
    SelectionTracker tracker;
    std::vector<OpenProject> opened;
    std::vector<std::string> dismissed;
    // The null controller is enough for classic projects. The callbacks capture this, so the rig
    // has to stay where it was built.
    GridContent grid { tracker, nullptr,
        OpenProjectWindowAction { [this](const OpenProject& project) { opened.push_back(project); },
            [this](std::string_view id) { dismissed.emplace_back(id); } } };

    // Size and items are set before the grid is shown, so its first layout is already the one
    // under test. The fixed palette keeps the pictures independent of the desktop's colours. The
    // wait uses EXPECT because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    GridRig(std::vector<ProjectListItem> items, QSize size)
    {
        grid.setPalette(test::goldenLightPalette());
        grid.resize(size);
        grid.setProjects(std::move(items));
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    // Static, so that a test which builds its own window can make the items without a rig.
    static std::vector<ProjectListItem> named(std::initializer_list<const char*> names)
    {
        std::vector<ProjectListItem> items;
        for (const char* name : names)
            items.push_back(classic(name));
        return items;
    }

    // tileRect() gives a place in the scrolled content, while mouse events and menus use viewport
    // coordinates, so the scroll offset is taken off. With the bar at 300, a tile centred at y 500
    // is clicked at y 200.
    QPoint centreOf(const std::string& name)
    {
        const auto row = grid.model().row(entry(name));
        EXPECT_TRUE(row) << name;
        return grid.tileRect(*row).translated(0, -grid.verticalScrollBar()->value()).center().toPoint();
    }
    // In a scroll area mouse events arrive at the viewport, not at the outer widget. The tile
    // should be scrolled into view first, since otherwise its centre lies outside the viewport.
    void click(const std::string& name, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, centreOf(name));
    }
    // Whether the grid took the key.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // Sent straight to the grid, so the keyboard focus plays no part, and handled before
        // sendEvent() returns. A key event starts out accepted, and a widget that has no use for
        // it ignores it. The flag afterwards therefore tells whether the key was used.
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&grid, &event);
        return event.isAccepted();
    }
};

// The expected numbers follow from tiles 96 wide, a margin of 40 on both sides and a gap of at
// least 48. At 1000 there are 920 to fill: six tiles and five gaps need 816, seven tiles would
// need 960, so six fit and the gap grows to (920 - 576) / 5 = 68.8.
TEST(GridContent, ColumnsFollowTheWidth)
{
    const struct {
        double width;
        int columns;
        double gap;
    } cases[] = {
        { 320, 2, 48 },
        { 319, 1, 0 },
        { 1000, 6, 68.8 },
        { 176, 1, 0 },
        { 80, 1, 0 },
    };
    for (const auto& c : cases) {
        const auto columns = GridContent::columns(c.width);
        EXPECT_EQ(columns.count, c.columns) << c.width;
        EXPECT_NEAR(columns.gap, c.gap, 1e-9) << c.width;
    }

    // Centred as a group, 96 points wide each, the given gap apart.
    GridRig rig(GridRig::named({ "A", "B", "C" }), QSize(320, 400));
    EXPECT_EQ(rig.grid.currentColumns(), (GridContent::Columns { 2, 48 }));
    EXPECT_EQ(rig.grid.tileRect(0).left(), 40);
    EXPECT_EQ(rig.grid.tileRect(1).left(), 40 + 96 + 48);
    // Three items in two columns put the third at the start of the second line, 48 below the
    // first.
    EXPECT_EQ(rig.grid.tileRect(2).top(), rig.grid.tileRect(0).bottom() + 48);
}

TEST(GridContent, ArrowKeysMoveAndExtendTheSelectionAndStopAtTheEdges)
{
    // Four columns: A B C D / E F G H / I J.
    GridRig rig(GridRig::named({ "A", "B", "C", "D", "E", "F", "G", "H", "I", "J" }), QSize(700, 900));
    // The moves below count on four columns. At 700 there are 620 to fill: four tiles need 528 and
    // five would need 672. A different count would make the later failures misleading, so the test
    // stops here.
    ASSERT_EQ(rig.grid.currentColumns().count, 4);
    auto& t = rig.tracker;

    rig.click("A");
    EXPECT_FALSE(rig.press(Qt::Key_Left)) << "left of the first column";
    EXPECT_FALSE(rig.press(Qt::Key_Up)) << "above the first row";
    EXPECT_FALSE(rig.press(Qt::Key_Escape)) << "not an arrow";
    rig.click("D");
    EXPECT_FALSE(rig.press(Qt::Key_Right)) << "no wrapping to the next row";
    rig.click("G");
    // G has index 6, and the tile below would be 10, but the last item, J, is 9. The move is
    // refused instead of landing on the nearest tile, and the selection stays as it was.
    EXPECT_FALSE(rig.press(Qt::Key_Down)) << "nothing below in the last row";
    EXPECT_EQ(t.selectedProjects(), entries({ "G" }));
    EXPECT_TRUE(rig.press(Qt::Key_Up));
    EXPECT_EQ(t.selectedProjects(), entries({ "C" }));
    EXPECT_EQ(rig.grid.focusValue.value(), FocusValue::project(entry("C")));

    // Shift-Right twice from B, then Shift-Left: the anchor stays at B.
    rig.click("B");
    EXPECT_TRUE(rig.press(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_TRUE(rig.press(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_EQ(t.selectedProjects(), entries({ "B", "C", "D" }));
    EXPECT_EQ(t.primarySelection(), entry("D"));
    EXPECT_EQ(t.anchorSelection(), entry("B"));
    // The range is made anew from the anchor to the primary entry. Moving the primary back from D
    // to C therefore drops D instead of adding to the selection.
    EXPECT_TRUE(rig.press(Qt::Key_Left, Qt::ShiftModifier));
    EXPECT_EQ(t.selectedProjects(), entries({ "B", "C" }));
    EXPECT_EQ(t.primarySelection(), entry("C"));
    EXPECT_EQ(t.anchorSelection(), entry("B"));

    // Command alone moves as a plain arrow does.
    EXPECT_TRUE(rig.press(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(t.selectedProjects(), entries({ "D" }));

    // Shift-Command-Down adds the run from the anchor to the tile below.
    rig.click("A");
    // The Command click keeps A and moves both the primary entry and the anchor to C. Qt reports
    // the Command key as ControlModifier on macOS.
    rig.click("C", Qt::ControlModifier);
    // From C, index 2, one line down is 2 + 4 = 6, which is G. The run C to G joins the A already
    // selected, and B stays out because it lies before the anchor. Shift without Command would
    // have replaced A.
    EXPECT_TRUE(rig.press(Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_EQ(t.selectedProjects(), entries({ "A", "C", "D", "E", "F", "G" }));
    EXPECT_EQ(t.primarySelection(), entry("G"));
    EXPECT_EQ(t.anchorSelection(), entry("C"));
}

TEST(GridContent, ClicksSelectABackgroundClickClearsAndReturnOrADoubleClickOpens)
{
    GridRig rig(GridRig::named({ "A", "B", "C", "D", "E" }), QSize(700, 600));
    auto& t = rig.tracker;
    rig.click("A");
    rig.click("C", Qt::ShiftModifier);
    EXPECT_EQ(t.selectedProjects(), entries({ "A", "B", "C" }));
    // A Command click on a selected tile takes it out, which leaves a selection with a hole in it.
    rig.click("B", Qt::ControlModifier);
    EXPECT_EQ(t.selectedProjects(), entries({ "A", "C" }));

    // The background: nothing selected, focus on the grid, arrows do nothing.
    QTest::mouseClick(rig.grid.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(t.selectedProjects().empty());
    EXPECT_EQ(t.primarySelection(), std::nullopt);
    EXPECT_EQ(rig.grid.focusValue.value(), FocusValue::grid());
    EXPECT_FALSE(rig.press(Qt::Key_Right));
    EXPECT_FALSE(rig.press(Qt::Key_Return));
    EXPECT_TRUE(t.selectedProjects().empty());
    EXPECT_TRUE(rig.opened.empty());

    rig.click("D");
    EXPECT_TRUE(rig.press(Qt::Key_Return));
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened.back(), OpenProject::existing(ProjectReference(ClassicProject::ID("D"))));
    // Opening a project also dismisses the home window, through the second callback of the window
    // action.
    EXPECT_EQ(rig.dismissed, std::vector<std::string> { "home-window" });

    // A double click opens and applies the click's rule too.
    QTest::mouseDClick(rig.grid.viewport(), Qt::LeftButton, {}, rig.centreOf("E"));
    // Exactly one more project: the single clicks that belong to a double click must not open
    // anything themselves.
    ASSERT_EQ(rig.opened.size(), 2u);
    EXPECT_EQ(rig.opened.back(), OpenProject::existing(ProjectReference(ClassicProject::ID("E"))));
    EXPECT_EQ(t.selectedProjects(), entries({ "E" }));
}

TEST(GridContent, ATileFarDownSelectedByKeyboardScrollsIntoViewAnimated)
{
    std::vector<ProjectListItem> items;
    for (int i = 0; i < 60; ++i)
        items.push_back(classic("P" + std::to_string(i)));
    GridRig rig(std::move(items), QSize(700, 400));
    ASSERT_EQ(rig.grid.currentColumns().count, 4);
    rig.click("P1");
    // Down to the last row: each step starts a scroll that the next may replace.
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(rig.press(Qt::Key_Down)) << i;
    // Fourteen steps of four from index 1 end at 1 + 56 = 57.
    EXPECT_EQ(rig.tracker.primarySelection(), entry("P57"));
    // The keys were sent without running the event loop in between, so the animation has had no
    // time to finish. Positions are checked after it ends, because the scroll bar still moves
    // until then.
    EXPECT_TRUE(rig.grid.isScrollAnimating());
    ASSERT_TRUE(spinUntil([&] { return !rig.grid.isScrollAnimating(); }, std::chrono::seconds(5)));
    const QRectF shown = rig.grid.tileRect(57).translated(0, -rig.grid.verticalScrollBar()->value());
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), rig.grid.viewport()->height());
    const auto visible = rig.grid.visibleRows();
    ASSERT_TRUE(visible);
    EXPECT_LE(visible->first, 57);
    EXPECT_GE(visible->second, 57);
    EXPECT_GT(visible->first, 0) << "only what shows is painted";

    // Where the list puts its primary entry when the grid appears: centred, at once.
    rig.grid.scrollToCentre(entry("P30"));
    EXPECT_FALSE(rig.grid.isScrollAnimating());
    const QRectF centred = rig.grid.tileRect(30).translated(0, -rig.grid.verticalScrollBar()->value());
    EXPECT_NEAR(centred.center().y(), rig.grid.viewport()->height() / 2.0, 1.0);
}

// Goes through Qt's accessibility interfaces as a screen reader would, and checks them against the
// tracker and the tile geometry. Children are addressed by item index.
TEST(GridContent, AScreenReaderFindsEachTileByNameWhereItShowsAndOpensIt)
{
    GridRig rig(GridRig::named({ "A", "B", "C" }), QSize(700, 400));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&rig.grid);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), QStringLiteral("Projects"));
    ASSERT_EQ(grid->childCount(), 3);

    QAccessibleInterface* b = grid->child(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->role(), QAccessible::ListItem);
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("B"));
    EXPECT_EQ(b->parent(), grid);
    EXPECT_EQ(grid->indexOfChild(b), 1);
    EXPECT_EQ(grid->child(1), b) << "one interface per tile, kept across queries";
    // Its frame on screen is the tile's, and a hit test there finds it.
    const QPoint centre = rig.grid.viewport()->mapToGlobal(rig.centreOf("B"));
    EXPECT_TRUE(b->rect().contains(centre)) << "the tile's frame on screen";
    EXPECT_NEAR(b->rect().width(), ProjectGridOption::tileWidth, 1);
    EXPECT_EQ(grid->childAt(centre.x(), centre.y()), b);
    EXPECT_FALSE(b->state().offscreen);
    EXPECT_FALSE(b->state().selected);

    // A click shows as selected and focused; the press action is that click.
    rig.click("B");
    EXPECT_TRUE(b->state().selected);
    EXPECT_TRUE(b->state().focused);
    EXPECT_EQ(grid->focusChild(), b);
    auto* actions = grid->child(2)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rig.tracker.selectedProjects(), entries({ "C" }));
    // The press on C replaced the selection, and the interface taken earlier for B reads the
    // current state instead of a stored copy.
    EXPECT_FALSE(b->state().selected);

    // "Open" opens the tile's project, as Return does.
    grid->child(0)->actionInterface()->doAction(QStringLiteral("Open"));
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened.back(), OpenProject::existing(ProjectReference(ClassicProject::ID("A"))));

    // A tile far down is offscreen until the grid scrolls to it.
    std::vector<ProjectListItem> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(classic("P" + std::to_string(i)));
    // The grid's own interface outlives the change of items: its child count and names follow the
    // new list. The earlier child pointer is not used again after this.
    rig.grid.setProjects(std::move(many));
    ASSERT_EQ(grid->childCount(), 40);
    EXPECT_EQ(grid->child(0)->text(QAccessible::Name), QStringLiteral("P0"));
    EXPECT_FALSE(grid->child(0)->state().offscreen);
    EXPECT_TRUE(grid->child(39)->state().offscreen);
}

// Needs a second focusable widget in the same window, since it checks how focus enters and leaves
// the grid. It therefore builds a window of its own instead of using GridRig.
TEST(GridContent, TabLandsOnATileStepsFromTileToTileAndReturnOpensIt)
{
    SelectionTracker tracker;
    std::vector<OpenProject> opened;
    // Owns the search field and the grid as child widgets. Declared after the tracker and the
    // opened list, it is destroyed before them and takes the grid along while both still exist.
    QWidget window;
    auto* search = new QLineEdit(&window);
    auto* grid = new GridContent(tracker, nullptr,
        OpenProjectWindowAction { [&](const OpenProject& project) { opened.push_back(project); }, [](std::string_view) { } }, nullptr,
        nullptr, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(search);
    layout->addWidget(grid);
    window.resize(700, 500);
    grid->setProjects(GridRig::named({ "A", "B", "C" }));
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt gives keyboard focus to widgets of the active window, so the focus checks would fail if
    // the test went on earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->setFocus();
    const auto focused = [&] { return grid->focusValue.value(); };

    QTest::keyClick(search, Qt::Key_Tab);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(focused(), FocusValue::project(entry("A"))) << "nothing selected: the first tile";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(grid)->focusChild()->text(QAccessible::Name), QStringLiteral("A"));
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(focused(), FocusValue::project(entry("B")));
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), OpenProject::existing(ProjectReference(ClassicProject::ID("B"))));
    QTest::keyClick(grid, Qt::Key_Backtab);
    EXPECT_EQ(focused(), FocusValue::project(entry("A")));

    // Past the last tile Tab leaves the grid.
    QTest::keyClick(grid, Qt::Key_Tab);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(focused(), FocusValue::project(entry("C")));
    QTest::keyClick(grid, Qt::Key_Tab);
    // The search field is the only other stop in the window, so Tab wraps round to it.
    EXPECT_TRUE(search->hasFocus());

    // With a selection the keyboard comes back to its primary entry, and arrows go on from it.
    tracker.setSelection({ entry("C") }, entry("C"), entry("C"));
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(focused(), FocusValue::project(entry("C")));
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(tracker.selectedProjects(), entries({ "B" }));
    EXPECT_EQ(focused(), FocusValue::project(entry("B")));
}

// The actions leave their request in one of the grid's pending values, and the test reads it
// there. Since most of them also change the selection, it is set again before the next action
// runs.
TEST(GridContent, MenusActOnTheSelectionOrOnTheTileAlone)
{
    GridRig rig(GridRig::named({ "A", "B", "C", "D" }), QSize(700, 500));
    auto& t = rig.tracker;
    const auto references = [](std::initializer_list<const char*> names) {
        std::unordered_set<ProjectReference> refs;
        for (const char* name : names)
            refs.insert(ProjectReference(ClassicProject::ID(name)));
        return refs;
    };

    // A right click on an unselected tile while two others are selected: that tile alone, a
    // classic one, to share, export, upgrade, duplicate or delete; all but sharing select it.
    t.setSelection(entries({ "A", "B" }), entry("A"), entry("A"));
    // The menu is built once and its actions run one after another, though the selection changes
    // in between. They stay bound to D, the tile under the pointer when the menu was made.
    auto menu = rig.grid.menuEntries(rig.centreOf("D"));
    std::vector<QString> titles;
    for (const auto& shown : menu)
        titles.push_back(shown.title);
    // The empty title at index 3 counts as an entry, so Duplicate is index 4 and Delete is index 5
    // in the calls below.
    EXPECT_EQ(
        titles, (std::vector<QString> { "Share…", "Export as Xcode Project…", "Upgrade to Vorlix Agent…", "", "Duplicate", "Delete" }));
    EXPECT_TRUE(menu[5].destructive);
    // Sharing leaves the selection alone; without a session the menu stays away and lets go.
    menu[0].action();
    EXPECT_TRUE(test::spinUntil([&] { return !rig.grid.pendingShareRef.value(); }));
    EXPECT_EQ(t.selectedProjects(), entries({ "A", "B" }));
    menu[1].action();
    EXPECT_EQ(rig.grid.pendingExportProject.value(), ProjectReference(ClassicProject::ID("D")));
    EXPECT_EQ(t.selectedProjects(), entries({ "D" }));
    t.setSelection(entries({ "A", "B" }), entry("A"), entry("A"));
    menu[2].action();
    ASSERT_TRUE(rig.grid.pendingUpgradeProject.value());
    EXPECT_EQ(rig.grid.pendingUpgradeProject.value()->id, ClassicProject::ID("D"));
    EXPECT_EQ(t.selectedProjects(), entries({ "D" }));
    t.setSelection(entries({ "A", "B" }), entry("A"), entry("A"));
    menu[4].action();
    ASSERT_TRUE(rig.grid.pendingDuplicateProject.value());
    EXPECT_EQ(rig.grid.pendingDuplicateProject.value()->id, ClassicProject::ID("D"));
    EXPECT_EQ(t.selectedProjects(), entries({ "D" }));
    t.setSelection(entries({ "A", "B" }), entry("A"), entry("A"));
    menu[5].action();
    EXPECT_EQ(rig.grid.pendingDeleteProjects.value(), references({ "D" }));
    EXPECT_EQ(t.selectedProjects(), entries({ "D" }));
    EXPECT_EQ(t.primarySelection(), entry("D"));
    EXPECT_EQ(rig.grid.focusValue.value(), FocusValue::project(entry("D")));

    // On one of three selected tiles: all three.
    t.setSelection(entries({ "A", "B", "C" }), entry("A"), entry("A"));
    // B belongs to the selection, so the menu is for all three tiles and has a single entry.
    // Running it keeps the selection and makes B the primary entry.
    menu = rig.grid.menuEntries(rig.centreOf("B"));
    ASSERT_EQ(menu.size(), 1u);
    menu[0].action();
    EXPECT_EQ(rig.grid.pendingDeleteProjects.value(), references({ "A", "B", "C" }));
    EXPECT_EQ(t.selectedProjects(), entries({ "A", "B", "C" }));
    EXPECT_EQ(t.primarySelection(), entry("B"));

    // The background: nothing with one selected, "Delete" for all with two.
    rig.grid.pendingDeleteProjects.set({});
    t.setSelection(entries({ "A" }), entry("A"));
    // The point (5, 5) is in the margin, outside the tiles.
    EXPECT_TRUE(rig.grid.menuEntries(QPoint(5, 5)).empty());
    t.setSelection(entries({ "A", "C" }), entry("A"));
    menu = rig.grid.menuEntries(QPoint(5, 5));
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "Delete");
    menu[0].action();
    EXPECT_EQ(rig.grid.pendingDeleteProjects.value(), references({ "A", "C" }));
}

TEST(ProjectGridOption, ATwoLineNameGetsOneHighlightPerLine)
{
    const QFont font = Theme(QPalette()).font(Theme::TypeSize::Body);
    const NameRenderer one("Short", false, font, ProjectGridOption::tileWidth);
    const NameRenderer two("A rather longer project name", false, font, ProjectGridOption::tileWidth);
    const NameRenderer many("A name so long that it would need four lines or even more to show", true, font, ProjectGridOption::tileWidth);
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_EQ(many.lineCount(), 2) << "at most two lines";
    // Stops the test here if the count is wrong, because the second rectangle is read by index
    // further down.
    ASSERT_EQ(two.highlightRects().size(), 2u);
    const QFontMetricsF metrics(font);
    for (const QRectF& rect : two.highlightRects()) {
        // A highlight is 4 points taller than the text line and at most 4 wider than the tile, so
        // up to 96 + 4 = 100.
        EXPECT_NEAR(rect.height(), metrics.ascent() + metrics.descent() + 4, 1.0);
        EXPECT_LE(rect.width(), ProjectGridOption::tileWidth + 4);
    }
    const auto rects = two.highlightRects();
    EXPECT_LT(rects[0].top(), rects[1].top());
    EXPECT_EQ(one.highlightRects().size(), 1u);
}

// repaint() paints at once instead of waiting for the event loop, so the current state has been
// drawn before the picture is taken.
QImage tilePicture(GridRig& rig)
{
    rig.grid.viewport()->repaint();
    return rig.grid.grab().toImage();
}

TEST(ProjectGridOption, TilesInTheirStates)
{
    // One name gives both paths: "tile" stands for Golden/tile.png in the source directory and
    // golden-tile.png in the build directory.
    const auto golden = [](const QImage& image, const char* name) {
        test::expectMatchesGolden(image, QStringLiteral(QT_TESTCASE_SOURCEDIR "/Golden/%1.png").arg(name),
            QStringLiteral(QT_TESTCASE_BUILDDIR "/golden-%1.png").arg(name));
    };
    // The width is 40 + 96 + 40, exactly one tile with its margins, so the picture holds a single
    // column with no spare room.
    const QSize oneTile(176, 290);
    {
        GridRig rig({ classic("Weather", test::pngBytes(QColor(0xff, 0x80, 0x00), 96)) }, oneTile);
        golden(tilePicture(rig), "tile");
        rig.tracker.setSelection(entries({ "Weather" }), entry("Weather"));
        golden(tilePicture(rig), "tile-selected");
    }
    {
        GridRig rig({ classic("A rather longer project name", test::pngBytes(QColor(0x20, 0xa0, 0x40), 96)) }, oneTile);
        rig.tracker.setSelection(entries({ "A rather longer project name" }));
        golden(tilePicture(rig), "tile-two-lines-selected");
    }
    {
        // No icon of its own: the icon composed from its symbol and colours, at half opacity.
        auto notes = classic("Notes");
        // A copy of the item's project. The changes reach the grid only because a new item is made
        // from it below.
        auto project = *notes.classicProject();
        project.iconSymbol = "leaf.fill";
        project.foregroundColor = "white";
        project.backgroundColor = "green";
        GridRig rig({ ProjectListItem::classic(project) }, oneTile);
        golden(tilePicture(rig), "tile-composed");
    }
    {
        // An agent project imported from GitHub, with its platforms under its name; its icon
        // has not come (the controller has no server), so the placeholder is at full opacity.
        test::OfflineControllerRig offline;
        auto state = std::make_shared<AgentProjectState>();
        state->projectName.set("Imported");
        state->githubImportID.set(GitHubImport::ID("import-1"));
        state->listSupportedPlatforms.set(SupportedPlatforms(true, true, false, false));
        // Puts the state straight into the controller's table, in place of a server that would
        // supply it. The item made below for the same ID finds its name and platforms there.
        offline.controller->statesByID.mutate([&](auto& states) { states[AgentProject::ID("a")] = state; });
        SelectionTracker tracker;
        // Not a GridRig, which passes no controller, while an agent project's details come from
        // one.
        GridContent grid(tracker, offline.controller, OpenProjectWindowAction {});
        grid.setPalette(test::goldenLightPalette());
        grid.resize(oneTile);
        grid.setProjects({ ProjectListItem::agent(AgentProject::ID("a"), *offline.controller) });
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.viewport()->repaint();
        golden(grid.grab().toImage(), "tile-agent-imported");
    }
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the event go on to the widget. Returning true would swallow the paint,
    // and the tile would never be drawn.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(GridContent, RepaintsWhenAShownProjectChangesInPlaceOrEntersRecovery)
{
    test::OfflineControllerRig rig;
    auto state = std::make_shared<AgentProjectState>();
    state->projectName.set("Short");
    const AgentProject::ID id("a");
    rig.controller->statesByID.mutate([&](auto& states) { states[id] = state; });
    auto manager = ProjectStateManager::make(rig.controller);
    SelectionTracker tracker;
    // The manager holds the recovery flag, which is not part of the project's own state, so the
    // grid has to follow both sources.
    GridContent grid(tracker, rig.controller, OpenProjectWindowAction {}, manager);
    grid.setPalette(test::goldenLightPalette());
    grid.resize(176, 290);
    grid.setProjects({ ProjectListItem::agent(id, *rig.controller) });
    PaintCounter counter;
    // The filter sits on the viewport because a scroll area's content is painted there.
    grid.viewport()->installEventFilter(&counter);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(spinUntil([&] { return counter.paints > 0; }));

    // The first paint is waited for and then discounted, so that a paint counted from here on
    // comes after the rename.
    counter.paints = 0;
    state->projectName.set("Renamed");
    EXPECT_TRUE(spinUntil([&] { return counter.paints > 0; })) << "a rename shows";

    // The badge is centred on the icon's bottom-trailing corner; its symbol is white, the
    // circle around it red.
    const QPoint corner = (grid.tileRect(0).topLeft() + QPointF(96, 96 + 18)).toPoint();
    const auto cornerColour = [&] { return grid.viewport()->grab().toImage().pixelColor(corner); };
    // Red minus blue is near 0 for white or grey and large for a strong red, so the two limits of
    // 80 and 150 tell the states apart with room for blending.
    EXPECT_LT(cornerColour().red() - cornerColour().blue(), 80);
    // Reset after the colour check, because grabbing the viewport paints it and would itself be
    // counted.
    counter.paints = 0;
    manager->state(OpenProject::existing(ProjectReference(id)))->isRecoveryModeEnabled.set(true);
    EXPECT_TRUE(spinUntil([&] { return counter.paints > 0; })) << "entering recovery shows";
    EXPECT_GT(cornerColour().red() - cornerColour().blue(), 150) << cornerColour().name().toStdString();
}

// Measures the icon from the painted pixels instead of trusting iconSide() alone: the picture is
// plain red, so the length of the red run across the cell is the icon's width.
TEST(ProjectTableNameCell, TheIconIsSmallerAtTheSmallImageScaleAndTheNameFollowsIt)
{
    const auto item = classic("Weather", test::pngBytes(Qt::red, 60));
    const auto redWidth = [&](ProjectTableNameCell::ImageScale scale) {
        ProjectTableNameCell cell(nullptr, scale);
        QImage image(240, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            cell.paintCell(painter, QRectF(4, 0, 232, 40), item, test::goldenLightPalette());
        }
        // The red run across the middle row, and whether anything dark (the name) follows it.
        int red = 0, lastRed = 0;
        bool dark = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, 20);
            if (colour.red() > 200 && colour.green() < 80) {
                ++red;
                lastRed = x;
            } else if (lastRed && colour.lightness() < 100) {
                dark = true;
            }
        }
        EXPECT_TRUE(dark);
        return red;
    };
    EXPECT_EQ(ProjectTableNameCell::iconSide(ProjectTableNameCell::ImageScale::small), 20);
    EXPECT_EQ(ProjectTableNameCell::iconSide(ProjectTableNameCell::ImageScale::medium), 30);
    // A tolerance of one pixel allows for blended edge pixels that miss the red test. The large
    // scale is expected to draw the same 30 as the medium one.
    EXPECT_NEAR(redWidth(ProjectTableNameCell::ImageScale::small), 20, 1);
    EXPECT_NEAR(redWidth(ProjectTableNameCell::ImageScale::large), 30, 1);
}

} // namespace
} // namespace vorlix::projectGridTests
