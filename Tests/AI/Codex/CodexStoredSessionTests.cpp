/*
 * Checks how a stored Codex session, a text with one JSON record per line, is read back into
 * conversation messages. Small helpers build timestamped records, the tests join them in file
 * order and parse the whole text in one call, then look at message ids, block contents, times and
 * flags. Order matters throughout: it numbers the messages, dates the start of reasoning, pairs
 * outputs with earlier calls and decides which usage or title counts as the latest. The same
 * conversation text can be stored in several record forms, so several tests check that it appears
 * only once.
 */
#include "AI/Codex/CodexItems.h"
#include "AI/Codex/CodexOutputParser.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// Builds one stored line, including its line feed. The payload is pasted in unescaped and must
// already be valid JSON, and the second must lie between 0 and 59 for the timestamp to be valid: 4
// becomes "00:00:04.000Z".
std::string record(int second, const std::string& type, const std::string& payload)
{
    return R"({"timestamp":"2026-01-01T00:00:)" + std::string(second < 10 ? "0" : "") + std::to_string(second) + R"(.000Z","type":")" + type
        + R"(","payload":)" + payload + "}\n";
}

std::string event(int second, const std::string& payload)
{
    return record(second, "event_msg", payload);
}

std::string responseItem(int second, const std::string& payload)
{
    return record(second, "response_item", payload);
}

// Gives the same instant that a record built with this second carries, so parsed times can be
// compared directly.
Date at(int second)
{
    return Date::parseISO8601("2026-01-01T00:00:00Z", Date::FractionalSeconds::Without)->addingTimeInterval(second);
}

// Lists the ids in message order, which lets one comparison check the count, the order and the
// numbering together.
std::vector<std::string> ids(const StoredConversationLoadResult& loaded)
{
    std::vector<std::string> result;
    for (const auto& message : loaded.messages)
        result.push_back(message.id);
    return result;
}

// Expects the first block to be text; an empty message or another kind of block throws and fails
// the test. The reference is valid only as long as the message is.
const std::string& textOf(const AIMessage& message)
{
    return std::get<AITextBlock>(message.content.at(0).value).text;
}

TEST(CodexStoredSession, EmptyAndUnreadableInput)
{
    // Covers no input, blank lines only, and lines that are not JSON, not an object, or have a
    // payload that is not an object. None of them stops the parse or leaves a partial result.
    for (const char* text : { "", "\n\n  \n", "not json\n[1]\n{\"type\":\"event_msg\",\"payload\":3}\n" }) {
        const auto loaded = CodexOutputParser::parseStoredSession(text);
        EXPECT_TRUE(loaded.messages.empty()) << text;
        EXPECT_FALSE(loaded.latestTurnResult);
        EXPECT_FALSE(loaded.latestTitle);
    }
}

TEST(CodexStoredSession, MessageEventsNumberTheMessagesTheyProduce)
{
    // One counter runs across users, reasoning and agents, and only messages that are produced use
    // up a number. The empty user message is dropped, so "Hi" gets 0, and the garbage line is
    // skipped. The last event's text is not a string, yet it still yields a message, with empty
    // text.
    const auto loaded = CodexOutputParser::parseStoredSession(event(1, R"({"type":"user_message","message":""})")
        + event(2, R"({"type":"user_message","message":"Hi"})") + "garbage\n"
        + responseItem(3, R"({"type":"reasoning","summary":[{"text":"Think"},{"text":""}]})")
        + responseItem(3, R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"dup"}]})")
        + event(4, R"({"type":"agent_message","message":"Hello"})") + event(5, R"({"type":"agent_message","message":7})"));
    EXPECT_EQ(ids(loaded), (std::vector<std::string> { "codex-user-0", "codex-reasoning-1", "codex-agent-2", "codex-agent-3" }))
        << "model messages are not read when the message events are there";
    const auto& reasoning = loaded.messages[1];
    const auto& thinking = std::get<AIThinkingBlock>(reasoning.content[0].value);
    // The empty summary part adds neither text nor a separator.
    EXPECT_EQ(thinking.thinking, "Think");
    // The garbage line in between has no time of its own, so the record at second 2 still counts
    // as the one before.
    EXPECT_EQ(thinking.startTime, at(2)) << "reasoning starts when the record before it was written";
    EXPECT_EQ(thinking.stopTime, at(3));
    EXPECT_EQ(textOf(loaded.messages[2]), "Hello");
    EXPECT_TRUE(loaded.messages[2].endTurn);
    EXPECT_EQ(textOf(loaded.messages[3]), "");
}

TEST(CodexStoredSession, ReasoningFirstHasNoStartTime)
{
    const auto loaded
        = CodexOutputParser::parseStoredSession(responseItem(3, R"({"type":"reasoning","summary":[{"text":"A"},{"text":"B"}]})"));
    ASSERT_EQ(loaded.messages.size(), 1u);
    const auto& thinking = std::get<AIThinkingBlock>(loaded.messages[0].content[0].value);
    // Summary parts are joined with a blank line.
    EXPECT_EQ(thinking.thinking, "A\n\nB");
    // With no earlier record the block's start is unknown and stays empty, while the message
    // itself falls back to the time of its own record.
    EXPECT_FALSE(thinking.startTime);
    EXPECT_EQ(loaded.messages[0].startTime, at(3));
}

TEST(CodexStoredSession, UserImagesOnlyFromBase64DataURLs)
{
    // Of five images two survive. The prefix is matched without regard to case, and an object's
    // "path" may hold a data URL as well. The file path, the web address and the unsupported TIFF
    // type are dropped without affecting the others.
    const auto loaded = CodexOutputParser::parseStoredSession(event(1,
        R"({"type":"user_message","message":"See","images":["DATA:IMAGE/PNG;BASE64,iVBO,rw==","/tmp/a.png","https://x/y.png",{"url":"data:image/tiff;base64,AA"},{"path":"data:image/gif;base64,R0"}]})"));
    ASSERT_EQ(loaded.messages.size(), 1u);
    const auto& content = loaded.messages[0].content;
    // One text block plus the PNG and the GIF.
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(textOf(loaded.messages[0]), "See");
    const auto& png = std::get<AIImageBlock::Source::Base64>(std::get<AIImageBlock>(content[1].value).source.value);
    EXPECT_EQ(png.mediaType, AIImageBlock::Source::Base64::MediaType::png);
    // Only the first comma separates the header from the data, so the second one is kept.
    EXPECT_EQ(png.data, "iVBO,rw==");
    const auto& gif = std::get<AIImageBlock::Source::Base64>(std::get<AIImageBlock>(content[2].value).source.value);
    EXPECT_EQ(gif.mediaType, AIImageBlock::Source::Base64::MediaType::gif);
}

TEST(CodexStoredSession, ToolCallsPairWithTheirOutputs)
{
    // Each call is matched to an output by its call_id. The second output for c1 and the one for
    // an id that was never called are ignored. The shell call with empty arguments produces no
    // message, and its output vanishes with it.
    const auto loaded = CodexOutputParser::parseStoredSession(event(1, R"({"type":"user_message","message":"Go"})")
        + responseItem(
            2, R"({"type":"function_call","call_id":"c1","name":"exec_command","arguments":"{\"cmd\":\"cat a.txt\",\"workdir\":\"/p\"}"})")
        + responseItem(
            3, R"({"type":"function_call_output","call_id":"c1","output":"Process exited with code 1\nOutput:\nno such file\n"})")
        + responseItem(4, R"({"type":"function_call_output","call_id":"c1","output":"again"})")
        + responseItem(4, R"({"type":"function_call_output","call_id":"never","output":"x"})")
        + responseItem(5, R"({"type":"function_call","call_id":"c2","name":"shell","arguments":"{}"})")
        + responseItem(5, R"({"type":"function_call_output","call_id":"c2","output":"x"})")
        + responseItem(6,
            R"({"type":"custom_tool_call","call_id":"p1","name":"apply_patch","input":"*** Begin Patch\n*** Add File: b.txt\n+hi\n*** End Patch"})")
        + responseItem(7, R"({"type":"custom_tool_call_output","call_id":"p1","output":"{\"metadata\":{\"exit_code\":0}}"})")
        + responseItem(8, R"({"type":"function_call","call_id":"m1","name":"build","namespace":"mcp__vorlix__","arguments":"{}"})")
        + responseItem(9, R"({"type":"function_call_output","call_id":"m1","output":"built"})") + event(10, R"({"type":"task_complete"})"));
    EXPECT_EQ(ids(loaded), (std::vector<std::string> { "codex-user-0", "c1", "c1-result", "p1", "p1-result", "m1", "m1-result" }));

    const auto& read = std::get<AIToolUseBlock>(loaded.messages[1].content[0].value);
    EXPECT_EQ(read.name, "Read");
    // The command "cat a.txt" is shown as a file read, and the relative name is resolved against
    // the call's workdir "/p".
    EXPECT_EQ(read.input["file_path"], "/p/a.txt");
    // The call's block is closed at the time of its own record, not when the output arrives a
    // second later.
    EXPECT_EQ(read.stopTime, at(2));
    EXPECT_FALSE(loaded.messages[1].isStreaming);

    const auto& failed = std::get<AIToolResultBlock>(loaded.messages[2].content[0].value);
    EXPECT_EQ(failed.name, "Read");
    // Everything up to and including the "Output:" line is cut off, but the exit code in that
    // header is still used: 1 marks the result as an error.
    EXPECT_EQ(failed.content, "no such file\n");
    EXPECT_TRUE(failed.isError);

    const auto& edit = std::get<AIToolUseBlock>(loaded.messages[3].content[0].value);
    EXPECT_EQ(edit.name, "Edit");
    // The begin and end markers go, and the "Add File" line is reduced to the bare file name.
    EXPECT_EQ(edit.input["diff"], "b.txt\n+hi");
    const auto& patched = std::get<AIToolResultBlock>(loaded.messages[4].content[0].value);
    // The text lists the changes of the patch from the call, since the stored output holds only
    // metadata. Its exit code of 0 keeps the result from being an error.
    EXPECT_EQ(patched.content, "add: b.txt");
    EXPECT_FALSE(patched.isError);

    // The namespace already ends in the separator, so the tool name follows without another one.
    EXPECT_EQ(std::get<AIToolUseBlock>(loaded.messages[5].content[0].value).name, "mcp__vorlix__build");
    EXPECT_EQ(std::get<AIToolResultBlock>(loaded.messages[6].content[0].value).content, "built");

    EXPECT_TRUE(loaded.messages[5].endTurn) << "the turn's end marks the last assistant message, not the tool result";
    EXPECT_FALSE(loaded.messages[6].endTurn);
}

// The model may hand a patch to the shell tool; the agent applies it as its own file change, and
// a conversation read back shows it so, as the live one did, failed when the patch did not apply.
TEST(CodexStoredSession, APatchHandedToTheShellReadsBackAsTheFileChangeItWas)
{
    // The arguments are JSON inside a JSON string, hence the doubled escapes. Both outputs carry a
    // second header after the first "Output:" line, and the exit code stands only in that inner
    // one: 0 for c1 and 1 for c2. The last call has no output record, so it yields a use without a
    // result.
    const auto loaded = CodexOutputParser::parseStoredSession(event(1, R"({"type":"user_message","message":"Go"})")
        + responseItem(2,
            R"({"type":"function_call","call_id":"c1","name":"exec_command","arguments":"{\"cmd\":\"apply_patch <<'EOF'\\n*** Begin Patch\\n*** Add File: App\\/Tip.swift\\n+struct Tip {}\\n*** Update File: App\\/ContentView.swift\\n@@\\n-a\\n+b\\n*** End Patch\\nEOF\\n\"}"})")
        + responseItem(3,
            R"({"type":"function_call_output","call_id":"c1","output":"Wall time: 0.0000 seconds\nOutput:\nExit code: 0\nWall time: 0 seconds\nOutput:\nSuccess. Updated the following files:\nA App/Tip.swift\nM App/ContentView.swift\n"})")
        + responseItem(4,
            R"({"type":"function_call","call_id":"c2","name":"exec_command","arguments":"{\"cmd\":\"applypatch <<'EOF'\\n*** Begin Patch\\n*** Delete File: gone.txt\\n*** End Patch\\nEOF\"}"})")
        + responseItem(5, R"({"type":"function_call_output","call_id":"c2","output":"Output:\nExit code: 1\nOutput:\nFailed to find gone.txt\n"})")
        + responseItem(6, R"({"type":"function_call","call_id":"c3","name":"exec_command","arguments":"{\"cmd\":\"apply_patches --help\"}"})")
        + event(7, R"({"type":"task_complete"})"));
    ASSERT_EQ(ids(loaded), (std::vector<std::string> { "codex-user-0", "c1", "c1-result", "c2", "c2-result", "c3" }));

    const auto& edit = std::get<AIToolUseBlock>(loaded.messages[1].content[0].value);
    EXPECT_EQ(edit.name, "Edit");
    // A patch may touch several files: the path names the first one, while the diff and the result
    // cover both.
    EXPECT_EQ(edit.input["file_path"], "App/Tip.swift");
    EXPECT_EQ(edit.input["diff"], "App/Tip.swift\n+struct Tip {}\nApp/ContentView.swift\n@@\n-a\n+b");
    const auto& applied = std::get<AIToolResultBlock>(loaded.messages[2].content[0].value);
    EXPECT_EQ(applied.name, "Edit");
    EXPECT_EQ(applied.content, "add: App/Tip.swift\nupdate: App/ContentView.swift");
    EXPECT_FALSE(applied.isError);

    EXPECT_EQ(std::get<AIToolUseBlock>(loaded.messages[3].content[0].value).name, "Edit");
    // The failure shows only in the inner "Exit code: 1", so reading the outer header alone would
    // report this patch as applied.
    EXPECT_TRUE(std::get<AIToolResultBlock>(loaded.messages[4].content[0].value).isError);
    // Only the patch program itself is the agent's: another command stays a command.
    EXPECT_EQ(std::get<AIToolUseBlock>(loaded.messages[5].content[0].value).name, "Bash");

    // The program, in either spelling, must be the whole first word, with leading blanks allowed,
    // and patch text must follow it. A bare "apply_patch" therefore does not count, while a patch
    // without a here-document or an end marker does.
    for (const auto& [command, patch] : std::initializer_list<std::pair<const char*, bool>> {
             { "apply_patch <<'EOF'\n*** Begin Patch\n*** End Patch\nEOF", true }, { "  applypatch\n*** Begin Patch", true },
             { "apply_patch", false }, { "echo apply_patch <<'EOF'\n*** Begin Patch", false }, { "apply_patcher <<'EOF'\n*** Begin Patch", false } })
        EXPECT_EQ(CodexItems::isShellPatch(command), patch) << command;
}

TEST(CodexStoredSession, UsageAndTitleComeFromTheLastRecords)
{
    // The stored input count includes cached tokens, so the expected usage splits it: 50 - 20 = 30
    // fresh input tokens and 20 read from the cache.
    const std::string usage
        = R"({"type":"token_count","info":{"last_token_usage":{"input_tokens":50,"cached_input_tokens":20,"output_tokens":5},"model_context_window":1000}})";
    const auto withUsage
        = CodexOutputParser::parseStoredSession(event(1, usage) + event(2, R"({"type":"thread_name_updated","thread_name":"  Fix it "})")
            + event(3, R"({"type":"thread_name_updated","thread_name":" \n"})"));
    ASSERT_TRUE(withUsage.latestTurnResult);
    EXPECT_EQ(*withUsage.latestTurnResult, (TurnResult { AIUsage { 30, 5, 0, 20, std::nullopt }, 1000, false, {}, {} }));
    // A title of only white space does not replace an earlier one, and the title that is kept is
    // not trimmed.
    EXPECT_EQ(withUsage.latestTitle, "  Fix it ");

    // A later token record without "info" discards the usage read before it, so a stale count is
    // not reported.
    const auto cleared = CodexOutputParser::parseStoredSession(event(1, usage) + event(2, R"({"type":"token_count"})"));
    EXPECT_FALSE(cleared.latestTurnResult);
}

// Newer agents write the conversation's texts only as completed-item events and model messages.
TEST(CodexStoredSession, TextsOfCompletedItemsAndModelMessages)
{
    // Each text is stored twice here, as a completed item and as a model message, but must appear
    // once. The completed items win whether they come after their twin, as for the user, or before
    // it, as for the agent. The content type is accepted as both "text" and "Text".
    const auto items = CodexOutputParser::parseStoredSession(
        responseItem(1,
            R"({"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>x</environment_context>"}]})")
        + responseItem(2, R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Fix it"}]})")
        + event(2,
            R"({"type":"item_completed","item":{"type":"UserMessage","id":"u","content":[{"type":"text","text":"Fix it","text_elements":[]}]}})")
        + event(3, R"({"type":"item_completed","item":{"type":"AgentMessage","id":"m","content":[{"type":"Text","text":"Done"}]}})")
        + responseItem(3, R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"Done"}]})"));
    EXPECT_EQ(ids(items), (std::vector<std::string> { "codex-user-0", "codex-agent-1" }));
    EXPECT_EQ(textOf(items.messages[0]), "Fix it");
    EXPECT_EQ(textOf(items.messages[1]), "Done");

    // With no message events or completed items, the model messages become the source. The
    // developer's rules and the environment context are left out and use up no number, so "Fix it"
    // is still 0.
    const auto modelOnly = CodexOutputParser::parseStoredSession(
        responseItem(0, R"({"type":"message","role":"developer","content":[{"type":"input_text","text":"rules"}]})")
        + responseItem(1,
            R"({"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>x</environment_context>"}]})")
        + responseItem(2, R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Fix it"}]})")
        + responseItem(3, R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"Done"}]})"));
    EXPECT_EQ(ids(modelOnly), (std::vector<std::string> { "codex-user-0", "codex-agent-1" }));
    EXPECT_EQ(textOf(modelOnly.messages[0]), "Fix it");
}

TEST(CodexStoredSession, OnlyLineFeedsEndRecords)
{
    // The two byte sequences are the UTF-8 forms of U+2028 and U+0085, which some line splitters
    // treat as line ends. The literals are broken after them because "b" and "c" are hex digits
    // and would otherwise be read as part of the escape. The extra "\r\n" forms a blank record,
    // which is skipped.
    const auto loaded = CodexOutputParser::parseStoredSession(event(1,
                                                                  "{\"type\":\"agent_message\",\"message\":\"a\xe2\x80\xa8"
                                                                  "b\xc2\x85"
                                                                  "c\"}")
        + "\r\n" + event(2, R"({"type":"agent_message","message":"d"})"));
    ASSERT_EQ(loaded.messages.size(), 2u) << "a line separator inside a text must not cut its record";
    EXPECT_EQ(textOf(loaded.messages[0]),
        "a\xe2\x80\xa8"
        "b\xc2\x85"
        "c");
}

} // namespace

// The agent stores a user server's call under a namespace with "-" made "_"; the slug the live
// items named comes back from the completed-item event written after the call.
TEST(CodexStoredSession, AUserServerCallKeepsItsSlugWhenTheNamespaceWasRewritten)
{
    // For m1 the completed item arrives after the call, so the name given to the call must be
    // corrected afterwards, matched by id. The rewriting cannot be undone from the namespace
    // alone, because "my_tools" could stand for either spelling.
    const auto loaded = CodexOutputParser::parseStoredSession(event(1, R"({"type":"user_message","message":"Go"})")
        + responseItem(2, R"({"type":"function_call","call_id":"m1","name":"echo","namespace":"mcp__my_tools","arguments":"{}"})")
        + event(3, R"({"type":"item_completed","item":{"type":"McpToolCall","id":"m1","server":"my-tools","tool":"echo"}})")
        + responseItem(3, R"({"type":"function_call_output","call_id":"m1","output":"done"})")
        + responseItem(4, R"({"type":"function_call","call_id":"m2","name":"echo","namespace":"mcp__other_server","arguments":"{}"})")
        + responseItem(5, R"({"type":"function_call_output","call_id":"m2","output":"done"})"));
    std::vector<std::string> names;
    // Only tool uses are collected; the user message and the results hold other block types and
    // are passed over. Reading the first block relies on no message being empty.
    for (const auto& message : loaded.messages)
        if (const auto* use = std::get_if<AIToolUseBlock>(&message.content[0].value))
            names.push_back(use->name);
    // Without the event the namespace is all there is.
    EXPECT_EQ(names, (std::vector<std::string> { "mcp__my-tools__echo", "mcp__other_server__echo" }));
}
