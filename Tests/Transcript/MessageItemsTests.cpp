/*
 * Checks which transcript rows a turn's messages turn into, and which markers and footer go with
 * them. Small builders assemble messages as JSON, a build function wraps them in a history entry
 * and calls makeMessageItems, and the result is compared as short strings with a table of expected
 * lines. The free build takes its setting from a few flags, while the fixture for classic turns
 * adds commits and rollback state. Where a row's string does not show the state in question, such
 * as whether it still waits, the test looks the row up by its identifier and reads the field.
 */
#include "Base/Logging/Console.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/MakeMessageItems.h"
#include "Transcript/Model/ToolItems.h"
#include "TranscriptTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace test;
using ID = TranscriptItemID;

// The identifier is fixed, so expected rows can name the prompt as "u"; a second prompt in the
// same turn carries the same identifier. No role is set here, unlike in the assistant messages.
JSON promptMessage(const std::string& text = "please")
{
    return { { "id", "u" }, { "blocks", { textBlock(text) } } };
}

// The turn: the prompt, then `rest`; the last message ends the turn unless told.
JSON turnOf(std::vector<JSON> rest, std::optional<bool> lastEndsTurn = std::nullopt)
{
    // The prompt is put in first, so the array is never empty and back() below is valid even when
    // `rest` is empty.
    JSON messages = JSON::array({ promptMessage() });
    for (auto& message : rest)
        messages.push_back(std::move(message));
    // The key is written only when a value is given; leaving it out is a third state besides true
    // and false. With an empty `rest` it lands on the prompt itself: turnOf({}, true) is one
    // message "u" with endTurn true.
    if (lastEndsTurn)
        messages.back()["endTurn"] = *lastEndsTurn;
    return messages;
}

JSON assistantText(const std::string& id, const std::string& text)
{
    return { { "id", id }, { "role", "assistant" }, { "blocks", { textBlock(text) } } };
}

// Strings together exchanges and single messages into one turn. The fold over the comma operator
// runs left to right, so the messages keep the order of the arguments, which the expected rows
// depend on.
template<class... Lists>
std::vector<JSON> joined(Lists... lists)
{
    std::vector<JSON> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

// The defaults describe the last entry of an idle agent. A case that passes {} with an unfinished
// turn therefore expects the interrupted marker, and one that sets isAgentActive alone still
// counts as the last entry.
struct Flags {
    bool isLastEntry = true;
    bool isAgentActive = false;
    std::optional<ToolPermissionRequest> permission {};
    ProjectSource source = ProjectSource::agent;
};

// Runs the messages through the same entry type the transcript uses, with no commits involved.
// Inside the ClassicTurn tests the fixture's own build hides this one.
TranscriptItems build(const JSON& messages, const Flags& flags = {})
{
    const HistoryEntry entry = agentEntry(transcriptMessages(messages));
    return makeMessageItems(entry, *entry.messages(), flags.isLastEntry, flags.isAgentActive, TranscriptProjectContext(flags.source), flags.permission);
}

// The request identifier is fixed and the input empty, so cases that use this differ in the tool
// name alone.
ToolPermissionRequest permissionFor(const std::string& toolName)
{
    return { "req-1", toolName, "", std::nullopt, JSON::object() };
}

// A turn, how it is built, and the rows it gives.
struct RowsCase {
    // Printed when the case fails, as the tables are run in a loop and a line number would not
    // tell the cases apart.
    std::string name;
    JSON messages;
    Flags flags;
    std::vector<std::string> expected;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// update. EXPECT lets the remaining cases run after one fails.
template<std::size_t N>
void expectRows(const RowsCase (&cases)[N])
{
    for (const auto& c : cases)
        EXPECT_EQ(rowLines(build(c.messages, c.flags)), c.expected) << c.name;
}

// The marker cases follow one rule. An unfinished turn gets the placeholder when it is the last
// entry and the agent is active, unless an open shell call or a streaming message already shows
// the work; an open build call does not count as that. If the agent is idle or the entry is older,
// the turn is marked interrupted under its last message's identifier. A pending request takes away
// an open question call when the tool name matches exactly: of q1 and q2 one row is left, a1#0,
// and the placeholder joins it.
TEST(MessageItems, TurnsBecomeTheirRows)
{
    const JSON editPath = { { "file_path", "/p/a.swift" }, { "old_string", "a" }, { "new_string", "b" } };
    // An expected line is the row's type and identifier, and the number after # is the block's
    // place in its message: in the image case u#0 is the picture and u#1 the text. An aggregate
    // takes the identifier of its first call, so the open edit t2 and the good t3 share a-t2#0
    // while the failed t1 has a row of its own. Filtered text must match exactly: "(no content)"
    // gives no row, but with a trailing space it does.
    const RowsCase cases[] = {
        { "one read is an aggregate of one", turnOf(joined(toolExchange("t1", "Read", { { "file_path", "/p/a" } }))), {},
            { "UserTextItem u#0", "AggregateReadToolItem a-t1#0" } },
        { "a failed edit stands apart from an open and a good one",
            turnOf(joined(toolExchange("t1", "Edit", editPath, "no match", true),
                std::vector<JSON> { { { "id", "a-t2" }, { "role", "assistant" }, { "blocks", { toolUseBlock("t2", "Edit", editPath) } } } },
                toolExchange("t3", "Edit", editPath, "ok"))),
            {}, { "UserTextItem u#0", "AggregateEditToolItem a-t1#0", "AggregateEditToolItem a-t2#0" } },
        { "a shell call splits edits",
            turnOf(joined(toolExchange("t1", "Edit", editPath), toolExchange("t2", "Bash", { { "command", "ls" } }), toolExchange("t3", "Edit", editPath))),
            {}, { "UserTextItem u#0", "AggregateEditToolItem a-t1#0", "BashToolItem a-t2#0", "AggregateEditToolItem a-t3#0" } },
        { "a reminder alone is no row",
            JSON::array({ promptMessage("<system-reminder>Be brief.</system-reminder>"), assistantText("a1", "Hello") }), {},
            { "AssistantTextItem a1#0" } },
        { "API errors and empty content are no rows",
            turnOf({ assistantText("a1", "API Error: 500 overloaded"), assistantText("a2", "(no content)"), assistantText("a3", "(no content) ") }),
            {}, { "UserTextItem u#0", "AssistantTextItem a3#0" } },
        { "an unfinished turn of the running agent shows the placeholder", turnOf({ assistantText("a1", "Working") }, false),
            { .isLastEntry = true, .isAgentActive = true }, { "UserTextItem u#0", "AssistantTextItem a1#0", "PlaceholderItem placeholder" } },
        { "an unfinished turn of an idle agent was interrupted", turnOf({ assistantText("a1", "Working") }, false),
            { .isLastEntry = true, .isAgentActive = false }, { "UserTextItem u#0", "AssistantTextItem a1#0", "InterruptedItem interrupted(a1)" } },
        { "an unfinished older turn was interrupted", turnOf({ assistantText("a1", "Working") }, false),
            { .isLastEntry = false, .isAgentActive = true }, { "UserTextItem u#0", "AssistantTextItem a1#0", "InterruptedItem interrupted(a1)" } },
        { "a running shell call needs no marker", turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "blocks", { toolUseBlock("t1", "Bash") } } } }, false),
            { .isAgentActive = true }, { "UserTextItem u#0", "BashToolItem a1#0" } },
        { "a build call does not stand for the agent at work",
            turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "blocks", { toolUseBlock("t1", "mcp__vorlix__build_project") } } } }, false),
            { .isAgentActive = true }, { "UserTextItem u#0", "BuildProjectToolItem a1#0", "PlaceholderItem placeholder" } },
        { "a streaming message needs no marker",
            turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "streaming", true }, { "endTurn", false }, { "blocks", { textBlock("Wor") } } } }),
            { .isAgentActive = true }, { "UserTextItem u#0", "AssistantTextItem a1#0" } },
        { "an ended turn needs no marker", turnOf({ assistantText("a1", "Done") }, true), { .isAgentActive = true },
            { "UserTextItem u#0", "AssistantTextItem a1#0" } },
        { "images and thinking",
            JSON::array({ { { "id", "u" }, { "blocks", { imageBlock(), textBlock("like this") } } },
                { { "id", "a1" }, { "role", "assistant" },
                    { "blocks", { { { "type", "thinking" }, { "signature", "s" }, { "thinking", "hmm" } }, { { "type", "redacted_thinking" }, { "data", "x" } } } } } }),
            {}, { "UserImageItem u#0", "UserTextItem u#1", "ThinkingItem a1#0", "ThinkingItem a1#1" } },
        { "a pending question request stands in for the open question call",
            turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "blocks", { toolUseBlock("q1", "AskUserQuestion"), toolUseBlock("q2", "AskUserQuestion") } } } },
                false),
            { .isAgentActive = true, .permission = permissionFor("AskUserQuestion") },
            { "UserTextItem u#0", "AskToolItem a1#0", "PlaceholderItem placeholder" } },
        { "a request of another spelling removes nothing",
            turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "blocks", { toolUseBlock("q1", "AskUserQuestion") } } } }, false),
            { .isAgentActive = true, .permission = permissionFor("askuserquestion") }, { "UserTextItem u#0", "AskToolItem a1#0" } },
        { "an answered question call stays", turnOf(joined(toolExchange("q1", "AskUserQuestion")), false),
            { .isAgentActive = true, .permission = permissionFor("AskUserQuestion") },
            { "UserTextItem u#0", "AskToolItem a-q1#0" } },
    };
    expectRows(cases);
}

// The row strings are the same in both passes because they do not show isPending, so the field is
// read from the items themselves.
TEST(MessageItems, OnlyTheLastRowWaitsWhileTheTurnGoesOn)
{
    const JSON path = { { "file_path", "/p/a.swift" } };
    const JSON openEdit = { { "id", "a2" }, { "role", "assistant" }, { "blocks", { toolUseBlock("t2", "Edit", path) } } };
    // The agent is active in both passes, which keeps the open edit's row even when the turn has
    // ended. What changes is its waiting state: pending with endTurn false, settled with endTurn
    // true.
    for (const bool endTurn : { false, true }) {
        JSON messages = turnOf(joined(toolExchange("t1", "Read", path), std::vector<JSON> { openEdit }), endTurn);
        const auto rows = build(messages, { .isAgentActive = true });
        EXPECT_EQ(rowLines(rows), (std::vector<std::string> { "UserTextItem u#0", "AggregateReadToolItem a-t1#0", "AggregateEditToolItem a2#0" }));
        // The read has its result, so it does not wait in either pass, even though the turn may
        // still go on. A tool row is found under the message that made the call, here a-t1, not
        // under the one that brought the result.
        EXPECT_FALSE(itemAt<AggregateReadToolItem>(rows, ID::contentBlock(MessageID::verbatim("a-t1"), 0)).isPending);
        EXPECT_EQ(itemAt<AggregateEditToolItem>(rows, ID::contentBlock(MessageID::verbatim("a2"), 0)).isPending, !endTurn);
    }
}

// A turn the user stopped, or whose agent ended, in the middle of a call or before any reply: as
// the server sends it (the last reply not ending the turn, or the prompt closing it) and as a
// stored conversation reads back (Claude Code's file marks its last reply as the end).
TEST(MessageItems, ACallThatNeverGotItsResultEndsAnInterruptedTurn)
{
    // One input serves the Read, Edit and Write calls of this test; the rows compared here depend
    // on the tool and its result.
    const JSON write = { { "file_path", "/p/App/ContentView.swift" }, { "content", "struct" } };
    // Text and an open call in one message: block 0 must survive as a2#0 while block 1 goes when
    // the turn was stopped. With an active agent the call shows up as a2#1, so a dropped call does
    // not renumber or take its neighbour along.
    const JSON cutOff = { { "id", "a2" }, { "role", "assistant" }, { "blocks", { textBlock("Writing it"), toolUseBlock("t2", "Write", write) } } };
    const JSON twoCalls = { { "id", "a3" }, { "role", "assistant" },
        { "blocks", { toolUseBlock("t3", "Write", write), toolUseBlock("t4", "Bash", { { "command", "sleep 9" } }) } } };
    // Answers t3 and leaves t4 open, so the write row stays and the shell row goes. The marker is
    // named after r3 because this is the last message of the turn, although it gives no row
    // itself.
    const JSON oneAnswer = { { "id", "r3" }, { "blocks", { toolResultBlock("t3", "Write") } } };
    // With an idle agent, or in an older entry, a call without a result gives no row and the turn
    // is marked interrupted, whether the last reply says endTurn true or false. The flag alone
    // thus cannot tell a finished turn from a stopped one; the open call decides. A turn of
    // nothing but the prompt is interrupted too, under "u", unless the agent is active, and then
    // it shows the placeholder.
    const RowsCase cases[] = {
        { "stopped: the cut-off write goes", turnOf(joined(toolExchange("t1", "Read", write), std::vector<JSON> { cutOff }), false), {},
            { "UserTextItem u#0", "AggregateReadToolItem a-t1#0", "AssistantTextItem a2#0", "InterruptedItem interrupted(a2)" } },
        { "read back, the last reply marked as the end", turnOf(joined(toolExchange("t1", "Read", write), std::vector<JSON> { cutOff }), true), {},
            { "UserTextItem u#0", "AggregateReadToolItem a-t1#0", "AssistantTextItem a2#0", "InterruptedItem interrupted(a2)" } },
        { "an older turn cut off the same way", turnOf({ cutOff }, true), { .isLastEntry = false, .isAgentActive = true },
            { "UserTextItem u#0", "AssistantTextItem a2#0", "InterruptedItem interrupted(a2)" } },
        { "of two calls at once the answered one stays", turnOf({ twoCalls, oneAnswer }, false), {},
            { "UserTextItem u#0", "AggregateWriteToolItem a3#0", "InterruptedItem interrupted(r3)" } },
        { "a call the prompt alone is left of", turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "blocks", { toolUseBlock("t1", "Bash") } } } }, true),
            {}, { "UserTextItem u#0", "InterruptedItem interrupted(a1)" } },
        { "while the agent works the call runs", turnOf({ cutOff }, false), { .isAgentActive = true },
            { "UserTextItem u#0", "AssistantTextItem a2#0", "AggregateWriteToolItem a2#1" } },
        { "stopped before any reply, the prompt closing the turn", turnOf({}, true), {},
            { "UserTextItem u#0", "InterruptedItem interrupted(u)" } },
        { "read back before any reply", turnOf({}, false), {}, { "UserTextItem u#0", "InterruptedItem interrupted(u)" } },
        { "sent a moment ago, the prompt waits for the agent", turnOf({}, false), { .isAgentActive = true },
            { "UserTextItem u#0", "PlaceholderItem placeholder" } },
    };
    expectRows(cases);

    // Stopped after a result came back: nothing of the turn waits any more, and it was stopped.
    JSON afterResult = turnOf(joined(toolExchange("t1", "Edit", write)), false);
    // Index 0 is the prompt, 1 the call a-t1 and 2 its result r-t1. Now both later messages say
    // endTurn false, so no message of the turn claims to have ended it.
    afterResult[1]["endTurn"] = false;
    const auto stopped = build(afterResult);
    EXPECT_FALSE(itemAt<AggregateEditToolItem>(stopped, ID::contentBlock(MessageID::verbatim("a-t1"), 0)).isPending);
    EXPECT_EQ(rowLines(stopped), (std::vector<std::string> { "UserTextItem u#0", "AggregateEditToolItem a-t1#0", "InterruptedItem interrupted(r-t1)" }));
    // A turn that a message of it ended is no stopped one, whatever it ends on.
    JSON ended = afterResult;
    // Only the call's message changes; the result after it still says endTurn false. The marker
    // must go all the same, which shows that the whole turn is searched for an end and not just
    // its last message.
    ended[1]["endTurn"] = true;
    EXPECT_EQ(rowLines(build(ended)), (std::vector<std::string> { "UserTextItem u#0", "AggregateEditToolItem a-t1#0" }));
}

// The limit is tested from both sides, 49 and 50 exchanges, so an error of one in either direction
// fails.
TEST(MessageItems, FiftyToolExchangesReachTheReflectionLimit)
{
    for (const int exchanges : { 49, 50 }) {
        std::vector<JSON> rest;
        for (int i = 0; i < exchanges; ++i) {
            // Shell and search calls alternate, so reaching 50 requires both kinds to count. An
            // exchange is a call "a-tN" followed by its result "r-tN".
            const auto pair = toolExchange("t" + std::to_string(i), i % 2 ? "Bash" : "Grep");
            rest.insert(rest.end(), pair.begin(), pair.end());
        }
        const auto lines = rowLines(build(turnOf(rest, false)));
        // The row is named after the last result. Counting starts at 0, so 50 exchanges end on
        // r-t49.
        const bool reached = std::find(lines.begin(), lines.end(), "ReflectionLimitItem reflectionLimitReached(r-t" + std::to_string(exchanges - 1) + ")")
            != lines.end();
        EXPECT_EQ(reached, exchanges == 50) << exchanges;
        // Without the row there may be fewer lines to index, so the order is looked at only when
        // it was found. The turn is unfinished and the agent idle, which is why the interrupted
        // marker follows it.
        if (reached) {
            // After the content rows, before the marker.
            EXPECT_EQ(lines[lines.size() - 2], "ReflectionLimitItem reflectionLimitReached(r-t49)");
            EXPECT_EQ(lines.back(), "InterruptedItem interrupted(r-t49)");
        }
    }
    // A user message without a result stops the count.
    std::vector<JSON> rest;
    // There are still 50 exchanges in total, but the prompt after the first one splits them into 1
    // and 49, and neither run reaches the limit.
    for (int i = 0; i < 50; ++i) {
        const auto pair = toolExchange("t" + std::to_string(i), "Grep");
        rest.insert(rest.end(), pair.begin(), pair.end());
        if (i == 0)
            rest.push_back(promptMessage("more"));
    }
    EXPECT_FALSE(isReflectionLimitReached(transcriptMessages(turnOf(rest))));
}

// A classic turn: every message in a commit of its own ("c-" and the message's identifier).
class ClassicTurn : public ::testing::Test {
protected:
    // The defaults give a turn with a base commit and no known current or rollback point, so a
    // case names just what it changes.
    struct Options {
        std::optional<std::string> current = std::nullopt;
        std::optional<std::string> rollback = std::nullopt;
        bool hasBaseCommit = true;
        bool baseStartsNew = false;
        bool isObsolete = false;
    };
    // The entry is built as the last one of an idle agent with no pending request. There must be
    // at least one message, because the first becomes the prompt and the rest, from begin() + 1,
    // the replies.
    TranscriptItems build(const JSON& messages, const Options& options)
    {
        const auto list = transcriptMessages(messages);
        std::vector<Commit> commits;
        // The new-conversation flag can hold for the first commit alone: `commits` is still empty
        // when the argument for the first message is evaluated, and no longer for the second.
        for (const auto& message : list)
            commits.push_back(
                transcriptCommit("c-" + message.id.base, Commit::Kind::message, message.id.base, options.baseStartsNew && commits.empty()));
        const auto base = options.hasBaseCommit ? std::optional(commits.front()) : std::nullopt;
        const HistoryEntry entry { options.isObsolete, commits,
            HistoryEntry::Messages { list.front(), base, { list.begin() + 1, list.end() } } };
        const auto commit = [](const std::optional<std::string>& id) { return id ? std::optional(CommitID(*id)) : std::nullopt; };
        // Both commits have the same type, so swapping them would compile: the current one comes
        // first, then the rollback one.
        const TranscriptProjectContext context(ProjectSource::classic, commit(options.current), commit(options.rollback));
        return makeMessageItems(entry, *entry.messages(), true, false, context, std::nullopt);
    }
};

TEST_F(ClassicTurn, TheFooterOffersFeedbackOnceTheResponseIsDoneAndRollbackAwayFromTheCurrentPoint)
{
    using Footer = ResponseFooterTranscriptItem;
    // The footer belongs to the prompt's identifier, "u", not to that of the reply it stands
    // under.
    const ID footerID = ID::messageComponent(MessageID::verbatim("u"), ID::MessageComponent::responseFooter());
    const auto finished = turnOf({ assistantText("a1", "Done") });
    JSON inFlight = finished;
    // The mark goes on the prompt at index 0, not on the reply.
    inFlight[0]["inFlight"] = true;
    const JSON streaming
        = turnOf({ { { "id", "a1" }, { "role", "assistant" }, { "streaming", true }, { "blocks", { textBlock("Do") } } } });
    const auto feedback = Footer::Item::feedback();
    // The target is the commit of the turn's last message, c-a1, so rolling back to this turn
    // keeps its reply.
    const auto rollback = Footer::Item::rollback(CommitID("c-a1"), false);
    struct Case {
        std::string name;
        JSON turn;
        Options options;
        // Absent: no footer at all.
        std::optional<std::vector<Footer::Item>> items;
    };
    // Rollback is offered when the point the project stands at is not c-a1. In the last case the
    // current commit is c-a1 but the rollback commit c-u takes its place, so rollback appears. A
    // turn in flight loses feedback; if it also stands at c-a1 nothing is left, and the footer is
    // absent rather than empty.
    const std::vector<Case> cases {
        { "finished, elsewhere", finished, { .current = "c-other" }, std::vector { feedback, rollback } },
        { "finished, no current point known", finished, {}, std::vector { feedback, rollback } },
        { "finished, at the current point", finished, { .current = "c-a1" }, std::vector { feedback } },
        { "in flight, at the current point", inFlight, { .current = "c-a1" }, std::nullopt },
        { "in flight, elsewhere: rollback only", inFlight, { .current = "c-other" }, std::vector { rollback } },
        { "still streaming", streaming, { .current = "c-other" }, std::vector { feedback } },
        { "no base commit", finished, { .current = "c-other", .hasBaseCommit = false }, std::nullopt },
        // The rollback commit is the current point whatever the current commit says.
        { "rolled back to this turn", finished, { .current = "c-other", .rollback = "c-a1" }, std::vector { feedback } },
        { "rolled back before this turn", finished, { .current = "c-a1", .rollback = "c-u" }, std::vector { feedback, rollback } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = build(c.turn, c.options);
        // ASSERT ends the whole test here, so itemAt below is not asked for a footer that is
        // missing.
        ASSERT_EQ(rows.items.contains(footerID), c.items.has_value());
        if (!c.items)
            continue;
        EXPECT_EQ(rowLines(rows).back(), "ResponseFooterTranscriptItem u#footer");
        const auto& footer = itemAt<Footer>(rows, footerID);
        EXPECT_EQ(footer.items, *c.items);
        // The footer carries the base commit, the prompt's c-u, while its rollback item points at
        // c-a1.
        EXPECT_EQ(footer.commitID, CommitID("c-u"));
        EXPECT_EQ(footer.messageID, MessageID::verbatim("u"));
    }
    // An undone turn says so to its footer.
    EXPECT_TRUE(itemAt<Footer>(build(finished, { .rollback = "c-other", .isObsolete = true }), footerID).isObsolete);
    // A base commit that starts a new conversation puts the marker first.
    EXPECT_EQ(rowLines(build(finished, { .baseStartsNew = true })).front(), "NewConversationItem newConversation(c-u)");
}

TEST(MessageItems, AgentTurnsHaveNoFooter)
{
    // The count of two is the prompt and the reply. The turn is taken as ended because endTurn is
    // left out, so no marker adds to it either.
    const auto rows = build(turnOf({ assistantText("a1", "Done") }));
    EXPECT_EQ(rows.ids.size(), 2u);
}

TEST(MessageItems, LocalCommandsAreCleanedOnlyInAgentProjects)
{
    // In an agent project the text shrinks to the command name; the message and the argument "all"
    // are dropped. In a classic project the tags are ordinary text and stay as typed.
    const std::string command = "<command-name>/review</command-name>\n<command-message>review</command-message>\n<command-args>all</command-args>";
    const JSON messages = JSON::array({ promptMessage(command) });
    const ID row = ID::contentBlock(MessageID::verbatim("u"), 0);
    EXPECT_EQ(itemAt<UserTextItem>(build(messages, { .source = ProjectSource::agent }), row).text, "/review");
    EXPECT_EQ(itemAt<UserTextItem>(build(messages, { .source = ProjectSource::classic }), row).text, command);
}

} // namespace
} // namespace vorlix
