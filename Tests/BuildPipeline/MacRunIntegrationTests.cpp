/*
 * Starts real processes through MacRunDestination::launch, using throwaway bundles whose
 * executables are shell scripts. macApp writes the bundle, the launch helper waits for the app to
 * end and collects its lines, and failureAs picks out the typed error where a launch must fail. An
 * app that has started may exit with an error or be killed without failing the launch, whereas an
 * unusable Info.plist or a requested stop ends in a RunDestinationError.
 */
#include "BuildPipeline/Run/MacRunDestination.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;

// A Mac app bundle whose executable is a script of its own.
fs::path macApp(const std::string& name, const std::optional<JSON>& info, const std::string& script = "")
{
    // The name serves for both the bundle folder and the script, so CFBundleExecutable has to
    // repeat it for the app to start.
    const fs::path bundle = test::temporaryRoot() / (name + ".app");
    fs::create_directories(bundle / "Contents" / "MacOS");
    if (info) {
        // The plist is binary, so the string is built from the byte range, which keeps zero bytes
        // that a C string would end at.
        const Data bytes = binaryPropertyList(*info);
        test::writeFile(bundle / "Contents" / "Info.plist", std::string(bytes.begin(), bytes.end()));
    }
    // With no script the bundle has no executable, which suits the cases that must fail while
    // reading Info.plist.
    if (!script.empty()) {
        const fs::path executable = bundle / "Contents" / "MacOS" / name;
        test::writeFile(executable, "#!/bin/sh\n" + script);
        // Without the execute permission the system would refuse to start the script.
        fs::permissions(executable, fs::perms::owner_all);
    }
    return bundle;
}

std::vector<std::string> launch(const fs::path& bundle)
{
    std::vector<std::string> lines;
    // Waiting here keeps lines alive for as long as the callback can append to it through the
    // reference.
    awaitTask(MacRunDestination {}.launch(
        AppBundle(bundle, "app.vorlix.mac"), MacDeviceHandle {}, {}, [&lines](const std::string& line) { lines.push_back(line); }));
    return lines;
}

TEST(MacRun, ABundleWithoutItsExecutableFailsWithTheTextsTheUserSees)
{
    struct Case {
        const char* name;
        std::optional<JSON> info;
        std::string descriptionStart;
        bool exact;
    };
    const std::string noExecutable = "Failed to launch app: Could not read CFBundleExecutable from Info.plist";
    const Case cases[] = {
        { "no Info.plist", std::nullopt, "Failed to launch app: Could not read app Info.plist: ", false },
        { "no CFBundleExecutable", JSON { { "CFBundleIdentifier", "app.vorlix.mac" } }, noExecutable, true },
        { "a number", JSON { { "CFBundleExecutable", 3 } }, noExecutable, true },
        { "not a dictionary", JSON::array({ "Mac" }), noExecutable, true },
        // Joined to Contents/MacOS, these would name a file outside it.
        { "a path", JSON { { "CFBundleExecutable", "../../../../bin/sh" } }, noExecutable, true },
        { "a parent", JSON { { "CFBundleExecutable", ".." } }, noExecutable, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the case's index, giving Broken0.app to Broken5.app, so no
        // case picks up the plist of another.
        const auto failure = failureAs<RunDestinationError>(MacRunDestination {}.launch(
            AppBundle(macApp(std::string("Broken") + std::to_string(&c - cases), c.info), "app.vorlix.mac"), MacDeviceHandle {}, {}, {}));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorCase(), RunDestinationError::Case::launchFailed);
        if (c.exact) {
            EXPECT_EQ(failure->description(), c.descriptionStart);
        } else {
            EXPECT_TRUE(failure->description().starts_with(c.descriptionStart)) << failure->description();
            // The prefix ends in a colon, so a longer text shows that a reason follows it.
            EXPECT_GT(failure->description().size(), c.descriptionStart.size());
        }
    }
}

TEST(MacRun, EveryLineOfBothStreamsArrivesAndHowTheAppEndsIsNoFailure)
{
    ::setenv("NSUnbufferedIO", "NO", 1);
    const JSON info { { "CFBundleExecutable", "Mac" } };
    // Both lines go to stderr; stdout is covered by the killed app below. The variable is NO in
    // this process but YES in the script, so launch must override the inherited value. Exit status
    // 1 is not reported as an error.
    EXPECT_EQ(launch(macApp("Mac", info, "echo one >&2\necho \"unbuffered $NSUnbufferedIO\" >&2\nexit 1\n")),
        (std::vector<std::string> { "one", "unbuffered YES" }));
    ::unsetenv("NSUnbufferedIO");

    // The shell kills itself, so it ends by a signal instead of an exit status, and the line
    // printed before that must still arrive.
    const fs::path killed = macApp("Killed", JSON { { "CFBundleExecutable", "Killed" } }, "echo going\nkill -9 $$\n");
    EXPECT_EQ(launch(killed), (std::vector<std::string> { "going" }));
}

TEST(MacRun, AStopEndsTheAppAsCancelled)
{
    // With exec the sleep takes over the shell's process, so ending the app leaves no child behind
    // that would go on for 600 seconds.
    const fs::path bundle = macApp("Sleeper", JSON { { "CFBundleExecutable", "Sleeper" } }, "echo started\nexec sleep 600\n");
    std::stop_source stop;
    // The stop is requested from the line callback, so it cannot come before the script has
    // started and printed. The stop source is declared earlier because the callback holds a
    // reference to it.
    auto running = MacRunDestination {}.launch(
        AppBundle(bundle, "app.vorlix.mac"), MacDeviceHandle {}, {}, [&stop](const std::string&) { stop.request_stop(); },
        stop.get_token());
    const auto failure = failureAs<RunDestinationError>(std::move(running));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isCancelled());
}

TEST(MacRun, IsThisMacWhateverIsAsked)
{
    EXPECT_EQ(MacRunDestination::deviceLabel(std::nullopt), "Mac");
    EXPECT_FALSE(MacRunDestination::make(Device::Family::iphone));
    // Even when asked with true, the device that comes back is not marked as new.
    const auto prepared = awaitTask(MacRunDestination {}.prepareDevice(true));
    ASSERT_TRUE(prepared.preparedDevice());
    EXPECT_FALSE(prepared.preparedDevice()->isNew);
    EXPECT_TRUE(awaitTask(MacRunDestination::availableDevices({ Device::Family::iphone })).empty());
}

} // namespace
} // namespace vorlix
