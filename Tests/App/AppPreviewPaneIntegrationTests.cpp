// The app-preview pane over this machine's real setup manager, looking at a stand-in Xcode
// that the test changes, and over a real embedded preview group of the window.
#include "App/Preview/AgentSimulatorContent.h"
#include "Base/Logging/Logger.h"
#include "App/Preview/PausedSimulatorSlotView.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "ProjectProtocol/Connection/AppServerSimulatorDeviceInfo.h"
#include "ProjectProtocol/Subscriptions/Subscription.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "Service/Analytics/Analytics.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"
#include "Streaming/WebRTC/WebRTCEngine.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <string>

namespace vorlix {
namespace app_preview_pane_tests {
namespace {

using test::spinUntil;
using Content = VorlixSimulatorView::Content;

// The snapshot has no device descriptor, so the slot's family comes from targetFamily alone. The
// label repeats the id.
PreviewSlotSnapshot slot(const char* id, RunStatus status, Device::Family family)
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = PreviewSlotID(id);
    snapshot.label = id;
    snapshot.status = std::move(status);
    snapshot.targetFamily = family;
    return snapshot;
}

class AppPreviewPaneTest : public ::testing::Test {
protected:
    ~AppPreviewPaneTest() override
    {
        // The pane goes first because it was given a raw pointer to the manager. The manager's
        // running task and its Xcode version report are then awaited here, in the body, while the
        // machine, the runtimes and the analytics still exist; members are destroyed after the
        // body ends.
        pane.reset();
        // The manager is null when a test ended before makePane. The result of the wait is not
        // checked, so after 30 seconds teardown simply goes on.
        if (manager)
            spinUntil([&] { return !manager->state().task() && !manager->isReportingXcodeVersion(); }, std::chrono::seconds(30));
    }

    void makePane(OpenProject shown)
    {
        // The project is set before the pane is built so that its first choice of content is
        // already for this project. The manager has to exist before the pane too, as the inputs
        // take its bare pointer.
        project.set(std::move(shown));
        manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
        pane = std::make_unique<VorlixSimulatorView>(VorlixSimulatorView::Inputs {
            Binding<OpenProject>::of(project), {}, environment, SimulatorSetupEnvironment { manager.get(), &analytics, {} } });
        pane->resize(900, 700);
        pane->show();
        settle();
    }
    // An ASSERT in a helper returns from the helper alone. If loading takes over 30 seconds, the
    // failure is recorded, but the calling test carries on with its next line.
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] { return !manager->state().isLoading(); }, std::chrono::seconds(30)));
        // The second pass picks up work that handling the first round of events may have queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A shown group's own slot begins taking a device of the shared pool. The slot lets it go
    // here, and the borrow's last framework call is awaited, while the stand-in machine is still
    // there to answer it.
    void giveBackDevices(EmbeddedPreviewController& group)
    {
        // An id without a controller is skipped. The releases are awaited one after another, with
        // up to 60 seconds for each, so none is still running when the pool is examined below.
        for (const PreviewSlotID& id : group.slotOrder().value())
            if (const auto controller = group.slotController(id))
                test::awaitTask(controller->releaseDevice(), std::chrono::seconds(60));
        EmbeddedDevicePool& pool = EmbeddedDevicePool::shared();
        EXPECT_TRUE(spinUntil(
            [&] {
                // Each poll moves the sandbox clock on by half a second, so delays measured on
                // that clock run out without being waited for in real time. The 60 seconds below
                // are the limit for the whole wait.
                machine.sandbox.clock().advance(std::chrono::milliseconds(500));
                // All three must be clear: a device can have left the borrowed records and still
                // be shutting down. The pool is shared by the whole process, so anything left in
                // it would carry over into the next test.
                return pool.borrowsInFlight() == 0 && pool.borrowedDeviceRecords().empty() && pool.shuttingDownDeviceIDs().empty();
            },
            std::chrono::seconds(60)));
        // This comes after the pool is empty, so that a hold begun by the last device also runs
        // its full length on the sandbox clock.
        machine.sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // pane goes before the environment, project and manager it was given, the manager before the
    // analytics and runtimes it was built with, and the machine outlives them all. The drain,
    // declared first, acts last.
    test::DrainEventsAtEnd drain;
    test::StandInMachine machine;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    std::unique_ptr<SimulatorSetupManager> manager;
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(ClassicProjectID("c1"))) };
    std::shared_ptr<ProjectWindowEnvironment> environment = std::make_shared<ProjectWindowEnvironment>();
    std::unique_ptr<VorlixSimulatorView> pane;
};

TEST_F(AppPreviewPaneTest, AClassicProjectShowsTheWizardUntilSetupIsCompleteThenItsSlots)
{
    // The licence is withdrawn before the manager exists, so its very first load finds it missing
    // and the wizard opens at that step.
    machine.withdrawLicense();
    makePane(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    ASSERT_EQ(pane->content(), Content::setupForm);
    ASSERT_NE(pane->setupForm(), nullptr);
    EXPECT_EQ(pane->setupForm()->view()->shownStep(), SimulatorSetupManager::Step::acceptLicense);

    // The command changes the machine behind the manager's back. The refresh() that follows makes
    // the manager look again, and settle() waits until that load is over before the state is read.
    ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
    manager->refresh();
    settle();
    ASSERT_TRUE(manager->state().isComplete());
    EXPECT_EQ(pane->content(), Content::nothing) << "no group or tab yet";

    auto group = std::make_shared<EmbeddedPreviewController>(nullptr, EmbeddedRunDestination(Device::Family::iphone));
    PreviewGroupSnapshot snapshot;
    // The group lists the phone first, while the tab set below has the watch as its primary slot
    // and the phone as its companion. The widgets are expected in the tab's order, so index 0 is
    // the watch.
    snapshot.previewSlots = { slot("phone", RunStatus::running(), Device::Family::iphone),
        slot("watch", RunStatus::limitedByBudget(), Device::Family::watch) };
    snapshot.companionSlotPairs = { { PreviewSlotID("watch"), PreviewSlotID("phone") } };
    group->state().apply(snapshot);
    environment->embeddedPreviewController.set(group);
    // The pane needs both the group and a tab before it leaves Content::nothing, so the two are
    // set together and settled once.
    environment->selectedEmbeddedPreviewTab.set(EmbeddedPreviewTab { snapshot.previewSlots[1], snapshot.previewSlots[0] });
    settle();
    ASSERT_EQ(pane->content(), Content::localSlots);
    EXPECT_TRUE(group->isAppeared().value()) << "the slots on show told their group";
    const auto& shown = pane->slotWidgets();
    ASSERT_EQ(shown.size(), 2U);
    // The status picks the widget's type: a slot limited by budget gets a PausedSimulatorSlotView,
    // a running one a SimulatorView.
    auto* paused = dynamic_cast<PausedSimulatorSlotView*>(shown[0].second);
    ASSERT_NE(paused, nullptr) << "the watch is held back by the budget";
    // Watches are held to a width of 300. In a paused slot the limit sits on the canvas inside the
    // view; in a running one, checked further down, it sits on the view itself.
    EXPECT_EQ(paused->canvas()->maximumWidth(), 300);
    EXPECT_NE(dynamic_cast<SimulatorView*>(shown[1].second), nullptr);

    // The watch may run again: the same place turns into its simulator.
    group->state().apply(PreviewGroupEvent { PreviewGroupEvent::SlotEvent {
        PreviewSlotID("watch"), PreviewSlotEvent { PreviewSlotEvent::StatusChanged { RunStatus::running() } } } });
    // The event changes the watch's status and nothing else, so there are still two slots and the
    // watch stays at index 0 with a widget of another type.
    settle();
    ASSERT_EQ(pane->slotWidgets().size(), 2U);
    auto* watch = dynamic_cast<SimulatorView*>(pane->slotWidgets()[0].second);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->maximumWidth(), 300);
    EXPECT_EQ(pane->slotWidgets()[1].second, shown[1].second) << "the phone keeps its view";

    // The pane going takes the slots off the screen.
    pane.reset();
    // The group is told some time after the pane is gone, so the flag is polled and not read once.
    EXPECT_TRUE(spinUntil([&] { return !group->isAppeared().value(); }));
    // The environment lets go of the group before its devices are returned. The local shared
    // pointer keeps the group alive for giveBackDevices.
    environment->embeddedPreviewController.set(nullptr);
    giveBackDevices(*group);
}

// No agent project state is put into the environment, so there is no observed server to ask. The
// pane falls back on the local manager, and a missing iOS runtime brings up the setup form just as
// it would for a classic project.
TEST_F(AppPreviewPaneTest, AnAgentProjectGoesByThisMachineUntilAWindowObservesIt)
{
    machine.uninstallRuntime("iOS 18.2");
    makePane(OpenProject::existing(ProjectReference(AgentProjectID("a1"))));
    EXPECT_EQ(pane->content(), Content::setupForm);
    EXPECT_EQ(pane->setupForm()->view()->shownStep(), SimulatorSetupManager::Step::downloadiOSRuntime);
}

TEST(AgentSlotStream, ShowsDisconnectedUntilTheStreamHasAPictureTrack)
{
    test::DrainEventsAtEnd drain;
    auto renderer = RemoteSimulatorRenderer::make({ "stun:127.0.0.1:9", { "127.0.0.1" } });
    auto state = std::make_shared<AgentProjectState>();
    // The last input is a callback that captures the variable by reference. Setting renderer to
    // null later therefore changes what the content gets the next time it asks.
    AgentSimulatorContent content({ state, PreviewSlotID("one"), {}, {}, [&] { return renderer; } });
    ASSERT_NE(content.remoteVideo(), nullptr);
    EXPECT_EQ(content.remoteVideo()->shownName(), "Disconnected") << "a fresh renderer";
    EXPECT_FALSE(content.canvas()->configuration().loadingInfo) << "a stream is no \"Connecting…\" frame";

    // The text cannot be parsed as an offer, but handling it still creates the peer connection,
    // which is dereferenced just below. Without this call there would be none.
    test::awaitTask(renderer->handleOffer(SessionDescription { "not SDP", SessionDescription::SDPType::offer }));
    auto track = std::make_shared<RTCVideoTrack>("one", nullptr);
    // The delegate is called by hand, so no remote peer has to send anything. A stream with one
    // video track is enough to turn "Disconnected" into "Remote simulator".
    renderer->peerDelegate()->didAddStream(
        *renderer->peerConnection(), std::make_shared<RTCMediaStream>(RTCMediaStream { "s", { track } }));
    ASSERT_TRUE(spinUntil([&] { return content.remoteVideo()->shownName() == "Remote simulator"; }));

    // Without a stream the same slot is the empty frame again.
    renderer = nullptr;
    // refresh() calls the callback again and now gets null, so the remote video is dropped and the
    // canvas shows its loading text.
    content.refresh();
    EXPECT_EQ(content.remoteVideo(), nullptr);
    EXPECT_EQ(content.canvas()->configuration().loadingInfo->title, "Connecting…");
}

TEST(AgentSlotStream, SaysTheStreamIsUnavailableWhenItsLibraryCannotBeLoaded)
{
    test::DrainEventsAtEnd drain;
    Logger::Capture logged;
    // The search path is a setting of the whole process. Pointing it at a directory that does not
    // exist makes the load fail even on a machine that has the library. The log capture is already
    // in place by then, so the message is caught.
    WebRTCEngine::lookOnlyAt("/nonexistent/" + std::string(WebRTCEngine::libraryName));
    // A destructor puts the search path back, because a failed ASSERT returns from the test early
    // and later tests would otherwise find no library.
    struct Restore {
        ~Restore() { WebRTCEngine::lookOnlyAt(std::nullopt); }
    } restore;
    auto renderer = RemoteSimulatorRenderer::make({ "stun:127.0.0.1:9", { "127.0.0.1" } });
    auto state = std::make_shared<AgentProjectState>();
    AgentSimulatorContent content({ state, PreviewSlotID("one"), {}, {}, [&] { return renderer; } });
    ASSERT_NE(content.remoteVideo(), nullptr);

    // The offer finds no peer connection to answer it with.
    test::awaitTask(renderer->handleOffer(SessionDescription { "v=0", SessionDescription::SDPType::offer }));
    EXPECT_EQ(renderer->peerConnection(), nullptr);
    EXPECT_EQ(content.remoteVideo()->shownName(), "Stream Unavailable");
    EXPECT_TRUE(logged.contains("The WebRTC layer cannot be loaded: no /nonexistent/libvorlix-webrtc.so"));

    // With the library found again, a new stream connects as before.
    WebRTCEngine::lookOnlyAt(std::nullopt);
    // A new renderer is made here; the one whose load failed is not used again. It is shown by a
    // RemoteVideoContent directly, without a slot around it.
    auto working = RemoteSimulatorRenderer::make({ "stun:127.0.0.1:9", { "127.0.0.1" } });
    RemoteVideoContent video(working);
    EXPECT_EQ(video.shownName(), "Disconnected");
    test::awaitTask(working->handleOffer(SessionDescription { "not SDP", SessionDescription::SDPType::offer }));
    EXPECT_NE(working->peerConnection(), nullptr);
}

TEST(AgentSlotStream, ASlotHostedHereShowsItsSimulatorRatherThanItsStreamUntilItsDeviceGoes)
{
    test::DrainEventsAtEnd drain;
    auto renderer = RemoteSimulatorRenderer::make({ "stun:127.0.0.1:9", { "127.0.0.1" } });
    auto state = std::make_shared<AgentProjectState>();
    std::vector<SimulatorHostEvent::Kind> told;
    AgentSimulatorContent content({ state, PreviewSlotID("one"), [&](const SimulatorHostEvent& event) { told.push_back(event.kind); }, {},
        [&] { return renderer; } });
    ASSERT_NE(content.remoteVideo(), nullptr);

    Device device {};
    device.name = "Phone";
    // An entry under the slot's own id is what marks it as hosted in this process. The renderer is
    // still there, so the checks below show that the device takes precedence over the stream.
    state->simulatorDeviceInfoBySlotID.mutate(
        [&](auto& infos) { infos.insert_or_assign(PreviewSlotID("one"), AppServerSimulatorDeviceInfo { device, std::nullopt, std::nullopt }); });
    content.refresh();
    ASSERT_NE(content.hostedView(), nullptr) << "the device of this process is shown, not the stream";
    // The hosted view takes the place of both the canvas and the remote video, so both accessors
    // return null until the device goes.
    EXPECT_EQ(content.canvas(), nullptr);
    EXPECT_EQ(content.remoteVideo(), nullptr);
    EXPECT_EQ(content.hostedView()->configuration().hostedDevice->name, "Phone");
    // The view's callback is invoked directly, so no simulator has to draw a frame. The event must
    // travel through the content to the handler given at construction.
    content.hostedView()->configuration().onHostEvent({ SimulatorHostEvent::Kind::firstFrame });
    EXPECT_EQ(told, std::vector { SimulatorHostEvent::Kind::firstFrame }) << "the slot's events reach the pane";

    // The device gone, the slot is its stream again.
    state->simulatorDeviceInfoBySlotID.set({});
    content.refresh();
    EXPECT_EQ(content.hostedView(), nullptr);
    ASSERT_NE(content.remoteVideo(), nullptr);
    EXPECT_NE(content.canvas(), nullptr);
}

// A slot whose device this client knows is covered by "Starting…" until this window has drawn its
// first frame, whatever the server's snapshot says by then; the snapshot's own loading text
// still comes first.
TEST(AgentSlotStream, AHostedSlotShowsStartingUntilThisWindowHasDrawnItsFirstFrame)
{
    test::DrainEventsAtEnd drain;
    auto state = std::make_shared<AgentProjectState>();
    // A count of one makes the project count as observed, so the pane goes by the server's
    // snapshot and not by this machine's setup. That is also why the pane below can do without a
    // setup manager.
    state->editorObservationCount.set(1);
    auto subscription
        = std::make_shared<Subscription<SimulatorSubscription>>(SimulatorSubscription { AgentProjectID("a1") }, SubscriptionID());
    state->simulatorSubscription.set(subscription);
    // The server has had the slot's frame already: its snapshot covers nothing.
    const auto serve = [&](RunStatus status) {
        auto phone = slot("one", std::move(status), Device::Family::iphone);
        DeviceDescriptor descriptor;
        descriptor.id = "one";
        descriptor.name = "iPhone 16 Pro";
        descriptor.family = "iphone";
        phone.deviceDescriptor = descriptor;
        phone.hasRenderedFrame = true;
        PreviewGroupSnapshot group;
        group.previewSlots = { phone };
        // Each call replaces the whole group with a new one holding this one slot. The tab set
        // below keeps its copy of the first snapshot, so a later status reaches the pane through
        // the subscription.
        subscription->updateState([&](auto& simulator) {
            simulator.hasReceivedSnapshot = true;
            simulator.previewGroup = std::make_shared<PreviewGroupState>(std::move(group));
        });
        return phone;
    };
    const auto phone = serve(RunStatus::running());
    auto environment = std::make_shared<ProjectWindowEnvironment>();
    environment->supportedPlatforms.set(SupportedPlatforms(true, false, false, false));
    environment->agentProjectState.set(state);
    environment->selectedEmbeddedPreviewTab.set(EmbeddedPreviewTab { phone, std::nullopt });
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(AgentProjectID("a1"))) };
    VorlixSimulatorView pane({ Binding<OpenProject>::of(project), {}, environment, {}, {}, {}, {} });
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // Nothing is returned in two cases: the slot has no hosted view, or its hosted view has no
    // loading text. The first check below passes for the first reason, the one after the first
    // frame for the second.
    const auto shownLoading = [&]() -> std::optional<std::string> {
        for (const auto& [id, widget] : pane.slotWidgets())
            if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget); content && content->hostedView())
                if (const auto& info = content->hostedView()->configuration().loadingInfo)
                    return info->title;
        return std::nullopt;
    };
    const PreviewSlotID slotID("one");
    settle();
    ASSERT_EQ(pane.content(), Content::agentSlots);
    EXPECT_FALSE(shownLoading()) << "a streamed slot: the snapshot says nothing";
    EXPECT_TRUE(state->isSlotPresentingApp(slotID));

    // The controller learns the slot's device is in this process, and marks no frame yet.
    Device device {};
    device.name = "Phone";
    state->simulatorDeviceInfoBySlotID.mutate([&](auto& infos) {
        infos.insert_or_assign(slotID, AppServerSimulatorDeviceInfo { device, std::nullopt, std::nullopt });
    });
    // The flag is stored as false and changed together with the device before events are
    // processed, so the pane sees both at once. The server's hasRenderedFrame is already true,
    // which shows that this window's own flag decides.
    state->hasRenderedFirstFrameBySlotID.mutate([&](auto& flags) { flags.insert_or_assign(slotID, false); });
    settle();
    EXPECT_EQ(shownLoading(), "Starting\u2026");
    EXPECT_FALSE(state->isSlotPresentingApp(slotID)) << "running, but covered";

    // The window drew the first frame: the pane uncovers it at once, before the server hears.
    state->hasRenderedFirstFrameBySlotID.mutate([&](auto& flags) { flags.insert_or_assign(slotID, true); });
    settle();
    EXPECT_FALSE(shownLoading());
    EXPECT_TRUE(state->isSlotPresentingApp(slotID));

    // This window's flag is still true, so the cover that comes back is due to the new status
    // alone.
    serve(RunStatus::building());
    settle();
    EXPECT_EQ(shownLoading(), "Building\u2026") << "the snapshot's own text first";
    EXPECT_FALSE(state->isSlotPresentingApp(slotID));
    // Asked about no slot, the state has no loading text, even while its one slot is building.
    EXPECT_FALSE(state->loadingInfo(std::nullopt));
}

} // namespace
} // namespace app_preview_pane_tests
} // namespace vorlix
