// The simulator requests as a client sends them: which simulator operation each reaches, with
// which values, and what is never started.
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "BuildPipeline/BuildRequests.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace vorlix::simulatorRequestTests {
namespace {

using test::awaitTask;
using Action = SimulatorSlotAction;

// The calls RecordingServer's simulator operations got, held before the server so that they
// are noted for as long as its sessions are there.
struct SimulatorCallRecords {
    // Holds one line per noted operation, in the order they ran. The tests clear it before a
    // request and compare the whole vector afterwards, so an extra call fails them just as a
    // missing one does.
    std::vector<std::string> calls;
    // Slot actions are kept as values beside their line in calls, since that line reads "slot
    // action p1 s1" for a lock and a rotation alike.
    std::vector<Action> actions;

    // Filled in by the tests once a connection is open, so that expected lines can say "watcher"
    // or "sender" instead of a connection's ID.
    std::unordered_map<AppServer::ConnectionID, std::string> connectionNames;

    // The text comes in by value and is moved out of the coroutine's own frame, so it stays valid
    // however late the body runs.
    Task<> note(std::string call)
    {
        calls.push_back(std::move(call));
        co_return;
    }
    // A connection no test has named reads as "?", so a call carrying an unexpected ID shows up as
    // a mismatch in the comparison.
    std::string connectionName(const AppServer::ConnectionID& connectionID) const
    {
        const auto found = connectionNames.find(connectionID);
        return found == connectionNames.end() ? "?" : found->second;
    }
    Task<> record(const std::string& what, const AgentProject::ID& projectID, const PreviewSlotID& slotID)
    {
        calls.push_back(what + " " + projectID.rawValue() + " " + slotID.rawValue);
        co_return;
    }
};

// The server with its simulator operations replaced by records of their calls.
class RecordingServer : public SimulatorCallRecords, public test::ObservedAppServer {
public:
    // Bases are built in the order they are declared: the vectors of SimulatorCallRecords exist
    // before the ObservedAppServer constructor runs and are destroyed after it. The cast therefore
    // points at a finished base even while the server is still being built. Swapping the two bases
    // would break both ends.
    RecordingServer(ServiceSession service, std::string commitAuthorEmail, Environment environment)
        : ObservedAppServer(std::move(service), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(
                std::move(environment), [records = static_cast<SimulatorCallRecords*>(this)](SimulatorOperations& next) {
                    return std::make_unique<Noting>(next, *records);
                }))
    {
    }

private:
    // Every simulator operation the requests reach, noted instead of carried out.
    class Noting : public test::PassingSimulatorOperations {
    public:
        Noting(SimulatorOperations& next, SimulatorCallRecords& records) : PassingSimulatorOperations(next), m_server(records) { }
        // The build's name is noted along with the project, which lets a test see that the run was
        // given the build description its record led to.
        Task<> simulatorRun(AgentProject::ID projectID, BuildProject project, std::stop_token) override
        {
            return m_server.note("run " + projectID.rawValue() + " " + project.name);
        }
        Task<> simulatorActivateSlot(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return m_server.record("activate", projectID, slotID);
        }
        // This operation returns nothing to await, so the line is pushed directly; note would hand
        // back a Task that nobody here awaits.
        void simulatorHandleFirstFrame(const AgentProject::ID& projectID, const PreviewSlotID& slotID) override
        {
            m_server.calls.push_back("first frame " + projectID.rawValue() + " " + slotID.rawValue);
        }
        Task<> simulatorGoHome(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return m_server.record("home", projectID, slotID);
        }
        Task<> simulatorOpenAppSwitcher(AgentProject::ID projectID, PreviewSlotID slotID, std::stop_token) override
        {
            return m_server.record("app switcher", projectID, slotID);
        }
        // The line tells that an action came and for which slot, while the action itself goes to
        // actions to be compared by value. A test has to check both vectors to know which action
        // arrived.
        void simulatorSlotAction(const AgentProject::ID& projectID, const PreviewSlotID& slotID, const Action& action) override
        {
            m_server.calls.push_back("slot action " + projectID.rawValue() + " " + slotID.rawValue);
            m_server.actions.push_back(action);
        }
        // The request carries no subscription ID, so the one the server chose is noted too, as in
        // "stream p1 s1 for watcher w1".
        Task<> startSimulatorStream(AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID,
            AppServerSubscriptionID subscriptionID, std::stop_token) override
        {
            return m_server.note("stream " + projectID.rawValue() + " " + slotID.rawValue + " for " + m_server.connectionName(connectionID) + " "
                + subscriptionID.rawValue);
        }
        Task<> handleSimulatorStreamAnswer(
            AgentProject::ID projectID, PreviewSlotID slotID, std::string sdp, ConnectionID connectionID, std::stop_token) override
        {
            return m_server.note(
                "answer " + projectID.rawValue() + " " + slotID.rawValue + " " + sdp + " from " + m_server.connectionName(connectionID));
        }
        // An absent sdpMid is written as "(none)", which keeps it apart from a value that was
        // sent, such as "0".
        Task<> handleSimulatorStreamICECandidate(AgentProject::ID projectID, PreviewSlotID slotID, std::string candidate,
            std::int32_t sdpMLineIndex, std::optional<std::string> sdpMid, ConnectionID connectionID, std::stop_token) override
        {
            return m_server.note("candidate " + projectID.rawValue() + " " + slotID.rawValue + " " + candidate + " "
                + std::to_string(sdpMLineIndex) + " " + sdpMid.value_or("(none)") + " from " + m_server.connectionName(connectionID));
        }

    private:
        // Refers to the records and not to the server itself. They are a base of the
        // RecordingServer, so they stay valid until the ObservedAppServer part has been destroyed.
        SimulatorCallRecords& m_server;
    };
};

class SimulatorRequestTest : public ::testing::Test {
protected:
    // The sender is opened and named but subscribes to nothing, so it stands for a client that
    // watches no project.
    void SetUp() override
    {
        sender.open(server());
        server().connectionNames[sender.connectionID] = "sender";
    }

    // The cast is unchecked and holds because the factory given to fixture makes a
    // RecordingServer. A factory that makes another server type would turn each use into undefined
    // behaviour.
    RecordingServer& server() { return static_cast<RecordingServer&>(*fixture.server); }

    // The request as it comes off the wire, carried out as the connection carries it out.
    void send(const std::string& json, const test::QueueSubscriber& from)
    {
        // Starting from JSON text puts the decoding of the message under test as well. The handler
        // is awaited and events are drained before this returns, so the caller can read the
        // records straight away.
        awaitTask(server().requestRouter().handle(JSONDecoder().decode<AppServerClientMessage>(json), from.connectionID));
        test::drainEvents();
    }

    // Members are destroyed in reverse order: the sender first, then the fixture with its server,
    // and this one last. It has to stay the first member to outlive both.
    test::DrainEventsAtEnd drain;
    test::ServerFixture fixture { VorlixClientEnvironment::makeLocal(1),
        [](ServiceSession service, std::string email, AppServer::Environment environment) {
            return std::make_unique<RecordingServer>(std::move(service), std::move(email), std::move(environment));
        } };
    test::QueueSubscriber sender;
};

// The first five rows each reach an operation of their own. The others share simulatorSlotAction
// and differ in the action value, so for them the second comparison is the one that tells the
// messages apart.
TEST_F(SimulatorRequestTest, EachSimulatorMessageReachesItsOperationWithItsValues)
{
    // Described for the build as its record names it.
    AppServerProjectRecord record;
    // The run row expects this name back, so the record and the expected line both take it from
    // the sample build.
    record.name = test::sampleBuildProject().name;
    server().projectRegistry().registerProject(AgentProject::ID("p1"), record);
    struct Case {
        const char* json;
        std::string call;
        // No value means that no slot action may arrive, not that the action is left unchecked.
        std::optional<Action> action;
    };
    // Starts with a space so that it can be appended to an operation's word: "activate" + slot
    // gives "activate p1 s1".
    const std::string slot = " p1 s1";
    // Orientation and text size travel as numbers, appearance and direction as words. The rows pin
    // the numbers down: 3 must decode to landscapeRight and 12 to
    // accessibilityExtraExtraExtraLarge, so renumbering either enum fails here.
    const Case cases[] = {
        { R"({"type":"simulatorRun","projectID":"p1"})", "run p1 " + test::sampleBuildProject().name, std::nullopt },
        { R"({"type":"simulatorActivateSlot","projectID":"p1","slotID":"s1"})", "activate" + slot, std::nullopt },
        { R"({"type":"simulatorHandleFirstFrame","projectID":"p1","slotID":"s1"})", "first frame" + slot, std::nullopt },
        { R"({"type":"simulatorGoHome","projectID":"p1","slotID":"s1"})", "home" + slot, std::nullopt },
        { R"({"type":"simulatorOpenAppSwitcher","projectID":"p1","slotID":"s1"})", "app switcher" + slot, std::nullopt },
        { R"({"type":"simulatorToggleAppearance","projectID":"p1","slotID":"s1"})", "slot action" + slot,
            Action { Action::ToggleAppearance {} } },
        { R"({"type":"simulatorSetAppearance","projectID":"p1","slotID":"s1","appearance":"dark"})", "slot action" + slot,
            Action { Action::SetAppearance { Appearance::dark } } },
        { R"({"type":"simulatorSetOrientation","projectID":"p1","slotID":"s1","orientation":3})", "slot action" + slot,
            Action { Action::SetOrientation { DeviceOrientation::landscapeRight } } },
        { R"({"type":"simulatorRotate","projectID":"p1","slotID":"s1","direction":"right"})", "slot action" + slot,
            Action { Action::Rotate { RotationDirection::right } } },
        { R"({"type":"simulatorToggleKeyboard","projectID":"p1","slotID":"s1"})", "slot action" + slot,
            Action { Action::ToggleKeyboard {} } },
        { R"({"type":"simulatorSetContentSizeCategory","projectID":"p1","slotID":"s1","category":12})", "slot action" + slot,
            Action { Action::SetContentSizeCategory { ContentSizeCategory::accessibilityExtraExtraExtraLarge } } },
        { R"({"type":"simulatorToggleIncreaseContrast","projectID":"p1","slotID":"s1"})", "slot action" + slot,
            Action { Action::ToggleIncreaseContrast {} } },
        { R"({"type":"simulatorLock","projectID":"p1","slotID":"s1"})", "slot action" + slot, Action { Action::Lock {} } },
        { R"({"type":"simulatorActivateSiri","projectID":"p1","slotID":"s1"})", "slot action" + slot, Action { Action::ActivateSiri {} } },
        { R"({"type":"simulatorPressSideButton","projectID":"p1","slotID":"s1"})", "slot action" + slot,
            Action { Action::PressSideButton {} } },
        { R"({"type":"simulatorPressActionButton","projectID":"p1","slotID":"s1"})", "slot action" + slot,
            Action { Action::PressActionButton {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        server().calls.clear();
        server().actions.clear();
        send(c.json, sender);
        EXPECT_EQ(server().calls, std::vector { c.call });
        // A row without an action compares against an empty vector, which catches a plain
        // operation that also sends a slot action.
        EXPECT_EQ(server().actions, c.action ? std::vector { *c.action } : std::vector<Action> {});
    }

    // A project without a record has no build description: it is not run at all.
    server().projectRegistry().removeRecord(AgentProject::ID("p1"));
    // The last row left its line in calls, and the check below needs an empty vector to start
    // from. The message is the one the first row sent with success, so the missing record is what
    // makes the difference.
    server().calls.clear();
    send(R"({"type":"simulatorRun","projectID":"p1"})", sender);
    EXPECT_TRUE(server().calls.empty());
}

// Asking for a stream depends on the sender's subscriptions, while answers and candidates are
// passed on with the sender's connection ID whether or not it watches the project.
TEST_F(SimulatorRequestTest, SignallingReachesTheStreamOperationsOnlyAsTheSendingConnection)
{
    test::QueueSubscriber watcher;
    watcher.open(server());
    server().connectionNames[watcher.connectionID] = "watcher";
    // Two subscriptions of the project and one of another: the stream takes the least one's.
    watcher.subscribe(server(), "w2", "simulator", SimulatorSubscription { AgentProject::ID("p1") });
    // w1 comes after w2 in time but before it in order, so expecting w1 rules out a choice by who
    // subscribed first. w0 would be least of all, but it belongs to p2 and must not be picked for
    // p1.
    watcher.subscribe(server(), "w1", "simulator", SimulatorSubscription { AgentProject::ID("p1") });
    watcher.subscribe(server(), "w0", "simulator", SimulatorSubscription { AgentProject::ID("p2") });

    struct Case {
        const char* name;
        const test::QueueSubscriber* from;
        const char* json;
        // Empty when the request must not reach an operation at all.
        std::vector<std::string> calls;
    };
    // The sender is refused a stream for p1 because it has no subscription, and the watcher is
    // refused one for p3 because it watches p1 and p2. The index 2147483647 is the largest a
    // 32-bit signed integer holds, so a narrower type on the way would show.
    const Case cases[] = {
        { "a stream for a connection that does not watch the project", &sender,
            R"({"type":"requestSimulatorStream","projectID":"p1","slotID":"s1"})", {} },
        { "a stream for a watcher", &watcher, R"({"type":"requestSimulatorStream","projectID":"p1","slotID":"s1"})",
            { "stream p1 s1 for watcher w1" } },
        { "a stream for another project's watcher", &watcher, R"({"type":"requestSimulatorStream","projectID":"p3","slotID":"s1"})", {} },
        { "an answer", &watcher, R"({"type":"simulatorStreamAnswer","projectID":"p1","slotID":"s1","sdp":"v=0"})",
            { "answer p1 s1 v=0 from watcher" } },
        { "a candidate", &sender,
            R"({"type":"simulatorStreamICECandidate","projectID":"p1","slotID":"s1","candidate":"c","sdpMLineIndex":2147483647,"sdpMid":"0"})",
            { "candidate p1 s1 c 2147483647 0 from sender" } },
        { "a candidate without its media", &watcher,
            R"({"type":"simulatorStreamICECandidate","projectID":"p1","slotID":"s1","candidate":"c","sdpMLineIndex":0})",
            { "candidate p1 s1 c 0 (none) from watcher" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().calls.clear();
        send(c.json, *c.from);
        EXPECT_EQ(server().calls, c.calls);
    }
}

// The server's own simulator operations, on projects without a session and on a session
// without a preview controller.
TEST(SimulatorRequests, RequestsForAProjectWithoutPreviewsChangeNothingAndOpenNoSession)
{
    test::DrainEventsAtEnd drain;
    test::ServerFixture fixture;
    AppServer& server = *fixture.server;
    test::QueueSubscriber sender;
    sender.open(server);
    // Asking for the project session creates it, so "opened" has one from here on, while
    // "unopened" is named in requests and nowhere else before the final check.
    const auto opened = server.projectSessions().projectSession(AgentProject::ID("opened"));
    // The percent sign marks where the project's name goes; each text needs exactly one.
    const char* requests[] = {
        R"({"type":"simulatorRun","projectID":"%"})",
        R"({"type":"simulatorActivateSlot","projectID":"%","slotID":"s1"})",
        R"({"type":"simulatorHandleFirstFrame","projectID":"%","slotID":"s1"})",
        R"({"type":"simulatorGoHome","projectID":"%","slotID":"s1"})",
        R"({"type":"simulatorOpenAppSwitcher","projectID":"%","slotID":"s1"})",
        R"({"type":"simulatorSetAppearance","projectID":"%","slotID":"s1","appearance":"dark"})",
        R"({"type":"simulatorLock","projectID":"%","slotID":"s1"})",
        R"({"type":"simulatorRotate","projectID":"%","slotID":"s1","direction":"left"})",
        R"({"type":"simulatorStreamAnswer","projectID":"%","slotID":"s1","sdp":"v=0"})",
        R"({"type":"simulatorStreamICECandidate","projectID":"%","slotID":"s1","candidate":"c","sdpMLineIndex":0})",
        R"({"type":"requestSimulatorStream","projectID":"%","slotID":"s1"})",
    };
    for (const char* project : { "unopened", "opened" }) {
        SCOPED_TRACE(project);
        // A new capture for each project keeps the log records of one pass out of the other's
        // check.
        Logger::Capture capture;
        for (std::string request : requests) {
            // The loop variable is a fresh string, so the array keeps its marker for the second
            // project. A text without the marker would make replace throw std::out_of_range, since
            // find would return npos.
            request.replace(request.find('%'), 1, project);
            awaitTask(server.requestRouter().handle(JSONDecoder().decode<AppServerClientMessage>(request), sender.connectionID));
        }
        test::drainEvents();
        // The streamed message is evaluated when the expectation fails, which means there is a
        // record, so front is not called on an empty list.
        EXPECT_TRUE(capture.records().empty()) << capture.records().front().message;
    }
    EXPECT_FALSE(server.projectSessions().hasSession(AgentProject::ID("unopened")));
    EXPECT_FALSE(opened->simulatorSession->previewController);
    EXPECT_FALSE(opened->simulatorSession->resumeAllSlotsTask);
    EXPECT_TRUE(opened->simulatorSession->activeStreamsBySlotID.empty());
}

// The values the session's auto-run stream got, read once the stream is finished.
std::size_t autoRunsYielded(AppServerSimulatorSession& session, AsyncStream<AutoRunChange>& changes)
{
    // The stream has to be finished before it is read: otherwise the loop below would wait for a
    // value that never comes once the yielded ones are used up. Values yielded earlier are still
    // delivered.
    session.autoRunContinuation->finish();
    std::size_t count = 0;
    while (awaitTask(changes.next()))
        ++count;
    return count;
}

// A request that finds the flag cleared sets it and yields nothing. One that finds it set yields a
// run, provided the project has a subscriber and automatic runs are on.
TEST(SimulatorAutoRun, ARequestAfterTheFlagWasClearedOnlyReArmsItAndOnlyWatchedPreviewsRun)
{
    test::DrainEventsAtEnd drain;
    test::ServerFixture fixture;
    AppServer& server = *fixture.server;
    const AgentProject::ID projectID("p1");
    const auto projectSession = server.projectSessions().projectSession(projectID);
    const auto session = projectSession->simulatorSession;
    struct Case {
        const char* name;
        bool armed;
        std::int64_t subscribers;
        bool enabled;
        std::size_t runs;
    };
    // The second row is the one that runs. Each of the others changes a single input of it, so a
    // failure points at the condition that was lost.
    const Case cases[] = {
        { "cleared: re-armed only", false, 1, true, 0 },
        { "armed and watched", true, 1, true, 1 },
        { "armed, nobody watching", true, 0, true, 0 },
        { "armed, automatic runs off", true, 1, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting finishes the stream, so each case needs a new one put into the session before
        // its request.
        auto [changes, continuation] = AsyncStream<AutoRunChange>::makeStream();
        session->autoRunContinuation = continuation;
        session->subscriberCount = c.subscribers;
        session->autoRunEnabled = c.enabled;
        projectSession->shouldAutoRunAfterTurn = c.armed;
        awaitTask(server.simulatorSessions().autoRunRequests().requestAutoRun(projectID));
        // Holds for all four rows: the request arms a cleared flag, and neither a run nor a
        // refused one clears it.
        EXPECT_TRUE(projectSession->shouldAutoRunAfterTurn);
        EXPECT_EQ(autoRunsYielded(*session, changes), c.runs);
    }

    // Two requests after a turn cleared the flag: the second one runs.
    auto [changes, continuation] = AsyncStream<AutoRunChange>::makeStream();
    session->autoRunContinuation = continuation;
    session->subscriberCount = 1;
    session->autoRunEnabled = true;
    projectSession->shouldAutoRunAfterTurn = false;
    awaitTask(server.simulatorSessions().autoRunRequests().requestAutoRun(projectID));
    awaitTask(server.simulatorSessions().autoRunRequests().requestAutoRun(projectID));
    // The first request only arms the flag and yields 0 runs, the second finds it set and yields
    // 1, so the total is 1.
    EXPECT_EQ(autoRunsYielded(*session, changes), 1u);
    // The finished stream and the subscriber counted by hand are taken away again before the
    // server is torn down.
    session->autoRunContinuation.reset();
    session->subscriberCount = 0;
}

} // namespace
} // namespace vorlix::simulatorRequestTests
