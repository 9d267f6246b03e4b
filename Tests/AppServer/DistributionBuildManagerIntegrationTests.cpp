#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "AppServer/Server/AppServer.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Service/Session/Session.h"
#include "DistributionTestSupport.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <gtest/gtest.h>

namespace vorlix::distribution_build_tests {
namespace {

namespace fs = std::filesystem;
using Manager = DistributionBuildManager;
using Platform = LocalBuildRecord::Platform;
using Result = LocalBuildRecord::Result;
using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;
using test::HttpTestServer;
using test::spinUntil;
using test::StandInASC;

const AgentProject::ID projectID("p-dist");

std::string signingJSON(bool withKey)
{
    JSON signing = JSONDecoder::parse(R"({"certificate":{"p12_base64":"AAAA","password":"pw","identity_name":"Apple Distribution"},
        "profile":{"mobileprovision_base64":"BBBB","uuid":"u-1","team_id":"TEAM123456"},"bundle_id":"com.example.app"})");
    if (withKey)
        signing["asc_credentials"] = { { "key_id", "KEY123" }, { "issuer_id", "issuer-9" }, { "key_data", test::testPrivateKey } };
    return signing.dump();
}

const std::string linkedApp = R"({"deploy_app":{"id":"d-1","bundle_id":"com.example.app","asc_id":"6400000001"},"builds":[]})";

// The service and App Store Connect on one loopback server, a signed-in session, the stand-in
// Xcode and asc, and an agent project folder.
class DistributionBuild : public ::testing::Test {
public:
    void SetUp() override
    {
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        User user;
        user.id = User::ID("u1");
        user.email = "ada@example.com";
        m_session = std::make_unique<VorlixClient::Session>(m_client, "session-token", user);
        m_server.setHandler([this](const HttpRequest& request) { return answer(request); });
    }

    HttpResponse answer(const HttpRequest& request)
    {
        const std::string id = projectID.base;
        if (request.path == "/deploy/distribution-signing/" + id)
            return signing;
        if (request.path == "/deploy/get-project/" + id)
            return deployProject;
        if (request.path == "/deploy/report-build/" + id)
            return report;
        if (request.path == "/v1/builds") {
            const auto platform = request.queryItem("filter[preReleaseVersion.platform]").value_or("");
            return builds.contains(platform) ? builds.at(platform) : test::buildsList(7);
        }
        if (request.path == "/v1/buildUploads") {
            const auto attributes = JSONDecoder::parse(request.body)["data"]["attributes"];
            const auto platform = attributes.value("platform", std::string());
            return uploads.contains(platform) ? uploads.at(platform) : HttpResponse::json(201, R"({"data":{"id":"u"}})");
        }
        return HttpResponse::json(404, "{}");
    }

    // Lays out an agent project that declares these platforms, at its place under the Library.
    fs::path writeProject(SupportedPlatforms platforms) const
    {
        const fs::path folder = *ProjectStorage::projectURL(projectID);
        fs::create_directories(folder);
        const BaseProject project("Demo", std::nullopt, "1.2", "1", "app.vorlix.Demo", {}, "17.0", std::nullopt, std::nullopt,
            { BaseProject::File { "App/DemoApp.swift", "print(\"demo\")\n" } }, platforms, {});
        project.write(folder);
        for (const auto& file : project.files)
            file.write(folder);
        return folder;
    }

    BuildProject buildProject(ProjectReference reference = ProjectReference(projectID), std::string version = "") const
    {
        return BuildProject(std::move(reference), "Demo", std::move(version), "17.0", ProjectCapabilities {}, std::nullopt,
            SymbolAppIconConfiguration::defaultConfiguration(), SupportedPlatforms(true, false, false, false));
    }

    // Starts a run and waits for it and for the reports of its records.
    void run(const BuildProject& project, Manager& manager, std::optional<std::size_t> reportCount = std::nullopt)
    {
        manager.startBuild(project, *m_session);
        ASSERT_TRUE(spinUntil([&] { return manager.buildTask()->isFinished(); }, std::chrono::seconds(120)));
        const auto expected = reportCount.value_or(manager.buildHistory().value().size());
        ASSERT_TRUE(spinUntil([&] { return reports().size() == expected; }));
    }

    std::vector<JSON> reports() const
    {
        std::vector<JSON> bodies;
        for (const auto& request : m_server.requests())
            if (request.path == "/deploy/report-build/" + projectID.base)
                bodies.push_back(JSONDecoder::parse(request.body));
        return bodies;
    }

    std::vector<HttpRequest> requestsTo(const std::string& path) const
    {
        std::vector<HttpRequest> found;
        for (const auto& request : m_server.requests())
            if (request.path == path)
                found.push_back(request);
        return found;
    }

    // Each case of a table starts without a history on disk.
    static void forgetHistory()
    {
        std::error_code ignored;
        fs::remove(*Manager::recordsFileURL(projectID.base), ignored);
    }

    static void expectIdle(const Manager& manager)
    {
        EXPECT_TRUE(manager.status().value().isIdle());
        EXPECT_FALSE(manager.version().value());
        EXPECT_FALSE(manager.buildNumber().value());
        EXPECT_FALSE(manager.buildStartedAt().value());
        EXPECT_FALSE(manager.currentPlatform().value());
    }

    test::SimulatorSandbox m_sandbox;
    HttpTestServer m_server;
    VorlixClient m_client { VorlixClientEnvironment::makeLocal(m_server.port()), AnalyticsProduct::vorlix };
    std::unique_ptr<VorlixClient::Session> m_session;
    StandInASC m_asc { m_server };

    HttpResponse signing = HttpResponse::json(200, signingJSON(true));
    HttpResponse deployProject = HttpResponse::json(200, linkedApp);
    HttpResponse report = HttpResponse::json(200, "{}");
    std::map<std::string, HttpResponse> builds;
    std::map<std::string, HttpResponse> uploads;
};

TEST_F(DistributionBuild, OnlyAgentProjectsOfThisMachineAreBuilt)
{
    const ProjectReference classic(ClassicProjectID("c-1"));
    const ProjectReference remote(ProjectReference::Remote { projectID, ServerIdentity::Bonjour { "host" } });
    for (const auto& reference : { classic, remote }) {
        SCOPED_TRACE(reference.debugDescription());
        Manager manager;
        manager.startBuild(buildProject(reference, "2.0"), *m_session);
        ASSERT_TRUE(spinUntil([&] { return manager.buildTask()->isFinished(); }));
        EXPECT_EQ(manager.status().value(), Manager::Status::failed("Distribution builds are only supported for agent projects."));
        EXPECT_FALSE(manager.version().value());
        EXPECT_FALSE(manager.buildStartedAt().value());
        EXPECT_TRUE(manager.buildHistory().value().empty());
    }
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(DistributionBuild, BuildsEachDeclaredPlatformWithItsOwnNumberRecordAndReport)
{
    writeProject(SupportedPlatforms(true, false, true, false));
    builds["MAC_OS"] = test::buildsList(20);
    Manager manager;
    std::vector<std::optional<Platform>> platforms;
    const auto watch = manager.currentPlatform().changes().observe([&](auto) { platforms.push_back(manager.currentPlatform().value()); });
    run(buildProject(), manager);

    const auto& history = manager.buildHistory().value();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].platform, Platform::macOS);
    EXPECT_EQ(history[0].buildNumber, 21);
    EXPECT_EQ(history[1].platform, Platform::iOS);
    EXPECT_EQ(history[1].buildNumber, 8);
    for (const auto& record : history) {
        EXPECT_EQ(record.result, Result::completed());
        EXPECT_EQ(record.version, "1.2");
    }
    EXPECT_EQ(platforms, (std::vector<std::optional<Platform>> { Platform::iOS, Platform::macOS, std::nullopt }));
    expectIdle(manager);

    const auto uploads = requestsTo("/v1/buildUploads");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(JSONDecoder::parse(uploads[0].body)["data"]["attributes"]["fileName"].get<std::string>().ends_with(".ipa"), true);
    EXPECT_EQ(JSONDecoder::parse(uploads[1].body)["data"]["attributes"]["fileName"].get<std::string>().ends_with(".pkg"), true);
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["status"], "completed");
    EXPECT_EQ(sent[0]["build_number"], 8);
    EXPECT_EQ(sent[0]["version"], "1.2");
    EXPECT_EQ(sent[0]["started_at"], history[1].date.iso8601());
    EXPECT_FALSE(sent[0].contains("error_description") && !sent[0]["error_description"].is_null());
    EXPECT_EQ(sent[1]["build_number"], 21);

    // Kept on disk newest first, and no export folder is left behind.
    EXPECT_EQ(LocalBuildRecord::decodeHistory(test::readFile(*Manager::recordsFileURL(projectID.base))), history);
    for (const auto& entry : fs::directory_iterator(AppPaths::temporary()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("VorlixDistOutput-")) << entry.path();
    // The key reached App Store Connect only as the tool's digest, and the service not at all.
    for (const auto& request : m_server.requests()) {
        if (request.path.starts_with("/deploy/distribution-signing/"))
            continue;
        EXPECT_EQ((request.target + request.body).find("MIGTAgEA"), std::string::npos) << request.path;
    }
}

TEST_F(DistributionBuild, AnEarlyFailureRecordsOneReportedFailure)
{
    struct Case {
        std::string name;
        std::function<void(DistributionBuild&)> arrange;
        std::string text;
    };
    const std::vector<Case> cases {
        { "no app record", [](DistributionBuild& t) { t.deployProject = HttpResponse::json(200, R"({"deploy_app":null,"builds":[]})"); },
            "No deploy app configured for this project." },
        { "signing refused", [](DistributionBuild& t) { t.signing = HttpResponse::json(500, R"({"error":"down"})"); },
            "Failed to get signing credentials: " },
        { "app record refused", [](DistributionBuild& t) { t.deployProject = HttpResponse::json(500, R"({"error":"down"})"); },
            "Failed to get deploy app: " },
        { "app not on App Store Connect",
            [](DistributionBuild& t) {
                t.deployProject = HttpResponse::json(200, R"({"deploy_app":{"id":"d-1","bundle_id":"b"},"builds":[]})");
            },
            "Missing App Store Connect credentials. Re-connect your developer account and try again." },
        { "no key", [](DistributionBuild& t) { t.signing = HttpResponse::json(200, signingJSON(false)); },
            "Missing App Store Connect credentials. Re-connect your developer account and try again." },
        { "no tool", [](DistributionBuild& t) { fs::remove(t.m_asc.tool); }, "Upload tool not found. Try updating Vorlix." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signing = HttpResponse::json(200, signingJSON(true));
        deployProject = HttpResponse::json(200, linkedApp);
        if (!fs::exists(m_asc.tool))
            fs::create_symlink(test::SimulatorSandbox::toolPath(), m_asc.tool);
        c.arrange(*this);
        forgetHistory();
        const auto reportsBefore = reports().size();
        // No project file and no version given: the version is "1.0".
        Manager manager;
        manager.startBuild(buildProject(), *m_session);
        ASSERT_TRUE(spinUntil([&] { return manager.buildTask()->isFinished(); }));
        ASSERT_TRUE(spinUntil([&] { return reports().size() == reportsBefore + 1; }));

        ASSERT_EQ(manager.buildHistory().value().size(), 1u);
        const auto& record = manager.buildHistory().value()[0];
        EXPECT_EQ(record.version, "1.0");
        EXPECT_FALSE(record.buildNumber);
        EXPECT_FALSE(record.platform);
        ASSERT_TRUE(record.result.isFailed());
        EXPECT_TRUE(record.result.failureText()->starts_with(c.text)) << *record.result.failureText();
        const JSON sent = reports().back();
        EXPECT_EQ(sent["status"], "failed");
        EXPECT_EQ(sent["error_description"], *record.result.failureText());
        EXPECT_TRUE(!sent.contains("build_number") || sent["build_number"].is_null());
        expectIdle(manager);
    }
    EXPECT_TRUE(requestsTo("/v1/builds").empty());
}

TEST_F(DistributionBuild, APlatformsFailureIsRecordedAndTheNextPlatformStillBuilds)
{
    writeProject(SupportedPlatforms(true, false, true, false));
    struct Case {
        std::string name;
        std::function<void(DistributionBuild&)> arrange;
        std::optional<std::int64_t> iOSBuildNumber;
        Result iOSResult;
    };
    const std::vector<Case> cases {
        { "no build number", [](DistributionBuild& t) { t.builds["IOS"] = HttpResponse::json(500, R"({"errors":[{"detail":"down"}]})"); },
            std::nullopt, Result::failed("Failed to determine build number: Error: App Store Connect answered 500: down\n") },
        { "upload refused",
            [](DistributionBuild& t) { t.uploads["IOS"] = HttpResponse::json(409, R"({"errors":[{"detail":"Build exists."}]})"); }, 8,
            Result::uploadFailed("Error: App Store Connect answered 409: Build exists.\n") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        builds.clear();
        uploads.clear();
        c.arrange(*this);
        forgetHistory();
        const auto reportsBefore = reports().size();
        Manager manager;
        manager.startBuild(buildProject(), *m_session);
        ASSERT_TRUE(spinUntil([&] { return manager.buildTask()->isFinished(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(spinUntil([&] { return reports().size() == reportsBefore + 2; }));
        const auto& history = manager.buildHistory().value();
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[1].platform, Platform::iOS);
        EXPECT_EQ(history[1].buildNumber, c.iOSBuildNumber);
        EXPECT_EQ(history[1].result, c.iOSResult);
        EXPECT_EQ(history[0].platform, Platform::macOS);
        EXPECT_EQ(history[0].result, Result::completed());
        const JSON failedReport = reports()[reportsBefore];
        EXPECT_EQ(failedReport["status"], "failed");
        EXPECT_EQ(failedReport["error_description"], *c.iOSResult.failureText());
        expectIdle(manager);
    }
}

TEST_F(DistributionBuild, AnArchiveFailureRecordsTheBuildLogsTail)
{
    writeProject(SupportedPlatforms(true, false, false, false));
    const std::string log = std::string(2000, 'a') + "\n" + std::string(4000, 'z');
    m_sandbox.setFaults({ { "tools", JSON::array({ { { "tool", "xcodebuild" }, { "stdout", log }, { "exitStatus", 65 } } }) } });
    Manager manager;
    run(buildProject(), manager);
    ASSERT_EQ(manager.buildHistory().value().size(), 1u);
    const auto& record = manager.buildHistory().value()[0];
    EXPECT_EQ(record.buildNumber, 8);
    ASSERT_TRUE(record.result.isFailed());
    const std::string text = *record.result.failureText();
    EXPECT_TRUE(text.ends_with("\n\n\u2026 " + std::string(3000, 'z'))) << text.substr(0, 200);
    EXPECT_TRUE(requestsTo("/v1/buildUploads").empty());
}

TEST_F(DistributionBuild, AStoppedRunRecordsNothing)
{
    writeProject(SupportedPlatforms(true, false, false, false));
    HttpResponse held = test::buildsList(7);
    held.hold = HttpResponse::Hold::BeforeHead;
    builds["IOS"] = held;
    Manager manager;
    manager.startBuild(buildProject(), *m_session);
    ASSERT_TRUE(spinUntil([&] { return m_server.heldCount() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(manager.status().value(), Manager::Status::preparing());
    EXPECT_EQ(manager.currentPlatform().value(), Platform::iOS);
    // A cancelled run task stops at its next check (nothing is recorded for it).
    manager.buildTask()->cancel();
    ASSERT_TRUE(spinUntil([&] { return manager.buildTask()->isFinished(); }));
    m_server.releaseHeld();
    test::drainEvents();
    EXPECT_TRUE(manager.buildHistory().value().empty());
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(fs::exists(*Manager::recordsFileURL(projectID.base)));
    expectIdle(manager);
}

TEST_F(DistributionBuild, ANewRunStopsTheOldOneWhichLeavesTheNewRunsProgressAlone)
{
    writeProject(SupportedPlatforms(true, false, false, false));
    HttpResponse held = test::buildsList(7);
    held.hold = HttpResponse::Hold::BeforeHead;
    builds["IOS"] = held;
    Manager manager;
    manager.startBuild(buildProject(), *m_session);
    ASSERT_TRUE(spinUntil([&] { return m_server.heldCount() == 1; }, std::chrono::seconds(30)));
    const auto first = manager.buildTask();
    manager.startBuild(buildProject(), *m_session);
    ASSERT_NE(manager.buildTask(), first);
    ASSERT_TRUE(spinUntil([&] { return first->isFinished() && m_server.heldCount() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(manager.status().value(), Manager::Status::preparing());
    EXPECT_EQ(manager.currentPlatform().value(), Platform::iOS);
    EXPECT_EQ(manager.version().value(), "1.2");

    builds.erase("IOS");
    m_server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return manager.buildTask()->isFinished(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(spinUntil([&] { return reports().size() == 1; }));
    ASSERT_EQ(manager.buildHistory().value().size(), 1u);
    EXPECT_EQ(manager.buildHistory().value()[0].result, Result::completed());
    expectIdle(manager);
}

TEST_F(DistributionBuild, ABuildBeforeTheHistoryWasShownKeepsTheRecordsOnDisk)
{
    deployProject = HttpResponse::json(200, R"({"deploy_app":null,"builds":[]})");
    const LocalBuildRecord earlier { UUID::random(), "0.9", 3, Date { 5 }, Result::completed(), Platform::iOS };
    Manager().saveHistory({ earlier }, projectID.base);
    Manager manager;
    run(buildProject(), manager, 1);
    ASSERT_EQ(manager.buildHistory().value().size(), 2u);
    EXPECT_EQ(manager.buildHistory().value()[1], earlier);
    EXPECT_TRUE(manager.hasLoadedHistory().value());
    EXPECT_EQ(LocalBuildRecord::decodeHistory(test::readFile(*Manager::recordsFileURL(projectID.base))), manager.buildHistory().value());
}

TEST_F(DistributionBuild, ARejectedReportLeavesTheRecord)
{
    report = HttpResponse::json(500, R"({"error":"down"})");
    deployProject = HttpResponse::json(200, R"({"deploy_app":null,"builds":[]})");
    Manager manager;
    run(buildProject(ProjectReference(projectID), "3.1"), manager);
    ASSERT_EQ(manager.buildHistory().value().size(), 1u);
    EXPECT_EQ(manager.buildHistory().value()[0].version, "3.1");
    Manager reader;
    reader.loadHistory(projectID.base);
    EXPECT_EQ(reader.buildHistory().value(), manager.buildHistory().value());
}

} // namespace
} // namespace vorlix::distribution_build_tests
