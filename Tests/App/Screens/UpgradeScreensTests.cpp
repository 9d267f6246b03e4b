// The confirmation of a classic project's upgrade as the X server shows it over its window. The
// picture is kept in the build folder to look at.
#include "App/Projects/UpgradeToAgentAlerts.h"
#include "App/Screens/ScreensDesktop.h"
#include "Service/EditStreamTestsSupport.h"

#include <QGuiApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Setting a pending project is what brings the confirmation up; the test then reads its buttons
// and text, takes its picture and cancels it.
TEST(UpgradeScreens, TheConfirmationAsksOverTheWindowWithBothButtons)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    QWidget window;
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Weather")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Declared after the window it is given, so it is destroyed first. The test cancels and never
    // upgrades, so the first callback can return null.
    UpgradeToAgentAlerts alerts({ [] { return nullptr; }, {}, {} }, &window);
    alerts.setPendingProject(test::project("p1", "Weather"));
    QMessageBox* confirmation = alerts.confirmationAlert();
    ASSERT_TRUE(confirmation);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    std::vector<std::string> buttons;
    for (const auto* button : confirmation->buttons())
        buttons.push_back(button->text().toStdString());
    // Order counts as well as text: "Cancel", "Upgrade" would fail.
    EXPECT_EQ(buttons, (std::vector<std::string> { "Upgrade", "Cancel" }));
    EXPECT_EQ(confirmation->informativeText().toStdString(), UpgradeToAgentAlerts::confirmationMessage);

    // grab() waits 300 ms before it reads the screen, which gives the exposed box time to paint.
    const QImage picture = test::grab(*confirmation);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 200);
    test::keep(picture, "upgrade-confirmation.png");
    alerts.cancel();
    // From here the confirmation pointer must not be used.
    EXPECT_FALSE(alerts.confirmationAlert());
}

} // namespace
} // namespace vorlix
