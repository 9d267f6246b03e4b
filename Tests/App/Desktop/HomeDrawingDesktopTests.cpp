// Home and Settings as the X server draws them, in the whole application on a desktop: Home at
// its smallest and at the size it opens at, with the sidebar shown, as a grid and as a table;
// Settings while it is the active window. The pictures are kept in the build folder to look at
// and judged by their regions, at the places the widgets report.
#include "App/Desktop/DesktopFixture.h"

#include "App/Home/GridContent.h"
#include "App/Home/HomeView.h"
#include "App/Home/ProjectGridOption.h"
#include "App/Home/ProjectList.h"
#include "App/Home/SettingsButton.h"
#include "App/Home/TableContent.h"
#include "App/Kit/RelativeUpdateText.h"
#include "App/Settings/AppSettingsView.h"
#include "UIShared/Theme/Theme.h"
#include "Support/Widgets/WidgetLookup.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <X11/keysym.h>

#include <filesystem>
#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;

QImage grab(QWidget& window)
{
    QTest::qWait(300);
    return window.screen()->grabWindow(window.winId()).toImage();
}

void keep(const QImage& picture, const std::string& name)
{
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
}

// The share of the region's pixels that differ clearly from `background`: ink drawn there.
double ink(const QImage& picture, const QRect& region, const QColor& background)
{
    int drawn = 0;
    int all = 0;
    const QRect inside = region.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            ++all;
            if (std::abs(seen.lightness() - background.lightness()) > 40 || std::abs(seen.hue() - background.hue()) > 40)
                ++drawn;
        }
    }
    return all ? double(drawn) / all : 0;
}

// Where a widget is in its window's picture.
QRect placeIn(const QWidget& window, const QWidget& widget)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// Whether all of the widget shows inside its window, nothing of it cut off.
bool wholeInside(const QWidget& window, const QWidget& widget)
{
    return widget.isVisible() && window.rect().contains(placeIn(window, widget)) && widget.visibleRegion().boundingRect() == widget.rect();
}

class HomeDrawing : public test::DesktopIntegration {
protected:
    void SetUp() override
    {
        DesktopIntegration::SetUp();
        answerWithAClassicProject();
    }

    HomeView* homeView() { return home() ? home()->findChild<HomeView*>() : nullptr; }
    ProjectList* list() { return homeView() ? homeView()->projectList() : nullptr; }

    // Signed in with three new iPhone projects (no icon of their own yet), Home showing them
    // with its sidebar.
    void signInWithNewProjects()
    {
        ASSERT_NO_FATAL_FAILURE(signInAndLoad());
        ASSERT_TRUE(spinUntil([&] { return app->client().session()->hasNonLearnProject(); }));
        for (const auto& [id, name] : { std::pair { "p1", "Tip Jar" }, std::pair { "p2", "Habit Tracker" }, std::pair { "p3", "Recipes" } }) {
            AppServerProjectRecord record;
            record.name = name;
            record.supportedPlatforms = SupportedPlatforms(true, false, false, false);
            addProject(id, record);
        }
        app->windows().openWindow("home-window");
        ASSERT_TRUE(homeView());
        homeView()->setSidebarShown(true);
        ASSERT_TRUE(spinUntil([&] { return list() && list()->grid() && list()->grid()->projects().size() == 3; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home()));
    }

    // Home at this size, once the window manager has given it.
    void resizeHome(QSize size)
    {
        home()->resize(size);
        spinUntil([&] { return home()->size() == size.expandedTo(home()->minimumSize()); }, std::chrono::seconds(3));
        test::settle();
    }

    // What must show whole at any size Home can have: the list's search field and its display
    // and order buttons, the sidebar's "Projects" header and "Account Settings".
    void expectNothingCutOff(const std::string& name)
    {
        SCOPED_TRACE(name);
        QWidget& window = *home();
        for (const char* object : { "project-search", "display-mode-grid", "display-mode-list", "project-order" }) {
            auto* control = window.findChild<QWidget*>(QString::fromLatin1(object));
            ASSERT_TRUE(control) << object;
            EXPECT_TRUE(wholeInside(window, *control)) << object << " is cut off at " << window.width() << "×" << window.height();
        }
        auto* settings = test::widgetOfType<SettingsButton>(&window, "account-settings");
        ASSERT_TRUE(settings);
        EXPECT_TRUE(wholeInside(window, *settings)) << "Account Settings is cut off";
        auto* sidebar = window.findChild<QListWidget*>("home-sidebar");
        ASSERT_TRUE(sidebar && sidebar->count() > 0);
        const QRect header = sidebar->visualItemRect(sidebar->item(0));
        EXPECT_EQ(sidebar->item(0)->text(), "Projects");
        EXPECT_TRUE(sidebar->viewport()->rect().contains(header)) << "the sidebar's header is cut";
        EXPECT_GE(header.height(), sidebar->fontMetrics().height()) << "the sidebar's header is cut";
    }
};

TEST_F(HomeDrawing, AtItsSmallestAndItsFirstSizeHomeShowsEveryControlAndTheBadgesWhereTheyBelong)
{
    ASSERT_NO_FATAL_FAILURE(signInWithNewProjects());
    const QSize opened = home()->size();
    const Theme theme(home()->palette());
    for (const auto& [name, size] : { std::pair { std::string("default"), opened }, std::pair { std::string("minimum"), QSize(1, 1) } }) {
        setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*m_defaults, ProjectListDisplayMode::grid);
        ASSERT_TRUE(spinUntil([&] { return list()->grid() && list()->grid()->isVisible() && list()->grid()->projects().size() == 3; }));
        resizeHome(size);
        QImage picture = grab(*home());
        keep(picture, "home-grid-" + name + ".png");
        expectNothingCutOff(name + " grid");

        // Each new project's tile: the icon, the name below it, and the platform badge below
        // the name; the badge never crosses the icon.
        GridContent& grid = *list()->grid();
        const QColor background = picture.pixelColor(placeIn(*home(), *grid.viewport()).bottomRight() - QPoint(4, 4));
        for (int row = 0; row < 3; ++row) {
            const QRectF tile = grid.tileRect(row).translated(-grid.horizontalScrollBar()->value(), -grid.verticalScrollBar()->value());
            const QPoint origin = grid.viewport()->mapTo(home(), tile.topLeft().toPoint());
            const int nameTop = origin.y() + int(ProjectGridOption::iconSide + ProjectGridOption::iconSpacing);
            const int lineHeight = QFontMetrics(theme.font(Theme::TypeSize::Body)).height();
            const QRect badgeLine(origin.x(), nameTop + lineHeight + int(ProjectGridOption::textSpacing), int(ProjectGridOption::tileWidth),
                QFontMetrics(theme.font(Theme::TypeSize::Footnote)).height());
            EXPECT_GT(ink(picture, badgeLine, background), 0.02) << name << ": no badge below tile " << row << "'s name";
            // The band between the name and the tile's bottom edge holds nothing but the badge.
            const QRect belowBadge(origin.x(), badgeLine.bottom() + 6, int(ProjectGridOption::tileWidth),
                origin.y() + int(grid.delegate().tileHeight()) - badgeLine.bottom() - 6);
            EXPECT_LT(ink(picture, belowBadge, background), 0.01) << name << ": something is drawn under tile " << row << "'s badge";
        }

        // The same projects as a table: every row's Platforms cell holds its badge, and the
        // Platforms and Updated columns show within the table.
        setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*m_defaults, ProjectListDisplayMode::list);
        ASSERT_TRUE(spinUntil([&] { return list()->table() && list()->table()->isVisible() && list()->table()->projects().size() == 3; }));
        test::settle();
        picture = grab(*home());
        keep(picture, "home-table-" + name + ".png");
        expectNothingCutOff(name + " table");
        TableContent& table = *list()->table();
        QHeaderView& header = *table.horizontalHeader();
        for (const int column : { int(TableContent::platformsColumn), int(TableContent::updatedColumn) }) {
            const int right = header.sectionViewportPosition(column) + header.sectionSize(column);
            EXPECT_LE(right, table.viewport()->width()) << name << ": column " << column << " is cut off";
            EXPECT_GE(header.sectionViewportPosition(column), 0) << name << ": column " << column << " is cut off";
        }
        for (int row = 0; row < 3; ++row) {
            const QRect cell = table.visualRect(table.model()->index(row, TableContent::platformsColumn)).translated(placeIn(*home(), *table.viewport()).topLeft());
            const QColor cellBackground = picture.pixelColor(cell.right() - 2, cell.top() + 2);
            EXPECT_GT(ink(picture, cell, cellBackground), 0.02) << name << ": row " << row << "'s Platforms cell is empty";
        }
    }
}

// The relative dates of the Updated column are whole or cut with an ellipsis, never clipped
// through a letter, at the width a large window gives the table.
TEST_F(HomeDrawing, TheUpdatedColumnShowsItsWholeDateInAWideWindow)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (const auto& [id, minutesAgo] : { std::pair { "p1", 5 }, std::pair { "p2", 2 * 60 + 5 }, std::pair { "p3", (3 * 24 + 4) * 60 } }) {
        AppServerProjectRecord record;
        record.name = std::string("Project ") + id;
        record.updatedAt = Date::fromUnix(now - minutesAgo * 60.0);
        record.supportedPlatforms = SupportedPlatforms(true, false, false, false);
        addProject(id, record);
    }
    app->windows().openWindow("home-window");
    ASSERT_TRUE(homeView());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home()));
    setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*m_defaults, ProjectListDisplayMode::list);
    ASSERT_TRUE(spinUntil([&] { return list()->table() && list()->table()->isVisible() && list()->table()->projects().size() == 3; }));
    resizeHome(QSize(1300, 800));
    const QImage picture = grab(*home());
    keep(picture, "home-table-1300.png");
    TableContent& table = *list()->table();
    const int width = table.horizontalHeader()->sectionSize(TableContent::updatedColumn);
    for (int row = 0; row < 3; ++row) {
        const auto updated = table.projects()[std::size_t(row)].updatedAt(&controller());
        ASSERT_TRUE(updated);
        const QString text = relativeUpdateText(*updated, Date::fromUnix(double(QDateTime::currentSecsSinceEpoch())));
        EXPECT_TRUE(text.endsWith(QStringLiteral(" ago"))) << text.toStdString();
        EXPECT_LE(table.fontMetrics().horizontalAdvance(text) + 2 * Theme::tight, width) << text.toStdString() << " does not fit its column";
    }
}

TEST_F(HomeDrawing, TheSelectedSettingsRowShowsItsIconWhileTheWindowIsActive)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    auto* settings = dynamic_cast<AppSettingsView*>(app->windows().openWindow(AppSettingsView::windowID));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    auto* sidebar = settings->findChild<QListWidget*>("settings-sidebar");
    ASSERT_TRUE(sidebar && sidebar->currentItem());
    test::settle();
    const QImage picture = grab(*settings);
    keep(picture, "settings-active.png");
    const QRect row = sidebar->visualItemRect(sidebar->currentItem()).translated(placeIn(*settings, *sidebar->viewport()).topLeft());
    const QColor highlight = picture.pixelColor(row.right() - 3, row.center().y());
    const int side = sidebar->iconSize().isValid() ? sidebar->iconSize().width() : 16;
    // The icon sits at the row's leading edge, before the title.
    const QRect icon(row.left(), row.top(), side + 8, row.height());
    EXPECT_GT(ink(picture, icon, highlight), 0.05) << "the selected row's icon does not show on its highlight";
}

// The share of the region's pixels close to `color`.
double share(const QImage& picture, const QRect& region, const QColor& color)
{
    int close = 0;
    int all = 0;
    const QRect inside = region.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            ++all;
            if (std::abs(seen.red() - color.red()) < 50 && std::abs(seen.green() - color.green()) < 50 && std::abs(seen.blue() - color.blue()) < 50)
                ++close;
        }
    return all ? double(close) / all : 0;
}

// The selected sidebar row draws its icon and its "More Info" mark in the highlight's text
// colour, not in the colour they have on the window's background, where they vanish into the
// highlight; the "Projects" header above it has the room its letters need.
TEST_F(HomeDrawing, TheSelectedSidebarRowsIconsShowOnItsHighlightBelowAWholeHeader)
{
    ASSERT_NO_FATAL_FAILURE(signInWithNewProjects());
    ASSERT_TRUE(bringToFront(home()));
    auto* sidebar = home()->findChild<QListWidget*>("home-sidebar");
    ASSERT_TRUE(sidebar && sidebar->currentItem() && sidebar->currentItem()->text() == "Agent");
    const QImage picture = grab(*home());
    keep(picture, "home-sidebar-selected.png");
    const QPoint viewport = placeIn(*home(), *sidebar->viewport()).topLeft();
    const QRect row = sidebar->visualItemRect(sidebar->currentItem()).translated(viewport);
    const Theme theme(sidebar->palette());
    const int side = sidebar->iconSize().isValid() ? sidebar->iconSize().width() : 16;
    const QRect icon(row.left(), row.top(), side + 8, row.height());
    EXPECT_GT(share(picture, icon, theme.color(Theme::Role::AccentText)), 0.05) << "the row's icon is not drawn in the highlight's text colour";
    EXPECT_LT(share(picture, icon, theme.color(Theme::Role::Text)), 0.01) << "the row's icon is drawn in the text colour";
    auto* badge = home()->findChild<QWidget*>("agent-more-info");
    ASSERT_TRUE(badge && badge->isVisible());
    const QRect mark = placeIn(*home(), *badge);
    EXPECT_GT(share(picture, mark, theme.color(Theme::Role::AccentText)), 0.03) << "More Info is not drawn in the highlight's text colour";

    // The header's letters, taller than the rest of its row's font, fit in its row.
    QListWidgetItem* header = sidebar->item(0);
    ASSERT_EQ(header->text(), "Projects");
    const QRect headerRow = sidebar->visualItemRect(header);
    EXPECT_GE(headerRow.height(), QFontMetrics(header->font()).height() + 2) << "the header's row is no taller than its letters";
}

// Tab reaches the list's display mode, and the switch shows that it has the keyboard.
TEST_F(HomeDrawing, HomesDisplayModeSwitchShowsWhenItHasTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(signInWithNewProjects());
    ASSERT_TRUE(bringToFront(home()));
    auto* search = home()->findChild<QLineEdit*>("project-search");
    auto* grid = home()->findChild<QToolButton*>("display-mode-grid");
    ASSERT_TRUE(search && grid && grid->isChecked());
    const Theme theme(grid->palette());
    const QColor accent = theme.color(Theme::Role::Accent);
    const double before = share(grab(*home()), placeIn(*home(), *grid), accent);
    search->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(spinUntil([&] { return search->hasFocus(); }));
    input.key(XK_Tab);
    ASSERT_TRUE(spinUntil([&] { return grid->hasFocus(); })) << "Tab did not reach the display mode";
    const QImage picture = grab(*home());
    keep(picture, "home-display-mode-focused.png");
    EXPECT_GT(share(picture, placeIn(*home(), *grid), accent), before + 0.15) << "the display mode draws no focus";
}

} // namespace
} // namespace vorlix
