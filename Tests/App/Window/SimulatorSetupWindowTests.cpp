#include "App/SimulatorSetup/DownloadRuntimeStepView.h"
#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;

// The wizard's runtime step as a window on a real X server, over a machine that lacks the iOS
// runtime its Xcode needs.
TEST(SimulatorSetupWindowTest, TheDownloadStepShowsTheRuntimeAndItsButton)
{
    test::DrainEventsAtEnd drain;
    test::StandInMachine machine;
    // Removed before the runtimes and the manager are made, so they find it missing from the
    // start.
    machine.uninstallRuntime("iOS 18.2");
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    SimulatorSetupManager manager(runtimes, analytics);
    SimulatorSetupForm form({ &manager, &analytics, SetupWorkspace([](const QUrl&) { return true; }, QUrl("https://help.example/setup")) });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(spinUntil(
        [&] { return manager.state().currentStep() == SimulatorSetupManager::Step::downloadiOSRuntime; }, std::chrono::seconds(30)));
    // The step and the download status are separate states, so reaching the step does not yet mean
    // that the status has loaded.
    ASSERT_TRUE(spinUntil(
        [&] { return runtimes.downloadStatus(RequiredRuntimePlatform::iOS).is<DownloadStatus::Loaded>(); }, std::chrono::seconds(30)));
    auto* step = dynamic_cast<DownloadRuntimeStepView*>(form.view()->card());
    ASSERT_TRUE(step);
    QTest::qWait(100);
    const QImage picture = form.grab().toImage();
    // The card's row holds the Download button where the window draws it.
    const QRect button(step->downloadButton()->mapTo(&form, QPoint(0, 0)), step->downloadButton()->size());
    // The picture's size is in device pixels, the button's place in the form's own units: at ratio
    // 2 a form of 600 by 400 gives 1200 by 800, divided back to 600 by 400.
    ASSERT_TRUE(QRect(QPoint(0, 0), picture.size() / picture.devicePixelRatio()).contains(button));
    const QColor background = picture.pixelColor(1, 1);
    bool drawn = false;
    for (int y = button.top(); y <= button.bottom() && !drawn; ++y)
        for (int x = button.left(); x <= button.right() && !drawn; ++x)
            drawn = picture.pixelColor(x, y) != background;
    EXPECT_TRUE(drawn);

    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/simulator-setup-download-step.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';
    form.hide();
    ASSERT_TRUE(spinUntil([&] { return !manager.state().task() && !manager.isReportingXcodeVersion(); }, std::chrono::seconds(30)));
}

} // namespace
} // namespace vorlix
