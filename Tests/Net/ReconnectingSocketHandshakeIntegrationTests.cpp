#include "Net/Socket/ReconnectingSocket.h"
#include "Support/AwaitTask.h"
#include "Support/WebSocketTestServer.h"

#include <gtest/gtest.h>

namespace vorlix::reconnectingSocketHandshakeIntegrationTests {

using namespace std::chrono_literals;
using vorlix::test::spinUntil;
using vorlix::test::WebSocketTestServer;
using Loss = ReconnectingSocket::Loss;

namespace {

// A greeting protocol over the reconnecting socket: the client says "hello", the server's first
// frame is the reply ("welcome" accepts, anything else refuses), and what follows is the stream.
struct Greeting {
    vorlix::test::DrainEventsAtEnd drain;
    WebSocketTestServer server;
    ManualClock clock;
    std::vector<std::string> replies; // what the handshake received
    std::vector<std::string> messages; // what the receive loop handed over
    std::vector<Loss> losses;
    std::size_t opened = 0;
    std::unique_ptr<ReconnectingSocket> socket;

    Greeting()
    {
        auto request = [url = server.url("/greet")] { return WebSocketTask::Request { url, {}, 60s }; };
        ReconnectingSocket::Handlers handlers;
        handlers.handshake = [this](std::shared_ptr<WebSocketTask> task, std::stop_token stop) { return greet(this, std::move(task), stop); };
        handlers.message = [this](const WebSocketTask::Message& frame) { messages.push_back(std::get<std::string>(frame)); };
        handlers.loss = [this](Loss loss, const std::exception_ptr&) {
            losses.push_back(loss);
            socket->tearDown();
            socket->scheduleReconnect(ServerConnectionState::disconnected);
        };
        handlers.observer.opened = [this](const std::string&) { ++opened; };
        handlers.reopen = [](std::stop_token) -> Task<> { co_return; };
        socket = std::make_unique<ReconnectingSocket>(
            ReconnectingSocket::Configuration { request, 1024 * 1024, 10s, 1001, {}, nullptr }, std::move(handlers), clock);
    }

    static Task<> greet(Greeting* self, std::shared_ptr<WebSocketTask> task, std::stop_token stop)
    {
        co_await task->send(std::string("hello"), stop);
        auto frame = co_await task->receive(stop);
        self->replies.push_back(std::get<std::string>(frame));
        if (self->replies.back() != "welcome")
            throw GenericError("refused");
        self->socket->setConnectionState(ServerConnectionState::connected);
    }

    // The server answers the greeting with `reply`, the stream's frames right behind it.
    void answerWith(std::string reply, std::vector<std::string> stream)
    {
        server.route("/greet", [reply, stream](const std::shared_ptr<WebSocketTestServer::Connection>& connection) {
            std::weak_ptr<WebSocketTestServer::Connection> weak = connection;
            connection->onFrame = [weak, reply, stream](const WebSocketTestServer::Frame&) {
                auto c = weak.lock();
                if (!c || c->received().size() != 1)
                    return;
                if (!reply.empty())
                    c->sendText(reply);
                for (const auto& frame : stream)
                    c->sendText(frame);
            };
        });
    }
};

} // namespace

// The handshake has the socket to itself: its reply never reaches the receive loop, and the
// frames that arrive right behind the reply do, in order, once it has returned.
TEST(ReconnectingSocket, TheHandshakeTakesItsReplyBeforeTheReceiveLoopTakesTheRest)
{
    Greeting g;
    g.answerWith("welcome", { "one", "two" });
    g.socket->open(ServerConnectionState::connecting);
    ASSERT_TRUE(spinUntil([&] { return g.messages.size() == 2; }));
    EXPECT_EQ(g.replies, (std::vector<std::string> { "welcome" }));
    EXPECT_EQ(g.messages, (std::vector<std::string> { "one", "two" }));
    EXPECT_EQ(g.server.connection(0)->received(), (std::vector { WebSocketTestServer::Frame::text("hello") }));
    EXPECT_EQ(g.socket->connectionState().value(), ServerConnectionState::connected);
    EXPECT_EQ(g.opened, 1u);
    EXPECT_TRUE(g.losses.empty());
}

// A handshake that throws, or whose socket the peer ends, is a loss of its own kind, reported
// once and followed by nothing of the loop; the state the owner asks for holds during the
// wait. A handshake ended by the owner's own tear-down is no loss.
TEST(ReconnectingSocket, AFailedHandshakeIsALossButATornDownOneIsNot)
{
    enum class Ending { refused, closedByPeer, tornDown };
    for (const auto ending : { Ending::refused, Ending::closedByPeer, Ending::tornDown }) {
        SCOPED_TRACE(static_cast<int>(ending));
        Greeting g;
        // Only the refusal comes with frames behind it; the others get no reply at all.
        if (ending == Ending::refused)
            g.answerWith("no", { "after" });
        else
            g.answerWith("", {});
        g.socket->open(ServerConnectionState::connecting);
        ASSERT_TRUE(spinUntil([&] { return g.server.connectionCount() == 1 && g.server.connection(0)->received().size() == 1; }));
        if (ending == Ending::closedByPeer)
            g.server.connection(0)->close(1000);
        if (ending == Ending::tornDown)
            g.socket->tearDown();
        if (ending == Ending::tornDown) {
            ASSERT_TRUE(spinUntil([&] { return !g.server.connection(0)->isOpen(); }));
            vorlix::test::drainEvents();
            EXPECT_TRUE(g.losses.empty());
        } else {
            ASSERT_TRUE(spinUntil([&] { return !g.losses.empty(); }));
            vorlix::test::drainEvents();
            EXPECT_EQ(g.losses, (std::vector<Loss> { Loss::handshakeFailed }));
            EXPECT_EQ(g.socket->connectionState().value(), ServerConnectionState::disconnected);
            EXPECT_GT(g.socket->backoff().delay, 0);
        }
        EXPECT_TRUE(g.messages.empty());
    }
}

} // namespace vorlix::reconnectingSocketHandshakeIntegrationTests
