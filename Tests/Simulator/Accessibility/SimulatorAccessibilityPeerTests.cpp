#include "Base/Process/Process.h"
#include "Simulator/EmbeddedSimulatorTest.h"
#include "SimulatorViews/SimulatorBridgePlatformView.h"
#include "Simulator/StandInAppLaunch.h"

#include <QAccessible>
#include <QWidget>

#include <unistd.h>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;

class SimulatorAccessibilityPeerTest : public test::EmbeddedSimulatorTest { };

// pyatspi reads what Qt publishes on the accessibility bus, as Orca would: the embedded view,
// the simulated app's texts as its children and the element under a screen position. Qt answers
// on this thread, so the event loop runs while the reader does.
TEST_F(SimulatorAccessibilityPeerTest, AScreenReaderListsTheSimulatedTextsAndFindsOneByItsPosition)
{
    // The first question starts Qt's bridge, which finds the accessibility bus in the background.
    ASSERT_TRUE(spinUntil([] { return QAccessible::isActive(); }, 30s)) << "Qt found no accessibility bus";
    QWidget window;
    window.setWindowTitle("Simulator");
    window.resize(400, 800);
    auto* view = new SimulatorBridgePlatformView(&window);
    view->setGeometry(0, 0, 400, 800);
    window.show();
    const CoreDevice device = booted("Phone");
    view->update(device, device.mainDisplayDescriptor(), false);
    ASSERT_TRUE(spinUntil([&] { return view->accessibilityBridge() && view->displayRect(); }));
    test::launchStandInApp(sandbox, device, "Notes", { "Groceries", "Call the bank", "Water the plants" });
    ASSERT_TRUE(spinUntil([&] { return view->accessibilityChildren() && view->accessibilityChildren()->size() == 3; }));

    const std::string script = std::string(VORLIX_TEST_SOURCE_DIR) + "/read-simulated-screen.py";
    const auto result = awaitTask(Process::run({ .arguments = { "/usr/bin/python3", script, std::to_string(::getpid()),
                                                     view->accessibleName().toStdString(), "1" } }),
        60s);
    ASSERT_TRUE(result.status.isSuccess()) << result.standardError;
    const JSON read = JSON::parse(result.standardOutput);
    std::vector<std::string> names;
    for (const JSON& child : read.at("children")) {
        // Qt publishes static texts with the "label" role.
        EXPECT_EQ(child.at(0), "label") << child.dump();
        names.push_back(child.at(1).get<std::string>());
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Groceries", "Call the bank", "Water the plants" }));
    EXPECT_EQ(read.at("hit"), "Call the bank");
}

} // namespace
} // namespace vorlix
