// "Publish to TestFlight" as a person trying the app on this machine does it: the local service
// that scripts/run starts is the service and App Store Connect, the stand-in `asc` is pointed at
// it as the local service points it, and a real build manager archives, exports and uploads an
// agent project through the stand-in Xcode.
#include "App/Deploy/DeployState.h"
#include "App/DeployServiceFixture.h"
#include "App/Distribution/ConnectExistingAppView.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/DistributionBuildRows.h"
#include "AppServer/DistributionTestSupport.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "AppServer/Server/AppServer.h"
#include "Base/Core/Crypto.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Service/Session/Session.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "LocalService/LocalService.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix::localServiceDistributeIntegrationTests {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

const AgentProject::ID projectID("p-try");

void writeProject(const std::string& version)
{
    const fs::path folder = *ProjectStorage::projectURL(projectID);
    fs::create_directories(folder);
    const BaseProject project("Demo", std::nullopt, version, "1", "app.vorlix.Demo", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/DemoApp.swift", "print(\"demo\")\n" } }, SupportedPlatforms(true, false, false, false), {});
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);
}

TEST(LocalServiceDistribute, AnAgentProjectIsConnectedPublishedTwiceAndListedWithItsBuildNumbers)
{
    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    test::awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    LocalService service(test::temporaryRoot() / "local-service", 0, 0);
    // The tool installed in the application's resources; its App Store Connect is the service.
    const test::HttpTestServer unused;
    test::StandInASC asc { unused };
    service.configureStandInASC();

    VorlixClient client { VorlixClientEnvironment::makeLocal(service.port()), AnalyticsProduct::vorlix };
    User user;
    user.id = User::ID("test-user");
    user.email = "test-user@example.com";
    VorlixClient::Session session(client, service.sessionToken(), user);
    DeployState state;
    test::awaitTask(state.loadAppStoreAccount(&session));
    ASSERT_TRUE(state.appStoreAccount()) << "the local account comes linked to App Store Connect";
    writeProject("1.2");

    DistributionBuildManager manager;
    DistributeProjectSettingsView page({ &client, &session, &state, {}, {}, nullptr }, "Demo", ProjectReference(projectID),
        SupportedPlatforms(true, false, false, false), &manager, {});
    page.show();
    ASSERT_TRUE(spinUntil([&] { return page.button(QStringLiteral("Connect existing app…")) != nullptr; }))
        << "no app registered for the project yet";
    QTest::mouseClick(page.button(QStringLiteral("Connect existing app…")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page.existingAppSheet() && page.existingAppSheet()->rowButton("6400000001"); }));
    QTest::mouseClick(page.existingAppSheet()->rowButton("6400000001"), Qt::LeftButton);
    QTest::mouseClick(page.existingAppSheet()->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page.button(QStringLiteral("Publish to TestFlight")) != nullptr; }));

    // Each build takes the number after App Store Connect's newest of that version.
    for (const char* title : { "Version 1.2 (1)", "Version 1.2 (2)" }) {
        const std::size_t before = service.distribution().state().at("uploads").size();
        QTest::mouseClick(page.button(QStringLiteral("Publish to TestFlight")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return manager.buildTask() && manager.buildTask()->isFinished(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(spinUntil([&] { return test::rowsOf<LocalBuildStatusRow>(&page).empty(); })) << title;
        ASSERT_EQ(service.distribution().state().at("uploads").size(), before + 1) << title;
        ASSERT_TRUE(spinUntil([&] {
            if (!page.buildsSection())
                return false;
            for (auto* row : test::rowsOf<LocalBuildRecordRow>(page.buildsSection()))
                if (row->titleLabel()->text() == QString::fromUtf8(title))
                    return row->statusTexts() == QStringList { "Build complete" };
            return false;
        })) << title;
    }
    // The report goes after the record is written.
    const auto reports = [&] {
        const JSON& builds = service.distribution().state().at("builds");
        return builds.contains(projectID.base) ? builds.at(projectID.base).size() : 0u;
    };
    ASSERT_TRUE(spinUntil([&] { return reports() == 2u; })) << "each build reported to the service";
    const JSON& reported = service.distribution().state().at("builds").at(projectID.base);
    EXPECT_EQ(reported[1]["build_number"], 2);
    EXPECT_EQ(reported[1]["status"], "completed");
    const JSON& upload = service.distribution().state().at("uploads").back();
    EXPECT_EQ(upload["app"], "6400000001");
    EXPECT_EQ(upload["platform"], "IOS");
}

TEST(LocalServiceDistribute, AppStoreConnectTakesOnlyTheKeyTheServiceHandsOut)
{
    test::DrainEventsAtEnd drain;
    LocalService service(test::temporaryRoot() / "local-service", 0, 0);
    LocalDistribution& distribution = service.distribution();
    struct Case {
        const char* name;
        std::optional<std::string> authorization;
        int status;
    };
    const Case cases[] = {
        { "no key", std::nullopt, 401 },
        { "another key", "Bearer fake-issuer:FAKEKEY001:0000", 401 },
        { "the service's key", "Bearer " + distribution.appStoreConnectToken(), 200 },
    };
    for (const Case& c : cases) {
        test::HttpRequest request;
        request.method = "GET";
        request.path = "/v1/builds";
        if (c.authorization)
            request.headers.push_back({ "Authorization", *c.authorization });
        const auto answer = distribution.appStoreConnect(request);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
    }
    // The key handed out with the signing material is the one App Store Connect takes, and a
    // second run of the service finds the same one.
    test::HttpRequest signing;
    signing.method = "POST";
    signing.path = "/deploy/distribution-signing/p1";
    const JSON material = JSON::parse(distribution.deploy(signing)->body);
    const std::string key = material.at("asc_credentials").at("key_data").get<std::string>();
    EXPECT_TRUE(key.starts_with("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(distribution.appStoreConnectToken(), std::string("fake-issuer:FAKEKEY001:") + sha256Hex(key));
    const auto file = test::temporaryRoot() / "local-service" / "distribution.json";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    LocalDistribution again(file);
    EXPECT_EQ(again.appStoreConnectToken(), distribution.appStoreConnectToken());
}

} // namespace
} // namespace vorlix::localServiceDistributeIntegrationTests
