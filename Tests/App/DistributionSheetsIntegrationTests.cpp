// The sheets and sections that connect a project to an App Store Connect app, show it and
// disconnect it, and the service's build rows, against the service on a loopback server,
// offscreen.
#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployState.h"
#include "App/Distribution/ConnectExistingAppView.h"
#include "App/Distribution/ConnectNewAppView.h"
#include "App/Distribution/DeployAppDetailView.h"
#include "App/Distribution/DeployBuildRow.h"
#include "Base/JSON/JSONCoding.h"
#include "DeployServiceFixture.h"
#include "Support/AwaitTask.h"
#include "UIShared/Controls/CopyButton.h"
#include "UIShared/Controls/FixitConfirmationButton.h"
#include "UIShared/Theme/Theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::HttpResponse;
using test::spinUntil;

// The "p1" here is the last segment of the request paths counted in the tests below.
const ProjectReference project { ClassicProjectID("p1") };
// Sent with status 400 wherever a test needs a failure. The tests look for its message inside the
// text shown to the user.
const std::string refused = R"({"message":"The service is down","status":"error"})";

// Presses the button whose visible text equals the title, so a changed caption fails the test.
// ASSERT_NE and FAIL leave only this helper, not the calling test, which runs on after a failure
// recorded here.
void answer(QMessageBox* box, const QString& title)
{
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            // Returns straight after the click, as the click may close the box and nothing in it
            // should be touched afterwards.
            button->click();
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

// GoogleTest builds a new fixture for each test, so the counters start at zero and the request
// counts cover a single test. Replies are queued on the service's server just before the action
// that will use them.
class DistributionSheetsTest : public ::testing::Test {
protected:
    test::DrainEventsAtEnd drain;
    test::DeployService service;
    DeployState state;
    // Held as a member so that the address stays in force for the whole test; the expected links
    // below start with it.
    AppStoreConnectSite::Override site { QUrl(QStringLiteral("https://asc.example.test")) };
    // Filled by the link callbacks the tests pass in, which record the address instead of opening
    // a browser.
    std::vector<QUrl> opened;
    int setupNewAppRuns = 0;

    // The reply is queued before the sheet is shown, so it is ready when the sheet asks for its
    // apps. The wait ends as soon as loading does, whether in a list, an empty state or a failure,
    // and the caller checks which. It uses EXPECT_TRUE because ASSERT macros can't be used in a
    // function that returns a value.
    std::unique_ptr<ConnectExistingAppView> makeExistingSheet(const std::string& appsJSON, int status = 200)
    {
        service.server.enqueue(HttpResponse::json(status, appsJSON));
        auto sheet = std::make_unique<ConnectExistingAppView>(
            ConnectExistingAppView::Environment { service.session.get(), &state }, project, [this]() -> Task<> {
                ++setupNewAppRuns;
                // With no co_await in the body, this co_return is what makes the lambda a
                // coroutine that yields a Task.
                co_return;
            });
        sheet->show();
        EXPECT_TRUE(spinUntil([&] { return sheet->shown() != ConnectExistingAppView::Shown::loading; }));
        return sheet;
    }

    // Counts what reached the server, so a test can show that a cancelled question sent nothing.
    std::size_t connectRequests() const { return service.requestsTo("POST", "/deploy/connect-project-existing/p1"); }
};

// The two apps differ in has_deploy_app, which decides their section and whether connecting asks
// first: A is free and connects at once, B belongs to another project.
const std::string freeAndConnected = R"([
    {"has_deploy_app":false,"id":"A","bundleId":"com.ada.notes","name":"Notes"},
    {"has_deploy_app":true,"id":"B","bundleId":"com.ada.timer","name":"Timer"}])";

TEST_F(DistributionSheetsTest, AFreeAppConnectsAtOnceRaisingTheCounterByOneAndClosingTheSheet)
{
    auto sheet = makeExistingSheet(freeAndConnected);
    ASSERT_EQ(sheet->shown(), ConnectExistingAppView::Shown::list);
    // The free apps' header comes before the one for connected apps.
    EXPECT_EQ(sheet->sectionHeaders(),
        (QStringList { "Select an app from your Apple Developer account to connect to this project.", "Already Connected" }));
    EXPECT_FALSE(sheet->connectButton()->isEnabled()) << "nothing picked yet";
    QTest::mouseClick(sheet->rowButton("A"), Qt::LeftButton);
    QTest::mouseClick(sheet->rowButton("A"), Qt::LeftButton);
    EXPECT_EQ(sheet->selectedAppID(), "A") << "a second click keeps it";
    ASSERT_TRUE(sheet->connectButton()->isEnabled());
    // The list request has used up the first reply, so this one goes to the connect request.
    service.server.enqueue(HttpResponse::json(200, R"({"deploy_app":{"id":"d1","bundle_id":"com.ada.notes","asc_id":"9"},"builds":[]})"));
    QTest::mouseClick(sheet->connectButton(), Qt::LeftButton);
    // Can be checked without waiting, because the question, when there is one, is up as soon as
    // the connect call returns, as the next test shows for B.
    EXPECT_EQ(sheet->reassignAlert(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return state.deployAppChangeCounter() == 1; }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(connectRequests(), 1u);
    // The last recorded request is taken to be the connect call, so a request sent after it would
    // break these checks.
    const auto body = nlohmann::ordered_json::parse(service.server.requests().back().body);
    // This is the id from the app list, not the "d1" of the deploy app in the reply.
    EXPECT_EQ(body.value("id", ""), "A");
    // Accepts either spelling of the key. With neither present the value is an empty string and
    // the check fails.
    EXPECT_EQ(body.value("bundle_id", body.value("bundleId", "")), "com.ada.notes");
    EXPECT_EQ(service.requestsTo("GET", "/deploy/apps"), 1u) << "listed once";
}

// Goes through the question twice on one sheet, first with Cancel and then with Connect, to show
// that cancelling leaves everything ready for another try.
TEST_F(DistributionSheetsTest, AConnectedAppAsksToBeMovedAndCancelKeepsTheSelection)
{
    auto sheet = makeExistingSheet(R"([{"has_deploy_app":true,"id":"B","bundleId":"com.ada.timer","name":"Timer"}])");
    // With no free app in the list, the header for free apps is left out altogether.
    EXPECT_EQ(sheet->sectionHeaders(), QStringList { "Already Connected" });
    sheet->select("B");
    sheet->connectTapped();
    ASSERT_NE(sheet->reassignAlert(), nullptr);
    EXPECT_EQ(sheet->reassignAlert()->windowTitle(), QStringLiteral("App Already Connected"));
    EXPECT_TRUE(sheet->reassignAlert()->text().startsWith(QStringLiteral("Timer is connected to a different project. ")));
    answer(sheet->reassignAlert(), QStringLiteral("Cancel"));
    ASSERT_TRUE(spinUntil([&] { return !sheet->appToReassign(); }));
    EXPECT_EQ(sheet->selectedAppID(), "B");
    // Lets pending events run before counting. Without this, a request sent slightly late would
    // slip past the check for zero.
    test::drainEvents();
    EXPECT_EQ(connectRequests(), 0u);

    service.server.enqueue(HttpResponse::json(200, R"({"deploy_app":{"id":"d1","bundle_id":"com.ada.timer"},"builds":[]})"));
    // No new select() is needed: B is still selected after the Cancel, so the same question comes
    // up again.
    sheet->connectTapped();
    answer(sheet->reassignAlert(), QStringLiteral("Connect"));
    ASSERT_TRUE(spinUntil([&] { return state.deployAppChangeCounter() == 1; }));
    EXPECT_EQ(connectRequests(), 1u);
}

// Covers both places where the service can refuse, the listing and the connecting. They share one
// panel but differ in what the user can do next.
TEST_F(DistributionSheetsTest, FailedListsAndConnectsShowTheErrorPanelAndLeaveTheCounter)
{
    auto failedList = makeExistingSheet(refused, 400);
    EXPECT_EQ(failedList->shown(), ConnectExistingAppView::Shown::failed);
    // Kept so that the connect failure further down can be compared with it word for word.
    const QString serviceError = failedList->errorLabel()->text();
    EXPECT_TRUE(serviceError.contains(QStringLiteral("The service is down"))) << serviceError.toStdString();
    EXPECT_FALSE(failedList->connectButton()->isEnabled());

    auto sheet = makeExistingSheet(freeAndConnected);
    sheet->select("A");
    service.server.enqueue(HttpResponse::json(400, refused));
    sheet->connectTapped();
    ASSERT_TRUE(spinUntil([&] { return sheet->shown() == ConnectExistingAppView::Shown::failed; }));
    EXPECT_EQ(sheet->errorLabel()->text(), serviceError);
    // The counter tells others that the project's app has changed, so a refused connect must leave
    // it alone.
    EXPECT_EQ(state.deployAppChangeCounter(), 0);
    EXPECT_TRUE(sheet->isVisible());
    // Unlike after the failed listing, an app is selected here, so the button stays usable beside
    // the error.
    EXPECT_TRUE(sheet->connectButton()->isEnabled()) << "the same app can be tried again";
    // An app connected elsewhere only waits for its question while the panel is up.
    sheet->select("B");
    sheet->connectTapped();
    EXPECT_EQ(sheet->reassignAlert(), nullptr);
}

// An empty list is a successful reply with its own state, not a failure. The button shown there
// runs the callback that makeExistingSheet passed in, which counts its runs.
TEST_F(DistributionSheetsTest, AnAccountWithoutAppsOffersToSetUpANewOne)
{
    auto sheet = makeExistingSheet("[]");
    ASSERT_EQ(sheet->shown(), ConnectExistingAppView::Shown::empty);
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    QTest::mouseClick(sheet->setUpNewAppButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return setupNewAppRuns == 1; }));
}

// The rows show the rule: the first or the fourth flag gives iOS, named once, and the third gives
// macOS. With no flag set the text falls back to iOS, so the guide never shows an empty list.
TEST(ConnectNewAppView, NamesThePlatformsToTick)
{
    struct Row {
        SupportedPlatforms platforms;
        const char* text;
    };
    for (const auto& row : {
             Row { { true, true, false, false }, "iOS" },
             Row { { false, false, false, true }, "iOS" },
             Row { { false, false, true, false }, "macOS" },
             Row { { true, false, true, false }, "iOS and macOS" },
             Row { {}, "iOS" },
         })
        EXPECT_EQ(ConnectNewAppView::platformsText(row.platforms), QString::fromUtf8(row.text)) << row.text;
}

// Unlike the sheet for existing apps, this guide runs its completion after a refused attempt as
// well as a successful one, and it leaves the change counter to the opener. The test makes one
// attempt of each kind on the same sheet.
TEST_F(DistributionSheetsTest, TheNewAppGuideShowsItsValuesAndAwaitsTheCompletionAfterEveryAttempt)
{
    int completions = 0;
    // No App Store Connect id yet: the app is prepared on the service but not connected.
    const DeployApp prepared { DeployApp::ID("d1"), "com.ada.notes", std::nullopt };
    // An accent of another colour than blue, while the guide draws its symbols.
    const QPalette palette = QApplication::palette();
    QPalette redAccent = palette;
    redAccent.setColor(QPalette::Highlight, Qt::red);
    // The palette belongs to the whole application, so it is red only while the sheet is
    // constructed and is put back right after. A symbol tinted with the accent would come out red
    // and be counted in "other" below.
    QApplication::setPalette(redAccent);
    ConnectNewAppView sheet({ service.session.get(), [this](const QUrl& url) { opened.push_back(url); } }, project, "Notes", prepared,
        SupportedPlatforms { true, false, true, false }, [&]() -> Task<> {
            ++completions;
            co_return;
        });
    QApplication::setPalette(palette);
    sheet.show();
    // The plus of "tap the plus button" is the system's blue, as the site's own button is.
    auto* plus = sheet.findChild<QLabel*>(QStringLiteral("plus.circle.fill"));
    ASSERT_TRUE(plus);
    const QImage drawn = plus->pixmap().toImage();
    // The circle is blue; the cross inside it is white, blended into the blue at its edges.
    int blue = 0, other = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Skips the background and the soft outer edge, where the colour says little.
            if (pixel.alpha() < 200)
                continue;
            // The margins leave room for shades. A pixel of 0, 122, 255 counts as blue, since 255
            // is above 0 + 100 and 122 + 60. White, 255 three times, fits neither branch and isn't
            // counted, while pure red has less blue than red and lands in "other".
            if (pixel.blue() > pixel.red() + 100 && pixel.blue() > pixel.green() + 60)
                ++blue;
            else if (pixel.blue() < pixel.red() || pixel.blue() < pixel.green())
                ++other;
        }
    }
    // Needed beside the next check, because a blank image would also have no pixels of another
    // colour.
    EXPECT_GT(blue, 0);
    EXPECT_EQ(other, 0) << blue << " blue pixels";
    EXPECT_EQ(sheet.platformsLabel()->text(), QStringLiteral("• Platforms: Check iOS and macOS"));
    QStringList boxes;
    for (auto* box : sheet.valueBoxes())
        boxes << box->text();
    // The bundle identifier is there twice because it also serves as the SKU.
    EXPECT_EQ(boxes, (QStringList { "Notes", "com.ada.notes", "com.ada.notes" }));
    ASSERT_EQ(sheet.copyButtons().size(), 2);
    // The copy buttons are captions, smaller than the guide's footnotes.
    for (auto* copy : sheet.copyButtons())
        EXPECT_LT(copy->font().pointSizeF(), Theme::current().font(Theme::TypeSize::Footnote).pointSizeF());
    sheet.copyButtons().back()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("com.ada.notes")) << "the SKU's copy";
    EXPECT_TRUE(sheet.connectButton()->isEnabled()) << "opening the site is no condition";
    // isHidden() reads the mark's own state, which changes once the site has been opened from the
    // guide.
    EXPECT_TRUE(sheet.openedMark()->isHidden());
    sheet.openAppStoreConnect();
    EXPECT_EQ(opened, std::vector<QUrl> { QUrl("https://asc.example.test/apps") });
    EXPECT_FALSE(sheet.openedMark()->isHidden());

    service.server.enqueue(HttpResponse::json(400, refused));
    QTest::mouseClick(sheet.connectButton(), Qt::LeftButton);
    // Checked right after the click, before any waiting: the caption and the disabled state are
    // set before the reply is handled, which keeps a second attempt from starting meanwhile.
    EXPECT_EQ(sheet.connectButton()->text(), QStringLiteral("Connecting…"));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    // The completion is counted although the service refused.
    ASSERT_TRUE(spinUntil([&] { return completions == 1; }));
    // The trailing space is part of the text, as the service's own message follows it. Cutting off
    // the fixed part with mid() proves that the message is in what remains.
    const QString fixed = QStringLiteral("Failed to connect project. Make sure you have followed all of the steps and try again. ");
    EXPECT_TRUE(sheet.errorLabel()->text().startsWith(fixed)) << sheet.errorLabel()->text().toStdString();
    EXPECT_TRUE(sheet.errorLabel()->text().mid(fixed.size()).contains(QStringLiteral("The service is down")));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.connectButton()->text(), QStringLiteral("Connect"));

    service.server.enqueue(HttpResponse::json(200, R"({"deploy_app":{"id":"d1","bundle_id":"com.ada.notes","asc_id":"9"},"builds":[]})"));
    sheet.connectTapped();
    // Has to come before the wait, since it is about the moment the attempt starts and not its
    // outcome.
    EXPECT_TRUE(sheet.errorLabel()->isHidden()) << "cleared as the next attempt starts";
    ASSERT_TRUE(spinUntil([&] { return completions == 2; }));
    EXPECT_FALSE(sheet.isVisible());
    // One request per attempt, to a different path than the one used for existing apps.
    EXPECT_EQ(service.requestsTo("POST", "/deploy/connect-project/p1"), 2u);
    EXPECT_EQ(state.deployAppChangeCounter(), 0) << "the opener's completion refreshes instead";
}

// The App Store Connect id decides how much the view offers. With it there are three rows and an
// action to open the site; without it both the third row and the action are gone.
TEST_F(DistributionSheetsTest, TheAppDetailLinksToTheAppAndShowsOnlyTheRowsItHas)
{
    DeployAppDetailView linked({ service.session.get(), [this](const QUrl& url) { opened.push_back(url); } },
        DeployApp { DeployApp::ID("d1"), "com.ada.notes", "123" }, "Notes", project, {});
    EXPECT_EQ(linked.rows().size(), 3);
    EXPECT_EQ(linked.rows().back(), (QPair<QString, QString> { "App Store Connect ID", "123" }));
    ASSERT_NE(linked.openAction(), nullptr);
    // The two entries are opening the site and disconnecting.
    EXPECT_EQ(linked.optionsButton()->menu()->actions().size(), 2);
    linked.openAction()->trigger();
    EXPECT_EQ(opened, std::vector<QUrl> { QUrl("https://asc.example.test/apps/123/distribution") });

    // An empty link callback is enough here, as there is no open action to call it.
    DeployAppDetailView unlinked(
        { service.session.get(), {} }, DeployApp { DeployApp::ID("d1"), "com.ada.notes", std::nullopt }, "Notes", project, {});
    EXPECT_EQ(unlinked.rows(), (QList<QPair<QString, QString>> { { "Name", "Notes" }, { "Bundle ID", "com.ada.notes" } }));
    EXPECT_EQ(unlinked.openAction(), nullptr);
    ASSERT_EQ(unlinked.optionsButton()->menu()->actions().size(), 1);
    EXPECT_EQ(unlinked.optionsButton()->menu()->actions().front()->text(), QStringLiteral("Disconnect App…"));

    // An identifier with a slash stays one segment of the address.
    EXPECT_EQ(DeployAppDetailView::appStoreConnectURL(DeployApp { DeployApp::ID("d1"), "b", "1/../x" })->toString(QUrl::FullyEncoded),
        QStringLiteral("https://asc.example.test/apps/1%2F..%2Fx/distribution"));
}

// Takes one view through Cancel, a refused request and a successful one. The opener's action must
// run for the last of these alone.
TEST_F(DistributionSheetsTest, DisconnectingAsksOnceRunsTheOpenersActionOnlyOnSuccessAndReportsFailures)
{
    int deletes = 0;
    DeployAppDetailView view(
        { service.session.get(), {} }, DeployApp { DeployApp::ID("d1"), "com.ada.notes", "123" }, "Notes", project, [&]() -> Task<> {
            ++deletes;
            co_return;
        });
    view.show();
    view.disconnectAction()->trigger();
    ASSERT_TRUE(view.isDeletingApp());
    EXPECT_EQ(view.confirmation()->windowTitle(), QStringLiteral("Disconnect App"));
    // Triggered again while the question is still open; a single Cancel must then be enough to end
    // the asking.
    view.disconnectAction()->trigger();
    answer(view.confirmation(), QStringLiteral("Cancel"));
    ASSERT_TRUE(spinUntil([&] { return !view.isDeletingApp(); }));
    // Gives a wrongly sent request the chance to arrive before the count is checked.
    test::drainEvents();
    EXPECT_EQ(service.requestsTo("DELETE", "/deploy/project/p1"), 0u);

    service.server.enqueue(HttpResponse::json(400, refused));
    // Asks the same question as the menu action, so an answer is still needed before anything is
    // sent.
    view.confirmDisconnect();
    answer(view.confirmation(), QStringLiteral("Disconnect"));
    // Both states hold as soon as the question is answered, so the action can't be triggered again
    // while the request is under way.
    EXPECT_TRUE(view.isDeleting());
    EXPECT_FALSE(view.disconnectAction()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return view.errorAlert() != nullptr; }));
    EXPECT_EQ(view.errorAlert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_FALSE(view.errorAlert()->text().isEmpty());
    EXPECT_EQ(deletes, 0);
    // The action is usable again after a failure, even with the alert still open.
    EXPECT_TRUE(view.disconnectAction()->isEnabled());
    answer(view.errorAlert(), QStringLiteral("OK"));
    // Closing the alert clears the stored error. Waiting for that keeps the old failure from being
    // mistaken for one of the next attempt.
    ASSERT_TRUE(spinUntil([&] { return !view.deleteError(); }));

    // A 204 has no body, so success must not depend on reading one.
    service.server.enqueue(HttpResponse::empty(204));
    view.confirmDisconnect();
    answer(view.confirmation(), QStringLiteral("Disconnect"));
    // The opener's action has run by the time this flag drops, which is why the count can be read
    // straight away.
    ASSERT_TRUE(spinUntil([&] { return !view.isDeleting(); }));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(view.errorAlert(), nullptr);
    // The refused and the successful request; the cancelled question added none.
    EXPECT_EQ(service.requestsTo("DELETE", "/deploy/project/p1"), 2u);
}

// Version and build number are fixed, so the rows share the title "Version 1.2 (7)". The optional
// arguments default to nothing, letting a case name just the parts that matter to it.
DeployBuild serviceBuild(DeployBuild::Status status, std::optional<std::string> error = std::nullopt,
    std::optional<std::string> fixitPrompt = std::nullopt, std::optional<DeployBuild::FixAction> action = std::nullopt)
{
    DeployBuild build;
    build.id = DeployBuild::ID("b1");
    build.version = "1.2";
    build.buildNumber = 7;
    build.status = status;
    // A fixed time keeps the builds identical between runs. The test checks only that some date is
    // shown, as its wording can vary with locale and time zone.
    build.createdAt = Date::fromUnix(1'800'000'000);
    build.errorDescription = std::move(error);
    build.fixitPrompt = std::move(fixitPrompt);
    build.fixAction = std::move(action);
    return build;
}

// Each case gives a build and what its row must show. A fix is offered for failed builds alone: a
// prompt action comes first, a web link opens directly, and a link that can't be used gives way to
// fixitPrompt. If that is missing too, there is no control.
TEST_F(DistributionSheetsTest, ServiceBuildRowsShowTheirStatusAndTheRightFix)
{
    using Status = DeployBuild::Status;
    using Mark = BuildRowView::Mark;
    using Action = DeployBuild::FixAction;
    // "link" stands for a plain button that opens an address, "confirm" for one that asks before
    // sending a message.
    enum class Control { none, link, confirm };
    struct Row {
        const char* name;
        DeployBuild build;
        Mark mark;
        QString status;
        Control control;
        // The message expected once the question is answered; empty for cases that send none.
        std::string sent;
    };
    // Where both prompts are given, their texts differ, so the message sent shows which one was
    // chosen: "ours" from the action, "theirs" from fixitPrompt.
    const std::vector<Row> rows {
        { "completed with a fix action", serviceBuild(Status::completed, {}, "p", Action { Action::Prompt { "m" } }), Mark::success,
            "Build complete", Control::none, "" },
        { "processing", serviceBuild(Status::processing), Mark::inProgress, "Building…", Control::none, "" },
        { "requested", serviceBuild(Status::requested), Mark::inProgress, "Starting build…", Control::none, "" },
        { "failed bare", serviceBuild(Status::failed), Mark::failure, "Build failed", Control::none, "" },
        { "failed with its own text", serviceBuild(Status::failed, "Signing failed"), Mark::failure, "Signing failed", Control::none, "" },
        { "prompt beats fixitPrompt", serviceBuild(Status::failed, {}, "theirs", Action { Action::Prompt { "ours" } }), Mark::failure,
            "Build failed", Control::confirm, "ours" },
        { "unparsable link falls back", serviceBuild(Status::failed, {}, "fallback", Action { Action::URL { "Open", "not a url" } }),
            Mark::failure, "Build failed", Control::confirm, "fallback" },
        { "non-web link falls back", serviceBuild(Status::failed, {}, "fallback", Action { Action::URL { "Open", "file:///etc/passwd" } }),
            Mark::failure, "Build failed", Control::confirm, "fallback" },
        { "unparsable link without prompt", serviceBuild(Status::failed, {}, {}, Action { Action::URL { "Open", "::" } }), Mark::failure,
            "Build failed", Control::none, "" },
        { "web link",
            serviceBuild(
                Status::failed, {}, "ignored", Action { Action::URL { "Renew Agreement", "https://asc.example.test/agreements" } }),
            Mark::failure, "Build failed", Control::link, "" },
    };
    for (const auto& row : rows) {
        // New lists for each case, so a message from an earlier one can't satisfy a later check.
        // They are declared before the view because its callbacks refer to them.
        std::vector<std::string> sent;
        std::vector<QUrl> links;
        DeployBuildRow view(
            row.build, [&](std::string prompt) { sent.push_back(std::move(prompt)); }, [&](const QUrl& url) { links.push_back(url); });
        view.show();
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Version 1.2 (7)")) << row.name;
        EXPECT_EQ(view.mark(), row.mark) << row.name;
        // The build's own error text replaces the general "Build failed" when it has one.
        EXPECT_EQ(view.statusTexts(), QStringList { row.status }) << row.name;
        EXPECT_FALSE(view.dateLabel()->text().isEmpty()) << row.name;
        switch (row.control) {
        // The control must be absent, not just hidden or disabled.
        case Control::none: EXPECT_EQ(view.fixControl(), nullptr) << row.name; break;
        case Control::link: {
            auto* button = qobject_cast<QPushButton*>(view.fixControl());
            ASSERT_NE(button, nullptr) << row.name;
            // The first cast would also accept a button type derived from QPushButton. This one
            // has to fail, to show that the link opens without a question.
            EXPECT_EQ(qobject_cast<FixitConfirmationButton*>(button), nullptr) << row.name;
            EXPECT_EQ(button->text(), QStringLiteral("Renew Agreement"));
            button->click();
            EXPECT_EQ(links, std::vector<QUrl> { QUrl("https://asc.example.test/agreements") });
            // This case also carries the prompt "ignored", which must not be sent when a usable
            // link exists.
            EXPECT_TRUE(sent.empty());
            break;
        }
        case Control::confirm: {
            auto* button = qobject_cast<FixitConfirmationButton*>(view.fixControl());
            ASSERT_NE(button, nullptr) << row.name;
            button->click();
            // The click has only opened the question at this point. The message goes out when
            // "Send message" is pressed, and exactly once.
            EXPECT_TRUE(sent.empty()) << row.name << ": nothing before the answer";
            answer(button->prompt(), QStringLiteral("Send message"));
            EXPECT_EQ(sent, std::vector<std::string> { row.sent }) << row.name;
            break;
        }
        }
    }
}

} // namespace
} // namespace vorlix
