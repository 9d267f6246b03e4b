/*
 * Runs the command server and its client over real local sockets, against one another and against
 * hand-written peers. ServerFixture starts a server whose tool and credential providers note what
 * they were asked in a shared Calls record, so a test can check the answer and also whether a
 * provider was reached. Requests go through MCPCommandClient, or through RawConnection when the
 * bytes themselves matter, and ScriptedServer stands in for the server to feed the client chosen
 * answers. To be served, a request needs a run secret issued by the same MCPRunSecrets that the
 * server was given.
 */
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"
#include "Net/LocalSocket/LocalSocketChannel.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace vorlix;
using namespace std::chrono_literals;
using Server = MCPCommandServer;
using Method = Server::Request::Method;

namespace {

// A tool that answers with its arguments, so a test sees what reached it.
class EchoTool : public TypedTool<EchoTool> {
public:
    struct Arguments {
        std::optional<JSON> raw;
        // Keeps the optional as it came, so that call() can tell missing arguments ("absent") from
        // an empty object ("{}").
        static Arguments make(const std::optional<JSON>& arguments) { return { arguments }; }
    };
    explicit EchoTool(std::string name = "echo") : m_name(std::move(name)) { }
    std::string name() const override { return m_name; }
    std::string description() const override { return "Echoes."; }
    JSON inputSchema() const override { return JSON { { "type", "object" } }; }
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token) const
    {
        co_return MCPCallToolResult::text(arguments.raw ? arguments.raw->dump() : "absent");
    }

private:
    std::string m_name;
};

// A tool whose result JSON cannot hold.
class NotFiniteTool : public TypedTool<NotFiniteTool> {
public:
    using Arguments = NoToolArguments;
    std::string name() const override { return "nan"; }
    std::string description() const override { return ""; }
    JSON inputSchema() const override { return JSON::object(); }
    Task<MCPCallToolResult> call(Arguments, std::stop_token) const
    {
        MCPCallToolResult result = MCPCallToolResult::text("x");
        // NaN has no JSON form, so the tool call itself succeeds and the failure comes later, when
        // the server encodes the answer.
        result.structuredContent = JSON(std::nan(""));
        co_return result;
    }
};

// What the providers were asked, in order of arrival. It is shared by pointer because the provider
// lambdas write to it while the test reads it.
struct Calls {
    int installation = 0;
    int user = 0;
    std::vector<std::string> projects;
    std::vector<std::string> credentialProjects;
};

// Member order matters here: path is built from folder, and server comes last so that it is
// destroyed first, while the members its providers use are still alive.
struct ServerFixture {
    std::filesystem::path folder = test::temporaryRoot() / "base";
    std::filesystem::path path = folder / "mcp-server.sock";
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    // Copied into the provider when the server is built, so assigning to it in a test changes
    // nothing.
    Server::Resolution<Server::GitHubInstallationToken> installation = Server::GitHubInstallationToken { "inst-token", Date { 100 } };
    // Read through the fixture at the time of the request, so a test can change it between calls
    // and see the new value served.
    Server::Resolution<Server::GitHubUserToken> user = Server::GitHubUserToken { "user-token", std::nullopt };
    std::shared_ptr<MCPRunSecrets> secrets = std::make_shared<MCPRunSecrets>();
    // Project ID to secret. Without it, each request line would issue a further secret for the
    // same project.
    std::map<std::string, std::string> issued;
    std::unique_ptr<Server> server;

    ServerFixture()
    {
        // A member cannot be captured by name, so this local copy lets each lambda own a share of
        // the record and not depend on the fixture for it.
        auto calls = this->calls;
        server = std::make_unique<Server>(
            path,
            [calls](std::string projectID) -> Task<VorlixMCPToolRegistry> {
                // Noted before the registry is built, so an entry means the server asked for this
                // project's tools, whatever became of the request afterwards.
                calls->projects.push_back(projectID);
                co_return VorlixMCPToolRegistry { { std::make_shared<EchoTool>(), std::make_shared<NotFiniteTool>() } };
            },
            [calls, result = installation](std::string projectID) -> Task<Server::Resolution<Server::GitHubInstallationToken>> {
                ++calls->installation;
                calls->credentialProjects.push_back(projectID);
                // The captures live in the lambda object and not in the coroutine's frame, so the
                // stored function has to outlive the task it returned.
                co_return Server::Resolution<Server::GitHubInstallationToken>(result);
            },
            [calls, this](std::string projectID) -> Task<Server::Resolution<Server::GitHubUserToken>> {
                ++calls->user;
                calls->credentialProjects.push_back(projectID);
                // Copies the current value of the member; the captured this ties the provider to a
                // fixture that must not move.
                co_return user;
            },
            secrets);
        // Listening begins in the constructor, so a test can connect as soon as it has a fixture.
        server->start();
    }

    // The secret of the project's agent run, issued on first use.
    std::string secret(const std::string& projectID)
    {
        if (!issued.contains(projectID))
            issued[projectID] = secrets->issue(projectID);
        return issued[projectID];
    }
    // A request line of the project's run, the method given as JSON.
    std::string line(const std::string& method, const std::string& projectID)
    {
        // Both values are pasted in unescaped, so method must be valid JSON and projectID free of
        // quotes and backslashes. With {"listTools":{}} and "a" the line starts
        // {"method":{"listTools":{}},"projectID":"a","runSecret":". The final line break is what
        // ends the request for the server.
        return R"({"method":)" + method + R"(,"projectID":")" + projectID + R"(","runSecret":")" + secret(projectID) + "\"}\n";
    }

    MCPCommandClient client(std::string projectID = "P1")
    {
        // Looked up before projectID is moved from. Inside the argument list the order of
        // evaluation would be open, and the lookup could see an empty ID.
        auto runSecret = secret(projectID);
        return MCPCommandClient(path.string(), std::move(projectID), std::move(runSecret));
    }
};

// A raw connection to the server for what the client never sends.
struct RawConnection {
    std::shared_ptr<LocalSocketChannel> channel;
    // Throws when nobody listens at the path, which the test of stop() relies on.
    explicit RawConnection(const std::filesystem::path& path) : channel(LocalSocketChannel::connect(path.string())) { }

    // Adds no line break, so a test can send half a request, or several at once.
    void send(std::string bytes) { EXPECT_TRUE(test::awaitTask(LocalSocketChannel::send(channel, std::move(bytes)), 5s)); }
    // The next whole line, or nothing when the server closed first.
    std::optional<std::string> line()
    {
        while (true) {
            // The buffer is searched before anything is received, because one chunk may have
            // brought several lines. With "a\nb\n" held, this call returns "a" and leaves "b\n"
            // for the next, which then needs no receive.
            if (auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                // One past the line break, so the next line does not begin with it.
                buffer.erase(0, end + 1);
                return line;
            }
            auto chunk = test::awaitTask(LocalSocketChannel::receive(channel, 4096), 5s);
            // The peer has closed. An unfinished line still in the buffer is not reported.
            if (!chunk)
                return std::nullopt;
            buffer += *chunk;
        }
    }
    // Bytes received but not yet handed out as lines; it has to survive from one line() call to
    // the next.
    std::string buffer;
};

MCPCallToolResult callTool(const MCPCommandClient& client, std::string name, JSON arguments)
{
    return test::awaitTask(client.callTool(std::move(name), std::move(arguments)), 5s);
}

// Turns the outcome of a call into one comparable string: the server's message for a tool error,
// "case " and the case name for another client error, "no failure" when nothing was thrown.
// Exceptions of other types pass through, and the DecodingError case further down depends on that.
std::string toolErrorMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const MCPCommandClientError& error) {
        return error.errorCase() == MCPCommandClientError::Case::toolError ? error.message() : "case " + error.caseName();
    }
    return "no failure";
}

} // namespace

TEST(CommandSocket, ListsAndCallsTheProjectsToolsThroughTheClient)
{
    ServerFixture fixture;
    const auto client = fixture.client("P7");
    const auto list = test::awaitTask(client.listTools(), 5s);
    // An assertion, because the next check indexes into the list.
    ASSERT_EQ(list.tools.size(), 2u);
    EXPECT_EQ(list.tools[0]["name"], "echo");
    EXPECT_FALSE(list.nextCursor);

    EXPECT_EQ(callTool(client, "echo", JSON { { "a", 1 } }).firstText(), R"({"a":1})");
    // The name an agent sees carries the mcp__vorlix__ prefix, and the server finds the same tool
    // with or without it.
    EXPECT_EQ(callTool(client, "mcp__vorlix__echo", JSON::object()).firstText(), "{}");
    const auto unknown = callTool(client, "nope", JSON::object());
    EXPECT_EQ(unknown.firstText(), "Unknown tool: nope");
    // An unknown tool is an ordinary answer marked as an error, so callTool returns here and does
    // not throw.
    EXPECT_EQ(unknown.isError, true);
    // One listing and three calls make four entries: the registry is asked for anew on each
    // request, even for a tool that turns out not to exist.
    EXPECT_EQ(fixture.calls->projects, (std::vector<std::string> { "P7", "P7", "P7", "P7" }));
}

TEST(CommandSocket, SocketIsPrivateToItsUser)
{
    ServerFixture fixture;
    struct stat socketStat {
    }, folderStat {};
    ASSERT_EQ(::stat(fixture.path.c_str(), &socketStat), 0);
    ASSERT_EQ(::stat(fixture.folder.c_str(), &folderStat), 0);
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(socketStat.st_mode & 0777, 0600u);
    // A folder needs the execute bit to be entered, hence 0700 and not 0600.
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
}

TEST(CommandSocket, AnswersEveryLineOfAConnectionInOrderAndKeepsItOpenAfterABadLine)
{
    ServerFixture fixture;
    RawConnection connection(fixture.path);
    // Two requests in one piece, a bad one, and one split over two writes.
    connection.send(fixture.line(R"({"listTools":{}})", "a") + fixture.line(R"({"callTool":{"_0":{"name":"echo"}}})", "b"));
    // Three lines to the server: the text, the empty one and the blank one. Each gets its own
    // error, which is why the loop below expects three.
    connection.send("not json\n\n   \n");
    const auto split = fixture.line(R"({"callTool":{"_0":{"name":"echo","arguments":{"x":"y"}}}})", "c");
    // The first 30 bytes hold no line break, so the server has to keep them until the rest
    // arrives.
    connection.send(split.substr(0, 30));
    connection.send(split.substr(30));

    auto first = connection.line();
    ASSERT_TRUE(first);
    EXPECT_NE(first->find(R"("listTools")"), std::string::npos);
    // The request for "b" had no arguments member, and the tool sees that as absent, not as an
    // empty object.
    EXPECT_EQ(connection.line(), R"({"success":{"method":{"callTool":{"_0":{"content":[{"type":"text","text":"absent"}]}}}}})");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(connection.line(), R"({"error":{"_0":"Invalid request JSON"}})");
    EXPECT_EQ(connection.line(), R"({"success":{"method":{"callTool":{"_0":{"content":[{"type":"text","text":"{\"x\":\"y\"}"}]}}}}})");
    // The bad lines left no entry, so they were turned away before a project's tools were looked
    // up.
    EXPECT_EQ(fixture.calls->projects, (std::vector<std::string> { "a", "b", "c" }));
}

TEST(CommandSocket, ClosesAConnectionWhoseUnterminatedInputPassesTheCapWithoutAnswering)
{
    ServerFixture fixture;
    RawConnection connection(fixture.path);
    // Well-formed JSON but without a line break, so it stays unfinished input and is not treated
    // as a request.
    connection.send(R"({"method":{"listTools":{}},"projectID":"a"})");
    // As long as the whole cap by itself; together with the bytes already sent, the input passes
    // it.
    connection.send(std::string(Server::maximumBufferedInput, 'x'));
    // Nothing means the connection was closed with no line before it, not even an error.
    EXPECT_EQ(connection.line(), std::nullopt);
    EXPECT_TRUE(fixture.calls->projects.empty());
    // The server itself goes on.
    EXPECT_EQ(test::awaitTask(fixture.client().listTools(), 5s).tools.size(), 2u);
}

TEST(CommandSocket, AnswerThatCannotBeEncodedBecomesAnErrorLine)
{
    ServerFixture fixture;
    const auto message = toolErrorMessage([&] { callTool(fixture.client(), "nan", JSON::object()); });
    // Just the beginning is compared, since the encoder's own reason follows it.
    EXPECT_TRUE(message.starts_with("Could not encode the answer")) << message;
}

TEST(CommandSocket, GivesGitCredentialsOnlyForGitHubAndPassesRefusalsOn)
{
    ServerFixture fixture;
    const auto client = fixture.client();
    auto credential
        = [&](std::string host) { return test::awaitTask(client.perform(Method(Method::getGitCredential { std::move(host) })), 5s); };
    const auto answer = credential("github.com");
    EXPECT_EQ(std::get<Server::GitCredentialResult>(answer.value), (Server::GitCredentialResult { "x-access-token", "inst-token" }));
    // The host is compared exactly, so a different letter case is already another host.
    EXPECT_EQ(toolErrorMessage([&] { credential("GitHub.com"); }), "gitHubAuth:unsupportedHost");
    EXPECT_EQ(toolErrorMessage([&] { credential("gitlab.com"); }), "gitHubAuth:unsupportedHost");
    // Three requests but one call: the two refused hosts did not get as far as the provider.
    EXPECT_EQ(fixture.calls->installation, 1);

    for (auto refusal :
        { Server::GitHubAuthError::projectNotFound, Server::GitHubAuthError::notAGitHubImport, Server::GitHubAuthError::mintFailed }) {
        // Takes effect at the next request because the provider reads this member through the
        // fixture.
        fixture.user = refusal;
        EXPECT_EQ(toolErrorMessage([&] { test::awaitTask(client.perform(Method(Method::getGitHubUserToken {})), 5s); }),
            "gitHubAuth:" + std::string(rawValue(refusal)));
    }
    fixture.user = Server::GitHubUserToken { "u", Date { 5 } };
    const auto token = test::awaitTask(client.perform(Method(Method::getGitHubUserToken {})), 5s);
    EXPECT_EQ(std::get<Server::GitHubUserToken>(token.value), (Server::GitHubUserToken { "u", Date { 5 } }));
}

// Any process of the user can reach the socket and name any project: only the run secret an
// agent run was given says whose tools and credentials it may have.
TEST(CommandSocket, ServesOnlyTheProjectOfTheCallersRunSecret)
{
    ServerFixture fixture;
    const auto mine = fixture.secret("P1");
    fixture.secret("P2"); // the other project has runs of its own
    // A second secret for the same project. Revoking it must leave the first one working, as the
    // cases using mine show.
    const auto revoked = fixture.secrets->issue("P1");
    fixture.secrets->revoke(revoked);
    // servedAs is the project the providers should be asked for, or nothing when the request must
    // be refused. With an empty projectID the project comes from the secret alone, so that case is
    // served as "P1".
    const struct {
        const char* name;
        std::string projectID;
        std::optional<std::string> secret;
        std::optional<std::string> servedAs;
    } cases[] = {
        { "its own project", "P1", mine, "P1" },
        { "no project named", "", mine, "P1" },
        { "another project, with its own secret", "P2", mine, std::nullopt },
        { "another project, without a secret", "P2", std::nullopt, std::nullopt },
        { "a secret never issued", "P2", std::string(64, '0'), std::nullopt },
        { "a revoked secret", "P1", revoked, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MCPCommandClient client(fixture.path.string(), c.projectID, c.secret);
        // The fixture serves all the cases, so entries left by the one before would spoil the
        // comparison.
        fixture.calls->projects.clear();
        fixture.calls->credentialProjects.clear();
        const auto credential = toolErrorMessage([&] {
            const auto answer = test::awaitTask(client.perform(Method(Method::getGitCredential { "github.com" })), 5s);
            EXPECT_EQ(std::get<Server::GitCredentialResult>(answer.value).password, "inst-token");
        });
        const auto userToken = toolErrorMessage([&] { test::awaitTask(client.perform(Method(Method::getGitHubUserToken {})), 5s); });
        const auto tools = toolErrorMessage([&] { test::awaitTask(client.listTools(), 5s); });
        if (c.servedAs) {
            EXPECT_EQ(credential, "no failure");
            EXPECT_EQ(userToken, "no failure");
            EXPECT_EQ(tools, "no failure");
            // One entry from the installation token and one from the user token, both for the
            // project the secret belongs to.
            EXPECT_EQ(fixture.calls->credentialProjects, (std::vector<std::string> { *c.servedAs, *c.servedAs }));
            EXPECT_EQ(fixture.calls->projects, std::vector<std::string> { *c.servedAs });
        } else {
            // A refused credential request reads like one for a project that does not exist,
            // whereas the tool listing has its own message.
            EXPECT_EQ(credential, "gitHubAuth:projectNotFound");
            EXPECT_EQ(userToken, "gitHubAuth:projectNotFound");
            EXPECT_EQ(tools, Server::unknownRunMessage);
            // Refusal happens before the providers, so no token is fetched for a caller without a
            // matching secret.
            EXPECT_TRUE(fixture.calls->credentialProjects.empty());
            EXPECT_TRUE(fixture.calls->projects.empty());
        }
    }
}

TEST(CommandSocket, StopKeepsServingOpenConnectionsButRefusesNewOnesAndStartListensAgain)
{
    ServerFixture fixture;
    fixture.server->start(); // a second start changes nothing
    RawConnection open(fixture.path);
    open.send(R"({"method":{"listTools":{}},"projectID":"a"})"
              "\n");
    // Waiting for the answer proves that the server has accepted the connection. Without it,
    // stop() might come while the connection is still queued. The request has no run secret, so
    // all that counts is that some line comes back.
    ASSERT_TRUE(open.line().has_value()); // accepted and served
    fixture.server->stop();
    // stop() takes the socket file away, unlike destroying the server, which leaves it behind in
    // the next test.
    EXPECT_FALSE(std::filesystem::exists(fixture.path));
    open.send(R"({"method":{"listTools":{}},"projectID":"a"})"
              "\n");
    EXPECT_TRUE(open.line().has_value());
    EXPECT_THROW(LocalSocketChannel::connect(fixture.path.string()), GenericError);

    fixture.server->start();
    EXPECT_EQ(test::awaitTask(fixture.client().listTools(), 5s).tools.size(), 2u);
}

TEST(CommandSocket, RemovesAStaleSocketFileBeforeListening)
{
    ServerFixture first;
    // Destroys the server without stop(), while the rest of the fixture stays alive for the check
    // of the path.
    first.server.reset(); // leaves its file behind, as a crashed run would
    ASSERT_TRUE(std::filesystem::exists(first.path));
    ServerFixture second;
    EXPECT_EQ(test::awaitTask(second.client().listTools(), 5s).tools.size(), 2u);
}

namespace {

// A scripted server for the client: answers the first line with the given pieces, then
// closes.
struct ScriptedServer {
    std::filesystem::path path = test::temporaryRoot() / "scripted.sock";
    QLocalServer server;
    std::vector<std::string> pieces;
    // All bytes the client sent, kept so that a test can compare the request exactly.
    std::string received;

    explicit ScriptedServer(std::vector<std::string> answer) : pieces(std::move(answer))
    {
        EXPECT_TRUE(server.listen(QString::fromStdString(path.string())));
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this] {
            // The socket is a child of the QLocalServer and is deleted with it, so nothing here
            // has to free it.
            QLocalSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                received += socket->readAll().toStdString();
                // A request may arrive in parts; answering before its line break would leave
                // received incomplete.
                if (received.find('\n') == std::string::npos)
                    return;
                for (const auto& piece : pieces) {
                    socket->write(piece.data(), static_cast<qint64>(piece.size()));
                    // Flushed after each piece to hand them over separately; the client may still
                    // read several together.
                    socket->flush();
                }
                // Qt closes the socket after the data still waiting has been written. With no
                // pieces at all, the client sees a close without an answer.
                socket->disconnectFromServer();
            });
        });
    }
};

} // namespace

TEST(CommandClient, AssemblesAnAnswerFromPiecesAndIgnoresASecondLine)
{
    // The first two pieces make up one line, cut in the middle of its closing braces. The third is
    // an error line that would make listTools throw if the client read on.
    ScriptedServer script({ R"({"success":{"method":{"listTools":{"_0":{"tools":[]}}})", "}}\n",
        R"({"error":{"_0":"x"}})"
        "\n" });
    const MCPCommandClient client(script.path.string(), "", std::nullopt);
    EXPECT_TRUE(test::awaitTask(client.listTools(), 5s).tools.empty());
    // Without a secret the runSecret member is left out, while an empty projectID is still sent.
    EXPECT_EQ(script.received,
        R"({"method":{"listTools":{}},"projectID":""})"
        "\n");
}

TEST(CommandClient, FailuresOfTheAnswer)
{
    struct Case {
        std::vector<std::string> answer;
        std::string expected;
    };
    // In order: closed without a byte, closed in the middle of a line, a valid answer to a
    // different method, an error passed on by its message, and a full line that is not JSON. The
    // last one surfaces as a DecodingError and not as a client error.
    const Case cases[] = {
        { {}, "case invalidResponse" },
        { { R"({"success":{})" }, "case invalidResponse" },
        { { R"({"success":{"method":{"listTools":{"_0":{"tools":[]}}}}})"
            "\n" },
            "case invalidResponse" }, // asked for a call
        { { R"({"error":{"_0":"gitHubAuth:notAGitHubImport"}})"
            "\n" },
            "gitHubAuth:notAGitHubImport" },
        { { "garbage\n" }, "decoding" },
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the previous listener is gone before the path is used again.
        ScriptedServer script(c.answer);
        const MCPCommandClient client(script.path.string(), "p", std::nullopt);
        std::string outcome;
        try {
            outcome = toolErrorMessage([&] { callTool(client, "t", JSON::object()); });
        } catch (const DecodingError&) {
            outcome = "decoding";
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST(CommandClient, WithoutASocketNothingIsTouched)
{
    const MCPCommandClient client(std::nullopt, "", std::nullopt);
    EXPECT_FALSE(client.isConnected());
    // The call is not awaited: with no socket path, listTools throws at once and hands out no
    // task. The catch is written out to compare the text, which EXPECT_THROW cannot do.
    try {
        (void)client.listTools();
        FAIL();
    } catch (const MCPCommandClientError& error) {
        EXPECT_EQ(error.description(), "MCP command client not connected (no VORLIX_MCP_SOCKET env var)");
    }
}

TEST(CommandClient, ASocketNobodyListensOnFailsAtOnce)
{
    // No file exists at this path, so connecting fails and the error reaches the caller through
    // the task.
    const MCPCommandClient client((test::temporaryRoot() / "nobody.sock").string(), "", std::nullopt);
    EXPECT_THROW(test::awaitTask(client.listTools(), 5s), GenericError);
}

TEST(CommandClient, RefusesAnAnswerLineLongerThanItsCap)
{
    // 300 bytes against a cap of 256. The line break comes as its own piece, so the line is too
    // long before its end is seen.
    ScriptedServer script({ std::string(300, 'x'), "\n" });
    const MCPCommandClient client(script.path.string(), "", std::nullopt, 256);
    EXPECT_EQ(toolErrorMessage([&] { test::awaitTask(client.listTools(), 5s); }), "case invalidResponse");
}
