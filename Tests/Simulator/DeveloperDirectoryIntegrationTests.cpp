#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorHostError.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;

void makeApplication(const fs::path& application, const std::string& identifier)
{
    fs::create_directories(application / "Contents" / "Developer");
    std::ofstream(application / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>CFBundleIdentifier</key>\n<string>"
        << identifier << "</string>\n</dict>\n</plist>\n";
}

void select(const SimulatorSandbox& sandbox, const fs::path& target)
{
    const fs::path link = sandbox.root() / "var" / "db" / "xcode_select_link";
    fs::remove(link);
    fs::create_symlink(target, link);
}

void unselect(const SimulatorSandbox& sandbox)
{
    fs::remove(sandbox.root() / "var" / "db" / "xcode_select_link");
}

std::string developerOf(const SimulatorSandbox& sandbox, const std::string& application)
{
    return (sandbox.root() / "Applications" / application / "Contents" / "Developer").string();
}

TEST(DeveloperDirectory, ResolvesFromTheSelectionThenXcodeThenTheScan)
{
    struct Case {
        const char* name;
        std::function<void(SimulatorSandbox&)> arrange;
        // Relative to the applications folder, or absolute.
        std::function<std::string(const SimulatorSandbox&)> developer;
        bool hasApplicationURL;
    };
    const fs::path elsewhere = "/opt/Elsewhere/Developer";
    const Case cases[] = {
        { "the selection, without its line end", [](SimulatorSandbox&) {},
            [](const SimulatorSandbox& s) { return developerOf(s, "Xcode.app"); }, true },
        { "a selection outside an application, unchecked", [&](SimulatorSandbox& s) { select(s, elsewhere); },
            [&](const SimulatorSandbox&) { return elsewhere.string(); }, false },
        { "the Command Line Tools fall through to Xcode.app",
            [](SimulatorSandbox& s) { select(s, s.root() / "Library/Developer/CommandLineTools"); },
            [](const SimulatorSandbox& s) { return developerOf(s, "Xcode.app"); }, true },
        { "a failing xcode-select falls through to Xcode.app",
            [](SimulatorSandbox& s) { s.setFaults({ { "tools", { { { "tool", "xcode-select" }, { "stderr", "boom" }, { "exitStatus", 1 } } } } }); },
            [](const SimulatorSandbox& s) { return developerOf(s, "Xcode.app"); }, true },
        { "Xcode.app before Xcode-beta.app",
            [](SimulatorSandbox& s) {
                unselect(s);
                makeApplication(s.root() / "Applications/Xcode-beta.app", "com.apple.dt.Xcode");
            },
            [](const SimulatorSandbox& s) { return developerOf(s, "Xcode.app"); }, true },
        { "Xcode-beta.app before Xcode_26.app in the scan",
            [](SimulatorSandbox& s) {
                unselect(s);
                fs::rename(s.root() / "Applications/Xcode.app", s.root() / "Applications/Xcode_26.app");
                makeApplication(s.root() / "Applications/Xcode-beta.app", "com.apple.dt.Xcode");
            },
            [](const SimulatorSandbox& s) { return developerOf(s, "Xcode-beta.app"); }, true },
        { "XCODE.APP and a wrong bundle identifier are skipped",
            [](SimulatorSandbox& s) {
                unselect(s);
                fs::rename(s.root() / "Applications/Xcode.app", s.root() / "Applications/XCODE.APP");
                makeApplication(s.root() / "Applications/Xcode-alpha.app", "com.example.NotXcode");
                makeApplication(s.root() / "Applications/Xcode_16.app", "com.apple.dt.Xcode");
            },
            [](const SimulatorSandbox& s) { return developerOf(s, "Xcode_16.app"); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorSandbox sandbox;
        c.arrange(sandbox);
        const std::string expected = c.developer(sandbox);
        EXPECT_EQ(awaitTask(DeveloperDirectory::developerDirectoryPath(true)), expected);
        EXPECT_TRUE(awaitTask(DeveloperDirectory::isAvailable(false)));
        if (c.hasApplicationURL) {
            const QUrl url = awaitTask(DeveloperDirectory::xcodeApplicationURL(false));
            EXPECT_EQ(url.toLocalFile().toStdString() + "/Contents/Developer", expected);
        } else {
            const auto failure = test::failureAs<SimulatorHostError>(DeveloperDirectory::xcodeApplicationURL(false));
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->cause(), SimulatorHostError::Case::xcodeNotFound);
            EXPECT_FALSE(failure->underlyingError());
        }
    }
}

TEST(DeveloperDirectory, WithoutAnyXcodeEveryOperationSaysSo)
{
    SimulatorSandbox sandbox;
    unselect(sandbox);
    fs::remove_all(sandbox.root() / "Applications");
    const auto failure = test::failureAs<SimulatorHostError>(DeveloperDirectory::developerDirectoryPath(true));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), SimulatorHostError::Case::xcodeNotFound);
    EXPECT_EQ(failure->displayDescription(), "Xcode is required but wasn't found.");
    EXPECT_TRUE(test::failureAs<SimulatorHostError>(DeveloperDirectory::subprocessEnvironment(false)));
    EXPECT_FALSE(awaitTask(DeveloperDirectory::isAvailable(false)));
    EXPECT_FALSE(awaitTask(DeveloperDirectory::xcodeVersion(false)));
    EXPECT_FALSE(awaitTask(DeveloperDirectory::sdkBuildVersion("macosx", false)));
}

TEST(DeveloperDirectory, ReadsTheVersionAndSDKOutputForms)
{
    SimulatorSandbox sandbox;
    EXPECT_EQ(awaitTask(DeveloperDirectory::xcodeVersion(true)), (SemanticVersion { 16, 2, 0 }));
    EXPECT_EQ(awaitTask(DeveloperDirectory::sdkBuildVersion("macosx", false)), "24C94");
    EXPECT_EQ(awaitTask(DeveloperDirectory::sdkBuildVersion("iphonesimulator", false)), "22C146");
    EXPECT_FALSE(awaitTask(DeveloperDirectory::sdkBuildVersion("appletvos", false)));

    const std::pair<const char*, std::optional<SemanticVersion>> versions[] = {
        { "Xcode 16.2\nBuild version 16C5032a\n", SemanticVersion { 16, 2, 0 } },
        { "Xcode 17\n", SemanticVersion { 17, 0, 0 } },
        { "Build version 1\r\nXCODE 15.4.1 (beta)\n", SemanticVersion { 15, 4, 1 } },
        { "Xcode beta\nXcode 16.2\n", std::nullopt },
        { "Build version 16C5032a\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [output, version] : versions) {
        sandbox.setFaults({ { "tools", { { { "tool", "xcodebuild" }, { "stdout", output } } } } });
        EXPECT_EQ(awaitTask(DeveloperDirectory::xcodeVersion(true)), version) << output;
    }
    sandbox.setFaults({ { "tools", { { { "tool", "xcodebuild" }, { "stdout", "Xcode 16.2\n" }, { "signal", 9 } } } } });
    EXPECT_FALSE(awaitTask(DeveloperDirectory::xcodeVersion(true))) << "a tool ended by a signal gives nothing";

    sandbox.setFaults({ { "tools", { { { "tool", "xcrun" }, { "stdout", "\n  22C146  \n" } } } } });
    EXPECT_EQ(awaitTask(DeveloperDirectory::sdkBuildVersion("iphoneos", true)), "22C146");
    sandbox.setFaults({ { "tools", { { { "tool", "xcrun" }, { "stdout", "\n \n" } } } } });
    EXPECT_FALSE(awaitTask(DeveloperDirectory::sdkBuildVersion("iphoneos", true)));
}

std::vector<std::string> tools(const std::vector<JSON>& invocations)
{
    std::vector<std::string> names;
    for (const JSON& line : invocations)
        names.push_back(line.at("tool").get<std::string>());
    return names;
}

TEST(DeveloperDirectory, CachesSuccessesUntilARefresh)
{
    SimulatorSandbox sandbox;
    sandbox.recordInvocations();
    using V = std::vector<std::string>;
    EXPECT_TRUE(awaitTask(DeveloperDirectory::xcodeVersion(true)));
    EXPECT_TRUE(awaitTask(DeveloperDirectory::xcodeVersion(false)));
    EXPECT_TRUE(awaitTask(DeveloperDirectory::sdkBuildVersion("macosx", false)));
    EXPECT_TRUE(awaitTask(DeveloperDirectory::sdkBuildVersion("macosx", false)));
    awaitTask(DeveloperDirectory::subprocessEnvironment(false));
    EXPECT_EQ(tools(sandbox.invocations()), (V { "xcode-select", "xcodebuild", "xcrun" }));

    // A refresh through any operation empties all three items.
    awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    EXPECT_TRUE(awaitTask(DeveloperDirectory::xcodeVersion(false)));
    EXPECT_TRUE(awaitTask(DeveloperDirectory::sdkBuildVersion("macosx", false)));
    EXPECT_EQ(tools(sandbox.invocations()), (V { "xcode-select", "xcodebuild", "xcrun", "xcode-select", "xcodebuild", "xcrun" }));

    // Only xcode-select runs without DEVELOPER_DIR; the others carry the chosen folder.
    const std::string developer = awaitTask(DeveloperDirectory::developerDirectoryPath(false));
    for (const JSON& line : sandbox.invocations()) {
        if (line.at("tool") == "xcode-select")
            EXPECT_TRUE(line.at("DEVELOPER_DIR").is_null());
        else
            EXPECT_EQ(line.at("DEVELOPER_DIR").dump(), JSON(developer).dump());
    }
}

TEST(DeveloperDirectory, NeverCachesAFailure)
{
    SimulatorSandbox sandbox;
    sandbox.recordInvocations();
    sandbox.setFaults({ { "tools", { { { "tool", "xcodebuild" }, { "stderr", "no license" }, { "exitStatus", 69 } },
                                       { { "tool", "xcode-select" }, { "exitStatus", 2 } } } } });
    EXPECT_FALSE(awaitTask(DeveloperDirectory::xcodeVersion(true)));
    EXPECT_FALSE(awaitTask(DeveloperDirectory::xcodeVersion(false)));
    sandbox.setFaults({ { "tools", JSON::array() } });
    EXPECT_EQ(awaitTask(DeveloperDirectory::xcodeVersion(false)), (SemanticVersion { 16, 2, 0 }));
    // The failed selection gave nothing, so Xcode.app was found without it and kept.
    EXPECT_EQ(tools(sandbox.invocations()), (std::vector<std::string> { "xcode-select", "xcodebuild", "xcodebuild", "xcodebuild" }));
}

TEST(DeveloperDirectory, SubprocessEnvironmentOnlySetsTheDeveloperFolder)
{
    SimulatorSandbox sandbox;
    ::setenv("VORLIX_UNRELATED", "kept", 1);
    const auto environment = awaitTask(DeveloperDirectory::subprocessEnvironment(true));
    auto expected = Process::Environment::current();
    expected.set("DEVELOPER_DIR", developerOf(sandbox, "Xcode.app"));
    EXPECT_EQ(environment.values(), expected.values());
    EXPECT_EQ(environment.value("VORLIX_UNRELATED"), "kept");
    ::unsetenv("VORLIX_UNRELATED");
}

} // namespace
} // namespace vorlix
