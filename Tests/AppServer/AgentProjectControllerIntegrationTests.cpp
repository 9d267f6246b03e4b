/*
 * Runs the project controller against an in-process app server and checks both what the controller
 * shows and what reaches the server. A rig holds the server, the controller and the list of
 * received messages; its `script` sees each message first and either answers it or returns nullopt
 * to leave it to the server. Tests usually add projects, start the rig, wait for the initial load,
 * act, and then compare observable fields with the recorded messages. Where timing matters, a
 * gated client holds back the connect, `spinUntil` waits for an expected change, and `settle`
 * gives an unwanted one time to show up. Subscription state is sometimes written directly, to set
 * up a case without a server message.
 */
#include "AppServerTestSupport.h"
#include "ControllerClientRig.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "RelayTestSupport.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/FirstSubscriptionResult.h"
#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "Base/Async/Event.h"
#include "Support/AppServer/InMemoryTransport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/PngBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::answerNothing;
using test::awaitTask;
using test::ChangeLog;
using test::ClientRig;
using test::conversation;
using test::DrainEventsAtEnd;
using test::GatedClient;
using test::lastSent;
using test::named;
using test::Notified;
using test::pngBytes;
using test::refuse;
using test::Refused;
using test::sentCount;
using test::ServerFixture;
using test::settle;
using test::spinUntil;
using test::subscribeRequest;
using Controller = AgentProjectController;
using ConnectionID = AppServer::ConnectionID;

// Checks the order in which a successful start becomes visible: connection first, then the states,
// then the end of the load. A view that waits for hasCompletedInitialLoad may therefore rely on
// the states being there.
TEST(AgentProjectControllerIntegrationTests, ConnectsThenMirrorsTheListedProjectsIntoOneStateEach)
{
    ClientRig rig;
    // Only the second project carries a GitHub import, so the two records together show that
    // import fields are filled per project and that githubImports counts one entry, not two.
    rig.addProject("p1", named("One", Date(100)));
    auto imported = ServerFixture::gitHubProject(77);
    imported.name = "Two";
    rig.addProject("p2", imported);
    rig.start();
    // The watchers are added after start() and still miss nothing, because start() returns while
    // the connection is being made. The check for `connecting` below pins that down.
    ChangeLog log;
    log.watch(rig.controller->connectionState, [](Controller::ConnectionState s) {
        return s == Controller::ConnectionState::connected ? std::string("connected") : std::string("other state");
    });
    log.watch(rig.controller->statesByID, [](const Controller::StatesByID& states) { return "states " + std::to_string(states.size()); });
    log.watch(rig.controller->hasCompletedInitialLoad, [](bool loaded) { return loaded ? "loaded" : "not loaded"; });
    EXPECT_EQ(rig.controller->connectionState.value(), Controller::ConnectionState::connecting);

    ASSERT_TRUE(rig.loaded());
    // The states arrive one by one, so statesByID reports size 1 and then size 2 instead of a
    // single jump to 2. An observer must cope with a partly filled map until "loaded" comes.
    EXPECT_EQ(log.entries, (std::vector<std::string> { "connected", "states 1", "states 2", "loaded" }));
    ASSERT_TRUE(rig.controller->connection.value());
    // A controller made without a server identity stands for the in-process server and reports
    // none.
    EXPECT_FALSE(rig.controller->serverIdentity());
    const auto one = rig.controller->projectList().state(AgentProject::ID("p1"));
    const auto two = rig.controller->projectList().state(AgentProject::ID("p2"));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->projectName.value(), std::optional<std::string>("One"));
    EXPECT_EQ(one->projectUpdatedAt.value(), std::optional(Date(100)));
    EXPECT_EQ(two->githubImportID.value(), std::optional(GitHubImport::ID("import-1")));
    EXPECT_EQ(rig.controller->githubImports.value().size(), 1u);
    // The list is asked for with no parameters.
    ASSERT_FALSE(rig.received.empty());
    // front() is the very first message received, so this also proves that nothing is sent ahead
    // of the list subscription.
    const auto list = subscribeRequest(rig.received.front().message);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind, "projectList");
    EXPECT_EQ(stringFromData(list->payload), "{}");
    // Waiting after the load returns at once.
    awaitTask(rig.controller->projectList().waitForInitialLoad(), std::chrono::milliseconds(100));
}

// Covers the waiters for the initial load when the connect fails. A failed connect must release
// them too, or callers awaiting the load would hang; a waiter stopped earlier must leave the queue
// by itself without disturbing the others.
TEST(AgentProjectControllerIntegrationTests, AFailedConnectLeavesItDisconnectedAndResumesEveryWaiterOnceWhileAStoppedOneLeaves)
{
    ClientRig rig;
    // The client is taken from the server while it still exists; the server is destroyed below,
    // and the client outlives it.
    auto local = rig.localClient();
    // Signed out: the in-process client has no server to connect to.
    awaitTask(rig.f.server->projectRegistry().manifestWriter().finish());
    // The manifest writer is finished first, so no write is still under way when the server goes.
    rig.f.server.reset();
    // The gate holds the connect back, which gives the test time to queue three waiters before the
    // failure is known.
    auto gated = std::make_shared<GatedClient>(local);
    rig.start(gated);

    auto first = rig.controller->projectList().waitForInitialLoad();
    auto second = rig.controller->projectList().waitForInitialLoad();
    std::stop_source stopper;
    auto stopped = rig.controller->projectList().waitForInitialLoad(stopper.get_token());
    settle();
    // All three waits are suspended by now. The count is the only way to see that each has its own
    // entry.
    EXPECT_EQ(rig.controller->projectList().initialSnapshotContinuationCount(), 3u);
    stopper.request_stop();
    // Stopping one wait ends it with CancelledError while the connect is still held, so
    // cancellation does not depend on the connection's outcome. The count drops from 3 to 2.
    EXPECT_THROW(awaitTask(std::move(stopped)), CancelledError);
    EXPECT_EQ(rig.controller->projectList().initialSnapshotContinuationCount(), 2u);

    // Opening the gate lets the connect run into the absent server. Both remaining waits then
    // return normally: the failure is read from connectionState and not thrown at the waiters.
    gated->gate.set();
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(rig.controller->projectList().initialSnapshotContinuationCount(), 0u);
    // A completed load means only that nothing more is awaited. Here it is true with no connection
    // and no projects.
    EXPECT_TRUE(rig.controller->hasCompletedInitialLoad.value());
    EXPECT_EQ(rig.controller->connectionState.value(), Controller::ConnectionState::disconnected);
    EXPECT_FALSE(rig.controller->connection.value());
}

// The connect succeeds and only the list subscription is refused. The two fields then disagree on
// purpose: connectionState says disconnected while `connection` still holds a usable object, so
// neither may be derived from the other.
TEST(AgentProjectControllerIntegrationTests, AFailedListSubscribeKeepsTheConnectionAndEndsTheLoad)
{
    ClientRig rig;
    rig.addProject("p1", named("One"));
    rig.script = [](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        if (auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "projectList")
            return refuse();
        // Nullopt passes the message on to the server's own handling, so only the list
        // subscription fails.
        return std::nullopt;
    };
    rig.start();
    ASSERT_TRUE(rig.loaded());
    EXPECT_EQ(rig.controller->connectionState.value(), Controller::ConnectionState::disconnected);
    EXPECT_TRUE(rig.controller->connection.value());
    EXPECT_TRUE(rig.controller->statesByID.value().empty());
}

// Places a state in the controller before the connect finishes and checks which of its
// subscriptions are dropped. The icon and timeline ones are cleared, so they can be made again on
// the new connection; the transcript one of this project, whose observation count the test never
// raises, stays as it was.
TEST(AgentProjectControllerIntegrationTests, StatesMadeBeforeConnectingLoseTheirIconAndTimelineSubscriptions)
{
    ClientRig rig;
    auto gated = std::make_shared<GatedClient>(rig.localClient());
    rig.start(gated);
    const AgentProject::ID early("early");
    auto state = std::make_shared<AgentProjectState>();
    // These subscriptions are built by hand with default identifiers and belong to no connection.
    // They only play the part of leftovers.
    state->iconSubscription.set(std::make_shared<Subscription<ProjectIconSubscription>>(ProjectIconSubscription { early }, SubscriptionID()));
    state->restoreTimelineSubscription.set(
        std::make_shared<Subscription<RestoreTimelineSubscription>>(RestoreTimelineSubscription { early }, SubscriptionID()));
    auto transcript = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { early }, SubscriptionID());
    state->transcriptSubscription.set(transcript);
    // The state goes in directly because no list has arrived that could create it. The gate is
    // still closed, so the insertion comes before the connect.
    rig.controller->statesByID.mutate([&](auto& states) { states.emplace(early, state); });

    gated->gate.set();
    ASSERT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == Controller::ConnectionState::connected; }));
    EXPECT_FALSE(state->iconSubscription.value());
    EXPECT_FALSE(state->restoreTimelineSubscription.value());
    // Compared as pointers: the very same subscription must remain, not an equal new one.
    EXPECT_EQ(state->transcriptSubscription.value(), transcript);
}


// A project-content subscription reaches the server, which takes it and sends nothing: recorded
// with the simulator's as "projectContent <project>".
std::optional<Task<>> holdContentSubscription(ClientRig& rig, const AppServerClientMessage& message, const ConnectionID& connection)
{
    // Other message kinds yield nullopt, so a script can end with a call to this function and let
    // the server handle the rest.
    const auto subscribe = subscribeRequest(message);
    if (!subscribe || subscribe->kind != "projectContent")
        return std::nullopt;
    const auto parameters = JSONDecoder().decode<ProjectContentSubscription>(subscribe->payload);
    // Written to the same list the test server uses for the simulator, so one comparison shows
    // both the calls and their order.
    rig.f.server->subscriptionCalls.push_back("projectContent " + parameters.projectID.rawValue());
    // The subscription is accepted on the connection before the request is answered, so the client
    // holds a valid subscription that simply never gets its snapshot.
    rig.accept(connection, *subscribe);
    return answerNothing();
}

// Reconnecting must not blank an open editor. The old content subscription is replaced, but its
// last state stays visible until the new one has a snapshot, which the script here never sends.
TEST(AgentProjectControllerIntegrationTests, AnObservedProjectIsSubscribedAnewAndShowsItsSavedStateUntilTheNewSnapshot)
{
    ClientRig rig;
    rig.addProject("p1", named("One"));
    rig.script = [&rig](const AppServerClientMessage& message, const ConnectionID& connection) -> std::optional<Task<>> {
        return holdContentSubscription(rig, message, connection);
    };
    auto gated = std::make_shared<GatedClient>(rig.localClient());
    rig.start(gated);
    const AgentProject::ID p1("p1");
    auto state = std::make_shared<AgentProjectState>();
    // A count above 0 marks the project as observed, and that is what makes the controller
    // subscribe again after connecting.
    state->editorObservationCount.set(1);
    auto old = std::make_shared<Subscription<ProjectContentSubscription>>(ProjectContentSubscription { p1 }, SubscriptionID());
    ProjectContentSnapshot snapshot;
    snapshot.fileTree = { AppServerFileEntry { ProjectFilePath("Project.json"), false, std::nullopt, std::nullopt } };
    // Feeding a snapshot through receive() gives the old subscription a state worth keeping.
    // Without it there would be nothing to show while the new one waits.
    old->receive(SubscriptionTraits<ProjectContentSubscription>::ServerMessage(
        SubscriptionTraits<ProjectContentSubscription>::ServerMessage::SnapshotMessage { snapshot }));
    state->projectContentSubscription.set(old);
    rig.controller->statesByID.mutate([&](auto& states) { states.emplace(p1, state); });

    gated->gate.set();
    // The test server records the content and simulator subscriptions without answering them.
    ASSERT_TRUE(spinUntil([&] { return state->simulatorSubscription.value() != nullptr; }));
    // The simulator subscription can be set before the list has loaded, so both are awaited. Only
    // then does the next check show that the list sync kept the state object instead of making a
    // new one.
    ASSERT_TRUE(rig.loaded());
    EXPECT_EQ(rig.controller->projectList().state(p1), state);
    EXPECT_NE(state->projectContentSubscription.value(), old);
    // The new subscription has no snapshot, yet projectContentState() below still answers. The
    // answer can therefore only come from the saved state.
    EXPECT_FALSE(state->projectContentSubscription.value()->state().hasReceivedSnapshot);
    ASSERT_TRUE(state->projectContentState());
    EXPECT_EQ(state->projectContentState()->fileEntries, snapshot.fileTree);
    // Derived from the saved file tree, which holds Project.json. A reader that looked at the new
    // subscription alone would not know the answer yet.
    EXPECT_EQ(state->hasProjectFile(), std::optional(true));
    EXPECT_TRUE(state->transcriptSubscription.value());
    // Also fixes the order for one project: content is subscribed before the simulator.
    EXPECT_EQ(rig.f.server->subscriptionCalls, (std::vector<std::string> { "projectContent p1", "simulator p1" }));
}

// Extends the previous case to several projects and to transcript and simulator state. Each saved
// state must belong to its own project and give way only when that project's snapshot comes.
TEST(AgentProjectControllerIntegrationTests, ProjectsObservedBeforeConnectingShowTheirLastStatesUntilEachNewSnapshot)
{
    ClientRig rig;
    rig.addProject("p1", named("One"));
    rig.addProject("p2", named("Two"));
    // The transcripts' snapshots come only when the test sends them.
    std::map<std::string, AppServerSubscriptionID> transcriptIDs;
    // Recorded by the script together with the identifiers above, because the test later sends a
    // snapshot by hand and needs both the connection and the subscription to address it.
    std::optional<ConnectionID> connectionID;
    rig.script = [&](const AppServerClientMessage& message, const ConnectionID& connection) -> std::optional<Task<>> {
        if (auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "transcript") {
            const auto parameters = JSONDecoder().decode<TranscriptSubscription>(subscribe->payload);
            // Keyed by project, so the test can answer p1 without answering p2. A repeated
            // subscription would replace the entry and leave the latest identifier.
            transcriptIDs.insert_or_assign(parameters.projectID.rawValue(), subscribe->subscriptionID);
            connectionID = connection;
            rig.accept(connection, *subscribe);
            return answerNothing();
        }
        // Content subscriptions are held the same way; other kinds, among them the list and the
        // simulator, go on to the server.
        return holdContentSubscription(rig, message, connection);
    };
    auto gated = std::make_shared<GatedClient>(rig.localClient());
    rig.start(gated);

    // Two windows' projects, each with what its last subscriptions showed; a third not observed.
    struct Old {
        // Keeps the old subscriptions next to their state, so later checks can tell by pointer
        // whether the controller replaced them.
        std::shared_ptr<AgentProjectState> state;
        std::shared_ptr<Subscription<TranscriptSubscription>> transcript;
        std::shared_ptr<Subscription<SimulatorSubscription>> simulator;
    };
    std::map<std::string, Old> olds;
    // The server lists only p1 and p2. "idle" exists solely in the controller, and with an
    // observation count of 0.
    for (const std::string id : { "p1", "p2", "idle" }) {
        const AgentProject::ID projectID(id);
        Old old { std::make_shared<AgentProjectState>(), nullptr, nullptr };
        old.state->editorObservationCount.set(id == "idle" ? 0 : 1);
        old.transcript = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { projectID }, SubscriptionID());
        // The state is written straight into the old subscription, and every value contains the
        // project's id. A mix-up between projects would show at once as c-p1 under p2.
        old.transcript->updateState([&](TranscriptSubscription::State& t) {
            t.conversations = { conversation("c-" + id, AIModel::Family::sonnet) };
            t.activeConversationID = Conversation::ID("c-" + id);
            t.messages.assign({ AppServerTranscriptMessage("m-" + id, AIMessage::Role::user, { AIMessage::ContentBlock::text("Hello " + id) }, true, false) });
            t.hasReceivedSnapshot = true;
        });
        old.simulator = std::make_shared<Subscription<SimulatorSubscription>>(SimulatorSubscription { projectID }, SubscriptionID());
        // isSetupIncomplete is the value checked later. It reaches the state's
        // isSimulatorSetupIncomplete() although the new simulator subscription is a different
        // object.
        old.simulator->updateState([](auto& simulator) {
            simulator.hasReceivedSnapshot = true;
            simulator.isSetupIncomplete = true;
        });
        old.state->transcriptSubscription.set(old.transcript);
        old.state->simulatorSubscription.set(old.simulator);
        rig.controller->statesByID.mutate([&](auto& states) { states.emplace(projectID, old.state); });
        olds.emplace(id, old);
    }

    gated->gate.set();
    // Waits for the last step of p2 and for both transcript requests, since the projects may be
    // subscribed in either order or interleaved.
    ASSERT_TRUE(spinUntil([&] {
        return olds.at("p2").state->simulatorSubscription.value() != olds.at("p2").simulator && transcriptIDs.size() == 2;
    }));
    ASSERT_TRUE(rig.loaded());
    for (const std::string id : { "p1", "p2" }) {
        SCOPED_TRACE(id);
        const auto& old = olds.at(id);
        // New subscriptions, still without their snapshots: the last states show.
        ASSERT_TRUE(old.state->transcriptSubscription.value());
        EXPECT_NE(old.state->transcriptSubscription.value(), old.transcript);
        // The new transcript has no snapshot while transcriptState() shows the old conversation
        // and message. Both facts have to hold together for the saved state to be in use.
        EXPECT_FALSE(old.state->transcriptSubscription.value()->state().hasReceivedSnapshot);
        const auto shown = old.state->transcriptState();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->activeConversationID, std::optional(Conversation::ID("c-" + id)));
        ASSERT_EQ(shown->messages.size(), 1u);
        EXPECT_EQ(shown->messages[0].id, "m-" + id);
        EXPECT_TRUE(old.state->isSimulatorSetupIncomplete());
        EXPECT_EQ(rig.controller->projectList().state(AgentProject::ID(id)), old.state);
        // Saved content on screen does not end the loading state. Loading refers to the new
        // subscription's snapshot.
        EXPECT_TRUE(rig.controller->conversation().isTranscriptLoading(AgentProject::ID(id))) << "its transcript is on its way";
    }
    // An unobserved project keeps what it had and is asked for nothing.
    EXPECT_EQ(olds.at("idle").state->transcriptSubscription.value(), olds.at("idle").transcript);
    // Read through the test's own `olds` and by id, so these checks do not need the controller to
    // keep an unlisted state after the list has loaded.
    EXPECT_FALSE(rig.controller->conversation().isTranscriptLoading(AgentProject::ID("idle")));
    auto calls = rig.f.server->subscriptionCalls;
    // Sorted because the order between the two projects is not part of the contract.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string> { "projectContent p1", "projectContent p2", "simulator p1", "simulator p2" }));

    // Each project's own snapshot replaces its saved state; the other's still shows.
    const TranscriptSubscription::ServerMessage snapshot(TranscriptSubscription::ServerMessage::Snapshot {
        { conversation("c-new", AIModel::Family::opus) }, Conversation::ID("c-new"), {}, std::nullopt, false });
    // Sent to p1's subscription only. The later checks on p2 prove that the saved states are
    // released one project at a time.
    rig.sendRaw(*connectionID, transcriptIDs.at("p1"), JSONEncoder().encode(snapshot));
    ASSERT_TRUE(spinUntil([&] { return olds.at("p1").state->transcriptSubscription.value()->state().hasReceivedSnapshot; }));
    const auto fresh = olds.at("p1").state->transcriptState();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->activeConversationID, std::optional(Conversation::ID("c-new")));
    EXPECT_TRUE(fresh->messages.empty());
    // The controller's view of the current conversation follows the new snapshot as well, so no
    // part of it still reads the saved transcript.
    EXPECT_EQ(rig.controller->conversation().currentConversationID(AgentProject::ID("p1")), std::optional(Conversation::ID("c-new")));
    EXPECT_FALSE(rig.controller->conversation().isTranscriptLoading(AgentProject::ID("p1")));
    EXPECT_TRUE(rig.controller->conversation().isTranscriptLoading(AgentProject::ID("p2")));
    EXPECT_EQ(olds.at("p2").state->transcriptState()->activeConversationID, std::optional(Conversation::ID("c-p2")));
}

// The list subscription is accepted but gets no snapshot. Until one arrives the controller cannot
// tell a project that is missing from one that is not mentioned yet, so it must neither create
// states nor finish the load.
TEST(AgentProjectControllerIntegrationTests, AnUnconfirmedListIsIgnoredAndTheEndOfTheConnectionCompletesTheLoad)
{
    ClientRig rig;
    rig.addProject("p1", named("One"));
    std::optional<AppServerSubscriptionID> listID;
    std::optional<ConnectionID> connectionID;
    // The script takes over the list subscription, so the server's own snapshot never goes out and
    // the test alone decides what arrives.
    rig.script = [&](const AppServerClientMessage& message, const ConnectionID& connection) -> std::optional<Task<>> {
        if (auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "projectList") {
            listID = subscribe->subscriptionID;
            connectionID = connection;
            rig.accept(connection, *subscribe);
            return answerNothing();
        }
        return holdContentSubscription(rig, message, connection);
    };
    rig.start();
    ASSERT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == Controller::ConnectionState::connected; }));
    ASSERT_TRUE(listID);
    // A change before any snapshot: the list is not confirmed, so it says nothing of the rest.
    const ProjectListSubscription::ServerMessage upsert(ProjectListSubscription::ServerMessage::Upsert { AgentProject::ID("p1"), named("One") });
    rig.sendRaw(*connectionID, *listID, JSONEncoder().encode(upsert));
    // A message that does not decode is dropped: the connection and the subscription live on, and
    // the load stays open.
    rig.sendRaw(*connectionID, *listID, "{\"not\":\"a list message\"}");
    settle();
    EXPECT_TRUE(rig.controller->statesByID.value().empty());
    EXPECT_FALSE(rig.controller->hasCompletedInitialLoad.value());

    // Taken before the close, to show below that the controller keeps the same connection object
    // even after it has ended.
    const auto connection = rig.controller->connection.value();
    // Closing from the server's side ends the list's messages. That end must complete the load, or
    // waiters would hang for a snapshot that can no longer come.
    awaitTask(rig.f.server->connections().closeConnection(*connectionID));
    ASSERT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == Controller::ConnectionState::disconnected; }));
    EXPECT_TRUE(rig.controller->hasCompletedInitialLoad.value());
    EXPECT_EQ(rig.controller->connection.value(), connection);
    EXPECT_TRUE(rig.controller->statesByID.value().empty());
}

// MARK: Subscriptions

template<class R>
Data encodedMessage(const typename SubscriptionTraits<R>::ServerMessage& message)
{
    return dataFromString(JSONEncoder().encode(message));
}

// One kind's subscription checks, over a real connection to the scripted server: the first
// message goes out while the subscribe request is being handled, the second after a
// malformed one, a late one after the subscription ended.
struct KindCase {
    // Used as the trace label, so a failure inside the shared checks names the subscription kind
    // it happened in.
    std::string name;
    // Runs the checks on a connection that the caller opens and shares between cases, which is why
    // each run has to leave the rig without a script of its own.
    std::function<void(ClientRig&, std::shared_ptr<AppServerConnection>, const ConnectionID&)> run;
};

// Wraps one kind's checks in a KindCase. `showsFirst` must be false on the initial state and true
// once `first` is applied, since the checks wait for it. `eventsOfSecond` is how many events the
// handler gets for `second`; 0 is for a message that changes state without an event.
template<class R>
KindCase kindCase(std::string name, R resource, std::string expectedPayload, typename SubscriptionTraits<R>::ServerMessage first,
    typename SubscriptionTraits<R>::ServerMessage second, std::size_t eventsOfSecond,
    std::function<bool(const typename SubscriptionTraits<R>::State&)> showsFirst)
{
    // Captured by value, since the lambda runs long after kindCase() has returned.
    return { name, [=](ClientRig& rig, std::shared_ptr<AppServerConnection> connection, const ConnectionID& connectionID) {
                const std::string firstPayload = JSONEncoder().encode(first);
                const std::string secondPayload = JSONEncoder().encode(second);
                std::vector<AppServerClientMessage::SubscribeResource> requests;
                // This script refers to locals of the running case, so it must not outlive it. The
                // last statement of the case removes it.
                rig.script = [&](const AppServerClientMessage& message, const ConnectionID& target) -> std::optional<Task<>> {
                    if (auto subscribe = subscribeRequest(message)) {
                        requests.push_back(*subscribe);
                        rig.accept(target, *subscribe);
                        // Sent before the subscribe request has been answered. It covers the case
                        // where a server's first message overtakes its own reply: the client must
                        // hold or apply it, not lose it.
                        rig.sendRaw(target, subscribe->subscriptionID, firstPayload);
                        return answerNothing();
                    }
                    return answerNothing();
                };
                std::vector<std::string> seen;
                std::shared_ptr<Subscription<R>> subscription;
                // The handler notes what the state shows at the moment of the event, which lets
                // the test check that an event comes after its change has been applied.
                SubscriptionEventHandler<R> onEvent = [&](const auto&) { seen.push_back(showsFirst(subscription->state()) ? "first" : "second"); };
                subscription = awaitTask(connection->subscribe(resource, onEvent));
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(requests[0].kind, SubscriptionTraits<R>::kind);
                // Compared as text, so field names and their order in the encoded payload are part
                // of what is checked.
                EXPECT_EQ(stringFromData(requests[0].payload), expectedPayload);
                // The client picks the identifier, and the server's messages are addressed with
                // the same one.
                EXPECT_EQ(requests[0].subscriptionID, subscription->id().base);
                // Parsing the identifier and printing it again must give the same text, so it is a
                // UUID in its standard spelling.
                EXPECT_EQ(requests[0].subscriptionID.rawValue, UUID::fromString(requests[0].subscriptionID.rawValue)->uuidString());
                // Sent before the request was answered, and applied.
                ASSERT_TRUE(spinUntil([&] { return showsFirst(subscription->state()); }));
                // Forgets events of the first message, so what follows counts only those of the
                // second.
                seen.clear();

                // Counts state notifications from here on. Exactly one is expected for the two
                // messages sent below, because the malformed one must not notify.
                int changes = 0;
                auto counting = subscription->observableState().observe([&](const auto&) { ++changes; });
                rig.sendRaw(connectionID, subscription->id().base, "{\"no such case\":{}}");
                rig.sendRaw(connectionID, subscription->id().base, secondPayload);
                // The observer is told once per applied message, even when the state comes out the
                // same: the icon case sends identical metadata twice and still expects one change.
                ASSERT_TRUE(spinUntil([&] { return changes == 1; }));
                // Reaching 1 is not enough. The wait gives a second, unwanted notification time to
                // arrive before the count is checked again.
                settle();
                EXPECT_EQ(changes, 1);
                // Each event comes after the message's one change, which the handler already sees.
                EXPECT_EQ(seen, std::vector<std::string>(eventsOfSecond, showsFirst(subscription->state()) ? "first" : "second"));

                // After this the identifier is dead for the client, though the server may still
                // have messages for it under way. The late one sent below plays that part.
                awaitTask(connection->unsubscribe(subscription));
                EXPECT_EQ(rig.received.back().message.handlerName(), AppServerClientMessage(AppServerClientMessage::UnsubscribeResource {
                                                                                                 subscription->id().base })
                                                                         .handlerName());
                rig.sendRaw(connectionID, subscription->id().base, firstPayload);
                // A marker subscription, accepted on the server by hand and unknown to the
                // client's subscriptions. Its message follows the late one on the same connection,
                // so once it is read the late one has been passed over too. This replaces waiting
                // for a fixed time.
                const AppServerSubscriptionID marker("marker " + subscription->id().base.rawValue);
                rig.accept(connectionID, { marker, "githubConnected", dataFromString("{}") });
                rig.sendRaw(connectionID, marker, "{}");
                // Reads the connection's general event queue and skips everything ahead of the
                // marker. An ended stream yields no event and fails the test here instead of
                // looping forever.
                for (;;) {
                    auto event = awaitTask(connection->events().next());
                    ASSERT_TRUE(event);
                    if (event->wireEvent().subscriptionID == marker)
                        break;
                }
                // Still 1: the late message did not reach the ended subscription, although the
                // test still holds that object.
                EXPECT_EQ(changes, 1);

                // The same resource again: a subscription of its own.
                auto again = awaitTask(connection->subscribe(resource));
                ASSERT_EQ(requests.size(), 2u);
                // Subscribing to an equal resource is not shared or cached at this level. Each
                // call gets its own identifier and its own request.
                EXPECT_NE(again->id(), subscription->id());
                EXPECT_EQ(requests[1].subscriptionID, again->id().base);
                awaitTask(connection->unsubscribe(again));
                // The script holds references to locals that end here, so it is cleared before the
                // next case uses the rig.
                rig.script = nullptr;
            } };
}

// Feeds every listed kind through the same checks. A new kind needs one more entry: its exact
// payload, two messages, the number of events of the second, and a test of the state that holds
// after the first.
TEST(AgentProjectControllerIntegrationTests, EveryKindAppliesItsMessagesAndHandsItsEventsToItsHandler)
{
    using Icon = SubscriptionTraits<ProjectIconSubscription>;
    using Timeline = SubscriptionTraits<RestoreTimelineSubscription>;
    using Transcript = SubscriptionTraits<TranscriptSubscription>;
    using Content = SubscriptionTraits<ProjectContentSubscription>;
    using Simulator = SubscriptionTraits<SimulatorSubscription>;
    using List = SubscriptionTraits<ProjectListSubscription>;
    // Shared by the project-bound kinds, so their expected payloads contain the same project id.
    const AgentProject::ID p1("p1");
    const ProjectFilePath file("a.txt");
    AppServerRestoreTimelineContent timeline;
    timeline.isDetachedHead = true;
    // Builds a snapshot with only the active conversation set. It hides the test helper of the
    // same name within this test.
    const auto conversation = [](const char* id) {
        TranscriptServerMessage::Snapshot snapshot;
        snapshot.activeConversationID = Conversation::ID(id);
        return snapshot;
    };
    // Differs from the first transcript snapshot in two ways, conversation "b" instead of "a" and
    // one message more, which is why that case expects two events.
    auto withMessage = conversation("b");
    withMessage.messages.push_back(AppServerTranscriptMessage("m1", AIMessage::Role::user, {}, true, false));
    ProjectContentSnapshot content;
    content.fileTree = { AppServerFileEntry { ProjectFilePath("Project.json"), false, std::nullopt, std::nullopt } };
    PreviewGroupSnapshot group;
    group.buildOutput = "Compiling";

    // For some kinds the second message leaves the predicate true. Simulator, for example, tests
    // only hasReceivedSnapshot, which a stream's end does not undo. The expected events are
    // therefore labelled from the final state and not simply as "second".
    const std::vector<KindCase> cases {
        kindCase<ProjectIconSubscription>("projectIcon", { p1, true }, R"({"projectID":"p1","preferCompressed":true})",
            Icon::ServerMessage(Icon::ServerMessage::Metadata { std::nullopt, 0 }),
            Icon::ServerMessage(Icon::ServerMessage::Metadata { std::nullopt, 0 }), 0,
            [](const Icon::State& s) { return !(s == Icon::initialState()); }),
        kindCase<GitHubAccountSubscription>("githubAccount", {}, "{}", { GitHubAccountSubscription::Snapshot { std::nullopt } },
            { GitHubSubscriptionFailure { "no account" } }, 0,
            [](const auto& s) { return s.result && std::holds_alternative<GitHubAccountSubscription::Result::Success>(s.result->value); }),
        kindCase<GitHubConnectedSubscription>("githubConnected", {}, "{}", { GitHubConnectedSubscription::Snapshot { true } },
            { GitHubConnectedSubscription::Snapshot { false } }, 0, [](const auto& s) { return s.isConnected == std::optional(true); }),
        kindCase<GitHubRepositoriesSubscription>("githubRepositories", { 42 }, R"({"installationID":42})",
            { GitHubRepositoriesSubscription::Snapshot { {} } }, { GitHubSubscriptionFailure { "gone" } }, 0,
            [](const auto& s) {
                // A failure is a result as well, so testing for a result alone would not tell the
                // two messages apart. The kind of result has to be looked at.
                return s.result && std::holds_alternative<GitHubRepositoriesSubscription::Result::Success>(s.result->value);
            }),
        kindCase<RestoreTimelineSubscription>("restoreTimeline", { p1 }, R"({"projectID":"p1"})", timeline,
            AppServerRestoreTimelineContent {}, 0, [](const Timeline::State& s) { return s.timeline && s.timeline->isDetachedHead; }),
        kindCase<FileDataSubscription>("fileData", { p1, file },
            R"({"projectID":"p1","path":{"_storage":{"nullTerminatedStorage":[97,46,116,120,116,0]}}})", { Data { 'h', 'i' } }, { Data {} },
            0,
            [](const auto& s) {
                // Compared with the full bytes. The second message carries empty data, which is a
                // value of its own and not the same as no data.
                return s.data == std::optional(Data { 'h', 'i' });
            }),
        kindCase<ShareProjectSubscription>("shareProject", { p1 }, R"({"projectID":"p1"})",
            { ShareProjectSubscription::Success { "https://example.com/s/1" } }, { GitHubSubscriptionFailure { "not shared" } }, 0,
            [](const auto& s) {
                // The share link becomes a success, and the failure sent afterwards replaces it.
                return s.result && std::holds_alternative<ShareProjectSubscription::ShareResult::Success>(s.result->value);
            }),
        kindCase<RemixProjectSubscription>("remixProject", { AgentProjectShareIdentifier("share-1"), true },
            R"({"shareID":"share-1","forceCopy":true})", { RemixProjectSubscription::Success { "p9" } },
            { GitHubSubscriptionFailure { "no remix" } }, 0,
            [](const auto& s) { return s.result && std::holds_alternative<RemixProjectSubscription::Result::Success>(s.result->value); }),
        kindCase<FileTextSubscription>("fileText", { p1, file },
            R"({"projectID":"p1","path":{"_storage":{"nullTerminatedStorage":[97,46,116,120,116,0]}}})", { "first" }, { "second" }, 0,
            [](const auto& s) { return s.text == "first"; }),
        kindCase<SimulatorSubscription>("simulator", { p1 }, R"({"projectID":"p1"})",
            Simulator::ServerMessage(SimulatorSnapshotState(SimulatorSnapshotState::Ready { group })),
            Simulator::ServerMessage(SimulatorServerMessages::StreamEnded { PreviewSlotID("s1") }), 1,
            [](const Simulator::State& s) { return s.hasReceivedSnapshot; }),
        // A snapshot that switches the conversation and brings a message reports both.
        kindCase<TranscriptSubscription>("transcript", { p1 }, R"({"projectID":"p1"})", conversation("a"), withMessage, 2,
            [](const Transcript::State& s) { return s.activeConversationID == Conversation::ID("a"); }),
        kindCase<ProjectContentSubscription>("projectContent", { p1 }, R"({"projectID":"p1"})",
            Content::ServerMessage(Content::ServerMessage::SnapshotMessage { content }),
            Content::ServerMessage(Content::ServerMessage::SendStateChanged { AppServerSendState::sending }), 0,
            [](const Content::State& s) { return s.sendState == AppServerSendState::idle && s.hasReceivedSnapshot; }),
        kindCase<ProjectListSubscription>("projectList", {}, "{}", List::ServerMessage(List::ServerMessage::Snapshot { {} }),
            List::ServerMessage(List::ServerMessage::Upsert { p1, named("One") }), 0,
            [](const List::State& s) { return s.projects.empty() && s.hasReceivedSnapshot; }),
    };
    ClientRig rig;
    test::QueueSubscriber client;
    // One connection serves all cases in turn. Cases do not disturb each other because every
    // subscription has its own identifier and is ended before its case returns.
    client.open(*rig.f.server);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(rig, client.connection, client.connectionID);
    }
}

// firstSubscriptionResult() turns a subscription into a single question: subscribe, wait until
// `take` yields a value, return it and unsubscribe. It must also finish when no value can come any
// more.
TEST(AgentProjectControllerIntegrationTests, AQuestionTakesTheFirstResultOfItsSubscriptionOrNothingOnceTheConnectionCloses)
{
    using Account = GitHubAccountSubscription;
    ClientRig rig;
    test::QueueSubscriber client;
    client.open(*rig.f.server);
    std::vector<AppServerSubscriptionID> asked;
    // Read by the script on each request, so the same script first answers and later stays silent.
    bool answers = true;
    rig.script = [&](const AppServerClientMessage& message, const ConnectionID& target) -> std::optional<Task<>> {
        if (auto subscribe = subscribeRequest(message)) {
            asked.push_back(subscribe->subscriptionID);
            rig.accept(target, *subscribe);
            if (answers) {
                const Account::ServerMessage failure { GitHubSubscriptionFailure { "GitHub said no." } };
                rig.sendRaw(target, subscribe->subscriptionID, JSONEncoder().encode(failure));
            }
        }
        return answerNothing();
    };
    // An empty optional means "not yet" and keeps the question waiting; any value ends it.
    const auto take = [](const SubscriptionTraits<Account>::State& state) { return state.result; };
    const auto result = awaitTask(firstSubscriptionResult<Account, Account::Result>(client.connection, {}, take, Controller::logger()));
    ASSERT_TRUE(result);
    // A failure sent by the server is returned like any other result. Only a connection that ends
    // gives no result at all.
    const auto* failure = std::get_if<Account::Result::Failure>(&result->value);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, "GitHub said no.");
    // Ended afterwards, in a task of its own.
    ASSERT_TRUE(spinUntil([&] {
        // The caller gets the answer without waiting for the unsubscribe, so the test has to wait
        // for that message. It must name the subscription that was just asked.
        const auto* ended = std::get_if<AppServerClientMessage::UnsubscribeResource>(&rig.received.back().message.value);
        return ended && ended->subscriptionID == asked.back();
    }));

    answers = false;
    auto unanswered = firstSubscriptionResult<Account, Account::Result>(client.connection, {}, take, Controller::logger());
    // Waits until the server has the second question before closing. Otherwise the close could
    // come before the subscribe, and a different path would be tested.
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 2; }));
    awaitTask(rig.f.server->connections().closeConnection(client.connectionID));
    // Returns empty instead of throwing or hanging, so a caller can treat a lost connection as "no
    // answer".
    EXPECT_FALSE(awaitTask(std::move(unanswered)));
}

// MARK: Project list

TEST(AgentProjectControllerIntegrationTests, ListSyncsKeepOneStatePerListedProjectAndNotifyOnlyRealChanges)
{
    using Projects = ProjectListSubscription::Projects;
    // Calls the list sync directly with prepared lists and records which fields notify. Fields
    // that are set to the same value must stay quiet, because each notification makes its
    // observers work.
    const AgentProject::ID p1("p1");
    const AgentProject::ID p2("p2");
    auto imported = ServerFixture::gitHubProject(77);
    imported.name = "Two";
    // The starting list equals what the rig's server lists, so the first case is a sync without
    // any difference.
    const Projects listed { { p1, named("One", Date(100)) }, { p2, imported } };
    struct Case {
        const char* name;
        // The list handed to the sync after the controller has loaded the starting one.
        Projects next;
        // Ids the controller must hold afterwards, in sorted order.
        std::vector<std::string> present;
        // Of the states kept, by field; of the controller: "statesByID", "githubImports".
        std::vector<std::string> notified;
        bool keepsStates = true;
    };
    // listConversations notifies for each kept project even with equal records, and p2's pending
    // import notifies because the sync clears it. Projects are removed one at a time: with the
    // empty list statesByID notifies twice, once for p1 and once for p2, while githubImports
    // notifies once.
    const std::vector<Case> cases {
        { "identical records", listed, { "p1", "p2" }, { "p1 listConversations", "p2 pendingGitHubImport", "p2 listConversations" } },
        { "a date that changes", { { p1, named("One", Date(200)) }, { p2, imported } }, { "p1", "p2" },
            { "p1 projectUpdatedAt", "p1 listConversations", "p2 pendingGitHubImport", "p2 listConversations" } },
        { "a date that appears", { { p1, named("One") }, { p2, imported } }, { "p1", "p2" },
            { "p1 projectUpdatedAt", "p1 listConversations", "p2 pendingGitHubImport", "p2 listConversations" } },
        { "a project that goes", { { p1, named("One", Date(100)) } }, { "p1" }, { "statesByID", "githubImports", "p1 listConversations" } },
        { "an empty list", {}, {}, { "statesByID", "statesByID", "githubImports" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, since the sync changes the controller and every case is
        // described against the same starting list.
        ClientRig rig;
        rig.addProject("p1", named("One", Date(100)));
        rig.addProject("p2", imported);
        rig.start();
        ASSERT_TRUE(rig.loaded());
        auto& controller = *rig.controller;
        // The icon of a project that goes is ended on the connection.
        auto icon = awaitTask(controller.connection.value()->subscribe(ProjectIconSubscription { p2 }));
        controller.projectList().state(p2)->iconSubscription.set(icon);
        // Set by hand next to an existing record. The record makes the pending import obsolete, so
        // the sync has to clear it wherever p2 is still listed.
        controller.projectList().state(p2)->pendingGitHubImport.set(AgentProjectState::PendingGitHubImport { "octo/app", 77 });
        std::vector<std::string> notified;
        // Holds the observations for the length of the case. It is filled only after the
        // preparations above, so those are not counted.
        std::vector<ObservableSubscription> watching;
        const auto watch = [&](const std::string& name, const auto& field) {
            // The name is copied into the observer because the argument is a temporary at the call
            // sites; the result list is shared by reference.
            watching.push_back(field.changes().observe([&notified, name](std::uint64_t) { notified.push_back(name); }));
        };
        watch("statesByID", controller.statesByID);
        watch("githubImports", controller.githubImports);
        // The observed states are still held by the observers' source only through the controller,
        // so names are fixed here while both projects exist. After a removal, the expected lists
        // show that the fields of the leaving project do not notify.
        for (const auto& [id, state] : std::map<std::string, std::shared_ptr<AgentProjectState>> {
                 { "p1", controller.projectList().state(p1) }, { "p2", controller.projectList().state(p2) } }) {
            watch(id + " projectName", state->projectName);
            watch(id + " projectCreatedAt", state->projectCreatedAt);
            watch(id + " projectUpdatedAt", state->projectUpdatedAt);
            watch(id + " projectAccentColor", state->projectAccentColor);
            watch(id + " isRemix", state->isRemix);
            watch(id + " githubImportID", state->githubImportID);
            watch(id + " githubBranch", state->githubBranch);
            watch(id + " pendingGitHubImport", state->pendingGitHubImport);
            watch(id + " listSupportedPlatforms", state->listSupportedPlatforms);
            watch(id + " listConversations", state->listConversations);
            watch(id + " listConversationID", state->listConversationID);
        }
        const auto before = controller.projectList().state(p1);
        // Everything received after this point was caused by the sync.
        const auto receivedBefore = rig.received.size();
        // Runs to its end within the call, so the notifications can be compared right after it
        // without any waiting.
        controller.projectList().syncProjectList({ c.next, true });
        std::vector<std::string> present;
        for (const auto& [id, state] : controller.statesByID.value())
            present.push_back(id.rawValue());
        // The order in which the map is walked is not part of the check.
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, c.present);
        std::sort(notified.begin(), notified.end());
        auto expected = c.notified;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(notified, expected);
        // Skipped for the empty list, where p1 is gone. Wherever p1 stays, it must be the same
        // object, since views hold on to it.
        if (controller.projectList().state(p1)) {
            EXPECT_EQ(controller.projectList().state(p1), before);
        }
        // p2 holds the only import, so its presence decides two things at once: whether
        // githubImports is empty and whether an unsubscribe for its icon must follow.
        const bool p2Went = !c.next.contains(p2);
        EXPECT_EQ(controller.githubImports.value().empty(), p2Went);
        if (p2Went) {
            // Ended in a task of its own, on the connection.
            ASSERT_TRUE(spinUntil([&] { return rig.received.size() > receivedBefore; }));
            const auto* ended = std::get_if<AppServerClientMessage::UnsubscribeResource>(&rig.received.back().message.value);
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->subscriptionID, icon->id().base);
        } else {
            EXPECT_FALSE(controller.projectList().state(p2)->pendingGitHubImport.value());
            // With p2 still listed nothing may be sent. The wait gives a wrong unsubscribe time to
            // arrive before the counts are compared.
            settle();
            EXPECT_EQ(rig.received.size(), receivedBefore);
        }
    }
}

// Checks that a project that leaves the list and returns carries nothing over, and that a state
// created locally is removed by the next confirmed list that does not contain it.
TEST(AgentProjectControllerIntegrationTests, AProjectThatComesBackGetsAFreshStateAndALocalOneLivesUntilAListLacksIt)
{
    ClientRig rig;
    rig.addProject("p1", named("One"));
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& controller = *rig.controller;
    const AgentProject::ID p1("p1");
    const AgentProject::ID local("local");
    // Holding the old state also makes the later pointer comparison reliable: while it lives, a
    // new state cannot get the same address.
    const auto first = controller.projectList().state(p1);
    // Leaves a mark on the old state. If the returning project showed it, the old object or its
    // values would have been reused.
    first->transportError.set("failed once");
    rig.script = [](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        // The import is accepted without being carried out, so no record for it ever joins the
        // server's list.
        if (std::holds_alternative<AppServerClientMessage::ImportGitHubProject>(message.value))
            return answerNothing();
        return std::nullopt;
    };
    // A placeholder waits for its record: an import is not in the list yet.
    awaitTask(controller.importGitHubProject(local, "app", QUrl("https://github.com/octo/app.git"), "octo/app", 77));
    ASSERT_TRUE(controller.projectList().state(local));

    // The server's list changes as it tells every subscriber.
    using Message = ProjectListSubscription::ServerMessage;
    // The message deletes only p1, yet the resulting list also lacks "local". The sync compares
    // the whole list with the states, so both go.
    rig.f.server->fanOut().publish("projectList", Message(Message::Delete { p1 }));
    ASSERT_TRUE(spinUntil([&] { return !controller.projectList().state(p1); }));
    // Checked without another wait: both removals belong to the same sync.
    EXPECT_FALSE(controller.projectList().state(local));
    rig.f.server->fanOut().publish("projectList", Message(Message::Upsert { p1, named("One") }));
    ASSERT_TRUE(spinUntil([&] { return controller.projectList().state(p1) != nullptr; }));
    EXPECT_NE(controller.projectList().state(p1), first);
    EXPECT_FALSE(controller.projectList().state(p1)->transportError.value());
    EXPECT_EQ(controller.projectList().state(p1)->projectName.value(), std::optional<std::string>("One"));
}

// MARK: Requests

TEST(AgentProjectControllerIntegrationTests, ARequestGoesOutOnTheConnectionOfItsMomentAndOnlyThen)
{
    // A request is bound to the connection present when it is started, not when it is actually
    // sent. Without a connection it is dropped and not queued.
    ClientRig rig;
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& controller = *rig.controller;
    rig.script = [](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        // Subscriptions still go to the server. Everything else is taken in and answered with
        // nothing, so no request has any effect there.
        if (subscribeRequest(message))
            return std::nullopt;
        return answerNothing();
    };
    // Read while the controller's connection is the only one. After the second client opens,
    // front() might no longer name it.
    const auto firstID = test::connections(*rig.f.server).connectionIDs().front();
    test::QueueSubscriber other;
    other.open(*rig.f.server);
    const auto old = controller.connection.value();
    const AgentProject::ID p1("p1");
    const auto receivedBefore = rig.received.size();
    controller.startReportedRequest(AppServerClientMessage::DeleteProject { p1 });
    controller.refreshGitHubBranchState(p1);
    // Swapped right after both calls, before their tasks have had to run. Reading the connection
    // inside those tasks would send the requests to the second client.
    controller.connection.set(other.connection);
    // Exactly two messages are expected, and the loop below checks that both came in over the
    // first connection.
    ASSERT_TRUE(spinUntil([&] { return rig.received.size() == receivedBefore + 2; }));
    for (std::size_t i = receivedBefore; i < rig.received.size(); ++i)
        EXPECT_EQ(rig.received[i].connectionID, firstID);

    // Without a connection nothing goes, then or later.
    controller.connection.set(nullptr);
    controller.startReportedRequest(AppServerClientMessage::StopAgent { p1 });
    awaitTask(controller.refreshProjects());
    // The old connection comes back, and the waiting below shows that the requests made in between
    // are not caught up on.
    controller.connection.set(old);
    settle();
    EXPECT_EQ(rig.received.size(), receivedBefore + 2);
}

// The send comes first and the placeholder second. In this order a refused import leaves no
// project behind that would never get a record.
TEST(AgentProjectControllerIntegrationTests, AGitHubImportLeavesAPlaceholderOnlyWhenItsSendDidNotFail)
{
    ClientRig rig;
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& controller = *rig.controller;
    const AgentProject::ID id("new");
    const QUrl cloneURL("https://github.com/octo/app.git");
    rig.script = [](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        if (std::holds_alternative<AppServerClientMessage::ImportGitHubProject>(message.value))
            return refuse();
        return std::nullopt;
    };
    // Counts changes of the whole map. A placeholder added and removed again would leave the same
    // map but would still be noticed here.
    Notified statesChanged(controller.statesByID);
    // The server's refusal reaches the caller as an exception, unlike a failed chat message, which
    // is shown in the project instead.
    EXPECT_THROW(awaitTask(controller.importGitHubProject(id, "app", cloneURL, "octo/app", 77)), Refused);
    EXPECT_FALSE(controller.projectList().state(id));
    EXPECT_EQ(statesChanged.count, 0);

    // Sent: the placeholder replaces whatever state was there.
    rig.script = [](const AppServerClientMessage&, const ConnectionID&) -> std::optional<Task<>> { return answerNothing(); };
    // A state under the same id, to show that the import replaces it and does not add its data to
    // it.
    auto earlier = std::make_shared<AgentProjectState>();
    controller.statesByID.mutate([&](auto& states) { states.emplace(id, earlier); });
    awaitTask(controller.importGitHubProject(id, "app", cloneURL, "octo/app", 77));
    const auto* sent = std::get_if<AppServerClientMessage::ImportGitHubProject>(&rig.received.back().message.value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->id, id);
    EXPECT_EQ(sent->name, "app");
    EXPECT_EQ(sent->cloneURL, cloneURL);
    EXPECT_EQ(sent->sourceRepository, "octo/app");
    EXPECT_EQ(sent->installationID, 77);
    const auto placeholder = controller.projectList().state(id);
    ASSERT_TRUE(placeholder);
    // A different object than `earlier`, so nothing the earlier state held can show in the
    // placeholder.
    EXPECT_NE(placeholder, earlier);
    ASSERT_TRUE(placeholder->pendingGitHubImport.value());
    EXPECT_EQ(placeholder->pendingGitHubImport.value()->repoSlug, "octo/app");
    EXPECT_EQ(placeholder->pendingGitHubImport.value()->installationID, 77);
    // The placeholder knows the repository but no name. The name belongs to the record, which
    // arrives with the list.
    EXPECT_FALSE(placeholder->projectName.value());
}

// Without a connection there is no send that could fail, so the call returns normally and the
// placeholder is made. Compare the refused send, which throws and leaves nothing.
TEST(AgentProjectControllerIntegrationTests, OfflineAnImportSendsNothingAndStillLeavesItsPlaceholder)
{
    ClientRig rig;
    rig.startOffline();
    ASSERT_TRUE(rig.loaded());
    const AgentProject::ID id("new");
    awaitTask(rig.controller->importGitHubProject(id, "app", QUrl("https://github.com/octo/app.git"), "octo/app", 77));
    ASSERT_TRUE(rig.controller->projectList().state(id));
    EXPECT_EQ(rig.controller->projectList().state(id)->pendingGitHubImport.value()->repoSlug, "octo/app");
    EXPECT_TRUE(rig.received.empty());
}

// cloneSibling() reads the repository from an existing project's import and imports it again under
// an id it makes itself. The address is built from the slug, so the slug has to be checked before
// anything is sent.
TEST(AgentProjectControllerIntegrationTests, ASiblingCloneImportsTheRepositoryUnderANewLowerCaseIdentifier)
{
    struct Case {
        // The slug as the project's record holds it.
        const char* slug;
        const char* name;
        // The part expected between the host and ".git". It differs from the slug for
        // "owner/app/", whose trailing slash must not end up in the address.
        const char* path;
    };
    // "owner/app/" gives the name "app" and the path "owner/app". Dots and underscores in a name
    // are kept, so "my_app.swift" is not cut at its dot.
    for (const Case& c : { Case { "owner/app", "app", "owner/app" }, Case { "owner/app/", "app", "owner/app" },
             Case { "Octo-Org/my_app.swift", "my_app.swift", "Octo-Org/my_app.swift" } }) {
        SCOPED_TRACE(c.slug);
        ClientRig rig;
        auto record = ServerFixture::gitHubProject(77);
        record.githubImport->repoSlug = c.slug;
        rig.addProject("p1", record);
        rig.addProject("plain", named("Plain"));
        rig.start();
        ASSERT_TRUE(rig.loaded());
        rig.script = [](const AppServerClientMessage&, const ConnectionID&) -> std::optional<Task<>> { return answerNothing(); };
        const auto id = awaitTask(rig.controller->cloneSibling(AgentProject::ID("p1")));
        const auto* sent = std::get_if<AppServerClientMessage::ImportGitHubProject>(&rig.received.back().message.value);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->id, id);
        // Parsing the id and printing it in lower case must give the same text, which means it is
        // a UUID in lower case.
        EXPECT_EQ(id.rawValue(), UUID::fromString(id.rawValue())->lowercased());
        EXPECT_EQ(sent->name, c.name);
        // The slug is passed on unchanged, trailing slash included. Only the name and the address
        // use the tidied form.
        EXPECT_EQ(sent->sourceRepository, c.slug);
        EXPECT_EQ(sent->cloneURL, QUrl(QString("https://github.com/") + c.path + ".git"));
        EXPECT_EQ(sent->installationID, 77);

        const auto receivedBefore = rig.received.size();
        // A project without an import has no repository to clone. The call fails before sending,
        // as the unchanged count shows.
        EXPECT_THROW(awaitTask(rig.controller->cloneSibling(AgentProject::ID("plain"))), Controller::SiblingCloneError);
        EXPECT_EQ(rig.received.size(), receivedBefore);
    }

    // A slug that is not strictly owner/name makes no address: nothing is sent and the slug is
    // named. Some of these would otherwise reach another path or query of the host.
    for (const char* slug : { "octo/my app", "app", "", "octo/../evil", "../octo/app", "octo/app/extra", "octo/app?x=1", "octo/app#top",
             "octo/%2e%2e", "octo@evil.example/app", "octo//app", "./app" }) {
        SCOPED_TRACE(slug);
        // A server starts with the registry its folder holds: each rig's starts on an empty one.
        std::filesystem::remove_all(test::temporaryRoot() / "base");
        ClientRig rig;
        auto record = ServerFixture::gitHubProject(77);
        record.githubImport->repoSlug = slug;
        rig.addProject("p1", record);
        rig.start();
        ASSERT_TRUE(rig.loaded());
        const auto receivedBefore = rig.received.size();
        try {
            awaitTask(rig.controller->cloneSibling(AgentProject::ID("p1")));
            // Reached only if no exception came, which would mean that a malformed slug was
            // accepted.
            ADD_FAILURE() << "the clone went ahead";
        } catch (const Controller::SiblingCloneError& error) {
            EXPECT_EQ(error.errorCase(), Controller::SiblingCloneError::Case::invalidSlug);
            // The error carries the slug exactly as stored, so a message can show the user what is
            // wrong with it.
            EXPECT_EQ(error.slug(), slug);
        }
        EXPECT_EQ(rig.received.size(), receivedBefore);
        // Only p1 is left, so the failed clone did not leave a placeholder either.
        EXPECT_EQ(rig.controller->statesByID.value().size(), 1u);
    }
}

// The two dates of 20 and the two undated projects test stability: equal entries must keep the
// order in which they were passed, not the order in which they were added.
TEST(AgentProjectControllerIntegrationTests, ProjectsOrderNewestFirstWithUndatedOnesLastInTheirGivenOrder)
{
    ClientRig rig;
    rig.addProject("old", named("Old", Date(10)));
    rig.addProject("new", named("New", Date(30)));
    rig.addProject("undated-1", named("U1"));
    rig.addProject("tie-1", named("T1", Date(20)));
    rig.addProject("undated-2", named("U2"));
    rig.addProject("tie-2", named("T2", Date(20)));
    rig.start();
    ASSERT_TRUE(rig.loaded());
    const auto ids = [](std::vector<std::string> texts) {
        std::vector<AgentProject::ID> result;
        for (const auto& text : texts)
            result.emplace_back(text);
        return result;
    };
    // Sorting by date gives 30, 20, 20, 10 and then the undated ones. "tie-2" comes before
    // "tie-1", and "undated-2" before "undated-1", because that is how the argument has them.
    EXPECT_EQ(rig.controller->projectList().orderedByUpdate(ids({ "undated-2", "old", "tie-2", "undated-1", "new", "tie-1" })),
        ids({ "new", "tie-2", "tie-1", "old", "undated-2", "undated-1" }));
}

// MARK: File edits

TEST(AgentProjectControllerIntegrationTests, ALocalEditRetiresOnceTheServersTextEqualsItAndOnlyForTheOpenFile)
{
    // While a file is being edited, the local text hides the server's. It may be dropped only when
    // the server's text equals it, or characters typed since the last write would be lost on
    // screen.
    ClientRig rig;
    rig.addProject("p1", named("One"));
    const auto folder = rig.f.server->agentProvisioning().projectDirectoryURL(AgentProject::ID("p1"));
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the server is asked to read it.
    const auto write = [&](const char* name, const char* text) { std::ofstream(folder / name) << text; };
    write("a.txt", "hello");
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& controller = *rig.controller;
    const AgentProject::ID p1("p1");
    const ProjectFilePath a("a.txt");
    auto state = controller.projectList().state(p1);
    auto subscription = awaitTask(controller.connection.value()->subscribe(FileTextSubscription { p1, a }));
    auto file = std::make_shared<FileContent>(a, subscription);
    file->localText.set("hello!");
    state->fileContent.set(file);
    // Watches the subscription for this file object. It compares each text from the server with
    // the file's local text and clears the local text when they are equal.
    controller.fileEditing().startLocalEditRetirement(subscription, p1, file);
    // The server's first text is "hello" while the local one is "hello!". The snapshot has to be
    // in before the check, otherwise the comparison would not have happened yet.
    ASSERT_TRUE(spinUntil([&] { return subscription->state().hasReceivedSnapshot; }));
    settle();
    // One character apart: the edit is still the newer text.
    EXPECT_EQ(file->localText.value(), std::optional<std::string>("hello!"));

    write("a.txt", "hello!");
    // The test changes the file behind the server's back, so it asks for the new text to be
    // published itself.
    awaitTask(rig.f.server->projectFiles().publishFileText(p1, { a }));
    ASSERT_TRUE(spinUntil([&] { return !file->localText.value(); }));
    // With the local text gone, text() falls back to the server's, which is equal. The user sees
    // no change when the edit retires.
    EXPECT_EQ(file->text(), "hello!");

    // Another file opened: the old watch ends at its next change without touching either file.
    file->localText.set("zzz");
    // Both files get the local text that the server is about to send. Only the check for the open
    // file can then keep the edits from being retired.
    auto other = std::make_shared<FileContent>(ProjectFilePath("b.txt"));
    other->localText.set("zzz");
    state->fileContent.set(other);
    write("a.txt", "zzz");
    awaitTask(rig.f.server->projectFiles().publishFileText(p1, { a }));
    // Waits for the text to reach the subscription, so the old watch has had its chance to act
    // before both files are checked.
    ASSERT_TRUE(spinUntil([&] { return subscription->state().text == "zzz"; }));
    settle();
    EXPECT_EQ(file->localText.value(), std::optional<std::string>("zzz"));
    EXPECT_EQ(other->localText.value(), std::optional<std::string>("zzz"));
}

// Checks that writes to one file are collected. Two edits within the delay give one message with
// the last text and one completion, not two.
TEST(AgentProjectControllerIntegrationTests, EditedTextReachesTheServerHalfASecondAfterTheLastChange)
{
    ClientRig rig;
    // Time moves only when the test advances it, so the delay is tested without waiting and
    // without depending on the machine's speed.
    ManualClock clock;
    rig.addProject("p1", named("One"));
    // Made directly and not through rig.start(), because the clock has to be passed in.
    rig.controller = Controller::make(rig.localClient(), std::nullopt, {}, clock);
    ASSERT_TRUE(rig.loaded());
    rig.script = [](const AppServerClientMessage&, const ConnectionID&) -> std::optional<Task<>> { return answerNothing(); };
    const FileIdentifier file { AgentProject::ID("p1"), ProjectFilePath("a.txt") };
    int completions = 0;
    rig.controller->writeScheduler.schedule(file, "one", [&] { ++completions; });
    // Same file as above, so this call replaces the pending "one" together with its completion.
    rig.controller->writeScheduler.schedule(file, "two", [&] { ++completions; });
    // The alarm must be set before the clock moves. An advance made earlier would be over by the
    // time the scheduler started to wait.
    ASSERT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() > 0; }));
    const auto receivedBefore = rig.received.size();
    clock.advance(FileWriteScheduler::delay);
    ASSERT_TRUE(spinUntil([&] { return completions == 1; }));
    // One message more than before: "one" was never sent.
    ASSERT_EQ(rig.received.size(), receivedBefore + 1);
    const auto* sent = std::get_if<AppServerClientMessage::WriteFile>(&rig.received.back().message.value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->content, "two");
    EXPECT_EQ(sent->path, file.path);
}

// MARK: Remote servers

TEST(AgentProjectControllerIntegrationTests, AControllerOfARemoteServerLoadsItsListThroughTheBridge)
{
    // Joins a remote client to the rig's server through a pair of in-memory transport ends, so the
    // controller is tested over the encoded protocol without a network.
    ClientRig rig;
    rig.addProject("p1", named("One"));
    auto [clientEnd, serverEnd] = test::InMemoryTransport::makePair();
    // Serves the far end for as long as the transport is open. The task is kept, because the test
    // has to wait for its end.
    auto serving = AppServerBridge::serve(serverEnd, rig.f.server->connectionOpener());
    const ServerIdentity identity(ServerIdentity::Bonjour { "host-1" });
    rig.controller = Controller::make(std::make_shared<RemoteAppClient>(clientEnd, test::remoteHello()), identity);
    ASSERT_TRUE(rig.loaded());
    EXPECT_EQ(rig.controller->connectionState.value(), Controller::ConnectionState::connected);
    // The identity given at creation is the one reported, and it is how a remote controller is
    // told from the in-process one.
    EXPECT_EQ(rig.controller->serverIdentity(), std::optional(identity));
    ASSERT_TRUE(rig.controller->projectList().state(AgentProject::ID("p1")));
    EXPECT_EQ(rig.controller->projectList().state(AgentProject::ID("p1"))->projectName.value(), std::optional<std::string>("One"));
    // A remote project's files are not on this machine, so the client has no file system
    // information to offer.
    EXPECT_FALSE(rig.controller->client().fileSystemInfo(AgentProject::ID("p1")));

    // Closing the client's end is noticed by the controller as a lost connection.
    awaitTask(clientEnd->close());
    ASSERT_TRUE(spinUntil([&] { return rig.controller->connectionState.value() == Controller::ConnectionState::disconnected; }));
    // The bridge uses the rig's server, so it has to finish before the rig is destroyed at the end
    // of the test.
    awaitTask(std::move(serving));
}


// A connected controller that observes project "p", whose requests other than subscriptions
// are taken in by the rig (or refused once `refusing` is set).
struct ObservedRig : ClientRig {
    // Read for every request, so a test can switch between taking in and refusing at any point
    // without installing a new script.
    bool refusing = false;
    const AgentProject::ID id { "p" };
    ObservedRig()
    {
        addProject("p", named("Pea"));
        // Installed before start(), so it covers the first messages too. It captures `this`, so
        // the rig has to stay where it was made.
        script = [this](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
            if (std::holds_alternative<AppServerClientMessage::SubscribeResource>(message.value)
                || std::holds_alternative<AppServerClientMessage::UnsubscribeResource>(message.value))
                return std::nullopt;
            return refusing ? refuse() : answerNothing();
        };
        start();
        EXPECT_TRUE(loaded());
        // Subscribes to the project's content, transcript and simulator, which the helpers below
        // and most tests built on this rig rely on.
        awaitTask(controller->beginEditorObservation(id));
        // The server's first states would overwrite what a test sets before them.
        EXPECT_TRUE(spinUntil([&] {
            return state().transcriptSubscription.value() && transcript().state().hasReceivedSnapshot;
        }));
        settle();
    }
    // Requires the project to be listed. The lookup returns a null pointer for an unknown project,
    // and it is dereferenced here.
    AgentProjectState& state() { return *controller->projectList().state(id); }
    // Requires the project to be observed: after the last release there is no transcript
    // subscription to refer to.
    Subscription<TranscriptSubscription>& transcript() { return *state().transcriptSubscription.value(); }
    // Changes only the client's copy. The server does not learn of it, and a later snapshot would
    // replace it.
    void setTranscript(const std::function<void(TranscriptSubscription::State&)>& change) { transcript().updateState(change); }
};

// The lookups take any project id and must give a plain answer for ones they do not know, since
// views may ask about a project that has just gone.
TEST(AgentProjectControllerIntegrationTests, LookupsAnswerForListedUnlistedAndRemovedProjects)
{
    ClientRig rig;
    auto imported = ServerFixture::gitHubProject(77);
    imported.name = "Two";
    imported.createdAt = Date(150);
    imported.updatedAt = Date(200);
    const SupportedPlatforms phoneAndWatch(true, false, false, true);
    imported.supportedPlatforms = phoneAndWatch;
    rig.addProject("p2", imported);
    rig.addProject("p1", named("One", Date(100)));
    // The lookups answer from the list's records: no opening brings them in line with a folder.
    rig.script = [&rig](const AppServerClientMessage& message, const ConnectionID& connection) -> std::optional<Task<>> {
        return holdContentSubscription(rig, message, connection);
    };
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& c = *rig.controller;
    // The listed project is observed, its agent at work in conversation "c".
    const AgentProject::ID p2("p2");
    // Observation brings the subscriptions whose states are filled in below. Without them there
    // would be no agent state and no usage to read.
    awaitTask(c.beginEditorObservation(p2));
    ASSERT_TRUE(spinUntil([&] { return c.projectList().state(p2)->transcriptSubscription.value()->state().hasReceivedSnapshot; }));
    settle();
    // Observing an id that the server does not list must complete instead of waiting for a project
    // that never comes.
    awaitTask(c.beginEditorObservation(AgentProject::ID("unlisted")));
    c.deleteProject(AgentProject::ID("p1"));
    // The content subscription is held unanswered by the script, so its state is set by hand.
    // `stopping` is chosen to show that an agent counts as busy until it has really stopped.
    c.projectList().state(p2)->projectContentSubscription.value()->updateState([](auto& content) {
        content.hasReceivedSnapshot = true;
        content.sendState = AppServerSendState::stopping;
    });
    c.projectList().state(p2)->transcriptSubscription.value()->updateState([](TranscriptSubscription::State& t) {
        t.conversations = { conversation("c", AIModel::Family::sonnet) };
        t.activeConversationID = Conversation::ID("c");
        AIUsage usage;
        // 50000 tokens give the 0.25 expected in the table, which corresponds to a window of
        // 200000 tokens. No window is reported in the result below.
        usage.inputTokens = 50000;
        t.turnResult = AppServerTurnResult { usage, std::nullopt };
    });
    struct Row {
        std::string id;
        std::string name;
        std::optional<Date> createdAt;
        std::optional<Date> updatedAt;
        std::optional<SupportedPlatforms> platforms;
        bool imported;
        bool busy;
        std::optional<double> usage;
    };
    // The unlisted and the deleted project give the same answers: the name "Project", no dates, no
    // platforms, not busy and no usage.
    for (const auto& row : std::vector<Row> { { "p2", "Two", Date(150), Date(200), phoneAndWatch, true, true, 0.25 },
             { "unlisted", "Project", std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt },
             { "p1", "Project", std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt } }) {
        SCOPED_TRACE(row.id);
        const AgentProject::ID id(row.id);
        EXPECT_EQ(c.projectList().projectName(id), row.name);
        EXPECT_EQ(c.projectList().state(id) ? c.projectList().state(id)->projectCreatedAt.value() : std::nullopt, row.createdAt);
        EXPECT_EQ(c.projectList().projectUpdatedAt(id), row.updatedAt);
        EXPECT_EQ(c.projectList().supportedPlatforms(id), row.platforms);
        EXPECT_EQ(c.projectList().githubImport(id).has_value(), row.imported);
        EXPECT_EQ(c.conversation().isAgentBusy(id), row.busy);
        EXPECT_EQ(c.conversation().contextUsageFraction(id, Conversation::ID("c")), row.usage);
    }
    EXPECT_EQ(c.projectList().githubImport(p2)->repoSlug, "octo/app");
    EXPECT_EQ(c.projectList().projectID("octo/app", 77), std::optional(AgentProject::ID("p2")));
    // The repository alone is not enough. The same slug under another installation is a different
    // import.
    EXPECT_FALSE(c.projectList().projectID("octo/app", 78));
    EXPECT_EQ(c.projectList().projectIDs().size(), 2u);
    EXPECT_FALSE(c.projectList().supportedPlatforms(AgentProject::ID("p1")));
}

// Sonnet with 150000 tokens gives 0.75 although a window of 100000 is reported, so the share is
// taken of 200000 and not of the reported window. The two GPT rows use the same 10000 tokens:
// without a window the share is 0.0, with a window of 12000 there is no share at all.
TEST(AgentProjectControllerIntegrationTests, ContextUsageFollowsTheModelsWindowRules)
{
    ObservedRig rig;
    struct Row {
        AIModel::Family family;
        std::int64_t input;
        std::int64_t output;
        // The window reported with the turn, if there was one.
        std::optional<std::int64_t> window;
        // Empty means that no share can be given, which is different from a share of 0.
        std::optional<double> fraction;
    };
    for (const auto& row : std::vector<Row> { { AIModel::Family::sonnet, 150000, 5, 100000, 0.75 },
             { AIModel::Family::opus, 500000, 0, std::nullopt, 1.0 }, { AIModel::Family::gpt5_5, 6000, 4000, std::nullopt, 0.0 },
             { AIModel::Family::gpt5_4, 6000, 4000, 12000, std::nullopt } }) {
        // Replaces the model and the usage together, because the rule that applies depends on the
        // conversation's model.
        rig.setTranscript([&](TranscriptSubscription::State& t) {
            t.conversations = { conversation("c", row.family) };
            t.activeConversationID = Conversation::ID("c");
            t.hasReceivedSnapshot = true;
            AIUsage usage;
            usage.inputTokens = row.input;
            usage.outputTokens = row.output;
            t.turnResult = AppServerTurnResult { usage, row.window };
        });
        EXPECT_EQ(rig.controller->conversation().contextUsageFraction(rig.id, Conversation::ID("c")), row.fraction);
    }
    // The turn's usage belongs to the active conversation, so another id gets no share and not
    // that of "c".
    EXPECT_FALSE(rig.controller->conversation().contextUsageFraction(rig.id, Conversation::ID("other")));
}

TEST(AgentProjectControllerIntegrationTests, ConversationChoicesSendWhatTheyPromise)
{
    // selectModel() returns true when it had to start a new conversation and false otherwise.
    // False also covers the case where nothing was sent, so the checks count messages as well.
    ObservedRig rig;
    auto& c = *rig.controller;
    rig.setTranscript([](TranscriptSubscription::State& t) {
        t.conversations = { conversation("a", AIModel::Family::sonnet), conversation("b", AIModel::Family::gpt5_5) };
        t.activeConversationID = Conversation::ID("a");
        t.hasReceivedSnapshot = true;
    });
    // Text still shown as pending belongs to the conversation being left, so switching has to
    // clear it.
    rig.state().pendingUserMessageText.set("typed");

    // Switching to the current one still sends; an unknown one sends nothing.
    c.conversation().switchConversation(rig.id, Conversation::ID("a"));
    // The request is sent in a task of its own. The waiting lets it arrive before the messages are
    // counted.
    settle();
    EXPECT_EQ(sentCount<AppServerClientMessage::SetActiveConversation>(rig), 1u);
    EXPECT_FALSE(rig.state().pendingUserMessageText.value());
    c.conversation().switchConversation(rig.id, Conversation::ID("zzz"));
    settle();
    // Still 1: an id that is not among the known conversations is turned down on the client.
    EXPECT_EQ(sentCount<AppServerClientMessage::SetActiveConversation>(rig), 1u);

    // Same provider: the model is set; another provider: a new conversation.
    EXPECT_FALSE(awaitTask(c.conversation().selectModel(AIModel::Family::opus, rig.id)));
    ASSERT_TRUE(lastSent<AppServerClientMessage::SetConversationModel>(rig));
    EXPECT_EQ(lastSent<AppServerClientMessage::SetConversationModel>(rig)->model, AIModel::Family::opus);
    // Already opus although the server has answered with nothing, so the choice is shown at once
    // and not only after a new snapshot.
    EXPECT_EQ(c.conversation().modelFamily(rig.id, Conversation::ID("a")), AIModel::Family::opus);
    c.conversation().switchConversation(rig.id, Conversation::ID("b"));
    // The current conversation changes before the server confirms it. The model choices that
    // follow therefore apply to "b".
    EXPECT_EQ(c.conversation().currentConversationID(rig.id), std::optional(Conversation::ID("b")));
    // From one GPT model to another: same provider, so the conversation is kept and a second model
    // message goes out.
    EXPECT_FALSE(awaitTask(c.conversation().selectModel(AIModel::Family::gpt5_4, rig.id)));
    EXPECT_EQ(sentCount<AppServerClientMessage::SetConversationModel>(rig), 2u);
    EXPECT_TRUE(awaitTask(c.conversation().selectModel(AIModel::Family::sonnet, rig.id)));
    // No third model message: with a new conversation the model of the old one is left alone.
    EXPECT_EQ(sentCount<AppServerClientMessage::SetConversationModel>(rig), 2u);
    const auto* fresh = lastSent<AppServerClientMessage::SetActiveConversation>(rig);
    ASSERT_TRUE(fresh);
    // A SetActiveConversation message without an id is how a new conversation is asked for.
    EXPECT_FALSE(fresh->conversationID);
    EXPECT_FALSE(c.conversation().currentConversationID(rig.id));
    // No current conversation: nothing to choose for.
    EXPECT_FALSE(awaitTask(c.conversation().selectModel(AIModel::Family::opus, rig.id)));
    EXPECT_EQ(sentCount<AppServerClientMessage::SetConversationModel>(rig), 2u);

    // A GPT model over a Claude one starts a new conversation as well.
    rig.setTranscript([](TranscriptSubscription::State& t) {
        t.conversations = { conversation("d", AIModel::Family::sonnet) };
        t.activeConversationID = Conversation::ID("d");
        t.pendingActiveConversationID = std::nullopt;
        t.hasPendingActiveConversationIDClear = false;
    });
    // Earlier steps have sent such messages already, so the check compares with this count and not
    // with a fixed number.
    const auto newConversations = sentCount<AppServerClientMessage::SetActiveConversation>(rig);
    EXPECT_TRUE(awaitTask(c.conversation().selectModel(AIModel::Family::gpt5_5, rig.id)));
    EXPECT_EQ(sentCount<AppServerClientMessage::SetActiveConversation>(rig), newConversations + 1);
    EXPECT_FALSE(lastSent<AppServerClientMessage::SetActiveConversation>(rig)->conversationID);
    EXPECT_EQ(sentCount<AppServerClientMessage::SetConversationModel>(rig), 2u);
}

// createProject() sends first and adds the state afterwards, as an import does. A refused creation
// must not leave a project that exists only on the client.
TEST(AgentProjectControllerIntegrationTests, CreationInstallsAPlaceholderOnlyAfterTheSendSucceeded)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    const auto made = awaitTask(c.createProject(std::nullopt, "New", SupportedPlatforms {}, SystemAdditions {}));
    // Without an id from the caller one is made: 36 characters is the length of a UUID with its
    // hyphens, and the next check requires lower case.
    EXPECT_EQ(made.rawValue().size(), 36u);
    EXPECT_EQ(QString::fromStdString(made.rawValue()).toLower().toStdString(), made.rawValue());
    EXPECT_TRUE(c.projectList().state(made));
    ASSERT_TRUE(lastSent<AppServerClientMessage::CreateProject>(rig));
    EXPECT_EQ(lastSent<AppServerClientMessage::CreateProject>(rig)->name, "New");

    rig.refusing = true;
    // Compared after the refusal, to show that the map did not grow under some other id either.
    const auto before = c.statesByID.value().size();
    EXPECT_THROW(awaitTask(c.createProject(AgentProject::ID("x"), "X", SupportedPlatforms {}, SystemAdditions {})), Refused);
    EXPECT_EQ(c.statesByID.value().size(), before);
    EXPECT_FALSE(c.projectList().state(AgentProject::ID("x")));

    rig.refusing = false;
    // An id unknown to the client is still sent. Whether the project exists is for the server to
    // decide.
    c.deleteProject(AgentProject::ID("never-known"));
    // Both paths have to go out in one message as a set, not as one request per file.
    const std::set<ProjectFilePath> paths { ProjectFilePath("a.swift"), ProjectFilePath("b/c.swift") };
    c.fileEditing().deleteFiles(rig.id, paths);
    settle();
    ASSERT_TRUE(lastSent<AppServerClientMessage::DeleteProject>(rig));
    EXPECT_EQ(lastSent<AppServerClientMessage::DeleteProject>(rig)->projectID, AgentProject::ID("never-known"));
    ASSERT_TRUE(lastSent<AppServerClientMessage::DeleteFiles>(rig));
    EXPECT_EQ(lastSent<AppServerClientMessage::DeleteFiles>(rig)->paths, paths);
}

// Offline, creating a project works locally, but a message must not look as if it had been sent:
// the text does not become pending, and the project shows the reason instead.
TEST(AgentProjectControllerIntegrationTests, OfflineCreationAndSendingSendNothingAndAMessageDoesNotLookSent)
{
    ClientRig rig;
    rig.startOffline();
    ASSERT_TRUE(rig.loaded());
    auto& c = *rig.controller;
    const auto made = awaitTask(c.createProject(AgentProject::ID("q"), "Q", SupportedPlatforms {}, SystemAdditions {}));
    EXPECT_EQ(made, AgentProject::ID("q"));
    ASSERT_TRUE(c.projectList().state(made));
    awaitTask(c.conversation().sendMessage(made, { ContentPart::text("hello") }));
    // Pending text is set only with a connection. Compare a refused send, where the text stays
    // pending next to the error.
    EXPECT_FALSE(c.projectList().state(made)->pendingUserMessageText.value());
    EXPECT_EQ(c.conversation().errorText(made), std::optional<std::string>("Not connected to the project host."));
    awaitTask(c.conversation().startNewConversation(made));
    EXPECT_TRUE(rig.received.empty());

    // A transcript still shown from before: a new conversation marks it for clearing all the
    // same, and an answer that finds no connection puts its question back with the reason.
    auto transcript = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { made }, SubscriptionID());
    ToolPermissionRequest question;
    // The answers further down name the request by this id, so it has to match for the question to
    // be taken away and put back.
    question.requestId = "r1";
    question.toolName = "AskUserQuestion";
    transcript->updateState([&](TranscriptSubscription::State& t) {
        t.activeConversationID = Conversation::ID("c");
        t.pendingPermissionRequest = question;
    });
    c.projectList().state(made)->transcriptSubscription.set(transcript);
    awaitTask(c.conversation().startNewConversation(made));
    // The clear is marked on the transcript before any send, so the old conversation disappears
    // from view even without a connection.
    EXPECT_TRUE(transcript->state().hasPendingActiveConversationIDClear);
    EXPECT_FALSE(c.conversation().currentConversationID(made));
    // Removes the error left by the message above. The text is the same, so without this the last
    // check could not tell a new error from the old one.
    c.conversation().clearError(made);
    c.conversation().respondToQuestion(made, "r1", { { "q", "a" } });
    settle();
    // The whole question is compared and not just its id, since the user has to be able to answer
    // it again.
    EXPECT_EQ(transcript->state().pendingPermissionRequest, std::optional(question));
    EXPECT_EQ(c.conversation().errorText(made), std::optional<std::string>("Not connected to the project host."));
    EXPECT_TRUE(rig.received.empty());
}

// Follows a message from the send to its arrival in the transcript. It must be visible all the
// time and never twice.
TEST(AgentProjectControllerIntegrationTests, ASentMessageShowsAtOnceAsThePendingMessageUntilTheTranscriptHoldsIt)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    const ContentPart image = ContentPart::Image { ContentPart::MediaType::png, "aGk=" };
    // Only text parts make up the pending text, joined without a separator: "Make it " and "blue"
    // give "Make it blue". The image is still sent, as the three parts show.
    awaitTask(c.conversation().sendMessage(rig.id, { ContentPart::text("Make it "), image, ContentPart::text("blue") }));
    EXPECT_EQ(rig.state().pendingUserMessageText.value(), std::optional<std::string>("Make it blue"));
    ASSERT_TRUE(lastSent<AppServerClientMessage::SendMessage>(rig));
    EXPECT_EQ(lastSent<AppServerClientMessage::SendMessage>(rig)->parts.size(), 3u);
    // A message with nothing but an image has no text to show and leaves the earlier pending text
    // as it was.
    awaitTask(c.conversation().sendMessage(rig.id, { image }));
    EXPECT_EQ(rig.state().pendingUserMessageText.value(), std::optional<std::string>("Make it blue"));

    const auto content = rig.state().projectContentSubscription.value();
    ASSERT_TRUE(content);
    // The send state comes from the content subscription, not from the transcript, so it is set
    // there.
    content->updateState([](auto& state) {
        state.hasReceivedSnapshot = true;
        state.sendState = AppServerSendState::sending;
    });
    auto shown = c.conversation().transcriptMessages(rig.id);
    ASSERT_TRUE(shown && shown->size() == 1u);
    // A fixed id for the pending message, so a view can keep its row while the text is pending and
    // tell it from messages with server ids.
    EXPECT_EQ(shown->back()->id.base, "pending-user-message");
    // While the server is still sending, the turn is open. Once the send state is idle, the same
    // pending message counts as ended.
    EXPECT_FALSE(shown->back()->endTurn);
    EXPECT_EQ(c.conversation().messageSendState(rig.id), MessageSendState::sending);
    content->updateState([](auto& state) { state.sendState = AppServerSendState::idle; });
    EXPECT_TRUE(c.conversation().transcriptMessages(rig.id)->back()->endTurn);

    // Once the transcript holds the message the pending one goes.
    rig.transcript().receive(TranscriptSubscription::ServerMessage(TranscriptSubscription::ServerMessage::MessageUpsert {
        AppServerTranscriptMessage("u1", AIMessage::Role::user, { AIMessage::ContentBlock::text("Make it blue") }, true, false) }));
    EXPECT_FALSE(rig.state().pendingUserMessageText.value());
    // One message and not two: the pending one has made way for the transcript's "u1".
    ASSERT_EQ(c.conversation().transcriptMessages(rig.id)->size(), 1u);
    EXPECT_EQ(c.conversation().transcriptMessages(rig.id)->front()->id.base, "u1");
    EXPECT_FALSE(c.conversation().transcriptMessages(AgentProject::ID("unknown")));

    // A newer pending message shows after the transcript's, and alone while another
    // conversation is shown than the server's.
    rig.state().pendingUserMessageText.set("typed");
    shown = c.conversation().transcriptMessages(rig.id);
    ASSERT_TRUE(shown && shown->size() == 2u);
    EXPECT_EQ(shown->back()->id.base, "pending-user-message");
    ASSERT_FALSE(shown->back()->contentBlocks.empty());
    EXPECT_EQ(std::get<MessageContentBlock::Text>(shown->back()->contentBlocks[0].value).text, "typed");
    // The client has moved to a conversation whose messages it does not have yet. Those of the old
    // one are hidden, and only the pending message remains.
    rig.setTranscript([](TranscriptSubscription::State& t) { t.pendingActiveConversationID = Conversation::ID("elsewhere"); });
    shown = c.conversation().transcriptMessages(rig.id);
    ASSERT_TRUE(shown && shown->size() == 1u);
    EXPECT_EQ(shown->front()->id.base, "pending-user-message");
}

// The token is stopped before the call and the server would refuse anything sent. If the
// cancellation were overlooked, the refusal would show up as an error.
TEST(AgentProjectControllerIntegrationTests, ACancelledSendShowsNoFailure)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    rig.refusing = true;
    std::stop_source stopped;
    stopped.request_stop();
    const auto sent = rig.received.size();
    awaitTask(c.conversation().sendMessage(rig.id, { ContentPart::text("hi") }, std::nullopt, std::nullopt, stopped.get_token()));
    settle();
    // Nothing was sent at all, so cancelling takes effect before the request and not only while
    // its answer is awaited.
    EXPECT_EQ(rig.received.size(), sent);
    EXPECT_FALSE(c.conversation().errorText(rig.id));
    // Both places where a failed send can show are empty. Cancelling is the caller's own decision
    // and not something to report.
    EXPECT_FALSE(rig.state().transportError.value());
}

// A failure is stored in one of two places. With a transcript subscription it becomes the
// transcript's agentError, without one the state's transportError; errorText() hides the
// difference from callers.
TEST(AgentProjectControllerIntegrationTests, AFailedSendShowsWhereTheProjectShowsErrors)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    rig.refusing = true;
    awaitTask(c.conversation().sendMessage(rig.id, { ContentPart::text("hi") }));
    EXPECT_EQ(rig.transcript().state().agentError, std::optional<std::string>("the server refused"));
    EXPECT_EQ(c.conversation().errorText(rig.id), std::optional<std::string>("the server refused"));
    // The text stays pending, so the user still sees what could not be delivered.
    EXPECT_EQ(rig.state().pendingUserMessageText.value(), std::optional<std::string>("hi"));
    c.conversation().clearError(rig.id);
    EXPECT_FALSE(c.conversation().errorText(rig.id));

    // Not observed: the transport error carries it.
    awaitTask(c.releaseEditorObservation(rig.id));
    awaitTask(c.conversation().sendMessage(rig.id, { ContentPart::text("again") }));
    EXPECT_EQ(rig.state().transportError.value(), std::optional<std::string>("the server refused"));
}

// An answer removes its prompt at once and sends afterwards. It therefore has to match the request
// id, and a failed send has to bring the prompt back.
TEST(AgentProjectControllerIntegrationTests, AnswersClearOnlyTheirOwnRequestAndComeBackWhenUndelivered)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    ToolPermissionRequest request;
    request.requestId = "r2";
    request.toolName = "AskUserQuestion";
    rig.setTranscript([&](TranscriptSubscription::State& t) { t.pendingPermissionRequest = request; });

    // An answer to an older request leaves the newer one shown.
    c.conversation().respondToQuestion(rig.id, "r1", { { "q", "a" } });
    // The answer to "r1" is sent even though the prompt on show is "r2"; the count of 2 further
    // down includes it.
    settle();
    EXPECT_TRUE(rig.transcript().state().pendingPermissionRequest);
    c.conversation().respondToQuestion(rig.id, "r2", { { "q", "a" } });
    // Checked before any waiting: the prompt goes as soon as it is answered, so it cannot be
    // answered a second time meanwhile.
    EXPECT_FALSE(rig.transcript().state().pendingPermissionRequest);
    settle();
    EXPECT_EQ(sentCount<AppServerClientMessage::RespondToQuestion>(rig), 2u);
    EXPECT_FALSE(c.conversation().errorText(rig.id));

    // Undelivered: the prompt comes back with the reason.
    rig.refusing = true;
    // The prompt was cleared by the answer above, so it is put back to be answered once more, this
    // time with a refusing server.
    rig.setTranscript([&](TranscriptSubscription::State& t) { t.pendingPermissionRequest = request; });
    c.conversation().respondToQuestion(rig.id, "r2", { { "q", "a" } });
    settle();
    // Back after the failed send. Without this the agent would go on waiting for an answer that
    // the user can no longer give.
    ASSERT_TRUE(rig.transcript().state().pendingPermissionRequest);
    EXPECT_EQ(rig.transcript().state().pendingPermissionRequest->requestId, "r2");
    EXPECT_EQ(c.conversation().errorText(rig.id), std::optional<std::string>("the server refused"));

    // App Store Connect: declining clears, approving raises the distribution view once.
    rig.refusing = false;
    rig.setTranscript([](TranscriptSubscription::State& t) { t.pendingASCSetupRequestID = "asc"; });
    // Counts notifications and not just the final value, so a second approval that sets the same
    // value again would be noticed.
    Notified raised(rig.state().shouldShowDistributeForASCSetup);
    c.conversation().resolveASCSetup(rig.id, "asc", true);
    c.conversation().resolveASCSetup(rig.id, "asc", true);
    EXPECT_EQ(raised.count, 1);
    // Approving only opens the view. The request stays pending until the setup is declined or
    // finished, so it can still be declined below.
    EXPECT_TRUE(rig.transcript().state().pendingASCSetupRequestID);
    c.conversation().resolveASCSetup(rig.id, "asc", false);
    EXPECT_FALSE(rig.transcript().state().pendingASCSetupRequestID);

    // Stopping declines a pending setup first.
    rig.setTranscript([](TranscriptSubscription::State& t) { t.pendingASCSetupRequestID = "asc2"; });
    // Empties the record, so the names compared next are exactly those that stopping caused.
    rig.received.clear();
    c.conversation().stopAgent(rig.id);
    // An unknown project has no state and adds no message. Compare deleteProject(), which does
    // send an unknown id.
    c.conversation().stopAgent(AgentProject::ID("unknown"));
    settle();
    // The order matters: the setup is declined before the agent is told to stop.
    ASSERT_EQ(rig.receivedNames(), (std::vector<std::string> { "resolveASCSetup", "stopAgent" }));
    EXPECT_FALSE(lastSent<AppServerClientMessage::ResolveASCSetup>(rig)->approved);
}

// The count stands for open windows. Only its steps from 0 to 1 and from 1 to 0 touch the server;
// those in between change just the number.
TEST(AgentProjectControllerIntegrationTests, ObservationCountsWindowsAndTearsDownAfterTheLast)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    // Subscriptions made by the rig's own start, taken as the base for the counts below.
    const auto subscribes = sentCount<AppServerClientMessage::SubscribeResource>(rig);
    awaitTask(c.beginEditorObservation(rig.id));
    EXPECT_EQ(rig.state().editorObservationCount.value(), 2);
    EXPECT_EQ(sentCount<AppServerClientMessage::SubscribeResource>(rig), subscribes);
    awaitTask(c.releaseEditorObservation(rig.id));
    EXPECT_TRUE(rig.state().transcriptSubscription.value());
    // One window is still open, so nothing may be unsubscribed yet.
    EXPECT_EQ(sentCount<AppServerClientMessage::UnsubscribeResource>(rig), 0u);
    // Left behind for the teardown, which has to clear it. A reopened editor must not show text
    // from before it was closed.
    rig.state().pendingUserMessageText.set("typed");

    // A quick close and reopen: the reopening waits for the teardown's unsubscribes (content,
    // transcript and simulator), then subscribes all three again.
    c.endEditorObservation(rig.id);
    // endEditorObservation() above does not wait for its teardown. This call does, since new
    // subscriptions made during it could be cleared by the teardown's last steps. The longer limit
    // leaves time for both.
    awaitTask(c.beginEditorObservation(rig.id), std::chrono::seconds(10));
    EXPECT_EQ(sentCount<AppServerClientMessage::UnsubscribeResource>(rig), 3u);
    EXPECT_EQ(sentCount<AppServerClientMessage::SubscribeResource>(rig), subscribes + 3);
    EXPECT_EQ(rig.state().editorObservationCount.value(), 1);
    EXPECT_FALSE(rig.state().pendingUserMessageText.value());
    // A finished teardown removes its own entry. One left behind would make a later opening wait
    // for it.
    EXPECT_TRUE(c.teardownTasks.value().empty());

    awaitTask(c.releaseEditorObservation(rig.id));
    EXPECT_FALSE(rig.state().transcriptSubscription.value());
    // An end at 0 changes nothing.
    const auto sent = rig.received.size();
    // An extra release must not bring the count below 0. At -1 the next opening would reach only
    // 0, and the project would not count as observed.
    awaitTask(c.releaseEditorObservation(rig.id));
    EXPECT_EQ(rig.state().editorObservationCount.value(), 0);
    EXPECT_EQ(rig.received.size(), sent);
}

// Guards against repeated requests while the user scrolls. hasMoreHistory has to be true and
// isLoadingHistory false, and the second flag is set by the request itself.
TEST(AgentProjectControllerIntegrationTests, HistoryIsAskedForOnlyWhileMoreExistsAndNoLoadRuns)
{
    ObservedRig rig;
    auto& c = *rig.controller;
    c.conversation().loadTranscriptHistory(rig.id, 30);
    settle();
    EXPECT_EQ(sentCount<AppServerClientMessage::LoadTranscriptHistory>(rig), 0u);
    rig.setTranscript([](TranscriptSubscription::State& t) { t.hasMoreHistory = true; });
    c.conversation().loadTranscriptHistory(rig.id, 30);
    // Dropped and not queued: the first call has already marked the loading before its message is
    // out. The limit that reaches the server is 30, not 60.
    c.conversation().loadTranscriptHistory(rig.id, 60);
    settle();
    EXPECT_EQ(sentCount<AppServerClientMessage::LoadTranscriptHistory>(rig), 1u);
    EXPECT_EQ(lastSent<AppServerClientMessage::LoadTranscriptHistory>(rig)->turnLoadLimit, 30);
    EXPECT_TRUE(rig.transcript().state().isLoadingHistory);
    // The older turns' answer ends the loading.
    rig.transcript().receive(TranscriptSubscription::ServerMessage(TranscriptSubscription::ServerMessage::Snapshot { {}, std::nullopt, {}, std::nullopt, true }));
    // A snapshot ends the loading whether or not more history exists. This one reports more, so a
    // later call may ask again.
    EXPECT_FALSE(rig.transcript().state().isLoadingHistory);
    rig.setTranscript([](TranscriptSubscription::State& t) { t.isLoadingHistory = true; });
    // A failed request ends the loading, so the next ask goes out.
    rig.refusing = true;
    rig.setTranscript([](TranscriptSubscription::State& t) { t.isLoadingHistory = false; });
    c.conversation().loadTranscriptHistory(rig.id, 60);
    settle();
    // If the flag stayed set after a failure, no further history could be loaded for as long as
    // the subscription lives.
    EXPECT_FALSE(rig.transcript().state().isLoadingHistory);
    rig.refusing = false;
    c.conversation().loadTranscriptHistory(rig.id, 120);
    settle();
    // The limit of 120 arriving shows that the failed attempt for 60 did not block the next one.
    EXPECT_EQ(lastSent<AppServerClientMessage::LoadTranscriptHistory>(rig)->turnLoadLimit, 120);

    // Controllers by reference.
    auto other = Controller::make(rig.localClient(), ServerIdentity(ServerIdentity::Bonjour { "mac" }));
    // Makes the controller findable by its server identity, which resolve() needs for references
    // to remote projects.
    Controller::registerController(other, ServerIdentity(ServerIdentity::Bonjour { "mac" }));
    const ProjectReference remote(ProjectReference::Remote { rig.id, ServerIdentity(ServerIdentity::Bonjour { "mac" }) });
    // A remote reference is looked up among the registered controllers. The local and the classic
    // reference carry no server, so both yield the controller passed as the second argument.
    EXPECT_EQ(Controller::resolve(remote, rig.controller), other);
    EXPECT_EQ(Controller::resolve(ProjectReference(rig.id), rig.controller), rig.controller);
    EXPECT_EQ(Controller::resolve(ProjectReference(ClassicProjectID("c")), rig.controller), rig.controller);
    // The way back: a controller with an identity makes remote references, equal to the one built
    // by hand above.
    EXPECT_EQ(other->projectReference(rig.id), remote);
    // Its first project list is still being read from disk: it ends before the test does.
    EXPECT_TRUE(spinUntil([&] { return other->hasCompletedInitialLoad.value(); }));
    settle();
    // The second controller has its own connection to the rig's server, which is closed here
    // before the rig is destroyed.
    if (other->connection.value())
        awaitTask(other->connection.value()->disconnect());
}

// Builds an icon subscription that already has the given state and belongs to no connection, so
// the icon cases need no server messages. The id "x" plays no part in the lookup, which goes by
// the project whose state holds the subscription.
std::shared_ptr<Subscription<ProjectIconSubscription>> iconSubscriptionIn(ProjectIconSubscription::State state)
{
    auto subscription = std::make_shared<Subscription<ProjectIconSubscription>>(ProjectIconSubscription { AgentProject::ID("x") }, SubscriptionID());
    subscription->updateState([&](auto& s) { s = std::move(state); });
    return subscription;
}

// appIcon() looks in the project's folder on this machine first and uses the subscription only if
// nothing is there. A local project thus shows its current icon even if an older one was loaded
// earlier.
TEST(AgentProjectControllerIntegrationTests, AnIconComesFromTheProjectFolderFirstAndElseFromItsSubscription)
{
    using State = ProjectIconSubscription::State;
    using Icon = ProjectIconSubscription::Icon;
    using Media = ProjectIconSubscription::MediaType;
    ClientRig rig;
    rig.addProject("far", named("Far"));
    rig.addProject("here", named("Here"));
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& c = *rig.controller;
    // Two different images, so a result tells which source it came from: red is in the folder,
    // blue in the subscription.
    const Data red = pngBytes(Qt::red), blue = pngBytes(Qt::blue);
    // Whether bytes are checked depends on the media type. These are declared as composer data and
    // handed on unchanged, while `broken` below is declared as png, has to decode as an image, and
    // yields no icon.
    const Data archive { 'P', 'K', 3, 4, 0, 1, 2 };
    const Data broken { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3 };

    // A project of this machine's storage holds its icon in its folder.
    const auto folder = *ProjectStorage::projectURL(AgentProject::ID("here"));
    std::filesystem::create_directories(folder / "App/Assets.xcassets/AppIcon.appiconset");
    // Project.json makes the folder a project folder, next to the icon set created above.
    std::ofstream(folder / "Project.json") << "{}";
    std::ofstream(folder / "App/Assets.xcassets/AppIcon.appiconset/Icon.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(red.data()), std::streamsize(red.size()));

    // "still loading" and "no icon" give the same empty answer as a missing subscription, so a
    // caller that wants to tell them apart has to look at the subscription itself.
    const struct {
        const char* name;
        const char* project;
        std::optional<State> subscription;
        std::optional<AgentAppIcon> expected;
    } cases[] = {
        { "the folder wins over a loaded icon", "here", State { Icon { Media::png, blue } }, AgentAppIcon { AgentAppIcon::Image { red } } },
        { "the folder without a subscription", "here", std::nullopt, AgentAppIcon { AgentAppIcon::Image { red } } },
        { "a loaded image", "far", State { Icon { Media::png, blue } }, AgentAppIcon { AgentAppIcon::Image { blue } } },
        { "composer bytes kept exactly", "far", State { Icon { Media::iconComposer, archive } }, AgentAppIcon { AgentAppIcon::IconComposerArchive { archive } } },
        { "image bytes that do not decode", "far", State { Icon { Media::png, broken } }, std::nullopt },
        { "still loading", "far", State { ProjectIconLoading { Media::png, 10, {}, 0 } }, std::nullopt },
        { "no icon", "far", State { State::NoIcon {} }, std::nullopt },
        { "no subscription", "far", std::nullopt, std::nullopt },
    };
    for (const auto& k : cases) {
        const AgentProject::ID id(k.project);
        // A null pointer stands for "no subscription" and also removes the one left by the case
        // before.
        c.projectList().state(id)->iconSubscription.set(k.subscription ? iconSubscriptionIn(*k.subscription) : nullptr);
        EXPECT_EQ(c.fileEditing().appIcon(id), k.expected) << k.name;
    }
    EXPECT_EQ(c.fileEditing().appIcon(AgentProject::ID("unknown")), std::nullopt);
    EXPECT_FALSE(c.fileEditing().iconSubscription(AgentProject::ID("unknown")));
}

// ensureIconSubscription() subscribes on first use and then returns the stored subscription,
// whereas iconSubscription() only looks and never asks the server.
TEST(AgentProjectControllerIntegrationTests, AnIconSubscriptionIsMadeOnceAndAsksForCompressionOnlyOfARemoteServer)
{
    const struct {
        const char* name;
        std::optional<ServerIdentity> server;
        bool preferCompressed;
    } cases[] = {
        { "in process", std::nullopt, false },
        { "another machine's server", ServerIdentity::Bonjour { "mac-2" }, true },
    };
    for (const auto& k : cases) {
        ClientRig rig;
        rig.addProject("p1", named("One"));
        // Both cases use the same in-process client. Only the identity differs, so the wish for
        // compressed data follows the identity and not the kind of transport.
        rig.controller = Controller::make(rig.localClient(), k.server);
        ASSERT_TRUE(rig.loaded()) << k.name;
        auto& c = *rig.controller;
        EXPECT_FALSE(c.fileEditing().iconSubscription(AgentProject::ID("p1"))) << k.name;
        const auto first = awaitTask(c.fileEditing().ensureIconSubscription(AgentProject::ID("p1")));
        const auto second = awaitTask(c.fileEditing().ensureIconSubscription(AgentProject::ID("p1")));
        ASSERT_TRUE(first) << k.name;
        // The same object both times, so several views can ask for one icon without causing
        // several subscriptions.
        EXPECT_EQ(first, second) << k.name;
        EXPECT_EQ(c.fileEditing().iconSubscription(AgentProject::ID("p1")), first) << k.name;
        EXPECT_EQ(first->resource().preferCompressed, k.preferCompressed) << k.name;
        std::vector<std::string> payloads;
        for (const auto& r : rig.received)
            if (auto subscribe = subscribeRequest(r.message); subscribe && subscribe->kind == "projectIcon")
                payloads.push_back(std::string(subscribe->payload.begin(), subscribe->payload.end()));
        // A list with exactly one entry proves both points at once: a single request went out, and
        // it carried the expected preference.
        EXPECT_EQ(payloads, std::vector<std::string> { std::string(R"({"projectID":"p1","preferCompressed":)") + (k.preferCompressed ? "true}" : "false}") })
            << k.name;
        // The server's own icon of a project it holds arrives through it.
        EXPECT_TRUE(spinUntil([&] { return !first->state().isLoading(); })) << k.name;
        // An unknown project has no state that could hold the subscription, so the answer is null
        // and not an error.
        EXPECT_FALSE(awaitTask(c.fileEditing().ensureIconSubscription(AgentProject::ID("unknown")))) << k.name;
    }

    ClientRig offline;
    offline.addProject("p1", named("One"));
    offline.startOffline();
    ASSERT_TRUE(offline.loaded());
    // Offline no list arrives and no state is created, so one is added by hand. Otherwise the null
    // result would come from the unknown project and not from the missing connection.
    offline.controller->statesByID.mutate([](auto& states) { states[AgentProject::ID("p1")] = std::make_shared<AgentProjectState>(); });
    EXPECT_FALSE(awaitTask(offline.controller->fileEditing().ensureIconSubscription(AgentProject::ID("p1"))));
    EXPECT_FALSE(offline.controller->fileEditing().iconSubscription(AgentProject::ID("p1")));
}

// setProjectIcon() checks first and sends afterwards. Its errors are thrown straight from the
// call, so the caller learns of a bad icon before any request is made.
TEST(AgentProjectControllerIntegrationTests, ReplacingAnIconChecksTheProjectAndTheTextBeforeSendingAnything)
{
    ClientRig rig;
    rig.addProject("p1", named("One"));
    rig.addProject("p2", AppServerProjectRecord {});
    rig.script = [](const AppServerClientMessage& message, const ConnectionID&) -> std::optional<Task<>> {
        if (std::holds_alternative<AppServerClientMessage::UpdateProject>(message.value))
            return answerNothing();
        return std::nullopt;
    };
    rig.start();
    ASSERT_TRUE(rig.loaded());
    auto& c = *rig.controller;
    const Data png = pngBytes(Qt::green);
    // Returns the code of the error thrown, or nothing if the call went through. Other exceptions
    // pass on and fail the test.
    const auto failure = [&](const AppIcon& icon, const char* project) -> std::optional<StandardFileError::Code> {
        try {
            c.fileEditing().setProjectIcon(icon, AgentProject::ID(project));
        } catch (const StandardFileError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    // The icon is good and only the project is unknown, so this is the check of the project.
    EXPECT_EQ(failure(AppIcon::make(AppIcon::MediaType::png, png), "unknown"), StandardFileError::Code::fileNoSuchFile);
    // The project is known and the icon's text is not valid base64, so this is the check of the
    // text.
    EXPECT_EQ(failure(AppIcon { AppIcon::MediaType::png, "not base64!" }, "p1"), StandardFileError::Code::fileReadCorruptFile);
    settle();
    // Neither failed call sent anything, also not after some time.
    EXPECT_EQ(sentCount<AppServerClientMessage::UpdateProject>(rig), 0u);

    // The media type is not looked at: the bytes are.
    EXPECT_EQ(failure(AppIcon::make(AppIcon::MediaType::jpeg, png), "p1"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return sentCount<AppServerClientMessage::UpdateProject>(rig) == 1; }));
    const auto* update = lastSent<AppServerClientMessage::UpdateProject>(rig);
    EXPECT_EQ(update->projectID, AgentProject::ID("p1"));
    // The update holds the name and the new icon with a fresh date. Fields the client does not
    // know, such as the creation date and the conversations, stay empty.
    EXPECT_EQ(update->record.name, "One");
    EXPECT_EQ(update->record.iconData, png);
    EXPECT_TRUE(update->record.updatedAt);
    EXPECT_FALSE(update->record.createdAt);
    EXPECT_TRUE(update->record.conversations.empty());

    ClientRig offline;
    offline.addProject("p1", named("One"));
    offline.startOffline();
    ASSERT_TRUE(offline.loaded());
    // Needed because an unknown project is an error, as shown above. With the state in place, only
    // the missing connection is left to test.
    offline.controller->statesByID.mutate([](auto& states) { states[AgentProject::ID("p1")] = std::make_shared<AgentProjectState>(); });
    // Offline the checks still run, but the missing connection is not reported as an error and the
    // change is not sent.
    EXPECT_NO_THROW(offline.controller->fileEditing().setProjectIcon(AppIcon::make(AppIcon::MediaType::png, png), AgentProject::ID("p1")));
    settle();
    EXPECT_TRUE(offline.received.empty());
}

} // namespace
} // namespace vorlix
