/*
 * Checks the JSON-RPC lines that the request builder produces for the Codex app-server. Most
 * checks parse a line and look at single fields, while the last test compares whole strings,
 * because key order and escaping are lost once a line is parsed. The builder holds the settings
 * and the thread id is passed to each call that needs one, so the same builder can be asked for
 * lines repeatedly.
 */
#include "AI/Codex/CodexRequests.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// Parses a line after checking its framing. The only line feed must be the last character, since
// one inside the message would split it in two for a reader that works line by line.
JSON parsedLine(const std::string& line)
{
    EXPECT_TRUE(line.ends_with('\n'));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message per line";
    return JSON::parse(line);
}

TEST(CodexRequests, OptionalSettingsAreLeftOutWhenAbsent)
{
    // Empty instructions count as absent, just like the two missing optionals.
    const CodexAppServerRequestBuilder bare { "/p", std::string(), std::nullopt, std::nullopt };
    const std::vector<ContentPart> hello { ContentPart::text("hi") };
    for (const auto& line : { bare.mainThreadStart(), bare.mainThreadResume("t"), bare.threadFork("t"), bare.userTurnStart("t", hello),
             bare.turnStart("t", "q") }) {
        // The key itself must be missing; a null or an empty string would still fail these checks.
        const JSON params = parsedLine(line)["params"];
        EXPECT_FALSE(params.contains("model")) << line;
        EXPECT_FALSE(params.contains("effort")) << line;
        EXPECT_FALSE(params.contains("developerInstructions")) << line;
    }
    // This request names a model although the builder has none, which is why it stays out of the
    // loop above.
    EXPECT_EQ(parsedLine(bare.threadStart())["params"]["model"], "gpt-5.4") << "the title thread's model is fixed";

    const CodexAppServerRequestBuilder full { "/p", "Be brief", "gpt-5.2", "medium" };
    const JSON turn = parsedLine(full.userTurnStart("t", hello));
    EXPECT_EQ(turn["id"], 3);
    EXPECT_EQ(turn["params"]["model"], "gpt-5.2");
    EXPECT_EQ(turn["params"]["effort"], "medium");
    // A turn takes its sandbox setting as an object under "sandboxPolicy", whereas resuming a
    // thread takes a plain string under "sandbox".
    EXPECT_EQ(turn["params"]["sandboxPolicy"], JSON::parse(R"({"type":"dangerFullAccess"})"));
    EXPECT_EQ(parsedLine(full.userTurnStart("t", hello))["id"], 3) << "every turn carries the same id";
    const JSON resume = parsedLine(full.mainThreadResume("t-1"));
    EXPECT_EQ(resume["id"], 2);
    EXPECT_EQ(resume["params"]["threadId"], "t-1");
    EXPECT_EQ(resume["params"]["developerInstructions"], "Be brief");
    EXPECT_EQ(resume["params"]["sandbox"], "danger-full-access");

    const JSON initialized = parsedLine(CodexAppServerRequestBuilder::initialized());
    // A message without an id is a notification in JSON-RPC, so no response to it may be awaited.
    EXPECT_FALSE(initialized.contains("id"));
    EXPECT_EQ(initialized["params"], JSON::object());
    EXPECT_EQ(parsedLine(CodexAppServerRequestBuilder::initialize())["params"]["clientInfo"]["version"], "0");
}

TEST(CodexRequests, InputItemsOfAUserMessage)
{
    using Image = ContentPart::Image;
    using ToolResult = ContentPart::ToolResult;
    struct Case {
        std::vector<ContentPart> parts;
        const char* items;
    };
    // All text is gathered into one leading item, which is present even when empty, and images
    // follow in their own order. In the third case the failed result gives "[Tool error]\n" plus
    // its empty content, the empty successful result is dropped, and the "\n\n" joiner before "c"
    // makes three line feeds.
    const Case cases[] = {
        { { ContentPart::text("a"), ContentPart::text("b") }, R"([{"type":"text","text":"a\n\nb"}])" },
        { { Image { ContentPart::MediaType::webp, "QQ==" } },
            R"([{"type":"text","text":""},{"type":"image","url":"data:image/webp;base64,QQ=="}])" },
        { { ToolResult { "x", "", true }, ToolResult { "y", "", false }, ContentPart::text("c") },
            R"([{"type":"text","text":"[Tool error]\n\n\nc"}])" },
        { { Image { ContentPart::MediaType::jpeg, "AA" }, ContentPart::text("see"), Image { ContentPart::MediaType::gif, "BB" } },
            R"([{"type":"text","text":"see"},{"type":"image","url":"data:image/jpeg;base64,AA"},{"type":"image","url":"data:image/gif;base64,BB"}])" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexAppServerRequestBuilder::inputItems(c.parts), JSON::parse(c.items)) << c.items;
}

// The app-server reads these lines as they have always been written: version, method, params,
// then the id.
TEST(CodexRequests, LinesKeepTheirExactText)
{
    // Slashes are escaped as "\/" while "é" stays as plain UTF-8, and the id comes after params. A
    // serializer with other habits would pass the parsed checks above but fail here.
    const std::pair<std::string, const char*> cases[] = {
        { CodexAppServerRequestBuilder::initialize("1.2"),
            R"({"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"Vorlix","version":"1.2"},"capabilities":{"experimentalApi":true}},"id":1})" },
        { CodexAppServerRequestBuilder::initialized(), R"({"jsonrpc":"2.0","method":"initialized","params":{}})" },
        { CodexAppServerRequestBuilder::threadUnsubscribe("t-\u00e9/1"),
            R"({"jsonrpc":"2.0","method":"thread\/unsubscribe","params":{"threadId":"t-é\/1"},"id":4})" },
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(line, std::string(expected) + "\n");
}

} // namespace
