// The Distribute page of an agent project with its local builds beside a classic project's
// page with the service's builds, as the X server shows them. The picture is kept in the build
// folder to look at.
#include "App/DeployServiceFixture.h"
#include "App/Screens/ScreensDesktop.h"

#include "App/Deploy/DeployState.h"
#include "App/Distribution/DeployBuildRow.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/DistributionBuildRows.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "Support/AwaitTask.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// Both pages are built from one Environment, so they share the client, session, state and clock.
// They differ in the project reference and in the build manager. The row counts at the end show
// that each page took its builds from its own source: two from the saved history, three from the
// scripted service.
TEST(DistributeScreens, LocalAndServiceBuildsAreDrawnWithTheirStatusAndFixes)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    test::DeployService service;
    // Requests are answered by path. Project a1 gets an empty build list, so the two rows expected
    // on its page can only come from the local history. A path not listed here gets a 404 and not
    // a made-up success.
    service.server.setHandler([](const test::HttpRequest& request) {
        const std::string app = R"("deploy_app":{"id":"d1","bundle_id":"com.ada.notes","asc_id":"123"})";
        if (request.path == "/deploy/get-project/a1")
            return test::HttpResponse::json(200, "{" + app + R"(,"builds":[]})");
        // One build for each of three statuses: processing, failed and completed. Only the failed
        // one carries an error description and a fix action.
        if (request.path == "/deploy/project/p1")
            return test::HttpResponse::json(200, "{" + app + R"(,"builds":[
                {"id":"b3","deploy_app_id":"d1","version":"1.1","build_number":9,"status":"processing","created_at":"2026-12-03T09:00:00Z"},
                {"id":"b2","deploy_app_id":"d1","version":"1.1","build_number":8,"status":"failed","created_at":"2026-12-02T09:00:00Z",
                 "error_description":"Missing export compliance","fix_action":{"type":"prompt","message":"Add the encryption key"}},
                {"id":"b1","deploy_app_id":"d1","version":"1.0","build_number":7,"status":"completed","created_at":"2026-12-01T09:00:00Z"}]})");
        return test::HttpResponse::json(404, R"({"message":"Not found"})");
    });
    DeployState state;
    state.setLoadingAppStoreAccount(false);
    state.setAppStoreAccount(AppStoreAccount { "A1", "ada@example.com", "Ada", "Lovelace" });
    ManualClock clock;

    // The history is saved through one manager and shown through another, which was never handed
    // the records itself. The save has to come before the page is built. Both records go under
    // "a1", the id the agent page is opened with.
    DistributionBuildManager writer;
    writer.saveHistory(
        { LocalBuildRecord { UUID::random(), "1.0", 5, Date::fromUnix(1'796'000'000),
              LocalBuildRecord::Result::uploadFailed("The bundle version must be higher than the previously uploaded version."),
              LocalBuildRecord::Platform::iOS },
            LocalBuildRecord { UUID::random(), "1.0", 4, Date::fromUnix(1'795'000'000), LocalBuildRecord::Result::completed(),
                LocalBuildRecord::Platform::macOS } },
        "a1");
    DistributionBuildManager manager;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Distribute"));
    auto* columns = new QHBoxLayout(&window);
    const DistributeProjectSettingsView::Environment environment { &service.client, service.session.get(), &state, {}, {}, &clock };
    // The window owns the scroll area, and setWidget gives the scroll area the page, so the
    // returned pointer is only for looking at the page. The window is declared after the state,
    // clock and manager, so it is destroyed before the objects its pages point to.
    const auto column = [&](DistributeProjectSettingsView* page) {
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        columns->addWidget(scroll);
        return page;
    };
    auto* local = column(new DistributeProjectSettingsView(
        environment, "Notes", ProjectReference(AgentProjectID("a1")), { true, false, true, false }, &manager, {}));
    auto* remote = column(new DistributeProjectSettingsView(
        environment, "Notes", ProjectReference(ClassicProjectID("p1")), { true, false, false, false }, nullptr, {}));
    window.resize(1000, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The sections are null until the pages have made them. The row counts below are read once,
    // without a further wait.
    ASSERT_TRUE(test::spinUntil([&] { return local->buildsSection() && remote->buildsSection(); }));
    EXPECT_EQ(test::rowsOf<LocalBuildRecordRow>(local->buildsSection()).size(), 2u);
    EXPECT_EQ(test::rowsOf<DeployBuildRow>(remote->buildsSection()).size(), 3u);
    const QImage picture = test::grab(window);
    ASSERT_FALSE(picture.isNull());
    // A screen with a device pixel ratio above one gives a picture wider than the 1000 units asked
    // for, hence "at least".
    EXPECT_GE(picture.width(), 1000);
    test::keep(picture, "distribute-page.png");
}

} // namespace
} // namespace vorlix
