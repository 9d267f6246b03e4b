// "Publish to TestFlight" on an agent project's Distribute page: a real build manager archives,
// exports and uploads through the stand-in Xcode and asc, against the service and App Store
// Connect on one loopback server, and the page lists the build that results.
#include "App/Deploy/DeployState.h"
#include "App/DeployServiceFixture.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/DistributionBuildRows.h"
#include "AppServer/DistributionTestSupport.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "AppServer/Server/AppServer.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Service/Session/Session.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Support/AwaitTask.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::HttpRequest;
using test::HttpResponse;
using test::spinUntil;

// The same id is part of the three /deploy paths the handler matches and of the folder that
// ProjectStorage resolves, so the page, the replies and the files on disk meet in one project.
const AgentProject::ID projectID("p-dist");

// One click drives the whole chain: the page starts the manager's build task, the task runs
// against the handler's canned replies, and the finished build comes back to the page as a row.
// The waits follow that order, because each later check relies on the step before it.
TEST(DistributePublish, AnAgentProjectIsArchivedExportedAndUploadedAndItsBuildListed)
{
    // Locals are destroyed in reverse order, so this one, declared first, goes last, after the
    // page, the manager, the client and the server.
    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    test::awaitTask(DeveloperDirectory::developerDirectoryPath(true));
    test::HttpTestServer server;
    VorlixClient client { VorlixClientEnvironment::makeLocal(server.port()), AnalyticsProduct::vorlix };
    User user;
    user.id = User::ID("u1");
    user.email = "ada@example.com";
    VorlixClient::Session session(client, "session-token", user);
    test::StandInASC asc { server };
    const std::string id = projectID.base;
    // Requests are told apart by path alone, whatever their method. The /deploy paths are the
    // service's and the /v1 paths App Store Connect's; a path not listed here gets 404.
    server.setHandler([&](const HttpRequest& request) {
        if (request.path == "/deploy/distribution-signing/" + id) {
            JSON signing = JSONDecoder::parse(R"({"certificate":{"p12_base64":"AAAA","password":"pw","identity_name":"Apple Distribution"},
                "profile":{"mobileprovision_base64":"BBBB","uuid":"u-1","team_id":"TEAM123456"},"bundle_id":"com.example.app"})");
            // The key is a C++ constant, so it can't be written into the raw string above. Adding
            // it to the parsed object lets dump() do the JSON escaping.
            signing["asc_credentials"] = { { "key_id", "KEY123" }, { "issuer_id", "issuer-9" }, { "key_data", test::testPrivateKey } };
            return HttpResponse::json(200, signing.dump());
        }
        if (request.path == "/deploy/get-project/" + id)
            return HttpResponse::json(
                200, R"({"deploy_app":{"id":"d-1","bundle_id":"com.example.app","asc_id":"6400000001"},"builds":[]})");
        if (request.path == "/deploy/report-build/" + id)
            return HttpResponse::json(200, "{}");
        // This 7 is the source of the 8 in the title expected below: the new build takes the
        // number after the latest listed one, not the "1" the project is given.
        if (request.path == "/v1/builds")
            return test::buildsList(7);
        if (request.path == "/v1/buildUploads")
            return HttpResponse::json(201, R"({"data":{"id":"u"}})");
        return HttpResponse::json(404, "{}");
    });
    const fs::path folder = *ProjectStorage::projectURL(projectID);
    fs::create_directories(folder);
    const BaseProject project("Demo", std::nullopt, "1.2", "1", "app.vorlix.Demo", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/DemoApp.swift", "print(\"demo\")\n" } }, SupportedPlatforms(true, false, false, false), {});
    project.write(folder);
    for (const auto& file : project.files)
        file.write(folder);

    DeployState state;
    // The account is put in place by hand, as if already loaded, since the handler has no reply
    // for an account request.
    state.setLoadingAppStoreAccount(false);
    state.setAppStoreAccount(AppStoreAccount { "A1", "ada@example.com", "Ada", "Lovelace" });
    // Declared before the page, which gets a plain pointer to it, so the manager is still alive
    // when the page is destroyed.
    DistributionBuildManager manager;
    DistributeProjectSettingsView page({ &client, &session, &state, {}, {}, nullptr }, "Demo", ProjectReference(projectID),
        SupportedPlatforms(true, false, false, false), &manager, {});
    page.show();
    ASSERT_TRUE(spinUntil([&] { return page.button(QStringLiteral("Publish to TestFlight")) != nullptr; }));
    EXPECT_EQ(page.buildsSection(), nullptr) << "idle, no history";
    QTest::mouseClick(page.button(QStringLiteral("Publish to TestFlight")), Qt::LeftButton);
    // The task pointer is tested first because there may be no task yet just after the click. The
    // limit is long because archiving, exporting and uploading all happen within this one wait.
    ASSERT_TRUE(spinUntil([&] { return manager.buildTask() && manager.buildTask()->isFinished(); }, std::chrono::seconds(120)));
    // A finished task doesn't mean that the page has already redrawn, so the row gets its own
    // wait. The section is null while there is no history and has to be checked before its rows
    // are read.
    ASSERT_TRUE(spinUntil([&] { return page.buildsSection() && !test::rowsOf<LocalBuildRecordRow>(page.buildsSection()).empty(); }));
    const auto rows = test::rowsOf<LocalBuildRecordRow>(page.buildsSection());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->titleLabel()->text(), QStringLiteral("Version 1.2 (8)"));
    EXPECT_EQ(rows.front()->statusTexts(), QStringList { "Build complete" });
    // Searches the whole page rather than the builds section, and polls, since the status row may
    // go a little later than the record appears.
    EXPECT_TRUE(spinUntil([&] { return test::rowsOf<LocalBuildStatusRow>(&page).empty(); })) << "the manager is idle again";
    EXPECT_TRUE(page.button(QStringLiteral("Publish to TestFlight"))->isEnabled());
}

} // namespace
} // namespace vorlix
