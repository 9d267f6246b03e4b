/*
 * Runs the real gh, git and claude programs against the agent tool, with a FakeApp on the app's
 * side, and checks what each program gets back. A test builds an environment that points the
 * program at the tool, starts it as a child process, and compares its exit status and output. The
 * git tests also read the request counter in the FakeApp's shared record, which tells whether the
 * tool asked the app at all.
 */
#include "AgentTool/AgentToolHarness.h"
#include "Base/Core/Data.h"
#include "Base/Process/ProgramLookup.h"
#include "Support/GitHttpBackend.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vorlix;
using namespace vorlix::test;

namespace {

// A missing program is recorded as a failure without ending the test, because ADD_FAILURE does not
// return. The bare name is then handed back so the caller still has something to run.
std::string installed(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // getenv gives null when PATH is unset, and building a std::string from null is undefined, so
    // that case becomes nullopt.
    auto found = findProgram(program, path ? std::optional<std::string>(path) : std::nullopt);
    if (!found.path)
        ADD_FAILURE() << program << " is not installed (scripts/setup installs it); this peer test needs the real program";
    return found.path ? found.path->string() : program;
}

// git configured as the app configures it for an agent: our helper for credentials, no
// prompts, then whatever follows.
std::map<std::string, std::string> gitEnvironment(const FakeApp& app, std::vector<std::pair<std::string, std::string>> extra = {})
{
    auto environment = app.environment();
    std::vector<std::pair<std::string, std::string>> config { { "credential.helper", agentToolPath() + " credhelper" } };
    // The order matters: git asks credential helpers in the order they are configured and stops
    // once it has a username and a password, so ours is asked before the extras.
    config.insert(config.end(), extra.begin(), extra.end());
    // git reads this many KEY_n and VALUE_n pairs, counted from 0. With one extra entry the count
    // is 2, and KEY_0 and KEY_1 may both be credential.helper, since that key adds up instead of
    // overwriting.
    environment["GIT_CONFIG_COUNT"] = std::to_string(config.size());
    for (std::size_t i = 0; i < config.size(); ++i) {
        environment["GIT_CONFIG_KEY_" + std::to_string(i)] = config[i].first;
        environment["GIT_CONFIG_VALUE_" + std::to_string(i)] = config[i].second;
    }
    // With no helper answering, git now fails instead of waiting at a prompt.
    environment["GIT_TERMINAL_PROMPT"] = "0";
    // Leaves out the machine's system-wide git configuration, where another helper could answer in
    // place of ours.
    environment["GIT_CONFIG_NOSYSTEM"] = "1";
    return environment;
}

} // namespace

TEST(AgentToolPeer, RealGhSeesTheInjectedToken)
{
    FakeApp app;
    const auto folder = temporaryRoot() / "agent-bin";
    std::filesystem::create_directories(folder);
    // The tool is started through a link called gh, the same way an agent would call that program.
    std::filesystem::create_symlink(agentToolPath(), folder / "gh");
    auto environment = app.environment();
    environment["VORLIX_GH_BINARY"] = installed("gh");
    // gh prints GH_TOKEN when it is set, so the expected "user-token" shows that this value was
    // replaced before the real gh ran.
    environment["GH_TOKEN"] = "stale";
    const auto run = runAgentTool({ (folder / "gh").string(), "auth", "token" }, environment);
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0)) << run.standardError;
    EXPECT_EQ(run.standardOutput, "user-token\n");
}

TEST(AgentToolPeer, GitCredentialFillGetsTheInstallationTokenForGitHub)
{
    FakeApp app;
    // The input is git's key=value credential description, and the blank line at its end closes
    // it.
    const auto run = runAgentTool(
        { installed("git"), "credential", "fill" }, gitEnvironment(app), "protocol=https\nhost=github.com\npath=owner/repo.git\n\n");
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0)) << run.standardError;
    // git also prints the protocol and host, so the test searches for the two adjacent lines
    // instead of comparing the whole output.
    EXPECT_NE(run.standardOutput.find("username=x-access-token\npassword=installation-token\n"), std::string::npos) << run.standardOutput;
    EXPECT_EQ(app.seen->credentialRequests, 1);
}

TEST(AgentToolPeer, GitCloneFromAnotherHostNeverGetsTheTokenAndMovesOnToTheNextHelper)
{
    FakeApp app;
    const auto served = temporaryRoot() / "served";
    std::filesystem::create_directories(served);
    const std::string git = installed("git");
    // An empty bare repository is enough, as git clones one with status 0. The clones below depend
    // on it, hence ASSERT.
    ASSERT_EQ(
        runAgentTool({ git, "init", "--bare", "--quiet", (served / "project.git").string() }, {}).status, Process::ExitStatus::exited(0));

    HttpTestServer server;
    GitHttpBackend backend(served, "Basic dGVzdGVyOnNlY3JldA==", git); // tester:secret
    server.setHandler([&](const HttpRequest& request) {
        auto response = backend.handle(request);
        // git only offers Basic credentials to a server that asks for them.
        if (response.status == 401)
            response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"git\"");
        return response;
    });
    const std::string url = server.url("/project.git").toString().toStdString();

    // Ours alone: the host is not GitHub and the protocol not https, so nothing is given.
    const auto refused = runAgentTool({ git, "clone", "--quiet", url, (temporaryRoot() / "refused").string() }, gitEnvironment(app));
    EXPECT_NE(refused.status, Process::ExitStatus::exited(0));

    // With a second helper after ours, git goes on to it and the clone succeeds.
    const auto cloned = runAgentTool({ git, "clone", "--quiet", url, (temporaryRoot() / "cloned").string() },
        gitEnvironment(app, { { "credential.helper", "!f() { echo username=tester; echo password=secret; }; f" } }));
    EXPECT_EQ(cloned.status, Process::ExitStatus::exited(0)) << cloned.standardError;
    EXPECT_TRUE(std::filesystem::exists(temporaryRoot() / "cloned" / ".git"));
    // Counts both clones: the tool declined without asking the app for a token.
    EXPECT_EQ(app.seen->credentialRequests, 0);
    const std::string ours = "x-access-token:installation-token";
    // Rebuilds the header git would have sent with our token, as base64 of "user:password", to
    // compare with what the server received.
    const std::string leaked = "Basic " + base64Encode(Data(ours.begin(), ours.end()));
    for (const auto& request : server.requests())
        EXPECT_NE(request.header("Authorization"), leaked);
}

TEST(AgentToolPeer, ClaudeCodeStartsTheRelayAsItsMCPServerAndConnects)
{
    const std::filesystem::path claude = std::filesystem::path(VORLIX_AGENTS_DIR) / "node_modules/.bin/claude";
    ASSERT_TRUE(std::filesystem::exists(claude)) << claude << " is missing: run scripts/setup to install the pinned agent CLIs";
    FakeApp app;
    const auto project = temporaryRoot() / "project";
    std::filesystem::create_directories(project);
    auto environment = agentEnvironment({ { "DISABLE_AUTOUPDATER", "1" }, { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" } });
    // Both commands share one environment and one working directory. claude mcp add stores a
    // server for the current project by default, so the listing must run from the same folder to
    // find it.
    auto run = [&](std::vector<std::string> arguments) {
        Process::Configuration configuration;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment;
        configuration.workingDirectory = project;
        return awaitTask(Process::run(std::move(configuration)), std::chrono::seconds(90));
    };
    // The socket path is stored with the server entry, so the relay gets it when claude starts it
    // later. Everything after "--" is the server's command, not options for claude.
    const auto added
        = run({ claude.string(), "mcp", "add", "vorlix", "-e", "VORLIX_MCP_SOCKET=" + app.socket.string(), "--", agentToolPath() });
    ASSERT_EQ(added.status, Process::ExitStatus::exited(0)) << added.standardError;
    // The health check starts vorlix-mcp and runs the MCP handshake with it.
    const auto listed = run({ claude.string(), "mcp", "list" });
    EXPECT_EQ(listed.status, Process::ExitStatus::exited(0)) << listed.standardError;
    EXPECT_NE(listed.standardOutput.find("vorlix: " + agentToolPath()), std::string::npos) << listed.standardOutput;
    // The entry is listed even when its server fails to start, so the name alone proves nothing.
    // "Failed to connect" would not match, because the search is case-sensitive.
    EXPECT_NE(listed.standardOutput.find("Connected"), std::string::npos) << listed.standardOutput;
}
