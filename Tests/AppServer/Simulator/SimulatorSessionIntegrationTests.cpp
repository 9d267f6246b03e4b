// A project's simulator session in a real server: subscribers and the grace period on the
// sandbox's clock, the event pipe, and slot streams from the sandbox's booted simulator to
// viewers on loopback.
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Projects/ProjectRemover.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/BuildRequests.h"
#include "BuildPipeline/EmbeddedSetOverride.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Streaming/Host/WebRTCStreamSession.h"
#include "Streaming/Viewer/RemoteSimulatorRenderer.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vorlix::simulatorSessionTests {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using Session = AppServerSimulatorSession;
using Messages = SimulatorServerMessages;

// What SimulatorServer tells, held before the server so that its sessions tell for as long as
// they are there.
struct SimulatorTold {
    // Written by the nested Telling through a plain reference, in the order the calls come in.
    // Tests clear it just before the step they look at, so that entries from earlier steps don't
    // count.
    std::vector<std::string> told;
};

// The server with its own simulator operations, telling what it broadcasts (with the number of
// streams the project has at that moment) and when it retries budget-limited slots.
class SimulatorServer : public SimulatorTold, public test::ObservedAppServer {
public:
    // SimulatorTold is the first base, so `told` is constructed before ObservedAppServer's
    // constructor is handed its address and destroyed after that base. Swapping the two bases
    // would leave the lambda with the address of a vector that is not there yet.
    SimulatorServer(ServiceSession service, std::string commitAuthorEmail, Environment environment)
        : ObservedAppServer(Simulator::own, std::move(service), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(std::move(environment), [records = &told](SimulatorOperations& sessions) {
                // The cast to the concrete sessions is needed because Telling looks up a project's
                // session to count its streams. On a reference, dynamic_cast throws std::bad_cast
                // if the operations are of another type, so a wrong setup ends at once.
                return std::make_unique<Telling>(dynamic_cast<SimulatorSessions&>(sessions), *records);
            }))
    {
    }

private:
    // Tells, and passes on to the sessions themselves.
    class Telling : public test::PassingSimulatorOperations {
    public:
        // The same sessions object is given twice: to the base, which passes calls on, and to
        // `m_sessions`, where the stream count is read.
        Telling(SimulatorSessions& sessions, std::vector<std::string>& told)
            : PassingSimulatorOperations(sessions)
            , m_sessions(sessions)
            , m_told(told)
        {
        }
        Task<> removeSimulatorSubscriber(AgentProject::ID projectID, std::stop_token stop) override
        {
            // This override is a plain function and no coroutine, so the entry is made at the
            // moment of the call, even before the returned task is awaited. The ID and the stop
            // token are moved on, as they are not used again here.
            m_told.push_back("remove subscriber");
            return PassingSimulatorOperations::removeSimulatorSubscriber(std::move(projectID), std::move(stop));
        }
        void broadcastSimulator(const Messages::Value& message, const AgentProject::ID& projectID) override
        {
            // Preview group events alone leave an entry; other messages are passed on without one.
            // The count is taken before passing on, so it shows whether the stream was stopped
            // before or after the event was told: "slotEvent with 0 streams" means it was already
            // gone. A project without a session counts as 0.
            if (const auto* event = std::get_if<PreviewGroupEvent>(&message)) {
                const auto session = m_sessions.simulatorSession(projectID);
                m_told.push_back(std::string(event->typeName()) + " with "
                    + std::to_string(session ? session->activeStreamsBySlotID.size() : 0) + " streams");
            }
            PassingSimulatorOperations::broadcastSimulator(message, projectID);
        }
        Task<> resumeBudgetLimitedSlots(std::stop_token stop) override
        {
            // Noted at the call, as for a removed subscriber, so the entry shows that a retry was
            // asked for and not that it has ended.
            m_told.push_back("resume budget-limited slots");
            return PassingSimulatorOperations::resumeBudgetLimitedSlots(std::move(stop));
        }

    private:
        SimulatorSessions& m_sessions;
        std::vector<std::string>& m_told;
    };
};

// Repeats a step that itself waits (and so must not run inside spinUntil's own loop) until
// `done` holds or the deadline passes.
template<class Step, class Done>
bool repeatUntil(Step step, Done done, std::chrono::seconds deadline = 60s)
{
    // The deadline is looked at between steps, so a step that waits long can overrun it. After it
    // has passed, `done` is asked once more and decides the result; with a deadline of zero the
    // step doesn't run at all.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done())
            return true;
        test::drainEvents();
    }
    return done();
}

// The simulator messages a viewer's subscription got since the last look.
std::vector<Messages::Value> simulatorMessages(test::QueueSubscriber& viewer)
{
    // `take` yields what arrived since the last call, so a message is returned once and the caller
    // must keep it if it is needed later. Each text is decoded from after its first space. In a
    // text without a space, find gives npos, npos + 1 wraps to 0, and the whole text is decoded.
    std::vector<Messages::Value> messages;
    for (const std::string& text : viewer.take())
        messages.push_back(JSONDecoder().decode<Messages::Value>(text.substr(text.find(' ') + 1)));
    return messages;
}

// Copies the messages that hold the given case, in the order they came. The type can't be deduced
// from the argument, so callers name it, as in only<Messages::StreamOffer>(...).
template<class Case>
std::vector<Case> only(const std::vector<Messages::Value>& messages)
{
    std::vector<Case> found;
    for (const auto& message : messages) {
        if (const auto* value = std::get_if<Case>(&message))
            found.push_back(*value);
    }
    return found;
}

// The renderer's answer and candidates to the server, sent as the client's requests on the
// viewer's own connection.
Task<> carryViewerSignals(std::shared_ptr<AsyncStream<ClientSignalingOutput>> events, QPointer<AppServer> server,
    AgentProject::ID projectID, PreviewSlotID slotID, AppServer::ConnectionID connectionID, std::stop_token stop)
{
    using Message = AppServerClientMessage;
    // The parameters are taken by value, so the coroutine frame owns its copies while it is
    // suspended. The loop ends when `next` gives nothing.
    while (auto output = co_await events->next(stop)) {
        // Asked after every wait, because the server may have been destroyed while the coroutine
        // was suspended; the QPointer is then null.
        if (!server)
            co_return;
        // Stays empty for an output that is neither an answer nor a candidate, and such an output
        // is dropped.
        std::optional<Message> request;
        if (const auto* answer = std::get_if<ClientSignalingOutput::Answer>(&output->value))
            request.emplace(Message::SimulatorStreamAnswer { projectID, slotID, answer->description.sdp });
        else if (const auto* candidate = std::get_if<ClientSignalingOutput::IceCandidate>(&output->value))
            request.emplace(Message::SimulatorStreamICECandidate {
                projectID, slotID, candidate->candidate.candidate, candidate->candidate.sdpMLineIndex, candidate->candidate.sdpMid });
        // Each request is awaited before the next output is taken, so an answer and the candidates
        // behind it reach the router in the order the renderer gave them.
        if (request)
            co_await server->requestRouter().handle(std::move(*request), connectionID, stop);
    }
}

// One viewer's end of a slot stream: its subscription's queue and, where it watches, the
// renderer, whose signalling takes the viewer's own connection.
struct Viewer {
    // `received` keeps everything `exchange` has taken out of the queue, since the queue gives a
    // message once. Without a renderer the viewer still collects messages but answers none.
    test::QueueSubscriber queue;
    std::shared_ptr<RemoteSimulatorRenderer> renderer;
    std::optional<TaskHandle> pump;
    std::vector<Messages::Value> received;

    // The connection ID is copied into the pump here, so the queue has to be opened before this
    // call.
    void watch(AppServer& server, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
    {
        renderer = RemoteSimulatorRenderer::make(RemoteSimulatorRenderer::Configuration { "", { "127.0.0.1" } });
        // The signalling events are taken out of the renderer and put behind a shared pointer,
        // which the pump's function and the coroutine it starts both hold.
        auto events = std::make_shared<AsyncStream<ClientSignalingOutput>>(renderer->takeSignalingEvents());
        pump.emplace([events, server = QPointer<AppServer>(&server), projectID, slotID, connectionID = queue.connectionID](
                         std::stop_token stop) { return carryViewerSignals(events, server, projectID, slotID, connectionID, stop); });
    }
    void stopWatching()
    {
        // The renderer is disconnected first, then the pump that carries its signals goes, then
        // the renderer itself. Afterwards `renderer` is null, which `exchange` takes as a sign to
        // record messages without handing them on. Calling this on a viewer that never watched
        // does no harm to it, as both resets work on empty members.
        if (renderer)
            renderer->disconnect();
        pump.reset();
        renderer.reset();
    }

    // Hands what the server sent so far to the renderer.
    void exchange()
    {
        // Messages are handed over in the order the server sent them, each awaited before the
        // next, so an offer is dealt with before the candidates that follow it. These waits of up
        // to 20 seconds are why callers use repeatUntil and not spinUntil.
        for (auto& message : simulatorMessages(queue)) {
            received.push_back(message);
            if (!renderer)
                continue;
            if (const auto* offer = std::get_if<Messages::StreamOffer>(&message))
                awaitTask(renderer->handleOffer(SessionDescription { offer->sdp, SessionDescription::SDPType::offer }), 20s);
            else if (const auto* candidate = std::get_if<Messages::StreamICECandidate>(&message))
                awaitTask(
                    renderer->addRemoteCandidate(ICECandidate { candidate->candidate, candidate->sdpMLineIndex, candidate->sdpMid }), 20s);
        }
    }
};

// Gives each test a server whose simulator sessions borrow from the test's own device pool, and
// direct access to one project's session. Tests set the session's state by hand through the
// helpers, drive it through the server's operations, and move the sandbox's clock themselves to
// let timed steps go on.
class SimulatorSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Written before the tests make any slot, so that the budget doesn't depend on a setting
        // stored earlier.
        SimulatorBudget::Setting::write(SimulatorBudget::fixed(3), *UserDefaults::standard());
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        test::simulatorSessions(server()).setEmbeddedDevicePool(&pool);
        // Both pointers are shared with the server. Holding them lets a test still read the
        // simulator session after the server has dropped the project, as the grace period test
        // does at its end.
        projectSession = server().projectSessions().projectSession(projectID);
        session = projectSession->simulatorSession;
    }

    // The order matters: the test's own references go first so that they don't keep the session,
    // then the project is removed, and only then are the devices still lent out given back.
    // Draining on both sides of the clock's move lets work queued by the removal run, and then the
    // work that waited for the time.
    void TearDown() override
    {
        session.reset();
        projectSession.reset();
        fixture.server->projectRemover().removeProject(projectID);
        test::drainEvents();
        sandbox.clock().advance(10s);
        test::drainEvents();
        // The records are first copied into a list of devices, so that none is returned while the
        // records are being walked. Each device is remade with the borrow token of its record.
        std::vector<Device> lent;
        for (const auto& [id, record] : pool.borrowedDeviceRecords())
            lent.push_back(pool.makeDevice(record.device, record.borrowToken, false));
        for (const Device& device : lent)
            awaitTask(pool.returnDevice(device), 60s);
        // Returning a device can leave its shutdown under way, so the pool is waited for before
        // the fixture's members, the sandbox's device set among them, are destroyed.
        EXPECT_TRUE(test::spinUntil([&] { return pool.shuttingDownDeviceIDs().empty(); }, 60s));
        // Moves the clock by the suppressor's whole hold duration, so that a hold timed on it runs
        // out here and not during destruction.
        sandbox.clock().advance(CrashReporterDialogSuppressor::holdDuration);
        test::drainEvents();
    }

    // The cast is unchecked and relies on the factory given to `fixture`, which makes a
    // SimulatorServer.
    SimulatorServer& server() { return static_cast<SimulatorServer&>(*fixture.server); }

    // A controller on the test's pool with its one default slot, forwarding its events; the
    // auto-run source of a folder would make the slots follow the folder's preview targets.
    enum class Pipe { forwarding, none };
    std::shared_ptr<Session::Controller> makeController(Pipe pipe = Pipe::forwarding)
    {
        // The controller takes its devices from the fixture's pool and the sandbox's device set,
        // so TearDown finds in that pool whatever the slots still hold.
        auto controller = std::make_shared<Session::Controller>(
            nullptr, EmbeddedRunDestination(pool, sandbox.deviceSet().string(), Device::Family::iphone));
        session->previewController = controller;
        // The event stream is moved out of the controller, so from here on its events are to be
        // read through the session.
        session->previewEventStream = std::make_shared<AsyncStream<PreviewGroupEvent>>(std::move(controller->events()));
        auto [changes, continuation] = AsyncStream<AutoRunChange>::makeStream();
        // The reading end stays with the fixture, so that a test can see the stream end when the
        // session lets go of its continuation.
        autoRunChanges = std::make_shared<AsyncStream<AutoRunChange>>(std::move(changes));
        session->autoRunContinuation = continuation;
        // The pipe is handed nothing but the sessions, so the controller and the event stream must
        // be in the session before it starts. With Pipe::none the controller's events are not
        // forwarded, and so neither end streams nor add entries to `told`.
        if (pipe == Pipe::forwarding)
            session->startEventPipe(QPointer<SimulatorSessions>(&test::simulatorSessions(server())));
        return controller;
    }

    // A stream in the slot whose frame registration counts its cancels.
    std::shared_ptr<int> fakeStream(const PreviewSlotID& slotID)
    {
        // The count is shared with the registration's callback, so it can still be read after the
        // stream is gone. `emplace` leaves an entry that is already there, so the slot must have
        // no stream yet. The random device ID belongs to none of the sandbox's devices.
        auto cancels = std::make_shared<int>(0);
        session->activeStreamsBySlotID.emplace(slotID,
            Session::ActiveStreamState { WebRTCStreamSession::make([](const HIDEvent&, PixelSize) {}),
                FrameConsumerRegistration([cancels] { ++*cancels; }), nullptr, Device::ID(UUID::random()), nullptr, {} });
        return cancels;
    }

    // The first slot's simulator, booted as the slot gets it.
    Device bootFirstSlot(Session::Controller& controller)
    {
        const auto slot = controller.slotController(controller.slotIDs().front());
        bool acquired = false;
        // The acquisition runs as a task of its own because it needs the clock to move while it
        // waits. Awaiting it directly would leave nobody to advance the sandbox's clock.
        TaskHandle acquisition([slot, &acquired](std::stop_token stop) -> Task<> { acquired = co_await slot->acquireDevice(false, stop); });
        EXPECT_TRUE(test::spinUntil(
            [&] {
                // One sandbox second passes per look, so waits timed on this clock end quickly,
                // while the 60 seconds below limit the real time.
                sandbox.clock().advance(1s);
                return acquisition.isFinished();
            },
            60s));
        EXPECT_TRUE(acquired) << slot->status().value().errorMessage().value_or("");
        // Delivers the events that the acquisition emitted, so that with a pipe they are forwarded
        // before the test adds a stream.
        test::drainEvents();
        // A slot without a device gives a default Device. The failure is then already reported by
        // the check above.
        return slot->activeDevice().value_or(Device {});
    }

    // Members are destroyed in reverse order, so this order is needed: `drain` goes last, the
    // sandbox outlives the override and the pool that work on it, and the pool outlives the
    // server, which was given its address in SetUp.
    test::DrainEventsAtEnd drain;
    test::SimulatorSandbox sandbox;
    test::EmbeddedSetOverride embeddedSet { sandbox.deviceSet() };
    EmbeddedDevicePool pool;
    test::ServerFixture fixture { VorlixClientEnvironment::makeLocal(1),
        [](ServiceSession service, std::string email, AppServer::Environment environment) {
            return std::make_unique<SimulatorServer>(std::move(service), std::move(email), std::move(environment));
        } };
    const AgentProject::ID projectID { "p1" };
    std::shared_ptr<AppServer::ProjectSession> projectSession;
    std::shared_ptr<Session> session;
    std::shared_ptr<AsyncStream<AutoRunChange>> autoRunChanges;
};

TEST_F(SimulatorSessionTest, SubscriptionsCountApartAndOnlyTheLastToLeaveStartsTheGracePeriod)
{
    test::QueueSubscriber viewer;
    viewer.open(server());
    viewer.subscribe(server(), "first", "simulator", SimulatorSubscription { projectID });
    viewer.subscribe(server(), "second", "simulator", SimulatorSubscription { projectID });
    // The two subscriptions made above don't raise the count by themselves: it is these two calls
    // that make it 2. They stand for one count per subscription, which closing the connection then
    // takes back.
    awaitTask(test::simulatorSessions(server()).addSimulatorSubscriber(projectID));
    awaitTask(test::simulatorSessions(server()).addSimulatorSubscriber(projectID));
    EXPECT_EQ(session->subscriberCount, 2);

    // From 2 to 1: somebody is still there, so no grace period begins. The add below brings the
    // count back to 2, to match the two subscriptions.
    awaitTask(test::simulatorOperations(server()).removeSimulatorSubscriber(projectID, {}));
    EXPECT_EQ(session->subscriberCount, 1);
    EXPECT_FALSE(session->releaseGracePeriodTask);
    awaitTask(test::simulatorSessions(server()).addSimulatorSubscriber(projectID));

    // Closing the connection removes both of its subscriptions.
    server().told.clear();
    // Two removals take the count from 2 to 0, and the second of them starts the grace period.
    viewer.close();
    EXPECT_EQ(server().told, (std::vector<std::string> { "remove subscriber", "remove subscriber" }));
    EXPECT_EQ(session->subscriberCount, 0);
    ASSERT_TRUE(session->releaseGracePeriodTask);
    // The session waits for its grace period, also without connections.
    EXPECT_TRUE(server().projectSessions().hasSession(projectID));

    // A removal with none left starts the grace period again.
    const auto first = session->releaseGracePeriodTask;
    // At 0 the count stays at 0 and doesn't go below. `first` keeps the replaced task alive so
    // that it can be compared and watched to its end.
    awaitTask(test::simulatorOperations(server()).removeSimulatorSubscriber(projectID, {}));
    EXPECT_EQ(session->subscriberCount, 0);
    ASSERT_TRUE(session->releaseGracePeriodTask);
    EXPECT_NE(session->releaseGracePeriodTask, first);
    // The clock has not been moved, so the first task ends because it was replaced and not because
    // its time ran out.
    EXPECT_TRUE(test::spinUntil([&] { return first->isFinished(); }));
}

TEST_F(SimulatorSessionTest, AReturnWithinTheGracePeriodKeepsThePreviewsAndItsEndReleasesThem)
{
    const auto controller = makeController();
    const PreviewSlotID slot = controller->slotIDs().front();
    const auto cancels = fakeStream(slot);
    awaitTask(test::simulatorSessions(server()).addSimulatorSubscriber(projectID));
    awaitTask(test::simulatorOperations(server()).removeSimulatorSubscriber(projectID, {}));

    // Stops short of the end of the grace period, so that the return comes while the release is
    // still pending.
    sandbox.clock().advance(59s);
    test::drainEvents();
    awaitTask(test::simulatorSessions(server()).addSimulatorSubscriber(projectID));
    EXPECT_FALSE(session->releaseGracePeriodTask);
    // 59 + 120 = 179 seconds after the viewer left, the previews are still there. A timer that had
    // survived the return would have released them by now.
    sandbox.clock().advance(120s);
    test::drainEvents();
    EXPECT_EQ(session->previewController, controller);
    EXPECT_EQ(*cancels, 0);

    // A release asked for while someone watches changes nothing.
    awaitTask(test::simulatorSessions(server()).releaseSimulatorSession(projectID));
    EXPECT_EQ(session->previewController, controller);

    awaitTask(test::simulatorOperations(server()).removeSimulatorSubscriber(projectID, {}));
    sandbox.clock().advance(Session::releaseGracePeriod);
    ASSERT_TRUE(test::spinUntil([&] { return !session->previewController; }));
    EXPECT_FALSE(session->autoRunContinuation);
    // An empty result means that the stream was finished. Had the continuation been kept open
    // somewhere, this would wait for a change.
    EXPECT_FALSE(awaitTask(autoRunChanges->next()));
    EXPECT_FALSE(session->eventPipeTask);
    EXPECT_TRUE(session->activeStreamsBySlotID.empty());
    // Exactly 1: the registration is cancelled once, although the stream is dropped as part of a
    // larger release.
    EXPECT_EQ(*cancels, 1);
    // With nobody left, the project's session goes too.
    EXPECT_TRUE(test::spinUntil([&] { return !server().projectSessions().hasSession(projectID); }));
    // The fixture's own pointer keeps the session readable after the server has let it go.
    EXPECT_FALSE(session->releaseGracePeriodTask);
}

// A project closed a moment ago keeps its previews for the grace period; an erase of the
// simulators drops them at once, with their streams, rather than leaving a slot on a device that
// is gone for the project's next window. The grace period still ends the project's session.
TEST_F(SimulatorSessionTest, AnEraseDropsThePreviewsOfAProjectInItsGracePeriodAndTheirDevicesGo)
{
    const auto controller = makeController();
    const Device device = bootFirstSlot(*controller);
    ASSERT_TRUE(pool.borrowedDeviceRecords().contains(device.id));
    ASSERT_TRUE(std::filesystem::exists(sandbox.deviceSet() / device.id.description()));
    // Added after the boot on purpose. The pipe is forwarding here, and the event of the acquired
    // device would have stopped a stream that was there before it.
    const auto cancels = fakeStream(controller->slotIDs().front());
    awaitTask(test::simulatorSessions(server()).addSimulatorSubscriber(projectID));
    awaitTask(test::simulatorOperations(server()).removeSimulatorSubscriber(projectID, {}));
    ASSERT_TRUE(session->releaseGracePeriodTask);

    // Runs beside the test, like the acquisition in bootFirstSlot, so that the loop below can move
    // the clock while the erase is waiting.
    TaskHandle erase([this](std::stop_token stop) { return test::simulatorSessions(server()).eraseAllDevices(stop); });
    ASSERT_TRUE(test::spinUntil(
        [&] {
            sandbox.clock().advance(1s);
            return erase.isFinished();
        },
        60s));
    EXPECT_FALSE(session->previewController) << "the previews kept a device that is gone";
    EXPECT_FALSE(session->eventPipeTask);
    EXPECT_FALSE(session->autoRunContinuation);
    EXPECT_TRUE(session->activeStreamsBySlotID.empty());
    EXPECT_EQ(*cancels, 1);
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox.deviceSet() / device.id.description())) << "the device was not deleted";
    ASSERT_TRUE(session->releaseGracePeriodTask);

    // A whole period is added to the seconds that passed during the erase, so the grace period is
    // over however long the erase took.
    sandbox.clock().advance(Session::releaseGracePeriod);
    EXPECT_TRUE(test::spinUntil([&] { return !server().projectSessions().hasSession(projectID); }));
}

TEST_F(SimulatorSessionTest, ThePipeStopsAStreamBeforeTellingOfALostDeviceAndAfterTellingOfARemovedSlot)
{
    const auto controller = makeController();
    const PreviewSlotID first = controller->slotIDs().front();
    const PreviewSlotID second = controller->addSlot(EmbeddedRunDestination(pool, sandbox.deviceSet().string(), Device::Family::iphone),
        PreviewSlotID("second"), std::nullopt, std::nullopt, std::nullopt, false);
    // Lets the events from adding the second slot pass through the pipe, so that they don't appear
    // among the entries of the first case.
    test::drainEvents();
    struct Case {
        const char* name;
        PreviewGroupEvent event;
        PreviewSlotID streamed;
        // The entries expected first, in order. Later ones are allowed, since a case may cause
        // more events.
        std::vector<std::string> told;
    };
    const auto slotEvent = [](const PreviewSlotID& id, PreviewSlotEvent::Value value) {
        return PreviewGroupEvent { PreviewGroupEvent::SlotEvent { id, PreviewSlotEvent { std::move(value) } } };
    };
    // In the first three rows the stream is stopped before the event is told, hence 0 streams. In
    // the last, the event goes out while the stream is still there, hence 1, and the cancel count
    // shows that it is stopped afterwards. The fourth row is the contrast: an event of `second`
    // leaves the stream of `first` alone.
    const Case cases[] = {
        { "device released", slotEvent(first, PreviewSlotEvent::DeviceReleased {}), first, { "slotEvent with 0 streams" } },
        { "limited by budget", slotEvent(first, PreviewSlotEvent::StatusChanged { RunStatus::limitedByBudget() }), first,
            { "slotEvent with 0 streams" } },
        { "device acquired", slotEvent(first, PreviewSlotEvent::DeviceAcquired { DeviceDescriptor {}, false }), first,
            { "slotEvent with 0 streams", "resume budget-limited slots" } },
        { "another slot's status", slotEvent(second, PreviewSlotEvent::StatusChanged { RunStatus::building() }), first,
            { "slotEvent with 1 streams" } },
        { "slot removed", PreviewGroupEvent { PreviewGroupEvent::SlotRemoved { second } }, second, { "slotRemoved with 1 streams" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case of another slot's status leaves its stream behind. Without this line the
        // removal case after it would count 2 streams and not 1.
        session->activeStreamsBySlotID.clear();
        const auto cancels = fakeStream(c.streamed);
        server().told.clear();
        controller->emitEvent(c.event);
        test::drainEvents();
        // Compares as many entries as are expected. If fewer were told, the shorter vector differs
        // from the expected one and the check fails, without reading past the end.
        EXPECT_EQ(std::vector(server().told.begin(), server().told.begin() + std::min(server().told.size(), c.told.size())), c.told);
        // Made a std::string so that the text is compared; two char pointers would compare
        // addresses.
        const bool stopped = c.name != std::string("another slot's status");
        EXPECT_EQ(*cancels, stopped ? 1 : 0);
        EXPECT_EQ(session->activeStreamsBySlotID.contains(c.streamed), !stopped);
    }
    session->activeStreamsBySlotID.clear();
}

TEST_F(SimulatorSessionTest, ResumingPutsSlotsWithoutADeviceBackToIdleAndRunsThemLastFirst)
{
    // Without the pipe, an acquired device adds no "resume budget-limited slots" entry of its own,
    // so the count at the end is that of the resuming task.
    const auto controller = makeController(Pipe::none);
    const PreviewSlotID first = controller->slotIDs().front();
    const PreviewSlotID second = controller->addSlot(EmbeddedRunDestination(pool, sandbox.deviceSet().string(), Device::Family::iphone),
        PreviewSlotID("second"), std::nullopt, std::nullopt, std::nullopt, false);
    test::drainEvents();
    const auto statusOf = [&](const PreviewSlotID& id) { return controller->slotController(id)->status().value().statusCase(); };
    for (const PreviewSlotID& id : { first, second }) {
        const auto slot = controller->slotController(id);
        // Both slots are failed for their current run, so that both start from an error and
        // without a device.
        slot->failRun(RunDestinationError::deviceNotBooted(), slot->activeRunID().value());
    }
    ASSERT_EQ(statusOf(first), RunStatus::Case::error);

    // A call that another replaces at once stops between its slots.
    test::simulatorSessions(server()).resumeAllSlots(projectID);
    // Held so that the task can still be asked whether it ended, after the second call has put its
    // own in its place.
    const auto replaced = session->resumeAllSlotsTask;
    ASSERT_TRUE(replaced);
    // Both were put back at once, and the last one is already getting its device.
    EXPECT_EQ(statusOf(first), RunStatus::Case::idle);
    EXPECT_EQ(statusOf(second), RunStatus::Case::preparingDevice);
    // Cleared between the two calls, so the count at the end begins with the second one.
    server().told.clear();
    test::simulatorSessions(server()).resumeAllSlots(projectID);
    EXPECT_NE(session->resumeAllSlotsTask, replaced);

    // The last slot comes up first, with the budget re-checked after each slot.
    const auto holds = [&](const PreviewSlotID& id) { return controller->device(id).has_value(); };
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // The loop ends as soon as either slot has a device. That is what makes the next two
            // checks tell the order: `second` has one and `first` not yet.
            sandbox.clock().advance(1s);
            return holds(second) || holds(first);
        },
        120s));
    EXPECT_TRUE(holds(second));
    EXPECT_FALSE(holds(first));
    ASSERT_TRUE(test::spinUntil(
        [&] {
            sandbox.clock().advance(1s);
            return session->resumeAllSlotsTask->isFinished();
        },
        120s));
    EXPECT_TRUE(replaced->isFinished());
    EXPECT_TRUE(holds(first));
    // One entry per slot makes 2. The replaced call adds none, as it stopped before it was through
    // with a slot.
    EXPECT_EQ(std::ranges::count(server().told, std::string("resume budget-limited slots")), 2);
}

TEST_F(SimulatorSessionTest, ViewersOfASlotShareItsStreamEachWithItsOwnSignallingUntilTheLastLeaves)
{
    test::simulatorSessions(server()).setStreamSessionFactory([](std::function<void(const HIDEvent&, PixelSize)> onInput) {
        return WebRTCStreamSession::make(std::move(onInput), WebRTCStreamSession::Configuration { "", { "127.0.0.1" } });
    });
    // Without the pipe: the events of the slot getting its simulator would end a stream started
    // before they are forwarded.
    const auto controller = makeController(Pipe::none);
    const PreviewSlotID slot = controller->slotIDs().front();
    const Device device = bootFirstSlot(*controller);
    ASSERT_TRUE(session->device(slot));

    Viewer first, second;
    // The ids "a" and "b" are given again when the streams are started, and so tie each stream
    // request to its viewer's subscription.
    const std::pair<Viewer*, const char*> subscribers[] = { { &first, "a" }, { &second, "b" } };
    for (const auto& [viewer, id] : subscribers) {
        viewer->queue.open(server());
        viewer->queue.subscribe(server(), id, "simulator", SimulatorSubscription { projectID });
    }
    // The renderers are made before any stream is started. An offer taken by `exchange` without a
    // renderer would be recorded and never answered.
    first.watch(server(), projectID, slot);
    second.watch(server(), projectID, slot);

    awaitTask(test::simulatorOperations(server()).startSimulatorStream(
                  projectID, slot, first.queue.connectionID, AppServerSubscriptionID("a"), {}),
        30s);
    ASSERT_TRUE(session->activeStreamsBySlotID.contains(slot));
    // The shared pointer keeps the stream session alive past the removal of its entry, so that its
    // peers can still be counted at the end.
    const auto stream = session->activeStreamsBySlotID.at(slot).session;
    EXPECT_EQ(session->activeStreamsBySlotID.at(slot).deviceID, device.id);
    awaitTask(test::simulatorOperations(server()).startSimulatorStream(
                  projectID, slot, second.queue.connectionID, AppServerSubscriptionID("b"), {}),
        30s);
    // One stream, one frame registration and one input sink for both.
    ASSERT_EQ(session->activeStreamsBySlotID.size(), 1u);
    EXPECT_EQ(session->activeStreamsBySlotID.at(slot).session, stream);
    EXPECT_EQ(stream->peerCount(), 2u);
    EXPECT_EQ(test::simulatorOperations(server()).activeStreamSlotIDs(projectID), std::vector { slot });

    // Each viewer is offered its own peer, and both connect through their own connections.
    const auto connected = [](const Viewer& viewer) {
        // A connected state alone is not enough: the video track must have arrived too.
        return viewer.renderer->connectionState().value() == RemoteSimulatorRenderer::ConnectionState::connected
            && viewer.renderer->videoTrack().value();
    };
    ASSERT_TRUE(repeatUntil(
        [&] {
            first.exchange();
            second.exchange();
        },
        [&] { return connected(first) && connected(second); }));
    const auto firstOffers = only<Messages::StreamOffer>(first.received);
    const auto secondOffers = only<Messages::StreamOffer>(second.received);
    ASSERT_EQ(firstOffers.size(), 1u);
    ASSERT_EQ(secondOffers.size(), 1u);
    EXPECT_NE(firstOffers.front().sdp, secondOffers.front().sdp);
    EXPECT_FALSE(only<Messages::StreamICECandidate>(first.received).empty());
    for (const auto& candidate : only<Messages::StreamICECandidate>(first.received))
        EXPECT_EQ(candidate.slotID, slot);

    // An answer or a candidate from a connection without a peer reaches nobody's, and one for a
    // slot without a stream goes nowhere.
    test::QueueSubscriber stranger;
    stranger.open(server());
    const std::string hostCandidate = only<Messages::StreamICECandidate>(first.received).front().candidate;
    const AppServerClientMessage strays[] = {
        AppServerClientMessage::SimulatorStreamAnswer { projectID, slot, secondOffers.front().sdp },
        AppServerClientMessage::SimulatorStreamICECandidate { projectID, slot, hostCandidate, 0, std::nullopt },
        AppServerClientMessage::SimulatorStreamICECandidate { projectID, PreviewSlotID("none"), hostCandidate, 0, std::nullopt },
    };
    Logger::Capture strayCapture;
    for (const auto& stray : strays)
        awaitTask(server().requestRouter().handle(stray, stranger.connectionID));
    // The same request from a connection that does have a peer, so that here it is the slot
    // without a stream, and not the stranger, that makes it go nowhere.
    awaitTask(server().requestRouter().handle(strays[2], first.queue.connectionID));
    test::drainEvents();
    EXPECT_FALSE(strayCapture.contains("Failed to set remote description"));
    EXPECT_FALSE(strayCapture.contains("Failed to add ICE candidate"));
    EXPECT_TRUE(connected(first));
    EXPECT_TRUE(connected(second));

    // The same viewer asking again gets a new peer in place of its old one.
    std::vector<std::string> keysBefore;
    // The keys are copied because the map changes with the next call.
    for (const auto& [key, viewer] : session->activeStreamsBySlotID.at(slot).connectionMap)
        keysBefore.push_back(key);
    awaitTask(test::simulatorOperations(server()).startSimulatorStream(
                  projectID, slot, first.queue.connectionID, AppServerSubscriptionID("a"), {}),
        30s);
    const auto& viewers = session->activeStreamsBySlotID.at(slot).connectionMap;
    EXPECT_EQ(viewers.size(), 2u);
    EXPECT_EQ(stream->peerCount(), 2u);
    // Two keys before and two after, of which one is the same: the second viewer's entry was kept,
    // and the first viewer's was replaced under a new key.
    std::size_t kept = 0;
    for (const auto& key : keysBefore)
        kept += viewers.contains(key);
    EXPECT_EQ(kept, 1u);
    // The first viewer stops watching before it looks for its new offer, so the offer is recorded
    // without being answered. With the one from before, that makes 2.
    first.stopWatching();
    EXPECT_TRUE(repeatUntil([&] { first.exchange(); }, [&] { return only<Messages::StreamOffer>(first.received).size() == 2; }));

    // One viewer leaving leaves the stream to the other; the last one stops it. Neither is told.
    awaitTask(test::simulatorOperations(server()).stopSimulatorStream(projectID, slot, first.queue.connectionID, {}));
    EXPECT_TRUE(session->activeStreamsBySlotID.contains(slot));
    EXPECT_EQ(stream->peerCount(), 1u);
    awaitTask(test::simulatorOperations(server()).stopSimulatorStream(projectID, slot, second.queue.connectionID, {}));
    EXPECT_FALSE(session->activeStreamsBySlotID.contains(slot));
    EXPECT_EQ(stream->peerCount(), 0u);
    // Lets messages still under way arrive, so that the absence of an end message below means
    // something.
    test::drainEvents();
    first.exchange();
    second.exchange();
    EXPECT_TRUE(only<Messages::StreamEnded>(first.received).empty());
    EXPECT_TRUE(only<Messages::StreamEnded>(second.received).empty());
    second.stopWatching();
}

TEST_F(SimulatorSessionTest, AStreamWhoseOnlyViewerGetsNoPeerStops)
{
    test::simulatorSessions(server()).setStreamSessionFactory([](std::function<void(const HIDEvent&, PixelSize)> onInput) {
        WebRTCStreamSession::Configuration configuration { "", { "127.0.0.1" } };
        // Makes the session refuse to give the viewer a peer, while the slot does have a booted
        // simulator. The start thus gets past the check for a device and fails later.
        configuration.refusesConnections = true;
        return WebRTCStreamSession::make(std::move(onInput), configuration);
    });
    // Without the pipe: the events of the slot getting its simulator would end a stream started
    // before they are forwarded.
    const auto controller = makeController(Pipe::none);
    const PreviewSlotID slot = controller->slotIDs().front();
    bootFirstSlot(*controller);
    test::QueueSubscriber viewer;
    viewer.open(server());
    viewer.subscribe(server(), "a", "simulator", SimulatorSubscription { projectID });

    awaitTask(
        test::simulatorOperations(server()).startSimulatorStream(projectID, slot, viewer.connectionID, AppServerSubscriptionID("a"), {}),
        30s);
    // The entry made for the stream must not stay when its only viewer has no peer, and the viewer
    // gets neither an offer nor an end message.
    EXPECT_TRUE(session->activeStreamsBySlotID.empty());
    EXPECT_TRUE(simulatorMessages(viewer).empty());

    // A slot without a device is logged and left alone.
    Logger::Capture capture;
    awaitTask(test::simulatorOperations(server()).startSimulatorStream(
        projectID, PreviewSlotID("none"), viewer.connectionID, AppServerSubscriptionID("a"), {}));
    EXPECT_TRUE(capture.contains("No device available for streaming project p1 slot none"));
    EXPECT_TRUE(session->activeStreamsBySlotID.empty());
}

TEST_F(SimulatorSessionTest, TheAgentBuildsAMacOnlyProjectForTheMacAndPreviewsAWatchOnlyOne)
{
    const std::filesystem::path folder = session->projectURL;
    // Writes the project and its one source file into the session's folder. A second call uses the
    // same names, so it changes the platforms or the source of the project in place.
    const auto writeProject = [&](SupportedPlatforms platforms, std::string source) {
        std::filesystem::create_directories(folder);
        const BaseProject project("Road", std::nullopt, "1.0", "1", "app.vorlix.road", {}, "17.0", std::nullopt, std::nullopt,
            { BaseProject::File { "App/RoadApp.swift", std::move(source) } }, platforms, {});
        project.write(folder);
        for (const auto& file : project.files)
            file.write(folder);
    };
    // Reads the session's log at the time of each call, so the same helper serves one build after
    // the other.
    const auto logHolds = [&](std::string_view text) {
        return std::ranges::any_of(
            session->lastMacBuildLogEntries, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // The third flag stands for the Mac, the fourth, used further down, for the watch.
    const SupportedPlatforms macOnly(false, false, true, false);
    writeProject(macOnly, "func start() {\n    print(\"road\")\n}\n");
    EXPECT_EQ(awaitTask(server().simulatorSessions().operations().resolveSupportedPlatforms(projectID, folder, {})), macOnly);

    // Without a record, and so without a description of the project, there is nothing to build.
    const auto unavailable = test::failureAs<AppServerSimulatorBuildError>(test::simulatorSessions(server()).buildForAgent(projectID));
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->description(), "Build is not available");

    AppServerProjectRecord record;
    record.name = test::sampleBuildProject().name;
    server().projectRegistry().registerProject(projectID, record);
    // An empty list of diagnostics is what a successful build gives. That no preview controller
    // was made shows that the Mac build took the other path.
    EXPECT_TRUE(awaitTask(test::simulatorSessions(server()).buildForAgent(projectID), 120s).empty());
    EXPECT_FALSE(session->previewController);
    const auto coordinator = session->macBuildCoordinator;
    ASSERT_TRUE(coordinator);
    EXPECT_TRUE(logHolds("** BUILD SUCCEEDED **"));

    // A build that fails with the compiler's diagnostics hands them back, on the same coordinator.
    writeProject(macOnly, "func start() {\n    #error(\"not finished\")\n}\n");
    const auto diagnostics = awaitTask(test::simulatorSessions(server()).buildForAgent(projectID), 120s);
    ASSERT_EQ(diagnostics.size(), 1u);
    // "not finished" is 12 characters long; whatever the compiler puts after it is not compared.
    EXPECT_EQ(std::string(diagnostics.front().message).substr(0, 12), "not finished");
    EXPECT_EQ(session->macBuildCoordinator, coordinator);
    EXPECT_TRUE(logHolds("** BUILD FAILED **"));

    // The folder still holds the Mac-only project, which is why the widget is turned down.
    const auto widget = test::failureAs<AppServerSimulatorBuildError>(
        test::simulatorSessions(server()).addWidgetToPreview(projectID, "a.b.widget", "a.b", "Kind"));
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->description(), "Adding widgets to the embedded preview is only supported for iOS and iPadOS projects.");

    // A watch app goes to the preview, which the build makes.
    writeProject(SupportedPlatforms(false, false, false, true), "func start() {\n    print(\"tick\")\n}\n");
    // Not awaited to its end: the test waits until the preview controller is there and then
    // cancels. The diagnostics are discarded because the handle takes a task without a result.
    TaskHandle build([this](std::stop_token stop) -> Task<> { static_cast<void>(co_await test::simulatorSessions(server()).buildForAgent(projectID, stop)); });
    ASSERT_TRUE(test::spinUntil([&] { return session->previewController != nullptr; }, 60s));
    // The failed Mac build left lines here, so an empty log shows that the new build cleared them.
    EXPECT_TRUE(session->lastMacBuildLogEntries.empty());
    EXPECT_EQ(session->cachedPlatforms, SupportedPlatforms(false, false, false, true));
    build.cancel();
    EXPECT_TRUE(test::spinUntil(
        [&] {
            // Cancelling is a request, so the build is still waited for, with the clock moving for
            // its timed waits. Its function uses the fixture through `this` and should be done
            // before TearDown.
            sandbox.clock().advance(1s);
            return build.isFinished();
        },
        60s));
}

} // namespace
} // namespace vorlix::simulatorSessionTests
