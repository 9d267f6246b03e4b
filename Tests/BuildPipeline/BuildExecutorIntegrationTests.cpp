#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "Base/Text/Text.h"
#include "BuildPipeline/Build/BuildCoordinator.h"
#include "BuildPipeline/BuildRequests.h"
#include "Foundation/Git/GitRepository.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::buildRequest;
using test::failureAs;
using test::sampleBuildProject;
using test::SimulatorSandbox;
using test::spinUntil;
using Executor = XcodebuildExecutor;
using ExecutorError = XcodebuildExecutor::ExecutorError;
using Kind = XcodebuildExecutor::State::Kind;

// The shipped capability table is read once per process: its folder is chosen before any test.
const bool capabilityResourcesChosen = [] {
    ::setenv("VORLIX_RESOURCES_DIR", VORLIX_TEST_RESOURCES_DIR, 1);
    return true;
}();

// Builds through the executor with the stand-in xcodebuild of the sandbox's tree: the Greeter
// fixture as an imported project, and project folders the generator turns into projects.
class BuildExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Members are constructed before SetUp runs, so the sandbox already stands when the
        // developer directory is looked up.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        m_work = m_sandbox.root() / "work";
        fs::create_directories(m_work);
        // Tests edit, commit and break the project, so each works on a copy of its own.
        fs::copy(fs::path(VORLIX_BUILD_FIXTURES) / "Greeter", greeter(), fs::copy_options::recursive);
    }

    fs::path greeter() const { return m_work / "Greeter"; }

    // `productName` is the name under which the app is expected after the build. Tests pass
    // another one to make a build succeed without its app, or to have the name refused.
    ImportedXcodeProject imported(std::string productName = "Greeter.app") const
    {
        ImportedXcodeProject project;
        project.rootURL = greeter();
        ImportedXcodeProject::RunnableTarget target;
        target.container = ImportedXcodeProject::Container::xcodeProject(greeter() / "Greeter.xcodeproj");
        target.schemeName = "Greeter";
        target.targetName = "Greeter";
        target.bundleIdentifier = "com.example.Greeter";
        target.fullProductName = std::move(productName);
        target.deploymentTarget = "17.0";
        project.runnableTargets = { target };
        return project;
    }

    BuildSettings greeterRequest(std::string productName = "Greeter.app") const
    {
        return buildRequest(BuildSettings::Source::imported(imported(std::move(productName))));
    }

    // A project folder with one Swift source and its description, as a new project has it.
    fs::path projectFolder(const std::string& name, const std::string& source) const
    {
        const fs::path folder = m_work / name;
        fs::create_directories(folder);
        // The name runs through everything: "Road" gives the source App/RoadApp.swift and the
        // identifier app.vorlix.Road, which the tests below count on.
        const BaseProject project(name, std::nullopt, "1.0", "1", "app.vorlix." + name, {}, "17.0", std::nullopt, std::nullopt,
            { BaseProject::File { "App/" + name + "App.swift", source } }, SupportedPlatforms(true, false, false, false), {});
        project.write(folder);
        for (const auto& file : project.files)
            file.write(folder);
        return folder;
    }

    static void commitAll(const fs::path& folder)
    {
        const GitRepository repository(folder);
        awaitTask(repository.initializeRepository());
        // The identity is set in the new repository and signing is turned off, so the commit does
        // not depend on the git settings or keys of the machine.
        awaitTask(repository.setUserIdentity("Test", "test@example.com"));
        awaitTask(repository.add({ "." }));
        awaitTask(repository.commit("Initial", false, GitRepository::GPGSign::disabled));
    }

    // The generator's temporary workspaces still present.
    static std::vector<fs::path> workspaces()
    {
        std::vector<fs::path> found;
        std::error_code error;
        // The error code forms do not throw: a temporary folder that is missing or cannot be read
        // ends the loop, and whatever was found until then is returned.
        for (fs::directory_iterator it(AppPaths::temporary(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().starts_with("VorlixBuild-"))
                found.push_back(it->path());
        return found;
    }

    // Tests wait for this file to know that the tool has begun and holds the derived data. The
    // path fits builds without a folder of their own; with a given folder the derived data lies
    // there instead.
    static fs::path databaseOf(const Executor& executor)
    {
        return AppPaths::temporary() / "VorlixDerivedData" / executor.buildScopeKey() / "Build" / "Intermediates.noindex" / "XCBuildData"
            / "build.db";
    }

    // Declared ahead of the sandbox and so destroyed after it.
    test::DrainEventsAtEnd m_drain;
    SimulatorSandbox m_sandbox;
    fs::path m_work;
};

TEST_F(BuildExecutorTest, ResolvesEachSourceAsItsBuildNeeds)
{
    // Code: an iPhone-only project whatever the project supports, "26.0" for an empty minimum
    // while the input keeps the project's empty text, and the named target as the scheme.
    BuildProject wide = sampleBuildProject({}, "");
    wide.supportedPlatforms = SupportedPlatforms(true, true, true, true);
    // One capability has a message and the other has none, so exactly one override should come out
    // below.
    wide.capabilities.enable("camera", "Scan codes");
    wide.capabilities.dictionary["location"] = {};
    BuildSettings code = buildRequest(BuildSettings::Source::code("print(\"hi\")\n"), wide);
    code.targetName = "Other";
    const auto input = Executor::ResolvedBuildInput::resolve(code);
    EXPECT_EQ(input.schemeName, "Other");
    EXPECT_EQ(input.fullProductName, "Other.app");
    // The identifier does not follow the renamed target, as the scheme and the product name do.
    EXPECT_EQ(input.bundleID, "app.vorlix.deploy.proj-1");
    EXPECT_EQ(input.deploymentTarget, "");
    EXPECT_TRUE(input.applyProjectOverrides);
    ASSERT_EQ(input.capabilityOverrides.size(), 1u) << "a capability without a message is not passed on";
    EXPECT_EQ(input.capabilityOverrides.front().key, "camera");
    ASSERT_TRUE(input.workspaceURLToDelete);
    EXPECT_EQ(input.container, ImportedXcodeProject::Container::xcodeProject(input.container.path));
    EXPECT_EQ(input.container.path.extension(), ".xcodeproj");
    // The minimum and the device family are read from the generated project itself, since the
    // resolved input still shows the project's empty minimum.
    const std::string pbxproj = test::readFile(input.container.path / "project.pbxproj");
    EXPECT_NE(pbxproj.find("IPHONEOS_DEPLOYMENT_TARGET = 26.0"), std::string::npos) << pbxproj;
    EXPECT_NE(pbxproj.find("TARGETED_DEVICE_FAMILY = 1;"), std::string::npos) << pbxproj;
    EXPECT_EQ(pbxproj.find("macosx"), std::string::npos) << pbxproj;
    EXPECT_EQ(pbxproj.find("watchos"), std::string::npos) << pbxproj;
    // Resolving leaves the workspace to its caller. Without this removal the last check of the
    // test would find it.
    fs::remove_all(*input.workspaceURLToDelete);

    // Imported: the target's own identifier over the request's; a name that matches nothing
    // takes the first runnable target.
    BuildSettings request = greeterRequest();
    request.bundleID = "com.request.own";
    request.targetName = "Nope";
    const auto chosen = Executor::ResolvedBuildInput::resolve(request);
    // An imported project is built where it lies: no overrides are applied to it and there is no
    // workspace to delete.
    EXPECT_EQ(chosen, (Executor::ResolvedBuildInput { imported().runnableTargets[0].container, "Greeter", "Greeter.app", "com.example.Greeter", "17.0",
                          {}, false, std::nullopt }));

    // Failures: no runnable target, and any failure of the generator.
    ImportedXcodeProject none = imported();
    none.runnableTargets.clear();
    // Caught by hand instead of with a throw assertion, because the case and the text of the error
    // are examined too. The failure after the call reports a resolve that did not throw.
    try {
        Executor::ResolvedBuildInput::resolve(buildRequest(BuildSettings::Source::imported(none)));
        ADD_FAILURE() << "resolved without a target";
    } catch (const ExecutorError& error) {
        EXPECT_EQ(error.errorCase(), ExecutorError::Case::genericError);
        EXPECT_EQ(error.displayDescription(), "Imported Xcode project has no runnable application schemes.");
    }
    const fs::path broken = m_work / "Broken";
    fs::create_directories(broken);
    test::writeFile(broken / "Project.json", "{ not json");
    try {
        Executor::ResolvedBuildInput::resolve(buildRequest(BuildSettings::Source::directory(broken)));
        ADD_FAILURE() << "resolved a broken description";
    } catch (const ExecutorError& error) {
        EXPECT_EQ(error.errorCase(), ExecutorError::Case::failedToGenerateXcodeProject);
        EXPECT_FALSE(error.text().empty());
    }
    // The generator failed halfway through its work and still has to leave no workspace behind.
    EXPECT_TRUE(workspaces().empty());
}

TEST_F(BuildExecutorTest, AKeyOnlyForACleanCommittedTree)
{
    EXPECT_EQ(awaitTask(Executor::buildInputKey(buildRequest(BuildSettings::Source::code("")), {})), std::nullopt) << "code has no folder";
    const BuildSettings request = greeterRequest();
    const auto input = Executor::ResolvedBuildInput::resolve(request);
    EXPECT_EQ(awaitTask(Executor::buildInputKey(request, input)), std::nullopt) << "not a repository";

    commitAll(greeter());
    const auto key = awaitTask(Executor::buildInputKey(request, input));
    ASSERT_TRUE(key);
    // Git ends its output with a newline, which must not get into the text that is hashed.
    const std::string commit = trimmed(awaitTask(GitRepository(greeter()).run({ "rev-parse", "HEAD" })));
    const auto xcode = awaitTask(DeveloperDirectory::xcodeVersion(false));
    const auto sdk = awaitTask(DeveloperDirectory::sdkBuildVersion("macosx", false));
    ASSERT_TRUE(xcode && sdk);
    // The key is the SHA-256, in hex, of a text made from the request, the resolved input, the
    // commit, the Xcode version and the SDK build. Working it out again here pins down where each
    // part is read from.
    EXPECT_EQ(*key, sha256Hex(Executor::buildInputKeyText(request, input, commit, xcode->formatted(), *sdk)));

    test::writeFile(greeter() / "Greeter" / "ContentView.swift", "// edited\n");
    EXPECT_EQ(awaitTask(Executor::buildInputKey(request, input)), std::nullopt) << "a changed file";
    // With the tracked file restored the very same key comes back, so an edit that was undone
    // costs nothing.
    awaitTask(GitRepository(greeter()).run({ "checkout", "--", "." }));
    EXPECT_EQ(awaitTask(Executor::buildInputKey(request, input)), key);
    // Comes last because a checkout restores tracked files only and would leave this one in place.
    test::writeFile(greeter() / "Untracked.txt", "new\n");
    EXPECT_EQ(awaitTask(Executor::buildInputKey(request, input)), std::nullopt) << "an untracked file";
}

TEST_F(BuildExecutorTest, AKeyNeedsTheXcodeVersionAndTheSDKBuild)
{
    commitAll(greeter());
    const BuildSettings request = greeterRequest();
    const auto input = Executor::ResolvedBuildInput::resolve(request);
    // The tree is clean and committed, so the failing tool is the only reason for the missing key.
    // A tool that fails gives no key instead of an error.
    for (const char* tool : { "xcodebuild", "xcrun" }) {
        SCOPED_TRACE(tool);
        m_sandbox.setFaults(JSON { { "tools", { { { "tool", tool }, { "stderr", "broken\n" }, { "exitStatus", 1 } } } } });
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        EXPECT_EQ(awaitTask(Executor::buildInputKey(request, input)), std::nullopt);
    }
}

TEST_F(BuildExecutorTest, BuildsKeepTheStateOfTheCurrentOneAndItsLogs)
{
    // One executor goes through all the outcomes in turn, since what each build keeps or replaces
    // of the one before it is what is checked.
    Executor executor;
    EXPECT_EQ(executor.state().kind, Kind::ready);
    EXPECT_FALSE(executor.lastLogs());

    const auto built = awaitTask(executor.build(greeterRequest()), 60s);
    EXPECT_EQ(built.appBundle,
        AppBundle(AppPaths::temporary() / "VorlixBuildProducts" / executor.buildScopeKey() / "Greeter.app", "com.example.Greeter"));
    EXPECT_TRUE(fs::is_regular_file(built.appBundle.bundleURL() / "Info.plist"));
    EXPECT_NE(built.logs.output().view().find("** BUILD SUCCEEDED **"), std::string::npos);
    // Success has no state of its own: the executor is ready again, and the result is read from
    // lastResult().
    EXPECT_EQ(executor.state().kind, Kind::ready);
    EXPECT_EQ(executor.lastResult(), built);
    EXPECT_EQ(executor.lastLogs(), built.logs);
    EXPECT_FALSE(executor.lastLogLines().empty());
    EXPECT_TRUE(fs::exists(databaseOf(executor)));

    // The tool exits 0 but the app is not where the target says it goes.
    const auto missing = failureAs<ExecutorError>(executor.build(greeterRequest("Elsewhere.app")), 60s);
    ASSERT_TRUE(missing);
    const fs::path expected = AppPaths::temporary() / "VorlixBuildProducts" / executor.buildScopeKey() / "Elsewhere.app";
    EXPECT_EQ(missing->errorCase(), ExecutorError::Case::builtAppNotFound);
    EXPECT_EQ(missing->text(), expected.string());
    EXPECT_EQ(missing->buildLog(), missing->logs()->formattedOutput);
    EXPECT_EQ(executor.state().kind, Kind::error);
    // A failure replaces the logs of the earlier build and clears its result, so an old app is not
    // taken for the outcome of the newest build.
    EXPECT_EQ(executor.lastLogs(), missing->logs());
    EXPECT_FALSE(executor.lastResult());

    // The brace is never closed, so this time the compiler fails and diagnostics come with the
    // logs.
    test::writeFile(greeter() / "Greeter" / "ContentView.swift", "struct A {\n");
    const auto failed = failureAs<ExecutorError>(executor.build(greeterRequest()), 60s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorCase(), ExecutorError::Case::buildFailed);
    EXPECT_FALSE(failed->logs()->diagnostics.empty());
    EXPECT_EQ(executor.lastLogs(), failed->logs());
    ASSERT_TRUE(executor.state().error);
    EXPECT_EQ(executor.state().error->errorCase(), ExecutorError::Case::buildFailed);

    // A failed resolution is recorded but has no logs to keep.
    ImportedXcodeProject none = imported();
    none.runnableTargets.clear();
    const auto unresolved = failureAs<ExecutorError>(executor.build(buildRequest(BuildSettings::Source::imported(none))));
    ASSERT_TRUE(unresolved);
    EXPECT_EQ(executor.state().kind, Kind::error);
    EXPECT_EQ(executor.state().error->displayDescription(), "Imported Xcode project has no runnable application schemes.");
    // No tool ran, so the logs are still those of the syntax error before.
    EXPECT_EQ(executor.lastLogs(), failed->logs());

    // With no build running, cancelling just clears the recorded error; the logs stay readable.
    executor.cancel();
    EXPECT_EQ(executor.state().kind, Kind::ready);
    EXPECT_FALSE(executor.state().error);
    EXPECT_EQ(executor.lastLogs(), failed->logs());
}

TEST_F(BuildExecutorTest, AProductNameThatIsNotOneFileNameIsRefusedBeforeAnythingIsRemoved)
{
    // Enough steps up from any products folder to reach the root, then down to the project.
    std::string upAndAway;
    // A ".." at the root stays at the root, so steps beyond the needed number do no harm. The
    // relative path added below has no leading slash and leads from the root to the copied
    // project.
    for (int i = 0; i < 40; ++i)
        upAndAway += "../";
    upAndAway += greeter().relative_path().string();
    Executor executor;
    // Joined to the products folder, these lead far outside it, one level too deep, to its parent
    // and to the folder itself. None names a single entry directly inside it.
    for (const std::string& name : { upAndAway, std::string("Nested/Greeter.app"), std::string(".."), std::string("") }) {
        const auto refused = failureAs<ExecutorError>(executor.build(greeterRequest(name)), 60s);
        ASSERT_TRUE(refused) << name;
        EXPECT_EQ(refused->errorCase(), ExecutorError::Case::genericError) << name;
        // The first name points at the project's own folder, which would be lost if whatever lies
        // at the product's path were removed before the name is checked.
        EXPECT_TRUE(fs::exists(greeter() / "Greeter.xcodeproj")) << name;
    }
}

TEST_F(BuildExecutorTest, ExecutorsNeverShareFoldersAndAGivenFolderHoldsThem)
{
    Executor first;
    Executor second;
    EXPECT_NE(first.buildScopeKey(), second.buildScopeKey());
    const fs::path folder = m_work / "Builds";
    const auto a = awaitTask(first.build(greeterRequest(), folder), 60s);
    const auto b = awaitTask(second.build(greeterRequest(), folder), 60s);
    // The given folder takes the place of the temporary one, but the scope key still separates the
    // two executors inside it.
    EXPECT_EQ(a.appBundle.bundleURL(), folder / "BuildProducts" / first.buildScopeKey() / "Greeter.app");
    EXPECT_EQ(b.appBundle.bundleURL(), folder / "BuildProducts" / second.buildScopeKey() / "Greeter.app");
    EXPECT_TRUE(fs::is_directory(folder / "DerivedData" / first.buildScopeKey()));
    EXPECT_TRUE(fs::is_directory(folder / "DerivedData" / second.buildScopeKey()));
    // A second build of one executor reuses its derived data: nothing is compiled again.
    const auto again = awaitTask(first.build(greeterRequest(), folder), 60s);
    EXPECT_EQ(again.appBundle, a.appBundle);
    // The newline in front ties the match to the start of a line, so the word elsewhere in the log
    // does not count.
    EXPECT_EQ(again.logs.output().view().find("\nCompileSwift "), std::string::npos) << again.logs.output();
}

TEST_F(BuildExecutorTest, ACleanTreeBuiltBeforeIsServedFromTheCache)
{
    commitAll(greeter());
    Executor executor;
    const auto built = awaitTask(executor.build(greeterRequest()), 60s);
    // Recording starts after the first build, which had to run the tool; what is seen from here on
    // belongs to the second.
    m_sandbox.recordInvocations();
    // Another executor, so the cached app cannot come from its own folders or memory.
    Executor other;
    const auto cached = awaitTask(other.build(greeterRequest()), 60s);
    // No tool ran, so the logs are empty. They are still recorded as the last logs: present and
    // empty, not absent.
    EXPECT_EQ(cached.logs, Executor::Logs {});
    EXPECT_EQ(other.lastLogs(), Executor::Logs {});
    EXPECT_TRUE(other.lastLogLines().empty());
    EXPECT_TRUE(fs::is_regular_file(cached.appBundle.bundleURL() / "Info.plist"));
    // The app is placed in the second executor's own products folder, not shared with the first.
    EXPECT_NE(cached.appBundle.bundleURL(), built.appBundle.bundleURL());
    // No run of the tool at all is allowed, which covers asking it for its version as well as
    // building.
    for (const JSON& invocation : m_sandbox.invocations())
        EXPECT_NE(invocation.value("tool", ""), "xcodebuild") << invocation.dump();
}

TEST_F(BuildExecutorTest, TheGeneratedWorkspaceGoesOnEveryOutcome)
{
    const fs::path folder = projectFolder("Road", "print(\"road\")\n");
    Executor executor;
    const auto built = awaitTask(executor.build(buildRequest(BuildSettings::Source::directory(folder))), 60s);
    EXPECT_EQ(built.appBundle.bundleIdentifier, "app.vorlix.Road");
    EXPECT_EQ(built.appBundle.bundleURL().filename(), "Road.app");
    EXPECT_TRUE(workspaces().empty());

    // Overwrites the source in the same folder, so the next build generates its project anew and
    // fails in the compiler.
    test::writeFile(folder / "App" / "RoadApp.swift", "func broken( {\n");
    EXPECT_TRUE(failureAs<ExecutorError>(executor.build(buildRequest(BuildSettings::Source::directory(folder))), 60s));
    EXPECT_TRUE(workspaces().empty());

    // Here the description and the scheme do not match, a failure that does not come from the
    // source.
    BuildSettings unknownScheme = buildRequest(BuildSettings::Source::directory(folder));
    unknownScheme.targetName = "NoSuchScheme";
    EXPECT_TRUE(failureAs<ExecutorError>(executor.build(unknownScheme), 60s));
    EXPECT_TRUE(workspaces().empty());
}

TEST_F(BuildExecutorTest, CancellingEndsTheBuildAtOnceAndKeepsItsOutcomeOut)
{
    // The pause keeps the tool running long enough to be cancelled in the middle of its work.
    m_sandbox.setFaults(JSON { { "tools", { { { "tool", "xcodebuild" }, { "pauseMilliseconds", 3000 } } } } });
    Executor executor;
    auto running = executor.build(greeterRequest());
    // Waits until the tool has made its database. A cancel before that could end the build before
    // the tool ran, which is a different case.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(databaseOf(executor)); }, 30s));
    executor.cancel();
    // Ready at once, before the cancelled task has been awaited.
    EXPECT_EQ(executor.state().kind, Kind::ready);
    const auto cancelled = failureAs<ExecutorError>(std::move(running), 30s);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->errorCase(), ExecutorError::Case::cancelled);
    // A stop, wherever it is caught: never logged or shown as a failed build.
    EXPECT_TRUE(isCancellation(*cancelled));
    // Gives leftovers of the cancelled build their chance to run. The state, logs and result
    // checked after it must still show nothing of that build.
    test::drainEvents();
    EXPECT_EQ(executor.state().kind, Kind::ready);
    EXPECT_FALSE(executor.lastLogs());
    EXPECT_FALSE(executor.lastResult());
}

TEST_F(BuildExecutorTest, ANewerBuildSupersedesTheRunningOne)
{
    Executor executor;
    // Both builds are started before either is awaited, so the second finds the first unfinished.
    auto first = executor.build(greeterRequest());
    auto second = executor.build(greeterRequest());
    const auto superseded = failureAs<ExecutorError>(std::move(first), 60s);
    ASSERT_TRUE(superseded);
    EXPECT_EQ(superseded->errorCase(), ExecutorError::Case::cancelled);
    EXPECT_TRUE(isCancellation(*superseded));
    const auto built = awaitTask(std::move(second), 60s);
    // The superseded build has already ended here and has left no trace in the result or the
    // state.
    EXPECT_EQ(executor.lastResult(), built);
    EXPECT_EQ(executor.state().kind, Kind::ready);
}

// The superseded build's tool ignores the request to stop and holds the derived data until it
// is killed; the newer build waits for it instead of failing on the locked database.
TEST_F(BuildExecutorTest, ANewerBuildWaitsForTheSupersededToolToEnd)
{
    m_sandbox.setFaults(
        JSON { { "tools", { { { "tool", "xcodebuild" }, { "pauseMilliseconds", 1500 }, { "ignoresTermination", true } } } } });
    Executor executor;
    auto first = executor.build(greeterRequest());
    // The first tool must hold the database before the second build starts, or there would be no
    // lock to wait for. Both builds share one scope key and so one derived data folder.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(databaseOf(executor)); }, 30s));
    auto second = executor.build(greeterRequest());
    EXPECT_EQ(failureAs<ExecutorError>(std::move(first), 60s)->errorCase(), ExecutorError::Case::cancelled);
    const auto built = awaitTask(std::move(second), 60s);
    EXPECT_NE(built.logs.output().view().find("** BUILD SUCCEEDED **"), std::string::npos) << built.logs.output();
    // Success alone does not show the waiting clearly, so the log is also searched for the message
    // of a tool that met the lock.
    EXPECT_EQ(built.logs.output().view().find("database is locked"), std::string::npos);
}

} // namespace
} // namespace vorlix

namespace vorlix {
namespace {

using Coordinator = BuildCoordinator;
using BuildError = BuildCoordinator::BuildError;

// Adds a coordinator and a record of its events to the executor's fixture.
class BuildCoordinatorTest : public BuildExecutorTest {
protected:
    void SetUp() override
    {
        BuildExecutorTest::SetUp();
        coordinator.onEvent() = [this](const Coordinator::Event& event) { events.push_back(event); };
    }

    // Members of the derived class are destroyed before those of the base, so the coordinator goes
    // while the sandbox still stands.
    Coordinator coordinator;
    std::vector<Coordinator::Event> events;
};

TEST_F(BuildCoordinatorTest, TheConsoleOfEachOutcome)
{
    const Coordinator::Event cleared = Coordinator::BuildOutputCleared {};
    const auto bundle = awaitTask(coordinator.build(greeterRequest()), 60s);
    EXPECT_EQ(bundle, coordinator.xcodebuildExecutor().lastResult()->appBundle);
    // A successful build reports only the clearing at its start. Its log lines are kept, but they
    // are not put on the console.
    EXPECT_EQ(events, std::vector { cleared });
    EXPECT_FALSE(coordinator.buildOutput().value());
    EXPECT_FALSE(coordinator.lastBuildLogLines().empty());

    // A syntax error: the formatted output is shown and unread, the diagnostics come along.
    events.clear();
    test::writeFile(greeter() / "Greeter" / "ContentView.swift", "struct A {\n");
    const auto failed = failureAs<BuildError>(coordinator.build(greeterRequest()), 60s);
    ASSERT_TRUE(failed);
    // A copy, so the comparisons below do not depend on what the executor keeps later.
    const auto logs = *coordinator.xcodebuildExecutor().lastLogs();
    ASSERT_TRUE(logs.formattedOutput);
    EXPECT_EQ(*failed, BuildError::buildFailed(logs.diagnostics));
    EXPECT_FALSE(failed->diagnostics().empty());
    EXPECT_EQ(coordinator.buildOutput().value(), logs.formattedOutput);
    EXPECT_TRUE(coordinator.hasUnreadConsoleContent().value());
    EXPECT_EQ(events, (std::vector { cleared, Coordinator::Event(Coordinator::BuildOutputChanged { *logs.formattedOutput }) }));

    // A tool that succeeds without the app: a failed build, not the missing path.
    events.clear();
    // Puts the valid source back, so that the next failure comes from the missing app and not from
    // the syntax error.
    fs::copy_file(fs::path(VORLIX_BUILD_FIXTURES) / "Greeter" / "Greeter" / "ContentView.swift", greeter() / "Greeter" / "ContentView.swift",
        fs::copy_options::overwrite_existing);
    const auto missing = failureAs<BuildError>(coordinator.build(greeterRequest("Elsewhere.app")), 60s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), BuildError::Case::buildFailed);
    // The plain text of a failure without diagnostics, with no path in it.
    EXPECT_EQ(missing->displayDescription(), "Build failed.");
    EXPECT_TRUE(coordinator.buildOutput().value());

    // Output of blanks only: the console ends empty, cleared at the start and at the end.
    events.clear();
    // The tool fails but prints nothing except blanks, so there is a failed build with no text to
    // show for it.
    m_sandbox.setFaults(JSON { { "tools", { { { "tool", "xcodebuild" }, { "stdout", "  \n\n" }, { "exitStatus", 65 } } } } });
    const auto blank = failureAs<BuildError>(coordinator.build(greeterRequest()), 60s);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->errorCase(), BuildError::Case::buildFailed);
    EXPECT_FALSE(coordinator.buildOutput().value());
    EXPECT_FALSE(coordinator.hasUnreadConsoleContent().value());
    // The second event is reported although the console was already empty: every assignment
    // reports, changed or not.
    EXPECT_EQ(events, (std::vector { cleared, cleared }));
}

// The coordinator cancels the running build itself before it starts the next: the next still
// waits for the cancelled build's tool, which holds the derived data until it is killed.
TEST_F(BuildCoordinatorTest, ANewerBuildWaitsForTheCancelledToolToEnd)
{
    m_sandbox.setFaults(
        JSON { { "tools", { { { "tool", "xcodebuild" }, { "pauseMilliseconds", 1500 }, { "ignoresTermination", true } } } } });
    auto first = coordinator.build(greeterRequest());
    // The coordinator's own executor holds the database, so its scope key gives the path.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(databaseOf(coordinator.xcodebuildExecutor())); }, 30s));
    auto second = coordinator.build(greeterRequest());
    // The optional is compared as a whole, so a first build that did not fail would not match
    // either.
    EXPECT_EQ(failureAs<BuildError>(std::move(first), 60s), BuildError::cancelled());
    awaitTask(std::move(second), 60s);
    EXPECT_FALSE(coordinator.buildOutput().value());
}

TEST_F(BuildCoordinatorTest, ABuildStartedMeanwhileCancelsTheFirst)
{
    // No wait between the two: the first is cancelled at whatever point it has reached.
    auto first = coordinator.build(greeterRequest());
    auto second = coordinator.build(greeterRequest());
    const auto cancelled = failureAs<BuildError>(std::move(first), 60s);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, BuildError::cancelled());
    awaitTask(std::move(second), 60s);
    EXPECT_FALSE(coordinator.buildOutput().value());
    const Coordinator::Event cleared = Coordinator::BuildOutputCleared {};
    // One clearing for the start of each build. The cancelled one adds no text and no further
    // event, so the console belongs to the second alone.
    EXPECT_EQ(events, (std::vector { cleared, cleared }));
}

} // namespace
} // namespace vorlix
