// The Distribute page against the service on a loopback server and a real build manager with
// its history on disk, offscreen.
#include "App/Deploy/AppStoreAccountView.h"
#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployState.h"
#include "App/Distribution/ConnectNewAppView.h"
#include "App/Distribution/DeployBuildRow.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/DistributionBuildRows.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "Base/Logging/Console.h"
#include "DeployServiceFixture.h"
#include "Platform/Analytics/AnalyticsSDK.h"
#include "Support/AwaitTask.h"
#include "UIShared/Controls/SettingsHelpButton.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::HttpResponse;
using test::spinUntil;
using Content = DistributeProjectSettingsView::Content;

// The two kinds of project are fetched differently: the classic one with a GET on
// /deploy/project/p1, the agent one with a POST on /deploy/get-project/a1.
const ProjectReference classic { ClassicProjectID("p1") };
const ProjectReference agent { AgentProjectID("a1") };

// Every build belongs to the deploy app "d1"; only the id and status vary. Both are pasted in
// unescaped, so they must hold no quotes or backslashes.
std::string buildJSON(const std::string& id, const std::string& status)
{
    return R"({"id":")" + id + R"(","deploy_app_id":"d1","version":"1.0","build_number":3,"status":")" + status
        + R"(","created_at":"2026-12-01T10:00:00Z"})";
}

// Both arguments are raw JSON: "null" stands for a project with no deploy app yet, and builds must
// be a complete array.
std::string deployProject(const std::string& app, const std::string& builds = "[]")
{
    return R"({"deploy_app":)" + app + R"(,"builds":)" + builds + "}";
}

// The asc_id is what makes the app count as linked. An answer without it leaves the page offering
// to finish the setup instead of publishing.
const std::string linkedApp = R"({"id":"d1","bundle_id":"com.ada.notes","asc_id":"123"})";

// Each test queues the service's answers, makes a page and then moves the clock by hand. The page
// is a local of the test and is given plain pointers to the members here, so it is gone before
// they are.
class DistributePageTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last, after the service, the state and the clock.
    test::DrainEventsAtEnd drain;
    test::DeployService service;
    DeployState state;
    // Polling goes by this clock, so no poll is due until a test advances it.
    ManualClock clock;
    AppStoreConnectSite::Override site { QUrl(QStringLiteral("https://asc.example.test")) };
    std::shared_ptr<test::RecordedEvents> events = std::make_shared<test::RecordedEvents>();
    std::vector<std::string> fixes;

    void SetUp() override
    {
        service.client.analytics().sdkClient().add(events);
        // Ends the loading state of the account, so a page made without one shows no content
        // rather than waiting for it.
        state.setLoadingAppStoreAccount(false);
    }

    // Called before makePage in the tests that need content, as the page fetches at once when an
    // account is there.
    void connectAccount() { state.setAppStoreAccount(AppStoreAccount { "A1", "ada@example.com", "Ada", "Lovelace" }); }

    // By default the page supports iOS only and has no build manager, so no local builds are
    // listed.
    std::unique_ptr<DistributeProjectSettingsView> makePage(ProjectReference reference, DistributionBuildManager* manager = nullptr,
        SupportedPlatforms platforms = { true, false, false, false })
    {
        auto page = std::make_unique<DistributeProjectSettingsView>(
            DistributeProjectSettingsView::Environment { &service.client, service.session.get(), &state, {}, {}, &clock }, "Notes",
            std::move(reference), platforms, manager, [this](std::string prompt) { fixes.push_back(std::move(prompt)); });
        // Showing the page is part of making it. Answers a test needs for the first fetch have to
        // be queued before this call.
        page->show();
        return page;
    }

    // Counts the classic project's fetches only; those of an agent project go to another path.
    std::size_t fetches() const { return service.requestsTo("GET", "/deploy/project/p1"); }
    std::vector<std::string> deploymentEvents() const { return events->deployment(); }
};

TEST_F(DistributePageTest, WithoutAnAccountShowsHeaderAccountAndHelpAndAsksNothing)
{
    auto page = makePage(classic);
    // Lets the page do whatever it would do by itself, so that the zero fetches below mean
    // something.
    test::drainEvents();
    EXPECT_EQ(page->content(), Content::none);
    EXPECT_TRUE(page->sectionTitles().isEmpty());
    EXPECT_EQ(page->accountView()->titleLabel()->text(), QStringLiteral("Apple Developer Account"));
    EXPECT_NE(page->findChild<SettingsHelpButton*>(), nullptr);
    EXPECT_EQ(fetches(), 0u);
    EXPECT_EQ(deploymentEvents(), std::vector<std::string> { "[App Store Deployment] Distribute Settings appeared" });
}

// A failure of the first fetch is written to the console and not shown on the page, which stays in
// its loading state until a later fetch succeeds.
TEST_F(DistributePageTest, AFailedFirstFetchKeepsTheLoadingSectionUntilARefreshSucceeds)
{
    connectAccount();
    Console::Capture console;
    service.server.enqueue(HttpResponse::json(400, R"({"message":"The service is down","status":"error"})"));
    auto page = makePage(classic);
    // Checked before the event loop has run, so no answer can have come yet.
    EXPECT_EQ(page->content(), Content::loading);
    ASSERT_TRUE(spinUntil([&] { return fetches() == 1; }));
    // The request is counted when it arrives at the server. The drained events give the page time
    // to take the error.
    test::drainEvents();
    EXPECT_EQ(page->content(), Content::loading);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.lines().front().starts_with("Failed to refresh deploy app: ")) << console.lines().front();

    // A change made elsewhere asks again.
    service.server.enqueue(HttpResponse::json(200, deployProject("null")));
    // The changed value of the counter is the signal. The page fetches again without being made
    // anew.
    state.setDeployAppChangeCounter(state.deployAppChangeCounter() + 1);
    ASSERT_TRUE(spinUntil([&] { return page->content() == Content::distribution; }));
    // With no deploy app there is exactly one section, and neither builds nor a publish button.
    EXPECT_EQ(page->sectionTitles(), QStringList { "App Store Information" });
    EXPECT_NE(page->button(QStringLiteral("Set up new app…")), nullptr);
    EXPECT_NE(page->button(QStringLiteral("Connect existing app…")), nullptr);
    EXPECT_EQ(page->button(QStringLiteral("Publish to TestFlight")), nullptr);
}

// A click on the setup button sends a bundle identifier to the service and opens the guide with
// the one the service answers.
TEST_F(DistributePageTest, SettingUpANewAppOpensTheGuideWithTheGeneratedBundleIdentifier)
{
    connectAccount();
    service.server.enqueue(HttpResponse::json(200, deployProject("null")));
    auto page = makePage(classic);
    ASSERT_TRUE(spinUntil([&] { return page->content() == Content::distribution; }));
    // Queued after the first fetch was answered, so it goes to the request the click sends.
    service.server.enqueue(HttpResponse::json(200, R"({"deploy_app":{"id":"d1","bundle_id":"com.adalovelace.notes"},"builds":[]})"));
    QTest::mouseClick(page->button(QStringLiteral("Set up new app…")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->newAppSheet() != nullptr; }));
    // The text is the service's answer, so the guide shows what was registered and not merely what
    // was asked for.
    EXPECT_EQ(page->newAppSheet()->valueBoxes().at(1)->text(), QStringLiteral("com.adalovelace.notes"));
    const auto body = nlohmann::ordered_json::parse(service.server.requests().back().body);
    // The fallback makes a missing key and an empty identifier fail alike.
    EXPECT_FALSE(body.value("bundle_id", std::string()).empty()) << body.dump();
    // The deploy app is shown, not yet linked: the publish section has only its footer.
    ASSERT_TRUE(spinUntil([&] { return page->button(QStringLiteral("Finish setting up app")) != nullptr; }));
    EXPECT_EQ(page->button(QStringLiteral("Publish to TestFlight")), nullptr);
    EXPECT_EQ(deploymentEvents().back(), "[App Store Deployment] Tapped Set up for TestFlight");
}

// Three fetches are expected in all: the first one, the poll's immediate refresh, and one after an
// interval. The builds they bring go from requested to processing to completed.
TEST_F(DistributePageTest, PendingServiceBuildsArePolledUntilNoneIsPending)
{
    connectAccount();
    service.server.enqueue(HttpResponse::json(200, deployProject(linkedApp, "[" + buildJSON("b1", "requested") + "]")));
    // The poll refreshes at once, then every interval while a build is pending: its first answer
    // waits in the queue, as the refresh may ask before the page has been looked at.
    service.server.enqueue(HttpResponse::json(200, deployProject(linkedApp, "[" + buildJSON("b1", "processing") + "]")));
    auto page = makePage(classic);
    ASSERT_TRUE(spinUntil([&] { return page->content() == Content::distribution; }));
    ASSERT_NE(page->button(QStringLiteral("Publish to TestFlight")), nullptr);
    EXPECT_FALSE(page->button(QStringLiteral("Publish to TestFlight"))->isEnabled()) << "a build is pending";
    ASSERT_NE(page->buildsSection(), nullptr);
    // One pending alarm means that the poll has handled its answer and is asleep. If the clock
    // moved earlier, the alarm would be set from the later time and the advance would not wake it.
    ASSERT_TRUE(spinUntil([&] { return fetches() == 2 && clock.pendingAlarmCount() == 1; }));
    // Has to be in the queue before the clock moves, as the poll asks as soon as it wakes.
    service.server.enqueue(HttpResponse::json(200, deployProject(linkedApp, "[" + buildJSON("b1", "completed") + "]")));
    clock.advance(DistributeProjectSettingsView::pollInterval);
    // The request is counted as it arrives, before the page has its answer: the answer has come
    // once the publish button takes it, and the poll waits for its next look.
    ASSERT_TRUE(spinUntil([&] {
        return fetches() == 3 && clock.pendingAlarmCount() == 1 && page->button(QStringLiteral("Publish to TestFlight"))->isEnabled();
    })) << "the completed build did not enable publishing";
    // The poll ends when it next looks and finds nothing pending.
    clock.advance(DistributeProjectSettingsView::pollInterval);
    // The poll wakes once more, finds no pending build and ends without asking, so the fetches
    // stay at three.
    ASSERT_TRUE(spinUntil([&] { return !page->isPolling(); }));
    const auto rows = test::rowsOf<DeployBuildRow>(page->buildsSection());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->statusTexts(), QStringList { "Build complete" });
    // Three more intervals would bring further fetches if the poll were still running.
    clock.advance(DistributeProjectSettingsView::pollInterval * 3);
    test::drainEvents();
    EXPECT_EQ(fetches(), 3u);
}

// The failure text goes to the shared state, where the account error is kept. The button works
// again, so the user can retry.
TEST_F(DistributePageTest, AFailedTestFlightRequestStoresItsTextAndDoesNotRefresh)
{
    connectAccount();
    service.server.enqueue(HttpResponse::json(200, deployProject(linkedApp)));
    auto page = makePage(classic);
    ASSERT_TRUE(spinUntil([&] { return page->content() == Content::distribution; }));
    service.server.enqueue(HttpResponse::json(400, R"({"message":"No agreement","status":"error"})"));
    QTest::mouseClick(page->button(QStringLiteral("Publish to TestFlight")), Qt::LeftButton);
    // Set by the click itself, before the event loop runs.
    EXPECT_TRUE(page->isRequestingTestFlight());
    ASSERT_TRUE(spinUntil([&] { return !page->isRequestingTestFlight(); }));
    ASSERT_TRUE(state.appStoreAccountError());
    EXPECT_NE(state.appStoreAccountError()->find("No agreement"), std::string::npos) << *state.appStoreAccountError();
    // Only the page's first fetch; a refresh after the failure would make it two.
    EXPECT_EQ(fetches(), 1u);
    EXPECT_TRUE(page->button(QStringLiteral("Publish to TestFlight"))->isEnabled());
}

// The history comes from disk and the linked app from the service, and the fix prompt joins the
// two: the error from the record, the bundle ID from the app.
TEST_F(DistributePageTest, AnAgentProjectListsItsLocalHistoryAndHandsAFixStraightToTheCaller)
{
    // The failed record is the newer by 1,000,000 seconds, about eleven and a half days, and is
    // listed first.
    LocalBuildRecord failed { UUID::random(), "1.0", 4, Date::fromUnix(1'800'000'000), LocalBuildRecord::Result::failed("Signing failed"),
        LocalBuildRecord::Platform::macOS };
    LocalBuildRecord completed { UUID::random(), "1.0", 3, Date::fromUnix(1'799'000'000), LocalBuildRecord::Result::completed(),
        std::nullopt };
    // A manager apart from the page's, so the page can know the records only by reading the saved
    // history.
    DistributionBuildManager writer;
    writer.saveHistory({ failed, completed }, "a1");

    connectAccount();
    service.server.enqueue(HttpResponse::json(200, deployProject(linkedApp)));
    DistributionBuildManager manager;
    // iOS and Mac together make the rows name their platform. The failed record therefore ends in
    // ", Mac"; the completed one has no platform and gets no ending.
    auto page = makePage(agent, &manager, { true, false, true, false });
    ASSERT_TRUE(spinUntil([&] { return page->content() == Content::distribution; }));
    EXPECT_EQ(service.requestsTo("POST", "/deploy/get-project/a1"), 1u);
    ASSERT_NE(page->buildsSection(), nullptr);
    const auto rows = test::rowsOf<LocalBuildRecordRow>(page->buildsSection());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(0)->titleLabel()->text(), QStringLiteral("Version 1.0 (4), Mac"));
    EXPECT_EQ(rows.at(1)->titleLabel()->text(), QStringLiteral("Version 1.0 (3)"));
    EXPECT_EQ(rows.at(1)->fixControl(), nullptr);
    EXPECT_TRUE(test::rowsOf<LocalBuildStatusRow>(page.get()).empty()) << "idle";
    auto* footer = page->findChild<QLabel*>(QStringLiteral("publish-footer"));
    ASSERT_NE(footer, nullptr);
    // The middle is left out because the word joining the platforms follows the user's language.
    EXPECT_TRUE(footer->text().startsWith(QStringLiteral("Build and distribute iOS")));
    EXPECT_TRUE(footer->text().endsWith(QStringLiteral("Mac builds to TestFlight from this Mac.")));

    auto* fix = qobject_cast<QPushButton*>(rows.at(0)->fixControl());
    ASSERT_NE(fix, nullptr);
    // No events are drained afterwards: the prompt reaches the caller within the click.
    fix->click();
    EXPECT_EQ(fixes,
        std::vector<std::string> { "Fix the following issue. If you cannot, explain how to resolve the issue.\n\nContext: "
                                   "TestFlight build failed\nBundle ID: com.ada.notes\n\nError:\nSigning failed" });
}

TEST(DistributionBuildRows, ThePromptNamesTheContextTheBundleWhenKnownAndTheError)
{
    // An absent bundle ID drops its line from the prompt, while an empty one keeps the line with
    // nothing after the colon.
    struct Row {
        const char* context;
        std::optional<std::string> bundleID;
        const char* prompt;
    };
    for (const auto& row : {
             Row { "TestFlight build failed", std::nullopt,
                 "Fix the following issue. If you cannot, explain how to resolve the issue.\n\nContext: TestFlight build "
                 "failed\n\nError:\nx" },
             Row { "Uploading the build to App Store Connect failed", "",
                 "Fix the following issue. If you cannot, explain how to resolve the issue.\n\nContext: Uploading the build to App Store "
                 "Connect "
                 "failed\nBundle ID: \n\nError:\nx" },
         })
        EXPECT_EQ(makeFixitPrompt(row.context, row.bundleID, "x"), row.prompt) << row.context;
}

TEST(DistributionBuildRows, RecordRowsShowTheirOutcomeAndTitle)
{
    // The platform shows only when the row is told to show it and the record has one. A missing
    // build number drops the parentheses, giving "Version 1.2, iOS".
    struct Row {
        LocalBuildRecord::Result result;
        std::optional<std::int64_t> buildNumber;
        std::optional<LocalBuildRecord::Platform> platform;
        bool showsPlatform;
        QString title;
        QStringList status;
        bool fix;
    };
    using Result = LocalBuildRecord::Result;
    using Platform = LocalBuildRecord::Platform;
    // A failed upload shows a fixed line and then its error; a failed build shows its error alone.
    // Only these two offer a fix.
    const std::vector<Row> rows {
        { Result::completed(), 7, Platform::macOS, true, "Version 1.2 (7), Mac", { "Build complete" }, false },
        { Result::completed(), std::nullopt, Platform::iOS, true, "Version 1.2, iOS", { "Build complete" }, false },
        { Result::completed(), 7, std::nullopt, true, "Version 1.2 (7)", { "Build complete" }, false },
        { Result::uploadFailed("Rejected"), 7, Platform::iOS, false, "Version 1.2 (7)",
            { "Upload to App Store Connect failed", "Rejected" }, true },
        { Result::failed("Archive failed"), 7, Platform::iOS, false, "Version 1.2 (7)", { "Archive failed" }, true },
    };
    for (const auto& row : rows) {
        // Declared before the row, whose callback refers to it.
        std::vector<std::string> sent;
        LocalBuildRecordRow view(
            LocalBuildRecord { UUID::random(), "1.2", row.buildNumber, Date::fromUnix(1'800'000'000), row.result, row.platform },
            row.showsPlatform, std::nullopt, [&](std::string prompt) { sent.push_back(std::move(prompt)); });
        EXPECT_EQ(view.titleLabel()->text(), row.title);
        EXPECT_EQ(view.statusTexts(), row.status) << row.title.toStdString();
        EXPECT_EQ(view.fixControl() != nullptr, row.fix) << row.title.toStdString();
        // A row without a fix control gives a null here and skips the click; whether it should
        // have one was checked on the line above.
        if (auto* button = qobject_cast<QPushButton*>(view.fixControl())) {
            button->click();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_NE(sent.front().find(row.result.isUploadFailed() ? "Context: Uploading the build" : "Context: TestFlight build failed"),
                std::string::npos);
        }
    }
}

// The row can exist while no build runs, and then it takes up no text at all. The empty callback
// is never called, as there is no fix control to press.
TEST(DistributionBuildRows, TheStatusRowOfAnIdleManagerShowsNoMarkNoStatusAndNoTitle)
{
    test::DrainEventsAtEnd drain;
    DistributionBuildManager manager;
    LocalBuildStatusRow row(manager, true, "com.ada.notes", {});
    EXPECT_TRUE(row.titleLabel()->isHidden());
    EXPECT_EQ(row.mark(), BuildRowView::Mark::none);
    EXPECT_TRUE(row.statusTexts().isEmpty());
    EXPECT_TRUE(row.dateLabel()->isHidden());
    EXPECT_EQ(row.fixControl(), nullptr);
}

TEST(DistributeProjectSettingsView, NamesThePlatformsOfTheLocalCaption)
{
    struct Row {
        SupportedPlatforms platforms;
        const char* caption;
        bool showsPlatform;
    };
    // The list reads as the user's language writes it: here English.
    const QLocale before;
    // The default locale belongs to the whole process, so the old one is kept in before and put
    // back at the end. The loop uses EXPECT rather than ASSERT, which would return early and skip
    // that.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& row : {
             // Either of the first two flags gives "iOS", the third "Mac" and the fourth "Apple
             // Watch". A watch beside iOS does not make the rows name their platform; iOS beside
             // Mac does. With no flag set the caption falls back to "your app".
             Row { { true, false, false, false }, "Build and distribute iOS builds to TestFlight from this Mac.", false },
             Row { { false, true, false, true }, "Build and distribute iOS and Apple Watch builds to TestFlight from this Mac.", false },
             Row { { false, false, true, false }, "Build and distribute Mac builds to TestFlight from this Mac.", false },
             Row { { true, false, true, false }, "Build and distribute iOS and Mac builds to TestFlight from this Mac.", true },
             Row { {}, "Build and distribute your app to TestFlight from this Mac.", false },
         }) {
        EXPECT_EQ(DistributeProjectSettingsView::localCaption(row.platforms).toStdString(), row.caption);
        EXPECT_EQ(DistributeProjectSettingsView::showsPlatform(row.platforms), row.showsPlatform) << row.caption;
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace vorlix
