// The local service as scripts/run starts it: its own program on free loopback ports, a data
// folder of the test's, reached over HTTP and by real git.
#include "Base/JSON/JSONCodec.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

constexpr const char* banner = "Vorlix local service: for trying the app on this machine; no real account";
constexpr const char* verifier = "a-verifier-of-the-test-that-is-long-enough-for-pkce";

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

std::string challengeOf(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

struct Reply {
    int status = 0;
    std::string body;
    std::string location;
};

Process::Result git(const fs::path& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), { "git", "-c", "user.name=Tester", "-c", "user.email=tester@example.com" });
    return Process::runBlocking({ .arguments = arguments, .workingDirectory = folder });
}

class LocalServiceProgram : public ::testing::Test {
protected:
    fs::path m_data = test::temporaryRoot() / "local-service";
    quint16 m_port = 0;
    quint16 m_webPort = 0;
    std::unique_ptr<Process> m_process;
    QNetworkAccessManager m_network;

    void TearDown() override { stop(); }

    void start(std::vector<std::string> extra = {})
    {
        // A port found free can be taken by another test before the service listens on it; the
        // service then ends at once, saying so, and starts again on other ports.
        std::string refusal;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freePort();
            m_webPort = freePort();
            std::vector<std::string> arguments { VORLIX_LOCAL_SERVICE_PATH, "--port", std::to_string(m_port), "--web-port",
                std::to_string(m_webPort), "--data", m_data.string() };
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            m_process = Process::start({ .arguments = arguments });
            ASSERT_TRUE(test::spinUntil([&] { return !m_process->isRunning() || get("/").status == 200; }, std::chrono::seconds(30)))
                << "the local service did not answer";
            if (m_process->isRunning())
                return;
            refusal = test::awaitTask(m_process->result()).standardError;
            m_process.reset();
            if (refusal.find("cannot listen") == std::string::npos)
                break;
        }
        FAIL() << "the local service ended: " << refusal;
    }

    // Stops the service; what it wrote to its standard output.
    std::string stop()
    {
        if (!m_process)
            return {};
        m_process->terminate();
        auto result = test::awaitTask(m_process->result());
        m_process.reset();
        return result.standardOutput;
    }

    // The token goes as a bearer token, or in `tokenHeader` when one is named.
    Reply send(const std::string& method, const std::string& pathAndQuery, const std::string& body = {}, const std::string& token = {},
        quint16 port = 0, const std::string& tokenHeader = {})
    {
        QNetworkRequest request(QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(port ? port : m_port) + pathAndQuery)));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.empty() && !tokenHeader.empty())
            request.setRawHeader(QByteArray::fromStdString(tokenHeader), QByteArray::fromStdString(token));
        else if (!token.empty())
            request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
        QNetworkReply* reply = m_network.sendCustomRequest(request, QByteArray::fromStdString(method), QByteArray::fromStdString(body));
        const bool finished = test::spinUntil([&] { return reply->isFinished(); });
        Reply answer;
        if (finished) {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = reply->readAll().toStdString();
            answer.location = reply->rawHeader("Location").toStdString();
        }
        reply->deleteLater();
        return answer;
    }

    Reply get(const std::string& pathAndQuery, const std::string& token = {}) { return send("GET", pathAndQuery, {}, token); }

    // Through the sign-in page's button to the callback, then the hand-off: the session token.
    std::string signIn()
    {
        const Reply page = get("/authenticate?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s1&code_challenge=" + challengeOf(verifier)
            + "&code_challenge_method=S256");
        EXPECT_EQ(page.status, 200);
        const Reply button = get("/authenticate/continue?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s1&code_challenge=" + challengeOf(verifier));
        EXPECT_EQ(button.status, 302);
        const QUrl callback(QString::fromStdString(button.location));
        const Reply exchanged = send("POST", "/users/handoff-codes/exchange",
            JSON({ { "code", QUrlQuery(callback).queryItemValue(QStringLiteral("code")).toStdString() }, { "code_verifier", verifier } }).dump());
        EXPECT_EQ(exchanged.status, 200) << exchanged.body;
        if (exchanged.status != 200)
            return {};
        return JSON::parse(exchanged.body).at("session_token").get<std::string>();
    }

    std::string repositoryURL(const std::string& path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/repo/sample-project" + path;
    }
};

TEST_F(LocalServiceProgram, SaysWhatItIsOnStartAndOnItsPages)
{
    start();
    for (const quint16 port : { m_port, m_webPort }) {
        SCOPED_TRACE(port);
        const Reply home = send("GET", "/", {}, {}, port);
        EXPECT_EQ(home.status, 200);
        EXPECT_NE(home.body.find(banner), std::string::npos);
        const Reply page = send("GET", "/authenticate?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=a%22b", {}, {}, port);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(banner), std::string::npos);
        EXPECT_NE(page.body.find(">Continue as Test User</button>"), std::string::npos);
        // The state comes back into the page only as text of an attribute.
        EXPECT_NE(page.body.find("value=\"a&quot;b\""), std::string::npos) << page.body;
    }
    const std::string output = stop();
    EXPECT_EQ(output.substr(0, output.find('\n')), banner);
    // Its data holds the account's token: only its owner may look in.
    EXPECT_EQ(fs::status(m_data).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(LocalServiceProgram, ContinueRedirectsToTheCallbackWithCodeAndState)
{
    start();
    const Reply button = get("/authenticate/continue?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s%26t");
    ASSERT_EQ(button.status, 302);
    const QUrl callback(QString::fromStdString(button.location));
    EXPECT_EQ(callback.scheme(), QStringLiteral("vorlix"));
    EXPECT_EQ(callback.host(), QStringLiteral("auth"));
    EXPECT_EQ(callback.path(), QStringLiteral("/callback"));
    const QUrlQuery query(callback);
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("code")).isEmpty());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("s&t"));

    // The code goes back only to the app on this machine.
    struct Case {
        const char* redirect;
        int status;
    };
    for (const Case& c : std::vector<Case> { { "http%3A%2F%2F127.0.0.1%3A8123%2Fcb", 302 }, { "http%3A%2F%2Flocalhost%2Fcb", 302 },
             { "https%3A%2F%2F%5B%3A%3A1%5D%2Fcb", 302 }, { "https%3A%2F%2Fevil.example%2Fcb", 400 }, { "http%3A%2F%2F10.0.0.2%2Fcb", 400 },
             { "http%3A%2F%2F127.0.0.1.evil.example%2Fcb", 400 }, { "javascript%3Aalert(1)", 400 }, { "file%3A%2F%2F%2Fetc%2Fpasswd", 400 } }) {
        SCOPED_TRACE(c.redirect);
        const Reply answer = get(std::string("/authenticate/continue?state=s&redirect_uri=") + c.redirect);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.location.empty(), c.status != 302) << answer.location;
    }
}

TEST_F(LocalServiceProgram, HandoffSignsInOncePerCodeAndOnlyWithTheVerifier)
{
    start();
    const auto codeFor = [&](const std::string& challenge) {
        const Reply button = get("/authenticate/continue?redirect_uri=vorlix%3A%2F%2Fauth%2Fcallback&state=s&code_challenge=" + challenge);
        return QUrlQuery(QUrl(QString::fromStdString(button.location))).queryItemValue(QStringLiteral("code")).toStdString();
    };
    const auto exchange = [&](const std::string& code, const std::string& codeVerifier) {
        return send("POST", "/users/handoff-codes/exchange", JSON({ { "code", code }, { "code_verifier", codeVerifier } }).dump());
    };
    const std::string code = codeFor(challengeOf(verifier));
    const Reply wrong = exchange(code, "another-verifier");
    EXPECT_EQ(wrong.status, 401);
    // A failed exchange spends the code too: guesses at the verifier get one try each.
    EXPECT_EQ(exchange(code, verifier).status, 401);

    const std::string fresh = codeFor(challengeOf(verifier));
    const Reply signedIn = exchange(fresh, verifier);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const JSON answer = JSON::parse(signedIn.body);
    EXPECT_EQ(answer.at("user").at("email"), "test-user@example.com");
    EXPECT_FALSE(answer.at("session_token").get<std::string>().empty());
    EXPECT_EQ(exchange(fresh, verifier).status, 401);
    EXPECT_EQ(exchange("made-up", verifier).status, 401);
    EXPECT_EQ(send("POST", "/users/handoff-codes/exchange", "not json").status, 400);
}

TEST_F(LocalServiceProgram, AnswersTheSignedInUserTheSampleProjectItsAllowanceNoMCPServersAndNoGitHubAccount)
{
    start();
    const std::string token = signIn();
    ASSERT_FALSE(token.empty());

    const Reply me = get("/users/me", token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(JSON::parse(me.body).at("user").at("id"), "test-user");
    EXPECT_EQ(get("/users/me").status, 401);
    EXPECT_EQ(get("/users/me", "not-the-token").status, 401);

    const Reply projects = get("/projects/v2", token);
    ASSERT_EQ(projects.status, 200);
    const JSON list = JSON::parse(projects.body).at("projects");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("id"), "sample-project");

    for (const char* path : { "/mcp/servers", "/mcp/servers/resolved" }) {
        SCOPED_TRACE(path);
        const Reply servers = get(path, token);
        ASSERT_EQ(servers.status, 200);
        EXPECT_EQ(JSON::parse(servers.body), JSON({ { "servers", JSON::array() } }));
        EXPECT_EQ(get(path).status, 404);
    }
    // Nothing of the message allowance is used.
    const Reply usage = get("/messages/usage", token);
    ASSERT_EQ(usage.status, 200);
    EXPECT_EQ(JSON::parse(usage.body).at("usage_type"), "free");
    EXPECT_EQ(JSON::parse(usage.body).at("free_daily_credits").at("used_amount"), 0);
    // No GitHub account is linked.
    const Reply gitHub = get("/github/account", token);
    ASSERT_EQ(gitHub.status, 200);
    EXPECT_TRUE(JSON::parse(gitHub.body).at("account").is_null());
}

TEST_F(LocalServiceProgram, AnswersOtherPathsWith404)
{
    start();
    const std::string token = signIn();
    struct Case {
        const char* method;
        const char* path;
        bool signedIn;
    };
    for (const Case& c : std::vector<Case> { { "GET", "/nothing", true }, { "GET", "/users/mee", true }, { "GET", "/projects/v2", false },
             { "GET", "/mcp/servers", false }, { "DELETE", "/projects/v2", true }, { "GET", "/authenticatex", false },
             { "GET", "/anthropicx/v1/messages", true } }) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(send(c.method, c.path, {}, c.signedIn ? token : std::string()).status, 404);
    }
}

TEST_F(LocalServiceProgram, HostsTheSampleProjectAndItsMetadataOverSmartHTTP)
{
    start();
    const std::string token = signIn();
    const std::string header = "http.extraHeader=Authorization: Bearer " + token;
    const fs::path root = test::temporaryRoot();

    // Without the token git is turned away.
    auto refused = git(root, { "-c", "credential.helper=", "-c", "core.askPass=true", "clone", "-q", repositoryURL(), "refused" });
    EXPECT_FALSE(refused.status.isSuccess());

    auto cloned = git(root, { "-c", header, "clone", "-q", repositoryURL(), "clone" });
    ASSERT_TRUE(cloned.status.isSuccess()) << cloned.standardError;
    EXPECT_TRUE(fs::exists(root / "clone" / "README.md"));

    // A turn's commit goes back to the remote's main.
    test::writeFile(root / "clone" / "NOTES.md", "hello\n");
    ASSERT_TRUE(git(root / "clone", { "add", "NOTES.md" }).status.isSuccess());
    ASSERT_TRUE(git(root / "clone", { "commit", "-q", "-m", "Add note" }).status.isSuccess());
    auto pushed = git(root / "clone", { "-c", header, "push", "-q", "origin", "main" });
    ASSERT_TRUE(pushed.status.isSuccess()) << pushed.standardError;
    auto again = git(root, { "-c", header, "clone", "-q", repositoryURL(), "again" });
    ASSERT_TRUE(again.status.isSuccess()) << again.standardError;
    EXPECT_EQ(test::readFile(root / "again" / "NOTES.md"), "hello\n");

    auto metadata = git(root, { "-c", header, "clone", "-q", repositoryURL("/metadata"), "metadata" });
    ASSERT_TRUE(metadata.status.isSuccess()) << metadata.standardError;
    EXPECT_TRUE(fs::exists(root / "metadata" / ".git"));
}

TEST_F(LocalServiceProgram, SecondStartFindsTheSameAccountAndResetStartsAfresh)
{
    start();
    const std::string first = signIn();
    ASSERT_FALSE(first.empty());
    stop();

    start();
    EXPECT_EQ(get("/users/me", first).status, 200);
    EXPECT_EQ(signIn(), first);
    stop();

    start({ "--reset" });
    EXPECT_EQ(get("/users/me", first).status, 401);
    const std::string renewed = signIn();
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, first);
}

// What a streamed answer says: its text, and the input of its tool call (with the tool's name).
struct Streamed {
    std::string text;
    std::string tool;
    std::string toolInput;
};

Streamed readStream(const std::string& body)
{
    Streamed streamed;
    std::size_t at = 0;
    while ((at = body.find("data: ", at)) != std::string::npos) {
        at += 6;
        const auto end = body.find('\n', at);
        const JSON event = JSON::parse(body.substr(at, end - at));
        if (event.value("type", "") == "content_block_start" && event["content_block"].value("type", "") == "tool_use")
            streamed.tool = event["content_block"].value("name", "");
        if (event.value("type", "") == "content_block_delta") {
            const JSON& delta = event["delta"];
            if (delta.value("type", "") == "text_delta")
                streamed.text += delta.value("text", "");
            if (delta.value("type", "") == "input_json_delta")
                streamed.toolInput += delta.value("partial_json", "");
        }
    }
    return streamed;
}

TEST_F(LocalServiceProgram, ModelWritesTheUserWordsIntoNotesSaysSoAndTitlesTheCommit)
{
    start();
    const std::string token = signIn();
    const JSON userMessage { { "role", "user" },
        { "content", JSON::array({ { { "type", "text" }, { "text", "<system-reminder>Mind the rules.</system-reminder>" } },
                         { { "type", "text" }, { "text", "Remember the milk" } } }) } };
    const auto ask = [&](const JSON& messages, const JSON& systemPrompt) {
        return send("POST", "/anthropic/v1/messages?beta=true",
            JSON({ { "model", "claude-sonnet-4-6" }, { "stream", true }, { "system", systemPrompt }, { "messages", messages } }).dump(), token);
    };
    const JSON system = JSON::array({ { { "type", "text" }, { "text", "You are an agent.\nWorking directory: /tmp/project \"a\"\nBe brief." } } });
    // Claude Code tells the model its environment in a message of the system's after the user's.
    const JSON environment { { "role", "system" },
        { "content", JSON::array({ { { "type", "text" }, { "text", "# Environment\n - Primary working directory: /tmp/project \"a\"\n - Platform: linux" } } }) } };
    struct Case {
        const char* name;
        JSON system;
        JSON messages;
    };
    for (const Case& c : std::vector<Case> { { "in the system prompt", system, JSON::array({ userMessage }) },
             { "in a system message", JSON::array({ { { "type", "text" }, { "text", "You are an agent." } } }), JSON::array({ userMessage, environment }) } }) {
        SCOPED_TRACE(c.name);
        const Reply first = ask(c.messages, c.system);
        ASSERT_EQ(first.status, 200) << first.body;
        const Streamed write = readStream(first.body);
        EXPECT_EQ(write.tool, "Write");
        const JSON input = JSON::parse(write.toolInput);
        EXPECT_EQ(input.at("file_path"), "/tmp/project \"a\"/NOTES.md");
        EXPECT_EQ(input.at("content"), "Remember the milk\n");
    }

    const JSON toolResult { { "role", "user" },
        { "content", JSON::array({ { { "type", "tool_result" }, { "tool_use_id", "toolu_1" }, { "content", "File created" } } }) } };
    const JSON assistant { { "role", "assistant" }, { "content", JSON::array({ { { "type", "text" }, { "text", "Writing." } } }) } };
    const Reply second = ask(JSON::array({ userMessage, assistant, toolResult }), system);
    ASSERT_EQ(second.status, 200);
    const Streamed said = readStream(second.body);
    EXPECT_TRUE(said.tool.empty());
    EXPECT_NE(said.text.find("NOTES.md"), std::string::npos) << said.text;
    EXPECT_NE(second.body.find("\"end_turn\""), std::string::npos);

    const JSON titleQuestion { { "role", "user" }, { "content", "Write a git commit title for changes in the latest turn.\n..." } };
    for (const bool stream : { true, false }) {
        SCOPED_TRACE(stream);
        const Reply title = send("POST", "/anthropic/v1/messages",
            JSON({ { "model", "claude-haiku-4-5" }, { "stream", stream }, { "messages", JSON::array({ titleQuestion }) } }).dump(), token);
        ASSERT_EQ(title.status, 200);
        const std::string text = stream ? readStream(title.body).text : JSON::parse(title.body)["content"][0].value("text", "");
        EXPECT_EQ(text, "<commit_title>Add note</commit_title>");
    }
}

// The model is the signed-in account's: Claude Code sends the session token as its OAuth token,
// or in the service's own header when it has a login of its own.
TEST_F(LocalServiceProgram, TheModelAnswersOnlyTheSessionToken)
{
    start();
    const std::string token = signIn();
    const std::string body = JSON({ { "model", "claude-haiku-4-5" }, { "stream", false },
                                      { "messages", JSON::array({ { { "role", "user" }, { "content", "Hello" } } }) } })
                                 .dump();
    struct Case {
        const char* name;
        std::string token;
        std::string header;
        int status;
    };
    for (const Case& c : std::vector<Case> { { "bearer", token, "", 200 }, { "service header", token, "x-vorlix-session-token", 200 },
             { "none", "", "", 401 }, { "another bearer", "fake-not-the-token", "", 401 },
             { "another in the service header", "fake-not-the-token", "x-vorlix-session-token", 401 } }) {
        SCOPED_TRACE(c.name);
        const Reply answer = send("POST", "/anthropic/v1/messages", body, c.token, 0, c.header);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.status == 401) {
            EXPECT_NE(answer.body.find("authentication_error"), std::string::npos) << answer.body;
        }
    }
}

} // namespace
