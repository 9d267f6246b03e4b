#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/App/StandInApp.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using standin::DeviceSetStore;
using test::SimulatorSandbox;
using test::spinUntil;

bool processAlive(pid_t pid)
{
    // A zombie has ended too.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("State:"))
            return line.find('Z') == std::string::npos;
    return false;
}

class SimctlAppsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto made = simctl(
            { "create", "Phone", "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro", "com.apple.CoreSimulator.SimRuntime.iOS-18-2" });
        ASSERT_TRUE(made.status.isSuccess()) << made.standardError;
        udid = made.standardOutput.substr(0, 36);
        ASSERT_TRUE(simctl({ "boot", udid }).status.isSuccess());
    }

    Process::Result simctl(std::vector<std::string> arguments, std::optional<Process::Environment> environment = {})
    {
        arguments.insert(arguments.begin(), { "xcrun", "simctl", "--set", sandbox.deviceSet().string() });
        return test::awaitTask(Process::run({ .arguments = std::move(arguments), .environment = std::move(environment) }));
    }

    // A bundle whose executable is a shell script.
    fs::path scriptApp(const std::string& bundleID, const std::string& script)
    {
        const fs::path app = sandbox.root() / "Build" / "Script.app";
        fs::create_directories(app);
        std::ofstream(app / "Info.plist") << propertyListXML({ { "CFBundleIdentifier", bundleID }, { "CFBundleExecutable", "Script" } });
        std::ofstream(app / "Script") << "#!/bin/sh\n" << script;
        fs::permissions(app / "Script", fs::perms::owner_all);
        return app;
    }

    fs::path waitingApp(const std::string& bundleID)
    {
        return standin::writeAppBundle(sandbox.root() / "Build",
            { .name = "Waiting", .bundleIdentifier = bundleID, .executableName = "Waiting" }, SimulatorSandbox::standInAppPath());
    }

    // The pid of "BUNDLE: PID".
    static pid_t reportedPid(const std::string& output, const std::string& bundleID)
    {
        const std::string prefix = bundleID + ": ";
        EXPECT_TRUE(output.starts_with(prefix)) << output;
        return static_cast<pid_t>(std::stol(output.substr(prefix.size())));
    }

    SimulatorSandbox sandbox;
    DeviceSetStore store { sandbox.deviceSet() };
    std::string udid;
};

TEST_F(SimctlAppsTest, AnAppGetsTheBootEnvironmentTheChildVariablesWithoutTheirPrefixAndItsArguments)
{
    ASSERT_TRUE(simctl(
        { "install", udid, scriptApp("app.vorlix.Script", "echo \"$FROM_BOOT|$FROM_LAUNCH|$SIMCTL_CHILD_FROM_LAUNCH|$*\"\n").string() })
                    .status.isSuccess());
    store.update(*UUID::fromString(udid), [](DeviceSetStore::DeviceRecord& record) {
        record.bootOptions["env"] = { { "FROM_BOOT", "boot" }, { "FROM_LAUNCH", "replaced" } };
    });
    auto environment = Process::Environment::current();
    environment.set("SIMCTL_CHILD_FROM_LAUNCH", "launch");
    const auto launched = simctl({ "launch", "--console-pty", udid, "app.vorlix.Script", "one", "two" }, environment);
    ASSERT_TRUE(launched.status.isSuccess()) << launched.standardError;
    const std::string firstLine = launched.standardOutput.substr(0, launched.standardOutput.find('\n') + 1);
    reportedPid(firstLine, "app.vorlix.Script");
    EXPECT_EQ(launched.standardOutput.substr(firstLine.size()), "boot|launch||one two\r\n");
}

TEST_F(SimctlAppsTest, WithoutAConsoleTheLaunchReturnsAtOnceAndTheAppRunsUntilTerminatedOrItsDeviceGoes)
{
    ASSERT_TRUE(simctl({ "install", udid, waitingApp("app.vorlix.Waiting").string() }).status.isSuccess());
    const auto first = simctl({ "launch", udid, "app.vorlix.Waiting" });
    ASSERT_TRUE(first.status.isSuccess()) << first.standardError;
    const pid_t terminated = reportedPid(first.standardOutput, "app.vorlix.Waiting");
    EXPECT_EQ(first.standardOutput, "app.vorlix.Waiting: " + std::to_string(terminated) + "\n");
    EXPECT_TRUE(processAlive(terminated));
    EXPECT_TRUE(simctl({ "terminate", udid, "app.vorlix.Waiting" }).status.isSuccess());
    EXPECT_TRUE(spinUntil([&] { return !processAlive(terminated); }));
    const auto notRunning = simctl({ "terminate", udid, "app.vorlix.Waiting" });
    EXPECT_FALSE(notRunning.status.isSuccess());
    EXPECT_NE(notRunning.standardError.find("is not running"), std::string::npos) << notRunning.standardError;

    const pid_t orphan = reportedPid(simctl({ "launch", udid, "app.vorlix.Waiting" }).standardOutput, "app.vorlix.Waiting");
    EXPECT_TRUE(processAlive(orphan));
    ASSERT_TRUE(simctl({ "shutdown", udid }).status.isSuccess());
    EXPECT_TRUE(spinUntil([&] { return !processAlive(orphan); }));
    const auto shutDown = simctl({ "launch", udid, "app.vorlix.Waiting" });
    EXPECT_EQ(shutDown.standardError,
        "An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=405):\n"
        "Unable to lookup in current state: Shutdown\n");
}

// A build writes the Info.plist in binary form, as Xcode does; the device reads it all the same.
TEST_F(SimctlAppsTest, AnAppWithABinaryInfoPlistInstallsAndPrintsItsLines)
{
    const fs::path app = standin::writeAppBundle(sandbox.root() / "Build",
        { .name = "Printer",
            .bundleIdentifier = "app.vorlix.Printer",
            .executableName = "Printer",
            .content = { .consoleLines = { "one", "two" }, .fatalError = "done" },
            .infoPlistFormat = standin::AppBundleDescription::InfoPlistFormat::binary },
        SimulatorSandbox::standInAppPath());
    ASSERT_TRUE(test::readFile(app / "Info.plist").starts_with("bplist00"));
    const auto installed = simctl({ "install", udid, app.string() });
    ASSERT_TRUE(installed.status.isSuccess()) << installed.standardError;
    const auto launched = simctl({ "launch", "--console-pty", udid, "app.vorlix.Printer" });
    EXPECT_NE(launched.standardOutput.find("one\r\ntwo\r\n"), std::string::npos) << launched.standardOutput;
}

TEST_F(SimctlAppsTest, TheDeviceChecksAnInstalledExecutableAgainBeforeRunningIt)
{
    ASSERT_TRUE(simctl({ "install", udid, scriptApp("app.vorlix.Script", "echo ran\n").string() }).status.isSuccess());
    const fs::path containers = sandbox.deviceSet() / udid / "data/Containers/Bundle/Application";
    const fs::path installed = fs::directory_iterator(containers)->path() / "Script.app";
    // A script outside the bundle that a changed record would reach.
    std::ofstream(installed.parent_path() / "Outside") << "#!/bin/sh\necho escaped\n";
    fs::permissions(installed.parent_path() / "Outside", fs::perms::owner_all);
    std::ofstream(installed / "Info.plist", std::ios::trunc)
        << propertyListXML({ { "CFBundleIdentifier", "app.vorlix.Script" }, { "CFBundleExecutable", "../Outside" } });
    const auto launched = simctl({ "launch", "--console-pty", udid, "app.vorlix.Script" });
    EXPECT_FALSE(launched.status.isSuccess());
    EXPECT_EQ(launched.standardOutput, "");
    EXPECT_EQ(launched.standardError,
        "An error was encountered processing the command (domain=FBSOpenApplicationServiceErrorDomain, code=4):\n"
        "The request to open \"app.vorlix.Script\" failed.\nThe application \"app.vorlix.Script\" is not installed.\n");
}

TEST_F(SimctlAppsTest, AnInstallCopiesLinksInsideTheBundleAsLinksAndListsTheAppOnce)
{
    const fs::path app = scriptApp("app.vorlix.Script", "exit 0\n");
    fs::create_directories(app / "Resources");
    std::ofstream(app / "Resources" / "data.txt") << "data";
    fs::create_symlink("Resources/data.txt", app / "alias");
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(simctl({ "install", udid, app.string() + "/" }).status.isSuccess());
    const fs::path containers = sandbox.deviceSet() / udid / "data/Containers/Bundle/Application";
    ASSERT_EQ(std::distance(fs::directory_iterator(containers), fs::directory_iterator()), 1);
    const fs::path installed = fs::directory_iterator(containers)->path() / "Script.app";
    ASSERT_TRUE(fs::is_symlink(installed / "alias"));
    EXPECT_EQ(fs::read_symlink(installed / "alias"), "Resources/data.txt");
    const auto home = readPropertyListFile(sandbox.deviceSet() / udid / "data/Library/SpringBoard/IconState.plist");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->at("iconLists"), (JSON { { "app.vorlix.Script" } }));
}

} // namespace
} // namespace vorlix
