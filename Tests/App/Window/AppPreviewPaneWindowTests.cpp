/*
 * Shows the simulator pane in a real window over a project environment assembled by hand, and
 * checks what its two slots display. Both tests build a group of a phone and a watch, pass it
 * through showing() to get the environment, and give the pane callbacks for what would otherwise
 * come from outside: video renderers in one, bug reports in the other. The widgets are found
 * through the pane's slotWidgets() by polling, and are touched only once the poll has succeeded.
 * One test feeds frames into the video tracks and samples pixels; the other reads error overlays
 * and presses the feedback button.
 */
#include "App/Kit/SimulatorDisplayError.h"
#include "App/Preview/AgentSimulatorContent.h"
#include "App/Preview/VorlixSimulatorView.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "SimulatorViews/SimulatorOverlays.h"
#include "SimulatorViews/RemoteSimulatorView.h"
#include "Streaming/WebRTC/RTCPeerConnection.h"
#include "Support/AwaitTask.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <iostream>

namespace vorlix {
namespace app_preview_pane_window_tests {
namespace {

using test::spinUntil;

// The id also serves as the label, and the tests find slots again by this same text. A test that
// needs another status overwrites it before passing the group to showing().
PreviewSlotSnapshot runningSlot(const char* id, Device::Family family)
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = PreviewSlotID(id);
    snapshot.label = id;
    snapshot.status = RunStatus::running();
    snapshot.targetFamily = family;
    return snapshot;
}

// The window's environment of agent project "p1", observed, whose project server reports the
// group: a phone and its watch in one tab, selected.
std::shared_ptr<ProjectWindowEnvironment> showing(const PreviewGroupSnapshot& group)
{
    auto state = std::make_shared<AgentProjectState>();
    state->editorObservationCount.set(1);
    auto subscription
        = std::make_shared<Subscription<SimulatorSubscription>>(SimulatorSubscription { AgentProjectID("p1") }, SubscriptionID());
    // The pane needs a snapshot marked as received as well as the group itself, so both are set in
    // one update, before the subscription is put into the project state.
    subscription->updateState([&](auto& simulator) {
        simulator.hasReceivedSnapshot = true;
        simulator.previewGroup = std::make_shared<PreviewGroupState>(group);
    });
    state->simulatorSubscription.set(subscription);
    auto environment = std::make_shared<ProjectWindowEnvironment>();
    environment->agentProjectState.set(state);
    environment->supportedPlatforms.set(SupportedPlatforms(true, false, false, true));
    // Takes the first two slots by index, so a group passed in must hold at least two, the phone
    // first and the watch second.
    environment->selectedEmbeddedPreviewTab.set(EmbeddedPreviewTab { group.previewSlots[0], group.previewSlots[1] });
    return environment;
}

// Two running slots of an agent project, a phone and its watch, each streamed from the Mac that
// runs them, side by side in the pane on a real X server.
TEST(AppPreviewPaneWindowTest, TwoRunningSlotsShowTheirPicturesSideBySide)
{
    // Declared first so that it is destroyed last, after the pane, the renderers and the
    // environment.
    test::DrainEventsAtEnd drain;
    PreviewGroupSnapshot group;
    group.previewSlots = { runningSlot("phone", Device::Family::iphone), runningSlot("watch", Device::Family::watch) };
    const auto environment = showing(group);

    // The test keeps hold of the tracks so that it can push frames into them once the views exist.
    std::array<std::shared_ptr<RTCVideoTrack>, 2> tracks { std::make_shared<RTCVideoTrack>("phone", nullptr),
        std::make_shared<RTCVideoTrack>("watch", nullptr) };
    std::array<std::shared_ptr<RemoteSimulatorRenderer>, 2> renderers;
    for (int index = 0; index < 2; ++index) {
        renderers[index] = RemoteSimulatorRenderer::make({ "stun:127.0.0.1:9", { "127.0.0.1" } });
        // The text is no valid session description, so no negotiated connection supplies video.
        // The offer is awaited first, then the stream carrying the test's own track is handed to
        // the peer delegate directly.
        test::awaitTask(renderers[index]->handleOffer(SessionDescription { "not SDP", SessionDescription::SDPType::offer }));
        renderers[index]->peerDelegate()->didAddStream(
            *renderers[index]->peerConnection(), std::make_shared<RTCMediaStream>(RTCMediaStream { "s", { tracks[index] } }));
    }
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(AgentProjectID("p1"))) };
    VorlixSimulatorView::Inputs inputs { Binding<OpenProject>::of(project), {}, environment, {} };
    // Captures the renderers by reference, so they are declared before the pane and outlive it.
    // The id "phone" gets renderer 0 and any other id gets renderer 1, matching the order of the
    // tracks.
    inputs.remoteStream = [&](const AgentProjectID&, const PreviewSlotID& id) { return renderers[id.rawValue == "phone" ? 0 : 1]; };
    VorlixSimulatorView pane(std::move(inputs));
    pane.resize(900, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    std::vector<RemoteSimulatorView*> views;
    // The condition runs many times, so the list is emptied on each pass. Without that, one
    // visible view seen in two passes would count as two, and the wait would end with the second
    // slot still missing.
    ASSERT_TRUE(spinUntil([&] {
        views.clear();
        for (const auto& [id, widget] : pane.slotWidgets())
            if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget); content && content->remoteVideo())
                if (auto* view = content->remoteVideo()->findChild<RemoteSimulatorView*>(); view && view->isVisible())
                    views.push_back(view);
        return views.size() == 2;
    }));
    // Two clearly different colours, so a picture shown in the wrong slot fails the pixel check
    // below.
    const std::array<QColor, 2> colours { QColor(220, 40, 40), QColor(40, 90, 220) };
    for (int index = 0; index < 2; ++index) {
        QImage frame(QSize(390, 844), QImage::Format_ARGB32_Premultiplied);
        frame.fill(colours[index]);
        tracks[index]->deliver(frame);
    }
    // A frame that is not null has reached its view but need not be painted yet; the extra 100 ms
    // let pending layout and paint events run before the grab.
    ASSERT_TRUE(spinUntil([&] { return !views[0]->currentFrame().isNull() && !views[1]->currentFrame().isNull(); }));
    QTest::qWait(100);
    const QImage picture = pane.grab().toImage();

    // Each slot's middle shows its own picture, the phone on the left, its watch on the right
    // and at most 300 points wide.
    for (int index = 0; index < 2; ++index) {
        // The grabbed image is measured in device pixels and the widget in logical ones, so the
        // point is scaled: at a ratio of 2, (200, 300) reads pixel (400, 600). The colours must
        // match exactly, which works because each frame is one flat colour.
        const QPoint middle = views[index]->mapTo(&pane, views[index]->rect().center());
        EXPECT_EQ(picture.pixelColor(middle * picture.devicePixelRatio()).rgb(), colours[index].rgb()) << index;
    }
    EXPECT_LT(views[0]->mapTo(&pane, QPoint(0, 0)).x(), views[1]->mapTo(&pane, QPoint(0, 0)).x());
    EXPECT_LE(pane.slotWidgets()[1].second->width(), 300);

    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/app-preview-two-slots.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';
}

// A failed slot shows its failure on its frame. Only a failure of the simulator host can be
// reported: a failure that is a bare message shows the message and no "Send feedback".
TEST(AppPreviewPaneWindowTest, AFailedSlotShowsItsMessageAndOnlyAHostFailureOffersFeedback)
{
    test::DrainEventsAtEnd drain;
    PreviewGroupSnapshot group;
    group.previewSlots = { runningSlot("phone", Device::Family::iphone), runningSlot("watch", Device::Family::watch) };
    // The phone's error carries only a message, while the watch's also carries a host error. That
    // difference decides which slot offers feedback.
    group.previewSlots[0].status = RunStatus::error("Build failed: missing scheme", RunStatus::ErrorKind::build);
    const SimulatorHostError host(SimulatorHostError::Case::failedToBootSimulator);
    group.previewSlots[1].status = RunStatus::error("could not boot", RunStatus::ErrorKind::runtime, host);
    const auto environment = showing(group);
    Observable<OpenProject> project { OpenProject::existing(ProjectReference(AgentProjectID("p1"))) };
    VorlixSimulatorView::Inputs inputs { Binding<OpenProject>::of(project), {}, environment, {} };
    std::vector<SimulatorHostError> reports;
    // Collects what the button reports. The vector is declared before the pane, so the reference
    // stays valid for as long as the pane can call this.
    inputs.reportBug = [&](const SimulatorHostError& error) { reports.push_back(error); };
    VorlixSimulatorView pane(std::move(inputs));
    pane.resize(900, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    // Returns null while the slot has no agent content yet, which lets the wait below poll with
    // it. An entry without a slot id is skipped before its id is read.
    const auto canvasOf = [&](const char* id) -> SimulatorCanvas* {
        for (const auto& [slot, widget] : pane.slotWidgets())
            if (auto* content = dynamic_cast<AgentSimulatorContent*>(widget); content && slot && slot->rawValue == id)
                return content->canvas();
        return nullptr;
    };
    // A button that exists but is hidden counts as absent, since only what the user can press
    // matters here.
    const auto feedbackButton = [](SimulatorCanvas* canvas) -> QPushButton* {
        for (auto* button : canvas->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Send feedback") && button->isVisible())
                return button;
        return nullptr;
    };
    // Waits for both overlays to exist but only for the watch's to be visible; the phone's
    // visibility is an expectation of its own below.
    ASSERT_TRUE(spinUntil([&] {
        auto* phone = canvasOf("phone");
        auto* watch = canvasOf("watch");
        return phone && watch && phone->errorOverlay() && watch->errorOverlay() && watch->errorOverlay()->isVisible();
    }));
    SimulatorCanvas* phone = canvasOf("phone");
    EXPECT_EQ(phone->errorOverlay()->message(), "Build failed: missing scheme");
    EXPECT_TRUE(phone->errorOverlay()->isVisible());
    EXPECT_FALSE(feedbackButton(phone)) << "a bare message cannot be reported";
    // The canvas holds its error as an exception pointer, so rethrowing it is how its type is
    // found out. Any type other than SimulatorDisplayError lands in the second handler and fails
    // the test.
    try {
        std::rethrow_exception(phone->configuration().error);
    } catch (const SimulatorDisplayError& error) {
        EXPECT_EQ(error.message(), "Build failed: missing scheme");
    } catch (...) {
        ADD_FAILURE() << "a message-only failure reaches the canvas as a display error";
    }
    SimulatorCanvas* watch = canvasOf("watch");
    // The expected text comes from the host error itself, not from the "could not boot" given with
    // the status.
    EXPECT_EQ(watch->errorOverlay()->message(), host.displayDescription());
    QPushButton* report = feedbackButton(watch);
    ASSERT_TRUE(report);
    QTest::mouseClick(report, Qt::LeftButton);
    // Stops the test when the count is wrong, so that the next line does not index an empty
    // vector.
    ASSERT_EQ(reports.size(), 1u) << "the press makes a report";
    EXPECT_EQ(reports[0], host);
}

} // namespace
} // namespace app_preview_pane_window_tests
} // namespace vorlix
