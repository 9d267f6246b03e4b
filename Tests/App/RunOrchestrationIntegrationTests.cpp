// What stands between a run request of the project window and the run: the first-run approval
// of a shared project on this machine, against the test's own service, and the stop of a
// device run.
#include "ProjectWindowFixture.h"

#include "App/ProjectWindow/PreviewControllers.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Session/Session.h"

#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <QAbstractButton>

namespace vorlix {
namespace {

using test::spinUntil;
using Status = AgentProject::FirstRunApprovalStatus;

AppServerProjectRecord recordFor(std::string name)
{
    AppServerProjectRecord record;
    record.name = std::move(name);
    record.supportedPlatforms = SupportedPlatforms(true, false, true, false);
    return record;
}

// A run is observed through its build source: the closure given to PreviewControllers counts the
// read and returns nothing, so buildSourceReads shows that a run began while there is nothing to
// build. The approvals list holds the approval requests that reached the service, refused ones
// included.
class RunOrchestrationIntegration : public test::ProjectWindowIntegration {
protected:
    void SetUp() override
    {
        test::ProjectWindowIntegration::SetUp();
        // Returning nullopt means this handler has no answer of its own, so requests for sign-in
        // and loading pass it by.
        m_answer = [this](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
            if (request.path.find("/approve-first-run") == std::string::npos)
                return std::nullopt;
            // Recorded before the status is looked at, so that a refused approval is counted as
            // well.
            approvals.push_back(request.method + " " + request.path);
            if (approvalStatus >= 400)
                return test::HttpResponse::json(approvalStatus, R"({"message":"Unavailable"})");
            const JSON approved { { "id", "p1" }, { "name", sharedRecord().name }, { "user_first_run_approval_status", "approved" },
                { "created_at", "2026-01-02T03:04:05Z" }, { "updated_at", "2026-01-02T03:04:05Z" } };
            return test::HttpResponse::json(200, JSON({ { "project", approved } }).dump());
        };
        signInAndLoad();
    }
    void TearDown() override
    {
        // The modifier is bound to the request that m_previews owns, so it goes first. The
        // controllers use the app's session and therefore go before the base fixture tears down.
        m_modifier.reset();
        m_previews.reset();
        test::ProjectWindowIntegration::TearDown();
    }

    AgentProject sharedRecord(Status status = Status::approved) const
    {
        AgentProject record;
        record.id = AgentProjectID("p1");
        // The name mixes a typographic apostrophe with straight quotes, which lets the alert's
        // text show that it is put unchanged inside the alert's own curly quotes.
        record.name = "Friend\u2019s \"Weather\"";
        record.userFirstRunApprovalStatus = status;
        return record;
    }
    void storeRecord(Status status)
    {
        // The record goes straight into the session's storage, so a test can set an approval
        // status without going through the service's approval path.
        app->client().session()->storage().putAgentProject(sharedRecord(status));
        settle();
    }
    PreviewControllers& make(OpenProject value)
    {
        // The project is set before the controllers are made, so that they start on it and not on
        // the one left by an earlier call.
        m_project.set(std::move(value));
        m_previews = std::make_unique<PreviewControllers>(PreviewControllers::Inputs { Binding<OpenProject>::of(m_project),
            app->client().session(), [this] { return app->agentProjectController(); }, {},
            [](std::set<Device::Family>, std::stop_token) -> Task<std::vector<DeviceModel>> { co_return std::vector<DeviceModel> {}; },
            [this](std::stop_token) -> Task<std::optional<BuildSettings::Source>> {
                ++buildSourceReads;
                co_return std::nullopt;
            } });
        m_modifier = std::make_unique<RemixMacRunConfirmationModifier>(
            &m_host, Binding<RemixMacRunConfirmationModifier::Request>::of(m_previews->pendingMacRunConfirmationRequest()));
        settle();
        return *m_previews;
    }
    void press(const QString& text)
    {
        ASSERT_NE(m_modifier->alert(), nullptr);
        for (auto* button : m_modifier->alert()->buttons())
            if (button->text() == text)
                return button->click();
        FAIL() << "no button " << text.toStdString();
    }
    void settle()
    {
        test::drainEvents();
        // This member hides test::settle inside the class, so the qualified name is needed; a
        // plain settle() would call itself without end.
        test::settle();
    }

    // Declared before m_previews and so destroyed after it, since the controllers hold a binding
    // to it. m_host stands before m_modifier for the same reason.
    Observable<OpenProject> m_project { OpenProject::makeNew(ProjectSource::agent) };
    std::unique_ptr<PreviewControllers> m_previews;
    QWidget m_host;
    std::unique_ptr<RemixMacRunConfirmationModifier> m_modifier;
    std::vector<std::string> approvals;
    int approvalStatus = 200;
    int buildSourceReads = 0;
};

TEST_F(RunOrchestrationIntegration, OnlyAPendingRecordAsksBeforeTheMacRunAndAnythingElseRunsAtOnce)
{
    addProject("p1", recordFor("Weather"));
    const struct {
        const char* name;
        std::optional<Status> status;
        bool asks;
    } cases[] = {
        { "no record", std::nullopt, false },
        { "not required", Status::notRequired, false },
        { "approved", Status::approved, false },
        { "pending", Status::pending, true },
    };
    for (const auto& each : cases) {
        // The "no record" row stores nothing and has to stay first, since the records stored by
        // later rows remain in the session.
        if (each.status)
            storeRecord(*each.status);
        PreviewControllers& previews = make(test::existingAgentProject("p1"));
        // Making the controllers may itself read the build source, so the count starts after it.
        buildSourceReads = 0;
        previews.macPreviewMenuActions().run();
        settle();
        EXPECT_EQ(previews.pendingMacRunConfirmationRequest().value().has_value(), each.asks) << each.name;
        EXPECT_EQ(buildSourceReads, each.asks ? 0 : 1) << each.name << ": the run starts only without a question";
        if (each.asks) {
            EXPECT_EQ(m_modifier->alert()->text().toStdString(), "Run \u201CFriend\u2019s \"Weather\"\u201D on your Mac?");
        }
        EXPECT_TRUE(approvals.empty()) << each.name << ": nothing is approved before the user's Run";
    }
}

TEST_F(RunOrchestrationIntegration, CancelRunsNothingAndAsksAgainWhileRunApprovesOnTheServiceAndRuns)
{
    addProject("p1", recordFor("Weather"));
    storeRecord(Status::pending);
    PreviewControllers& previews = make(test::existingAgentProject("p1"));
    buildSourceReads = 0;

    previews.macPreviewMenuActions().run();
    settle();
    press("Cancel");
    settle();
    EXPECT_FALSE(previews.pendingMacRunConfirmationRequest().value());
    EXPECT_EQ(buildSourceReads, 0);
    EXPECT_TRUE(approvals.empty());

    previews.macPreviewMenuActions().run();
    settle();
    ASSERT_TRUE(previews.pendingMacRunConfirmationRequest().value()) << "asked again after Cancel";
    press("Run");
    // This is a second Run on top of the pressed one. It must add neither a second approval nor a
    // second run, so both counts below have to be 1.
    m_modifier->run();
    ASSERT_TRUE(spinUntil([&] { return !approvals.empty() && buildSourceReads > 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(spinUntil(
        [&] { return app->client().session()->agentProjects().at(AgentProjectID("p1")).userFirstRunApprovalStatus == Status::approved; },
        std::chrono::seconds(10)));
    // The waits above end at the first approval and the first read. Settling once more gives a
    // stray second one time to arrive before the counts are compared.
    settle();
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_TRUE(approvals[0].starts_with("POST ") && approvals[0].ends_with("/projects/v2/p1/approve-first-run")) << approvals[0];
    EXPECT_EQ(buildSourceReads, 1) << "one run however often Run is pressed";

    // The service's record decides the next run: no question.
    previews.macPreviewMenuActions().run();
    settle();
    EXPECT_FALSE(previews.pendingMacRunConfirmationRequest().value());
    // The count was not reset, so 2 is the approved run from before plus this one.
    EXPECT_EQ(buildSourceReads, 2);
}

TEST_F(RunOrchestrationIntegration, AFailedApprovalStillRunsAndKeepsTheRecordPending)
{
    addProject("p1", recordFor("Weather"));
    storeRecord(Status::pending);
    // 503 is above the 400 at which the fixture's handler starts to refuse, so the request is
    // recorded and answered with an error.
    approvalStatus = 503;
    PreviewControllers& previews = make(test::existingAgentProject("p1"));
    buildSourceReads = 0;
    previews.macPreviewMenuActions().run();
    settle();
    press("Run");
    ASSERT_TRUE(spinUntil([&] { return !approvals.empty() && buildSourceReads > 0; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(app->client().session()->agentProjects().at(AgentProjectID("p1")).userFirstRunApprovalStatus, Status::pending);
    previews.macPreviewMenuActions().run();
    settle();
    EXPECT_TRUE(previews.pendingMacRunConfirmationRequest().value()) << "the next Mac run asks again";
}

TEST_F(RunOrchestrationIntegration, ARemoteProjectsMacRunStillChecksTheApproval)
{
    storeRecord(Status::pending);
    // The project is not added to the test's own project server; what ties it to the stored record
    // is the ID p1 that both carry.
    const ProjectReference remote(ProjectReference::Remote { AgentProjectID("p1"), ServerIdentity(ServerIdentity::Bonjour { "mac" }) });
    PreviewControllers& previews = make(OpenProject::existing(remote));
    previews.macPreviewMenuActions().run();
    settle();
    EXPECT_TRUE(previews.pendingMacRunConfirmationRequest().value());
}

// While the window holds a run back (its agent works), no destination starts anything; the run
// the window later performs is the one that was asked for.
TEST(RunGate, EveryRunOutsideTheWindowWaitsForTheGate)
{
    // Locals are destroyed in reverse order, so being declared first makes this one act last,
    // after the controllers have gone.
    test::DrainEventsAtEnd drain;
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(ClassicProjectID("c1"))) };
    int buildSourceReads = 0;
    std::vector<std::function<void()>> held;
    std::vector<std::string> devicesStarted;
    // The last entry of this list is the gate: it receives a run as a function and here keeps it
    // instead of calling it. The session is null and the project controller empty, which is enough
    // for a classic project.
    PreviewControllers::Inputs inputs { Binding<OpenProject>::of(project), nullptr, {}, {},
        [](std::set<Device::Family>, std::stop_token) -> Task<std::vector<DeviceModel>> { co_return std::vector<DeviceModel> {}; },
        [&buildSourceReads](std::stop_token) -> Task<std::optional<BuildSettings::Source>> {
            ++buildSourceReads;
            co_return std::nullopt;
        },
        nullptr, [&held](std::function<void()> run) { held.push_back(std::move(run)); } };
    // A phone run leaves its device's id here, so the test needs no connected device.
    inputs.startDeviceRun = [&devicesStarted](ConnectedDevice device) { devicesStarted.push_back(device.id); };
    PreviewControllers previews(std::move(inputs));
    test::drainEvents();
    buildSourceReads = 0;

    ConnectedDevice phone;
    phone.id = "DEV-1";
    previews.xcodeSimulatorPreviewMenuActions().run();
    previews.physicalPreviewMenuActions().run(phone);
    previews.macPreviewMenuActions().run();
    test::drainEvents();
    EXPECT_EQ(held.size(), 3u);
    EXPECT_EQ(buildSourceReads, 0);
    EXPECT_TRUE(devicesStarted.empty());

    for (const auto& run : held)
        run();
    // The phone's run shows up in devicesStarted, while the build source is read on behalf of the
    // other destinations and may come later, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return buildSourceReads == 1; }));
    EXPECT_EQ(devicesStarted, std::vector<std::string> { "DEV-1" });
}

// The Simulator-app run looks at this machine's set-up first: unfinished, it only asks for the
// set-up popover; finished, it runs.
TEST(SimulatorAppRunSetup, AnUnfinishedSetupOpensThePopoverAndBuildsNothing)
{
    test::DrainEventsAtEnd drain;
    test::StandInMachine machine;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    // The manager is given the runtimes and the analytics, and the controllers a pointer to the
    // manager, so this order of declaration keeps them alive for what uses them.
    SimulatorSetupManager manager(runtimes, analytics);
    // The licence is withdrawn before the first run, which makes acceptLicense the step the
    // manager stops at, as checked below.
    machine.withdrawLicense();
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(ClassicProjectID("c1"))) };
    int buildSourceReads = 0;
    PreviewControllers::Inputs inputs { Binding<OpenProject>::of(project), nullptr, {}, {},
        [](std::set<Device::Family>, std::stop_token) -> Task<std::vector<DeviceModel>> { co_return std::vector<DeviceModel> {}; },
        [&buildSourceReads](std::stop_token) -> Task<std::optional<BuildSettings::Source>> {
            ++buildSourceReads;
            co_return std::nullopt;
        } };
    inputs.setupManager = &manager;
    PreviewControllers previews(std::move(inputs));

    previews.xcodeSimulatorPreviewMenuActions().run();
    // The look at the set-up takes time, so the flag is awaited. Once it is up, a count of zero
    // shows that the run ended there and did not go on to build.
    ASSERT_TRUE(spinUntil([&] { return previews.showSimulatorSetupPopover().value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(buildSourceReads, 0);
    EXPECT_EQ(manager.state().currentStep(), SimulatorSetupManager::Step::acceptLicense);

    // runBlocking returns after the command has exited, so the licence is accepted before the next
    // run looks at the set-up.
    ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
    // Lowered by hand, so that the check after the second run can tell whether that run raised it
    // again.
    previews.showSimulatorSetupPopover().set(false);
    previews.xcodeSimulatorPreviewMenuActions().run();
    ASSERT_TRUE(spinUntil([&] { return buildSourceReads == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(previews.showSimulatorSetupPopover().value());
    // The result is not checked: this wait lets the manager finish its task and its version report
    // before the locals it uses are destroyed.
    spinUntil([&] { return !manager.state().task() && !manager.isReportingXcodeVersion(); }, std::chrono::seconds(30));
}

} // namespace
} // namespace vorlix
