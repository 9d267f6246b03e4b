#include "AI/Agent/AgentEnvironment.h"
#include "AI/Codex/CodexLaunch.h"
#include "Base/Core/Data.h"
#include "Base/Logging/Logger.h"
#include "Support/ScopedVariables.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vorlix;
using namespace vorlix::CodexLaunch;

namespace {

ResolvedUserMCPServer server(std::string slug, std::map<std::string, std::string> headers)
{
    return ResolvedUserMCPServer { std::move(slug), UserMCPServer::Transport::http, QUrl("https://mcp.example/x"), std::move(headers) };
}

TEST(CodexLaunch, TOMLValuesAndKeysAreEscapedFully)
{
    EXPECT_EQ(tomlString(R"(a"b\c)"), R"("a\"b\\c")");
    EXPECT_EQ(tomlString("x\ny\tz\x01\x7f"), R"("x\ny\tz\u0001\u007F")");
    EXPECT_EQ(tomlKey("my-server_1"), "my-server_1");
    EXPECT_EQ(tomlKey("a.b"), R"("a.b")");
    EXPECT_EQ(tomlKey(""), R"("")");
}

TEST(CodexLaunch, MCPServersAndTheirTokens)
{
    Logger::Capture capture;
    const auto overrides = mcpConfigOverrides(std::filesystem::path("/opt/a\"b\\c/vorlixMCP"),
        {
            server("vorlix", {}),
            server("my-server", { { "Authorization", "Bearer tok-1" }, { "X-Extra", "dropped" } }),
            server("MY_SERVER", { { "Authorization", "Bearer tok-2" } }),
            server("Vorlix", { { "Authorization", "Basic abc" } }),
            server("apikey", { { "X-API-Key", "k" } }),
            server("odd.name", {}),
        },
        { { "VORLIX_PROJECT_ID", "p" }, { "VORLIX_RUN_SECRET", "run-secret-1" } },
        { { "PATH", "/bin" }, { "VORLIX_RUN_SECRET", "stale" } });
    const std::vector<std::string> expected {
        "-c",
        R"(mcp_servers.vorlix.command="/opt/a\"b\\c/vorlixMCP")",
        "-c",
        "mcp_servers.vorlix.args=[]",
        "-c",
        R"(mcp_servers.vorlix.env_vars=["VORLIX_PROJECT_ID", "VORLIX_RUN_SECRET"])",
        "-c",
        R"(mcp_servers.my-server.url="https://mcp.example/x")",
        "-c",
        R"(mcp_servers.my-server.bearer_token_env_var="VORLIX_MCP_MY_SERVER_TOKEN")",
        "-c",
        R"(mcp_servers.MY_SERVER.url="https://mcp.example/x")",
        "-c",
        R"(mcp_servers.MY_SERVER.bearer_token_env_var="VORLIX_MCP_MY_SERVER_2_TOKEN")",
        "-c",
        R"(mcp_servers.Vorlix.url="https://mcp.example/x")",
        "-c",
        R"(mcp_servers."odd.name".url="https://mcp.example/x")",
    };
    EXPECT_EQ(overrides.arguments, expected);
    EXPECT_EQ(overrides.environment.at("VORLIX_MCP_MY_SERVER_TOKEN"), "tok-1");
    EXPECT_EQ(overrides.environment.at("VORLIX_MCP_MY_SERVER_2_TOKEN"), "tok-2") << "each server keeps its own token";
    EXPECT_EQ(overrides.environment.at("PATH"), "/bin");
    // The tool's variables reach Codex through its environment, the run's own secret winning.
    EXPECT_EQ(overrides.environment.at("VORLIX_PROJECT_ID"), "p");
    EXPECT_EQ(overrides.environment.at("VORLIX_RUN_SECRET"), "run-secret-1");
    for (const auto& argument : overrides.arguments) {
        EXPECT_EQ(argument.find("tok-"), std::string::npos) << "tokens never reach the command line";
        EXPECT_EQ(argument.find("run-secret"), std::string::npos) << "the run secret never reaches the command line";
    }
    EXPECT_TRUE(capture.contains("reserved slug 'vorlix'"));
    EXPECT_TRUE(capture.contains("Skipping MCP server apikey for Codex"));

    EXPECT_EQ(mcpConfigOverrides(std::nullopt, { server("s", {}) }, {}, {}).arguments,
        (std::vector<std::string> { "-c", R"(mcp_servers.s.url="https://mcp.example/x")" }));
}

std::string base64url(const std::string& text)
{
    std::string encoded = base64Encode(Data(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(encoded.find_last_not_of('=') + 1);
    return encoded;
}

TEST(CodexLaunch, SignInAndProviderChoice)
{
    const auto folder = test::temporaryRoot() / "CodexConfig";
    std::filesystem::create_directories(folder);
    auto writeAuth = [&](const std::string& text) { std::ofstream(folder / "auth.json") << text; };

    const std::string token = "h." + base64url(R"({"email":"a@b.c","x":"??>>"})") + ".s";
    const std::pair<std::string, bool> files[] = {
        { R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r","id_token":")" + token + R"("}})", true },
        { R"({"auth_mode":"chatgpt","tokens":{"refresh_token":""}})", false },
        { R"({"auth_mode":"chatgpt"})", false },
        { R"({"auth_mode":"apikey","tokens":{"refresh_token":"r","id_token":")" + token + R"("}})", false },
        { R"({"auth_mode":3,"tokens":{"refresh_token":"r"}})", false },
    };
    for (const auto& [text, signedIn] : files) {
        writeAuth(text);
        EXPECT_EQ(isSignedIn(folder), signedIn) << text;
    }
    writeAuth(files[3].first);
    EXPECT_EQ(accountEmail(folder), "a@b.c");
    EXPECT_FALSE(emailFromIDToken("only"));
    EXPECT_FALSE(emailFromIDToken("a.!!!.c"));

    writeAuth(files[0].first);
    EXPECT_TRUE(providerOverrides(folder, "tok", "https://api.example/openai/", true).empty()) << "own sign-in";
    const auto service = providerOverrides(folder, "tok", "https://api.example/openai/", false);
    const std::vector<std::string> expected { "-c", R"(model_provider="vorlix-openai")", "-c",
        R"(model_providers.vorlix-openai.name="Vorlix OpenAI")", "-c",
        R"(model_providers.vorlix-openai.base_url="https://api.example/openai/v1")", "-c",
        R"(model_providers.vorlix-openai.env_key="OPENAI_API_KEY")", "-c", R"(forced_login_method="api")" };
    EXPECT_EQ(service, expected);
    EXPECT_TRUE(providerOverrides(folder, std::nullopt, "https://x", false).empty());
    EXPECT_TRUE(providerOverrides(std::nullopt, "tok", "not a url", false).empty());

    const auto environment = makeEnvironment(folder / "new", "tok", "https://x", { { "OPENAI_API_KEY", "mine" } }, false);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "new"));
    EXPECT_EQ(environment.value("CODEX_HOME"), (folder / "new").string());
    EXPECT_EQ(environment.value("OPENAI_API_KEY"), "mine") << "the additional environment wins";
    EXPECT_EQ(environment.value("GIT_TERMINAL_PROMPT"), "0");
    const auto ownLogin = makeEnvironment(folder, "tok", "https://x", {}, true);
    EXPECT_EQ(ownLogin.value("OPENAI_API_KEY"), std::nullopt);
}

// Codex's plugin catalogue comes from hosts of its own at every start, and its analytics go to
// them when a home folder opts in: on the embedded service both are switched off, against a
// real service the home folder's settings stand.
TEST(CodexLaunch, OnlyTheLocalServiceSwitchesOffTheTrafficBesideTheModels)
{
    const std::vector<std::string> quiet { "-c", "features.plugins=false", "-c", "analytics.enabled=false" };
    EXPECT_EQ(localServiceOverrides("http://127.0.0.1:3000/openai"), quiet);
    EXPECT_EQ(localServiceOverrides("http://localhost:3000/openai"), quiet);
    EXPECT_EQ(localServiceOverrides("http://[::1]:3000/openai"), quiet);
    EXPECT_TRUE(localServiceOverrides("https://api.vorlix.app/openai").empty());
    EXPECT_TRUE(localServiceOverrides("http://127.0.0.1.example/openai").empty());
    EXPECT_TRUE(localServiceOverrides(std::nullopt).empty());
}

// A developer's own keys in the application's environment reach no Codex process: on the
// service path the session is its key, on the own-login path (and without a session) none is.
TEST(CodexLaunch, TheUsersProviderKeysStayOut)
{
    const auto folder = test::temporaryRoot() / "home";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "auth.json") << R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"r"}})";
    test::ScopedVariables variables;
    for (const auto name : AgentEnvironment::providerCredentialVariables)
        variables.set(std::string(name), "users-own-" + std::string(name));
    const struct {
        const char* name;
        std::optional<std::string> token;
        bool ownLogin;
        std::optional<std::string> key;
    } cases[] = {
        { "the service path", "tok", false, "tok" },
        { "the own-login path", "tok", true, std::nullopt },
        { "no session", std::nullopt, false, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto environment = makeEnvironment(folder, c.token, "http://127.0.0.1:3000/openai", {}, c.ownLogin);
        for (const auto name : AgentEnvironment::providerCredentialVariables) {
            const auto value = environment.value(std::string(name));
            EXPECT_FALSE(value && value->starts_with("users-own-")) << name;
        }
        EXPECT_EQ(environment.value(std::string(apiKeyVariable)), c.key);
    }
}

} // namespace
