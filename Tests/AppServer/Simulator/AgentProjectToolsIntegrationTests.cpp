// The tools a project offers its agents, through the registry the command socket asks for,
// in a real server: which tools a project has, their texts, the agent's build on the stand-in
// xcodebuild and its effect on the run after the turn, the build log, and tools that outlive
// their session or server. Also the description the builds are given.
#include "AppServer/Simulator/SimulatorGateRig.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Tools/AgentToolCatalog.h"
#include "AppServer/Projects/ProjectRemover.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "BuildPipeline/BuildRequests.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <gtest/gtest.h>

namespace vorlix::agentProjectToolsTests {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using Session = AppServerSimulatorSession;

const AgentProject::ID projectID { "p1" };
const SupportedPlatforms macOnly(false, false, true, false);

std::vector<std::string> names(const VorlixMCPToolRegistry& registry)
{
    // The names keep the registry's order, so the comparisons below check the order of the tools
    // as well as their presence.
    std::vector<std::string> found;
    for (const auto& tool : registry.tools)
        found.push_back(tool->name());
    return found;
}

// Every field but the three a project's description takes from the project.
void expectSameFixedFields(const BuildProject& one, const BuildProject& other)
{
    EXPECT_EQ(one.version, other.version);
    EXPECT_EQ(one.minOSVersion, other.minOSVersion);
    EXPECT_EQ(one.capabilities.dictionary, other.capabilities.dictionary);
    // Compares whether there is an icon, not the icon itself.
    EXPECT_EQ(one.appIcon.has_value(), other.appIcon.has_value());
    EXPECT_EQ(one.iconConfiguration, other.iconConfiguration);
}

// Calls a tool without arguments and waits up to 120 seconds, as build_project answers only when
// its build is done. isError is overwritten by each call, so it must be read before the next one;
// a result that doesn't set it counts as a success.
std::string call(const VorlixMCPToolRegistry& registry, const std::string& name, bool& isError)
{
    const MCPCallToolResult result = awaitTask(registry.callTool(name, JSON::object()), 120s);
    isError = result.isError.value_or(false);
    // The first text is preferred, then the structured content written out as JSON, so that
    // callers can search either kind of answer as a string. A result with neither gives an empty
    // string.
    return result.firstText().value_or(result.structuredContent ? result.structuredContent->dump() : "");
}

// Adds a small Mac project on disk to the rig. Its one source file is given by the test, which
// decides in that way whether a build succeeds.
class AgentProjectToolsTest : public test::SimulatorGateRig {
protected:
    void writeMacProject(std::string source)
    {
        const auto folder = server().agentProvisioning().projectDirectoryURL(projectID);
        // Does nothing when the folder is already there, so a test can call this again to replace
        // the source between two builds.
        std::filesystem::create_directories(folder);
        const BaseProject project("Road", std::nullopt, "1.0", "1", "app.vorlix.road", {}, "17.0", std::nullopt, std::nullopt,
            { BaseProject::File { "App/RoadApp.swift", std::move(source) } }, macOnly, {});
        project.write(folder);
        for (const auto& file : project.files)
            file.write(folder);
    }
};

TEST_F(AgentProjectToolsTest, AClosedProjectOffersTheIconAndAuthToolsAndAnOpenOneAllFourWithTheirTexts)
{
    // Asked before anything has opened a session for the project, so the two build tools are not
    // offered yet.
    EXPECT_EQ(names(server().toolCatalog().appToolDefinitions("p1")), (std::vector<std::string> { "generate_icon", "get_asc_auth" }));
    // Asking for the session is what opens the project; the session itself is not needed here. The
    // registry is then fetched again, as the one above was made for a closed project.
    static_cast<void>(server().projectSessions().projectSession(projectID));
    const VorlixMCPToolRegistry registry = server().toolCatalog().appToolDefinitions("p1");
    EXPECT_EQ(names(registry), (std::vector<std::string> { "generate_icon", "get_asc_auth", "build_project", "get_build_log" }));

    struct Text {
        const char* name;
        std::string description;
    };
    const std::vector<Text> texts {
        { "generate_icon",
            "Generates a PNG app icon from an SF Symbol.\n\nUsage:\n"
            "- You should use this to make a new icon when creating a project or the user asks\n"
            "- The symbol MUST be a valid name of an SF Symbol. Choose one that best matches the functionality of the project. "
            "Prefer \".fill\" symbols when available.\n"
            "- Use the absolute path to `App/Assets.xcassets/AppIcon.appiconset/Icon.png` in the project directory to write app icons\n"
            "- You can specify the foreground and background color using either a named color (`red`, `orange`, `yellow`, `green`, "
            "`mint`, `teal`, `cyan`, `blue`, `indigo`, `purple`, `pink`, `brown`, `white`, `gray`, `black`) or a hex string (e.g., "
            "`#FF0000`)" },
        { "build_project", "Builds an Xcode project and waits until the build completes." },
        { "get_build_log", "Gets the log of the current or most recently finished build." },
    };
    // These three texts are compared in full. The one for get_asc_auth is not in the table, as
    // only its beginning and its end are fixed.
    for (const Text& text : texts)
        EXPECT_EQ(registry.tool(text.name)->description(), text.description) << text.name;

    // The App Store Connect text: its fixed lines, the dash U+2014 (E2 80 94) included; the line
    // that introduces the statuses is our own.
    const std::string auth = registry.tool("get_asc_auth")->description();
    // The blank after \x94 matters: a hexadecimal escape takes in all hex digits that follow, so a
    // "c" directly after it would become part of the character.
    const std::string opening = "Sets up App Store Connect authentication for the bundled `asc` CLI. Call this before using `asc` to "
                                "interact with App Store Connect. This tool handles authentication automatically \xE2\x80\x94 credentials "
                                "are stored in the system keychain so subsequent `asc` commands work without auth flags.\n\n";
    const std::string statuses
        = "\n- \"not_configured\": The user has not set up App Store Connect. Tell them to configure it in Project Settings > Distribute.\n"
          "- \"configured\": Authentication is set up. No app is linked to this project yet.\n"
          "- \"configured_with_app\": Authentication is set up and an app is linked. The response includes the app's bundle_id and "
          "asc_app_id.\n\n"
          "After this tool succeeds with \"configured\" or \"configured_with_app\", run: asc <subcommand> [flags]";
    EXPECT_TRUE(auth.starts_with(opening)) << auth;
    EXPECT_TRUE(auth.ends_with(statuses)) << auth;
    // Eight lines: the introduction of the statuses is the only one between these two parts.
    EXPECT_EQ(std::count(auth.begin(), auth.end(), '\n'), 7) << auth;
}

TEST_F(AgentProjectToolsTest, TheAgentsBuildLeavesNoRunAfterTheTurnWhateverItsOutcomeAndItsLogIsTheMacBuilds)
{
    // Opens the project before the registry is fetched, so that the registry includes the build
    // tools. The session is kept because the test sets and reads its flag directly.
    const auto projectSession = server().projectSessions().projectSession(projectID);
    const VorlixMCPToolRegistry registry = server().toolCatalog().appToolDefinitions("p1");
    bool isError = false;

    // Without a record there is nothing to build.
    projectSession->shouldAutoRunAfterTurn = true;
    // The flag was set to true just before, so finding it false afterwards shows that the tool
    // clears it even when it refuses to build.
    EXPECT_EQ(call(registry, "build_project", isError), "Build is not available");
    EXPECT_TRUE(isError);
    EXPECT_FALSE(projectSession->shouldAutoRunAfterTurn);

    // The registry fetched earlier stays in use. Its tools must find the new record at the time of
    // the call, not at the time the registry was made.
    server().projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
    struct Case {
        const char* name;
        std::string source;
        bool failed;
        std::string logged;
    };
    // The #error line makes the compiler fail with a text of its own, which the agent's answer
    // must then carry. The success comes first, so the second case also shows that the log is that
    // of the newer build.
    const std::vector<Case> cases {
        { "success", "func start() {\n    print(\"road\")\n}\n", false, "** BUILD SUCCEEDED **" },
        { "compiler error", "func start() {\n    #error(\"not finished\")\n}\n", true, "** BUILD FAILED **" },
    };
    for (const Case& c : cases) {
        writeMacProject(c.source);
        // Set again for each case, since the call before has cleared it.
        projectSession->shouldAutoRunAfterTurn = true;
        const std::string answer = call(registry, "build_project", isError);
        EXPECT_EQ(isError, c.failed) << c.name << ": " << answer;
        EXPECT_NE(answer.find(c.failed ? "not finished" : R"("result":"success")"), std::string::npos) << c.name << ": " << answer;
        EXPECT_FALSE(projectSession->shouldAutoRunAfterTurn) << c.name;
        // Reuses isError, which is why the build's outcome is checked above. Reading the log of a
        // failed build is itself a success.
        const std::string log = call(registry, "get_build_log", isError);
        EXPECT_FALSE(isError) << c.name;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log.substr(0, 300);
    }
}

// Goes through the sources of the log from the weakest to the strongest: first there is none, then
// the preview's lines are there, then the Mac build's lines, which win although the preview
// controller is still set.
TEST_F(AgentProjectToolsTest, TheBuildLogIsTheMacBuildsThenThePreviewBuildsThenNone)
{
    const auto session = server().projectSessions().projectSession(projectID)->simulatorSession;
    const VorlixMCPToolRegistry registry = server().toolCatalog().appToolDefinitions("p1");
    bool isError = false;
    EXPECT_EQ(call(registry, "get_build_log", isError), "Build log is unavailable.");
    EXPECT_TRUE(isError);

    // The preview's own build, on its controller's coordinator.
    writeMacProject("func start() {\n    print(\"road\")\n}\n");
    auto controller = std::make_shared<Session::Controller>(
        nullptr, EmbeddedRunDestination(pool, machine.sandbox.deviceSet().string(), Device::Family::iphone));
    session->previewController = controller;
    BuildSettings settings { test::sampleBuildProject(), BuildSettings::Source::directory(session->projectURL),
        BuildSettings::Destination::macOS(), std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    // Builds directly on the controller's coordinator and not through build_project, so the lines
    // come from the preview alone.
    static_cast<void>(awaitTask(
        controller->buildCoordinator().build(std::move(settings), server().agentProvisioning().buildsDirectoryURL(projectID)), 120s));
    // Without this, an empty log could match an empty answer below and prove nothing.
    ASSERT_FALSE(controller->buildLogLines().empty());
    // The answer is a JSON array with one string per line. It is parsed before the comparison, so
    // its spacing doesn't matter.
    EXPECT_EQ(JSON::parse(call(registry, "get_build_log", isError)), JSON(controller->buildLogLines()));
    EXPECT_FALSE(isError);

    session->lastMacBuildLogEntries = { "mac line one", "mac line two" };
    EXPECT_EQ(call(registry, "get_build_log", isError), R"(["mac line one","mac line two"])");
}

TEST_F(AgentProjectToolsTest, ToolsThatOutliveTheirSessionOrServerAnswerThatBuildingIsUnavailable)
{
    static_cast<void>(server().projectSessions().projectSession(projectID));
    // Fetched while the project is open and kept to the end of the test, past the removal of the
    // session and then of the server.
    const VorlixMCPToolRegistry registry = server().toolCatalog().appToolDefinitions("p1");
    bool isError = false;

    fixture.server->projectRemover().removeProject(projectID);
    // Lets queued work run before the session is looked for. If the session were still there, the
    // answer below would say nothing about tools that outlive it.
    test::drainEvents();
    ASSERT_FALSE(server().projectSessions().hasSession(projectID));
    EXPECT_EQ(call(registry, "get_build_log", isError), "Build is not available");
    EXPECT_TRUE(isError);

    // Waits for the manifest writer to finish before the server that owns the registry goes away.
    awaitTask(fixture.server->projectRegistry().manifestWriter().finish());
    // Destroys the server while the registry lives on, so from here the tools have to notice that
    // it is gone. TearDown allows for the missing server.
    fixture.server.reset();
    // get_asc_auth is not a build tool, yet it gives the same answer once there is no server.
    for (const char* name : { "get_asc_auth", "build_project" }) {
        EXPECT_EQ(call(registry, name, isError), "Build is not available") << name;
        EXPECT_TRUE(isError) << name;
    }
}

TEST_F(AgentProjectToolsTest, TheBuildDescriptionNamesTheProjectAndItsPlatformsAndFixesTheRest)
{
    // Without a record in the registry there is no description at all, rather than one filled with
    // defaults.
    EXPECT_FALSE(test::buildDescriber(server()).buildProjectDescription(projectID));

    AppServerProjectRecord record = test::ServerFixture::localProject();
    record.name = "Road";
    // The record's own platforms are not what the build goes by.
    record.supportedPlatforms = SupportedPlatforms(false, true, false, false);
    server().projectRegistry().registerProject(projectID, record);
    record.name = "Trail";
    server().projectRegistry().registerProject(AgentProject::ID("p2"), record);
    // Only p2 gets tracked platforms. The three sets in this test each have a different flag set,
    // so a description that took the record's set or the other project's could not pass by chance.
    server().projectTracking().setSupportedPlatforms(AgentProject::ID("p2"), macOnly);

    const auto road = test::buildDescriber(server()).buildProjectDescription(projectID);
    ASSERT_TRUE(road);
    EXPECT_EQ(road->reference, ProjectReference(projectID));
    EXPECT_EQ(road->name, "Road");
    EXPECT_EQ(road->version, "1.0");
    EXPECT_EQ(road->minOSVersion, "26.0");
    EXPECT_TRUE(road->capabilities.dictionary.empty());
    EXPECT_FALSE(road->appIcon);
    EXPECT_EQ(road->iconConfiguration, (SymbolAppIconConfiguration { "app", "#007AFF", "#FFFFFF", "#000000" }));
    // Nothing is tracked for p1, so this is the default, with the first flag set, and not the
    // record's set, which has the second.
    EXPECT_EQ(road->supportedPlatforms, SupportedPlatforms(true, false, false, false));
    // Asked a second time to show that the same project gives the same description again, its
    // reference included.
    const auto again = test::buildDescriber(server()).buildProjectDescription(projectID);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->reference, road->reference);
    EXPECT_EQ(again->name, road->name);
    EXPECT_EQ(again->supportedPlatforms, road->supportedPlatforms);
    expectSameFixedFields(*again, *road);

    const auto trail = test::buildDescriber(server()).buildProjectDescription(AgentProject::ID("p2"));
    ASSERT_TRUE(trail);
    EXPECT_EQ(trail->reference, ProjectReference(AgentProject::ID("p2")));
    EXPECT_EQ(trail->name, "Trail");
    EXPECT_EQ(trail->supportedPlatforms, macOnly);
    // The two projects differ in reference, name and platforms; the remaining fields must agree,
    // as they do not come from the project.
    expectSameFixedFields(*trail, *road);
}

} // namespace
} // namespace vorlix::agentProjectToolsTests
