/*
 * Applies JSON server messages to a transcript state and checks the message list, the pending
 * choices, the errors and the events that follow. The helpers build the JSON by hand, apply one
 * message at a time and fold the message list into a short string. State carries over from one
 * call to the next, so the order of calls within a test matters. Some tests set fields directly to
 * reach a starting point, and the last one pins the wire form and the decoding failures.
 */
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"

#include "ProjectProtocol/ProtocolTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix::transcriptSubscriptionTests {
namespace {

using Traits = SubscriptionTraits<TranscriptSubscription>;
using Message = TranscriptSubscription::ServerMessage;
using State = TranscriptSubscription::State;
using Event = TranscriptSubscription::Event;
using K = DecodingError::Case;

std::vector<Event> applyMessage(State& state, std::string_view json)
{
    // Made anew for each call, so the events returned belong to this message alone and not to
    // earlier ones.
    SubscriptionContext<TranscriptSubscription> context;
    Traits::apply(test::decodeWire<Message>(json), state, context);
    return context.events;
}

// The arguments are pasted in without escaping, so they must not contain quotes or backslashes.
// The key order matters too: the round-trip test at the end compares encoded text with text built
// here.
std::string message(const char* id, const char* role, const char* text, bool endTurn = false, bool streaming = false)
{
    return std::string(R"({"id":")") + id + R"(","role":")" + role + R"(","content":[{"type":"text","text":")" + text + R"("}],"endTurn":)"
        + (endTurn ? "true" : "false") + R"(,"isStreaming":)" + (streaming ? "true" : "false") + "}";
}

// "id:text:endTurn" for each message, to compare lists at a glance.
std::string summary(const State& state)
{
    std::string out;
    for (const auto& m : state.messages) {
        // Expects the first content block to be text: at() throws when there is no content, and
        // get throws when the block is of another kind.
        const auto& text = std::get<AITextBlock>(m.content.at(0).value).text;
        // Both flags can appear together, as in "b:2:end:streaming ". Each entry ends with a
        // space, so expected strings do too.
        out += m.id + ":" + text + (m.endTurn ? ":end" : "") + (m.isStreaming ? ":streaming" : "") + " ";
    }
    return out;
}

// A null active id leaves the key out, which tells the state that no conversation is active. The
// messages argument is a comma-separated run of message() results, or empty.
std::string snapshot(const char* active, const std::string& messages = "")
{
    std::string out = R"({"snapshot":{"conversations":[])";
    if (active)
        out += std::string(R"(,"activeConversationID":")") + active + "\"";
    return out + R"(,"messages":[)" + messages + R"(],"hasMoreHistory":false}})";
}

TEST(TranscriptSubscription, UpsertsReplaceInPlaceOrAppend)
{
    State state;
    EXPECT_EQ(
        applyMessage(state, R"({"messageUpsert":{"_0":)" + message("a", "user", "hi") + "}}"), std::vector { Event::messagesArrived });
    // An upsert that arrives first is stored, but does not count as a snapshot.
    EXPECT_FALSE(state.hasReceivedSnapshot);
    applyMessage(state, R"({"messageUpsert":{"_0":)" + message("b", "assistant", "wor", false, true) + "}}");
    applyMessage(state, R"({"messageUpsert":{"_0":)" + message("b", "assistant", "working", false, true) + "}}");
    applyMessage(state, R"({"messageUpsert":{"_0":)" + message("c", "user", "next") + "}}");
    // Message b is replaced as a whole, so its streaming flag goes as well; it keeps second place
    // although c has arrived since.
    applyMessage(state, R"({"messageUpsert":{"_0":)" + message("b", "assistant", "done") + "}}");
    EXPECT_EQ(summary(state), "a:hi b:done c:next ");
    // A snapshot replaces the list whole; an upsert after it finds the new positions.
    applyMessage(state, snapshot(nullptr, message("c", "user", "x") + "," + message("b", "assistant", "y")));
    applyMessage(state, R"({"messageUpsert":{"_0":)" + message("b", "assistant", "z") + "}}");
    EXPECT_EQ(summary(state), "c:x b:z ");
}

TEST(TranscriptSubscription, TurnCompleteMarksTheLastAssistantMessage)
{
    State state;
    // With no assistant message to mark, the event is still emitted.
    EXPECT_EQ(applyMessage(state, R"({"turnComplete":{}})"), std::vector { Event::turnCompleted });
    applyMessage(state,
        snapshot(nullptr,
            message("a", "assistant", "1", false, true) + "," + message("b", "assistant", "2", false, true) + ","
                + message("c", "user", "3")));
    EXPECT_EQ(applyMessage(state, R"({"turnComplete":{"_0":{"contextWindow":9}}})"), std::vector { Event::turnCompleted });
    // The search runs past the user's message c and stops at b, the last from the assistant; a
    // stays unmarked. Ending the turn leaves b's streaming flag as it was.
    EXPECT_EQ(summary(state), "a:1:streaming b:2:end:streaming c:3 ");
    EXPECT_EQ(state.turnResult->contextWindow, 9);
    // A completion without a result clears the earlier one, so the context window of 9 does not
    // linger.
    applyMessage(state, R"({"turnComplete":{"_0":null}})");
    EXPECT_FALSE(state.turnResult);
}

TEST(TranscriptSubscription, ACopiedStateKeepsItsMessagesWhateverTheOtherWrites)
{
    State state;
    applyMessage(state, snapshot(nullptr, message("a", "user", "hi") + "," + message("b", "assistant", "wor", false, true)));
    // Three states now begin with the same messages. This one is never written again and shows
    // whether a write to either of the others leaks through.
    const State before = state;
    State copy = state;
    applyMessage(copy, R"({"messageUpsert":{"_0":)" + message("b", "assistant", "working", false, true) + "}}");
    applyMessage(copy, R"({"messageUpsert":{"_0":)" + message("c", "user", "next") + "}}");
    applyMessage(state, R"({"turnComplete":{}})");
    EXPECT_EQ(summary(before), "a:hi b:wor:streaming ");
    EXPECT_EQ(summary(copy), "a:hi b:working:streaming c:next ");
    EXPECT_EQ(summary(state), "a:hi b:wor:end:streaming ");
    // Each write gives the message written a new revision, and leaves the others' alone.
    EXPECT_EQ(copy.messages.revision(0), before.messages.revision(0));
    EXPECT_NE(copy.messages.revision(1), before.messages.revision(1));
    EXPECT_NE(state.messages.revision(1), before.messages.revision(1));
    // Both lists wrote position 1 once, starting from the same revision. A counter stepped
    // separately in each copy would give them equal numbers for different text, so revisions have
    // to differ across copies as well.
    EXPECT_NE(state.messages.revision(1), copy.messages.revision(1));
}

TEST(TranscriptSubscription, ActiveConversationChangesAndPendingChoices)
{
    struct Case {
        const char* name;
        // An empty optional leaves the state's field unset. This differs from snapshotActive,
        // where a null pointer means a snapshot that names no conversation.
        std::optional<const char*> active, pending;
        bool pendingClear;
        const char* snapshotActive;
        std::vector<Event> events;
        std::optional<const char*> pendingAfter;
        bool pendingClearAfter;
    };
    const std::string someMessage = message("m", "user", "x");
    // A change is reported as external only when an id was active before and no choice or clear is
    // pending. A pending choice of B survives a snapshot naming A and is dropped once one names B.
    // A pending clear likewise waits for a snapshot without an active id; until then even a move
    // from A to C emits nothing.
    const Case cases[] = {
        { "first snapshot", {}, {}, false, "A", {}, {}, false },
        { "changed elsewhere", "A", {}, false, "B", { Event::activeConversationChangedExternally }, {}, false },
        { "cleared elsewhere", "A", {}, false, nullptr, { Event::activeConversationChangedExternally }, {}, false },
        { "unchanged", "A", {}, false, "A", {}, {}, false },
        { "unrelated snapshot keeps the pending choice", "A", "B", false, "A", {}, "B", false },
        { "own choice confirmed", "A", "B", false, "B", {}, {}, false },
        { "own clear confirmed", "A", {}, true, nullptr, {}, {}, false },
        { "clear kept while a conversation is active", "A", {}, true, "C", {}, {}, true },
    };
    for (const Case& c : cases) {
        // hasReceivedSnapshot starts out false in each case, so the first case is silent because
        // no id was active, not because of that flag.
        State state;
        if (c.active)
            state.activeConversationID = Conversation::ID(*c.active);
        if (c.pending)
            state.pendingActiveConversationID = Conversation::ID(*c.pending);
        state.hasPendingActiveConversationIDClear = c.pendingClear;
        EXPECT_EQ(applyMessage(state, snapshot(c.snapshotActive)), c.events) << c.name;
        EXPECT_EQ(state.pendingActiveConversationID, c.pendingAfter ? std::optional(Conversation::ID(*c.pendingAfter)) : std::nullopt)
            << c.name;
        EXPECT_EQ(state.hasPendingActiveConversationIDClear, c.pendingClearAfter) << c.name;
    }
    State state;
    state.activeConversationID = Conversation::ID("A");
    // The conversation change comes before the arrival of messages, so a listener learns of the
    // switch first.
    EXPECT_EQ(applyMessage(state, snapshot("B", someMessage)),
        (std::vector { Event::activeConversationChangedExternally, Event::messagesArrived }));
}

TEST(TranscriptSubscription, EffectiveActiveConversation)
{
    State state;
    state.activeConversationID = Conversation::ID("A");
    EXPECT_EQ(state.effectiveActiveConversationID(), Conversation::ID("A"));
    state.pendingActiveConversationID = Conversation::ID("B");
    EXPECT_EQ(state.effectiveActiveConversationID(), Conversation::ID("B"));
    // The pending choice of B is still set here: a pending clear outranks it, and a pending choice
    // outranks the active id.
    state.hasPendingActiveConversationIDClear = true;
    EXPECT_FALSE(state.effectiveActiveConversationID());
}

TEST(TranscriptSubscription, AgentErrorsAndCredits)
{
    struct Case {
        const char* text;
        bool credits;
    };
    // The phrase with a single space matches in upper or lower case, but the underscore code
    // matches only in lower case. Two spaces between the words do not match.
    const Case cases[] = {
        { "Error: Insufficient Credits remaining", true },
        { "INSUFFICIENT CREDITS", true },
        { "code insufficient_credits_error", true },
        { "INSUFFICIENT_CREDITS_ERROR", false },
        { "insufficient  credits", false },
        { "network down", false },
    };
    for (const Case& c : cases) {
        State state;
        state.pendingPermissionRequest = ToolPermissionRequest { "r", "Bash", "ls", {}, JSON::object() };
        state.pendingASCSetupRequestID = "asc";
        // Starts as the opposite of what is expected, so the check proves a write in both
        // directions: an ordinary error also resets the flag to false.
        state.insufficientCredits = !c.credits;
        // dump() adds the quotes and any escapes, so the text is valid JSON whatever it contains.
        EXPECT_TRUE(applyMessage(state, std::string(R"({"agentError":{"_0":)") + JSON(c.text).dump() + "}}").empty());
        EXPECT_EQ(state.insufficientCredits, c.credits) << c.text;
        // An error about credits sets the flag alone; any other text is stored as it came.
        EXPECT_EQ(state.agentError, c.credits ? std::nullopt : std::optional<std::string>(c.text)) << c.text;
        // An agent error drops both pending requests, whichever kind of error it is.
        EXPECT_FALSE(state.pendingPermissionRequest);
        EXPECT_FALSE(state.pendingASCSetupRequestID);
    }
}

TEST(TranscriptSubscription, SnapshotKeepsRequestsAndErrorsAndEndsHistoryLoading)
{
    State state;
    state.pendingPermissionRequest = ToolPermissionRequest { "r", "Bash", "ls", {}, JSON::object() };
    state.agentError = "boom";
    state.insufficientCredits = true;
    state.isLoadingHistory = true;
    // Unlike an agent error, a snapshot leaves the pending permission request and the recorded
    // errors in place, so a refresh does not take a question away from the user.
    EXPECT_TRUE(applyMessage(state, snapshot(nullptr)).empty()); // no messages: no messagesArrived
    EXPECT_TRUE(state.pendingPermissionRequest);
    EXPECT_EQ(state.agentError, "boom");
    EXPECT_TRUE(state.insufficientCredits);
    EXPECT_FALSE(state.isLoadingHistory);
    EXPECT_TRUE(state.hasReceivedSnapshot);
    applyMessage(state, R"({"ascSetupRequest":{"_0":"q1"}})");
    EXPECT_EQ(state.pendingASCSetupRequestID, "q1");
    // A missing payload is a valid message here: it withdraws the request set by the line before.
    applyMessage(state, R"({"ascSetupRequest":{}})");
    EXPECT_FALSE(state.pendingASCSetupRequestID);
    applyMessage(state, R"({"conversationsChanged":{"_0":[{"id":"c","name":"n","createdAt":1,"lastMessageAt":2}]}})");
    ASSERT_EQ(state.conversations.size(), 1u);
    // A new permission request takes the place of "r", which was still pending; the state holds
    // one at a time.
    applyMessage(state, R"({"permissionRequest":{"_0":{"requestId":"r2","toolName":"Edit","command":"","input":{}}}})");
    EXPECT_EQ(state.pendingPermissionRequest->requestId, "r2");
}

TEST(TranscriptSubscription, MessagesInTheirJSONForm)
{
    EXPECT_EQ(test::encodeWire(Message(Message::TurnComplete {})), R"({"turnComplete":{}})");
    EXPECT_EQ(test::encodeWire(Message(Message::ASCSetupRequest { "q" })), R"({"ascSetupRequest":{"_0":"q"}})");
    // The empty turnResult object must survive the round trip, since dropping it would turn a
    // result without fields into no result. Comparing text also fixes the order of the keys.
    const std::string full = R"({"snapshot":{"conversations":[],"activeConversationID":"c","messages":[)" + message("m", "user", "x")
        + R"(],"turnResult":{},"hasMoreHistory":true}})";
    EXPECT_EQ(test::encodeWire(test::decodeWire<Message>(full)), full);
    EXPECT_EQ(test::encodeWire(TranscriptSubscription { AgentProjectID("p") }), R"({"projectID":"p"})");
    // An upsert or agent error needs its payload, so an empty object fails for them although
    // turnComplete and ascSetupRequest accept one.
    test::expectDecodingFailures<Message>({
        { "two case keys", R"({"turnComplete":{},"agentError":{"_0":"x"}})", K::typeMismatch, "",
            "Invalid number of keys found, expected one." },
        { "snapshot without messages", R"({"snapshot":{"conversations":[],"hasMoreHistory":false}})", K::keyNotFound, "snapshot" },
        { "upsert without message", R"({"messageUpsert":{}})", K::keyNotFound, "messageUpsert" },
        { "agent error without text", R"({"agentError":{}})", K::keyNotFound, "agentError" },
    });
}

} // namespace
} // namespace vorlix::transcriptSubscriptionTests
