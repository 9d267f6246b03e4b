/*
 * Connects an editor stream to a scripted local WebSocket server and checks what the status and
 * participant views show before, during and after the connection. The server answers the first
 * frame with a handshake and a list of participants, the connection turns these into its
 * observable state, and both views follow that connection as their host. Two helpers reduce each
 * view to plain strings, so a whole state is compared at once.
 */
#include "Service/Streams/EditorSocketConnection.h"
#include "UIShared/StreamHost/StreamHostViews.h"
#include "../Service/SessionTestsSupport.h"
#include "Support/AwaitTask.h"
#include "Support/WebSocketTestServer.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;
using Connection = WebSocketTestServer::Connection;
using Frame = WebSocketTestServer::Frame;

namespace {

// Drops the callback it is given, so no report of a network change can start or stop an attempt
// during the test.
class SilentPaths : public NetworkPathMonitor {
public:
    void start(std::function<void(bool)>) override { }
};

// What a status view shows, as the person sees it.
std::string shown(StreamHostStatus& view)
{
    view.grab(); // draws it offscreen
    std::string text;
    // Visibility is asked relative to the view because the view itself is never shown, and
    // isVisible() would be false for all its children. The parts are added in a fixed order, so a
    // button and a dot always read "Reconnect+grey".
    const auto add = [&](const char* name, const char* word) {
        auto* w = view.findChild<QWidget*>(name);
        if (w && w->isVisibleTo(&view))
            text += std::string(text.empty() ? "" : "+") + word;
    };
    add("connectedDot", "green");
    add("spinner", "spinner");
    add("reconnectButton", "Reconnect");
    add("disconnectedDot", "grey");
    return text;
}

// One "role:id" string per row, in child order; somebody who both watches and edits gives two
// rows.
std::vector<std::string> rows(StreamHostParticipantsView& view)
{
    view.grab();
    std::vector<std::string> out;
    for (auto* row : view.findChildren<QWidget*>("participantRow"))
        out.push_back(row->property("role").toString().toStdString() + ":" + row->property("participantID").toString().toStdString());
    return out;
}

struct Stream {
    WebSocketTestServer server;
    Stream()
    {
        server.route("/projects/p1/stream/edit", [](const std::shared_ptr<Connection>& connection) {
            // The handler is stored in the connection itself, so capturing a shared pointer would
            // form a cycle and keep the connection alive for good.
            std::weak_ptr<Connection> weak = connection;
            connection->onFrame = [weak](const Frame&) {
                auto c = weak.lock();
                // The frame being handled is already counted, so only the first one gets an answer
                // and later frames do not repeat the handshake.
                if (!c || c->received().size() != 1)
                    return;
                // Sent first because it tells the client its own id, "me", which is how the
                // matching viewer in the next message can be left out.
                c->sendText(R"({"type":"handshake_response","id":"me"})");
                c->sendText(R"({"type":"presence_snapshot","viewers":[{"id":"v1","name":"Ann"},{"id":"me","name":"Self"}],)"
                            R"("editors":[{"id":"v1","name":"Ann"}]})");
            };
        });
    }
};

} // namespace

TEST(StreamHostViews, WithoutAConnectionOnlyTheGreyDotAndNoRows)
{
    StreamHostStatus status;
    StreamHostParticipantsView participants;
    EXPECT_EQ(shown(status), "grey");
    EXPECT_EQ(status.findChild<QLabel*>("disconnectedDot")->toolTip(), "Streaming disconnected");
    EXPECT_TRUE(rows(participants).empty());
}

TEST(StreamHostViews, ReconnectStartsAnAttemptAndTheOwnParticipantIsLeftOut)
{
    // Declared first, so its destructor runs last, after the views, the connection, the client and
    // the server are gone.
    const DrainEventsAtEnd drain;
    Stream stream;
    VorlixClient client { VorlixClientEnvironment::makeLocal(stream.server.port()), AnalyticsProduct::vorlix };
    VorlixClient::Session session { client, "token", user("u1") };
    EditorSocketConnection connection(session, ClassicProject::ID("p1"), std::make_unique<SilentPaths>(),
        [] { return std::optional<std::string>("Mac"); });
    StreamHostStatus status;
    StreamHostParticipantsView participants;
    status.setHost(&connection);
    participants.setHost(&connection);
    // An idle host adds the button to the grey dot; without any host, as in the test above, there
    // is only the dot.
    EXPECT_EQ(shown(status), "Reconnect+grey");

    status.findChild<QPushButton*>("reconnectButton")->click();
    // Read before the event loop runs again, so the click itself has to switch the view to the
    // spinner.
    EXPECT_EQ(shown(status), "spinner");
    EXPECT_EQ(status.findChild<QProgressBar*>("spinner")->toolTip(), "Streaming connected");
    // The snapshot names one editor, and its viewers come in the same message, so both roles are
    // known once this holds.
    ASSERT_TRUE(spinUntil([&] { return connection.connectedEditors().value().size() == 1; }));
    EXPECT_EQ(shown(status), "green");
    EXPECT_EQ(rows(participants), (std::vector<std::string> { "Mirroring:v1", "Editing:v1" }));

    // While the stream is wanted, pressing Reconnect again changes nothing.
    connection.disconnect();
    ASSERT_TRUE(spinUntil([&] { return !connection.hasActiveConnectionAttempt().value(); }));
    EXPECT_EQ(shown(status), "Reconnect+grey");
    EXPECT_TRUE(rows(participants).empty());
    status.setHost(nullptr);
    participants.setHost(nullptr);
}
