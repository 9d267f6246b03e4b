// The snapshot of a project's transcript: which messages it holds for a limit of turns, where
// they come from (the running turn or the stored transcript), and its turn result.
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServerTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"
#include "Support/AppServer/TurnRunnerAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::ServerFixture;
using Snapshot = TranscriptServerMessage::Snapshot;

// Checks what a transcript snapshot holds when a project's conversation is loaded for a limited
// number of turns. The window rule is tried directly on message vectors built in memory. The other
// tests go through a server wrapper that registers a project record, writes a transcript where
// that server looks for it, and then loads. A session registered for the project takes the place
// of the stored transcript while it belongs to the active conversation. The last two tests read
// the snapshots from subscribers' queues instead, so the connections must be subscribed before the
// reload or the history request is made.
AIMessage promptMessage(const std::string& id)
{
    return AIMessage { .id = id, .role = AIMessage::Role::user, .content = { AIMessage::ContentBlock::text(id) } };
}

AIMessage toolResultMessage(const std::string& id)
{
    // Has the user role just as a prompt does; only the content block tells the two apart, and
    // that is what keeps it from counting as a turn start.
    return AIMessage { .id = id, .role = AIMessage::Role::user, .content = { AIToolResultBlock { "t-" + id, "Bash", "ok" } } };
}

AIMessage replyMessage(const std::string& id)
{
    return AIMessage { .id = id, .role = AIMessage::Role::assistant, .content = { AIMessage::ContentBlock::text("re " + id) } };
}

// Turns of a prompt, a tool call's result inside the turn, and a reply: "u<n>", "r<n>", "a<n>".
std::vector<AIMessage> windowTurns(int count)
{
    std::vector<AIMessage> messages;
    // Turn i fills the indices 3(i-1) to 3(i-1)+2, so in a list of 20 turns the 6th begins at
    // index 15.
    for (int i = 1; i <= count; ++i) {
        messages.push_back(promptMessage("u" + std::to_string(i)));
        messages.push_back(toolResultMessage("r" + std::to_string(i)));
        messages.push_back(replyMessage("a" + std::to_string(i)));
    }
    return messages;
}

// Stored records as Claude Code writes them: a prompt, a tool result and a reply per turn.
std::string storedClaudeTurns(int count)
{
    // Builds four lines per turn, one JSON object on each: prompt, tool call, tool result, reply.
    // Message counts in the tests follow from that, for example 80 for 20 turns.
    std::string text;
    for (int i = 1; i <= count; ++i) {
        const auto n = std::to_string(i);
        text += R"({"type":"user","message":{"role":"user","content":"prompt )" + n + R"("}})" "\n";
        // The call's identifier, such as "t3", is repeated by the tool result after it, which ties
        // the two records together.
        text += R"({"type":"assistant","message":{"id":"m)" + n + R"(a","type":"message","model":"m","role":"assistant","content":[{"type":"tool_use","id":"t)" + n
            + R"(","name":"Bash","input":{}}],"usage":{"input_tokens":1,"output_tokens":1}}})" "\n";
        text += R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t)" + n
            + R"(","content":"ok"}]}})" "\n";
        // The output tokens equal the turn's number, so a turn result read from the transcript
        // shows which reply it came from: 20 means the reply of turn 20.
        text += R"({"type":"assistant","message":{"id":"m)" + n + R"(b","type":"message","model":"m","role":"assistant","content":[{"type":"text","text":"done )" + n
            + R"("}],"usage":{"input_tokens":1,"output_tokens":)" + n + "}}}\n";
    }
    return text;
}

Snapshot snapshotIn(const TranscriptServerMessage& message)
{
    // A message holding another alternative makes std::get throw, so a load that gives no snapshot
    // fails the test instead of passing as an empty one.
    return std::get<Snapshot>(message.value);
}

TEST(TranscriptLoading, TheWindowStartsAtTheTurnThatReachesTheLimit)
{
    const auto twenty = windowTurns(20);
    // One reply without a prompt before it, then a full turn: four messages with a single turn
    // start, at index 1. Limit 1 reaches that start and cuts the reply off; limit 2 is not
    // reached, so everything is shown.
    std::vector<AIMessage> leadingReply { replyMessage("a0") };
    const auto one = windowTurns(1);
    leadingReply.insert(leadingReply.end(), one.begin(), one.end());
    const struct {
        const char* name;
        std::vector<AIMessage> messages;
        // Counts turns, not messages. Zero and negative limits both give an empty window that
        // begins at the end of the list, index 6 for two turns.
        std::int64_t limit;
        // The index of the first message shown, then whether anything was left out before it.
        // Nothing is left out of an empty list, even at limit 0.
        TranscriptWindow window;
    } cases[] = {
        // Each turn is three messages; the 15th turn start from the end is the 6th turn's.
        { "20 turns, limit 15", twenty, 15, { 15, true } },
        { "20 turns, limit 20", twenty, 20, { 0, false } },
        { "20 turns, limit 30", twenty, 30, { 0, false } },
        { "one turn, limit 1", windowTurns(1), 1, { 0, false } },
        // What comes before the first turn start of a short conversation is shown with it.
        { "a reply before the first prompt, limit 2", leadingReply, 2, { 0, false } },
        { "a reply before the first prompt, limit 1", leadingReply, 1, { 1, true } },
        { "limit 0", windowTurns(2), 0, { 6, true } },
        { "a negative limit", windowTurns(2), -3, { 6, true } },
        { "limit 0 of nothing", {}, 0, { 0, false } },
        { "limit 15 of nothing", {}, 15, { 0, false } },
        // Tool results open no turn: the two turns are two, not four.
        { "tool results inside turns, limit 2", windowTurns(2), 2, { 0, false } },
        { "tool results inside turns, limit 1", windowTurns(2), 1, { 3, true } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TurnRunner::transcriptWindow(c.messages, c.limit), c.window) << c.name;
}

// A server with one project whose record and stored transcript are set separately, so a test can
// have either one without the other.
struct TranscriptLoadingServer {
    ServerFixture f;
    const AgentProject::ID projectID { "p1" };
    test::QueueSubscriber subscriber;

    // Registers the record under the same identifier each time; a second call within a test
    // switches the active conversation for the loads after it. Without an argument for the active
    // one, the record only lists its conversations.
    void record(std::optional<std::string> active, std::vector<Conversation> conversations = {})
    {
        auto record = ServerFixture::localProject();
        record.conversationID = active ? std::optional<Conversation::ID>(Conversation::ID(*active)) : std::nullopt;
        record.conversations = std::move(conversations);
        f.server->projectRegistry().registerProject(projectID, record);
    }

    void store(const std::string& sessionID, const std::string& text)
    {
        const auto file = test::claudeTranscriptFolder(*f.server, projectID) / (sessionID + ".jsonl");
        // An output stream creates a file but not its folders, so without this the write would
        // fail without a word and the load would find no transcript.
        fs::create_directories(file.parent_path());
        // Binary mode keeps each line end a single "\n" on Windows too. The stream is a temporary,
        // so the file is flushed and closed before the next statement can load it.
        std::ofstream(file, std::ios::binary) << text;
    }

    Snapshot load(std::int64_t limit) { return snapshotIn(awaitTask(test::turnRunner(*f.server).loadTranscript(projectID, limit))); }

    // Two connections: the first with two transcript subscriptions of the project ("t1", "t2")
    // and one of another project, the second with one of the project ("t3").
    std::pair<std::unique_ptr<test::QueueSubscriber>, std::unique_ptr<test::QueueSubscriber>> twoConnections()
    {
        auto first = std::make_unique<test::QueueSubscriber>();
        first->open(*f.server);
        first->subscribe(*f.server, "t1", "transcript", TranscriptSubscription { AgentProjectID("p1") });
        first->subscribe(*f.server, "t2", "transcript", TranscriptSubscription { AgentProjectID("p1") });
        // This subscription must stay silent in the tests: it shares the first connection with
        // "t1" and "t2", so only its project sets it apart.
        first->subscribe(*f.server, "other", "transcript", TranscriptSubscription { AgentProjectID("p2") });
        auto second = std::make_unique<test::QueueSubscriber>();
        second->open(*f.server);
        second->subscribe(*f.server, "t3", "transcript", TranscriptSubscription { AgentProjectID("p1") });
        test::drainEvents();
        return { std::move(first), std::move(second) };
    }
};

// Each event's subscription, and whether all carry the same payload.
std::pair<std::vector<std::string>, bool> snapshotReceivers(const std::vector<std::string>& events)
{
    std::vector<std::string> subscriptions;
    bool same = true;
    for (const auto& event : events) {
        // An event is the subscription's identifier, a space and the payload: "t1 {...}" gives
        // "t1". The payload may hold more spaces, so only the first one splits.
        subscriptions.push_back(event.substr(0, event.find(' ')));
        // Each payload is compared with the first event's. An empty list never gets here, so
        // front() is only called when there is an event, and the result for no events is no
        // subscriptions and true.
        same = same && event.substr(event.find(' ')) == events.front().substr(events.front().find(' '));
    }
    // Sorted so that the order in which the subscriptions were served does not matter to the
    // comparison.
    std::sort(subscriptions.begin(), subscriptions.end());
    return { subscriptions, same };
}

Conversation listedConversation(const std::string& id)
{
    return Conversation { Conversation::ID(id), "Chat " + id, Date {}, Date {} };
}

TEST(TranscriptLoading, AStoredConversationIsCutToItsLastTurns)
{
    // Declared before the server, so it is destroyed after it.
    test::DrainEventsAtEnd drain;
    TranscriptLoadingServer s;
    // "c0" has no stored transcript. It is listed in the snapshot all the same, while the messages
    // come from "c1" alone.
    s.record("c1", { listedConversation("c0"), listedConversation("c1") });
    s.store("c1", storedClaudeTurns(20));

    // Five of the 20 turns are left out, and 15 turns of four messages make 60.
    const auto fifteen = s.load(15);
    EXPECT_EQ(fifteen.activeConversationID, Conversation::ID("c1"));
    EXPECT_EQ(fifteen.conversations.size(), 2u);
    EXPECT_TRUE(fifteen.hasMoreHistory);
    // Four messages a turn: the 6th turn's prompt opens the window, its tool result opens none.
    ASSERT_EQ(fifteen.messages.size(), 60u);
    EXPECT_EQ(std::get<AITextBlock>(fifteen.messages.front().content.at(0).value).text, "prompt 6");
    // The last reply's usage is the stored turn result.
    ASSERT_TRUE(fifteen.turnResult && fifteen.turnResult->usage);
    EXPECT_EQ(fifteen.turnResult->usage->outputTokens, 20);

    const auto all = s.load(20);
    EXPECT_EQ(all.messages.size(), 80u);
    EXPECT_FALSE(all.hasMoreHistory);

    // Asking for no turns still reports that there is history, so an empty message list does not
    // mean an empty conversation.
    const auto none = s.load(0);
    EXPECT_TRUE(none.messages.empty());
    EXPECT_TRUE(none.hasMoreHistory);
}

TEST(TranscriptLoading, WithoutAStoredResultTheConversationsFiguresAreTheTurnResult)
{
    test::DrainEventsAtEnd drain;
    TranscriptLoadingServer s;
    auto withWindow = listedConversation("c1");
    // The only figure the record has for this conversation; it has to come back as the turn
    // result's context window while the usage stays unset.
    withWindow.latestContextWindow = 200000;
    auto withNothing = listedConversation("c2");
    // Only a prompt stored: no reply, so no usage of the stored transcript's own.
    const std::string unanswered = R"({"type":"user","message":{"role":"user","content":"hello"}})" "\n";
    s.store("c1", unanswered);
    s.store("c2", unanswered);

    s.record("c1", { withWindow, withNothing });
    const auto first = s.load(15);
    ASSERT_TRUE(first.turnResult);
    EXPECT_EQ(first.turnResult->contextWindow, 200000);
    EXPECT_FALSE(first.turnResult->usage);
    EXPECT_EQ(first.messages.size(), 1u);

    // Same list, other active conversation. With neither usage nor a context window there is no
    // turn result at all, rather than one with empty fields.
    s.record("c2", { withWindow, withNothing });
    EXPECT_FALSE(s.load(15).turnResult);
}

TEST(TranscriptLoading, WithoutARecordOrAnActiveConversationTheSnapshotIsEmpty)
{
    test::DrainEventsAtEnd drain;
    TranscriptLoadingServer s;
    // No record has been registered yet; the load still completes and gives an empty snapshot.
    const auto missing = s.load(15);
    EXPECT_TRUE(missing.conversations.empty());
    EXPECT_FALSE(missing.activeConversationID);
    EXPECT_TRUE(missing.messages.empty());
    EXPECT_FALSE(missing.hasMoreHistory);

    s.record(std::nullopt, { listedConversation("c1") });
    // A transcript that could be read is in place, so the empty message list below comes from the
    // missing active conversation.
    s.store("c1", storedClaudeTurns(3));
    const auto inactive = s.load(15);
    EXPECT_EQ(inactive.conversations.size(), 1u);
    EXPECT_FALSE(inactive.activeConversationID);
    EXPECT_TRUE(inactive.messages.empty());
    EXPECT_FALSE(inactive.turnResult);

    // An identifier that is not one file name reads nothing, even where it leads to a transcript.
    const auto folderName = test::claudeTranscriptFolder(*s.f.server, s.projectID).filename().string();
    // Going up and back into the same folder, the path would end at the "c1.jsonl" stored above.
    // The empty result therefore shows that the identifier was refused, not that the file was
    // missing.
    s.record("../" + folderName + "/c1", { listedConversation("c1") });
    EXPECT_TRUE(s.load(15).messages.empty());
}

TEST(TranscriptLoading, ARunningTurnOfTheActiveConversationIsShownLive)
{
    test::DrainEventsAtEnd drain;
    TranscriptLoadingServer s;
    s.record("c1", { listedConversation("c1") });
    // Two stored turns against 17 live ones: the number of messages and the output tokens (2
    // stored, 4 live) tell which source a snapshot used.
    s.store("c1", storedClaudeTurns(2));
    auto session = std::make_shared<AppServerAgentSession>(s.projectID, Conversation::ID("c1"), AIModel::Family::sonnet);
    session->messages = windowTurns(16);
    auto streaming = replyMessage("a-live");
    streaming.isStreaming = true;
    session->messages.push_back(promptMessage("u-live"));
    session->messages.push_back(streaming);
    session->agent = test::FunctionAgent::make({});
    session->interpretOutput(
        R"({"type":"result","subtype":"success","is_error":false,"result":"ok","usage":{"input_tokens":3,"output_tokens":4,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})");
    test::agentSessions(*s.f.server).setSession(s.projectID, session);

    const auto live = s.load(15);
    // 17 turns: the window opens at the 3rd.
    EXPECT_EQ(live.messages.front().id, "u3");
    EXPECT_TRUE(live.hasMoreHistory);
    EXPECT_EQ(live.messages.back().id, "a-live");
    EXPECT_TRUE(live.messages.back().isStreaming);
    ASSERT_TRUE(live.turnResult && live.turnResult->usage);
    EXPECT_EQ(live.turnResult->usage->outputTokens, 4);

    // A turn of another conversation is not this one's: the stored transcript is.
    session->conversationID = Conversation::ID("c9");
    // The session is still registered for the project, but its conversation is no longer the
    // active "c1", so the two stored turns of four messages are loaded.
    const auto stored = s.load(15);
    EXPECT_EQ(stored.messages.size(), 8u);
    EXPECT_FALSE(stored.messages.back().isStreaming);
}

TEST(TranscriptLoading, AReloadReachesEveryTranscriptSubscriberOfTheProjectOnly)
{
    test::DrainEventsAtEnd drain;
    TranscriptLoadingServer s;
    s.record("c1", { listedConversation("c1") });
    s.store("c1", storedClaudeTurns(1));
    auto [first, second] = s.twoConnections();

    awaitTask(test::turnRunner(*s.f.server).reloadTranscript(s.projectID));
    auto events = first->take();
    const auto theirs = second->take();
    // Stops the test here if nothing or too much arrived, since front() on an empty list is
    // undefined.
    ASSERT_EQ(theirs.size(), 1u);
    events.push_back(theirs.front());
    // Both connections' events are checked as one list, so "t3" must carry the same payload as
    // "t1" and "t2", and the other project's subscription must be absent.
    EXPECT_EQ(snapshotReceivers(events), std::make_pair(std::vector<std::string> { "t1", "t2", "t3" }, true));
    EXPECT_NE(theirs.front().find(R"("activeConversationID":"c1")"), std::string::npos) << theirs.front();
}

TEST(TranscriptLoading, HistoryGoesOnlyToTheAskingConnectionsSubscriptionsOfTheProject)
{
    test::DrainEventsAtEnd drain;
    TranscriptLoadingServer s;
    s.record("c1", { listedConversation("c1") });
    s.store("c1", storedClaudeTurns(20));
    auto [first, second] = s.twoConnections();
    awaitTask(first->connection->send(AppServerClientMessage::LoadTranscriptHistory { AgentProjectID("p1"), 20 }));
    const auto mine = first->take();
    EXPECT_EQ(snapshotReceivers(mine), std::make_pair(std::vector<std::string> { "t1", "t2" }, true));
    ASSERT_FALSE(mine.empty());
    // Skips the subscription's identifier and the space; what remains is the JSON payload.
    const auto snapshot = JSON::parse(mine.front().substr(mine.front().find(' ') + 1)).at("snapshot");
    EXPECT_EQ(snapshot.at("messages").size(), 80u);
    EXPECT_FALSE(snapshot.at("hasMoreHistory").get<bool>());
    EXPECT_TRUE(second->take().empty());

    // A connection without a transcript subscription of the project gets nothing either.
    awaitTask(second->connection->send(AppServerClientMessage::LoadTranscriptHistory { AgentProjectID("p2"), 20 }));
    EXPECT_TRUE(second->take().empty());
    // The first connection does subscribe to "p2", yet the second one's request brings it nothing:
    // history is not sent round to a project's other subscribers.
    EXPECT_TRUE(first->take().empty());
}

} // namespace
} // namespace vorlix
