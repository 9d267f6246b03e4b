#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;

Process::Result run(std::vector<std::string> arguments, std::optional<std::string> developerDir = std::nullopt)
{
    auto environment = Process::Environment::current();
    if (developerDir)
        environment.set("DEVELOPER_DIR", *developerDir);
    return awaitTask(Process::run({ .arguments = std::move(arguments), .environment = std::move(environment) }));
}

TEST(XcodeTools, SelectsAndPrintsTheDeveloperFolder)
{
    SimulatorSandbox sandbox;
    const fs::path applications = sandbox.root() / "Applications";
    const auto printed = run({ "xcode-select", "-p" });
    EXPECT_TRUE(printed.status.isSuccess());
    EXPECT_EQ(printed.standardOutput, (applications / "Xcode.app/Contents/Developer").string() + "\n");

    fs::create_directories(applications / "Xcode-beta.app/Contents/Developer");
    EXPECT_TRUE(run({ "xcode-select", "-s", (applications / "Xcode-beta.app").string() }).status.isSuccess());
    EXPECT_EQ(run({ "xcode-select", "-p" }).standardOutput, (applications / "Xcode-beta.app/Contents/Developer").string() + "\n");
    EXPECT_EQ(run({ "xcode-select", "-p" }, "/opt/Other").standardOutput, "/opt/Other\n") << "DEVELOPER_DIR wins, as on the platform";

    const auto invalid = run({ "xcode-select", "-s", (applications / "Missing.app").string() });
    EXPECT_EQ(invalid.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(invalid.standardError, "xcode-select: error: invalid developer directory '" + (applications / "Missing.app").string() + "'\n");

    fs::remove(sandbox.root() / "var/db/xcode_select_link");
    const auto unset = run({ "xcode-select", "-p" });
    EXPECT_EQ(unset.status, Process::ExitStatus::exited(2));
    EXPECT_TRUE(unset.standardError.starts_with("xcode-select: error: unable to get active developer directory")) << unset.standardError;
    EXPECT_TRUE(unset.standardOutput.empty());
}

// A fresh user's Xcode has its simulators, as a Mac's Xcode has them once launched: one of each
// type the newest runtime of each platform supports. A set in use is the user's and stays as it is.
TEST(XcodeTools, AFreshUsersXcodeDeviceSetGetsTheSimulatorsALaunchedXcodeHasOnce)
{
    SimulatorSandbox sandbox;
    const fs::path set = fs::path(std::getenv("HOME")) / "Library/Developer/CoreSimulator/Devices";
    fs::remove_all(set);
    const auto names = [] {
        const auto listed = run({ "xcrun", "simctl", "list" });
        EXPECT_TRUE(listed.status.isSuccess()) << listed.standardError;
        std::vector<std::string> found;
        for (const char* name : { "iPhone 16 Pro (", "iPhone 16e (", "iPad Pro 11-inch (M4) (", "iPad (A16) (", "Apple Watch Series 10 (46mm) (",
                 "Apple Watch Ultra 2 (49mm) (" })
            if (listed.standardOutput.find(name) != std::string::npos)
                found.push_back(name);
        return found;
    };
    const auto made = run({ SimulatorSandbox::toolPath().string(), "install-default-devices" });
    ASSERT_TRUE(made.status.isSuccess()) << made.standardError;
    EXPECT_EQ(names().size(), 6u) << run({ "xcrun", "simctl", "list" }).standardOutput;
    const auto count = [&] { return std::distance(fs::directory_iterator(set), fs::directory_iterator()); };
    const auto before = count();

    // Once: the user deleted some, or made others; the next start makes none.
    const auto deleted = run({ "xcrun", "simctl", "delete", "all" });
    EXPECT_TRUE(deleted.status.isSuccess()) << deleted.standardError;
    ASSERT_TRUE(run({ SimulatorSandbox::toolPath().string(), "install-default-devices" }).status.isSuccess());
    EXPECT_TRUE(names().empty()) << run({ "xcrun", "simctl", "list" }).standardOutput;
    EXPECT_LT(count(), before);
}

TEST(XcodeTools, VersionsComeFromTheTree)
{
    SimulatorSandbox sandbox;
    const std::string developer = (sandbox.root() / "Applications/Xcode.app/Contents/Developer").string();
    EXPECT_EQ(run({ "xcodebuild", "-version" }).standardOutput, "Xcode 16.2\nBuild version 16C5032a\n");
    EXPECT_EQ(run({ "xcrun", "xcodebuild", "-version" }).standardOutput, "Xcode 16.2\nBuild version 16C5032a\n")
        << "xcrun becomes the developer folder's tool";
    EXPECT_EQ(run({ "xcrun", "--sdk", "watchos", "--show-sdk-build-version" }, developer).standardOutput, "22S97\n");
    const auto missing = run({ "xcrun", "--sdk", "appletvos", "--show-sdk-build-version" });
    EXPECT_EQ(missing.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(missing.standardError, "xcrun: error: SDK \"appletvos\" cannot be located\n");
    EXPECT_FALSE(run({ "xcodebuild", "-version" }, (sandbox.root() / "nowhere").string()).status.isSuccess());
    EXPECT_EQ(run({ "xcrun", "nosuchtool" }).status, Process::ExitStatus::exited(1));
}

TEST(XcodeTools, PlaysTheFaultPlan)
{
    SimulatorSandbox sandbox;
    sandbox.setFaults({ { "tools",
        {
            { { "tool", "xcrun" }, { "arguments", { "--sdk", "macosx", "--show-sdk-build-version" } }, { "stderr", "disk on fire" },
                { "exitStatus", 3 } },
            { { "tool", "xcodebuild" }, { "stdout", "Xcode 1.0\n" }, { "signal", 9 } },
        } } });
    const auto failed = run({ "xcrun", "--sdk", "macosx", "--show-sdk-build-version" });
    EXPECT_EQ(failed.status, Process::ExitStatus::exited(3));
    EXPECT_EQ(failed.standardError, "disk on fire");
    EXPECT_EQ(run({ "xcrun", "--sdk", "iphoneos", "--show-sdk-build-version" }).standardOutput, "22C146\n")
        << "an entry with arguments matches only those";
    const auto killed = run({ "xcodebuild", "-version" });
    EXPECT_EQ(killed.status, Process::ExitStatus::signaled(9));
    EXPECT_EQ(killed.standardOutput, "Xcode 1.0\n");

    sandbox.setFaults({ { "tools", "not a list" } });
    EXPECT_EQ(run({ "xcode-select", "-p" }).status, Process::ExitStatus::exited(64)) << "a broken plan is the caller's error, never ignored";
}

} // namespace
} // namespace vorlix
