// The fake project-server client that view tests run on, driven through the real controller:
// what it sends reaches the subscriptions the controller opened and no others, a closed
// connection hears nothing more, a refusal reaches the sender, and a gone server ends the
// controller's connection.
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Base/Core/Error.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/ProjectClient/FakeAppClient.h"

#include <gtest/gtest.h>

namespace vorlix::fakeAppClientTests {
namespace {

using test::awaitTask;
using test::settle;
using test::spinUntil;
using ConnectionState = AgentProjectController::ConnectionState;

const AgentProjectID p1("p1");

// Members are destroyed in reverse order, after the destructor's body: the server is released
// before drain, which is declared first so that it goes last.
struct Rig {
    test::DrainEventsAtEnd drain;
    std::shared_ptr<test::FakeAppClient> server = std::make_shared<test::FakeAppClient>();
    std::shared_ptr<AgentProjectController> controller;

    // The project and the refusal are set before the controller is made, because making it starts
    // the initial load with no further call. That load has to complete for a refusing server too,
    // or the wait here would time out.
    explicit Rig(bool refused = false)
    {
        server->setProject(p1, AppServerProjectRecord {});
        server->refuseConnections(refused);
        controller = AgentProjectController::make(server, std::nullopt);
        // An ASSERT cannot be used in a constructor, so a timeout is recorded as a failure and the
        // test body still runs.
        EXPECT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }));
    }
    ~Rig()
    {
        // A refused rig holds no connection, hence the check. The disconnect is awaited while the
        // controller still exists, and settle() comes after the controller is gone.
        if (controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        settle();
    }
};

Conversation conversation(const std::string& id)
{
    // The id doubles as the name, so a test can rebuild an equal conversation from the id alone
    // and compare whole values.
    Conversation made;
    made.id = Conversation::ID(id);
    made.name = id;
    return made;
}

TEST(FakeAppClient, WhatItSendsReachesTheSubscriptionsOfTheirParametersUntilTheConnectionCloses)
{
    Rig rig;
    ASSERT_TRUE(rig.controller->projectList().state(p1)) << "the project list's snapshot";
    awaitTask(rig.controller->beginEditorObservation(p1));
    // A send reaches the subscriptions that are open at that moment, so the test first waits until
    // the server holds exactly the one for p1.
    ASSERT_TRUE(
        spinUntil([&] { return rig.server->subscriptions<TranscriptSubscription>() == std::vector { TranscriptSubscription { p1 } }; }));

    const TranscriptServerMessage snapshot
        = TranscriptServerMessage::Snapshot { { conversation("c1") }, Conversation::ID("c1"), {}, {}, true };
    // send answers how many subscriptions it reached: none for p2, although a transcript
    // subscription is open, and one for p1.
    EXPECT_EQ(rig.server->send<TranscriptSubscription>(snapshot, TranscriptSubscription { AgentProjectID("p2") }), 0);
    EXPECT_EQ(rig.server->send<TranscriptSubscription>(snapshot, TranscriptSubscription { p1 }), 1);
    const auto transcript = rig.controller->projectList().state(p1)->transcriptSubscription.value();
    ASSERT_TRUE(transcript);
    // The count from send does not mean that the client has applied the message, so the state is
    // waited for.
    ASSERT_TRUE(spinUntil([&] { return transcript->state().hasReceivedSnapshot; }));
    EXPECT_EQ(transcript->state().conversations, std::vector { conversation("c1") });
    EXPECT_TRUE(transcript->state().hasMoreHistory);

    // A project the list gains after the snapshot reaches the controller as an upsert.
    AppServerProjectRecord named;
    named.name = "Weather";
    rig.server->setProject(AgentProjectID("p2"), named);
    // The project can appear before its name does. This wait has to succeed first, since the next
    // one dereferences the state.
    ASSERT_TRUE(spinUntil([&] { return rig.controller->projectList().state(AgentProjectID("p2")) != nullptr; }));
    EXPECT_TRUE(spinUntil([&] { return rig.controller->projectList().state(AgentProjectID("p2"))->projectName.value() == "Weather"; }));

    // Closed, the connection's subscriptions are gone and what it still sends reaches no one.
    const auto connection = rig.controller->connection.value();
    awaitTask(connection->disconnect());
    EXPECT_TRUE(rig.server->subscriptions<TranscriptSubscription>().empty());
    // No parameters are given this time, so the zero cannot come from a project that does not
    // match, as it did for p2 above.
    EXPECT_EQ(rig.server->send<TranscriptSubscription>(snapshot), 0);
    // Earlier messages of the controller are already recorded, so the test compares counts from
    // before and after the send instead of expecting none.
    const auto received = rig.server->received().size();
    awaitTask(connection->send(AppServerClientMessage::RefreshProjects {}));
    EXPECT_EQ(rig.server->received().size(), received);
}

TEST(FakeAppClient, ARefusalReachesTheSenderAndAGoneServerEndsTheConnection)
{
    Rig rig;
    // Without this wait, the check for disconnected after hangUp() could be met by a controller
    // that had not connected yet.
    ASSERT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == ConnectionState::connected; }));
    // The answer throws for project creation and finishes normally for other messages, so the
    // controller's remaining traffic is not disturbed.
    rig.server->setAnswer([](AppServerClientMessage message) -> Task<> {
        if (std::holds_alternative<AppServerClientMessage::CreateProject>(message.value))
            throw GenericError("the server refused");
        co_return;
    });
    try {
        awaitTask(rig.controller->createProject(std::nullopt, "New", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        ADD_FAILURE() << "the creation did not fail";
    } catch (const GenericError& error) {
        EXPECT_EQ(std::string(error.what()), "the server refused");
    }
    // A refused message still counts as sent, and the single entry shows that the controller did
    // not try again.
    EXPECT_EQ(rig.server->sent<AppServerClientMessage::CreateProject>().size(), 1u);

    rig.server->hangUp();
    EXPECT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == ConnectionState::disconnected; }));

    // A server that refuses connections leaves a new controller disconnected, asked nothing.
    Rig refused(true);
    EXPECT_EQ(refused.controller->connectionState.value(), ConnectionState::disconnected);
    EXPECT_FALSE(refused.controller->connection.value());
    EXPECT_TRUE(refused.server->received().empty());
}

} // namespace
} // namespace vorlix::fakeAppClientTests
