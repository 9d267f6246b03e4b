/*
 * Checks the parts of the xcodebuild executor that need no process: the texts of its errors, the
 * logs it builds from captured output, and the argument lists it hands to the tool. Most tests are
 * tables whose rows go through one loop, with the row's name as the trace. Log results are
 * compared with what the log parser gives for the same text, while argument lists are compared
 * whole, so a missing, extra or moved argument fails. The argument rows each change one shared
 * starting input and assemble the expected list from shared pieces.
 */
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Foundation/LogParser/XcodebuildLogParser.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorlix {
namespace {

using Executor = XcodebuildExecutor;
using Error = XcodebuildExecutor::ExecutorError;
using Logs = XcodebuildExecutor::Logs;

// Fills in only the classification and the message; the other fields keep their defaults, so two
// results differ in nothing but what the caller passed.
Diagnostic diagnostic(Diagnostic::Classification classification, const char* message)
{
    Diagnostic d;
    d.classification = classification;
    d.message = SharedText(message);
    return d;
}

TEST(ExecutorError, DescriptionsAndBuildLogs)
{
    struct Case {
        const char* name;
        Error error;
        std::string description;
        std::optional<std::string> buildLog;
    };
    // The fields are standard output, standard error, formatted output and diagnostics, in that
    // order. With both texts present, a log taken from the wrong one shows up as "plain".
    const Logs both { "plain", {}, "formatted", {} };
    const Logs plainOnly { "\n  compiling\t\n", {}, std::nullopt, {} };
    // Not empty, but nothing is left after trimming. A failed build then has no log at all, while
    // a missing app falls back to its own description, so that its log is never blank.
    const Logs blank { " \n\t\n ", {}, std::nullopt, {} };
    const Case cases[] = {
        { "formatted output wins over plain", Error::buildFailed(both), "Build failed.", "formatted" },
        { "plain output trimmed", Error::buildFailed(plainOnly), "Build failed.", "compiling" },
        { "blank-only output gives none", Error::buildFailed(blank), "Build failed.", std::nullopt },
        { "missing app with formatted logs", Error::builtAppNotFound("/p/A.app", both), "Built app not found at /p/A.app", "formatted" },
        { "missing app with blank logs", Error::builtAppNotFound("/p/A.app", blank), "Built app not found at /p/A.app",
            "Built app not found at /p/A.app" },
        { "missing app with empty logs", Error::builtAppNotFound("/p/A.app", {}), "Built app not found at /p/A.app",
            "Built app not found at /p/A.app" },
        { "failed to run", Error::failedToExecuteXcodebuild("no tool"), "Failed to run xcodebuild: no tool", std::nullopt },
        { "failed to generate", Error::failedToGenerateXcodeProject("bad"), "Failed to generate Xcode Project: bad", std::nullopt },
        { "generic", Error::genericError("Something."), "Something.", std::nullopt },
        { "cancelled", Error::cancelled(), "Cancelled.", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.displayDescription(), c.description);
        // Errors that carry no logs, such as a cancelled run or a tool that failed to start, must
        // give nullopt here and not an empty string.
        EXPECT_EQ(c.error.buildLog(), c.buildLog);
    }
}

TEST(ExecutorLogs, EqualityHoldsTheDiagnosticsOrder)
{
    const Diagnostic a = diagnostic(Diagnostic::Classification::error, "a");
    const Diagnostic b = diagnostic(Diagnostic::Classification::warning, "b");
    const Logs first { "out", {}, "fmt", { a, b } };
    EXPECT_EQ(first, (Logs { "out", {}, "fmt", { a, b } }));
    // The same two diagnostics in the other order make the logs unequal: the list is compared as a
    // sequence, not as a set.
    EXPECT_NE(first, (Logs { "out", {}, "fmt", { b, a } }));
    EXPECT_NE(std::hash<Diagnostic>()(a), std::hash<Diagnostic>()(b));
}

// A run's logs are read in one pass for the summary and the diagnostics; they must be what the
// parser's two calls give on the joined streams, however the streams' text falls between them.
TEST(ExecutorLogs, OfARunAreWhatTheParserAndTheSummaryGiveApart)
{
    std::string heavy;
    for (int i = 0; i < 400; ++i) {
        const std::string file = "/Users/dev/App/Sources/File" + std::to_string(i % 13) + ".m";
        heavy += file + ":" + std::to_string(i + 1) + ":9: " + (i % 3 ? "warning" : "error") + ": use of 'x" + std::to_string(i) + "'\n";
        heavy += "        x" + std::to_string(i) + " += 1;\n        ^~~\n";
        heavy += "note: while building " + file + "\n";
        // Holds for rounds 7, 57, 107 and so on up to 357, which scatters eight failure summaries
        // through the text instead of leaving one at its end.
        if (i % 50 == 7)
            heavy += "The following build commands failed:\n\tCompileC " + file + "\n";
        // A line of blanks every 31 rounds, starting with the first, puts lines that trimming
        // empties among the real ones.
        if (i % 31 == 0)
            heavy += " \t\n";
    }
    // Carries blank lines at both ends and indented text between, so trimming has work to do even
    // in the short cases.
    const std::string quiet = "  \n\tBuild settings from command line:\n    SDKROOT = iphoneos\n\n";
    // Without a keyword the summary is the last lines: blank lines that trimming drops must not
    // take their places.
    std::string plain;
    for (int i = 0; i < 200; ++i)
        plain += "    /usr/bin/touch -c /Users/dev/App/Build/Products/Debug/File" + std::to_string(i) + ".o\n";
    // Long enough that, if blank lines were counted, they could crowd out the text lines a summary
    // should be made of.
    const std::string blankLines(130, '\n');
    struct Case {
        const char* name;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        { "standard error only", "", heavy },
        { "standard output only", heavy, "" },
        { "both", quiet + heavy, heavy + "\n  \n" },
        { "blank standard output", " \n\t\n", "\n" + heavy },
        { "blank standard error", "\n" + heavy + "\n", "\t \n" },
        { "no keyword anywhere", quiet, quiet },
        { "a long log without keywords between blank lines", blankLines + plain, plain + blankLines },
        { "a long standard error without keywords before blank lines", "", plain + blankLines + " \t" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both optionals hold a value even when the text is empty, so the parser is given an empty
        // stream here and not an absent one.
        const std::optional<std::string_view> out = c.out, err = c.err;
        // The newline goes in only when both streams have text. Blank is not empty: an output of "
        // \n\t\n" is kept and still gets the separator, whereas "" leaves the other stream just as
        // it is.
        const std::string joined = c.out.empty() ? c.err : c.err.empty() ? c.out : c.out + "\n" + c.err;
        // One call yields all three results below, and each is held against a separate way of
        // getting it, so a shortcut in the shared pass can't change what either parser call would
        // have said.
        const Logs logs = Executor::logsOfRun(c.out, c.err);
        EXPECT_EQ(logs.output().view(), joined);
        EXPECT_EQ(logs.formattedOutput, XcodebuildLogParser::outputSummary(out, err));
        EXPECT_EQ(logs.diagnostics, XcodebuildLogParser::parseDiagnostics(out, err));
    }
}

TEST(CapabilityBuildSettings, OneArgumentPerPlistKeyWithTheMessageEscaped)
{
    BaseProject::Capability camera("camera", "", { "NSCameraUsageDescription" });
    // Set after construction: the message must go on one line here even when the capability
    // was built without going through its constructor's own folding.
    camera.message = "Scan codes\nfor the \"Pay\" screen";
    // Two keys sharing one message: each key becomes an argument of its own, in the order listed,
    // with the message repeated.
    const BaseProject::Capability location(
        "location", "Where \"you\" are", { "NSLocationWhenInUseUsageDescription", "NSLocationAlwaysUsageDescription" });
    // With no plist keys there is nothing to set, so this capability must add no argument even
    // though it has a message.
    const BaseProject::Capability silent("silent", "unused", {});
    const BaseProject::Capability again("again", "twice", { "NSCameraUsageDescription" });

    EXPECT_EQ(Executor::capabilityBuildSettings({ camera }),
        (std::vector<std::string> { "INFOPLIST_KEY_NSCameraUsageDescription=Scan codes for the \\\"Pay\\\" screen" }));
    EXPECT_EQ(Executor::capabilityBuildSettings({ location, silent, again }),
        (std::vector<std::string> {
            "INFOPLIST_KEY_NSLocationWhenInUseUsageDescription=Where \\\"you\\\" are",
            "INFOPLIST_KEY_NSLocationAlwaysUsageDescription=Where \\\"you\\\" are",
            "INFOPLIST_KEY_NSCameraUsageDescription=twice",
        }));
    EXPECT_TRUE(Executor::capabilityBuildSettings({}).empty());
}

TEST(XcodebuildArguments, EveryActionAndDestination)
{
    using Destination = BuildSettings::Destination;
    using Container = ImportedXcodeProject::Container;
    const BaseProject::Capability camera("camera", "Scan", { "NSCameraUsageDescription" });
    // Gives the input that the rows start from: a project with overrides, one capability and
    // version 1.2, but no device family and no team. A row then states only what sets it apart.
    const auto input = [&](Executor::Action action) {
        return Executor::ArgumentInput {
            .container = Container::xcodeProject("/w/App.xcodeproj"),
            .schemeName = "App",
            .bundleID = "com.example.app",
            .deploymentTarget = "18.0",
            .capabilityOverrides = { camera },
            .applyProjectOverrides = true,
            .marketingVersion = "1.2",
            .deviceFamily = std::nullopt,
            .signingTeamID = std::nullopt,
            .derivedDataPath = "/d",
            .action = std::move(action),
        };
    };
    const auto build = [](Destination destination) { return Executor::BuildAction { "/products", std::move(destination) }; };
    // Container first, and its flag and path are the first two entries; the workspace row relies
    // on that when it skips them and puts its own pair in front.
    const std::vector<std::string> head { "-project", "/w/App.xcodeproj", "-derivedDataPath", "/d", "-scheme", "App" };
    const std::vector<std::string> overrides { "MARKETING_VERSION=1.2", "PRODUCT_BUNDLE_IDENTIFIER=com.example.app", "PRODUCT_NAME=App" };
    // Ends with the flag -destination, so whatever a row joins after this must begin with the
    // destination's value.
    const std::vector<std::string> debug { "-configuration", "Debug", "CONFIGURATION_BUILD_DIR=/products", "-destination" };
    // Expected only where a team is set and the product is for a real device: the device build and
    // the iOS archive. Simulator and Mac builds leave these out even with a team.
    const std::vector<std::string> signing { "CODE_SIGN_STYLE=Automatic", "CODE_SIGN_IDENTITY=Apple Development", "DEVELOPMENT_TEAM=TEAM1",
        "-allowProvisioningUpdates", "-allowProvisioningDeviceRegistration" };
    // Strings the pieces together in the order given, without sorting or dropping repeats, so a
    // row's expected list reads in the order of the command line.
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::string cameraSetting = "INFOPLIST_KEY_NSCameraUsageDescription=Scan";

    struct Case {
        const char* name;
        // Edits the input in place before the arguments are made. Rows that only set a field need
        // no capture; those that use the build helper take it by reference, which holds because it
        // outlives the table.
        std::function<void(Executor::ArgumentInput&)> change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "an iPhone simulator build from code, a team set but unused", [](auto& i) { i.signingTeamID = "TEAM1"; },
            join({ head, overrides, { "IPHONEOS_DEPLOYMENT_TARGET=18.0" }, debug,
                { "generic/platform=iOS Simulator", cameraSetting, "build" } }) },
        { "a workspace", [](auto& i) { i.container = Container::xcworkspace("/w/App.xcworkspace"); },
            join({ { "-workspace", "/w/App.xcworkspace" }, std::vector<std::string>(head.begin() + 2, head.end()), overrides,
                { "IPHONEOS_DEPLOYMENT_TARGET=18.0" }, debug, { "generic/platform=iOS Simulator", cameraSetting, "build" } }) },
        { "a watch simulator build", [](auto& i) { i.deviceFamily = Device::Family::watch; },
            join({ head, overrides, debug, { "generic/platform=watchOS Simulator", cameraSetting, "build" } }) },
        { "an iPad simulator build", [](auto& i) { i.deviceFamily = Device::Family::ipad; },
            join({ head, overrides, { "IPHONEOS_DEPLOYMENT_TARGET=18.0" }, debug,
                { "generic/platform=iOS Simulator", cameraSetting, "build" } }) },
        { "a Mac build with a team",
            [&](auto& i) {
                // A Mac build drops the iOS deployment target along with the signing arguments,
                // though the input still says 18.0 and names a team.
                i.action = build(Destination::macOS());
                i.signingTeamID = "TEAM1";
            },
            join({ head, overrides, debug, { "platform=macOS", cameraSetting, "build" } }) },
        { "a device build with a team",
            [&](auto& i) {
                // A device is addressed by its identifier and not by a platform. With a team, the
                // signing arguments stand between the destination and the capability setting.
                i.action = build(Destination::device("UDID-1"));
                i.signingTeamID = "TEAM1";
            },
            join({ head, overrides, { "IPHONEOS_DEPLOYMENT_TARGET=18.0" }, debug, { "id=UDID-1" }, signing, { cameraSetting, "build" } }) },
        { "a device build without a team", [&](auto& i) { i.action = build(Destination::device("UDID-1")); },
            join({ head, overrides, { "IPHONEOS_DEPLOYMENT_TARGET=18.0" }, debug, { "id=UDID-1", cameraSetting, "build" } }) },
        { "an imported project keeps its own settings",
            [](auto& i) {
                // Without project overrides, the version, bundle ID, product name and deployment
                // target all go. The capability list is emptied as well, so no plist setting is
                // expected either.
                i.applyProjectOverrides = false;
                i.capabilityOverrides = {};
            },
            join({ head, debug, { "generic/platform=iOS Simulator", "build" } }) },
        { "an empty deployment target is still passed", [](auto& i) { i.deploymentTarget = ""; },
            join({ head, overrides, { "IPHONEOS_DEPLOYMENT_TARGET=" }, debug,
                { "generic/platform=iOS Simulator", cameraSetting, "build" } }) },
        { "an iOS archive with a team",
            [](auto& i) {
                // An archive is a Release build with its own path and build number. Of the
                // overrides only the marketing version remains: bundle ID, product name and
                // deployment target are absent although overrides are still on.
                i.action = Executor::ArchiveAction { "/a/App.xcarchive", "7", Executor::ArchivePlatform::iOS };
                i.signingTeamID = "TEAM1";
            },
            join({ head,
                { "MARKETING_VERSION=1.2", "-configuration", "Release", "-destination", "generic/platform=iOS", "-archivePath",
                    "/a/App.xcarchive", "CURRENT_PROJECT_VERSION=7" },
                signing, { cameraSetting, "archive" } }) },
        { "a Mac archive without a team",
            [](auto& i) {
                // With no team the signing block is missing, and the capability setting follows
                // the build number directly.
                i.action = Executor::ArchiveAction { "/a/App.xcarchive", "7", Executor::ArchivePlatform::macOS };
            },
            join({ head,
                { "MARKETING_VERSION=1.2", "-configuration", "Release", "-destination", "generic/platform=macOS", "-archivePath",
                    "/a/App.xcarchive", "CURRENT_PROJECT_VERSION=7", cameraSetting, "archive" } }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that a change made by one can't leak into the next; the
        // default action is a simulator build into /products.
        Executor::ArgumentInput i = input(build(Destination::simulator()));
        c.change(i);
        EXPECT_EQ(Executor::xcodebuildArguments(i), c.expected);
    }
}

} // namespace
} // namespace vorlix
