/*
 * Clicks the run button in a shown window's toolbar and checks the list that opens: it lies below
 * the button, and its "Xcode Simulator" row offers a stop button because the status handed in is
 * running. The inputs are values and closures filled in by the test, so the running state is
 * staged. The popover is then rendered to an image, which is searched for the stop symbol, saved
 * as a PNG and compared with a stored golden. Work still going on in the setup manager is waited
 * for before the locals are destroyed.
 */
#include "App/RunTargets/ExternalRunnerToolbarButton.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"
#include "Support/Widgets/GoldenImages.h"

#include <QDir>
#include <QFrame>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;

// The run button in a window's toolbar on a real X server, its list open below it while the
// app runs in the Simulator app.
TEST(RunTargetPopoverWindowTest, TheOpenListShowsTheSimulatorAppRunningWithItsStopButton)
{
    // Declared first so that it is destroyed last, after the window, the manager and the machine
    // below.
    test::DrainEventsAtEnd drain;
    test::StandInMachine machine;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    SimulatorSetupManager manager(runtimes, analytics);
    Observable<bool> showSetup { false };

    ExternalRunnerToolbarPopover::Inputs destinations;
    destinations.supportedPlatforms = SupportedPlatforms(true, false, true, false);
    destinations.canRun = true;
    auto& simulator = destinations.xcodeSimulatorPreviewMenuActions;
    const DeviceModel phone { Device::ID { UUID::random() }, "iPhone 16 Pro", Device::Family::iphone };
    simulator.supportedPlatforms = destinations.supportedPlatforms;
    simulator.devices = { phone };
    simulator.selectedModel = phone;
    simulator.selectModel = [](std::optional<DeviceModel>) {};
    simulator.status = RunStatus::running();
    int stops = 0;
    simulator.run = [] {};
    // The closure only counts: the status stays running after a press, so the picture taken later
    // still has the stop symbol to show. The counter is declared before the window and so outlives
    // the button that may call this.
    simulator.stop = [&stops] { ++stops; };
    destinations.macPreviewMenuActions.run = [] {};
    destinations.embeddedPreviewMenuActions.refresh = [] {};

    QMainWindow window;
    window.setPalette(test::goldenLightPalette());
    window.resize(640, 480);
    auto* toolbar = window.addToolBar(QStringLiteral("Project"));
    auto* button = new ExternalRunnerToolbarButton({ destinations, Binding<bool>::of(showSetup) }, { &manager, &analytics, {} });
    toolbar->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isShowingDestinationsPopover());
    ExternalRunnerToolbarPopover* popover = button->destinationsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    // Both sides are screen coordinates. A button 30 pixels high with its top at y 100 needs a
    // list that starts at y 130 or lower.
    EXPECT_GE(popover->pos().y(), button->mapToGlobal(QPoint(0, button->height())).y());

    QWidget* row = popover->widget()->findChild<QFrame*>("Xcode Simulator");
    ASSERT_TRUE(row);
    // The button is found by its object name, which is "Run" even while it stops the app; only the
    // symbol and the tooltip tell the two states apart.
    auto* run = row->findChild<QToolButton*>("Run");
    EXPECT_EQ(run->property("symbol"), "stop.circle.fill");
    EXPECT_EQ(run->toolTip(), "Stop Running");
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(button->isShowingDestinationsPopover()) << "pressing a row leaves the list open";

    const QImage picture = test::widgetPicture(*popover);
    // The stop symbol is drawn where its button sits.
    const QRect place(run->mapTo(popover, QPoint(0, 0)), run->size());
    // The button's top-left pixel stands for the empty background, and one pixel of another colour
    // is enough to count as drawn.
    bool drawn = false;
    for (int y = place.top(); y <= place.bottom() && !drawn; ++y)
        for (int x = place.left(); x <= place.right() && !drawn; ++x)
            drawn = picture.pixelColor(x, y) != picture.pixelColor(place.topLeft());
    EXPECT_TRUE(drawn);
    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/run-target-popover-running.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';
    test::expectLayoutMatchesGolden(picture, "run-target-popover-running");

    popover->close();
    // The manager refers to work that may outlast the list, so the test ends only once no task and
    // no Xcode version report is left.
    ASSERT_TRUE(spinUntil([&] { return !manager.state().task() && !manager.isReportingXcodeVersion(); }, std::chrono::seconds(30)));
}

} // namespace
} // namespace vorlix
