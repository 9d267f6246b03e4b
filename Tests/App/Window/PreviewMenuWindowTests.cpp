// The Preview menu as the menu bar draws it on a real X server, for a window with four preview
// tabs of which the preview limit holds two back; the picture is kept in the build folder to
// look at.
#include "App/PreviewTabs.h"

#include "App/Kit/FocusedValues.h"
#include "App/Menus/MenuCommands.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/AwaitTask.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;

EmbeddedPreviewTab tab(const std::string& id, const std::string& label, Device::Family family, RunStatus status)
{
    return test::previewTab(id, label, family, std::move(status));
}
// The colour of the symbol an entry draws, with its opacity, at its most opaque pixel; none
// when it draws nothing.
std::optional<QRgb> ink(const QIcon& icon)
{
    const QImage picture = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    std::optional<QRgb> found;
    int alpha = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const QRgb pixel = picture.pixel(x, y); qAlpha(pixel) > alpha) {
                alpha = qAlpha(pixel);
                found = pixel;
            }
    return alpha > 64 ? found : std::nullopt;
}

TEST(PreviewMenuWindow, RunningTabsComeFirstAndTheHeldBackOnesFollowUnderPausedStruckThrough)
{
    VorlixCommands::Environment environment;
    environment.defaults = UserDefaults::makeInMemory();
    MenuCommands commands(std::move(environment));
    QWidget window;
    window.resize(640, 480);
    commands.install(window);

    // In the window's own order: a held-back phone first.
    EmbeddedPreviewMenuActions previews;
    previews.tabs = { tab("p16", "iPhone 16", Device::Family::iphone, RunStatus::limitedByBudget()),
        tab("pad", "iPad Air", Device::Family::ipad, RunStatus::running()),
        tab("w", "Apple Watch", Device::Family::watch, RunStatus::limitedByBudget()),
        tab("p15", "iPhone 15", Device::Family::iphone, RunStatus::running()) };
    previews.selectedTab = previews.tabs[1];
    std::vector<std::optional<EmbeddedPreviewTab>> chosen;
    previews.selectTab = [&](std::optional<EmbeddedPreviewTab> tab) { chosen.push_back(std::move(tab)); };
    previews.refresh = [] {};
    FocusedValuePublisher publisher(&window, [&](FocusedValues& values) { values.embeddedPreviewMenuActions = previews; });

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }));
    commands.refresh();
    QMenuBar* bar = MenuCommands::menuBar(window);
    ASSERT_TRUE(bar);
    auto* menu = bar->findChild<QMenu*>("preview");
    ASSERT_TRUE(menu);
    bar->setActiveAction(menu->menuAction());
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    QTest::qWait(300);
    const QRect area = window.frameGeometry().united(menu->geometry()).adjusted(-8, -8, 8, 8);
    const QImage screen = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QDir().mkpath(QStringLiteral(VORLIX_SCREENSHOT_DIR));
    const QString file = QStringLiteral(VORLIX_SCREENSHOT_DIR "/preview-menu-tabs.png");
    EXPECT_TRUE(screen.save(file));
    std::cout << "Screenshot: " << file.toStdString() << '\n';

    // The entries before the first plain divider, as drawn: titles, the heading, the symbols.
    QStringList drawn;
    QList<QAction*> tabs;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && action->text().isEmpty())
            break;
        drawn << (action->isSeparator() ? "— " + action->text() + " —" : action->text());
        if (!action->isSeparator())
            tabs << action;
    }
    EXPECT_EQ(drawn, (QStringList { "iPhone 15", "iPad Air", "— Paused —", "iPhone 16", "Apple Watch" }));
    ASSERT_EQ(tabs.size(), 4);
    // Every tab draws its device; the held-back ones in the dimmed colour.
    for (QAction* entry : tabs)
        EXPECT_TRUE(ink(entry->icon())) << entry->text().toStdString();
    EXPECT_EQ(ink(tabs[0]->icon()), ink(tabs[1]->icon()));
    EXPECT_EQ(ink(tabs[2]->icon()), ink(tabs[3]->icon()));
    EXPECT_NE(ink(tabs[0]->icon()), ink(tabs[2]->icon()));
    EXPECT_TRUE(tabs[1]->isChecked()) << "the tab on show";
    EXPECT_EQ(std::count_if(tabs.begin(), tabs.end(), [](QAction* entry) { return entry->isChecked(); }), 1);
    EXPECT_TRUE(menu->findChild<QAction*>("preview.refresh")->icon().isNull()) << "the other entries show titles only";

    // A held-back tab is chosen like any other, with a click on its entry.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(tabs[3]).center());
    ASSERT_TRUE(spinUntil([&] { return !chosen.empty(); }));
    ASSERT_TRUE(chosen.front());
    EXPECT_EQ(chosen.front()->id(), PreviewSlotID("w"));
}

} // namespace
} // namespace vorlix
