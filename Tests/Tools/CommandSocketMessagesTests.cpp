/*
 * Pins the JSON form of the command socket's messages without opening a socket: requests,
 * responses, tokens and refusals are encoded and compared as text, or decoded from text and
 * compared as values. An enum-like value is written as an object with one key, the name of its
 * case. A payload without a label sits under "_0" and a labelled one under its own name, as "host"
 * does. The socket carries one message per line, so an encoded message must not contain a raw line
 * break.
 */
#include "Tools/CommandSocket/MCPCommandServer.h"

#include <gtest/gtest.h>

using namespace vorlix;
using Server = MCPCommandServer;
using Method = Server::Request::Method;

namespace {

// Takes any type JSONEncoder can encode, so requests, responses, tokens and single enum values
// share one helper.
std::string encode(const auto& value)
{
    return JSONEncoder().encode(value);
}

// Lets DecodingError out, which the tests of invalid lines wait for.
Server::Request decodeRequest(std::string_view line)
{
    return JSONDecoder().decode<Server::Request>(line);
}

} // namespace

TEST(CommandSocketMessages, EncodesTheWorkedExamplesAsSingleCompactLines)
{
    // Empty arguments are given and written as {}, while the last member is absent and leaves no
    // trace in the text.
    MCPCallToolParameters build { "build_project", JSON::object(), std::nullopt };
    // What was encoded, then what is expected. The comparison is on text, so the order of members
    // and the lack of spaces count too.
    const std::pair<std::string, std::string> cases[] = {
        { encode(Server::Request { Method(Method::listTools {}), "P1" }), R"({"method":{"listTools":{}},"projectID":"P1"})" },
        { encode(Server::Request { Method(build), "P1" }),
            R"({"method":{"callTool":{"_0":{"name":"build_project","arguments":{}}}},"projectID":"P1"})" },
        { encode(Server::Request { Method(Method::getGitHubUserToken {}), "P1" }),
            R"({"method":{"getGitHubUserToken":{}},"projectID":"P1"})" },
        { encode(Server::Request { Method(Method::getGitCredential { "github.com" }), "" }),
            R"({"method":{"getGitCredential":{"host":"github.com"}},"projectID":""})" },
        { encode(Server::Response(Server::Response::success { Server::Response::Method(MCPCallToolResult::text("T")) })),
            R"({"success":{"method":{"callTool":{"_0":{"content":[{"type":"text","text":"T"}]}}}}})" },
        { encode(Server::Response::error("Invalid request JSON")), R"({"error":{"_0":"Invalid request JSON"}})" },
        { encode(Server::Response::error(Server::gitHubAuthMessage(Server::GitHubAuthError::notAGitHubImport))),
            R"({"error":{"_0":"gitHubAuth:notAGitHubImport"}})" },
        { encode(Server::Response(
              Server::Response::success { Server::Response::Method(Server::GitCredentialResult { "x-access-token", "t" }) })),
            R"({"success":{"method":{"getGitCredential":{"_0":{"username":"x-access-token","password":"t"}}}}})" },
    };
    for (const auto& [encoded, expected] : cases)
        EXPECT_EQ(encoded, expected);
}

TEST(CommandSocketMessages, DecodesRequestsByTheOneCaseKeyAndRejectsEverythingElse)
{
    // Unknown members are skipped at each level: "x" in the payload, "other" beside the case key
    // and "extra" at the top. "other" names no case, so it does not count as a second key.
    EXPECT_EQ(decodeRequest(R"({"method":{"listTools":{"x":1},"other":2},"projectID":"x","extra":true})"),
        (Server::Request { Method(Method::listTools {}), "x" }));
    EXPECT_EQ(
        decodeRequest(R"({"method":{"getGitCredential":{"host":"h"}},"projectID":"p"})").method, Method(Method::getGitCredential { "h" }));
    // Has "_meta" but no arguments: decoding accepts this and leaves arguments empty, without
    // making up an object.
    auto call = decodeRequest(R"({"method":{"callTool":{"_0":{"name":"n","_meta":{"k":1}}}},"projectID":"p"})");
    ASSERT_TRUE(std::holds_alternative<MCPCallToolParameters>(call.method.value));
    EXPECT_FALSE(std::get<MCPCallToolParameters>(call.method.value).arguments.has_value());

    // Near misses of the valid lines: two known cases or none, null in place of a payload, a
    // missing projectID, host or name, and arguments that are an array. The last three are not a
    // JSON object at all. An empty projectID would be accepted; a missing one is not.
    const std::string_view invalid[] = {
        R"({"method":{"listTools":{},"getGitHubUserToken":{}},"projectID":"x"})",
        R"({"method":{},"projectID":"x"})",
        R"({"method":{"listTools":null},"projectID":"x"})",
        R"({"method":{"listTools":{}}})",
        R"({"method":{"getGitCredential":{}},"projectID":"x"})",
        R"({"method":{"callTool":{"_0":{"name":"n","arguments":[1]}}},"projectID":"x"})",
        R"({"method":{"callTool":{"_0":{}}},"projectID":"x"})",
        "",
        "   ",
        "[]",
    };
    for (std::string_view line : invalid)
        EXPECT_THROW(decodeRequest(line), DecodingError) << line;
}

TEST(CommandSocketMessages, TwoCaseKeysFailWithTheOneKeyMessage)
{
    try {
        decodeRequest(R"({"method":{"listTools":{},"getGitHubUserToken":{}},"projectID":"x"})");
        FAIL();
    } catch (const DecodingError& error) {
        // Looks for the sentence inside the description, so text around it may change freely.
        EXPECT_NE(error.description().find("Invalid number of keys found, expected one."), std::string::npos);
    }
}

TEST(CommandSocketMessages, UserTokenExpiryIsSecondsSince2001AndLeftOutWhenAbsent)
{
    EXPECT_EQ(encode(Server::GitHubUserToken { "t", std::nullopt }), R"({"token":"t"})");
    // The date is written as a bare number of seconds, fractions included.
    EXPECT_EQ(encode(Server::GitHubUserToken { "t", Date { 12.5 } }), R"({"token":"t","expiresAt":12.5})");
    // An explicit null reads the same as a missing member.
    EXPECT_FALSE(JSONDecoder().decode<Server::GitHubUserToken>(std::string_view(R"({"token":"t","expiresAt":null})")).expiresAt);
    // Zero is a real date, the reference date itself, and must not be taken for absence.
    EXPECT_EQ(JSONDecoder().decode<Server::GitHubUserToken>(std::string_view(R"({"token":"t","expiresAt":0})")).expiresAt, Date { 0 });
    // Unlike the user token, an installation token has to state its expiry.
    EXPECT_THROW(JSONDecoder().decode<Server::GitHubInstallationToken>(std::string_view(R"({"token":"t"})")), DecodingError);
}

TEST(CommandSocketMessages, ATextWithLineBreaksStillTravelsAsOneLine)
{
    const std::string line
        = encode(Server::Response(Server::Response::success { Server::Response::Method(MCPCallToolResult::text("a\nb\r\nc/d")) }));
    // Inside a JSON string a line break is written as a backslash and a letter. A raw one would
    // end the message early for the reader at the other end.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto decoded = JSONDecoder().decode<Server::Response>(std::string_view(line));
    const auto& success = std::get<Server::Response::success>(decoded.value);
    // Decoding brings back the exact text, with the carriage return and the slash as they were.
    EXPECT_EQ(std::get<MCPCallToolResult>(success.method.value).firstText(), "a\nb\r\nc/d");
}

TEST(CommandSocketMessages, AuthErrorsReadAsTheirNames)
{
    EXPECT_EQ(Server::gitHubAuthMessage(Server::GitHubAuthError::unsupportedHost), "gitHubAuth:unsupportedHost");
    // Encoded on its own, the error is a plain JSON string without the "gitHubAuth:" prefix, which
    // gitHubAuthMessage adds.
    EXPECT_EQ(encode(Server::GitHubAuthError::mintFailed), R"("mintFailed")");
}
