#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Build/BuildCoordinator.h"
#include "BuildPipeline/BuildRequests.h"
#include "Foundation/Git/GitRepository.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/SimulatorHosting/AppController.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;

// A project folder in a clean repository goes the whole way: built by the coordinator, installed
// on a simulator lent by the embedded pool, launched, and heard from; its next build is the
// cached app.
TEST(BuildRoad, AFolderBuildsInstallsLaunchesAndIsThenServedFromTheCache)
{
    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
    const std::optional<std::string> savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
    SimulatorBudget::Setting::write(SimulatorBudget::fixed(2), *UserDefaults::standard());
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));

    const fs::path folder = sandbox.root() / "Road";
    fs::create_directories(folder);
    const BaseProject project("Road", std::nullopt, "1.0", "1", "app.vorlix.road", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/RoadApp.swift", "func start() {\n    print(\"road is open\")\n}\n" } }, SupportedPlatforms(true, false, false, false),
        {});
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);
    const GitRepository repository(folder);
    awaitTask(repository.initializeRepository());
    awaitTask(repository.setUserIdentity("Test", "test@example.com"));
    awaitTask(repository.add({ "." }));
    awaitTask(repository.commit("Initial", false, GitRepository::GPGSign::disabled));

    BuildCoordinator coordinator;
    const BuildSettings request = test::buildRequest(BuildSettings::Source::directory(folder));
    const AppBundle app = awaitTask(coordinator.build(request), 60s);
    EXPECT_EQ(app.bundleIdentifier, "app.vorlix.road");
    EXPECT_NE(coordinator.xcodebuildExecutor().lastLogs()->output().view().find("** BUILD SUCCEEDED **"), std::string::npos);

    EmbeddedDevicePool pool;
    const auto borrowed = awaitTask(pool.borrowDevice(DeviceRequest { .name = {}, .deviceFamily = Device::Family::iphone, .runtime = {}, .shouldPrioritize = false }), 60s);
    ASSERT_TRUE(borrowed.device());
    const Device device = awaitTask(pool.bootDevice(*borrowed.device(), BootOptions::defaultOptions()), 60s);
    const AppController controller { SimctlExecutor { sandbox.deviceSet().string() } };
    awaitTask(controller.install(app.bundleURL(), app.bundleIdentifier, device), 60s);
    std::vector<std::string> lines;
    std::stop_source heard;
    // The app runs until it is stopped: the launch is stopped once the line has come.
    const auto launched = test::failureAs<SimulatorHostError>(controller.launch(
                                                                  app.bundleIdentifier, device.id, device.name,
                                                                  [&](const std::string& line) {
                                                                      lines.push_back(line);
                                                                      if (line.find("road is open") != std::string::npos)
                                                                          heard.request_stop();
                                                                  },
                                                                  heard.get_token()),
        60s);
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->cause(), SimulatorHostError::Case::cancelled);
    EXPECT_TRUE(isCancellation(*launched));
    EXPECT_TRUE(heard.stop_requested()) << ::testing::PrintToString(lines);

    // Built again from the same commit: the cache answers, xcodebuild does not run.
    BuildCoordinator other;
    const AppBundle again = awaitTask(other.build(request), 60s);
    EXPECT_EQ(other.xcodebuildExecutor().lastLogs(), XcodebuildExecutor::Logs {});
    EXPECT_TRUE(fs::is_regular_file(again.bundleURL() / "Info.plist"));

    awaitTask(pool.returnDevice(device), 60s);
    // The simulator goes down in the background after its return: the test waits for it.
    EXPECT_TRUE(test::spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
    // The crash dialog's hold, which the boot began, ends on this test's clock before it goes.
    sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
    test::drainEvents();
    if (savedSetPath)
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
    else
        ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
}

} // namespace
} // namespace vorlix
