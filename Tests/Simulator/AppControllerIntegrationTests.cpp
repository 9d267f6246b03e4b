#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/SimulatorHosting/AppController.h"
#include "StandIns/App/StandInApp.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;
using test::SimulatorSandbox;
using test::spinUntil;
using Cause = SimulatorHostError::Cause;
using Lines = std::vector<std::string>;

constexpr const char* identifier = "app.vorlix.Sample";

// Whether a process whose command line holds every one of the texts is alive.
bool processRunning(const std::vector<std::string>& texts)
{
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string line = test::readProcessFile(it->path() / "cmdline");
        if (!line.empty() && std::ranges::all_of(texts, [&](const std::string& text) { return line.find(text) != std::string::npos; }))
            return true;
    }
    return false;
}

class AppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The developer folder of an earlier test's tree must not answer for this one.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        const auto made = simctl(
            { "create", "Phone", "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro", "com.apple.CoreSimulator.SimRuntime.iOS-18-2" });
        ASSERT_TRUE(made.status.isSuccess()) << made.standardError;
        udid = *UUID::fromString(made.standardOutput.substr(0, 36));
        const auto booted = simctl({ "boot", udid.uuidString() });
        ASSERT_TRUE(booted.status.isSuccess()) << booted.standardError;
    }

    Process::Result simctl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "xcrun", "simctl", "--set", set });
        return awaitTask(Process::run({ .arguments = std::move(arguments) }));
    }

    fs::path makeApp(standin::StandInAppContent content, const std::string& bundleID = identifier)
    {
        return standin::writeAppBundle(sandbox.root() / "Build",
            { .name = "Sample", .bundleIdentifier = bundleID, .executableName = "Sample", .content = std::move(content) },
            SimulatorSandbox::standInAppPath());
    }

    Device device() const
    {
        return Device { .id = { udid }, .name = "Phone", .runtimeName = {}, .runtimeVersion = {}, .family = Device::Family::iphone,
            .hasActionButton = false, .state = Device::State::booted, .isEmbedded = true, .isNew = false, .borrowToken = UUID::random() };
    }

    // The bundle folders installed for `bundleID` on the device.
    std::vector<fs::path> installedBundles(const std::string& bundleID) const
    {
        std::vector<fs::path> found;
        const fs::path containers = fs::path(set) / udid.uuidString() / "data/Containers/Bundle/Application";
        if (!fs::exists(containers))
            return found;
        for (const auto& container : fs::directory_iterator(containers))
            for (const auto& bundle : fs::directory_iterator(container.path()))
                if (const auto info = readPropertyListFile(bundle.path() / "Info.plist");
                    info && info->value("CFBundleIdentifier", "") == bundleID)
                    found.push_back(bundle.path());
        return found;
    }

    // Launches and collects every line until the launch returns.
    Lines launchAll(const std::string& bundleID = identifier)
    {
        Lines lines;
        awaitTask(controller.launch(bundleID, { udid }, "Phone", [&](const std::string& line) { lines.push_back(line); }));
        return lines;
    }

    SimulatorSandbox sandbox;
    std::string set = sandbox.deviceSet().string();
    UUID udid;
    AppController controller { SimctlExecutor { set } };
};

TEST_F(AppControllerTest, InstallsThroughTheSetAndReplacesAnEarlierInstallOfTheSameApp)
{
    sandbox.recordInvocations();
    const fs::path app = makeApp({ .consoleLines = { "first" } });
    awaitTask(controller.install(app, identifier, device()));
    EXPECT_EQ(sandbox.invocations().back().at("arguments"), (JSON { "--set", set, "install", udid.uuidString(), app.string() }));
    ASSERT_EQ(installedBundles(identifier).size(), 1U);
    const auto home = readPropertyListFile(fs::path(set) / udid.uuidString() / "data/Library/SpringBoard/IconState.plist");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->at("iconLists"), (JSON { { identifier } }));

    awaitTask(controller.install(makeApp({ .consoleLines = { "second" } }), identifier, device()));
    const auto bundles = installedBundles(identifier);
    ASSERT_EQ(bundles.size(), 1U);
    std::ifstream content(bundles.front() / "Resources" / "StandInApp.json");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(content), {}).find("second"), std::string::npos);
}

// Each step describes itself for the debug log with the device, its name and the app.
TEST_F(AppControllerTest, InstallAndLaunchDescribeTheirStepForTheDebugLog)
{
    Logger::Capture log;
    const fs::path app = makeApp({});
    awaitTask(controller.install(app, identifier, device()));
    // The tool answers the launch at once, so that it returns.
    sandbox.setFaults({ { "tools", JSON::array({ { { "tool", "simctl" }, { "stdout", "" }, { "exitStatus", 0 } } }) } });
    launchAll();
    std::vector<std::string> steps;
    for (const auto& record : log.records())
        if (record.category == "app.vorlix.AppController" && record.level == Logger::Level::Debug)
            steps.push_back(record.message);
    const std::string fields = "deviceID=" + udid.uuidString() + ", name=Phone, bundleID=" + identifier;
    EXPECT_EQ(steps, (std::vector<std::string> { "Installing app: " + fields, "Launching app: " + fields }));
}

TEST_F(AppControllerTest, WithoutASetBothCommandsLeaveTheToolOnItsDefaultSet)
{
    sandbox.recordInvocations();
    const fs::path app = makeApp({});
    const AppController xcode { SimctlExecutor {} };
    // The device lives in the pool's set, not in Xcode's: the tool's own set does not know it.
    const auto refused = failureAs<SimulatorHostError>(xcode.install(app, identifier, device()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->cause(), Cause::failedToInstallAppWithSimctl);
    EXPECT_EQ(sandbox.invocations().back().at("arguments"), (JSON { "install", udid.uuidString(), app.string() }));
    Lines lines;
    awaitTask(xcode.launch(identifier, { udid }, "Phone", [&](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(sandbox.invocations().back().at("arguments"), (JSON { "launch", "--console-pty", udid.uuidString(), identifier }));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Invalid device: " + udid.uuidString() + "\n");
}

TEST_F(AppControllerTest, AnInstallTheToolRefusesCarriesItsStandardErrorText)
{
    struct Row {
        std::string name;
        std::function<fs::path()> make;
        std::string reason;
    };
    const auto tampered = [&](const std::function<void(const fs::path&)>& change) {
        const fs::path app = makeApp({});
        change(app);
        return app;
    };
    const std::vector<Row> table {
        { "no Info.plist", [&] { return tampered([](const fs::path& app) { fs::remove(app / "Info.plist"); }); },
            "Failed to read the bundle's Info.plist at " + (sandbox.root() / "Build/Sample.app/Info.plist").string() + "." },
        { "its executable missing", [&] { return tampered([](const fs::path& app) { fs::remove(app / "Sample"); }); },
            "The bundle's executable \"Sample\" is missing." },
        { "an executable outside the bundle",
            [&] {
                return tampered([](const fs::path& app) {
                    std::ofstream(app / "Info.plist", std::ios::trunc)
                        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>x</string><key>CFBundleExecutable</key><string>../Sample</string></dict></"
                           "plist>";
                });
            },
            "The bundle's executable \"../Sample\" is not a file name." },
        { "a link that leads out",
            [&] { return tampered([](const fs::path& app) { fs::create_symlink("../../..", app / "Resources" / "up"); }); },
            "The bundle holds a link that leads out of it: Resources/up" },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const fs::path app = row.make();
        const auto failure = failureAs<SimulatorHostError>(controller.install(app, identifier, device()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), Cause::failedToInstallAppWithSimctl);
        ASSERT_TRUE(failure->underlyingError());
        EXPECT_EQ(failure->underlyingError()->localizedDescription,
            "simctl install " + udid.uuidString() + " " + app.string()
                + ": An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=22):\n"
                  "Failed to install the requested application\n"
                + row.reason + "\n");
        EXPECT_TRUE(installedBundles(identifier).empty());
    }
    ASSERT_TRUE(simctl({ "shutdown", udid.uuidString() }).status.isSuccess());
    const auto notBooted = failureAs<SimulatorHostError>(controller.install(makeApp({}), identifier, device()));
    ASSERT_TRUE(notBooted);
    EXPECT_EQ(notBooted->underlyingError()->localizedDescription,
        "simctl install " + udid.uuidString() + " " + (sandbox.root() / "Build/Sample.app").string()
            + ": An error was encountered processing the command (domain=com.apple.CoreSimulator.SimError, code=405):\n"
              "Unable to lookup in current state: Shutdown\n");
}

TEST_F(AppControllerTest, OnlyTheLaunchReportOnStandardOutputIsDropped)
{
    struct Row {
        std::string name;
        std::string standardOutput;
        std::string standardError;
        Lines handed;
    };
    const std::string report = std::string(identifier) + ": 4242";
    const std::vector<Row> table {
        { "the report", report, "", {} },
        { "the report and a line feed", report + "\n", "", {} },
        { "text after the digits", report + " x\n", "", { report + " x\n" } },
        { "no blank", std::string(identifier) + ":4242\n", "", { std::string(identifier) + ":4242\n" } },
        { "no digits", std::string(identifier) + ": \n", "", { std::string(identifier) + ": \n" } },
        { "a non-digit", std::string(identifier) + ": 42a\n", "", { std::string(identifier) + ": 42a\n" } },
        { "a carriage return", report + "\r\n", "", { report + "\r\n" } },
        { "two line feeds", report + "\n\n", "", { "\n" } },
        // U+0301 joins the identifier's last letter: another identifier.
        { "a combining mark", std::string(identifier) + "\u0301: 4242\n", "", { std::string(identifier) + "\u0301: 4242\n" } },
        { "a digit with a mark", report + "\u0301\n", "", { report + "\u0301\n" } },
        { "another identifier", "app.vorlix.Other: 1\n", "", { "app.vorlix.Other: 1\n" } },
        { "the report on standard error", "", report + "\n", { report + "\n" } },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        sandbox.setFaults({ { "tools",
            JSON::array(
                { { { "tool", "simctl" }, { "stdout", row.standardOutput }, { "stderr", row.standardError }, { "exitStatus", 0 } } }) } });
        EXPECT_EQ(launchAll(), row.handed);
    }
}

TEST_F(AppControllerTest, TheConsoleArrivesInOrderWhileTheAppRunsAndACancelEndsTheTool)
{
    awaitTask(controller.install(makeApp({ .consoleLines = { "one", "two", "three" } }), identifier, device()));
    Lines lines;
    std::stop_source stop;
    auto launch = controller.launch(
        identifier, { udid }, "Phone", [&](const std::string& line) { lines.push_back(line); }, stop.get_token());
    // The app buffers its output unless the launch's variable reached it; it then waits for ever.
    ASSERT_TRUE(spinUntil([&] { return lines.size() == 3; })) << lines.size();
    EXPECT_EQ(lines, (Lines { "one\r\n", "two\r\n", "three\r\n" }));
    EXPECT_FALSE(launch.isReady());
    EXPECT_TRUE(processRunning({ "simctl", "launch", udid.uuidString() }));
    stop.request_stop();
    const auto cancelled = failureAs<SimulatorHostError>(std::move(launch));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->cause(), Cause::cancelled);
    EXPECT_FALSE(cancelled->underlyingError());
    EXPECT_FALSE(processRunning({ "simctl", "launch", udid.uuidString() }));
}

TEST_F(AppControllerTest, ACrashGivesItsFatalErrorAndTheLaunchStillReturns)
{
    awaitTask(controller.install(makeApp({ .consoleLines = { "starting" }, .fatalError = "Index out of range" }), identifier, device()));
    EXPECT_EQ(launchAll(), (Lines { "starting\r\n", "Fatal error: Index out of range\r\n" }));
}

TEST_F(AppControllerTest, ARejectedLaunchReturnsWithTheToolsMessageAsLines)
{
    EXPECT_EQ(launchAll("app.vorlix.Missing"),
        (Lines { "An error was encountered processing the command (domain=FBSOpenApplicationServiceErrorDomain, code=4):\n",
            "The request to open \"app.vorlix.Missing\" failed.\n", "The application \"app.vorlix.Missing\" is not installed.\n" }));
}

TEST_F(AppControllerTest, AnOverlongLineIsHandedOnInPiecesAndTheConsoleGoesOn)
{
    const std::string longLine(AppController::lineLimit + 1000, 'x');
    awaitTask(controller.install(makeApp({ .consoleLines = { longLine, "after" }, .fatalError = "done" }), identifier, device()));
    EXPECT_EQ(launchAll(),
        (Lines { std::string(AppController::lineLimit, 'x'), std::string(1000, 'x') + "\r\n", "after\r\n", "Fatal error: done\r\n" }));
}

TEST_F(AppControllerTest, AMissingDeveloperDirectoryFailsBeforeAnythingStarts)
{
    fs::remove(sandbox.root() / "var" / "db" / "xcode_select_link");
    fs::remove_all(sandbox.root() / "Applications");
    EXPECT_TRUE(failureAs<SimulatorHostError>(DeveloperDirectory::developerDirectoryPath(true)));
    sandbox.recordInvocations();
    bool called = false;
    const auto failure
        = failureAs<SimulatorHostError>(controller.launch(identifier, { udid }, "Phone", [&](const std::string&) { called = true; }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::xcodeNotFound);
    // Only the search for a developer folder ran.
    for (const JSON& invocation : sandbox.invocations())
        EXPECT_EQ(invocation.at("tool"), "xcode-select") << invocation.dump();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace vorlix
