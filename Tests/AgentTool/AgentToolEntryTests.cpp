/*
 * Checks, inside the test process, the parts the agent tool is built from: the choice of mode from
 * the argument list, the wording of credential failures, the text exchanged with Git, and the
 * relay's JSON-RPC answers. Most tests are tables of input and expected output. The relay tests
 * hand single lines to MCPRelayServer::answer with a client that has no app behind it, so what
 * they see is what the relay produces by itself.
 */
#include "AgentTool/AgentToolEntry.h"
#include "AgentTool/CredentialHelper.h"
#include "AgentTool/MCPRelayServer.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vorlix;
using Mode = AgentToolInvocation::Mode;

// The last path component of the first argument must be exactly gh, in that case, to select the
// wrapper, and this wins even when credhelper follows. Otherwise credhelper counts only as the
// first argument after the name. Anything else, including an empty list, falls back to the relay.
TEST(AgentToolEntry, ChoosesTheModeFromTheNameThenTheFirstArgument)
{
    struct Case {
        // Holds the program name first, as in argv. The expected passed list drops that name and,
        // for the credential helper, the credhelper word too; in relay mode it is empty even when
        // extra arguments were given.
        std::vector<std::string> arguments;
        Mode mode;
        std::vector<std::string> passed;
    };
    const Case cases[] = {
        { { "/x/bin/gh", "pr", "list" }, Mode::gitHubCLIWrapper, { "pr", "list" } },
        { { "gh/" }, Mode::gitHubCLIWrapper, {} },
        { { "/x/gh", "credhelper", "get" }, Mode::gitHubCLIWrapper, { "credhelper", "get" } },
        { { "/x/GH" }, Mode::mcpRelayServer, {} },
        { { "/x/gh2" }, Mode::mcpRelayServer, {} },
        { { "/x/gh.sh" }, Mode::mcpRelayServer, {} },
        { { "vorlix-mcp", "credhelper" }, Mode::credentialHelper, {} },
        { { "vorlix-mcp", "credhelper", "get" }, Mode::credentialHelper, { "get" } },
        { { "vorlix-mcp", "get", "credhelper" }, Mode::mcpRelayServer, {} },
        { { "vorlix-mcp", "--credhelper" }, Mode::mcpRelayServer, {} },
        { { "vorlix-mcp" }, Mode::mcpRelayServer, {} },
        { {}, Mode::mcpRelayServer, {} },
    };
    for (const auto& c : cases) {
        const auto invocation = AgentToolInvocation::choose(c.arguments);
        EXPECT_EQ(invocation.mode, c.mode) << (c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(invocation.arguments, c.passed);
    }
}

// A code is translated only when the whole message equals it. A different case, a bare prefix or
// an added suffix comes back unchanged, so an unknown code still reaches the reader.
TEST(AgentToolEntry, TranslatesRefusalCodesAndLeavesOtherMessagesAlone)
{
    const std::pair<std::string, std::string> cases[] = {
        { "gitHubAuth:unsupportedHost", "github.com is the only supported host" },
        { "gitHubAuth:projectNotFound", "the agent's project ID does not match any known project" },
        { "gitHubAuth:notAGitHubImport", "this project was not imported from GitHub; GitHub auth is unavailable" },
        { "gitHubAuth:mintFailed",
            "could not mint a GitHub installation token (check that Vorlix is signed in and the GitHub App is still installed)" },
        { "gitHubAuth:", "gitHubAuth:" },
        { "gitHubAuth:MintFailed", "gitHubAuth:MintFailed" },
        { "gitHubAuth:mintFailed:x", "gitHubAuth:mintFailed:x" },
        { "Invalid request JSON", "Invalid request JSON" },
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(describeGitHubAuthFailure(message), text);
}

TEST(AgentToolEntry, CredentialFailureLines)
{
    // Taking the error by value as auto keeps its concrete type inside the exception_ptr, which
    // lets the function tell a tool error from other failures. A tool error shows its translated
    // message alone; the others are put in parentheses after a general sentence.
    auto line = [](auto error) { return gitHubCredentialFailureLine("vorlix: ", std::make_exception_ptr(error)); };
    EXPECT_EQ(line(MCPCommandClientError::toolError("gitHubAuth:projectNotFound")),
        "vorlix: the agent's project ID does not match any known project");
    EXPECT_EQ(line(MCPCommandClientError::invalidResponse()), "vorlix: failed to fetch GitHub credentials (invalidResponse)");
    EXPECT_EQ(line(GenericError("Connection refused")), "vorlix: failed to fetch GitHub credentials (Connection refused)");
}

TEST(CredentialHelper, ReadsGitsRequest)
{
    struct Case {
        std::string input;
        std::map<std::string, std::string> attributes;
    };
    // A line is split at its first equals sign, so path=a=b gives the value a=b. Lines without one
    // are skipped, a repeated key keeps its last value, and a trailing carriage return is dropped.
    // Reading stops at the first blank line or at the end of input, so a host given after the
    // blank line is ignored.
    const Case cases[] = {
        { "protocol=https\nhost=github.com\n\n", { { "protocol", "https" }, { "host", "github.com" } } },
        { "protocol=https\r\nhost=github.com", { { "protocol", "https" }, { "host", "github.com" } } },
        { "path=a=b\nnoequals\nhost=a\nhost=b\n", { { "path", "a=b" }, { "host", "b" } } },
        { "host=a\n\nhost=b\n", { { "host", "a" } } },
        { "", {} },
    };
    for (const auto& c : cases) {
        std::istringstream input(c.input);
        EXPECT_EQ(readCredentialRequest(input), c.attributes) << c.input;
    }
    // The protocol and host lines are written by the function itself; the caller supplies just the
    // user name and password.
    std::ostringstream output;
    writeCredentialAnswer(output, "x-access-token", "secret");
    EXPECT_EQ(output.str(), "protocol=https\nhost=github.com\nusername=x-access-token\npassword=secret\n");
}

TEST(MCPRelay, AnswersTheProtocolItselfWithoutTheApp)
{
    const MCPCommandClient client(std::nullopt, "", std::nullopt);
    // The result is an optional line: nullopt means that nothing is to be sent back.
    auto answer = [&](std::string line) { return test::awaitTask(MCPRelayServer::answer(std::move(line), client)); };
    // Dereferences the optional, so use it only for lines that must get an answer; those expected
    // to stay unanswered go through answer instead.
    auto parsed = [&](std::string line) { return nlohmann::json::parse(*answer(std::move(line))); };

    const auto initialized = parsed(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
    EXPECT_EQ(initialized["result"],
        nlohmann::json::parse(
            R"({"protocolVersion":"2025-03-26","capabilities":{"tools":{}},"serverInfo":{"name":"vorlix","version":"1.0.0"}})"));
    // A protocol version the relay does not know is not echoed back: asking for 1999-01-01 yields
    // 2025-06-18, while the known 2025-03-26 above is kept.
    EXPECT_EQ(
        parsed(
            R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"1999-01-01"}})")["result"]["protocolVersion"],
        "2025-06-18");
    EXPECT_EQ(parsed(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], nlohmann::json::object());
    // The codes are those of JSON-RPC: -32601 for an unknown method, -32602 for a tools/call
    // without a name, -32700 for text that is not JSON, and -32600 for valid JSON such as [1] that
    // is not a request object.
    EXPECT_EQ(parsed(R"({"jsonrpc":"2.0","id":3,"method":"server/discover"})")["error"]["code"], -32601);
    EXPECT_EQ(parsed(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{}}})")["error"]["code"], -32602);
    EXPECT_EQ(parsed("{not json")["error"]["code"], -32700);
    EXPECT_EQ(parsed("[1]")["error"]["code"], -32600);
    // Without an id a message is a notification, and it gets no answer even when its method is
    // unknown.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), std::nullopt);
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","method":"unknown/notification"})"), std::nullopt);
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":9,"result":{}})"), std::nullopt);

    // Without the app: no tools, and every call gets the fixed error result.
    EXPECT_EQ(parsed(R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"cursor":"c"}})")["result"],
        nlohmann::json::parse(R"({"tools":[]})"));
    EXPECT_EQ(parsed(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"anything"}})")["result"],
        nlohmann::json::parse(R"({"content":[{"type":"text","text":"App connection is not available"}],"isError":true})"));
}

// Agents read these answers byte for byte as they always were: version first, then the id.
TEST(MCPRelay, AnswersKeepTheirExactText)
{
    const MCPCommandClient client(std::nullopt, "", std::nullopt);
    // Compared as text because equality of parsed JSON ignores the order of keys. An id is echoed
    // when it is a number or a string; false is neither, so that request is refused with a null
    // id.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"jsonrpc":"2.0","id":2,"method":"ping"})", R"({"jsonrpc":"2.0","id":2,"result":{}})" },
        { R"({"method":"ping","id":"p"})", R"({"jsonrpc":"2.0","id":"p","result":{}})" },
        { R"({"jsonrpc":"2.0","id":3,"method":"server/discover"})",
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})" },
        { "{not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})" },
        { R"({"jsonrpc":"2.0","id":"q"})", R"({"jsonrpc":"2.0","id":"q","error":{"code":-32600,"message":"Invalid Request"}})" },
        { R"({"jsonrpc":"2.0","id":false,"method":"ping"})",
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})" },
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(test::awaitTask(MCPRelayServer::answer(line, client)), std::optional<std::string>(expected)) << line;
    // The same text as for malformed JSON, with a null id.
    EXPECT_EQ(MCPRelayServer::oversizedLineAnswer(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    // A response, even one that is not well formed, is never answered.
    for (const char* line : { R"({"jsonrpc":"2.0","id":9,"result":{}})", R"({"id":9,"error":"x"})", R"({"result":{},"error":{}})" })
        EXPECT_EQ(test::awaitTask(MCPRelayServer::answer(line, client)), std::nullopt) << line;
}
