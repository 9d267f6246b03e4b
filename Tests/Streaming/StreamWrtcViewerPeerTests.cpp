#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"

#include "Streaming/LoopbackStunServer.h"
#include "Streaming/PeerProcess.h"
#include "Streaming/StreamTestPictures.h"
#include "Streaming/StreamedScreen.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// libwebrtc for Node at the other end, and a STUN server on loopback.
class StreamToLibwebrtc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(modules / "@roamhq" / "wrtc"))
            << "@roamhq/wrtc is needed in " << modules << "; scripts/setup installs it";
        ASSERT_TRUE(stun.isRunning()) << "turnserver (coturn) is needed; scripts/setup installs it";
    }

    DrainEventsAtEnd drain;
    const std::filesystem::path modules = std::filesystem::path(VORLIX_PEERS_DIR) / "node_modules";
    LoopbackStunServer stun;
};

} // namespace

TEST_F(StreamToLibwebrtc, ALibwebrtcViewerDecodesTheHostsVideoAndItsTouchesComeBack)
{
    StreamedScreen host(stun.url());
    auto [viewer, reports]
        = startViewerProcess({ "node", VORLIX_WRTC_VIEWER_SCRIPT, modules.string(), stun.url(), "0.25", "0.75" }, host.session);
    const bool touched = spinUntil([&] { return host.inputs->size() >= 2; }, std::chrono::seconds(60));
    host.stop();
    viewer->closeStandardInput();
    awaitTask(viewer->wait());

    ASSERT_TRUE(reports->contains("frame")) << "the libwebrtc viewer decoded no frame";
    EXPECT_EQ(reports->first("frame"), JSON({ { "width", 320 }, { "height", 640 } }));
    ASSERT_TRUE(touched) << "the viewer's touches did not arrive";
    host.expectOneTouchAt({ 0.25, 0.75 });
}

TEST_F(StreamToLibwebrtc, TheViewerAnswersALibwebrtcHostShowsItsVideoAndSendsItTouches)
{
    auto viewer = RemoteSimulatorRenderer::make({ stun.url(), { "127.0.0.1" } });
    auto [host, reports] = startHostProcess({ "node", VORLIX_WRTC_HOST_SCRIPT, modules.string(), stun.url(), "320", "640" }, viewer);
    auto pictures = std::make_shared<CollectingRenderer>();
    const bool shown = spinUntil(
        [&] {
            if (viewer->videoTrack().value() && pictures->count() == 0)
                viewer->videoTrack().value()->addRenderer(pictures);
            return pictures->count() >= 3;
        },
        std::chrono::seconds(60));
    bool sent = false;
    if (shown)
        sent = spinUntil(
            [&] {
                if (viewer->dataChannel() && !reports->contains("input"))
                    viewer->sendInput(HIDEvent::touches({ { 0.25, 0.75 } }, HIDTouchPhase::began));
                return reports->contains("input");
            },
            std::chrono::seconds(30));
    viewer->disconnect();
    host->closeStandardInput();
    awaitTask(host->wait());

    ASSERT_TRUE(shown) << "no picture of the libwebrtc host was shown";
    const QImage picture = pictures->last();
    EXPECT_EQ(picture.size(), QSize(320, 640));
    const QColor centre = picture.pixelColor(160, 320);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_LT(centre.blue(), 60);
    ASSERT_TRUE(sent) << "the host received no touch";
    EXPECT_EQ(JSON::parse(reports->first("input").get<std::string>()),
        JSON::parse(R"({"type":"touches","touches":[{"x":0.25,"y":0.75}],"phase":"began"})"));
}
