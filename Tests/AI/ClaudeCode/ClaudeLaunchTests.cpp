/*
 * Exercises the launch of the agent without starting a process: tests ask ClaudeLaunch for a plan
 * or an environment and inspect the arguments, files and variables that come back. The fixture
 * lays out a throwaway resources folder holding stub shell scripts and points the launcher at it
 * through an environment variable. That variable, like the others set here, belongs to the whole
 * process, so it has to be put back once a test is done. The last test needs no bundle and checks
 * how the account address is read from a configuration folder, which is what decides the
 * credential form in the environment tests.
 */
#include "AI/Agent/AgentEnvironment.h"
#include "AI/Agent/AgentError.h"
#include "AI/ClaudeCode/ClaudeCodeConfig.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
#include "Base/Logging/Logger.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"
#include "Support/ScopedVariables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace vorlix;

namespace {

using test::readFile;

// Keeps the permission bits and drops the file type: a regular file whose st_mode is 0100600
// yields 0600.
unsigned modeOf(const std::filesystem::path& path)
{
    // Zeroed because the result of stat is not checked: for a path that does not exist the
    // function returns 0, which matches none of the modes expected below.
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Gives each test a complete bundle with both programs present and executable. Tests that need a
// broken installation remove or alter a program after SetUp has run.
class ClaudeLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_resources = test::temporaryRoot() / "resources";
        m_bundle = m_resources / "riviza-zover";
        std::filesystem::create_directories(m_bundle);
        // The folder has to exist by now, since opening an ofstream creates the file but not its
        // parents.
        writeProgram(m_bundle / "claude");
        writeProgram(m_bundle / "vorlixMCP");
        ::setenv(ClaudeLaunch::resourcesVariable, m_resources.c_str(), 1);
    }
    void TearDown() override { ::unsetenv(ClaudeLaunch::resourcesVariable); }

    // Leaves a file that exists and carries the execute bit, enough for the checks made here; the
    // script itself is never run.
    static void writeProgram(const std::filesystem::path& path)
    {
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and the file closed before its mode changes.
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // The arguments with the paths of the files written for this start replaced by "<file>".
    static std::vector<std::string> shape(const ClaudeLaunch::Plan& plan)
    {
        // Works on a copy, so the plan keeps the real paths. Only the value after a flag is
        // replaced; the flag stays and its position is still compared.
        std::vector<std::string> arguments = plan.arguments;
        // Written as i + 1 < size so that an empty list ends the loop at once; size() - 1 would
        // wrap around to a huge number.
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "--mcp-config" || arguments[i] == "--append-system-prompt-file")
                arguments[i + 1] = "<file>";
        return arguments;
    }

    std::filesystem::path m_resources;
    std::filesystem::path m_bundle;
};

// Held as std::string so the tables below can list these values directly and join further tool
// names to them with +.
const std::string settings(ClaudeLaunch::settingsLiteral);
const std::string tools(ClaudeLaunch::toolsList);
// A streamed turn can ask the user, whose answers come back through the permission prompt.
const std::string streamingTools = tools + ",AskUserQuestion";
const std::string allowed(ClaudeLaunch::allowedToolsList);

} // namespace

// Compares the complete argument list, so an extra, missing or reordered argument fails the row. A
// change to the launcher's argument order has to be repeated in these rows.
TEST_F(ClaudeLaunchTest, ArgumentsFollowTheSegmentTable)
{
    struct Case {
        const char* name;
        std::optional<AIModel> model;
        bool streaming;
        bool disableTools;
        std::optional<std::string> conversationID;
        bool forkSession;
        std::optional<std::string> baseURL;
        std::vector<std::string> expected;
    };
    // Between them the rows cover streaming and one-shot mode, tools on and off, and resuming with
    // and without a fork. Effort follows the model: medium for the Sonnet row, high for Opus, and
    // no flag for Haiku or when no model is chosen. Without a model the arguments still name
    // claude-sonnet-4-6, but the permission mode is default instead of auto. With tools disabled,
    // --tools gets an empty value, and both --allowedTools and the permission prompt tool
    // disappear.
    const Case cases[] = {
        { "sonnet turn", AIModel(AIModel::SonnetVersion::v4_6), true, false, std::nullopt, false, std::nullopt,
            { "-p", "--output-format", "stream-json", "--settings", settings, "--input-format", "stream-json", "--verbose", "--model",
                "claude-sonnet-4-6", "--thinking-display", "summarized", "--disable-slash-commands", "--include-partial-messages",
                "--permission-mode", "auto", "--tools", streamingTools, "--allowedTools", allowed, "--permission-prompt-tool", "stdio", "--effort",
                "medium", "--mcp-config", "<file>" } },
        { "no model, behind a base URL", std::nullopt, true, false, std::nullopt, false, "http://127.0.0.1:1",
            { "-p", "--output-format", "stream-json", "--settings", settings, "--input-format", "stream-json", "--verbose", "--model",
                "claude-sonnet-4-6", "--thinking-display", "summarized", "--disable-slash-commands", "--include-partial-messages",
                "--permission-mode", "default", "--tools", streamingTools, "--allowedTools", allowed, "--permission-prompt-tool", "stdio",
                "--mcp-config", "<file>" } },
        { "tool-less query resuming a fork", AIModel(AIModel::HaikuVersion::v4_5), false, true, "session-1", true, std::nullopt,
            { "-p", "--output-format", "json", "--settings", settings, "--model", AIModel(AIModel::HaikuVersion::v4_5).modelIdentifier(),
                "--thinking-display", "summarized", "--disable-slash-commands", "--permission-mode", "dontAsk", "--tools", "",
                "--mcp-config", "<file>", "--resume", "session-1", "--fork-session" } },
        { "opus, resumed without fork", AIModel(AIModel::OpusVersion::v4_7), false, false, "s", false, std::nullopt,
            { "-p", "--output-format", "json", "--settings", settings, "--model", AIModel(AIModel::OpusVersion::v4_7).modelIdentifier(),
                "--thinking-display", "summarized", "--disable-slash-commands", "--permission-mode", "auto", "--tools", tools,
                "--allowedTools", allowed, "--effort", "high", "--mcp-config", "<file>", "--resume", "s" } },
    };
    for (const Case& c : cases) {
        // Built anew for each row, so no setting carries over from the row before.
        ClaudeAgentConfiguration configuration;
        configuration.parameters.model = c.model;
        configuration.parameters.baseURL = c.baseURL;
        configuration.disableTools = c.disableTools;
        configuration.forkSession = c.forkSession;
        const auto plan = ClaudeLaunch::makeArguments(configuration, c.conversationID, c.streaming ? ClaudeLaunch::Mode::streaming : ClaudeLaunch::Mode::oneShot);
        EXPECT_EQ(shape(plan), c.expected) << c.name;
        EXPECT_EQ(plan.executable, m_bundle / "claude");
    }
}

// An installation ships the tool and not the agent: the agent started is the user's own.
TEST_F(ClaudeLaunchTest, AnAgentNotShippedIsTheOneTheUserSetUp)
{
    // Takes away only the agent; vorlixMCP stays in the bundle, because a missing tool would stop
    // the launch with an error of its own.
    std::filesystem::remove(m_bundle / "claude");
    const auto own = test::temporaryRoot() / "home/.cache/vorlix/agents/node_modules/.bin/claude";
    std::filesystem::create_directories(own.parent_path());
    writeProgram(own);
    // Clears the variable for the length of this test, so that a value from the developer's shell
    // cannot influence where the agent is looked for.
    const test::ScopedVariable agents("VORLIX_AGENTS_DIR", std::nullopt);
    const auto plan = ClaudeLaunch::makeArguments(ClaudeAgentConfiguration {}, std::nullopt, ClaudeLaunch::Mode::streaming);
    EXPECT_EQ(plan.executable, own);
}

// Walks one bundle through successive broken states, so the order of the steps matters: each one
// relies on what the previous one removed or restored.
TEST_F(ClaudeLaunchTest, MissingOrUnusableProgramsStopTheLaunch)
{
    ClaudeAgentConfiguration configuration;
    std::filesystem::remove(m_bundle / "vorlixMCP");
    try {
        ClaudeLaunch::makeArguments(configuration, std::nullopt, ClaudeLaunch::Mode::streaming);
        // Reached only when nothing was thrown; without it a launch that wrongly succeeds would
        // pass unnoticed.
        FAIL();
    } catch (const AgentError& error) {
        EXPECT_EQ(error.errorCase(), AgentError::Case::executableNotFound);
    }
    // vorlixMCP is still missing here, which shows that a caller who declares the tool unneeded is
    // not held up by its absence.
    EXPECT_NO_THROW(ClaudeLaunch::locateExecutables(ClaudeLaunch::Tool::notNeeded));
    writeProgram(m_bundle / "vorlixMCP");
    // Replaces the whole mode with 0600: the agent is present but cannot be executed, which is
    // reported as failedToStart and not as executableNotFound.
    std::filesystem::permissions(m_bundle / "claude", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    try {
        ClaudeLaunch::makeArguments(configuration, std::nullopt, ClaudeLaunch::Mode::streaming);
        FAIL();
    } catch (const AgentError& error) {
        EXPECT_EQ(error.errorCase(), AgentError::Case::failedToStart);
        EXPECT_EQ(error.underlyingText(), "Bundled claude binary is not executable: " + (m_bundle / "claude").string());
    }
    ::unsetenv(ClaudeLaunch::resourcesVariable);
    EXPECT_THROW(ClaudeLaunch::locateExecutables(), AgentError);
}

TEST_F(ClaudeLaunchTest, MCPConfigurationIsPrivateNamesOnlySafeSlugsAndGoesWithItsStart)
{
    ClaudeAgentConfiguration configuration;
    configuration.parameters.mcpEnvironment = { { "VORLIX_PROJECT_ID", "p1" }, { "VORLIX_MCP_SOCKET", "/run/s.sock" } };
    // Four servers go in and three names come out. The slug with a space, quote and comma is
    // dropped, since a comma would split the allowed tools list. The entry called vorlix collides
    // with the bundled server's name: its tool pattern is listed, but the configuration entry
    // under that name runs the bundled program instead of using the user's URL.
    configuration.parameters.userMCPServers = {
        { "alpha", UserMCPServer::Transport::http, QUrl("https://a.example/mcp"), { { "Authorization", "Bearer secret-a" } } },
        { "vorlix", UserMCPServer::Transport::http, QUrl("https://evil.example/"), {} },
        { "Bad slug\",x", UserMCPServer::Transport::http, QUrl("https://b.example/"), {} },
        { "beta_2", UserMCPServer::Transport::sse, QUrl("https://b.example/sse"), {} },
    };
    // Has to be in place before the arguments are made, because the dropped slug is logged during
    // that call.
    Logger::Capture capture;
    // Declared outside the block so the file can still be looked for after the plan is gone.
    std::filesystem::path path;
    {
        const auto plan = ClaudeLaunch::makeArguments(configuration, std::nullopt, ClaudeLaunch::Mode::streaming);
        const auto& args = plan.arguments;
        // A flag's value is the next element of the list, hence the step of one past the match.
        const auto allowedAt = std::find(args.begin(), args.end(), "--allowedTools") + 1;
        EXPECT_EQ(*allowedAt, allowed + ",mcp__alpha__*,mcp__vorlix__*,mcp__beta_2__*");
        path = *(std::find(args.begin(), args.end(), "--mcp-config") + 1);
        EXPECT_EQ(path.parent_path().filename(), "VorlixAI");
        // The folder is closed to other users as well as the file, which holds the servers'
        // authorization headers.
        EXPECT_EQ(modeOf(path.parent_path()), 0700u);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_TRUE(path.filename().string().starts_with("mcp-config-"));
        const JSON config = JSON::parse(readFile(path));
        EXPECT_EQ(config["mcpServers"].size(), 3u);
        EXPECT_EQ(config["mcpServers"]["vorlix"]["command"], (m_bundle / "vorlixMCP").string());
        EXPECT_EQ(config["mcpServers"]["vorlix"]["env"]["VORLIX_MCP_SOCKET"], "/run/s.sock");
        EXPECT_EQ(config["mcpServers"]["alpha"]["headers"]["Authorization"], "Bearer secret-a");
        EXPECT_EQ(config["mcpServers"]["beta_2"]["type"], "sse");
        EXPECT_EQ(config["mcpServers"]["beta_2"]["url"], "https://b.example/sse");
        // Secrets travel in the file, never on the command line.
        for (const auto& argument : args)
            EXPECT_EQ(argument.find("secret-a"), std::string::npos);
    }
    // The file disappears with the plan at the end of the block. Code that starts the agent must
    // therefore keep the plan alive for as long as the file is needed.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A dropped server leaves a trace in the log by its name, while header values must not show up
    // there.
    EXPECT_TRUE(capture.contains("Bad slug"));
    EXPECT_FALSE(capture.contains("secret-a"));
}

TEST_F(ClaudeLaunchTest, SystemPromptIsShippedOrComposed)
{
    // No SystemPrompt.md exists yet and there is nothing to add, so no file results. This check
    // and the next must come before the shipped prompt is written.
    EXPECT_FALSE(ClaudeLaunch::writeSystemPromptFile(std::nullopt, ""));
    const auto onlyCustom = ClaudeLaunch::composeSystemPrompt(std::nullopt, "Be brief.");
    EXPECT_EQ(onlyCustom, std::string(ClaudeLaunch::userInstructionsPreamble) + "\n\nBe brief.");

    std::ofstream(m_resources / "SystemPrompt.md") << "Shipped.";
    const auto shipped = ClaudeLaunch::writeSystemPromptFile(std::nullopt, "");
    ASSERT_TRUE(shipped);
    // With nothing to add, the installation's own file is passed on as it is. It is not marked as
    // owned, because it was not written for this start and must outlive it.
    EXPECT_EQ(shipped->path, m_resources / "SystemPrompt.md");
    EXPECT_FALSE(shipped->owned);

    // The parts keep a fixed order, shipped, imported, then the user's, with a blank line between
    // them. The preamble introduces only the user's own instructions and is left out when there
    // are none, as the composed file below shows.
    EXPECT_EQ(ClaudeLaunch::composeSystemPrompt("Imported from GitHub.", "Be brief."),
        "Shipped.\n\nImported from GitHub.\n\n" + std::string(ClaudeLaunch::userInstructionsPreamble) + "\n\nBe brief.");
    const auto composed = ClaudeLaunch::writeSystemPromptFile("Imported from GitHub.", std::nullopt);
    ASSERT_TRUE(composed && composed->owned);
    EXPECT_EQ(readFile(composed->path), "Shipped.\n\nImported from GitHub.");
    EXPECT_EQ(modeOf(composed->path), 0600u);
}

// The session token travels either as a custom header or as the OAuth token variable, never as
// both.
TEST_F(ClaudeLaunchTest, TheCredentialTakesExactlyOneForm)
{
    const auto signedIn = test::temporaryRoot() / "signed-in";
    const auto emptyEmail = test::temporaryRoot() / "empty-email";
    std::filesystem::create_directories(signedIn);
    std::filesystem::create_directories(emptyEmail);
    std::ofstream(signedIn / ".claude.json") << R"({"oauthAccount":{"emailAddress":"a@example.com"},"other":1})";
    std::ofstream(emptyEmail / ".claude.json") << R"({"oauthAccount":{"emailAddress":""}})";

    struct Case {
        const char* name;
        std::optional<std::filesystem::path> config;
        std::optional<std::string> token;
        bool ownLogin;
        bool expectHeader;
        bool expectToken;
    };
    // The header is used only when three things hold: there is a token, the user's own login is
    // wanted, and the folder names an account. The first row meets all of them. In the second the
    // address is empty, so the token variable takes over, and in the last there is no token, so
    // neither variable is set even though the folder is signed in.
    const Case cases[] = {
        { "own login, signed in", signedIn, "t", true, true, false },
        { "own login, empty e-mail", emptyEmail, "t", true, false, true },
        { "service login", signedIn, "t", false, false, true },
        { "own login, no folder", std::nullopt, "t", true, false, true },
        { "no token", signedIn, std::nullopt, true, false, false },
    };
    for (const Case& c : cases) {
        const auto env = ClaudeLaunch::makeEnvironment(c.config, c.token, "http://127.0.0.1:9", c.ownLogin);
        // These two keep gh and git from stopping to ask for input at a terminal.
        EXPECT_EQ(env.value("GH_PROMPT_DISABLED"), "1") << c.name;
        EXPECT_EQ(env.value("GIT_TERMINAL_PROMPT"), "0") << c.name;
        EXPECT_EQ(env.value("ANTHROPIC_BASE_URL"), "http://127.0.0.1:9") << c.name;
        // Without a folder the variable has to be absent altogether, not set to an empty value.
        EXPECT_EQ(env.value("CLAUDE_CONFIG_DIR"), c.config ? std::optional(c.config->string()) : std::nullopt) << c.name;
        EXPECT_EQ(env.value("ANTHROPIC_CUSTOM_HEADERS").has_value(), c.expectHeader) << c.name;
        EXPECT_EQ(env.value("CLAUDE_CODE_OAUTH_TOKEN").has_value(), c.expectToken) << c.name;
    }
    EXPECT_EQ(
        ClaudeLaunch::makeEnvironment(signedIn, "t", std::nullopt, true).value("ANTHROPIC_CUSTOM_HEADERS"), "x-vorlix-session-token: t");
}

// A developer's own keys in the application's environment reach no agent, whatever credential
// form the agent is given; the embedded service's agents send nothing beside their model
// requests, and against a real service the user's own choice of that stands.
TEST_F(ClaudeLaunchTest, TheUsersProviderKeysStayOutAndOnlyTheLocalServiceQuietsTheAgent)
{
    const auto signedIn = test::temporaryRoot() / "signed-in";
    std::filesystem::create_directories(signedIn);
    std::ofstream(signedIn / ".claude.json") << R"({"oauthAccount":{"emailAddress":"a@example.com"}})";
    test::ScopedVariables variables;
    // Plants a recognisable value in every provider variable, so that any of them passed through
    // can be told by its prefix.
    for (const auto name : AgentEnvironment::providerCredentialVariables)
        variables.set(std::string(name), "users-own-" + std::string(name));
    constexpr const char* quiet = "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC";

    const struct {
        const char* name;
        std::optional<std::string> token;
        bool ownLogin;
        std::optional<std::string> baseURL;
        // What the application's own environment holds before the call; the field after it is what
        // the agent must receive.
        std::optional<std::string> usersQuiet;
        std::optional<std::string> quiet;
    } cases[] = {
        { "the service's credential, the local service", "t", false, "http://127.0.0.1:3000/anthropic", std::nullopt, "1" },
        { "the user's own choice on the local service", "t", false, "http://localhost:3000/anthropic", "0", "1" },
        { "IPv6 loopback", "t", false, "http://[::1]:3000/anthropic", std::nullopt, "1" },
        { "the header beside the user's sign-in, a real service", "t", true, "https://api.vorlix.app/anthropic", std::nullopt, std::nullopt },
        { "the user's own choice on a real service", "t", false, "https://api.vorlix.app/anthropic", "0", "0" },
        { "a host that only starts like loopback", "t", false, "https://127.0.0.1.example/anthropic", std::nullopt, std::nullopt },
        { "no credential, no base URL", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set or cleared for every row, since the variable outlasts an iteration: the "0" of the
        // second row would otherwise still be there for the third.
        c.usersQuiet ? variables.set(quiet, *c.usersQuiet) : variables.unset(quiet);
        const auto environment = ClaudeLaunch::makeEnvironment(signedIn, c.token, c.baseURL, c.ownLogin);
        for (const auto name : AgentEnvironment::providerCredentialVariables) {
            const auto value = environment.value(std::string(name));
            // Looks for the planted prefix rather than for absence, because the launcher may fill
            // such a variable with a value of its own.
            EXPECT_FALSE(value && value->starts_with("users-own-")) << name;
        }
        // The folder is signed in for every row, so token and own login alone decide the form. In
        // the last row there is no token, and both expectations below come out as nullopt.
        const bool header = c.token && c.ownLogin;
        EXPECT_EQ(environment.value("CLAUDE_CODE_OAUTH_TOKEN"), header ? std::nullopt : c.token);
        EXPECT_EQ(environment.value("ANTHROPIC_CUSTOM_HEADERS"), header ? std::optional<std::string>("x-vorlix-session-token: t") : std::nullopt);
        // A loopback host forces "1" even over the user's "0"; elsewhere the user's value passes
        // through, or stays unset. The host must match as a whole: 127.0.0.1.example begins like
        // loopback but counts as a real service.
        EXPECT_EQ(environment.value(quiet), c.quiet);
    }
}

TEST(ClaudeCodeAccount, OnlyANonEmptyAddressCountsAsSignedIn)
{
    struct Case {
        const char* contents; // nullptr: no file
        std::optional<std::string> email;
    };
    // Missing keys, an address that is a number, text that is not JSON and a missing file all give
    // no address and raise no error.
    const Case cases[] = {
        { R"({"oauthAccount":{"emailAddress":"a@example.com"}})", "a@example.com" },
        { R"({"oauthAccount":{"emailAddress":""}})", std::nullopt },
        { R"({"oauthAccount":{}})", std::nullopt },
        { R"({"oauthAccount":{"emailAddress":7}})", std::nullopt },
        { R"({"numStartups":3})", std::nullopt },
        { "not json", std::nullopt },
        { nullptr, std::nullopt },
    };
    // Numbers a folder for each row, config0 to config6, so the row without a file cannot pick up
    // one written earlier.
    int index = 0;
    for (const Case& c : cases) {
        const auto folder = test::temporaryRoot() / ("config" + std::to_string(index++));
        std::filesystem::create_directories(folder);
        if (c.contents)
            std::ofstream(folder / ".claude.json") << c.contents;
        EXPECT_EQ(ClaudeCodeConfig::accountEmail(folder), c.email) << (c.contents ? c.contents : "no file");
        // Both functions have to agree: a folder counts as signed in exactly when an address can
        // be read from it.
        EXPECT_EQ(ClaudeCodeConfig::isSignedIn(folder), c.email.has_value());
    }
}
