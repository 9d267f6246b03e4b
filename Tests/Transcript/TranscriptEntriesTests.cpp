/*
 * Checks how a history of entries, a project context, an agent-active flag and two optional
 * prompts become a transcript: an ordered list of row identifiers plus items looked up by
 * identifier. The TranscriptEntries tests run makeTranscriptItems on small histories and compare
 * the rows as text or read single items. The TranscriptBuilder test takes one builder through a
 * chain of changes and uses a fresh makeTranscriptItems run on the same input as the reference for
 * its result.
 */
#include "Transcript/Model/ConversationItems.h"
#include "Transcript/Model/MakeTranscriptItems.h"
#include "TranscriptTestSupport.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace test;
using ID = TranscriptItemID;

// The default tool name matters to the builder test: there a request named AskUserQuestion makes
// every turn be built again, while one named Bash costs only the newest turn.
ToolPermissionRequest permissionRequest(JSON input = JSON::object(), std::string toolName = "AskUserQuestion")
{
    return { "req-1", std::move(toolName), "", std::nullopt, std::move(input) };
}

// The commit is stored twice, in the entry's commit list and in the UserEdit payload. With
// startsNew the entry yields two rows, a new-conversation row and then the edit row.
HistoryEntry editEntry(const std::string& id, bool startsNew = false, bool isObsolete = false)
{
    const Commit commit = transcriptCommit(id, Commit::Kind::userEdit, std::nullopt, startsNew);
    return { isObsolete, { commit }, HistoryEntry::UserEdit { commit } };
}

// The assistant message has endTurn false, so the turn counts as unfinished. As the newest entry
// of an active agent it is followed by the placeholder or the permission prompt; otherwise it gets
// an interrupted row named after the assistant message, interrupted(a-u1) for id u1.
HistoryEntry runningTurn(const std::string& id)
{
    return agentEntry(transcriptMessages(JSON::array({ { { "id", id }, { "blocks", { textBlock("go") } } },
        { { "id", "a-" + id }, { "role", "assistant" }, { "endTurn", false }, { "blocks", { textBlock("Working") } } } })));
}

TEST(TranscriptEntries, PromptsWaitAtTheEnd)
{
    const TranscriptProjectContext agent(ProjectSource::agent);
    const JSON questions = JSON::array({ { { "question", "Colour?" }, { "header", "Theme" } } });
    struct Case {
        std::string name;
        std::vector<HistoryEntry> history;
        bool isAgentActive;
        std::optional<ToolPermissionRequest> permission;
        std::optional<std::string> setup;
        std::vector<std::string> expected;
    };
    // History rows come first, then the permission prompt, then the setup prompt. In the last case
    // both turns are unfinished, but only u1 is shown as interrupted, because u2 is the newest and
    // the agent is still active.
    const Case cases[] = {
        { "nothing at all", {}, false, std::nullopt, std::nullopt, {} },
        { "a permission request alone", {}, false, permissionRequest(), std::nullopt, { "PermissionPromptItem permissionPrompt" } },
        { "and a setup request", {}, false, permissionRequest(), "asc-1",
            { "PermissionPromptItem permissionPrompt", "ASCSetupPromptItem ascSetupPrompt" } },
        { "the prompt takes the placeholder's place", { runningTurn("u1") }, true, permissionRequest({ { "questions", questions } }), "asc-1",
            { "UserTextItem u1#0", "AssistantTextItem a-u1#0", "PermissionPromptItem permissionPrompt", "ASCSetupPromptItem ascSetupPrompt" } },
        { "without a running turn it goes last", { runningTurn("u1") }, false, permissionRequest(), std::nullopt,
            { "UserTextItem u1#0", "AssistantTextItem a-u1#0", "InterruptedItem interrupted(a-u1)", "PermissionPromptItem permissionPrompt" } },
        { "an older turn was interrupted", { runningTurn("u1"), runningTurn("u2") }, true, std::nullopt, std::nullopt,
            { "UserTextItem u1#0", "AssistantTextItem a-u1#0", "InterruptedItem interrupted(a-u1)", "UserTextItem u2#0", "AssistantTextItem a-u2#0",
                "PlaceholderItem placeholder" } },
    };
    for (const auto& c : cases) {
        const auto transcript = makeTranscriptItems(c.history, agent, c.isAgentActive, c.permission, c.setup);
        EXPECT_EQ(rowLines(transcript), c.expected) << c.name;
        // Rows that shared an identifier would leave fewer items than rows, so equal sizes show
        // that the identifiers are distinct here.
        EXPECT_EQ(transcript.items.size(), c.expected.size()) << c.name;
        EXPECT_FALSE(transcript.items.contains(ID::placeholder()) && c.permission) << c.name;
    }

    const auto withQuestions = makeTranscriptItems({ runningTurn("u1") }, agent, true, permissionRequest({ { "questions", questions } }), std::nullopt);
    // The question's JSON gives only its text and header, so the remaining two values must fall
    // back to an empty list and false.
    EXPECT_EQ(itemAt<PermissionPromptItem>(withQuestions, ID::permissionPrompt()),
        (PermissionPromptItem { "req-1", "AskUserQuestion", { AskQuestion { "Colour?", "Theme", {}, false } } }));
    // Here "questions" is a string instead of an array. The prompt item must still exist, with an
    // empty question list.
    const auto notAList = makeTranscriptItems({}, agent, false, permissionRequest({ { "questions", "Colour?" } }, "Bash"), std::nullopt);
    EXPECT_TRUE(itemAt<PermissionPromptItem>(notAList, ID::permissionPrompt()).questions.empty());
}

TEST(TranscriptEntries, UserEditsFollowTheRollbackCommit)
{
    const std::vector<HistoryEntry> history { editEntry("e1", true, true), editEntry("e2") };
    struct Case {
        std::string name;
        TranscriptProjectContext context;
        std::vector<bool> current;
    };
    // A rollback commit overrides the current commit: with e2 current and e1 as the rollback
    // commit, only e1 is marked. With neither set, no edit is marked.
    const Case cases[] = {
        { "the current commit", { ProjectSource::classic, CommitID("e2"), std::nullopt }, { false, true } },
        { "the rollback commit wins", { ProjectSource::classic, CommitID("e2"), CommitID("e1") }, { true, false } },
        { "neither", { ProjectSource::classic, std::nullopt, std::nullopt }, { false, false } },
    };
    for (const auto& c : cases) {
        const auto transcript = makeTranscriptItems(history, c.context, false, std::nullopt, std::nullopt);
        EXPECT_EQ(rowLines(transcript),
            (std::vector<std::string> { "NewConversationItem newConversation(e1)", "UserEditItem userEdit(e1)", "UserEditItem userEdit(e2)" }))
            << c.name;
        EXPECT_EQ(itemAt<UserEditItem>(transcript, ID::userEdit(CommitID("e1"))).isCurrentCommit, c.current[0]) << c.name;
        EXPECT_EQ(itemAt<UserEditItem>(transcript, ID::userEdit(CommitID("e2"))).isCurrentCommit, c.current[1]) << c.name;
        EXPECT_TRUE(itemAt<NewConversationItem>(transcript, ID::newConversation(CommitID("e1"))).isObsolete);
        EXPECT_TRUE(itemAt<UserEditItem>(transcript, ID::userEdit(CommitID("e1"))).isObsolete);
    }
}

TEST(TranscriptEntries, ALaterEntryTakesASharedIdentifier)
{
    // Both entries produce userEdit(e1). The row list keeps both, hence 2 ids, but they resolve to
    // one item, and the later entry supplies it: the flag reads true although the first entry's
    // was false.
    const auto transcript = makeTranscriptItems({ editEntry("e1"), editEntry("e1", false, true) }, TranscriptProjectContext(ProjectSource::classic),
        false, std::nullopt, std::nullopt);
    EXPECT_EQ(transcript.ids.size(), 2u);
    EXPECT_EQ(transcript.items.size(), 1u);
    EXPECT_TRUE(itemAt<UserEditItem>(transcript, ID::userEdit(CommitID("e1"))).isObsolete);
}

// A turn of `calls` tool exchanges whose last message may still stream.
std::shared_ptr<const HistoryEntry> turn(int number, int calls, const std::string& lastText = "", bool endTurn = true)
{
    // Message identifiers derive from the turn number, so turn(2, 1, "Wor", false) uses t2, t2c0
    // and t2end. Equal arguments give an equal entry behind a new pointer.
    const std::string id = "t" + std::to_string(number);
    JSON messages = JSON::array({ { { "id", id }, { "blocks", { textBlock("prompt") } } } });
    for (int call = 0; call < calls; ++call) {
        for (auto& message : toolExchange(id + "c" + std::to_string(call), call % 3 == 0 ? "Bash" : "Read", { { "file_path", "/p/a" } }))
            messages.push_back(std::move(message));
    }
    // endTurn takes effect only together with a last text; without one the turn stops after its
    // tool exchanges.
    if (!lastText.empty())
        messages.push_back({ { "id", id + "end" }, { "role", "assistant" }, { "endTurn", endTurn }, { "blocks", { textBlock(lastText) } } });
    return std::make_shared<const HistoryEntry>(agentEntry(transcriptMessages(messages)));
}

// The builder takes shared pointers and makeTranscriptItems takes plain entries, so the reference
// run needs copies. No pointer may be null.
std::vector<HistoryEntry> values(const TranscriptBuilder::Entries& entries)
{
    std::vector<HistoryEntry> list;
    for (const auto& entry : entries)
        list.push_back(*entry);
    return list;
}

TEST(TranscriptBuilder, UpdatesGiveTheWholeRebuildAndBuildOnlyTheNewestTurn)
{
    // The builder, history and context live through all steps, so each step starts from what the
    // previous one left, and reordering steps changes the expected counts.
    TranscriptBuilder builder;
    TranscriptBuilder::Entries history { turn(0, 3, "Done"), turn(1, 2, "Done") };
    TranscriptProjectContext context(ProjectSource::agent);

    struct Step {
        std::string name;
        std::function<void()> change;
        bool isAgentActive;
        std::optional<ToolPermissionRequest> permission;
        std::optional<std::string> setup;
        std::size_t built;
    };
    // The last number is how many entries the update should build. The newest entry counts each
    // time, even unchanged: starting turn 2 gives 2, since turn 1 stops being the newest, and
    // changing turn 1 gives 2, that turn plus the newest. An equal copy of turn 0 adds nothing
    // despite its new pointer. A changed context, or an AskUserQuestion request coming or going,
    // gives all 3.
    const Step steps[] = {
        { "first build", [] {}, false, std::nullopt, std::nullopt, 2 },
        { "a new turn starts", [&] { history.push_back(turn(2, 1, "Wor", false)); }, true, std::nullopt, std::nullopt, 2 },
        { "its text streams on", [&] { history.back() = turn(2, 1, "Working", false); }, true, std::nullopt, std::nullopt, 1 },
        { "an equal copy of an older turn is kept", [&] { history[0] = turn(0, 3, "Done"); }, true, std::nullopt, std::nullopt, 1 },
        { "a permission prompt replaces the placeholder", [] {}, true, permissionRequest(JSON::object(), "Bash"), "asc", 1 },
        { "a question request reshapes every turn", [] {}, true, permissionRequest(), std::nullopt, 3 },
        { "the prompts go again", [] {}, true, std::nullopt, std::nullopt, 3 },
        { "an older turn changes", [&] { history[1] = turn(1, 2, "Changed"); }, true, std::nullopt, std::nullopt, 2 },
        { "the turn ends", [&] { history.back() = turn(2, 1, "Working", true); }, false, std::nullopt, std::nullopt, 1 },
        { "the newest turn goes", [&] { history.pop_back(); }, false, std::nullopt, std::nullopt, 1 },
        { "a shared edit identifier", [&] {
              // The front edit moves both turns one place along, and the back edit reuses its
              // identifier. After the next step pops the back one, e1 must show the front entry's
              // item again, no longer obsolete.
              history.insert(history.begin(), std::make_shared<const HistoryEntry>(editEntry("e1")));
              history.push_back(std::make_shared<const HistoryEntry>(editEntry("e1", false, true)));
          },
            false, std::nullopt, std::nullopt, 4 },
        { "and it goes again", [&] { history.pop_back(); }, false, std::nullopt, std::nullopt, 1 },
        { "the project rolls back", [&] { context = TranscriptProjectContext(ProjectSource::agent, CommitID("x"), CommitID("y")); }, false, std::nullopt,
            std::nullopt, 3 },
        { "everything goes", [&] { history.clear(); }, false, std::nullopt, "asc", 0 },
    };
    for (const auto& step : steps) {
        step.change();
        const auto& updated = builder.update(history, context, step.isAgentActive, step.permission, step.setup);
        const auto whole = makeTranscriptItems(values(history), context, step.isAgentActive, step.permission, step.setup);
        // The row lines come first because they print a readable difference; the whole comparison
        // after them reports just the step's name.
        EXPECT_EQ(rowLines(updated), rowLines(whole)) << step.name;
        EXPECT_TRUE(updated == whole) << step.name;
        EXPECT_EQ(builder.entriesBuiltLastUpdate(), step.built) << step.name;
    }
}

} // namespace
} // namespace vorlix
