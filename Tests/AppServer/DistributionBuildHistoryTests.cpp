/*
 * Tests the stored list of a project's builds through a round trip: records are saved as a JSON
 * file in the library folder, and either the raw file or what a manager loads back is compared.
 * Other tests plant hand-written files, to show which content is accepted and which leaves the
 * history empty. Saving writes the file but leaves the manager's observable list alone, and a
 * manager reads the file just once, so tests that need a new read make a new manager. The last two
 * tests cover the manager's static helpers for failure text and version lookup, which use no
 * history.
 */
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/DecodingError.h"
#include "Base/Logging/Console.h"
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

namespace vorlix::build_history_tests {
namespace {

namespace fs = std::filesystem;
using Record = LocalBuildRecord;
using Result = LocalBuildRecord::Result;

const std::string projectID = "p-history";

// Spells out the path separately from the manager, so tests can plant and read files directly; a
// change to where the manager stores histories must be repeated here.
fs::path historyFile()
{
    return AppPaths::library() / "Vorlix" / "DistributeBuilds" / (projectID + ".json");
}

// Each call draws a new random identifier, so two calls with equal arguments give unequal records;
// a test that compares must keep and reuse the same object. The date has a fraction, so equality
// after a round trip also needs the half second to survive.
Record record(std::string version, std::optional<std::int64_t> buildNumber, Result result, std::optional<Record::Platform> platform)
{
    return Record { UUID::random(), std::move(version), buildNumber, Date { 100.5 }, std::move(result), platform };
}

// A history file holding one record whose "result" is the given JSON.
std::string fileWithResult(const std::string& result, const std::string& platform = "\"iOS\"")
{
    // The platform is pasted in as raw JSON, so callers bring their own quotes, and null can be
    // passed as a bare word. There is no "buildNumber" key, which is acceptable because the number
    // is optional.
    return R"([{"id":"8F0C2A4E-3B1D-4C5E-9F6A-7B8C9D0E1F2A","version":"1.0","date":12.5,"platform":)" + platform + R"(,"result":)" + result
        + "}]";
}

TEST(DistributionBuildHistory, LeavesAbsentBuildNumberAndPlatformOutAndReadsThemBackAbsent)
{
    const Record early = record("1.0", std::nullopt, Result::failed("No deploy app configured for this project."), std::nullopt);
    DistributionBuildManager writer;
    writer.saveHistory({ early }, projectID);

    const JSON saved = JSONDecoder::parse(test::readFile(historyFile()));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(saved[0].contains("buildNumber"));
    EXPECT_FALSE(saved[0].contains("platform"));
    EXPECT_EQ(saved[0]["result"], JSONDecoder::parse(R"({"failed":{"_0":"No deploy app configured for this project."}})"));
    EXPECT_EQ(saved[0]["id"], early.id.uuidString());

    // A second manager does the reading, so the values can come only from the file.
    DistributionBuildManager reader;
    reader.loadHistory(projectID);
    ASSERT_EQ(reader.buildHistory().value().size(), 1u);
    EXPECT_EQ(reader.buildHistory().value()[0], early);
    EXPECT_FALSE(reader.buildHistory().value()[0].buildNumber);
    EXPECT_FALSE(reader.buildHistory().value()[0].platform);
}

TEST(DistributionBuildHistory, WritesSortedKeysNewestFirstAndReplacesTheWholeFile)
{
    const Record older = record("1.0", 7, Result::completed(), Record::Platform::iOS);
    const Record newer = record("1.1", 8, Result::uploadFailed("quota"), Record::Platform::macOS);
    DistributionBuildManager manager;
    manager.saveHistory({ newer, older }, projectID);
    const std::string text = test::readFile(historyFile());
    const auto keys = { "\"buildNumber\"", "\"date\"", "\"id\"", "\"platform\"", "\"result\"", "\"version\"" };
    // Each search starts where the previous key was found, so a key that occurs only before that
    // point is not found and the test stops.
    std::size_t last = 0;
    for (const char* key : keys) {
        const auto at = text.find(key, last);
        ASSERT_NE(at, std::string::npos) << key << " in order in " << text;
        last = at;
    }
    // Both records carry the same date, so the date cannot decide the order; the file is expected
    // to keep the order of the list passed in.
    EXPECT_LT(text.find("\"1.1\""), text.find("\"1.0\""));
    EXPECT_NE(text.find("{\n"), std::string::npos) << "pretty printed";
    EXPECT_EQ(Record::decodeHistory(text), (std::vector<Record> { newer, older }));

    // Saving a shorter list must drop the newer record, which shows that a save does not merge
    // with what is on disk.
    manager.saveHistory({ older }, projectID);
    EXPECT_EQ(Record::decodeHistory(test::readFile(historyFile())), std::vector<Record> { older });
    for (const auto& entry : fs::directory_iterator(historyFile().parent_path()))
        EXPECT_EQ(entry.path(), historyFile()) << "nothing is left beside the file";
}

TEST(DistributionBuildHistory, DecodesOnlyResultsWithExactlyOneCase)
{
    struct Case {
        std::string name;
        std::string file;
        std::optional<Result> expected;
    };
    // A result needs exactly one known case key: unknown keys beside it are ignored, but two known
    // keys or none fail. A null platform reads like an absent one, while an unknown platform name
    // makes the record undecodable.
    const std::vector<Case> cases {
        { "unlabelled failure", fileWithResult(R"({"failed":{"_0":"x"}})"), Result::failed("x") },
        { "upload failure", fileWithResult(R"({"uploadFailed":{"message":"m"}})"), Result::uploadFailed("m") },
        { "completed with unknown keys beside it", fileWithResult(R"({"completed":{"extra":1},"later":{}})"), Result::completed() },
        { "failure text not in an object", fileWithResult(R"({"failed":"x"})"), std::nullopt },
        { "two cases", fileWithResult(R"({"completed":{},"failed":{"_0":"x"}})"), std::nullopt },
        { "no case", fileWithResult(R"({"other":{}})"), std::nullopt },
        { "upload failure without its message", fileWithResult(R"({"uploadFailed":{}})"), std::nullopt },
        { "unknown platform", fileWithResult(R"({"completed":{}})", "\"watchOS\""), std::nullopt },
        { "null platform", fileWithResult(R"({"completed":{}})", "null"), Result::completed() },
        { "not a list", R"({"records":[]})", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(historyFile(), c.file);
        DistributionBuildManager manager;
        manager.loadHistory(projectID);
        // The loaded flag is set even when decoding fails, so an unreadable file ends as a loaded,
        // empty history and not as one still waiting.
        EXPECT_TRUE(manager.hasLoadedHistory().value());
        if (c.expected) {
            ASSERT_EQ(manager.buildHistory().value().size(), 1u);
            EXPECT_EQ(manager.buildHistory().value()[0].result, *c.expected);
        } else {
            EXPECT_TRUE(manager.buildHistory().value().empty());
        }
    }
}

TEST(DistributionBuildHistory, TwoCaseKeysFailWithTheOneKeyMessage)
{
    try {
        // Decodes directly, because loading through a manager turns the same error into an empty
        // list and its message would not be seen.
        Record::decodeHistory(fileWithResult(R"({"completed":{},"failed":{"_0":"x"}})"));
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_NE(error.description().find("Invalid number of keys found, expected one."), std::string::npos) << error.description();
    }
}

TEST(DistributionBuildHistory, LoadsOncePerManager)
{
    const Record first = record("1.0", 1, Result::completed(), Record::Platform::iOS);
    DistributionBuildManager manager;
    manager.saveHistory({ first }, projectID);
    manager.loadHistory(projectID);
    manager.saveHistory({ record("2.0", 2, Result::completed(), Record::Platform::iOS), first }, projectID);
    // The file now holds two records while the manager still shows one. Taking the change count
    // here lets the test also catch a second load that publishes an equal list again.
    const auto changes = manager.buildHistory().changes().value();
    manager.loadHistory(projectID);
    EXPECT_EQ(manager.buildHistory().value(), std::vector<Record> { first });
    EXPECT_EQ(manager.buildHistory().changes().value(), changes);
}

TEST(DistributionBuildHistory, AMissingFileOrABadIdentifierGivesAnEmptyHistory)
{
    // The first identifier is well formed but has no file; the others cannot name a history file.
    // All end as loaded and empty.
    for (const std::string id : { "never-saved", "../escape", "" }) {
        SCOPED_TRACE(id);
        DistributionBuildManager manager;
        manager.loadHistory(id);
        EXPECT_TRUE(manager.hasLoadedHistory().value());
        EXPECT_TRUE(manager.buildHistory().value().empty());
    }
    EXPECT_FALSE(DistributionBuildManager::recordsFileURL("a/b"));
    EXPECT_FALSE(DistributionBuildManager::recordsFileURL(".."));
    EXPECT_EQ(DistributionBuildManager::recordsFileURL("p1"), AppPaths::library() / "Vorlix" / "DistributeBuilds" / "p1.json");
}

TEST(DistributionBuildHistory, AFailedSaveIsToldOnOneLineAndChangesNothing)
{
    // A file where the folder should be: the folder cannot be made.
    test::writeFile(AppPaths::library() / "Vorlix" / "DistributeBuilds", "in the way");
    DistributionBuildManager manager;
    // Capturing must begin before the saves, since their only visible outcome is the line each one
    // logs: one for the folder that cannot be made, one for the refused identifier.
    Console::Capture console;
    manager.saveHistory({ record("1.0", 1, Result::completed(), Record::Platform::iOS) }, projectID);
    manager.saveHistory({}, "../escape");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_TRUE(line.starts_with("Failed to save build records: ")) << line;
    EXPECT_TRUE(manager.buildHistory().value().empty());
}

TEST(DistributionBuildHistory, ArchiveFailureTextCarriesTheTrimmedTailOfTheLog)
{
    using ExecutorError = XcodebuildExecutor::ExecutorError;
    const std::string longLog = std::string(2000, 'a') + std::string(3000, 'b');
    struct Case {
        std::string name;
        std::exception_ptr failure;
        std::string expected;
    };
    const auto failed = [](std::string raw) {
        XcodebuildExecutor::Logs logs;
        logs.standardOutput = std::move(raw);
        return std::make_exception_ptr(ExecutorError::buildFailed(std::move(logs)));
    };
    // The text for empty logs serves as the expected prefix, so the cases do not depend on its
    // wording.
    const std::string message = ExecutorError::buildFailed({}).displayDescription();
    // Trimming comes before cutting: the long log loses its outer newlines, then its last 3000 of
    // 5000 characters are kept, exactly the b's, behind an ellipsis. Cutting first would spend one
    // of the 3000 on the final newline. A blank log adds no separator either.
    const std::vector<Case> cases {
        { "short log", failed("  error: x\n"), message + "\n\nerror: x" },
        { "blank log", failed(" \n\t"), message },
        { "long log", failed("\n" + longLog + "\n"), message + "\n\n\u2026 " + std::string(3000, 'b') },
        { "no executor error", std::make_exception_ptr(GenericError("disk full")), "disk full" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DistributionBuildManager::archiveFailureText(c.failure), c.expected);
    }
}

TEST(DistributionBuildHistory, MarketingVersionPrefersTheApplicationTargetsReleaseSetting)
{
    struct Case {
        std::string name;
        std::optional<std::string> projectJSON;
        std::optional<std::string> expected;
    };
    // The order of preference is the release configuration, then base, then the settings object
    // itself, then the info properties. An empty string counts as absent, so the fourth case falls
    // through to "4". The widget's "9" is passed over because an application target exists;
    // without one, the first target is used.
    const std::vector<Case> cases {
        { "release over base",
            R"({"targets":{"Widget":{"type":"app-extension","settings":{"base":{"MARKETING_VERSION":"9"}}},
                "App":{"type":"application","settings":{"configs":{"release":{"MARKETING_VERSION":"2.1"}},"base":{"MARKETING_VERSION":"2.0"}}}}})",
            "2.1" },
        { "base", R"({"targets":{"App":{"type":"application","settings":{"base":{"MARKETING_VERSION":"2.0"}}}}})", "2.0" },
        { "settings itself", R"({"targets":{"App":{"type":"application","settings":{"MARKETING_VERSION":"3"}}}})", "3" },
        { "empty release falls to base",
            R"({"targets":{"App":{"type":"application","settings":{"configs":{"Release":{"MARKETING_VERSION":""}},"base":{"MARKETING_VERSION":"4"}}}}})",
            "4" },
        { "info properties", R"({"targets":{"App":{"type":"application","info":{"properties":{"CFBundleShortVersionString":"5.0"}}}}})",
            "5.0" },
        { "first target without an application", R"({"targets":{"Tool":{"settings":{"MARKETING_VERSION":"6"}}}})", "6" },
        { "no version", R"({"targets":{"App":{"type":"application"}}})", std::nullopt },
        { "no targets", R"({"name":"x"})", std::nullopt },
        { "not JSON", "{", std::nullopt },
        { "no file", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, so the loop must bind by reference. A folder
        // per case keeps one case's Project.json from being found by the "no file" case.
        const fs::path folder = AppPaths::temporary() / ("version-" + std::to_string(&c - cases.data()));
        fs::create_directories(folder);
        if (c.projectJSON)
            test::writeFile(folder / "Project.json", *c.projectJSON);
        EXPECT_EQ(DistributionBuildManager::marketingVersion(folder), c.expected);
    }
}

} // namespace
} // namespace vorlix::build_history_tests
