/*
 * Checks the replies to requests that the Codex server sends to its client. A line goes in, and
 * either a complete reply line or nothing comes back: known methods are granted, unknown methods
 * or unusable parameters get a JSON-RPC error, and lines that are not requests get no reply. A
 * refusal of an unknown method also writes a log record, which the last test captures.
 */
#include "AI/Codex/CodexServerRequests.h"
#include "Base/JSON/CodingPath.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// Keeps "no reply" apart from a reply, and checks the closing line feed before parsing.
std::optional<JSON> answerTo(const std::string& line)
{
    const auto bytes = answerServerRequest(line);
    if (!bytes)
        return std::nullopt;
    EXPECT_TRUE(bytes->ends_with('\n'));
    return JSON::parse(*bytes);
}

TEST(CodexServerRequests, KnownRequestsAreGranted)
{
    // The id is echoed with its own type, so 7 stays a number and "s" stays a string. Missing
    // params do not prevent a command approval. For a permissions request the result repeats the
    // permissions that were asked for, and an elicitation is accepted with empty content.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"id":7,"method":"item/commandExecution/requestApproval","params":{"command":"rm -rf x"}})",
            R"({"jsonrpc":"2.0","id":7,"result":{"decision":"accept"}})" },
        { R"({"id":"s","method":"applyPatchApproval","params":{}})", R"({"jsonrpc":"2.0","id":"s","result":{"decision":"accept"}})" },
        { R"({"id":1,"method":"execCommandApproval"})", R"({"jsonrpc":"2.0","id":1,"result":{"decision":"accept"}})" },
        { R"({"id":2,"method":"item/fileChange/requestApproval","params":{}})",
            R"({"jsonrpc":"2.0","id":2,"result":{"decision":"accept"}})" },
        { R"({"id":3,"method":"item/permissions/requestApproval","params":{"permissions":{"network":true}}})",
            R"({"jsonrpc":"2.0","id":3,"result":{"permissions":{"network":true},"scope":"session"}})" },
        { R"({"id":4,"method":"mcpServer/elicitation/request","params":{"message":"Sure?","requestedSchema":{}}})",
            R"({"jsonrpc":"2.0","id":4,"result":{"action":"accept","content":{},"_meta":{"persist":"session"}}})" },
    };
    for (const auto& [request, expected] : cases)
        EXPECT_EQ(answerTo(request), JSON::parse(expected)) << request;
}

TEST(CodexServerRequests, LinesThatAreNotRequestsGetNothing)
{
    // A request needs both an id and a method that is a string. An id alone marks a response and a
    // method alone marks a notification.
    for (const char* line :
        { "not json", "[1]", "{}", R"({"id":3,"result":{}})", R"({"method":"item/started","params":{}})", R"({"id":3,"method":5})" })
        EXPECT_FALSE(answerServerRequest(line)) << line;
}

// An unanswered request stalls the turn for good, so every request gets an answer.
TEST(CodexServerRequests, UnknownRequestsAreRefusedAndLoggedWithoutTheirTexts)
{
    // Created before the call, so that the refusal's record is among those it holds.
    Logger::Capture capture;
    const std::string padding(600, 'x');
    // The token stands ahead of the long padding, so a log message quoting even the first part of
    // the line would contain it and fail the check below.
    const auto refused = answerTo(
        R"({"id":9,"method":"account/chatgptAuthTokens/refresh","params":{"accessToken":"sk-secret-123","pad":")" + padding + R"("}})");
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["id"], 9);
    // This is JSON-RPC's code for a method that was not found.
    EXPECT_EQ((*refused)["error"]["code"], -32601);
    EXPECT_FALSE(refused->contains("result"));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    const auto& message = records[0].message;
    EXPECT_NE(message.find("account/chatgptAuthTokens/refresh"), std::string::npos);
    EXPECT_EQ(message.find("sk-secret-123"), std::string::npos) << message;

    // The method is known here but the permissions to grant are missing, so the code is the one
    // for invalid params, not the one for an unknown method.
    const auto invalid = answerTo(R"({"id":5,"method":"item/permissions/requestApproval","params":{}})");
    ASSERT_TRUE(invalid);
    EXPECT_EQ((*invalid)["error"]["code"], -32602);
}

} // namespace
