#include "AppServer/FanOut/FanOut.h"
#include "DispatchTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;
using test::Clients;
using test::drain;
using test::ServerFixture;
using test::sessionProjectNames;
using test::spinUntil;
using test::subscription;
using test::tablesHolding;
using test::unsubscription;
using test::Via;

TEST(UnsubscribeResource, AnUnknownIdentifierChangesNothingAndSaysNothing)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto connection = clients.connect(Via::local);
    auto text = awaitTask(connection->subscribe(FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("A.swift") }));
    auto transcript = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p2") }));
    ASSERT_TRUE(spinUntil([&] { return text->state().hasReceivedSnapshot && transcript->state().hasReceivedSnapshot; }));
    const auto registeredBefore = clients.state(0)->subscriptions.size();
    const auto textsBefore = clients.state(0)->fileTextSubscriptions;
    const auto transcriptsBefore = clients.state(0)->transcriptSubscriptions;
    Logger::Capture logs;

    awaitTask(connection->send(unsubscription("never-subscribed")));
    awaitTask(connection->send(unsubscription("never-subscribed")));
    const auto& after = *clients.state(0);
    EXPECT_EQ(after.subscriptions.size(), registeredBefore);
    EXPECT_EQ(after.fileTextSubscriptions, textsBefore);
    EXPECT_EQ(after.transcriptSubscriptions, transcriptsBefore);
    EXPECT_EQ(after.stream->pendingEventCount(), 0u);
    EXPECT_EQ(sessionProjectNames(server), (std::vector<std::string> { "p1", "p2" }));
    EXPECT_TRUE(logs.records().empty());
}

TEST(UnsubscribeResource, OneIdentifierUsedForTwoKindsLeavesBothTablesAndReleasesBothProjects)
{
    for (const Via via : { Via::local, Via::remote }) {
        SCOPED_TRACE(test::describe(via));
        ServerFixture fixture;
        auto& server = *fixture.server;
        Clients clients(server);
        auto connection = clients.connect(via);
        awaitTask(connection->send(subscription("shared", FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("A.swift") })));
        awaitTask(connection->send(subscription("shared", TranscriptSubscription { AgentProjectID("p2") })));
        drain(*connection);
        ASSERT_EQ(tablesHolding(*clients.state(0), "shared"), (std::vector<std::string> { "fileText", "transcript" }));

        awaitTask(connection->send(unsubscription("shared")));
        drain(*connection);
        EXPECT_TRUE(tablesHolding(*clients.state(0), "shared").empty());
        EXPECT_FALSE(clients.state(0)->subscriptions.contains(AppServerSubscriptionID("shared")));
        EXPECT_TRUE(sessionProjectNames(server).empty());
        // The stream no longer knows it: what is published for it is dropped.
        server.fanOut().broadcastTranscript(TranscriptServerMessage::AgentError { "late" }, AgentProject::ID("p2"));
        EXPECT_EQ(clients.state(0)->stream->pendingEventCount(), 0u);
    }
}

TEST(UnsubscribeResource, AProjectSessionStaysWhileAnyConnectionNeedsItAndGoesWithTheLastSubscription)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto a = clients.connect(Via::local);
    auto b = clients.connect(Via::remote);
    for (auto request : {
             subscription("a-text", FileTextSubscription { AgentProjectID("p1"), ProjectFilePath("A.swift") }),
             subscription("a-transcript", TranscriptSubscription { AgentProjectID("p1") }),
             subscription("a-icon", ProjectIconSubscription { AgentProjectID("p1"), false }),
             subscription("a-list", "projectList", "{}"),
         })
        awaitTask(a->send(std::move(request)));
    awaitTask(b->send(subscription("b-transcript", TranscriptSubscription { AgentProjectID("p1") })));
    awaitTask(b->send(subscription("b-simulator", "simulator", R"({"projectID":"p1"})")));
    drain(*b);
    ASSERT_EQ(sessionProjectNames(server), std::vector<std::string> { "p1" });
    ASSERT_EQ(fixture.watches.size(), 1u);

    const struct Step {
        std::size_t connection;
        const char* id;
        bool sessionStays;
    } steps[] = {
        { 0, "a-text", true },
        { 0, "a-transcript", true }, // the other connection's transcript keeps it
        { 0, "a-icon", true },
        { 0, "a-list", true },
        { 1, "b-transcript", true }, // the simulator subscription keeps it
        { 1, "b-simulator", false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        auto& connection = step.connection == 0 ? a : b;
        awaitTask(connection->send(unsubscription(step.id)));
        drain(*connection);
        EXPECT_EQ(server.projectSessions().hasSession(AgentProject::ID("p1")), step.sessionStays);
        EXPECT_EQ(fixture.watches[0].isTerminated(), !step.sessionStays);
    }
    EXPECT_EQ(server.simulatorCalls, std::vector<std::string> { "remove p1" });
    EXPECT_TRUE(spinUntil([&] { return fixture.watches[0].isTerminated(); }));
}

TEST(UnsubscribeResource, AnIconTransferUnderWayIsCancelledAndItsLaterChunksAreDropped)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto connection = clients.connect(Via::local);
    auto icon = awaitTask(connection->subscribe(ProjectIconSubscription { AgentProjectID("p1"), false }));
    ASSERT_TRUE(spinUntil([&] { return !icon->state().isLoading(); }));
    auto stopped = std::make_shared<bool>(false);
    ASSERT_TRUE(test::connections(server).setIconTransfer(clients.id(0), icon->id().base, TaskHandle([stopped](std::stop_token stop) -> Task<> {
        std::stop_callback noted(stop, [stopped] { *stopped = true; });
        co_await Event().wait(stop);
    })));
    awaitTask(connection->send(unsubscription(icon->id().base.rawValue)));
    EXPECT_TRUE(spinUntil([&] { return *stopped; }));
    EXPECT_FALSE(clients.state(0)->iconSubscriptions.contains(icon->id().base));
    test::connections(server).send(clients.id(0), icon->id().base, ProjectIconSubscription::ServerMessage::Metadata { std::nullopt, 0 });
    EXPECT_EQ(clients.state(0)->stream->pendingEventCount(), 0u);
}

} // namespace
} // namespace vorlix
