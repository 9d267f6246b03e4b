/*
 * Installs and launches an app through PhysicalDeviceRunDestination, against a device list written
 * as JSON and a shell script that plays the app's executable. The fixture's sandbox is in place
 * before SetUp writes the device list and the app folder, since both writes depend on paths it may
 * govern. Each test then awaits an install or a launch and checks what came out: files on the
 * device, relayed console lines, or the kind of error. Each ends by counting the result files that
 * the tool's runs left in the temporary folder, which must be none.
 */
#include "Base/Files/AppPaths.h"
#include "Base/Files/SystemPaths.h"
#include "BuildPipeline/Run/PhysicalDeviceRunDestination.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "StandIns/XcodeTools/Devicectl.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;
using Case = RunDestinationError::Case;

// The two listed devices differ in one point that matters: DEV-1 is connected and free, DEV-2 is
// connected but locked.
class PhysicalDeviceRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        test::writeFile(SystemPaths::path(std::string(devicesPath)),
            JSON::array({ { { "name", "Ana's iPhone" }, { "identifier", "DEV-1" }, { "udid", "00008120-001A2B3C4D5E6F70" },
                              { "deviceType", "iPhone15,2" }, { "tunnelState", "connected" } },
                            { { "name", "Locked iPhone" }, { "identifier", "DEV-2" }, { "udid", "00008120-0000000000000002" },
                                { "deviceType", "iPhone15,2" }, { "tunnelState", "connected" }, { "locked", true } } })
                .dump());
        app = test::temporaryRoot() / "Road.app";
        // The property list is binary, so it is passed on by its iterator range: a zero byte
        // inside it would cut short a string built from a plain pointer.
        const Data info = binaryPropertyList(JSON { { "CFBundleIdentifier", "app.vorlix.road" }, { "CFBundleExecutable", "Road" } });
        test::writeFile(app / "Info.plist", std::string(info.begin(), info.end()));
        // One line goes to each output stream, and the first shows an environment variable the
        // script does not set itself. Reading "first YES" therefore proves that the variable was
        // given to the app.
        test::writeFile(app / "Road", "#!/bin/sh\necho \"first $NSUnbufferedIO\"\necho second >&2\n");
        // The script is started as a program, so it needs the execute permission as well as its
        // text.
        fs::permissions(app / "Road", fs::perms::owner_all);
    }

    // Only the udid varies. Tests put either a real udid or an identifier such as DEV-2 in it, and
    // the tool finds the device by either one.
    static PhysicalDeviceRunDestination destination(const std::string& udid)
    {
        PhysicalDeviceRunDestination made;
        made.device.id = "DEV";
        made.device.udid = udid;
        made.device.name = "Phone";
        made.signingTeamID = "TEAM123456";
        return made;
    }

    // Result files left in the temporary folder.
    static std::size_t resultFilesLeft()
    {
        // With the error_code form, a folder that cannot be opened gives an empty walk, so a
        // temporary folder that was never made counts as zero files.
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(AppPaths::temporary(), error))
            if (entry.path().filename().string().starts_with("devicectl-"))
                ++count;
        return count;
    }

    std::vector<std::string> launch(const std::string& udid, const std::string& bundle)
    {
        std::vector<std::string> lines;
        awaitTask(destination(udid).launch(
            AppBundle(app, bundle), destination(udid).device, {}, [&lines](const std::string& line) { lines.push_back(line); }));
        return lines;
    }

    test::SimulatorSandbox sandbox;
    fs::path app;
};

TEST_F(PhysicalDeviceRunTest, AnInstalledAppIsLaunchedWithItsConsoleRelayedAndAFailingLaunchStillSucceeds)
{
    PhysicalDeviceRunDestination phone = destination("00008120-001A2B3C4D5E6F70");
    ConnectedDevice handle = phone.device;
    awaitTask(phone.install(AppBundle(app, "app.vorlix.road"), handle));
    // The app was installed by udid but lands in a folder named after the identifier, DEV-1,
    // beside the device list.
    EXPECT_TRUE(fs::exists(SystemPaths::path(std::string(devicesPath)).parent_path() / "DEV-1" / "Apps" / "app.vorlix.road" / "Road"));

    std::vector<std::string> lines;
    awaitTask(phone.launch(AppBundle(app, "app.vorlix.road"), handle, {}, [&lines](const std::string& line) { lines.push_back(line); }));
    // The lines come from two streams whose relative order is not fixed, so they are sorted before
    // the comparison.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> { "first YES", "second" }));

    // Not installed: the tool fails and says so, which is all the run can show.
    lines.clear();
    awaitTask(phone.launch(AppBundle(app, "app.vorlix.other"), handle, {}, [&lines](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(lines, (std::vector<std::string> { "ERROR: The application failed to launch: app.vorlix.other is not installed." }));
    // Covers the install and both launches, the refused one included.
    EXPECT_EQ(resultFilesLeft(), 0u);
}

TEST_F(PhysicalDeviceRunTest, ALockedDeviceAndAFailedInstallAreToldApart)
{
    const auto locked
        = failureAs<RunDestinationError>(destination("DEV-2").install(AppBundle(app, "app.vorlix.road"), destination("DEV-2").device));
    // The error is dereferenced next, so the test has to stop here if the task did not fail with
    // this type.
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->errorCase(), Case::deviceLocked);
    const auto lockedLaunch = failureAs<RunDestinationError>(
        destination("DEV-2").launch(AppBundle(app, "app.vorlix.road"), destination("DEV-2").device, {}, [](const std::string&) {}));
    ASSERT_TRUE(lockedLaunch);
    EXPECT_EQ(lockedLaunch->errorCase(), Case::deviceLocked);

    // NOPE is neither a udid nor an identifier in the list. The error's message keeps the tool's
    // own text, with its final line break.
    const auto unknown
        = failureAs<RunDestinationError>(destination("NOPE").install(AppBundle(app, "app.vorlix.road"), destination("NOPE").device));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->errorCase(), Case::installFailed);
    EXPECT_EQ(unknown->message(), "ERROR: No device matched NOPE\n");

    // Set last, because the fault names the tool and no device. DEV-1 would otherwise install; now
    // the tool exits with 1 and no text is given for it, so the description falls back to "Unknown
    // error".
    sandbox.setFaults({ { "tools", { { { "tool", "devicectl" }, { "exitStatus", 1 } } } } });
    const auto silent
        = failureAs<RunDestinationError>(destination("DEV-1").install(AppBundle(app, "app.vorlix.road"), destination("DEV-1").device));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->description(), "Failed to install app: Unknown error");
    EXPECT_EQ(resultFilesLeft(), 0u);
}

TEST_F(PhysicalDeviceRunTest, AStopEndsTheToolAndLeavesNoResultFile)
{
    // The exec makes the sleeper take the shell's place, so ending that one process ends
    // everything. Ten minutes is far longer than the test, so only the stop can end the launch.
    test::writeFile(app / "Road", "#!/bin/sh\necho started\nexec sleep 600\n");
    const PhysicalDeviceRunDestination phone = destination("DEV-1");
    awaitTask(phone.install(AppBundle(app, "app.vorlix.road"), phone.device));
    std::stop_source stop;
    // The stop is asked for from the line callback. The first line, "started", proves that the app
    // is already running when the stop arrives.
    auto running = phone.launch(
        AppBundle(app, "app.vorlix.road"), phone.device, {}, [&stop](const std::string&) { stop.request_stop(); }, stop.get_token());
    const auto failure = failureAs<RunDestinationError>(std::move(running));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isCancelled());
    EXPECT_TRUE(isCancellation(*failure));
    EXPECT_EQ(resultFilesLeft(), 0u);
}

} // namespace
} // namespace vorlix
