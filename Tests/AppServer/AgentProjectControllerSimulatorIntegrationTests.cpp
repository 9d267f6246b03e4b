// The controller's preview slots against the real server: the server's simulator messages are
// published to the controller's real subscription, and what the controller sends back is what
// reached the server.
#include "AppServerTestSupport.h"
#include "ControllerClientRig.h"
#include "RelayTestSupport.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Sleep.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Logger.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"
#include "Support/AppServer/InMemoryTransport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::answerNothing;
using test::awaitTask;
using test::ClientRig;
using test::named;
using test::refuse;
using test::sentCount;
using test::settle;
using test::spinUntil;
using test::subscribeRequest;
using Controller = AgentProjectController;
using ConnectionID = AppServer::ConnectionID;
using Messages = SimulatorServerMessages;
using Request = AppServerClientMessage::RequestSimulatorStream;
using Stop = AppServerClientMessage::StopSimulatorStream;

// "a" sorts before "b". The closing test relies on this: it opens the streams in the order b, a
// and expects the stops as a, b.
const PreviewSlotID slotA("a");
const PreviewSlotID slotB("b");

// The device descriptor decides who asks for a stream. For a slot with one, the controller looks
// for device information by itself and requests a stream if there is none; a slot without one
// stays quiet until a test calls requestRemoteStream.
PreviewSlotSnapshot slot(const PreviewSlotID& id, bool withDevice)
{
    PreviewSlotSnapshot snapshot;
    snapshot.id = id;
    if (withDevice)
        snapshot.deviceDescriptor = DeviceDescriptor {};
    return snapshot;
}

// An empty list still gives a Ready state with a group in it, which is another message than
// SetupIncomplete; the first test sends both.
Messages::Value ready(std::vector<PreviewSlotSnapshot> groupSlots)
{
    PreviewGroupSnapshot group;
    // The identifiers are copied out before the slots are moved into the group below; after that
    // move groupSlots can no longer be relied on.
    for (const auto& s : groupSlots)
        group.runnableSlotIDs.push_back(s.id);
    group.previewSlots = std::move(groupSlots);
    return SimulatorSnapshotState { SimulatorSnapshotState::Ready { std::move(group) } };
}

Messages::Value slotEvent(const PreviewSlotID& id, PreviewSlotEvent::Value value)
{
    return PreviewGroupEvent { PreviewGroupEvent::SlotEvent { id, PreviewSlotEvent { std::move(value) } } };
}

// Answers device information for the slots it is told, as the in-process client does for a
// slot whose simulator runs in this process; everything else goes to the real client.
class DeviceInfoClient : public AppClient {
public:
    DeviceInfoClient(std::shared_ptr<AppClient> inner, std::set<PreviewSlotID> shown) : m_inner(std::move(inner)), m_shown(std::move(shown))
    { }

    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) override { return m_inner->connect(std::move(stop)); }
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID& projectID) const override
    {
        return m_inner->fileSystemInfo(projectID);
    }
    // A slot outside the set gets nullopt here and is not passed on to m_inner, so the tests
    // decide the answer alone. The project identifier plays no part.
    Task<std::optional<AppServerSimulatorDeviceInfo>> simulatorDeviceInfo(
        AgentProject::ID, PreviewSlotID slotID, std::stop_token stop = {}) const override
    {
        return answer(m_shown.contains(slotID), std::move(stop));
    }

private:
    // Static, with its arguments by value: the lookup in the set is done before the coroutine
    // exists, so a task still waiting holds no reference to this client.
    static Task<std::optional<AppServerSimulatorDeviceInfo>> answer(bool shown, std::stop_token)
    {
        if (!shown)
            co_return std::nullopt;
        co_return AppServerSimulatorDeviceInfo {};
    }
    std::shared_ptr<AppClient> m_inner;
    std::set<PreviewSlotID> m_shown;
};

// A controller observing project "p" whose simulator subscription the test feeds through the
// server. The server's simulator requests are answered here: they are not the controller's.
struct SimulatorRig : ClientRig {
    const AgentProject::ID id { "p" };
    // Time stands still for the controller until a test advances this clock, so its one-second
    // wait before a new stream request can be tested to the millisecond.
    ManualClock clock;
    bool refuseStops = false;
    // The connection and identifier of the controller's simulator subscription on the server.
    std::optional<std::pair<ConnectionID, AppServerSubscriptionID>> simulator;

    // The script is in place before open() makes a controller, so the very first simulator
    // subscription is already caught here. It captures this, so the rig has to stay where it was
    // built.
    SimulatorRig()
    {
        addProject("p", named("Pea"));
        script = [this](const AppServerClientMessage& message, const ConnectionID& connectionID) -> std::optional<Task<>> {
            if (auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "simulator") {
                accept(connectionID, *subscribe);
                // send() addresses its messages with this pair. It stays empty until the
                // controller has subscribed, so open() must come before any send().
                simulator = { connectionID, subscribe->subscriptionID };
                return answerNothing();
            }
            // This has to stand before the list below, which also takes Stop messages and would
            // answer them before a refusal was considered. The flag is read for each message, so a
            // test may set it after the rig is built.
            if (std::holds_alternative<Stop>(message.value) && refuseStops)
                return refuse();
            if (std::holds_alternative<Request>(message.value) || std::holds_alternative<Stop>(message.value)
                || std::holds_alternative<AppServerClientMessage::SimulatorStreamAnswer>(message.value)
                || std::holds_alternative<AppServerClientMessage::SimulatorStreamICECandidate>(message.value))
                return answerNothing();
            return std::nullopt;
        };
    }
    // Brings the rig to the point where messages can be sent: controller, project list,
    // observation, simulator subscription. The slots in shown are those whose device information
    // the client will give; with none, a slot with a device ends up being streamed.
    void open(std::set<PreviewSlotID> shown = {})
    {
        controller = Controller::make(std::make_shared<DeviceInfoClient>(localClient(), std::move(shown)), std::nullopt, {}, clock);
        // Set before the observation starts, so that a renderer made for a stream offer already
        // comes from here and is given just the loopback host.
        controller->makeRemoteRenderer = [] {
            return RemoteSimulatorRenderer::make(RemoteSimulatorRenderer::Configuration { "", { "127.0.0.1" } });
        };
        ASSERT_TRUE(loaded());
        awaitTask(controller->beginEditorObservation(id));
        ASSERT_TRUE(state().simulatorSubscription.value());
    }
    AgentProjectState& state() { return *controller->projectList().state(id); }
    // Sent by the server on the controller's simulator subscription; returns once the
    // subscription has applied it.
    void send(const Messages::Value& message)
    {
        // Dereferences the subscription that open() has asserted to be there.
        const auto& subscription = *state().simulatorSubscription.value();
        // Read before the message leaves. Read afterwards, it could already include the change,
        // and the wait for a higher number would run out.
        const auto before = subscription.stateGeneration();
        sendRaw(simulator->first, simulator->second, JSONEncoder().encode(message));
        EXPECT_TRUE(spinUntil([&] { return subscription.stateGeneration() > before; }));
        // The generation shows only that the subscription took the message; this leaves room for
        // what the controller does in answer to it before the test looks.
        settle();
    }
    std::size_t requests() const { return sentCount<Request>(*this); }
};

// Each case fills the per-slot fields for a and b by hand, sends a second snapshot and looks at
// which slots are still tracked.
TEST(AgentProjectControllerSimulatorIntegrationTests, SnapshotsForgetTheSlotsTheGroupNoLongerHas)
{
    struct Case {
        const char* name;
        Messages::Value snapshot;
        std::set<PreviewSlotID> kept;
    };
    const Case cases[] = {
        { "slot b is gone", ready({ slot(slotA, false) }), { slotA } },
        { "set-up is incomplete", SimulatorSnapshotState { SimulatorSnapshotState::SetupIncomplete {} }, {} },
        { "no slots", ready({}), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorRig rig;
        rig.open();
        // Neither slot has a device, so the controller requests nothing for them and the count of
        // zero at the end keeps its meaning.
        rig.send(ready({ slot(slotA, false), slot(slotB, false) }));
        // Bookkeeping of both slots in every per-slot field.
        auto& s = rig.state();
        for (const auto& id : { slotA, slotB }) {
            s.hasRenderedFirstFrameBySlotID.mutate([&](auto& m) { m[id] = true; });
            s.didDisconnectRemoteStreamAfterConnectionBySlotID.mutate([&](auto& m) { m[id] = true; });
            s.pendingRemoteStreamRequestsBySlotID.mutate([&](auto& m) { m.insert(id); });
            s.simulatorDeviceInfoBySlotID.mutate([&](auto& m) { m[id] = AppServerSimulatorDeviceInfo {}; });
        }
        // The task would sleep for an hour, so within the test it can end only by being cancelled.
        // It belongs to slot b, which disappears in all three cases, hence the same expectation
        // for each.
        const auto reconnect = std::make_shared<TaskHandle>([](std::stop_token stop) { return sleep(1h, stop); });
        s.streamReconnectTasksBySlotID.mutate([&](auto& m) { m[slotB] = reconnect; });

        rig.send(c.snapshot);
        EXPECT_EQ(s.trackedSlotIDs(), c.kept);
        EXPECT_TRUE(reconnect->isCancelled());
        // The pending entries were written by the test without any message; dropping or keeping
        // them must not send a request either.
        EXPECT_EQ(rig.requests(), 0u);
    }
}

TEST(AgentProjectControllerSimulatorIntegrationTests, ASlotWithADeviceIsShownDirectlyWhenItsInformationComesAndStreamedOtherwise)
{
    struct Case {
        const char* name;
        std::set<PreviewSlotID> shown;
        bool hasInfo;
        std::size_t requests;
    };
    // With information for slot a nothing is requested. Without it exactly one request goes out,
    // for a, and a is then pending; slot b has no device and stays out of both.
    const Case cases[] = {
        { "the device is shown directly", { slotA }, true, 0 },
        { "no device information", {}, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorRig rig;
        rig.open(c.shown);
        rig.send(ready({ slot(slotA, true), slot(slotB, false) }));
        // The information is fetched by a task per slot. Once none is left the answers are in, and
        // the absence of information for a slot is a result and not just a delay.
        ASSERT_TRUE(spinUntil([&] { return rig.state().deviceInfoTasksBySlotID.value().empty(); }));
        // For zero requests there is nothing to wait for; the settle() after this gives an
        // unwanted request the time to turn up before the count is compared.
        if (c.requests) {
            ASSERT_TRUE(spinUntil([&] { return rig.requests() == c.requests; }));
        }
        settle();
        EXPECT_EQ(rig.state().simulatorDeviceInfoBySlotID.value().contains(slotA), c.hasInfo);
        EXPECT_EQ(rig.requests(), c.requests);
        EXPECT_EQ(rig.state().pendingRemoteStreamRequestsBySlotID.value(), c.requests ? std::set { slotA } : std::set<PreviewSlotID> {});
        if (c.requests) {
            EXPECT_EQ(test::lastSent<Request>(rig)->slotID, slotA);
        }
        // A slot without a device is neither shown nor streamed.
        EXPECT_FALSE(rig.state().simulatorDeviceInfoBySlotID.value().contains(slotB));
    }
    // The server's own answer for a project without a simulator session, and a client of a
    // server on another machine, which never has the information.
    ClientRig rig;
    // This rig has no DeviceInfoClient around its client, so the answer is the one that
    // DeviceInfoClient keeps from the other tests.
    EXPECT_FALSE(awaitTask(rig.localClient()->simulatorDeviceInfo(AgentProject::ID("p"), slotA)));
    // Nothing replies on serverEnd, so the task below can finish only if the client answers
    // without waiting for the other machine.
    auto [clientEnd, serverEnd] = test::InMemoryTransport::makePair();
    EXPECT_FALSE(awaitTask(RemoteAppClient(clientEnd, test::remoteHello()).simulatorDeviceInfo(AgentProject::ID("p"), slotA)));
}

TEST(AgentProjectControllerSimulatorIntegrationTests, OnlyARequestedSlotsOfferIsAnsweredAndOneRequestIsOutstanding)
{
    SimulatorRig rig;
    rig.open();
    // Without devices the only stream requests are the two made by hand below.
    rig.send(ready({ slot(slotA, false), slot(slotB, false) }));
    auto& s = rig.state();

    rig.controller->simulatorSignaling().requestRemoteStream(rig.id, slotA);
    // The first request is still pending, so this call must send nothing: the count reaches 1 and
    // is still 1 after settling.
    rig.controller->simulatorSignaling().requestRemoteStream(rig.id, slotA);
    ASSERT_TRUE(spinUntil([&] { return rig.requests() == 1; }));
    settle();
    EXPECT_EQ(rig.requests(), 1u);

    struct Case {
        const char* name;
        PreviewSlotID slotID;
        bool answered;
    };
    // The cases share one rig and their order matters: the second uses up the pending request of
    // slot a, and the third meets the stream which the second has left.
    const Case cases[] = {
        { "a slot never asked for", slotB, false },
        { "the pending slot", slotA, true },
        { "the same slot again, no longer pending", slotA, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Null unless the slot already has a stream, which is so only in the third case; the
        // comparison of renderers is skipped in the other two.
        const auto before
            = s.remoteStreamsBySlotID.value().contains(c.slotID) ? s.remoteStreamsBySlotID.value().at(c.slotID).renderer : nullptr;
        rig.send(Messages::StreamOffer { c.slotID, "v=0\r\n" });
        EXPECT_FALSE(s.pendingRemoteStreamRequestsBySlotID.value().contains(c.slotID));
        const auto& streams = s.remoteStreamsBySlotID.value();
        EXPECT_EQ(streams.contains(c.slotID), c.answered);
        // A late offer makes no second renderer.
        if (before) {
            EXPECT_EQ(streams.at(c.slotID).renderer, before);
        }
    }
    // at() throws when there is no entry, so this also shows that answering the offer wrote an
    // explicit false for the slot.
    EXPECT_EQ(s.didDisconnectRemoteStreamAfterConnectionBySlotID.value().at(slotA), false);

    // A candidate for a slot without a stream is dropped and logged.
    Logger::Capture capture;
    // Slot b still has no stream, as its offer was turned down above.
    rig.send(Messages::StreamICECandidate { slotB, "candidate:1 1 UDP 1 127.0.0.1 9 typ host", 0, std::nullopt });
    EXPECT_TRUE(capture.contains("Received ICE candidate but no renderer for project p"));
}

// One stream is requested, offered and ended in every case. Something may then happen to the slot
// during the wait, and the clock is moved to just before and exactly onto the full second.
TEST(AgentProjectControllerSimulatorIntegrationTests, AnEndedStreamIsAskedForAgainAfterASecondOnlyWhileTheSlotStillNeedsOne)
{
    enum class Meanwhile { nothing, deviceInformation, deviceLost, budgetLimit, reset };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        std::size_t requestsAfterASecond;
    };
    // The numbers count from the start of the rig: 1 is the first request alone, 2 is that one and
    // the repeated one.
    const Case cases[] = {
        { "nothing happens", Meanwhile::nothing, 2 },
        { "the slot gets device information", Meanwhile::deviceInformation, 1 },
        { "the slot loses its device", Meanwhile::deviceLost, 1 },
        { "the slot is limited by the budget", Meanwhile::budgetLimit, 1 },
        { "the slot is reset", Meanwhile::reset, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorRig rig;
        rig.open();
        rig.send(ready({ slot(slotA, true) }));
        ASSERT_TRUE(spinUntil([&] { return rig.requests() == 1; }));
        // The request made for the device is pending by now, so this offer is answered and leaves
        // a stream for StreamEnded to take away.
        rig.send(Messages::StreamOffer { slotA, "v=0\r\n" });
        auto& s = rig.state();
        ASSERT_TRUE(s.remoteStreamsBySlotID.value().contains(slotA));

        Logger::Capture capture;
        rig.send(Messages::StreamEnded { slotA });
        EXPECT_FALSE(s.remoteStreamsBySlotID.value().contains(slotA));
        // The clock has not moved yet, so this is logged when the wait begins and not when the
        // request is sent. It therefore appears in all cases, also where no second request
        // follows.
        EXPECT_TRUE(capture.contains("Re-requesting WebRTC stream after disconnect"));
        // The renderer never connected, so no loss is remembered.
        EXPECT_EQ(s.didDisconnectRemoteStreamAfterConnectionBySlotID.value().at(slotA), false);
        switch (c.meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::deviceInformation:
            s.simulatorDeviceInfoBySlotID.mutate([](auto& m) { m[slotA] = AppServerSimulatorDeviceInfo {}; });
            break;
        case Meanwhile::deviceLost: rig.send(slotEvent(slotA, PreviewSlotEvent::DeviceReleased {})); break;
        case Meanwhile::budgetLimit: rig.send(slotEvent(slotA, PreviewSlotEvent::StatusChanged { RunStatus::limitedByBudget() })); break;
        case Meanwhile::reset: rig.controller->simulatorSignaling().resetSlot(rig.id, slotA); break;
        }
        // 999 ms and then 1 ms make exactly 1000 ms. The count must still be 1 after the first
        // step, so a wait that is even slightly too short is noticed.
        rig.clock.advance(999ms);
        settle();
        EXPECT_EQ(rig.requests(), 1u);
        rig.clock.advance(1ms);
        if (c.requestsAfterASecond > 1) {
            EXPECT_TRUE(spinUntil([&] { return rig.requests() == c.requestsAfterASecond; }));
        }
        settle();
        EXPECT_EQ(rig.requests(), c.requestsAfterASecond);
    }
}

// A refused stop must change neither the order of the messages nor what is cleared; the only
// difference between the two rounds is the logged failure.
TEST(AgentProjectControllerSimulatorIntegrationTests, ClosingTheLastWindowStopsEveryStreamInSlotOrderBeforeGivingBackTheSubscriptions)
{
    for (const bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "the server refuses the stops" : "the server takes the stops");
        SimulatorRig rig;
        rig.refuseStops = refused;
        rig.open();
        // b comes first here and in the loop below, so stops in the order a, b cannot be a
        // by-product of the order in which the slots or their streams came.
        rig.send(ready({ slot(slotB, false), slot(slotA, false) }));
        for (const auto& id : { slotB, slotA }) {
            // The offer is answered only for a pending slot, so the request has to come before it.
            rig.controller->simulatorSignaling().requestRemoteStream(rig.id, id);
            rig.send(Messages::StreamOffer { id, "v=0\r\n" });
        }
        ASSERT_EQ(rig.state().remoteStreamsBySlotID.value().size(), 2u);
        // Leaves only what the release itself sends.
        rig.received.clear();

        Logger::Capture capture;
        awaitTask(rig.controller->releaseEditorObservation(rig.id));
        std::vector<std::string> order;
        for (const auto& r : rig.received) {
            if (const auto* stop = std::get_if<Stop>(&r.message.value))
                order.push_back("stop " + stop->slotID.rawValue);
            else if (std::holds_alternative<AppServerClientMessage::UnsubscribeResource>(r.message.value))
                order.push_back("unsubscribe");
        }
        // The next line reads three elements from the beginning, which would be undefined
        // behaviour on a shorter vector, so the test stops here instead.
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(std::vector(order.begin(), order.begin() + 3), (std::vector<std::string> { "stop a", "stop b", "unsubscribe" }));
        EXPECT_EQ(capture.contains("Failed to stop simulator stream: "), refused);
        EXPECT_TRUE(rig.state().remoteStreamsBySlotID.value().empty());
        EXPECT_TRUE(rig.state().trackedSlotIDs().empty());
        EXPECT_FALSE(rig.state().simulatorSubscription.value());
    }
}

} // namespace
} // namespace vorlix
