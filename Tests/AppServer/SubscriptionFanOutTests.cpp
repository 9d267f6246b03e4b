/*
 * Checks which subscriptions a broadcast of the server reaches and in what form, over local and
 * remote connections. Each test starts a server, connects clients and subscribes, then calls the
 * fan-out directly and reads either the client-side subscription state or, through delivered(),
 * the raw events of the connection. To show that something did not arrive, the tests first wait
 * for a message that must arrive, or drain the connections, and only then look. The snapshot has
 * to be in before the first broadcast, so that what is compared comes from the broadcasts.
 */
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
using test::settle;
using test::spinUntil;
using test::Via;

// The writer is left out as a connection, not as a subscription: when b writes, neither of its two
// subscriptions to the file hears of it. Another file of the project and the same path in another
// project stay untouched.
TEST(SubscriptionFanOut, AWrittenFileTextReachesEveryOtherConnectionWatchingThatFileOnly)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto a = clients.connect(Via::local);
    auto b = clients.connect(Via::remote);
    const auto watch = [](AppServerConnection& connection, const char* project, const char* path) {
        return awaitTask(connection.subscribe(FileTextSubscription { AgentProjectID(project), ProjectFilePath(path) }));
    };
    const std::vector<std::shared_ptr<Subscription<FileTextSubscription>>> watching {
        watch(*a, "p1", "A.swift"), // 0
        watch(*b, "p1", "A.swift"), // 1
        watch(*b, "p1", "A.swift"), // 2: a second subscription to the same file
        watch(*b, "p1", "B.swift"), // 3
        watch(*b, "p2", "A.swift"), // 4
    };
    // Waits for the snapshots of all five, since a subscription still waiting for its own could
    // not be judged by its text.
    ASSERT_TRUE(spinUntil([&] { return std::all_of(watching.begin(), watching.end(), [](const auto& s) { return s->state().hasReceivedSnapshot; }); }));

    const struct Case {
        std::size_t writer;
        const char* text;
        // The rows build on each other because the subscriptions live through both: after "from b"
        // the two of b still show "from a", as b wrote the new text itself.
        std::vector<std::string> texts; // of the subscriptions above, afterwards
    } cases[] = {
        { 0, "from a", { "", "from a", "from a", "", "" } },
        { 1, "from b", { "from b", "from a", "from a", "", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The last argument names the connection to skip; 0 is a and 1 is b, in the order they
        // connected.
        server.fanOut().broadcastFileText(c.text, AgentProject::ID("p1"), ProjectFilePath("A.swift"), clients.id(c.writer));
        // Waits on a subscription that must get the text: number 1 when a writes, number 0 when b
        // does.
        ASSERT_TRUE(spinUntil([&] { return watching[c.writer == 0 ? 1 : 0]->state().text == c.text; }));
        // Both connections are emptied before the texts are read, so a delivery to the wrong
        // subscription would show.
        drain(*a);
        drain(*b);
        std::vector<std::string> texts;
        for (const auto& subscription : watching)
            texts.push_back(subscription->state().text);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(SubscriptionFanOut, ProjectMessagesReachTheProjectsSubscribersOnEveryConnectionAndNoOneAfterClosing)
{
    ServerFixture fixture;
    auto& server = *fixture.server;
    Clients clients(server);
    auto a = clients.connect(Via::local);
    auto b = clients.connect(Via::remote);
    auto contentA = awaitTask(a->subscribe(ProjectContentSubscription { AgentProjectID("p1") }));
    auto contentB = awaitTask(b->subscribe(ProjectContentSubscription { AgentProjectID("p1") }));
    // On the same connection as contentA, so only the project can tell the two apart.
    auto otherProject = awaitTask(a->subscribe(ProjectContentSubscription { AgentProjectID("p2") }));
    auto timeline = awaitTask(b->subscribe(RestoreTimelineSubscription { AgentProjectID("p1") }));
    drain(*b);

    AppServerTestAccess::fanOut(server).broadcastSendState(AppServerSendState::stopping, AgentProject::ID("p1"));
    ASSERT_TRUE(spinUntil([&] {
        return contentA->state().sendState == AppServerSendState::stopping && contentB->state().sendState == AppServerSendState::stopping;
    }));
    // Without the drain, a state wrongly sent to p2 might still be on its way when the next line
    // looks.
    drain(*a);
    EXPECT_EQ(otherProject->state().sendState, AppServerSendState::idle);

    AppServerRestoreTimelineContent content;
    content.isDetachedHead = true;
    // Unlike the broadcasts, this goes to one subscription on one connection, named by both
    // identifiers.
    server.fanOut().sendRestoreTimeline(content, clients.id(1), timeline->id().base);
    ASSERT_TRUE(spinUntil([&] { return timeline->state().timeline && timeline->state().timeline->isDetachedHead; }));
    // A connection that is gone is skipped without a word.
    const auto closed = clients.id(0);
    awaitTask(a->disconnect());
    server.fanOut().sendRestoreTimeline(content, closed, timeline->id().base);
    // Sent after the message to the closed connection: its arrival at b shows that the fan-out
    // still serves the connections that remain.
    AppServerTestAccess::fanOut(server).broadcastSendState(AppServerSendState::idle, AgentProject::ID("p1"));
    ASSERT_TRUE(spinUntil([&] { return contentB->state().sendState == AppServerSendState::idle; }));
}

// Messages made with the same id are versions of one message, which is what the fan-out replaces
// by.
AIMessage assistantMessage(const std::string& id, const std::string& text)
{
    AIMessage message;
    message.id = id;
    message.role = AIMessage::Role::assistant;
    message.content = { AIMessage::ContentBlock::text(text) };
    message.isStreaming = true;
    return message;
}

// What one transcript subscriber is handed, in order: upserts as "<id>:<text>", other messages
// by their case.
std::vector<std::string> delivered(AppServerConnection& connection, const AppServerSubscriptionID& id, std::size_t count)
{
    // Reads until it has the wanted number of events for this subscription and returns fewer only
    // if the stream ends. What it takes from the connection is gone, so consecutive calls continue
    // where the last one stopped.
    std::vector<std::string> events;
    while (events.size() < count) {
        auto event = awaitTask(connection.events().next());
        if (!event)
            break;
        // The connection carries the events of all its subscriptions; the others are dropped here
        // and do not count.
        if (event->wireEvent().subscriptionID != id)
            continue;
        const auto message = JSONDecoder().decode<TranscriptServerMessage>(event->wireEvent().payload);
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, TranscriptServerMessage::MessageUpsert>) {
                    // Takes the first content block and expects it to be text, as
                    // assistantMessage() makes it; an empty message or another kind of block would
                    // throw.
                    events.push_back(value.message.id + ":" + std::get<AITextBlock>(value.message.content.at(0).value).text);
                } else if constexpr (std::is_same_v<T, TranscriptServerMessage::TurnComplete>) {
                    events.push_back("turnComplete");
                } else if constexpr (std::is_same_v<T, TranscriptServerMessage::AgentError>) {
                    events.push_back("agentError " + value.text);
                } else {
                    // The snapshot that opens a subscription ends up here as well.
                    events.push_back("other");
                }
            },
            message.value);
    }
    return events;
}

// A newer version takes the queue position of the pending one instead of going to the end. A1 B1
// A2 A3 therefore arrives as A:3, B:1, and an A2 queued behind a turn completion still arrives
// before it. Completions and errors are never merged, not even two errors with the same text.
TEST(SubscriptionFanOut, TranscriptUpdatesReplaceTheirPendingVersionAndNothingElse)
{
    const AgentProject::ID project("p1");
    const Conversation::ID active("c1");
    using Action = std::function<void(AppServer&)>;
    const auto upsert = [&](const char* id, const char* text) -> Action {
        // Captures by copy, because the action runs long after this call has returned; the two
        // pointers are to string literals.
        return [=](AppServer& server) { AppServerTestAccess::fanOut(server).enqueueTranscriptEvent(project, active, assistantMessage(id, text)); };
    };
    const Action turnComplete = [&](AppServer& server) { server.fanOut().broadcastTranscript(TranscriptServerMessage::TurnComplete {}, project); };
    const Action agentError = [&](AppServer& server) { AppServerTestAccess::fanOut(server).broadcastTranscriptMessage("failed", project); };
    const struct Case {
        const char* name;
        std::vector<Action> pending; // queued while the subscriber takes nothing
        std::vector<std::string> delivered;
    } cases[] = {
        { "A1 B1 A2 A3", { upsert("A", "1"), upsert("B", "1"), upsert("A", "2"), upsert("A", "3") }, { "A:3", "B:1" } },
        { "three versions", { upsert("A", "1"), upsert("A", "2"), upsert("A", "3") }, { "A:3" } },
        { "turn complete stays", { upsert("A", "1"), turnComplete, upsert("A", "2") }, { "A:2", "turnComplete" } },
        { "agent error stays", { agentError, upsert("A", "1"), agentError, upsert("A", "2") }, { "agentError failed", "A:2", "agentError failed" } },
    };
    for (const Via via : { Via::local, Via::remote }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(test::describe(via)) + " " + c.name);
            // A fresh server for each case, so nothing queued by the one before can leak in.
            ServerFixture fixture;
            auto& server = *fixture.server;
            AppServerProjectRecord record;
            // Upserts are published only for the active conversation of the project's record, so
            // without this line none would arrive.
            record.conversationID = active;
            server.projectRegistry().registerProject(project, record);
            Clients clients(server);
            auto connection = clients.connect(via);
            auto transcript = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p1") }));
            // Takes the snapshot off the stream, so that the comparison below starts with the
            // first broadcast.
            ASSERT_EQ(delivered(*connection, transcript->id().base, 1), std::vector<std::string> { "other" }); // the snapshot
            settle();
            // The waiting consumer is handed the first event at once; what follows queues.
            AppServerTestAccess::fanOut(server).broadcastTranscriptMessage("first", project);
            // The actions run back to back without awaiting anything, so the subscriber takes
            // nothing in between and the versions meet in the queue.
            for (const auto& action : c.pending)
                action(server);
            // The event sent ahead was already handed over and comes first, untouched by any
            // replacing.
            std::vector<std::string> expected { "agentError first" };
            expected.insert(expected.end(), c.delivered.begin(), c.delivered.end());
            EXPECT_EQ(delivered(*connection, transcript->id().base, expected.size()), expected);
        }
    }
}

// An upsert is published only if it names a conversation and the project's record has that same
// one as active; a missing value on either side means no.
TEST(SubscriptionFanOut, MessagesOfAnotherOrNoConversationArePublishedToNoOne)
{
    const AgentProject::ID project("p1");
    const struct Case {
        const char* name;
        std::optional<std::string> recordConversation; // none: no record at all
        bool recordHasConversation;
        std::optional<std::string> messageConversation;
        bool published;
    } cases[] = {
        { "active conversation", "c1", true, "c1", true },
        { "another conversation", "c1", true, "c2", false },
        { "no conversation", "c1", true, std::nullopt, false },
        { "record without active conversation", "", false, "c1", false },
        { "no record", std::nullopt, false, "c1", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture fixture;
        auto& server = *fixture.server;
        // Three states are built here: no record, a record without a conversation, and a record
        // with one. For the second the optional is set only to have a record registered, and its
        // text is not used.
        if (c.recordConversation) {
            AppServerProjectRecord record;
            if (c.recordHasConversation)
                record.conversationID = Conversation::ID(*c.recordConversation);
            server.projectRegistry().registerProject(project, record);
        }
        Clients clients(server);
        auto connection = clients.connect(Via::local);
        auto transcript = awaitTask(connection->subscribe(TranscriptSubscription { AgentProjectID("p1") }));
        ASSERT_TRUE(spinUntil([&] { return transcript->state().hasReceivedSnapshot; }));
        settle();
        const auto messageConversation = c.messageConversation ? std::optional<Conversation::ID>(Conversation::ID(*c.messageConversation)) : std::nullopt;
        AppServerTestAccess::fanOut(server).enqueueTranscriptEvent(project, messageConversation, assistantMessage("A", "hello"));
        // A marker behind it: once it arrives, whatever came before it has too.
        AppServerTestAccess::fanOut(server).broadcastTranscriptMessage("marker", project);
        // The marker goes by project and not by conversation, so it arrives in every case, even
        // for a project without a record.
        ASSERT_TRUE(spinUntil([&] { return transcript->state().agentError == "marker"; }));
        // Counting only now makes the zero meaningful: the upsert was sent before the marker and
        // would be in the state already.
        EXPECT_EQ(transcript->state().messages.size(), c.published ? 1u : 0u);
    }
}

} // namespace
} // namespace vorlix
