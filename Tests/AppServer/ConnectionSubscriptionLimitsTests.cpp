/*
 * Checks the limits a connection puts on its subscriptions, by count and by parameter bytes, and
 * which project sessions are released when a connection closes. Requests go through an in-process
 * client to a fixture server, and the tests then read the server's own connection state or session
 * list. A refusal comes back through the state of the client's subscription, so those checks spin
 * until it shows. Hand-written requests sit beside typed subscriptions because they let a test
 * pick the identifier and the exact parameter bytes.
 */
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"

#include "AppServerTestSupport.h"
#include "Support/AppServer/Settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorlix::connectionSubscriptionLimitsTests {
namespace {

using test::awaitTask;
using test::firstConnection;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

using State = AppServerConnections::ConnectionState;

AppServerClientMessage subscribeTo(const std::string& id, const std::string& kind, const std::string& parameters)
{
    return AppServerClientMessage::SubscribeResource { AppServerSubscriptionID(id), kind, dataFromString(parameters) };
}

AppServerClientMessage unsubscribeFrom(const std::string& id)
{
    return AppServerClientMessage::UnsubscribeResource { AppServerSubscriptionID(id) };
}

// Both arguments are taken by value so the coroutine owns them while it is suspended; a caller may
// pass temporaries. Each send is awaited before the next starts, which keeps the requests in list
// order. Tests that reuse an identifier or unsubscribe rely on that order.
Task<> sendAll(std::shared_ptr<AppServerConnection> connection, std::vector<AppServerClientMessage> requests)
{
    for (auto& request : requests)
        co_await connection->send(std::move(request));
}

// The result refers to state the server owns, so read it afresh after each step and only while a
// connection is open.
const State& onlyConnection(const AppServer& server)
{
    return *firstConnection(server);
}

// Gives an empty string both before a result has arrived and when the result is not a failure, so
// a spin on a specific reason cannot end early on either.
std::string failureOf(const SubscriptionTraits<GitHubAccountSubscription>::State& state)
{
    if (!state.result)
        return {};
    const auto* failure = std::get_if<GitHubAccountSubscription::Result::Failure>(&state.result->value);
    return failure ? failure->error : std::string();
}

TEST(ConnectionSubscriptionLimits, SubscriptionsPastTheCountAreRefusedInTheFormTheClientReads)
{
    Logger::Capture logs;
    ServerFixture fixture;
    auto& server = *fixture.server;
    LocalAppClient client(server);
    auto connection = awaitTask(client.connect());
    std::vector<AppServerClientMessage> filling;
    // One project list, then transcripts of one project: each project list asks the service
    // again, which thousands of times over only makes the test slow.
    filling.push_back(subscribeTo("list-0", "projectList", "{}"));
    // Stops one short of the limit. With 8192, the project list plus transcripts 1 to 8190 make
    // 8191 subscriptions, and the typed one subscribed afterwards takes the last place.
    for (std::size_t i = 1; i + 1 < State::maximumSubscriptions; ++i)
        filling.push_back(subscribeTo("list-" + std::to_string(i), "transcript", R"({"projectID":"p1"})"));
    awaitTask(sendAll(connection, std::move(filling)), std::chrono::seconds(60));
    auto last = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p1") }));
    EXPECT_EQ(onlyConnection(server).subscriptions.size(), State::maximumSubscriptions);

    const std::string reason = "A connection holds at most 8192 subscriptions.";
    // Subscribing past the limit still hands back a subscription object. The two kinds report the
    // refusal in different places, the account as a failed result and the transcript as its
    // agentError, so both are tried.
    auto account = awaitTask(connection->subscribe(GitHubAccountSubscription {}));
    auto transcript = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p2") }));
    EXPECT_TRUE(spinUntil([&] { return failureOf(account->state()) == reason; }));
    EXPECT_TRUE(spinUntil([&] { return transcript->state().agentError == reason; }));
    EXPECT_EQ(onlyConnection(server).subscriptions.size(), State::maximumSubscriptions);
    EXPECT_TRUE(logs.contains("Refusing subscription " + account->id().base.rawValue + " (githubAccount): " + reason));

    // Subscribing again under an identifier held replaces that subscription: nothing is added.
    awaitTask(connection->send(subscribeTo("list-0", "projectList", R"({"again":true})")));
    // The byte count must follow the new parameters: 14 bytes now, where the first request under
    // this identifier had 2.
    EXPECT_EQ(onlyConnection(server).subscriptions.at(AppServerSubscriptionID("list-0")).parameterBytes, std::string(R"({"again":true})").size());
    EXPECT_EQ(onlyConnection(server).subscriptions.size(), State::maximumSubscriptions);

    // Letting one go makes room for another.
    awaitTask(connection->unsubscribe(last));
    // The refused transcript never held a place, so the room comes from the unsubscribe before
    // this one. This call is what must clear its entry from refusedSubscriptions, checked below.
    awaitTask(connection->unsubscribe(transcript));
    auto again = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p3") }));
    EXPECT_TRUE(onlyConnection(server).subscriptions.contains(again->id().base));
    EXPECT_FALSE(onlyConnection(server).refusedSubscriptions.contains(transcript->id().base));
    awaitTask(connection->disconnect());
    settle();
}

TEST(ConnectionSubscriptionLimits, SubscriptionsPastTheParameterBytesAreRefused)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    LocalAppClient client(server);
    auto connection = awaitTask(client.connect());
    // A quarter of what a connection's parameters may hold, with room for the keys around it.
    const std::string padding(State::maximumParameterBytes / 4 - 64, 'x');
    // The keys and quotes add 26 bytes to 1048512 of padding, so each request holds 1048538 and
    // the three together 3145614 of the 4194304 allowed.
    for (int i = 0; i < 3; ++i)
        awaitTask(connection->send(subscribeTo("big-" + std::to_string(i), "transcript", R"({"projectID":"p","pad":")" + padding + "\"}")));
    EXPECT_EQ(onlyConnection(server).subscriptions.size(), 3u);

    // The typed subscription carries no padding: its parameters go in by hand, under its identifier.
    auto typed = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("q") }));
    // With its 26 bytes of keys this request is 1048802 bytes. Added to the three large ones it
    // makes 4194416, which is 112 over the limit even when the 17 bytes it would replace are not
    // counted.
    const std::string tooMuch(State::maximumParameterBytes / 4 + 200, 'y');
    awaitTask(connection->send(subscribeTo(typed->id().base.rawValue, "transcript", R"({"projectID":"q","pad":")" + tooMuch + "\"}")));
    EXPECT_TRUE(spinUntil([&] { return typed->state().agentError.has_value(); }));
    EXPECT_EQ(typed->state().agentError, "A connection's subscriptions hold at most 4194304 bytes of parameters.");
    // The subscription it would have replaced is kept as it was.
    EXPECT_EQ(onlyConnection(server).transcriptSubscriptions.at(typed->id().base), TranscriptSubscription { AgentProjectID("q") });
    EXPECT_EQ(onlyConnection(server).subscriptions.at(typed->id().base).parameterBytes, std::string(R"({"projectID":"q"})").size());

    // Parameters let go are counted out.
    awaitTask(connection->send(unsubscribeFrom("big-0")));
    awaitTask(connection->send(subscribeTo("big-3", "transcript", R"({"projectID":"p","pad":")" + padding + "\"}")));
    EXPECT_TRUE(onlyConnection(server).subscriptions.contains(AppServerSubscriptionID("big-3")));
    awaitTask(connection->disconnect());
    settle();
}

// Sorted, so that comparisons do not depend on the order in which the server lists its sessions.
std::vector<std::string> sessionProjects(const AppServer& server)
{
    std::vector<std::string> projects;
    for (const auto& project : server.projectSessions().sessionProjectIDs())
        projects.push_back(project.rawValue());
    std::sort(projects.begin(), projects.end());
    return projects;
}

TEST(ConnectionSubscriptionLimits, ClosingAConnectionReleasesExactlyTheProjectsNoOtherSubscriptionUses)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    LocalAppClient client(server);
    auto first = awaitTask(client.connect());
    auto second = awaitTask(client.connect());
    awaitTask(sendAll(first,
        {
            subscribeTo("t1", "transcript", R"({"projectID":"p1"})"),
            subscribeTo("f1", "fileText", R"({"projectID":"p1","path":{"_storage":{"nullTerminatedStorage":[65,46,115,119,105,102,116,0]}}})"),
            subscribeTo("f2", "fileText", R"({"projectID":"p2","path":{"_storage":{"nullTerminatedStorage":[65,46,115,119,105,102,116,0]}}})"),
            subscribeTo("content", "projectContent", R"({"projectID":"p3"})"),
            // The same identifier again: the subscription now names p4, no longer p3.
            subscribeTo("content", "projectContent", R"({"projectID":"p4"})"),
            subscribeTo("list", "projectList", "{}"),
            subscribeTo("icon", "projectIcon", R"({"projectID":"p6"})"),
        }));
    // Leaves this connection with p2 alone: d5 is dropped again before the close. Unsubscribing an
    // identifier that was never held must do no harm.
    awaitTask(sendAll(second,
        {
            subscribeTo("t2", "transcript", R"({"projectID":"p2"})"),
            subscribeTo("d5", "fileData", R"({"projectID":"p5","path":{"_storage":{"nullTerminatedStorage":[66,46,112,110,103,0]}}})"),
            unsubscribeFrom("d5"),
            unsubscribeFrom("never-subscribed"),
        }));
    // The sessions are opened by hand after the subscriptions have settled, so what remains later
    // shows which ones each close released, not what an earlier replacement or unsubscribe did.
    for (const char* project : { "p1", "p2", "p3", "p4", "p5", "p6" })
        server.projectSessions().projectSession(AgentProject::ID(project));

    awaitTask(first->disconnect());
    // p1 goes although two subscriptions of this connection named it, and p4 goes with the
    // replaced content subscription. p2 stays because the second connection still uses it, while
    // p3 and p5 are named by no subscription at this point. p6 stays too: an icon subscription
    // does not tie a session to the connection.
    EXPECT_EQ(sessionProjects(server), (std::vector<std::string> { "p2", "p3", "p5", "p6" }));
    awaitTask(second->disconnect());
    EXPECT_EQ(sessionProjects(server), (std::vector<std::string> { "p3", "p5", "p6" }));

    // Many projects shared by two connections: only the last one's close releases them.
    auto a = awaitTask(client.connect());
    auto b = awaitTask(client.connect());
    std::vector<AppServerClientMessage> watching;
    for (int i = 0; i < 300; ++i)
        watching.push_back(subscribeTo("t" + std::to_string(i), "transcript", R"({"projectID":"w)" + std::to_string(i) + "\"}"));
    // The list is copied here, because sendAll moves the messages out of its own vector and the
    // second connection needs them intact. Both connections use the same identifiers, which must
    // be kept apart per connection.
    awaitTask(sendAll(a, watching));
    awaitTask(sendAll(b, watching));
    for (int i = 0; i < 300; ++i)
        server.projectSessions().projectSession(AgentProject::ID("w" + std::to_string(i)));
    awaitTask(a->disconnect());
    // The 300 shared projects are all still held by the second connection, and p3, p5 and p6
    // remain from before, which makes 303.
    EXPECT_EQ(server.projectSessions().sessionCount(), 303u);
    awaitTask(b->disconnect());
    EXPECT_EQ(sessionProjects(server), (std::vector<std::string> { "p3", "p5", "p6" }));
    settle();
}

} // namespace
} // namespace vorlix::connectionSubscriptionLimitsTests
