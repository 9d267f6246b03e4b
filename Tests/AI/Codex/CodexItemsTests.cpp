/*
 * Checks how Codex items, live and stored, become message blocks, result texts, token counts and
 * item JSON. The delta tests change an AIMessage in place; the rest pass JSON or plain text
 * literals to free functions and compare the values. Stored calls take two steps: the call payload
 * builds an item with status inProgress, and its output is then applied to that item to fill in
 * the result and final status. The tests share no state, so a table row can be added or removed
 * alone.
 */
#include "AI/Codex/CodexItems.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::CodexItems;

namespace {

JSON json(std::string_view text)
{
    return JSON::parse(text);
}

TEST(CodexItemsDeltas, TextDeltasGrowTheFirstTextBlockOnly)
{
    // The first delta creates a text block with a start time; the second finds that block in front
    // and extends it, so "Hel" and "lo" leave one block.
    AIMessage message;
    appendTextDelta("Hel", message);
    appendTextDelta("lo", message);
    ASSERT_EQ(message.content.size(), 1u);
    EXPECT_EQ(std::get<AITextBlock>(message.content[0].value).text, "Hello");
    EXPECT_TRUE(std::get<AITextBlock>(message.content[0].value).startTime.has_value());
    EXPECT_TRUE(message.isStreaming);

    // Only the first block is looked at: behind a thinking block, "a" adds a block and "b" adds
    // another instead of joining it, 1 + 2 = 3.
    AIMessage thinkingFirst;
    thinkingFirst.content.emplace_back(AIThinkingBlock { "", "hmm", {}, {} });
    appendTextDelta("a", thinkingFirst);
    appendTextDelta("b", thinkingFirst);
    EXPECT_EQ(thinkingFirst.content.size(), 3u) << "a first block that is not text never takes text";

    AIMessage empty;
    appendTextDelta("", empty);
    EXPECT_TRUE(empty.isStreaming);
}

TEST(CodexItemsDeltas, ReasoningStartsAtTheMessagesStartTime)
{
    // The block takes the message's start time, not the moment the delta arrived. The blank-line
    // delta is stored as it comes, which keeps two summary parts apart.
    AIMessage timed;
    timed.startTime = Date { 1000 };
    appendReasoningDelta("one", timed);
    appendReasoningDelta("\n\n", timed);
    appendReasoningDelta("two", timed);
    ASSERT_EQ(timed.content.size(), 1u);
    const auto& block = std::get<AIThinkingBlock>(timed.content[0].value);
    EXPECT_EQ(block.thinking, "one\n\ntwo");
    EXPECT_EQ(block.startTime, Date { 1000 });
    EXPECT_EQ(block.signature, "");

    AIMessage untimed;
    appendReasoningDelta("", untimed);
    EXPECT_TRUE(untimed.isStreaming);
    EXPECT_TRUE(std::get<AIThinkingBlock>(untimed.content[0].value).startTime.has_value());
}

TEST(CodexItemsResultTexts, FileChangeAndMCPResults)
{
    struct Case {
        const char* name;
        bool mcp;
        const char* item;
        const char* text;
    };
    // File changes give one line per change that has a path, with the kind in front if it is a
    // string. The status stands in when the list is empty or holds a non-object, but not when
    // paths are merely missing. For MCP calls an error message wins even when empty; then come the
    // joined content texts, the content as JSON if it holds no text, an object in
    // structuredContent, and last the status.
    const Case cases[] = {
        { "kind and bare path", false, R"({"changes":[{"path":"a","kind":"add"},{"path":"b"}]})", "add: a\nb" },
        { "kind not a string", false, R"({"changes":[{"path":"a","kind":{}}]})", "a" },
        { "empty changes give status", false, R"({"changes":[],"status":"completed"})", "completed" },
        { "no paths give empty", false, R"({"changes":[{"kind":"add"}],"status":"completed"})", "" },
        { "non-object change gives status", false, R"({"changes":[1],"status":"failed"})", "failed" },
        { "nothing", false, R"({})", "" },
        { "error wins", true, R"({"error":{"message":"boom"},"result":{"content":[{"text":"x"}]}})", "boom" },
        { "empty error message", true, R"({"error":{"message":""},"status":"failed"})", "" },
        { "texts joined", true, R"({"result":{"content":[{"type":"text","text":"a"},{"type":"image"},{"text":"b"}]}})", "a\nb" },
        { "no text gives whole content", true, R"({"result":{"content":[{"type":"image","data":"xyz"}]}})",
            R"([{"type":"image","data":"xyz"}])" },
        { "structured content", true, R"({"result":{"content":[],"structuredContent":{"a":1}}})", R"({"a":1})" },
        { "structured string skipped", true, R"({"result":{"content":[],"structuredContent":"s"},"status":"completed"})", "completed" },
        { "result not object", true, R"({"result":"x","status":"inProgress"})", "inProgress" },
    };
    for (const auto& c : cases) {
        const JSON item = json(c.item);
        EXPECT_EQ(c.mcp ? mcpToolCallResultText(item) : fileChangeResultText(item), c.text) << c.name;
    }
}

TEST(CodexItemsUsage, LiveAndStoredReports)
{
    // last wins over total, and the window is read from beside last, so the 5 nested inside it is
    // ignored.
    const JSON live = json(R"({"total":{"inputTokens":9},"last":{"inputTokens":1200,"cachedInputTokens":1000,
        "outputTokens":50,"reasoningOutputTokens":30,"modelContextWindow":5},"modelContextWindow":272000})");
    const auto usage = tokenUsageFromNotification(&live);
    ASSERT_TRUE(usage);
    // Cached tokens are part of the input count and come off it, 1200 - 1000 = 200; reasoning is
    // added to output, 50 + 30 = 80.
    EXPECT_EQ(usage->usage, (AIUsage { 200, 80, 0, 1000, std::nullopt }));
    EXPECT_EQ(usage->contextWindow, 272000);

    // Without last, total is used: 10 - 20 is held at 0, and 12.5 is no integer, so output is 0
    // too.
    const JSON totalOnly = json(R"({"total":{"inputTokens":10,"cachedInputTokens":20,"outputTokens":12.5}})");
    const auto fromTotal = tokenUsageFromNotification(&totalOnly);
    ASSERT_TRUE(fromTotal);
    EXPECT_EQ(fromTotal->usage, (AIUsage { 0, 0, 0, 20, std::nullopt })) << "negative input and fractions give 0";
    EXPECT_FALSE(fromTotal->contextWindow);

    // A last that is present but empty still wins, so the 10 in total is not used.
    const JSON emptyLast = json(R"({"last":{},"total":{"inputTokens":10}})");
    EXPECT_EQ(tokenUsageFromNotification(&emptyLast)->usage, AIUsage {});

    const JSON neither = json(R"({"modelContextWindow":3})");
    EXPECT_FALSE(tokenUsageFromNotification(&neither));
    EXPECT_FALSE(tokenUsageFromNotification(nullptr));

    const JSON stored = json(R"({"total_token_usage":{"input_tokens":1},"last_token_usage":{"input_tokens":300,
        "cached_input_tokens":100,"output_tokens":7,"reasoning_output_tokens":3},"model_context_window":258400})");
    const auto fromStored = tokenUsageFromStoredInfo(&stored);
    ASSERT_TRUE(fromStored);
    EXPECT_EQ(fromStored->usage, (AIUsage { 200, 10, 0, 100, std::nullopt }));
    EXPECT_EQ(fromStored->contextWindow, 258400);

    // The first number is the int64 maximum, so adding 5 plainly would be signed overflow, which
    // C++ leaves undefined.
    const JSON huge = json(R"({"last":{"outputTokens":9223372036854775807,"reasoningOutputTokens":5}})");
    EXPECT_EQ(tokenUsageFromNotification(&huge)->usage.outputTokens, std::numeric_limits<std::int64_t>::max())
        << "a sum past the limit stays there instead of going negative";
}

TEST(CodexItemsUsage, TurnFailureMessages)
{
    // An error may be text or an object; in an object an empty message gives way to description.
    // Where neither yields a text, the fixed one is used.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"error":"rate limited"})", "rate limited" },
        { R"({"error":""})", "Codex turn failed" },
        { R"({"error":{"message":"","description":"quota"}})", "quota" },
        { R"({"error":{"message":"bad"}})", "bad" },
        { R"({"error":7})", "Codex turn failed" },
        { R"({})", "Codex turn failed" },
    };
    for (const auto& [turn, message] : cases)
        EXPECT_EQ(turnFailureMessage(json(turn)), message) << turn;
}

TEST(CodexStoredItems, MessagesAndReasoning)
{
    // The index ends the id. An empty message adds no text entry, and images that are neither a
    // string nor an object with a usable url or path are dropped.
    EXPECT_EQ(storedUserMessageItem(json(R"({"message":"","images":["/tmp/b.png",{"path":"/tmp/a.png"},{"url":5},7]})"), 0),
        json(R"({"id":"codex-user-0","type":"userMessage","content":[{"type":"image","url":"/tmp/b.png"},
            {"type":"image","url":"/tmp/a.png"}]})"));
    EXPECT_EQ(storedUserMessageItem(json(R"({"message":"Hi","images":[{"url":"data:x","path":"/p"}]})"), 3),
        json(R"({"id":"codex-user-3","type":"userMessage","content":[{"type":"text","text":"Hi"},
            {"type":"image","url":"data:x"}]})"));
    EXPECT_EQ(storedUserMessageItem(json(R"({"images":"x"})"), 1)["content"], JSON::array());
    EXPECT_EQ(
        storedAgentMessageItem(json(R"({"message":"Done"})"), 2), json(R"({"id":"codex-agent-2","type":"agentMessage","text":"Done"})"));
    EXPECT_EQ(storedAgentMessageItem(json(R"({"message":4})"), 2)["text"], "");
    EXPECT_EQ(storedReasoningItem(json(R"({"summary":[{"text":"A"},{"text":""}]})"), 5),
        json(R"({"id":"codex-reasoning-5","type":"reasoning","summary":["A"]})"));
    // One entry that is not an object empties the whole summary, "A" included, whereas a bad image
    // is dropped alone.
    EXPECT_EQ(storedReasoningItem(json(R"({"summary":[{"text":"A"},"B"]})"), 5)["summary"], JSON::array());
}

TEST(CodexStoredItems, FunctionCalls)
{
    struct Case {
        const char* payload;
        const char* item; // null: the call is not shown
    };
    // A namespace makes the call an MCP call. Its mcp__ prefix and trailing __ are cut, so
    // mcp__vorlix__ gives vorlix; without the prefix it is the server name as it stands. Arguments
    // are JSON inside a string, and text that is not an object counts as {}. Without a namespace,
    // exec_command gives a command item: cmd wins over command and workdir over cwd even when
    // empty, and an empty workdir leaves cwd out.
    const Case cases[] = {
        { R"({"name":"build_project","namespace":"mcp__vorlix__","arguments":"{\"a\":1}"})",
            R"({"id":"c","type":"mcpToolCall","server":"vorlix","tool":"build_project","arguments":{"a":1},"status":"inProgress"})" },
        { R"({"namespace":"mcp__github","arguments":"[1]"})",
            R"({"id":"c","type":"mcpToolCall","server":"github","tool":"tool","arguments":{},"status":"inProgress"})" },
        { R"({"name":"x","namespace":"mcp__","arguments":"not json"})",
            R"({"id":"c","type":"mcpToolCall","server":"","tool":"x","arguments":{},"status":"inProgress"})" },
        { R"({"name":"shell","namespace":"tools"})",
            R"({"id":"c","type":"mcpToolCall","server":"tools","tool":"shell","arguments":{},"status":"inProgress"})" },
        { R"({"name":"exec_command","arguments":"{\"cmd\":\"ls -la\",\"workdir\":\"/p\",\"cwd\":\"/q\",\"description\":\"List\"}"})",
            R"({"id":"c","type":"commandExecution","command":"ls -la","status":"inProgress","description":"List","cwd":"/p"})" },
        { R"({"name":"exec_command","arguments":"{\"command\":\"pwd\",\"workdir\":\"\",\"cwd\":\"/q\"}"})",
            R"({"id":"c","type":"commandExecution","command":"pwd","status":"inProgress"})" },
        { R"({"name":"exec_command","arguments":"{\"cmd\":\"\",\"command\":\"pwd\",\"cwd\":\"/q\"}"})",
            R"({"id":"c","type":"commandExecution","command":"","status":"inProgress","cwd":"/q"})" },
        { R"({"name":"exec_command","arguments":"{oops"})", R"({"id":"c","type":"commandExecution","command":"","status":"inProgress"})" },
        { R"({"name":"shell","arguments":"{}"})", nullptr },
        { R"({})", nullptr },
    };
    for (const auto& c : cases) {
        const auto item = storedFunctionCallItem(json(c.payload), "c");
        if (c.item)
            EXPECT_EQ(item, json(c.item)) << c.payload;
        else
            EXPECT_FALSE(item) << c.payload;
    }
}

TEST(CodexStoredItems, FunctionCallOutputs)
{
    JSON shell = json(R"({"type":"commandExecution"})");
    // The text after the first Output: line is the output; the exit code stands in the lines
    // before it, and 2 makes the status failed.
    applyFunctionCallOutput(json(R"({"output":"Chunk ID: 1\nProcess exited with code 2\nOutput:\nfatal: not a git repository\n"})"), shell);
    EXPECT_EQ(shell["aggregatedOutput"], "fatal: not a git repository\n");
    EXPECT_EQ(shell["exitCode"], 2);
    EXPECT_EQ(shell["status"], "failed");

    JSON plain = json(R"({"type":"commandExecution"})");
    applyFunctionCallOutput(json(R"({"output":"hello"})"), plain);
    EXPECT_EQ(plain, json(R"({"type":"commandExecution","aggregatedOutput":"hello","exitCode":0,"status":"completed"})"));

    JSON leading = json(R"({"type":"commandExecution"})");
    applyFunctionCallOutput(json(R"({"output":"Output:\nx\nOutput:\ny"})"), leading);
    EXPECT_EQ(leading["aggregatedOutput"], "x\nOutput:\ny");

    JSON mcp = json(R"({"type":"mcpToolCall"})");
    // Text that parses as a content array is used as the content; other text, as in the next case,
    // is wrapped in one text entry.
    applyFunctionCallOutput(json(R"({"output":"[{\"type\":\"text\",\"text\":\"ok\"}]"})"), mcp);
    EXPECT_EQ(mcp["result"], json(R"({"content":[{"type":"text","text":"ok"}]})"));
    EXPECT_EQ(mcp["status"], "completed");

    JSON mcpPlain = json(R"({"type":"mcpToolCall"})");
    applyFunctionCallOutput(json(R"({"output":"plain"})"), mcpPlain);
    EXPECT_EQ(mcpPlain["result"], json(R"({"content":[{"type":"text","text":"plain"}]})"));

    // The phrase must match in case, and an optional minus and ASCII digits that fit in 64 bits
    // must follow. 1-2 gives no code instead of a partial 1.
    const std::pair<const char*, std::optional<std::int64_t>> codes[] = {
        { "Process exited with code -1", -1 },
        { "Process exited with code 0\n", 0 },
        { "Process exited with code 1-2", std::nullopt },
        { "Process exited with code \xd9\xa3", std::nullopt }, // an Arabic-Indic digit three
        { "Process exited with code 99999999999999999999", std::nullopt },
        { "Process exited with code x", std::nullopt },
        { "process exited with code 3", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [output, code] : codes)
        EXPECT_EQ(exitCodeFromOutput(output), code) << output;
}

TEST(CodexStoredItems, PatchesAndTheirOutputs)
{
    // A section runs from its header to the next one, and the Begin and End lines stay out of the
    // diffs. Paths are trimmed and closing line breaks dropped, so "-x\n+y\n\n" becomes "-x\n+y".
    EXPECT_EQ(applyPatchChanges("*** Begin Patch\n*** Add File: a.txt\n+hi\n*** Update File:  b.txt \n-x\n+y\n\n"
                                "*** Delete File: c.txt\n*** End Patch"),
        json(R"([{"path":"a.txt","kind":"add","diff":"+hi"},{"path":"b.txt","kind":"update","diff":"-x\n+y"},
            {"path":"c.txt","kind":"delete","diff":""}])"));
    EXPECT_EQ(applyPatchChanges("*** Update File: \n-dropped\n*** Add File: \t d.txt\xe3\x80\x80\n+x\nstray"),
        json(R"([{"path":"d.txt","kind":"add","diff":"+x\nstray"}])"))
        << "an empty path starts no section; Unicode blanks are trimmed";
    // Lines split at a lone \n only, so "e\r\n+x" is one line and all of it becomes the path.
    EXPECT_EQ(applyPatchChanges("*** Add File: e\r\n+x\n"), json(R"([{"path":"e\r\n+x","kind":"add","diff":""}])"))
        << "a carriage return and line feed do not end a line";
    EXPECT_EQ(applyPatchChanges(""), JSON::array());

    const auto patch = storedCustomToolCallItem(json(R"({"name":"apply_patch","input":"*** Add File: a\n+1"})"), "p");
    ASSERT_TRUE(patch);
    EXPECT_EQ(*patch, json(R"({"id":"p","type":"fileChange","changes":[{"path":"a","kind":"add","diff":"+1"}],"status":"inProgress"})"));
    EXPECT_FALSE(storedCustomToolCallItem(json(R"({"name":"other"})"), "p"));

    // An exit code in the metadata of JSON output decides the status; for plain text the payload's
    // own status is used.
    const std::pair<const char*, const char*> outputs[] = {
        { R"({"output":"{\"output\":\"...\",\"metadata\":{\"exit_code\":1}}"})", "failed" },
        { R"({"output":"{\"metadata\":{\"exit_code\":0}}"})", "completed" },
        { R"({"output":"Success","status":"completed"})", "completed" },
        { R"({"output":"Success","status":"failed"})", "failed" },
    };
    for (const auto& [payload, status] : outputs) {
        // Each row works on a copy, so a status set by one row cannot carry into the next.
        JSON item = *patch;
        applyCustomToolCallOutput(json(payload), item);
        EXPECT_EQ(item["status"], status) << payload;
        EXPECT_EQ(item["changes"], (*patch)["changes"]);
    }
}

} // namespace
