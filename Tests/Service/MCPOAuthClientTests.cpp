/*
 * Checks the OAuth callback verdict and the generated desktop entry on literal inputs, with no
 * browser or network involved. The callback cases go through one helper that turns a thrown error
 * into its description and a normal return into an empty string, so a single table can hold both
 * results. The desktop entry is checked as text and is not installed.
 */
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Service/MCP/MCPOAuthClient.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// "" for success, else the failure's description.
std::string outcome(const std::string& callback)
{
    try {
        MCPOAuthClient::checkCallback(QUrl(QString::fromStdString(callback)));
        return "";
    } catch (const MCPOAuthClient::Error& error) {
        return error.description();
    }
}

} // namespace

TEST(MCPOAuthClient, TheCallbackQueryDecidesTheOutcome)
{
    // The first item named exactly "error" decides, and it needs an equals sign: "error=" fails
    // with an empty message, while a bare "error" passes. Values are compared after
    // percent-decoding, and a missing code is no failure here.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "vorlix-mcp://oauth/callback?error=access_denied", "authorizationCancelled" },
        { "vorlix-mcp://oauth/callback?error=server_error&error_description=x", "authorizationFailed(server_error)" },
        { "vorlix-mcp://oauth/callback?error=temporarily%20unavailable", "authorizationFailed(temporarily unavailable)" },
        { "vorlix-mcp://oauth/callback?error=", "authorizationFailed()" },
        { "vorlix-mcp://oauth/callback?error", "" },
        { "vorlix-mcp://oauth/callback?code=abc&state=xyz", "" },
        { "vorlix-mcp://oauth/callback", "" },
        { "vorlix-mcp://oauth/callback?Error=access_denied", "" },
        { "vorlix-mcp://oauth/callback?error=first&error=access_denied", "authorizationFailed(first)" },
        { "vorlix-mcp://oauth/callback?error=access_denied&error=second", "authorizationCancelled" },
    };
    for (const auto& [callback, expected] : cases)
        EXPECT_EQ(outcome(callback), expected) << callback;
}

TEST(MCPOAuthClient, FailureDescriptionsNameTheCaseAndMessage)
{
    EXPECT_EQ(MCPOAuthClient::Error::authorizationFailed("Empty callback").description(), "authorizationFailed(Empty callback)");
    EXPECT_EQ(MCPOAuthClient::Error::authorizationCancelled().description(), "authorizationCancelled");
}

TEST(AuthenticationCallbackChannel, TheDesktopEntryHandsTheSchemeToTheQuotedProgram)
{
    // Two escapes stack in the third case: quoting puts a backslash before a dollar sign, quote,
    // backquote or backslash, then each backslash is doubled, so one backslash becomes four. A
    // percent sign is doubled because a single one starts a field code such as %u.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/opt/vorlix/bin/vorlix", R"(Exec="/opt/vorlix/bin/vorlix" --mcp-oauth-callback %u)" },
        { "/home/a b/vorlix", R"(Exec="/home/a b/vorlix" --mcp-oauth-callback %u)" },
        { R"(/tmp/$x"`y\z%/vorlix)", R"(Exec="/tmp/\\$x\\"\\`y\\\\z%%/vorlix" --mcp-oauth-callback %u)" },
    };
    for (const auto& [program, exec] : cases) {
        const std::string entry = AuthenticationCallbackChannel::desktopEntry(program);
        EXPECT_NE(entry.find("\n" + exec + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/vorlix-mcp;\n"), std::string::npos);
    }
}
