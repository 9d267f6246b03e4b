// Each page of a classic project's settings window as the X server shows it, over the scripted
// edit stream. The pictures are kept in the build folder to look at.
#include "App/ProjectSettingsRig.h"
#include "App/Screens/ScreensDesktop.h"

#include "App/ProjectSettings/MacProjectSettingsView.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// One window is taken through the pages in turn, so each picture also depends on the switch from
// the page before it.
TEST(ProjectSettingsScreens, EveryPageIsDrawnBesideTheSidebar)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    // The callback fills in the project's content as the rig is built, before the window reads the
    // project. The rig is declared first and so outlives the window that uses its connection, icon
    // session and clock.
    test::SettingsRig rig([](JSON& content) {
        content["capabilities"] = { { "camera", { { "message", "To scan receipts" } } }, { "nfc.reader", { { "message", "To tap" } } } };
        content["min_os_version"] = "16.4";
        content["instructions"] = "Use SwiftUI.";
    });
    MacProjectSettingsView window(
        rig.stream.session->projects().at(ClassicProjectID("p1")), rig.connection, rig.iconSession, std::nullopt, [] {}, rig.clock);
    window.resize(MacProjectSettingsView::windowSize);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A page is drawn only if it has a row here; a new tab needs its own row and file name.
    const std::pair<ProjectSettingsTab, const char*> pages[] = {
        { ProjectSettingsTab::general, "project-settings-your-app.png" },
        { ProjectSettingsTab::personalization, "project-settings-personalization.png" },
        { ProjectSettingsTab::distribute, "project-settings-distribute.png" },
        { ProjectSettingsTab::versions, "project-settings-versions.png" },
        { ProjectSettingsTab::capabilities, "project-settings-capabilities.png" },
    };
    for (const auto& [tab, file] : pages) {
        // The assertions are the same for each page, so the trace tells which one failed.
        SCOPED_TRACE(file);
        window.select(tab);
        // Handles the events already queued by the switch, before the page is checked and drawn.
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.page());
        const QImage picture = test::grab(window);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(picture.width(), MacProjectSettingsView::windowSize.width());
        test::keep(picture, file);
    }
}

} // namespace
} // namespace vorlix
