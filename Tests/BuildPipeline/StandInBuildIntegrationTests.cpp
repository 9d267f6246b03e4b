#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <tuple>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;
using Classification = Diagnostic::Classification;

// Counts matches that do not overlap: "aa" is found twice in "aaaa", because the search goes on
// after the end of each match. `part` must not be empty, or the position would never move forward.
std::size_t countOf(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Builds copies of the hand-written projects in Fixtures/ with the stand-in xcodebuild, found
// on PATH of the sandbox's tree, through the executor's own argument list and runner, so what
// is checked is what the parser makes of the tool's real output.
class StandInBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sandbox is a member and so exists before SetUp runs; the developer folder is looked
        // up with it in place, ahead of any build.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        m_work = m_sandbox.root() / "work";
        fs::create_directories(m_work);
        // Whole copies are made because tests overwrite sources and builds write beside them; the
        // fixtures themselves stay as they are.
        for (const auto* fixture : { "Greeter", "Notes" })
            fs::copy(fs::path(VORLIX_BUILD_FIXTURES) / fixture, m_work / fixture, fs::copy_options::recursive);
    }

    fs::path project() const { return m_work / "Greeter" / "Greeter.xcodeproj"; }
    fs::path source(const std::string& name) const { return m_work / "Greeter" / "Greeter" / name; }
    fs::path products() const { return m_work / "Products"; }
    fs::path app() const { return products() / "Greeter.app"; }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so a
    // build started next reads the complete text.
    void write(const std::string& name, const std::string& text) const { std::ofstream(source(name), std::ios::trunc) << text; }

    // By default builds the Greeter project for the simulator with no capabilities. The derived
    // data and products paths do not depend on the parameters, so a second call in the same test
    // finds what the first one left.
    XcodebuildExecutor::RunResult build(std::vector<BaseProject::Capability> capabilities = {},
        BuildSettings::Destination destination = BuildSettings::Destination::simulator(),
        std::optional<ImportedXcodeProject::Container> container = std::nullopt) const
    {
        const auto arguments = XcodebuildExecutor::xcodebuildArguments({
            .container = container.value_or(ImportedXcodeProject::Container::xcodeProject(project())),
            .schemeName = "Greeter",
            .bundleID = "com.example.Greeter",
            .deploymentTarget = "17.0",
            .capabilityOverrides = std::move(capabilities),
            .applyProjectOverrides = false,
            .marketingVersion = "1.0",
            .deviceFamily = std::nullopt,
            .signingTeamID = std::nullopt,
            .derivedDataPath = m_work / "DerivedData",
            .action = XcodebuildExecutor::BuildAction { products(), destination },
        });
        // The time limit keeps a tool that hangs from blocking the whole test run.
        return awaitTask(XcodebuildExecutor::runXcodebuild(arguments), std::chrono::seconds(60));
    }

    SimulatorSandbox m_sandbox;
    // Empty until SetUp derives it from the sandbox's root, so the path helpers above give usable
    // paths only after that.
    fs::path m_work;
};

TEST_F(StandInBuild, ACleanProjectBuildsItsApp)
{
    const auto result = build();
    EXPECT_EQ(result.status, Process::ExitStatus::exited(0)) << result.logs.output();
    EXPECT_TRUE(result.logs.output().view().find("** BUILD SUCCEEDED **") != std::string::npos) << result.logs.output();
    EXPECT_TRUE(result.logs.diagnostics.empty());
    // The tool ran as the developer folder's, which the runner handed it.
    const auto developer = awaitTask(DeveloperDirectory::developerDirectoryPath(false));
    EXPECT_TRUE(result.logs.output().view().starts_with(
        "Command line invocation:\n    " + (fs::path(developer) / "usr" / "bin" / "xcodebuild").string()))
        << result.logs.output();
    // The full step line is counted, with path, target and project, so a source compiled twice or
    // under another target fails here.
    for (const auto* name : { "GreeterApp.swift", "ContentView.swift" })
        EXPECT_EQ(countOf(result.logs.output(), "CompileSwift normal arm64 " + source(name).string() + " (in target 'Greeter' from project 'Greeter')"), 1u);

    // The signature at the start of a binary property list: the built file must be in that format,
    // not XML.
    EXPECT_TRUE(test::readFile(app() / "Info.plist").starts_with("bplist00"));
    const JSON info = SimulatorSandbox::readWithPlistutil(app() / "Info.plist");
    // Our own reader, which installs and runs read it with, agrees with another's.
    EXPECT_EQ(readPropertyListFile(app() / "Info.plist").value_or(JSON()).value("CFBundleIdentifier", ""), "com.example.Greeter");
    EXPECT_EQ(info.value("CFBundleIdentifier", ""), "com.example.Greeter");
    EXPECT_EQ(info.value("CFBundleExecutable", ""), "Greeter");
    EXPECT_EQ(info.value("CFBundleName", ""), "Greeter");
    // The argument list carries marketing version 1.0 with project overrides turned off, so
    // finding 1.2 shows that the passed version did not take the place of the project's.
    EXPECT_EQ(info.value("CFBundleShortVersionString", ""), "1.2");
    EXPECT_EQ(info.value("GreeterGreeting", ""), "Hello from Greeter");
    // The configuration file under the project's settings under the target's, each inheriting.
    EXPECT_EQ(info.value("GreeterLayers", ""), "configuration file project target");
    EXPECT_EQ(test::readFile(app() / "Greeter"), test::readFile(SimulatorSandbox::standInAppPath()));
    const JSON content = JSON::parse(test::readFile(app() / "Resources" / "StandInApp.json"));
    EXPECT_EQ(content["consoleLines"], JSON({ "Greeter started", "Tab\there \xF0\x9F\x91\x8B", "Content appeared" }));
    // The doubled backslash is C++ escaping: the text is kept with its interpolation as written in
    // Swift, not evaluated.
    EXPECT_EQ(content["screenTexts"], JSON({ "Hello, \\(name)!", "Welcome" }));
}

TEST_F(StandInBuild, AWorkspaceBuildsTheSchemeOfItsProject)
{
    // Only the container differs from the default build. Scheme and output folders are the same,
    // so the same app must appear in the same place.
    const auto result = build({}, BuildSettings::Destination::simulator(),
        ImportedXcodeProject::Container::xcworkspace(m_work / "Greeter" / "Greeter.xcworkspace"));
    EXPECT_EQ(result.status, Process::ExitStatus::exited(0)) << result.logs.output();
    EXPECT_EQ(SimulatorSandbox::readWithPlistutil(app() / "Info.plist").value("CFBundleIdentifier", ""), "com.example.Greeter");
}

// Sources of a folder the target keeps in step with, a shared scheme whose name is not the
// target's, and an Info.plist made from settings alone.
TEST_F(StandInBuild, ASynchronizedFolderAndASharedSchemeBuild)
{
    const fs::path notes = m_work / "Notes";
    // No configuration given: the scheme's, not the project's default (which names the app otherwise).
    const auto result = awaitTask(XcodebuildExecutor::runXcodebuild({ "-project", (notes / "Notes.xcodeproj").string(), "-scheme",
                                      "Notes App", "-derivedDataPath", (m_work / "NotesData").string(),
                                      "CONFIGURATION_BUILD_DIR=" + products().string(), "build" }),
        std::chrono::seconds(60));
    // Asserted rather than expected, because the checks below read files that a failed build would
    // not have written.
    ASSERT_EQ(result.status, Process::ExitStatus::exited(0)) << result.logs.output();
    const std::string step = " (in target 'Notes' from project 'Notes')";
    // The leading line feed ties the match to the start of a line, so the same words inside
    // another line do not count.
    const auto first
        = result.logs.output().view().find("\nCompileSwift normal arm64 " + (notes / "Notes" / "NotesApp.swift").string() + step);
    const auto second
        = result.logs.output().view().find("\nCompileSwift normal arm64 " + (notes / "Notes" / "Views" / "NoteList.swift").string() + step);
    // Both must be found before their order means anything: a missing second step would be npos,
    // the largest value, and would pass the comparison below.
    EXPECT_NE(first, std::string::npos) << result.logs.output();
    EXPECT_NE(second, std::string::npos) << result.logs.output();
    EXPECT_LT(first, second);
    // The short prefix matches the compile step of any file, so a third source picked up from
    // anywhere would raise the count.
    EXPECT_EQ(countOf(result.logs.output(), "\nCompileSwift "), 2u) << "hidden folders hold no sources";

    const JSON info = SimulatorSandbox::readWithPlistutil(products() / "Notes.app" / "Info.plist");
    EXPECT_EQ(info.value("CFBundleIdentifier", ""), "org.example.notes");
    EXPECT_EQ(info.value("CFBundleDisplayName", ""), "Quick Notes");
    EXPECT_EQ(info.value("CFBundleExecutable", ""), "Notes");
    const JSON content = JSON::parse(test::readFile(products() / "Notes.app" / "Resources" / "StandInApp.json"));
    EXPECT_EQ(content["consoleLines"], JSON({ "list shown" }));
    EXPECT_EQ(content["screenTexts"], JSON({ "No notes yet" }));
}

// The built program is the host, which finds what the sources said beside it in either layout.
TEST_F(StandInBuild, AMacBuildHasTheMacLayoutAndItsProgramRunsTheSources)
{
    // Replaces only the app's source; ContentView.swift keeps its fixture text and still
    // contributes its own console line.
    write("GreeterApp.swift", "func start() {\n    print(\"starting\")\n    fatalError(\"no window\")\n}\n");
    const auto result = build({}, BuildSettings::Destination::macOS());
    ASSERT_EQ(result.status, Process::ExitStatus::exited(0)) << result.logs.output();
    // Here the property list sits under Contents, with the program in MacOS and the JSON in
    // Resources, whereas the simulator build has them directly in or just below the app folder.
    EXPECT_EQ(readPropertyListFile(app() / "Contents" / "Info.plist").value_or(JSON()).value("CFBundleExecutable", ""), "Greeter");
    EXPECT_TRUE(fs::is_regular_file(app() / "Contents" / "Resources" / "StandInApp.json"));
    const auto run = awaitTask(Process::run({ .arguments = { (app() / "Contents" / "MacOS" / "Greeter").string() } }), std::chrono::seconds(30));
    // A fatal error ends the program by a trap signal, not by an exit code, so the status must be
    // a signaled one.
    EXPECT_EQ(run.status, Process::ExitStatus::signaled(SIGTRAP));
    // "Content appeared" comes from the other source, yet it is printed although the first file
    // ends in a fatal error: the console lines of all sources go out before the program stops. The
    // error's text goes to the other stream.
    EXPECT_EQ(run.standardOutput, "starting\nContent appeared\n");
    EXPECT_EQ(run.standardError, "Fatal error: no window\n");
}

// Every finding at its line, through the log parser, in the order of the source.
TEST_F(StandInBuild, SyntaxProblemsAndDirectivesAreReportedWhereTheyAre)
{
    // Each expected finding is its kind, its line counted from 1, and the first line of its
    // message.
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::tuple<Classification, std::int64_t, std::string>> expected;
    };
    const std::vector<Case> cases {
        { "directives and a stray brace",
            "import SwiftUI\n"
            "#warning(\"check the greeting\")\n"
            "\n"
            "func greet() {\n"
            "    #error(\"not finished\")\n"
            "    print(\"hi\")\n"
            "}\n"
            "}\n",
            { { Classification::warning, 2, "check the greeting" }, { Classification::error, 5, "not finished" },
                { Classification::error, 8, "unexpected code '}'" } } },
        { "a brace never closed",
            "struct Banner {\n"
            "    func show() {\n"
            "        print(\"banner\")\n"
            "    }\n",
            { { Classification::error, 5, "expected '}'" } } },
        { "a parenthesis never closed",
            "func total() -> Int {\n"
            "    let sum = (1 + 2\n"
            "    return sum\n"
            "}\n",
            { { Classification::error, 2, "expected ')'" } } },
    };
    for (const auto& [name, text, expected] : cases) {
        SCOPED_TRACE(name);
        // The cases share one project, and each overwrites the same file, so the problems of the
        // case before are gone when the next one builds.
        write("ContentView.swift", text);
        const auto result = build();
        // 65 is the status of a build that ran and failed; commands that could not start one must
        // give another, as a later test checks.
        EXPECT_EQ(result.status, Process::ExitStatus::exited(65)) << result.logs.output();
        EXPECT_NE(
            result.logs.output().view().find("** BUILD FAILED **\n\n\nThe following build commands failed:\n\tCompileSwift normal arm64 "
                + source("ContentView.swift").string()),
            std::string::npos)
            << result.logs.output();
        std::vector<std::tuple<Classification, std::int64_t, std::string>> found;
        for (const auto& diagnostic : result.logs.diagnostics) {
            EXPECT_EQ(diagnostic.filePath, "ContentView.swift");
            // The parsed message can go on over further lines, so it is cut at the first line
            // feed; without one, find gives npos and the whole text is kept.
            const std::string message(diagnostic.message);
            found.emplace_back(diagnostic.classification, diagnostic.lineNumber.value_or(0), message.substr(0, message.find('\n')));
        }
        // Comparing whole lists also catches findings that are extra, repeated or out of order.
        EXPECT_EQ(found, expected) << result.logs.output();
    }
    // A failed build writes no app.
    EXPECT_FALSE(fs::exists(app()));
}

TEST_F(StandInBuild, ASecondBuildCompilesOnlyTheEditedFile)
{
    // Fills the derived data that the second build compares against; if it failed, the counts
    // below would mean nothing.
    ASSERT_EQ(build().status, Process::ExitStatus::exited(0));
    write("ContentView.swift", "import SwiftUI\n\nstruct ContentView: View {\n    var body: some View { Text(\"Edited\") }\n}\n");
    const auto second = build();
    ASSERT_EQ(second.status, Process::ExitStatus::exited(0)) << second.logs.output();
    // One compile step in all, and the next check shows that it is the edited file's.
    EXPECT_EQ(countOf(second.logs.output(), "\nCompileSwift "), 1u) << second.logs.output();
    EXPECT_EQ(countOf(second.logs.output(), "\nCompileSwift normal arm64 " + source("ContentView.swift").string()), 1u);
    // What the unchanged file gives the app is kept from the first build.
    const JSON content = JSON::parse(test::readFile(app() / "Resources" / "StandInApp.json"));
    EXPECT_EQ(content["consoleLines"], JSON({ "Greeter started", "Tab\there \xF0\x9F\x91\x8B" }));
    // The old texts of the edited file are replaced, not added to. "Content appeared" has left the
    // console lines above for the same reason.
    EXPECT_EQ(content["screenTexts"], JSON({ "Edited" }));

    // With nothing edited since the last build, no file is compiled at all.
    EXPECT_EQ(countOf(build().logs.output(), "\nCompileSwift "), 0u);

    // A file that failed is read again the next time, even unchanged.
    write("GreeterApp.swift", "#error(\"stop\")\n");
    EXPECT_EQ(build().status, Process::ExitStatus::exited(65));
    const auto again = build();
    EXPECT_EQ(again.status, Process::ExitStatus::exited(65));
    // Exactly one step: the failed file is compiled again, while ContentView.swift, which built
    // well before, is still taken from the earlier result.
    EXPECT_EQ(countOf(again.logs.output(), "\nCompileSwift "), 1u) << again.logs.output();
}

// The usage texts travel as command-line settings and must come out of the built app as they
// went in: the line feed as a space, the quotes without their escapes.
TEST_F(StandInBuild, CapabilityMessagesReachTheBuiltInfoPlistUnchanged)
{
    // The message holds a line feed, two quotes and, once C++ has read the escapes, a single
    // backslash. Both keys are given the same text, so both must show the same result.
    const BaseProject::Capability camera("camera", "Scans codes\nto say \"hi\" to \\ you", { "NSCameraUsageDescription", "NSPhotoLibraryUsageDescription" });
    const auto result = build({ camera });
    ASSERT_EQ(result.status, Process::ExitStatus::exited(0)) << result.logs.output();
    const JSON info = SimulatorSandbox::readWithPlistutil(app() / "Info.plist");
    // The line feed between "codes" and "to" has become a space, and the single backslash has come
    // through neither doubled nor dropped.
    EXPECT_EQ(info.value("NSCameraUsageDescription", ""), "Scans codes to say \"hi\" to \\ you");
    EXPECT_EQ(info.value("NSPhotoLibraryUsageDescription", ""), "Scans codes to say \"hi\" to \\ you");
}

// The derived data is held while a build runs: a second build of it fails at once, as the
// real build system's database does; once the first has ended it builds.
TEST_F(StandInBuild, ASecondBuildOfTheSameDerivedDataFailsWhileTheFirstRuns)
{
    // Makes the tool pause for two seconds, which keeps the first build running long enough for
    // the second to meet it.
    m_sandbox.setFaults(JSON { { "tools", { { { "tool", "xcodebuild" }, { "pauseMilliseconds", 2000 } } } } });
    const std::vector<std::string> arguments { "-project", project().string(), "-scheme", "Greeter", "-derivedDataPath",
        (m_work / "DerivedData").string(), "CONFIGURATION_BUILD_DIR=" + products().string(), "build" };
    // Not awaited yet: the task is kept so that the first build is still under way while the
    // second one starts.
    auto first = XcodebuildExecutor::runXcodebuild(arguments);
    const fs::path database = m_work / "DerivedData" / "Build" / "Intermediates.noindex" / "XCBuildData" / "build.db";
    // Waits for the database file instead of a fixed time. Starting the second build before the
    // first has got this far could let the second one take the derived data and turn the result
    // round.
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(database); }, std::chrono::seconds(30)));
    const auto second = awaitTask(XcodebuildExecutor::runXcodebuild(arguments), std::chrono::seconds(60));
    EXPECT_EQ(second.status, Process::ExitStatus::exited(65));
    // The message must name the exact database path, so the refusal is tied to this derived data
    // and not to some other failure that also ends in 65.
    EXPECT_NE(second.logs.output().view().find("error: unable to attach DB: error: accessing build database \"" + database.string()
                  + "\": database is locked Possibly there are two concurrent builds running in the same filesystem location."),
        std::string::npos)
        << second.logs.output();
    // The refused build must not have disturbed the one that holds the derived data.
    EXPECT_EQ(awaitTask(std::move(first), std::chrono::seconds(60)).status, Process::ExitStatus::exited(0));
    // Clears the pause so that the last build runs at normal speed; build() uses the same derived
    // data path, so its success shows that the folder was released.
    m_sandbox.setFaults(JSON { { "tools", JSON::array() } });
    EXPECT_EQ(build().status, Process::ExitStatus::exited(0));
}

TEST_F(StandInBuild, CommandsThatCannotBuildSayWhyOnStandardError)
{
    // Each case pairs an argument list having one thing wrong with a part of the message it must
    // cause. The list that ends in "-scheme" leaves that option without its value, and the last
    // one tries to move the product out of its folder through its name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases {
        { { "-project", (m_work / "Missing.xcodeproj").string(), "-scheme", "Greeter", "build" }, "does not exist." },
        { { "-project", project().string(), "-scheme", "Nope", "build" },
            "xcodebuild: error: The project named \"Greeter\" does not contain a scheme named \"Nope\"." },
        { { "-project", project().string(), "build" }, "a scheme is required" },
        { { "-project", project().string(), "-scheme" }, "option '-scheme' requires at least one argument" },
        { { "-project", project().string(), "-scheme", "Greeter", "-frobnicate" }, "invalid option '-frobnicate'" },
        { { "-project", project().string(), "-scheme", "Greeter", "test" }, "the action 'test' is not supported" },
        { { "-project", project().string(), "-scheme", "Greeter", "archive" }, "archive requires -archivePath PATH" },
        { { "-project", project().string(), "-scheme", "Greeter", "-configuration", "Profile", "build" },
            "has no build configuration named \"Profile\"" },
        { { "-project", project().string(), "-scheme", "Greeter", "PRODUCT_NAME=../Elsewhere", "build" }, "is not a single file name" },
    };
    for (const auto& [arguments, text] : cases) {
        SCOPED_TRACE(text);
        const auto result = awaitTask(XcodebuildExecutor::runXcodebuild(arguments), std::chrono::seconds(60));
        EXPECT_FALSE(result.status.isSuccess());
        // A refused command is neither a success nor a failed build, so callers can tell the two
        // kinds of failure apart by status alone.
        EXPECT_NE(result.status, Process::ExitStatus::exited(65));
        EXPECT_NE(result.logs.output().view().find(text), std::string::npos) << result.logs.output();
        EXPECT_EQ(result.logs.output().view().find("Command line invocation"), std::string::npos) << "nothing was built";
    }
    // The rejected product name must leave nothing behind, neither in the products folder nor one
    // level up, where "../Elsewhere" would lead from there.
    EXPECT_FALSE(fs::exists(products() / "Elsewhere.app"));
    EXPECT_FALSE(fs::exists(m_work / "Elsewhere.app"));
}

} // namespace
} // namespace vorlix

namespace vorlix {
namespace {

// What the import reports of a project folder is what a build of it uses and writes.
TEST_F(StandInBuild, AnImportedFolderBuildsTheProductItsImportNames)
{
    // Resolved from the folder, not from a project path, so the import has to find the container
    // and the scheme by itself.
    const auto source = awaitTask(BuildSettings::Source::resolve(m_work / "Notes"));
    // Gives null when the source is of another kind, hence the assertion before it is used. The
    // pointer refers into `source`, which has to stay alive for as long as it is read.
    const auto* imported = std::get_if<BuildSettings::Source::Imported>(&source.value);
    ASSERT_NE(imported, nullptr);
    const auto target = imported->project.defaultRunnableTarget();
    ASSERT_TRUE(target);
    const auto& container = target->container;
    // The container's kind decides the option, -workspace or -project, so the test holds for
    // whichever one the import picked. The build has a derived data folder of its own and is
    // passed just what the import reported.
    const auto result = awaitTask(XcodebuildExecutor::runXcodebuild({
                                      container.kind == ImportedXcodeProject::Container::Kind::xcworkspace ? "-workspace" : "-project",
                                      container.path.string(), "-scheme", target->schemeName, "-derivedDataPath",
                                      (m_work / "ImportedData").string(), "CONFIGURATION_BUILD_DIR=" + products().string(), "build" }),
        std::chrono::seconds(60));
    ASSERT_EQ(result.status, Process::ExitStatus::exited(0)) << result.logs.output();
    // The name the import predicted must be the one the build wrote; the property list is then
    // read from that same folder.
    ASSERT_TRUE(fs::exists(products() / target->fullProductName)) << target->fullProductName;
    const JSON info = SimulatorSandbox::readWithPlistutil(products() / target->fullProductName / "Info.plist");
    // The identifier the import worked out without building has to equal the one in the finished
    // app.
    EXPECT_EQ(info.value("CFBundleIdentifier", ""), target->bundleIdentifier);
}

} // namespace
} // namespace vorlix
