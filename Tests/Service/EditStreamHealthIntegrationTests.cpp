#include "Service/Streams/EditorSocketConnection.h"
#include "EditStreamTestsSupport.h"
#include "SessionTestsSupport.h"
#include "Support/AwaitTask.h"
#include "Support/WebSocketTestServer.h"

#include <gtest/gtest.h>

namespace vorlix::editStreamHealthIntegrationTests {

using namespace std::chrono_literals;
using namespace vorlix::test;

// A stream whose service stops answering pings is a lost stream: its socket is closed as going
// away, the upload on it fails, and (it had brought content) a new connection follows at once
// and loads the content again.
TEST(EditStreamHealth, AConnectionWhosePongsStopComingIsReplacedAndItsUploadFails)
{
    const DrainEventsAtEnd drain;
    ManualClock clock;
    EditService service { { snapshot("server") } };
    VorlixClient client { service.environment(), AnalyticsProduct::vorlix };
    VorlixClient::Session session { client, "token", user("u1") };
    std::function<void(bool)> reportPath;
    EditorSocketConnection c(session, ClassicProject::ID("p1"), std::make_unique<ReportedPaths>(&reportPath),
        [] { return std::optional<std::string>("Mac"); }, clock);
    reportPath(true);
    c.connect();
    awaitTask(c.waitForInitialContentLoad());
    const auto first = service.server.connection(0);

    // An answered ping changes nothing.
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return first->pingCount() == 1; }));
    drainEvents();
    EXPECT_EQ(service.server.connectionCount(), 1u);

    ProjectOperation::SetContentRequest set;
    set.code = "x";
    auto change = c.applyChanges({ ProjectOperation { set } });
    ASSERT_TRUE(spinUntil([&] { return service.uploads().size() == 1; }));
    first->setAnswersPings(false);
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return first->pingCount() == 2; }));
    clock.advance(10s);
    EXPECT_TRUE(failureAs<EditorSocketConnection::StreamDisconnectedError>(std::move(change)));
    EXPECT_TRUE(spinUntil([&] { return first->clientCloseCode() == 1001; }));
    ASSERT_TRUE(spinUntil([&] { return service.server.connectionCount() == 2; }));
    awaitTask(c.waitForInitialContentLoad());
    EXPECT_EQ(c.connectionState().value(), ServerConnectionState::connected);
    EXPECT_EQ(c.connectionID().value(), "me");
    EXPECT_EQ(c.content().code, "server");

    c.disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c.hasActiveConnectionAttempt().value(); }));
    EXPECT_EQ(c.connectionState().value(), ServerConnectionState::disconnected);
    EXPECT_EQ(service.server.connectionCount(), 2u);
}

} // namespace vorlix::editStreamHealthIntegrationTests
