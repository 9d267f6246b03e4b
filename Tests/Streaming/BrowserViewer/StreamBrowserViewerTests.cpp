#include "Streaming/LoopbackStunServer.h"
#include "Streaming/PeerProcess.h"
#include "Streaming/StreamedScreen.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// Chromium leaves loopback out of gathering and, with no other interface, gathers nothing at
// all, not even from a STUN server on loopback. The test's own network gets a pair of linked
// interfaces, one with a private address: Chromium then asks the STUN server on 127.0.0.1 and
// sends the server-reflexive candidates it learns, which reach the host on loopback.
bool giveTheNetworkAnInterface()
{
    const char* inside = std::getenv("VORLIX_LOCAL_NETWORK");
    if (!inside || std::string(inside) != "inside")
        return false;
    std::system("ip link add vorlix-a type veth peer name vorlix-b 2>/dev/null && ip address add 10.203.0.1/24 dev vorlix-a");
    return std::system("ip link set vorlix-a up && ip link set vorlix-b up") == 0;
}

} // namespace

TEST(StreamToBrowser, ABrowserPageShowsTheHostsVideoInACanvasAndItsTouchesComeBack)
{
    DrainEventsAtEnd drain;
    ASSERT_TRUE(giveTheNetworkAnInterface()) << "runs on a network of its own (run-in-local-network, as root)";
    LoopbackStunServer stun;
    ASSERT_TRUE(stun.isRunning()) << "turnserver (coturn) is needed; scripts/setup installs it";
    StreamedScreen host(stun.url());
    auto [viewer, reports]
        = startViewerProcess({ VORLIX_TEST_BROWSER_VIEWER, VORLIX_TEST_BROWSER_PAGE, stun.url(), "0.25", "0.75" }, host.session);
    const bool touched = spinUntil([&] { return host.inputs->size() >= 2; }, std::chrono::seconds(60));
    host.stop();
    viewer->closeStandardInput();
    awaitTask(viewer->wait());

    for (const auto& [key, value] : reports->lines)
        peerProcessLogger().info("the browser reported {}: {}", key, value.dump());
    ASSERT_TRUE(reports->contains("frame")) << "the browser drew no picture; its ICE states: " << JSON(reports->every("ice")).dump()
                                            << ", errors: " << JSON(reports->every("error")).dump();
    // The picture as the page's canvas holds it: the host's size, red at the centre.
    const JSON frame = reports->first("frame");
    EXPECT_EQ(frame["width"], 320);
    EXPECT_EQ(frame["height"], 640);
    EXPECT_GT(frame["centre"][0].get<int>(), 200);
    EXPECT_LT(frame["centre"][1].get<int>(), 60);
    EXPECT_LT(frame["centre"][2].get<int>(), 60);
    ASSERT_TRUE(touched) << "the browser's touches did not arrive";
    host.expectOneTouchAt({ 0.25, 0.75 });
}
