#include "Base/Logging/Console.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "EditStreamTestsSupport.h"
#include "SessionTestsSupport.h"
#include "Support/AwaitTask.h"
#include "Support/WebSocketTestServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

using namespace std::chrono_literals;
using namespace vorlix;
using namespace vorlix::test;

namespace {

ProjectOperation setCode(const std::string& code)
{
    ProjectOperation::SetContentRequest set;
    set.code = code;
    return ProjectOperation { set };
}

class EditStreamTest : public ::testing::Test {
protected:
    const DrainEventsAtEnd m_drain;
    EditService m_service { { snapshot("server") } };
    VorlixClient m_client { m_service.environment(), AnalyticsProduct::vorlix };
    VorlixClient::Session m_session { m_client, "token", user("u1") };
    std::function<void(bool)> m_reportPath;

    std::unique_ptr<EditorSocketConnection> make(Clock& clock = Clock::current())
    {
        return std::make_unique<EditorSocketConnection>(m_session, ClassicProject::ID("p1"), std::make_unique<ReportedPaths>(&m_reportPath),
            [] { return std::optional<std::string>("Mac"); }, clock);
    }
    void connected(EditorSocketConnection& c)
    {
        c.connect();
        awaitTask(c.waitForInitialContentLoad());
    }
};

} // namespace

TEST(EditorSocketConnection, AddressPerEnvironmentWithTheProjectAsOneSegment)
{
    struct Case {
        VorlixClientEnvironment environment;
        std::string project;
        std::string expected;
    };
    const Case cases[] = {
        { VorlixClientEnvironment::makeLocal(8080), "p1", "ws://localhost:8080/projects/p1/stream/edit" },
        { VorlixClientEnvironment::makeLocal(8080), "a/b?c", "ws://localhost:8080/projects/a%2Fb%3Fc/stream/edit" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorSocketConnection::streamURL(c.environment, ClassicProject::ID(c.project)).toString(QUrl::FullyEncoded).toStdString(),
            c.expected);
    EXPECT_EQ(EditorSocketConnection::streamURL(VorlixClientEnvironment::production, ClassicProject::ID("p1")).scheme(), "wss");
    EXPECT_EQ(EditorSocketConnection::streamURL(VorlixClientEnvironment::staging, ClassicProject::ID("p1")).scheme(), "wss");
}

TEST_F(EditStreamTest, ConnectsOnceBeforeAnyPathReportAndLoadsTheSnapshot)
{
    auto c = make();
    c->connect();
    c->connect();
    awaitTask(c->waitForInitialContentLoad());
    EXPECT_EQ(m_service.server.connectionCount(), 1u);
    EXPECT_EQ(c->content().code, "server");
    EXPECT_EQ(c->connectionID().value(), "me");
    EXPECT_FALSE(m_service.server.connection(0)->header("Sec-WebSocket-Protocol").has_value());
    EXPECT_TRUE(m_session.storage().projects().value().contains(ClassicProject::ID("p1")));

    c->disconnect();
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));
    EXPECT_FALSE(c->hasReceivedInitialContent().value());
    EXPECT_EQ(c->connectionID().value(), std::nullopt);
    EXPECT_EQ(m_service.server.connectionCount(), 1u);
}

TEST_F(EditStreamTest, WaitersFailWhenTheAttemptEndsAndAreCancelledWithTheirTask)
{
    m_service.afterHandshake.clear(); // silence after the handshake
    auto c = make();
    c->connect();
    std::stop_source cancelled;
    auto waiting = c->waitForInitialContentLoad(cancelled.get_token());
    auto failing = c->waitForInitialContentLoad();
    cancelled.request_stop();
    EXPECT_TRUE(failureAs<CancelledError>(std::move(waiting)));
    ASSERT_TRUE(spinUntil([&] { return c->connectionID().value().has_value(); }));
    m_service.server.connection(0)->close();
    auto error = failureAs<VorlixClientError>(std::move(failing));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description().find("An unknown server error occurred") != std::string::npos, true);
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));
}

TEST_F(EditStreamTest, TwoQuickChangesAreSentInTurnAndAnAcceptedOneKeepsItsContent)
{
    auto c = make();
    connected(*c);
    auto first = c->applyChanges({ setCode("one") });
    auto second = c->applyChanges({ setCode("two") });
    EXPECT_EQ(c->content().code, "two");
    EXPECT_EQ(c->queuedChangeCount(), 1u);
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 1; }));
    const std::string id1 = m_service.uploads()[0]["request_id"];
    Console::Capture capture;
    m_service.server.connection(0)->sendText(resultFor(id1, true, "one"));
    awaitTask(std::move(first));
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 2; }));
    auto lines = capture.lines();
    // The socket's own lines are not the connection's.
    std::erase(lines, std::string("Got next message"));
    const std::vector<std::string> expected { "Got a result for the active upload", "Updated code", "Server accepted operations with request ID " + id1 };
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
    EXPECT_EQ(c->latestServerContent().value().code, "one");

    const std::string id2 = m_service.uploads()[1]["request_id"];
    auto codes = c->codeChanges();
    m_service.server.connection(0)->sendText(resultFor(id2, false, {}, "refused"));
    auto rejected = failureAs<EditorSocketConnection::ChangesRejectedError>(std::move(second));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->changesError().message, "refused");
    EXPECT_EQ(c->content().code, "one");
    EXPECT_EQ(awaitTask(codes.next()), std::optional<std::string>("one"));
    EXPECT_TRUE(m_session.projects().contains(ClassicProject::ID("p1")));
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));
}

TEST_F(EditStreamTest, StrayResultsAreIgnoredAndRefusalsWithoutMessageThrow)
{
    auto c = make();
    connected(*c);
    auto change = c->applyChanges({ setCode("x") });
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 1; }));
    m_service.server.connection(0)->sendText(resultFor("not-ours", true, "stray"));
    m_service.server.connection(0)->sendText(resultFor(m_service.uploads()[0]["request_id"], false));
    auto rejected = failureAs<EditorSocketConnection::ChangesRejectedError>(std::move(change));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->changesError().message, std::nullopt);
    EXPECT_EQ(c->content().code, "server");
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));
}

TEST_F(EditStreamTest, WithoutASocketAChangeThrowsAfterItsEntriesCameAndWent)
{
    auto c = make();
    auto codes = c->codeChanges();
    const auto sessionChanges = m_session.speculativeChangesChanges().value();
    auto error = failureAs<WebsocketClient::SocketNotConnectedError>(c->applyChanges({ setCode("local") }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Socket is not connected");
    EXPECT_EQ(c->content().code, "");
    EXPECT_FALSE(c->hasActiveChangeRequest());
    // The session's entry came and went too.
    EXPECT_EQ(m_session.speculativeChangesChanges().value(), sessionChanges + 2);
    // Only the newest is kept: the reverted code.
    EXPECT_EQ(awaitTask(codes.next()), std::optional<std::string>(""));
}

TEST_F(EditStreamTest, AFailedSendStartsTheQueuedUploadsSoEveryRequestCompletes)
{
    auto c = make();
    std::vector<int> completed;
    c->applyChanges({ setCode("a") }, [&] { completed.push_back(1); });
    c->applyChanges({ setCode("b") }, [&] { completed.push_back(2); });
    c->applyChanges({ setCode("c") }, [&] { completed.push_back(3); });
    ASSERT_TRUE(spinUntil([&] { return completed.size() == 3; }));
    EXPECT_EQ(completed, (std::vector<int> { 1, 2, 3 }));
}

TEST_F(EditStreamTest, TheStreamEndingFailsTheActiveUploadThenTheQueuedOnesInOrder)
{
    auto c = make();
    connected(*c);
    std::vector<std::string> completed;
    for (const char* name : { "a", "b", "c" })
        c->applyChanges({ setCode(name) }, [&completed, name] { completed.push_back(name); });
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 1; }));
    Console::Capture capture;
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));
    EXPECT_EQ(completed, (std::vector<std::string> { "a", "b", "c" }));
    const auto lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("StreamDisconnectedError") != std::string::npos; }), 3);
    EXPECT_EQ(c->content().code, "server");
}

TEST_F(EditStreamTest, AStreamStillHeldWhenItsSessionWentEndsItsUploadsWithoutTouchingTheSession)
{
    auto session = std::make_unique<VorlixClient::Session>(m_client, "token", user("u1"));
    auto c = std::make_unique<EditorSocketConnection>(*session, ClassicProject::ID("p1"), std::make_unique<ReportedPaths>(&m_reportPath),
        [] { return std::optional<std::string>("Mac"); });
    connected(*c);
    bool completed = false;
    c->applyChanges({ setCode("a") }, [&completed] { completed = true; });
    ASSERT_TRUE(spinUntil([&] { return m_service.uploads().size() == 1; }));
    // Signed out (or quit) while a send still holds the stream, then the stream is lost.
    session.reset();
    m_service.server.connections().back()->abort();
    EXPECT_TRUE(spinUntil([&] { return completed; }));
    c->disconnect();
}

TEST_F(EditStreamTest, RefusedHandshakesAreRetriedAfterABackoffUntilDisconnected)
{
    m_service.refuse = true;
    ManualClock clock;
    auto c = make(clock);
    m_reportPath(true);
    Console::Capture capture;
    const auto failures = [&] {
        const auto lines = capture.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Error during websocket communication"); });
    };
    c->connect();
    ASSERT_TRUE(spinUntil([&] { return failures() == 1; }));
    // The next attempt waits for the clock.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_service.server.connectionCount(), 1u);
    EXPECT_TRUE(c->hasActiveConnectionAttempt().value());
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return failures() == 2; }));
    EXPECT_EQ(m_service.server.connectionCount(), 2u);
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));

    // Asked again while the attempt that disconnect() ended winds down: that attempt starts the
    // next one when it ends, and only one runs.
    c->connect();
    ASSERT_TRUE(spinUntil([&] { return m_service.server.connectionCount() == 3; }));
    c->disconnect();
    c->connect();
    ASSERT_TRUE(spinUntil([&] { return m_service.server.connectionCount() == 4; }));
    c->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !c->hasActiveConnectionAttempt().value(); }));
    EXPECT_EQ(m_service.server.connectionCount(), 4u);
    const auto lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("alreadyConnected") != std::string::npos; }), 0);
}

TEST(EditorSocketConnectionContent, CodeLineCountCountsNewlines)
{
    struct Case {
        std::string code;
        std::size_t lines;
    };
    const DrainEventsAtEnd drain;
    VorlixClient client { VorlixClientEnvironment::makeLocal(1), AnalyticsProduct::vorlix };
    VorlixClient::Session session { client, "token", user("u1") };
    std::function<void(bool)> report;
    EditorSocketConnection c(session, ClassicProject::ID("p1"), std::make_unique<ReportedPaths>(&report));
    for (const auto& k : { Case { "", 0 }, Case { "a", 0 }, Case { "a\nb", 1 }, Case { "a\nb\n", 2 } }) {
        // The pending upload shows at once; without a socket it then fails and goes.
        bool done = false;
        c.applyChanges({ setCode(k.code) }, [&] { done = true; });
        EXPECT_EQ(c.codeLineCount(), k.lines) << k.code;
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }
}
