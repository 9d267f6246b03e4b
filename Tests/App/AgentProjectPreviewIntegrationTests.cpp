// An agent project opened in a signed-in window of the whole application, over the stand-in
// Xcode and simulators: the in-process project server builds the folder's Swift app with the
// stand-in xcodebuild and runs it on a device of its own, and the window's app preview shows
// that device's screen, drawn by the stand-in runtime, in the slot.
#include "MenuItemLookup.h"
#include "StandInProjectWindowFixture.h"

#include "App/Menus/MenuCommands.h"
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/Settings/AppPreviewSettingsView.h"
#include "App/Settings/AppSettingsView.h"
#include "App/SimulatorSetup/DownloadRuntimeStepView.h"
#include "App/SimulatorSetup/RuntimeStepControls.h"
#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "BuildPipeline/EmbeddedSetOverride.h"
#include "Foundation/Git/GitRepository.h"
#include "SimulatorViews/SimulatorView.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"
#include "Streaming/Host/WebRTCStreamSession.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/SimulatorSandbox/StandInMachine.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <map>
#include <set>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;

const AgentProjectID roadID("road");
constexpr const char* greeting = "Hello from the road";

// A committed iPhone app of one SwiftUI file, as the agent leaves a project.
void writeAgentProject(const fs::path& folder)
{
    const std::string source = std::string("import SwiftUI\n\n@main\nstruct RoadApp: App {\n    var body: some Scene {\n"
                                           "        WindowGroup {\n            Text(\"")
        + greeting + "\")\n        }\n    }\n}\n";
    const BaseProject project("Road", std::nullopt, "1.0", "1", "app.vorlix.road", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "Road/RoadApp.swift", source } }, SupportedPlatforms(true, false, false, false), {});
    test::writeCommittedProject(folder, project);
}

class AgentProjectPreview : public test::StandInProjectWindowIntegration {
protected:
    void TearDown() override
    {
        // Before the window goes.
        m_watches.clear();
        test::StandInProjectWindowIntegration::TearDown();
    }

    // Signs in and writes the project's folder, which the server then lists.
    void addRoadProject()
    {
        ASSERT_NO_FATAL_FAILURE(signInAndLoad());
        writeAgentProject(app->appServer()->agentProvisioning().projectDirectoryURL(roadID));
        AppServerProjectRecord record;
        record.name = "Road";
        record.supportedPlatforms = SupportedPlatforms(true, false, false, false);
        ASSERT_NO_FATAL_FAILURE(addProject(roadID.rawValue(), record));
    }

    void openRoadWindow()
    {
        window = open(test::existingAgentProject(roadID.rawValue()));
        ASSERT_TRUE(window && window->loggedInView()) << "the project's window did not open";
        ASSERT_NO_FATAL_FAILURE(watchState());
    }

    // The project's window as the application holds it now: a closed one goes, and one opened
    // again is another.
    ProjectWindowContent* roadWindow() const
    {
        return dynamic_cast<ProjectWindowContent*>(app->windows().projectWindow(test::existingAgentProject(roadID.rawValue())));
    }

    void watchState()
    {
        m_watches.clear();
        presentingWhenDeviceKnown.clear();
        drewBeforeMarked.clear();
        state = controller().projectList().state(roadID);
        ASSERT_TRUE(state) << "the project has no state";
        // What a slot says of itself as its device becomes known (before the window can have drawn
        // anything of it), and whether the window had drawn its first picture when the slot was
        // marked as having one.
        m_watches.push_back(state->simulatorDeviceInfoBySlotID.changes().observe([this](std::uint64_t) {
            for (const auto& [slotID, info] : state->simulatorDeviceInfoBySlotID.value())
                if (info.device.id != forgottenDevice)
                    presentingWhenDeviceKnown.try_emplace(slotID, state->isSlotPresentingApp(slotID));
        }));
        m_watches.push_back(state->hasRenderedFirstFrameBySlotID.changes().observe([this](std::uint64_t) {
            for (const auto& [slotID, drawn] : state->hasRenderedFirstFrameBySlotID.value()) {
                if (!drawn || drewBeforeMarked.contains(slotID))
                    continue;
                auto* hosted = hostedView(slotID);
                drewBeforeMarked.emplace(slotID, hosted && hosted->display()->framebufferView()->didNotifyFirstFrame());
            }
        }));
    }

    SimulatorView* hostedView(const PreviewSlotID& slotID) const
    {
        ProjectWindowContent* shown = roadWindow();
        VorlixSimulatorView* pane = shown && shown->loggedInView() ? shown->loggedInView()->appPreviewPane() : nullptr;
        if (!pane)
            return nullptr;
        for (const auto& [id, widget] : pane->slotWidgets())
            if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget); content && id == slotID)
                return content->hostedView();
        return nullptr;
    }

    // The slot the server runs the app in, once this client knows the slot's device.
    std::optional<PreviewSlotID> runningSlot() const
    {
        const auto group = state->readyPreviewGroup();
        if (!group)
            return std::nullopt;
        for (const auto& slot : group->previewSlots)
            if (slot.status.isRunning() && state->simulatorDeviceInfoBySlotID.value().contains(slot.id))
                return slot.id;
        return std::nullopt;
    }

    std::optional<PreviewSlotID> waitForRunningSlot()
    {
        if (!asTimeGoesBy([&] { return runningSlot().has_value(); })) {
            ADD_FAILURE() << "no running slot with device information: " << describeSlots();
            return std::nullopt;
        }
        return runningSlot();
    }

    // Signs in, writes the project's folder and opens its window; answers the running slot.
    std::optional<PreviewSlotID> openRunningProject()
    {
        addRoadProject();
        if (HasFatalFailure())
            return std::nullopt;
        // As a person opens a project once this Mac's simulator set-up is known to be done.
        if (!asTimeGoesBy([&] { return app->simulatorSetupManager().state().isComplete(); }, 60s)) {
            ADD_FAILURE() << "the stand-in machine's simulator set-up never completed";
            return std::nullopt;
        }
        openRoadWindow();
        if (HasFatalFailure())
            return std::nullopt;
        return waitForRunningSlot();
    }

    // The window's pane shows the slot's device itself, not an empty frame; its first picture
    // arrived, the screen the runtime drew is more than a blank, and the server heard of the
    // first frame through the window.
    void expectTheWindowShowsTheAppIn(const PreviewSlotID& slotID)
    {
        VorlixSimulatorView* pane = window->loggedInView()->appPreviewPane();
        ASSERT_TRUE(pane);
        SimulatorView* hosted = nullptr;
        ASSERT_TRUE(asTimeGoesBy([&] {
            hosted = nullptr;
            for (const auto& [id, widget] : pane->slotWidgets())
                if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget); content && id == slotID)
                    hosted = content->hostedView();
            return hosted && hosted->isDisplayVisible();
        })) << "content "
            << int(pane->content()) << ", " << pane->slotWidgets().size() << " slot(s)";
        EXPECT_EQ(hosted->configuration().hostedDevice->id, state->simulatorDeviceInfoBySlotID.value().at(slotID).device.id);

        auto* display = hosted->display();
        EXPECT_TRUE(asTimeGoesBy([&] { return display->framebufferView()->didNotifyFirstFrame(); })) << "no first picture";
        EXPECT_TRUE(asTimeGoesBy([&] {
            const auto& flags = state->hasRenderedFirstFrameBySlotID.value();
            const auto found = flags.find(slotID);
            return found != flags.end() && found->second;
        }));
        // The slot was covered from the moment its device was known until the window's own
        // report of the first picture, and is shown plainly from then on.
        ASSERT_TRUE(presentingWhenDeviceKnown.contains(slotID));
        EXPECT_FALSE(presentingWhenDeviceKnown.at(slotID)) << "shown as presenting before anything was drawn";
        ASSERT_TRUE(drewBeforeMarked.contains(slotID));
        EXPECT_TRUE(drewBeforeMarked.at(slotID)) << "marked as drawn before the window drew it";
        EXPECT_FALSE(state->loadingInfo(slotID));
        EXPECT_TRUE(state->isSlotPresentingApp(slotID));
        EXPECT_TRUE(asTimeGoesBy([&] { return !hosted->configuration().loadingInfo; })) << "the pane still covers the slot";
        const IOSurfaceRef& screen = display->framebufferView()->contents();
        ASSERT_TRUE(screen);
        std::set<QRgb> colours;
        screen->readConsistent([&](const std::uint8_t* pixels) {
            for (std::size_t y = 0; y < screen->height(); y += 4)
                for (std::size_t x = 0; x < screen->width(); x += 4) {
                    const std::uint8_t* at = pixels + y * screen->bytesPerRow() + x * 4;
                    colours.insert(qRgb(at[2], at[1], at[0]));
                }
        });
        EXPECT_GT(colours.size(), 1u) << "the screen is one colour: nothing was drawn";
    }

    // What the client and the server know of the project's previews, for a failure's message.
    std::string describeSlots()
    {
        std::string text;
        const auto simulator = state->simulatorState();
        text += simulator ? (simulator->hasReceivedSnapshot ? "snapshot" : "no snapshot") : "no simulator state";
        text += simulator && simulator->isSetupIncomplete ? ", setup incomplete" : "";
        if (const auto group = state->readyPreviewGroup())
            for (const auto& slot : group->previewSlots)
                text += ", slot " + slot.id.rawValue + " " + std::string(rawValue(slot.status.statusCase())) + " "
                    + slot.status.errorMessage().value_or("")
                    + (state->simulatorDeviceInfoBySlotID.value().contains(slot.id) ? " hosted" : "");
        const auto session = app->appServer()->projectSessions().session(roadID);
        text += !session ? "; no server session"
            : session->simulatorSession->previewController
            ? "; server group " + std::string(rawValue(session->simulatorSession->previewController->status().value().statusCase())) + " "
                + session->simulatorSession->previewController->status().value().errorMessage().value_or("")
            : "; no server group";
        if (session && session->simulatorSession->previewController)
            text += ", " + std::to_string(session->simulatorSession->previewController->slotOrder().value().size()) + " server slot(s)";
        for (const auto& record : m_log.records())
            text += "\n" + record.category + ": " + record.message;
        return text;
    }

    QPointer<ProjectWindowContent> window;
    std::shared_ptr<AgentProjectState> state;
    // A device whose slot is not looked at any more (one that was erased).
    std::optional<Device::ID> forgottenDevice;
    std::map<PreviewSlotID, bool> presentingWhenDeviceKnown;
    std::map<PreviewSlotID, bool> drewBeforeMarked;
    std::vector<ObservableSubscription> m_watches;
};

TEST_F(AgentProjectPreview, TheServerBuildsTheAppIntoItsOwnSlotAndTheWindowShowsItsScreen)
{
    // The server's slot runs the app, and this client learns which device of this process it is.
    const auto running = openRunningProject();
    ASSERT_TRUE(running);
    const PreviewSlotID slotID = *running;
    EXPECT_TRUE(state->remoteStreamsBySlotID.value().empty()) << "a slot hosted here is never streamed";

    expectTheWindowShowsTheAppIn(slotID);

    // The Preview menu drives the server's slot through the project's controller: the device
    // it runs on turns.
    ASSERT_TRUE(inFront(window));
    const auto rotateOffered = [&] {
        app->menuCommands().refresh();
        return test::menuItem(app->menuCommands().commands().menus(), "preview.rotateLeft").isEnabled;
    };
    ASSERT_TRUE(asTimeGoesBy(rotateOffered)) << "the server's slot offers no rotation";
    EXPECT_EQ(state->deviceOrientation(slotID), DeviceOrientation::portrait);
    app->menuCommands().perform("preview.rotateLeft");
    EXPECT_TRUE(asTimeGoesBy([&] { return state->deviceOrientation(slotID) != DeviceOrientation::portrait; })) << describeSlots();
}

// The window made as small as it goes shows the app's screen small: its status bar still shows
// a whole battery beside the time, a body of the text's colour rather than a line too thin to
// survive the scaling. The picture is kept in the build folder to look at.
TEST_F(AgentProjectPreview, AtTheWindowsSmallestThePreviewsStatusBarIsWhole)
{
    const auto running = openRunningProject();
    ASSERT_TRUE(running);
    SimulatorView* hosted = nullptr;
    ASSERT_TRUE(asTimeGoesBy([&] {
        hosted = hostedView(*running);
        return hosted && hosted->isDisplayVisible() && hosted->display()->framebufferView()->didNotifyFirstFrame();
    })) << describeSlots();
    window->resize(1, 1);
    ASSERT_TRUE(asTimeGoesBy([&] { return window->size() == window->minimumSize(); }, 10s));
    QTest::qWait(300);
    auto* screen = hosted->display()->framebufferView();
    const QImage picture = window->grab().toImage();
    fs::create_directories(VORLIX_SCREENSHOT_DIR);
    const fs::path kept = fs::path(VORLIX_SCREENSHOT_DIR) / "app-preview-minimum.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(kept.string())));
    std::cout << "Screenshot: " << kept.string() << '\n';

    // Where the view paints the screen: fitted into it, in the middle.
    const QSizeF surface(double(screen->contents()->width()), double(screen->contents()->height()));
    const QSizeF fitted = surface.scaled(QSizeF(screen->size()), Qt::KeepAspectRatio);
    ASSERT_LT(fitted.width(), surface.width() / 3) << "the screen is not shown small";
    const QPointF origin = QPointF(screen->mapTo(window, QPoint(0, 0)))
        + QPointF((screen->width() - fitted.width()) / 2, (screen->height() - fitted.height()) / 2);
    // The status bar is two twentieths of the screen's width high; the battery is in its right
    // half, where nothing else is drawn.
    const int bar = int(fitted.width() / 10);
    int dark = 0;
    int left = picture.width();
    int right = -1;
    for (int y = int(origin.y()); y < int(origin.y()) + bar; ++y)
        for (int x = int(origin.x() + fitted.width() / 2); x < int(origin.x() + fitted.width()); ++x)
            if (qGray(picture.pixel(QPointF(QPointF(x, y) * picture.devicePixelRatio()).toPoint())) < 96) {
                ++dark;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(dark, 30) << "the battery is " << dark << " dark pixel(s)";
    EXPECT_GE(right - left, 6) << "the battery is a line";
}

// A Mac without the iOS runtime its Xcode goes with: the window's pane offers the runtime's
// download, and once it is in, the server's run that waited for the set-up goes on into a slot.
TEST_F(AgentProjectPreview, AWindowWhoseMachineLacksTheRuntimeDownloadsItAndThenShowsTheApp)
{
    using Step = SimulatorSetupManager::Step;
    machine.uninstallRuntime("iOS 18.2");
    // Ten progress lines a quarter of a second apart, so that the download is seen under way.
    machine.sandbox.setFaults(
        JSON { { "tools", JSON::array({ { { "tool", "xcodebuild" }, { "downloadBytesPerSecond", 3'000'000'000 } } }) } });
    ASSERT_NO_FATAL_FAILURE(addRoadProject());
    ASSERT_NO_FATAL_FAILURE(openRoadWindow());

    // The pane shows the wizard at its download step, and the server holds the run back.
    VorlixSimulatorView* pane = window->loggedInView()->appPreviewPane();
    ASSERT_TRUE(pane);
    // The wizard may put up a fresh card as it re-reads the machine: each look finds the one shown.
    const auto shownDownloadStep = [&]() -> DownloadRuntimeStepView* {
        if (pane->content() != VorlixSimulatorView::Content::setupForm
            || pane->setupForm()->view()->shownStep() != Step::downloadiOSRuntime)
            return nullptr;
        return dynamic_cast<DownloadRuntimeStepView*>(pane->setupForm()->view()->card());
    };
    ASSERT_TRUE(asTimeGoesBy([&] { return shownDownloadStep() != nullptr; }, 60s)) << "content " << int(pane->content());
    EXPECT_TRUE(asTimeGoesBy([&] { return state->simulatorState() && state->simulatorState()->isSetupIncomplete; }, 60s))
        << describeSlots();
    EXPECT_FALSE(runningSlot());
    SimulatorRuntimes& runtimes = app->simulatorRuntimes();
    ASSERT_TRUE(spinUntil([&] { return runtimes.downloadStatus(RequiredRuntimePlatform::iOS).is<DownloadStatus::Loaded>(); }, 30s));
    ASSERT_TRUE(spinUntil([&] {
        const auto* step = shownDownloadStep();
        return step && step->downloadButton()->isVisible();
    }));

    // "Download" runs the tool, whose progress the step shows, until the set-up is complete.
    QTest::mouseClick(shownDownloadStep()->downloadButton(), Qt::LeftButton);
    EXPECT_TRUE(runtimes.downloadStatus(RequiredRuntimePlatform::iOS).isDownloading());
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto* step = shownDownloadStep();
            return step && step->progressView()->isVisible() && step->progressView()->progress().has_value();
        },
        30s))
        << "no progress shown";
    ASSERT_TRUE(spinUntil([&] { return app->simulatorSetupManager().state().isComplete(); }, 60s))
        << "the set-up did not complete after the download";
    const auto bundles = machine.installedBundles();
    EXPECT_NE(std::find(bundles.begin(), bundles.end(), "iOS 18.2"), bundles.end());

    // The wizard gives way, and the run the server held back goes into a slot.
    const auto running = waitForRunningSlot();
    ASSERT_TRUE(running);
    EXPECT_GE(app->appServer()->simulatorSessions().simulatorSetup().completions().value(), 1u);
    EXPECT_TRUE(spinUntil([&] { return !state->simulatorState()->isSetupIncomplete; }));
    expectTheWindowShowsTheAppIn(*running);
}

// Settings' "Erase Simulator Data" closes the project's window, deletes the simulators and opens
// the window again: its preview borrows a new device, runs the app on it and shows its screen.
// Return answers the question with Cancel, which changes nothing.
TEST_F(AgentProjectPreview, AfterTheSimulatorsAreErasedTheReopenedWindowShowsTheAppOnANewDevice)
{
    const auto running = openRunningProject();
    ASSERT_TRUE(running);
    ASSERT_NO_FATAL_FAILURE(expectTheWindowShowsTheAppIn(*running));
    const Device::ID erased = state->simulatorDeviceInfoBySlotID.value().at(*running).device.id;

    app->openSettings()(AppSettingsTab::appPreview);
    auto* settings = dynamic_cast<AppSettingsView*>(app->windows().window(AppSettingsView::windowID));
    ASSERT_TRUE(settings);
    auto* pane = dynamic_cast<AppPreviewSettingsView*>(settings->currentPane());
    ASSERT_TRUE(pane);
    const auto question = [&](const QString& answer) -> QAbstractButton* {
        QMessageBox* box = pane->eraseConfirmation();
        if (!box)
            return nullptr;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer)
                return button;
        return nullptr;
    };

    QTest::mouseClick(pane->eraseButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return pane->eraseConfirmation() && pane->eraseConfirmation()->isVisible(); }));
    EXPECT_EQ(pane->eraseConfirmation()->defaultButton(), question("Cancel"));
    QTest::keyClick(pane->eraseConfirmation(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !pane->eraseConfirmation() || !pane->eraseConfirmation()->isVisible(); }))
        << "Return did not answer the question";
    // The box goes at the loop's next turn, as it does between a person's two clicks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pane->isDeletingDevices());
    EXPECT_EQ(roadWindow(), window) << "Return erased";

    QTest::mouseClick(pane->eraseButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return question("Erase Simulator Data") && pane->eraseConfirmation()->isVisible(); }));
    // What the slots say of themselves from now on is of the device that comes after.
    forgottenDevice = erased;
    ASSERT_NO_FATAL_FAILURE(watchState());
    question("Erase Simulator Data")->click();
    // The closed window goes at the loop's next turn, while the erase runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "the project's window did not close";
    ASSERT_TRUE(asTimeGoesBy([&] { return !pane->isDeletingDevices(); }, 60s)) << "the erase did not end";
    ASSERT_TRUE(roadWindow()) << "the project's window did not open again";
    window = roadWindow();
    EXPECT_FALSE(EmbeddedDevicePool::shared().borrowedDeviceRecords().contains(erased)) << "the erased device is still lent";
    EXPECT_EQ(controller().projectList().state(roadID), state);

    const auto again = waitForRunningSlot();
    ASSERT_TRUE(again);
    EXPECT_NE(state->simulatorDeviceInfoBySlotID.value().at(*again).device.id, erased) << "the app runs on the erased device";
    EXPECT_TRUE(asTimeGoesBy([&] { return state->isSlotPresentingApp(*again); }, 30s)) << describeSlots();
    expectTheWindowShowsTheAppIn(*again);
}

} // namespace
} // namespace vorlix

namespace vorlix {
namespace {

using test::spinUntil;

// Counts the frames a track hands it, on the receiving pipeline's thread.
class CountingRenderer final : public RTCVideoRenderer {
public:
    void renderFrame(const QImage& frame) override
    {
        if (!frame.isNull())
            ++frames;
    }
    std::atomic<int> frames { 0 };
};

// Another Mac's client of the same server: its own controller over a transport of its own,
// which sees the running slot only through a stream, offered and answered over WebRTC on the
// loopback address.
TEST_F(AgentProjectPreview, AClientOnAnotherMacGetsTheRunningSlotAsAStreamUpToItsFirstFrame)
{
    const auto running = openRunningProject();
    ASSERT_TRUE(running);
    const PreviewSlotID slotID = *running;
    test::simulatorSessions(*app->appServer()).setStreamSessionFactory([](std::function<void(const HIDEvent&, PixelSize)> onInput) {
        return WebRTCStreamSession::make(std::move(onInput), WebRTCStreamSession::Configuration { "", { "127.0.0.1" } });
    });

    AppServerHello hello;
    hello.protocolVersion = currentProtocolVersion;
    hello.deviceType = AppServerDeviceType::mac;
    hello.deviceName = "Laptop";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.vorlix", "1", "1.0", Platform::macOS } };
    auto [clientEnd, serverEnd] = test::InMemoryTransport::makePair();
    auto serving = AppServerBridge::serve(serverEnd, app->appServer()->connectionOpener());
    auto remote = AgentProjectController::make(
        std::make_shared<RemoteAppClient>(clientEnd, hello), ServerIdentity(ServerIdentity::Bonjour { "host-1" }));
    remote->makeRemoteRenderer = [] {
        return RemoteSimulatorRenderer::make(RemoteSimulatorRenderer::Configuration { "", { "127.0.0.1" } });
    };
    ASSERT_TRUE(spinUntil([&] { return remote->hasCompletedInitialLoad.value() && remote->projectList().state(roadID); }));
    awaitTask(remote->beginEditorObservation(roadID));
    const auto remoteState = remote->projectList().state(roadID);

    // No device information crosses to another Mac: the slot is requested as a stream, and its
    // picture arrives.
    auto counter = std::make_shared<CountingRenderer>();
    std::shared_ptr<RTCVideoTrack> track;
    ASSERT_TRUE(asTimeGoesBy([&] {
        const auto& streams = remoteState->remoteStreamsBySlotID.value();
        const auto found = streams.find(slotID);
        if (found == streams.end() || !found->second.renderer)
            return false;
        if (const auto shown = found->second.renderer->videoTrack().value(); shown && shown != track) {
            track = shown;
            track->addRenderer(counter);
        }
        return counter->frames.load() > 0;
    })) << "no frame of the slot reached the other Mac";
    EXPECT_TRUE(remoteState->simulatorDeviceInfoBySlotID.value().empty());
    EXPECT_EQ(test::simulatorOperations(*app->appServer()).activeStreamSlotIDs(roadID), std::vector { slotID });

    // Leaving the project ends its stream on the server.
    remote->endEditorObservation(roadID);
    EXPECT_TRUE(asTimeGoesBy([&] { return test::simulatorOperations(*app->appServer()).activeStreamSlotIDs(roadID).empty(); }, 30s));
    if (track)
        track->removeRenderer(counter);
    awaitTask(clientEnd->close());
    awaitTask(std::move(serving), 30s);
}

} // namespace
} // namespace vorlix
