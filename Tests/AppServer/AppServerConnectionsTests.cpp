#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/LocalAppClient.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Core/Error.h"

#include "AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::firstConnection;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

struct Refusal : Error {
    std::string description() const override { return "refused"; }
};

std::string nameOf(const AppServerClientMessage& message)
{
    if (const auto* update = std::get_if<AppServerClientMessage::DeleteProject>(&message.value))
        return update->projectID.rawValue();
    return message.handlerName();
}

AppServerClientMessage named(const std::string& name)
{
    return AppServerClientMessage::DeleteProject { AgentProject::ID(name) };
}

// Requests named "slow…" wait for the gate, "fail…" throw; the log records starts and ends.
struct Script {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    Event gate;

    void install(test::ObservedAppServer& server)
    {
        server.scriptedHandler = [log = log, gate = gate](AppServerClientMessage message, AppServer::ConnectionID) {
            return run(log, gate, nameOf(message));
        };
    }
    static Task<> run(std::shared_ptr<std::vector<std::string>> log, Event gate, std::string name)
    {
        log->push_back("start " + name);
        if (name.starts_with("slow"))
            co_await gate.wait();
        log->push_back("end " + name);
        if (name.starts_with("fail"))
            throw Refusal();
    }
};

TEST(AppServerConnectionsTests, OneConnectionsRequestsRunStrictlyInOrderAndAFailureReachesOnlyItsSender)
{
    ServerFixture fixture;
    Script script;
    script.install(*fixture.server);
    Logger::Capture capture;
    auto connection = awaitTask(LocalAppClient(*fixture.server).connect());

    auto first = connection->send(named("slow-1"));
    auto second = connection->send(named("fail-2"));
    auto third = connection->send(named("third"));
    settle();
    EXPECT_EQ(*script.log, std::vector<std::string> { "start slow-1" });
    script.gate.set();
    awaitTask(std::move(first));
    EXPECT_THROW(awaitTask(std::move(second)), Refusal);
    awaitTask(std::move(third));
    EXPECT_EQ(*script.log, (std::vector<std::string> { "start slow-1", "end slow-1", "start fail-2", "end fail-2", "start third", "end third" }));
    EXPECT_TRUE(capture.contains("Handler [deleteProject] failed: refused"));
    awaitTask(connection->disconnect());
}

TEST(AppServerConnectionsTests, ASlowRequestOnOneConnectionDoesNotHoldAnother)
{
    ServerFixture fixture;
    Script script;
    script.install(*fixture.server);
    LocalAppClient client(*fixture.server);
    auto a = awaitTask(client.connect());
    auto b = awaitTask(client.connect());
    auto slow = a->send(named("slow-a"));
    awaitTask(b->send(named("quick-b")));
    EXPECT_EQ(*script.log, (std::vector<std::string> { "start slow-a", "start quick-b", "end quick-b" }));
    script.gate.set();
    awaitTask(std::move(slow));
    awaitTask(a->disconnect());
    awaitTask(b->disconnect());
}

TEST(AppServerConnectionsTests, TheLocalClientConnectsAsLocalAndASendAfterCloseIsDroppedQuietly)
{
    ServerFixture fixture;
    Script script;
    script.install(*fixture.server);
    LocalAppClient client(*fixture.server);
    auto connection = awaitTask(client.connect());
    ASSERT_EQ(test::connections(*fixture.server).count(), 1u);
    EXPECT_EQ(firstConnection(*fixture.server)->source, AppServerConnectionSource(AppServerConnectionSource::Local {}));
    auto info = client.fileSystemInfo(AgentProject::ID("p"));
    ASSERT_TRUE(info);
    EXPECT_EQ(
        info->lexicalAbsolutePath(ProjectFilePath::root()), fixture.server->agentProvisioning().projectDirectoryURL(AgentProject::ID("p")));

    const auto id = test::connections(*fixture.server).connectionIDs().front();
    awaitTask(connection->disconnect());
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
    EXPECT_FALSE(fixture.server->connections().receive(named("late"), id));
    awaitTask(connection->send(named("late")));
    EXPECT_TRUE(script.log->empty());
    settle();
}

TEST(AppServerConnectionsTests, AStoppedEventReaderEndsItsWaitWhileTheConnectionStaysUntilDisconnect)
{
    ServerFixture fixture;
    auto connection = awaitTask(LocalAppClient(*fixture.server).connect());
    std::stop_source readerStop;
    auto reading = connection->events().next(readerStop.get_token());
    readerStop.request_stop();
    EXPECT_THROW(awaitTask(std::move(reading)), CancelledError);
    settle();
    EXPECT_EQ(test::connections(*fixture.server).count(), 1u);
    awaitTask(connection->disconnect());
    EXPECT_TRUE(test::connections(*fixture.server).count() == 0);
    settle();
}

TEST(AppServerConnectionsTests, AnOpenConnectionsEventsEndWhenTheServerGoes)
{
    auto fixture = std::make_unique<ServerFixture>();
    auto connection = awaitTask(LocalAppClient(*fixture->server).connect());
    fixture.reset();
    EXPECT_FALSE(awaitTask(connection->events().next(), std::chrono::seconds(5)));
    EXPECT_FALSE(connection->isConnected());
    settle();
}

TEST(AppServerConnectionsTests, TheInProcessClientReachesNothingOnceTheServerIsGone)
{
    auto fixture = std::make_unique<ServerFixture>();
    LocalAppClient client(*fixture->server);
    fixture.reset();
    EXPECT_THROW(awaitTask(client.connect()), GenericError);
    EXPECT_FALSE(awaitTask(client.simulatorDeviceInfo(AgentProject::ID("p1"), PreviewSlotID("slot"))));
    settle();
}

TEST(AppServerConnectionsTests, PublishedMessagesReachMatchingSubscribersUntilTheyUnsubscribe)
{
    ServerFixture fixture;
    auto connection = awaitTask(LocalAppClient(*fixture.server).connect());
    const AppServerSubscriptionID mine("mine");
    const AppServerSubscriptionID other("other");
    awaitTask(connection->send(AppServerClientMessage::SubscribeResource { mine, "transcript", dataFromString(R"({"projectID":"p1"})") }));
    awaitTask(connection->send(AppServerClientMessage::SubscribeResource { other, "transcript", dataFromString(R"({"projectID":"p2"})") }));
    // A request that fails leaves the subscriptions going on all the same.
    fixture.server->scriptedHandler = [](AppServerClientMessage, AppServer::ConnectionID) -> Task<> {
        throw GenericError("refused");
        co_return;
    };
    EXPECT_THROW(awaitTask(connection->send(AppServerClientMessage::SimulatorRun { AgentProject::ID("p1") })), GenericError);
    fixture.server->scriptedHandler = nullptr;
    // Each subscription's first message, its transcript as loaded.
    for (int first = 0; first < 2; ++first) {
        auto snapshot = awaitTask(connection->events().next());
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(stringFromData(snapshot->wireEvent().payload).rfind(R"({"snapshot")", 0), 0u);
    }

    fixture.server->fanOut().publish("transcript", std::string("hello"), [](const JSON& parameters) { return parameters.value("projectID", "") == "p1"; });
    auto event = awaitTask(connection->events().next());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->wireEvent().subscriptionID, mine);
    EXPECT_EQ(stringFromData(event->wireEvent().payload), "\"hello\"");

    awaitTask(connection->send(AppServerClientMessage::UnsubscribeResource { mine }));
    fixture.server->fanOut().publish("transcript", std::string("again"));
    event = awaitTask(connection->events().next());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->wireEvent().subscriptionID, other);
    awaitTask(connection->disconnect());
    settle();
}

AppServerClientMessage subscribeTo(const std::string& id, const std::string& kind, const std::string& parameters)
{
    return AppServerClientMessage::SubscribeResource { AppServerSubscriptionID(id), kind, dataFromString(parameters) };
}

TEST(AppServerConnectionsTests, ClosingReleasesSimulatorStreamsAndSubscribersIconTransfersAndProjectSessionsNoOneElseUses)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    LocalAppClient client(server);
    auto closing = awaitTask(client.connect());
    auto staying = awaitTask(client.connect());
    for (const auto& request : {
             subscribeTo("sim-a", "simulator", R"({"projectID":"p1"})"),
             subscribeTo("sim-b", "simulator", R"({"projectID":"p1"})"),
             subscribeTo("sim-c", "simulator", R"({"projectID":"p5"})"),
             subscribeTo("text", "fileText", R"({"projectID":"p2","path":{"_storage":{"nullTerminatedStorage":[65,46,115,119,105,102,116,0]}}})"),
             subscribeTo("icon", "projectIcon", R"({"projectID":"p3","preferCompressed":true})"),
             subscribeTo("shared", "transcript", R"({"projectID":"p4"})"),
         })
        awaitTask(closing->send(request));
    awaitTask(staying->send(subscribeTo("shared", "transcript", R"({"projectID":"p4"})")));
    for (const char* project : { "p1", "p2", "p3", "p4" })
        server.projectSessions().projectSession(AgentProject::ID(project));
    // Slots are stopped in the order of their names' text; p5 has no session, so nothing streams.
    server.streamedSlots[AgentProject::ID("p1")] = { PreviewSlotID("s2"), PreviewSlotID("s1"), PreviewSlotID("s10") };
    server.streamedSlots[AgentProject::ID("p5")] = { PreviewSlotID("s1") };

    std::optional<AppServer::ConnectionID> id;
    for (const auto& candidate : test::connections(server).connectionIDs())
        if (test::connections(server).state(candidate)->subscriptions.size() > 1)
            id = candidate;
    ASSERT_TRUE(id);
    const auto& icon = test::connections(server).state(*id)->iconSubscriptions.at(AppServerSubscriptionID("icon"));
    EXPECT_EQ(icon.projectID, AgentProject::ID("p3"));
    EXPECT_TRUE(icon.preferCompressed);
    auto transferStopped = std::make_shared<bool>(false);
    ASSERT_TRUE(test::connections(server).setIconTransfer(*id, AppServerSubscriptionID("icon"), TaskHandle([transferStopped](std::stop_token stop) -> Task<> {
        std::stop_callback noted(stop, [transferStopped] { *transferStopped = true; });
        co_await Event().wait(stop);
    })));

    awaitTask(closing->disconnect());
    ASSERT_EQ(server.simulatorCalls.size(), 9u);
    const std::vector<std::string> stops(server.simulatorCalls.begin(), server.simulatorCalls.begin() + 6);
    EXPECT_EQ(stops, (std::vector<std::string> { "stop p1 s1", "stop p1 s10", "stop p1 s2", "stop p1 s1", "stop p1 s10", "stop p1 s2" }));
    std::vector<std::string> removes(server.simulatorCalls.begin() + 6, server.simulatorCalls.end());
    std::sort(removes.begin(), removes.end());
    EXPECT_EQ(removes, (std::vector<std::string> { "remove p1", "remove p1", "remove p5" }));
    EXPECT_TRUE(spinUntil([&] { return *transferStopped; }));
    EXPECT_FALSE(test::connections(server).contains(*id));
    // p4 is still watched by the other connection; icon subscriptions hold no project session.
    std::vector<std::string> kept;
    for (const auto& project : server.projectSessions().sessionProjectIDs())
        kept.push_back(project.rawValue());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> { "p3", "p4" }));

    awaitTask(staying->disconnect());
    EXPECT_FALSE(server.projectSessions().hasSession(AgentProject::ID("p4")));
    // An unknown connection changes nothing.
    server.simulatorCalls.clear();
    awaitTask(server.connections().closeConnection(*id));
    EXPECT_TRUE(server.simulatorCalls.empty());
    EXPECT_EQ(server.projectSessions().sessionCount(), 1u);
    settle();
}

} // namespace
} // namespace vorlix
