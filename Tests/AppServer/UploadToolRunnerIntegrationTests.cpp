#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "Base/JSON/DecodingError.h"
#include "DistributionTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorlix::upload_tool_tests {
namespace {

namespace fs = std::filesystem;
using Manager = DistributionBuildManager;
using Platform = LocalBuildRecord::Platform;
using test::awaitTask;
using test::HttpResponse;
using test::HttpTestServer;
using test::StandInASC;

// A run of the tool as a caller sees it: the number, or the text of its failure.
std::string outcome(Task<std::int64_t> task)
{
    try {
        return std::to_string(awaitTask(std::move(task)));
    } catch (const DecodingError&) {
        return "decoding error";
    } catch (const std::exception& error) {
        return error.what();
    }
}

Task<std::int64_t> nextBuildNumber(const StandInASC& asc, std::string version = "1.2")
{
    return Manager::fetchNextBuildNumber("app-1", std::move(version), Platform::iOS, test::testASCCredentials(), asc.tool);
}

TEST(UploadToolRunner, AsksAppStoreConnectForOnePastTheNewestBuild)
{
    HttpTestServer appStoreConnect;
    StandInASC asc(appStoreConnect);
    appStoreConnect.enqueue(test::buildsList(7));
    appStoreConnect.enqueue(test::buildsList(std::nullopt));
    EXPECT_EQ(awaitTask(nextBuildNumber(asc)), 8);
    EXPECT_EQ(awaitTask(Manager::fetchNextBuildNumber("app-1", "2.0", Platform::macOS, test::testASCCredentials(), asc.tool)), 1);

    const auto& request = appStoreConnect.request(0);
    EXPECT_EQ(request.path, "/v1/builds");
    EXPECT_EQ(request.queryItem("filter[app]"), "app-1");
    EXPECT_EQ(request.queryItem("filter[preReleaseVersion.version]"), "1.2");
    EXPECT_EQ(request.queryItem("filter[preReleaseVersion.platform]"), "IOS");
    EXPECT_EQ(appStoreConnect.request(1).queryItem("filter[preReleaseVersion.platform]"), "MAC_OS");
    // The tool proves the key by a digest: the key itself goes nowhere.
    const auto authorization = request.header("Authorization").value_or("");
    EXPECT_TRUE(authorization.starts_with("Bearer issuer-9:KEY123:")) << authorization;
    for (const auto& sent : appStoreConnect.requests())
        EXPECT_EQ((sent.target + sent.body + authorization).find("MIGTAgEA"), std::string::npos);
}

TEST(UploadToolRunner, AcceptsOnlyDecimalBuildNumbersInAString)
{
    HttpTestServer appStoreConnect;
    StandInASC asc(appStoreConnect);
    struct Case {
        std::string output;
        std::string expected;
    };
    const std::vector<Case> cases {
        { R"({"nextBuildNumber":"42"})", "42" },
        { R"({"nextBuildNumber":"+7"})", "7" },
        { R"({"nextBuildNumber":"-3"})", "-3" },
        { R"({"nextBuildNumber":42})", "decoding error" },
        { R"({"other":"42"})", "decoding error" },
        { "not json", "decoding error" },
        { R"({"nextBuildNumber":"4 2"})", "Invalid build number: 4 2" },
        { R"({"nextBuildNumber":""})", "Invalid build number: " },
        { R"({"nextBuildNumber":"99999999999999999999"})", "Invalid build number: 99999999999999999999" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        StandInASC::configure(appStoreConnect, JSON::array({ { { "tool", "asc" }, { "stdout", c.output } } }));
        EXPECT_EQ(outcome(nextBuildNumber(asc)), c.expected);
    }
}

std::string uploadOutcome(const fs::path& tool)
{
    const fs::path package = test::temporaryRoot() / "App.ipa";
    test::writeFile(package, "ipa");
    try {
        awaitTask(Manager::uploadBuild("app-1", "1.2", 8, Platform::iOS, package, test::testASCCredentials(), tool));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "uploaded";
}

TEST(UploadToolRunner, AFailedRunFailsWithTheToolsStandardError)
{
    HttpTestServer appStoreConnect;
    StandInASC asc(appStoreConnect);
    struct Case {
        std::string name;
        JSON fault;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "exit 1 in silence", { { "exitStatus", 1 } }, "" },
        { "exit 2 with a complaint", { { "exitStatus", 2 }, { "stderr", "Error: quota\n" } }, "Error: quota\n" },
        { "killed in silence", { { "signal", 15 } }, "" },
        { "killed after a complaint", { { "signal", 9 }, { "stderr", "half" } }, "half" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSON fault = c.fault;
        fault["tool"] = "asc";
        StandInASC::configure(appStoreConnect, JSON::array({ fault }));
        EXPECT_EQ(outcome(nextBuildNumber(asc)), c.expected);
        EXPECT_EQ(uploadOutcome(asc.tool), c.expected);
    }
    EXPECT_EQ(appStoreConnect.requestCount(), 0u);
}

TEST(UploadToolRunner, AComplaintThatIsNotTextGivesHowTheToolEnded)
{
    struct Case {
        std::string ending;
        std::string next;
        std::string upload;
    };
    const std::vector<Case> cases {
        { "exit 2", "asc exited with exited(2)", "Upload failed with exited(2)" },
        { "kill -9 $$", "asc exited with signaled(9)", "Upload failed with signaled(9)" },
    };
    const fs::path tool = test::temporaryRoot() / "bytes" / "asc";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        test::writeFile(tool, "#!/bin/sh\nprintf '\\377\\376' >&2\n" + c.ending + "\n");
        fs::permissions(tool, fs::perms::owner_all);
        EXPECT_EQ(outcome(Manager::fetchNextBuildNumber("app-1", "1.2", Platform::iOS, test::testASCCredentials(), tool)), c.next);
        EXPECT_EQ(uploadOutcome(tool), c.upload);
    }
}

TEST(UploadToolRunner, UploadsThePackageForItsPlatform)
{
    HttpTestServer appStoreConnect;
    StandInASC asc(appStoreConnect);
    const fs::path ipa = test::temporaryRoot() / "out" / "Demo.ipa";
    const fs::path pkg = test::temporaryRoot() / "out" / "Demo.pkg";
    test::writeFile(ipa, "ipa bytes");
    test::writeFile(pkg, "pkg bytes");
    appStoreConnect.enqueue(HttpResponse::json(201, R"({"data":{"id":"u1"}})"));
    appStoreConnect.enqueue(HttpResponse::json(201, R"({"data":{"id":"u2"}})"));
    appStoreConnect.enqueue(HttpResponse::json(409, R"({"errors":[{"detail":"Build 8 already exists."}]})"));
    awaitTask(Manager::uploadBuild("app-1", "1.2", 8, Platform::iOS, ipa, test::testASCCredentials(), asc.tool));
    awaitTask(Manager::uploadBuild("app-1", "1.2", 9, Platform::macOS, pkg, test::testASCCredentials(), asc.tool));
    try {
        awaitTask(Manager::uploadBuild("app-1", "1.2", 8, Platform::iOS, ipa, test::testASCCredentials(), asc.tool));
        ADD_FAILURE() << "uploaded twice";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "Error: App Store Connect answered 409: Build 8 already exists.\n");
    }

    const auto attributes
        = [&](std::size_t index) { return JSONDecoder::parse(appStoreConnect.request(index).body)["data"]["attributes"]; };
    EXPECT_EQ(appStoreConnect.request(0).path, "/v1/buildUploads");
    EXPECT_EQ(attributes(0)["platform"], "IOS");
    EXPECT_EQ(attributes(0)["fileName"], "Demo.ipa");
    EXPECT_EQ(attributes(0)["buildNumber"], "8");
    EXPECT_EQ(attributes(1)["platform"], "MAC_OS");
    EXPECT_EQ(attributes(1)["fileName"], "Demo.pkg");
    EXPECT_EQ(attributes(1)["fileSize"], 9);
}

// A tool of its own that writes down what it was given, so the test sees the child's side.
struct RecordingTool {
    fs::path folder = test::temporaryRoot() / "recording";
    fs::path tool = folder / "asc";

    RecordingTool()
    {
        fs::create_directories(folder);
        test::writeFile(tool,
            "#!/bin/sh\nenv > \"" + (folder / "env").string() + "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                + (folder / "args").string() + "\"\nprintf '{\"nextBuildNumber\":\"5\"}'\n");
        fs::permissions(tool, fs::perms::owner_all);
    }
    std::vector<std::string> lines(const char* name) const
    {
        std::vector<std::string> lines;
        std::istringstream in(test::readFile(folder / name));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST(UploadToolRunner, TheKeyTravelsOnlyInTheChildsEnvironment)
{
    RecordingTool recording;
    test::ScopedVariable path("PATH", "/opt/vorlix-test/bin:/usr/bin:/bin");
    test::ScopedVariable secret("VORLIX_TEST_SECRET", "not for the tool");
    EXPECT_EQ(awaitTask(Manager::fetchNextBuildNumber("app-1", "1.2", Platform::iOS, test::testASCCredentials(), recording.tool)), 5);

    std::map<std::string, std::string> environment;
    for (const auto& line : recording.lines("env")) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            environment[line.substr(0, equals)] = line.substr(equals + 1);
    }
    for (const char* shells : { "PWD", "OLDPWD", "SHLVL", "_" })
        environment.erase(shells);
    // The key's text spans lines: its first line is what env shows under its name.
    EXPECT_EQ(environment,
        (std::map<std::string, std::string> { { "ASC_KEY_ID", "KEY123" }, { "ASC_ISSUER_ID", "issuer-9" },
            { "ASC_PRIVATE_KEY", "-----BEGIN PRIVATE KEY-----" }, { "ASC_BYPASS_KEYCHAIN", "1" }, { "HOME", AppPaths::home().string() },
            { "PATH", "/usr/bin:/bin:/usr/sbin:/sbin" } }));
    EXPECT_EQ(recording.lines("args"),
        (std::vector<std::string> { "builds", "next-build-number", "--app", "app-1", "--version", "1.2", "--platform", "IOS" }));
}

TEST(UploadToolRunner, PassesTheUploadArgumentsInOrder)
{
    RecordingTool recording;
    struct Case {
        Platform platform;
        std::string packageOption;
        std::string platformArgument;
    };
    for (const auto& c : { Case { Platform::iOS, "--ipa", "IOS" }, Case { Platform::macOS, "--pkg", "MAC_OS" } }) {
        SCOPED_TRACE(c.platformArgument);
        awaitTask(Manager::uploadBuild("app-1", "1.2", 12, c.platform, "/tmp/out/App.bin", test::testASCCredentials(), recording.tool));
        const auto arguments = recording.lines("args");
        EXPECT_EQ(arguments,
            (std::vector<std::string> { "builds", "upload", "--app", "app-1", c.packageOption, "/tmp/out/App.bin", "--platform",
                c.platformArgument, "--version", "1.2", "--build-number", "12" }));
        for (const auto& argument : arguments)
            EXPECT_EQ(argument.find("PRIVATE KEY"), std::string::npos);
    }
}

TEST(UploadToolRunner, FindsTheToolOnlyWhenItIsAnExecutableFile)
{
    HttpTestServer appStoreConnect;
    StandInASC asc(appStoreConnect);
    EXPECT_EQ(Manager::locateUploadTool(), asc.tool);
    fs::remove(asc.tool);
    EXPECT_FALSE(Manager::locateUploadTool());
    test::writeFile(asc.tool, "#!/bin/sh\n");
    fs::permissions(asc.tool, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(Manager::locateUploadTool());
    fs::remove(asc.tool);
    fs::create_directory(asc.tool);
    fs::permissions(asc.tool, fs::perms::owner_all);
    EXPECT_FALSE(Manager::locateUploadTool());
}

} // namespace
} // namespace vorlix::upload_tool_tests
