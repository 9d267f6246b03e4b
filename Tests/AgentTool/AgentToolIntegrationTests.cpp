/*
 * Runs the built tool as a child process and checks its output, error text and exit status in its
 * three modes: relay, credential helper and gh wrapper. In most tests FakeApp listens on a real
 * socket in the test process, and app.environment() gives the child the socket path, the project
 * ID and a secret issued for that project. The counters in app.seen then show which requests got
 * as far as the app's resolvers. Stopping the server or changing a scripted resolution before a
 * run produces the failure cases.
 */
#include "AgentTool/AgentToolHarness.h"
#include "AgentTool/MCPRelayServer.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace vorlix;
using namespace vorlix::test;
using namespace std::chrono_literals;

namespace {

// Builds one request as a single line, since the relay reads one message per line. A null params
// leaves the key out altogether instead of sending null.
std::string rpc(int id, std::string method, JSON params = nullptr)
{
    JSON message { { "jsonrpc", "2.0" }, { "id", id }, { "method", std::move(method) } };
    if (!params.is_null())
        message["params"] = std::move(params);
    return message.dump() + "\n";
}

// Answers by id.
std::map<int, nlohmann::json> answers(const std::string& output)
{
    std::map<int, nlohmann::json> byID;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Throws on a line that is not JSON, so stray text on standard output fails the test.
        auto answer = nlohmann::json::parse(line);
        // The id must be a number: an answer with a null id makes get<int> throw. If an id came
        // twice the later answer would win, so compare the size of the map as well.
        byID[answer["id"].get<int>()] = answer;
    }
    return byID;
}

// The tool picks the wrapper mode from the name it is started under, so a symbolic link called gh
// is enough to reach it. create_symlink throws if the link already exists, so call this once per
// temporary root.
std::filesystem::path linkNamedGh()
{
    const auto folder = temporaryRoot() / "agent-bin";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(agentToolPath(), folder / "gh");
    return folder / "gh";
}

} // namespace

TEST(MCPRelayIntegration, RelaysListingAndCallsToTheAppAndEndsWithItsInput)
{
    FakeApp app;
    // Request 3 uses the prefixed name mcp__vorlix__echo and request 4 the bare echo; both must
    // reach the same tool.
    const std::string input = rpc(1, "initialize",
                                  { { "protocolVersion", "2025-06-18" }, { "capabilities", JSON::object() },
                                      { "clientInfo", { { "name", "t" }, { "version", "1" } } } })
        + R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
          "\n"
        + rpc(2, "tools/list", { { "cursor", "ignored" } })
        + rpc(3, "tools/call", { { "name", "mcp__vorlix__echo" }, { "arguments", { { "a", "b/c" } } } })
        + rpc(4, "tools/call", { { "name", "echo" } }) + rpc(5, "tools/call", { { "name", "echo" }, { "arguments", { { "fail", true } } } })
        + rpc(6, "tools/call", { { "name", "nope" }, { "arguments", JSON::object() } });
    // runAgentTool closes the input after writing it, and that end of input is what makes the
    // relay exit with status 0.
    const auto run = runAgentTool({ agentToolPath() }, app.environment("P9"), input);
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0)) << run.standardError;
    auto byID = answers(run.standardOutput);
    // Seven messages go in but six answers come out, because the notification gets none.
    ASSERT_EQ(byID.size(), 6u) << run.standardOutput;
    EXPECT_EQ(byID[1]["result"]["serverInfo"]["name"], "vorlix");
    EXPECT_EQ(byID[2]["result"]["tools"],
        nlohmann::json::parse(
            R"([{"name":"echo","description":"Echoes its arguments.","inputSchema":{"type":"object","properties":{},"additionalProperties":false}}])"));
    EXPECT_EQ(byID[3]["result"]["content"][0]["text"], R"({"a":"b/c"})");
    EXPECT_EQ(byID[4]["result"]["content"][0]["text"], "{}"); // no arguments reach the app as an empty object
    // An exception thrown by the tool comes back as a normal result with isError set, not as a
    // JSON-RPC error.
    EXPECT_EQ(byID[5]["result"], nlohmann::json::parse(R"({"content":[{"type":"text","text":"asked to fail"}],"isError":true})"));
    EXPECT_EQ(byID[6]["result"]["content"][0]["text"], "Unknown tool: nope");
    // The app was asked for a registry five times, once for the listing and once for each of the
    // four calls. The relay answers initialize by itself.
    EXPECT_EQ(app.seen->projects, std::vector<std::string>(5, "P9"));
}

TEST(MCPRelayIntegration, AFailedRelayIsAnInternalErrorForThatRequestAlone)
{
    FakeApp app;
    // Stopped before the child starts; the environment still names the socket path, so the relay
    // is configured but cannot get through.
    app.server->stop();
    // The app is gone: each request fails alone and the relay carries on.
    const auto run = runAgentTool(
        { agentToolPath() }, app.environment(), rpc(1, "tools/list") + rpc(2, "tools/call", { { "name", "echo" } }) + rpc(3, "ping"));
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0));
    auto byID = answers(run.standardOutput);
    ASSERT_EQ(byID.size(), 3u);
    for (int id : { 1, 2 }) {
        EXPECT_EQ(byID[id]["error"]["code"], -32603);
        // The wording of the detail is left open. The test needs it to be non-empty and repeated
        // in the message after "Internal error: ".
        const std::string detail = byID[id]["error"]["data"]["detail"];
        EXPECT_EQ(byID[id]["error"]["message"], "Internal error: " + detail);
        EXPECT_FALSE(detail.empty());
    }
    // A ping needs no app, so it succeeds even after two failed requests.
    EXPECT_EQ(byID[3]["result"], nlohmann::json::object());
}

TEST(MCPRelayIntegration, TheAppsErrorMessageReachesTheAgentAsTheDetail)
{
    // An app that answers every request with an error line.
    const auto path = temporaryRoot() / "erring.sock";
    // Replaces FakeApp here because the raw reply line has to be chosen by the test. Its handlers
    // run on this thread's event loop while runAgentTool waits for the child.
    QLocalServer server;
    ASSERT_TRUE(server.listen(QString::fromStdString(path.string())));
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            // Replies only once a newline has arrived, the end of a request line, because
            // readyRead can fire for part of one.
            if (socket->readAll().contains('\n'))
                socket->write(R"({"error":{"_0":"the app says no"}})"
                              "\n");
        });
    });
    // No project ID or run secret is passed, so the socket path alone is enough for the relay to
    // forward a call.
    const auto run
        = runAgentTool({ agentToolPath() }, { { "VORLIX_MCP_SOCKET", path.string() } }, rpc(1, "tools/call", { { "name", "x" } }));
    auto byID = answers(run.standardOutput);
    ASSERT_EQ(byID.size(), 1u) << run.standardOutput;
    EXPECT_EQ(byID[1]["error"],
        nlohmann::json::parse(R"({"code":-32603,"message":"Internal error: the app says no","data":{"detail":"the app says no"}})"));
}

TEST(CredentialHelperIntegration, AnswersGitHubOverHttpsWithTheInstallationToken)
{
    FakeApp app;
    const auto run = runAgentTool({ agentToolPath(), "credhelper", "get" }, app.environment("P2"), "protocol=https\nhost=github.com\n\n");
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0));
    EXPECT_EQ(run.standardOutput, "protocol=https\nhost=github.com\nusername=x-access-token\npassword=installation-token\n");
    EXPECT_EQ(app.seen->projects, std::vector<std::string> { "P2" });

    // One project's agent naming another project gets nothing of it.
    auto other = app.environment("P1");
    // The secret was issued for P1 but the project ID now says P2. The server must notice the
    // mismatch before it calls a resolver, which is why seen->projects still holds just the entry
    // from the first run.
    other["VORLIX_PROJECT_ID"] = "P2";
    const auto refused = runAgentTool({ agentToolPath(), "credhelper", "get" }, other, "protocol=https\nhost=github.com\n\n");
    EXPECT_EQ(refused.standardOutput.find("installation-token"), std::string::npos) << refused.standardOutput;
    EXPECT_EQ(app.seen->projects, std::vector<std::string> { "P2" });
}

TEST(CredentialHelperIntegration, StaysSilentForEverythingElse)
{
    FakeApp app;
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        // False runs the child with no VORLIX_ variables at all, as agentEnvironment strips
        // inherited ones.
        bool withSocket = true;
    };
    // Silence with status 0 tells Git that this helper has nothing to offer, so it can go on to
    // other sources. The operation must be get, the protocol https and the host github.com in
    // exactly that case. A missing socket is treated the same way, unlike a refusal by the app.
    const Case cases[] = {
        { { "credhelper" }, "protocol=https\nhost=github.com\n\n" },
        { { "credhelper", "store" }, "protocol=https\nhost=github.com\nusername=u\npassword=p\n\n" },
        { { "credhelper", "erase" }, "protocol=https\nhost=github.com\n\n" },
        { { "credhelper", "get" }, "protocol=https\nhost=gitlab.com\n\n" },
        { { "credhelper", "get" }, "protocol=https\nhost=GitHub.com\n\n" },
        { { "credhelper", "get" }, "protocol=http\nhost=github.com\n\n" },
        { { "credhelper", "get" }, "host=github.com\n\n" },
        { { "credhelper", "get" }, "" },
        { { "credhelper", "get" }, "protocol=https\nhost=github.com\n\n", false },
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments { agentToolPath() };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runAgentTool(arguments, c.withSocket ? app.environment() : std::map<std::string, std::string> {}, c.input);
        EXPECT_EQ(run.status, Process::ExitStatus::exited(0)) << c.input;
        EXPECT_EQ(run.standardOutput, "") << c.input;
        EXPECT_EQ(run.standardError, "") << c.input;
    }
    // Silence alone would not prove that the app was left alone; the counter does.
    EXPECT_EQ(app.seen->credentialRequests, 0);
}

// The resolver reads the resolution through a shared pointer on each request, so assigning to
// *app.installation after construction changes what the next run receives.
TEST(CredentialHelperIntegration, ARefusalIsOneLineOnStandardErrorAndStatusOne)
{
    FakeApp app;
    *app.installation = MCPCommandServer::GitHubAuthError::notAGitHubImport;
    const auto run = runAgentTool({ agentToolPath(), "credhelper", "get" }, app.environment(), "protocol=https\nhost=github.com\n");
    EXPECT_EQ(run.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "vorlix: this project was not imported from GitHub; GitHub auth is unavailable\n");

    app.server->stop();
    const auto gone = runAgentTool({ agentToolPath(), "credhelper", "get" }, app.environment(), "protocol=https\nhost=github.com\n");
    EXPECT_EQ(gone.status, Process::ExitStatus::exited(1));
    // Only the start is compared, because the text in parentheses depends on how the connection
    // failed.
    EXPECT_TRUE(gone.standardError.starts_with("vorlix: failed to fetch GitHub credentials (")) << gone.standardError;
}

TEST(GitHubCLIWrapperIntegration, BecomesTheRealProgramWithTheTokenAndTheSameArguments)
{
    FakeApp app;
    const auto gh = linkNamedGh();
    // A stand-in for the real CLI that shows what it received.
    const auto script = temporaryRoot() / "real-gh";
    {
        // The inner scope closes the file before it is run; otherwise its text could still be
        // buffered, and Linux refuses to execute a file that is open for writing.
        std::ofstream file(script);
        // Prints its own path, the token and each argument in brackets, so empty arguments and
        // spaces stay visible. Status 3 is one the wrapper would not give by itself, so seeing it
        // shows that the script's own status comes through.
        file << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$GH_TOKEN\"\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nexit 3\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto environment = app.environment("P3");
    environment["VORLIX_GH_BINARY"] = script.string();
    // An inherited token must be replaced by the one from the app; the output has to show
    // user-token, not stale.
    environment["GH_TOKEN"] = "stale";
    const auto run = runAgentTool({ gh.string(), "pr", "a b", "", "it's \"q\"" }, environment);
    EXPECT_EQ(run.status, Process::ExitStatus::exited(3)) << run.standardError;
    EXPECT_EQ(run.standardOutput, script.string() + "\nuser-token\n[pr]\n[a b]\n[]\n[it's \"q\"]\n");
    EXPECT_EQ(app.seen->userTokenRequests, 1);
}

// The cases follow the order of the wrapper's checks: the binary variable, then the socket
// variable, then the token request, and last the exec.
TEST(GitHubCLIWrapperIntegration, Failures)
{
    FakeApp app;
    const auto gh = linkNamedGh();
    const auto missing = (temporaryRoot() / "no-such-gh").string();

    auto noBinary = runAgentTool({ gh.string(), "auth", "token" }, app.environment());
    EXPECT_EQ(noBinary.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(noBinary.standardError, "vorlix: gh is only available in agent sessions for GitHub-imported projects\n");
    // With no binary configured the wrapper gives up before it asks for a token.
    EXPECT_EQ(app.seen->userTokenRequests, 0);

    auto noSocket = runAgentTool({ gh.string() }, { { "VORLIX_GH_BINARY", missing } });
    EXPECT_EQ(noSocket.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(noSocket.standardError, "vorlix: VORLIX_MCP_SOCKET is not set; cannot fetch GitHub credentials\n");

    auto environment = app.environment();
    environment["VORLIX_GH_BINARY"] = missing;
    auto execFails = runAgentTool({ gh.string() }, environment);
    // Status 127 is what shells use for a command that cannot be found. The token was already
    // fetched by then, hence the count of one below.
    EXPECT_EQ(execFails.status, Process::ExitStatus::exited(127));
    EXPECT_EQ(execFails.standardError, "vorlix gh: failed to exec " + missing + ": No such file or directory\n");
    EXPECT_EQ(app.seen->userTokenRequests, 1);

    *app.user = MCPCommandServer::GitHubAuthError::projectNotFound;
    // The binary is still missing, yet the message is about the project: a refused token stops the
    // wrapper before it tries to exec.
    auto refused = runAgentTool({ gh.string() }, environment);
    EXPECT_EQ(refused.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(refused.standardError, "vorlix gh: the agent's project ID does not match any known project\n");
    EXPECT_EQ(refused.standardOutput, "");
}

TEST(MCPRelayIntegration, AnOversizedLineIsRefusedAndTheNextOneAnswered)
{
    // The padding alone is maximumLineLength characters, so with the JSON around it the line is
    // certain to exceed the limit, although it would otherwise be a valid ping.
    const std::string huge
        = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")" + std::string(MCPRelayServer::maximumLineLength, 'x') + "\"}\n";
    const auto run = runAgentTool({ agentToolPath() }, {}, huge + rpc(2, "ping"));
    EXPECT_EQ(run.status, Process::ExitStatus::exited(0));
    // Read line by line instead of through answers(), because the refusal carries a null id. This
    // also checks that the refusal comes first and that the relay finds the start of the next
    // message.
    std::istringstream lines(run.standardOutput);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(nlohmann::json::parse(first)["error"]["code"], -32700);
    EXPECT_EQ(nlohmann::json::parse(second)["id"], 2);
}
